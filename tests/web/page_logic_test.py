"""The page's own logic (reassembly, display decoding, the user list), run in
a real headless Chromium on the page's modules served from web/."""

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
Promise.all(["wire", "display", "user_list"].map(
    name => import(`./${name}.js`).then(module => [name, module])))
  .then(modules => { window.page = Object.fromEntries(modules); done(true); })
  .catch(error => done(String(error)));
"""

# A stream of three messages, one of them too short to mean anything.
STREAM = wire(b"ENT|ada#LST#MSG|ada|h\xc3\xa9llo#LE")


class PageLogicTest(unittest.TestCase):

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
            "const {wire, display, user_list} = window.page;\n" + body, *args)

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


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


if __name__ == "__main__":
    find_tools_or_skip()
    unittest.main(verbosity=1)
