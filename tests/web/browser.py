"""Headless Chromium driven over WebDriver, shared by the page's tests."""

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
    """One Chromium with a profile of its own, removed again on close."""

    def __init__(self, width=800, height=500):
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
                     f"--window-size={width},{height}"):
            options.add_argument(flag)
        # Chromium refuses to start its sandbox as root, and only as root.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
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

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self._profile, ignore_errors=True)
