"""End to end: the indicators application (tests/apps/indicators.kvdecl) on
one database: SELECT INTO and FETCH with an indicator variable after a
target, on a null and a non-null column, its log read line by line.

Usage: check_indicators.py sqlite|postgres|mariadb
"""
import re
import sys
import unittest

import appdb

MODE = "sqlite"

EXPECTED_LOG = [
    "connect sqlcode=0 sqlnrows=0",
    "create sqlcode=0 sqlnrows=0",
    "commit create sqlcode=0 sqlnrows=0",
    "insert null sqlcode=0 sqlnrows=1",
    "insert two sqlcode=0 sqlnrows=1",
    "commit insert sqlcode=0 sqlnrows=0",
    # A null column: the target null, its indicator -1; else the value and 0.
    re.compile(r"select 1 sqlcode=0 sqlnrows=[01]"),  # the row count of a result is the driver's
    "selected 1 a=1 b=null ib=-1",
    re.compile(r"select 2 sqlcode=0 sqlnrows=[01]"),
    "selected 2 a=2 b=two ib=0",
    re.compile(r"open sqlcode=0 sqlnrows=[02]"),
    re.compile(r"fetch sqlcode=0 sqlnrows=[0-2]"),  # a count of the cursor's rows on some drivers
    "fetched 1 a=1 b=null ib=-1",
    re.compile(r"fetch sqlcode=0 sqlnrows=[0-2]"),  # a count of the cursor's rows on some drivers
    "fetched 2 a=2 b=two ib=0",
    "close sqlcode=0 sqlnrows=0",
    "disconnect sqlcode=0 sqlnrows=0",
]


class Indicators(unittest.TestCase):
    def test_select_and_fetch_with_indicators(self):
        scratch = appdb.scratch_folder(MODE)
        with appdb.DATABASES[MODE](scratch) as db:
            status, log, output = appdb.run("indicators", scratch, db)
            self.assertEqual(status, 0, "exit status\n" + output + "\n".join(log))
            appdb.assert_log(self, log, EXPECTED_LOG, output)
            # The rows as the database holds them, read back by its own client.
            rows = [(int(a), b) for a, b in db.query("select a, b from kv_ind order by a")]
            self.assertEqual(rows, [(1, None), (2, "two")])


if __name__ == "__main__":
    MODE = sys.argv.pop(1) if len(sys.argv) > 1 else MODE
    unittest.main()
