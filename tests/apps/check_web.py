"""End to end: the web application (tests/apps/web.kvdecl) on a SQLite
database made here. Its PDF of the orders with their nested lines is read
with pdftotext; its web page is loaded in headless Chromium through the
driver (engine/web/cdp_pipe.py, KV_WEB_DRIVER), a status typed into the
page, the page's client object asked for its rows, a picture of the page
taken (PIL reads it) and Update pressed; the form the browser sends is handed to a second run of
the application (its context in a file), and Python's sqlite3 reads the
database back. The page's summary cell holds the sum of the orders' qty as
sqlite3 reads it. The same post-back for a page of 5,000 orders, 100 of
them edited.

Usage: check_web.py
"""
import html.parser
import json
import os
import sqlite3
import subprocess
import sys
import unittest

import appdb

Image = appdb.system_module("PIL.Image")

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.environ.get("KV_WEB_DRIVER", os.path.join(HERE, "..", "..", "engine", "web", "cdp_pipe.py"))
appdb.leaks_without_font_caches()
ORDERS = [(1, "Ann", "open"), (2, "Bo", "open"), (3, "Cy", "open")]
# Each order's qty, which the page's summary sums.
QTY = {1: 3, 2: 7, 3: 0}
# order, product, qty: out of product order.
LINES = [(1, "Widget", 3), (1, "Gadget", 1), (2, "Gizmo", 5), (3, "Widget", 4), (3, "Sprocket", 2)]


class TableCells(html.parser.HTMLParser):
    """The texts of a page's table cells, a list a row."""

    def __init__(self):
        super().__init__()
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell.strip())
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def make_database(scratch, orders, qty, lines):
    """A SQLite database of the orders (with each order's qty) and their lines."""
    db = appdb.Sqlite(scratch)
    con = sqlite3.connect(db.path)
    con.execute("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer VARCHAR(30), status VARCHAR(20), "
                "qty INTEGER)")
    con.execute("CREATE TABLE lines (order_id INTEGER, product VARCHAR(40), qty INTEGER)")
    con.executemany("INSERT INTO orders VALUES (?, ?, ?, ?)", [o + (qty[o[0]],) for o in orders])
    con.executemany("INSERT INTO lines VALUES (?, ?, ?)", lines)
    con.commit()
    con.close()
    return db


def run_app(scratch, db, post=None, refuse=False, nested=os.path.join(HERE, "nested.krs")):
    """A run of the application in the scratch folder: it writes the page
    orders.html, or applies POST (the action and the context the page's
    form sent; the context goes to a file, which the run reads), refused by
    the window's script when REFUSE."""
    files = {"definition": os.path.join(HERE, "web.krs"), "nested": nested,
             "child": os.path.join(HERE, "lines.krs"), "library": os.path.join(scratch, "parts.kvl"),
             "page": os.path.join(scratch, "orders.html"), "pdf": os.path.join(scratch, "orders.pdf")}
    for name in ("parts.kvl", "web.log"):
        if os.path.exists(os.path.join(scratch, name)):
            os.remove(os.path.join(scratch, name))
    sections = None
    if post:
        files["context"] = os.path.join(scratch, "context.txt")
        with open(files["context"], "w", encoding="utf-8-sig", newline="") as f:
            f.write(post[1])
        sections = {"post": {"action": post[0], "refuse": "yes" if refuse else "no"}}
    return appdb.run("web", scratch, db, files=files, sections=sections)


def broken_signature(context):
    """The context with one character of its signature changed."""
    at = context.index("KVMAC_") + 6
    return context[:at] + ("1" if context[at] == "0" else "0") + context[at + 1:]


def in_browser(steps):
    """The driver's answers to the steps after loading: one per step."""
    done = subprocess.run([sys.executable, DRIVER] + steps, capture_output=True, text=True, timeout=180)
    lines = done.stdout.splitlines()
    answers = [l for l in lines if l.startswith(("= ", "! "))]
    troubles = [l for l in lines if l.startswith(("exception ", "console ", "browser "))]
    return done.returncode, answers, troubles, done.stdout + done.stderr


class WebApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = appdb.scratch_folder("web")
        cls.db = make_database(cls.scratch, ORDERS, QTY, LINES)
        cls.page = os.path.join(cls.scratch, "orders.html")
        cls.pdf = os.path.join(cls.scratch, "orders.pdf")
        cls.status, cls.log, cls.output = cls.run_app()

    @classmethod
    def run_app(cls, post=None, refuse=False):
        return run_app(cls.scratch, cls.db, post, refuse)

    def rows(self):
        return self.db.query("SELECT id, customer, status FROM orders ORDER BY id")

    def test_1_steps_and_nested_lines_from_the_library_list(self):
        self.assertEqual(self.status, 0, "\n".join(self.log) + self.output)
        self.assertEqual(self.log, ["d_lines in the library list", "saved the orders with their lines",
                                    "retrieved 3 orders", "wrote the page"])
        # Each order, then its lines in product order, as the nested report
        # retrieved them with the order's id.
        text = subprocess.run(["pdftotext", "-layout", self.pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
        got = [l.split() for l in text.splitlines() if l.strip()]
        want = []
        for id, customer, _ in ORDERS:
            want.append([str(id), customer])
            want += [[p, str(q)] for o, p, q in sorted(LINES, key=lambda l: l[1]) if o == id]
        self.assertEqual(got, want)

    def test_2_a_status_typed_in_the_browser_reaches_the_database(self):
        self.assertEqual(self.status, 0, self.output)
        shot = os.path.join(self.scratch, "orders.png")
        steps = ["@load " + self.page,
                 "@type [name=status_1] shipped",
                 "@press [name=status_0]",
                 "orders.GetItem(2, 3) + '|' + orders.GetItem(1, 3) + '|' + orders.ModifiedCount()",
                 "JSON.stringify([0, 1].map(function (i) { var r = document.getElementsByName('status_' + i)[0]"
                 ".getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map(function (v) "
                 "{ return Math.round(v * devicePixelRatio); }); }))",
                 "@shot " + shot,
                 "window.__kvSend = true",
                 "@press [name=save]",
                 "@post"]
        code, answers, troubles, output = in_browser(steps)
        self.assertEqual(code, 0, output)
        self.assertEqual(troubles, [], output)
        self.assertEqual(len(answers), len(steps) - 1, output)
        self.assertEqual(answers[2], "= shipped|open|1", output)
        # The picture shows each box's own text: the text typed into the
        # second box reaches further right than the first box's "open".
        image = Image.open(shot).convert("L")
        ends = []
        for left, top, right, bottom in json.loads(answers[3][2:]):
            dark = [x for x in range(left + 3, right - 3) for y in range(top + 3, bottom - 3)
                    if image.getpixel((x, y)) < 100]
            self.assertTrue(dark, output)
            ends.append(max(dark) - left)
        self.assertGreater(ends[1], ends[0] + 10, ends)
        form = json.loads(answers[-1][2:])
        self.assertEqual(form["orders_action"], "Update", form)
        self.assertEqual(self.rows(), [tuple(str(v) for v in r) for r in ORDERS])

        # The post with its signature altered is refused: the database
        # keeps its rows and the run gives the post-back's close code.
        status, log, output = self.run_app((form["orders_action"], broken_signature(form["orders_context"])))
        self.assertEqual(status, 6, "\n".join(log) + output)
        self.assertEqual(log[-1], "failed: the post-back", log)
        self.assertEqual(self.rows(), [tuple(str(v) for v in r) for r in ORDERS])

        # The window's script is told of the action before it is performed:
        # refused, nothing reaches the database; allowed, the update does.
        status, log, output = self.run_app((form["orders_action"], form["orders_context"]), refuse=True)
        self.assertEqual(status, 6, "\n".join(log) + output)
        self.assertEqual(log[-2:], ["told of Update", "failed: the post-back"], log)
        self.assertEqual(self.rows(), [tuple(str(v) for v in r) for r in ORDERS])

        status, log, output = self.run_app((form["orders_action"], form["orders_context"]))
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log[-2:], ["told of Update", "applied the post-back: 1"], log)
        self.assertEqual(self.rows(), [("1", "Ann", "open"), ("2", "Bo", "shipped"), ("3", "Cy", "open")])

    def test_3_the_pages_summary_holds_the_sum_of_the_retrieved_rows(self):
        self.assertEqual(self.status, 0, self.output)
        cells = TableCells()
        with open(self.page, encoding="utf-8-sig") as page:
            cells.feed(page.read())
        # The last row is the summary band: its last cell the sum.
        (total,), = self.db.query("SELECT SUM(qty) FROM orders")
        self.assertEqual(total, "10")
        self.assertEqual(cells.rows[-1][-1], total, cells.rows)
        self.assertEqual([r[-1] for r in cells.rows[-4:-1]], [str(QTY[o[0]]) for o in ORDERS], cells.rows)


class BigPage(unittest.TestCase):
    """A page of 5,000 orders, 100 of them edited in the browser: the post's
    context is longer than a setting can hold."""
    COUNT = 5000
    EDITED = range(1, COUNT + 1, COUNT // 100)  # the ids of the edited orders

    def test_the_post_of_a_big_page_applies_every_edit_once(self):
        scratch = appdb.scratch_folder("web-big")
        orders = [(i, "C%d" % i, "open") for i in range(1, self.COUNT + 1)]
        db = make_database(scratch, orders, {i: i % 10 for i in range(1, self.COUNT + 1)}, LINES)
        # The PDF of the orders with their lines is the first test's; here
        # the nested report reads the first orders only, which keeps each run short.
        nested = os.path.join(scratch, "nested.krs")
        with open(os.path.join(HERE, "nested.krs")) as f:
            text = f.read()
        with open(nested, "w") as f:
            f.write(text.replace("FROM orders ORDER BY", "FROM orders WHERE orders.id <= 3 ORDER BY"))
        status, log, output = run_app(scratch, db, nested=nested)
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log[-2:], ["retrieved %d orders" % self.COUNT, "wrote the page"])

        steps = ["@load " + os.path.join(scratch, "orders.html")]
        for id in self.EDITED:
            steps.append("@type [name=status_%d] s%d" % (id - 1, id))
        steps += ["@press [name=status_1]",
                  "orders.RowCount() + '|' + orders.ModifiedCount() + '|' + orders.GetItem(%d, 3)" % self.EDITED[-1],
                  "window.__kvSend = true", "@press [name=save]", "@post"]
        code, answers, troubles, output = in_browser(steps)
        self.assertEqual(code, 0, output)
        self.assertEqual(troubles, [], output)
        self.assertEqual(len(answers), len(steps) - 1, output)
        self.assertEqual(answers[-4], "= %d|100|s%d" % (self.COUNT, self.EDITED[-1]), output)
        form = json.loads(answers[-1][2:])
        self.assertEqual(form["orders_action"], "Update", form)
        self.assertGreater(len(form["orders_context"]), 4095)
        expected = [(str(i), c, "s%d" % i if i in self.EDITED else s) for i, c, s in orders]
        query = "SELECT id, customer, status FROM orders ORDER BY id"

        status, log, output = run_app(scratch, db, (form["orders_action"], broken_signature(form["orders_context"])),
                                      nested=nested)
        self.assertEqual(status, 6, "\n".join(log) + output)
        self.assertEqual(log[-1], "failed: the post-back", log)
        self.assertEqual(db.query(query), [tuple(str(v) for v in r) for r in orders])

        status, log, output = run_app(scratch, db, (form["orders_action"], form["orders_context"]), nested=nested)
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log[-2:], ["told of Update", "applied the post-back: 1"], log)
        self.assertEqual(db.query(query), expected)


if __name__ == "__main__":
    unittest.main()
