#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/info/rpinforecords.h"
#include "engine/data/source/rpgenname.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace {

void appendf(RPSyntaxGenContext* g, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(RPSyntaxGenContext* g, const char* format, ...) {
  char line[2048];
  va_list a;
  va_start(a, format);
  std::vsnprintf(line, sizeof line, format, a);
  va_end(a);
  rpSynAppendAscii(g, line);
}

void quoted(RPSyntaxGenContext* g, const char16_t* text) {
  rpSynAppendAscii(g, "\"");
  rpSynAppendEscaped(g, text);
  rpSynAppendAscii(g, "\"");
}

RPSyntaxDescColumn& column(RPSyntaxGenContext* g, std::int32_t i) { return g->desc->columns[i]; }
std::int32_t column_count(RPSyntaxGenContext* g) { return g->desc ? g->desc->columnCount : 0; }

// Pitch and family for the syntax from the pitch-and-family byte.
std::int32_t pitch_of(std::uint8_t b) {
  const std::int32_t p = b & 0x0F;
  return p <= 2 ? p : 0;
}
std::int32_t family_of(std::uint8_t b) {
  const std::int32_t f = b >> 4;
  return f >= 1 && f <= 5 ? f : 0;
}

// The look of a generated column or header text, then the fixed attributes.
void write_look(RPSyntaxGenContext* g, const RPSynFont& f, std::int32_t border, std::int32_t color,
                std::int32_t mode, std::int32_t back) {
  rpSynAppendAscii(g, "font.face=");
  quoted(g, std::u16string(f.font.lfFaceName, std::char_traits<char16_t>::length(f.font.lfFaceName)).c_str());
  appendf(g,
          " font.height=\"-%d\" font.weight=\"%d\" font.charset=\"%d\" font.pitch=\"%d\" font.family=\"%d\" "
          "font.underline=\"%d\" font.italic=\"%d\" font.strikethrough=\"%d\" border=\"%d\" color=\"%d\" "
          "background.mode=\"%d\" background.color=\"%d\" ",
          f.points, f.font.lfWeight, f.font.lfCharSet, pitch_of(f.font.lfPitchAndFamily),
          family_of(f.font.lfPitchAndFamily), f.font.lfUnderline ? 1 : 0, f.font.lfItalic ? 1 : 0,
          f.font.lfStrikeOut ? 1 : 0, border, color, mode, back);
  rpSynAppendAscii(g,
                   "background.brushmode=\"0\" background.gradient.color=\"8421504\" "
                   "background.gradient.scale=\"100\" background.gradient.spread=\"100\" "
                   "background.gradient.repetition.mode=\"0\" background.gradient.repetition.count=\"0\" "
                   "background.gradient.repetition.length=\"100\" tooltip.enabled=\"0\" tooltip.icon=\"0\" "
                   "tooltip.backcolor=\"134217752\" tooltip.textcolor=\"134217751\" tooltip.delay.initial=\"0\" "
                   "tooltip.delay.visible=\"32000\"  tooltip.isbubble=\"0\" ");
}

// Runs a builder against a fresh buffer and keeps what it wrote.
template <typename Build>
char16_t* keep(RPSyntaxGenContext* g, Build build) {
  char16_t* text = g->text;
  const std::uint32_t capacity = g->capacity, length = g->length;
  g->text = nullptr;
  g->capacity = g->length = 0;
  build();
  char16_t* kept = g->text ? kvstg_strdup(g->storage, g->text, g->pool) : nullptr;
  if (g->text) kvstg_fee(g->storage, g->text);
  g->text = text;
  g->capacity = capacity;
  g->length = length;
  if (!kept) g->failed = 1;
  return kept;
}

bool numeric(std::uint8_t type) { return type == 2 || type == 10 || type == 11 || type == 12 || type == 13; }

std::u16string header_of(RPSyntaxGenContext* g, std::int32_t i) {
  const RPSyntaxDescColumn& c = column(g, i);
  if (c.header) return c.header;
  return rpSynWordCap(c.dbName);
}

std::int32_t width_of(RPSyntaxGenContext* g, std::int32_t i, bool lengthDefault) {
  const RPSyntaxDescColumn& c = column(g, i);
  std::int32_t w = c.width;
  if (w == 0) {
    std::int32_t length = c.length;
    if (length == 0 && lengthDefault) length = 8;
    w = rpSynPixelsToUnitsX(g, length * g->columnFont.averageWidth);
  }
  return w < g->maxColumnWidth ? w : g->maxColumnWidth;
}

std::int32_t column_height(RPSyntaxGenContext* g) { return rpSynPixelsToUnitsY(g, g->columnFont.lineHeight + 3); }

std::string name_of(RPSyntaxGenContext* g, std::int32_t i, std::size_t cut) {
  std::string out;
  for (const char16_t* c = column(g, i).name; *c; ++c) out += *c < 128 ? static_cast<char>(*c) : '_';
  (void)g;
  if (out.size() > cut) out.resize(cut);
  return out;
}

void geometry(RPSyntaxGenContext* g, std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t h,
              std::int32_t w) {
  if (id > 0) appendf(g, "id=%d ", id);  // the compiler takes ids as numbers
  appendf(g, "x=\"%d\" y=\"%d\" height=\"%d\" width=\"%d\" ", x, y, h, w);
}

std::int32_t header_lines(const std::u16string& s) {
  std::int32_t n = 1;
  for (char16_t c : s) n += c == u'\n';
  return n;
}

void setup_font(RPSyntaxGenContext* g, RPSynFont* f) {
  if (!f->font.lfFaceName[0]) {
    f->font = kvp::gdi::LogFont{};
    f->font.lfHeight = g->screenHeight;
    f->font.lfWeight = 400;
    f->font.lfPitchAndFamily = 34;
    const char16_t face[] = u"Tahoma";
    std::memcpy(f->font.lfFaceName, face, sizeof face);
  }
  f->pixels = f->font;
  if (f->font.lfHeight < 0) {
    f->font.lfHeight = static_cast<std::int32_t>(static_cast<std::int64_t>(f->font.lfHeight) * 72 / g->dpiY);
  } else {
    f->font.lfHeight = rpSynPixelsToUnitsY(g, f->font.lfHeight);
  }
  if (f->pixels.lfWidth) f->pixels.lfWidth = rpSynUnitsToPixelsX(g, f->pixels.lfWidth);
  f->lineHeight = 13;
  f->averageWidth = 5;
  f->points = 8;
  if (!g->dc) return;
  kvp::HFONT font = kvp::gdi::create_font_indirect(&f->pixels);
  if (!font) return;
  kvp::HGDIOBJ old = kvp::gdi::select_object(g->dc, font);
  kvp::gdi::TextMetric tm{};
  if (kvp::gdi::get_text_metrics(g->dc, &tm)) {
    f->lineHeight = tm.tmHeight + tm.tmExternalLeading;
    f->points = (tm.tmHeight - tm.tmInternalLeading) * 72 / g->dpiY;
    f->averageWidth = tm.tmAveCharWidth;
  }
  kvp::gdi::select_object(g->dc, old);
  kvp::gdi::delete_object(font);
}

}  // namespace

std::u16string rpSynEscapedText(const char16_t* text) {
  std::u16string out;
  for (const char16_t* c = text ? text : u""; *c; ++c) {
    switch (*c) {
      case u'"': out += u"~\""; break;
      case u'\n': out += u"~n"; break;
      case u'\r': out += u"~r"; break;
      case u'\t': out += u"~t"; break;
      case u'~': out += u"~~"; break;
      default: out += *c;
    }
  }
  return out;
}

void rpSynAppendEscaped(RPSyntaxGenContext* g, const char16_t* text) {
  if (!text) return;
  rpSynAppend(g, rpSynEscapedText(text).c_str());
}

std::u16string rpSynShownText(const char16_t* text) {
  std::u16string shown(text ? text : u"");
  if (shown.find(u'\t') == std::u16string::npos) return shown;
  // The compiler reads a text value up to its first tab as the constant
  // and the rest as an expression: a text that holds a tab is written as
  // an empty constant and a string literal of the whole text.
  std::u16string literal = u"\t'";
  for (const char16_t c : shown) {
    if (c == u'\'' || c == u'~') literal += u'~';
    literal += c;
  }
  return literal + u"'";
}

void rpSynAppendQuotedShown(RPSyntaxGenContext* g, const char16_t* text) {
  rpSynAppendQuoted(g, rpSynShownText(text).c_str());
}

void rpSynSetupFonts(RPSyntaxGenContext* g, std::int32_t catalogChoice) {
  (void)catalogChoice;  // catalog fonts belong to the SELECT road
  if (g->columnFont.lineHeight == 0) setup_font(g, &g->columnFont);
  if (g->textFont.lineHeight == 0) setup_font(g, &g->textFont);
}

void rpSynMeasureText(RPSyntaxGenContext* g, const char16_t* text, std::int32_t columnFont, std::int32_t* height,
                      std::int32_t* width) {
  RPSynFont& f = columnFont ? g->columnFont : g->textFont;
  kvp::HFONT font = g->dc ? kvp::gdi::create_font_indirect(&f.pixels) : nullptr;
  kvp::HGDIOBJ old = font ? kvp::gdi::select_object(g->dc, font) : nullptr;
  std::int32_t lines = 1, line = 0, widest = 0;
  for (const char16_t* c = text ? text : u""; *c; ++c) {
    if (*c == u'\r') {
      widest = line > widest ? line : widest;
      line = 0;
      ++lines;
      continue;
    }
    if (*c == u'\n') continue;
    kvp::gdi::Size size{};
    if (font && kvp::gdi::get_text_extent_point32(g->dc, c, 1, &size)) {
      line += size.cx;
    } else {
      line += 6;
    }
  }
  widest = line > widest ? line : widest;
  if (font) {
    kvp::gdi::select_object(g->dc, old);
    kvp::gdi::delete_object(font);
  }
  *width = rpSynPixelsToUnitsX(g, widest);
  *height = rpSynPixelsToUnitsY(g, lines * f.lineHeight);
}

void rpSynWriteComputeFont(RPSyntaxGenContext* g) {
  const RPSynFont& f = g->columnFont;
  rpSynAppendAscii(g, "font.face=");
  quoted(g, std::u16string(f.font.lfFaceName, std::char_traits<char16_t>::length(f.font.lfFaceName)).c_str());
  appendf(g,
          " font.height=\"-%d\" font.weight=\"700\" font.charset=\"%d\" font.pitch=\"%d\" font.family=\"%d\" "
          "font.underline=\"%d\" font.italic=\"%d\" border=\"%d\" color=\"%d\" background.mode=\"%d\" "
          "background.color=\"%d\" ",
          f.points, f.font.lfCharSet, pitch_of(f.font.lfPitchAndFamily), family_of(f.font.lfPitchAndFamily),
          f.font.lfUnderline ? 1 : 0, f.font.lfItalic ? 1 : 0, g->columnBorder, g->columnColor, g->columnBackMode,
          g->columnBackColor);
}

namespace {

// The background, colour and border of a template set, those it has.
void write_template_set_look(RPSyntaxGenContext* g, const RPSynTemplateSet& set) {
  // Each attribute stands apart from the one before it.
  if (set.background) rpSynWriteTemplateBackground(g, set.background);
  if (set.color) {
    rpSynAppendAscii(g, " ");
    rpSynWriteTemplateColor(g, set.color);
  }
  if (set.border) {
    rpSynAppendAscii(g, " ");
    rpSynWriteTemplateBorder(g, set.border);
  }
  if (set.background || set.color || set.border) rpSynAppendAscii(g, " ");
}

void template_text(RPSyntaxGenContext* g, const char* name, const char16_t* text) {
  rpSynAppendAscii(g, name);
  rpSynAppendAscii(g, "\"");
  rpSynAppend(g, text ? text : u"");
  rpSynAppendAscii(g, "\"");
}

// A flag text that is there and does not begin with the digit 0.
bool template_flag(const char16_t* text) { return text && *text && *text != u'0'; }

}  // namespace

void rpSynWriteTextAttrs(RPSyntaxGenContext* g) {
  if (g->templText.font) {
    rpSynWriteTemplateFont(g, g->templText.font, 0);
  } else {
    if (!g->keptTextAttrs) {
      g->keptTextAttrs = keep(g, [&] {
        write_look(g, g->textFont, g->textBorder, g->textColor, g->textBackMode, g->textBackColor);
      });
    }
    rpSynAppend(g, g->keptTextAttrs);
  }
  appendf(g, "alignment=\"%d\"", g->textAlignment);
  write_template_set_look(g, g->templText);
}

void rpSynWriteColumnAttrs(RPSyntaxGenContext* g) { rpSynWriteColumnAttrsOf(g, nullptr); }

void rpSynWriteColumnAttrsOf(RPSyntaxGenContext* g, const KvDbColumnDesc* column) {
  const bool kept = g->keptColumnAttrs || !g->templColumn.font;
  if (g->templColumn.font) {
    rpSynWriteTemplateFont(g, g->templColumn.font, 0);
  } else {
    if (!g->keptColumnAttrs) {
      g->keptColumnAttrs = keep(g, [&] {
        write_look(g, g->columnFont, g->columnBorder, g->columnColor, g->columnBackMode, g->columnBackColor);
      });
    }
    rpSynAppend(g, g->keptColumnAttrs);
  }
  // A catalog edit style brings its own edit flags.
  if (!column || !column->editStyle || !*column->editStyle) {
    appendf(g, " edit.autoselect=%s edit.autohscroll=%s edit.autovscroll=%s edit.focusrectangle=%s ",
            g->editAutoSelect ? "yes" : "no", g->editAutoHScroll ? "yes" : "no", g->editAutoVScroll ? "yes" : "no",
            g->editFocusRect ? "yes" : "no");
  }
  if (!kept) write_template_set_look(g, g->templColumn);
}

void rpSynWriteTemplateFont(RPSyntaxGenContext* g, const RPSynTemplateFont* f, std::int32_t bold) {
  if (!f) return;
  // A text the record does not hold is left out: an empty number would
  // not compile.
  auto put = [g](const char* name, const char16_t* text) {
    if (!text) return;
    template_text(g, name, text);
    rpSynAppendAscii(g, " ");
  };
  put("font.face=", f->face);
  put("font.height=", f->height);
  put("font.weight=", bold ? u"700" : f->weight);
  put("font.charset=", f->charset);
  put("font.pitch=", f->pitch);
  put("font.family=", f->family);
  if (template_flag(f->underline)) rpSynAppendAscii(g, "font.underline=\"1\"");
  if (template_flag(f->italic)) rpSynAppendAscii(g, "font.italic=\"1\"");
}

void rpSynWriteTemplateFormat(RPSyntaxGenContext* g, const char16_t* text) {
  if (!text) return;
  rpSynAppendAscii(g, "format=\"");
  rpSynAppendEscaped(g, text);
  rpSynAppendAscii(g, "\"");
}

void rpSynWriteTemplateBackground(RPSyntaxGenContext* g, const RPSynTemplateBackground* b) {
  if (!b) return;
  template_text(g, " background.mode=", b->mode);
  template_text(g, " background.color=", b->color);
}

void rpSynWriteTemplateAlignment(RPSyntaxGenContext* g, const char16_t* text) { template_text(g, "alignment=", text); }

void rpSynWriteTemplateColor(RPSyntaxGenContext* g, const char16_t* text) { template_text(g, "color =", text); }

void rpSynWriteTemplateBorder(RPSyntaxGenContext* g, const char16_t* text) { template_text(g, "border =", text); }

namespace {

// The column record of a description entry's template object, read at the
// published offsets.
struct TemplateRecord {
  const std::uint8_t* bytes;
  std::uint64_t Get(std::string_view name, std::uint32_t width) const {
    const std::uint32_t at = rpInfoOffset(rpInfoColumnFields, name, RP_INFO_POINTER);
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) v |= std::uint64_t{bytes[at + i]} << (8 * i);
    return v;
  }
  const char16_t* Text(std::string_view name) const {
    return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(Get(name, RP_INFO_POINTER)));
  }
  std::uint32_t Value(std::string_view name) const { return static_cast<std::uint32_t>(Get(name, 4)); }
  std::int16_t U16(std::string_view name) const { return static_cast<std::int16_t>(Get(name, 2)); }

  RPSynTemplateFont Font() const {
    return {Text("font.height"), Text("font.width"), Text("font.weight"), Text("font.italic"),
            Text("font.underline"), Text("font.strikethrough"), Text("font.charset"), Text("font.pitch"),
            Text("font.family"), Text("font.face")};
  }
  // The edit style as the catalog's record carries one.
  KvDbEditStyle EditStyle() const {
    KvDbEditStyle s{};
    s.style = Value("editstyle");
    s.limit = U16("limit");
    s.format = const_cast<char16_t*>(Text("edit.format"));
    s.report = const_cast<char16_t*>(Text("ddrp.name"));
    s.displayColumn = const_cast<char16_t*>(Text("ddrp.displaycolumn"));
    s.dataColumn = const_cast<char16_t*>(Text("ddrp.datacolumn"));
    s.percentWidth = U16("ddrp.percentwidth");
    return s;
  }
};

std::int32_t number_of(const char16_t* text) {
  std::int32_t n = 0;
  bool negative = false;
  const char16_t* p = text ? text : u"";
  if (*p == u'-') negative = true, ++p;
  for (; *p >= u'0' && *p <= u'9'; ++p) n = n * 10 + (*p - u'0');
  return negative ? -n : n;
}

void escaped_attr(RPSyntaxGenContext* g, const char* name, const char16_t* text) {
  if (!text) return;
  rpSynAppendAscii(g, name);
  rpSynAppendAscii(g, "\"");
  rpSynAppendEscaped(g, text);
  rpSynAppendAscii(g, "\" ");
}

// The width of a templated column or computed field: the template's width,
// at least the header text (and for the first column, or the computed
// field after the last, the grand total's label) in the text font.
std::int32_t template_width(RPSyntaxGenContext* g, std::int32_t i, const TemplateRecord& t, bool compute,
                            std::int32_t passed) {
  std::int32_t w = number_of(t.Text("width"));
  std::int32_t th = 0, tw = 0;
  const std::u16string header = header_of(g, i);
  if (g->templText.font) {
    rpSynMeasureText(g, header.c_str(), 0, &th, &tw);
    w = std::max(w, tw);
    if (compute ? i == column_count(g) - 1 : i == 0) {
      rpSynMeasureText(g, u"GrandWWWTotal", 0, &th, &tw);
      w = std::max(w, tw);
    }
  }
  if (compute) w = std::max(w, passed);
  if (g->processing == 4) {
    w = std::min(w, g->maxColumnWidth);
    rpSynMeasureText(g, header.c_str(), 0, &th, &tw);
    w = std::max(w, tw);
  }
  return w;
}

void template_look(RPSyntaxGenContext* g, const TemplateRecord& t) {
  escaped_attr(g, "border=", t.Text("border"));
  escaped_attr(g, "alignment=", t.Text("alignment"));
  escaped_attr(g, "color=", t.Text("color"));
  escaped_attr(g, "background.mode=", t.Text("background.mode"));
  escaped_attr(g, "background.color=", t.Text("background.color"));
}

}  // namespace

namespace {

// A templated column (id above 0, with its edit style) or computed field:
// the width used.
std::int32_t write_templated(RPSyntaxGenContext* g, std::int32_t i, std::int32_t id, std::int32_t x,
                             std::int32_t width) {
  const TemplateRecord t{static_cast<const std::uint8_t*>(column(g, i).templateObject)};
  if (!t.bytes) return 0;
  const bool compute = id == 0;
  const std::int32_t w = template_width(g, i, t, compute, width);
  if (!compute) appendf(g, "id=%d ", id);
  appendf(g, "x=\"%d\" ", x);
  template_text(g, "y=", t.Text("y"));
  rpSynAppendAscii(g, " ");
  template_text(g, "height=", t.Text("height"));
  appendf(g, compute ? "  width= \"%d\" " : " width=\"%d\" ", w);
  if (t.Text("format")) {
    rpSynWriteTemplateFormat(g, t.Text("format"));
    rpSynAppendAscii(g, " ");
  }
  if (!compute) {
    const KvDbEditStyle style = t.EditStyle();
    rpSynWriteTemplateEditStyle(g, &style);
  }
  const RPSynTemplateFont font = t.Font();
  rpSynWriteTemplateFont(g, &font, 0);
  rpSynAppendAscii(g, " ");
  template_look(g, t);
  appendf(g, " name=%s )", name_of(g, i, 38).c_str());
  return w;
}

}  // namespace

std::int32_t rpSynWriteTemplateColumn(RPSyntaxGenContext* g, std::int32_t i, std::int32_t id, std::int32_t x) {
  return id > 0 ? write_templated(g, i, id, x, 0) : 0;
}

std::int32_t rpSynWriteTemplateCompute(RPSyntaxGenContext* g, std::int32_t i, std::int32_t x, std::int32_t width) {
  return write_templated(g, i, 0, x, width);
}

void rpSynWriteArguments(RPSyntaxGenContext* g) {
  static const char* const kTypes[] = {"",         "number",   "numberlist", "string",   "stringlist",
                                       "datetime", "datetimelist", "date",   "datelist", "time",
                                       "timelist", "decimal",  "decimallist"};
  rpSynAppendAscii(g, "\r\narguments=(");
  for (std::int32_t i = 0; i < g->args->used; ++i) {
    const auto* entry = reinterpret_cast<const unsigned char*>(g->args->entries) + static_cast<std::size_t>(i) * 459;
    if (i) rpSynAppendAscii(g, "), ");
    rpSynAppendAscii(g, "(");
    char16_t name[130] = {};
    std::memcpy(name, entry + 4, 258);
    std::int16_t type = 0;
    std::memcpy(&type, entry + 262, 2);
    quoted(g, name);
    rpSynAppendAscii(g, ", ");
    if (type >= 1 && type <= 12) rpSynAppendAscii(g, kTypes[type]);
  }
  rpSynAppendAscii(g, "))");
}

std::int32_t rpSynWriteTableSection(RPSyntaxGenContext* g) {
  const std::int32_t count = column_count(g);
  if (count > 1000) {
    char16_t* text = rpLoadMessage(g->storage, g->pool, 92, u"1000");
    std::size_t n = 0;
    if (text && g->error) {
      for (; text[n] && n < 255; ++n) g->error[n] = text[n];
    }
    if (g->error) g->error[n] = 0;
    if (text) kvstg_fee(g->storage, text);
    return 0;
  }
  g->columnCount = count;
  for (std::int32_t i = 0; i < count; ++i) {
    RPSyntaxDescColumn& c = column(g, i);
    char16_t* name = rpGenXTableName(g->storage, g->pool, 0, 0, 1, c.dbName, 0, i + 1);
    if (name) {
      if (std::u16string(name) != c.dbName) {
        std::size_t n = 0;
        for (; name[n] && n < 511; ++n) c.name[n] = name[n];
        c.name[n] = 0;
      } else {
        std::memcpy(c.name, c.dbName, sizeof c.name);
      }
      kvstg_fee(g->storage, name);
    } else if (!c.name[0]) {
      std::memcpy(c.name, c.dbName, sizeof c.name);
    }
  }
  rpSynAppendAscii(g, "\r\ntable(");
  for (std::int32_t i = 0; i < count; ++i) {
    const RPSyntaxDescColumn& c = column(g, i);
    if (c.compute) continue;
    rpSynAppendAscii(g, "\r\n\tcolumn=(type=");
    switch (c.type) {
      case 2: rpSynAppendAscii(g, "number"); break;
      case 3: rpSynAppendAscii(g, "datetime"); break;
      case 4: rpSynAppendAscii(g, "date"); break;
      case 5: rpSynAppendAscii(g, "time"); break;
      case 7: rpSynAppendAscii(g, "blob"); break;
      case 10: appendf(g, "decimal(%d)", c.decimals); break;
      case 11: rpSynAppendAscii(g, "real"); break;
      case 12: rpSynAppendAscii(g, "long"); break;
      case 13: rpSynAppendAscii(g, "ulong"); break;
      default: appendf(g, "char(%d)", c.length); break;  // untyped columns too: the compiler needs a type
    }
    if (c.key == 1) rpSynAppendAscii(g, " key=yes");
    rpSynAppendAscii(g, " name=");
    rpSynAppend(g, c.name);
    rpSynAppendAscii(g, " dbname=");
    quoted(g, c.dbName);
    rpSynAppendAscii(g, " dbalias=");
    quoted(g, c.dbAlias);
    rpSynAppendAscii(g, ")");
  }
  if (g->retrieve) {
    const char16_t* p = g->retrieve;
    while (*p == u' ' || *p == u'\t' || *p == u'(') ++p;
    auto starts = [&](const char* word) {
      std::size_t i = 0;
      for (; word[i]; ++i) {
        if (kvstg_ansitolower(p[i]) != static_cast<char16_t>(word[i])) return false;
      }
      return true;
    };
    rpSynAppendAscii(g, starts("kvselect") || starts("select") ? "\r\n\tretrieve=" : "\r\n\tprocedure=");
    quoted(g, g->retrieve);
  } else if (g->desc && g->desc->assembly) {
    rpSynAppendAscii(g, "\r\n\twebservice=(");
    auto line = [&](const char* name, const char16_t* value) {
      appendf(g, "\r\n%s=", name);
      quoted(g, value ? value : u"");
    };
    if (g->desc->wsdl) line("wsdl", g->desc->wsdl);
    line("assembly", g->desc->assembly);
    line("namespace", g->desc->nameSpace);
    line("classname", g->desc->className);
    line("method", g->desc->method);
    line("methoddefinition", g->desc->methodDefinition);
    line("structurename", g->desc->structureName);
    line("inputparms", g->desc->inputParameters);
    appendf(g, " resultsetparm=%d)", g->desc->resultSetParameter);
  } else if (g->style == 7) {
    rpSynAppendAscii(g, "\r\n\tunbound=\"yes\"");
  }
  if (g->args) rpSynWriteArguments(g);
  if (g->style == 6 && count > 0) {
    rpSynAppendAscii(g, " sort=\"");
    for (std::int32_t k = 0; k < g->groupCount; ++k) {
      std::int32_t n = g->groupColumns[k];
      if (n < 1 || n > count - 1) n = count;
      rpSynAppendEscaped(g, column(g, n - 1).dbName);
      rpSynAppendAscii(g, " a ");
    }
    rpSynAppendAscii(g, "\"");
  }
  rpSynAppendAscii(g, ")");
  if (g->xtOnly) {
    rpSynAppendAscii(g, "\r\ncrosstab(crosstabonly = yes band = foreground columns = ");
    quoted(g, g->xtColumns ? g->xtColumns : u"");
    rpSynAppendAscii(g, " rows = ");
    quoted(g, g->xtRows ? g->xtRows : u"");
    rpSynAppendAscii(g, " values = ");
    quoted(g, g->xtValues ? g->xtValues : u"");
    rpSynAppendAscii(g, " sourcenames = ");
    quoted(g, g->xtSourceNames ? g->xtSourceNames : u"");
    rpSynAppendAscii(g, ")");
  }
  return 1;
}

std::int32_t rpSynLayoutTabular(RPSyntaxGenContext* g) {
  if (!rpSynWriteTableSection(g)) return 0;
  rpSynSetupFonts(g, 0);
  const std::int32_t count = g->columnCount;
  std::int32_t lines = 1;
  for (std::int32_t i = 0; i < count; ++i) {
    if (column(g, i).header) {
      const std::int32_t n = header_lines(column(g, i).header);
      lines = n > lines ? n : lines;
    }
  }
  const std::int32_t textLine = g->textFont.lineHeight;
  const RPInstance* report = rpSynTemplateReport(g);
  const RPBandDef* firstHeader = report ? report->header : nullptr;
  if (g->headers < 2) {
    appendf(g, "\r\nheader(height=%d)",
            firstHeader ? firstHeader->height
                        : rpSynPixelsToUnitsY(g, textLine * lines) + g->headerTop + g->headerBottom);
  } else {
    const auto* flags = reinterpret_cast<const std::int32_t*>(g->desc->templ ? g->desc->templ->entries[1] : 0);
    const bool bandByBand = flags && !flags[0] && !flags[1];
    const RPBandDef* band = firstHeader;
    for (std::int32_t n = 1; n <= g->headers; ++n) {
      std::int32_t height = rpSynPixelsToUnitsY(g, textLine) + g->headerTop + g->headerBottom;
      if (firstHeader) height = bandByBand && band ? band->height : firstHeader->height;
      appendf(g, "\r\nheader[%d](height=%d)", n, height);
      if (band) band = band->next;
    }
  }
  const std::int32_t colHeight =
      g->templColumn.height ? static_cast<std::int32_t>(g->templColumn.height) : column_height(g);
  appendf(g, "\r\ndetail(height=%d)",
          report && report->detail ? report->detail->height : g->detailTop + g->detailBottom + colHeight);
  std::int32_t x = g->leftMargin;
  std::int32_t tab = 10;
  for (std::int32_t r = 1; r <= g->rowsPerDetail; ++r) {
    std::int32_t id = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      const RPSyntaxDescColumn& c = column(g, i);
      const std::u16string header = header_of(g, i);
      if (c.compute) {
        rpSynAppendAscii(g, "\r\ncompute(band=detail expression = ");
        quoted(g, c.compute);
        rpSynAppendAscii(g, " ");
      } else {
        ++id;
        rpSynAppendAscii(g, "\r\ncolumn(band=detail ");
      }
      std::int32_t th = 0, tw = 0;
      rpSynMeasureText(g, header.c_str(), 0, &th, &tw);
      std::int32_t w = width_of(g, i, false);
      if ((g->processing == 1 || g->processing == 4) && tw > w) w = tw;
      if (c.templateObject) {
        // The template's object gives the look; its width is kept.
        w = c.compute ? rpSynWriteTemplateCompute(g, i, x, w) : rpSynWriteTemplateColumn(g, i, id, x);
        column(g, i).width = w;
      } else {
        geometry(g, c.compute ? 0 : id, x, g->detailTop, colHeight, w);
        if (!c.compute) {
          if (g->rowsPerDetail != 1) appendf(g, "row_in_detail=%d ", r);
          if (!g->reportOnly && g->style != 5) {
            appendf(g, "tabsequence=%d ", tab);
            tab += 10;
          }
        }
        appendf(g, "alignment=\"%d\" ", numeric(c.type) ? 1 : 0);
        if (!c.compute) {
          rpSynWriteColumnAttrs(g);
          if (g->rowsPerDetail == 1) {
            appendf(g, "name=%s )", name_of(g, i, 38).c_str());
          } else {
            appendf(g, "name=%s_%d )", name_of(g, i, 38).c_str(), r);
          }
        } else {
          rpSynWriteComputeFont(g);
          appendf(g, " name=%s )", name_of(g, i, 38).c_str());
        }
      }
      const std::int32_t used = w > tw ? w : tw;
      rpSynAppendAscii(g, g->headers >= 2 ? "" : "\r\ntext(band=header text=");
      if (g->headers >= 2) appendf(g, "\r\ntext(band=header[%d] text=", g->headers);
      rpSynAppendQuotedShown(g, header.c_str());
      rpSynAppendAscii(g, " ");
      geometry(g, 0, x, g->headerTop, g->templText.height ? static_cast<std::int32_t>(g->templText.height) : th,
               used);
      rpSynWriteTextAttrs(g);
      if (g->style == 5) rpSynAppendAscii(g, " alignment=\"0\"");
      if (g->rowsPerDetail == 1) {
        appendf(g, " name=%s_t)", name_of(g, i, 38).c_str());
      } else {
        appendf(g, " name=%s_t_%d)", name_of(g, i, 35).c_str(), r);
      }
      x += g->hSpread + used;
    }
    x += g->leftMargin;
  }
  return 1;
}

std::int32_t rpSynLayoutForm(RPSyntaxGenContext* g) {
  if (!rpSynWriteTableSection(g)) return 0;
  if (g->style == 7) return 1;
  const std::int32_t limit = g->vSize < 1 ? 0x7FFFFFFF : g->vSize;
  rpSynSetupFonts(g, 1);
  std::int32_t colonH = 0, colonW = 0;
  rpSynMeasureText(g, u": ", 1, &colonH, &colonW);
  const std::int32_t count = g->columnCount;
  const std::int32_t colHeight = column_height(g);
  std::int32_t x = g->leftMargin, tab = 10, deepest = 0;
  for (std::int32_t r = 1; r <= g->rowsPerDetail; ++r) {
    std::int32_t i = 0, id = 0;
    while (i < count) {
      std::int32_t widest = 0, label = 0;
      for (std::int32_t k = i; k < count; ++k) {
        const std::int32_t w = width_of(g, k, false);
        widest = w > widest ? w : widest;
        std::int32_t h = 0, tw = 0;
        rpSynMeasureText(g, header_of(g, k).c_str(), 1, &h, &tw);
        label = tw + colonW > label ? tw + colonW : label;
      }
      std::int32_t y = g->detailTop;
      do {
        const RPSyntaxDescColumn& c = column(g, i);
        std::u16string text = c.header ? std::u16string(c.header) : header_of(g, i) + u":";
        std::int32_t h = 0, tw = 0;
        rpSynMeasureText(g, c.dbName, 1, &h, &tw);
        rpSynAppendAscii(g, "\r\ntext(band=detail text=");
        rpSynAppendQuotedShown(g, text.c_str());
        rpSynAppendAscii(g, " ");
        geometry(g, 0, x, y, h, label);
        rpSynWriteTextAttrs(g);
        if (g->rowsPerDetail == 1) {
          appendf(g, " name=%s_t)", name_of(g, i, 38).c_str());
        } else {
          appendf(g, " name=%s_t_%d)", name_of(g, i, 35).c_str(), r);
        }
        if (c.compute) {
          // a computed field has no column of the table to show
          rpSynAppendAscii(g, "\r\ncompute(band=detail expression=");
          quoted(g, c.compute);
          rpSynAppendAscii(g, " ");
          geometry(g, 0, x + g->hSpread + label, y, colHeight, width_of(g, i, false));
          appendf(g, "alignment=\"%d\" ", numeric(c.type) ? 1 : 0);
          rpSynWriteComputeFont(g);
          appendf(g, " name=%s )", name_of(g, i, 38).c_str());
          y += g->vSpread + colHeight;
          deepest = y > deepest ? y : deepest;
          ++i;
          continue;
        }
        rpSynAppendAscii(g, "\r\ncolumn(band=detail ");
        geometry(g, ++id, x + g->hSpread + label, y, colHeight, width_of(g, i, false));
        if (!g->reportOnly) {
          appendf(g, "tabsequence=%d ", tab);
          tab += 10;
        }
        appendf(g, "alignment=\"%d\" ", c.type == 2 ? 1 : 0);
        rpSynWriteColumnAttrs(g);
        if (g->rowsPerDetail == 1) {
          appendf(g, " name=%s", name_of(g, i, 38).c_str());
        } else {
          appendf(g, " name=%s_%d row_in_detail=%d", name_of(g, i, 38).c_str(), r, r);
        }
        rpSynAppendAscii(g, ")");
        y += g->vSpread + colHeight;
        deepest = y > deepest ? y : deepest;
        ++i;
      } while (i < count && y < limit);
      x += g->hSpread + widest + label;
    }
    x += g->leftMargin;
  }
  appendf(g, "\r\ndetail(height=%d)", g->detailBottom + deepest);
  return 1;
}

std::int32_t rpSynLayoutLabel(RPSyntaxGenContext* g) {
  if (!rpSynWriteTableSection(g)) return 0;
  rpSynSetupFonts(g, 1);
  const std::int32_t colHeight = column_height(g);
  std::int32_t y = 0, id = 0;
  for (std::int32_t i = 0; i < g->columnCount; ++i) {
    const RPSyntaxDescColumn& c = column(g, i);
    if (c.compute) {
      rpSynAppendAscii(g, "\r\ncompute(band=detail expression=");
      quoted(g, c.compute);
      rpSynAppendAscii(g, " ");
      geometry(g, 0, g->leftMargin, g->detailTop + y, colHeight, width_of(g, i, false));
      rpSynWriteComputeFont(g);
      appendf(g, " name=%s )", name_of(g, i, 38).c_str());
      y += g->vSpread + colHeight;
      continue;
    }
    rpSynAppendAscii(g, "\r\ncolumn(band=detail ");
    geometry(g, ++id, g->leftMargin, g->detailTop + y, colHeight, width_of(g, i, false));
    appendf(g, "alignment=\"%d\" ", c.type == 2 ? 1 : 0);
    rpSynWriteColumnAttrs(g);
    appendf(g, "name=%s )", name_of(g, i, 38).c_str());
    y += g->vSpread + colHeight;
  }
  appendf(g, "\r\ndetail(height=%d)", y);
  return 1;
}

namespace {

bool is_group_column(RPSyntaxGenContext* g, std::int32_t k) {  // k 1-based
  for (std::int32_t i = 0; i < g->groupCount; ++i) {
    if (g->groupColumns[i] == k) return true;
  }
  return false;
}

void group_by(RPSyntaxGenContext* g) {
  for (std::int32_t i = 0; i < g->groupCount; ++i) {
    const std::int32_t k = g->groupColumns[i];
    rpSynAppendAscii(g, " ");
    quoted(g, k >= 1 && k <= g->columnCount ? column(g, k - 1).name : u"");
  }
  rpSynAppendAscii(g, "))");
}

void separators(RPSyntaxGenContext* g, std::int32_t width, std::int32_t firstY, std::int32_t headerHeight) {
  const std::int32_t h = rpSynPixelsToUnitsY(g, g->dpiY * 5 / 100);
  const std::int32_t ys[] = {firstY, headerHeight - rpSynPixelsToUnitsY(g, g->dpiY * 5 / 100 + 1)};
  for (std::int32_t y : ys) {
    appendf(g,
            "\r\nrectangle(band=header x='%d' y='%d' height='%d' width='%d' brush.hatch='6' brush.color='0' "
            "pen.style='5' pen.width='10' pen.color='553648127' background.mode='1' background.color='553648127')",
            rpSynPixelsToUnitsX(g, 0), y, h, width);
  }
}

std::u16string plain_header(RPSyntaxGenContext* g, std::int32_t i) {
  const RPSyntaxDescColumn& c = column(g, i);
  return c.header ? std::u16string(c.header) : std::u16string(c.dbName);
}

}  // namespace

std::int32_t rpSynLayoutGroup(RPSyntaxGenContext* g) {
  if (!rpSynWriteTableSection(g)) return 0;
  rpSynSetupFonts(g, 0);
  const std::int32_t count = g->columnCount;
  const std::int32_t textLine = g->textFont.lineHeight;
  std::int32_t titleLines = 1;
  if (g->title) titleLines = 2 + header_lines(g->title) - 1;
  std::int32_t lines = 1;
  bool total = false;
  for (std::int32_t i = 0; i < count; ++i) {
    if (column(g, i).header) {
      const std::int32_t n = header_lines(column(g, i).header);
      lines = n > lines ? n : lines;
    }
    if (!is_group_column(g, i + 1) && numeric(column(g, i).type)) total = true;
  }
  const std::int32_t bandLine = rpSynPixelsToUnitsY(g, textLine) * 3 / 2;
  if (total) appendf(g, "\r\nsummary(height=%d)", bandLine);
  appendf(g, "\r\nfooter(height=%d)", bandLine);
  char16_t* page = rpLoadMessage(g->storage, g->pool, 275);
  char16_t* of = rpLoadMessage(g->storage, g->pool, 276);
  const std::u16string pageText = std::u16string(page ? page : u"") + u" 99999 " + (of ? of : u"") + u" 99999";
  std::int32_t ph = 0, pw = 0;
  rpSynMeasureText(g, pageText.c_str(), 0, &ph, &pw);
  rpSynAppendAscii(g, "\r\ncompute(band=footer ");
  geometry(g, 0, rpSynPixelsToUnitsX(g, 1), rpSynPixelsToUnitsY(g, 1), ph, pw);
  rpSynAppendAscii(g, "alignment=\"0\" expression=");
  const std::u16string expression = u"'" + std::u16string(page ? page : u"") + u" ' + page() + ' " +
                                    (of ? of : u"") + u" ' + pagecount()";
  quoted(g, expression.c_str());
  rpSynAppendAscii(g, " ");
  if (page) kvstg_fee(g->storage, page);
  if (of) kvstg_fee(g->storage, of);
  rpSynWriteComputeFont(g);
  rpSynAppendAscii(g, ")");
  const std::int32_t headerHeight = rpSynPixelsToUnitsY(g, (lines + titleLines) * textLine) +
                                    rpSynPixelsToUnitsY(g, g->dpiY * 8 / 100) + g->headerBottom + g->headerTop;
  appendf(g, "\r\nheader(height=%d)", headerHeight);
  appendf(g, "\r\ngroup(level=1 header.height=%d trailer.height=%d newpage=%s resetpagecount=%s by=(",
          g->headerTop + g->headerBottom + rpSynPixelsToUnitsY(g, textLine),
          total ? bandLine : rpSynPixelsToUnitsY(g, 0), g->groupNewPage ? "yes" : "no",
          g->groupResetPageCount ? "yes" : "no");
  group_by(g);
  const std::int32_t colHeight = column_height(g);
  appendf(g, "\r\ndetail(height=%d)", g->detailTop + g->detailBottom + colHeight);
  std::int32_t x = g->leftMargin;
  const std::int32_t textY =
      rpSynPixelsToUnitsY(g, textLine * titleLines) + rpSynPixelsToUnitsY(g, g->dpiY / 16) + g->headerTop;
  for (std::int32_t k = 1; k <= count; ++k) {
    const RPSyntaxDescColumn& c = column(g, k - 1);
    const bool grouped = is_group_column(g, k);
    std::int32_t w = width_of(g, k - 1, true);
    rpSynAppendAscii(g, grouped ? "\r\ncolumn(band=header.1 " : "column(band=detail ");
    geometry(g, k, x, g->detailTop, colHeight, w);
    appendf(g, "alignment=\"%d\" ", numeric(c.type) ? 1 : 0);
    rpSynWriteColumnAttrs(g);
    rpSynAppendAscii(g, ")");
    if (!grouped && numeric(c.type)) {
      for (const char* band : {"trailer.1", "summary"}) {
        appendf(g, "\r\ncompute(band=%s ", band);
        geometry(g, 0, x, g->detailTop, colHeight, w);
        rpSynAppendAscii(g, "alignment=\"1\" expression=");
        const std::u16string e = u"sum(" + std::u16string(c.name) +
                                 (band[0] == 't' ? u" for group 1)" : u" for all)");
        quoted(g, e.c_str());
        rpSynAppendAscii(g, " ");
        rpSynWriteComputeFont(g);
        rpSynAppendAscii(g, ")");
      }
    }
    const std::u16string header = plain_header(g, k - 1);
    std::int32_t th = 0, tw = 0;
    rpSynMeasureText(g, header.c_str(), 0, &th, &tw);
    w = tw > w ? tw : w;
    rpSynAppendAscii(g, "\r\ntext(band=header text=");
    rpSynAppendQuotedShown(g, header.c_str());
    rpSynAppendAscii(g, " ");
    geometry(g, 0, x, textY, th, w);
    appendf(g, "name=%s_t ", name_of(g, k - 1, 38).c_str());
    rpSynWriteTextAttrs(g);
    rpSynAppendAscii(g, ")");
    x += g->hSpread + w;
  }
  separators(g, x, rpSynPixelsToUnitsY(g, titleLines * textLine) + rpSynPixelsToUnitsX(g, 1), headerHeight);
  rpSynWriteGroupTitleAndDate(g, rpSynPixelsToUnitsY(g, (titleLines - 1) * textLine + 1));
  return 1;
}

std::int32_t rpSynLayoutTree(RPSyntaxGenContext* g) {
  const bool gridtree = g->processing == 9;
  const std::int32_t indent = rpSynPixelsToUnitsY(g, g->treeIndent);
  if (!rpSynWriteTableSection(g)) return 0;
  rpSynSetupFonts(g, 0);
  appendf(g,
          "\r\ntree(type=1 showconnectlines=%s showleafnodeconnectLines=%s showtreenodeicon=%s indent=%d  "
          "defaultexpandtolevel=%d  StateIconAlignMode=%d )\r\n",
          g->treeConnectLines ? "yes" : "no", g->treeLeafConnectLines ? "yes" : "no",
          g->treeNodeIcon ? "yes" : "no", indent, g->treeExpandLevel, 0);
  const std::int32_t count = g->columnCount;
  const std::int32_t textLine = g->textFont.lineHeight;
  std::int32_t levelHeight = rpSynPixelsToUnitsY(g, textLine);
  if (gridtree) levelHeight *= g->groupCount;
  std::int32_t lines = 1;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!is_group_column(g, i + 1) && column(g, i).header) {
      const std::int32_t n = header_lines(column(g, i).header);
      lines = n > lines ? n : lines;
    }
  }
  const std::int32_t headerHeight =
      (gridtree ? rpSynPixelsToUnitsY(g, textLine * lines)
                : rpSynPixelsToUnitsY(g, g->dpiY * 8 / 100) + rpSynPixelsToUnitsY(g, textLine * lines)) +
      g->headerTop + g->headerBottom;
  appendf(g, "\r\nheader(height=%d)", headerHeight);
  appendf(g, "\r\ngroup(level=1 header.height=%d trailer.height=%d newpage=%s resetpagecount=%s by=(",
          g->headerTop + g->headerBottom + levelHeight, 0, g->groupNewPage ? "yes" : "no",
          g->groupResetPageCount ? "yes" : "no");
  group_by(g);
  const std::int32_t colHeight = column_height(g);
  appendf(g, "\r\ndetail(height=%d)", g->detailTop + g->detailBottom + colHeight);
  const std::int32_t groupStart = rpSynPixelsToUnitsY(g, 32) + g->leftMargin + indent;
  std::int32_t groupX = groupStart, detailX = groupStart + indent, textX = groupStart;
  std::int32_t gridY = g->detailTop;
  const std::int32_t textY = gridtree ? rpSynPixelsToUnitsY(g, 0) + g->headerTop
                                      : rpSynPixelsToUnitsY(g, g->dpiY / 16) + rpSynPixelsToUnitsY(g, 0) + g->headerTop;
  bool firstDetail = true;
  for (std::int32_t k = 1; k <= count; ++k) {
    const RPSyntaxDescColumn& c = column(g, k - 1);
    const bool grouped = is_group_column(g, k);
    std::int32_t w = width_of(g, k - 1, true);
    rpSynAppendAscii(g, grouped ? "\r\ncolumn(band=header.1 " : "column(band=detail ");
    if (grouped) {
      if (gridtree) {
        geometry(g, k, groupStart, gridY, colHeight, g->columnFont.averageWidth);
        gridY += colHeight;
      } else {
        geometry(g, k, groupX, g->detailTop, colHeight, w);
      }
    } else {
      geometry(g, k, detailX, g->detailTop, colHeight, w);
    }
    appendf(g, "alignment=\"%d\" ", grouped || firstDetail ? 0 : (numeric(c.type) ? 1 : 0));
    rpSynWriteColumnAttrs(g);
    rpSynAppendAscii(g, ")");
    if (grouped) {
      groupX += g->hSpread + w;
      continue;
    }
    const std::u16string header = plain_header(g, k - 1);
    std::int32_t th = 0, tw = 0;
    rpSynMeasureText(g, header.c_str(), 0, &th, &tw);
    std::int32_t larger = tw > w ? tw : w;
    if (firstDetail) larger += indent;
    rpSynAppendAscii(g, "\r\ntext(band=header text=");
    rpSynAppendQuotedShown(g, header.c_str());
    rpSynAppendAscii(g, " ");
    geometry(g, 0, textX, textY, th, larger);
    appendf(g, "name=%s_t ", name_of(g, k - 1, 38).c_str());
    rpSynWriteTextAttrs(g);
    rpSynAppendAscii(g, ")");
    detailX += g->hSpread + larger;
    textX += g->hSpread + larger;
    firstDetail = false;
  }
  if (!gridtree) separators(g, textX, rpSynPixelsToUnitsX(g, 1) + rpSynPixelsToUnitsY(g, 0), headerHeight);
  return 1;
}

std::int32_t rpSynLayoutOle(RPSyntaxGenContext* g) {
  if (!rpSynWriteTableSection(g)) return 0;
  rpSynWriteOleObject(g);
  return 1;
}

void rpSynWriteOleObject(RPSyntaxGenContext* g) {
  appendf(g, "\r\ndetail(height=%d)", rpSynPixelsToUnitsY(g, 0));
  rpSynAppendAscii(g, "ole(band=background x='1' y='1' height='1' width='1' sizetodisplay=1)");
}

std::int32_t rpSynLayoutGraph(RPSyntaxGenContext* g) {
  if (!rpSynWriteTableSection(g)) return 0;
  rpSynWriteGraphObject(g);
  return 1;
}

void rpSynWriteGraphObject(RPSyntaxGenContext* g) {
  appendf(g, "\r\ndetail(height=%d)", rpSynPixelsToUnitsY(g, 0));
  char16_t* title = rpLoadMessage(g->storage, g->pool, 277);
  char16_t* none = rpLoadMessage(g->storage, g->pool, 278);
  std::string noneText;
  for (const char16_t* c = none ? none : u""; *c; ++c) noneText += static_cast<char>(*c);
  rpSynAppendAscii(g,
                   "graph(band=background x='1' y='1' height='1' width='1' graphtype='7' perspective='2' "
                   "rotation='-20' color='0' backcolor='16777215' shadecolor='8355711' range= 0 border='3' "
                   "overlappercent='0' spacing='100' plotnulldata='0' elevation='20' depth='100' name=gr_1  "
                   "resizeable=0 moveable=0 sizetodisplay=1 ");
  rpSynAppendAscii(g, " category='' values='' title='");
  if (title) rpSynAppend(g, title);
  rpSynAppendAscii(g, "'");
  const char* font =
      "font.charset='0' font.escapement='%s' font.face='Tahoma' font.family='2' font.height='1' font.italic='0' "
      "font.orientation='0' font.pitch='2' font.strikethrough='0' font.underline='0' font.weight='%s' ";
  auto dispattr = [&](const char* group, const char* back, const char* align, bool autosize, const char* weight,
                      const char* escapement, const char* format, bool text) {
    appendf(g, " %s.backcolor='%s' %s.alignment='%s' ", group, back, group, align);
    if (autosize) appendf(g, "%s.autosize='1' ", group);
    char fonts[1024];
    std::snprintf(fonts, sizeof fonts, font, escapement, weight);
    // every font attribute carries the group's prefix
    std::string f = fonts, out;
    for (std::size_t at = 0; at < f.size();) {
      const std::size_t end = f.find(' ', f.find('\'', f.find('\'', at) + 1));
      out += std::string(group) + "." + f.substr(at, end - at + 1);
      at = end + 1;
    }
    rpSynAppendAscii(g, out.c_str());
    if (format) appendf(g, "%s.format='%s' ", group, format);
    if (text) appendf(g, "%s.textcolor='0' ", group);
  };
  auto axis = [&](const char* group, const char* maximum, const char* origin, const char* shade) {
    appendf(g,
            " %s.autoscale='1' %s.droplines='0' %s.frame='1' %s.label='%s' %s.majordivisions='0' "
            "%s.majorgridline='0' %s.majortic='3' ",
            group, group, group, group, noneText.c_str(), group, group, group);
    if (maximum) appendf(g, "%s.maximumvalue='%s' %s.minimumvalue='0' ", group, maximum, group);
    appendf(g,
            "%s.minordivisions='0' %s.minorgridline='0' %s.minortic='1' %s.originline='%s' %s.primaryline='1' "
            "%s.roundto='0' %s.scaletype='1' %s.scalevalue='1' %s.secondaryline='0' %s.shadebackedge='%s'",
            group, group, group, group, origin, group, group, group, group, group, group, shade);
  };
  dispattr("title.dispattr", "553648127", "2", true, "700", "0", "[general]", true);
  rpSynAppendAscii(g, " legend='4'");
  dispattr("legend.dispattr", "536870912", "0", true, "400", "0", "[general]", true);
  axis("series", "0", "1", "0");
  dispattr("series.dispattr", "536870912", "0", true, "400", "0", "[general]", true);
  dispattr("series.labeldispattr", "553648127", "2", false, "400", "0", nullptr, false);
  axis("category", "5", "0", "1");
  dispattr("category.dispattr", "556870912", "2", true, "400", "0", "[general]", true);
  dispattr("category.labeldispattr", "556870912", "2", true, "400", "0", "[general]", true);
  axis("values", nullptr, "1", "0");
  dispattr("values.dispattr", "556870912", "1", true, "400", "0", "[General]", true);
  dispattr("values.labeldispattr", "553648127", "2", true, "400", "900", "[general]", true);
  rpSynAppendAscii(g, " )");
  if (title) kvstg_fee(g->storage, title);
  if (none) kvstg_fee(g->storage, none);
}

std::int32_t rpSynLayoutCrosstab(RPSyntaxGenContext* g) {
  if (!rpSynLayoutTabular(g)) return 0;
  if (!g->xtComputations) return 1;
  const std::int32_t textLine = g->textFont.lineHeight;
  appendf(g, "\r\nsummary(height=%d)", rpSynPixelsToUnitsY(g, textLine) * 3 / 2);
  const std::int32_t colHeight = column_height(g);
  const std::int32_t count = g->columnCount;
  // the computation names, one after another
  std::vector<std::u16string> names;
  for (std::int32_t v = 0, at = 0; v < g->xtNumValues; ++v) {
    const std::u16string name(g->xtComputations + at);
    if (name.empty()) break;
    names.push_back(name);
    at += static_cast<std::int32_t>(name.size()) + 1;
  }
  auto total = [&](const char* band, std::int32_t level, std::int32_t x, std::int32_t w, const std::u16string& e) {
    if (level > 0) {
      appendf(g, "\r\ncompute(band=trailer.%d ", level);
    } else {
      appendf(g, "\r\ncompute(band=%s ", band);
    }
    geometry(g, 0, x, g->detailTop, colHeight, w);
    rpSynAppendAscii(g, "alignment=\"1\" expression=");
    quoted(g, e.c_str());
    rpSynAppendAscii(g, " ");
    rpSynWriteComputeFont(g);
    rpSynAppendAscii(g, ")");
  };
  for (std::int32_t l = 1; l <= g->xtNumRows && l <= count; ++l) {
    if (l < g->xtNumRows) {
      appendf(g, "\r\ngroup(level=%d header.height=1 trailer.height=%d  by=( ", l,
              rpSynPixelsToUnitsY(g, textLine) * 3 / 2);
      quoted(g, column(g, l - 1).name);
      rpSynAppendAscii(g, "))");
    }
    std::int32_t x = g->leftMargin;
    std::size_t computation = 0;
    for (std::int32_t c = 0; c < count; ++c) {
      std::int32_t w = width_of(g, c, true);
      std::int32_t th = 0, tw = 0;
      rpSynMeasureText(g, header_of(g, c).c_str(), 0, &th, &tw);
      w = tw > w ? tw : w;
      const std::u16string name = column(g, c).name;
      if (c < g->xtNumRows) {
        if (c == l - 1 && l < g->xtNumRows) total("", l, x, w, name + u" + ' Total'");
        if (c == 0 && l == 1) total("summary", 0, x, w, u"'Grand Total'");
      } else if (!names.empty()) {
        const std::u16string op = names[computation++ % names.size()];
        if (op == u"sum" || op == u"max" || op == u"min" || op == u"count" || op == u"avg") {
          const std::u16string fn = op == u"count" ? u"sum" : op;
          const std::u16string spacer = op == u"count" ? u" " : u"";
          if (l < g->xtNumRows) {
            const std::string level = std::to_string(l);
            total("", l, x, w,
                  fn + u"(" + name + u" for group " + std::u16string(level.begin(), level.end()) + spacer + u")");
          }
          if (l == 1) total("summary", 0, x, w, fn + u"(" + name + u" for all )");
        }
      }
      x += g->hSpread + w;
    }
  }
  return 1;
}

void rpSynAppendf(RPSyntaxGenContext* g, const char* format, ...) {
  char line[2048];
  va_list a;
  va_start(a, format);
  std::vsnprintf(line, sizeof line, format, a);
  va_end(a);
  rpSynAppendAscii(g, line);
}

void rpSynAppendQuoted(RPSyntaxGenContext* g, const char16_t* text) { quoted(g, text ? text : u""); }

void rpSynWritePosition(RPSyntaxGenContext* g, std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t height,
                        std::int32_t width) {
  geometry(g, id, x, y, height, width);
}

void rpSynWriteGroupTitleAndDate(RPSyntaxGenContext* g, std::int32_t dateY) {
  if (g->title) {
    std::int32_t th = 0, tw = 0;
    rpSynMeasureText(g, g->title, 0, &th, &tw);
    rpSynAppendAscii(g, "\r\ntext(band=header text=");
    rpSynAppendQuotedShown(g, g->title);
    rpSynAppendAscii(g, " ");
    geometry(g, 0, rpSynPixelsToUnitsX(g, 0), rpSynPixelsToUnitsY(g, 1), th, tw * 2);
    rpSynAppendAscii(g, "alignment=\"0\" ");
    rpSynWriteComputeFont(g);
    rpSynAppendAscii(g, ")");
  }
  std::int32_t dh = 0, dw = 0;
  rpSynMeasureText(g, u"January 16, 1992         ", 0, &dh, &dw);
  rpSynAppendAscii(g, "\r\ncompute(band=header ");
  geometry(g, 0, rpSynPixelsToUnitsX(g, 0), dateY, dh, dw);
  rpSynAppendAscii(g, "alignment=\"0\" format='[shortdate]'expression=\"today()\" ");
  rpSynWriteComputeFont(g);
  rpSynAppendAscii(g, ")");
}

void rpSynWriteSeparators(RPSyntaxGenContext* g, std::int32_t width, std::int32_t firstY, std::int32_t headerHeight) {
  separators(g, width, firstY, headerHeight);
}

std::u16string rpSynWordCap(std::u16string text) {
  for (char16_t& c : text) {
    if (c == u'-' || c == u'_') c = u' ';
  }
  text.push_back(0);
  kvstg_str_wordcap(text.data());
  text.pop_back();
  return text;
}
