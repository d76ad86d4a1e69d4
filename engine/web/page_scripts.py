#!/usr/bin/env python3
"""Prints the scripts of an HTML page in document order, as a browser runs them.

Inline script elements are printed as they stand; an element with a SRC
attribute prints "// src=URL". Each is followed by a line feed.

Usage: page_scripts.py FILE [ENCODING]
"""
import sys
from html.parser import HTMLParser


class Scripts(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
        self.inside = False

    def handle_starttag(self, tag, attrs):
        if tag != "script":
            return
        source = dict(attrs).get("src")
        if source:
            self.out.append("// src=" + source + "\n")
        self.inside = True

    def handle_endtag(self, tag):
        if tag == "script":
            self.inside = False
            self.out.append("\n")

    def handle_data(self, data):
        if self.inside:
            self.out.append(data)


def main():
    encoding = sys.argv[2] if len(sys.argv) > 2 else "utf-8"
    with open(sys.argv[1], encoding=encoding) as f:
        parser = Scripts()
        parser.feed(f.read())
        parser.close()
    sys.stdout.write("".join(parser.out))


if __name__ == "__main__":
    main()
