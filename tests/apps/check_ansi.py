"""End to end: the ansi application (tests/apps/ansi.kvdecl) reads and writes
text files in the run's ANSI code page. Each run gets a folder of files that
Python wrote in a code page, with KV_ANSI_CODEPAGE set as the case says; what
the application read comes back as UTF-8 files, what it wrote is read back
byte for byte, and its results are read from its log.
"""
import os
import shutil
import subprocess
import unittest

BIN = os.environ["KV_APPS_BIN"]
SCRATCH = os.environ["KV_APPS_SCRATCH"]


def run(name, files, codepage):
    """Runs the application over a new folder holding FILES (name: bytes)
    under the code page (None: unset): its log as {step: result} and the
    folder."""
    folder = os.path.join(SCRATCH, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "config"))
    for file, data in files.items():
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
               LD_LIBRARY_PATH=BIN + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""))
    env.pop("KV_ANSI_CODEPAGE", None)
    if codepage:
        env["KV_ANSI_CODEPAGE"] = codepage
    done = subprocess.run([os.path.join(BIN, "ansi.exe"), folder + "/"], env=env, capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError("ansi.exe exited %d\n%r%r" % (done.returncode, done.stdout, done.stderr))
    with open(os.path.join(folder, "ansi.log"), encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
    return dict(line.rsplit(" ", 1) for line in lines), folder


def got(folder, step):
    """What the application read in a step, as it wrote it in UTF-8 (after
    the mark that a UTF-8 file opened for replacing starts with)."""
    with open(os.path.join(folder, "got_" + step), "rb") as f:
        return f.read().decode("utf-8-sig")


def written(folder, file):
    with open(os.path.join(folder, file), "rb") as f:
        return f.read()


CAFE = "café €"


class AnsiTextFiles(unittest.TestCase):
    def test_reads_in_the_default_code_page(self):
        cp1252 = CAFE.encode("cp1252")
        log, folder = run("default", {
            "line.txt": cp1252 + b"\r\n",
            "stream.txt": cp1252 + b"\r\nx",
            "ex.txt": cp1252 + b"\r\n",
            "utf8.txt": "café".encode("utf-8") + b"\r\n",
            "bom.txt": b"\xef\xbb\xbf" + "café".encode("utf-8") + b"\r\n",
        }, None)
        # The first line of the file, its bytes counted.
        self.assertEqual((got(folder, "line"), log["line"]), (CAFE, "6"))
        # Stream mode: the whole file, line end included.
        self.assertEqual((got(folder, "stream"), log["stream"]), (CAFE + "\r\nx", "9"))
        self.assertEqual((got(folder, "exline"), log["exline"]), (CAFE, "6"))
        self.assertEqual((got(folder, "extext"), log["extext"]), (CAFE + "\r\n", "8"))
        # A file without a mark is ANSI: each byte its windows-1252 letter.
        self.assertEqual((got(folder, "utf8"), log["utf8"]), ("cafÃ©", "5"))
        # With the mark it is UTF-8.
        self.assertEqual((got(folder, "bom"), log["bom"]), ("café", "5"))

    def test_writes_in_the_default_code_page(self):
        log, folder = run("writes", {}, None)
        self.assertEqual(written(folder, "w_line.txt"), b"caf\xe9 \x80\r\n")
        self.assertEqual(log["w_line.txt"], "6")
        self.assertEqual(written(folder, "w_text.txt"), b"caf\xe9 \x80")
        self.assertEqual(log["w_text.txt"], "6")
        # A letter the code page lacks: nothing written, -1.
        self.assertEqual(log["w_bad.txt"], "-1")
        self.assertEqual(written(folder, "w_bad.txt"), b"")

    def test_the_code_page_named_by_the_setting(self):
        cases = [
            ("1252", "line.txt", CAFE.encode("cp1252") + b"\r\n", CAFE, "6"),
            ("1250", "line.txt", "Łódź".encode("cp1250") + b"\r\n", "Łódź", "4"),
            ("65001", "line.txt", "café".encode("utf-8") + b"\r\n", "café", "5"),
        ]
        for codepage, file, data, text, result in cases:
            with self.subTest(codepage=codepage):
                if codepage == "1250":
                    self.assertEqual(data, b"\xa3\xf3d\x9f\r\n")
                log, folder = run("cp" + codepage, {file: data}, codepage)
                self.assertEqual((got(folder, "line"), log["line"]), (text, result))
                if codepage == "1250":
                    # windows-1250 has é at E9 and € at 80 as well.
                    self.assertEqual(written(folder, "w_text.txt"), b"caf\xe9 \x80")
                    self.assertEqual(log["w_text.txt"], "6")

    def test_every_byte_of_a_single_byte_code_page_reads(self):
        # 81 has no letter in windows-1252's table but reads as U+0081, so a
        # line is never cut short.
        log, folder = run("every", {"line.txt": b"a\x81b\x8dc\r\n"}, None)
        self.assertEqual((got(folder, "line"), log["line"]), ("a\x81b\x8dc", "5"))


if __name__ == "__main__":
    unittest.main()
