"""The page's own logic (reassembly, display decoding, the user list, links,
times, the transcript's lines, the extension, the reading of a room and the
ways into a private one), run in a real headless Chromium on the page's
modules served from web/."""

import functools
import http.server
import os
import sys
import threading
import unittest

from browser import Browser, find_tools_or_skip
from wire_notation import wire

WEB = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "web")

LOAD_MODULES = """
const done = arguments[arguments.length - 1];
Promise.all(["wire", "display", "user_list", "links", "clock", "transcript",
             "extension", "room_reader", "access"].map(
    name => import(`./${name}.js`).then(module => [name, module])))
  .then(modules => { window.page = Object.fromEntries(modules); done(true); })
  .catch(error => done(String(error)));
"""

# A transcript of its own in a box of the page's style, for "me".
MAKE_TRANSCRIPT = """
function makeTranscript() {
  const box = document.createElement('div');
  box.className = 'transcript';
  box.style.height = '200px';
  document.body.append(box);
  const made = new transcript.Transcript(box, {
    isOwnName: name => name === 'me',
    namesMe: text => text.includes('me'),
    onLine: () => {},
    onUnseen: () => {},
  });
  return [box, made];
}
// Each entry as [its classes, its body's text].
function entries(box) {
  return [...box.children].map(entry => [entry.className,
      (entry.querySelector('.body') || entry).textContent]);
}
"""

# Runs a room reader over steps: ["start", [nickname, proof fields...]] opens
# a connection (its CON's fields are recorded), ["read", bytes] reads a piece (a farewell is
# recorded), ["lost"] ends the connection. Returns what it showed, each
# line as [kind, name, text, host time in ms or null, replayed], and the last
# resume point it kept.
RUN_READER = """
const line = event => [event.kind, event.name, event.text ?? null,
                       event.time === undefined ? null : event.time.getTime(),
                       event.replayed];
const shown = [];
let kept = null;
const reader = new room_reader.RoomReader({
  show: event => shown.push(
      event.kind === 'history' ? ['history', ...event.lines.map(line)] :
      event.kind === 'list' ? ['list', ...event.names] :
      event.kind === 'missed' ? ['missed'] :
      event.kind === 'keeps' ?
          ['keeps', extension.roomKeepsText(event.retention)] :
          line(event)),
  keep: point => { kept = extension.formatResumePoint(point); },
}, arguments[1] === null ? null : extension.parseResumePoint(arguments[1]));
for (const [step, argument] of arguments[0]) {
  if (step === 'start') {
    const [nickname, ...proof] = argument;
    shown.push(['CON', ...reader.startConnection(nickname, proof)]);
  } else if (step === 'read') {
    const farewell = reader.read(new Uint8Array(argument));
    if (farewell !== null) {
      shown.push(['BYE', farewell.code, farewell.text, farewell.rejoin]);
    }
  } else {
    reader.connectionLost();
  }
}
return [shown, kept];
"""

OFFER = "OXL|1|7|seq time history bye"


def steps(*lines):
    """"> NICK" starts a connection ("> NICK|password=..." with the fields
    that admit to a password room), "!" loses it, anything else is a piece
    in wire notation."""
    made = []
    for line in lines:
        if line.startswith("> "):
            made.append(["start", line[2:].split("|")])
        elif line == "!":
            made.append(["lost", None])
        else:
            made.append(["read", list(wire(line))])
    return made


# A fresh join of ada to an extension host holding bob's join and line.
JOIN = steps("> ada", "ENT|ada", OFFER, "HIS|2", "SEQ|1|1000", "ENT|bob",
             "SEQ|2|2000", "MSG|bob|hi", "NOW", "SEQ|3|3000", "ENT|ada",
             "LST|host\r\nbob\r\nada")
JOINED = [
    ["CON", "ada", "oxli/1"],
    ["history", ["joined", "bob", None, 1000, True],
     ["message", "bob", "hi", 2000, True]],
    ["joined", "ada", None, 3000, False],
    ["list", "host", "bob", "ada"],
]

# A stream of three messages, one of them too short to mean anything.
STREAM = wire(b"ENT|ada#LST#MSG|ada|h\xc3\xa9llo#LE")


class PageModules(unittest.TestCase):
    """The page's modules loaded in a browser of the class's own."""

    @classmethod
    def setUpClass(cls):
        handler = functools.partial(Quiet, directory=WEB)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.browser = Browser()
        cls.driver = cls.browser.driver
        cls.driver.get(f"http://127.0.0.1:{cls.server.server_port}/index.html")
        loaded = cls.driver.execute_async_script(LOAD_MODULES)
        assert loaded is True, loaded

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.shutdown()
        cls.server.server_close()

    def run_js(self, body, *args):
        return self.driver.execute_script(
            "const {wire, display, user_list, links, clock, transcript,"
            " extension, room_reader, access} = window.page;\n" + MAKE_TRANSCRIPT + body, *args)



class PageLogicTest(PageModules):

    def feed(self, chunks, limit=None):
        """The pieces a reassembler makes of the chunks, and whether it overflowed."""
        return self.run_js("""
            const reassembler = arguments[1] === null ?
                new wire.Reassembler() : new wire.Reassembler(arguments[1]);
            const pieces = [];
            for (const chunk of arguments[0]) {
              const fed = reassembler.feed(new Uint8Array(chunk));
              pieces.push(...fed.pieces.map(piece => [...piece]));
              if (fed.overflow) return [pieces, true];
            }
            return [pieces, false];
            """, [list(chunk) for chunk in chunks], limit)

    def test_any_cutting_of_the_stream_gives_the_same_pieces(self):
        whole = [list(piece) for piece in STREAM.split(wire("#"))[:-1]]
        cuttings = {
            "one chunk": [STREAM],
            "byte by byte": [STREAM[i:i + 1] for i in range(len(STREAM))],
            "threes": [STREAM[i:i + 3] for i in range(0, len(STREAM), 3)],
        }
        for cut in range(len(STREAM) + 1):
            cuttings[f"cut at {cut}"] = [STREAM[:cut], STREAM[cut:]]
        for name, chunks in cuttings.items():
            with self.subTest(name):
                self.assertEqual(self.feed(chunks), [whole, False])

    def test_a_message_past_the_bound_overflows(self):
        rows = [
            ("fits exactly", [wire("12345678#")], [[list(b"12345678")], False]),
            ("one byte over, unfinished", [b"123456789"], [[], True]),
            ("over across chunks", [b"1234", b"56789"], [[], True]),
            ("pieces before it come out", [wire("ab#123456789#")],
             [[list(b"ab")], True]),
        ]
        for name, chunks, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.feed(chunks, 8), expected)

    def test_pieces_split_into_kind_and_fields(self):
        rows = [
            (wire("ENT|ada"), ["ENT", ["ada"]]),
            (wire("MSG|ada|a|b"), ["MSG", ["ada", "a", "b"]]),
            (wire("LSTx|host"), ["LST", ["host"]]),
            (b"MSGx", ["MSG", []]),
            (b"LEA", None),
            (b"", None),
        ]
        for piece, expected in rows:
            with self.subTest(piece):
                self.assertEqual(self.run_js("""
                    const parsed = wire.parsePiece(new Uint8Array(arguments[0]));
                    return parsed && [parsed.kind, parsed.fields.map(
                        field => new TextDecoder().decode(field))];
                    """, list(piece)), expected)

    def test_bytes_read_for_display(self):
        rows = [
            ("UTF-8", b"h\xc3\xa9llo \xe2\x9c\x93", "héllo ✓"),
            ("Windows-1252", b"caf\xe9 \x93q\x94 \x80", "café “q” €"),
            ("unassigned 1252 byte", b"a\x81b\xe9", "a b\u00e9"),
            ("overlong UTF-8", b"\xc0\xaf", "À¯"),
            ("encoded surrogate", b"\xed\xa0\x80", "í\u00a0€"),
            ("cut UTF-8", b"\xc3", "Ã"),
            ("line breaks and tab", b"a\r\nb\tc", "a  b c"),
            ("DEL and C1", b"a\x7fb\xc2\x85c", "a b c"),
            ("line separators", "a\u2028b\u2029c".encode(), "a b c"),
            ("byte order mark kept", b"\xef\xbb\xbfa", "\ufeffa"),
        ]
        for name, data, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.run_js(
                    "return display.toDisplayText(new Uint8Array(arguments[0]));",
                    list(data)), expected)

    def test_user_list_keeps_order_and_removes_one_name(self):
        rows = [
            ("sorted apart from case", ["bob", "Ada", "carol", "ada"], [],
             ["Ada", "ada", "bob", "carol"]),
            ("one of two spellings goes", ["ada", "Ada", "bob"], ["ADA"],
             ["ada", "bob"]),
            ("one of two equal names goes", ["bob", "bob"], ["bob"], ["bob"]),
            ("unknown name", ["ada"], ["zed"], ["ada"]),
            ("empty name removes nothing", ["", "ada"], [""], ["", "ada"]),
            ("non-ASCII case", ["Émile", "zoe"], ["émile"], ["zoe"]),
        ]
        for name, added, removed, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.run_js("""
                    const list = new user_list.UserList();
                    for (const name of arguments[0]) list.add(name);
                    for (const name of arguments[1]) list.remove(name);
                    const replaced = new user_list.UserList();
                    replaced.replace(arguments[0]);
                    for (const name of arguments[1]) replaced.remove(name);
                    return [list.names, replaced.names];
                    """, added, removed), [expected, expected])

    def test_user_list_body_splits_at_cr_lf_only(self):
        rows = [
            (b"host", ["host"]),
            (b"host\r\nada\r\nbob", ["host", "ada", "bob"]),
            (b"host\r\n", ["host", ""]),
            (b"a\rb\nc\n\r", ["a\rb\nc\n\r"]),
        ]
        for body, expected in rows:
            with self.subTest(body):
                self.assertEqual(self.run_js("""
                    return wire.splitUserList(new Uint8Array(arguments[0])).map(
                        name => new TextDecoder().decode(name));
                    """, list(body)), expected)

    def test_what_the_page_sends(self):
        self.assertEqual(self.run_js(
            "return [...wire.buildMessage('MSG', ['Bob', 'é ✓'])];"),
            list(wire("MSG|Bob|é ✓#")))
        # Typed nicknames with the framing bytes raw, as a user could paste them.
        rows = [
            ("  Bob  ", "Bob"),
            ("\u0002B\u0004ob", "Bob"),
            (" \u0002 ", ""),
            ("\tBob", "\tBob"),
        ]
        for typed, expected in rows:
            with self.subTest(typed):
                self.assertEqual(self.run_js(
                    "return wire.cleanNickname(arguments[0]);", typed), expected)

    def test_only_http_addresses_become_links(self):
        rows = [
            ("see https://a.example/x.",
             [["see ", None], ["https://a.example/x", "https://a.example/x"],
              [".", None]]),
            ("(http://a.example/wiki/Foo_(bar))",
             [["(", None], ["http://a.example/wiki/Foo_(bar)",
                            "http://a.example/wiki/Foo_(bar)"], [")", None]]),
            ("HTTPS://A.Example/Ä?q=1!",
             [["HTTPS://A.Example/Ä?q=1", "https://a.example/%C3%84?q=1"],
              ["!", None]]),
            ("http://a.example/<script>",
             [["http://a.example/", "http://a.example/"], ["<script>", None]]),
            ("javascript:http://a.example",
             [["javascript:", None], ["http://a.example", "http://a.example/"]]),
            ("javascript:alert(1)", [["javascript:alert(1)", None]]),
            ("data:text/html,<b>x</b>", [["data:text/html,<b>x</b>", None]]),
            ("ftp://a.example mailto:a@b.example", [["ftp://a.example mailto:a@b.example", None]]),
            ("xhttp://a.example", [["xhttp://a.example", None]]),
            ("http:// and https://:80", [["http:// and https://:80", None]]),
            ("", []),
        ]
        for text, expected in rows:
            with self.subTest(text):
                self.assertEqual(self.run_js("""
                    return links.splitLinks(arguments[0]).map(
                        piece => [piece.text, piece.href ?? null]);
                    """, text), expected)

    def test_a_line_names_someone_by_the_whole_name(self):
        rows = [
            ("hi bob!", "bob", True),
            ("BOB: look", "bob", True),
            ("bobcat", "bob", False),
            ("hi bob_", "bob", False),
            ("hi Émile", "émile", True),
            ("[ops] there?", "[ops]", True),
            ("x bobbob bob", "bob", True),
            ("anything", "", False),
        ]
        for text, name, expected in rows:
            with self.subTest(text=text, name=name):
                self.assertEqual(self.run_js(
                    "return display.namesPerson(arguments[0], arguments[1]);",
                    text, name), expected)

    def test_times_show_as_hours_and_minutes_with_the_whole_time_kept(self):
        shown = self.run_js("""
            const date = new Date(2026, 0, 2, 3, 4, 5);
            const element = clock.timeElement(date);
            return [element.textContent, element.dateTime === date.toISOString(),
                    element.title.includes('2026'), element.tagName];
            """)
        self.assertEqual(shown, ["03:04", True, True, "TIME"])

    def test_lines_of_one_sender_in_a_row_share_the_name(self):
        self.assertEqual(self.run_js("""
            const [box, made] = makeTranscript();
            const at = minutes => new Date(2026, 0, 1, 12, minutes);
            made.message('ada', 'one', at(0));
            made.message('ada', 'two', at(4));
            made.joined('bob', at(4));
            made.message('ada', 'three', at(4));
            made.message('bob', 'four', at(4));
            made.message('bob', 'five', at(10));
            const result = entries(box);
            box.remove();
            return result;
            """), [
                ["line message-line first", "adaone"],
                ["line message-line continued", "adatwo"],
                ["line joined-line first", "bob has joined the room."],
                ["line message-line first", "adathree"],
                ["line message-line first", "bobfour"],
                ["line message-line first", "bobfive"],
            ])

    def test_the_transcript_keeps_the_newest_lines(self):
        kept = self.run_js("""
            const [box, made] = makeTranscript();
            for (let i = 0; i < transcript.MAX_TRANSCRIPT_LINES + 5; ++i) {
              made.message('ada', `line ${i}`);
            }
            const result = [box.childElementCount, entries(box)[0],
                            entries(box).at(-1)[1]];
            box.remove();
            return result;
            """)
        # The oldest kept line shows its sender although its group began
        # above it.
        self.assertEqual(kept, [2000, ["line message-line first", "adaline 5"],
                                "adaline 2004"])

    def test_a_long_text_shows_cut_until_asked(self):
        # An emoji (two UTF-16 units) across the cut is not split in two.
        text = "a" * 2999 + "😀" + "b" * 2000 + " https://a.example/end"
        result = self.run_js("""
            const [box, made] = makeTranscript();
            made.message('ada', arguments[0]);
            const run = box.querySelector('.text');
            const cut = run.textContent;
            const button = box.querySelector('button');
            const name = button.getAttribute('aria-label');
            button.click();
            const result = [cut, name, run.textContent === arguments[0],
                            box.querySelector('button') === null,
                            document.activeElement === run,
                            run.querySelector('a').href];
            box.remove();
            return result;
            """, text)
        self.assertEqual(result, ["a" * 2999 + "…",
                                  "Show the whole line, 5023 characters",
                                  True, True, True, "https://a.example/end"])

    def test_each_name_and_text_is_its_own_direction_run(self):
        # A name that starts with RIGHT-TO-LEFT OVERRIDE reverses itself,
        # never the text after it: "hello" still reads left to right.
        order = self.run_js("""
            const [box, made] = makeTranscript();
            made.message('\u202eevil', 'hello');
            made.joined('\u202eevil');
            const result = [...box.children].map(line => {
              const text = line.querySelector('.body').lastChild;
              const node = text.firstChild;
              const left = offset => {
                const range = document.createRange();
                range.setStart(node, offset);
                range.setEnd(node, offset + 1);
                return range.getBoundingClientRect().left;
              };
              const name = line.querySelector('.name');
              return [name.tagName, left(1) < left(node.length - 1)];
            });
            box.remove();
            return result;
            """)
        self.assertEqual(order, [["BDI", True], ["BDI", True]])

    def test_reading_back_as_a_line_comes_stays_back_and_counts_it(self):
        # The reader scrolls up in the very frame a line comes: the view
        # stays where they put it, and the line counts as unseen.
        result = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const {transcript} = window.page;
            """ + MAKE_TRANSCRIPT + """
            const [box, made] = makeTranscript();
            const unseen = [];
            made.onUnseen = count => unseen.push(count);
            const frame = () => new Promise(requestAnimationFrame);
            (async () => {
              for (let i = 0; i < 40; ++i) made.message('ada', `line ${i}`);
              await frame();
              await frame();
              const followed = box.scrollTop > 0;
              made.message('ada', 'new');
              box.scrollTop = 0;
              await frame();
              await frame();
              made.message('ada', 'newer');
              await frame();
              const result = [followed, box.scrollTop, unseen];
              box.remove();
              done(result);
            })();
            """)
        self.assertEqual(result, [True, 0, [1, 2]])

    def test_history_comes_under_a_divider_with_its_own_times(self):
        result = self.run_js("""
            const [box, made] = makeTranscript();
            const then = new Date(2026, 0, 1, 9, 30);
            made.history([
              {kind: 'message', name: 'ada', text: 'before', time: then},
              {kind: 'left', name: 'bob', time: then},
            ]);
            made.message('ada', 'now');
            const result = [entries(box),
                            box.querySelector('time').dateTime === then.toISOString(),
                            box.querySelector('time').textContent];
            box.remove();
            return result;
            """)
        self.assertEqual(result, [[
            ["divider first", "Earlier messages"],
            ["line message-line first", "adabefore"],
            ["line left-line first", "bob has left the room."],
            ["line message-line first", "adanow"],
        ], True, "09:30"])


class RoomReaderTest(PageModules):
    """The extension's messages and how the page reads a room with them."""

    def reader(self, script, before=None):
        return self.run_js(RUN_READER, script, before)

    def test_extension_messages_are_read_only_in_their_exact_form(self):
        read = """
            const piece = new Uint8Array(arguments[0]);
            const text = value => value === null ? null : JSON.stringify(
                value, (_, item) => typeof item === 'bigint' ? String(item) : item);
            return [text(extension.parseOffer(piece)),
                    text(extension.parseSequence(piece)),
                    text(extension.parseHistoryStart(piece)),
                    extension.isHistoryEnd(piece),
                    text(extension.parseBye(piece))].filter(
                        found => found !== null && found !== false);
            """
        rows = [
            (OFFER, ['{"version":"1","epoch":"7","features":'
                     '["seq","time","history","bye"]}']),
            (OFFER + "|days=3|keep=200|keep=9",
             ['{"version":"1","epoch":"7","features":'
              '["seq","time","history","bye"],'
              '"retention":{"events":"200","days":"3"}}']),
            ("OXL|1|7|seq|keep=all",
             ['{"version":"1","epoch":"7","features":["seq"],'
              '"retention":{"events":null,"days":"0"}}']),
            ("OXL|1|7|seq|keep=lots",
             ['{"version":"1","epoch":"7","features":["seq"]}']),
            ("OXL|1|7|seq|keep=5|days=-1",
             ['{"version":"1","epoch":"7","features":["seq"]}']),
            ("OXL|1|7|seq|days=5",
             ['{"version":"1","epoch":"7","features":["seq"]}']),
            ("OXL|1|07|seq", []),
            ("OXL|1|7", []),
            ("OXLx|1|7|seq", []),
            ("SEQ|18446744073709551615|0",
             ['{"seq":"18446744073709551615","ms":"0"}']),
            ("SEQ|18446744073709551616|0", []),
            ("SEQ|-1|0", []),
            ("SEQ| 1|0", []),
            ("SEQ|1", []),
            ("SEQ|1|2|more", ['{"seq":"1","ms":"2"}']),
            ("HIS|0|lost", ['{"count":"0","lost":true}']),
            ("HIS|3|lost", []),
            ("HIS|3|other", ['{"count":"3","lost":false}']),
            ("HIS", []),
            ("NOW", [True]),
            ("NOW|later", [True]),
            ("NOWx", []),
            ("BYE|kicked|Go \xe9", ['{"code":"kicked","text":"Go é"}']),
            ("BYE|x", ['{"code":"x","text":""}']),
            ("BYE", []),
        ]
        for piece, expected in rows:
            with self.subTest(piece):
                data = wire(piece.encode("latin-1"))
                self.assertEqual(self.run_js(read, list(data)), expected)
        points = [("7.3", "7.3"), ("0.0", "0.0"), ("7", None), ("7.3.1", None),
                  ("07.3", None), ("7.-3", None), ("", None)]
        for text, expected in points:
            with self.subTest(text):
                self.assertEqual(self.run_js("""
                    const point = extension.parseResumePoint(arguments[0]);
                    return point && extension.formatResumePoint(point);
                    """, text), expected)

    def test_a_plain_host_is_shown_as_today(self):
        rows = [
            ("its list ends the holding back",
             steps("> ada", "ENT|bob", "MSG|bob|hi", "LST|host\r\nada",
                   "LEA|bob"),
             [["CON", "ada", "oxli/1"],
              ["joined", "bob", None, None, False],
              ["message", "bob", "hi", None, False],
              ["list", "host", "ada"],
              ["left", "bob", None, None, False]]),
            ("closed before its list",
             steps("> ada", "MSG|bob|last", "!"),
             [["CON", "ada", "oxli/1"],
              ["message", "bob", "last", None, False]]),
            ("more than an answer waits for",
             steps("> ada", *[f"MSG|bob|{n}" for n in range(65)]),
             [["CON", "ada", "oxli/1"]] +
             [["message", "bob", str(n), None, False] for n in range(65)]),
        ]
        for name, script, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.reader(script), [expected, None])

    def test_history_comes_whole_before_the_live_lines(self):
        self.assertEqual(self.reader(JOIN), [JOINED, "7.3"])

    def test_after_a_loss_it_resumes_with_nothing_twice(self):
        rows = [
            ("what was missed comes once",
             steps("!", "> ada", OFFER, "HIS|2", "SEQ|3|3000", "ENT|ada",
                   "SEQ|4|9000000000000001", "MSG|bob|while away", "NOW",
                   "SEQ|5|5000", "ENT|ada", "LST|host\r\nbob\r\nada",
                   "SEQ|5|5000", "MSG|bob|again"),
             [["CON", "ada", "oxli/1", "resume=7.3"],
              ["message", "bob", "while away", None, True],
              ["joined", "ada", None, 5000, False],
              ["list", "host", "bob", "ada"]], "7.5"),
            ("a gap that cannot be filled, in a new numbering",
             steps("!", "> ada", "OXL|1|9|seq", "HIS|0|lost", "NOW",
                   "SEQ|1|100", "ENT|ada", "!", "> ada"),
             [["CON", "ada", "oxli/1", "resume=7.3"],
              ["missed"],
              ["joined", "ada", None, 100, False],
              ["CON", "ada", "oxli/1", "resume=9.1"]], "9.1"),
        ]
        for name, script, expected, kept in rows:
            with self.subTest(name):
                self.assertEqual(self.reader(JOIN + script),
                                 [JOINED + expected, kept])

    def test_a_reloaded_page_rebuilds_from_history_and_tells_a_gap(self):
        # The earlier page of the tab had seen up to "before".
        script = steps("> ada", OFFER, "HIS|1", "SEQ|3|3000", "MSG|bob|hi",
                       "NOW", "SEQ|4|4000", "ENT|ada")
        history = [["history", ["message", "bob", "hi", 3000, True]],
                   ["joined", "ada", None, 4000, False]]
        rows = [
            ("nothing missed", "7.2", history),
            ("nothing missed, some seen", "7.3", history),
            ("a gap before the history", "7.1", [["missed"]] + history),
            ("another numbering", "6.9", [["missed"]] + history),
            ("nothing of its numbering seen", "6.0", history),
        ]
        for name, before, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.reader(script, before),
                                 [[["CON", "ada", "oxli/1"]] + expected, "7.4"])

    def test_what_the_room_keeps_is_told_once_in_a_sentence(self):
        rows = [
            ("memory", "keep=200", "This room keeps the last 200 messages."),
            ("a file", "keep=100000|days=30",
             "This room keeps the last 100000 messages for 30 days."),
            ("one of each", "keep=1|days=1",
             "This room keeps the last message for 1 day."),
            ("only their age", "keep=all|days=7",
             "This room keeps its messages for 7 days."),
            ("no bound", "keep=all", "This room keeps all its messages."),
            ("none", "keep=0", "This room keeps no messages."),
        ]
        for name, fields, sentence in rows:
            with self.subTest(name):
                offer = f"{OFFER}|{fields}"
                shown, _ = self.reader(steps(
                    "> ada", offer, "HIS|0", "NOW", "!", "> ada", offer,
                    "HIS|0", "NOW"))
                self.assertEqual(shown, [["CON", "ada", "oxli/1"],
                                         ["keeps", sentence],
                                         ["CON", "ada", "oxli/1"]])
        # An earlier host says nothing; the first that says is told.
        shown, _ = self.reader(JOIN + steps(
            "!", "> ada", OFFER + "|keep=5", "HIS|0", "NOW"))
        self.assertEqual(shown[len(JOINED):],
                         [["CON", "ada", "oxli/1", "resume=7.3"],
                          ["keeps", "This room keeps the last 5 messages."]])

    def test_a_farewell_says_whether_to_come_back(self):
        rows = [
            ("kicked", False), ("banned", False), ("name-taken", False),
            ("name-reserved", False), ("name-invalid", False),
            ("password", False),
            ("shutdown", True), ("full", True), ("join-timeout", True),
            ("something-new", True),
        ]
        for code, rejoin in rows:
            with self.subTest(code):
                shown, _ = self.reader(JOIN + steps(
                    f"BYE|{code}|Because.", "SEQ|4|4000", "MSG|bob|after"))
                self.assertEqual(shown[len(JOINED):],
                                 [["BYE", code, "Because.", rejoin],
                                  ["message", "bob", "after", 4000, False]])
        # Only an extension host's farewell is one.
        shown, _ = self.reader(steps("> ada", "BYE|kicked|x", "LST|host"))
        self.assertEqual(shown, [["CON", "ada", "oxli/1"], ["list", "host"]])

    def test_a_password_room_asks_at_its_answer_unless_the_join_has_proof(self):
        locked = "OXL|1|7|seq time history bye password invite"
        history = steps("HIS|0", "NOW", "SEQ|1|1000", "ENT|ada", "LST|host\r\nada")
        joined = [["joined", "ada", None, 1000, False], ["list", "host", "ada"]]
        rows = [
            ("nothing to show", steps("> ada", locked) + history,
             [["CON", "ada", "oxli/1"], ["BYE", "password", "", False]]
             + joined),
            ("a password", steps("> ada|password=p w=", locked) + history,
             [["CON", "ada", "oxli/1", "password=p w="]] + joined),
            ("an invite", steps("> ada|invite=Tok", locked) + history,
             [["CON", "ada", "oxli/1", "invite=Tok"]] + joined),
            ("refused all the same",
             steps("> ada|password=no", locked, "BYE|password|Wrong password."),
             [["CON", "ada", "oxli/1", "password=no"],
              ["BYE", "password", "Wrong password.", False]]),
            ("an open room", steps("> ada", OFFER) + history,
             [["CON", "ada", "oxli/1"]] + joined),
        ]
        for name, script, expected in rows:
            with self.subTest(name):
                self.assertEqual(self.reader(script)[0], expected)
        # Resuming, the proof comes after the point, as the protocol has it.
        shown, _ = self.reader(JOIN + steps("!", "> ada|password=pw|invite=T"))
        self.assertEqual(shown[-1], ["CON", "ada", "oxli/1", "resume=7.3",
                                     "password=pw", "invite=T"])

    def test_no_bytes_make_it_throw_or_go_back(self):
        for seed in (1, 2, 3):
            with self.subTest(seed=seed):
                result = self.run_js(READ_AT_RANDOM, seed)
                self.assertIsInstance(result, list, result)
                kept, timed = result
                self.assertGreater(kept, 0)
                self.assertGreater(timed, 0)


class AccessTest(PageModules):
    """How the page reaches a private room."""

    def test_the_room_socket_is_encrypted_when_the_page_was(self):
        rows = [
            ("https:", "room.example:8443", "wss://room.example:8443/ws"),
            ("http:", "room.example:8080", "ws://room.example:8080/ws"),
            ("https:", "[::1]:9", "wss://[::1]:9/ws"),
            ("http:", "127.0.0.1:9", "ws://127.0.0.1:9/ws"),
        ]
        for protocol, host, expected in rows:
            with self.subTest(f"{protocol}//{host}"):
                self.assertEqual(self.run_js(
                    "return access.roomSocketUrl(arguments[0]);",
                    {"protocol": protocol, "host": host}), expected)

    def test_a_password_is_sent_only_encrypted_or_to_this_machine(self):
        rows = [
            ("http:", "room.example", False),
            ("http:", "192.168.1.20", False),
            ("http:", "[fe80::1]", False),
            ("http:", "127.example", False),
            ("http:", "localhost.example", False),
            ("http:", "1127.0.0.1", False),
            ("http:", "localhost", True),
            ("http:", "127.0.0.1", True),
            ("http:", "127.8.9.10", True),
            ("http:", "[::1]", True),
            ("https:", "room.example", True),
            ("https:", "192.168.1.20", True),
        ]
        for protocol, hostname, goes in rows:
            with self.subTest(f"{protocol}//{hostname}"):
                sent = self.run_js("""
                    const made = new access.RoomAccess(arguments[0], 'Tok');
                    made.setPassword('secret');
                    return [made.passwordMayGo, made.fields()];
                    """, {"protocol": protocol, "hostname": hostname})
                self.assertEqual(sent, [goes, (["password=secret"] if goes else [])
                                        + ["invite=Tok"]])

    def test_the_proof_is_sent_on_every_join_until_the_host_refuses_it(self):
        seen = self.run_js("""
            const made = new access.RoomAccess(
                {protocol: 'https:', hostname: 'room.example'}, 'Tok');
            const seen = [made.fields()];
            // A reconnect sends the invite again.
            seen.push(made.fields());
            made.setPassword('pass\u0002word=\u0004');
            seen.push(made.fields());
            made.refused();
            seen.push(made.fields());
            return seen;
            """)
        self.assertEqual(seen, [["invite=Tok"], ["invite=Tok"],
                                ["password=password=", "invite=Tok"], []])

    def test_an_invite_is_taken_out_of_the_address(self):
        rows = [
            ("#invite=Ab_-9xY", "Ab_-9xY", "/index.html?room=1"),
            ("#invite=", None, "/index.html?room=1"),
            ("#theme=dark&invite=Tok", "Tok", "/index.html?room=1#theme=dark"),
            ("#invite=a%02b%04c", "abc", "/index.html?room=1"),
            ("#other", None, "/index.html?room=1#other"),
            ("", None, "/index.html?room=1"),
        ]
        for fragment, token, left in rows:
            with self.subTest(fragment):
                taken = self.run_js("""
                    history.replaceState(null, '', '/index.html?room=1' + arguments[0]);
                    const before = history.length;
                    const token = access.takeInvite(location, history);
                    const left = location.href.slice(location.origin.length);
                    history.replaceState(null, '', '/index.html');
                    return [token, left, history.length === before];
                    """, fragment)
                self.assertEqual(taken, [token, left, True])


# Random pieces made of the extension's and the room's parts, read by one
# reader with connections starting and ending among them. Returns the first
# exception, a line shown with a time that is not one, or a resume point
# that went back within its numbering; else how many points were kept and
# lines shown with the host's time, which show the run reached them.
READ_AT_RANDOM = r"""
let seed = arguments[0];
// xorshift32: the same pieces for a seed on every run.
const random = count => {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return (seed >>> 0) % count;
};
const pick = list => list[random(list.length)];
const kinds = ['OXL', 'SEQ', 'HIS', 'NOW', 'BYE', 'ENT', 'LEA', 'MSG', 'LST',
               'SEQx', 'NO'];
const values = ['0', '1', '2', '3', '7', '9', '8640000000000001',
                '18446744073709551615', '18446744073709551616', '01', '-1', '',
                'lost', 'seq time', 'kicked', 'h\u00e9', '\r\n'];
const kept = [];
let timed = 0;
let fault = null;
const reader = new room_reader.RoomReader({
  show: event => {
    for (const line of event.kind === 'history' ? event.lines : [event]) {
      if (line.time === undefined) continue;
      if (isNaN(line.time.getTime())) fault = 'a time that is not one';
      ++timed;
    }
  },
  keep: point => kept.push(point),
}, pick([null, {epoch: 7n, seq: 2n}]));
for (let i = 0; i < 20000 && fault === null; ++i) {
  const step = random(30);
  try {
    if (step === 0) {
      reader.connectionLost();
    } else if (step === 1) {
      reader.startConnection('ada');
      // Most hosts answer: what follows an answer is what is numbered.
      if (random(4) > 0) {
        reader.read(new TextEncoder().encode(
            `OXL\x021\x02${pick(['7', '9'])}\x02seq time history bye`));
      }
    } else {
      const fields = [pick(kinds)];
      for (let n = random(4); n > 0; --n) fields.push(pick(values));
      reader.read(new TextEncoder().encode(fields.join('\x02')));
    }
  } catch (error) {
    fault = String(error.stack);
  }
}
for (let i = 1; i < kept.length && fault === null; ++i) {
  if (kept[i].epoch === kept[i - 1].epoch && kept[i].seq <= kept[i - 1].seq) {
    fault = `point ${i} went back`;
  }
}
return fault ?? [kept.length, timed];
"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


if __name__ == "__main__":
    find_tools_or_skip()
    unittest.main(verbosity=1)
