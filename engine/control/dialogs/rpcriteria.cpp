// The criteria report of the retrieval-criteria dialog: a generated grid
// report with one column per column of the base report.
#include <cstring>
#include <string>

#include "engine/control/rpctrlwnd.h"
#include "engine/data/rpdatatable.h"
#include "engine/expr/util/rpmessage.h"
#include "platform/ui/msgbox.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpquerymode.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"

// ---------------------------------------------------------------- the criteria report

namespace {

// The font facts of the criteria report's style text.
struct CriteriaFont {
  // The defaults stand whenever the font or screen context can't be had; height alone also falls
  // back to -8 when the reported dpi isn't positive.
  std::int32_t height = -8;
  std::int32_t italic = 0, underline = 0, charset = 0, pitch = 1, family = 2;
  std::u16string face = u"Tahoma";
};

// Selects the font into the screen's device context and reads back what GDI actually realised, so
// the style text describes the font in use.
CriteriaFont measure(kvp::HFONT font) {
  CriteriaFont f;
  if (!font) return f;
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  if (!dc) return f;
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, font);
  kvp::gdi::TextMetric tm{};
  if (kvp::gdi::get_text_metrics(dc, &tm)) {
    const std::int32_t dpi = kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY);
    // The internal leading comes off to leave the character height, which is scaled from pixels to
    // 72nds of an inch and negated: 13 high with 2 leading at 96 dpi gives 11 * 72 / 96 = 8,
    // stored as -8.
    f.height = dpi > 0 ? -((tm.tmHeight - tm.tmInternalLeading) * 72 / dpi) : -8;
    f.italic = tm.tmItalic;
    f.underline = tm.tmUnderlined;
    f.charset = tm.tmCharSet;
    // GDI sets the low bit for a variable-pitch font, so 1 means fixed and 2 variable.
    f.pitch = 1 + (tm.tmPitchAndFamily & 1);
    switch (tm.tmPitchAndFamily & 0xF0) {
      case 0x10: f.family = 1; break;
      case 0x20: f.family = 2; break;
      case 0x30: f.family = 3; break;
      case 0x40: f.family = 4; break;
      case 0x50: f.family = 5; break;
      default: f.family = 0; break;
    }
    // If the name can't be read, face keeps its default.
    char16_t face[51] = {};
    if (kvp::gdi::get_text_face(dc, 51, face) > 0) f.face = face;
  }
  // The old font must go back before the context is released, so that the caller's font isn't left
  // selected in it.
  kvp::gdi::select_object(dc, old);
  kvp::gdi::release_dc(nullptr, dc);
  return f;
}

// The block comes from the instance's storage and goes back through kvstg_fee; null when the
// allocation fails.
void* zeroed(RPInstance* r, std::size_t bytes) {
  void* p = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
  if (p) std::memset(p, 0, bytes);
  return p;
}

std::u16string decimal(std::int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The target needs room for 512 units, 511 plus the terminator; longer text is cut and a null
// source gives an empty string.
void copy_field(char16_t* to, const char16_t* from) {
  std::size_t i = 0;
  for (; from && from[i] && i < 511; ++i) to[i] = from[i];
  to[i] = 0;
}

}  // namespace

// Describes the base columns in a temporary RPSyntaxDesc and has rpSyntaxFromDesc turn it into
// syntax. Null without an instance, data table or source, or when the description can't be
// allocated.
char16_t* RPQueryModeHelper::BuildCriteriaReport(const char16_t* source, kvp::HFONT font) {
  RPInstance* r = report_ ? report_->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!r || !t || !source) return nullptr;
  // Slot 0 of the table's columns isn't a report column, so a columnCount of 4 gives n = 3, read
  // from slots 1 to 3.
  const std::int32_t n = t->columnCount > 0 ? t->columnCount - 1 : 0;
  // RPSyntaxDesc already contains the first column, so three columns add two; the test keeps n = 0
  // from wrapping to a huge size.
  const std::size_t bytes = sizeof(RPSyntaxDesc) + sizeof(RPSyntaxDescColumn) * static_cast<std::size_t>(n > 0 ? n - 1 : 0);
  auto* desc = static_cast<RPSyntaxDesc*>(zeroed(r, bytes));
  if (!desc) return nullptr;
  desc->columnCount = static_cast<std::int16_t>(n);
  for (std::int32_t c = 1; c <= n; ++c) {
    RPSyntaxDescColumn& d = desc->columns[c - 1];
    const RPColumnInfo& info = t->columns[c];
    // The database name is generated from the position (column_1, column_2), while the visible
    // name is the column's own, or its dbName when that is empty.
    copy_field(d.dbName, (u"column_" + decimal(c)).c_str());
    copy_field(d.name, info.name && *info.name ? info.name : info.dbName);
    d.type = info.type;
    d.length = info.itemLength;
    d.decimals = info.decimals;
  }
  const CriteriaFont f = measure(font);
  // Ends at "color=" so that the text and column groups can each append their own colour number.
  const std::u16string fontText = u"font.height=" + decimal(f.height) + u" font.weight=400 font.italic=" +
                                  decimal(f.italic) + u" font.underline=" + decimal(f.underline) + u" font.charset=" +
                                  decimal(f.charset) + u" font.pitch=" + decimal(f.pitch) + u" font.family=" +
                                  decimal(f.family) + u" font.face=\"" + f.face + u"\" color=";
  // The system colours are written in as numbers, so a later change of scheme doesn't reach syntax
  // already built.
  const std::u16string style =
      u"rowpane(color= " + decimal(kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE)) + u" units=2) text(" + fontText +
      decimal(kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)) + u" ) column(" + fontText +
      decimal(kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)) + u" Background.Color=" +
      decimal(kvp::gdi::get_sys_color(kvp::COLOR_WINDOW)) + u" Background.Mode=2)  style(type=grid)";
  char16_t error[256] = {};
  char16_t* syntax = rpSyntaxFromDesc(r->storage, r->pool, desc, source, nullptr, style.c_str(), error);
  kvstg_fee(r->storage, desc);
  return syntax;
}


namespace {

// The criteria dialog's opening: a report that cannot take criteria (a
// union, a nested select, a nested report) is told so with message 37 and
// gets no dialog (0). The dialog itself is not built yet (-1).
std::int32_t criteria_dialog(RPRowpaneCtrl* control) {
  // With no instance, or with prompting switched off, the result is 0 and no message appears.
  RPInstance* r = control && control->report ? control->report->instance : nullptr;
  if (!r || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return 0;
  if (RPQueryModeHelper(r->report).CanChangeQueryMode(nullptr, r) != 1) {
    char16_t* text = rpLoadMessage(r->storage, r->pool, 37);
    // title is loaded only when the instance has no title of its own; the instance's string is
    // therefore never freed below.
    char16_t* title = r->messageTitle && *r->messageTitle ? nullptr : rpLoadMessage(r->storage, r->pool, 159);
    kvp::usr::message_box(static_cast<kvp::HWND>(r->window), text ? text : u"",
                          title ? title : r->messageTitle, 0x2030);
    if (text) kvstg_fee(r->storage, text);
    if (title) kvstg_fee(r->storage, title);
    return 0;
  }
  return -1;
}

// Initialising this constant registers the handler as a side effect; its value is never read.
[[maybe_unused]] const bool g_installed = [] {
  rpCtrlDialogs().criteria = criteria_dialog;
  return true;
}();

}  // namespace
