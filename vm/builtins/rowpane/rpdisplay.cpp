// Display built-ins of the Rowpane control, the data store and the Rowpane
// child: scrolling, selecting rows, the band and object under the pointer,
// column borders and tab order, the row focus indicator, detail heights,
// object positions, OLE activation, the message text and the web action.
#include <cstring>
#include <string>

#include "base/render/ctldata.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/sysfunc/fnunits.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnowner.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

using Sem = IKV_RP_SemanticFunctions;

enum : std::int32_t { kToRow = 1315, kNextRow = 1316, kPriorRow = 1317, kNextPage = 1318, kPriorPage = 1319 };
constexpr std::uint16_t kBorderType = 0x4005;
constexpr std::size_t kPointerText = 256;
// Layout units to pixels (FN_ConvertUnits): across, down.
constexpr std::int32_t kUnitsToPixelsX = 3, kUnitsToPixelsY = 4;

std::int16_t column_arg(ob_this* s, Engine e, bool* isNull) {
  std::int32_t n = 0;
  const std::int16_t c = fnrpGetColumnArg(s, e, &n, 1);
  if (n) *isNull = true;
  return c;
}

// The engine called when nothing is null and there is a handle; the code
// (preset -1) mapped into an integer result, failure when not called.
template <typename Call>
std::int32_t int_result(ob_this* s, Engine e, bool isNull, std::int32_t failure, std::int32_t (*map)(std::int32_t),
                        Call call) {
  std::int32_t result = failure;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    call(*m, &code);
    result = map(code);
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t scroll(ob_this* s, std::int32_t request) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t row = -1;
  if (Sem* m = semantic(s, e)) m->Scroll(e, request, 0, &row);
  set_long(s, minus_if_negative(row));
  return 1;
}

std::int32_t at_pointer(ob_this* s, bool object) {
  OB_OBJECT* self = receiver(s);
  char16_t text[kPointerText] = {};
  kvp::HWND window = FN_RPGetHandle(s, self);
  Engine e = window ? fnrpGetEngine(s, self) : nullptr;
  if (Sem* m = semantic(s, e)) {
    if (object) {
      m->GetObjectAtPointer(e, text);
    } else {
      m->GetBandAtPointer(e, text);
    }
  }
  text[kPointerText - 1] = 0;
  sf::return_text(s, sf::view(text));
  return 1;
}

// The image a picture control shows, as the window layer keeps it; none
// without a record or a picture.
std::uintptr_t picture_of(ob_this* s, OB_OBJECT* control) {
  const CTLDATA* r = FN_GetCtlDataFromObject(s, control);
  const auto* run = r ? static_cast<const FN_RUN_BLOCK<1>*>(r->runData) : nullptr;
  if (!run) return 0;
  const std::uint32_t field = r->classId == FN_CLASS_PICTUREBUTTON ? FN_PICBUTTONRUN_PICTURE : FN_PICTURERUN_PICTURE;
  return reinterpret_cast<const std::uintptr_t*>(run)[field];
}

}  // namespace

extern "C" {

std::int32_t fnScrollNextRow(ob_this* s, std::uint32_t) { return scroll(s, kNextRow); }
std::int32_t fnScrollPriorRow(ob_this* s, std::uint32_t) { return scroll(s, kPriorRow); }
std::int32_t fnScrollNextPage(ob_this* s, std::uint32_t) { return scroll(s, kNextPage); }
std::int32_t fnScrollPriorPage(ob_this* s, std::uint32_t) { return scroll(s, kPriorPage); }

std::int32_t fnScrollToRow(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t current = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->Scroll(e, kToRow, row, &current);
  set_long(s, minus_if_negative(current));  // a null row gives -1, not null
  return 1;
}

std::int32_t fnSelectRow(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  const std::int32_t select = word_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  return int_result(s, e, isNull, e ? -1 : 1, one_or_minus,
                    [&](Sem& m, std::int32_t* c) { m.SelectRow(e, row, select, c); });
}

std::int32_t fnGetSelectedRow(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t start = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t row = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->GetSelectedRow(e, start, &row);
  set_long(s, minus_if_negative(row), isNull);
  return 1;
}

std::int32_t fnIsSelected(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t answer = 0;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->IsSelected(e, row, &answer);
  if (isNull) {
    sf::return_null(s, OT_BOOLEAN);
  } else {
    sf::return_bool(s, answer > 0);
  }
  return 1;
}

std::int32_t fnGetBorderStyle(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  bool isNull = false;
  const std::int16_t column = column_arg(s, e, &isNull);
  std::int32_t border = 0;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    m->GetBorderStyle(e, column, &border);
    if (border < 0) {
      isNull = true;  // a column the engine rejects reads as null
      border = 0;
    }
  }
  const OT_DATA_NODE r{static_cast<std::uint16_t>(border), static_cast<std::uint16_t>(0x0502 | (isNull ? 1 : 0)),
                       kBorderType};
  ot_set_return_val(s, &r);
  return 1;
}

std::int32_t fnSetBorderStyle(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  bool isNull = false;
  const std::int16_t column = column_arg(s, e, &isNull);
  const std::int32_t border = word_arg(s, &isNull);
  return int_result(s, e, isNull, -1, one_or_minus,
                    [&](Sem& m, std::int32_t* c) { m.SetBorderStyle(e, column, border, c); });
}

std::int32_t fnSetTabOrder(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  bool isNull = false;
  const std::int16_t column = column_arg(s, e, &isNull);
  const std::int32_t tab = int_arg(s, &isNull);
  return int_result(s, e, isNull, -1, minus_if_negative,
                    [&](Sem& m, std::int32_t* c) { m.SetTabOrder(e, column, tab, c); });
}

std::int32_t fnSetRowFocusIndicator(ob_this* s, std::uint32_t argc) {
  OB_OBJECT* self = receiver(s);
  OT_DATA_NODE* first = ot_get_next_evaled_arg(s);
  bool isNull = !first || ot_is_null(first);
  std::uintptr_t indicator = 0;
  if (first && !isNull) {
    const bool object = (first->type >> 14) != 0 && ot_storage(first) == OT_STORE_POINTER;
    indicator = object ? picture_of(s, ot_ptr<OB_OBJECT>(first))
                       : static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int16_t>(first->value)));
  }
  std::int32_t offset = -1;
  if (argc > 1) {
    const std::int32_t x = FN_ConvertUnits(int_arg(s, &isNull), kUnitsToPixelsX);
    offset = x & 0xFFFF;
    if (argc > 2) {
      const std::int32_t y = FN_ConvertUnits(int_arg(s, &isNull), kUnitsToPixelsY);
      offset = static_cast<std::int32_t>((static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF));
    }
  }
  Engine e = FN_RPGetHandle(s, self) ? fnrpGetEngine(s, self) : nullptr;
  // The engine's operation carries the indicator in 32 bits: an image object
  // that does not fit is not handed over cut (the call fails instead).
  const bool fits = indicator <= 0x7FFFFFFFu || static_cast<std::intptr_t>(indicator) >= -0x80000000LL;
  return int_result(s, e, isNull, -1, one_or_minus, [&](Sem& m, std::int32_t* c) {
    if (fits) m.SetRowFocusIndicator(e, static_cast<std::int32_t>(indicator), offset, c);
  });
}

std::int32_t fnrpSetDetailHeight(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t start = long_arg(s, &isNull);
  const std::int32_t end = long_arg(s, &isNull);
  const std::int32_t height = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  return int_result(s, e, isNull, -1, one_or_minus,
                    [&](Sem& m, std::int32_t* c) { m.SetDetailHeight(e, start, end, height, c); });
}

std::int32_t fnrpSetPosition(ob_this* s, std::uint32_t) {
  bool isNull = false, n1 = false, n2 = false;
  const char16_t* object = sf::string_arg(s, &n1);
  const char16_t* band = sf::string_arg(s, &n2);
  const std::int32_t toFront = word_arg(s, &isNull);
  isNull = isNull || n1 || n2;
  Engine e = fnrpGetEngine(s, receiver(s));
  return int_result(
      s, e, isNull, -1, [](std::int32_t code) { return code == 0 ? 1 : code; },
      [&](Sem& m, std::int32_t* c) { m.SetPosition(e, object, band, toFront, c); });
}

std::int32_t fnrpOleActivate(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  const std::int16_t column = column_arg(s, e, &isNull);
  const std::int32_t verb = int_arg(s, &isNull);
  return int_result(s, e, isNull, -1, one_or_minus,
                    [&](Sem& m, std::int32_t* c) { m.OleActivate(e, row, column, verb, c); });
}

std::int32_t fnrpGetBandAtPointer(ob_this* s, std::uint32_t) { return at_pointer(s, false); }
std::int32_t fnrpGetObjectAtPointer(ob_this* s, std::uint32_t) { return at_pointer(s, true); }

std::int32_t fnrpGetMessageText(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  const char16_t* text = nullptr;
  if (Sem* m = semantic(s, e)) m->GetMessageText(e, &text);
  sf::return_text(s, text ? sf::view(text) : std::u16string_view());
  return 1;
}

std::int32_t fnrpSetHTMLAction(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  const char16_t* action = sf::string_arg(s, &n1);
  const char16_t* context = sf::string_arg(s, &n2);
  Engine e = fnrpGetEngine(s, receiver(s));
  return int_result(
      s, e, n1 || n2, -1, [](std::int32_t code) { return code; },
      [&](Sem& m, std::int32_t* c) { m.SetHTMLAction(e, action, context, c); });
}

}  // extern "C"
