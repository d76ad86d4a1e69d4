#!/usr/bin/python3
"""Checks that no library includes the headers of a library it does not link,
and that the engine's folders include no folder above them.

    check_includes.py SOURCE_DIR LAYERS_FILE [--self-test]

LAYERS_FILE is BUILD/include-layers.txt (cmake/KvIncludeLayers.cmake): each
target, the top folders of everything it links, and its sources. A source of
a library's folder may include a project header only from its own layer or
one below it (platform/ below base/, both below every other library), or
from a folder that every target compiling it links: so a library's source
reaches another library only through base/ (the contracts between
libraries, base/contracts/, among it), while a test may include the headers
of the libraries it links, and of those it loads (add_dependencies) that lie
not above its own layer. A header, or a
source that no target compiles, is held to its library's own folders.
Within the engine, a folder's sources (not its tests) include no folder that
lies above it in ENGINE_ORDER.
Exit 0 when every include keeps to that, 1 otherwise (each offending include
printed).

--self-test plants includes into the tree as read and checks that each is
judged as it must be: the check fails on a planted include.
"""
import os
import re
import sys

# A library's folder and the shared library whose links its headers keep to.
LIBRARIES = {
    "base": "kvshared",
    "vm": "kvvm",
    "engine": "kvpane",
    "odbc": "kvodb120",
    "richtext": "kvrichtext",
    "payment": "tillbridge",
    "platform": "kvplatform",
}
# The layers below each library's folder: every library lies over kvshared
# and kvplatform, kvshared over kvplatform; including a lower layer's header
# is always allowed.
BELOW = {"platform": set(), "base": {"platform"}}
for folder in LIBRARIES:
    BELOW.setdefault(folder, {"base", "platform"})
# The order of the engine's first-level folders, lowest first: a folder's
# sources include no folder of a higher entry (folders that shared an entry
# would still include each other; none do).
ENGINE_ORDER = [
    {"syntax"},
    {"graph"},
    {"definition"},
    {"expr"},
    {"binary"},
    {"data"},
    {"instance"},
    {"web"},
    {"saveas"},
    {"control"},
    {"styles"},
    {"dialogs"},
    {"xhtml"},
    {"api"},
    {"hostbuild"},
]
# The headers directly in engine/ that every folder may include: the export
# macros and the build's variant. Any other header lives in a folder of the
# order.
ENGINE_ROOT = {"export.h", "buildvariant.h"}
TEST_FILE = re.compile(r"(_test\.cpp$|_testing\.h$|/testing/|fixture)")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def above(folder, top):
    """Whether the library folder lies above the layer of top."""
    return folder in BELOW and top in BELOW and len(BELOW[folder]) > len(BELOW[top])


def read_layers(path):
    """{target: (linked folders, loaded folders, sources)}"""
    layers = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            target, linked, loaded, sources = line.split("\t")
            layers[target] = (set(filter(None, linked.split(";"))), set(filter(None, loaded.split(";"))),
                              [s for s in sources.split(";") if s])
    return layers


def allowed_folders(layers):
    """The folders each compiled source may include, and each library's own."""
    by_source = {}
    for target, (linked, loaded, sources) in layers.items():
        for source in sources:
            top = source.split("/")[0]
            # What a test loads counts as linked unless it lies above the test's own layer.
            own = linked | {top} | BELOW.get(top, set()) | {f for f in loaded if not above(f, top)}
            by_source[source] = by_source[source] & own if source in by_source else set(own)
    by_library = {}
    for folder, library in LIBRARIES.items():
        if library not in layers:
            raise SystemExit("no target %s in the layers file" % library)
        by_library[folder] = layers[library][0] | {folder} | BELOW[folder]
    return by_source, by_library


def library_files(root):
    for folder in LIBRARIES:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def violations(root, by_source, by_library, planted=None):
    """(file, included header) pairs outside the folders the file may include.
    planted: {file: [header]} added to the files as read."""
    found = []
    planted = planted or {}
    for rel in library_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        includes = INCLUDE.findall(text) + planted.get(rel, [])
        allowed = by_source.get(rel, by_library[rel.split("/")[0]])
        for header in includes:
            top = header.split("/")[0]
            if "/" in header and top in LIBRARIES and top not in allowed:
                found.append((rel, header, "of a library it does not link"))
            elif rel.startswith("engine/") and header.startswith("engine/") and not TEST_FILE.search(rel):
                why = folder_order(rel.split("/"), header.split("/"))
                if why:
                    found.append((rel, header, why))
    return found


def folder_order(source, header):
    """Why the engine source may not include the engine header, or None."""
    if len(header) == 2 and header[1] not in ENGINE_ROOT and len(source) >= 3:
        return "engine/%s has no place in the engine's folder order" % header[1]
    if len(source) < 3 or len(header) < 3 or source[1] == header[1]:
        return None
    layer = {folder: i for i, entry in enumerate(ENGINE_ORDER) for folder in entry}
    for folder in (source[1], header[1]):
        if folder not in layer:
            return "engine/%s has no place in the engine's folder order" % folder
    if layer[header[1]] > layer[source[1]]:
        return "a folder above engine/%s in the engine's folder order" % source[1]
    return None


# Planted includes and whether the check must refuse them.
PLANTED = [
    # The engine's library sources reach the virtual machine through the contracts only.
    ("engine/graph/bgrdata.cpp", "vm/objmgr/obobject.h", True),
    ("engine/graph/bgrdata.cpp", "base/contracts/session.h", False),
    # ...and the virtual machine's headers the engine's through them.
    ("vm/window/fnowner.h", "engine/graph/bgrgraph.h", True),
    ("vm/window/fnowner.h", "base/contracts/bgr_records.h", False),
    # A lower layer includes no higher one.
    ("base/print/jobs.cpp", "engine/api/rpresultset.h", True),
    ("platform/gdi/dc.cpp", "base/contracts/values.h", True),
    ("odbc/sync/sync.cpp", "vm/values/ottools.h", True),
    # A test includes the headers of the libraries it links, and no others.
    ("engine/styles/ole/rpolevm_test.cpp", "vm/objmgr/obobject.h", False),
    ("engine/graph/bgrvalue_test.cpp", "vm/objmgr/obobject.h", True),
    # What a test loads counts as linked, unless the library lies above the test's own.
    ("richtext/rtcpresentation_test.cpp", "engine/definition/rpobject.h", False),
    ("base/print/jobs_shipped_test.cpp", "engine/definition/rprecords.h", True),
    # The engine's folders keep their order; their tests link what they exercise.
    ("engine/graph/bgrdata.cpp", "engine/hostbuild/rpinkhost.h", True),
    ("engine/saveas/rprenderer.cpp", "engine/xhtml/rpxhtmlsave.h", True),
    ("engine/graph/bgrfile.cpp", "engine/saveas/rpimportdata.h", True),
    ("engine/graph/bgrobject.cpp", "engine/definition/rpsyntax.h", True),
    ("engine/graph/bgrobject.cpp", "engine/syntax/syntaxtext.h", False),
    ("engine/graph/bgrobject.cpp", "engine/syntaxtext.h", True),
    ("engine/graph/bgrobject.cpp", "engine/export.h", False),
    ("engine/control/rpctrlmouse.cpp", "engine/api/rpinfosession.h", True),
    ("engine/styles/crosstab/rpxtdef.cpp", "engine/api/rpinfosession.h", True),
    ("engine/styles/crosstab/rpxtdef.cpp", "engine/definition/info/rpinforecords.h", False),
    ("engine/api/rpinfocheck.cpp", "engine/dialogs/rpdialogs.h", False),
    ("engine/xhtml/rpxhtmlsave.cpp", "engine/api/rpflat.h", True),
    ("engine/instance/rpeditor.cpp", "engine/control/rppaint.h", True),
    ("engine/instance/rpeditor.cpp", "engine/definition/rppaintcontext.h", False),
    ("engine/data/rpfilter.cpp", "engine/styles/crosstab/rpxtdef.h", True),
    ("engine/web/rphtmlcolumns.cpp", "engine/saveas/rprenderer.h", True),
    ("engine/saveas/rprenderer.cpp", "engine/web/rphtmlsave.h", False),
    ("engine/saveas/wmf/rpmetafile.cpp", "engine/control/rppaint.h", True),
    ("engine/styles/crosstab/rpxtdef.cpp", "engine/control/rppaint.h", False),
    ("engine/definition/info/rpinfo.cpp", "engine/instance/rpinstance.h", True),
    ("engine/data/retrieve/rpfetch.cpp", "engine/instance/rpserviceif.h", True),
    ("engine/expr/rpattr.cpp", "engine/instance/rpctrlif.h", True),
    ("engine/instance/rpnames.cpp", "engine/data/retrieve/rpfetch.h", False),
    ("engine/data/retrieve/rpfetch.cpp", "engine/definition/rplive.h", False),
    ("engine/definition/storage/rpreportfile.cpp", "engine/data/retrieve/rpstatement.h", True),
    ("engine/definition/rprecords.h", "engine/data/retrieve/rpfetch.h", True),
    ("engine/expr/util/rphittest.cpp", "engine/data/rpgroup.h", True),
    ("engine/expr/util/rphittest.cpp", "engine/definition/rpgrouprecords.h", False),
    ("engine/data/update/rpoleitem.cpp", "engine/definition/table/rpdatatable.h", False),
    ("engine/definition/rprequest.cpp", "engine/expr/rpexpr.h", True),
    ("engine/definition/table/rpbuffer.cpp", "engine/expr/util/rplayout.h", True),
    ("engine/expr/util/rplayout.cpp", "engine/definition/util/rpinstservices.h", False),
    ("engine/definition/rpservices.cpp", "engine/binary/rpbin.h", True),
    ("engine/expr/rpexprcompile.cpp", "engine/binary/rpbinform.h", True),
    ("engine/binary/rpbinexpr.cpp", "engine/expr/rpexpr.h", False),
    ("engine/binary/rpbin.cpp", "engine/data/rpgroup.h", True),
    ("engine/data/source/rptablebin.cpp", "engine/binary/rpbinform.h", False),
    ("engine/control/rpctrlwnd.cpp", "engine/styles/rpviewport3d.h", True),
    ("engine/control/rpctrlwnd.cpp", "engine/dialogs/rpdialogs.h", True),
    ("engine/styles/crosstab/rpxtdef.cpp", "engine/dialogs/rpdialogs.h", True),
    ("engine/dialogs/rpxtabdlg.cpp", "engine/styles/crosstab/rpxtdef.h", False),
    ("engine/dialogs/rpxtabdlg.cpp", "engine/xhtml/rpxhtmlsave.h", True),
    ("engine/saveas/rpgraphimport.cpp", "engine/graph/bgrgraph.h", False),
    ("engine/xhtml/rpxhtmlsave.cpp", "engine/saveas/rprenderer.h", False),
    ("engine/hostbuild/graphfuncs.cpp", "engine/graph/bgrgraph.h", False),
    ("engine/graph/bgrvalue_test.cpp", "engine/hostbuild/rpinkhost.h", False),
]


def self_test(root, by_source, by_library):
    for rel, _, _ in PLANTED:
        if not os.path.exists(os.path.join(root, rel)):
            print("planted into a file that is gone:", rel)
            return 1
    failures = 0
    before = set(violations(root, by_source, by_library))
    for rel, header, refused in PLANTED:
        after = set(violations(root, by_source, by_library, {rel: [header]}))
        judged = any(v[:2] == (rel, header) for v in after - before)
        if judged != refused:
            failures += 1
            print("%s including %s: %s, must be %s" % (rel, header, "refused" if judged else "let through",
                                                      "refused" if refused else "let through"))
    return 1 if failures else 0


def main():
    root, layers_file = sys.argv[1], sys.argv[2]
    by_source, by_library = allowed_folders(read_layers(layers_file))
    if "--self-test" in sys.argv[3:]:
        return self_test(root, by_source, by_library)
    found = violations(root, by_source, by_library)
    for rel, header, why in found:
        print("%s includes %s, %s" % (rel, header, why))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
