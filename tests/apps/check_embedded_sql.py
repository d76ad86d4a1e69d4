"""End to end: the embedded_sql application (tests/apps/embedded_sql.kvdecl)
on one database, its log read line by line and its table read back.

Usage: check_embedded_sql.py sqlite|postgres|mariadb
"""
import re
import sys
import unittest

import appdb

MODE = "sqlite"

# Where the database has procedures: the statement that makes one, which
# doubles its argument, and the steps that call it.
PROCEDURES = {
    "postgres": "create function kv_double(x integer) returns integer language sql as 'select x * 2'",
    "mariadb": "create procedure kv_double(x integer) select x * 2",
}
PROCEDURE = object()  # where the procedure's steps stand in the log

# Where the database checks a key at the commit: the table whose key the last
# connection breaks before it disconnects, and what the log then holds. The
# refused commit is reported, not hidden, and the connection's work is gone.
DEFERRED = {
    "postgres": "create table kv_once (k integer unique deferrable initially deferred)",
}
DEFERRED_LOG = [
    "refused connect sqlcode=0 sqlnrows=0",
    "create once sqlcode=0 sqlnrows=0",
    "commit once sqlcode=0 sqlnrows=0",
    "insert once sqlcode=0 sqlnrows=1",
    "insert once sqlcode=0 sqlnrows=1",
    "refused disconnect sqlcode=-1 sqlnrows=0",
]
# The refusal's text, the server's message over the lines it takes.
DEFERRED_TEXT = re.compile(r"refused text .*duplicate key value violates unique constraint \S*kv_once", re.S)
PROCEDURE_LOG = [
    "create procedure sqlcode=0 sqlnrows=0",
    "commit procedure sqlcode=0 sqlnrows=0",
    re.compile(r"execute procedure sqlcode=0 sqlnrows=[01]"),
    re.compile(r"fetch procedure sqlcode=0 sqlnrows=[01]"),
    "procedure result 42",
    "close procedure sqlcode=0 sqlnrows=0",
]

# The log, step by step: statements and their outcome in the transaction
# object, then the values the script read (a pattern where the driver
# decides).
EXPECTED_LOG = [
    "connect sqlcode=0 sqlnrows=0",
    "commit nothing sqlcode=0 sqlnrows=0",
    "create sqlcode=0 sqlnrows=0",
    # COMMIT after EXECUTE IMMEDIATE: success, no rows, no dberror.
    "commit create sqlcode=0 sqlnrows=0",
] + ["insert sqlcode=0 sqlnrows=1"] * 5 + [
    "update sqlcode=0 sqlnrows=3",
    "commit update sqlcode=0 sqlnrows=0",
    re.compile(r"select sqlcode=0 sqlnrows=[01]"),  # the row count of a result is the driver's
    "count 3",
    "max 5",
    # A plain lvalue in place of a target's packet: refused, both targets kept.
    "dberror -4 Mismatch between retrieve columns and fetch columns",
    "select into an lvalue sqlcode=-1 sqlnrows=0",
    "p -7",
    "q -8",
    re.compile(r"open sqlcode=0 sqlnrows=[05]"),
] + ["fetched %d" % a for a in range(1, 6)] + [
    "fetch sqlcode=100 sqlnrows=0",
    "close sqlcode=0 sqlnrows=0",
    # Dynamic SQL: a prepared UPDATE run with host values, a dynamic cursor
    # opened with one.
    "prepare sqlcode=0 sqlnrows=0",
    "execute sqlcode=0 sqlnrows=1",
    "commit execute sqlcode=0 sqlnrows=0",
    "prepare select sqlcode=0 sqlnrows=0",
    re.compile(r"open dynamic sqlcode=0 sqlnrows=[03]"),
] + ["dynamic fetched %d" % a for a in (3, 4, 5)] + [
    "dynamic fetch sqlcode=100 sqlnrows=0",
    "close dynamic sqlcode=0 sqlnrows=0",
    PROCEDURE,
    "insert sqlcode=0 sqlnrows=1",
    "rollback sqlcode=0 sqlnrows=0",
    # A second connection sees what was committed, not what was rolled back.
    "second connect sqlcode=0 sqlnrows=0",
    re.compile(r"second select sqlcode=0 sqlnrows=[01]"),
    "second count 5",
    "second max 5",
    "second disconnect sqlcode=0 sqlnrows=0",
    "disconnect sqlcode=0 sqlnrows=0",
]


class EmbeddedSql(unittest.TestCase):
    def test_statements_cursor_and_transactions(self):
        scratch = appdb.scratch_folder(MODE)
        with appdb.DATABASES[MODE](scratch) as db:
            procedure = PROCEDURES.get(MODE)
            deferred = DEFERRED.get(MODE)
            settings = {}
            if procedure:
                settings["procedure"] = procedure
            if deferred:
                settings["deferred"] = deferred
            status, log, output = appdb.run("embedded_sql", scratch, db, settings_database=settings or None)
            self.assertEqual(status, 0, "exit status\n" + output + "\n".join(log))
            at = EXPECTED_LOG.index(PROCEDURE)
            expected = (EXPECTED_LOG[:at] + (PROCEDURE_LOG if procedure else []) + EXPECTED_LOG[at + 1:] +
                        (DEFERRED_LOG if deferred else []))
            if deferred:
                text = "\n".join(log[len(expected):])
                self.assertRegex(text, DEFERRED_TEXT)
                log = log[:len(expected)]
            appdb.assert_log(self, log, expected, output)
            # Committed rows stay, the dynamic UPDATE's included; the row
            # rolled back is not there.
            rows = [tuple(int(v) for v in r) for r in db.query("select a, b from kv_nums order by a")]
            self.assertEqual(rows, [(1, 3), (2, 1), (3, 2), (4, 2), (5, 2)])
            if deferred:
                self.assertEqual(db.query("select k from kv_once"), [], "the refused work is not kept")


if __name__ == "__main__":
    MODE = sys.argv.pop(1) if len(sys.argv) > 1 else MODE
    unittest.main()
