// Attribute changes of check boxes, command buttons and group boxes.
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldupd.h"

namespace {

// Used for attribute numbers that are applied by building the control anew through the seam
// instead of by one of the field appliers.
void recreate(ob_this* s, CTLDATA* r) { kvvm::fn::ctl_seams().recreate_ctl(s, r); }

// The null rectangle marks the whole client area; painting itself happens later. With erase set,
// the background is cleared as well.
void repaint(CTLDATA* r, bool erase) {
  kvp::usr::invalidate_rect(r->hwnd, nullptr, erase);
  FN_CtlNotifyParent(r->hwnd);
}

// Eight consecutive numbers make up the font, and a change to one of them goes to the same call,
// which takes no number.
bool font(std::uint32_t n) { return n >= 14 && n <= 21; }

}  // namespace

// Returns true when the number is dealt with, and callers then stop. Numbers up to 13 without a
// case, such as 3, also count as done though nothing happens; 14 gives false and goes on to the
// font test.
bool FN_FieldUpdateShared(ob_this* s, CTLDATA* r, std::uint32_t n) {
  switch (n) {
    case 2: FN_FieldUpdateVisible(s, r, n); return true;
    case 6:
    case 7:
    case 8:
    // The first number of the group is passed, not the changed one, so a new width (8) is applied
    // together with x, y and height.
    case 9: FN_FieldUpdateGeometry(s, r, 6); return true;
    case 10: FN_FieldUpdateTabOrder(s, r, n); return true;
    case 13: FN_FieldUpdateBringToTop(s, r, n); return true;
    default: return n <= 13;
  }
}

void FN_FieldUpdateCheckBox(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (FN_FieldUpdateShared(s, r, n)) return;
  if (font(n)) return FN_FieldUpdateFont(s, r);
  switch (n) {
    case 22: FN_FieldUpdatePointer(s, r, n); break;
    case 23: FN_FieldUpdateTextColor(s, r, n); break;
    case 24: FN_FieldUpdateColor(s, r, n); break;
    case 25: FN_FieldUpdateEnabled(s, r, n); break;
    case 26:
      FN_FieldUpdateText(s, r, n);
      // Only border code 6 needs the extra repaint here, and without erasing.
      if (r->borderCode == 6) repaint(r, false);
      break;
    case 27:
    case 29:
    case 30:
    case 33: recreate(s, r); break;
    case 28: FN_FieldUpdateCheck(s, r, n, false); break;
    case 31: FN_FieldUpdateCheck(s, r, n, true); break;
    case 32:
      FN_FieldUpdateBorder(s, r, 0, 0, n);
      // Clears the bit in the record only, after the border update has run: 0x300 becomes 0x100.
      r->exStyle &= ~0x200u;  // WS_EX_CLIENTEDGE
      break;
    default: break;
  }
}

void FN_FieldUpdateCommandButton(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (FN_FieldUpdateShared(s, r, n)) return;
  if (font(n)) return FN_FieldUpdateFont(s, r);
  switch (n) {
    case 22: FN_FieldUpdatePointer(s, r, n); break;
    case 23: FN_FieldUpdateEnabled(s, r, n); break;
    case 24: FN_FieldUpdateText(s, r, n); break;
    case 25: FN_FieldUpdateCancel(s, r->hwnd); break;
    case 26: FN_FieldUpdateDefault(s, r); break;
    case 27: recreate(s, r); break;
    default: break;
  }
}

void FN_FieldUpdateGroupBox(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (FN_FieldUpdateShared(s, r, n)) return;
  if (font(n)) return FN_FieldUpdateFont(s, r);
  switch (n) {
    case 22: FN_FieldUpdatePointer(s, r, n); break;
    case 23: FN_FieldUpdateTextColor(s, r, n); break;
    case 24: FN_FieldUpdateColor(s, r, n); break;
    case 25: FN_FieldUpdateEnabled(s, r, n); break;
    case 26:
      FN_FieldUpdateText(s, r, n);
      // Unlike the check box, codes 5 and 6 both repaint, with the background erased.
      if (r->borderCode == 5 || r->borderCode == 6) repaint(r, true);
      break;
    case 27: FN_FieldUpdateBorder(s, r, 0, 0, n); break;
    case 28: recreate(s, r); break;
    default: break;
  }
}

// The same number can mean different attributes in different classes (24 is a colour for a check
// box, the text for a command button), so the class is resolved first. Other classes are ignored.
void FN_FieldUpdateButtonFamily(ob_this* s, CTLDATA* r, std::uint32_t n) {
  switch (r->classId) {
    case FN_CLASS_CHECKBOX: FN_FieldUpdateCheckBox(s, r, n); break;
    case FN_CLASS_COMMANDBUTTON: FN_FieldUpdateCommandButton(s, r, n); break;
    case FN_CLASS_GROUPBOX: FN_FieldUpdateGroupBox(s, r, n); break;
    default: break;
  }
}
