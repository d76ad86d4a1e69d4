"""End to end: the autocommit application (tests/apps/autocommit.kvdecl) on
one database: autocommit switched off and on again while connected, its log
read line by line and the table read back with the database's own client.

Usage: check_autocommit.py sqlite|postgres|mariadb
"""
import re
import sys
import unittest

import appdb

MODE = "sqlite"

EXPECTED_LOG = [
    "connect sqlcode=0 sqlnrows=0",
    "create sqlcode=0 sqlnrows=0",
    # Switched off: a transaction is open, so the ROLLBACK takes row 1 away.
    # A change of autocommit leaves the status of the statement before it.
    "autocommit false sqlcode=0 sqlnrows=0",
    "insert 1 sqlcode=0 sqlnrows=1",
    "rollback sqlcode=0 sqlnrows=0",
    "insert 2 sqlcode=0 sqlnrows=1",
    re.compile(r"open sqlcode=0 sqlnrows=[01]"),  # a count of the cursor's rows on some drivers
    re.compile(r"fetch sqlcode=0 sqlnrows=[01]"),
    "fetched 2",
    # Switched on: row 2 is committed and the open cursor closed.
    re.compile(r"autocommit true sqlcode=0 sqlnrows=[01]"),
    "dberror -4 Cursor is not open",
    "fetch closed sqlcode=-1 sqlnrows=0",
    "fetched closed -1",
    "rollback kept sqlcode=0 sqlnrows=0",
    "disconnect sqlcode=0 sqlnrows=0",
]


class Autocommit(unittest.TestCase):
    def test_autocommit_changed_while_connected(self):
        scratch = appdb.scratch_folder(MODE)
        with appdb.DATABASES[MODE](scratch) as db:
            status, log, output = appdb.run("autocommit", scratch, db)
            self.assertEqual(status, 0, "exit status\n" + output + "\n".join(log))
            appdb.assert_log(self, log, EXPECTED_LOG, output)
            # Row 1 was rolled back; row 2 was committed when autocommit came on.
            rows = [int(a) for (a,) in db.query("select a from kv_ac order by a")]
            self.assertEqual(rows, [2])


if __name__ == "__main__":
    MODE = sys.argv.pop(1) if len(sys.argv) > 1 else MODE
    unittest.main()
