"""The AdWizard and the reload of the server data in a real browser:
libadmin.so and libtessik.so in a real webhost, the real velmora program on
the demo database, headless Chromium.

The Administrator (logged on through a session row) switches the guide on:
the panel shows beside the page with the welcome tip. On the check step the
zone's banner shows as Tessik serves it, and choosing another zone in the
drop-down reloads the step for that zone. The panel's reload link runs the
reload, whose progress ends "successfully finished" with the reload tip
beside it. Switching the guide off leaves the pages without the panel.
Switched on again, with the banners' markup changed in the database as the
guide's steps change it, its Finish link switches it off and reloads the
server data: Tessik serves the new markup at once.
Screenshots of the welcome, the check step and the reload page go into the
build tree's browser-screenshots folder.
"""

import hashlib
import sqlite3
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import browser_support
from admin_pages import open_from_page, visible
from browser_support import (PARAMETERS, MachineRoot, parse_args, run_test, screenshot,
                             start_browser, start_webhost, wait_until)

SESSION_ID = "browser-adwizard"


def panel(driver):
    found = visible(driver, "aside.adwizard")
    assert len(found) == 1, "the panel shows"
    return found[0]


def bold_steps(driver):
    return [item.text for item in panel(driver).find_elements(By.CSS_SELECTOR, "ol.steps li")
            if item.value_of_css_property("font-weight") == "700"]


def tip_heading(driver):
    """The heading of the tip shown in the panel."""
    frame = panel(driver).find_element(By.CSS_SELECTOR, "iframe.adwizard-tip")
    assert frame.is_displayed(), "a tip shows"
    driver.switch_to.frame(frame)
    try:
        return driver.find_element(By.TAG_NAME, "h1").text
    finally:
        driver.switch_to.default_content()


def follow(driver, link_text):
    old = driver.find_element(By.TAG_NAME, "html")
    panel(driver).find_element(By.LINK_TEXT, link_text).click()
    wait_until(lambda: _replaced(old), "the page of %r" % link_text)


def _replaced(element):
    try:
        element.tag_name
        return False
    except Exception:
        return True


def start_service(root, args, site):
    # Tracking links of the banners go through the site's counting extension.
    root.write_settings({PARAMETERS: {"ImageSource": site}})
    root.run("velmora-db", "create", "--provider", "SQLite", "--connection", "velmora.db", "--demo",
             "--scripts", args.source_dir / "db")
    with sqlite3.connect(root.path / "data" / "velmora.db") as database:
        database.execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt)"
                         " VALUES (0, ?, datetime('now', 'localtime'))",
                         (hashlib.sha256(SESSION_ID.encode()).hexdigest(),))
    browser_support.start_service(root)


def check_welcome(driver, base, args):
    open_from_page(driver, base + "?AdWizardOn")
    assert driver.get_cookie("AdWizard")["value"] == "On"
    assert bold_steps(driver) == ["Welcome"], bold_steps(driver)
    assert tip_heading(driver) == "Welcome"
    screenshot(driver, args, "adwizard_welcome")
    # A page without a step of its own shows the panel without a tip.
    driver.get(base)
    assert driver.title == "Remote Administration - AdWizard - Home", driver.title
    assert not panel(driver).find_elements(By.CSS_SELECTOR, "iframe.adwizard-tip")


def check_zone(driver, zone_code_name):
    codes = lambda: [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, ".adwizard-check code")]
    wait_until(lambda: zone_code_name in codes(), "the check step for %s" % zone_code_name)
    preview = driver.find_element(By.CSS_SELECTOR, "iframe.adwizard-preview")
    driver.switch_to.frame(preview)
    try:
        wait_until(lambda: driver.execute_script(
            "return document.body !== null && document.body.children.length > 0 &&"
            " Array.from(document.images).every(image => image.complete && image.naturalWidth > 0);"),
            "the zone's banner")
    finally:
        driver.switch_to.default_content()


def check_retrieve(driver, base, args):
    driver.get(base)
    follow(driver, "Check a zone")
    assert bold_steps(driver) == ["Check a zone"], bold_steps(driver)
    assert tip_heading(driver) == "11. Check a zone"
    check_zone(driver, "sports_top_banner")  # zone 6 when the address names none
    screenshot(driver, args, "adwizard_check")
    zones = Select(driver.find_element(By.NAME, "ZoneId"))
    zones.select_by_visible_text("Home - Box")
    wait_until(lambda: driver.current_url.endswith("?AdWizardRetrieve?ZoneId=3"), "the step for zone 3")
    check_zone(driver, "home_box")
    assert Select(driver.find_element(By.NAME, "ZoneId")).first_selected_option.text == "Home - Box"


def check_reload(driver, args):
    follow(driver, "Reload server data")
    progress = driver.find_element(By.CSS_SELECTOR, "p.progress").text
    assert "Renitializing server data successfully finished" in progress, progress
    assert bold_steps(driver) == ["Reload server data"], bold_steps(driver)
    assert tip_heading(driver) == "10. Reload server data"
    screenshot(driver, args, "adwizard_reload")


def check_off(driver, base):
    follow(driver, "Switch the AdWizard off")
    assert driver.current_url == base + "?Order", driver.current_url
    assert driver.get_cookie("AdWizard")["value"] == "Off"
    driver.get(base)
    assert visible(driver, "aside.adwizard") == [], "no panel once the guide is off"


FINISHED_MARKUP = '<p class="set-up-with-the-adwizard">Set up with the AdWizard</p>'


def served_markup(site):
    """The markup Tessik serves now for page 1, position 1."""
    request = urllib.request.Request(site + "/tessik.dll?GetBanner?PageId=1&PagePositionId=1&ContextType=html",
                                     headers={"User-Agent": "Mozilla/5.0"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.read().decode()


def check_finish(driver, base, site, root):
    open_from_page(driver, base + "?AdWizardOn")
    with sqlite3.connect(root.path / "data" / "velmora.db", timeout=30) as database:
        database.execute("UPDATE banners SET banner_html = ?", (FINISHED_MARKUP,))
    assert FINISHED_MARKUP not in served_markup(site), "served before any reload"
    follow(driver, "Finish")
    wait_until(lambda: any("Renitializing server data successfully finished" in progress.text
                           for progress in driver.find_elements(By.CSS_SELECTOR, "p.progress")),
               "the reload after Finish")
    assert driver.current_url == base + "?ReInitAllData", driver.current_url
    assert driver.get_cookie("AdWizard")["value"] == "Off"
    assert visible(driver, "aside.adwizard") == [], "no panel once the guide is finished"
    assert FINISHED_MARKUP in served_markup(site), "what the guide set up is served"


def main():
    args = parse_args(__doc__)
    with MachineRoot(args) as root:
        root.stage_web("templates")
        root.install_extensions(["admin", "tessik", "corvane"])
        _, port = start_webhost(root)
        site = "http://127.0.0.1:%d" % port
        start_service(root, args, site)
        base = site + "/admin.dll"
        with start_browser() as driver:
            driver.get(base)
            driver.add_cookie({"name": "SessionId", "value": SESSION_ID, "path": "/"})
            check_welcome(driver, base, args)
            check_retrieve(driver, base, args)
            check_reload(driver, args)
            check_off(driver, base)
            check_finish(driver, base, site, root)


if __name__ == "__main__":
    run_test(main)
