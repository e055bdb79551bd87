"""The page in a private room, in a real headless Chromium with the real
host: an invite link admits, leaves the address bar at once and is never
in a request the browser sends (its network log says so); the password is
asked for, refused when wrong and admits when right; a page reached by a
name that is not this machine's over plain http asks for no password and
says why; a page served over https joins over wss and talks with a plain
client. Each part is skipped where the host does not offer it yet.

Usage: web_page_private_test.py [--binary PATH]
The binary defaults to $OXLI_BINARY, else build/oxli.
"""

import argparse
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from browser import SKIP_RETURN_CODE, Browser, find_tools_or_skip
from page_driver import Page
from room_peers import RawClient, has_password_rooms, start_host
from wire_notation import wire

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("OXLI_BINARY", os.path.join(ROOT, "build", "oxli"))

PASSWORD = "open sesame ✓"
# Resolved to loopback by the browser alone: a page at this name is a page
# of another machine to itself, while every byte stays on this one.
REMOTE_NAME = "room.test"
ASKED = "This room has a password. Type the room's password."
INVITE = re.compile(r"#invite=([A-Za-z0-9_-]+)")

# The browser's network events that say what goes out on the wire, with
# the WebSocket's frames left out: they are where the token belongs.
WIRE_PARTS = {
    "Network.requestWillBeSent": lambda p: [p["request"]["url"],
                                            p["request"]["headers"],
                                            p["request"].get("postData")],
    "Network.requestWillBeSentExtraInfo": lambda p: [p["headers"]],
    "Network.webSocketCreated": lambda p: [p["url"]],
    "Network.webSocketWillSendHandshakeRequest":
        lambda p: [p["request"]["headers"]],
}

# What the host offers, found by main().
OFFERS = {"password": False, "tls": False}


def host_has_tls(folder):
    """Whether a host given a certificate names it after the browsers'
    line."""
    if shutil.which("openssl") is None:
        return False
    cert, key, _ = make_certificate(folder)
    try:
        host = start_host(BINARY, attempts=1,
                          arguments=("--tls-cert", cert, "--tls-key", key))
    except RuntimeError:
        return False
    try:
        return host.wait_for_line("").startswith("> TLS: ")
    finally:
        host.kill()


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 and REMOTE_NAME: the paths of
    its PEM files and the base64 SHA-256 of its public key, the form in
    which Chromium is told to trust it."""
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec",
         "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
         "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert,
         "-addext", f"subjectAltName=IP:127.0.0.1,DNS:{REMOTE_NAME}"],
        check=True, capture_output=True, timeout=30)
    public_key = subprocess.run(
        ["openssl", "x509", "-in", cert, "-noout", "-pubkey"], check=True,
        capture_output=True, timeout=30).stdout
    spki = subprocess.run(
        ["openssl", "pkey", "-pubin", "-outform", "DER"], input=public_key,
        check=True, capture_output=True, timeout=30).stdout
    return cert, key, base64.b64encode(hashlib.sha256(spki).digest()).decode()


class PrivateRoomTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="oxli-private-")
        flags = [f"--host-resolver-rules=MAP {REMOTE_NAME} 127.0.0.1"]
        cls.certificate = None
        if OFFERS["tls"]:
            cls.certificate = make_certificate(cls.folder)
            flags.append(
                f"--ignore-certificate-errors-spki-list={cls.certificate[2]}")
        cls.password_file = os.path.join(cls.folder, "password")
        with open(cls.password_file, "w", encoding="utf-8") as out:
            out.write(PASSWORD + "\n")
        cls.browser = Browser(flags=flags, network_log=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def tearDown(self):
        self.assertEqual(self.browser.errors(), [])

    def start(self, *arguments):
        """A room of the test's own: its invites and throttles start anew.
        The page leaves before its host goes, or its attempts to come back
        would be errors of the next test."""
        host = start_host(BINARY, arguments=arguments)
        self.addCleanup(host.kill)
        self.addCleanup(self.browser.driver.get, "about:blank")
        return host

    def start_private(self, *arguments):
        if not OFFERS["password"]:
            self.skipTest("the host has no room password")
        return self.start("--password-file", self.password_file, *arguments)

    def invite(self, host):
        """The token of a new invite of one use, made on the host's console."""
        host.command("/invite")
        while True:
            found = INVITE.search(host.wait_for_line(""))
            if found:
                return found.group(1)

    def wait_for_password_asked(self, page, reason):
        page.wait.until(lambda _: page.field("Password").is_displayed(),
                        "the page never asked for the password")
        page.wait.until(lambda _: page.alert() == reason,
                        f"the page never said {reason!r}: {page.alert()!r}")
        self.assertEqual(self.browser.driver.switch_to.active_element,
                         page.field("Password"))

    def test_an_invite_admits_once_and_never_leaves_the_page(self):
        host = self.start_private()
        token = self.invite(host)
        self.browser.network_events()
        page = Page(self.browser, host.port, f"?from=link#invite={token}")
        self.assertEqual(self.browser.driver.current_url, page.url + "?from=link")
        page.join("ada")
        page.wait_for_users(["ada", "host"])
        self.assertFalse(page.field("Password").is_displayed())
        host.command("welcome, ada")
        page.wait_for_text("host" + "welcome, ada")
        page.type_line("thanks for the link")
        host.wait_for_line("ada: thanks for the link")

        events = self.browser.network_events()
        for method, params in events:
            for part in WIRE_PARTS.get(method, lambda _: [])(params):
                self.assertNotIn(token, repr(part), method)
        # What was read is what went out: the page's own loading, with the
        # headers on the wire, and the token in the join, inside a frame.
        urls = [params["request"]["url"] for method, params in events
                if method == "Network.requestWillBeSent"]
        self.assertIn(page.url + "?from=link", urls)
        self.assertIn(page.url + "access.js", urls)
        hosts = [params["headers"].get("Host") for method, params in events
                 if method == "Network.requestWillBeSentExtraInfo"]
        self.assertGreaterEqual(hosts.count(f"127.0.0.1:{host.port}"), 3, hosts)
        frames = [base64.b64decode(params["response"]["payloadData"])
                  for method, params in events
                  if method == "Network.webSocketFrameSent"]
        self.assertIn(f"invite={token}".encode(), b"".join(frames))

        # Used once, the link brings the next page to the password.
        again = Page(self.browser, host.port, f"#invite={token}")
        again.join("bob")
        page.wait.until(lambda _: again.field("Password").is_displayed(),
                        "a used invite was not refused")
        self.assertTrue(again.alert().endswith(" Type the room's password."),
                        again.alert())

    def test_the_password_is_asked_for_refused_when_wrong_and_admits(self):
        host = self.start_private()
        page = Page(self.browser, host.port)
        page.join("ada")
        self.wait_for_password_asked(page, ASKED)
        self.assertEqual(page.state(), "Not in the room")
        password = page.field("Password")
        self.assertEqual([password.get_attribute(name) for name in
                          ("type", "autocomplete", "aria-invalid")],
                         ["password", "current-password", "true"])

        page.join_with_password("open sesame")
        page.wait.until(lambda _: page.alert() not in ("", ASKED),
                        "the wrong password was not refused")
        refusal = page.alert()
        self.assertTrue(refusal.endswith(" Type the room's password."), refusal)
        self.assertEqual(password.get_attribute("value"), "")
        self.assertEqual(self.browser.driver.switch_to.active_element, password)

        page.join_with_password(PASSWORD)
        page.wait_for_users(["ada", "host"])
        host.command("in at last")
        page.wait_for_text("host" + "in at last")
        page.type_line("hello")
        host.wait_for_line("ada: hello")

    def test_no_password_goes_in_the_clear_to_another_machine(self):
        host = self.start_private("--web-name", REMOTE_NAME)
        url = f"http://{REMOTE_NAME}:{host.port}/"
        page = Page(self.browser, host.port, url=url)
        page.join("ada")
        expected = ("This room has a password. This page sends a password only"
                    " over an encrypted connection: open the room at"
                    f" https://{REMOTE_NAME}:{host.port}/.")
        page.wait.until(lambda _: page.alert() == expected,
                        f"the page never said why: {page.alert()!r}")
        self.assertFalse(page.field("Password").is_displayed())

    def test_a_page_over_https_joins_over_wss(self):
        if self.certificate is None:
            self.skipTest("the host has no TLS, or openssl is missing")
        cert, key, _ = self.certificate
        host = self.start("--tls-cert", cert, "--tls-key", key)
        dave = RawClient(host.port, b"dave")
        self.addCleanup(dave.close)
        self.browser.network_events()
        page = Page(self.browser, host.port,
                    url=f"https://127.0.0.1:{host.port}/")
        page.join("carol")
        page.wait_for_users(["carol", "dave", "host"])
        self.assertTrue(self.browser.driver.find_element(
            "id", "encrypted").is_displayed())
        dave.say(b"over tls, carol?")
        page.wait_for_text("dave" + "over tls, carol?")
        page.type_line("yes, wss all the way")
        self.assertEqual(dave.next_chat_from(b"carol"),
                         wire("MSG|carol|yes, wss all the way"))
        sockets = [params["url"] for method, params in
                   self.browser.network_events()
                   if method == "Network.webSocketCreated"]
        self.assertEqual(sockets, [f"wss://127.0.0.1:{host.port}/ws"])


def main():
    global BINARY
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=BINARY)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    find_tools_or_skip()
    folder = tempfile.mkdtemp(prefix="oxli-probe-")
    try:
        password = os.path.join(folder, "password")
        with open(password, "w", encoding="utf-8") as out:
            out.write("probe\n")
        OFFERS["password"] = has_password_rooms(BINARY, password)
        OFFERS["tls"] = host_has_tls(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if not any(OFFERS.values()):
        print("skipped: the host has neither a room password nor TLS",
              file=sys.stderr)
        sys.exit(SKIP_RETURN_CODE)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
