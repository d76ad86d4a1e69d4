"""End to end: the richrep application (tests/apps/richrep.kvdecl), a
rich-text report in an application's Rowpane control over a SQLite database
made here, printed to the run's default PDF printer and saved as PDF; each
PDF read with pdfinfo (its pages) and pdftotext (each page's text), one page
a town, each numbered "Page N of M" among M pages.

Usage: check_richrep.py
"""
import os
import subprocess
import unittest

import appdb

HERE = os.path.dirname(os.path.abspath(__file__))
appdb.leaks_without_font_caches()
TOWNS = ["Oslo", "Rome", "Lima"]


def pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    count = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    out = []
    for page in range(1, count + 1):
        text = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-layout", path, "-"],
                              capture_output=True, text=True, check=True).stdout
        out.append([line.strip() for line in text.splitlines() if line.strip()])
    return out


class RichTextReportApplication(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = appdb.scratch_folder("richrep")
        cls.out = os.path.join(cls.scratch, "out")
        os.makedirs(cls.out)
        db = appdb.Sqlite(cls.scratch)
        import sqlite3
        con = sqlite3.connect(db.path)
        con.execute("CREATE TABLE towns (id INTEGER PRIMARY KEY, name VARCHAR(20))")
        con.executemany("INSERT INTO towns VALUES (?, ?)", list(enumerate(TOWNS, 1)))
        con.commit()
        con.close()
        cls.status, cls.log, cls.output = appdb.run(
            "richrep", cls.scratch, db, printer=os.path.join(cls.out, "printed.pdf"),
            files={"definition": os.path.join(HERE, "richrep.krs"), "document": os.path.join(HERE, "richrep.rtf"),
                   "out": cls.out})

    def test_steps_and_close_code(self):
        self.assertEqual(self.status, 0, "\n".join(self.log) + self.output)
        self.assertEqual(self.log, [
            "created the report", "pasted the document", "retrieved 3 rows", "printed to the default printer",
            "saved rich.pdf", "retrieved 1 rows", "saved one.pdf"])

    def test_each_town_on_its_page_numbered_among_all(self):
        # Printed, and saved as PDF: the same pages, one a row.
        cases = [("printed.pdf", TOWNS), ("rich.pdf", TOWNS), ("one.pdf", ["Rome"])]
        for name, towns in cases:
            with self.subTest(name):
                got = pages(os.path.join(self.out, name))
                want = [[town, "R%d" % row, "Page %d of %d" % (row, len(towns))]
                        for row, town in enumerate(towns, 1)]
                self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
