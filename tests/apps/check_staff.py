"""End to end: the staff application (tests/apps/staff.kvdecl) over an SQLite
database, driven from another process through the test input channel:
bin/kvinput types a new name into the second retrieved row; the
application's log says how many rows it retrieved, what its ItemChanged
event saw and what the control holds after the event's answer.
Settings come from the environment: KV_APPS_BIN (the executables and
libraries), KV_APPS_SCRATCH (a folder of the test's own),
KV_SQLITE_ODBC_DRIVER (the driver's library).
Usage: check_staff.py
"""
import os
import shutil
import sqlite3
import unittest

import appdb

BIN = os.environ["KV_APPS_BIN"]
SCRATCH = os.environ["KV_APPS_SCRATCH"]
HERE = os.path.dirname(os.path.abspath(__file__))

# Client pixels of staff.krs: the name column at x 50 to 200, the second
# row from 48 below the 24-pixel header; Done at units (0, 640).
SECOND_NAME = "click 100 60"
DONE = "click 70 174"
# The Drag button at units (700, 640); the list box's second item (the box
# at units (1360, 640), a horizontal unit 7/3072 and a vertical one 1/384 of
# an inch at 96 pixels an inch).
DRAG = "click 250 174"
SECOND_ITEM = "click 320 185"


def run(answer, stop, *records, update="0", rowanswer="0"):
    """Runs bin/staff.exe over a fresh database of three rows with the
    answer its ItemChanged event gives and the row at which its RetrieveRow
    event ends the retrieval (UPDATE "1": Done writes the rows back first;
    ROWANSWER the answer of its RowFocusChanging event),
    sends the records once its window is
    ready: the sender's exit status, the application's, its log and its
    output."""
    scratch = os.path.join(SCRATCH, "a%s-s%s-u%s-r%s" % (answer, stop, update, rowanswer))
    shutil.rmtree(scratch, ignore_errors=True)
    runtime = os.path.join(scratch, "run")
    os.makedirs(runtime, mode=0o700)
    shutil.copy(os.path.join(HERE, "staff.krs"), scratch)
    database = appdb.Sqlite(scratch, driver="KvStaffSQLite")
    db = sqlite3.connect(database.path)
    db.executescript("create table emp(id integer primary key, name varchar(30) unique);"
                     "insert into emp values(1, 'Ann'); insert into emp values(2, 'Bo');"
                     "insert into emp values(3, 'Cy');")
    db.commit()
    db.close()
    with open(os.path.join(scratch, "odbcinst.ini"), "w") as f:
        f.write("[KvStaffSQLite]\nDriver=%s\n" % os.environ["KV_SQLITE_ODBC_DRIVER"])
    open(os.path.join(scratch, "odbc.ini"), "w").close()
    log = os.path.join(scratch, "staff.log")
    settings = os.path.join(scratch, "staff.ini")
    with open(settings, "w") as f:
        f.write("[database]\ndbms=ODBC\ndbparm=ConnectString='%s'\n[files]\nlog=%s\n[staff]\nanswer=%s\nstop=%s\nupdate=%s\n"
                "rowanswer=%s\n" % (database.connect_string(), log, answer, stop, update, rowanswer))
    env = appdb.input_env(scratch, runtime, ODBCSYSINI=scratch, ODBCINI=os.path.join(scratch, "odbc.ini"))
    sent, status, lines, output = appdb.drive([os.path.join(BIN, "staff.exe"), settings], scratch, env, log, "Staff",
                                              [list(records)])
    return sent[0], status, lines, output


class EventsOnRetrievedRows(unittest.TestCase):
    def test_the_answer_decides_whether_the_control_keeps_the_typed_name(self):
        # The event sees the second row, the column object of "name" (its
        # name read through the engine) and the typed text either way; an
        # answer of 1 leaves the retrieved name in the control (and the Tab
        # stays in the row), 0 takes the new one and the Tab goes on to the
        # third row, which its RowFocusChanging event hears first.
        for answer, tail in (("1", ["row 2", "name Bo"]), ("0", ["rowfocuschanging 2 3", "row 3", "name Cyd"])):
            with self.subTest(answer=answer):
                sent, status, log, output = run(answer, "0", SECOND_NAME, "type Cyd", "key 9", DONE)
                self.assertEqual(sent, 0)
                self.assertEqual(status, 0, "\n".join(log) + output)
                self.assertEqual(log, ["retrieverow 1", "retrieverow 2", "retrieverow 3", "retrieved 3", "ready",
                                       "rowfocuschanging 1 2", "itemchanged 2 name Cyd"] + tail)

    def test_row_focus_changing_answering_1_keeps_the_current_row(self):
        # The retrieval leaves the first row current; a click into the
        # second row asks first, from row 1 to row 2, once: the answer 1
        # leaves the current row where it was, 0 lets it move.
        for rowanswer, row in (("1", "row 1"), ("0", "row 2")):
            with self.subTest(rowanswer=rowanswer):
                sent, status, log, output = run("0", "0", SECOND_NAME, DONE, rowanswer=rowanswer)
                self.assertEqual(sent, 0)
                self.assertEqual(status, 0, "\n".join(log) + output)
                self.assertEqual(log[3:], ["retrieved 3", "ready", "rowfocuschanging 1 2", row, "name Bo"])

    def test_retrieve_row_answering_1_ends_the_retrieval_after_that_row(self):
        # The event of a Rowpane class that implements it hears each row
        # fetched; its answer 1 at the second row leaves two rows.
        sent, status, log, output = run("0", "2", DONE)
        self.assertEqual(sent, 0)
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["retrieverow 1", "retrieverow 2", "retrieved 2", "ready", "row 1", "name Bo"])

    def test_a_failing_update_reaches_db_error_with_the_row_and_its_statement(self):
        # A name the table holds already breaks its unique rule: the event
        # hears the primary buffer, the second row, the request's code, the driver's text and
        # the statement; its answer 1 keeps the engine's message box away,
        # so Done goes on, and the database keeps its rows.
        sent, status, log, output = run("0", "0", SECOND_NAME, "type Ann", "key 9", DONE, update="1")
        self.assertEqual(sent, 0)
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log[:8], ["retrieverow 1", "retrieverow 2", "retrieverow 3", "retrieved 3", "ready",
                                   "rowfocuschanging 1 2", "itemchanged 2 name Ann", "rowfocuschanging 2 3"])
        # The text runs over several lines: the driver's, then the
        # statement's.
        self.assertEqual(log[8], "dberror buffer primary")
        end = log.index("update -1") if "update -1" in log else len(log)
        error, text = log[9], "\n".join(log[10:end])
        row, code, syntax = error.split(" ", 3)[1:]
        self.assertEqual(row, "2", error)
        self.assertNotEqual(code, "0", error)
        self.assertIn("UPDATE emp", syntax.upper().replace("UPDATE EMP", "UPDATE emp"), error)
        self.assertIn("UNIQUE", text.upper(), text)
        self.assertEqual(log[end:], ["update -1", "row 3", "name Ann"])
        self.assertEqual(appdb.Sqlite(os.path.join(SCRATCH, "a0-s0-u1-r0")).query(
            "select name from emp order by id"), [("Ann",), ("Bo",), ("Cy",)])

    def test_a_button_dropped_on_the_control_names_itself_the_row_and_the_column_under_the_pointer(self):
        # Drag(Begin!) in the button's Clicked (it answers 1); the next
        # click over the second row's name drops it: the event hears the
        # button (its class name), and the engine's row and column object
        # at the pointer. The drop takes no row focus.
        sent, status, log, output = run("0", "0", DRAG, SECOND_NAME, DONE)
        self.assertEqual(sent, 0)
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log[3:], ["retrieved 3", "ready", "drag 1", "dragdrop cb_drag 2 name", "row 1", "name Bo"])

    def test_a_button_dropped_on_a_list_box_names_itself_and_the_item_under_the_pointer(self):
        # The list box's DragDrop hears the button and the item under the
        # pointer, counted from 1.
        sent, status, log, output = run("0", "0", DRAG, SECOND_ITEM, DONE)
        self.assertEqual(sent, 0)
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log[3:], ["retrieved 3", "ready", "drag 1", "listdrop cb_drag 2", "row 1", "name Bo"])


if __name__ == "__main__":
    unittest.main()
