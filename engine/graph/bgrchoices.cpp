// The choice lists of the graph pages: the model's codes shown by their
// names in combo boxes and lists, in the order the pages show them; the
// graph type list's positions, the line combo boxes' item codes and the
// normalisation of symbol codes.
#include "engine/graph/bgrchoices.h"

#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrnames.h"
#include "engine/graph/bgrobject.h"
#include "platform/res/resources.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;

namespace {

// Empties the control of the page.
kvp::HWND emptied(kvp::HWND page, std::int32_t control, bool list = false) {
  kvp::HWND c = usr::get_dlg_item(page, control);
  usr::send_message(c, list ? kvp::LB_RESETCONTENT : kvp::CB_RESETCONTENT, 0, 0);
  return c;
}

// One entry per name; a name that does not load is an entry without text.
kvp::LRESULT add(kvp::HWND c, const char16_t* name, bool list = false) {
  return usr::send_message(c, list ? kvp::LB_ADDSTRING : kvp::CB_ADDSTRING, 0,
                           reinterpret_cast<kvp::LPARAM>(name ? name : u""));
}

// The graph types by position of the definition page's list.
constexpr std::int32_t kTypeList[] = {0, 1, 6, 11, 12, 13, 15, 2, 7, 16, 14, 4, 9, 3, 8, 5, 10};

}  // namespace

std::int32_t BGRFillSortCombo(kvp::HWND page, std::int32_t control) {
  kvp::HWND c = emptied(page, control);
  for (std::int32_t code : {0, 1, 2}) add(c, bgrSortName(code));
  return 0;
}

std::int32_t BGRFillLegendCombo(kvp::HWND page, std::int32_t control) {
  kvp::HWND c = emptied(page, control);
  for (std::int32_t code : {0, 4, 3, 1, 2}) add(c, bgrLegendName(code));
  return 0;
}

std::int32_t BGRFillDataTypeCombo(kvp::HWND page, std::int32_t control, std::int32_t withString) {
  kvp::HWND c = emptied(page, control);
  if (withString) add(c, bgrDataTypeName(BGR_STRING));
  for (std::int32_t code : {BGR_NUMBER, BGR_DATE, BGR_TIME, BGR_DATETIME}) add(c, bgrDataTypeName(code));
  return 0;
}

std::int32_t BGRFillScaleTypeCombo(kvp::HWND page, std::int32_t control, const BGRGraph* graph) {
  kvp::HWND c = emptied(page, control);
  add(c, bgrScaleTypeName(0));
  if (graph && graph->baseKind == BGR_KIND_PIE) return 0;
  for (std::int32_t code : {1, 2}) add(c, bgrScaleTypeName(code));
  return 1;
}

std::int32_t BGRFillTickCombo(kvp::HWND page, std::int32_t control) {
  kvp::HWND c = emptied(page, control);
  for (std::int32_t code : {0, 2, 1, 3}) add(c, bgrTicName(code));
  return 0;
}

std::int32_t BGRFillRoundToUnitCombo(kvp::HWND page, std::int32_t control, std::int32_t dataType) {
  kvp::HWND c = emptied(page, control);
  const auto select = [&](kvp::LRESULT at) {
    usr::send_message(c, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
  };
  // String and Number axes round by their own unit: one entry, disabled.
  if (dataType == BGR_STRING || dataType == BGR_NUMBER) {
    select(add(c, bgrRoundToName(dataType == BGR_STRING ? 9 : 8)));
    usr::enable_window(c, false);
    return 0;
  }
  if (dataType == BGR_DATE || dataType == BGR_DATETIME)
    for (std::int32_t unit : {1, 2, 3}) add(c, bgrRoundToName(unit));
  if (dataType == BGR_TIME || dataType == BGR_DATETIME)
    for (std::int32_t unit : {4, 5, 6, 7}) add(c, bgrRoundToName(unit));
  select(add(c, bgrRoundToName(0)));
  usr::enable_window(c, true);
  return 0;
}

std::int32_t BGRFillValueTypeCombo(kvp::HWND page, std::int32_t control, const BGRGraph* graph) {
  kvp::HWND c = emptied(page, control);
  const std::int32_t type = graph ? graph->type : -1;
  const bool stacked = type == 4 || type == 5 || type == 9 || type == 10;
  const bool pie = type == 12 || type == 14;
  add(c, bgrValueTypeName(stacked ? 1 : pie ? 2 : 0));
  return 0;
}

std::int32_t BGRFillFontStyleCombo(kvp::HWND page, std::int32_t control) {
  kvp::HWND c = emptied(page, control);
  static char16_t buffer[63];
  for (std::uint32_t position = 0; position < 4; ++position)
    add(c, kvp::res::load_string(bgrModule(), 2900 + position, buffer, 63) > 0 ? buffer : nullptr);
  return 0;
}

std::int32_t BGRFillTextPartList(kvp::HWND page, std::int32_t control, std::int32_t combo, std::int32_t pie) {
  const bool list = combo == 0;
  kvp::HWND c = emptied(page, control, list);
  for (std::int32_t part : {1, 8}) add(c, bgrTextPartName(part), list);
  if (pie) {
    add(c, bgrTextPartName(9), list);
  } else {
    for (std::int32_t part = 2; part <= 7; ++part) add(c, bgrTextPartName(part), list);
  }
  return 0;
}

std::int32_t BGRLineStyleToComboCode(std::int32_t style) { return style >= 0 && style <= 4 ? style + 1 : 0; }
std::int32_t BGRComboCodeToLineStyle(std::int32_t code) { return code >= 1 && code <= 5 ? code - 1 : 5; }

std::int32_t BGRGraphTypeToListItem(std::int32_t type) {
  for (std::int32_t p = 0; p < 17; ++p)
    if (kTypeList[p] == type) return p;
  return -1;
}

std::int32_t BGRListItemToGraphType(std::int32_t position) {
  return position >= 0 && position < 17 ? kTypeList[position] : 88;
}

std::int32_t BGRNormalizeSymbol(std::int32_t code) {
  // The special codes stand for themselves; higher numbers go round.
  if (code == 77 || code == 88) return code;
  if (code > 13) code = (code - 1) % 13 + 1;
  return code >= 0 && code <= 13 ? code : 99;
}
