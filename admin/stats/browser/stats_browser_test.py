"""The statistics pages in a real browser, after real traffic: libadmin.so,
libtessik.so and libcorvane.so in a real webhost, the real service on the
demo database, headless Chromium.

The browser shows the demo page (banners through the delivery extension)
and clicks the banner in its inline frame, which lands on the advertiser's
page through the counting extension; the service then writes what it
counted. The
Administrator chooses Advertisers and then Acme Outdoor on the statistics
form: the report shows the advertiser's, its orders' and its campaigns'
page views and click rates as the stats table holds them. From the page of
the clicked campaign, the daily list's Delete all link deletes its
statistics and comes back to the campaign page with the message of return
code 34 and no daily list. A screenshot of the report goes into the build
tree's browser-screenshots folder.
"""

import sqlite3

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import browser_support as bs
from admin_pages import click_and_wait, click_confirmed, log_on, result_box, visible
from delivery_browser_test import LandingServer, check_page, click_frame_banner, start_service

# db/common/demo.sql: the banner in the demo page's frame is in zone 1, where
# campaigns 1 (order 1) and 6 (order 2) of advertiser 1 run; pacing decides
# which one serves.
AD_ID, ZONE_NAME = 1, "Home - Top banner"
OBJECT_TYPE_CAMPAIGN, OBJECT_TYPE_ORDER = 2, 3


def clicked_campaign(database):
    """(campaign, order) that the stats table counts the click for."""
    with sqlite3.connect(database) as connection:
        rows = connection.execute(
            "SELECT campaigns.camp_id, campaigns.order_id FROM stats INNER JOIN campaigns"
            " ON stats.object_id = campaigns.camp_id WHERE stats.object_type_id = ? AND stat_type_id = 1"
            " AND stat_click_count > 0", (OBJECT_TYPE_CAMPAIGN,)).fetchall()
    assert len(rows) == 1, "campaigns with a click: %s" % rows
    return rows[0]


def daily_totals(database, where, *args):
    """(page views, clicks) summed over the daily rows of stats."""
    with sqlite3.connect(database) as connection:
        row = connection.execute(
            "SELECT SUM(stat_page_count), SUM(stat_click_count) FROM stats WHERE stat_type_id=1 AND " + where,
            args).fetchone()
    return tuple(value or 0 for value in row)


def rate(views, clicks):
    return "%.2f %%" % (clicks * 100.0 / views if views > 0 else 0.0)


def report_row(driver, selector):
    rows = visible(driver, selector)
    assert len(rows) == 1, "%s: %d rows" % (selector, len(rows))
    return {cell.get_attribute("class"): cell.text for cell in rows[0].find_elements(By.CSS_SELECTOR, "td")}


def show_advertiser_report(driver, base, args, database, campaign_id, order_id):
    driver.get(base + "?Stat")
    assert not visible(driver, "form.stat-object"), "no object part before a type is chosen"
    form = driver.find_element(By.CSS_SELECTOR, "form.stat-type")
    Select(form.find_element(By.NAME, "ObjectTypeId")).select_by_visible_text("Advertisers")
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the advertiser part")
    form = visible(driver, "form.stat-object")[0]
    Select(form.find_element(By.NAME, "AdId")).select_by_visible_text("Acme Outdoor")
    click_and_wait(driver, form.find_element(By.CSS_SELECTOR, "button[type=submit]"), "the advertiser report")
    bs.screenshot(driver, args, "advertiser_report")

    views, clicks = daily_totals(
        database, "object_type_id=? AND object_id IN (SELECT order_id FROM orders WHERE ad_id=?)",
        OBJECT_TYPE_ORDER, AD_ID)
    assert views >= 1 and clicks >= 1, (views, clicks)
    shown = report_row(driver, "tr.stat-object#ad%d" % AD_ID)
    assert (shown["pages"], shown["rate"]) == (str(views), rate(views, clicks)), (shown, views, clicks)

    order_views, order_clicks = daily_totals(database, "object_type_id=? AND object_id=?", OBJECT_TYPE_ORDER, order_id)
    shown = report_row(driver, "tr.stat-object#order%d" % order_id)
    assert (shown["pages"], shown["rate"]) == (str(order_views), rate(order_views, order_clicks)), shown

    # A campaign row is named by its zone and links to it; both campaigns of
    # the zone may have rows, each under its order.
    camp_views, camp_clicks = daily_totals(database, "object_type_id=? AND object_id=?", OBJECT_TYPE_CAMPAIGN,
                                           campaign_id)
    shown = [{cell.get_attribute("class"): cell.text for cell in row.find_elements(By.CSS_SELECTOR, "td")}
             for row in visible(driver, "tr.stat-campaign")
             if row.find_element(By.CSS_SELECTOR, "td.name").text == ZONE_NAME]
    assert (str(camp_views), rate(camp_views, camp_clicks)) in [(cells["pages"], cells["rate"]) for cells in shown], \
        shown
    bs.log("Acme Outdoor: %d page views, %d clicks; campaign %d: %d, %d"
           % (views, clicks, campaign_id, camp_views, camp_clicks))


def delete_campaign_statistics(driver, base, database, campaign_id):
    driver.get(base + "?ModifyCampaign?CampId=%d" % campaign_id)
    links = visible(driver, "table.daily-stats a.delete-all")
    assert len(links) == 1, "the daily list with its delete link"
    assert click_confirmed(driver, links[0], "the campaign page after the delete") == \
        "Delete all statistics of this object?"
    assert driver.current_url.endswith("?ModifyCampaign?CampId=%d&ReturnCodeId=34" % campaign_id), driver.current_url
    assert result_box(driver) == ("succeeded", "The statistics were deleted."), result_box(driver)
    assert driver.find_elements(By.CSS_SELECTOR, "table.daily-stats") == [], "the daily list is empty"
    with sqlite3.connect(database) as connection:
        left = connection.execute("SELECT COUNT(*) FROM stats WHERE object_type_id=? AND object_id=?",
                                  (OBJECT_TYPE_CAMPAIGN, campaign_id)).fetchone()[0]
    assert left == 0, "%d rows of the campaign left" % left


def main():
    args = bs.parse_args(__doc__)
    landing = LandingServer()
    try:
        with bs.MachineRoot(args) as root:
            root.stage_web("templates")
            root.install_extensions(["tessik", "corvane", "admin"])
            _, port = bs.start_webhost(root)
            site = "http://127.0.0.1:%d" % port
            start_service(root, args, site)
            database = root.path / "data" / "velmora.db"

            resolver = "MAP *.example.com:80 127.0.0.1:{0}, MAP example.com:80 127.0.0.1:{0}".format(landing.port)
            with bs.start_browser(["--host-resolver-rules=" + resolver]) as driver:
                check_page(driver, site, root)
                click_frame_banner(driver, landing)
                # The service writes what it counted when it reloads its data.
                root.run("velmora-rpc", "RpcReInitAllData")
                campaign_id, order_id = clicked_campaign(database)

                base = site + "/admin.dll"
                log_on(driver, base, "Administrator", "Tumble")
                show_advertiser_report(driver, base, args, database, campaign_id, order_id)
                delete_campaign_statistics(driver, base, database, campaign_id)
    finally:
        landing.close()


if __name__ == "__main__":
    bs.run_test(main)
