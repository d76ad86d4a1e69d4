#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/data/source/rpgenname.h"
#include "engine/expr/util/rpmessage.h"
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
  std::u16string s(c.dbName);
  for (char16_t& ch : s) {
    if (ch == u'-' || ch == u'_') ch = u' ';
  }
  s.push_back(0);
  kvstg_str_wordcap(s.data());
  s.pop_back();
  return s;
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

void rpSynAppendEscaped(RPSyntaxGenContext* g, const char16_t* text) {
  if (!text) return;
  std::u16string out;
  for (const char16_t* c = text; *c; ++c) {
    switch (*c) {
      case u'"': out += u"~\""; break;
      case u'\n': out += u"~n"; break;
      case u'\r': out += u"~r"; break;
      case u'~': out += u"~~"; break;
      default: out += *c;
    }
  }
  rpSynAppend(g, out.c_str());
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

void rpSynWriteTextAttrs(RPSyntaxGenContext* g) {
  if (!g->keptTextAttrs) {
    g->keptTextAttrs = keep(g, [&] {
      write_look(g, g->textFont, g->textBorder, g->textColor, g->textBackMode, g->textBackColor);
    });
  }
  rpSynAppend(g, g->keptTextAttrs);
  appendf(g, "alignment=\"%d\"", g->textAlignment);
}

void rpSynWriteColumnAttrs(RPSyntaxGenContext* g) {
  if (!g->keptColumnAttrs) {
    g->keptColumnAttrs = keep(g, [&] {
      write_look(g, g->columnFont, g->columnBorder, g->columnColor, g->columnBackMode, g->columnBackColor);
    });
  }
  rpSynAppend(g, g->keptColumnAttrs);
  appendf(g, " edit.autoselect=%s edit.autohscroll=%s edit.autovscroll=%s edit.focusrectangle=%s ",
          g->editAutoSelect ? "yes" : "no", g->editAutoHScroll ? "yes" : "no", g->editAutoVScroll ? "yes" : "no",
          g->editFocusRect ? "yes" : "no");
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
  if (g->headers < 2) {
    appendf(g, "\r\nheader(height=%d)", rpSynPixelsToUnitsY(g, textLine * lines) + g->headerTop + g->headerBottom);
  } else {
    for (std::int32_t n = 1; n <= g->headers; ++n) {
      appendf(g, "\r\nheader[%d](height=%d)", n, rpSynPixelsToUnitsY(g, textLine) + g->headerTop + g->headerBottom);
    }
  }
  const std::int32_t colHeight = column_height(g);
  appendf(g, "\r\ndetail(height=%d)", g->detailTop + g->detailBottom + colHeight);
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
      const std::int32_t used = w > tw ? w : tw;
      rpSynAppendAscii(g, g->headers >= 2 ? "" : "\r\ntext(band=header text=");
      if (g->headers >= 2) appendf(g, "\r\ntext(band=header[%d] text=", g->headers);
      quoted(g, header.c_str());
      rpSynAppendAscii(g, " ");
      geometry(g, 0, x, g->headerTop, th, used);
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
        quoted(g, text.c_str());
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
