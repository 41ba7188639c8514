"""What the browser tests of the administration share: the visible parts of
an administration page, its one return-code box, logging on, and a click
that waits for the next page.
"""

from selenium.webdriver.common.by import By

from browser_support import wait_until


def visible(driver, selector):
    return [element for element in driver.find_elements(By.CSS_SELECTOR, selector) if element.is_displayed()]


def result_box(driver):
    """("succeeded" or "failed", text) of the page's one return-code box."""
    boxes = visible(driver, "table.result")
    assert len(boxes) == 1, "one box, found %d" % len(boxes)
    kind = [c for c in boxes[0].get_attribute("class").split() if c in ("succeeded", "failed")]
    return kind[0], boxes[0].find_elements(By.CSS_SELECTOR, "td")[-1].text


def _attached(element):
    try:
        element.tag_name
        return True
    except Exception:  # the page was replaced
        return False


def click_and_wait(driver, element, what):
    old = driver.find_element(By.TAG_NAME, "html")
    element.click()
    wait_until(lambda: not _attached(old), what)


def log_on(driver, base, name, password):
    driver.get(base + "?Logon")
    form = driver.find_element(By.CSS_SELECTOR, "form.logon")
    form.find_element(By.NAME, "LoginName").send_keys(name)
    form.find_element(By.NAME, "LoginPassword").send_keys(password)
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the page after logon")
    logon = driver.find_element(By.CSS_SELECTOR, "a.logon")
    assert logon.text == "Logged on as " + name, logon.text
