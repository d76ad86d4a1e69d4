// Attribute changes of OLE controls (forwarded to the control's container
// site) and of ink controls (kept in the record and given to the ink
// wrapper when one exists).
#include "base/controls/ink/kvink.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldrows.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::fn::FieldClass;
using kvvm::fn::FieldOle;
using kvvm::fn::FieldOp;
using kvvm::fn::FieldRow;

namespace {

using O = FieldOp;

// The cast is unchecked: T must be the create block of the record's class. A record without a
// block gives null, which callers test before they store a value.
template <typename T>
T* block(CTLDATA* r) {
  return static_cast<T*>(r->createData);
}

// ---- OLE controls ----

void* site(CTLDATA* r) { return r->runData ? reinterpret_cast<void*>(static_cast<FN_OLE_RUN*>(r->runData)->field[0]) : nullptr; }
// The site is passed as it is, null when the record has no run data. Only ole_visible uses the
// answer.
std::int32_t tell(ob_this* s, CTLDATA* r, FieldOle op, std::intptr_t value) {
  return kvvm::fn::field_seams().ole_site(s, site(r), op, value);
}
bool custom(const CTLDATA* r) { return r->classId == FN_CLASS_OLECUSTOMCONTROL; }

// A custom control that is invisible at run time gets its attribute written back to 0, and neither
// window nor site is touched. That question has to come before FN_FieldUpdateVisible, which would
// otherwise act on the value just assigned.
void ole_visible(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  if (custom(r) && tell(s, r, FieldOle::InvisibleAtRuntime, 0) != 0) {
    a.set16(n, 0);
    return;
  }
  FN_FieldUpdateVisible(s, r, n);
  const bool on = a.on(n);
  // In OLE's numbering verb -1 shows an object and -3 hides it. Hiding is sent for both classes,
  // showing only for a custom control.
  if (custom(r) && on) {
    tell(s, r, FieldOle::Verb, -1);
  } else if (!on) {
    tell(s, r, FieldOle::Verb, -3);
  }
}
void ole_focus_rect(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The window is repainted without erasing its background, and the parent is then notified so
  // that the painting follows at once.
  if (auto* c = block<FN_OLE_CREATE>(r)) c->focusRectangle = Attrs(s, r->object).i16(n);
  usr::invalidate_rect(r->hwnd, nullptr, false);
  FN_CtlNotifyParent(r->hwnd);
}
void ole_display_name(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const char16_t* text = Attrs(s, r->object).text(n);
  tell(s, r, FieldOle::DisplayName, reinterpret_cast<std::intptr_t>(text ? text : u""));
}
// The embedded object's own settings, kept and given to the site.
void ole_embedded(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).i16(n);
  auto* c = block<FN_OLE_CREATE>(r);
  FieldOle op = FieldOle::DisplayType;
  // The default branch stands for 32, the last number of the kOleControl row; a wider row would
  // land there too. The site is told the value even when there is no create block to keep it in.
  switch (n) {
    case 29: if (c) c->displayType = v; break;
    case 30: if (c) c->contentsAllowed = v; op = FieldOle::ContentsAllowed; break;
    case 31: if (c) c->linkUpdateOptions = v; op = FieldOle::LinkUpdateOptions; break;
    default: if (c) c->sizeMode = v; op = FieldOle::SizeMode; break;  // 32
  }
  tell(s, r, op, v);
}
// An ActiveX control reads its ambient values again.
void ole_ambient(ob_this* s, CTLDATA* r, std::uint32_t n) { tell(s, r, FieldOle::AttributeChanged, n); }
// The site receives the attribute number and not the value, so the new alignment is stored before
// it is told.
void ole_alignment(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).choice(n, 2);
  if (auto* c = block<FN_OLE_CREATE>(r)) c->alignment = v;
  ole_ambient(s, r, n);
}

// A row gives the first and last number, the operation, its arguments and a function. The Border
// row repeats its own numbers as arguments, 17 and 18 here but 16 and 17 in the ink tables, so
// renumbering it means changing both places.
constexpr FieldRow kOleShared[] = {
    {2, 2, O::Step, 0, 0, 0, ole_visible},
    {6, 9, O::Geometry, 6},
    {10, 10, O::TabOrder},
    {11, 11, O::DragIcon},
    {13, 13, O::BringToTop},
    {16, 16, O::Enabled},
    {17, 18, O::Border, 17, 0, 18},
    {19, 19, O::Color},
    {20, 20, O::Pointer},
    {21, 21, O::Step, 0, 0, 0, ole_focus_rect},
    {25, 25, O::Step, 0, 0, 0, ole_display_name},
};
constexpr FieldRow kOleControl[] = {
    {29, 32, O::Step, 0, 0, 0, ole_embedded},
};
// Besides their ordinary operation, the rows 26 to 36 name ole_ambient, so that the ActiveX
// control hears of a new font or colour as well.
constexpr FieldRow kOleCustom[] = {
    {26, 26, O::Default, 0, 0, 0, ole_ambient},
    {27, 27, O::Cancel, 0, 0, 0, ole_ambient},
    {28, 35, O::Font, 0, 0, 0, ole_ambient},
    {36, 36, O::TextColor, 0, 0, 0, ole_ambient},
    {37, 37, O::Step, 0, 0, 0, ole_alignment},
};
// Reached only as the base of the two OLE classes. Its numbers end at 25, below the 26 and 29 at
// which their own rows begin; the test for overlapping rows compares only the rows within one
// class, so it does not watch this boundary.
constexpr FieldClass kOleSharedClass{0, kOleShared};
// The shared rows first, then the class's own.
constexpr FieldClass kOleControlClass{FN_CLASS_OLECONTROL, kOleControl, &kOleSharedClass, true};
constexpr FieldClass kOleCustomClass{FN_CLASS_OLECUSTOMCONTROL, kOleCustom, &kOleSharedClass, true};

// ---- Ink edits ----

CKVInkEdit* ink_edit(CTLDATA* r) {
  // Null when either the create block or the wrapper is absent. Callers test block and wrapper
  // separately, because a value can be kept in the block before a wrapper exists.
  auto* c = block<FN_INKEDIT_CREATE>(r);
  return c ? static_cast<CKVInkEdit*>(c->inkHandle) : nullptr;
}
CKVInkPicture* ink_picture(CTLDATA* r) {
  auto* c = block<FN_INKPICTURE_CREATE>(r);
  return c ? static_cast<CKVInkPicture*>(c->inkHandle) : nullptr;
}

// The alignment fills the two low bits of inkFlags and leaves the rest: 0x100001 with a new value
// of 2 becomes 0x100002. The attribute and the control number right and centre the other way
// round, so 1 is sent as 2 and 2 as 1.
void edit_alignment(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).choice(n, 2);
  if (auto* c = block<FN_INKEDIT_CREATE>(r)) c->inkFlags = (c->inkFlags & ~0x3u) | static_cast<std::uint32_t>(v);
  // The control counts 1 centre, 2 right.
  if (CKVInkEdit* ink = ink_edit(r)) ink->put_TextAlignment(v == 1 ? 2 : v == 2 ? 1 : 0);
}
void edit_refilled(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The record is read from the object again first, and the wrapper then takes most values from
  // the record. Without a wrapper the refreshed record is the whole effect.
  FN_FieldRecordRefresh(s, r);
  CKVInkEdit* ink = ink_edit(r);
  if (!ink) return;
  const Attrs a(s, r->object);
  auto* c = block<FN_INKEDIT_CREATE>(r);
  switch (n) {
    case 15: ink->put_BackColor(r->backColor); break;
    case 21:
    case 46: {
      const std::uint32_t flags = c ? c->inkFlags : 0;
      // Each flag adds its own bit to the wrapper's number: 0x100000 alone gives 1, 0x200000 alone
      // gives 2, both give 3, and a record without a block gives 0.
      ink->put_ScrollBars(((flags & 0x100000) ? 1 : 0) | ((flags & 0x200000) ? 2 : 0));
      break;
    }
    case 35: ink->put_TextColor(static_cast<std::int32_t>(r->textColor)); break;
    case 36: {
      // The alignment has to be read while the old text still stands. Colour and alignment are
      // then applied again, after the new text is in.
      const std::int32_t alignment = ink->get_SelAlignment();
      const char16_t* text = a.text(n);
      ink->put_Text(text ? text : u"");
      ink->put_TextColor(static_cast<std::int32_t>(r->textColor));
      ink->put_TextAlignment(alignment);
      break;
    }
    default:  // 37 to 44, the font
      // A change of one font attribute sends all five values. Weights from 700 up count as bold,
      // so 600 does not.
      ink->put_FontName(r->font.lfFaceName);
      ink->put_FontPointSize(-r->font.lfHeight);
      ink->put_FontBold(r->font.lfWeight >= 700);
      ink->put_FontItalic(r->font.lfItalic != 0);
      ink->put_FontUnderLine(r->font.lfUnderline != 0);
      break;
  }
  // Scroll bars are part of the window frame, so the frame has to be calculated again. That first
  // call paints nothing; the second then repaints frame, contents and children in one go.
  if (n == 21 || n == 46) {
    usr::set_window_pos(r->hwnd, nullptr, 0, 0, 0, 0,
                        kvp::SWP_FRAMECHANGED | kvp::SWP_NOSIZE | kvp::SWP_NOMOVE | kvp::SWP_NOZORDER |
                            kvp::SWP_NOREDRAW | kvp::SWP_NOACTIVATE);
    usr::redraw_window(r->hwnd, nullptr, nullptr,
                       kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_ALLCHILDREN | kvp::RDW_FRAME);
  }
}
void edit_value(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = block<FN_INKEDIT_CREATE>(r);
  CKVInkEdit* ink = ink_edit(r);
  // Read as 16 bits for the flags and small numbers. The cases for colour, length limit and
  // recognition time read the attribute again in full width: a limit of 40000 would come out here
  // as -25536.
  const std::int16_t v = a.i16(n);
  switch (n) {
    case 18: if (c) c->displayOnly = v; if (ink) ink->put_Locked(v); break;
    case 19:
      // The style bit is the reverse of the attribute: 0 sets WS_DISABLED, any other value clears
      // it.
      kvvm::fn::set_bits(r->style, kvp::WS_DISABLED, v == 0);
      if (ink) ink->put_Enabled(v);
      break;
    case 20: if (c) c->factoid = a.text(n); if (ink) ink->put_Factoid(a.text(n) ? a.text(n) : u""); break;
    case 22:
      // Both bits of 0x6000 are set or cleared together.
      if (c) kvvm::fn::set_bits(c->rtlFlags, 0x6000, v != 0);
      if (ink) ink->put_RTL(v);
      break;
    case 23: if (c) c->ignorePressure = v; if (ink) ink->put_IgnorePressure(v != 0); break;
    case 24: if (c) c->inkAntialiased = v; if (ink) ink->put_InkAntiAliased(v != 0); break;
    case 25: if (c) c->inkColor = a.u32(n); if (ink) ink->put_InkColor(a.u32(n)); break;
    case 26: if (c) c->inkHeight = v; if (ink) ink->put_InkHeight(v); break;
    case 27: if (c) c->inkMode = v; if (ink) ink->put_InkMode(v); break;
    case 28: if (c) c->inkTransparency = v; if (ink) ink->put_InkTransparency(v); break;
    case 29: if (c) c->inkWidth = v; if (ink) ink->put_InkWidth(v); break;
    // The wrapper's insert mode runs against the attribute: insertAsText on gives mode 0, off
    // gives mode 1.
    case 30: if (c) c->insertAsText = v; if (ink) ink->put_InkInsertMode(v ? 0 : 1); break;
    case 31: if (c) c->limit = a.i32(n); if (ink) ink->put_MaxLength(a.i32(n)); break;
    case 32:
      // The record keeps a copy of the name. The wrapper gets an empty string in place of a null
      // one.
      r->pointerName = kvvm::fn::copy_text(s, a.text(n));
      if (ink) ink->LoadCursorW(r->pointerName ? r->pointerName : u"");
      break;
    case 33: if (c) c->penTip = v; if (ink) ink->put_PenTip(v); break;
    case 34: if (c) c->recognitionTimer = a.i32(n); if (ink) ink->put_RecognitionTimeout(a.i32(n)); break;
    // Takes 45, the one number that the kInkEdit rows send here without a case of its own. A new
    // row for this function needs its own case, or it would change the mouse setting.
    default: if (c) c->useMouseForInput = v; if (ink) ink->put_UseMouseForInput(v); break;  // 45
  }
}

// ---- Ink pictures ----

void picture_value(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = block<FN_INKPICTURE_CREATE>(r);
  CKVInkPicture* ink = ink_picture(r);
  const std::int16_t v = a.i16(n);
  switch (n) {
    case 14: if (c) c->autoErase = v; if (ink) ink->put_AutoErase(v); break;
    case 15:
      r->backColor = a.u32(n);
      // The record keeps the colour as the attribute holds it, while the wrapper gets it converted
      // to RGB.
      if (ink) ink->put_BackColor(kvvm::fn::seams().color_to_rgb(r->backColor));
      break;
    case 18: if (c) c->collectionMode = v; if (ink) ink->put_CollectionMode(v); break;
    case 19: if (c) c->dynamicRendering = v; if (ink) ink->put_DynamicRendering(v); break;
    case 20: if (c) c->editMode = v; if (ink) ink->put_EditingMode(v); break;
    case 21: if (c) c->eraserMode = v; if (ink) ink->put_EraserMode(v); break;
    case 22: if (c) c->eraserWidth = v; if (ink) ink->put_EraserWidth(v); break;
    case 23:
      // The other cases keep their value in the record even without a wrapper; this one then
      // changes nothing, not even the style.
      if (!ink) break;
      kvvm::fn::set_bits(r->style, kvp::WS_DISABLED, v == 0);
      ink->put_Enabled(v);
      break;
    case 24: if (c) c->highContrastInk = v; if (ink) ink->put_SupportHighContrastInk(v); break;
    case 25: if (c) c->ignorePressure = v; if (ink) ink->put_IgnorePressure(v != 0); break;
    case 26: if (c) c->inkAntialiased = v; if (ink) ink->put_InkAntiAliased(v != 0); break;
    case 27: if (c) c->inkColor = a.u32(n); if (ink) ink->put_InkColor(a.u32(n)); break;
    case 28: if (c) c->inkHeight = v; if (ink) ink->put_InkHeight(v); break;
    case 29: if (c) c->inkTransparency = v; if (ink) ink->put_InkTransparency(v); break;
    case 30: if (c) c->inkWidth = v; if (ink) ink->put_InkWidth(v); break;
    case 31: if (c) c->inkEnabled = v; if (ink) ink->put_InkEnabled(v); break;
    case 32: if (c) c->marginX = v; if (ink) ink->put_MarginX(v); break;
    case 33: if (c) c->marginY = v; if (ink) ink->put_MarginY(v); break;
    case 34:
      r->pointerName = kvvm::fn::copy_text(s, a.text(n));
      if (ink) ink->LoadCursorW(r->pointerName ? r->pointerName : u"");
      break;
    case 35: if (c) c->penTip = v; if (ink) ink->put_PenTip(v); break;
    case 36:
      if (c) c->pictureFileName = a.text(n);
      if (ink) ink->LoadPicture(a.text(n) ? a.text(n) : u"");
      break;
    default: if (c) c->pictureSizeMode = v; if (ink) ink->put_SizeMode(v); break;  // 37
  }
}
void picture_tip(ob_this* s, CTLDATA* r, std::uint32_t n) {
  auto* c = block<FN_INKPICTURE_CREATE>(r);
  // The wrapper is fetched only as a condition: without one the tip is neither kept nor shown. The
  // text itself goes to FN_FieldUpdateTipText and not to the wrapper.
  if (!ink_picture(r)) return;
  const char16_t* text = Attrs(s, r->object).text(n);
  if (c) c->kyvTipText = text;
  FN_FieldUpdateTipText(r, text);
}

// The ranges for edit_value and edit_refilled alternate because 21, 35 to 44 and 46 are derived by
// refreshing the record. Moving a number between them means moving its case as well, since each
// function's default branch would take it without complaint.
constexpr FieldRow kInkEdit[] = {
    {2, 2, O::Visible},
    {6, 9, O::Geometry, 6},
    {11, 11, O::DragIcon},
    {13, 13, O::BringToTop},
    {14, 14, O::Step, 0, 0, 0, edit_alignment},
    {15, 15, O::Step, 0, 0, 0, edit_refilled},
    {16, 17, O::Border, 16, 0, 17},
    {18, 20, O::Step, 0, 0, 0, edit_value},
    {21, 21, O::Step, 0, 0, 0, edit_refilled},
    {22, 34, O::Step, 0, 0, 0, edit_value},
    {35, 44, O::Step, 0, 0, 0, edit_refilled},
    {45, 45, O::Step, 0, 0, 0, edit_value},
    {46, 46, O::Step, 0, 0, 0, edit_refilled},
};
// Number 15 is set directly by picture_value, whereas an ink edit takes its background colour from
// the refreshed record.
constexpr FieldRow kInkPicture[] = {
    {2, 2, O::Visible},
    {6, 9, O::Geometry, 6},
    {11, 11, O::DragIcon},
    {13, 13, O::BringToTop},
    {14, 15, O::Step, 0, 0, 0, picture_value},
    {16, 17, O::Border, 16, 0, 17},
    {18, 37, O::Step, 0, 0, 0, picture_value},
    {38, 38, O::Step, 0, 0, 0, picture_tip},
};
constexpr FieldClass kInkEditClass{FN_CLASS_INKEDIT, kInkEdit};
constexpr FieldClass kInkPictureClass{FN_CLASS_INKPICTURE, kInkPicture};
constexpr const FieldClass* kOleFamily[] = {&kOleControlClass, &kOleCustomClass, &kInkEditClass, &kInkPictureClass};

}  // namespace

// The span points at a constant array, so it stays valid for the whole run.
std::span<const FieldClass* const> kvvm::fn::field_classes_ole() { return kOleFamily; }

// Every class but the custom control is run as an OLE control. The record must be of one of these
// two classes, because the row functions cast its create block without a check.
void FN_FieldUpdateOle(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!r) return;
  kvvm::fn::field_run(s, r, n, custom(r) ? &kOleCustomClass : &kOleControlClass);
}

void FN_FieldUpdateInk(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (!r) return;
  // Here the ink edit is the fallback, so a record of another family would have its block read as
  // FN_INKEDIT_CREATE.
  kvvm::fn::field_run(s, r, n, r->classId == FN_CLASS_INKPICTURE ? &kInkPictureClass : &kInkEditClass);
}
