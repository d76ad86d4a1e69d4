"""End to end: the input application (tests/apps/input.kvdecl) driven from
another process through the test input channel: bin/kvinput clicks into its
edit, types and clicks its button, as a user would; the application's log
and close code say what its events saw.

Settings come from the environment: KV_APPS_BIN (the executables and
libraries), KV_APPS_SCRATCH (a folder of the test's own).
Usage: check_input.py
"""
import os
import shutil
import subprocess
import unittest

BIN = os.environ["KV_APPS_BIN"]
SCRATCH = os.environ["KV_APPS_SCRATCH"]
HERE = os.path.dirname(os.path.abspath(__file__))

# Client pixels of the window: the edit at units (320, 160) and the button at
# (320, 400), a horizontal unit 7/3072 and a vertical one 1/384 of an inch
# at 96 pixels an inch.
EDIT = "click 80 50"
BUTTON = "click 100 110"


def run(*sends):
    """Starts the application, sends each list of records once its window is
    there, and gives the senders' exit statuses, its own and its log."""
    shutil.rmtree(SCRATCH, ignore_errors=True)
    runtime = os.path.join(SCRATCH, "run")
    os.makedirs(runtime, mode=0o700)
    log = os.path.join(SCRATCH, "input.log")
    env = dict(os.environ, KVP_TEST_INPUT="1", XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(SCRATCH, "config"),
               LD_LIBRARY_PATH=BIN + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""),
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0",
               LSAN_OPTIONS="suppressions=" + os.path.join(HERE, "..", "orders-app", "font_caches.supp"))
    app = subprocess.Popen([os.path.join(BIN, "input.exe"), log], env=env, cwd=SCRATCH,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        sent = [subprocess.run([os.path.join(BIN, "kvinput"), "--wait", "30", "Input"] + records, env=env,
                               capture_output=True, text=True, timeout=60).returncode for records in sends]
        output = app.communicate(timeout=60)[0].decode("utf-8", "replace")
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    lines = []
    if os.path.exists(log):
        with open(log, encoding="utf-8-sig") as f:
            lines = f.read().splitlines()
    return sent, app.returncode, lines, output


class InputChannel(unittest.TestCase):
    def test_typed_text_reaches_the_events(self):
        # The click on the button takes the focus from the changed edit:
        # Modified first, then Clicked with the same text.
        sent, status, log, output = run([EDIT, "type hello", BUTTON])
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["modified hello", "clicked hello"])

    def test_records_that_do_not_read_are_refused_whole(self):
        # Had the button's click of the refused block been queued, the button
        # would have closed the window with the edit still empty.
        sent, status, log, output = run(["click 80", BUTTON], [EDIT, "type hello", BUTTON])
        self.assertEqual(sent, [2, 0])
        self.assertEqual((status, log), (0, ["modified hello", "clicked hello"]), output)


if __name__ == "__main__":
    unittest.main()
