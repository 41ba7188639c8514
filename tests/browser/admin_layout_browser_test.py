#!/usr/bin/python3
"""The administration's pages as an operator sees them in a 1280 px window:
libadmin.so in a real webhost on the demo database, headless Chromium, and
tidy on the markup each page was sent with.

- The campaign and banner lists fit the window, also with a banner name
  and a campaign description of 300 characters without a blank.
- Every form with a drop-down fits the window when the names it offers
  are 255 characters without a blank: a long option shows its start and
  its end around an ellipsis, and its title holds the whole text, also
  where the drop-down cuts its texts shorter or a prefix makes them longer
  (the weight form's orders and campaigns, the permissions' objects), with
  the AdWizard off and on.
- The advertiser, order and zone reports nest each section in the row of
  its parent, close every table they open (the page footer stands outside
  them) and show the report's title above its header row.
- With the AdWizard on, a message box stands at the guide's 700 px width.
- The logon page's tip stands beside the AdWizard panel, not under it, and
  a page without a tip of the guide asks for none.
- Every field of every form (each object's add and edit form, the
  permission and statistics forms in both their parts, the logon form, the
  AdWizard's zone check) is at least 150 px wide, with the AdWizard off and
  with its panel beside the form; beside the panel each field keeps the
  width it has without it, the forms of one page line up, and each form's
  buttons stand right under its fieldset.

Every page is valid to tidy, and breaks none of axe-core's accessibility
rules at the impacts critical and serious: these pages, and every other
page an operator opens (each list, each record's form, the statistics'
choices, a banner's preview). Screenshots of the campaign list, a report,
the AdWizard message and the logon page go into the build tree's
browser-screenshots folder.
"""

import subprocess

from selenium.webdriver.common.by import By

import browser_support as bs
from accessibility import AccessibilityAudit
from admin_pages import log_on, open_from_page, serve_admin, visible

WIDTH = 1280
LONG_TEXT = "Unbroken" * 37 + "Text"  # 300 characters, no blank


LONG_NAME = LONG_TEXT[:255]  # the longest name a table holds


def cut_in_middle(text, most):
    """`text` as an option cuts it to `most` characters: its start and its
    end around an ellipsis."""
    if len(text) <= most:
        return text
    tail = (most - 1) // 2
    return text[:most - 1 - tail] + "\u2026" + text[len(text) - tail:]


# The forms whose drop-downs offer the long names.
FORMS_WITH_DROP_DOWNS = [
    "Order", "ModifyOrder?OrderId=1", "Campaign", "ModifyCampaign?CampId=1", "Banner", "BannerWeight",
    "ModifyBannerWeight?ObjectId=1&ObjectTypeId=3&BannerId=1", "Page", "Zone", "ModifyZone?ZoneId=1",
    "PageCapacity", "PageCapacityDay", "Permission", "SelectUser?LoginId=1&PermTypeId=2",
    "SelectUser?LoginId=1&PermTypeId=3", "SelectUser?LoginId=1&PermTypeId=4",
]

# Every page with a form, each form in every part it shows.
FORM_PAGES = [
    "Advertiser", "ModifyAdvertiser?AdId=1", "BannerType", "ModifyBannerType?BannerTypeId=1", "Order",
    "ModifyOrder?OrderId=1", "Campaign", "ModifyCampaign?CampId=1", "Banner", "ModifyBanner?BannerId=1",
    "BannerWeight", "ModifyBannerWeight?ObjectId=1&ObjectTypeId=3&BannerId=1", "Page", "ModifyPage?PageId=1",
    "PagePosition", "ModifyPagePosition?PagePositionId=1", "PageCapacity", "ModifyPageCapacity?PageId=1",
    "PageCapacityDay", "ModifyPageCapacityDay?PageId=1&PageCapacityHour=8", "Zone", "ModifyZone?ZoneId=1",
    "User", "ModifyUser?LoginId=1", "Permission", "SelectUser?LoginId=1&PermTypeId=2",
    "ModifyPermission?LoginPermId=1", "Stat", "SelectObjectType?ObjectTypeId=5", "SelectObjectType?ObjectTypeId=3",
    "SelectObjectType?ObjectTypeId=1", "Logon",
]
# The AdWizard's own page with a field, its check of a zone, shows in its panel.
ADWIZARD_FORM_PAGES = ["AdWizardRetrieve?ZoneId=1"]

# The least width of a field an operator reads and types into.
MIN_FIELD_WIDTH = 150

# The pages the checks below do not open already, each as a user opens it.
OTHER_PAGES = [
    "Default", "Advertiser", "ModifyAdvertiser?AdId=1", "BannerType", "ModifyBannerType?BannerTypeId=1",
    "ModifyBanner?BannerId=1", "PreviewBanner?BannerId=1", "ModifyPage?PageId=1", "PagePosition",
    "ModifyPagePosition?PagePositionId=1", "ModifyPageCapacity?PageId=1",
    "ModifyPageCapacityDay?PageId=1&PageCapacityHour=8", "User", "ModifyUser?LoginId=1",
    "ModifyPermission?LoginPermId=1", "Stat", "SelectObjectType?ObjectTypeId=5",
    "SelectObjectType?ObjectTypeId=3", "SelectObjectType?ObjectTypeId=1",
    # A write typed into the address bar: the page that refuses it.
    "ReInitAllData",
]

# The yes/no cells of the lists show a picture whose markup the
# administration writes exactly so, without a text.
FIXED_MARKUP = [("image-alt", '<img src="Img/Yes.gif">'), ("image-alt", '<img src="Img/No.gif">')]


def lengthen_texts(database):
    with bs.open_database(database) as connection:
        connection.execute("UPDATE banners SET banner_name=? WHERE banner_id=1", (LONG_TEXT,))
        connection.execute("UPDATE campaigns SET camp_desc=? WHERE camp_id=1", (LONG_TEXT,))
        for table, column, key in (("advertisers", "ad_name", "ad_id"), ("orders", "order_name", "order_id"),
                                   ("zones", "zone_name", "zone_id"), ("pages", "page_name", "page_id"),
                                   ("page_positions", "page_position_name", "page_position_id"),
                                   ("banner_types", "banner_type_name", "banner_type_id")):
            connection.execute("UPDATE %s SET %s=? WHERE %s=1" % (table, column, key), (LONG_NAME,))
        connection.execute("INSERT INTO logins (login_id, login_name, login_password, writer_id)"
                           " VALUES (1, ?, 'not a hash', 0)", (LONG_NAME,))


def add_counts(database):
    """Counts of an order and a zone: the statistics form offers only
    objects that have some."""
    with bs.open_database(database) as connection:
        connection.executemany("INSERT INTO stats (object_id, object_type_id, stat_type_id, stat_dt, stat_page_count)"
                               " VALUES (1, ?, 1, '2026-01-05 00:00:00', 10)", [(3,), (1,)])


def sent_markup(driver, address):
    """The page at `address` as the server sent it (the browser's own
    document is already repaired), fetched with the session's cookie."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0], {credentials: 'same-origin'}).then(r => r.text()).then(done, e => done(String(e)));",
        address)


def open_checked(driver, address, warnings=False, link=False):
    """Opens `address` and checks the markup it was sent with tidy: no
    error, and no warning either unless `warnings` (the lists' boolean
    images have no text, and their banner markup is shown with "&lt"
    and "&gt" without a semicolon). A `link` (a command that writes) is
    opened from the page shown, as its own link would be."""
    if link:
        open_from_page(driver, address)
    else:
        driver.get(address)
    result = subprocess.run(["tidy", "-quiet", "-errors", "-utf8"], input=sent_markup(driver, address),
                            capture_output=True, text=True)
    clean = result.returncode == 0 or (warnings and result.returncode == 1)
    assert clean, "tidy on %s:\n%s" % (address, result.stderr)


def overflow(driver):
    """How far the page reaches past the window's right edge, in px."""
    return driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")


def check_lists(driver, base, args, audit):
    for command, long_cell in (("Campaign", "td.description"), ("Banner", "td.name")):
        open_checked(driver, base + "?" + command, warnings=True)
        audit.check(driver, command)
        assert overflow(driver) <= 0, "the %s list reaches %dpx past the window" % (command, overflow(driver))
        long_cells = [cell for cell in visible(driver, long_cell) if cell.text.replace("\n", "") == LONG_TEXT]
        assert len(long_cells) == 1, "the long text shows once in the %s list" % command
        row = long_cells[0].find_element(By.XPATH, "./..")
        modify = row.find_element(By.CSS_SELECTOR, "a.modify")
        right = driver.execute_script("return arguments[0].getBoundingClientRect().right", modify)
        assert right <= WIDTH, "Modify ends at %dpx" % right
        if command == "Campaign":
            driver.execute_script("arguments[0].scrollIntoView()", row)
            bs.screenshot(driver, args, "campaign_list")


def check_forms(driver, base, args, audit):
    for command in FORMS_WITH_DROP_DOWNS:
        driver.get(base + "?" + command)
        forms = visible(driver, "form")
        assert forms, "%s shows a form" % command
        audit.check(driver, command)
        right = driver.execute_script(
            "return Math.max(...arguments[0].map(form => form.getBoundingClientRect().right))", forms)
        assert right <= WIDTH, "a form of %s ends at %dpx" % (command, right)
        assert overflow(driver) <= 0, "%s reaches %dpx past the window" % (command, overflow(driver))
        if command == "Order":
            bs.screenshot(driver, args, "order_form_long_names")


def check_report(driver, base, args, audit):
    for command, top in (("ShowAdvertiserStat?AdId=1", "ad1"), ("ShowOrderStat?OrderId=1", "order1"),
                         ("ShowZoneStat?ZoneId=1", "zone1")):
        open_checked(driver, base + "?" + command)
        audit.check(driver, command)
        shape = driver.execute_script("""
            const top = document.getElementById(arguments[0]);
            const report = top.closest('table');
            const caption = report.querySelector(':scope > caption');
            const header = report.querySelector(':scope > thead');
            const nested = top.nextElementSibling;
            return {
              footerInTable: document.querySelector('footer').closest('table') !== null,
              reportInTable: report.parentElement.closest('table') !== null,
              captionAboveHeader: caption.getBoundingClientRect().bottom <= header.getBoundingClientRect().top,
              nestedRow: nested.className,
              nestedRows: nested.querySelectorAll('tr.stat-object, tr.stat-campaign').length,
              rowsBelow: [...report.querySelectorAll('tr.stat-object, tr.stat-campaign')]
                           .filter(row => !nested.contains(row) && row !== top).length,
            };""", top)
        assert not shape["footerInTable"], "%s: the footer stands in the report" % command
        assert not shape["reportInTable"], "%s: the report stands in another table" % command
        assert shape["captionAboveHeader"], "%s: the title stands below the header row" % command
        assert shape["nestedRow"] == "stat-nested" and shape["nestedRows"] > 0, (command, shape)
        assert shape["rowsBelow"] == 0, "%s: rows outside the top row's section: %s" % (command, shape)
        assert overflow(driver) <= 0, "%s reaches past the window" % command
        if top == "ad1":
            bs.screenshot(driver, args, "advertiser_report_layout")


def check_adwizard_message(driver, base, args, audit):
    # The reload's success code, shown by the guide's own first page.
    open_checked(driver, base + "?AdWizardOn?ReturnCodeId=34", link=True)
    audit.check(driver, "AdWizardOn")
    boxes = visible(driver, "table.result")
    assert len(boxes) == 1, "one message box"
    message = boxes[0].find_elements(By.CSS_SELECTOR, "td")[-1]
    width = driver.execute_script("return arguments[0].getBoundingClientRect().width", message)
    assert width >= 600, "the message is %dpx wide" % width
    bs.screenshot(driver, args, "adwizard_message")


def check_logon_tip(driver, base, args, audit):
    open_checked(driver, base + "?Logon")
    audit.check(driver, "Logon")
    overlap = driver.execute_script("""
        const a = document.querySelector('aside.tip').getBoundingClientRect();
        const b = document.querySelector('aside.adwizard').getBoundingClientRect();
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;""")
    assert visible(driver, "aside.adwizard"), "the guide's panel shows"
    assert not overlap, "the logon tip lies under the AdWizard panel"
    asked = driver.execute_script(
        "return performance.getEntriesByType('resource').map(entry => entry.name)"
        ".filter(name => name.endsWith('/AdWizard/'))")
    frames = driver.execute_script(
        "return [...document.querySelectorAll('iframe')].map(frame => frame.src)"
        ".filter(src => src.endsWith('/AdWizard/'))")
    assert not asked and not frames, "the page asks for a tip without a name: %s %s" % (asked, frames)
    bs.screenshot(driver, args, "logon_tip")


def field_widths(driver):
    """(name, width in px) of each field the page shows: text, password and
    number boxes, drop-downs and text areas."""
    return driver.execute_script("""
        return [...document.querySelectorAll(
                  'input:not([type=hidden]):not([type=checkbox]):not([type=radio]):not([type=submit]), select, textarea')]
          .filter(field => field.getClientRects().length > 0)
          .map(field => [field.name || field.id, field.getBoundingClientRect().width]);""")


def misplaced_forms(driver):
    """What stands out of line among the page's shown record forms: a
    fieldset whose edges differ from the first one's, and buttons that do
    not stand right under their own fieldset at its left edge."""
    return driver.execute_script("""
        const forms = [...document.querySelectorAll('form.record')].filter(form => form.getClientRects().length > 0);
        const boxes = forms.map(form => form.querySelector(':scope > fieldset').getBoundingClientRect());
        const wrong = [];
        boxes.forEach((box, i) => {
          if (Math.abs(box.left - boxes[0].left) > 1 || Math.abs(box.right - boxes[0].right) > 1)
            wrong.push('fieldset ' + i + ' spans ' + box.left + '-' + box.right + ', the first ' +
                       boxes[0].left + '-' + boxes[0].right);
          const buttons = forms[i].querySelector(':scope > .buttons');
          if (!buttons) return;
          const button = buttons.getBoundingClientRect();
          const em = parseFloat(getComputedStyle(buttons).fontSize);
          if (Math.abs(button.left - box.left) > 3 || button.top < box.bottom || button.top - box.bottom > 2 * em)
            wrong.push('the buttons of form ' + i + ' stand at ' + button.left + ',' + button.top +
                       ', its fieldset ends at ' + box.left + ',' + box.bottom);
        });
        return wrong;""")


def check_field_widths(driver, base, args):
    """Every form with the AdWizard off, then beside its panel."""
    narrow = []
    misplaced = []
    widths_off = {}
    for state in ("AdWizardOff", "AdWizardOn"):
        open_from_page(driver, base + "?" + state)
        for command in FORM_PAGES + (ADWIZARD_FORM_PAGES if state == "AdWizardOn" else []):
            driver.get(base + "?" + command)
            panel = bool(visible(driver, "aside.adwizard"))
            assert panel == (state == "AdWizardOn"), "%s with %s shows the panel: %s" % (command, state, panel)
            widths = field_widths(driver)
            assert widths, "%s shows a field" % command
            narrow += ["%s %s: %s %dpx" % (state, command, name, width) for name, width in widths
                       if width < MIN_FIELD_WIDTH]
            if state == "AdWizardOff":
                widths_off[command] = widths
            elif command in widths_off:
                # The window leaves every form its whole width beside the panel.
                narrow += ["%s %s: %s %dpx, %dpx without the panel" % (state, command, name, width, off)
                           for (name, width), (_, off) in zip(widths, widths_off[command]) if abs(width - off) > 1]
            misplaced += ["%s %s: %s" % (state, command, wrong) for wrong in misplaced_forms(driver)]
            if command == "BannerWeight":
                bs.screenshot(driver, args, "weight_form_" + state)
    assert not narrow, "fields narrower than %dpx or than without the panel:\n%s" % (
        MIN_FIELD_WIDTH, "\n".join(narrow))
    assert not misplaced, "forms out of line:\n%s" % "\n".join(misplaced)


def check_option_titles(driver, base):
    """Every drop-down's long options, with the AdWizard off and on."""
    wrong = []
    for state in ("AdWizardOff", "AdWizardOn"):
        open_from_page(driver, base + "?" + state)
        for command in FORMS_WITH_DROP_DOWNS:
            driver.get(base + "?" + command)
            long_options = driver.execute_script(
                "return [...document.querySelectorAll('option')].filter(o => o.title.includes('Unbroken'))"
                ".map(o => [o.title, o.text])")
            assert long_options, "%s offers a long name" % command
            for title, text in long_options:
                # The whole name: the banner's 300 characters too, whose
                # option the drop-down cuts to 255, and the weight form's
                # orders and campaigns, cut to 80.
                if LONG_NAME not in title or "\u2026" in title or text != cut_in_middle(title, 48):
                    wrong.append("%s %s: title %r shows %r" % (state, command, title, text))
    assert not wrong, "options whose title does not hold the whole text:\n%s" % "\n".join(wrong)


def check_other_pages(driver, base, audit):
    for command in OTHER_PAGES:
        driver.get(base + "?" + command)
        audit.check(driver, command)


def pages_road(args):
    with bs.MachineRoot(args) as root:
        base = serve_admin(root, demo=True)
        lengthen_texts(root.path / "data" / "velmora.db")
        add_counts(root.path / "data" / "velmora.db")
        audit = AccessibilityAudit(args, tolerated=FIXED_MARKUP)
        with bs.start_browser() as driver:
            driver.get(base + "?Logon")
            audit.check(driver, "Logon, logged off")
            log_on(driver, base, "Administrator", "Tumble")
            check_lists(driver, base, args, audit)
            check_forms(driver, base, args, audit)
            check_report(driver, base, args, audit)
            check_other_pages(driver, base, audit)
            check_adwizard_message(driver, base, args, audit)
            check_logon_tip(driver, base, args, audit)
        audit.assert_clean()


def fields_road(args):
    with bs.MachineRoot(args) as root:
        base = serve_admin(root, demo=True)
        lengthen_texts(root.path / "data" / "velmora.db")
        add_counts(root.path / "data" / "velmora.db")
        with bs.start_browser() as driver:
            log_on(driver, base, "Administrator", "Tumble")
            check_field_widths(driver, base, args)
            check_option_titles(driver, base)


def main():
    args = bs.parse_args(__doc__, roads=("pages", "fields"))
    if bs.runs_road(args, "pages"):
        pages_road(args)
    if bs.runs_road(args, "fields"):
        fields_road(args)


if __name__ == "__main__":
    bs.run_test(main)
