#!/usr/bin/env python3
"""Rewrites a page's style sheet as the page's client script does.

    xslt_rewrite.py SHEET OUT [--apply SELECT] [--sort SELECT TYPE ORDER]

--apply sets the "select" of the document's second xsl:apply-templates
(the row range of client-side paging); --sort sets "select", "data-type"
and "order" of the first xsl:sort (sorting by a column). The sheet is
written to OUT.
"""
import sys
import xml.dom.minidom

XSL = 'http://www.w3.org/1999/XSL/Transform'


def main(args):
    sheet, out, rest = args[0], args[1], args[2:]
    document = xml.dom.minidom.parse(sheet)
    while rest:
        if rest[0] == '--apply':
            document.getElementsByTagNameNS(XSL, 'apply-templates')[1].setAttribute('select', rest[1])
            rest = rest[2:]
        elif rest[0] == '--sort':
            sort = document.getElementsByTagNameNS(XSL, 'sort')[0]
            for name, value in zip(('select', 'data-type', 'order'), rest[1:4]):
                sort.setAttribute(name, value)
            rest = rest[4:]
        else:
            sys.exit('unknown option ' + rest[0])
    with open(out, 'w', encoding='utf-8') as f:
        f.write(document.documentElement.toxml())


if __name__ == '__main__':
    main(sys.argv[1:])
