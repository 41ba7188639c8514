"""Back after a write, in a real browser: libadmin.so in a real webhost, a
demo database made by velmora-db, headless Chromium.

The road: the Administrator adds a campaign through its form, goes Back to
the form and writes it again. The page comes back from the server (it is
never cached) with a new one-time token; the browser must not fill in what
was typed before, or Write would add a second, identical campaign unseen.
So the form comes back as a new one, and Write adds nothing. The same holds
for an update form: after Back it shows the row as stored now, not what was
typed into the page before over a change made since.
"""

import sqlite3

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from admin_pages import log_on, result_box, serve_admin, submit
from browser_support import MachineRoot, parse_args, run_test, screenshot, start_browser, wait_until


def count(database, table):
    with sqlite3.connect(database) as connection:
        return connection.execute("SELECT COUNT(*) FROM %s" % table).fetchone()[0]


def back_to(driver, form_selector):
    """Goes Back in the history and waits for the form of the page before."""
    old = driver.find_element(By.TAG_NAME, "html")
    driver.back()
    wait_until(lambda: driver.find_element(By.TAG_NAME, "html") != old and
               driver.find_elements(By.CSS_SELECTOR, form_selector), "the page before, from the history")
    return driver.find_element(By.CSS_SELECTOR, form_selector)


def field_values(form):
    return {name: form.find_element(By.NAME, name).get_attribute("value")
            for name in ("ZoneId", "OrderId", "CampImprCount", "CampDesc")}


def add_twice(driver, base, args, database):
    campaigns = count(database, "campaigns")
    driver.get(base + "?Campaign")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.campaign")
    fresh = field_values(form)
    Select(form.find_element(By.NAME, "ZoneId")).select_by_index(1)
    Select(form.find_element(By.NAME, "OrderId")).select_by_index(1)
    submit(driver, "form.record.campaign", {"CampImprCount": "1000", "CampDesc": "Back twice"})
    assert result_box(driver) == ("succeeded", "The campaign was added."), result_box(driver)
    assert count(database, "campaigns") == campaigns + 1

    form = back_to(driver, "form.record.campaign")
    shown = field_values(form)
    screenshot(driver, args, "campaign_form_after_back")
    assert shown == fresh, (shown, fresh)
    form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    wait_until(lambda: driver.find_elements(By.CSS_SELECTOR, "table.result"), "the answer to Write")
    assert count(database, "campaigns") == campaigns + 1, "Write after Back added a second campaign"


def update_then_back(driver, base, database):
    driver.get(base + "?ModifyAdvertiser?AdId=1")
    submit(driver, "form.record.advertiser", {"AdDesc": "Typed once"})
    assert result_box(driver)[0] == "succeeded", result_box(driver)
    # Another operator changes the description meanwhile.
    with sqlite3.connect(database) as connection:
        connection.execute("UPDATE advertisers SET ad_desc = 'Changed since' WHERE ad_id = 1")
    form = back_to(driver, "form.record.advertiser")
    shown = form.find_element(By.NAME, "AdDesc").get_attribute("value")
    assert shown == "Changed since", shown


def main():
    args = parse_args(__doc__)
    with MachineRoot(args) as root:
        base = serve_admin(root, demo=True)
        database = root.path / "data" / "velmora.db"
        with start_browser() as driver:
            log_on(driver, base, "Administrator", "Tumble")
            add_twice(driver, base, args, database)
            update_then_back(driver, base, database)


if __name__ == "__main__":
    run_test(main)
