"""Photographs the page in a small room for the README: web.png (light),
web-dark.png, and at a phone's size web-phone.png and web-phone-dark.png.

Usage: page_screenshots.py --binary PATH --out FOLDER
"""

import argparse
import os

from browser import Browser, find_tools_or_skip
from page_driver import Page
from room_peers import RawClient, start_host

PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True}


def fill_room(browser, port, clients):
    """The page joined as Bob in a room where people talk to him."""
    ada = RawClient(port, b"ada")
    clients.append(ada)
    page = Page(browser, port)
    page.join("Bob")
    page.wait_for_users(["ada", "Bob", "host"])
    carol = RawClient(port, b"carol")
    clients.append(carol)
    ada.say(b"hi everyone!")
    ada.say(b"the notes from Monday are up: https://example.org/oxli/notes")
    carol.say(b"thanks, reading them now")
    carol.say(b"Bob, are you joining from your phone?")
    page.wait_for_text("carol" + "Bob, are you joining from your phone?")
    page.type_line("yes, just a browser and the link, nothing to install")
    ada.next_chat_from(b"Bob")
    dave = RawClient(port, b"dave")
    clients.append(dave)
    dave.say(b"hello! <b>tags</b> show as typed")
    page.wait_for_users(["ada", "Bob", "carol", "dave", "host"])
    page.wait_for_text("dave" + "hello! <b>tags</b> show as typed")
    page.field("Message").send_keys("see you at ")
    return page


def photograph(driver, path):
    # Drawn after any pending frame, so the last line is in.
    driver.execute_async_script(
        "requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")
    driver.save_screenshot(path)
    print("wrote", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    find_tools_or_skip()
    host = start_host(os.path.abspath(args.binary))
    browser = Browser(900, 560)
    driver = browser.driver
    clients = []
    try:
        fill_room(browser, host.port, clients)
        for scheme, suffix in (("light", ""), ("dark", "-dark")):
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme", "value": scheme}]})
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            photograph(driver, os.path.join(args.out, f"web{suffix}.png"))
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
            photograph(driver, os.path.join(args.out, f"web-phone{suffix}.png"))
    finally:
        for client in clients:
            client.close()
        browser.close()
        host.kill()


if __name__ == "__main__":
    main()
