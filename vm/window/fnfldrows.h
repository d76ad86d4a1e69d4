#pragma once
// Inside the attribute update: each control class's handler is a table of
// attribute-number ranges, each naming a shared applier (with the numbers
// it reads) and, where the class does more, a step of its own that runs
// after it. A class may stand on a base table: the base answers the numbers
// the class does not list, or (for a class that runs its base's handler
// first) runs for every number before the class's own row.
#include <cstdint>
#include <span>

struct ob_this;
struct CTLDATA;

namespace kvvm::fn {

enum class FieldOp : std::uint8_t {
  None,          // no window change
  Visible,
  Geometry,      // x, y, width and height from the row's number (x)
  TabOrder,
  DragIcon,
  BringToTop,
  Font,
  Pointer,
  TextColor,
  Color,
  Enabled,
  Text,
  Limit,
  Check,
  ThirdState,    // check state with the third-state flag
  Cancel,
  Default,
  Border,        // from the row's border flag, sizing flag and borderstyle numbers
  Recreate,
  Style,         // style words re-applied in place
  Accelerator,   // the record's accelerator key and the accessibility event
  NotSupported,  // run-time error 26
  Step,          // only the row's own step
};

// A step of a class's own: given the attribute number, or the row's fixed
// number where it has one.
using FieldStep = void (*)(ob_this* session, CTLDATA* record, std::uint32_t number);

struct FieldRow {
  std::uint8_t first;
  std::uint8_t last;
  FieldOp op;
  // Border: the numbers of the border flag, the sizing flag and
  // borderstyle (0: none). Geometry and Step: a fixed number (0: the
  // attribute's own).
  std::uint8_t a = 0, b = 0, c = 0;
  FieldStep then = nullptr;  // after the op
};

struct FieldClass {
  std::uint32_t classId;
  std::span<const FieldRow> rows;
  const FieldClass* base = nullptr;
  bool baseFirst = false;  // the base runs for every number, then the class's row
};

// The table of a system class, null for a class without one.
const FieldClass* field_class(std::uint32_t classId);
// The rows every control shares: visible, geometry from x, tab order,
// drag icon and z-order.
const FieldClass& field_control_rows();
// Runs the row of the class (or its base) that answers the number, as the
// tables of the control families do; the families kept in files of their
// own hand their tables here.
void field_run(ob_this* session, CTLDATA* record, std::uint32_t number, const FieldClass* cls);
// The row that answers a number (the class's own, else its base's), null
// for none.
const FieldRow* field_row(const FieldClass* cls, std::uint32_t number);

// The tables the families keep in their own files: windows, user objects
// and the MDI client; tabs, list and tree views and date pickers; OLE and
// ink controls; Rowpane controls, data stores and graphs.
std::span<const FieldClass* const> field_classes_windows();
std::span<const FieldClass* const> field_classes_views();
std::span<const FieldClass* const> field_classes_ole();
std::span<const FieldClass* const> field_classes_rowpane();
// The table of a system class, in whichever file it is kept; null for a
// class without one.
const FieldClass* field_any_class(std::uint32_t classId);

}  // namespace kvvm::fn
