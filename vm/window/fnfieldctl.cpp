// The readers of buttons, statics, lists, edits and bars.
#include <cstring>

#include "vm/window/fnattr.h"
#include "vm/window/fncommon.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnreaders.h"
#include "vm/window/fnseams.h"

using kvvm::fn::Attrs;
using kvvm::fn::Common;
using kvvm::fn::kNone;
using kvvm::fn::read_common;
using kvvm::fn::set_bits;

namespace {

// The three-state choice of a check box or radio button's border: only the
// lowered and raised looks.
std::int32_t button_border(std::int16_t style) { return style == 5 || style == 6 ? style : 0; }

// An alignment of 0 to 2 as it stands; any other value is written back as 0.
std::int32_t alignment_0_to_2(const Attrs& a, std::uint32_t f) {
  // Any value outside 0 to 2 is replaced in the attribute as well as in the result, so a later
  // read of the same attribute agrees with the block. For example 7 gives 0 and leaves 0 stored,
  // while 2 passes through untouched.
  const std::int16_t v = a.i16(f);
  if (v >= 0 && v <= 2) return v;
  a.set16(f, 0);
  return 0;
}

// The values 1 and 2 exclude each other, so at most one case bit is added. Other values add
// nothing and, unlike a bad alignment, are not written back.
void text_case(CTLDATA* r, const Attrs& a, std::uint32_t f) {
  const std::int16_t v = a.i16(f);
  if (v == 1) r->style |= 0x08;  // ES_UPPERCASE
  if (v == 2) r->style |= 0x10;  // ES_LOWERCASE
}

// N picks the size class of the run block. The result replaces r->runData without freeing it, so a
// reader that calls this a second time must release the earlier block first.
template <int N>
void run_block(ob_this* s, CTLDATA* r) {
  r->runData = kvvm::fn::block_of<FN_RUN_BLOCK<N>>(s);
}

// A block grown to a larger kind, keeping the first bytes and clearing the rest.
void* grow(ob_this* s, void* old, std::uint32_t keep, std::uint32_t bytes) {
  // The old block is released even when the new one could not be had. The caller must therefore
  // store the result at once, null included, because its old pointer is dead after this call.
  void* grown = kvvm::fn::block(s, bytes);
  if (grown && old) std::memcpy(grown, old, keep);
  kvvm::fn::release(s, old);
  return grown;
}

}  // namespace

// Also serves as the first half of the picture button's reader, which swaps both blocks made here
// for larger kinds.
void FN_FieldGetCommandButton(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"button", 0x44000000, 14, kNone, 22, 24, 23});
  auto* c = kvvm::fn::block_of<FN_BUTTON_CREATE>(s);
  r->createData = c;
  const bool isDefault = a.on(26);
  if (isDefault) r->style |= 0x1;  // BS_DEFPUSHBUTTON
  const std::int32_t flat = a.i16(27);
  // The whole button type in the low four bits is cleared before owner draw goes in, so the
  // default-button bit is lost from the style: 0x44000001 becomes 0x4400000B. That is why
  // isDefault is kept separately in the block.
  if (flat) r->style = (r->style & ~0xFu) | 0xB;  // BS_OWNERDRAW
  if (c) {
    c->isDefault = isDefault ? 1 : 0;
    c->cancel = a.i16(25);
    c->flatStyle = flat;
  }
  run_block<2>(s, r);
}

void FN_FieldGetPictureButton(ob_this* s, CTLDATA* r) {
  FN_FieldGetCommandButton(s, r);
  // The attributes are opened directly here, since read_common has already run inside the command
  // button's reader and should not fill the record twice.
  const Attrs a(s, r->object);
  r->textColor = a.u32(35);
  r->backColor = a.u32(36);
  // The type nibble is 0, 1 or 0xB at this point if only the command button's bits are in it, and
  // each of these ORed with 0xB gives 0xB. No clearing is needed.
  r->style |= 0xB;  // BS_OWNERDRAW over what is there
  // The first two 32-bit values, 8 bytes, survive the move to the larger block. The flat style
  // lies outside that promise and is read again below.
  auto* c = static_cast<FN_PICBUTTON_CREATE*>(
      grow(s, r->createData, 2 * sizeof(std::int32_t), sizeof(FN_PICBUTTON_CREATE)));
  r->createData = c;
  if (c) {
    c->map3DColors = a.i16(33);
    c->originalSize = a.i16(28);
    c->pictureName = a.text(29);
    c->disabledName = a.text(30);
    c->kyvTipText = a.text(34);
    c->hTextAlign = alignment_0_to_2(a, 31);
    c->vTextAlign = a.i16(32);
    c->flatStyle = a.i16(27);
  }
  // The command button's run block must go before the larger kind takes its place, or its pointer
  // would be lost.
  kvvm::fn::release(s, r->runData);
  run_block<6>(s, r);
}

void FN_FieldGetCheckBox(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"button", 0x44000000, 14, 23, 22, 26, 25});
  r->borderCode = button_border(a.i16(32));
  const bool automatic = a.on(27);
  const bool three = a.on(30);
  // The low bits select BS_CHECKBOX (2), BS_AUTOCHECKBOX (3), BS_3STATE (5) or BS_AUTO3STATE (6).
  // ORing works because the starting style has a type of 0. An automatic box with three states
  // gives 6.
  r->style |= automatic ? (three ? 6 : 3) : (three ? 5 : 2);
  if (a.on(29)) r->style |= 0x20;  // BS_LEFTTEXT
  if (a.on(33)) {
    // BS_RIGHT, paired with WS_EX_RTLREADING on the next line, so that right-to-left text is both
    // aligned and read from the right.
    r->style |= 0x200;
    r->exStyle |= 0x2000;
  }
  auto* c = kvvm::fn::block_of<FN_CHECKBOX_CREATE>(s);
  r->createData = c;
  if (c) {
    c->checked = a.i16(28);
    c->thirdState = a.i16(31);
  }
  run_block<2>(s, r);
}

void FN_FieldGetRadioButton(ob_this* s, CTLDATA* r) {
  // The type is BS_RADIOBUTTON (4), not the automatic kind, so the window does not change its own
  // check mark on a click; the program has to do it.
  const Attrs a = read_common(s, r, Common{u"button", 0x44000004, 14, 23, 22, 26, 25});
  r->borderCode = button_border(a.i16(30));
  if (a.on(29)) r->style |= 0x20;
  if (a.on(31)) {
    r->style |= 0x200;
    r->exStyle |= 0x2000;
  }
  auto* c = kvvm::fn::block_of<FN_RADIO_CREATE>(s);
  r->createData = c;
  if (c) c->checked = a.i16(27);
  run_block<6>(s, r);
}

void FN_FieldGetStaticText(ob_this* s, CTLDATA* r) {
  // The text is an owner-drawn button rather than a window of the static class, so alignment, fill
  // and border colour travel in the creation block for the painting code instead of in style bits.
  const Attrs a = read_common(s, r, Common{u"button", 0x4400000B, 14, 23, 22, 26, 25, 28, 31});
  auto* c = kvvm::fn::block_of<FN_STATIC_CREATE>(s);
  r->createData = c;
  // Read before the block is tested, so that a bad alignment is corrected in the attribute even
  // when no block could be made.
  const std::int32_t alignment = alignment_0_to_2(a, 27);
  if (a.on(33)) {
    r->style |= 0x200;
    r->exStyle |= 0x3000;
  }
  if (c) {
    c->alignment = alignment;
    c->fillPattern = a.i16(30);
    c->borderColor = a.u32(29);
    c->focusRectangle = a.i16(32);
    c->disabledLook = a.i16(34);
    // Attribute 35 is read for the hyperlink class alone; the plain text control shares the rest
    // of this reader.
    if (r->classId == FN_CLASS_STATICHYPERLINK) c->url = a.text(35);
  }
  run_block<2>(s, r);
}

void FN_FieldGetPictureCtl(ob_this* s, CTLDATA* r) {
  // Also an owner-drawn button. The kNone entries mark common attributes this control has no
  // number for.
  const Attrs a = read_common(s, r, Common{u"button", 0x4400000B, kNone, kNone, 14, kNone, 15, 19, 20});
  auto* c = kvvm::fn::block_of<FN_PICTURE_CREATE>(s);
  r->createData = c;
  if (c) {
    c->originalSize = a.i16(16);
    c->pictureName = a.text(17);
    c->invert = a.i16(18);
    c->focusRectangle = a.i16(21);
    c->map3DColors = a.i16(22);
    c->kyvTipText = a.text(23);
    if (r->classId == FN_CLASS_PICTUREHYPERLINK) c->url = a.text(24);
  }
  run_block<6>(s, r);
}

void FN_FieldGetGroupBox(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"button", 0x44000007, 14, 23, 22, 26, 25});
  const std::int16_t style = a.i16(27);
  // The fallback here is 2, not the 0 that button_border gives: a style of 3 yields 2, while 5 and
  // 6 stay. The reader makes neither a creation block nor a run block.
  r->borderCode = style == 5 || style == 6 ? style : 2;
  set_bits(r->style, 0x200, a.on(28));
  set_bits(r->exStyle, 0x3000, a.on(28));
}

void FN_FieldGetDropDownList(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"combobox", 0x44000403, 15, 24, 23, 27, 26, 30, 38});
  const bool allowEdit = a.on(28);
  const bool showList = a.on(32);
  // The starting type is CBS_DROPDOWNLIST (3). It is cleared first because ORing 1 or 2 into 3
  // would change nothing. An always-shown list wins over editing: both on gives CBS_SIMPLE (1),
  // editing alone gives CBS_DROPDOWN (2).
  if (allowEdit || showList) r->style = (r->style & ~0x3u) | (showList ? 1 : 2);
  if (a.on(29)) r->style |= 0x40;
  if (a.on(31)) r->style |= 0x100;
  if (a.on(33)) r->style |= 0x00100000;
  if (a.on(34)) r->style |= 0x00200000;
  if (a.on(39)) r->exStyle |= 0x7000;
  r->accelerator = a.i16(37);
  auto* c = kvvm::fn::block_of<FN_DROPDOWN_CREATE>(s);
  r->createData = c;
  if (c) {
    c->limit = a.i16(35);
    c->items = kvvm::fn::text_array(a, 36, true);
    if (r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX) {
      // CBS_OWNERDRAWFIXED with CBS_HASSTRINGS: the pictures need custom drawing, yet the combo
      // box still stores the item texts. The bits are added only when there is a block to carry
      // the pictures.
      r->style |= 0x210;
      c->itemPictureIndex = kvvm::fn::index_array(a, 40);
      c->pictureNames = kvvm::fn::text_array(a, 41, false);
      c->pictureWidth = a.i16(42);
      c->pictureHeight = a.i16(43);
      c->pictureMaskColor = a.u32(44);
    }
  }
  run_block<9>(s, r);
}

void FN_FieldGetListBox(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"listbox", 0x44000101, 14, 23, 22, kNone, 25, 26, 34});
  if (a.on(27)) r->style |= 0x00100000;
  if (a.on(28)) r->style |= 0x00200000;
  if (a.on(29)) r->style |= 0x2;
  if (a.on(30)) r->style |= 0x8;
  if (a.on(35)) r->style |= 0x800;
  if (a.on(36)) r->style |= 0x1000;
  if (a.on(37)) r->exStyle |= 0x7000;
  // This must follow the line that may add 0x7000, since that value contains WS_EX_RIGHT (0x1000).
  // A right-aligned list therefore gets no tab stop style.
  if (!(r->exStyle & 0x1000)) r->style |= 0x80;  // LBS_USETABSTOPS
  r->accelerator = a.i16(33);
  auto* c = kvvm::fn::block_of<FN_LISTBOX_CREATE>(s);
  r->createData = c;
  if (c) {
    c->tabStops = kvvm::fn::tab_stops(a, 31);
    c->items = kvvm::fn::text_array(a, 32, true);
    if (r->classId == FN_CLASS_PICTURELISTBOX) {
      // LBS_OWNERDRAWFIXED with LBS_HASSTRINGS, the list box counterpart of the picture
      // drop-down's bits.
      r->style |= 0x50;
      c->itemPictureIndex = kvvm::fn::index_array(a, 38);
      c->pictureNames = kvvm::fn::text_array(a, 39, false);
      c->pictureWidth = a.i16(40);
      c->pictureHeight = a.i16(41);
      c->pictureMaskColor = a.u32(42);
    }
  }
  run_block<6>(s, r);
}

void FN_FieldGetSingleLineEdit(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"edit", 0x44000000, 15, 24, 23, 27, 26, 28, 35});
  if (a.on(29)) r->style |= 0x80;
  if (a.on(30)) r->style |= 0x20;
  // The sense is reversed: ES_NOHIDESEL is added when the attribute is off, so the selection stays
  // visible without focus.
  if (!a.on(36)) r->style |= 0x100;
  set_bits(r->style, 0x2, a.on(37));
  set_bits(r->exStyle, 0x3000, a.on(37));
  text_case(r, a, 31);
  r->accelerator = a.i16(33);
  auto* c = kvvm::fn::block_of<FN_SLE_CREATE>(s);
  r->createData = c;
  // Kept in a local because it feeds both ES_READONLY in the style and the block, and the style
  // must be right even if the block is missing.
  const std::int32_t displayOnly = a.i16(34);
  if (displayOnly) r->style |= 0x800;
  if (c) {
    c->limit = a.i16(32);
    c->displayOnly = displayOnly;
  }
  run_block<2>(s, r);
}

void FN_FieldGetMultiLineEdit(ob_this* s, CTLDATA* r) {
  const Attrs a = read_common(s, r, Common{u"edit", 0x44000004, 15, 24, 23, 27, 26, 28, 39});
  if (a.on(29)) r->style |= 0x00100000;
  if (a.on(30)) r->style |= 0x00200000;
  if (a.on(31)) r->style |= 0x80;
  if (a.on(32)) r->style |= 0x40;
  if (!a.on(40)) r->style |= 0x100;
  if (a.on(42)) {
    r->style |= 0x2;
    r->exStyle |= 0x7000;
  }
  // 1 becomes ES_CENTER and 2 ES_RIGHT; 0 is left and needs no bit. Anything else is treated as
  // left and stored back as 0.
  const std::int16_t alignment = a.i16(33);
  if (alignment == 1) {
    r->style |= 0x1;
  } else if (alignment == 2) {
    r->style |= 0x2;
  } else if (alignment != 0) {
    a.set16(33, 0);
  }
  text_case(r, a, 34);
  r->accelerator = a.i16(37);
  auto* c = kvvm::fn::block_of<FN_MLE_CREATE>(s);
  r->createData = c;
  const std::int32_t displayOnly = a.i16(38);
  if (displayOnly) r->style |= 0x800;
  if (c) {
    c->limit = a.i16(35);
    c->tabStops = kvvm::fn::tab_stops(a, 36);
    c->displayOnly = displayOnly;
    c->ignoreDefaultButton = a.i16(41);
  }
  run_block<2>(s, r);
}

// Builds on the finished multi-line reader, then replaces what differs: the window class, the
// creation block and the run block.
void FN_FieldGetEditMask(ob_this* s, CTLDATA* r) {
  FN_FieldGetMultiLineEdit(s, r);
  const Attrs a(s, r->object);
  const auto& seam = kvvm::fn::seams();
  // The class name set by the first reader is an allocated copy, so it is released before the new
  // copy takes over the pointer.
  kvvm::fn::release(s, r->className);
  r->className = kvvm::fn::copy_text(s, u"KVEDIT120");
  r->style |= 0x80;
  // The full multi-line block is kept, so the limit, tab stops and display-only values already
  // read carry over, and only the mask's own values are filled in below.
  auto* c = static_cast<FN_EDITMASK_CREATE*>(grow(s, r->createData, sizeof(FN_MLE_CREATE), sizeof(FN_EDITMASK_CREATE)));
  r->createData = c;
  if (c) {
    c->maskDataType = a.i16(43);
    c->mask = a.text(44);
    c->autoSkip = a.i16(45);
    c->spin = a.i16(46);
    c->displayData = a.text(47);
    c->increment = a.real(48);
    c->minMax = a.text(49);
    c->useCodeTable = a.i16(50);
    c->dropDownCalendar = a.i16(51);
    // Spin buttons and a drop-down calendar exclude each other, and spin wins. The attribute is
    // cleared too, so the object shows the same choice as the control.
    if (c->spin && c->dropDownCalendar) {
      c->dropDownCalendar = 0;
      a.set16(51, 0);
    }
    c->dropDownRight = a.i16(52);
    c->calendarTextColor = seam.color_to_rgb(a.u32(53));
    c->calendarTitleTextColor = seam.color_to_rgb(a.u32(54));
    c->calendarTrailingTextColor = seam.color_to_rgb(a.u32(55));
    c->calendarBackColor = seam.color_to_rgb(a.u32(56));
    c->calendarTitleBackColor = seam.color_to_rgb(a.u32(57));
  }
  kvvm::fn::release(s, r->runData);
  run_block<2>(s, r);
}

namespace {

// Shared by both directions; the caller's style carries the direction (SBS_VERT is 1). No run
// block is made.
void scroll_bar(ob_this* s, CTLDATA* r, std::uint32_t style) {
  const Attrs a = read_common(s, r, Common{u"scrollbar", style, kNone, kNone, 14, kNone, kNone});
  auto* c = kvvm::fn::block_of<FN_SCROLLBAR_CREATE>(s);
  r->createData = c;
  if (c) {
    c->stdSize = a.i16(15);
    c->minPosition = a.i16(16);
    c->maxPosition = a.i16(17);
    c->position = a.i16(18);
  }
}

void track_bar(ob_this* s, CTLDATA* r, std::uint32_t style) {
  const Attrs a = read_common(s, r, Common{u"msctls_trackbar32", style, kNone, kNone, 14, kNone, kNone});
  if (a.i16(21)) r->style |= 0x40;
  // A slider attribute that is off adds TBS_NOTHUMB, so the test is inverted, whereas a nonzero
  // size above adds TBS_FIXEDLENGTH.
  if (!a.i16(22)) r->style |= 0x80;
  // Tick positions map to TBS_TOP (1), TBS_BOTH (2) and TBS_NOTICKS (3); 0 is the default side and
  // adds no bit. A value such as 9 is reset to 0 in the attribute and in the local, so the block
  // below gets the corrected value.
  std::int16_t ticks = a.i16(23);
  if (ticks == 1) {
    r->style |= 0x4;
  } else if (ticks == 2) {
    r->style |= 0x8;
  } else if (ticks == 3) {
    r->style |= 0x10;
  } else if (ticks != 0) {
    a.set16(23, 0);
    ticks = 0;
  }
  auto* c = kvvm::fn::block_of<FN_TRACKBAR_CREATE>(s);
  r->createData = c;
  if (c) {
    c->minPosition = a.i16(15);
    c->maxPosition = a.i16(16);
    c->position = a.i16(17);
    c->tickFrequency = a.i16(18);
    c->pageSize = a.i16(19);
    c->lineSize = a.i16(20);
    c->sliderSize = a.i16(21);
    c->slider = a.i16(22);
    c->tickMarks = ticks;
  }
}

void progress_bar(ob_this* s, CTLDATA* r, std::uint32_t style) {
  const Attrs a = read_common(s, r, Common{u"msctls_progress32", style, kNone, kNone, 14, kNone, kNone});
  // PBS_SMOOTH, from the same attribute that is later kept in the block as smoothScroll.
  if (a.i16(19)) r->style |= 0x1;
  auto* c = kvvm::fn::block_of<FN_PROGRESS_CREATE>(s);
  r->createData = c;
  if (c) {
    c->minPosition = a.i16(15);
    c->maxPosition = a.i16(16);
    c->position = a.i16(17);
    c->setStep = a.i16(18);
    c->smoothScroll = a.i16(19);
  }
}

}  // namespace

void FN_FieldGetHScrollBar(ob_this* s, CTLDATA* r) { scroll_bar(s, r, 0x44000000); }
void FN_FieldGetVScrollBar(ob_this* s, CTLDATA* r) { scroll_bar(s, r, 0x44000001); }
// 0x21 is TBS_AUTOTICKS with TBS_ENABLESELRANGE; the vertical form adds TBS_VERT (2), giving 0x23.
void FN_FieldGetHTrackBar(ob_this* s, CTLDATA* r) { track_bar(s, r, 0x44000021); }
void FN_FieldGetVTrackBar(ob_this* s, CTLDATA* r) { track_bar(s, r, 0x44000023); }
void FN_FieldGetHProgressBar(ob_this* s, CTLDATA* r) { progress_bar(s, r, 0x44000000); }
// The 4 is PBS_VERTICAL.
void FN_FieldGetVProgressBar(ob_this* s, CTLDATA* r) { progress_bar(s, r, 0x44000004); }
