"""Giving and taking a permission in a real browser: libadmin.so in a real
webhost, a demo database made by velmora-db, headless Chromium.

The road: the Administrator logs on, adds the user "ops", opens the
permission page, chooses ops and the type Advertisers, gives ops Manage on
the advertiser "Acme Outdoor" (message 40) and sees the row with its link to
the advertiser. "ops" logs on and finds the menu entries of advertisers, not
those of pages, and is refused the permission page (-80). The Administrator
deletes the row again (message 41). Screenshots of the permission page
before and after the change go into the build tree's browser-screenshots
folder.
"""

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from admin_pages import click_and_wait, click_confirmed, log_on, open_from_page, result_box, serve_admin, visible
from browser_support import MachineRoot, parse_args, run_test, screenshot, start_browser


def list_rows(driver):
    return visible(driver, "section.list.permissions tbody tr")


def give_ops_manage_on_acme(driver, base, args):
    driver.get(base + "?Permission")
    # The Administrator's first logon switches the AdWizard on; it titles the page too.
    assert driver.title.endswith(" - Permissions"), driver.title
    choose = driver.find_element(By.CSS_SELECTOR, "form.choose")
    Select(choose.find_element(By.NAME, "LoginId")).select_by_visible_text("ops")
    Select(choose.find_element(By.NAME, "PermTypeId")).select_by_visible_text("Advertisers")
    click_and_wait(driver, choose.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the chosen user's form")

    settings = driver.find_element(By.CSS_SELECTOR, "form.set")
    assert settings.is_displayed(), "the second part shows once a type is chosen"
    assert settings.find_element(By.CSS_SELECTOR, ".user-name").text == "ops"
    objects = Select(settings.find_element(By.NAME, "Object"))
    texts = [option.text for option in objects.options]
    assert texts == ["All advertisers", "+Acme Outdoor", "+Blue Harbor Travel"], texts
    objects.select_by_visible_text("+Acme Outdoor")
    settings.find_element(By.NAME, "Manage").click()
    screenshot(driver, args, "permission_form")
    click_and_wait(driver, settings.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the set permission")

    kind, text = result_box(driver)
    assert kind == "succeeded" and text == "The permission was set.", (kind, text)
    rows = list_rows(driver)
    assert len(rows) == 1, "one row for ops"
    link = rows[0].find_element(By.CSS_SELECTOR, "td.object a")
    assert link.is_displayed() and link.text == "Acme Outdoor", link.text
    assert link.get_attribute("href") == base + "?ModifyAdvertiser?AdId=1", link.get_attribute("href")
    assert "Manage" in rows[0].text, rows[0].text
    screenshot(driver, args, "permission_set")


def ops_sees_advertisers_only(driver, base):
    open_from_page(driver, base + "?Logout")
    log_on(driver, base, "ops", "opspass")
    entries = [element.text for element in visible(driver, "nav.menu a")]
    for entry in ("Advertisers", "Orders", "Banners"):
        assert entry in entries, entries
    for entry in ("Pages", "Zones", "Permissions"):
        assert entry not in entries, entries
    driver.get(base + "?Permission")
    kind, text = result_box(driver)
    assert kind == "failed" and text == "You do not have the right to do this.", (kind, text)
    assert driver.find_elements(By.CSS_SELECTOR, "form.choose") == [], "no form"


def delete_the_row(driver, base, args):
    open_from_page(driver, base + "?Logout")
    log_on(driver, base, "Administrator", "Tumble")
    driver.get(base + "?Permission")
    choose = driver.find_element(By.CSS_SELECTOR, "form.choose")
    Select(choose.find_element(By.NAME, "LoginId")).select_by_visible_text("ops")
    click_and_wait(driver, choose.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the list of ops")
    rows = list_rows(driver)
    assert len(rows) == 1, "the row is listed"
    click_confirmed(driver, rows[0].find_element(By.CSS_SELECTOR, "a.delete"), "the deleted row")
    kind, text = result_box(driver)
    assert kind == "succeeded" and text == "The permission was deleted.", (kind, text)
    assert list_rows(driver) == [], "no row left"
    # The form stands ready to give the same permission again.
    settings = driver.find_element(By.CSS_SELECTOR, "form.set")
    assert Select(settings.find_element(By.NAME, "Object")).first_selected_option.text == "+Acme Outdoor"
    assert settings.find_element(By.NAME, "Manage").is_selected()
    screenshot(driver, args, "permission_deleted")


def main():
    args = parse_args(__doc__)
    with MachineRoot(args) as root:
        base = serve_admin(root, demo=True)
        with start_browser() as driver:
            log_on(driver, base, "Administrator", "Tumble")
            open_from_page(driver, base + "?AddUser?LoginId=-2&LoginName=ops&LoginPassword=opspass")
            kind, text = result_box(driver)
            assert kind == "succeeded", (kind, text)
            give_ops_manage_on_acme(driver, base, args)
            ops_sees_advertisers_only(driver, base)
            delete_the_row(driver, base, args)


if __name__ == "__main__":
    run_test(main)
