"""Browsers open spare connections ahead of need and send their request on
them later, sometimes much later. Loading the page again and again in a real
headless Chromium, directly and over a link with a 300 ms round trip, while
the room is busy, must leave no trace in the room (no connect notice, no
leave) and must always run the page's script.

Usage: spare_connections_test.py [--binary PATH]
"""

import argparse
import os
import sys
import threading
import unittest

from browser import Browser, find_tools_or_skip
from delayed_link import DelayedLink
from room_peers import RawClient, start_host

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("OXLI_BINARY", os.path.join(ROOT, "build", "oxli"))

# Whether every file the page asked for arrived whole with 200 (or 304).
LOADED_WHOLE = """
const entries = performance.getEntriesByType('resource')
    .concat(performance.getEntriesByType('navigation'));
return entries.length > 1 && entries.every(
    entry => [200, 304].includes(entry.responseStatus) && entry.responseEnd > 0);
"""


class Chatter:
    """A room client that keeps the room busy, so that a spare connection
    wrongly taken into the room would be sent room bytes."""

    def __init__(self, port):
        self.client = RawClient(port, b"chatter")
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._chat, daemon=True)
        self._thread.start()

    def _chat(self):
        count = 0
        while not self._stop.wait(0.1):
            count += 1
            self.client.say(b"line %d" % count)

    def stop(self):
        self._stop.set()
        self._thread.join()


class SpareConnectionsTest(unittest.TestCase):
    def setUp(self):
        self.host = start_host(BINARY)
        self.chatter = Chatter(self.host.port)
        self.host.wait_for_line("chatter has joined")

    def tearDown(self):
        self.chatter.stop()
        self.chatter.client.close()
        self.host.kill()

    def load_repeatedly(self, port, loads):
        browser = Browser()
        try:
            browser.driver.set_page_load_timeout(20)
            url = f"http://127.0.0.1:{port}/"
            for load in range(loads):
                with self.subTest(load=load):
                    browser.driver.get(url)
                    self.assertTrue(browser.driver.execute_script(LOADED_WHOLE))
                    self.assertEqual(browser.errors(), [])
        finally:
            # Closing the browser closes its spare connections too: none of
            # them may count as a leave.
            browser.close()

    def assert_room_untouched(self):
        self.chatter.stop()
        self.chatter.client.say(b"the end")
        lines = self.host.lines_until("chatter: the end")
        traces = [line for line in lines
                  if line.endswith(" connected!") or "has left" in line]
        self.assertEqual(traces, [])

    def test_loads_leave_no_trace(self):
        self.load_repeatedly(self.host.port, 50)
        self.assert_room_untouched()

    def test_loads_over_a_slow_link_leave_no_trace(self):
        link = DelayedLink(self.host.port, round_trip_seconds=0.3)
        try:
            self.load_repeatedly(link.port, 25)
        finally:
            link.close()
        self.assert_room_untouched()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    args, rest = parser.parse_known_args()
    BINARY = args.binary
    find_tools_or_skip()
    unittest.main(argv=[sys.argv[0]] + rest)
