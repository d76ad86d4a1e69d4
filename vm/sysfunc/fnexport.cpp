// The exports for outside modules: Rowpane controls, runtime objects,
// menu texts and the rich-text control.
#include "vm/sysfunc/fnexport.h"

#include <algorithm>
#include <cstring>

#include "base/containers/shlist.h"
#include "base/render/ctldata.h"
#include "base/render/menu/menurecords.h"
#include "base/contracts/rpinterfaces.h"
#include "platform/user/menu/menu.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnolesite.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

using Res = std::intptr_t;
using Semantic = ::kvrp::IKV_RP_SemanticFunctions;
using External = ::kvrp::IKV_RP_ExternalFunctions;

// The engine's objects while it is loaded, else null.
Semantic* semantic() { return kvvm::rp::engine_interfaces().semantic; }
External* external() { return kvvm::rp::engine_interfaces().external; }

RPInstance* instance_of(kvp::HWND window) {
  return window ? reinterpret_cast<RPInstance*>(kvp::usr::get_window_long_ptr(window, 0)) : nullptr;
}

// The first min(n, length - 1) characters of a text and a 0.
void copy_bounded(char16_t* buffer, std::int32_t length, const char16_t* text, std::size_t n) {
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t count = std::min(n, room);
  std::copy(text, text + count, buffer);
  buffer[count] = 0;
}

std::size_t length_of(const char16_t* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// A text of 260 characters that the engine fills from a pointer position.
template <typename Op>
std::int32_t at_pointer(kvp::HWND window, char16_t* buffer, std::int32_t length, Op op) {
  if (!buffer || length <= 0) return 0;
  std::fill(buffer, buffer + length, u'\0');
  Semantic* m = semantic();
  RPInstance* i = instance_of(window);
  if (!m || !i) return 0;
  char16_t text[261] = {};
  op(m, i, text);
  text[260] = 0;
  const std::size_t n = length_of(text);
  copy_bounded(buffer, length, text, n);
  return static_cast<std::int32_t>(n);
}

std::int32_t one_or_minus(Res code) { return code >= 0 ? 1 : -1; }

// The interface of the object in the control's site, through the OLE
// container where it is linked.
bool d_control_iunknown(CTLDATA* r, void** unknown) {
  if (!KVROI_ControlGetIUnknown) {
    kvvm::fn::missing(nullptr, u"the OLE container (KVROI_ControlGetIUnknown)");
    return false;
  }
  kvp::IUnknown* u = nullptr;
  KVROI_ControlGetIUnknown(reinterpret_cast<KVROICONTROL*>(kvvm::fn::run_value(r, FN_OLERUN_SITE)), &u);
  *unknown = u;
  return true;
}
constexpr FnxSeams kDefaultFnx = {KV_FNX_SEAMS(KV_SEAM_DEFAULT)};
const FnxSeams* g_fnx = nullptr;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::sysfunc::FnxSeams", KV_FNX_SEAMS, g_fnx ? *g_fnx : kDefaultFnx, kDefaultFnx);

// Whether the record is one of the task's menu records.
bool is_menu_record(const FnTaskState* task, const void* candidate) {
  for (const shlist* list : {task->menuList, task->popupList}) {
    if (!list) continue;
    for (const shlist_node* n = list->first; n; n = n->next)
      if (n->element == candidate) return true;
  }
  return false;
}

kvp::LRESULT send(kvp::HWND window, std::uint32_t message, kvp::WPARAM word, kvp::LPARAM lparam) {
  return kvp::usr::send_message(window, message, word, lparam);
}
std::int32_t send32(kvp::HWND window, std::uint32_t message, kvp::WPARAM word, kvp::LPARAM lparam) {
  return static_cast<std::int32_t>(send(window, message, word, lparam));
}

}  // namespace

const FnxSeams* install_fnx_seams(const FnxSeams* table) {
  const FnxSeams* previous = g_fnx;
  g_fnx = table;
  return previous;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

// ---- Rowpane controls ----

std::int32_t FNX_RowpaneDescribe(kvp::HWND window, const char16_t* request, char16_t* buffer, std::int32_t length) {
  if (!request || !buffer || length <= 0) return 0;
  std::fill(buffer, buffer + length, u'\0');
  Semantic* m = semantic();
  if (!m || !window) return 0;
  Res result = 0;
  m->vtbl->DescribeByWindow(m, window, request, &result);
  const auto* text = reinterpret_cast<const char16_t*>(result);
  if (!text) return 0;
  const std::size_t n = length_of(text);
  copy_bounded(buffer, length, text, n);
  if (External* x = external()) x->vtbl->FreeMemByWindow(x, window, const_cast<char16_t*>(text));
  return static_cast<std::int32_t>(n);
}

std::int32_t FNX_RowpaneGetBandAtPointer(kvp::HWND window, char16_t* buffer, std::int32_t length) {
  return at_pointer(window, buffer, length, [](Semantic* m, RPInstance* i, char16_t* t) { m->vtbl->GetBandAtPointer(m, i, t); });
}

std::int32_t FNX_RowpaneGetObjectAtPointer(kvp::HWND window, char16_t* buffer, std::int32_t length) {
  return at_pointer(window, buffer, length,
                    [](Semantic* m, RPInstance* i, char16_t* t) { m->vtbl->GetObjectAtPointer(m, i, t); });
}

std::intptr_t FNX_RowpaneGetChild(kvp::HWND window, const char16_t* columnName) {
  Semantic* m = semantic();
  RPInstance* i = instance_of(window);
  if (!m || !i || !columnName) return 0;
  void* child = nullptr;
  Res handle = 0;
  m->vtbl->GetChild(m, i, columnName, &child, &handle);
  return handle;
}

std::int16_t FNX_RowpaneGetCurrentColumn(kvp::HWND window) {
  Semantic* m = semantic();
  if (!m || !window) return 0;
  Res column = 0;
  m->vtbl->GetColumnByWindow(m, window, &column);
  return static_cast<std::int16_t>(column);
}

std::int32_t FNX_RowpaneGetCurrentRow(kvp::HWND window) {
  Semantic* m = semantic();
  RPInstance* i = instance_of(window);
  if (!m || !i) return 0;
  Res row = 0;
  m->vtbl->GetRow(m, i, &row);
  return static_cast<std::int32_t>(row);
}

std::int32_t FNX_RowpaneGetRowCount(kvp::HWND window) {
  Semantic* m = semantic();
  RPInstance* i = instance_of(window);
  if (!m || !i) return 0;
  Res rows = 0;
  m->vtbl->RowCount(m, i, &rows);
  return static_cast<std::int32_t>(rows);
}

namespace {

enum class ColumnKind { String, DateTime, Number, Other };

ColumnKind column_kind(kvp::HWND window, std::int16_t column) {
  External* x = external();
  RPInstance* i = instance_of(window);
  if (!x || !i) return ColumnKind::Other;
  std::int32_t type = 0;
  x->vtbl->GetColumnType(x, i, column, &type);
  switch (type) {
    case 1: return ColumnKind::String;
    case 3:
    case 4:
    case 5: return ColumnKind::DateTime;
    case 2:
    case 10:
    case 11:
    case 12:
    case 13: return ColumnKind::Number;
    default: return ColumnKind::Other;
  }
}

}  // namespace

std::int32_t FNX_RowpaneGetItemString(kvp::HWND window, std::int32_t row, std::int16_t column, char16_t* buffer,
                                      std::int16_t length) {
  if (!buffer || length <= 0 || column_kind(window, column) != ColumnKind::String) return -1;
  Semantic* m = semantic();
  Res code = -1;
  m->vtbl->GetItemStringByWindow(m, window, row, column, buffer, length, 0, 1, &code);
  return code == 0 ? 1 : -1;
}

std::int32_t FNX_RowpaneGetItemDateTime(kvp::HWND window, std::int32_t row, std::int16_t column, SHTime* value) {
  if (!value || column_kind(window, column) != ColumnKind::DateTime) return -1;
  Semantic* m = semantic();
  Res code = -1;
  m->vtbl->GetItemDateTimeByWindow(m, window, row, column, value, 0, 1, &code);
  return code == 0 ? 1 : -1;
}

std::int32_t FNX_RowpaneGetItemNumber(kvp::HWND window, std::int32_t row, std::int16_t column, double* value) {
  if (!value || column_kind(window, column) != ColumnKind::Number) return -1;
  Semantic* m = semantic();
  Res code = -1;
  m->vtbl->GetItemNumber(m, instance_of(window), row, column, value, 0, 1, &code);
  return code == 0 ? 1 : -1;
}

std::int32_t FNX_RowpaneSaveAs(kvp::HWND window, std::int32_t saveType, const char16_t* file, std::int32_t headers) {
  Semantic* m = semantic();
  RPInstance* i = instance_of(window);
  if (!m || !i) return -1;
  std::int32_t type = saveType >= 0 && saveType <= 12 ? saveType + 1 : 2;
  if (headers) type = -type;
  // 8: the text encoding flag of UTF-16LE.
  Res code = -1;
  m->vtbl->SaveAs(m, i, type, file, 8, &code);
  return one_or_minus(code);
}

std::int32_t FNX_RowpaneSelectRow(kvp::HWND window, std::int32_t row, std::int32_t select) {
  Semantic* m = semantic();
  RPInstance* i = instance_of(window);
  if (!m || !i) return -1;
  Res code = -1;
  m->vtbl->SelectRow(m, i, row, select, &code);
  return one_or_minus(code);
}

std::int32_t FNX_RowpaneSetAllEvents(kvp::HWND window) {
  External* x = external();
  if (!x || !window) return -1;
  x->vtbl->SetEventFlags(x, window, nullptr, 0xFFFFFFFFu, 0xFF800000u);
  return 1;
}

std::int32_t FNX_RowpaneSetCurrentColumn(kvp::HWND window, std::int16_t column) {
  Semantic* m = semantic();
  if (!m || !window) return -1;
  Res code = -1;
  m->vtbl->SetColumnByWindow(m, window, column, &code);
  return one_or_minus(code);
}

std::int32_t FNX_RowpaneSetCurrentRow(kvp::HWND window, std::int32_t row) {
  Semantic* m = semantic();
  if (!m || !window) return -1;
  Res code = -1;
  m->vtbl->SetRowByWindow(m, window, row, &code);
  return one_or_minus(code);
}

// ---- Runtime objects and menus ----

std::int32_t FNX_IsKyvobject(kvp::HWND window) {
  return window && kvp::usr::is_window(window) && FN_GetCtlData(window) ? 1 : 0;
}

std::int32_t FNX_ObjectClassName(kvp::HWND window, char16_t* buffer, std::int32_t length) {
  if (!window || !buffer || length <= 0) return 0;
  ob_this* task = FN_WndGetTaskContextEx(window);
  CTLDATA* r = FN_GetCtlData(window);
  if (!task || !r || !r->object) return 0;
  const ob_class_hndl h = ob_get_obinst_class_hndl(task, r->object);
  if ((h >> 16) == 0xC000) return 0;
  const char16_t* name = ob_class_name(task, h);
  if (!name) return 0;
  const std::size_t n = length_of(name);
  copy_bounded(buffer, length, name, n);
  buffer[length - 1] = 0;
  return static_cast<std::int32_t>(n);
}

std::int32_t FNX_ObjectIUnknown(kvp::HWND window, void** unknown) {
  CTLDATA* r = window ? FN_GetCtlData(window) : nullptr;
  if (!r || !unknown || (r->classId != FN_CLASS_OLECONTROL && r->classId != FN_CLASS_OLECUSTOMCONTROL)) return -1;
  const FnxSeams& seams = g_fnx ? *g_fnx : kDefaultFnx;
  *unknown = nullptr;
  return seams.control_iunknown(r, unknown) ? 1 : -1;
}

std::int32_t FNX_GetMenuString(kvp::HMENU menu, std::uint32_t commandId, char16_t* buffer, std::int32_t length) {
  if (!menu || !buffer || length < 0) return 0;
  kvp::usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_DATA;
  if (!kvp::usr::get_menu_item_info(menu, 0, true, &info) || !info.dwItemData) return 0;
  // The item data is only taken for a record of the calling thread's task.
  ob_this* session = rt_get_current_this();
  const FnTaskState* task = session ? kvvm::fn::task_state(session) : nullptr;
  auto* first = reinterpret_cast<const rtmen*>(info.dwItemData);
  if (!task || !is_menu_record(task, first)) return 0;
  for (const rtmen* r = first; r; r = r->nextSibling) {
    if (r->id != commandId) continue;
    if (!r->text) return 0;
    const std::size_t n = std::min(length_of(r->text), static_cast<std::size_t>(length));
    std::copy(r->text, r->text + n, buffer);
    // A shorter text ends where it ends; position length holds a 0 too.
    buffer[n] = 0;
    buffer[length] = 0;
    return 1;
  }
  return 0;
}

// ---- Rich-text controls ----

std::int32_t FNX_RteGetCharFormat(kvp::HWND window, void* format) {
  return send32(window, kRteCharFormat, 0, reinterpret_cast<kvp::LPARAM>(format));
}

std::int32_t FNX_RteGetCurrentBand(kvp::HWND window) {
  switch (send32(window, kRteCurrentBand, 0, 0)) {
    case 0: return 3;
    case 1: return 1;
    case 2: return 2;
    default: return -1;
  }
}

std::int32_t FNX_RteGetLine(kvp::HWND window, std::int32_t line, char16_t* buffer, std::int32_t length) {
  send(window, kRtePlaceCaret, 0, line);
  return send32(window, kRteGetCaretLine, static_cast<kvp::WPARAM>(length), reinterpret_cast<kvp::LPARAM>(buffer));
}

std::int32_t FNX_RteGetSelection(kvp::HWND window, std::int32_t* fromLine, std::int32_t* fromColumn,
                                 std::int32_t* toLine, std::int32_t* toColumn) {
  RteSelectionRecord r{{fromLine, fromColumn, toLine, toColumn}, 4};
  send(window, kRteGetSelection, 0, reinterpret_cast<kvp::LPARAM>(&r));
  return 1;
}

std::int32_t FNX_RteLineCount(kvp::HWND window) { return send32(window, kRteLineCount, 0, 0); }

std::int32_t FNX_RteLineLength(kvp::HWND window, std::int32_t line) {
  return send32(window, kRteLineLength, 0, line);
}

std::int32_t FNX_RteSetCurrentBand(kvp::HWND window, std::int32_t band) {
  if (band < 1 || band > 3) return -1;
  send(window, kRteHeaderBand + static_cast<std::uint32_t>(band - 1), 0, 0);
  return 1;
}

std::int32_t FNX_RteSetSelection(kvp::HWND window, std::int32_t fromLine, std::int32_t fromColumn,
                                 std::int32_t toLine, std::int32_t toColumn) {
  if (fromLine < 1 || fromColumn < 1 || toLine < 0 || toColumn < 0 || ((toLine == 0) != (toColumn == 0))) return -1;
  auto caret = [&](std::int32_t column, std::int32_t line) {
    return send32(window, kRtePlaceCaret, static_cast<kvp::WPARAM>(column), line);
  };
  if (toLine == 0) return caret(fromColumn, fromLine);
  std::int32_t placed = 0;
  kvp::WPARAM count = 0;
  kvp::LPARAM lines = 0;
  if (fromLine == toLine) {
    if (fromColumn < toColumn) {
      placed = caret(fromColumn, fromLine);
      count = static_cast<kvp::WPARAM>(toColumn - fromColumn + 1);
    } else {
      placed = caret(toColumn, fromLine);
      count = static_cast<kvp::WPARAM>(fromColumn - toColumn + 1);
    }
  } else if (fromLine < toLine) {
    placed = caret(fromColumn, fromLine);
    count = static_cast<kvp::WPARAM>(toColumn);
    lines = toLine - fromLine;
  } else {
    placed = caret(toColumn, toLine);
    count = static_cast<kvp::WPARAM>(fromColumn);
    lines = fromLine - toLine;
  }
  if (placed == -1) return -1;
  return send32(window, kRteExtendSelection, count, lines);
}
