"""Support for the browser tests: real programs of the build in a machine
root of the test's own, driven by a real headless Chromium.

A browser test is a Python script run with /usr/bin/python3 (standard
library and Debian's python3-selenium only), registered with CTest by
velmora_browser_test() in tests/browser/CMakeLists.txt. The pieces:

    args = parse_args(__doc__)               # --build-dir, --source-dir, --target-file NAME=PATH
    with MachineRoot(args) as root:          # temp root; VELMORA_ROOT for every child
        root.stage_web("templates")          # source folder -> <root>/web
        root.install_extensions(["tessik"])  # built libraries -> <root>/lib
        webhost, port = start_webhost(root)  # webhost --root <root>/web --port 0
        root.write_settings({PARAMETERS: {"ImageSource": "http://127.0.0.1:%d" % port}})
        root.run("velmora-db", "create", ...)
        with start_browser() as driver:      # headless Chromium, fresh profile
            driver.get("http://127.0.0.1:%d/" % port)
            screenshot(driver, args, "home")
        # programs started through root are stopped when the root closes

Every wait is bounded and raises TestFailure with what was awaited; a
script reports a failure by letting it (or an AssertionError) escape, so
its exit status tells CTest. On failure the root is kept for inspection
(its path is printed); --keep keeps it always.
"""

import argparse
import contextlib
import http.server
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

# Chromium's headless shell: the same engine as the desktop browser, without
# the desktop browser's own services around it. The browser tests cost it
# about three fifths of the processor time the full browser needs in
# headless mode. The program itself, not /usr/bin's script, which starts it
# without exec: chromedriver would end the script and leave the browser.
CHROMIUM = "/usr/lib/chromium/chromium-headless-shell"
CHROMEDRIVER = "/usr/bin/chromedriver"

# Flags that keep the browser quiet, local and reproducible: no GPU, no
# sandbox (tests may run as root), no background traffic of its own.
CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--window-size=1280,1024",
]

# Settings-store keys the tests write (HKEY_LOCAL_MACHINE).
PARAMETERS = r"SOFTWARE\Quorvel\Velmora\Parameters"
CONNECTION = r"SOFTWARE\Quorvel\Velmora\Connection"

DEFAULT_WAIT_SECONDS = 30


class TestFailure(Exception):
    """A bounded wait ran out, or a program did not behave."""


def log(message):
    print(message, flush=True)


def parse_args(description=None, argv=None, roads=()):
    """The command line CTest gives every browser test.

    --build-dir DIR         the build tree (screenshots go to DIR/browser-screenshots)
    --source-dir DIR        the source tree (templates, db scripts)
    --target-file NAME=PATH a program or library of the build, repeatable
    --keep                  keep the machine root after the test
    --road NAME             run only this one of the script's `roads`,
                            repeatable (every road without it; see runs_road)
    """
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build-dir", required=True, type=Path)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--target-file", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--road", action="append", default=[], choices=list(roads))
    args = parser.parse_args(argv)
    args.targets = {}
    for item in args.target_file:
        name, _, path = item.partition("=")
        args.targets[name] = Path(path)
    return args


def runs_road(args, road):
    """Whether the script runs its road `road`: CTest runs the roads of a
    long script as tests of their own (velmora_browser_test's ROADS)."""
    return not args.road or road in args.road


def target_file(args, name):
    """The built file of target `name`, as passed with --target-file."""
    if name not in args.targets:
        raise TestFailure("the test was not given --target-file %s=..." % name)
    path = args.targets[name]
    if not path.exists():
        raise TestFailure("%s is not built: %s" % (name, path))
    return path


def wait_until(predicate, what, timeout=DEFAULT_WAIT_SECONDS, interval=0.1):
    """Polls `predicate` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestFailure("timed out after %ss waiting for %s" % (timeout, what))
        time.sleep(interval)


def wait_for_port(port, host="127.0.0.1", timeout=DEFAULT_WAIT_SECONDS):
    """Waits until a TCP connection to host:port succeeds."""

    def accepts():
        with contextlib.suppress(OSError), socket.create_connection((host, port), timeout=1):
            return True
        return False

    wait_until(accepts, "%s:%d to accept connections" % (host, port), timeout)


class Program:
    """A program of the build running as a child, its output in a log file."""

    def __init__(self, name, argv, env, log_path):
        self.name = name
        self.log_path = log_path
        self._log = open(log_path, "wb")
        # Unbuffered: a line read leaves the next ones in the pipe, where
        # the wait for them can see them.
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=self._log, bufsize=0)

    def read_line(self, timeout=DEFAULT_WAIT_SECONDS):
        """One line of standard output (without its line break); None once
        the program has closed it."""
        import selectors

        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        if not selector.select(timeout):
            raise TestFailure("%s printed nothing within %ss (see %s)" % (self.name, timeout, self.log_path))
        line = self.process.stdout.readline()
        return line.decode("utf-8", "replace").rstrip("\n") if line else None

    def wait_for_line(self, wanted, timeout=DEFAULT_WAIT_SECONDS):
        """Reads standard output up to the line `wanted`."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TestFailure("%s did not print %r within %ss (see %s)" % (self.name, wanted, timeout,
                                                                              self.log_path))
            line = self.read_line(left)
            if line == wanted:
                return
            if line is None:
                raise TestFailure("%s ended before it printed %r (see %s)" % (self.name, wanted, self.log_path))

    def stop(self, timeout=DEFAULT_WAIT_SECONDS):
        """SIGTERM, then the exit status (SIGKILL and None when it hangs)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return None
        self.process.stdout.close()
        self._log.close()
        return self.process.returncode


class MachineRoot:
    """A temporary machine root: bin, lib, web, log, run, data below it.

    Children started through it get VELMORA_ROOT pointing here, so they
    share its settings store and never touch another installation.
    """

    def __init__(self, args):
        self.args = args
        self.path = Path(tempfile.mkdtemp(prefix="velmora-browser-"))
        for folder in ("bin", "lib", "web", "log", "run", "data"):
            (self.path / folder).mkdir()
        self.env = dict(os.environ, VELMORA_ROOT=str(self.path))
        self.env.pop("http_proxy", None)
        self.env.pop("HTTP_PROXY", None)
        self._programs = []
        log("machine root: %s" % self.path)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        problems = self.stop_programs()
        if kind is None and problems:
            raise TestFailure("; ".join(problems))
        if self.args.keep or kind is not None:
            log("kept machine root: %s" % self.path)
        else:
            shutil.rmtree(self.path, ignore_errors=True)
        return False

    def stage_web(self, source_folder):
        """Copies a folder of the source tree (relative to --source-dir) into web/."""
        shutil.copytree(self.args.source_dir / source_folder, self.path / "web", dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("CMakeLists.txt"))

    def install_extensions(self, targets):
        """Links the built extension libraries (target names) into lib/."""
        for name in targets:
            built = target_file(self.args, name)
            (self.path / "lib" / built.name).symlink_to(built)

    def program_path(self, target):
        """The program of a target, copied into bin/: a program that keeps
        files beside itself then writes them into the root, not the build."""
        copied = self.path / "bin" / target
        if not copied.exists():
            shutil.copy2(target_file(self.args, target), copied)
        return copied

    def start(self, target, *arguments):
        """Starts a program of the build as a child; stopped when the root closes."""
        argv = [str(self.program_path(target))] + [str(a) for a in arguments]
        program = Program(target, argv, self.env, self.path / "log" / ("%s.out" % target))
        self._programs.append(program)
        return program

    def run(self, target, *arguments, timeout=DEFAULT_WAIT_SECONDS, check=True):
        """Runs a program of the build to its end; its CompletedProcess."""
        argv = [str(self.program_path(target))] + [str(a) for a in arguments]
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise TestFailure("%s exited with %d: %s%s" % (" ".join(argv), result.returncode,
                                                           result.stdout, result.stderr))
        return result

    def stop_programs(self):
        """Stops every program started, newest first; the problems found."""
        problems = []
        while self._programs:
            program = self._programs.pop()
            status = program.stop()
            if status != 0:
                problems.append("%s ended with %s (see %s)" % (program.name, status, program.log_path))
        return problems

    def write_settings(self, keys):
        """Writes a new settings store holding `keys`: {key path under
        HKEY_LOCAL_MACHINE: {value name: str (string) or int (number)}}.

        Only for a root that no program has written yet: it replaces the
        whole store, in the store's own format (parent keys, checksum line).
        """
        hive = "HKEY_LOCAL_MACHINE"
        ordered = {}
        for key, values in keys.items():
            parts = key.split("\\")
            for depth in range(1, len(parts)):
                ordered.setdefault("\\".join(parts[:depth]), {})
            ordered.setdefault(key, {}).update(values)
        body = "velmora-registry 1\n"
        count = 0
        for key, values in ordered.items():
            body += "\n[%s\\%s]\n" % (hive, key)
            for name, value in values.items():
                if isinstance(value, int):
                    body += '"%s"=dword:%d\n' % (_quote(name), value)
                else:
                    body += '"%s"=string:"%s"\n' % (_quote(name), _quote(value))
                count += 1
        body += "\n"
        crc = zlib.crc32(body.encode("utf-8")) & 0xFFFFFFFF
        text = body + "end keys=%d values=%d crc32=%08x\n" % (len(ordered), count, crc)
        store = self.path / "registry"
        store.write_text(text, encoding="utf-8")
        store.chmod(0o600)


class LocalServer:
    """Another web server of the machine, on a free port of 127.0.0.1 and a
    thread of its own: pages of another origin, advertisers' sites. A
    subclass answers each GET in answer_get(host, path) -> (status, body)."""

    def __init__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                status, body = server.answer_get(self.headers.get("Host", ""), self.path)
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.base = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def answer_get(self, host, path):
        raise NotImplementedError

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def _quote(text):
    for plain, escaped in (("\\", "\\\\"), ('"', '\\"'), ("\n", "\\n"), ("\r", "\\r"), ("\t", "\\t")):
        text = text.replace(plain, escaped)
    return text


def start_webhost(root, target="webhost"):
    """webhost serving <root>/web on a free port; (Program, port)."""
    program = root.start(target, "--root", root.path / "web", "--port", "0")
    line = program.read_line()
    if line is None or not line.startswith("webhost: listening on "):
        raise TestFailure("webhost did not start: %r (see %s)" % (line, program.log_path))
    port = int(line.rsplit(":", 1)[1])
    wait_for_port(port)
    return program, port


@contextlib.contextmanager
def start_browser(extra_flags=()):
    """A headless Chromium through chromedriver with a fresh profile; quit
    (and the profile removed) when the block ends. The profile is the
    temporary one chromedriver makes and removes: the headless shell, given
    a profile folder of its own, never shows chromedriver its first page."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in CHROMIUM_FLAGS + list(extra_flags):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(DEFAULT_WAIT_SECONDS)
    try:
        yield driver
    finally:
        driver.quit()


def start_service(root):
    """Starts the service as a plain process on the database the root's
    settings name; returns once it answers."""
    root.run("velmora", "-RegServer")
    service = root.start("velmora")
    # It prints "RPC started" once its interface is open: waiting on that
    # line spares a sanitized velmora-rpc process per poll of a starting
    # service. The call then checks that it answers.
    service.wait_for_line("RPC started", timeout=60)
    wait_until(lambda: root.run("velmora-rpc", "RpcServerTest", check=False).returncode == 0,
               "the service to answer", timeout=60)


def start_demo_service(root, args):
    """Creates the demo database (SQLite) in the root and starts the service
    on it; returns once the service answers."""
    root.run("velmora-db", "create", "--provider", "SQLite", "--connection", "velmora.db", "--demo",
             "--scripts", args.source_dir / "db")
    start_service(root)


def _compare_folded(left, right):
    """The order of the collation of the database's unique names: the two
    texts with each letter lowered, by code point (shared/db/sqlite_fold_case.h)."""
    def fold(text):
        return "".join(c.lower() if len(c.lower()) == 1 else c for c in text)
    left, right = fold(left), fold(right)
    return (left > right) - (left < right)


def open_database(path):
    """A connection to a SQLite database of a machine root that can read and
    write its unique names, which compare by a collation of the programs'
    own."""
    connection = sqlite3.connect(path)
    connection.create_collation("UNICODE_NOCASE", _compare_folded)
    return connection


def screenshot(driver, args, name):
    """Saves the page as <build>/browser-screenshots/<name>.png; its path."""
    folder = args.build_dir / "browser-screenshots"
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / ("%s.png" % name)
    driver.save_screenshot(str(path))
    log("screenshot: %s" % path)
    return path


def free_port():
    """A TCP port that was free a moment ago (for servers that need one in advance)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run_test(main):
    """Runs main() and turns its outcome into the exit status CTest reads."""
    try:
        main()
    except (TestFailure, AssertionError) as failure:
        log("FAILED: %s" % failure)
        sys.exit(1)
    log("PASSED")
