"""The page in a browser, its parts found the way a user or a screen reader
finds them: by label, by caption, by role."""

# Each transcript entry as [kind, [[text, run kind], ...]]: kind is the
# entry's class (message-line, joined-line, ..., divider), each run one part
# of its body (the name, the text, the event's words).
READ_TRANSCRIPT = """
return [...document.querySelector('[role=log]').children].map(entry => {
  const body = entry.querySelector('.body');
  const runs = body ? [...body.children].map(
      run => [run.textContent, run.className]) : [[entry.textContent, '']];
  return [entry.className, runs];
});
"""

READ_USERS = """
const heading = [...document.querySelectorAll('h2')].find(
    element => element.textContent.trim() === 'People here');
const list = document.querySelector(`ul[aria-labelledby="${heading.id}"]`);
return [...list.querySelectorAll('li')].map(item => item.textContent);
"""

USERS_SHOWN = """
const list = document.querySelector('ul[aria-labelledby]');
return list.checkVisibility() && list.getBoundingClientRect().width > 0;
"""

AT_BOTTOM = """
const log = document.querySelector('[role=log]');
return log.scrollHeight - log.scrollTop - log.clientHeight < 8;
"""

# The message field wholly inside a visible height of the viewport.
FIELD_FITS = """
const box = document.getElementById(
    [...document.querySelectorAll('label')]
        .find(label => label.textContent.trim() === 'Message').htmlFor)
    .getBoundingClientRect();
return box.top >= 0 && box.bottom <= arguments[0] && innerHeight <= arguments[0];
"""


class Page:
    """The page of the room at url (by default http://127.0.0.1:PORT/),
    opened at url + suffix (a query, a fragment)."""

    def __init__(self, browser, port, suffix="", url=None):
        from selenium.webdriver.support.ui import WebDriverWait

        self.driver = browser.driver
        self.url = url or f"http://127.0.0.1:{port}/"
        self.driver.get(self.url + suffix)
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

    def find_button_named(self, name):
        """The button whose accessible name is name, as a screen reader has
        it, or None."""
        from selenium.webdriver.common.by import By
        for button in self.driver.find_elements(By.TAG_NAME, "button"):
            if button.accessible_name == name:
                return button
        return None

    def button_named(self, name):
        button = self.find_button_named(name)
        if button is None:
            raise AssertionError(f"no button named {name!r}")
        return button

    def log(self):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, "[role=log]")

    def join(self, nickname):
        field = self.field("Nickname")
        field.clear()
        field.send_keys(nickname)
        self.button("Join").click()

    def join_with_password(self, password):
        """Types the password the page asked for and joins."""
        field = self.field("Password")
        field.clear()
        field.send_keys(password)
        self.button("Join").click()

    def alert(self):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, "[role=alert]").text

    def announced(self):
        """What the page last told screen readers of its state."""
        from selenium.webdriver.common.by import By
        return self.driver.find_element(
            By.CSS_SELECTOR, "[role=status]").get_attribute("textContent")

    def address(self):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.ID, "address").text

    def type_line(self, text):
        from selenium.webdriver.common.keys import Keys
        self.field("Message").send_keys(text + Keys.ENTER)

    def users(self):
        """The names of the list labelled "People here", shown or not."""
        return self.driver.execute_script(READ_USERS)

    def users_list(self):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, "ul[aria-labelledby]")

    def users_shown(self):
        return self.driver.execute_script(USERS_SHOWN)

    def wait_for_users_shown(self):
        self.wait.until(lambda _: self.users_shown(), "the people never showed")

    def field_fits_above(self, height):
        return self.driver.execute_script(FIELD_FITS, height)

    def at_bottom(self):
        return self.driver.execute_script(AT_BOTTOM)

    def state(self):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.ID, "state").text

    def transcript(self):
        return self.driver.execute_script(READ_TRANSCRIPT)

    def wait_for_users(self, names):
        self.wait.until(lambda _: self.users() == names,
                        f"user list never became {names}")

    def wait_for_line(self, runs):
        self.wait.until(lambda _: any(entry[1] == runs
                                      for entry in self.transcript()),
                        f"no transcript line {runs}")

    def wait_for_text(self, text):
        """The first entry whose runs put together read text."""
        def find(_):
            for entry in self.transcript():
                if "".join(run[0] for run in entry[1]) == text:
                    return entry
            return None
        return self.wait.until(find, f"no transcript line {text!r}")

    def line_element(self, text):
        """The transcript line whose runs read text, as an element."""
        from selenium.webdriver.common.by import By
        self.wait_for_text(text)
        for line in self.log().find_elements(By.CSS_SELECTOR, ".line"):
            if line.find_element(By.CSS_SELECTOR, ".body").get_attribute(
                    "textContent") == text:
                return line
        raise AssertionError(f"no line {text!r}")

    def hover_line(self, text):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).move_to_element(self.line_element(text)).perform()
