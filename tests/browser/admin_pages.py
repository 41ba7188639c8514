"""What the browser tests of the administration share: a machine root
serving the administration, the visible parts of an administration page, its
one return-code box, forms, logging on, and a click that waits for the next
page.
"""

import functools
import pkgutil

from selenium.webdriver.common.by import By

from browser_support import start_webhost, wait_until


@functools.cache
def _is_displayed_atom():
    """The script WebElement.is_displayed runs in the page."""
    return pkgutil.get_data("selenium.webdriver.remote", "isDisplayed.js").decode("utf8")


def visible(driver, selector):
    """The elements matching `selector` that a user sees, by WebDriver's own
    is_displayed check, asked for all of them in one call: one round trip
    to the browser instead of one per element of a long list."""
    elements = driver.find_elements(By.CSS_SELECTOR, selector)
    if not elements:
        return []
    shown = driver.execute_script("const isDisplayed = (%s);"
                                  "return arguments[0].map(element => isDisplayed(element));"
                                  % _is_displayed_atom(), elements)
    return [element for element, displayed in zip(elements, shown) if displayed]


def cells(driver, rows, selector="td.name"):
    """The first element matching `selector` in each of `rows`, found in
    one call (a list row's name cell by default)."""
    if not rows:
        return []
    found = driver.execute_script("return arguments[0].map(row => row.querySelector(arguments[1]));",
                                  rows, selector)
    assert None not in found, "a row without %s" % selector
    return found


def result_box(driver):
    """("succeeded", "failed" or "information", text) of the page's one
    return-code box."""
    boxes = visible(driver, "table.result")
    assert len(boxes) == 1, "one box, found %d" % len(boxes)
    kind = [c for c in boxes[0].get_attribute("class").split() if c in ("succeeded", "failed", "information")]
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


def open_from_page(driver, url):
    """Opens `url` from the page shown, as a link of it would: the
    administration takes a write asked by GET only from its own pages,
    never from an address typed in."""
    old = driver.find_element(By.TAG_NAME, "html")
    driver.execute_script("window.location.href = arguments[0];", url)
    wait_until(lambda: not _attached(old), "the page of " + url)


def _confirmation(driver):
    from selenium.common.exceptions import NoAlertPresentException
    try:
        return driver.switch_to.alert
    except NoAlertPresentException:
        return None


def click_confirmed(driver, element, what, accept=True):
    """Clicks a link that asks the browser to confirm first (a Delete link);
    returns the question's text. Accepted, the link is followed and the next
    page waited for; dismissed, the page stays as it was."""
    old = driver.find_element(By.TAG_NAME, "html")
    element.click()
    wait_until(lambda: _confirmation(driver) is not None, "the question before " + what)
    question = _confirmation(driver)
    text = question.text
    if not accept:
        question.dismiss()
        assert _attached(old), "a dismissed question left the page"
        return text
    question.accept()
    wait_until(lambda: not _attached(old), what)
    return text


def serve_admin(root, demo=False):
    """Stages the templates and the administration into `root`, makes its
    SQLite database with velmora-db (with the demo rows when `demo`) and
    starts webhost; returns the address of admin.dll."""
    root.stage_web("templates")
    root.install_extensions(["admin"])
    root.run("velmora-db", "create", "--provider", "SQLite", *(["--demo"] if demo else []),
             "--connection", root.path / "data" / "velmora.db")
    _, port = start_webhost(root)
    return "http://127.0.0.1:%d/admin.dll" % port


def submit(driver, form_selector, fields):
    """Fills the named fields of the form and submits it; waits for the next page."""
    form = driver.find_element(By.CSS_SELECTOR, form_selector)
    for name, value in fields.items():
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"),
                   "the next page after submitting %s" % form_selector)


def submit_logon(driver, base, name, password):
    """Submits the logon form, whatever the outcome."""
    driver.get(base + "?Logon")
    submit(driver, "form.logon", {"LoginName": name, "LoginPassword": password})


def log_on(driver, base, name, password):
    submit_logon(driver, base, name, password)
    logon = driver.find_element(By.CSS_SELECTOR, "a.logon")
    assert logon.text == "Logged on as " + name, logon.text
