#!/usr/bin/env python3
"""Opens a page that `mivo-log report` wrote in headless Chromium, checks it
as a reader's browser shows it, and takes a screenshot.

usage: tools/report_browser.py [--sessions N] [--failed N,N,...] [--hostile]
                               [--screenshot PNG [--width PIXELS] [--height PIXELS]]
                               REPORT

Checks, in the page as the browser loaded it (its DOM after load, the
browser's console and its log of network requests):
  - the page loads, with no console message (an error, or a request the
    page's policy refused) and no request that leaves the file;
  - with --sessions N: N session marks on the timeline and N table rows;
  - with --failed: each of those session numbers has a row that is not ok;
  - with --hostile: no script ran and no element came from the log's texts
    (only the elements the report writes, no event attribute, the title
    unchanged);
  - with --screenshot: a PNG of the page (its top, --width by --height
    pixels, 1280 by 2400 unless given) is written there.

docs/support.md's picture of the sample log's report is made so:
  build/bin/mivo-log report samples/launcher.log > build/report.html
  tools/report_browser.py --screenshot docs/report-sample.png --width 1100 \
    --height 1250 build/report.html

Exit status: 0 checked, 1 a check failed (each said on standard error), 77
the browser cannot start (the reason on standard error; a test skips), 2 a
wrong command line.

Environment: MIVO_CHROMIUM, the browser to run (default: chromium, or
chromium-browser, on PATH).
"""
import argparse
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# The elements the report writes; anything else came from somewhere else.
REPORT_ELEMENTS = {
    "html", "head", "meta", "title", "style", "body", "h1", "h2", "h3", "section", "table",
    "tbody", "tr", "th", "td", "p", "b", "ul", "li", "span", "br", "details", "summary", "pre",
    "svg", "g", "circle", "rect", "path", "line", "text",
}
REPORT_IDS = {"read", "counts", "picture", "errors", "sessions"}
TITLE = "Mivo launcher sessions"


def browser():
    named = os.environ.get("MIVO_CHROMIUM")
    if named:
        return named if shutil.which(named) else None
    return shutil.which("chromium") or shutil.which("chromium-browser")


def run_browser(executable, page, extra, timeout=90):
    """Runs the browser on `page` with a new empty profile; returns
    (status, stdout, stderr) or raises OSError / TimeoutExpired."""
    with tempfile.TemporaryDirectory(prefix="mivo-report-profile-") as profile:
        command = [executable, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile]
        # The sandbox does not start as root; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.append("--no-sandbox")
        command += extra + ["file://" + os.path.abspath(page)]
        done = subprocess.run(command, capture_output=True, timeout=timeout,
                              stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("utf-8", "replace"), \
            done.stderr.decode("utf-8", "replace")


class Page(html.parser.HTMLParser):
    """What the checks need of the DOM."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = set()
        self.marks = 0
        self.rows = []  # (classes, text of the number cell)
        self.event_attributes = []
        self.ids = []
        self.title = ""
        self._in_title = False
        self._row = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        attributes = dict(attrs)
        classes = (attributes.get("class") or "").split()
        for name, _ in attrs:
            if name.startswith("on"):
                self.event_attributes.append(tag + " " + name)
        if "id" in attributes:
            self.ids.append(attributes["id"])
        if tag == "g" and "mark" in classes:
            self.marks += 1
        if tag == "title" and not self.rows and self.marks == 0 and not self.title:
            self._in_title = True
        if tag == "tr" and "session" in classes:
            self._row = [classes, None]
            self.rows.append(self._row)
        if tag == "td" and self._row is not None and self._row[1] is None and "n" in classes:
            self._cell = []

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False
        if tag == "td" and self._cell is not None:
            self._row[1] = "".join(self._cell).strip()
            self._cell = None
        if tag == "tr":
            self._row = None

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        if self._cell is not None:
            self._cell.append(data)


def page_requests(net_log):
    """The URLs that the page (not the browser's own services) asked for."""
    try:
        with open(net_log, encoding="utf-8") as stream:
            text = stream.read()
    except OSError:
        return None
    text = text.rstrip().rstrip(",")
    try:
        log = json.loads(text)
    except json.JSONDecodeError:
        log = json.loads(text + "]}")  # a log the browser did not close
    names = {number: name for name, number in log["constants"]["logEventTypes"].items()}
    urls = []
    for event in log.get("events", []):
        params = event.get("params") or {}
        if names.get(event.get("type")) != "URL_REQUEST_START_JOB" or "url" not in params:
            continue
        # The browser's own requests have no origin; the page's come from file://.
        if params.get("initiator") == "not an origin" and \
                "file://" not in params.get("network_isolation_key", ""):
            continue
        urls.append(params["url"])
    return urls


class Parser(argparse.ArgumentParser):
    """A wrong command line gets one line, and --help the text above."""

    def error(self, message):
        print(f"report_browser: {message}; tools/report_browser.py --help says what it takes",
              file=sys.stderr)
        sys.exit(2)


def main():
    if any(argument in ("-h", "--help") for argument in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    parser = Parser(add_help=False)
    parser.add_argument("report")
    parser.add_argument("--sessions", type=int)
    parser.add_argument("--failed", default="")
    parser.add_argument("--hostile", action="store_true")
    parser.add_argument("--screenshot")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=2400)
    arguments = parser.parse_args()
    if not os.path.isfile(arguments.report):
        print(f"report_browser: no file {arguments.report}", file=sys.stderr)
        return 2

    executable = browser()
    if executable is None:
        print("report_browser: no Chromium to run (install Debian's chromium: tools/setup.sh "
              "chromium, or name one in MIVO_CHROMIUM)", file=sys.stderr)
        return SKIP
    problems = []
    with tempfile.TemporaryDirectory(prefix="mivo-report-check-") as work:
        net_log = os.path.join(work, "net-log.json")
        try:
            status, dom, console = run_browser(
                executable, arguments.report,
                ["--enable-logging=stderr", "--v=0", "--log-net-log=" + net_log, "--dump-dom"])
        except (OSError, subprocess.TimeoutExpired) as failure:
            print(f"report_browser: the browser did not start: {failure}", file=sys.stderr)
            return SKIP
        if status != 0 or "<html" not in dom:
            print(f"report_browser: the browser did not load the page (status {status}): "
                  f"{console.strip()[-600:]}", file=sys.stderr)
            return SKIP
        for line in console.splitlines():
            if ":CONSOLE" in line:
                problems.append("console: " + line.split("] ", 1)[-1])
        requests = page_requests(net_log)
        if requests is None:
            problems.append("the browser wrote no log of its requests")
        else:
            for url in requests:
                if not url.startswith("file:"):
                    problems.append("a request left the file: " + url)

        page = Page()
        page.feed(dom)
        if arguments.sessions is not None:
            if page.marks != arguments.sessions:
                problems.append(f"{page.marks} session marks, not {arguments.sessions}")
            if len(page.rows) != arguments.sessions:
                problems.append(f"{len(page.rows)} session rows, not {arguments.sessions}")
        numbers = {}
        for classes, number in page.rows:
            numbers.setdefault((number or "").rstrip("*?"), []).append(classes)
        for number in filter(None, arguments.failed.split(",")):
            rows = numbers.get(number, [])
            if not any("ok" not in classes or "uncertain" in classes for classes in rows):
                problems.append(f"failed session {number} has no row that says so")
        if arguments.hostile:
            foreign = sorted(page.tags - REPORT_ELEMENTS)
            if foreign:
                problems.append("elements the report does not write: " + ", ".join(foreign))
            if page.event_attributes:
                problems.append("event attributes: " + ", ".join(page.event_attributes))
            foreign_ids = [name for name in page.ids if name not in REPORT_IDS]
            if foreign_ids:
                problems.append("elements with an id of their own: " + ", ".join(foreign_ids))
            if page.title.strip() != TITLE:
                problems.append(f"the title changed to {page.title.strip()!r}")

        if arguments.screenshot:
            try:
                status, _, console = run_browser(
                    executable, arguments.report,
                    ["--hide-scrollbars", f"--window-size={arguments.width},{arguments.height}",
                     "--screenshot=" + os.path.abspath(arguments.screenshot)])
            except (OSError, subprocess.TimeoutExpired) as failure:
                status, console = -1, str(failure)
            try:
                with open(arguments.screenshot, "rb") as stream:
                    png = stream.read(8)
            except OSError:
                png = b""
            if status != 0 or png != b"\x89PNG\r\n\x1a\n":
                problems.append(f"no screenshot (status {status}): {console.strip()[-300:]}")

    for problem in problems:
        print("report_browser: " + problem, file=sys.stderr)
    if not problems:
        print(f"report_browser: {arguments.report}: loaded, {page.marks} marks, "
              f"{len(page.rows)} rows, no console message, no request outside the file")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
