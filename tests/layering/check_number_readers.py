#!/usr/bin/python3
"""Checks that no source outside the tests reads numbers with a reader of the
C library that follows the process's locale.

    check_number_readers.py SOURCE_DIR [--self-test]

Under a locale whose decimal point is a comma, strtod, strtof, strtold,
atof, wcstod, wcstof, std::stod and std::stof read "3.14" as 3. The system
reads numbers with its own locale-free readers (kvstg_strtod_imp,
kvstg_atof_imp, std::from_chars, or strtod_l given the C locale), so any of
those names in a source of the tree is refused: each is printed as
"FILE:LINE: NAME" and the exit status is 1 (0 when there is none). Comments
and string literals are not read. Test code may use them: files named
*_test.*, *_testing.*, *fixture*, files in a folder named testing, and the
folders tests/, bench/ and fuzz/ at the top. Build folders (any folder
holding a CMakeCache.txt) and hidden folders are left out.

--self-test plants readers and allowed forms into sources of the tree as
read and checks that each is judged as it must be: a planted reader is
refused and named, and the sources it is planted in are among those read.
"""
import os
import re
import sys

READERS = ("strtod", "strtof", "strtold", "atof", "wcstod", "wcstof", "stod", "stof")
# A reader's name as a word: not a member (".name", "->name"), not part of a
# longer name (strtod_l, kvstg_atof_imp), with or without its namespace.
READER = re.compile(r"(?<![\w.>$])(?:std\s*::\s*|::\s*)?(%s)\b" % "|".join(READERS))
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
TEST_FILE = re.compile(r"(_test\.[^/]*$|_testing\.[^/]*$|fixture[^/]*$|(^|/)testing/)")
TEST_TOPS = {"tests", "bench", "fuzz"}
# Comments, string and character literals (raw strings first), which the
# check blanks before it reads a source; newlines are kept so that lines
# stay where they were.
LITERALS = re.compile(
    r'R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)"'
    r"|//[^\n]*"
    r"|/\*.*?\*/"
    r'|"(?:\\.|[^"\\\n])*"'
    r"|'(?:\\.|[^'\\\n])*'",
    re.S,
)


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def code_of(text):
    """The text with its comments and literals blanked."""
    return LITERALS.sub(blank, text)


def is_test(rel):
    return rel.split("/")[0] in TEST_TOPS or bool(TEST_FILE.search(rel))


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(
            d for d in dirnames
            if not d.startswith(".") and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt")))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def readers_in(text):
    """(line, name) of each reader in a source's text."""
    code = code_of(text)
    return [(code.count("\n", 0, m.start()) + 1, m.group(1)) for m in READER.finditer(code)]


def readers_of(root, rel, planted=""):
    """(file, line, name) of each reader in one source outside the tests,
    with planted text appended to it as read."""
    if is_test(rel):
        return []
    text = ""
    path = os.path.join(root, rel)
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    if planted:
        text += "\n" + planted
    return [(rel, line, name) for line, name in readers_in(text)]


def violations(root):
    """(file, line, name) of each reader outside the tests."""
    found = []
    for rel in sources(root):
        found.extend(readers_of(root, rel))
    return found


def self_test(root):
    """Plants readers and allowed forms; false when one is judged wrongly."""
    refused = {
        "engine/data/retrieve/rpfetch.cpp": "double d = std::strtod(text, nullptr);",
        "tools/kvinput/main.cpp": "wait = atof(argv[2]);",
        "platform/com/variant.cpp": "float f = ::strtof(s, &end);",
        "base/strings/kvstgstr.h": "inline double f(const std::string& s) { return std::stof(s); }",
        "vm/new_reader.cpp": "x = wcstod(w, nullptr) + std :: stod(s) + strtold(t, 0);",
    }
    allowed = {
        "base/strings/kvstgstr.cpp": "v = strtod_l(s, &end, c_locale()); w = kvstg_atof_imp(u);",
        "odbc/conn/exec.cpp": '// strtod would follow the locale\nconst char* n = "atof(";\n/* std::stod */',
        "engine/data/retrieve/rpfetch_test.cpp": "double d = std::strtod(text, nullptr);",
        "engine/web/testing/helper.cpp": "double d = atof(text);",
        "tests/apps/main.cpp": "double d = std::stod(text);",
        "vm/values/ot_testing.cpp": "double d = std::stod(text);",
        "richtext/rtfile.cpp": "r.atof(x); p->strtod(y); my_stod(z);",
        "payment/raw.cpp": 'auto s = R"x(strtod("1.5"))x";',
    }
    ok = True
    walked = set(sources(root))
    for rel, text in list(refused.items()) + list(allowed.items()):
        if os.path.exists(os.path.join(root, rel)) and rel not in walked:
            print("self-test: %s is not among the sources the check reads" % rel)
            ok = False
    for rel, text in refused.items():
        before = set(readers_of(root, rel))
        got = [v for v in readers_of(root, rel, text) if v not in before]
        wanted = len(READER.findall(code_of(text)))
        if len(got) != wanted:
            print("self-test: %s planted %r: %d refused, %d expected" % (rel, text, len(got), wanted))
            ok = False
    for rel, text in allowed.items():
        before = set(readers_of(root, rel))
        got = [v for v in readers_of(root, rel, text) if v not in before]
        if got:
            print("self-test: %s planted %r: refused %s" % (rel, text, got))
            ok = False
    if ok:
        print("self-test: every planted reader refused and named, every allowed form let through")
    return ok


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root = argv[1]
    if "--self-test" in argv[2:]:
        return 0 if self_test(root) else 1
    found = violations(root)
    for rel, line, name in found:
        print("%s:%d: %s reads numbers by the process's locale; use kvstg_strtod_imp, std::from_chars or "
              "strtod_l with the C locale" % (rel, line, name))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
