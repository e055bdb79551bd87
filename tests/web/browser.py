"""Headless Chromium driven over WebDriver, shared by the page's tests."""

import json
import os
import shutil
import sys
import tempfile

# CTest reports a test that exits with this code as skipped.
SKIP_RETURN_CODE = 77


def find_tools_or_skip():
    """Paths of chromium and chromedriver; skips the whole test without them."""
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if chromium is None or driver is None:
        print("skipped: chromium and chromedriver are needed", file=sys.stderr)
        sys.exit(SKIP_RETURN_CODE)
    return chromium, driver


class Browser:
    """One Chromium with a profile of its own, removed again on close; flags
    are added to its command line, and with network_log it records what
    the network does (see network_events)."""

    def __init__(self, width=800, height=500, flags=(), network_log=False):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        chromium, driver = find_tools_or_skip()
        self._profile = tempfile.mkdtemp(prefix="oxli-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={self._profile}",
                     f"--window-size={width},{height}", *flags):
            options.add_argument(flag)
        # Chromium refuses to start its sandbox as root, and only as root.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        logs = {"browser": "ALL"}
        if network_log:
            logs["performance"] = "ALL"
        options.set_capability("goog:loggingPrefs", logs)
        try:
            self.driver = webdriver.Chrome(service=Service(driver),
                                           options=options)
        except Exception:
            shutil.rmtree(self._profile, ignore_errors=True)
            raise

    def errors(self):
        """What the page reported as errors: script errors, refused loads."""
        return [entry["message"] for entry in self.driver.get_log("browser")
                if entry["level"] == "SEVERE"]

    def network_events(self):
        """The DevTools Network events recorded since the last call, each as
        (method, params)."""
        events = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"].startswith("Network."):
                events.append((message["method"], message["params"]))
        return events

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self._profile, ignore_errors=True)
