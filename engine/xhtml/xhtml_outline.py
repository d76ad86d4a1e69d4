#!/usr/bin/env python3
"""Reads an XHTML page with an XML parser and prints its outline.

A page that is not well-formed XML prints "error: " and the parser's message
and the exit code is 1. Otherwise one line per element that has an id, a
class or text of its own, in document order, indented by depth:
"tag#id.class=text" (text with blanks folded; the style element prints its
rules one a line after "css:"), plus "name=..."/"value=..." attributes of
form controls.

Usage: xhtml_outline.py FILE
"""
import sys
import xml.dom.minidom


def text_of(node):
    return " ".join("".join(c.data for c in node.childNodes if c.nodeType == c.TEXT_NODE).split())


def walk(node, depth, out):
    for child in node.childNodes:
        if child.nodeType != child.ELEMENT_NODE:
            continue
        if child.tagName == "style":
            css = "".join(c.data for c in child.childNodes if c.nodeType == c.COMMENT_NODE)
            out.append("  " * depth + "css:")
            out.extend("  " * depth + "  " + line for line in css.splitlines() if line.strip())
            continue
        line = child.tagName
        if child.getAttribute("id"):
            line += "#" + child.getAttribute("id")
        if child.getAttribute("class"):
            line += "." + child.getAttribute("class")
        for attribute in ("type", "name", "value", "checked", "selected", "readonly", "href"):
            if child.hasAttribute(attribute) and child.tagName in ("input", "option", "select", "a", "textarea"):
                line += " %s=%s" % (attribute, child.getAttribute(attribute))
        text = text_of(child)
        if text:
            line += "=" + text
        out.append("  " * depth + line)
        walk(child, depth + 1, out)


def main():
    try:
        document = xml.dom.minidom.parse(sys.argv[1])
    except Exception as error:  # the parser's own message
        print("error: %s" % error)
        return 1
    out = []
    root = document.documentElement
    out.append(root.tagName + ("#" + root.getAttribute("id") if root.getAttribute("id") else ""))
    walk(root, 1, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
