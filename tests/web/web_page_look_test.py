"""How the page looks and reads, in a real headless Chromium: the contrast of
every text in both colour schemes, the remembered theme, axe-core's
accessibility rules, the phone layout's sizes, and that it installs.

Usage: web_page_look_test.py [--binary PATH] [--axe axe.min.js]
"""

import argparse
import os
import sys
import tempfile
import unittest

from browser import SKIP_RETURN_CODE, Browser, find_tools_or_skip
from page_checks import AXE_RUN, TEXT_RUNS, low_contrast
from room_peers import RawClient, has_password_rooms, start_host
import web_page_test
from web_page_test import Page

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
AXE = os.path.join(ROOT, ".cache", "npm", "node_modules", "axe-core", "axe.min.js")

# The computed colour of the first element of each kind in the transcript.
MEANING_COLOURS = """
const log = document.querySelector('[role=log]');
const colour = selector => {
  const found = log.querySelector(selector);
  return found && getComputedStyle(found).color;
};
return {
  own_name: colour('.name.own'),
  other_name: colour('.name:not(.own)'),
  joined: colour('span.joined'),
  left: colour('span.left'),
  notice: colour('bdi.notice'),
};
"""

PAGE_BACKGROUND_LUMINANCE = """
const [r, g, b] = getComputedStyle(document.body).backgroundColor
    .match(/[\\d.]+/g).map(Number);
return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
"""

# Every control a finger can press, with its size.
TARGETS = """
return [...document.querySelectorAll('button, input, [tabindex="0"]')]
  .filter(element => element.checkVisibility())
  .map(element => {
    const box = element.getBoundingClientRect();
    return [element.id || element.className || element.textContent.trim(),
            box.width, box.height];
  });
"""


def emulate_scheme(driver, scheme):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
        "features": [{"name": "prefers-color-scheme", "value": scheme}]})


def emulate_phone(driver, height=844):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 390, "height": height, "deviceScaleFactor": 3,
        "mobile": True})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": True, "maxTouchPoints": 5})


def stop_emulating_phone(driver):
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": False})


class PageLookTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.host = start_host(web_page_test.BINARY,
                              arguments=web_page_test.ONE_ADDRESS_ROOM)
        cls.port = cls.host.port
        cls.browser = Browser(1000, 700)
        cls.driver = cls.browser.driver
        with open(AXE, encoding="utf-8") as source:
            cls.axe = source.read()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.host.kill()

    def setUp(self):
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        stop_emulating_phone(self.driver)
        emulate_scheme(self.driver, "light")
        self.driver.execute_script("localStorage.clear()")
        self.assertEqual(self.browser.errors(), [])

    def raw_client(self, nickname):
        client = RawClient(self.port, nickname)
        self.clients.append(client)
        return client

    def full_room(self):
        """The page joined as bob, with a line of every kind it draws."""
        ada = self.raw_client(b"ada")
        page = Page(self.browser, self.port)
        page.join("bob")
        page.wait_for_users(["ada", "bob", "host"])
        carol = self.raw_client(b"carol")
        page.wait_for_users(["ada", "bob", "carol", "host"])
        ada.say(b"hi everyone, the notes are at https://example.org/notes")
        ada.say(b"bob, did you see them?")
        page.type_line("yes, thanks")
        carol.say(b"0123456789" * 310)
        page.wait_for_text(f"carol{'0123456789' * 300}…Show all")
        carol.close()
        self.clients.remove(carol)
        page.wait_for_text("carol has left the room.")
        page.wait_for_text("bob" + "yes, thanks")
        return page

    def assert_readable(self, where):
        low, runs = low_contrast(self.driver)
        self.assertEqual(low, [], f"text below 4.5:1 in {where}")
        self.assertGreater(len(runs), 3, "no text was measured")

    def test_every_text_is_readable_in_both_schemes(self):
        for scheme, dark in (("light", False), ("dark", True)):
            with self.subTest(scheme):
                emulate_scheme(self.driver, scheme)
                page = Page(self.browser, self.port)
                luminance = self.driver.execute_script(PAGE_BACKGROUND_LUMINANCE)
                self.assertEqual(luminance < 0.5, dark, "page not in the scheme")
                self.assert_readable(f"the {scheme} join form")
                page.join("")
                self.assertNotEqual(page.alert(), "")
                self.assert_readable(f"the {scheme} join form's refusal")

                page = self.full_room()
                self.assert_readable(f"the {scheme} room")
                # Hovered and named-you lines have backgrounds of their own.
                page.hover_line("ada" + "bob, did you see them?")
                self.assert_readable(f"the {scheme} room, a line hovered")

                colours = self.driver.execute_script(MEANING_COLOURS)
                self.assertNotIn(None, colours.values(), colours)
                self.assertEqual(len(set(colours.values())), len(colours),
                                 f"meanings share a colour: {colours}")
                for client in self.clients:
                    client.close()
                self.clients = []

    def test_theme_button_overrides_the_system_and_is_remembered(self):
        from selenium.webdriver.common.keys import Keys
        emulate_scheme(self.driver, "dark")
        page = Page(self.browser, self.port)
        theme = page.button_named("Dark theme")
        self.assertEqual(theme.get_attribute("aria-pressed"), "true")
        # By keyboard, as any action.
        theme.send_keys(Keys.ENTER)
        self.assertGreater(self.driver.execute_script(PAGE_BACKGROUND_LUMINANCE), 0.5)
        self.assertEqual(theme.get_attribute("aria-pressed"), "false")
        self.assert_readable("the join form switched to light")

        page = Page(self.browser, self.port)
        self.assertGreater(self.driver.execute_script(PAGE_BACKGROUND_LUMINANCE), 0.5,
                           "the light choice was forgotten")
        page.button_named("Dark theme").click()
        emulate_scheme(self.driver, "light")
        Page(self.browser, self.port)
        self.assertLess(self.driver.execute_script(PAGE_BACKGROUND_LUMINANCE), 0.5,
                        "the dark choice gave way to the system's")

    def test_the_page_can_be_installed(self):
        driver = self.driver
        page = Page(self.browser, self.port)
        def loaded_manifest(_):
            manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
            return manifest if manifest.get("data") else None
        manifest = page.wait.until(loaded_manifest, "the manifest never loaded")
        self.assertEqual(manifest["errors"], [])
        self.assertEqual([icon["url"] for icon in manifest["manifest"]["icons"]],
                         [page.url + "oxli.svg"])
        self.assertEqual(driver.execute_cdp_cmd(
            "Page.getInstallabilityErrors", {})["installabilityErrors"], [])

    def axe_violations(self):
        return self.driver.execute_async_script(AXE_RUN, self.axe)

    def test_axe_finds_nothing_serious(self):
        self.driver.set_script_timeout(60)
        for scheme in ("light", "dark"):
            with self.subTest(scheme):
                emulate_scheme(self.driver, scheme)
                Page(self.browser, self.port)
                self.assertEqual(self.axe_violations(), [], "join form")
                page = self.full_room()
                self.assertEqual(self.axe_violations(), [], "room")

                emulate_phone(self.driver)
                page.button_named("3 people").click()
                page.wait_for_users_shown()
                self.assertEqual(self.axe_violations(), [], "phone, people shown")
                stop_emulating_phone(self.driver)
                for client in self.clients:
                    client.close()
                self.clients = []

    def test_the_password_form_reads_well(self):
        binary = web_page_test.BINARY
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as password:
            password.write("secret\n")
            password.flush()
            if not has_password_rooms(binary, password.name):
                self.skipTest("the host has no room password")
            host = start_host(binary, arguments=(
                "--password-file", password.name,
                *web_page_test.ONE_ADDRESS_ROOM))
        self.addCleanup(host.kill)
        self.addCleanup(self.driver.get, "about:blank")
        self.driver.set_script_timeout(60)
        page = Page(self.browser, host.port)
        page.join("bob")
        page.wait.until(lambda _: page.field("Password").is_displayed(),
                        "the page never asked for the password")
        for scheme in ("light", "dark"):
            with self.subTest(scheme):
                emulate_scheme(self.driver, scheme)
                self.assert_readable(f"the {scheme} password form")
                self.assertEqual(self.axe_violations(), [], "password form")

    def test_phone_layout_sizes(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        driver = self.driver
        emulate_phone(driver)
        page = self.full_room()
        self.assertEqual(driver.execute_script("return innerWidth"), 390)

        sizes = [(run["text"], run["size"]) for run in
                 driver.execute_script(TEXT_RUNS) if run["size"] < 16]
        self.assertEqual(sizes, [], "text under 16 px")
        small = [target for target in driver.execute_script(TARGETS)
                 if target[1] < 44 or target[2] < 44]
        self.assertEqual(small, [], "touch targets under 44 x 44 px")

        # The people are behind the bar's button, and Escape puts them back.
        people = page.button_named("3 people")
        self.assertEqual(people.get_attribute("aria-expanded"), "false")
        self.assertFalse(page.users_shown())
        people.click()
        page.wait_for_users_shown()
        self.assertEqual(people.get_attribute("aria-expanded"), "true")
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        self.assertFalse(page.users_shown())
        self.assertEqual(driver.switch_to.active_element, people)

        # The message field stays at the bottom of what is visible, also
        # when an on-screen keyboard takes the lower half.
        for height in (844, 420):
            with self.subTest(visible_height=height):
                emulate_phone(driver, height)
                page.wait.until(lambda _: page.field_fits_above(height),
                                "the message field left the screen")
                log = page.log().rect
                field = page.field("Message").rect
                self.assertLessEqual(log["y"] + log["height"], field["y"])
                self.assertGreater(log["height"], 100)


def main():
    global AXE
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=web_page_test.BINARY)
    parser.add_argument("--axe", default=AXE)
    args, rest = parser.parse_known_args()
    web_page_test.BINARY = os.path.abspath(args.binary)
    AXE = args.axe
    find_tools_or_skip()
    if not os.path.exists(AXE):
        print(f"skipped: {AXE} is missing (scripts/test installs it)",
              file=sys.stderr)
        sys.exit(SKIP_RETURN_CODE)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
