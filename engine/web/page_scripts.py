#!/usr/bin/env python3
"""Prints the scripts of an HTML page in document order, as a browser runs them.

Inline script elements are printed as they stand; an element with a SRC
attribute prints "// src=URL". Each is followed by a line feed. Last comes
"var PAGE_CONTROLS = [...];": the page's INPUT, SELECT and TEXTAREA
elements with their attributes (names in lower case), so that a test can
fire their event handlers.

Usage: page_scripts.py FILE [ENCODING]
"""
import json
import sys
from html.parser import HTMLParser


class Scripts(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
        self.inside = False
        self.controls = []

    def handle_starttag(self, tag, attrs):
        if tag in ("input", "select", "textarea"):
            control = {"tag": tag}
            control.update({k: (v if v is not None else "") for k, v in attrs})
            self.controls.append(control)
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
    sys.stdout.write("var PAGE_CONTROLS = " + json.dumps(parser.controls) + ";\n")


if __name__ == "__main__":
    main()
