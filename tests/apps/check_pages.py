"""End to end: the pages application (tests/apps/pages.kvdecl) prints a
report twice as wide as the page to the run's default printer, a PDF file
that pdfinfo and pdftotext read, and asks page() and pagecount() in print
preview. Its log and close code say what the script saw.

Settings come from the environment: KV_APPS_BIN (the executables and
libraries), KV_APPS_SCRATCH (a folder of the test's own).
"""
import os
import re
import shutil
import subprocess
import unittest

BIN = os.environ["KV_APPS_BIN"]
SCRATCH = os.environ["KV_APPS_SCRATCH"]
HERE = os.path.dirname(os.path.abspath(__file__))


def run_pages():
    """Runs bin/pages.exe in a scratch folder with pages.krs and a default
    PDF printer (Letter): its exit status, its log's lines, its output and
    the printed file's path."""
    scratch = os.path.join(SCRATCH, "pages")
    shutil.rmtree(scratch, ignore_errors=True)
    profile = os.path.join(scratch, "config", "kyvanestrand")
    os.makedirs(profile)
    printed = os.path.join(scratch, "printed.pdf")
    with open(os.path.join(profile, "win.ini"), "w") as f:
        f.write("[windows]\ndevice=Pages PDF,KvPDF,%s\n[devices]\nPages PDF=KvPDF,%s\n[Pages PDF]\nOutput=PDF\n"
                % (printed, printed))
    shutil.copy(os.path.join(HERE, "pages.krs"), scratch)
    log = os.path.join(scratch, "pages.log")
    # The font caches that the printer's text keeps are no leak of the run.
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               LD_LIBRARY_PATH=BIN + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""),
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0",
               LSAN_OPTIONS="suppressions=" + os.path.join(HERE, "..", "orders-app", "font_caches.supp"))
    done = subprocess.run([os.path.join(BIN, "pages.exe"), log], cwd=scratch, env=env, capture_output=True,
                          text=True, timeout=120)
    lines = []
    if os.path.exists(log):
        with open(log, encoding="utf-8-sig") as f:
            lines = f.read().splitlines()
    return done.returncode, lines, done.stdout + done.stderr, printed


def pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def page_text(pdf, page):
    return subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), pdf, "-"],
                          capture_output=True, text=True, check=True).stdout


class PrintedAcross(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.status, cls.log, cls.output, cls.pdf = run_pages()

    def test_both_panels_of_a_page_carry_its_number(self):
        # 100 rows of 20 pixels on Letter: three pages of rows, each printed
        # as two panels (the rows' numbers on the left one, the computes at
        # x 1000 on the right one), six sheets. Sheet 2k-1 and sheet 2k are
        # page k's panels; both footers say "Page k of 3".
        self.assertEqual(self.status, 0, "\n".join(self.log) + self.output)
        self.assertEqual(self.log[:2], ["rows 100", "printed"])
        self.assertEqual(pdf_pages(self.pdf), 6)
        first_rows = []
        for sheet in range(1, 7):
            text = page_text(self.pdf, sheet)
            page = (sheet + 1) // 2
            self.assertEqual(re.findall(r"Page \d+ of \d+", text), ["Page %d of 3" % page], "sheet %d" % sheet)
            numbers = [int(n) for n in re.findall(r"^\s*(?:across )?(\d+)\s*$", text, re.M)]
            self.assertTrue(numbers, "sheet %d:\n%s" % (sheet, text))
            if sheet % 2:
                self.assertNotIn("across", text, "sheet %d" % sheet)
                first_rows.append(numbers[0])
            else:
                self.assertIn("across %d" % first_rows[-1], text, "sheet %d" % sheet)
        self.assertEqual(first_rows[0], 1)

    def test_the_preview_counts_the_printed_pages(self):
        # In print preview page() and pagecount() answer the preview's
        # pages, the three that were printed (each with its two panels),
        # at any zoom.
        self.assertEqual(self.status, 0, "\n".join(self.log) + self.output)
        self.assertEqual(self.log[2:], ["preview yes", "pagecount 3 page 1 2 3", "zoom 200 pagecount 3 page 1 2 3"])


if __name__ == "__main__":
    unittest.main()
