"""The administration's start page in a real browser: libadmin.so in a real
webhost, a database made by velmora-db, headless Chromium.

A visitor who is not logged on sees the start page with the logon link and
no menu; "?ReturnCodeId=38" (where logon sends the browser) shows the
success box with the message of code 38. Screenshots of both pages are
saved into the build tree's browser-screenshots folder.
"""

from selenium.webdriver.common.by import By

from admin_pages import serve_admin, visible
from browser_support import MachineRoot, parse_args, run_test, screenshot, start_browser


def check_start_page(driver, base):
    driver.get(base)
    assert driver.title == "Remote Administration - Home", driver.title
    assert visible(driver, "nav a") == [], "a visitor sees no menu entry"
    logon = driver.find_element(By.CSS_SELECTOR, "a.logon")
    assert logon.is_displayed() and logon.text == "Log on", logon.text
    assert logon.get_attribute("href") == base + "?Logon", logon.get_attribute("href")
    assert driver.find_elements(By.CSS_SELECTOR, ".result") == [], "no return-code box"
    assert "Remote Administration" in driver.find_element(By.CSS_SELECTOR, ".about h1").text


def check_logon_message(driver, base):
    driver.get(base + "?ReturnCodeId=38")
    boxes = visible(driver, "table.result")
    assert len(boxes) == 1, "one box"
    box = boxes[0]
    assert "succeeded" in box.get_attribute("class").split(), box.get_attribute("class")
    assert "You are logged on." in box.text, box.text
    # The stylesheet and the image the box names are served beside the page.
    background = box.value_of_css_property("background-color")
    assert background == "rgba(232, 245, 233, 1)", background
    icon = box.find_element(By.CSS_SELECTOR, "img")
    assert driver.execute_script("return arguments[0].complete && arguments[0].naturalWidth", icon) == 16


def main():
    args = parse_args(__doc__)
    with MachineRoot(args) as root:
        base = serve_admin(root)
        with start_browser() as driver:
            check_start_page(driver, base)
            screenshot(driver, args, "admin_start_page")
            check_logon_message(driver, base)
            screenshot(driver, args, "admin_start_page_logged_on")


if __name__ == "__main__":
    run_test(main)
