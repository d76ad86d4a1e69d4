#!/usr/bin/env python3
"""Reads style sheet files with a CSS parser and prints their rules.

Each file is parsed as a whole style sheet, the files one after the other.
One line per rule, in order: its selectors as the parser reads them
(blanks around "," dropped), "{", then each declaration as "name:value;"
and "}". Anything the parser takes for an error (a bad token, a rule that
is not a style rule, a declaration it cannot read) prints "error FILE:
MESSAGE" and the exit code is 1.

Usage: css_rules.py FILE...
"""
import sys

import tinycss2


def text(tokens):
    return tinycss2.serialize(tokens).strip()


def bad(tokens):
    """The message of the first error token among the tokens, or None."""
    for t in tokens:
        if t.type == "error":
            return t.message
        inner = getattr(t, "content", None) or getattr(t, "arguments", None)
        if isinstance(inner, list) and bad(inner):
            return bad(inner)
    return None


def main(files):
    failed = False

    def error(name, message):
        nonlocal failed
        failed = True
        print("error %s: %s" % (name, message))

    for name in files:
        with open(name, "rb") as f:
            rules, _ = tinycss2.parse_stylesheet_bytes(f.read(), skip_comments=True, skip_whitespace=True)
        for rule in rules:
            if rule.type == "error":
                error(name, rule.message)
                continue
            if rule.type != "qualified-rule":
                error(name, "a %s where a style rule belongs" % rule.type)
                continue
            if bad(rule.prelude):
                error(name, bad(rule.prelude))
            selectors = ",".join(part.strip() for part in text(rule.prelude).split(","))
            line = selectors + "{"
            for d in tinycss2.parse_declaration_list(rule.content, skip_comments=True, skip_whitespace=True):
                if d.type != "declaration":
                    error(name, getattr(d, "message", d.type))
                    continue
                if bad(d.value):
                    error(name, bad(d.value))
                line += "%s:%s;" % (d.lower_name, text(d.value))
            print(line + "}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
