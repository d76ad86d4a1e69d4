"""End to end: the input, mask, pick, views, confirm, command, rich and items
applications (tests/apps/input.kvdecl, mask.kvdecl, pick.kvdecl, views.kvdecl,
confirm.kvdecl, command.kvdecl, rich.kvdecl, items.kvdecl, checks.kvdecl,
statics.kvdecl) driven from another process through the test input channel:
bin/kvinput clicks, types and presses keys as a user would; each
application's log and close code say what its events saw.

Settings come from the environment: KV_APPS_BIN (the executables and
libraries), KV_APPS_SCRATCH (a folder of the test's own).
Usage: check_input.py [TEST CLASS...]
"""
import os
import re
import shutil
import subprocess
import unittest

import appdb

Image = appdb.system_module("PIL.Image")

BIN = os.environ["KV_APPS_BIN"]
SCRATCH = os.environ["KV_APPS_SCRATCH"]
HERE = os.path.dirname(os.path.abspath(__file__))

# Client pixels of the window: the edit at units (320, 160) and the button at
# (320, 400), a horizontal unit 7/3072 and a vertical one 1/384 of an inch
# at 96 pixels an inch.
EDIT = "click 80 50"
BUTTON = "click 100 110"
# The drop-down list of pick.kvdecl at the edit's place: its closed box.
SIZES = "click 100 48"


def run(app, title, *sends, printer=None):
    """Starts bin/APP.exe in a scratch folder (with the application's
    definition, if it has one), sends each list of records once its window of
    that title is there, and gives the senders' exit statuses, its own and
    its log. PRINTER names a printer of the run that writes the PDF file
    SCRATCH/APP/PRINTER.pdf."""
    scratch = os.path.join(SCRATCH, app)
    shutil.rmtree(scratch, ignore_errors=True)
    runtime = os.path.join(scratch, "run")
    os.makedirs(runtime, mode=0o700)
    if printer:
        profile = os.path.join(scratch, "config", "kyvanestrand")
        os.makedirs(profile)
        with open(os.path.join(profile, "win.ini"), "w") as f:
            f.write("[devices]\n%s=KvPDF,%s\n[%s]\nOutput=PDF\n"
                    % (printer, os.path.join(scratch, printer + ".pdf"), printer))
    if os.path.exists(os.path.join(HERE, app + ".krs")):
        shutil.copy(os.path.join(HERE, app + ".krs"), scratch)
    log = os.path.join(scratch, app + ".log")
    env = appdb.input_env(scratch, runtime)
    return appdb.drive([os.path.join(BIN, app + ".exe"), log], scratch, env, log, title, sends)



class InputChannel(unittest.TestCase):
    def test_typed_text_reaches_the_events(self):
        # The click on the button takes the focus from the changed edit:
        # Modified first, then Clicked with the same text.
        sent, status, log, output = run("input", "Input", [EDIT, "type hello", BUTTON])
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "modified hello", "clicked hello"])

    def test_an_edit_mask_takes_the_digits_into_its_places(self):
        # The letter is refused and the mask's "-" is kept: the digits fill
        # the places of its "#"s.
        # Home first: the click puts the caret where it lands among the blanks.
        # The window's picture shows the number in the mask and the button.
        sent, status, log, output = run("mask", "Mask", [EDIT, "key 36", "type 55a51234", BUTTON],
                                        printer="Mask window")
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "modified 555-1234", "clicked 555-1234"])
        assert_picture(self, "mask", "Mask window")

    def test_records_that_do_not_read_are_refused_whole(self):
        # Had the button's click of the refused block been queued, the button
        # would have closed the window with the edit still empty.
        sent, status, log, output = run("input", "Input", ["click 80", BUTTON], [EDIT, "type hello", BUTTON])
        self.assertEqual(sent, [2, 0])
        self.assertEqual((status, log), (0, ["ready", "modified hello", "clicked hello"]), output)


def window_picture(pdf):
    """The one image of a window's picture printed to PDF, as a grey-level
    picture (pdfimages writes it pixel for pixel)."""
    stem = os.path.splitext(pdf)[0] + "-image"
    subprocess.run(["pdfimages", "-png", "-f", "1", "-l", "1", pdf, stem], check=True)
    return Image.open(stem + "-000.png").convert("L")


def differing_share(picture, reference, threshold=64):
    """The share of the pixels whose grey levels differ by more than
    THRESHOLD, and a picture of them (red) over the reference."""
    got, want = picture.load(), reference.load()
    width, height = reference.size
    marked = reference.convert("RGB")
    differing = 0
    for y in range(height):
        for x in range(width):
            if abs(got[x, y] - want[x, y]) > threshold:
                differing += 1
                marked.putpixel((x, y), (255, 0, 0))
    return differing / float(width * height), marked


def assert_picture(test, app, printer, tolerance=0.001):
    """The window's picture that APP printed to PRINTER matches tests/apps/APP.png
    but for a share TOLERANCE of its pixels; the differing ones are marked in
    SCRATCH/APP/APP-diff.png."""
    picture = window_picture(os.path.join(SCRATCH, app, printer + ".pdf"))
    reference = Image.open(os.path.join(HERE, app + ".png")).convert("L")
    test.assertEqual(picture.size, reference.size)
    share, marked = differing_share(picture, reference)
    diff = os.path.join(SCRATCH, app, app + "-diff.png")
    if share > tolerance:
        marked.save(diff)
    test.assertLessEqual(share, tolerance, "%.2f%% of the pixels differ (see %s)" % (100 * share, diff))


class DropDownList(unittest.TestCase):
    def test_down_and_return_pick_from_the_dropped_list(self):
        # The click drops the list with the first size selected; Down twice
        # moves to the third and Return takes it: SelectionChanged hears it
        # once, with its index and text. The window's picture then shows the
        # list closed on the third size: it matches the reference picture
        # (tests/apps/pick.png, the size's text where the list stands; the
        # list box draws no frame and no button) but for a few pixels.
        sent, status, log, output = run("pick", "Pick", [SIZES, "key 40", "key 40", "key 13"], printer="Pick window")
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "picked 3 Large"])
        # The size's text is some 200 dark pixels of the 70000: a tenth of a
        # percent lets a few of its edges differ, not the text.
        assert_picture(self, "pick", "Pick window")


# Client pixels of checks.kvdecl: the automatic box at units (0, 0), the
# other at (0, 160), each 640 by 96.
AUTO_BOX = "click 20 19"
MANUAL_BOX = "click 20 52"


def dark_share(picture, box):
    """The share of dark pixels in BOX (left, top, right, bottom) of a
    grey-level picture."""
    region = picture.crop(box)
    pixels = list(region.getdata())
    return sum(1 for p in pixels if p < 128) / float(len(pixels))


class CheckBoxes(unittest.TestCase):
    def test_a_click_checks_an_automatic_box_and_leaves_the_other(self):
        # Each row: the records, the log after "ready", the close code. A
        # click checks the automatic box, as its Clicked event reads it and
        # Done after it; a second click clears it, a third checks it again;
        # the box that is not automatic keeps its value.
        rows = (([AUTO_BOX, BUTTON], ["auto checked=true", "done true false"], 0),
                ([AUTO_BOX, AUTO_BOX, BUTTON], ["auto checked=true", "auto checked=false", "done false false"], 4),
                ([AUTO_BOX, AUTO_BOX, AUTO_BOX, MANUAL_BOX, BUTTON],
                 ["auto checked=true", "auto checked=false", "auto checked=true", "manual checked=false",
                  "done true false"], 0))
        for records, events, code in rows:
            sent, status, log, output = run("checks", "Checks", records, printer="Checks window")
            self.assertEqual(sent, [0])
            self.assertEqual((status, log), (code, ["ready"] + events), output)
        # The last run's picture: the automatic box's mark is filled, the
        # other's is empty (the marks are 13 pixels square at the boxes'
        # left, in the middle of their 24-pixel height).
        picture = window_picture(os.path.join(SCRATCH, "checks", "Checks window.pdf"))
        self.assertGreater(dark_share(picture, (4, 9, 9, 14)), 0.9)
        self.assertLess(dark_share(picture, (4, 49, 9, 54)), 0.1)


class StaticTexts(unittest.TestCase):
    def test_static_texts_are_in_the_windows_picture(self):
        # Done at units (40, 880) logs the texts and the first one's visible
        # as the script reads them, then prints the window. The picture
        # holds each text where it stands (client pixels: the plain one at
        # the top, the bold one in its box below it, the third on the tab's
        # page), and the box's frame.
        sent, status, log, output = run("statics", "Statics", ["click 100 232"], printer="Statics window")
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "texts Plain text|Framed text|Page text visible true"])
        picture = window_picture(os.path.join(SCRATCH, "statics", "Statics window.pdf"))
        for name, box in (("plain", (8, 8, 190, 32)), ("framed", (12, 54, 180, 74)), ("page", (16, 140, 120, 168))):
            self.assertGreater(dark_share(picture, box), 0.03, name)
        self.assertGreater(dark_share(picture, (9, 50, 183, 51)), 0.95, "the framed text's top edge")
        self.assertGreater(dark_share(picture, (9, 50, 10, 78)), 0.95, "the framed text's left edge")


# Client pixels of views.kvdecl: the list's second item, the tab of the
# second page and the tree's "Frame".
MEDIUM = "click 30 32"
TREE_TAB = "click 62 173"
GREEN = "click 45 221"
FRAME = "click 285 54"


class Views(unittest.TestCase):
    def test_a_list_a_tab_and_a_tree_hear_their_clicks(self):
        # The tab's SelectionChanged hears its selected page shown as the
        # window opens (from none) and then the click's move from it to the
        # second page; the list's Clicked hears the second item and the
        # tree's SelectionChanged first the item it selects as it takes the
        # focus, then "Frame", whose event prints the window and closes it;
        # between them the list on the second page hears its second item.
        # The picture shows the framed views, "Medium", "Green" and "Frame"
        # selected and the second tab in front.
        sent, status, log, output = run("views", "Views", [MEDIUM, TREE_TAB, GREEN, FRAME], printer="Views window")
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "tab -1 1", "list clicked 2", "tab 1 2", "page list clicked 2", "tree other",
                               "tree frame"])
        assert_picture(self, "views", "Views window")

    def test_each_step_missed_gives_its_close_code(self):
        # The first item instead of the second; no tab click; no click on the
        # page's list: the tree's "Frame" ends the run with the code of the
        # step that was missed.
        for records, code in ((["click 30 17", TREE_TAB, GREEN, FRAME], 4), ([MEDIUM, FRAME], 5),
                              ([MEDIUM, TREE_TAB, FRAME], 7)):
            sent, status, log, output = run("views", "Views", records)
            self.assertEqual((sent, status), ([0], code), "\n".join(log) + output)


class MessageBoxes(unittest.TestCase):
    def test_answer_records_choose_the_buttons_of_the_next_boxes(self):
        # No keeps the window open, Yes closes it; each answer is used up by
        # the box of the click after it.
        sent, status, log, output = run("confirm", "Confirm", ["answer 2", BUTTON, "answer 1", BUTTON])
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "answer 2", "answer 1"])

    def test_a_box_without_an_answer_gives_its_default_button(self):
        sent, status, log, output = run("confirm", "Confirm", [BUTTON])
        self.assertEqual((sent, status, log), ([0], 4, ["ready", "answer 1"]), output)


# Client pixels of command.kvdecl: the toolbar's Save button below the menu
# bar; the keys that choose File's second item (Alt, Down, Down, Return).
SAVE_BUTTON = "click 20 13"
FILE_CLOSE = ["key 18", "key 40", "key 40", "key 13"]


class MenuAndToolbar(unittest.TestCase):
    def test_a_toolbar_button_and_a_menu_item_run_their_menus_clicked(self):
        # The button is the Save item's: its Clicked runs; the keyboard opens
        # File and chooses Close, whose Clicked prints the window (the menu
        # bar and the toolbar with its button) and closes it.
        sent, status, log, output = run("command", "Command", [SAVE_BUTTON] + FILE_CLOSE, printer="Command window")
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "save", "close"])
        assert_picture(self, "command", "Command window")

    def test_close_without_save_gives_its_close_code(self):
        sent, status, log, output = run("command", "Command", FILE_CLOSE)
        self.assertEqual((sent, status, log), ([0], 4, ["ready", "close"]), output)


def rtf_text(rtf):
    """The plain text of a rich-text file: the groups of its tables left out,
    control words and braces dropped, paragraph ends as line ends."""
    rtf = re.sub(r"\{\\(fonttbl|colortbl|stylesheet|info)[^{}]*(\{[^{}]*\}[^{}]*)*\}", "", rtf)
    rtf = re.sub(r"\\par\b ?", "\n", rtf)
    rtf = re.sub(r"\\[a-z]+-?\d* ?", "", rtf)
    return rtf.replace("{", "").replace("}", "").strip()


class RichText(unittest.TestCase):
    def test_typed_text_is_read_back_and_saved_as_rich_text(self):
        # The click into the edit, the text typed; Save's Clicked reads it
        # back through the selection and saves the document, which a reader
        # of the test's own finds the text in.
        sent, status, log, output = run("rich", "Rich", ["click 100 40", "type Hello rich text", BUTTON])
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "text Hello rich text", "saved 1"])
        with open(os.path.join(SCRATCH, "rich", "note.rtf"), encoding="latin-1") as f:
            rtf = f.read()
        self.assertTrue(rtf.startswith("{\\rtf1"), rtf[:40])
        self.assertEqual(rtf_text(rtf), "Hello rich text")

    def test_another_text_gives_its_close_code(self):
        sent, status, log, output = run("rich", "Rich", ["click 100 40", "type Hello", BUTTON])
        self.assertEqual((sent, status, log[:2]), ([0], 4, ["ready", "text Hello"]), output)


class RowpaneEditing(unittest.TestCase):
    def test_item_error_refuses_and_item_changed_accepts(self):
        # The first row's quantity (client pixels of items.krs: the column at
        # x 130 to 210, the first row below the 24-pixel header): "0" fails
        # the validation rule; ItemError hears the column object with it and
        # answers 0, so the column's validation message is shown in a box
        # titled with the error title, and the focus stays. "-1" fails too;
        # ItemError answers 1 and no box is shown. Backspace and "7" replace
        # it and Tab accepts it; Done at units (0, 640) reads both rows.
        sent, status, log, output = run("items", "Items", ["click 170 36", "type 0", "key 9", "key 8", "type -1",
                                                           "key 9", "key 8", "key 8", "type 7", "key 9",
                                                           "click 70 174"])
        self.assertEqual(sent, [0])
        self.assertEqual(status, 0, "\n".join(log) + output)
        self.assertEqual(log, ["ready", "itemerror 1 qty 0", "itemerror 1 qty -1", "itemchanged 1 qty 7", "qty 7 3"])
        self.assertEqual([line for line in output.splitlines() if line.startswith("[")],
                         ["[Rowpane Error] a quantity above 0"], output)

if __name__ == "__main__":
    unittest.main()
