"""The advertiser and banner type pages in a real browser: libadmin.so in a
real webhost, the real service on a demo database made by velmora-db,
headless Chromium.

The road: the Administrator adds, changes and deletes an advertiser and a
banner type through their forms and list links, with names that look like
markup; adds an order for the demo advertiser and a campaign on the zone
home_top_banner with days, times and a weekday, finds both on the order
page, re-saves a campaign of type 35 unchanged and deletes both, each form
field checked in the database row. A weight of a banner of another size
than a campaign's zone is refused, and the form then offers only the
banners of that size; so does the edit form of a weight on a campaign.

The paging, on a fresh demo database of its own: the Administrator pages
through 120 advertisers with the list's links; at a position past the
list's end, kept in its cookie, the menu's Advertisers says that the list
ends before it and Previous leads to the last rows. A login with read rights on
one advertiser sees only that one, read only, and no add form; a login
without rights is refused (-80).

Then the whole road of an operator, on a fresh demo database of its own:
an advertiser, an order, a campaign in the zone sports_results_top_banner,
a banner with HTML markup and a weight binding the banner to the campaign,
all through the forms; the service reloads its data from the
administration; the zone's banner, fetched through the delivery extension
in the same browser, is the new one; a click on it lands on its target
(a landing server of this script, reached by mapping *.example.com); after
the next reload the click stands in the campaign's daily statistics. On
the way, the preview of a banner whose script reads document.cookie shows
that the script runs in the sandbox only.

Screenshots of the lists and pages go into the build tree's
browser-screenshots folder.
"""

import sqlite3
from urllib.parse import urlsplit

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from admin_pages import cells, click_and_wait, click_confirmed, log_on, open_from_page, result_box, visible
from browser_support import (PARAMETERS, MachineRoot, open_database, parse_args, run_test, runs_road, screenshot,
                             start_browser, start_demo_service, start_webhost, wait_until)
from delivery_browser_test import LandingServer


def rows(driver, list_class):
    return visible(driver, "section.list.%s tbody tr" % list_class)


def names(driver, list_class):
    return [cell.text for cell in cells(driver, rows(driver, list_class))]


def row_named(driver, list_class, name):
    listed = rows(driver, list_class)
    found = [row for row, cell in zip(listed, cells(driver, listed)) if cell.text == name]
    assert len(found) == 1, (name, names(driver, list_class))
    return found[0]


def submit(driver, form_class, fields, what):
    form = driver.find_element(By.CSS_SELECTOR, "form.record.%s" % form_class)
    for name, value in fields.items():
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), what)


def expect_box(driver, kind, text):
    assert result_box(driver) == (kind, text), result_box(driver)


def write_object(driver, base, args, road):
    """Adds, changes and deletes one object through its form and links."""
    driver.get(base + "?" + road["list"])
    submit(driver, road["form"], road["added"], "the added " + road["what"])
    expect_box(driver, "succeeded", "The %s was added." % road["what"])
    name = road["added"][road["name"]]
    # The write was answered with the list page that shows its result, so a
    # reload shows the result again and writes nothing.
    assert driver.current_url == base + "?%s?ReturnCodeId=%d" % (road["list"], road["added code"]), \
        driver.current_url
    driver.refresh()
    expect_box(driver, "succeeded", "The %s was added." % road["what"])
    assert names(driver, road["class"]).count(name) == 1, names(driver, road["class"])
    click_and_wait(driver, row_named(driver, road["class"], name).find_element(By.CSS_SELECTOR, "a.modify"),
                   "the edit page")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.%s" % road["form"])
    assert form.find_element(By.NAME, road["name"]).get_attribute("value") == name
    submit(driver, road["form"], road["changed"], "the changed " + road["what"])
    expect_box(driver, "succeeded", "The %s was updated." % road["what"])
    name = road["changed"][road["name"]]
    row = row_named(driver, road["class"], name)
    screenshot(driver, args, road["list"].lower() + "_list")
    # Delete asks first; declined, nothing is deleted.
    question = click_confirmed(driver, row.find_element(By.CSS_SELECTOR, "a.delete"), "the kept " + road["what"],
                               accept=False)
    assert question == "Delete this %s?" % road["what"], question
    assert name in names(driver, road["class"])
    click_confirmed(driver, row.find_element(By.CSS_SELECTOR, "a.delete"), "the deleted " + road["what"])
    expect_box(driver, "succeeded", "The %s was deleted." % road["what"])
    assert name not in names(driver, road["class"])


def page_through(driver, base, args, database):
    with open_database(database) as connection:
        connection.executemany("INSERT INTO advertisers (ad_name, writer_id) VALUES (?, 0)",
                               [("Paged %03d" % i,) for i in range(1, 119)])
    driver.get(base + "?Advertiser?Position=1")
    shown = names(driver, "advertisers")
    assert len(shown) == 50 and shown[0] == "Acme Outdoor", shown[:2]
    links = lambda: {link.text: link for link in visible(driver, "nav.paging a")}
    assert sorted(links()) == ["Last", "Next"], sorted(links())
    click_and_wait(driver, links()["Next"], "the second page")
    assert names(driver, "advertisers")[0] == "Paged 049", names(driver, "advertisers")[:1]
    assert sorted(links()) == ["First", "Last", "Next", "Previous"], sorted(links())
    click_and_wait(driver, links()["Last"], "the last page")
    shown = names(driver, "advertisers")
    assert len(shown) == 50 and shown[-1] == "Paged 118", shown[-1:]
    assert visible(driver, "nav.paging span")[0].text == "From 71 of 120"
    screenshot(driver, args, "advertiser_list_last_page")
    # The position stays in the cookie for the next advertiser page.
    assert driver.get_cookie("AdvertPos")["value"] == "71"
    driver.get(base + "?Advertiser")
    assert names(driver, "advertisers")[-1] == "Paged 118"
    # A position past the end stays in the cookie (the rows at the end were
    # deleted meanwhile, say): the list says so, and Previous leads back to
    # its last rows rather than to another empty page.
    driver.get(base + "?Advertiser?Position=171")
    menu = [link for link in visible(driver, "nav.menu a") if link.text == "Advertisers"]
    click_and_wait(driver, menu[0], "the advertisers from the menu")
    assert not names(driver, "advertisers"), names(driver, "advertisers")[:1]
    note = [span.text for span in visible(driver, "nav.paging span.past-end")]
    assert note == ["The list ends before row 171: Previous leads to its last rows."], note
    assert sorted(links()) == ["First", "Previous"], sorted(links())
    click_and_wait(driver, links()["Previous"], "the last rows")
    shown = names(driver, "advertisers")
    assert len(shown) == 50 and shown[-1] == "Paged 118", shown[-1:]


def readers_and_strangers(driver, base, database):
    for name in ("reader", "stranger"):
        open_from_page(driver, base + "?AddUser?LoginId=-2&LoginName=%s&LoginPassword=%spass" % (name, name))
        assert result_box(driver)[0] == "succeeded", result_box(driver)
    with open_database(database) as connection:
        connection.execute(
            "INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id, perm_binary,"
            " writer_id) SELECT login_id, 2, 1, 5, 16, 0 FROM logins WHERE login_name='reader'")

    open_from_page(driver, base + "?Logout")
    log_on(driver, base, "reader", "readerpass")
    # The browser still holds the Administrator's position 71.
    driver.get(base + "?Advertiser?Position=1")
    assert names(driver, "advertisers") == ["Acme Outdoor"], names(driver, "advertisers")
    assert "Read only" in rows(driver, "advertisers")[0].text
    assert visible(driver, "section.list.advertisers a.modify") == [], "no Modify link"
    assert driver.find_elements(By.CSS_SELECTOR, "form.record.advertiser") == [], "no add form"

    open_from_page(driver, base + "?Logout")
    log_on(driver, base, "stranger", "strangerpass")
    for page in ("?Advertiser", "?BannerType"):
        driver.get(base + page)
        expect_box(driver, "failed", "You do not have the right to do this.")
        assert driver.find_elements(By.CSS_SELECTOR, "section.list") == [], page


def row_of(database, sql, *args):
    with open_database(database) as connection:
        connection.row_factory = sqlite3.Row
        row = connection.execute(sql, args).fetchone()
        return dict(row) if row is not None else None


def fill_form(driver, form_class, texts, selects=(), boxes=()):
    """Types `texts`, chooses the visible texts of `selects` and ticks
    `boxes` (a dict of name: wanted state); returns the form."""
    form = driver.find_element(By.CSS_SELECTOR, "form.record.%s" % form_class)
    for name, value in texts.items():
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    for name, text in dict(selects).items():
        Select(form.find_element(By.NAME, name)).select_by_visible_text(text)
    for element, wanted in dict(boxes).items():
        if element.is_selected() != wanted:
            element.click()
    return form


def order_and_campaign(driver, base, args, database):
    driver.get(base + "?Order")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.order")
    paid = form.find_element(By.NAME, "OrderPaid")
    assert form.find_element(By.NAME, "OrderActive").is_selected() and not paid.is_selected()
    form = fill_form(driver, "order", {"OrderName": "Winter <sale>", "OrderDesc": "Snow & ice"},
                     {"AdId": "Acme Outdoor"}, {paid: True})
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the added order")
    expect_box(driver, "succeeded", "The order was added.")
    order = row_of(database, "SELECT * FROM orders WHERE order_name=?", "Winter <sale>")
    assert (order["ad_id"], order["order_desc"], order["order_paid"], order["order_active"]) == \
        (1, "Snow & ice", -1, -1), order

    driver.get(base + "?Campaign")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.campaign")
    monday, friday = [form.find_element(By.CSS_SELECTOR, "input.weekday[value='%d']" % d) for d in (2, 6)]
    sub_zones = form.find_element(By.NAME, "CampSubZonesActive")
    form = fill_form(
        driver, "campaign",
        {"CampFromDt": "2026-12-01", "CampToDt": "2027-01-31", "CampFromTm": "00:00", "CampToTm": "18:30",
         "CampClientMaxCount": "5", "CampImprCount": "20000", "CampDesc": "Winter on top"},
        {"ZoneId": "Home - Top banner", "OrderId": "Winter <sale>", "CampTypeId": "Fixed count"},
        {monday: True, friday: True, sub_zones: False})
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the added campaign")
    expect_box(driver, "succeeded", "The campaign was added.")
    campaign = row_of(database, "SELECT * FROM campaigns WHERE camp_desc='Winter on top'")
    expected = {"zone_id": 1, "order_id": order["order_id"], "camp_type_id": 10, "camp_sub_zones_active": 0,
                "camp_from_dt": "2026-12-01 00:00:00", "camp_to_dt": "2027-01-31 00:00:00",
                "camp_from_tm": "1899-12-30 00:00:00", "camp_to_tm": "1899-12-30 18:30:00",
                "camp_weekday": (1 << 2) | (1 << 6), "camp_client_max_count": 5,
                "camp_client_period_count": None, "camp_client_period_time": None, "camp_impr_count": 20000,
                "camp_priority": None}
    assert {key: campaign[key] for key in expected} == expected, campaign

    # The order page lists the campaign; the campaign is re-saved as type 35
    # without touching the form.
    driver.get(base + "?ModifyOrder?OrderId=%d" % order["order_id"])
    listed = visible(driver, "table.list.campaigns tbody tr")
    assert len(listed) == 1 and "Home - Top banner" in listed[0].text, [row.text for row in listed]
    screenshot(driver, args, "order_page")
    with open_database(database) as connection:
        connection.execute("UPDATE campaigns SET camp_type_id=35 WHERE camp_id=?", (campaign["camp_id"],))
    click_and_wait(driver, listed[0].find_element(By.CSS_SELECTOR, "a.modify"), "the campaign page")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.campaign")
    assert form.find_element(By.NAME, "CampFromTm").get_attribute("value") == "00:00"
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the re-saved campaign")
    expect_box(driver, "succeeded", "The campaign was updated.")
    resaved = row_of(database, "SELECT * FROM campaigns WHERE camp_id=?", campaign["camp_id"])
    assert resaved["camp_type_id"] == 35, resaved
    assert {key: resaved[key] for key in expected if key != "camp_type_id"} == \
        {key: value for key, value in expected.items() if key != "camp_type_id"}, resaved

    # A weekday mask comes back from the form as stored: 0 (no day) stays 0
    # and shows as such, no mask (every day) stays none, and bits beyond the
    # seven days are kept.
    for stored, note in ((255, ""), (None, ""), (4, ""), (0, "(none: the campaign runs on no day)")):
        with open_database(database) as connection:
            connection.execute("UPDATE campaigns SET camp_weekday=? WHERE camp_id=?", (stored, campaign["camp_id"]))
        driver.get(base + "?ModifyCampaign?CampId=%d" % campaign["camp_id"])
        form = driver.find_element(By.CSS_SELECTOR, "form.record.campaign")
        assert form.find_element(By.ID, "CampWeekdayNote").text == note, stored
        submit_form(driver, form, "the campaign re-saved with weekday mask %s" % stored)
        expect_box(driver, "succeeded", "The campaign was updated.")
        resaved = row_of(database, "SELECT * FROM campaigns WHERE camp_id=?", campaign["camp_id"])
        assert resaved["camp_weekday"] == stored, (stored, resaved)
    # A day ticked on a campaign of no day runs it on that day.
    driver.get(base + "?ModifyCampaign?CampId=%d" % campaign["camp_id"])
    sunday = driver.find_element(By.CSS_SELECTOR, "form.record.campaign input.weekday[value='1']")
    assert not sunday.is_selected()
    sunday.click()
    submit_form(driver, driver.find_element(By.CSS_SELECTOR, "form.record.campaign"), "the campaign on Sundays")
    assert row_of(database, "SELECT camp_weekday FROM campaigns WHERE camp_id=?",
                  campaign["camp_id"])["camp_weekday"] == 2

    row = visible(driver, "table.list.campaigns tbody tr")
    row = [r for r in row if "Winter on top" in r.text][0]
    click_confirmed(driver, row.find_element(By.CSS_SELECTOR, "a.delete"), "the deleted campaign")
    expect_box(driver, "succeeded", "The campaign was deleted.")
    assert row_of(database, "SELECT * FROM campaigns WHERE camp_id=?", campaign["camp_id"]) is None
    driver.get(base + "?Order")
    click_confirmed(driver, row_named(driver, "orders", "Winter <sale>").find_element(By.CSS_SELECTOR, "a.delete"),
                    "the deleted order")
    expect_box(driver, "succeeded", "The order was deleted.")
    assert row_of(database, "SELECT * FROM orders WHERE order_id=?", order["order_id"]) is None


ADVERTISER = {
    "what": "advertiser", "list": "Advertiser", "class": "advertisers", "form": "advertiser", "name": "AdName",
    "added code": 1,
    "added": {"AdName": "Corvid & <b>Co</b>", "AdDesc": "{RecordCount} birds"},
    "changed": {"AdName": "Corvid's \"Co\"", "AdDesc": ""},
}
BANNER_TYPE = {
    "what": "banner type", "list": "BannerType", "class": "banner-types", "form": "banner-type",
    "name": "BannerTypeName", "added code": 31,
    "added": {"BannerTypeName": "Leaderboard <728>", "BannerTypeWidth": "728", "BannerTypeHeight": "90"},
    "changed": {"BannerTypeName": "Leaderboard {Position}", "BannerTypeWidth": "970", "BannerTypeHeight": "0"},
}


def submit_form(driver, form, what):
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), what)


def reload_service_data(driver, base):
    # From a page of the administration, as its menu does.
    driver.get(base)
    open_from_page(driver, base + "?ReInitAllData")
    wait_until(lambda: "Renitializing server data successfully finished" in driver.page_source,
               "the service to reload its data")


# The banner's scripts: one that reads document.cookie (in the sandbox it
# throws), and one that reports what it could reach: the document's cookies
# and the administration page around it.
COOKIE_PROBE = ('<p id="probe">waiting</p><script>document.cookie</script><script>var seen;'
                'try{seen="read:"+document.cookie}catch(e){seen="blocked:"+e.name}'
                'try{seen+=" parent:"+parent.document.cookie}catch(e){seen+=" parent-blocked"}'
                'document.getElementById("probe").textContent=seen;</script>')


def preview_in_sandbox(driver, base, args, database):
    driver.get(base + "?Banner")
    form = fill_form(driver, "banner", {"BannerName": "Cookie probe", "BannerHtml": COOKIE_PROBE},
                     {"BannerTypeId": "Full banner 468x60", "BannerFlagId": "None"})
    submit_form(driver, form, "the added probe")
    expect_box(driver, "succeeded", "The banner was added.")
    probe = row_of(database, "SELECT * FROM banners WHERE banner_name='Cookie probe'")
    assert probe["banner_html"] == COOKIE_PROBE, probe
    driver.get(base + "?PreviewBanner?BannerId=%d" % probe["banner_id"])
    # The administration's page itself holds readable cookies (LastStep).
    assert "LastStep=" in driver.execute_script("return document.cookie")
    frame = driver.find_element(By.CSS_SELECTOR, "iframe.banner-preview")
    driver.switch_to.frame(frame)
    seen = wait_until(lambda: (lambda text: text if text != "waiting" else None)(
        driver.find_element(By.ID, "probe").text), "the banner's script to run")
    driver.switch_to.default_content()
    screenshot(driver, args, "banner_preview")
    assert seen.startswith("blocked:") and seen.endswith("parent-blocked"), seen
    assert "LastStep" not in seen and "SessionId" not in seen, seen


def operator_road(args):
    landing = LandingServer()
    try:
        with MachineRoot(args) as root:
            root.stage_web("templates")
            root.install_extensions(["admin", "tessik", "corvane"])
            _, port = start_webhost(root)
            site = "http://127.0.0.1:%d" % port
            root.write_settings({PARAMETERS: {"ImageSource": site}})
            start_demo_service(root, args)
            database = root.path / "data" / "velmora.db"
            base = site + "/admin.dll"
            resolver = "MAP *.example.com:80 127.0.0.1:%d" % landing.port
            with start_browser(["--host-resolver-rules=" + resolver]) as driver:
                road_through_the_pages(driver, base, site, args, database, landing)
    finally:
        landing.close()


def road_through_the_pages(driver, base, site, args, database, landing):
    log_on(driver, base, "Administrator", "Tumble")
    driver.get(base + "?Advertiser")
    submit(driver, "advertiser", {"AdName": "Road Runner"}, "the added advertiser")
    expect_box(driver, "succeeded", "The advertiser was added.")

    driver.get(base + "?Order")
    submit_form(driver, fill_form(driver, "order", {"OrderName": "Road order"}, {"AdId": "Road Runner"}),
                "the added order")
    expect_box(driver, "succeeded", "The order was added.")

    driver.get(base + "?Campaign")
    form = fill_form(driver, "campaign", {"CampImprCount": "0", "CampDesc": "Road campaign"},
                     {"ZoneId": "Sports results - Top banner", "OrderId": "Road order", "CampTypeId": "Free"})
    submit_form(driver, form, "the added campaign")
    expect_box(driver, "succeeded", "The campaign was added.")
    campaign = row_of(database, "SELECT * FROM campaigns WHERE camp_desc='Road campaign'")
    assert campaign["zone_id"] == 7 and campaign["camp_type_id"] == 50, campaign

    html = ('<A HREF="http://road.example.com/landing" TARGET="_top">'
            '<B id="road-banner">Ride the road</B></A>')
    driver.get(base + "?Banner")
    form = fill_form(driver, "banner", {"BannerName": "Road banner", "BannerRedirUrl": "http://road.example.com/landing",
                                        "BannerHtml": html},
                     {"BannerTypeId": "Full banner 468x60", "BannerFlagId": "Clicks"})
    submit_form(driver, form, "the added banner")
    expect_box(driver, "succeeded", "The banner was added.")
    banner = row_of(database, "SELECT * FROM banners WHERE banner_name='Road banner'")
    assert (banner["banner_type_id"], banner["banner_flag_id"], banner["banner_html"], banner["banner_image_url"]) == \
        (1, 2, html, None), banner
    row = [r for r in visible(driver, "section.list.banners tbody tr") if "Road banner" in r.text][0]
    # The list shows the markup as text; it forms no element of the page.
    assert row.find_element(By.CSS_SELECTOR, "td.html").text == html, row.text
    assert driver.find_elements(By.ID, "road-banner") == []
    screenshot(driver, args, "banner_list")
    preview_in_sandbox(driver, base, args, database)

    driver.get(base + "?BannerWeight")
    form = fill_form(driver, "weight", {"BannerWeight": "100"}, {"BannerId": "Road banner"})
    Select(form.find_element(By.NAME, "Object")).select_by_value("%d_2" % campaign["camp_id"])
    submit_form(driver, form, "the added weight")
    expect_box(driver, "succeeded", "The banner weight was added.")
    weight = row_of(database, "SELECT * FROM banner_weights WHERE banner_id=?", banner["banner_id"])
    assert (weight["object_id"], weight["object_type_id"], weight["banner_weight"]) == \
        (campaign["camp_id"], 2, 100), weight
    screenshot(driver, args, "banner_weight_list")

    driver.get(base + "?ModifyBanner?BannerId=%d" % banner["banner_id"])
    listed = visible(driver, "table.list.weights tbody tr")
    assert len(listed) == 1 and "Road order - Sports results - Top banner" in listed[0].text, \
        [r.text for r in listed]
    driver.execute_script("arguments[0].scrollIntoView()", listed[0])
    screenshot(driver, args, "banner_page")

    # The demo's own free campaign in the zone ends before the reload, so
    # the new campaign is the zone's only one: otherwise the two would
    # share it by a coin toss and the road would run as long as it loses.
    with open_database(database) as connection:
        connection.execute("UPDATE campaigns SET camp_to_dt='2020-01-02 00:00:00' WHERE zone_id=7 AND camp_id<>?",
                           (campaign["camp_id"],))
    reload_service_data(driver, base)
    screenshot(driver, args, "reinit_all_data")
    address = site + "/tessik.dll?GetBanner?PageId=4&PagePositionId=1&ContextType=iframe"

    def road_banner_shown():
        driver.get(address)
        return driver.find_elements(By.ID, "road-banner")

    shown = wait_until(road_banner_shown, "the new banner from the delivery extension")
    screenshot(driver, args, "delivered_banner")
    click_and_wait(driver, shown[0], "the banner's target")
    wait_until(lambda: driver.find_elements(By.ID, "landed"), "the landing page")
    landed = urlsplit(driver.current_url)
    assert (landed.hostname, landed.path) == ("road.example.com", "/landing"), driver.current_url
    assert ("road.example.com", "/landing") in landing.pages(), landing.pages()

    # The reload writes what the service counted.
    reload_service_data(driver, base)
    driver.get(base + "?ModifyCampaign?CampId=%d" % campaign["camp_id"])
    days = visible(driver, "table.list.daily-stats tbody tr")
    assert len(days) == 1, [d.text for d in days]
    clicks = days[0].find_elements(By.CSS_SELECTOR, "td")[-1].text
    assert clicks == "1", days[0].text
    weights = visible(driver, "table.list.weights tbody tr")
    assert any("Road banner" in w.text for w in weights), [w.text for w in weights]
    driver.execute_script("arguments[0].scrollIntoView()", weights[0])
    screenshot(driver, args, "campaign_page_with_click")


def banner_texts(form):
    """The texts of the weight form's banner list, after its empty choice."""
    return [option.text for option in Select(form.find_element(By.NAME, "BannerId")).options[1:]]


def weights_of_one_size(driver, base, args, database):
    """The weight form offers, for a campaign it holds, only the banners of
    the campaign zone's size: after a Write the campaign's zone refused
    (the page runs no script, so choosing a campaign changes nothing until
    the form is sent), and on the edit page of a weight on a campaign."""
    with open_database(database) as connection:
        full_banners = sorted(name for (name,) in connection.execute(
            "SELECT banner_name FROM banners INNER JOIN banner_types ON banner_types.banner_type_id="
            "banners.banner_type_id WHERE banner_type_width=468 AND banner_type_height=60"))
        every_banner = sorted(name for (name,) in connection.execute("SELECT banner_name FROM banners"))
    driver.get(base + "?BannerWeight")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.weight")
    assert sorted(banner_texts(form)) == every_banner, banner_texts(form)
    # Campaign 3 runs in the zone news_top_banner, 468 x 60.
    Select(form.find_element(By.NAME, "Object")).select_by_value("3_2")
    form = fill_form(driver, "weight", {"BannerWeight": "10"}, {"BannerId": "Acme skyscraper"})
    submit_form(driver, form, "the refused weight")
    expect_box(driver, "failed", "The banner does not fit the zone of the campaign: its banner type has another size."
               " Does not fit: banner \"Acme skyscraper\" on campaign 3 in zone \"News - Top banner\".")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.weight")
    assert Select(form.find_element(By.NAME, "Object")).first_selected_option.get_attribute("value") == "3_2"
    # The posted banner stays chosen, the others are the zone's size.
    assert Select(form.find_element(By.NAME, "BannerId")).first_selected_option.text == "Acme skyscraper"
    assert sorted(banner_texts(form)) == sorted(full_banners + ["Acme skyscraper"]), banner_texts(form)
    screenshot(driver, args, "weight_form_one_size")
    form = fill_form(driver, "weight", {}, {"BannerId": "Acme full banner"})
    submit_form(driver, form, "the added weight")
    expect_box(driver, "succeeded", "The banner weight was added.")
    # The demo's weight of Blue Harbor full banner on campaign 3.
    driver.get(base + "?ModifyBannerWeight?ObjectId=3&ObjectTypeId=2&BannerId=4")
    form = driver.find_element(By.CSS_SELECTOR, "form.record.weight")
    assert sorted(banner_texts(form)) == full_banners, banner_texts(form)


def administrator_road(args, road):
    """road(driver, base, database) on a fresh demo database of its own, the
    Administrator logged on."""
    with MachineRoot(args) as root:
        root.stage_web("templates")
        root.install_extensions(["admin"])
        start_demo_service(root, args)
        database = root.path / "data" / "velmora.db"
        _, port = start_webhost(root)
        base = "http://127.0.0.1:%d/admin.dll" % port
        with start_browser() as driver:
            log_on(driver, base, "Administrator", "Tumble")
            road(driver, base, database)


def pages_road(args):
    def road(driver, base, database):
        write_object(driver, base, args, ADVERTISER)
        write_object(driver, base, args, BANNER_TYPE)
        order_and_campaign(driver, base, args, database)
        weights_of_one_size(driver, base, args, database)

    administrator_road(args, road)


def paging_road(args):
    def road(driver, base, database):
        page_through(driver, base, args, database)
        readers_and_strangers(driver, base, database)

    administrator_road(args, road)


def main():
    args = parse_args(__doc__, roads=("pages", "paging", "operator"))
    if runs_road(args, "pages"):
        pages_road(args)
    if runs_road(args, "paging"):
        paging_road(args)
    if runs_road(args, "operator"):
        operator_road(args)


if __name__ == "__main__":
    run_test(main)
