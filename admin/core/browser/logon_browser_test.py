"""Logging on, managing a user and logging off in a real browser: libadmin.so
in a real webhost, a database made by velmora-db, headless Chromium.

The road: the logon page shows the hint about the default password; a wrong
password brings the form back with the failure box, the name kept and the
password field empty; the Administrator logs on and adds the user "ops"; a
page of another origin (another port of the host) that posts the logon form
with ops's name and password leaves the browser logged on as the
Administrator; the Administrator gives ops a new password, logs out
(message 39); "ops" logs on and is refused the user page (-80). Screenshots of the logon form, the failed logon and the
user page go into the build tree's browser-screenshots folder.
"""

from selenium.webdriver.common.by import By

from admin_pages import result_box, serve_admin, submit, submit_logon, visible
from browser_support import (LocalServer, MachineRoot, TestFailure, parse_args, run_test, screenshot, start_browser,
                             wait_until)


def check_logon_form(driver, base, args):
    driver.get(base + "?Logon")
    assert driver.title == "Remote Administration - Log on", driver.title
    tip = visible(driver, "aside.tip")
    assert tip and "default password" in tip[0].text, "the default-password hint shows"
    assert driver.get_cookie("Cookies")["value"] == "Enabled"
    screenshot(driver, args, "logon_form")


def check_wrong_password(driver, base, args):
    submit_logon(driver, base, "Administrator", "wrong")
    kind, text = result_box(driver)
    assert kind == "failed" and "not right" in text, (kind, text)
    assert driver.find_element(By.NAME, "LoginName").get_attribute("value") == "Administrator"
    assert driver.find_element(By.NAME, "LoginPassword").get_attribute("value") == ""
    assert driver.get_cookie("SessionId") is None, "no session"
    screenshot(driver, args, "logon_failed")


class OtherOrigin(LocalServer):
    """Pages served on another port of the host: another origin."""

    def __init__(self):
        self.pages = {}
        super().__init__()

    def answer_get(self, host, path):
        return (200, self.pages[path].encode()) if path in self.pages else (404, b"")


def check_logon_from_another_origin(driver, base, other):
    """A page of another origin posts the logon form at once with ops's name
    and password: the browser stays logged on as the Administrator, its
    session untouched."""
    session = driver.get_cookie("SessionId")["value"]
    # The test cookie of the form, planted just now as a visit of the form
    # would plant it.
    driver.get(base + "?Logon")
    other.pages["/logon.html"] = (
        '<!DOCTYPE html><form method="post" action="%s">'
        '<input type="hidden" name="MfcISAPICommand" value="LogonUser">'
        '<input type="hidden" name="LoginName" value="ops">'
        '<input type="hidden" name="LoginPassword" value="first"></form>'
        '<script>document.forms[0].submit();</script>' % base)
    driver.get(other.base + "/logon.html")
    wait_until(lambda: driver.current_url.startswith(base), "the other origin's post to be answered")
    wait_until(lambda: driver.execute_script("return document.readyState === 'complete'"), "its answer")
    driver.get(base)
    logon = driver.find_element(By.CSS_SELECTOR, "a.logon")
    assert logon.text == "Logged on as Administrator", logon.text
    assert driver.get_cookie("SessionId")["value"] == session, "the session was replaced"


def check_administrator_manages_ops(driver, base, args, other):
    submit_logon(driver, base, "Administrator", "Tumble")
    assert "ReturnCodeId=38" in driver.current_url, driver.current_url
    assert driver.get_cookie("SessionId") is not None
    logon = driver.find_element(By.CSS_SELECTOR, "a.logon")
    assert logon.text == "Logged on as Administrator", logon.text

    driver.get(base + "?User")
    submit(driver, "form.user", {"LoginName": "ops", "LoginPassword": "first"})
    assert result_box(driver) == ("succeeded", "The user was added."), result_box(driver)
    row = [r for r in driver.find_elements(By.CSS_SELECTOR, "table.list tbody tr")
           if r.find_element(By.CSS_SELECTOR, "td.name").text == "ops"]
    assert len(row) == 1, "ops is listed"
    mask = row[0].find_element(By.CSS_SELECTOR, "td.password").text
    assert 5 <= len(mask) <= 15 and set(mask) == {"*"}, mask

    check_logon_from_another_origin(driver, base, other)
    driver.get(base + "?User")
    row = [r for r in driver.find_elements(By.CSS_SELECTOR, "table.list tbody tr")
           if r.find_element(By.CSS_SELECTOR, "td.name").text == "ops"]
    row[0].find_element(By.CSS_SELECTOR, "a.modify").click()
    wait_until(lambda: "ModifyUser" in driver.current_url, "the form of ops")
    assert driver.find_element(By.NAME, "LoginName").get_attribute("value") == "ops"
    assert driver.find_element(By.NAME, "LoginPassword").get_attribute("value") == ""
    submit(driver, "form.user", {"LoginPassword": "second"})
    assert result_box(driver) == ("succeeded", "The user was updated."), result_box(driver)
    screenshot(driver, args, "user_page")

    driver.find_element(By.CSS_SELECTOR, "a.logon").click()
    wait_until(lambda: "?Logon" in driver.current_url, "the logon form after logout")
    assert result_box(driver) == ("succeeded", "You are logged out."), result_box(driver)
    cookie = driver.get_cookie("SessionId")
    assert cookie is None or cookie["value"] == "", cookie


def check_ops_is_refused_users(driver, base):
    submit_logon(driver, base, "ops", "first")
    assert result_box(driver)[0] == "failed", "the old password no longer opens"
    submit_logon(driver, base, "ops", "second")
    assert driver.current_url.endswith("?ReturnCodeId=38"), driver.current_url
    driver.get(base + "?User")
    kind, text = result_box(driver)
    assert kind == "failed" and text == "You do not have the right to do this.", (kind, text)
    if driver.find_elements(By.CSS_SELECTOR, "form.user, table.list"):
        raise TestFailure("ops sees the user form or list")


def main():
    args = parse_args(__doc__)
    other = OtherOrigin()
    try:
        with MachineRoot(args) as root:
            base = serve_admin(root)
            with start_browser() as driver:
                check_logon_form(driver, base, args)
                check_wrong_password(driver, base, args)
                check_administrator_manages_ops(driver, base, args, other)
                check_ops_is_refused_users(driver, base)
    finally:
        other.close()


if __name__ == "__main__":
    run_test(main)
