#!/usr/bin/env python3
"""kelbo-diff --html's page as a reader sees it, in headless Chromium.

Usage: check_diff_page.py KELBO KELBO_DIFF MAKE_DEMO_PACKAGE

Edits the demo package in place: one string of lang_001 begins with <script> now, one of
lang_002 holds a byte that is not UTF-8, and the pixels of one image are inverted in part. The
page of kelbo-diff --html is loaded from its file by Debian's chromium-headless-shell (or
chromium --headless), whose DOM must hold each changed string old and new as text, the three
labelled pictures of the changed image as PNG data, and no script element; and a screenshot of
it must not be of a single colour. Prints one line for each check and 'N passed, N failed'.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

BROWSER_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
]


def browser():
    for name in ("chromium-headless-shell", "chromium"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("check_diff_page.py: neither chromium-headless-shell nor chromium is installed "
             "(tools/install_packages.sh test)")


def run_browser(work, *args):
    profile = tempfile.mkdtemp(dir=work, prefix="profile-")
    command = [browser()] + BROWSER_FLAGS + ["--user-data-dir=" + profile] + list(args)
    return subprocess.run(command, capture_output=True, timeout=120, check=True).stdout


class Dom(html.parser.HTMLParser):
    """The page's elements as the browser left them: the text of each td.text cell, each img's
    attributes with the caption of its figure, and the script elements."""

    def __init__(self):
        super().__init__()
        self.cells = []
        self.images = []
        self.scripts = 0
        self.cell = None
        self.caption = None
        self.figure_images = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "script":
            self.scripts += 1
        elif tag == "td" and attrs.get("class") == "text":
            self.cell = ""
        elif tag == "img":
            self.figure_images.append(attrs)
        elif tag == "figcaption":
            self.caption = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.cells.append(self.cell)
            self.cell = None
        elif tag == "figcaption":
            for attrs in self.figure_images:
                self.images.append((self.caption, attrs))
            self.figure_images = []
            self.caption = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.caption is not None:
            self.caption += data


def strings_of(segment):
    """The strings of a language segment with their offsets in it, zero byte excluded."""
    out, start = [], 0
    for i, byte in enumerate(segment):
        if byte == 0:
            out.append((start, segment[start:i]))
            start = i + 1
    return out


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    kelbo, kelbo_diff, generator = (os.path.abspath(a) for a in argv[1:])
    work = tempfile.mkdtemp(prefix="kelbo-page-")
    try:
        old = os.path.join(work, "old.bin")
        new = os.path.join(work, "new.bin")
        subprocess.run([generator, old], check=True)
        layout = json.loads(subprocess.run([kelbo, "--json", old], cwd=work, capture_output=True).stdout)
        pieces = {p["name"]: p for p in layout["pieces"]}
        data = bytearray(open(old, "rb").read())

        edits = []  # (old text, new text) of the strings changed
        for name, change in (("lang_001.txt", b"<script>"), ("lang_002.txt", b"\xff")):
            piece = pieces[name]
            segment = bytes(data[piece["offset"]:piece["offset"] + piece["count"]])
            at, text = next((at, s) for at, s in strings_of(segment)[2:] if len(s) > len(change) + 1)
            edited = change + text[len(change):]
            data[piece["offset"] + at:piece["offset"] + at + len(text)] = edited
            shown = edited.decode("utf-8", errors="replace").replace("\ufffd", "\\xFF")
            edits.append((text.decode("utf-8"), shown))
        image = next(p for p in layout["pieces"]
                     if p["role"] == "image" and p["image"]["converted"] and p["image"]["pixelBytes"] >= 8
                     and p["image"]["descriptor"]["depth"] in (1, 2, 4))
        for i in range(image["offset"], image["offset"] + image["image"]["pixelBytes"] // 2):
            data[i] ^= 0xFF
        open(new, "wb").write(data)

        page = os.path.join(work, "page.html")
        diff = subprocess.run([kelbo_diff, "--html", page, old, new], cwd=work, capture_output=True)
        results = []

        def check(name, ok, detail=""):
            results.append(ok)
            print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))

        check("kelbo-diff --html ends with status 1", diff.returncode == 1,
              f"status {diff.returncode}, stderr {diff.stderr.decode(errors='replace')}")
        dom = Dom()
        dom.feed(run_browser(work, "--dump-dom", "file://" + page).decode("utf-8"))
        for before, after in edits:
            check(f"the DOM holds the old string {before!r}", before in dom.cells, repr(dom.cells))
            check(f"the DOM holds the new string {after!r} as text", after in dom.cells, repr(dom.cells))
        check("no script element: <script> is text", dom.scripts == 0, f"{dom.scripts} script elements")
        captions = [c for c, attrs in dom.images
                    if attrs.get("src", "").startswith("data:image/png;base64,") and image["name"] in attrs.get("alt", "")]
        check(f"{image['name']} shows three labelled PNG pictures",
              captions == ["old", "new", "changed pixels"], repr(captions))

        shot = os.path.join(work, "page.png")
        run_browser(work, "--screenshot=" + shot, "--window-size=1000,1400", "file://" + page)
        ppm = subprocess.run(["pngtopnm", shot], capture_output=True, check=True).stdout
        colours = subprocess.run(["ppmhist", "-noheader"], input=ppm, capture_output=True, check=True).stdout
        count = len([line for line in colours.splitlines() if line.strip()])
        check("the screenshot is not of a single colour", count > 1, f"{count} colour")

        failed = results.count(False)
        print(f"{len(results) - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
