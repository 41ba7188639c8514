"""axe-core's accessibility rules on the pages a browser test has open.

axe-core comes from the npm registry, pinned by tests/browser/package.json
and package-lock.json; scripts/install-deps.sh --tests installs it with
`npm ci` into tests/browser/node_modules. A check runs the rules on the page
shown, in the page itself, and keeps what they find at the impacts that
shut a user out (critical and serious); the audit fails once, at its end,
with every page's findings, so one run tells all that is to mend.

    audit = AccessibilityAudit(args)
    driver.get(...)
    audit.check(driver, "the campaign list")
    ...
    audit.assert_clean()
"""

import functools
import time

import browser_support as bs

AXE_SCRIPT = "tests/browser/node_modules/axe-core/axe.min.js"
FAILING_IMPACTS = ("critical", "serious")

# Frames are left out: the pages the administration frames (the AdWizard's
# tips, a banner's preview) are checked on their own where a test opens them,
# and axe waits for every frame that has no axe of its own to answer.
_RUN = """
const done = arguments[arguments.length - 1];
const impacts = arguments[0];
axe.run(document, {iframes: false, resultTypes: ['violations']}).then(results => done(
    results.violations.filter(rule => impacts.includes(rule.impact)).map(rule => ({
      id: rule.id, impact: rule.impact, help: rule.help,
      nodes: rule.nodes.map(node => ({target: node.target.join(' '), html: node.html})),
    }))),
  error => done([{id: 'axe-error', impact: 'critical', help: String(error), nodes: []}]));
"""


@functools.cache
def _axe_source(source_dir):
    path = source_dir / AXE_SCRIPT
    if not path.exists():
        raise bs.TestFailure("%s is missing: scripts/install-deps.sh --tests installs it" % path)
    return path.read_text(encoding="utf8")


class AccessibilityAudit:
    """`tolerated` holds (rule id, element markup) pairs that are no
    finding: markup that a page must send as it stands."""

    def __init__(self, args, tolerated=()):
        self._source_dir = args.source_dir
        self._tolerated = set(tolerated)
        self._findings = []
        self._checked = set()
        self.tolerated_nodes = 0
        self.seconds = 0.0

    def check(self, driver, what):
        """Runs the rules on the page shown; `what` names it in the report,
        and a page of a name already checked is not checked again."""
        if what in self._checked:
            return
        self._checked.add(what)
        start = time.monotonic()
        if not driver.execute_script("return typeof window.axe === 'object'"):
            driver.execute_script(_axe_source(self._source_dir))
        for rule in driver.execute_async_script(_RUN, list(FAILING_IMPACTS)):
            nodes = [node for node in rule["nodes"] if (rule["id"], node["html"]) not in self._tolerated]
            self.tolerated_nodes += len(rule["nodes"]) - len(nodes)
            if nodes or not rule["nodes"]:
                self._findings.append("%s: %s (%s) %s\n%s" % (
                    what, rule["id"], rule["impact"], rule["help"],
                    "".join("    %s: %s\n" % (node["target"], node["html"][:160]) for node in nodes)))
        self.seconds += time.monotonic() - start

    def assert_clean(self):
        assert not self._findings, "accessibility rules broken (critical or serious):\n" + "\n".join(self._findings)
        bs.log("axe-core: %d pages without a critical or serious finding (%d elements tolerated), %.1f s"
               % (len(self._checked), self.tolerated_nodes, self.seconds))
