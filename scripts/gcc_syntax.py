#!/usr/bin/python3
"""Compiles every test source once with GCC, syntax only and without the tests'
precompiled header, so that a source that does not include what it uses fails
here as it would fail a plain build with GCC.

    gcc_syntax.py BUILD [--self-test]

BUILD is a configured build folder whose compile_commands.json lists the test
sources compiled with the precompiled header (cmake/KvTestPrograms.cmake makes
it for clang only, and it brings in the test framework and the common
standard headers, so clang alone never sees such a source). Sources that the
build writes itself are left out, so that the check may run before the
build. Each is checked with its own include folders, definitions and language
standard, warnings off; KV_JOBS checks run at once (every core), KV_GCC_CXX
names the compiler (g++). The report, also kept in BUILD/gcc-syntax.txt, names each source that
failed with the compiler's first lines. Exit 0 when every source compiles, 1
otherwise.

--self-test checks the check: a planted source that uses std::memcpy without
<cstring> must fail and be named, its neighbour that includes it must pass,
and a source in the build folder is not checked.
"""
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

# The marker of a command that takes the precompiled header: CMake's header
# of a target's precompiled header.
PCH_MARK = "cmake_pch.hxx"
# Options whose next word is their value, kept with it.
WITH_VALUE = {"-I", "-D", "-U", "-isystem", "-iquote", "-idirafter"}
# Options kept as they stand: what decides how the source reads.
PREFIXES = ("-I", "-D", "-U", "-isystem", "-iquote", "-idirafter", "-std=")
ERROR_LINES = 12


def checked_options(command):
    """The options of a compile command that a syntax-only check needs."""
    words = shlex.split(command)
    kept = []
    i = 1
    while i < len(words):
        word = words[i]
        if word in WITH_VALUE and i + 1 < len(words):
            kept += [word, words[i + 1]]
            i += 2
            continue
        if word.startswith(PREFIXES) or word == "-pthread":
            kept.append(word)
        i += 1
    return kept


def test_sources(build):
    """(source, folder, options) of every source compiled with the tests'
    precompiled header, each source and option set once."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    # Sources the build writes (compiled resources) are not the tree's own,
    # and do not exist before the build.
    generated = os.path.realpath(build) + os.sep
    seen = set()
    sources = []
    for e in entries:
        command = e.get("command") or " ".join(shlex.quote(a) for a in e.get("arguments", []))
        if PCH_MARK not in command or "-emit-pch" in command:
            continue
        if os.path.realpath(os.path.join(e["directory"], e["file"])).startswith(generated):
            continue
        options = checked_options(command)
        key = (e["file"], tuple(options))
        if key in seen:
            continue
        seen.add(key)
        sources.append((e["file"], e["directory"], options))
    return sources


def check_one(compiler, source, folder, options):
    run = subprocess.run([compiler, "-fsyntax-only", "-w", *options, source], cwd=folder, capture_output=True,
                         text=True)
    return source, run.returncode, run.stderr


def check(build, compiler, jobs):
    """The sources that failed, each with the compiler's first lines, and the
    number checked."""
    sources = test_sources(build)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, status, err in pool.map(lambda s: check_one(compiler, *s), sources):
            if status != 0:
                failed.append((source, "\n".join(err.splitlines()[:ERROR_LINES])))
    return sorted(failed), len(sources)


def report(failed, count, compiler):
    if not count:
        return "gcc-syntax: no source of this build takes the tests' precompiled header: its build checks them all\n"
    if not failed:
        return "gcc-syntax: the %d test sources compile with %s without the precompiled header\n" % (count, compiler)
    lines = ["gcc-syntax: %d of %d test sources do not compile with %s without the precompiled header"
             " (each must include what it uses):" % (len(failed), count, compiler)]
    lines += ["  " + source for source, _ in failed]
    for source, err in failed:
        lines += ["", source + ":", err]
    return "\n".join(lines) + "\n"


def self_test(compiler):
    folder = tempfile.mkdtemp(prefix="kv_gcc_syntax_")
    try:
        body = "void copy(char* to, const char* from) { std::memcpy(to, from, 4); }\n"
        build = os.path.join(folder, "build")
        os.makedirs(build)
        planted = os.path.join(folder, "planted_test.cpp")
        whole = os.path.join(folder, "whole_test.cpp")
        written = os.path.join(build, "written_res.cpp")  # a source the build writes: not checked
        for path, first in ((planted, "#include <string>\n"), (whole, "#include <cstring>\n"), (written, "")):
            with open(path, "w") as f:
                f.write(first + body)
        pch = "-Xclang -include-pch -Xclang %s/%s.pch -Xclang -include -Xclang %s/%s" % ((build, PCH_MARK) * 2)
        command = "clang++ -I%s -DKV_MARK=\\\"x\\\" -std=c++20 -pthread %s -o x.o -c %s"
        entries = [{"directory": build, "file": s, "command": command % (folder, pch, s)}
                   for s in (planted, whole, written)]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(entries, f)
        failed, count = check(build, compiler, 2)
        text = report(failed, count, compiler)
        ok = count == 2 and [s for s, _ in failed] == [planted] and "memcpy" in failed[0][1] and planted in text
        print(text, end="")
        print("self-test:", "the planted source fails and is named" if ok else "FAILED")
        return 0 if ok else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = [a for a in sys.argv[1:] if a != "--self-test"]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    compiler = os.environ.get("KV_GCC_CXX", "g++")
    if not shutil.which(compiler):
        print("gcc-syntax: no %s to check the test sources with (scripts/setup.sh installs it)" % compiler,
              file=sys.stderr)
        return 1
    if "--self-test" in sys.argv:
        return self_test(compiler)
    build = args[0]
    jobs = int(os.environ.get("KV_JOBS") or os.cpu_count() or 1)
    failed, count = check(build, compiler, jobs)
    text = report(failed, count, compiler)
    with open(os.path.join(build, "gcc-syntax.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    sys.stdout.write(text)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
