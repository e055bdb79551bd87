"""The page served by the host, in a real headless Chromium, chatting with
raw clients in one room: text that stays text, links, reading back, the
remembered nickname, notifications, and surviving a restart of the host.

Usage: web_page_test.py [--binary PATH]
The binary defaults to $OXLI_BINARY, else build/oxli.
"""

import argparse
import os
import re
import sys
import unittest

from browser import Browser, find_tools_or_skip
from page_driver import Page
from room_peers import RawClient, start_host
from wire_notation import wire

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("OXLI_BINARY", os.path.join(ROOT, "build", "oxli"))

# Every page, raw client and spare connection of the browser comes from one
# address here, and keep-alive connections stay open between tests: more
# than the default caps per address allow.
ONE_ADDRESS_ROOM = ("--max-per-address", "0", "--max-connects-per-minute", "0")

RECORD_NOTIFICATIONS = """
const Shown = window.Notification;
window.shownNotifications = [];
window.Notification = class extends Shown {
  constructor(title, options) {
    super(title, options);
    this.addEventListener('show', () =>
        window.shownNotifications.push([title, options.body]));
  }
};
"""

READ_USERS = """
return [...document.querySelectorAll('[role=list][aria-label=Users] li')]
    .map(item => item.innerText.trim());
"""


def tab_titles(driver):
    targets = driver.execute_cdp_cmd("Target.getTargets", {})["targetInfos"]
    return [target["title"] for target in targets if target["type"] == "page"]


class WebPageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.host = start_host(BINARY, arguments=ONE_ADDRESS_ROOM)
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

    def test_lines_go_both_ways_as_text(self):
        ada = self.raw_client(b"ada")
        page = self.open_page()
        self.assertEqual(self.browser.driver.title, f"Oxli - 127.0.0.1:{self.port}")
        # Nothing is left of a nickname of spaces and framing bytes: refused,
        # with the reason beside the field.
        page.join(" \u0002 ")
        self.assertTrue(page.field("Nickname").is_displayed())
        self.assertFalse(page.field("Message").is_displayed())
        self.assertEqual(page.field("Nickname").accessible_name, "Nickname")
        self.assertEqual(page.field("Nickname").get_attribute("aria-invalid"), "true")
        self.assertEqual(page.alert(), "Type the nickname you want in the room.")
        page.join("  Bob  ")
        page.wait_for_users(["ada", "Bob", "host"])
        page.wait_for_line([["Bob", "name own"],
                            [" has joined the room.", "joined"]])
        page.wait.until(lambda _: page.state() == "Connected", "never connected")
        self.assertEqual(page.address(), f"127.0.0.1:{self.port}")
        self.assertEqual(page.button_named("3 people").get_attribute(
            "aria-expanded"), "true")

        # Markup stays text; bytes that are not UTF-8 read as Windows-1252;
        # control characters show as spaces.
        ada.say(b"<b>caf\xe9</b> \x93quoted\x94\r\nnext\tline")
        page.wait_for_line([["ada", "name"],
                            ["<b>café</b> “quoted”  next line", "text"]])
        ada.say("naïve ✓".encode())
        # One sender's lines in a row share the name.
        line = page.line_element("ada" + "naïve ✓")
        self.assertIn("continued", line.get_attribute("class"))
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
        page.wait_for_line([["Bob", "name own"], ["  hi ada ✓ ", "text"]])
        self.assertEqual(page.field("Message").get_attribute("value"), "")

    def test_user_list_follows_joins_and_leaves(self):
        self.raw_client(b"ada")
        page = self.open_page()
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])

        carol = self.raw_client(b"Carol")
        page.wait_for_users(["ada", "bob", "Carol", "host"])
        page.wait_for_line([["Carol", "name"],
                            [" has joined the room.", "joined"]])
        page.button_named("4 people")
        carol.close()
        page.wait_for_users(["ada", "bob", "host"])
        page.wait_for_line([["Carol", "name"],
                            [" has left the room.", "left"]])
        page.button_named("3 people")

    def test_only_http_addresses_become_links(self):
        ada = self.raw_client(b"ada")
        page = self.open_page()
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        text = ("see https://example.org/a?b=1&c=2, (HTTP://Example.COM/x) "
                "javascript:alert(1) data:text/html,<b>x</b> ftp://example.org/ "
                "<a href='https://evil.example/'>click</a> <script>alert(1)</script>")
        ada.say(text.encode())
        page.wait_for_line([["ada", "name"], [text, "text"]])
        links = self.browser.driver.execute_script("""
            return [...document.querySelectorAll('[role=log] .text *')].map(
                element => [element.tagName, element.textContent,
                            element.getAttribute('href'), element.rel,
                            element.target]);""")
        self.assertEqual(links, [
            ["A", "https://example.org/a?b=1&c=2", "https://example.org/a?b=1&c=2",
             "noopener noreferrer", "_blank"],
            ["A", "HTTP://Example.COM/x", "http://example.com/x",
             "noopener noreferrer", "_blank"],
            ["A", "https://evil.example/", "https://evil.example/",
             "noopener noreferrer", "_blank"],
        ])

    def test_reading_back_stays_and_new_messages_jump_down(self):
        ada = self.raw_client(b"ada")
        page = self.open_page()
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        for number in range(40):
            ada.say(f"line {number}".encode())
        page.wait_for_text("ada" + "line 39")
        page.wait.until(lambda _: page.at_bottom(), "did not follow new lines")

        driver = self.browser.driver
        driver.execute_script("arguments[0].scrollTop = 0", page.log())
        page.wait.until(lambda _: not page.at_bottom(), "could not scroll back")
        for number in range(3):
            ada.say(f"new {number}".encode())
        jump = page.wait.until(
            lambda _: page.find_button_named("3 new messages"),
            "no jump to the new messages")
        self.assertEqual(driver.execute_script(
            "return arguments[0].scrollTop", page.log()), 0,
            "the view moved while reading back")

        jump.send_keys(" ")
        page.wait.until(lambda _: page.at_bottom(), "the jump did not go down")
        self.assertFalse(jump.is_displayed())
        ada.say(b"after the jump")
        page.wait_for_text("ada" + "after the jump")
        page.wait.until(lambda _: page.at_bottom(), "stopped following")
        self.assertFalse(jump.is_displayed())

    def test_nickname_is_remembered_on_this_device(self):
        page = self.open_page()
        page.join("zoë")
        page.wait_for_users(["host", "zoë"])
        page = self.open_page()
        self.assertEqual(page.field("Nickname").get_attribute("value"), "zoë")
        self.browser.driver.execute_script("localStorage.clear()")

    def test_a_line_naming_you_notifies_once_allowed(self):
        from selenium.webdriver.common.keys import Keys
        driver = self.browser.driver
        # Records each notification the browser showed, seen from the page.
        script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
            "source": RECORD_NOTIFICATIONS})["identifier"]
        try:
            ada = self.raw_client(b"ada")
            page = self.open_page()
            page.join("bob")
            page.wait_for_users(["ada", "bob", "host"])
            allow = page.button_named("Notify me")
            self.assertTrue(allow.is_displayed())
            self.assertEqual(driver.execute_script(
                "return Notification.permission"), "default")
            # The test's browser says yes, as a person would to its question.
            driver.execute_cdp_cmd("Browser.setPermission", {
                "origin": page.url.rstrip("/"),
                "permission": {"name": "notifications"}, "setting": "granted"})
            allow.send_keys(Keys.ENTER)
            page.wait.until(lambda _: not allow.is_displayed(),
                            "the offer stayed after the answer")

            title = f"Oxli - 127.0.0.1:{self.port}"
            room_tab = driver.current_window_handle
            driver.switch_to.new_window("tab")
            try:
                for text in (b"is bob here?", b"bobcat", b"hi all", b"BOB: look"):
                    ada.say(text)
                page.wait.until(lambda _: f"(4) {title}" in tab_titles(driver),
                                "the hidden page did not get four lines")
            finally:
                driver.close()
                driver.switch_to.window(room_tab)
            where = f"ada in 127.0.0.1:{self.port}"
            page.wait.until(lambda _: len(driver.execute_script(
                "return window.shownNotifications")) >= 2, "no notifications")
            self.assertEqual(driver.execute_script("return window.shownNotifications"),
                             [[where, "is bob here?"], [where, "BOB: look"]])
            self.assertIn("mention", page.line_element("ada" + "BOB: look")
                          .get_attribute("class"))
            self.assertNotIn("mention", page.line_element("ada" + "bobcat")
                             .get_attribute("class"))
        finally:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                   {"identifier": script})
            driver.execute_cdp_cmd("Browser.resetPermissions", {})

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

    def test_page_joins_again_after_the_host_restarts(self):
        self.raw_client(b"ada")
        page = self.open_page()
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])

        where = f"127.0.0.1:{self.port}"
        type(self).host.kill()
        page.wait_for_text(f"Disconnected from {where}: the connection was lost.")
        page.wait.until(lambda _: re.fullmatch(r"Reconnecting in \d+ s…", page.state()),
                        "the bar never said it reconnects")
        self.assertRegex(page.announced(), r"^Disconnected\. Reconnecting in \d+ s\.$")
        page.wait_for_users([])
        type(self).host = start_host(BINARY, self.port,
                                     arguments=ONE_ADDRESS_ROOM)

        # The list starts again from the new room's own.
        page.wait_for_users(["bob", "host"])
        self.assertEqual(page.state(), "Connected")
        self.assertEqual(page.announced(), "Connected")
        eve = self.raw_client(b"eve")
        page.wait_for_users(["bob", "eve", "host"])
        page.type_line("back again")
        self.assertEqual(eve.next_chat_from(b"bob"), wire("MSG|bob|back again"))


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    find_tools_or_skip()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
