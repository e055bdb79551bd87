"""The page served by the host, in a real headless Chromium, chatting with
raw clients in one room and surviving a restart of the host.

Usage: web_page_test.py [--binary PATH] [--screenshot PNG]
The binary defaults to $OXLI_BINARY, else build/oxli. With --screenshot the
script only photographs a small room for the README.
"""

import argparse
import os
import sys
import unittest

from browser import Browser, find_tools_or_skip
from room_peers import RawClient, start_host
from wire_notation import wire

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("OXLI_BINARY", os.path.join(ROOT, "build", "oxli"))

NAVY = "rgb(0, 0, 128)"
MAROON = "rgb(128, 0, 0)"
GREEN = "rgb(0, 128, 0)"
GREY = "rgb(128, 128, 128)"
WHITE = "rgb(255, 255, 255)"

# Each transcript line as runs of [text, colour, bold].
READ_TRANSCRIPT = """
return [...document.querySelector('[role=log]').children].map(line =>
    [...line.children].map(run => {
      const style = getComputedStyle(run);
      return [run.textContent, style.color, Number(style.fontWeight) >= 700];
    }));
"""

READ_USERS = """
return [...document.querySelectorAll('[role=list][aria-label=Users] li')]
    .map(item => item.innerText.trim());
"""


class Page:
    """The page in a browser, found the way a user finds its parts."""

    def __init__(self, browser, port):
        from selenium.webdriver.support.ui import WebDriverWait

        self.driver = browser.driver
        self.url = f"http://127.0.0.1:{port}/"
        self.driver.get(self.url)
        # A navigation that got no page shows the browser's own error page,
        # where no part of ours would ever be found; say so at once.
        if not self.driver.execute_script("return !!document.forms.join"):
            raise AssertionError(
                f"the browser got no page for {self.url}: {browser.errors()}")
        self.wait = WebDriverWait(self.driver, 20, poll_frequency=0.05)

    def field(self, label):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(
            By.XPATH, f"//input[@id=//label[normalize-space()='{label}']/@for]")

    def button(self, caption):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(
            By.XPATH, f"//button[normalize-space()='{caption}']")

    def join(self, nickname):
        self.field("Nickname").send_keys(nickname)
        self.button("Join").click()

    def type_line(self, text):
        from selenium.webdriver.common.keys import Keys
        self.field("Message").send_keys(text + Keys.ENTER)

    def users(self):
        # Read in one go: the page rebuilds the list on every change, and an
        # item found before a rebuild is gone when its text is asked for.
        return self.driver.execute_script(READ_USERS)

    def transcript(self):
        return self.driver.execute_script(READ_TRANSCRIPT)

    def wait_for_users(self, names):
        self.wait.until(lambda _: self.users() == names,
                        f"user list never became {names}")

    def wait_for_line(self, runs):
        self.wait.until(lambda _: runs in self.transcript(),
                        f"no transcript line {runs}")

    def wait_for_text(self, text):
        """The first line whose text is text."""
        def find(_):
            for line in self.transcript():
                if "".join(run[0] for run in line) == text:
                    return line
            return None
        return self.wait.until(find, f"no transcript line {text!r}")


def tab_titles(driver):
    targets = driver.execute_cdp_cmd("Target.getTargets", {})["targetInfos"]
    return [target["title"] for target in targets if target["type"] == "page"]


class WebPageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.host = start_host(BINARY)
        cls.port = cls.host.port
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.host.kill()

    def setUp(self):
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        self.assertEqual(self.browser.errors(), [])

    def raw_client(self, nickname):
        client = RawClient(self.port, nickname)
        self.clients.append(client)
        return client

    def open_page(self):
        return Page(self.browser, self.port)

    def test_lines_go_both_ways_as_text_in_the_hosts_colours(self):
        ada = self.raw_client(b"ada")
        page = self.open_page()
        self.assertEqual(self.browser.driver.title, f"Oxli - 127.0.0.1:{self.port}")
        # Nothing is left of a nickname of spaces and framing bytes: refused.
        page.join(" \u0002 ")
        self.assertTrue(page.field("Nickname").is_displayed())
        self.assertFalse(page.field("Message").is_displayed())
        page.field("Nickname").clear()
        page.join("  Bob  ")
        page.wait_for_users(["ada", "Bob", "host"])
        page.wait_for_line([["Bob ", NAVY, True],
                            ["has joined the room.", GREEN, False]])

        # Markup stays text; bytes that are not UTF-8 read as Windows-1252;
        # control characters show as spaces.
        ada.say(b"<b>caf\xe9</b> \x93quoted\x94\r\nnext\tline")
        page.wait_for_line([["ada: ", MAROON, True],
                            ["<b>café</b> “quoted”  next line", WHITE, False]])
        ada.say("naïve ✓".encode())
        page.wait_for_line([["ada: ", MAROON, True], ["naïve ✓", WHITE, False]])
        self.assertEqual(
            self.browser.driver.execute_script(
                "return document.querySelector('[role=log] b')"), None)

        # A line of spaces is not sent and stays in the field; framing bytes
        # never reach the wire.
        page.type_line("   ")
        self.assertEqual(page.field("Message").get_attribute("value"), "   ")
        page.field("Message").clear()
        page.type_line("  hi\u0002 ada ✓\u0004 ")
        self.assertEqual(ada.next_chat_from(b"Bob"), wire("MSG|Bob|  hi ada ✓ "))
        page.wait_for_line([["Bob: ", NAVY, True], ["  hi ada ✓ ", WHITE, False]])
        self.assertEqual(page.field("Message").get_attribute("value"), "")

    def test_user_list_follows_joins_and_leaves(self):
        self.raw_client(b"ada")
        page = self.open_page()
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])

        carol = self.raw_client(b"Carol")
        page.wait_for_users(["ada", "bob", "Carol", "host"])
        page.wait_for_line([["Carol ", MAROON, True],
                            ["has joined the room.", GREEN, False]])
        carol.close()
        page.wait_for_users(["ada", "bob", "host"])
        page.wait_for_line([["Carol ", MAROON, True],
                            ["has left the room.", GREY, False]])

    def test_hidden_page_counts_unread_lines_in_its_title(self):
        ada = self.raw_client(b"ada")
        page = self.open_page()
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        title = f"Oxli - 127.0.0.1:{self.port}"

        # Another tab in front hides the room's; its title is read from the
        # browser's list of tabs, since switching to it would show it.
        driver = self.browser.driver
        room_tab = driver.current_window_handle
        driver.switch_to.new_window("tab")
        try:
            ada.say(b"one")
            ada.say(b"two")
            page.wait.until(lambda _: f"(2) {title}" in tab_titles(driver),
                            "title did not count two lines")
        finally:
            driver.close()
            driver.switch_to.window(room_tab)
        page.wait.until(lambda _: driver.title == title,
                        "title kept counting once visible")

    def test_narrow_screen_stacks_the_list_over_the_transcript(self):
        from selenium.webdriver.common.by import By
        driver = self.browser.driver
        driver.set_window_size(390, 800)
        try:
            page = self.open_page()
            page.join("bob")
            page.wait_for_users(["bob", "host"])
            log = driver.find_element(By.CSS_SELECTOR, "[role=log]").rect
            users = driver.find_element(By.CSS_SELECTOR, "[role=list]").rect
            message = page.field("Message").rect
            self.assertLessEqual(users["y"] + users["height"], log["y"])
            self.assertLessEqual(log["y"] + log["height"], message["y"])
            self.assertLessEqual(log["x"] + log["width"],
                                 driver.execute_script("return innerWidth"))
        finally:
            driver.set_window_size(800, 500)

    def test_page_joins_again_after_the_host_restarts(self):
        self.raw_client(b"ada")
        page = self.open_page()
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])

        where = f"127.0.0.1:{self.port}"
        type(self).host.kill()
        page.wait_for_text(f"> Disconnected from {where}: the connection was lost.")
        page.wait_for_text("> Reconnecting in 1 s.")
        page.wait_for_users([])
        type(self).host = start_host(BINARY, self.port)

        # The list starts again from the new room's own.
        page.wait_for_users(["bob", "host"])
        eve = self.raw_client(b"eve")
        page.wait_for_users(["bob", "eve", "host"])
        page.type_line("back again")
        self.assertEqual(eve.next_chat_from(b"bob"), wire("MSG|bob|back again"))


def photograph(path):
    """A small, tidy room for the README."""
    import time
    host = start_host(BINARY)
    browser = Browser(720, 480)
    clients = []
    try:
        ada = RawClient(host.port, b"ada")
        clients.append(ada)
        page = Page(browser, host.port)
        page.join("Bob")
        page.wait_for_users(["ada", "Bob", "host"])
        carol = RawClient(host.port, b"carol")
        clients.append(carol)
        ada.say(b"hi everyone!")
        page.type_line("hello from my phone")
        ada.next_chat_from(b"Bob")
        carol.say("hello <b>tags</b> show as typed".encode())
        page.wait_for_users(["ada", "Bob", "carol", "host"])
        page.wait_for_text("carol: hello <b>tags</b> show as typed")
        time.sleep(0.3)
        browser.driver.save_screenshot(path)
        print("wrote", path)
    finally:
        for client in clients:
            client.close()
        browser.close()
        host.kill()


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    parser.add_argument("--screenshot")
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    find_tools_or_skip()
    if args.screenshot:
        photograph(args.screenshot)
        return
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
