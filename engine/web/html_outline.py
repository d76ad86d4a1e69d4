#!/usr/bin/env python3
"""Reads an HTML file the way a browser's parser does and prints its outline.

One line for the title ("title=TEXT"), then one line per table row: the row's
cells, each "td" or "th", "*N" for a column span above 1, "=" and the cell's
text with blanks folded; cells joined by " | ". Script elements are counted
("scripts=N"). An end tag that closes no open element prints "error: ..." and
the exit code is 1.

Usage: html_outline.py FILE [ENCODING]
"""
import sys
from html.parser import HTMLParser

OPTIONAL_END = {"td", "th", "tr", "p", "li", "option"}
VOID = {"br", "img", "input", "hr", "meta", "link"}


class Outline(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = []
        self.errors = []
        self.open = []
        self.row = None
        self.cell = None
        self.title = None
        self.in_title = False
        self.scripts = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in VOID:
            return
        if tag in ("td", "th"):
            self.close_cell()
            span = int(attrs.get("colspan") or 1)
            self.cell = [tag + ("*%d" % span if span > 1 else ""), ""]
        elif tag == "tr":
            self.close_row()
            self.row = []
        elif tag == "title":
            self.in_title = True
            self.title = ""
        elif tag == "script":
            self.scripts += 1
        self.open.append(tag)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if tag in ("td", "th"):
            self.close_cell()
        elif tag == "tr":
            self.close_row()
        elif tag == "table":
            self.close_row()
        elif tag == "title":
            self.in_title = False
        while self.open and self.open[-1] != tag and self.open[-1] in OPTIONAL_END:
            self.open.pop()
        if self.open and self.open[-1] == tag:
            self.open.pop()
        else:
            self.errors.append("end tag </%s> closes nothing" % tag)

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.cell is not None:
            self.cell[1] += data

    def close_cell(self):
        if self.cell is not None and self.row is not None:
            self.row.append(self.cell[0] + "=" + " ".join(self.cell[1].split()))
        self.cell = None

    def close_row(self):
        self.close_cell()
        if self.row is not None:
            self.lines.append(" | ".join(self.row))
        self.row = None


def main():
    encoding = sys.argv[2] if len(sys.argv) > 2 else "cp1252"
    with open(sys.argv[1], encoding=encoding) as f:
        text = f.read()
    p = Outline()
    p.feed(text)
    p.close()
    p.close_row()
    if p.title is not None:
        print("title=" + p.title.strip())
    for line in p.lines:
        print(line)
    print("scripts=%d" % p.scripts)
    for e in p.errors:
        print("error: " + e)
    return 1 if p.errors else 0


if __name__ == "__main__":
    sys.exit(main())
