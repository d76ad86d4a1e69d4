#!/usr/bin/python3
"""Checks the dynamic symbol table of a library against a list of names.

    check_exports.py LIBRARY NAMES_FILE

Every name of the list must be a defined dynamic symbol of the library; a
name marked "pending" must not be one yet. Lines starting with "#" and
blank lines are skipped. Exit 0 when the table agrees, 1 otherwise.
"""
import subprocess
import sys


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def main():
    library, names_file = sys.argv[1], sys.argv[2]
    have = exported(library)
    missing, early = [], []
    for line in open(names_file, encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("pending "):
            name = line.split()[1]
            if name in have:
                early.append(name)
        elif line not in have:
            missing.append(line)
    for name in missing:
        print("not exported:", name)
    for name in early:
        print("exported, but still marked pending:", name)
    return 1 if missing or early else 0


if __name__ == "__main__":
    sys.exit(main())
