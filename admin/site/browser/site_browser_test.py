"""The page position and zone pages in a real browser: libadmin.so in a real
webhost on a demo database made by velmora-db, headless Chromium.

The road: the Administrator adds a page position with its CreateZones box
ticked (as the empty form offers it) and finds one new zone on each of the
four demo pages in the zone list; changes one of them through its Modify
link (name, code name, master zones unticked) and deletes it through its
Delete link, each checked in the database; then opens the detail page of
the demo zone "Home - Box" from the list and finds its one campaign there.
Screenshots go into the build tree's browser-screenshots folder.
"""

import sqlite3

from selenium.webdriver.common.by import By

from admin_pages import click_and_wait, log_on, result_box, visible
from browser_support import MachineRoot, parse_args, run_test, screenshot, start_browser, start_webhost

DEMO_PAGES = [("home", "Home"), ("news", "News"), ("sports", "Sports"), ("sports_results", "Sports results")]


def zone_rows(driver):
    return visible(driver, "table.list.zones tbody tr")


def zone_row(driver, name):
    found = [row for row in zone_rows(driver) if row.find_element(By.CSS_SELECTOR, "td.name").text == name]
    assert len(found) == 1, (name, [row.text for row in zone_rows(driver)])
    return found[0]


def query(database, sql, *args):
    with sqlite3.connect(database) as connection:
        connection.row_factory = sqlite3.Row
        return [dict(row) for row in connection.execute(sql, args).fetchall()]


def expect_box(driver, kind, text):
    assert result_box(driver) == (kind, text), result_box(driver)


def add_position_with_zones(driver, base, args, database):
    driver.get(base + "?PagePosition")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.page-position")
    assert form.find_element(By.NAME, "CreateZones").is_selected(), "a new position offers its zones"
    for name, value in (("PagePositionName", "Wide Board"), ("PagePositionWidth", "728"),
                        ("PagePositionHeight", "90")):
        form.find_element(By.NAME, name).send_keys(value)
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the added position")
    expect_box(driver, "succeeded", "The page position was added.")
    names = [row.find_element(By.CSS_SELECTOR, "td.name").text for row in visible(driver, "section.list tbody tr")]
    assert "Wide Board" in names, names
    screenshot(driver, args, "page_position_list")

    position = query(database, "SELECT * FROM page_positions WHERE page_position_name='Wide Board'")[0]
    made = query(database, "SELECT * FROM zones WHERE page_position_id=? ORDER BY page_id",
                 position["page_position_id"])
    assert [(zone["zone_code_name"], zone["zone_name"], zone["zone_master_zones_active"]) for zone in made] == \
        [(code + "_wide_board", name + " - Wide Board", -1) for code, name in DEMO_PAGES], made

    driver.get(base + "?Zone")
    for _, name in DEMO_PAGES:
        row = zone_row(driver, name + " - Wide Board")
        assert row.find_element(By.CSS_SELECTOR, "td.code-name").text.endswith("_wide_board"), row.text
    screenshot(driver, args, "zone_list")


def edit_and_delete_zone(driver, base, database):
    click_and_wait(driver, zone_row(driver, "News - Wide Board").find_element(By.CSS_SELECTOR, "a.modify"),
                   "the zone page")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.zone")
    assert form.find_element(By.NAME, "ZoneCodeName").get_attribute("value") == "news_wide_board"
    for name, value in (("ZoneName", "News - Wide & <b>bold</b>"), ("ZoneCodeName", "news_wide")):
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    master = form.find_element(By.NAME, "ZoneMasterZonesActive")
    assert master.is_selected()
    master.click()
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the changed zone")
    expect_box(driver, "succeeded", "The zone was updated.")
    zone = query(database, "SELECT * FROM zones WHERE zone_code_name='news_wide'")
    assert len(zone) == 1 and zone[0]["zone_name"] == "News - Wide & <b>bold</b>" and \
        zone[0]["zone_master_zones_active"] == 0 and zone[0]["page_id"] == 2, zone

    row = zone_row(driver, "News - Wide & <b>bold</b>")
    click_and_wait(driver, row.find_element(By.CSS_SELECTOR, "a.delete"), "the deleted zone")
    expect_box(driver, "succeeded", "The zone was deleted.")
    assert query(database, "SELECT * FROM zones WHERE zone_id=?", zone[0]["zone_id"]) == []
    assert "News - Wide & <b>bold</b>" not in [r.find_element(By.CSS_SELECTOR, "td.name").text
                                              for r in zone_rows(driver)]


def zone_page_lists_its_campaign(driver, base, args):
    driver.get(base + "?Zone")
    click_and_wait(driver, zone_row(driver, "Home - Box").find_element(By.CSS_SELECTOR, "a.modify"),
                   "the zone page")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.zone")
    assert form.find_element(By.NAME, "ZoneName").get_attribute("value") == "Home - Box"
    campaigns = visible(driver, "table.list.campaigns tbody tr")
    assert [row.find_element(By.CSS_SELECTOR, "td.description").text for row in campaigns] == \
        ["Blue Harbor box, 5000 a day"], [row.text for row in campaigns]
    screenshot(driver, args, "zone_page")


def main():
    args = parse_args(__doc__)
    with MachineRoot(args) as root:
        root.stage_web("templates")
        root.install_extensions(["admin"])
        root.run("velmora-db", "create", "--provider", "SQLite", "--connection", "velmora.db", "--demo",
                 "--scripts", args.source_dir / "db")
        database = root.path / "data" / "velmora.db"
        _, port = start_webhost(root)
        base = "http://127.0.0.1:%d/admin.dll" % port
        with start_browser() as driver:
            log_on(driver, base, "Administrator", "Tumble")
            add_position_with_zones(driver, base, args, database)
            edit_and_delete_zone(driver, base, database)
            zone_page_lists_its_campaign(driver, base, args)


if __name__ == "__main__":
    run_test(main)
