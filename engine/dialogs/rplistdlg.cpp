// The list reports of the sort and crosstab dialogs and the dragging of
// rows between them.
#include "engine/dialogs/rplistdlg.h"

#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// Only the leading decimal digits of the answer count: "12" gives 12, while an answer that starts
// with anything else gives 0, as does a missing instance or report. The bound on n stops the loop
// before the value can overflow. The answer text belongs to the caller and goes back to the
// storage of q.
std::int32_t describe_number(RPInstance* q, const char16_t* request) {
  char16_t* text = q && q->report ? rpDescribeRequest(q->report, request) : nullptr;
  std::int32_t n = 0;
  for (const char16_t* p = text; p && *p >= u'0' && *p <= u'9' && n < 1000000; ++p) n = n * 10 + (*p - u'0');
  if (text) kvstg_fee(q->storage, text);
  return n;
}

}  // namespace

namespace rplist {

RPInstance* list_of(kvp::HWND dialog, std::int32_t id) { return rpInstanceOfWindow(usr::get_dlg_item(dialog, id)); }

std::int32_t row_count(kvp::HWND dialog, std::int32_t id) {
  return static_cast<std::int32_t>(usr::send_dlg_item_message(dialog, id, 1320, 0, 0));
}

std::u16string item_text(RPInstance* q, std::int32_t row, std::int32_t column) {
  if (!q) return u"";
  char16_t* text = nullptr;
  std::int32_t length = 0;
  std::u16string out;
  // The text counts only when the call succeeds, but a buffer is freed whenever one was handed
  // out.
  if (tblGetItemString(q, 0, row, column, &text, 0, 0, &length, nullptr, 0) == 0 && text) out = text;
  if (text) kvstg_fee(q->storage, text);
  return out;
}

std::int32_t insert_row(kvp::HWND dialog, std::int32_t id, std::int32_t before, const std::vector<std::u16string>& texts) {
  RPInstance* q = list_of(dialog, id);
  if (!q) return 0;
  const std::int32_t rows = row_count(dialog, id);
  const bool inside = before >= 1 && before <= rows;
  // A place outside 1 to rows is sent as 0, so an empty list takes its first row this way whatever
  // the caller asked for.
  auto row = static_cast<std::int32_t>(usr::send_dlg_item_message(dialog, id, 1312, 0, inside ? before : 0));
  // A row inserted before the only row lands after it: it is moved up.
  if (inside && row > 0 && row != before &&
      q->report->RowsMove(row, row, RP_BUFFER_PRIMARY, q, before, RP_BUFFER_PRIMARY, 1) >= 0)
    row = before;
  // Texts fill the columns from 1 on; a failed insertion leaves row at 0 or below and writes
  // nothing.
  for (std::size_t c = 0; row > 0 && c < texts.size(); ++c)
    tblSetItemValue(q, 0, RP_TYPE_CHAR, row, static_cast<std::int32_t>(c) + 1, texts[c].c_str());
  return row;
}

void modify(kvp::HWND dialog, std::int32_t id, const std::u16string& text) {
  RPInstance* q = list_of(dialog, id);
  if (!q || !q->report) return;
  if (char16_t* error = rpModifyApply(q->report, text.c_str())) kvstg_fee(q->storage, error);
}

std::u16string decimal(std::int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

DropPlace drop_place(RPInstance* q, std::int32_t y, std::int32_t dpi) {
  DropPlace p;
  const std::int32_t first = describe_number(q, u"rowpane.firstrowonpage");
  const std::int32_t last = describe_number(q, u"rowpane.lastrowonpage");
  // Pixels become thousandths of an inch, and half a row (83) rounds to the nearest edge between
  // two rows: at 96 dpi y = 20 gives 208, then 291 / 166 = slot 1, the edge below the first
  // visible row.
  p.slot = (y * 1000 / (dpi > 0 ? dpi : 96) + 83) / kRowHeight;
  if (first > 0 && last >= first) {
    p.row = first + p.slot;
    // Below the last visible row the place is pulled back to the edge under it. With rows 3 to 5
    // on the page, slot 7 asks for row 10 and becomes row 6, slot 3.
    if (p.row > last + 1) {
      p.row = last + 1;
      p.slot = p.row - first;
    }
  } else {
    // With no row on the page the marker sits at the top; insert_row turns row 1 of an empty list
    // into an append.
    p.row = 1;
    p.slot = 0;
  }
  return p;
}

// The point is stored even when the answer is false. The right and bottom edges lie outside.
bool cursor_in(kvp::HWND control, kvp::gdi::Point* at) {
  kvp::gdi::Point p{};
  usr::get_cursor_pos(&p);
  usr::screen_to_client(control, &p);
  kvp::gdi::Rect client{};
  usr::get_client_rect(control, &client);
  *at = p;
  return p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom;
}

void show_marker(kvp::HWND dialog, std::int32_t id, std::int32_t slot) {
  // The end pieces are 114 high and the bar 10, so the offset of -52 puts the middle of all three
  // at y + 5.
  const std::int32_t y = slot * kRowHeight;
  modify(dialog, id,
         u"r1.visible=1 r2.visible=1 r3.visible=1 r1.y=" + decimal(y) + u" r2.y=" + decimal(y - 52) + u" r3.y=" +
             decimal(y - 52));
}

void hide_marker(kvp::HWND dialog, std::int32_t id) { modify(dialog, id, u"r1.visible=0 r2.visible=0 r3.visible=0"); }

void size_marker(kvp::HWND dialog, std::int32_t id, std::int32_t dpi) {
  kvp::gdi::Rect client{};
  usr::get_client_rect(usr::get_dlg_item(dialog, id), &client);
  const std::int32_t width = (client.right - client.left) * 1000 / (dpi > 0 ? dpi : 96);
  modify(dialog, id, u"r1.width=" + decimal(width) + u" r3.x=" + decimal(1000 / (dpi > 0 ? dpi : 96) + width - 41));
}

std::int32_t screen_dpi() {
  kvp::HDC dc = gdi::get_dc(nullptr);
  const std::int32_t dpi = dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 96;
  if (dc) gdi::release_dc(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

kvp::HFONT dialog_font(std::int32_t dpi) {
  // The negative height asks for a character height rather than a cell height; at 96 dpi 8 * 96 /
  // 72 truncates to 10.
  return gdi::create_font(-(8 * dpi / 72), 0, 0, 0, 400, 0, 0, 0, 0 /* ANSI */, 0, 0, 1, 2 | 0x20 /* variable, swiss */,
                          u"Tahoma");
}

std::u16string trimmed(const std::u16string& s) {
  const std::size_t a = s.find_first_not_of(u" \t\r\n");
  // Blank text has to leave here, since substr throws when it starts at npos.
  if (a == std::u16string::npos) return u"";
  return s.substr(a, s.find_last_not_of(u" \t\r\n") - a + 1);
}

}  // namespace rplist
