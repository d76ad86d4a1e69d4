"""End to end: the report application (tests/apps/report.kvdecl) on a
SQLite database made here, each of its outputs read by a reader of its own:
pdftotext for the printed and the saved PDF, openpyxl for the workbook,
Python's csv module for the CSV file, xmllint for the XML and XHTML files,
Python's HTML parser for the HTML table. The expected totals come from the
rows of the data below, computed here.

Usage: check_report.py
"""
import csv
import decimal
import html.parser
import os
import re
import subprocess
import unittest

import appdb

openpyxl = appdb.system_module("openpyxl")

HERE = os.path.dirname(os.path.abspath(__file__))
appdb.leaks_without_font_caches()
D = decimal.Decimal
# id, region, product, qty, price: out of id order, two lines of no
# quantity (the filter drops them).
SALES = [
    (1, "North", "Widget", 3, D("12.50")), (2, "South", "Gadget", 5, D("7.25")),
    (3, "East", "Widget", 2, D("12.50")), (4, "North", "Gizmo", 0, D("99.00")),
    (5, "West", "Gadget", 4, D("7.25")), (6, "South", "Widget", 1, D("12.50")),
    (7, "East", "Gizmo", 6, D("3.10")), (8, "North", "Gadget", 7, D("7.25")),
    (9, "West", "Widget", 0, D("12.50")), (10, "South", "Gizmo", 2, D("3.10")),
    (11, "East", "Gadget", 3, D("7.25")), (12, "West", "Gizmo", 9, D("3.10")),
    (13, "North", "Sprocket", 2, D("12.40")),
]
KEPT = sorted((r for r in SALES if r[3] > 0), key=lambda r: (r[1], r[2]))


def money(value):
    return "{:,.2f}".format(value.quantize(D("0.01"), rounding=decimal.ROUND_HALF_UP))


def totals(rows):
    """count, average quantity, sum of amounts, as the report formats them."""
    return (str(len(rows)), money(D(sum(r[3] for r in rows)) / len(rows)), money(sum(r[3] * r[4] for r in rows)))


def groups():
    out = []
    for row in KEPT:
        if not out or out[-1][0] != row[1]:
            out.append((row[1], []))
        out[-1][1].append(row)
    return out


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout


def red(pixel):
    r, g, b = pixel
    return r > 200 and g < 80 and b < 80


def xmllint(path, *args):
    return subprocess.run(["xmllint"] + list(args) + [path], capture_output=True, text=True)


class TableCells(html.parser.HTMLParser):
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


class ReportApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = appdb.scratch_folder("report")
        cls.out = os.path.join(cls.scratch, "out")
        os.makedirs(cls.out)
        db = appdb.Sqlite(cls.scratch)
        import sqlite3
        con = sqlite3.connect(db.path)
        con.execute("CREATE TABLE sales (id INTEGER PRIMARY KEY, region VARCHAR(20), product VARCHAR(40), "
                    "qty INTEGER, price NUMERIC(9,2))")
        con.executemany("INSERT INTO sales VALUES (?, ?, ?, ?, ?)", [r[:4] + (str(r[4]),) for r in SALES])
        con.commit()
        con.close()
        cls.status, log, cls.output = appdb.run(
            "report", cls.scratch, db, printer=os.path.join(cls.out, "printed.pdf"),
            files={"definition": os.path.join(HERE, "report.krs"), "crosstab": os.path.join(HERE, "crosstab.krs"),
                   "out": cls.out})
        # The names Describe gives of the crosstab's objects, kept apart.
        cls.log = [l.split(" ")[0] + " objects" if l.startswith("crosstab objects ") else l for l in log]
        cls.objects = [l[len("crosstab objects "):].split("\t") for l in log if l.startswith("crosstab objects ")]

    def test_steps_and_close_code(self):
        self.assertEqual(self.status, 0, "\n".join(self.log) + self.output)
        grand = money(sum(r[3] * r[4] for r in KEPT))
        self.assertEqual(self.log, [
            "created the report", "window Sales report 2560x2400", "retrieved %d rows" % len(SALES),
            "filtered: %d rows, %d filtered out" % (len(KEPT), len(SALES) - len(KEPT)),
            "sorted by region and product", "title Sales by region", "grand total " + grand.replace(",", ""),
            "the grand total is the sum of the rows",
            "printed to the default printer", "saved report.csv", "saved report.xlsx", "saved report.html",
            "saved report.xml", "saved report.pdf", "saved report.xhtml",
            "crosstab: %d rows" % len({r[1] for r in SALES}),
            "crosstab columns %d" % (1 + 2 * len({r[2] for r in SALES})), "crosstab objects",
            "saved crosstab.csv", "saved crosstab.pdf"])

    def printed_lines(self, name):
        return [l.split() for l in pdf_text(os.path.join(self.out, name)).splitlines() if l.strip()]

    def test_printed_and_saved_pdf_show_the_engines_totals(self):
        # The title Modify set, then each group: its region, its rows in
        # product order with their computed amounts, and its trailer with the
        # count, the average quantity and the sum; the summary's grand totals.
        expected = [["Sales", "by", "region"]]
        for region, rows in groups():
            expected.append([region])
            expected += [[r[2], str(r[3]), money(r[4]), money(r[3] * r[4])] for r in rows]
            expected.append(["Subtotal"] + list(totals(rows)))
        expected.append(["Total"] + list(totals(KEPT)))
        for name in ("printed.pdf", "report.pdf"):
            with self.subTest(name):
                self.assertEqual(self.printed_lines(name), expected)

    def test_graph_bars_follow_the_group_sums(self):
        # The graph is drawn as a picture: its bars, read off the printed
        # page, stand in the proportions of the regions' sums.
        from PIL import Image
        base = os.path.join(self.scratch, "page")
        subprocess.run(["pdftoppm", "-png", "-r", "100", "-f", "1", "-l", "1", "-singlefile",
                        os.path.join(self.out, "printed.pdf"), base], check=True)
        image = Image.open(base + ".png").convert("RGB")
        width, height = image.size
        # A grid line drawn across a bar leaves a gap of a few pixels in it.
        bars, last = [], -10
        for x in range(width):
            column = [y for y in range(height) if red(image.getpixel((x, y)))]
            if not column:
                continue
            if x - last > 4:
                bars.append([])
            last = x
            bars[-1].append(max(column) - min(column) + 1)
        heights = [max(b) for b in bars]
        sums = [sum(r[3] * r[4] for r in rows) for _, rows in groups()]
        self.assertEqual(len(heights), len(sums), heights)
        for h, total in zip(heights, sums):
            self.assertAlmostEqual(h / heights[1], float(total / sums[1]), delta=0.03)

    def test_workbook_and_csv_hold_the_filtered_rows_in_order(self):
        header = ["id", "region", "product", "qty", "price"]
        want = [(r[0], r[1], r[2], r[3], r[4]) for r in KEPT]
        with open(os.path.join(self.out, "report.csv"), encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], header)
        self.assertEqual([(int(a), b, c, int(d), D(e)) for a, b, c, d, e in rows[1:]], want)
        sheet = openpyxl.load_workbook(os.path.join(self.out, "report.xlsx")).active
        rows = [[c.value for c in r] for r in sheet.iter_rows()]
        self.assertEqual(rows[0], header)
        self.assertEqual([(int(a), b, c, int(d), D(str(e))) for a, b, c, d, e in rows[1:]], want)

    def test_xml_and_xhtml_are_well_formed_and_hold_the_rows(self):
        xml = os.path.join(self.out, "report.xml")
        self.assertEqual(xmllint(xml, "--noout").returncode, 0, xmllint(xml, "--noout").stderr)
        products = xmllint(xml, "--xpath", "//report_group1/product/text()").stdout.split()
        self.assertEqual(products, [r[2] for r in KEPT])
        self.assertEqual(xmllint(xml, "--xpath", "sum(//report_group1/qty)").stdout.strip(),
                         str(sum(r[3] for r in KEPT)))
        xhtml = os.path.join(self.out, "report.xhtml")
        done = xmllint(xhtml, "--noout")
        self.assertEqual(done.returncode, 0, done.stderr)
        # The page shows the groups' sums in order, and the grand total.
        with open(xhtml, encoding="utf-8-sig") as f:
            text = f.read()
        at = 0
        for value in [totals(rows)[2] for _, rows in groups()] + [totals(KEPT)[2]]:
            at = text.find(">%s<" % value, at)
            self.assertGreater(at, 0, value)

    def test_crosstab_holds_the_quantities_and_amounts_by_region_and_product(self):
        # A row a region in order, two columns a product in order (the
        # columns bear the names the crosstab gives them): the sum of the
        # quantities and the sum of the amounts, which the SELECT computes
        # (SQLite describes that column as text; the definition declares it
        # a decimal), both empty where a region never sold the product.
        with open(os.path.join(self.out, "crosstab.csv"), encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        products = sorted({r[2] for r in SALES})
        want = []
        for region in sorted({r[1] for r in SALES}):
            cells = []
            for product in products:
                sold = [r for r in SALES if r[1] == region and r[2] == product]
                cells += [sum(r[3] for r in sold), sum(r[3] * r[4] for r in sold)] if sold else [None, None]
            want.append([region] + cells)
        self.assertEqual(len(rows[0]), 2 * len(products) + 1, rows)
        got = [[r[0]] + [D(v) if v else None for v in r[1:]] for r in rows[1:]]
        self.assertEqual(got, want)

    def pivot(self):
        """Per region in order: per product in order its quantity and amount, None where never sold."""
        out = []
        for region in sorted({r[1] for r in SALES}):
            cells = []
            for product in sorted({r[2] for r in SALES}):
                sold = [r for r in SALES if r[1] == region and r[2] == product]
                cells.append((sum(r[3] for r in sold), sum(r[3] * r[4] for r in sold)) if sold else None)
            out.append((region, cells))
        return out

    def test_crosstab_shows_its_built_layout_on_the_page_and_to_describe(self):
        # The crosstab's definition has a header text and a computed field
        # but no column objects: what Describe names, the saved page and the
        # CSV file are the crosstab built from the rows, a column object for
        # every column of the CSV file, the products over their columns and
        # each region's sums on its line.
        with open(os.path.join(self.out, "crosstab.csv"), encoding="utf-8-sig", newline="") as f:
            header = next(csv.reader(f))
        self.assertEqual(len(self.objects), 1, self.log)
        for name in header:
            self.assertIn(name, self.objects[0])
        self.assertNotIn("cell_c", self.objects[0])
        pages = pdf_text(os.path.join(self.out, "crosstab.pdf")).split("\f")
        lines = [l.split() for l in pages[0].splitlines() if l.strip()]
        products = sorted({r[2] for r in SALES})
        self.assertEqual(lines[1][:len(products)], products, pages[0])
        self.assertEqual(lines[2][0], "Region", pages[0])
        rows = {l[0]: l[1:] for l in lines[3:]}
        # The totals' columns lie beyond the first page's width: their
        # headers, then a line a region.
        totals = [l.split() for l in "".join(pages[1:]).splitlines() if l.strip()]
        self.assertEqual(totals[0], ["Total", "Qty", "Total", "Amount"], pages)
        totals = totals[1:]
        for (region, cells), total in zip(self.pivot(), totals):
            self.assertEqual([D(v) for v in rows[region]],
                             [v for cell in cells if cell for v in cell], pages[0])
            self.assertEqual([D(v) for v in total],
                             [sum(c[0] for c in cells if c), sum(c[1] for c in cells if c)], region)
        self.assertEqual(len(totals), len(self.pivot()), pages)

    def test_html_table_shows_the_trailers(self):
        parser = TableCells()
        with open(os.path.join(self.out, "report.html"), encoding="utf-8-sig") as f:
            parser.feed(f.read())
        trailers = [r for r in parser.rows if r and r[0] in ("Subtotal", "Total")]
        self.assertEqual(trailers, [["Subtotal"] + list(totals(rows)) for _, rows in groups()]
                         + [["Total"] + list(totals(KEPT))])


if __name__ == "__main__":
    unittest.main()
