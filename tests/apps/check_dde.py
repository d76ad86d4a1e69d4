"""End to end: DDE between two running applications. The DDE server
application (tests/apps/ddeserver.kvdecl) serves in one process, the DDE
client application (ddeclient.kvdecl) opens a channel to it from another,
both over the bridge of one XDG_RUNTIME_DIR; each logs its steps and exits
with its close code.

Settings come from the environment: KV_APPS_BIN (the executables and
libraries), KV_APPS_SCRATCH (a folder of the test's own).
Usage: check_dde.py
"""
import os
import shutil
import subprocess
import time
import unittest

import appdb

BIN = os.environ["KV_APPS_BIN"]
SCRATCH = os.environ["KV_APPS_SCRATCH"]
HERE = os.path.dirname(os.path.abspath(__file__))



class Dde(unittest.TestCase):
    def test_a_client_executes_commands_on_a_server_of_another_process(self):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        runtime = os.path.join(SCRATCH, "run")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(SCRATCH, "config"),
                   LD_LIBRARY_PATH=BIN + (":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH")
                                          else ""),
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0",
                   LSAN_OPTIONS="suppressions=" + os.path.join(HERE, "..", "orders-app", "font_caches.supp"))
        logs = {name: os.path.join(SCRATCH, name + ".log") for name in ("ddeserver", "ddeclient")}
        server = subprocess.Popen([os.path.join(BIN, "ddeserver.exe"), logs["ddeserver"]], env=env, cwd=SCRATCH,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            # The client starts once the server says it serves.
            deadline = time.monotonic() + 30
            while server.poll() is None and time.monotonic() < deadline:
                if "serving" in appdb.read_log(logs["ddeserver"]):
                    break
                time.sleep(0.05)
            client = subprocess.run([os.path.join(BIN, "ddeclient.exe"), logs["ddeclient"]], env=env, cwd=SCRATCH,
                                    capture_output=True, timeout=60)
            server_output = server.communicate(timeout=60)[0].decode("utf-8", "replace")
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
        client_log, server_log = appdb.read_log(logs["ddeclient"]), appdb.read_log(logs["ddeserver"])
        output = client.stdout.decode("utf-8", "replace") + server_output
        self.assertEqual((client.returncode, server.returncode), (0, 0),
                         "\n".join(client_log + ["--"] + server_log) + output)
        self.assertEqual(client_log, ["channel open", "exec hello 1", "channel closed 1", "exec quit 1"])
        self.assertEqual(server_log, ["serving", "exec hello", "exec quit"])


if __name__ == "__main__":
    unittest.main()
