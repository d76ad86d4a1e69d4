"""End-to-end checks of the orders application.

Runs the application through its run script (examples/orders-app/run_app.sh:
a scratch folder made afresh, the ODBC drivers registered for the run only,
the database made from the data script) and checks with independent
readers: Python's csv module and openpyxl for the saved files, sqlite3 (or
psql, or the mariadb client) for the database, the data script loaded into an
in-memory SQLite database for the rows as they were before the update. The
failures run the executable directly on a database prepared here.

Settings come from the environment: KV_ORDERS_BIN (the programs' folder),
KV_ORDERS_EXAMPLE (examples/orders), KV_ORDERS_APP (examples/orders-app),
KV_ORDERS_SCRATCH (a folder of the test's own) and, for the server runs,
KV_PG_STATE or KV_MARIA_STATE (the server fixture's state file).
Usage: check_app.py sqlite|postgres|mariadb
"""
import csv
import decimal
import fcntl
import itertools
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import sys
import unittest

try:
    import openpyxl
    from PIL import Image, ImageDraw
except ImportError:
    # The system's Python has the Debian package when the one on the path
    # lacks it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "orders"))
import check_orders as orders  # noqa: E402  the example's readers of the database and the data script

BIN = os.environ["KV_ORDERS_BIN"]
APP = os.environ["KV_ORDERS_APP"]
EXAMPLE = os.environ["KV_ORDERS_EXAMPLE"]
SCRATCH = os.environ["KV_ORDERS_SCRATCH"]
HEADER = ["order_id", "cust_id", "name", "city", "ordered", "item", "qty", "price", "note"]
# The sanitizer build checks the application for leaks; the font libraries'
# caches, kept for the life of the process, are not counted (full stacks, so
# that the suppressions find them).
ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0",
           LSAN_OPTIONS="suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "font_caches.supp"))


def run_app(scratch, connect="", definition=None):
    return subprocess.run(["bash", os.path.join(APP, "run_app.sh"), BIN, scratch, connect]
                          + ([definition] if definition else []),
                          capture_output=True, text=True, timeout=600, env=ENV)


def saved_row(fields):
    order_id, cust_id, name, city, ordered, item, qty, price, note = fields
    return orders.saved_row([order_id, cust_id, name, city, ordered, item, qty, price, note, "0"])[:-1]


def expected_row(row):
    return orders.expected_row(row)[:-1]


def amount_text(value):
    """A money value as the report's "#,##0.00" shows it."""
    return "{:,.2f}".format(value.quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_UP))


def group_totals(rows, customer, amount):
    """The customers' totals in the order of the rows (the report's groups)."""
    totals = []
    for row in rows:
        if not totals or totals[-1][0] != customer(row):
            totals.append([customer(row), decimal.Decimal(0)])
        totals[-1][1] += amount(row)
    return [t for _, t in totals]


class OrdersApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = os.path.join(SCRATCH, orders.MODE)
        cls.app = run_app(cls.scratch, orders.connection_string())
        if cls.app.returncode != 0:
            raise AssertionError("the application failed (%d):\n%s\n%s"
                                 % (cls.app.returncode, cls.app.stdout, cls.app.stderr))
        cls.csv = orders.read_saved(os.path.join(cls.scratch, "out", "orders.csv"), "excel")
        cls.db = orders.Database(cls.scratch)
        before = orders.script_database()
        cls.original_orders = [orders.normal_order(r) for r in before.execute(orders.ORDERS)]
        retrieved = before.execute(orders.SELECT).fetchall()
        cls.changed, cls.deleted = retrieved[0][0], retrieved[1][0]
        cls.inserted = max(r[0] for r in retrieved) + 1

    def test_steps_and_exit_status(self):
        out = self.app.stdout
        for step in ("step: created the database", "step: connected to ODBC", "step: retrieved: 267 rows",
                     "step: changed note and price of order %d" % self.changed,
                     "step: deleted order %d" % self.deleted, "step: inserted order %d" % self.inserted,
                     "step: updated in one transaction", "step: retrieved after the update: 267 rows",
                     "step: saved " + os.path.join(self.scratch, "out", "orders.csv"),
                     "step: saved " + os.path.join(self.scratch, "out", "orders.xlsx"),
                     "step: placed the grand total",
                     "step: printed to the default printer", "step: disconnected",
                     "step: printed a picture of the window", "exit: 0"):
            self.assertIn(step, out)
        self.assertFalse(os.path.exists(os.path.join(self.scratch, "orders_app.ini")), "the settings stay behind")

    def test_database_holds_exactly_the_changes(self):
        expected = {r[0]: r for r in self.original_orders}
        old = expected[self.changed]
        expected[self.changed] = old[:5] + (orders.PRICE, orders.NOTE)
        del expected[self.deleted]
        expected[self.inserted] = (self.inserted, old[1], old[2], orders.NEW_ITEM, orders.NEW_QTY, orders.NEW_PRICE,
                                   None)
        actual = [orders.normal_order(r) for r in self.db.query(orders.ORDERS)]
        self.assertEqual(actual, [expected[k] for k in sorted(expected)])

    def test_saved_files_hold_the_rows_of_a_direct_query(self):
        expected = [expected_row(r) for r in self.db.query(orders.SELECT)]
        self.assertEqual(self.csv[0], HEADER)
        self.assertEqual([saved_row(r) for r in self.csv[1:]], expected)
        names = {r[2] for r in self.csv[1:]}
        self.assertTrue({"Bj\u00f8rn O'Neill", "\u0141ukasz Eriksen", "Nuno \u0160imi\u0107"} <= names, names)
        sheet = openpyxl.load_workbook(os.path.join(self.scratch, "out", "orders.xlsx")).active
        rows = [[c.value for c in r] for r in sheet.iter_rows()]
        self.assertEqual(rows[0], HEADER)
        self.assertEqual(len(rows) - 1, len(expected))
        for got, want in zip(rows[1:], expected):
            order_id, cust_id, name, city, ordered, item, qty, price, note = got
            self.assertEqual((int(order_id), int(cust_id), name, city or "", item, int(qty), orders.money(price),
                              note or ""),
                             want[:4] + want[5:])
        # The workbook holds the rows (a saved workbook has no computed
        # fields): the groups' totals taken from them are the ones the
        # report computes and prints in its group trailers.
        self.assertEqual([amount_text(t) for t in group_totals(rows[1:], lambda r: r[1],
                                                               lambda r: int(r[6]) * orders.money(r[7]))],
                         printed_totals(self.scratch)[:-1])


    def test_printed_file_shows_the_report(self):
        text = printed_text(self.scratch)
        lines = [l.split() for l in text.splitlines() if l.strip()]
        # Every page starts with the header band's texts in the columns'
        # order; each retrieved row prints its order number, customer, item
        # and amount.
        self.assertEqual(lines[0], ["Order", "Customer", "Item", "Amount"])
        printed = [(decimal.Decimal(l[-1].replace(",", "")), int(l[0])) for l in lines
                   if len(l) > 2 and l[0].isdigit() and AMOUNT.fullmatch(l[-1])]
        rows = self.db.query(orders.SELECT)
        self.assertEqual(printed, [(int(r[6]) * orders.money(r[7]), int(r[0])) for r in rows])
        for r in rows[:40]:
            self.assertIn(r[2], text)
        self.assertIn("\u0141ukasz Eriksen", text)
        # Each customer's trailer shows the group's total, the summary the
        # grand total, in the computed fields' format "#,##0.00".
        amounts = [int(r[6]) * orders.money(r[7]) for r in rows]
        expected = [amount_text(t) for t in group_totals(rows, lambda r: r[1], lambda r: int(r[6]) * orders.money(r[7]))]
        expected.append(amount_text(sum(amounts)))
        self.assertEqual(printed_totals(self.scratch), expected)
        self.assertEqual(expected[-1], "366,224.67")
        self.assertIn("Total", text)

    def test_window_picture_shows_the_header_and_the_first_rows(self):
        """The window's picture against a reference drawn from the report
        definition's geometry: ink (dark pixels) only inside the boxes of
        the header texts and of the cells, each box inked where its
        alignment puts its text. A failure keeps the reference and the differing pixels beside the
        picture."""
        path = os.path.join(self.scratch, "out", "window.png")
        self.assertTrue(os.path.exists(path), "no window picture")
        picture = Image.open(path).convert("L")
        width, height = picture.size
        groups = [len(list(g)) for _, g in itertools.groupby(self.db.query(orders.SELECT), lambda r: r[1])]
        header, rows, last = window_reference(os.path.join(EXAMPLE, "orders.krs"), picture.size, groups)
        self.assertGreaterEqual(len(rows), 5, "fewer than five rows show in a %dx%d window" % picture.size)
        boxes = header + [cell for row in rows for cell in row]
        pixels = picture.load()
        reference = Image.new("RGB", picture.size, "white")
        draw = ImageDraw.Draw(reference)
        for left, top, right, bottom, _ in boxes:
            draw.rectangle([left, top, right - 1, bottom - 1], fill=(200, 220, 255))
        allowed = reference.load()
        stray = [(x, y) for y in range(min(last, height)) for x in range(width)
                 if pixels[x, y] < 128 and allowed[x, y] == (255, 255, 255)]
        problems = []
        if stray:
            problems.append("%d dark pixels outside every box, the first at %r" % (len(stray), stray[0]))

        def inked(left, top, right, bottom):
            return any(pixels[x, y] < 128 for y in range(top, min(bottom, height)) for x in range(left, min(right, width)))

        for left, top, right, bottom, alignment in boxes:
            quarter = max((right - left) // 4, 1)
            # Right-aligned text ends in the box's last quarter, left-aligned
            # text starts in its first.
            edge = (right - quarter, top, right, bottom) if alignment == 1 else (left, top, left + quarter, bottom)
            if not inked(*edge):
                problems.append("no ink at the %s edge of the box %r" % ("right" if alignment == 1 else "left",
                                                                         (left, top, right, bottom)))
        if problems:
            stem = os.path.join(self.scratch, "out", "window")
            reference.save(stem + "-expected.png")
            diff = reference.copy()
            for x, y in stray:
                diff.putpixel((x, y), (255, 0, 0))
            diff.save(stem + "-diff.png")
            self.fail("; ".join(problems[:5]) + " (see %s-expected.png, %s-diff.png)" % (stem, stem))


def printed_text(scratch):
    pdf = os.path.join(scratch, "out", "orders.pdf")
    return subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout


AMOUNT = re.compile(r"\d{1,3}(,\d{3})*\.\d\d")


def printed_totals(scratch):
    """The amounts printed without a row: the group trailers' totals in
    order, then the summary's grand total (after its text "Total")."""
    totals = []
    for line in printed_text(scratch).splitlines():
        words = line.split()
        if words and AMOUNT.fullmatch(words[-1]) and words[:-1] in ([], ["Total"]):
            totals.append(words[-1])
    return totals


def definition_objects(path):
    """The objects of a report definition that have a box: kind, band, x, y,
    width, height, alignment (0 left, 1 right), in the file's order."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    objects = []
    for m in re.finditer(r"^(text|column|compute)\((.*)\)\s*$", text, re.M):
        attrs = dict(re.findall(r'([a-z.]+)="?([^" ]*)"?', m.group(2)))
        objects.append(dict(kind=m.group(1), band=attrs["band"], x=int(attrs["x"]), y=int(attrs["y"]),
                            width=int(attrs["width"]), height=int(attrs["height"]),
                            alignment=int(attrs.get("alignment", "0"))))
    return objects


def band_heights(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    heights = {band: int(h) for band, h in re.findall(r"^(header|detail)\(height=(\d+)\)", text, re.M)}
    group = re.search(r"^group\(level=1 header\.height=(\d+) trailer\.height=(\d+)", text, re.M)
    heights["group"], heights["trailer"] = int(group.group(1)), int(group.group(2))
    return heights


def window_reference(path, size, groups):
    """Where the window's picture may show ink, from the definition and the
    sizes of the customers' groups in the rows' order: the grid places the
    detail band's columns side by side in the order of their x, each at its
    width from x 2 with 2 pixels between them, and every other band's object
    in the column whose range holds its x. The report's header band comes
    first, then each customer's group header (empty), its detail rows and
    its trailer (its total). Gives the boxes of the header texts and, band
    by band, of the objects of the bands that show whole, each as (left,
    top, right, bottom, alignment), and the bottom of the last of them."""
    objects = definition_objects(path)
    heights = band_heights(path)
    columns = sorted((o for o in objects if o["band"] == "detail"), key=lambda o: o["x"])
    placed, x = [], 2
    for c in columns:
        placed.append((c, x))
        x += c["width"] + 2

    def column_of(o):
        for c, left in placed:
            if c["x"] <= o["x"] < c["x"] + c["width"]:
                return c, left
        raise AssertionError("an object outside every column: %r" % o)

    def boxes(band, top):
        found = []
        for o in objects:
            if o["band"] == band:
                c, left = column_of(o)
                found.append((left, top + o["y"], left + c["width"], top + o["y"] + o["height"], o["alignment"]))
        return found

    header = boxes("header", 0)
    bands, top = [], heights["header"]
    for count in groups:
        top += heights["group"]
        for band, height in [("detail", heights["detail"])] * count + [("trailer.1", heights["trailer"])]:
            if top + height > size[1]:
                return header, bands, top
            bands.append(boxes(band, top))
            top += height
    return header, bands, top


class Folders(unittest.TestCase):
    def test_a_scratch_folder_with_a_blank_and_a_quotation_mark_in_its_name(self):
        """The run script in a folder whose path holds a blank (the settings
        file's path reaches the application quoted, as the command line
        gives it) and a quotation mark (in the connection string's quoted
        value): the run does all its steps."""
        scratch = os.path.join(SCRATCH, "it's a folder")
        run = run_app(scratch)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("step: updated in one transaction", run.stdout)
        self.assertIn("step: saved " + os.path.join(scratch, "out", "orders.xlsx"), run.stdout)
        self.assertTrue(os.path.exists(os.path.join(scratch, "out", "window.png")))


class Failures(unittest.TestCase):
    """A failure runs the application's own error handling: its message in
    the log, the close code as the exit status, nothing half-written."""

    def run_exe(self, folder, dbparm, definition=None, env=None):
        settings = os.path.join(folder, "orders_app.ini")
        with open(settings, "w") as f:
            f.write("[database]\ndbms=ODBC\ndbparm=ConnectString='%s'\n[files]\nlog=%s\ndefinition=%s\ncsv=%s\nxlsx=%s\n"
                    % (dbparm, os.path.join(folder, "orders_app.log"), definition or os.path.join(EXAMPLE, "orders.krs"),
                       os.path.join(folder, "out", "orders.csv"), os.path.join(folder, "out", "orders.xlsx")))
        env = dict(ENV, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"), LD_LIBRARY_PATH=BIN, **(env or {}))
        run = subprocess.run([os.path.join(BIN, "orders_app.exe"), settings], env=env, capture_output=True, text=True,
                             timeout=300)
        with open(os.path.join(folder, "orders_app.log"), encoding="utf-8-sig") as f:
            return run.returncode, f.read()

    def folder(self, name):
        folder = os.path.join(SCRATCH, "failures", name)
        if os.path.exists(folder):
            shutil.rmtree(folder)
        os.makedirs(os.path.join(folder, "out"))
        driver = ""
        for d in ("/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib64/odbc", "/usr/lib/odbc"):
            if os.path.exists(os.path.join(d, "libsqlite3odbc.so")):
                driver = os.path.join(d, "libsqlite3odbc.so")
        self.assertTrue(driver, "the SQLite ODBC driver is not installed")
        with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
            f.write("[KvOrdersSQLite]\nDriver=%s\n" % driver)
        open(os.path.join(folder, "odbc.ini"), "w").close()
        return folder

    def test_a_definition_that_does_not_compile_logs_the_compilers_message_and_exits_3(self):
        """The run script with a copy of the definition whose keyword is
        misspelt: the log gives the compiler's line and column after its
        own words, the close code is 3 and nothing is saved."""
        folder = self.folder("misspelt")
        definition = os.path.join(folder, "misspelt.krs")
        with open(os.path.join(EXAMPLE, "orders.krs"), encoding="utf-8") as f:
            good = f.read()
        with open(definition, "w", encoding="utf-8") as f:
            f.write(good.replace(" retrieve=\"", " retreive=\"", 1))
        scratch = os.path.join(folder, "run")
        run = run_app(scratch, definition=definition)
        self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
        self.assertRegex(run.stdout, r"(?m)^step: the definition does not compile: Line \d+ +Column \d+: \S.*$")
        self.assertNotIn("created the report", run.stdout)
        self.assertEqual(os.listdir(os.path.join(scratch, "out")), [])

    def test_a_failed_connection_runs_the_error_event_and_exits_2(self):
        for name, dbparm, words in (
                ("no database", "DRIVER={KvOrdersSQLite};Database=/nonexistent/folder/orders.db", "connect failed"),
                ("no driver", "DRIVER={NoSuchDriver};Database=x.db", "NoSuchDriver")):
            with self.subTest(case=name):
                folder = self.folder(name.replace(" ", "_"))
                rc, log = self.run_exe(folder, dbparm)
                self.assertEqual(rc, 2, log)
                self.assertIn("database error: ", log)
                self.assertIn(words, log)
                self.assertNotIn("connected", log)
                self.assertEqual(os.listdir(os.path.join(folder, "out")), [])

    def test_a_failed_update_is_rolled_back_whole(self):
        # The new order's number is taken: its insert fails after the
        # change and the delete were sent.
        folder = self.folder("update")
        path = os.path.join(folder, "orders.db")
        db = sqlite3.connect(path)
        with open(os.path.join(EXAMPLE, "orders.sql"), encoding="utf-8") as f:
            db.executescript(f.read())
        db.execute("INSERT INTO orders VALUES (301, 1, '2026-01-01', 'Taken', 1, 1.00, NULL)")
        db.commit()
        before = db.execute(orders.ORDERS).fetchall()
        db.close()
        rc, log = self.run_exe(folder, "DRIVER={KvOrdersSQLite};Database=" + path)
        self.assertEqual(rc, 6, log)
        self.assertIn("UNIQUE constraint failed", log)
        self.assertIn("the update failed and was rolled back", log)
        db = sqlite3.connect(path)
        self.assertEqual(db.execute(orders.ORDERS).fetchall(), before)
        db.close()
        self.assertEqual(os.listdir(os.path.join(folder, "out")), [])


    def test_a_window_that_cannot_open_exits_4(self):
        """Without the report engine (its library does not load: a stand-in
        placed before the loader refuses it) the window with its Rowpane
        control cannot open; the application says so and its close code is
        4, not 0."""
        folder = self.folder("no_engine")
        refusal = os.path.join(folder, "no_engine.c")
        with open(refusal, "w") as f:
            f.write(NO_ENGINE)
        shim = os.path.join(folder, "no_engine.so")
        subprocess.run([os.environ.get("KV_CC") or "cc", "-shared", "-fPIC", "-o", shim, refusal, "-ldl"], check=True)
        path = os.path.join(folder, "orders.db")
        db = sqlite3.connect(path)
        with open(os.path.join(EXAMPLE, "orders.sql"), encoding="utf-8") as f:
            db.executescript(f.read())
        db.close()
        # The sanitizer run-time comes before the stand-in all the same.
        env = dict(LD_PRELOAD=shim, ASAN_OPTIONS=ENV["ASAN_OPTIONS"] + ":verify_asan_link_order=0")
        rc, log = self.run_exe(folder, "DRIVER={KvOrdersSQLite};Database=" + path, env=env)
        self.assertEqual(rc, 4, log)
        self.assertEqual(log.splitlines(), ["connected to ODBC", "the window could not be opened", "disconnected"])
        self.assertEqual(os.listdir(os.path.join(folder, "out")), [])

    def test_the_definition_is_read_while_another_program_reads_it(self):
        """A second instance starting at the same time reads the definition
        while the first one does. Here another program holds it open for
        reading, others free to read it too, with the marks the platform's
        file layer takes for such an open (one byte each for the reading held
        and for the writing and the deleting withheld, read-locked near the
        largest offset). A definition that cannot be read says so."""
        folder = self.folder("definition")
        path = os.path.join(folder, "orders.db")
        db = sqlite3.connect(path)
        with open(os.path.join(EXAMPLE, "orders.sql"), encoding="utf-8") as f:
            db.executescript(f.read())
        db.close()
        definition = os.path.join(folder, "orders.krs")
        shutil.copyfile(os.path.join(EXAMPLE, "orders.krs"), definition)
        held = os.open(definition, os.O_RDONLY)
        try:
            for mark in (0, 3, 4):  # reading held; writing and deleting withheld
                fcntl.fcntl(held, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_RDLCK, os.SEEK_SET,
                                                                 0x7FFFFFFFFFFFFF00 + mark, 1, 0))
            rc, log = self.run_exe(folder, "DRIVER={KvOrdersSQLite};Database=" + path, definition)
        finally:
            os.close(held)
        self.assertIn("created the report from " + definition, log)
        self.assertIn("retrieved: 267 rows", log)
        missing = os.path.join(folder, "missing.krs")
        for name in os.listdir(os.path.join(folder, "out")):
            os.remove(os.path.join(folder, "out", name))
        rc, log = self.run_exe(folder, "DRIVER={KvOrdersSQLite};Database=" + path, missing)
        self.assertEqual(rc, 3, log)
        self.assertIn("the definition could not be read: " + missing, log)
        self.assertEqual(os.listdir(os.path.join(folder, "out")), [])

    def test_an_executable_without_its_application_ends_as_not_started(self):
        """The launcher's program with the application's library behind it
        cut short, or without it: nothing can run, and the exit status says
        so (126), never 0."""
        with open(os.path.join(BIN, "orders_app.exe"), "rb") as f:
            image = f.read()
        # The launcher's own image ends with its section headers; the
        # application's library follows.
        headers, = struct.unpack_from("<Q", image, 0x28)
        entry, count = struct.unpack_from("<HH", image, 0x3A)
        end = headers + entry * count
        self.assertLess(end, len(image))
        for name, size in (("library cut short", end + (len(image) - end) // 2), ("no library", end)):
            with self.subTest(case=name):
                folder = self.folder(name.replace(" ", "_"))
                exe = os.path.join(folder, "orders_app.exe")
                with open(exe, "wb") as f:
                    f.write(image[:size])
                os.chmod(exe, 0o755)
                settings = os.path.join(folder, "orders_app.ini")
                with open(settings, "w") as f:
                    f.write("[files]\nlog=%s\n" % os.path.join(folder, "orders_app.log"))
                env = dict(ENV, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"), LD_LIBRARY_PATH=BIN)
                run = subprocess.run([exe, settings], env=env, capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, 126, run.stdout + run.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, "orders_app.log")))


# A stand-in placed before the loader (LD_PRELOAD) that refuses to load the
# report engine's library.
NO_ENGINE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
void* dlopen(const char* file, int mode) {
  static void* (*real)(const char*, int);
  if (file && strstr(file, "libkvpane.so")) return NULL;
  if (!real) real = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  return real(file, mode);
}
"""


def main():
    mode = sys.argv.pop(1) if len(sys.argv) > 1 else "sqlite"
    orders.MODE = mode
    if os.path.exists(SCRATCH):
        shutil.rmtree(SCRATCH)
    os.makedirs(SCRATCH)
    if mode != "sqlite":
        with orders.server(mode, "kvordersapp") as orders.SERVER:
            suite = unittest.defaultTestLoader.loadTestsFromTestCase(OrdersApplication)
            ok = unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
            if ok:
                # The SQLite run saves the same rows. (SQLite hands its
                # NUMERIC values over as floating point, so a price is
                # written without its trailing zeros: the values compare.)
                sqlite_run = run_app(os.path.join(SCRATCH, "sqlite"))
                saved = [[saved_row(r) for r in orders.read_saved(os.path.join(SCRATCH, m, "out", "orders.csv"),
                                                                  "excel")[1:]] for m in ("sqlite", mode)]
                ok = sqlite_run.returncode == 0 and len(saved[0]) > 200 and saved[0] == saved[1]
                print("the SQLite and %s runs save the same rows:" % mode, ok)
                printed = [subprocess.run(["pdftotext", os.path.join(SCRATCH, m, "out", "orders.pdf"), "-"],
                                          capture_output=True, text=True, check=True).stdout
                           for m in ("sqlite", mode)]
                same = len(printed[0]) > 1000 and printed[0] == printed[1]
                print("the SQLite and %s runs print the same text:" % mode, same)
                ok = ok and same
        sys.exit(0 if ok else 1)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
