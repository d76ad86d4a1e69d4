#!/usr/bin/env python3
"""Prints a page's markup in canonical form, to compare two pages.

    xslt_canon.py FILE

FILE holds one or more elements (an XML declaration before them is
dropped). The walk's markers "row", "__kvband", "valueishtml" and
"notinoption" and the style and script elements are taken out; the rest
is written as xmllint --c14n writes it, inside one element "page".
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.dom.minidom

MARKERS = ('row', '__kvband', 'valueishtml', 'notinoption')


def clean(node):
    for child in list(node.childNodes):
        if child.nodeType != child.ELEMENT_NODE:
            continue
        if child.tagName in ('style', 'script'):
            node.removeChild(child)
            continue
        for name in MARKERS:
            if child.hasAttribute(name):
                child.removeAttribute(name)
        clean(child)


def main(path):
    text = open(path, encoding='utf-8').read()
    text = re.sub(r'^\s*<\?xml[^>]*\?>', '', text).strip()
    document = xml.dom.minidom.parseString('<page>' + text + '</page>')
    clean(document.documentElement)
    with tempfile.NamedTemporaryFile('w', suffix='.xml', delete=False, encoding='utf-8') as f:
        f.write(document.documentElement.toxml())
        name = f.name
    try:
        out = subprocess.run(['xmllint', '--c14n', name], capture_output=True, text=True)
    finally:
        os.unlink(name)
    sys.stdout.write(out.stdout if out.returncode == 0 else 'xmllint: ' + out.stderr)


if __name__ == '__main__':
    main(sys.argv[1])
