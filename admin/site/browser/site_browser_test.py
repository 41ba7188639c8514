"""The site pages in a real browser: libadmin.so and libtessik.so in a real
webhost, the real service, on a demo database made by velmora-db, headless
Chromium.

The road: the Administrator adds a page position with its CreateZones box
ticked (as the empty form offers it) and finds one new zone on each of the
four demo pages in the zone list; changes one of them through its Modify
link (name, code name, master zones unticked) and deletes it through its
Delete link, each checked in the database; then opens the detail page of
the demo zone "Home - Box" from the list and finds its two campaigns there.

Then the site operator's whole road, in two roads that run side by side,
each on a fresh demo database of its own. Both add a page "Travel" below
Home with its zones and a page position "Footer" with its zones. The
operator road then enters the page's weekly and hourly capacities through
their forms, one hour after the other, and finds them in the database and
on the page's own view; its weekly form, News chosen in the picker while
another operator changes News's week, shows News's row as stored before it
writes there. The pacing road writes the same capacities
straight into the database, adds a campaign of a week in the zone
"Travel - Footer" and reloads from the administration; a page of the site
that asks Tessik for that zone shows the campaign's banner, and the service
paces the campaign by the new capacities (its first interval target in the
service's log). Screenshots go into the build tree's browser-screenshots
folder.

The paging road: the page-position list and both capacity lists hold 51
rows; the operator opens each at its second page, deletes its one row and
still sees the list's frame with its links back, also when the menu opens
the list at the position its cookie kept, and First leads to the rows.
"""

import datetime
import re
import sqlite3

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from admin_pages import (cells, click_and_wait, click_confirmed, log_on, open_from_page, result_box, serve_admin,
                         visible)
from browser_support import (PARAMETERS, MachineRoot, open_database, parse_args, run_test, runs_road, screenshot,
                             start_browser, start_demo_service, start_webhost, wait_until)

DEMO_PAGES = [("home", "Home"), ("news", "News"), ("sports", "Sports"), ("sports_results", "Sports results")]


def zone_rows(driver):
    return visible(driver, "table.list.zones tbody tr")


def zone_row(driver, name):
    listed = zone_rows(driver)
    found = [row for row, cell in zip(listed, cells(driver, listed)) if cell.text == name]
    assert len(found) == 1, (name, [row.text for row in zone_rows(driver)])
    return found[0]


def query(database, sql, *args):
    with open_database(database) as connection:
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
    names = [cell.text for cell in cells(driver, visible(driver, "section.list tbody tr"))]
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
    assert click_confirmed(driver, row.find_element(By.CSS_SELECTOR, "a.delete"), "the deleted zone") == \
        "Delete this zone?"
    expect_box(driver, "succeeded", "The zone was deleted.")
    assert query(database, "SELECT * FROM zones WHERE zone_id=?", zone[0]["zone_id"]) == []
    assert "News - Wide & <b>bold</b>" not in [cell.text for cell in cells(driver, zone_rows(driver))]


def zone_page_lists_its_campaigns(driver, base, args):
    driver.get(base + "?Zone")
    click_and_wait(driver, zone_row(driver, "Home - Box").find_element(By.CSS_SELECTOR, "a.modify"),
                   "the zone page")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.zone")
    assert form.find_element(By.NAME, "ZoneName").get_attribute("value") == "Home - Box"
    campaigns = visible(driver, "table.list.campaigns tbody tr")
    assert [row.find_element(By.CSS_SELECTOR, "td.description").text for row in campaigns] == \
        ["Fill-in for the boxes", "Blue Harbor box, 5000 a day"], [row.text for row in campaigns]
    screenshot(driver, args, "zone_page")


def submit(driver, form, what):
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), what)


def fill(form, texts, selects=()):
    for name, value in texts.items():
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    for name, value in dict(selects).items():
        Select(form.find_element(By.NAME, name)).select_by_value(str(value))


def add_page_below_home(driver, base, database):
    driver.get(base + "?Page")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.page")
    assert form.find_element(By.NAME, "CreateZones").is_selected(), "a new page offers its zones"
    masters = [option.text for option in Select(form.find_element(By.NAME, "PageMasterId")).options]
    assert [text.strip() for text in masters[:4]] == ["", "Home", "+News", "+Sports"], masters
    fill(form, {"PageName": "Travel", "PageCodeName": "travel"}, {"PageMasterId": 1})
    submit(driver, form, "the added page")
    expect_box(driver, "succeeded", "The page was added.")
    page = query(database, "SELECT * FROM pages WHERE page_code_name='travel'")[0]
    assert (page["page_master_id"], page["page_category_id"]) == (1, 15), page
    positions = query(database, "SELECT COUNT(*) AS n FROM page_positions")[0]["n"]
    zones = query(database, "SELECT * FROM zones WHERE page_id=?", page["page_id"])
    assert len(zones) == positions and all(z["zone_code_name"].startswith("travel_") for z in zones), zones
    return page["page_id"]


def add_footer_position(driver, base, database, page_id):
    driver.get(base + "?PagePosition")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.page-position")
    fill(form, {"PagePositionName": "Footer", "PagePositionWidth": "468", "PagePositionHeight": "60"})
    submit(driver, form, "the added position")
    expect_box(driver, "succeeded", "The page position was added.")
    zone = query(database, "SELECT * FROM zones WHERE zone_code_name='travel_footer'")
    assert len(zone) == 1 and zone[0]["page_id"] == page_id and zone[0]["zone_name"] == "Travel - Footer", zone
    return zone[0]["zone_id"]


def set_capacities(driver, base, args, database, page_id, week, hours):
    driver.get(base + "?PageCapacity")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.page-capacity")
    days = ("Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat")
    fill(form, {"PageCapacity" + day: str(value) for day, value in zip(days, week)}, {"PageId": page_id})
    submit(driver, form, "the added weekly capacity")
    expect_box(driver, "succeeded", "The weekly page capacity was added.")

    driver.get(base + "?PageCapacityDay")
    for hour, capacity in enumerate(hours):
        # Each added hour brings back the empty add form.
        form = driver.find_element(By.CSS_SELECTOR, "form.record.page-capacity-day")
        fill(form, {"PageCapacityHour": str(hour), "PageCapacity": str(capacity)}, {"PageId": page_id})
        submit(driver, form, "the added hour %d" % hour)
        expect_box(driver, "succeeded", "The hourly page capacity was added.")
    stored = query(database, "SELECT * FROM page_capacities WHERE page_id=?", page_id)[0]
    assert [stored["page_capacity_" + day.lower()] for day in days] == list(week), stored
    stored = query(database, "SELECT page_capacity FROM page_capacities_day WHERE page_id=? "
                   "ORDER BY page_capacity_hour", page_id)
    assert [row["page_capacity"] for row in stored] == list(hours), stored

    # The page's own view lists its zones and both capacities.
    driver.get(base + "?ModifyPage?PageId=%d" % page_id)
    names = [cell.text for cell in cells(driver, zone_rows(driver))]
    assert "Travel - Footer" in names, names
    assert len(visible(driver, "table.list.page-capacities tbody tr")) == 1
    assert len(visible(driver, "table.list.page-capacities-day tbody tr")) == 24
    screenshot(driver, args, "page_detail")


def add_week_campaign(driver, base, database, today, impressions):
    driver.get(base + "?Campaign")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.campaign")
    sub_zones = form.find_element(By.NAME, "CampSubZonesActive")
    if sub_zones.is_selected():
        sub_zones.click()
    fill(form, {"CampFromDt": today.isoformat(), "CampToDt": (today + datetime.timedelta(days=6)).isoformat(),
                "CampImprCount": str(impressions), "CampDesc": "Travel footer week"})
    for name, text in (("ZoneId", "Travel - Footer"), ("OrderId", "Blue Harbor summer"),
                       ("CampTypeId", "Fixed count")):
        Select(form.find_element(By.NAME, name)).select_by_visible_text(text)
    submit(driver, form, "the added campaign")
    expect_box(driver, "succeeded", "The campaign was added.")
    camp_id = query(database, "SELECT camp_id FROM campaigns WHERE camp_desc='Travel footer week'")[0]["camp_id"]
    # The banner and banner weight pages are not part of this build yet: the
    # campaign's banner and its weight are written straight into the database.
    with open_database(database) as connection:
        banner_id = connection.execute(
            "INSERT INTO banners (banner_type_id, banner_flag_id, banner_name, banner_redir_url, banner_html, "
            "writer_id) VALUES (1, 0, 'Travel footer', 'http://travel.example.com/', "
            "'<div id=\"travel-footer-banner\">Sail away</div>', 0)").lastrowid
        connection.execute("INSERT INTO banner_weights (object_id, object_type_id, banner_id, banner_weight, "
                           "writer_id) VALUES (?, 2, ?, 100, 0)", (camp_id, banner_id))
    return camp_id


def reload_from_administration(driver, base):
    open_from_page(driver, base + "?ReInitAllData")
    wait_until(lambda: "successfully finished" in driver.find_element(By.TAG_NAME, "body").text,
               "the reload to finish")


def page_shows_zone_banner(driver, root, site, args):
    (root.path / "web" / "travel.html").write_text(
        "<!DOCTYPE html><html><head><title>Travel</title></head><body><div id=slot>"
        "<script src=\"/tessik.dll?GetBannerEx?ZoneCodeName=travel_footer&amp;ContextType=js\"></script>"
        "</div></body></html>\n")
    driver.get(site + "/travel.html")
    wait_until(lambda: driver.execute_script(
        "const b = document.getElementById('travel-footer-banner'); return b !== null && b.textContent;")
        == "Sail away", "the campaign's banner in the page")
    screenshot(driver, args, "travel_page")


def service_interval_target(root, zone_id, camp_id):
    """The first interval target the service computed for the campaign in
    the zone, from its log line; None before it wrote one."""
    line = re.compile(r"lZoneId = %d, lCampId = %d, lViewInterval = (-?\d+)" % (zone_id, camp_id))
    found = None
    for log in sorted((root.path / "log").glob("ad*.log")):
        for match in line.finditer(log.read_text(errors="replace")):
            found = int(match.group(1))
    return found


def travel_capacities(today):
    """The Travel page's weekly and hourly capacities: today (the service's
    local weekday) weighs 600, every other day 100; all of a day's views
    fall in hour 0, so by every hour of the day the whole day is due. A
    campaign of 12000 views over the next 7 days is due
    12000 * 600 / (600 + 6 * 100) = 6000 views today, all of them at once.
    The built-in capacities (50 or 100 a day, one view an hour) would give
    1000 or 2000 views today, spread over the hours."""
    week = [100] * 7
    week[today.isoweekday() % 7] = 600
    return week, [24] + [0] * 23


def store_capacities(database, page_id, week, hours):
    """Writes the capacities straight into the database, in the rows their
    forms add: for the road that does not enter them through the forms."""
    with open_database(database) as connection:
        connection.execute("INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, "
                           "page_capacity_tue, page_capacity_wed, page_capacity_thu, page_capacity_fri, "
                           "page_capacity_sat, writer_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)", (page_id, *week))
        connection.executemany("INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, "
                               "writer_id) VALUES (?, ?, ?, 0)",
                               [(page_id, hour, capacity) for hour, capacity in enumerate(hours)])


def news_sunday(database):
    return query(database, "SELECT page_capacity_sun FROM page_capacities WHERE page_id=2")[0]["page_capacity_sun"]


def another_page_chosen_in_the_form(driver, base, args, database, page_id):
    """The weekly form of the new page, News chosen in its picker while
    another operator stores 7777 for News's Sunday: the write is refused with
    News's row as stored below the values typed, and only the form written
    again from there, Sunday mended, stores them."""
    driver.get(base + "?ModifyPageCapacity?PageId=%d" % page_id)
    form = driver.find_element(By.CSS_SELECTOR, "form.record.page-capacity")
    assert form.find_element(By.ID, "PageIdTitle").text == str(page_id)
    with sqlite3.connect(database) as connection:
        connection.execute("UPDATE page_capacities SET page_capacity_sun=7777, change_dt=datetime('now', 'localtime')"
                           " WHERE page_id=2")
    fill(form, {"PageCapacityMon": "4100"}, {"PageId": 2})
    submit(driver, form, "the weekly form sent for News")
    kind, text = result_box(driver)
    assert kind == "failed" and text.startswith("This form was opened for another record"), (kind, text)
    assert news_sunday(database) == 7777, "News's Sunday was written over unseen"
    form = driver.find_element(By.CSS_SELECTOR, "form.record.page-capacity")
    assert form.find_element(By.ID, "PageIdTitle").text == "2", "the title names the page chosen"
    assert Select(form.find_element(By.NAME, "PageId")).first_selected_option.get_attribute("value") == "2"
    assert form.find_element(By.NAME, "PageCapacityMon").get_attribute("value") == "4100"
    stored = driver.find_element(By.CSS_SELECTOR, "section.stored-record")
    assert stored.find_element(By.CSS_SELECTOR, "[data-name=PageCapacitySun]").get_attribute("value") == "7777"
    screenshot(driver, args, "weekly_capacity_of_another_page")

    fill(form, {"PageCapacitySun": "7777"})
    submit(driver, form, "the weekly form sent again")
    expect_box(driver, "succeeded", "The weekly page capacity was updated.")
    stored = query(database, "SELECT * FROM page_capacities WHERE page_id=2")[0]
    assert (stored["page_capacity_sun"], stored["page_capacity_mon"]) == (7777, 4100), stored


def site_operator_road(driver, base, site, args, root, database):
    page_id = add_page_below_home(driver, base, database)
    add_footer_position(driver, base, database, page_id)
    set_capacities(driver, base, args, database, page_id, *travel_capacities(datetime.date.today()))
    another_page_chosen_in_the_form(driver, base, args, database, page_id)


def site_pacing_road(driver, base, site, args, root, database):
    page_id = add_page_below_home(driver, base, database)
    zone_id = add_footer_position(driver, base, database, page_id)
    today = datetime.date.today()
    store_capacities(database, page_id, *travel_capacities(today))
    camp_id = add_week_campaign(driver, base, database, today, 12000)
    reload_from_administration(driver, base)
    page_shows_zone_banner(driver, root, site, args)
    wait_until(lambda: service_interval_target(root, zone_id, camp_id) is not None,
               "the service's pacing line of the new campaign")
    target = service_interval_target(root, zone_id, camp_id)
    assert target == 6000, "the service paces the campaign at %d views" % target


# Each list's command, menu link and the selectors of its rows and paging links.
PAGED_LISTS = [
    ("PagePosition", "Page positions", "section.page-positions tbody tr", "section.page-positions nav.paging a"),
    ("PageCapacity", "Weekly page capacities", "table.page-capacities tbody tr", "nav.paging.page-capacities a"),
    ("PageCapacityDay", "Hourly page capacities", "table.page-capacities-day tbody tr",
     "nav.paging.page-capacities-day a"),
]


def fill_to_51_rows(database):
    """Rows of no zone or campaign, so that each list has 51: the demo's 3
    page positions, 2 weekly and 24 hourly capacities, and new ones sorted
    after them (the positions and weekly capacities by name, the hourly ones
    by page, the highest first)."""
    with open_database(database) as connection:
        connection.executemany(
            "INSERT INTO page_positions (page_position_name, page_position_width, page_position_height, writer_id)"
            " VALUES (?, 10, 10, 0)", [("Zz slot %02d" % n,) for n in range(48)])
        for n in range(49):
            page_id = 100 + n
            connection.execute(
                "INSERT INTO pages (page_id, page_category_id, page_code_name, page_name, writer_id)"
                " VALUES (?, 15, ?, ?, 0)", (page_id, "zz_page_%02d" % n, "Zz page %02d" % n))
            connection.execute("INSERT INTO pages_tree (page_master_id, page_id) VALUES (?, ?)", (page_id, page_id))
            connection.execute(
                "INSERT INTO page_capacities (page_id, page_capacity_sun, page_capacity_mon, page_capacity_tue,"
                " page_capacity_wed, page_capacity_thu, page_capacity_fri, page_capacity_sat, writer_id)"
                " VALUES (?, 1, 1, 1, 1, 1, 1, 1, 0)", (page_id,))
        # Pages 100 and 101 before the demo's page 1: 24 + 3 + 24 hours.
        connection.executemany(
            "INSERT INTO page_capacities_day (page_id, page_capacity_hour, page_capacity, writer_id)"
            " VALUES (?, ?, 5, 0)", [(100, hour) for hour in range(24)] + [(101, hour) for hour in range(3)])


def paging_link(driver, selector, text):
    links = [link for link in visible(driver, selector) if link.text == text]
    return links[0] if links else None


def deleted_list_leads_back(driver, base, command, menu_text, rows_selector, links_selector):
    driver.get(base + "?%s?Position=51" % command)
    rows = visible(driver, rows_selector)
    assert len(rows) == 1, "%s at 51 shows %d rows" % (command, len(rows))
    click_confirmed(driver, rows[0].find_element(By.CSS_SELECTOR, "a.delete"), "the list after the delete")
    assert result_box(driver)[0] == "succeeded", result_box(driver)
    for how in ("after the delete", "from the menu"):
        if how == "from the menu":
            menu = [link for link in visible(driver, "a") if link.text == menu_text]
            click_and_wait(driver, menu[0], "the list from the menu")
        assert not visible(driver, rows_selector), "%s %s: rows at 51" % (command, how)
        for text in ("First", "Previous"):
            assert paging_link(driver, links_selector, text) is not None, "%s %s: no %s" % (command, how, text)
    click_and_wait(driver, paging_link(driver, links_selector, "First"), "the first page of the list")
    assert len(visible(driver, rows_selector)) == 50, command


def paging_road(args):
    with MachineRoot(args) as root:
        base = serve_admin(root, demo=True)
        fill_to_51_rows(root.path / "data" / "velmora.db")
        with start_browser() as driver:
            log_on(driver, base, "Administrator", "Tumble")
            for command, menu_text, rows_selector, links_selector in PAGED_LISTS:
                deleted_list_leads_back(driver, base, command, menu_text, rows_selector, links_selector)
            screenshot(driver, args, "hourly_capacities_first_page")


def serve_site(args, road):
    """Runs `road(driver, base, site, root, database)` in a machine root of
    its own: the administration and Tessik in webhost, the service on a demo
    database, the Administrator logged on in a new browser."""
    with MachineRoot(args) as root:
        root.stage_web("templates")
        root.install_extensions(["admin", "tessik"])
        database = root.path / "data" / "velmora.db"
        _, port = start_webhost(root)
        site = "http://127.0.0.1:%d" % port
        # LogEnabled: the service writes the pacing lines the road reads.
        root.write_settings({PARAMETERS: {"ImageSource": site, "LogEnabled": 1}})
        start_demo_service(root, args)
        base = site + "/admin.dll"
        with start_browser() as driver:
            log_on(driver, base, "Administrator", "Tumble")
            road(driver, base, site, root, database)


def zones_road(args):
    def road(driver, base, site, root, database):
        add_position_with_zones(driver, base, args, database)
        edit_and_delete_zone(driver, base, database)
        zone_page_lists_its_campaigns(driver, base, args)

    serve_site(args, road)


def operator_road(args):
    serve_site(args, lambda driver, base, site, root, database:
               site_operator_road(driver, base, site, args, root, database))


def pacing_road(args):
    serve_site(args, lambda driver, base, site, root, database:
               site_pacing_road(driver, base, site, args, root, database))


def main():
    args = parse_args(__doc__, roads=("zones", "operator", "pacing", "paging"))
    if runs_road(args, "zones"):
        zones_road(args)
    if runs_road(args, "operator"):
        operator_road(args)
    if runs_road(args, "pacing"):
        pacing_road(args)
    if runs_road(args, "paging"):
        paging_road(args)


if __name__ == "__main__":
    run_test(main)
