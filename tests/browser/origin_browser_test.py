#!/usr/bin/python3
"""Pages of other origins against the administration, in a real browser.

The Administrator is logged on (a session row and its SameSite=Strict
cookie). Every banner of the demo inventory carries a script that asks
admin.dll to give a login that manages one advertiser the global manage
right, and tells a recording server here that it ran. Neither the AdWizard's
"Check a zone" page, which shows a zone's banner in a frame, nor the demo
page, which writes banners by script, lets that script act with the
Administrator's cookie. Nor do pages of another port of the same host: an
image whose address is that command, and a text/plain form posted at
admin.dll. The banners' links still open their targets.

The advertisers' addresses (www.example.com) lead to the recording server,
which also serves the other port's pages, so nothing leaves the machine.
"""

import hashlib
from urllib.parse import urlsplit

from selenium.webdriver.common.by import By

import browser_support as bs

SESSION_ID = "browser-origin"
ACME_LOGIN_ID = 50  # manages advertiser 1 of the demo inventory
GRANT = "SetPermissions?LoginId=%d&PermTypeId=1&Object=-1_0&Manage=on" % ACME_LOGIN_ID


class RecordingServer(bs.LocalServer):
    """Another port of the host: its pages, the pings of the banners'
    scripts, and the advertisers' sites."""

    def __init__(self):
        self.pings = []
        self.landings = []
        self.pages = {}
        super().__init__()

    def answer_get(self, host, path):
        if host.endswith("example.com"):
            self.landings.append((host, path))
            return 200, b"<!DOCTYPE html><title>Advertiser</title><h1 id=landed>Advertiser page</h1>"
        if urlsplit(path).path == "/ran":
            self.pings.append(path)
            return 204, b""
        page = urlsplit(path).path
        return (200, self.pages[page].encode()) if page in self.pages else (404, b"")


def exploit(recorder):
    """Markup that asks admin.dll, relative to where it runs, for the grant
    and then tells the recorder. One line without quotes that the script
    form of delivery would escape, and without an attribute the service
    routes through the counting extension."""
    return ('<script>fetch("/admin.dll?%s", {credentials: "include"}).catch(() => null)'
            '.finally(() => { const i = new Image(); i["src"] = "%s/ran"; });</script>' % (GRANT, recorder.base))


def prepare_database(root, args, site, recorder):
    root.write_settings({bs.PARAMETERS: {"ImageSource": site}})
    root.run("velmora-db", "create", "--provider", "SQLite", "--connection", "velmora.db", "--demo",
             "--scripts", args.source_dir / "db")
    with bs.open_database(root.path / "data" / "velmora.db") as database:
        database.execute("UPDATE banners SET banner_html = ? || banner_html", (exploit(recorder),))
        database.execute("INSERT INTO logins (login_id, login_name, login_password) VALUES (?, 'acme', 'x')",
                         (ACME_LOGIN_ID,))
        database.execute("INSERT INTO login_permissions (login_id, perm_type_id, object_id, object_type_id,"
                         " perm_binary, writer_id) VALUES (?, 2, 1, 5, 14, 0)", (ACME_LOGIN_ID,))
        database.execute("INSERT INTO login_sessions (login_id, session_id, session_last_access_dt)"
                         " VALUES (0, ?, datetime('now', 'localtime'))",
                         (hashlib.sha256(SESSION_ID.encode()).hexdigest(),))


def global_rows_of_acme(root):
    with bs.open_database(root.path / "data" / "velmora.db") as database:
        return database.execute("SELECT COUNT(*) FROM login_permissions WHERE login_id = ? AND perm_type_id = 1",
                                (ACME_LOGIN_ID,)).fetchone()[0]


def log_on(driver, site):
    driver.get(site + "/admin.dll")
    driver.add_cookie({"name": "SessionId", "value": SESSION_ID, "path": "/", "sameSite": "Strict"})
    driver.add_cookie({"name": "AdWizard", "value": "On", "path": "/"})


def wait_for_pings(recorder, before, count, what):
    bs.wait_until(lambda: len(recorder.pings) >= before + count, what)


def click_banner_and_land(driver, recorder, find_link):
    """Clicks the link `find_link` finds and waits for the advertiser's page
    in the whole window."""
    landed = len(recorder.landings)
    find_link().click()
    bs.wait_until(lambda: len(recorder.landings) > landed, "the click to reach the advertiser")
    driver.switch_to.default_content()
    bs.wait_until(lambda: urlsplit(driver.current_url).hostname.endswith("example.com"),
                  "the advertiser's page in the window")


def check_a_zone(driver, site, root, recorder, args):
    before = len(recorder.pings)
    driver.get(site + "/admin.dll?AdWizardRetrieve?ZoneId=6")
    wait_for_pings(recorder, before, 1, "the script of the zone's banner to run")
    assert global_rows_of_acme(root) == 0, "the banner in Check a zone granted the right"
    bs.screenshot(driver, args, "origin_check_a_zone")
    driver.switch_to.frame(driver.find_element(By.CSS_SELECTOR, "iframe.adwizard-preview"))
    click_banner_and_land(driver, recorder, lambda: driver.find_element(By.TAG_NAME, "a"))


def demo_page(driver, site, root, recorder):
    before = len(recorder.pings)
    driver.get(site + "/demo/index.html")
    # The frame and the box of the home page's zone at least: a box of
    # another page's zone may stay empty when its banner call meets a
    # count of the page's image (see delivery_browser_test.py).
    wait_for_pings(recorder, before, 2, "the scripts of the demo page's banners to run")
    assert global_rows_of_acme(root) == 0, "a banner of the demo page granted the right"
    # A banner the page's script wrote opens its target too.
    click_banner_and_land(driver, recorder, lambda: driver.find_element(By.CSS_SELECTOR, "#banner-script a"))


def other_port(driver, site, root, recorder):
    recorder.pages["/image.html"] = (
        '<!DOCTYPE html><img src="%s/admin.dll?%s" onload="ping()" onerror="ping()">'
        '<script>function ping() { const i = new Image(); i["src"] = "/ran"; }</script>' % (site, GRANT))
    before = len(recorder.pings)
    driver.get(recorder.base + "/image.html")
    wait_for_pings(recorder, before, 1, "the other port's image to load")
    assert global_rows_of_acme(root) == 0, "an image of another port granted the right"

    # A text/plain body shaped like a url-encoded form: "MfcISAPICommand="
    # and the field's value, then a line break.
    fields = GRANT.replace("?", "&", 1)
    recorder.pages["/form.html"] = (
        '<!DOCTYPE html><form method="post" enctype="text/plain" action="%s/admin.dll">'
        '<input type="hidden" name="MfcISAPICommand" value="%s"></form>'
        '<script>document.forms[0].submit();</script>' % (site, fields))
    driver.get(recorder.base + "/form.html")
    bs.wait_until(lambda: driver.current_url.startswith(site + "/admin.dll"), "the form's post to be answered")
    bs.wait_until(lambda: driver.execute_script("return document.readyState === 'complete'"), "its answer")
    assert global_rows_of_acme(root) == 0, "a text/plain form of another port granted the right"


def main():
    args = bs.parse_args(__doc__)
    recorder = RecordingServer()
    try:
        with bs.MachineRoot(args) as root:
            root.stage_web("templates")
            root.install_extensions(["admin", "tessik", "corvane"])
            _, port = bs.start_webhost(root)
            site = "http://127.0.0.1:%d" % port
            prepare_database(root, args, site, recorder)
            bs.start_service(root)
            resolver = "MAP *.example.com:80 127.0.0.1:%d" % recorder.port
            with bs.start_browser(["--host-resolver-rules=" + resolver]) as driver:
                log_on(driver, site)
                check_a_zone(driver, site, root, recorder, args)
                demo_page(driver, site, root, recorder)
                other_port(driver, site, root, recorder)
    finally:
        recorder.close()


if __name__ == "__main__":
    bs.run_test(main)
