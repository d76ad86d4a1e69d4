#include "engine/api/rpgraphhost.h"

#include <cstdint>

#include "engine/api/rpflat.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/rprequest.h"
#include "engine/graph/bgrseams.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "platform/user/user.h"

namespace {

using kvgraph::ReportHandle;

// The report control's insert-row message (the answer is the new row).
constexpr std::uint32_t kInsertRowMessage = 1312;

// ---------------------------------------------------------------- items

// Items of the primary buffer, current values; 16-bit answers widened as
// the graph engine reads them (65531 for a window without a report).
std::int32_t column_type(ReportHandle w, std::int16_t column) {
  return static_cast<std::uint16_t>(rpGetColumnType(w, column));
}
std::int32_t get_string(ReportHandle w, std::int32_t row, std::int16_t column, char16_t* buffer, std::int32_t size) {
  return rpGetItemString(w, row, column, buffer, size, 0, 0);
}
std::int32_t get_double(ReportHandle w, std::int32_t row, std::int16_t column, double* out) {
  return rpGetItemDouble(w, row, column, out, 0, 0);
}
std::int32_t get_datetime(ReportHandle w, std::int32_t row, std::int16_t column, SHTime* out) {
  return rpGetItemDateTime(w, row, column, out, 0, 0);
}
std::int32_t set_string(ReportHandle w, std::int32_t row, std::int16_t column, const char16_t* text) {
  return static_cast<std::uint16_t>(rpSetItemString(w, row, column, text));
}
std::int32_t set_double(ReportHandle w, std::int32_t row, std::int16_t column, const double* value) {
  return value ? static_cast<std::uint16_t>(rpSetItemDouble(w, row, column, *value)) : -5;
}
std::int32_t set_datetime(ReportHandle w, std::int32_t row, std::int16_t column, SHTime value) {
  return rpSetItemDateTime(w, row, column, &value);
}

const kvgraph::ItemOperations kItems = {column_type, get_string, get_double, get_datetime,
                                        set_string,  set_double, set_datetime};

// ---------------------------------------------------------------- the anchor

// The session of the report control that owns a window (the window itself
// or one of its ancestors); none when no report control owns it.
ob_this* owner_context_of_window(void* window) {
  for (auto w = static_cast<kvp::HWND>(window); w && kvp::usr::is_window(w); w = kvp::usr::get_parent(w)) {
    if (RPInstance* r = rpInstanceOfWindow(w)) return r->session;
  }
  return nullptr;
}

// The syntax compiled for the graph's owner (or the report control that
// owns the graph's window) and shown in a hidden pop-up report control.
std::int32_t create(std::intptr_t owner, void* window, const char16_t* syntax, void** out) {
  if (!out || !syntax) return -1;
  *out = nullptr;
  auto* session = reinterpret_cast<ob_this*>(owner);
  if (!session) session = owner_context_of_window(window);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* compiled = rpCompile(syntax, error, session, 0);
  if (!compiled) return -1;
  void* made = rpCreateWindow(nullptr, u"", kvp::WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, compiled);
  if (!made) {
    rpFree(compiled);
    return -1;
  }
  *out = made;
  return 0;
}

std::int32_t insert_row(void* anchor) {
  if (!rpInstanceOfWindow(anchor)) return -1;
  return static_cast<std::int32_t>(kvp::usr::send_message(static_cast<kvp::HWND>(anchor), kInsertRowMessage, 0, 0));
}

std::int16_t column_number(void* anchor, const char16_t* name) { return rpGetColumnNumber(anchor, name); }

// 0 when the report took the request; -1 when it refused it (its error
// text is freed) or the window has no report.
std::int32_t modify(void* anchor, const char16_t* request) {
  if (!rpInstanceOfWindow(anchor)) return -1;
  char16_t* error = rpModify(anchor, request);
  if (!error) return 0;
  rpStgFree(anchor, error);
  return -1;
}

std::int32_t set_parent(void* anchor, void* parent) {
  if (!rpInstanceOfWindow(anchor)) return -1;
  kvp::usr::set_parent(static_cast<kvp::HWND>(anchor), static_cast<kvp::HWND>(parent));
  return 0;
}

// The window goes, and its report with it.
std::int32_t destroy(void* anchor) {
  const auto w = static_cast<kvp::HWND>(anchor);
  if (!w || !kvp::usr::is_window(w)) return -1;
  return kvp::usr::destroy_window(w) ? 0 : -1;
}

// The report's expression dialog over the anchor, owned by parent: 0 with
// the new expression in the report's storage.
std::int32_t expr_dialog(void* anchor, void* parent, char16_t** expression) {
  if (!rpInstanceOfWindow(anchor)) return -9;
  return rpExprDialog(anchor, parent, 0, expression, 0);
}

std::int32_t free_text(void* anchor, char16_t* text) {
  if (!rpInstanceOfWindow(anchor)) return -1;
  rpStgFree(anchor, text);
  return 0;
}

const kvgraph::AnchorOperations kAnchors = {create,     insert_row, column_number, modify,
                                            set_parent, destroy,    expr_dialog,   free_text};

}  // namespace

void rpInstallGraphReportHost() {
  kvgraph::install_items(&kItems);
  kvgraph::install_anchors(&kAnchors);
}
