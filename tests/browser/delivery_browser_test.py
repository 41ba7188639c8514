#!/usr/bin/python3
"""The road of one banner in a real browser.

The demo page (templates/demo/index.html) shows banners of the demo
inventory as an inline frame, as scripts and as an image, all through the
delivery extension, the real service and the demo database. Reloaded, its
weighted box shows each of its three banners and its shared box each of its
two campaigns. A click on the banner in the inline frame lands on the
advertiser's page through the counting extension, the frame and the page
both sandboxed; once the service has written its pending statistics, the
page view, the image load and the click stand in the daily statistics of
the clicked zone.

The README's example of an image and its click (ContextType image and
redir), put on a page of the site as it stands there, is clicked through at
the quick start's address, http://localhost:PORT: the page is sandboxed, and
the click still lands on the advertiser's page.

The advertisers' addresses (www.example.com, travel.example.com) are mapped
by the browser to a small landing server in this script, so nothing leaves
the machine.
"""

import re
import sqlite3
from urllib.parse import urlsplit

import browser_support as bs

# db/common/demo.sql: page "home" (1), position 1 is zone 1, home_top_banner.
CLICKED_ZONE_ID = 1
OBJECT_TYPE_ZONE = 1
STAT_TYPE_DAILY = 1


class LandingServer(bs.LocalServer):
    """The advertisers' sites: answers every page with a small page and
    records the host and path of each request."""

    def __init__(self):
        self.requests = []
        super().__init__()

    def answer_get(self, host, path):
        self.requests.append((host, path))
        return 200, b"<!DOCTYPE html><title>Advertiser</title><h1 id=landed>Advertiser page</h1>"

    def pages(self):
        return [(host, path) for host, path in self.requests if path != "/favicon.ico"]



def start_service(root, args, site):
    root.write_settings({bs.PARAMETERS: {"ImageSource": site, "LogEnabled": 1}})
    root.run("velmora-db", "create", "--provider", "SQLite", "--connection", "velmora.db", "--demo",
             "--scripts", args.source_dir / "db")
    bs.start_service(root)


# JavaScript checks, each true once its banner shows in the page.
IMAGE_SHOWN = """
  const image = document.getElementById('banner-image');
  return image.complete && image.naturalWidth > 0;"""

# Run inside the frame: its document has an origin of its own, which the
# page's scripts cannot look into.
FRAME_SHOWN = """
  if (!document.body || document.body.children.length === 0) return false;
  return Array.from(document.images).every(image => image.complete && image.naturalWidth > 0);"""

# document.write puts the banner right behind the script element.
SCRIPT_SHOWN = """
  const slot = document.getElementById(arguments[0]);
  const written = Array.from(slot.children).filter(element => element.tagName !== 'SCRIPT');
  if (written.length === 0) return false;
  return Array.from(slot.querySelectorAll('img')).every(image => image.complete && image.naturalWidth > 0);"""


SCRIPT_SLOTS = ("banner-script", "banner-script-news", "banner-weighted", "banner-shared")

# What each reload of the demo page may show in the two boxes that choose:
# a text or image of each banner the zone's campaigns can serve.
CHOICES = {
    "banner-weighted": {"islands": "Islands in the sun", "mountains": "Mountain lakes", "cities": "City breaks"},
    "banner-shared": {"percentage campaign": 'alt="Acme tents"', "free campaign": "Sailing weeks"},
}
# Reloads before a choice that has not shown counts as never made. The
# rarest one (weight 20 of 100) stays away that long about once in 10^10 runs.
MAX_RELOADS = 100
# Loads answered while the page's image loads were counted (see
# load_demo_page) that are repeated before the page counts as broken.
MAX_REPEATED_LOADS = 10

BANNER_CALL = re.compile(r"Remote Procedure Call: RpcGetBanner\w*\(\)$")
CALL = "Remote Procedure Call: "
IMAGE_COUNT_CALL = CALL + "RpcAddImageCount()"


def service_log(root):
    """The service's log, its hourly files one after the other."""
    return "".join(path.read_text(errors="replace") for path in sorted((root.path / "log").glob("ad*.log")))


def answered_while_counting(log, unanswered):
    """Whether the service's log of one page load shows `unanswered` banner
    calls or more that got nothing, next to a count of an image load. The
    banner procedures and the counting procedures only try the model's lock,
    so a banner call that meets a count in progress is answered from the
    default-banner cache, which holds nothing for zones off the first page.
    Such a call logs its call line and nothing after it: no choice, no
    default banner, no error."""
    lines = log.splitlines()
    bare = sum(1 for index, line in enumerate(lines)
               if BANNER_CALL.search(line) and (index + 1 == len(lines) or CALL in lines[index + 1]))
    return bare >= unanswered and any(IMAGE_COUNT_CALL in line for line in lines)


def load_demo_page(driver, site, root, slots):
    """Loads the demo page until each of `slots` shows its banner. A load in
    which a box stays empty is repeated only when the service's log shows
    that its banner call met a count of the page's own image loads (see
    answered_while_counting); any other empty box fails the test."""
    for load in range(MAX_REPEATED_LOADS + 1):
        logged = len(service_log(root))
        driver.get(site + "/demo/index.html")
        # Complete: every script has run and every image has loaded or failed.
        bs.wait_until(lambda: driver.execute_script("return document.readyState === 'complete'"),
                      "the demo page to load")
        empty = [slot for slot in slots if not driver.execute_script(SCRIPT_SHOWN, slot)]
        if not empty:
            return
        if not answered_while_counting(service_log(root)[logged:], len(empty)):
            raise AssertionError("no banner written by %s" % ", ".join(empty))
        bs.log("%s answered while image loads were counted; loading the page again" % ", ".join(empty))
    raise AssertionError("banner calls met image counts in %d loads in a row" % (MAX_REPEATED_LOADS + 1))


def in_banner_frame(driver, action):
    driver.switch_to.frame(driver.find_element("id", "banner-iframe"))
    try:
        return action()
    finally:
        driver.switch_to.default_content()


def check_page(driver, site, root):
    load_demo_page(driver, site, root, SCRIPT_SLOTS)
    bs.wait_until(lambda: driver.execute_script(IMAGE_SHOWN), "the image banner")
    bs.wait_until(lambda: in_banner_frame(driver, lambda: driver.execute_script(FRAME_SHOWN)),
                  "the banner in the inline frame")


def reload_until_every_choice_shows(driver, site, root):
    """Reloads the demo page until the weighted box has shown each of its
    banners and the shared box each of its campaigns."""
    missing = {(slot, name) for slot, choices in CHOICES.items() for name in choices}
    for reload in range(1, MAX_RELOADS + 1):
        load_demo_page(driver, site, root, CHOICES)
        for slot, choices in CHOICES.items():
            markup = driver.execute_script("return document.getElementById(arguments[0]).innerHTML", slot)
            shown = [name for name, mark in choices.items() if mark in markup]
            assert len(shown) == 1, "%s showed none or several of %s: %s" % (slot, sorted(choices), markup)
            missing.discard((slot, shown[0]))
        if not missing:
            bs.log("every choice showed within %d reloads" % reload)
            return
    raise AssertionError("not shown in %d reloads: %s" % (MAX_RELOADS, sorted(missing)))


def click_frame_banner(driver, landing):
    """Its link opens the advertiser's page in the whole window."""
    bs.wait_until(lambda: in_banner_frame(driver, lambda: driver.execute_script(FRAME_SHOWN)),
                  "the banner in the inline frame")
    in_banner_frame(driver, lambda: driver.find_element("tag name", "a").click())
    bs.wait_until(lambda: landing.pages(), "the click to land on the advertiser's page")
    bs.wait_until(lambda: driver.execute_script("return document.getElementById('landed') !== null"),
                  "the advertiser's page in the browser")
    landed = urlsplit(driver.current_url)
    assert landed.hostname.endswith("example.com"), "landed on %s" % driver.current_url
    host, path = landing.pages()[0]
    bs.log("landed on http://%s%s" % (host, path))


def readme_image_example(args, port):
    """The README's markup of an image and its click, its port this host's."""
    readme = (args.source_dir / "README.md").read_text()
    found = re.search(r"^\| `image` and `redir` \|[^|]*\| `(<a href=[^`]*</a>)` \|$", readme, re.MULTILINE)
    assert found, "the README shows no image and redir example"
    assert "localhost:8080" in found.group(1), found.group(1)
    return found.group(1).replace("localhost:8080", "localhost:%d" % port)


def click_readme_image_example(driver, args, root, port, landing):
    """The README's example on a page of the site, opened at localhost, its
    image clicked: the advertiser's page opens."""
    page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Image and click</title></head>" \
           "<body>%s</body></html>\n" % readme_image_example(args, port)
    (root.path / "web" / "readme_image_example.html").write_text(page)
    driver.get("http://localhost:%d/readme_image_example.html" % port)
    bs.wait_until(lambda: driver.execute_script(
        "const image = document.images[0]; return image.complete && image.naturalWidth > 0;"), "the README's image")
    landed_before = len(landing.pages())
    driver.find_element("tag name", "a").click()
    bs.wait_until(lambda: driver.execute_script("return document.getElementById('landed') !== null"),
                  "the README's click to land on the advertiser's page, not on %s" % driver.current_url)
    assert len(landing.pages()) > landed_before
    host, path = landing.pages()[-1]
    bs.log("the README's example landed on http://%s%s" % (host, path))


def daily_zone_counts(root, zone_id):
    """(page views, image loads, clicks) of the zone today, from the stats table."""
    with sqlite3.connect(root.path / "data" / "velmora.db") as database:
        row = database.execute(
            "SELECT SUM(stat_page_count), SUM(stat_image_count), SUM(stat_click_count) FROM stats"
            " WHERE object_id = ? AND object_type_id = ? AND stat_type_id = ?"
            " AND date(stat_dt) = date('now', 'localtime')",
            (zone_id, OBJECT_TYPE_ZONE, STAT_TYPE_DAILY)).fetchone()
    return tuple(value or 0 for value in row)


def main():
    args = bs.parse_args(__doc__)
    landing = LandingServer()
    try:
        with bs.MachineRoot(args) as root:
            root.stage_web("templates")
            root.install_extensions(["tessik", "corvane"])
            _, port = bs.start_webhost(root)
            site = "http://127.0.0.1:%d" % port
            start_service(root, args, site)

            resolver = "MAP *.example.com:80 127.0.0.1:{0}, MAP example.com:80 127.0.0.1:{0}".format(landing.port)
            with bs.start_browser(["--host-resolver-rules=" + resolver]) as driver:
                try:
                    check_page(driver, site, root)
                    reload_until_every_choice_shows(driver, site, root)
                finally:
                    bs.screenshot(driver, args, "delivery_demo_page")
                click_frame_banner(driver, landing)
                click_readme_image_example(driver, args, root, port, landing)

            # The service writes what it counted when it reloads its data.
            root.run("velmora-rpc", "RpcReInitAllData")
            views, images, clicks = daily_zone_counts(root, CLICKED_ZONE_ID)
            bs.log("zone %d today: %d page views, %d image loads, %d clicks" % (CLICKED_ZONE_ID, views, images, clicks))
            assert views >= 1 and images >= 1 and clicks == 1, \
                "zone %d counted %d views, %d images, %d clicks" % (CLICKED_ZONE_ID, views, images, clicks)
    finally:
        landing.close()


if __name__ == "__main__":
    bs.run_test(main)
