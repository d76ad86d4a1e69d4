"""End-to-end checks of the orders example.

Runs the example through its run script (a scratch folder made afresh, the
ODBC drivers registered for the run only) and checks with independent
readers: Python's csv module and xml.etree for the saved files, sqlite3 (or psql, or the
mariadb client) for the database, and the data script loaded into an in-memory
SQLite database for the rows as they were before the update.

Settings come from the environment: KV_ORDERS_BIN (the program's folder),
KV_ORDERS_EXAMPLE (examples/orders), KV_ORDERS_SCRATCH (a folder of the
test's own), KV_ORDERS_UPDATE (1 when the program writes changes back) and,
for the server runs, KV_PG_STATE or KV_MARIA_STATE (the server fixture's
state file).
Usage: check_orders.py sqlite|postgres|mariadb
"""
import csv
import datetime
import decimal
import os
import shutil
import sqlite3
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "apps"))
import appdb  # noqa: E402  the servers' databases, made and read without the system under test

BIN = os.environ["KV_ORDERS_BIN"]
EXAMPLE = os.environ["KV_ORDERS_EXAMPLE"]
SCRATCH = os.environ["KV_ORDERS_SCRATCH"]
UPDATES = os.environ.get("KV_ORDERS_UPDATE", "1") == "1"
MODE = "sqlite"

MIN_QTY = 2
# What the program writes back: the first retrieved row gets a new note and
# price, the second is deleted, a new order follows the highest number.
NOTE = "x'); DELETE FROM orders; -- O''Neill \\back\\slash\\ \"fine\" "
while len(NOTE) < 190:
    NOTE += "long text "
NOTE = NOTE[:190]
PRICE = decimal.Decimal("12.34")
NEW_ITEM = "Widget \"XL\"; 'robust' \\ \u00c6r\u00f8"
NEW_QTY = 7
NEW_PRICE = decimal.Decimal("1234.50")

CENT = decimal.Decimal("0.01")
SELECT = ("SELECT o.order_id, o.cust_id, c.name, c.city, o.ordered, o.item, o.qty, o.price, o.note "
          "FROM orders o JOIN customers c ON c.cust_id = o.cust_id WHERE o.qty >= %d "
          "ORDER BY o.cust_id, o.order_id" % MIN_QTY)
ORDERS = "SELECT order_id, cust_id, ordered, item, qty, price, note FROM orders ORDER BY order_id"
CUSTOMERS = "SELECT cust_id, name, city, credit FROM customers ORDER BY cust_id"


def money(value):
    return None if value is None else decimal.Decimal(str(value)).quantize(CENT)


def day(value):
    return None if value is None else datetime.date.fromisoformat(str(value)[:10])


def normal_order(row):
    order_id, cust_id, ordered, item, qty, price, note = row
    return (int(order_id), int(cust_id), day(ordered), item, int(qty), money(price), note)


def normal_customer(row):
    cust_id, name, city, credit = row
    return (int(cust_id), name, city, money(credit))


def script_database():
    """The rows as the data script makes them."""
    db = sqlite3.connect(":memory:")
    with open(os.path.join(EXAMPLE, "orders.sql"), encoding="utf-8") as f:
        db.executescript(f.read())
    return db


class Database:
    """The example's database, read without the system under test."""

    def __init__(self, scratch):
        self.scratch = scratch

    def query(self, sql):
        if MODE == "sqlite":
            db = sqlite3.connect(os.path.join(self.scratch, "orders.db"))
            try:
                return [tuple(r) for r in db.execute(sql)]
            finally:
                db.close()
        return SERVER.query(sql)


# The drivers as scratch.sh registers them.
DRIVERS = {"postgres": "KvOrdersPostgreSQL", "mariadb": "KvOrdersMariaDB"}


def server(mode, prefix):
    """The server database of a run, made when entered, dropped when left."""
    return appdb.DATABASES[mode](driver=DRIVERS[mode], prefix=prefix)


def connection_string():
    return "" if MODE == "sqlite" else SERVER.connect_string()


def run_example(scratch, *options):
    return subprocess.run(["bash", os.path.join(EXAMPLE, "run_example.sh"), BIN, scratch, connection_string()]
                          + list(options), capture_output=True, text=True, timeout=600)


def read_saved(path, dialect):
    with open(path, newline="", encoding="utf-8-sig") as f:
        return list(csv.reader(f, dialect=dialect))


def saved_row(fields):
    """A saved row in the form of normal_order plus name, city and amount."""
    order_id, cust_id, name, city, ordered, item, qty, price, note, amount = fields
    m, d, y = (int(p) for p in ordered.split("/"))
    return (int(order_id), int(cust_id), name, city, datetime.date(2000 + y, m, d), item, int(qty),
            money(price), note, money(amount))


def expected_row(row):
    order_id, cust_id, name, city, ordered, item, qty, price, note = row
    return (int(order_id), int(cust_id), name, city or "", day(ordered), item, int(qty), money(price),
            note or "", (int(qty) * money(price)).quantize(CENT))


class OrdersExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = os.path.join(SCRATCH, MODE + "-markers")
        cls.first = run_example(cls.scratch)
        if cls.first.returncode != 0:
            raise AssertionError("the example failed (%d):\n%s\n%s"
                                 % (cls.first.returncode, cls.first.stdout, cls.first.stderr))
        cls.csv = read_saved(os.path.join(cls.scratch, "out", "orders.csv"), "excel")
        cls.text = read_saved(os.path.join(cls.scratch, "out", "orders.txt"), "excel-tab")
        cls.db = Database(cls.scratch)
        before = script_database()
        cls.original_orders = [normal_order(r) for r in before.execute(ORDERS)]
        cls.original_customers = [normal_customer(r) for r in before.execute(CUSTOMERS)]
        retrieved = before.execute(SELECT).fetchall()
        cls.changed, cls.deleted = retrieved[0][0], retrieved[1][0]
        cls.inserted = max(r[0] for r in cls.original_orders) + 1

    def test_saved_files_hold_the_rows_of_a_direct_query(self):
        expected = [expected_row(r) for r in self.db.query(SELECT)]
        self.assertGreater(len(expected), 200)
        header = ["order_id", "cust_id", "name", "city", "ordered", "item", "qty", "price", "note", "amount"]
        for name, rows in (("csv", self.csv), ("text", self.text)):
            with self.subTest(file=name):
                self.assertEqual(rows[0], header)
                self.assertEqual([saved_row(r) for r in rows[1:]], expected)
        # Non-ASCII text and doubled quotes survive the whole way.
        names = {r[2] for r in self.csv[1:]}
        self.assertTrue({"Bj\u00f8rn O'Neill", "\u0141ukasz Eriksen", "Nuno \u0160imi\u0107"} <= names, names)

    def test_xml_saves_hold_the_rows_of_a_direct_query(self):
        def text(element, name):
            return element.findtext(name) or ""

        def order(o, customer):
            return (int(text(o, "order_id")), int(text(customer, "cust_id")), text(customer, "name"),
                    text(customer, "city"), day(text(o, "ordered")), text(o, "item"), int(text(o, "qty")),
                    money(text(o, "price")), text(o, "note"))

        expected = [expected_row(r)[:9] for r in self.db.query(SELECT)]
        out = os.path.join(self.scratch, "out")
        plain = ElementTree.parse(os.path.join(out, "orders_plain.xml")).getroot()
        self.assertEqual([order(o, o) for o in plain.findall("order")], expected)
        # Grouped: one element per customer, in the order retrieved, holding
        # that customer's orders.
        grouped = ElementTree.parse(os.path.join(out, "orders.xml")).getroot()
        customers = grouped.findall("customer")
        self.assertEqual([int(text(c, "cust_id")) for c in customers],
                         sorted({r[1] for r in expected}))
        self.assertEqual([order(o, c) for c in customers for o in c.findall("order")], expected)

    def test_database_holds_exactly_the_changes(self):
        expected = {r[0]: r for r in self.original_orders}
        if UPDATES:
            old = expected[self.changed]
            expected[self.changed] = old[:5] + (PRICE, NOTE)
            del expected[self.deleted]
            expected[self.inserted] = (self.inserted, old[1], old[2], NEW_ITEM, NEW_QTY, NEW_PRICE, None)
        actual = [normal_order(r) for r in self.db.query(ORDERS)]
        self.assertEqual(actual, [expected[k] for k in sorted(expected)])
        self.assertEqual([normal_customer(r) for r in self.db.query(CUSTOMERS)], self.original_customers)

    def test_summary_names_the_steps_and_statements(self):
        out = self.first.stdout
        self.assertIn("step: retrieved", out)
        self.assertIn("saved " + os.path.join(self.scratch, "out", "orders.csv"), out)
        self.assertIn("saved " + os.path.join(self.scratch, "out", "orders.txt"), out)
        self.assertIn("saved " + os.path.join(self.scratch, "out", "orders.xml"), out)
        if UPDATES:
            self.assertIn("1 inserted, 1 updated, 1 deleted", out)
            for statement in ("DELETE FROM orders", "UPDATE orders SET price = ?, note = ?", "INSERT INTO orders"):
                self.assertIn("sql: " + statement, out)
        else:
            self.assertIn("update not run", out)
        self.assertEqual(self.first.stderr, "")

    def test_group_totals_match_the_database(self):
        totals = {}
        for cust_id, qty, price in self.db.query("SELECT o.cust_id, o.qty, o.price FROM orders o WHERE o.qty >= %d"
                                                 % MIN_QTY):
            totals[int(cust_id)] = totals.get(int(cust_id), 0) + int(qty) * money(price)
        lines = self.first.stdout.split("groups by cust_id, cust_total per group:\n", 1)[1].splitlines()
        printed = {}
        for line in lines[:len(totals)]:
            key, rest = line.strip().split(" ", 1)
            printed[int(key)] = decimal.Decimal(rest.rsplit(": ", 1)[1])
        self.assertEqual(printed, totals)
        self.assertEqual(lines[len(totals)].strip(), "all: %s" % sum(totals.values()))

    def test_second_run_gives_identical_output(self):
        files = {n: open(os.path.join(self.scratch, "out", n), "rb").read() for n in ("orders.csv", "orders.txt")}
        again = run_example(self.scratch)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(again.stdout, self.first.stdout)
        for name, data in files.items():
            with self.subTest(file=name):
                self.assertEqual(open(os.path.join(self.scratch, "out", name), "rb").read(), data)

    def test_values_written_as_literals_reach_the_database_unchanged(self):
        scratch = os.path.join(SCRATCH, MODE + "-literals")
        run = run_example(scratch, "--bind", "literals")
        self.assertEqual(run.returncode, 0, run.stderr)
        if UPDATES:
            self.assertIn("note = 'x''); DELETE FROM orders; -- O''''Neill", run.stdout)
        self.assertEqual(open(os.path.join(scratch, "out", "orders.csv"), "rb").read(),
                         open(os.path.join(self.scratch, "out", "orders.csv"), "rb").read())
        self.assertEqual(self.db.query(ORDERS), Database(scratch).query(ORDERS))


class Failures(unittest.TestCase):
    """Each failure ends with a message naming its cause, a non-zero exit
    code and nothing written."""

    def run_program(self, folder, odbcinst, *options, definition=None):
        if os.path.exists(folder):
            shutil.rmtree(folder)
        os.makedirs(os.path.join(folder, "out"))
        with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
            f.write(odbcinst)
        open(os.path.join(folder, "odbc.ini"), "w").close()
        env = dict(os.environ, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"))
        args = [os.path.join(BIN, "kv_orders"), "--definition", definition or os.path.join(EXAMPLE, "orders.krs"),
                "--script", os.path.join(EXAMPLE, "orders.sql"), "--out", os.path.join(folder, "out")]
        return subprocess.run(args + list(options), env=env, capture_output=True, text=True, timeout=300)

    def test_failures(self):
        driver = ""
        for d in ("/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib64/odbc", "/usr/lib/odbc"):
            if os.path.exists(os.path.join(d, "libsqlite3odbc.so")):
                driver = "[KvOrdersSQLite]\nDriver=%s\n" % os.path.join(d, "libsqlite3odbc.so")
        self.assertTrue(driver, "the SQLite ODBC driver is not installed")
        base = os.path.join(SCRATCH, "failures")
        os.makedirs(base, exist_ok=True)
        with open(os.path.join(EXAMPLE, "orders.krs"), encoding="utf-8") as f:
            good = f.read()
        malformed = os.path.join(base, "malformed.krs")
        with open(malformed, "w", encoding="utf-8") as f:
            f.write(good.replace(" update=\"orders\"", " update=\"orders\" updatewhere=(", 1))
        no_update = os.path.join(base, "no_update.krs")
        with open(no_update, "w", encoding="utf-8") as f:
            f.write(good.replace(" update=\"orders\"", "", 1))
        cases = [
            # name, odbcinst.ini, options, definition, exit code, words of the message
            ("wrong connection string", driver,
             ["--connect", "DRIVER={KvOrdersSQLite};Database=/nonexistent/folder/orders.db"], None, 2,
             ["cannot connect", "connection string"]),
            ("not a connection string", driver, ["--connect", "this is no connection string"], None, 2,
             ["cannot connect"]),
            ("missing driver", "", ["--database", "DB"], None, 2, ["cannot connect", "KvOrdersSQLite"]),
            ("malformed definition", driver, ["--database", "DB"], malformed, 3,
             ["malformed.krs does not compile", "incorrect syntax"]),
            ("definition without update table", driver, ["--database", "DB"], no_update, 3,
             ["no_update.krs needs a table with an update table"]),
            ("bad option", driver, ["--database", "DB", "--bind", "sometimes"], None, 1, ["--bind"]),
        ]
        for name, odbcinst, options, definition, code, words in cases:
            with self.subTest(case=name):
                folder = os.path.join(base, name.replace(" ", "_"))
                database = os.path.join(folder, "orders.db")
                run = self.run_program(folder, odbcinst, *[database if o == "DB" else o for o in options],
                                       definition=definition)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertTrue(run.stderr.startswith("kv_orders: "), run.stderr)
                for w in words:
                    self.assertIn(w, run.stderr)
                self.assertEqual(os.listdir(os.path.join(folder, "out")), [])
                self.assertFalse(os.path.exists(database) and os.path.getsize(database) > 0,
                                 "a database was written")


def main():
    global MODE, SERVER
    MODE = sys.argv.pop(1) if len(sys.argv) > 1 else "sqlite"
    if MODE != "sqlite":
        with server(MODE, "kvorders") as SERVER:
            # The failures need no server: they run with SQLite only.
            suite = unittest.defaultTestLoader.loadTestsFromTestCase(OrdersExample)
            ok = unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
        sys.exit(0 if ok else 1)
    if os.path.exists(SCRATCH):
        shutil.rmtree(SCRATCH)
    os.makedirs(SCRATCH)
    unittest.main(verbosity=2)


SERVER = None  # the server database of a server run

if __name__ == "__main__":
    main()
