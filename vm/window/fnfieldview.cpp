// The readers of views, tabs, the MDI client, OLE controls, rich text,
// calendars, animations, ink controls, drawing objects and graphs.
#include <cstring>

#include "base/contracts/richtext.h"
#include "platform/clock/clock.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/window/fnattr.h"
#include "vm/window/fncommon.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnreaders.h"
#include "vm/window/fnseams.h"

using kvvm::fn::Attrs;
using kvvm::fn::Common;
using kvvm::fn::kNone;
using kvvm::fn::read_common;
using kvvm::fn::set_bits;

namespace {

// MCM_GETMINREQRECT of the month calendar control: it fills a rectangle with the smallest size
// that shows one full month.
constexpr std::uint32_t kMcmGetMinReqRect = 0x1009;

std::int32_t alignment_0_to_2(const Attrs& a, std::uint32_t f) { return a.choice(f, 2); }

// A missing task state counts as no running application, so callers need no null test of their
// own.
bool running_application(ob_this* s) {
  const FnTaskState* state = kvvm::fn::task_state(s);
  return state && state->appActive;
}

// Bits are only added, never cleared, so an attribute that is off leaves whatever read_common put
// into exStyle.
void layout_bits(CTLDATA* r, const Attrs& a, std::uint32_t rtl, std::uint32_t layout) {
  if (a.on(rtl)) r->exStyle |= 0x2000;       // WS_EX_RTLREADING
  if (a.on(layout)) r->exStyle |= 0x500000;  // WS_EX_LAYOUTRTL, WS_EX_NOINHERITLAYOUT
}

// An attribute without data yields an all-zero time. Otherwise sizeof(SHTime) bytes are copied
// out, so the attribute must be one that holds a time; the copy also avoids relying on the data's
// alignment.
SHTime time_of(const Attrs& a, std::uint32_t f) {
  SHTime t{};
  if (const void* p = a.data(f)) std::memcpy(&t, p, sizeof t);
  return t;
}

}  // namespace

void FN_FieldGetListView(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"KVListView32_100", 0x44000000, 15, 24, 23, kNone, 26, 27, 29});
  r->accelerator = a.i16(28);
  if (a.on(30)) r->style |= 0x100;
  // Several attributes here are stored in the positive sense while the list view's bits are
  // negative, such as LVS_NOSORTHEADER, LVS_SINGLESEL or LVS_NOSCROLL. These are added when the
  // attribute is off. LVS_SHOWSELALWAYS below follows the same inverted test.
  if (!a.on(31)) r->style |= 0x8000;
  if (!a.on(34)) r->style |= 0x4;
  if (a.on(33)) r->style |= 0x200;
  if (!a.on(36)) r->style |= 0x4000;
  if (!a.on(37)) r->style |= 0x80;
  if (!a.on(38)) r->style |= 0x2000;
  if (!a.on(39)) r->style |= 0x8;
  // The view kind fills the two lowest style bits (icon 0, report 1, small icon 2, list 3), which
  // the lines above leave clear. It is added rather than ORed, so those bits have to be free here.
  // The cast through 16 bits keeps a negative value from spreading into the upper half of the
  // style.
  r->style += static_cast<std::uint32_t>(static_cast<std::uint16_t>(a.i16(50)));
  // LVS_EX_SUBITEMIMAGES is on for every list view. The other bits come from the table: with
  // attributes 44 and 46 on, the result is 0x2 + 0x1 + 0x20 = 0x23.
  std::uint32_t extended = 0x2;
  const struct {
    std::uint32_t field;
    std::uint32_t bit;
  } kExtended[] = {{44, 0x1}, {40, 0x4}, {41, 0x8}, {45, 0x10}, {46, 0x20},
                   {42, 0x40}, {43, 0x80}, {48, 0x800}, {47, 0x1000}};
  for (const auto& e : kExtended) {
    if (a.on(e.field)) extended |= e.bit;
  }
  layout_bits(r, a, 65, 66);
  auto* c = kvvm::fn::block_of<FN_LISTVIEW_CREATE>(s);
  r->createData = c;
  // Style and exStyle are complete by now, so a failed allocation loses only the items, pictures
  // and extended bits.
  if (!c) return;
  c->deleteItems = a.on(32) ? 1 : 0;
  c->fixedLocations = a.on(35) ? 1 : 0;
  c->items = kvvm::fn::text_array(a, 51, true);
  c->itemPictureIndex = kvvm::fn::index_array(a, 52);
  c->largePictureNames = kvvm::fn::text_array(a, 53, false);
  c->largePictureWidth = a.i16(54);
  c->largePictureHeight = a.i16(55);
  c->largePictureMaskColor = a.u32(56);
  c->smallPictureNames = kvvm::fn::text_array(a, 57, false);
  c->smallPictureWidth = a.i16(58);
  c->smallPictureHeight = a.i16(59);
  c->smallPictureMaskColor = a.u32(60);
  c->statePictureNames = kvvm::fn::text_array(a, 61, false);
  c->statePictureWidth = a.i16(62);
  c->statePictureHeight = a.i16(63);
  c->statePictureMaskColor = a.u32(64);
  c->sortType = a.i16(49);
  // The list view's extended bits are not window extended styles; a list view takes them by
  // message once it exists. They must stay out of r->exStyle, where the same values mean other
  // things.
  c->extendedStyle = extended;
}

void FN_FieldGetTreeView(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"KVTreeView32_100", 0x44000000, 15, 24, 23, kNone, 26, 27, 29});
  r->accelerator = a.i16(28);
  // Pairs of attribute number and TVS_ bit, in attribute order except for the last two. With 33,
  // 34 and 35 on, the tree gets buttons, lines and lines at the root: 0x1 + 0x2 + 0x4 = 0x7.
  const struct {
    std::uint32_t field;
    std::uint32_t bit;
  } kWhenTrue[] = {{31, 0x8}, {33, 0x1}, {34, 0x2}, {35, 0x4}, {36, 0x10},
                   {39, 0x100}, {40, 0x200}, {42, 0x400}, {41, 0x1000}};
  for (const auto& e : kWhenTrue) {
    if (a.on(e.field)) r->style |= e.bit;
  }
  // These two are inverted: attribute 37 off keeps the selection shown without focus
  // (TVS_SHOWSELALWAYS), and 38 off suppresses tooltips (TVS_NOTOOLTIPS).
  if (!a.on(37)) r->style |= 0x20;
  if (!a.on(38)) r->style |= 0x80;
  layout_bits(r, a, 52, 53);
  auto* c = kvvm::fn::block_of<FN_TREEVIEW_CREATE>(s);
  r->createData = c;
  if (c) {
    c->indent = a.i16(30);
    c->deleteItems = a.on(32) ? 1 : 0;
    c->pictureNames = kvvm::fn::text_array(a, 44, false);
    c->pictureWidth = a.i16(45);
    c->pictureHeight = a.i16(46);
    c->pictureMaskColor = a.u32(47);
    c->statePictureNames = kvvm::fn::text_array(a, 48, false);
    c->statePictureWidth = a.i16(49);
    c->statePictureHeight = a.i16(50);
    c->statePictureMaskColor = a.u32(51);
    c->sortType = a.i16(43);
  }
  r->runData = kvvm::fn::block_of<FN_RUN_BLOCK<6>>(s);
}

void FN_FieldGetTab(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"KVTabControl32_100", 0x46000000, 16, kNone, 24, kNone, 14});
  r->backColor = a.u32(25);
  if (a.on(26)) r->style |= 0x400;
  if (a.on(27)) r->style |= 0x200;
  if (a.on(28)) r->style |= 0x800;
  if (a.on(29)) r->style |= 0x1000;
  // A word of its own, apart from the window style. Some of its values coincide with window style
  // bits, 0x4000000 being WS_CLIPSIBLINGS for one, so the two must not be merged.
  std::uint32_t flags = 0;
  if (a.on(30)) flags |= 0x8000000;
  if (!a.on(31)) flags |= 0x1000000;
  if (!a.on(32)) flags |= 0x2000000;
  if (a.on(33)) flags |= 0x200000;
  if (a.on(34)) flags |= 0x4000000;
  if (a.on(35)) flags |= 0x800000;
  // Indexed by the tab position, 0 to 7. Positions 6 and 7 combine the bit of position 4 or 5 with
  // 0x10000000: 6 gives 0x10080000.
  static constexpr std::uint32_t kPositions[] = {0, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x10080000,
                                                 0x10100000};
  const std::int16_t position = a.i16(37);
  // The range test guards the table. A position outside it adds no flag and is left as it stands
  // in the attribute, unlike the alignment below.
  if (position >= 0 && position <= 7) flags |= kPositions[position];
  // The three alignments go to different places: 0 is a window style bit, 2 is a bit in the flags
  // word, and 1 needs neither. Any other value is stored back as 0 and handled as 0.
  const std::int16_t alignment = a.i16(38);
  if (alignment == 0) {
    r->style |= 0x20;  // TCS_FORCELABELLEFT
  } else if (alignment == 2) {
    flags |= 0x400000;
  } else if (alignment != 1) {
    a.set16(38, 0);
    r->style |= 0x20;
  }
  auto* c = kvvm::fn::block_of<FN_TAB_CREATE>(s);
  r->createData = c;
  if (c) {
    c->tabFlags = flags;
    c->selectedTab = a.i16(39);
    c->createOnDemand = a.i16(36);
  }
}

// Does not use read_common: the few values are set one by one, and nothing in this reader fills
// the geometry, the font or a creation block.
void FN_FieldGetMdiClient(ob_this* s, CTLDATA* r) {
  const Attrs a(s, r->object);
  r->className = kvvm::fn::copy_text(s, u"mdiclient");
  // WS_CHILD, WS_VISIBLE, WS_CLIPSIBLINGS and WS_CLIPCHILDREN, with the low bit being
  // MDIS_ALLCHILDSTYLES. Visibility is fixed here rather than read from an attribute.
  r->style = 0x56000001;
  r->tag = a.text(1);
  r->backColor = a.u32(7);
  r->bringToTop = a.i16(9);
}

// Two classes share this reader, and some attribute numbers change meaning between them. Attribute
// 26 is the border switch of a plain OLE control but the default flag of a custom one, and 28 is
// an activation value for the first but goes to read_common for the second. Check the class before
// using any number above 25.
void FN_FieldGetOleControl(ob_this* s, CTLDATA* r) {
  const bool custom = r->classId == FN_CLASS_OLECUSTOMCONTROL;
  const Attrs a = read_common(s, r, Common{u"button", 0x4600000B, custom ? 28 : kNone, kNone, 20, kNone, 16, 17, 18});
  // The switch overrides the border read before it, so both style words have to be worked out
  // again for border 3.
  if (!custom && a.on(26)) {
    r->borderCode = 3;
    r->style = kvvm::fn::seams().kvc_style(r->style, 3);
    r->exStyle = kvvm::fn::seams().kvc_style_ex(r->exStyle, 3);
  }
  r->backColor = a.u32(19);
  if (custom) r->textColor = a.u32(36);
  auto* c = kvvm::fn::block_of<FN_OLE_CREATE>(s);
  r->createData = c;
  if (c) {
    c->focusRectangle = a.i16(21);
    c->isDragTarget = a.i16(22);
    c->binaryKey = a.text(23);
    c->binaryIndex = a.i16(24);
    c->displayName = a.text(25);
    if (custom) {
      c->cancel = a.i16(27);
      c->isDefault = a.i16(26);
      c->alignment = alignment_0_to_2(a, 37);
    } else {
      c->activation = a.i16(28);
      c->displayType = a.i16(29);
      c->contentsAllowed = a.i16(30);
      c->linkUpdateOptions = a.i16(31);
      c->sizeMode = a.i16(32);
    }
  }
  auto* run = kvvm::fn::block_of<FN_OLE_RUN>(s);
  r->runData = run;
  // The third word is 1 while no application runs and 0 while one does.
  if (run) run->field[2] = running_application(s) ? 0 : 1;
}

void FN_FieldGetRichTextEdit(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"KVRICHTEXT", 0x44000000, 14, kNone, 22, kNone, 48});
  const auto& seam = kvvm::fn::seams();
  // Attribute 52 outranks the others: if on, the border is 3 whatever the rest say. Otherwise
  // attribute 49 decides whether the kind in 51 counts; with 49 off a stored kind of 5 still gives
  // 0.
  r->borderCode = a.on(52) ? 3 : a.on(49) ? a.i16(51) : 0;
  // The border is decided only after read_common, so the styles are derived from it here and must
  // follow the line above.
  r->style = seam.kvc_style(r->style, r->borderCode);
  r->exStyle = seam.kvc_style_ex(r->exStyle, r->borderCode);
  r->accelerator = a.i16(50);
  r->backColor = a.u32(25);
  r->textColor = a.u32(32);
  // The block is the control's own creation block: the tabs-visible switch
  // is its control-characters word, the tab bar its status bar and the tool
  // bar its button bar.
  auto* c = kvvm::fn::block_of<RPRichTextOptions>(s);
  r->createData = c;
  if (!c) return;
  c->backColor = seam.color_to_rgb(r->backColor);
  // Attribute 32 passes through r->textColor but ends up as the background of input fields, so a
  // change to that record field also changes this colour.
  c->inputFieldBackColor = seam.color_to_rgb(r->textColor);
  c->pointerName = a.text(22);
  // Entry i belongs to attribute 23 + i, so the order is fixed: wordWrap at index 4 is attribute
  // 27, and marginBottom at 21 is 44. The two null entries stand for attributes 25 and 32, the
  // colours already read above. Removing one would shift all later fields by one attribute.
  std::int32_t* const flags[] = {&c->hScrollBar,      &c->vScrollBar,   nullptr,          &c->modified,
                                 &c->wordWrap,        &c->pictureFrame, &c->returnsVisible, &c->spacesVisible,
                                 &c->controlCharsVisible, nullptr,      &c->inputFieldsVisible,
                                 &c->inputFieldNamesVisible, &c->showRuler, &c->showStatusBar, &c->showButtonBar,
                                 &c->headerFooter,    &c->popMenu,      &c->undoDepth,    &c->marginLeft,
                                 &c->marginTop,       &c->marginRight,  &c->marginBottom};
  for (std::uint32_t i = 0; i < sizeof flags / sizeof flags[0]; ++i) {
    if (flags[i]) *flags[i] = a.i16(23 + i);
  }
  c->documentName = a.text(45);
  c->displayOnly = a.i16(46);
  // The block borrows the font inside the record instead of copying it, so the pointer is good
  // only while r stays alive and in place.
  c->logFont = &r->font;
}

// Reads the calendar and, when automatic sizing is on and the window already exists, also resizes
// that window on the spot.
void FN_FieldGetMonthCalendar(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"SysMonthCal32", 0x44000003, 14, kNone, 22, kNone, 23, 36, 37});
  r->textColor = a.u32(24);
  r->backColor = a.u32(27);
  set_bits(r->exStyle, 0x400000, a.on(39));
  r->accelerator = a.i16(40);
  auto* c = kvvm::fn::block_of<FN_MONTHCAL_CREATE>(s);
  r->createData = c;
  r->runData = kvvm::fn::block_of<FN_RUN_BLOCK<3>>(s);
  if (!c) return;
  c->titleTextColor = a.u32(25);
  c->trailingTextColor = a.u32(26);
  c->monthBackColor = a.u32(28);
  c->titleBackColor = a.u32(29);
  c->firstDayOfWeek = a.i16(30);
  const std::int16_t most = a.i16(31);
  // Only the upper end is limited, and only in the block: 400 becomes 360 there while the
  // attribute keeps 400. Zero and negative values pass through.
  c->maxSelectCount = most > 360 ? 360 : most;
  c->scrollRate = a.i16(32);
  // The block holds the negative form, as the control does: attribute off means noTodaySection is
  // 1 and MCS_NOTODAY is set. The circle below works the same way with MCS_NOTODAYCIRCLE.
  if (!a.on(33)) {
    c->noTodaySection = 1;
    r->style |= 0x10;
  }
  if (!a.on(34)) {
    c->noTodayCircle = 1;
    r->style |= 0x8;
  }
  c->weekNumbers = a.i16(35);
  if (c->weekNumbers) r->style |= 0x4;
  c->autoSize = a.i16(38);
  // On a first read there may be no window yet, and then the sizes from the attributes stay. The
  // message can be sent only to a live window.
  if (c->autoSize && r->hwnd && kvp::usr::is_window(r->hwnd)) {
    kvp::usr::Rect size{};
    if (kvp::usr::send_message(r->hwnd, kMcmGetMinReqRect, 0, reinterpret_cast<kvp::LPARAM>(&size))) {
      // A reported rectangle of 180 by 150 gives 182 by 150; with border 5 or 6 both sides grow by
      // 4 more, to 186 by 154.
      std::int32_t w = size.right - size.left + 2;
      std::int32_t h = size.bottom - size.top;
      if (r->borderCode == 5 || r->borderCode == 6) {
        w += 4;
        h += 4;
      }
      // The record is updated together with the window, so later users of width and height see the
      // size actually shown. If the message fails, neither changes.
      r->width = w;
      r->height = h;
      kvp::usr::move_window(r->hwnd, r->x, r->y, w, h, true);
      kvp::usr::invalidate_rect(r->hwnd, nullptr, true);
    }
  }
}

void FN_FieldGetDatePicker(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"SysDateTimePick32", 0x44000000, 27, kNone, 15, kNone, 18, 16, 17});
  set_bits(r->exStyle, 0x400000, a.on(52));
  r->accelerator = a.i16(14);
  auto* c = kvvm::fn::block_of<FN_DATEPICKER_CREATE>(s);
  r->createData = c;
  r->runData = kvvm::fn::block_of<FN_RUN_BLOCK<5>>(s);
  if (!c) return;
  c->showUpDown = a.i16(20);
  // Each of these three values is kept in the block and mirrored as a style bit: DTS_UPDOWN,
  // DTS_APPCANPARSE and DTS_RIGHTALIGN.
  if (c->showUpDown) r->style |= 0x1;
  c->allowEdit = a.i16(19);
  if (c->allowEdit) r->style |= 0x10;
  c->dropDownRight = a.i16(21);
  if (c->dropDownRight) r->style |= 0x20;
  c->format = a.i16(22);
  c->customFormat = a.text(23);
  c->value = time_of(a, 26);
  // The limits are whole days: their time of day goes, in the attributes too.
  SHTime* limits[] = {&c->maxDate, &c->minDate};
  // Index 0 is attribute 24, the maximum, and index 1 is attribute 25, the minimum, so the order
  // of the array above matters. A limit without data is skipped and its field stays as the block
  // was made.
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (!a.data(24 + i)) continue;
    SHTime t = time_of(a, 24 + i);
    t.hour = t.minute = t.second = 0;
    t.microseconds = 0;
    // Storing the trimmed value back keeps the attribute equal to the limit in the block. A
    // maximum at 17:30 becomes midnight at the start of that same day.
    a.set_time(24 + i, t);
    *limits[i] = t;
  }
  c->calendarTextColor = a.u32(43);
  c->calendarTitleTextColor = a.u32(44);
  c->calendarTrailingTextColor = a.u32(45);
  c->calendarBackColor = a.u32(46);
  c->calendarTitleBackColor = a.u32(47);
  // The drop-down calendar has a font of its own, read from attribute 35 on into the block,
  // separate from the control's font in the record.
  FN_FieldGetCalendarFont(35, &c->calendarFont, s, r->object);
  c->firstDayOfWeek = a.i16(48);
  c->todaySection = a.i16(49);
  c->todayCircle = a.i16(50);
  c->weekNumbers = a.i16(51);
  c->valueSet = a.i16(53);
  // With no value set, the present local time replaces what was read from attribute 26, in the
  // block and in the attribute. The flag itself stays 0, so every further read takes the time
  // afresh.
  if (c->valueSet == 0) {
    const kvp::SYSTEMTIME now = kvp::clock::local_time();
    SHTime t{};
    // SHTime counts years from 1900 and months from 0, whereas SYSTEMTIME holds the full year and
    // months from 1: the year 2000 is stored as 100 and March as 2. The fraction of a second stays
    // 0.
    t.year = static_cast<std::int16_t>(now.wYear - 1900);
    t.month = static_cast<std::uint8_t>(now.wMonth - 1);
    t.day = static_cast<std::uint8_t>(now.wDay);
    t.hour = static_cast<std::uint8_t>(now.wHour);
    t.minute = static_cast<std::uint8_t>(now.wMinute);
    t.second = static_cast<std::uint8_t>(now.wSecond);
    c->value = t;
    a.set_time(26, t);
  }
  // Set last, and reached only when the block exists and its values are filled in.
  c->read = 1;
}

// The animation is hosted in an owner-drawn button. The run block is made before the test of the
// creation block, so it can exist without one.
void FN_FieldGetAnimation(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"button", 0x4400000B, kNone, kNone, 14, kNone, 15, 17, 18});
  auto* c = kvvm::fn::block_of<FN_ANIMATION_CREATE>(s);
  r->createData = c;
  r->runData = kvvm::fn::block_of<FN_RUN_BLOCK<5>>(s);
  if (!c) return;
  c->originalSize = a.i16(16);
  c->animationName = a.text(20);
  c->kyvTipText = a.text(19);
  c->autoPlay = a.i16(21);
  c->transparent = a.i16(22);
}

namespace {

// The ink object's block: made once while an application runs, kept across
// refreshes.
void* ink_handle(ob_this* s, CTLDATA* r) {
  // Without a running application no block is made, but one left from an earlier read is still
  // used. Word 0 of the run block is the ink handle in integer form. Callers must leave r->runData
  // alone, since replacing it would lose the ink object.
  if (!running_application(s)) return r->runData ? reinterpret_cast<void*>(static_cast<FN_INK_RUN*>(r->runData)->field[0]) : nullptr;
  if (!r->runData) r->runData = kvvm::fn::block_of<FN_INK_RUN>(s);
  return r->runData ? reinterpret_cast<void*>(static_cast<FN_INK_RUN*>(r->runData)->field[0]) : nullptr;
}

}  // namespace

void FN_FieldGetInkEdit(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"BUTTON", 0x4400000B, 37, kNone, 32, 36, 19, 16, 17});
  r->textColor = a.u32(35);
  r->backColor = a.u32(15);
  auto* c = kvvm::fn::block_of<FN_INKEDIT_CREATE>(s);
  r->createData = c;
  // The alignment sits in the lowest bits of the same word as the switches: attribute 21 on with
  // alignment 2 gives 0x100002. The word is built outside the block test so that the alignment is
  // checked in any case.
  std::uint32_t flags = 0;
  if (a.on(21)) flags |= 0x100000;
  if (a.on(46)) flags |= 0x200000;
  flags |= static_cast<std::uint32_t>(alignment_0_to_2(a, 14));
  if (c) {
    c->limit = a.i32(31);
    c->displayOnly = a.i16(18);
    c->factoid = a.text(20);
    c->ignorePressure = a.i16(23);
    c->inkAntialiased = a.i16(24);
    c->inkColor = a.u32(25);
    c->inkHeight = a.i16(26);
    c->inkWidth = a.i16(29);
    c->inkMode = a.i16(27);
    c->inkTransparency = a.i16(28);
    c->insertAsText = a.i16(30);
    c->penTip = a.i16(33);
    c->recognitionTimer = a.i32(34);
    c->useMouseForInput = a.i16(45);
    c->inkFlags = flags;
    // WS_EX_RTLREADING with WS_EX_LEFTSCROLLBAR, kept in the block for the ink control and not put
    // into the record's own exStyle.
    c->rtlFlags = a.on(22) ? 0x6000 : 0;
  }
  // Called even if the creation block is missing, because it may have to create the run block,
  // which outlives this read.
  void* ink = ink_handle(s, r);
  if (c) c->inkHandle = ink;
}

void FN_FieldGetInkPicture(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"BUTTON", 0x4400000B, kNone, kNone, 34, kNone, 23, 16, 17});
  r->backColor = a.u32(15);
  auto* c = kvvm::fn::block_of<FN_INKPICTURE_CREATE>(s);
  r->createData = c;
  if (c) {
    c->autoErase = a.i16(14);
    c->collectionMode = a.i16(18);
    c->dynamicRendering = a.i16(19);
    c->editMode = a.i16(20);
    c->eraserMode = a.i16(21);
    c->eraserWidth = a.i16(22);
    c->highContrastInk = a.i16(24);
    c->ignorePressure = a.i16(25);
    c->inkAntialiased = a.i16(26);
    c->inkColor = a.u32(27);
    c->inkHeight = a.i16(28);
    c->inkWidth = a.i16(30);
    c->inkTransparency = a.i16(29);
    c->inkEnabled = a.i16(31);
    c->marginX = a.i16(32);
    c->marginY = a.i16(33);
    c->pictureFileName = a.text(36);
    c->kyvTipText = a.text(38);
    c->penTip = a.i16(35);
    c->pictureSizeMode = a.i16(37);
  }
  // As for the ink edit, the handle is fetched whether or not there is a block to put it in.
  void* ink = ink_handle(s, r);
  if (c) c->inkHandle = ink;
}

namespace {

// Drawing objects have no window: geometry, line and fill, the tag.
void drawing_object(ob_this* s, CTLDATA* r, std::uint32_t geometry, bool filled, bool rounded) {
  const Attrs a(s, r->object);
  const auto& seam = kvvm::fn::seams();
  FN_FieldGetGeometry(r, s, r->object, geometry);
  // WS_VISIBLE is the only style bit a drawing object can have; it merely records whether the
  // object is shown.
  r->style = a.on(2) ? 0x10000000 : 0;
  r->tag = a.text(1);
  auto* c = kvvm::fn::block_of<FN_DRAWOBJ_CREATE>(s);
  r->createData = c;
  if (!c) return;
  c->lineThickness = seam.convert_units(a.i16(5), 4);
  c->lineStyle = a.i16(4);
  c->lineColor = a.u32(3);
  // For a line, number 6 is already a coordinate, so reading a fill colour there would pick up a
  // position.
  if (filled) {
    c->fillColor = a.u32(6);
    c->fillPattern = a.i16(7);
  }
  // Attributes 12 and 13 are read for the round rectangle alone. The height is converted with 4,
  // like the line thickness, and the width with 3.
  if (rounded) {
    c->cornerHeight = seam.convert_units(a.i16(12), 4);
    c->cornerWidth = seam.convert_units(a.i16(13), 3);
  }
}

}  // namespace

void FN_FieldGetLine(ob_this* s, CTLDATA* r) { drawing_object(s, r, 6, false, false); }
void FN_FieldGetOval(ob_this* s, CTLDATA* r) { drawing_object(s, r, 8, true, false); }
void FN_FieldGetRectangle(ob_this* s, CTLDATA* r) { drawing_object(s, r, 8, true, false); }
void FN_FieldGetRoundRectangle(ob_this* s, CTLDATA* r) { drawing_object(s, r, 8, true, true); }

// ---- Graphs ---------------------------------------------------------------------------------------

std::int32_t FN_FieldGetGraphDispAttr(ob_this* s, OB_OBJECT* o, std::uint32_t index, BGRDisplayAttrBlock* out) {
  *out = BGRDisplayAttrBlock{};
  // The display attributes are a nested object held in attribute index of o. The result tells the
  // caller whether it was there, which the pie fallback in the graph's reader depends on.
  OB_OBJECT* d = Attrs(s, o).inst(index);
  if (!d) {
    // Both texts get allocated empty strings, so the caller has real strings to use or release
    // even when the object is missing.
    out->format = kvvm::fn::copy_text(s, u"");
    out->expression = kvvm::fn::copy_text(s, u"");
    return 0;
  }
  const Attrs a(s, d);
  // From here on the numbers count inside the nested object, starting at 0 with the font, and have
  // nothing to do with those of the graph.
  kvvm::fn::read_font(&out->font, a, 0);
  out->font.lfEscapement = a.i16(14);
  out->color = a.u32(8);
  out->bkColor = a.u32(9);
  out->fill = a.i16(10);
  out->alignment = alignment_0_to_2(a, 11);
  out->format = a.text(12);
  out->autosize = a.i16(13);
  out->expression = a.text(15);
  return 1;
}

void FN_FieldGetGraphAxis(ob_this* s, OB_OBJECT* o, std::uint32_t index, BGRAxisBlock* out) {
  *out = BGRAxisBlock{};
  // A missing axis leaves everything zero except for an empty label. The nested text attributes
  // are not filled then, so their format and expression stay null.
  OB_OBJECT* x = Attrs(s, o).inst(index);
  if (!x) {
    out->label = kvvm::fn::copy_text(s, u"");
    return;
  }
  const Attrs a(s, x);
  out->label = a.text(0);
  out->autoScale = a.i16(1);
  out->minVal = a.real(2);
  out->maxVal = a.real(3);
  out->roundTo = a.real(4);
  out->majorDivs = a.i16(5);
  out->minorDivs = a.i16(6);
  out->valueType = a.i16(7);
  out->scaleType = a.i16(8);
  out->frame = a.i16(9);
  out->primaryLine = a.i16(10);
  out->secondaryLine = a.i16(11);
  out->majorGridLine = a.i16(12);
  out->minorGridLine = a.i16(13);
  out->dropLines = a.i16(14);
  out->originLine = a.i16(15);
  out->majorTic = a.i16(16);
  out->minorTic = a.i16(17);
  out->shadeBackEdge = a.i16(18);
  // The axis object x, not the graph, is the owner here: 19 and 20 are attributes of the axis.
  FN_FieldGetGraphDispAttr(s, x, 19, &out->values);
  FN_FieldGetGraphDispAttr(s, x, 20, &out->labelAttr);
  out->dataType = a.i16(21);
  out->roundToUnit = a.i16(22);
  out->labelEveryN = a.i16(23);
  out->minimum = time_of(a, 24);
  out->maximum = time_of(a, 25);
}

void FN_FieldGetGraph(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"button", 0x4400000B, kNone, 19, 14, 24, 15, 16, 35});
  auto* g = kvvm::fn::block_of<FN_GRAPH_CREATE>(s);
  r->createData = g;
  auto* run = kvvm::fn::block_of<FN_GRAPH_RUN>(s);
  r->runData = run;
  // The run block is already attached by now, but its words are filled only if the creation block
  // exists too.
  if (!g) return;
  g->graphType = a.i16(17);
  g->render3D = a.i16(18);
  g->shadeColor = a.i32(21);
  g->overlapPercent = a.i16(22);
  g->spacing = a.i16(23);
  FN_FieldGetGraphDispAttr(s, r->object, 25, &g->titleAttrs);
  g->elevation = a.i16(26);
  g->rotation = a.i16(27);
  g->perspective = a.i16(28);
  g->depth = a.i16(29);
  FN_FieldGetGraphAxis(s, r->object, 30, &g->seriesAxis);
  FN_FieldGetGraphAxis(s, r->object, 31, &g->categoryAxis);
  FN_FieldGetGraphAxis(s, r->object, 32, &g->valuesAxis);
  g->legend = a.i16(33);
  FN_FieldGetGraphDispAttr(s, r->object, 34, &g->legendAttrs);
  g->focusRectangle = a.i16(36);
  const std::int16_t seriesSort = a.i16(38);
  const std::int16_t categorySort = a.i16(39);
  // A sort kind of 3 is taken as 0, for series and categories alike. Only the block sees this; the
  // attributes keep their 3.
  g->seriesSort = seriesSort == 3 ? 0 : seriesSort;
  g->categorySort = categorySort == 3 ? 0 : categorySort;
  // A graph without pie attributes takes over those of the title. The failed read has just
  // allocated two empty strings, which are released first because the assignment overwrites their
  // pointers.
  if (!FN_FieldGetGraphDispAttr(s, r->object, 40, &g->pieAttrs)) {
    kvvm::fn::release(s, const_cast<char16_t*>(g->pieAttrs.format));
    kvvm::fn::release(s, const_cast<char16_t*>(g->pieAttrs.expression));
    g->pieAttrs = g->titleAttrs;
  }
  g->plotNullData = a.i16(37);
  if (!run) return;
  // The run block holds the nested objects as plain integer words, with 0 for a missing one. This
  // reader takes no reference to them.
  auto word = [](OB_OBJECT* o) { return reinterpret_cast<std::uintptr_t>(o); };
  run->field[1] = word(a.inst(25));
  run->field[2] = word(a.inst(34));
  // Each axis owns three words: itself, its values attributes and its label attributes. Series
  // uses 3 to 5, category 6 to 8 and values 9 to 11, leaving 12 for the pie. For category, i is 1,
  // so attribute 31 goes to 3 + 3 * 1 = 6.
  for (std::uint32_t i = 0; i < 3; ++i) {
    OB_OBJECT* x = a.inst(30 + i);
    run->field[3 + 3 * i] = word(x);
    // For a missing axis only its own word is written, as 0; the two words after it stay as the
    // block was made.
    if (x) {
      const Attrs ax(s, x);
      run->field[4 + 3 * i] = word(ax.inst(19));
      run->field[5 + 3 * i] = word(ax.inst(20));
    }
  }
  run->field[12] = word(a.inst(40));
}
