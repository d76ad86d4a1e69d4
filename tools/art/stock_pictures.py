#!/usr/bin/env python3
"""Writes the runtime's stock pictures, icons and pointers: the name tables
of the window layer (vm/window/fnresnames.inc), the resource script that
carries them (vm/window/res/stock.rc) and its picture, icon and pointer
files (vm/window/res/).

    tools/art/stock_pictures.py
"""
import os
import struct

from controls_bitmaps import cursor

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'vm', 'window')

# The picture table in its fixed order, then "Custom001!" to "Custom101!".
PICTURES = [
    'NotFound!', 'Application!', 'Menu!', 'Rowpane!', 'Structure!', 'Preferences!', 'Help!', 'Exit!',
    'Library!', 'UserObject!', 'Run!', 'Debug!', 'Query!', 'Report!', 'Environment!', 'Tile!', 'Layer!',
    'Cascade!', 'ArrangeIcons!', 'Search!', 'RunWindow!', 'DosEdit!', 'DatabaseProfile!', 'DatabaseProfile5!',
    'EnglishEdit!', 'RunReport!', 'ConfigODBC!', 'ConfigODBC5!', 'DBConnect!', 'DBDisconnect!',
    'EnglishQuery!', 'EnglishQuery5!', 'QueryGovernor!', 'Horizontal!', 'BrowseClasses!', 'Table!', 'Bold!',
    'Italic!', 'Underline!', 'Strikethrough!', 'Left!', 'Center!', 'Right!', 'Justify!', 'Synchronizer!',
    'HOW!', 'SelectApplication!', 'SelectLibrary!', 'Inherit!', 'ToDoList!', 'SystemTree!',
    'IncrementalBuild!', 'FullBuild!', 'SelectAndRun!', 'SelectAndDebug!', 'Output!', 'OutputSkip!',
    'OutputStop!', 'OutputNext!', 'OutputPrevious!', 'Deploy!', 'IncrementalBuildTarget!', 'FullBuildTarget!',
    'DeployTarget!', 'Undo!', 'Cut!', 'Copy!', 'Paste!', 'Clear!', 'SelectAll!', 'Comment!', 'Uncomment!',
    'SQL!', 'PasteStatement!', 'BrowseObjects!', 'ExecuteSQL!', 'ExecuteSQL5!', 'Start!', 'Start5!', 'Step!',
    'Continue!', 'SelectScript!', 'EditStops!', 'EditStops5!', 'ShowWatch!', 'ShowWatch5!', 'AddWatch!',
    'AddWatch5!', 'DeleteWatch!', 'DeleteWatch5!', 'ShowVariables!', 'EditFuncDeclare!', 'BrowseObject!',
    'Options!', 'Find!', 'FindNext!', 'Replace!', 'PasteFunction!', 'PasteSQL!', 'PasteSQL5!', 'Compile!',
    'SelectObject!', 'StepIn!', 'StepOver!', 'StepOut!', 'RunToCursor!', 'SetNextStatement!', 'Redo!',
    'PasteSpecial!', 'PasteGlobal!', 'PasteShared!', 'PasteInstance!', 'PasteWindow!', 'PasteObject!',
    'PasteArgument!', 'StartRemoteDebugging!', 'StartNetWinformDebugging!', 'StopDebugging!', 'SelectStart!',
    'SelectStartRemote!', 'Arrow!', 'CheckBox!', 'DropDownListBox!', 'CommandButton!', 'GroupBox!',
    'HScrollBar!', 'Line!', 'ListBox!', 'MultiLineEdit!', 'MultiLineEdit5!', 'Oval!', 'PictureButton!',
    'RadioButton!', 'Rectangle!', 'RoundRectangle!', 'ScriptNo!', 'ScriptYes!', 'SingleLineEdit!',
    'SingleLineEdit5!', 'StaticText!', 'VScrollBar!', 'Graph!', 'Picture!', 'Picture5!', 'Print!', 'EditMask!',
    'EditMask5!', 'Ole!', 'Ole5!', 'Pellucid!', 'Tab!', 'RichTextEdit!', 'New!', 'Save!', 'SaveAs!',
    'Properties!', 'Globals!', 'PictureListBox!', 'PictureDropDownListBox!', 'ListView!', 'TreeView!',
    'TabOrder!', 'BringToFront!', 'SendToBack!', 'StaticHyperLink!', 'PictureHyperLink!', 'HProgressBar!',
    'VProgressBar!', 'HTrackBar!', 'VTrackBar!', 'MonthCalendar!', 'DatePicker!', 'Animation!', 'InkEdit!',
    'InkPicture!', 'Insert!', 'Insert5!', 'Next!', 'Next5!', 'Prior!', 'Prior5!', 'MoveMode!',
    'CreateLibrary!', 'Browse!', 'Export!', 'Export5!', 'Import!', 'Import5!', 'Move!', 'Move5!',
    'Regenerate!', 'Regenerate5!', 'CheckIn!', 'CheckIn5!', 'CheckOut!', 'CheckOut5!', 'CheckStatus!',
    'CheckStatus5!', 'RegistrationDir!', 'RegistrationDir5!', 'EditObject!', 'CheckDiff!', 'RunSCC!',
    'MostRecentObject!', 'SelectTable!', 'SelectTable5!', 'CreateTable!', 'CreateTable5!', 'CreateIndex!',
    'ViewPainter!', 'DataManip!', 'EditDataGrid!', 'DBAdmin!', 'ArrangeTables!', 'ArrangeTables5!',
    'EditDataTabular!', 'EditDataFreeform!', 'CreateForeignKey!', 'Compute!', 'Compute5!', 'CrossTab!',
    'PlaceColumn!', 'PlaceColumn5!', 'Preview!', 'ComputeSum!', 'ComputePage!', 'ComputePage5!',
    'ComputeToday!', 'ComputeToday5!', 'FormatDollar!', 'FormatPercent!', 'NestedReport!', 'BorderNone!',
    'BorderUnderline!', 'BorderBox!', 'BorderShadowBox!', 'Border3DRaised!', 'Border3DLowered!',
    'BorderResize!', 'AlignLeft!', 'AlignHCenter!', 'AlignRight!', 'AlignTop!', 'AlignVCenter!',
    'AlignBottom!', 'SpaceHorizontal!', 'SpaceVertical!', 'SizeHorizontal!', 'SizeVertical!', 'SizeBoth!',
    'Count!', 'Average!', 'Blob!', 'SlideLeft!', 'SlideAllAbove!', 'SlideDirectlyAbove!', 'AutosizeHeight!',
    'NewspaperColumns!', 'SlideNoneAbove!', 'DeleteRow!', 'Retrieve!', 'Retrieve5!', 'Update!', 'Update5!',
    'RetrieveCancel!', 'VCRFirst!', 'VCRNext!', 'VCRPrior!', 'VCRLast!', 'Tables!', 'Join!', 'Where!',
    'Group!', 'Having!', 'Sort!', 'DeclareVariable!', 'SetVariable!', 'Cursor!', 'SelectReturn!',
    'InsertReturn!', 'Parameter!', 'NestedReturn!', 'UnionReturn!', 'UpdateReturn!', 'DeclareProcedure!',
    'SingletonReturn!', 'ApplicationIcon!', 'LibraryList!', 'DefaultFonts!', 'CreateRuntime!',
    'CreateRuntime5!', 'Close!', 'SetDefaultClass!', 'StyleLibraryList!', 'StyleLibraryList5!',
    'QueryLibraryList!', 'QueryLibraryList5!', 'Open!', 'StartPipeline!', 'Destination!', 'Destination5!',
    'DesignMode!', 'CommandButton1!', 'CommandButton2!', 'PictureButton1!', 'PictureButton2!', 'CheckBox1!',
    'CheckBox2!', 'RadioButton1!', 'RadioButton2!', 'StaticText1!', 'StaticText2!', 'Picture1!', 'Picture2!',
    'GroupBox1!', 'GroupBox2!', 'Line1!', 'Line2!', 'Oval1!', 'Oval2!', 'Rectangle1!', 'Rectangle2!',
    'RoundRectangle1!', 'RoundRectangle2!', 'SingleLineEdit1!', 'SingleLineEdit2!', 'EditMask1!', 'EditMask2!',
    'MultiLineEdit1!', 'MultiLineEdit2!', 'RichTextEdit1!', 'RichTextEdit2!', 'HScrollBar1!', 'HScrollBar2!',
    'VScrollBar1!', 'VScrollBar2!', 'DropDownListBox1!', 'DropDownListBox2!', 'PictureDropDownListBox1!',
    'PictureDropDownListBox2!', 'ListBox1!', 'ListBox2!', 'PictureListBox1!', 'PictureListBox2!', 'ListView1!',
    'ListView2!', 'TreeView1!', 'TreeView2!', 'Tab1!', 'Tab2!', 'Rowpane1!', 'Rowpane2!', 'Graph1!', 'Graph2!',
    'Ole1!', 'Ole2!', 'UserObject1!', 'UserObject2!', 'StaticHyperLink1!', 'StaticHyperLink2!',
    'PictureHyperLink1!', 'PictureHyperLink2!', 'HProgressBar1!', 'HProgressBar2!', 'VProgressBar1!',
    'VProgressBar2!', 'HTrackBar1!', 'HTrackBar2!', 'VTrackBar1!', 'VTrackBar2!',
] + ['Custom%03d!' % n for n in range(1, 102)]

# Fixed ids ("NotFound!" shares its id with "Custom080!"); the other rows
# take the even ids from 1010 up in table order, the last named row takes
# 2908, and each "...1!" variant of these three controls shows the control's
# own picture.
FIXED = {'NotFound!': 2568, 'Open!': 2300}
FIXED.update({'Custom%03d!' % n: 2410 + 2 * (n - 1) for n in range(1, 102)})
SHARED = {'CommandButton1!': 'CommandButton!', 'Picture1!': 'Picture!', 'StaticText1!': 'StaticText!'}

ICONS = [
    ('AppRectangle!', 32512), ('Hand!', 32513), ('StopSign!', 32513), ('Error!', 32513), ('Question!', 32514),
    ('Exclamation!', 32515), ('Warning!', 32515), ('Asterisk!', 32516), ('Information!', 32516),
    ('WinLogo!', 32517), ('Application5!', 1000), ('Window!', 1002), ('Menu5!', 1004), ('Structure5!', 1008),
    ('Function!', 1018), ('UserObject5!', 1022), ('Form!', 1030), ('DosEdit5!', 1052), ('Project!', 1076),
    ('WebKVWizard!', 1100), ('OleGenReg!', 1102), ('Database!', 1014), ('Query5!', 1032),
    ('DataPipeline!', 1064), ('Library5!', 1020), ('CreateLibrary5!', 1610), ('LibraryList5!', 1118),
    ('Debug5!', 1026), ('Rowpane5!', 1006), ('Report5!', 1034), ('RunReport5!', 1060), ('LibraryOpen!', 1636),
    ('DisplayCurrentLibrary!', 1638), ('AppIcon!', 32517), ('ZephranProfile!', 1126),
    ('ServerProfile!', 1164), ('ArkserverProfile!', 1166),
]

POINTERS = [
    ('Arrow!', 32512), ('IBeam!', 32513), ('HourGlass!', 32514), ('Cross!', 32515), ('UpArrow!', 32516),
    ('Size!', 32646), ('Icon!', 32512), ('SizeNWSE!', 32642), ('SizeNESW!', 32643), ('SizeWE!', 32644),
    ('SizeNS!', 32645), ('NoPointer!', 32648), ('AppStarting!', 32650), ('Help!', 32651), ('HyperLink!', 301),
]

GREY = (192, 192, 192)


def picture_ids():
    ids = {}
    free = (i for i in range(1010, 2910, 2) if i not in FIXED.values())
    named = [n for n in PICTURES if n not in FIXED and n not in SHARED]
    for n in named[:-1]:
        ids[n] = next(free)
    ids[named[-1]] = 2908
    ids.update(FIXED)
    for n, other in SHARED.items():
        ids[n] = ids[other]
    return ids


def bmp(width, height, rows):
    """A 24-bit .bmp file; rows top first, (r, g, b) each."""
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (r, g, b) in enumerate(row):
            line[3 * x:3 * x + 3] = bytes((b, g, r))
        pixels += line
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    return struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 54) + info + pixels


def canvas(size=16):
    return [[GREY] * size for _ in range(size)]


def box(rows, x0, y0, x1, y1, colour, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = y in (y0, y1) or x in (x0, x1)
            if edge or fill:
                rows[y][x] = colour if edge else fill


def pictures():
    """The drawings: a framed page for most names, and their own for a few."""
    art = {}
    g = canvas()
    box(g, 3, 2, 12, 13, (0, 0, 0), (255, 255, 255))
    for y in (5, 7, 9):
        for x in range(5, 11):
            g[y][x] = (0, 0, 128)
    art['generic'] = g
    g = canvas()
    for k in range(2, 14):
        g[k][k] = g[k][15 - k] = (255, 0, 0)
        g[k][k + 1 if k < 13 else k] = g[k][14 - k] = (255, 0, 0)
    art['notfound'] = g
    g = canvas()
    box(g, 1, 4, 14, 13, (128, 128, 0), (255, 255, 0))
    box(g, 1, 2, 6, 4, (128, 128, 0), (255, 255, 0))
    art['open'] = g
    g = canvas()
    box(g, 2, 2, 13, 13, (0, 0, 0), (0, 0, 128))
    box(g, 4, 2, 11, 6, (0, 0, 0), (255, 255, 255))
    box(g, 5, 9, 10, 13, (0, 0, 0), (128, 128, 128))
    art['save'] = g
    g = canvas()
    box(g, 4, 4, 11, 11, (0, 128, 0), (0, 255, 0))
    art['custom'] = g
    return art


def pattern():
    """The 8 x 8 halftone pattern of the toolbars' backgrounds."""
    return [[(255, 255, 255) if (x + y) % 2 else GREY for x in range(8)] for y in range(8)]


def icon_image(path, colour):
    """One 32 x 32 image of an icon resource (header, 16 colours, XOR and AND
    masks): a square of the colour framed in black on a transparent ground."""
    palette = [(0, 0, 0), colour] + [(0, 0, 0)] * 14
    xor = bytearray()
    and_ = bytearray()
    for y in reversed(range(32)):
        line = bytearray(16)
        mask = bytearray(4)
        for x in range(32):
            inside = 4 <= x <= 27 and 4 <= y <= 27
            edge = inside and (x in (4, 27) or y in (4, 27))
            if inside:
                line[x // 2] |= (0 if edge else 1) << (4 if x % 2 == 0 else 0)
            else:
                mask[x // 8] |= 0x80 >> (x % 8)
        xor += line
        and_ += mask
    info = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, len(xor) + len(and_), 0, 0, 16, 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    data = info + table + xor + and_
    with open(path, 'wb') as f:
        f.write(data)
    return len(data)


def pointers(res):
    # 300: a circle with a bar (no symbol); 301: a pointing hand.
    g = [[' '] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            d = (x - 15.5) ** 2 + (y - 15.5) ** 2
            if 100 <= d <= 196 or (abs(x - y) <= 1 and d < 100):
                g[y][x] = '#'
    cursor(os.path.join(res, 'nosymbol.cur'), [''.join(r) for r in g], (16, 16))
    hand = [
        '     ##', '    #..#', '    #..#', '    #..#', '    #..###', '    #..#..##', '  ###..#..#.#',
        ' #..#.......#', ' #..........#', '  #.........#', '   #........#', '    #......#', '    ########',
    ]
    cursor(os.path.join(res, 'hyperlink.cur'), hand + [''] * (32 - len(hand)), (6, 0))
    return {i: os.path.getsize(os.path.join(res, f)) for i, f in ((300, 'nosymbol.cur'), (301, 'hyperlink.cur'))}


def main():
    res = os.path.join(ROOT, 'res')
    os.makedirs(res, exist_ok=True)
    for name, rows in pictures().items():
        with open(os.path.join(res, name + '.bmp'), 'wb') as f:
            f.write(bmp(16, 16, rows))
    with open(os.path.join(res, 'pattern.bmp'), 'wb') as f:
        f.write(bmp(8, 8, pattern()))
    ids = picture_ids()
    assert len(PICTURES) == 471 and len(ICONS) == 37 and len(POINTERS) == 15
    assert len(set(ids.values())) == 467 and min(ids.values()) == 1010 and max(ids.values()) == 2908
    assert all(i % 2 == 0 for i in ids.values())

    def art_of(name):
        if name == 'NotFound!':
            return 'notfound'
        if name == 'Open!':
            return 'open'
        if name == 'Save!':
            return 'save'
        return 'custom' if name.startswith('Custom') else 'generic'

    own_icons = sorted({i for _, i in ICONS if i < 32512} | {300})
    icon_size = icon_image(os.path.join(res, 'icon.ico-image'), (0, 128, 128))
    cursor_sizes = pointers(res)
    lines = ['// The runtime\'s stock pictures, icons and pointers, by resource id, and',
             '// the window layer\'s texts: the micro-help default and the product name.',
             '// Written by tools/art/stock_pictures.py; do not edit.',
             'STRINGTABLE', 'BEGIN', '  310 "Ready"', '  325 "Kyvanestrand"', 'END']
    done = set()
    for name in PICTURES:
        if ids[name] in done:
            continue
        done.add(ids[name])
        lines.append('%d BITMAP "%s.bmp"  // %s' % (ids[name], art_of(name), name))
    lines.append('102 BITMAP "pattern.bmp"  // the toolbar pattern')
    for i in own_icons:
        lines.append('%d ICON "icon.ico-image"' % i)
        lines.append('%d 14 BEGIN 0, 1, 1, %d, 16, 1, 4, %dL, %d END' % (i, 32 | (32 << 8), icon_size, i))
    for i, f in ((300, 'nosymbol.cur'), (301, 'hyperlink.cur')):
        lines.append('%d CURSOR "%s"' % (i, f))
        lines.append('%d 12 BEGIN 0, 2, 1, 32, 64, 1, 1, %dL, %d END' % (i, cursor_sizes[i], i))
    with open(os.path.join(res, 'stock.rc'), 'w') as f:
        f.write('\n'.join(lines) + '\n')

    def table(var, rows):
        out = ['const FnStockName %s[] = {' % var]
        for n, i in rows:
            out.append('    {u"%s", %d},' % (n, i))
        out.append('};')
        return out
    inc = ['// The stock name tables in their fixed order.',
           '// Written by tools/art/stock_pictures.py; do not edit.']
    inc += table('kStockPictures', [(n, ids[n]) for n in PICTURES])
    inc += table('kStockIcons', ICONS)
    inc += table('kStockPointers', POINTERS)
    with open(os.path.join(ROOT, 'fnresnames.inc'), 'w') as f:
        f.write('\n'.join(inc) + '\n')


if __name__ == '__main__':
    main()
