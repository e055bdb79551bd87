"""The page with a host that speaks the extension, in a real headless
Chromium: the room's history before the live lines with the host's times,
resuming after a lost connection and after a reload with nothing missing and
nothing twice, and what the page does when the host says why it closes.
Skipped where the host does not answer the extension.

Usage: web_page_extension_test.py [--binary PATH]
The binary defaults to $OXLI_BINARY, else build/oxli.
"""

import argparse
import datetime
import os
import socket
import sys
import time
import unittest

from browser import SKIP_RETURN_CODE, Browser, find_tools_or_skip
from delayed_link import DelayedLink
from page_checks import low_contrast
from page_driver import Page
from room_peers import RawClient, start_host
from wire_notation import wire

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("OXLI_BINARY", os.path.join(ROOT, "build", "oxli"))

# Each line's text and its time: [body text, machine time, shown, on hover].
READ_TIMES = """
return [...document.querySelectorAll('[role=log] .line')].map(line => {
  const time = line.querySelector('time');
  return [line.querySelector('.body').textContent, time.dateTime,
          time.textContent, time.title];
});
"""


def host_speaks_extension(binary):
    """Whether the host answers a join that asks for the extension."""
    host = start_host(binary)
    try:
        with socket.create_connection(("127.0.0.1", host.port), timeout=10) as probe:
            probe.sendall(wire("CON|probe|oxli/1#"))
            first = b""
            while wire("#") not in first:
                data = probe.recv(4096)
                if not data:
                    break
                first += data
        return first.startswith(wire("OXL|"))
    finally:
        host.kill()


def iso_time(ms):
    """The instant as a script's Date writes it."""
    when = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
    return when.isoformat(timespec="milliseconds").replace("+00:00", "Z")


class WebPageExtensionTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        # A room of each test's own: its history and bans start empty.
        self.host = start_host(BINARY)
        self.addCleanup(self.host.kill)
        self.where = f"127.0.0.1:{self.host.port}"

    def tearDown(self):
        self.assertEqual(self.browser.errors(), [])

    def client(self, nickname, asking=b""):
        client = RawClient(self.host.port, nickname, asking)
        self.addCleanup(client.close)
        return client

    def wait_for_text_starting(self, page, start):
        def find(_):
            for entry in page.transcript():
                text = "".join(run[0] for run in entry[1])
                if text.startswith(start):
                    return text
            return None
        return page.wait.until(find, f"no transcript line starting {start!r}")

    def texts(self, page, kind):
        """The texts of the transcript's entries of one kind, in order."""
        return ["".join(run[0] for run in entry[1])
                for entry in page.transcript() if kind in entry[0].split()]

    def test_history_comes_first_with_the_host_times(self):
        ada = self.client(b"ada", b"oxli/1")
        ada.say(b"before you came")
        numbered = None
        while True:
            piece = ada.wait_for(lambda _: True)
            if piece.startswith(wire("SEQ|")):
                numbered = piece
            elif piece == wire("MSG|ada|before you came"):
                break
        ms = int(numbered.split(wire("|"))[2])

        page = Page(self.browser, self.host.port)
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        page.wait_for_text("bob has joined the room.")
        self.assertEqual(
            [(entry[0].split()[0], "".join(run[0] for run in entry[1]))
             for entry in page.transcript()],
            [("line", f"Connected to {self.where}."),
             ("line", "This room keeps the last 200 messages."),
             ("divider", "Earlier messages"),
             ("line", "ada has joined the room."),
             ("line", "adabefore you came"),
             ("line", "bob has joined the room.")])
        times = {line[0]: line[1:] for line in
                 self.browser.driver.execute_script(READ_TIMES)}
        machine, shown, hover = times["adabefore you came"]
        self.assertEqual(machine, iso_time(ms))
        self.assertEqual(shown, time.strftime("%H:%M", time.localtime(ms / 1000)))
        self.assertIn(str(time.localtime(ms / 1000).tm_year), hover)

    def test_what_was_missed_comes_once_after_a_loss_and_a_reload(self):
        link = DelayedLink(self.host.port, round_trip_seconds=0)
        self.addCleanup(link.close)
        ada = self.client(b"ada")
        page = Page(self.browser, link.port)
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        ada.say(b"one")
        page.wait_for_text("ada" + "one")

        link.down()
        page.wait_for_text(f"Disconnected from 127.0.0.1:{link.port}: "
                           "the connection was lost.")
        ada.say(b"while away")
        # Once ada has it back, the room has numbered it.
        ada.wait_for(lambda piece: piece == wire("MSG|ada|while away"))
        link.up()
        page.wait_for_text("ada" + "while away")
        page.wait_for_users(["ada", "bob", "host"])
        self.assertEqual(self.texts(page, "message-line"),
                         ["adaone", "adawhile away"])
        self.assertEqual(self.texts(page, "divider"), ["Earlier messages"])
        self.assertIn("bob has left the room.", self.texts(page, "left-line"))

        # A reload rebuilds the transcript from the room's history, what
        # came while the page was gone included.
        page = Page(self.browser, link.port)
        ada.say(b"during the reload")
        ada.wait_for(lambda piece: piece == wire("MSG|ada|during the reload"))
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        page.wait_for_text("ada" + "during the reload")
        self.assertEqual(self.texts(page, "message-line"),
                         ["adaone", "adawhile away", "adaduring the reload"])
        self.assertEqual(self.texts(page, "divider"), ["Earlier messages"])

    def test_a_refused_name_asks_for_another(self):
        self.client(b"ada")
        page = Page(self.browser, self.host.port)
        for refused in ("ADA", "Host"):
            with self.subTest(refused):
                page.join(refused)
                page.wait.until(lambda _: page.field("Nickname").is_displayed(),
                                "the join form did not come back")
                self.assertFalse(page.field("Message").is_displayed())
                self.assertEqual(
                    page.field("Nickname").get_attribute("aria-invalid"), "true")
                self.assertIn(refused, page.alert())
                self.assertTrue(page.alert().endswith(" Choose another nickname."),
                                page.alert())
                self.assertEqual(page.state(), "Not in the room")
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        self.assertEqual(page.state(), "Connected")

    def test_a_kicked_page_offers_to_join_again(self):
        ada = self.client(b"ada")
        page = Page(self.browser, self.host.port)
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        self.host.command("/kick bob")
        self.wait_for_text_starting(page, f"Kicked from {self.where}")
        # A page that came back by itself would count down to it at once.
        self.assertEqual(page.state(), "Kicked")
        self.assertRegex(page.announced(), f"^Kicked from {self.where}")
        again = page.button_named("Join again")
        self.assertTrue(again.is_displayed())
        self.assertFalse(page.button("Send").is_displayed())
        page.wait_for_users([])
        driver = self.browser.driver
        try:
            for scheme in ("light", "dark"):
                driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                    "features": [{"name": "prefers-color-scheme", "value": scheme}]})
                self.assertEqual(low_contrast(driver)[0], [],
                                 f"text below 4.5:1 once kicked, {scheme}")
        finally:
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

        again.click()
        page.wait_for_users(["ada", "bob", "host"])
        self.assertTrue(page.button("Send").is_displayed())
        page.type_line("back")
        self.assertEqual(ada.next_chat_from(b"bob"), wire("MSG|bob|back"))

    def test_a_banned_page_says_so_and_stops(self):
        page = Page(self.browser, self.host.port)
        page.join("bob")
        page.wait_for_users(["bob", "host"])
        self.host.command("/ban bob")
        self.wait_for_text_starting(page, f"Banned from {self.where}")
        self.assertEqual(page.state(), "Banned")
        self.assertFalse(page.field("Message").is_enabled())
        self.assertFalse(page.button("Join again").is_displayed())


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    find_tools_or_skip()
    if not host_speaks_extension(BINARY):
        print("skipped: the host does not answer the extension", file=sys.stderr)
        sys.exit(SKIP_RETURN_CODE)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
