#!/usr/bin/env python3
"""Reads an XHTML page with an XML parser and prints its outline.

A page that is not well-formed XML prints "error: " and the parser's message
and the exit code is 1. Otherwise one line per element that has an id, a
class or text of its own, in document order, indented by depth:
"tag#id.class=text" (text with blanks folded; the style element prints its
rules one a line after "css:"), plus "name=..."/"value=..." attributes of
form controls.

With --scripts it prints instead the page's scripts in document order, as
a browser runs them (an element with a src attribute prints "// src=URL"),
each followed by a line feed, and last "var PAGE_CONTROLS = [...];": the
page's input, select and textarea elements with their attributes, so that a
test can fire their event handlers.

Usage: xhtml_outline.py [--scripts] FILE
"""
import json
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


def scripts(document):
    out = []
    for script in document.getElementsByTagName("script"):
        if script.getAttribute("src"):
            out.append("// src=" + script.getAttribute("src") + "\n")
        out.append("".join(c.data for c in script.childNodes
                           if c.nodeType in (c.TEXT_NODE, c.CDATA_SECTION_NODE)) + "\n")
    controls = []
    for element in document.getElementsByTagName("*"):
        if element.tagName in ("input", "select", "textarea"):
            control = {"tag": element.tagName}
            control.update({k: v for k, v in element.attributes.items()})
            controls.append(control)
    sys.stdout.write("".join(out))
    sys.stdout.write("var PAGE_CONTROLS = " + json.dumps(controls) + ";\n")


def main():
    arguments = [a for a in sys.argv[1:] if a != "--scripts"]
    try:
        document = xml.dom.minidom.parse(arguments[0])
    except Exception as error:  # the parser's own message
        print("error: %s" % error)
        return 1
    if "--scripts" in sys.argv[1:]:
        scripts(document)
        return 0
    out = []
    root = document.documentElement
    out.append(root.tagName + ("#" + root.getAttribute("id") if root.getAttribute("id") else ""))
    walk(root, 1, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
