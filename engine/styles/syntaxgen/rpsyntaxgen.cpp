#include "engine/styles/syntaxgen/rpsyntaxgen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "base/token/shtoken.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/util/rpmessage.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"

namespace {

kvp::HDC screen_dc() { return kvp::gdi::get_dc(nullptr); }
RPSynScreenDC g_screen = screen_dc;

std::int32_t sign_round(std::int64_t v, std::int64_t half) { return static_cast<std::int32_t>(v < 0 ? -half : half); }

void copy_error(RPSyntaxGenContext* g, const char16_t* message) {
  if (!g->error) return;
  std::size_t n = 0;
  if (message) {
    for (; message[n] && n < 255; ++n) g->error[n] = message[n];
  }
  g->error[n] = 0;
}

void report_message(RPSyntaxGenContext* g, std::int32_t id, const char16_t* argument) {
  char16_t* text = rpLoadMessage(g->storage, g->pool, id, argument);
  copy_error(g, text);
  if (text) kvstg_fee(g->storage, text);
}

void max_column_width(RPSyntaxGenContext* g) {
  g->maxColumnWidth = rpSynPixelsToUnitsX(g, g->screenWidth * 3 / 4);
}

void default_font(RPSynFont* f) {
  *f = RPSynFont{};
  f->font.lfHeight = 13;
  f->font.lfWeight = 400;
  f->font.lfPitchAndFamily = 34;
  const char16_t face[] = u"Tahoma";
  std::memcpy(f->font.lfFaceName, face, sizeof face);
}

void set_defaults(RPSyntaxGenContext* g) {
  g->style = 1;
  g->leftMargin = g->hSpread = rpSynPixelsToUnitsX(g, 1);
  g->headerTop = g->headerBottom = g->detailTop = g->detailBottom = rpSynPixelsToUnitsY(g, 1);
  g->vSpread = rpSynPixelsToUnitsY(g, 15);
  default_font(&g->columnFont);
  default_font(&g->textFont);
  g->columnBackMode = g->textBackMode = 1;
  g->columnBackColor = g->textBackColor = 536870912;
  g->editAutoSelect = g->editAutoHScroll = 1;
  g->textAlignment = 2;
  g->color = 1073741824;
  g->rowsPerDetail = 1;
  max_column_width(g);
  for (std::int32_t& f : g->rt) f = 0;
  g->rt[0] = g->rt[1] = g->rt[2] = 1;
  g->rt[9] = 1;
  g->rtBackColor = g->rtInputFieldBackColor = 1073741824;
  g->htmlCellPadding = g->htmlCellSpacing = 1;
}

// ---- option string

enum class Kind { Number, Bool, String, Name, Strings };

struct Keyword {
  const char* name;
  Kind kind;
  int id;
};

constexpr Keyword kRowpane[] = {
    {"color", Kind::Number, 1},          {"processing", Kind::Number, 2},
    {"rows_per_detail", Kind::Number, 3}, {"units", Kind::Number, 4},
    {"timer_interval", Kind::Number, 5}, {"row.resize", Kind::Number, 6},
    {"message.title", Kind::String, 7},  {"print.margin.left", Kind::Number, 8},
    {"print.margin.right", Kind::Number, 9}, {"print.margin.top", Kind::Number, 10},
    {"print.margin.bottom", Kind::Number, 11}, {"print.preview.buttons", Kind::Bool, 12},
    {"crosstab.dynamic", Kind::Bool, 13}, {"label.name", Kind::String, 14},
    {"label.width", Kind::Number, 15},   {"label.height", Kind::Number, 16},
    {"label.rows", Kind::Number, 17},    {"label.rows.spacing", Kind::Number, 18},
    {"label.columns", Kind::Number, 19}, {"label.columns.spacing", Kind::Number, 20},
    {"label.topdown", Kind::Bool, 21},   {"label.sheet", Kind::Bool, 22},
    {"label.shape", Kind::Name, 23},     {"label.ellipse_height", Kind::Number, 24},
    {"label.ellipse_width", Kind::Number, 25},
    // rich-text flags: 100 + their index in RPSyntaxGenContext::rt
    {"richtext.headerfooter", Kind::Bool, 100}, {"richtext.wordwrap", Kind::Bool, 101},
    {"richtext.popmenu", Kind::Bool, 102},     {"richtext.displayonly", Kind::Bool, 103},
    {"richtext.readonly", Kind::Bool, 103},    {"richtext.rulerbar", Kind::Bool, 104},
    {"richtext.tabbar", Kind::Bool, 105},      {"richtext.toolbar", Kind::Bool, 106},
    {"richtext.pictureframe", Kind::Bool, 107}, {"richtext.inputfieldnamesvisible", Kind::Bool, 108},
    {"richtext.inputfieldsvisible", Kind::Bool, 109}, {"richtext.tabsvisible", Kind::Bool, 110},
    {"richtext.returnsvisible", Kind::Bool, 111}, {"richtext.spacesvisible", Kind::Bool, 112},
    {"richtext.controlcharsvisible", Kind::Bool, 0}, {"richtext.statusbar", Kind::Bool, 0},
    {"richtext.backcolor", Kind::Number, 26}, {"richtext.inputfieldbackcolor", Kind::Number, 27},
    {"richtext.initialfile", Kind::String, 28},
};

constexpr Keyword kStyle[] = {
    {"type", Kind::Name, 1},
    {"report", Kind::Bool, 2},
    {"table_qualify_names", Kind::Bool, 3},
    {"horizontal_spread", Kind::Number, 4},
    {"vertical_spread", Kind::Number, 5},
    {"vertical_size", Kind::Number, 6},
    {"left_margin", Kind::Number, 7},
    {"header_top_margin", Kind::Number, 8},
    {"header_bottom_margin", Kind::Number, 9},
    {"detail_top_margin", Kind::Number, 10},
    {"detail_bottom_margin", Kind::Number, 11},
    {"headers", Kind::Number, 12},
};

// Font keywords of the column and text groups: 50 and up.
constexpr Keyword kColumn[] = {
    {"border", Kind::Number, 1},          {"color", Kind::Number, 2},
    {"background.color", Kind::Number, 3}, {"background.mode", Kind::Number, 4},
    {"edit.autoselect", Kind::Bool, 5},   {"edit.autohscroll", Kind::Bool, 6},
    {"edit.autovscroll", Kind::Bool, 7},  {"edit.focusrectangle", Kind::Bool, 8},
    {"font.height", Kind::Number, 50},    {"font.width", Kind::Number, 51},
    {"font.weight", Kind::Number, 52},    {"font.italic", Kind::Number, 53},
    {"font.underline", Kind::Number, 54}, {"font.strikethrough", Kind::Number, 55},
    {"font.charset", Kind::Number, 56},   {"font.pitch", Kind::Number, 57},
    {"font.family", Kind::Number, 58},    {"font.face", Kind::String, 59},
};

constexpr Keyword kText[] = {
    {"color", Kind::Number, 2},           {"alignment", Kind::Number, 9},
    {"background.color", Kind::Number, 3}, {"background.mode", Kind::Number, 4},
    {"border", Kind::Number, 1},
    {"font.height", Kind::Number, 50},    {"font.width", Kind::Number, 51},
    {"font.weight", Kind::Number, 52},    {"font.italic", Kind::Number, 53},
    {"font.underline", Kind::Number, 54}, {"font.strikethrough", Kind::Number, 55},
    {"font.charset", Kind::Number, 56},   {"font.pitch", Kind::Number, 57},
    {"font.family", Kind::Number, 58},    {"font.face", Kind::String, 59},
};

constexpr Keyword kHtml[] = {
    {"border", Kind::Number, 1},    {"cellpadding", Kind::Number, 2}, {"cellspacing", Kind::Number, 3},
    {"generatecss", Kind::Bool, 4}, {"nowrap", Kind::Bool, 5},
};

constexpr Keyword kCrosstab[] = {
    {"columns", Kind::String, 1},     {"rows", Kind::String, 2},        {"values", Kind::String, 3},
    {"sourcenames", Kind::String, 4}, {"crosstabonly", Kind::Bool, 5},  {"numrows", Kind::Number, 6},
    {"numvalues", Kind::Number, 7},   {"numcolumns", Kind::Number, 8},  {"computations", Kind::Strings, 9},
};

bool same(const char16_t* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (kvstg_ansitolower(*a) != static_cast<char16_t>(*b)) return false;
  }
  return !*a && !*b;
}

template <std::size_t N>
const Keyword* find(const Keyword (&table)[N], const char16_t* name) {
  for (const Keyword& k : table) {
    if (same(name, k.name)) return &k;
  }
  return nullptr;
}

// A value read from the option string.
struct Value {
  std::int32_t number = 0;
  std::u16string text;
  std::vector<std::u16string> texts;
  bool isString = false;
};

struct Parser {
  RPSyntaxGenContext* g;
  sh_tokenizer* t;

  sh_token* take(std::int16_t kind) { return shtoken(t, kind); }
  void drop(sh_token* token) {
    if (token && --token->refs == 0) kvstg_fee(g->storage, token);
  }
  bool word(std::u16string* out) {
    sh_token* token = take(SHTOKEN_IDENTIFIER);
    if (!token) return false;
    *out = token->text;
    drop(token);
    return true;
  }
  // "=" alone, or "=-" which also gives the sign of a number.
  bool equals(bool* negative) {
    sh_token* token = take(SHTOKEN_OPERATOR);
    if (!token) return false;
    const std::u16string op = token->text;
    drop(token);
    *negative = op == u"=-";
    return op == u"=" || *negative;
  }
  bool number(bool negative, std::int32_t* out) {
    if (!negative) {
      if (sh_token* minus = take(SHTOKEN_OPERATOR)) {
        negative = std::u16string(minus->text) == u"-";
        drop(minus);
        if (!negative) return false;
      }
    }
    const bool paren = shtokenCheck(t, SHTOKEN_LPAREN) != 0;
    if (paren && !negative) {
      if (sh_token* minus = take(SHTOKEN_OPERATOR)) {
        negative = std::u16string(minus->text) == u"-";
        drop(minus);
        if (!negative) return false;
      }
    }
    sh_token* digits = take(SHTOKEN_INTEGER);
    if (!digits) return false;
    std::int64_t v = 0;
    for (const char16_t* p = digits->text; *p; ++p) {
      v = v * 10 + (*p - u'0');
      if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
    drop(digits);
    if (paren && !shtokenCheck(t, SHTOKEN_RPAREN)) return false;
    *out = static_cast<std::int32_t>(negative ? -v : v);
    return true;
  }
  bool boolean(std::int32_t* out) {
    std::u16string w;
    if (!word(&w)) return false;
    if (same(w.c_str(), "yes") || same(w.c_str(), "true")) {
      *out = 1;
    } else if (same(w.c_str(), "no") || same(w.c_str(), "false")) {
      *out = 0;
    } else {
      return false;
    }
    return true;
  }
  bool string(std::u16string* out) {
    sh_token* token = take(SHTOKEN_STRING);
    if (!token) return false;
    *out = token->text;
    drop(token);
    return true;
  }
  bool value(const Keyword& k, bool negative, Value* v) {
    switch (k.kind) {
      case Kind::Number: return number(negative, &v->number);
      case Kind::Bool: return !negative && boolean(&v->number);
      case Kind::Name: return !negative && word(&v->text);
      case Kind::String:
        // crosstab texts that are no string leave the item unset
        v->isString = string(&v->text);
        return v->isString || (k.id <= 4 && &k >= kCrosstab && &k < kCrosstab + std::size(kCrosstab)) ||
               false;
      case Kind::Strings: {
        std::u16string s;
        while (string(&s)) {
          if (s.empty()) break;
          v->texts.push_back(s);
        }
        return true;
      }
    }
    return false;
  }
  // Pairs of a group up to the first token that is not a name.
  template <std::size_t N, typename Apply>
  bool pairs(const Keyword (&table)[N], Apply apply) {
    std::u16string name;
    while (word(&name)) {
      const Keyword* k = find(table, name.c_str());
      bool negative = false;
      if (!k || !equals(&negative)) return false;
      Value v;
      if (!value(*k, negative, &v)) return false;
      if (!apply(*k, v)) return false;
    }
    return true;
  }
};

char16_t* copy(RPSyntaxGenContext* g, const std::u16string& s) { return kvstg_strdup(g->storage, s.c_str(), g->pool); }

// A font group's value; the first font keyword starts the font from zero.
bool apply_font(RPSyntaxGenContext* g, kvp::gdi::LogFont* f, bool* started, const Keyword& k, const Value& v) {
  if (!*started) {
    *f = kvp::gdi::LogFont{};
    *started = true;
  }
  const std::int32_t n = v.number;
  switch (k.id) {
    case 50:
      if (n < 0) {
        f->lfHeight = -static_cast<std::int32_t>((static_cast<std::int64_t>(-n) * g->dpiY + 36) / 72);
      } else {
        f->lfHeight = rpSynUnitsToPixelsY(g, n);
      }
      break;
    case 51: f->lfWidth = n; break;
    case 52: f->lfWeight = n; break;
    case 53: f->lfItalic = static_cast<std::uint8_t>(n); break;
    case 54: f->lfUnderline = static_cast<std::uint8_t>(n); break;
    case 55: f->lfStrikeOut = static_cast<std::uint8_t>(n); break;
    case 56: f->lfCharSet = static_cast<std::uint8_t>(n); break;
    case 57:
      if (n == 0 || n == 1) {
        f->lfPitchAndFamily |= 3;
      } else if (n == 2) {
        f->lfPitchAndFamily |= 2;
      }
      break;
    case 58:
      if (n >= 1 && n <= 5) f->lfPitchAndFamily |= static_cast<std::uint8_t>(n << 4);
      break;
    case 59:
      if (v.text.size() > 31) return false;
      std::memset(f->lfFaceName, 0, sizeof f->lfFaceName);
      std::memcpy(f->lfFaceName, v.text.data(), v.text.size() * sizeof(char16_t));
      break;
    default: return false;
  }
  return true;
}

struct StyleName {
  const char* name;
  std::int32_t style, processing;
};
constexpr StyleName kStyles[] = {
    {"tabular", 1, 0}, {"grid", 1, 1},   {"spreadsheet", 1, 1}, {"query", 1, 1},     {"form", 2, 0},
    {"label", 3, 2},   {"graph", 4, 3},  {"crosstab", 5, 4},    {"group", 6, 0},     {"nested", 7, 5},
    {"ole", 8, 6},     {"richtext", 9, 7}, {"tree", 6, 8},      {"gridtree", 6, 9},
};

bool apply_style_type(RPSyntaxGenContext* g, const std::u16string& name) {
  const StyleName* s = nullptr;
  for (const StyleName& e : kStyles) {
    if (same(name.c_str(), e.name)) s = &e;
  }
  if (!s) return false;
  const std::string n = s->name;
  const bool always = n == "tabular" || n == "grid" || n == "spreadsheet" || n == "query" || n == "richtext";
  if (!always && g->style == s->style) return true;
  g->style = s->style;
  g->processing = s->processing;
  if (n == "grid" || n == "spreadsheet" || n == "query") {
    g->leftMargin = g->hSpread = rpSynPixelsToUnitsX(g, 3);
    g->headerTop = g->headerBottom = g->detailTop = g->detailBottom = rpSynPixelsToUnitsY(g, 2);
    if (n == "query") g->queryMode = 1;
  }
  if (n == "form" || n == "label") {
    g->textAlignment = 1;
    g->columnBackMode = g->textBackMode = 0;
    g->columnBackColor = g->textBackColor = 1073741824;
    g->hSpread = rpSynPixelsToUnitsX(g, 6);
    if (n == "form") {
      g->columnBorder = 1;
      g->editFocusRect = 0;
    } else {
      g->columnBorder = 0;
      g->units = 2;
      max_column_width(g);
    }
  }
  if (n == "tabular") g->editFocusRect = 1;
  return true;
}

bool parse_rowpane(Parser& p) {
  RPSyntaxGenContext* g = p.g;
  std::int32_t color = g->color, units = g->units, processing = g->processing, timer = g->timerInterval,
               rows = g->rowsPerDetail, resize = g->rowResize;
  std::int32_t rt[13] = {};
  rt[9] = 1;
  std::int32_t rtBack = 0, rtField = 0;
  std::u16string rtFile;
  const bool ok = p.pairs(kRowpane, [&](const Keyword& k, const Value& v) {
    const std::int32_t n = v.number;
    if (k.id >= 100) {
      rt[k.id - 100] = n;
      return true;
    }
    switch (k.id) {
      case 0: break;
      case 1: color = n; break;
      case 2: processing = n; break;
      case 3: rows = n; break;
      case 4:
        if (n < 0 || n > 3) return false;
        units = n;
        break;
      case 5: timer = n; break;
      case 6: resize = n; break;
      case 7: g->messageTitle = copy(g, v.text); break;
      case 8: g->printMargin[0] = n; break;
      case 9: g->printMargin[1] = n; break;
      case 10: g->printMargin[2] = n; break;
      case 11: g->printMargin[3] = n; break;
      case 12: g->previewButtons = n; break;
      case 13: g->xtDynamic = n; break;
      case 14: g->labelName = copy(g, v.text); break;
      case 15: g->labelWidth = n; break;
      case 16: g->labelHeight = n; break;
      case 17: g->labelRows = n; break;
      case 18: g->labelRowsSpacing = n; break;
      case 19: g->labelColumns = n; break;
      case 20: g->labelColumnsSpacing = n; break;
      case 21: g->labelTopDown = n; break;
      case 22: g->labelSheet = n; break;
      case 23:
        if (same(v.text.c_str(), "oval") || same(v.text.c_str(), "ellipse")) {
          g->labelShape = u"oval";
        } else if (same(v.text.c_str(), "rectangle")) {
          g->labelShape = u"rectangle";
        } else if (same(v.text.c_str(), "roundrectangle")) {
          g->labelShape = u"roundrectangle";
        }
        break;
      case 24: g->labelEllipseHeight = n; break;
      case 25: g->labelEllipseWidth = n; break;
      case 26: rtBack = n; break;
      case 27: rtField = n; break;
      case 28: rtFile = v.text; break;
      default: return false;
    }
    return true;
  });
  if (!ok) return false;
  g->color = color;
  g->units = units;
  g->processing = processing;
  g->timerInterval = timer;
  g->rowsPerDetail = rows;
  g->rowResize = resize;
  max_column_width(g);
  if (g->processing == 7) {
    std::memcpy(g->rt, rt, sizeof rt);
    g->rtBackColor = rtBack;
    g->rtInputFieldBackColor = rtField;
    g->rtInitialFile = rtFile.empty() ? nullptr : copy(g, rtFile);
  }
  return true;
}

bool parse_group(Parser& p, bool column) {
  RPSyntaxGenContext* g = p.g;
  RPSynFont* f = column ? &g->columnFont : &g->textFont;
  bool started = false;
  kvp::gdi::LogFont font{};
  auto apply = [&](const Keyword& k, const Value& v) {
    if (k.id >= 50) return apply_font(g, &font, &started, k, v);
    const std::int32_t n = v.number;
    switch (k.id) {
      case 1: (column ? g->columnBorder : g->textBorder) = n; break;
      case 2: (column ? g->columnColor : g->textColor) = n; break;
      case 3: (column ? g->columnBackColor : g->textBackColor) = n; break;
      case 4: (column ? g->columnBackMode : g->textBackMode) = n; break;
      case 5: g->editAutoSelect = n; break;
      case 6: g->editAutoHScroll = n; break;
      case 7: g->editAutoVScroll = n; break;
      case 8: g->editFocusRect = n; break;
      case 9: g->textAlignment = n; break;
      default: return false;
    }
    return true;
  };
  if (!(column ? p.pairs(kColumn, apply) : p.pairs(kText, apply))) return false;
  if (started) f->font = font;
  return true;
}

bool parse_style(Parser& p) {
  RPSyntaxGenContext* g = p.g;
  return p.pairs(kStyle, [&](const Keyword& k, const Value& v) {
    const std::int32_t n = v.number;
    switch (k.id) {
      case 1: return apply_style_type(g, v.text);
      case 2:
        g->reportOnly = n;
        if (n) g->editAutoHScroll = 0;
        break;
      case 3: g->qualifyNames = n; break;
      case 4: g->hSpread = n, g->hSpreadSet = 1; break;
      case 5: g->vSpread = n, g->vSpreadSet = 1; break;
      case 6: g->vSize = n, g->vSizeSet = 1; break;
      case 7: g->leftMargin = n, g->leftMarginSet = 1; break;
      case 8: g->headerTop = n, g->headerTopSet = 1; break;
      case 9: g->headerBottom = n, g->headerBottomSet = 1; break;
      case 10: g->detailTop = n, g->detailTopSet = 1; break;
      case 11: g->detailBottom = n, g->detailBottomSet = 1; break;
      case 12: g->headers = n; break;
      default: return false;
    }
    return true;
  });
}

bool parse_crosstab(Parser& p) {
  RPSyntaxGenContext* g = p.g;
  return p.pairs(kCrosstab, [&](const Keyword& k, const Value& v) {
    switch (k.id) {
      case 1: if (v.isString) g->xtColumns = copy(g, v.text); break;
      case 2: if (v.isString) g->xtRows = copy(g, v.text); break;
      case 3: if (v.isString) g->xtValues = copy(g, v.text); break;
      case 4: if (v.isString) g->xtSourceNames = copy(g, v.text); break;
      case 5: g->xtOnly = v.number; break;
      case 6: g->xtNumRows = v.number; break;
      case 7: g->xtNumValues = v.number; break;
      case 8: g->xtNumColumns = v.number; break;
      case 9: {
        // names, each ended by a zero, in NUMVALUES x 20 units; names that do
        // not fit make the string not valid
        if (g->xtNumValues <= 0 || g->xtNumValues > 0x7FFF) return v.texts.empty();
        const std::uint32_t room = static_cast<std::uint32_t>(g->xtNumValues) * 20;
        std::uint32_t need = 0;
        for (const std::u16string& s : v.texts) need += static_cast<std::uint32_t>(s.size()) + 1;
        if (need > room) return false;
        auto* block = static_cast<char16_t*>(kvstg_alc(g->storage, room * 2, g->pool));
        if (!block) return false;
        std::memset(block, 0, room * 2);
        char16_t* at = block;
        for (const std::u16string& s : v.texts) {
          std::memcpy(at, s.data(), s.size() * 2);
          at += s.size() + 1;
        }
        g->xtComputations = block;
        break;
      }
      default: return false;
    }
    return true;
  });
}

bool parse_group_columns(Parser& p) {
  RPSyntaxGenContext* g = p.g;
  for (;;) {
    if (sh_token* n = p.take(SHTOKEN_INTEGER)) {
      std::int32_t v = 0;
      for (const char16_t* c = n->text; *c && v < 100000; ++c) v = v * 10 + (*c - u'0');
      p.drop(n);
      if (g->groupCount >= static_cast<std::int32_t>(std::size(g->groupColumns))) return false;
      g->groupColumns[g->groupCount++] = static_cast<std::int16_t>(v);
      continue;
    }
    std::u16string w;
    if (!p.word(&w)) return true;
    if (same(w.c_str(), "newpage")) {
      g->groupNewPage = 1;
    } else if (same(w.c_str(), "resetpagecount")) {
      g->groupResetPageCount = 1;
    } else {
      return false;
    }
  }
}

bool parse_all(Parser& p) {
  for (;;) {
    std::u16string group;
    if (!p.word(&group)) return shtokenCheck(p.t, SHTOKEN_END) != 0;
    if (!shtokenCheck(p.t, SHTOKEN_LPAREN)) return false;
    bool ok;
    if (same(group.c_str(), "rowpane")) {
      ok = parse_rowpane(p);
    } else if (same(group.c_str(), "style")) {
      ok = parse_style(p);
    } else if (same(group.c_str(), "column")) {
      ok = parse_group(p, true);
    } else if (same(group.c_str(), "text")) {
      ok = parse_group(p, false);
    } else if (same(group.c_str(), "htmltable")) {
      ok = p.pairs(kHtml, [&](const Keyword& k, const Value& v) {
        RPSyntaxGenContext* g = p.g;
        switch (k.id) {
          case 1: g->htmlBorder = v.number; break;
          case 2: g->htmlCellPadding = v.number; break;
          case 3: g->htmlCellSpacing = v.number; break;
          case 4: g->htmlGenerateCss = v.number; break;
          case 5: g->htmlNoWrap = v.number; break;
          default: return false;
        }
        return true;
      });
    } else if (same(group.c_str(), "crosstab")) {
      ok = parse_crosstab(p);
    } else if (same(group.c_str(), "group")) {
      ok = parse_group_columns(p);
    } else if (same(group.c_str(), "title")) {
      std::u16string title;
      ok = p.string(&title);
      if (ok) p.g->title = copy(p.g, title);
    } else {
      return false;
    }
    if (!ok || !shtokenCheck(p.t, SHTOKEN_RPAREN)) return false;
  }
}

void finish_options(RPSyntaxGenContext* g) {
  if (g->style == 6 && g->groupCount == 0) g->style = 1;
  if (g->processing == 8 || g->processing == 9) {
    g->treeConnectLines = g->treeLeafConnectLines = 1;
    g->treeNodeIcon = 0;
    g->treeIndent = 32;
    g->treeExpandLevel = 1;
  }
  const bool bordered = g->style == 1 && g->processing == 0 && (g->columnBorder || g->textBorder);
  if (bordered || (g->style == 6 && g->processing != 9)) {
    if (!g->hSpreadSet) g->hSpread = rpSynPixelsToUnitsX(g, 4);
    if (!g->leftMarginSet) g->leftMargin = g->hSpread;
    const std::int32_t four = rpSynPixelsToUnitsY(g, 4);
    if (!g->headerTopSet) g->headerTop = four;
    if (!g->headerBottomSet) g->headerBottom = four;
    if (!g->detailTopSet) g->detailTop = four;
    if (!g->detailBottomSet) g->detailBottom = four;
  } else if (g->style == 2) {
    if (!g->leftMarginSet) g->leftMargin = rpSynPixelsToUnitsX(g, 8);
    if (!g->hSpreadSet) g->hSpread = rpSynPixelsToUnitsX(g, 8);
  }
  if (!g->printMargin[0]) g->printMargin[0] = rpSynPixelsToUnitsX(g, g->dpiX / 4);
  if (!g->printMargin[1]) g->printMargin[1] = rpSynPixelsToUnitsX(g, g->dpiX / 4);
  if (!g->printMargin[2]) g->printMargin[2] = rpSynPixelsToUnitsY(g, g->dpiY / 4);
  if (!g->printMargin[3]) g->printMargin[3] = rpSynPixelsToUnitsY(g, g->dpiY / 4);
}

const char* yes(std::int32_t v) { return v ? "yes" : "no"; }

}  // namespace

RPSynScreenDC rpSynSetScreenDC(RPSynScreenDC provider) {
  RPSynScreenDC previous = g_screen;
  g_screen = provider ? provider : screen_dc;
  return previous;
}

std::int32_t rpSynUnitsToPixelsX(const RPSyntaxGenContext* g, std::int32_t v) {
  const std::int64_t x = v;
  switch (g->units) {
    case 1: return v;
    case 2: return static_cast<std::int32_t>((x * g->dpiX + 499) / 1000);
    case 3: return static_cast<std::int32_t>((x * g->dpiX + 1269) / 2540);
    default: return static_cast<std::int32_t>((7 * x * g->dpiX + sign_round(x, 1536)) / 3072);
  }
}

std::int32_t rpSynUnitsToPixelsY(const RPSyntaxGenContext* g, std::int32_t v) {
  const std::int64_t y = v;
  switch (g->units) {
    case 1: return v;
    case 2: return static_cast<std::int32_t>((y * g->dpiY + 499) / 1000);
    case 3: return static_cast<std::int32_t>((y * g->dpiY + 1269) / 2540);
    default: return static_cast<std::int32_t>((y * g->dpiY + sign_round(y, 192)) / 384);
  }
}

std::int32_t rpSynPixelsToUnitsX(const RPSyntaxGenContext* g, std::int32_t v) {
  const std::int64_t x = v;
  const std::int64_t dpi = g->dpiX > 0 ? g->dpiX : 96;
  switch (g->units) {
    case 1: return v;
    case 2: return static_cast<std::int32_t>(x * 1000 / dpi);
    case 3: return static_cast<std::int32_t>(x * 2540 / dpi);
    default: return static_cast<std::int32_t>((6144 * x + sign_round(x, 7 * dpi)) / (14 * dpi));
  }
}

std::int32_t rpSynPixelsToUnitsY(const RPSyntaxGenContext* g, std::int32_t v) {
  const std::int64_t y = v;
  const std::int64_t dpi = g->dpiY > 0 ? g->dpiY : 96;
  switch (g->units) {
    case 1: return v;
    case 2: return static_cast<std::int32_t>(y * 1000 / dpi);
    case 3: return static_cast<std::int32_t>(y * 2540 / dpi);
    default: return static_cast<std::int32_t>((768 * y + sign_round(y, dpi)) / (2 * dpi));
  }
}

RPSyntaxGenContext* rpSynBeginContext(kvstg_context* storage, kvstg_pool* resultPool, RPSyntaxDesc* desc,
                                      const char16_t* retrieve, const RPSyntaxArgList* args, const char16_t* options,
                                      char16_t* error) {
  if (error) error[0] = 0;
  if (!storage) return nullptr;
  kvstg_pool* pool = kvstg_new_pool(storage);
  if (!pool) return nullptr;
  kvstg_set_pool_name(storage, pool, u"rpSyntaxFromDesc");
  auto* g = static_cast<RPSyntaxGenContext*>(kvstg_alc(storage, sizeof(RPSyntaxGenContext), pool));
  if (!g) {
    kvstg_free_pool(storage, pool);
    return nullptr;
  }
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  g->storage = storage;
  g->resultPool = resultPool;
  g->pool = pool;
  g->error = error;
  g->args = args && args->used ? args : nullptr;
  g->retrieve = retrieve;
  g->desc = desc;
  if (desc && desc->templ) {
    const std::intptr_t* e = desc->templ->entries;
    g->templText = RPSynTemplateSet{reinterpret_cast<const RPSynTemplateFont*>(e[2]),
                                    reinterpret_cast<const RPSynTemplateBackground*>(e[3]),
                                    reinterpret_cast<const char16_t*>(e[4]), reinterpret_cast<const char16_t*>(e[5]),
                                    e[6]};
    g->templColumn = RPSynTemplateSet{reinterpret_cast<const RPSynTemplateFont*>(e[7]),
                                      reinterpret_cast<const RPSynTemplateBackground*>(e[8]),
                                      reinterpret_cast<const char16_t*>(e[9]),
                                      reinterpret_cast<const char16_t*>(e[11]), e[10]};
  }
  const RPInstance* report = rpSynTemplateReport(g);
  if (report) g->units = report->units;
  if (options) {
    const std::u16string o(options);
    const std::size_t at = o.find(u"units=");
    if (at != std::u16string::npos && at + 6 < o.size() && o[at + 6] >= u'0' && o[at + 6] <= u'9') {
      g->units = o[at + 6] - u'0';
    }
  }
  g->dc = g_screen();
  if (g->dc) {
    kvp::gdi::TextMetric tm{};
    kvp::gdi::get_text_metrics(g->dc, &tm);
    g->screenHeight = tm.tmHeight;
    g->screenAverageWidth = tm.tmAveCharWidth;
    g->dpiX = kvp::gdi::get_device_caps(g->dc, kvp::LOGPIXELSX);
    g->dpiY = kvp::gdi::get_device_caps(g->dc, kvp::LOGPIXELSY);
  }
  if (!g->dc || g->dpiX <= 0 || g->dpiY <= 0) {
    g->screenHeight = 10;
    g->screenAverageWidth = 16;
    g->dpiX = g->dpiY = 96;
  }
  g->screenWidth = kvp::gdi::get_system_metrics(kvp::SM_CXSCREEN);
  if (g->screenWidth <= 0) g->screenWidth = 1024;
  set_defaults(g);
  if (report) g->color = report->back.color;
  return g;
}

void rpSynEndContext(RPSyntaxGenContext* g) {
  if (!g) return;
  if (g->dc) kvp::gdi::release_dc(nullptr, g->dc);
  kvstg_context* storage = g->storage;
  kvstg_free_pool(storage, g->pool);
}

std::int32_t rpSynParseStyleOptions(RPSyntaxGenContext* g, const char16_t* options) {
  bool ok = true;
  if (options && options[0]) {
    sh_tokenizer* t = shtokenInit(g->storage, g->pool, options);
    if (!t) {
      ok = false;
    } else {
      Parser p{g, t};
      ok = parse_all(p);
      shtokenEnd(t);
    }
  }
  if (!ok) {
    report_message(g, 98, options);
    return 0;
  }
  finish_options(g);
  return 1;
}

void rpSynFinishStyleOptions(RPSyntaxGenContext* g) { finish_options(g); }

void rpSynAppend(RPSyntaxGenContext* g, const char16_t* text) {
  if (!rpBufAppend(g->storage, g->resultPool, &g->text, &g->capacity, &g->length, text)) g->failed = 1;
}

void rpSynAppendAscii(RPSyntaxGenContext* g, const char* text) {
  char16_t wide[2048];
  std::size_t n = 0;
  for (; text[n] && n + 1 < std::size(wide); ++n) wide[n] = static_cast<unsigned char>(text[n]);
  wide[n] = 0;
  rpSynAppend(g, wide);
}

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
}  // namespace

std::int32_t rpSynWriteReportHeader(RPSyntaxGenContext* g) {
  appendf(g, "release %d;%s", 12, "\r\n");
  appendf(g,
          "rowpane(units=%d timer_interval=%d color=%d processing=%d print.margin.bottom=%d print.margin.left=%d "
          "print.margin.right=%d print.margin.top=%d print.preview.buttons=%s ",
          g->units, g->timerInterval, g->color, g->processing, g->printMargin[3], g->printMargin[0],
          g->printMargin[1], g->printMargin[2], yes(g->previewButtons));
  if (g->processing == 8 || g->processing == 9) rpSynAppendAscii(g, " hidegrayline=yes ");
  if (g->messageTitle) {
    rpSynAppendAscii(g, " message.title=\"");
    rpSynAppendEscaped(g, g->messageTitle);
    rpSynAppendAscii(g, "\"");
  }
  if (g->rowResize > 0) appendf(g, " row.resize=%d ", g->rowResize);
  if (g->style == 4 || g->style == 8) rpSynAppendAscii(g, " print.orientation=1 ");
  if (g->processing == 2) {
    std::string shape = "roundrectangle";
    if (g->labelShape) {
      shape.clear();
      for (const char16_t* c = g->labelShape; *c; ++c) shape += static_cast<char>(*c);
    }
    appendf(g,
            " label.columns=%d label.columns.spacing=%d label.ellipse_height=%d label.ellipse_width=%d "
            "label.height=%d label.rows=%d label.rows.spacing=%d label.shape=%s label.sheet=%s label.topdown=%s "
            "label.width=%d",
            g->labelColumns ? g->labelColumns : 1, g->labelColumnsSpacing, g->labelEllipseHeight,
            g->labelEllipseWidth, g->labelHeight, g->labelRows ? g->labelRows : 1, g->labelRowsSpacing,
            shape.c_str(), yes(g->labelSheet), yes(g->labelTopDown), g->labelWidth);
    rpSynAppendAscii(g, " label.name=\"");
    if (g->labelName) {
      rpSynAppendEscaped(g, g->labelName);
    } else {
      rpSynAppendAscii(g, " ");
    }
    rpSynAppendAscii(g, "\")");
  } else if (g->xtDynamic && g->processing == 4) {
    rpSynAppendAscii(g, " crosstab.dynamic= yes)");
  } else if (g->rowsPerDetail != 1) {
    appendf(g, " rows_per_detail=%d)", g->rowsPerDetail);
  } else if (g->processing == 7) {
    const std::int32_t* r = g->rt;
    appendf(g,
            " richtext.headerfooter=%s richtext.wordwrap=%s richtext.popmenu=%s richtext.displayonly=%s "
            "richtext.rulerbar=%s richtext.tabbar=%s richtext.toolbar=%s richtext.pictureframe=%s "
            "richtext.inputfieldnamesvisible=%s richtext.inputfieldsvisible=%s richtext.tabsvisible=%s "
            "richtext.returnsvisible=%s richtext.spacesvisible=%s richtext.inputfieldbackcolor=%d "
            "richtext.backcolor=%d richtext.initialfile=",
            yes(r[0]), yes(r[1]), yes(r[2]), yes(r[3]), yes(r[4]), yes(r[5]), yes(r[6]), yes(r[7]), yes(r[8]),
            yes(r[9]), yes(r[10]), yes(r[11]), yes(r[12]), g->rtInputFieldBackColor, g->rtBackColor);
    rpSynAppendAscii(g, "\"");
    if (g->rtInitialFile) rpSynAppendEscaped(g, g->rtInitialFile);
    rpSynAppendAscii(g, "\")");
  } else {
    rpSynAppendAscii(g, ")");
  }
  return 1;
}

std::int32_t rpSynWriteHtmlTable(RPSyntaxGenContext* g) {
  appendf(g, "\r\nhtmltable(border=\"%d\" cellpadding=\"%d\" cellspacing=\"%d\" generatecss=\"%s\" nowrap=\"%s\")",
          g->htmlBorder, g->htmlCellPadding, g->htmlCellSpacing, yes(g->htmlGenerateCss), yes(g->htmlNoWrap));
  return 1;
}

char16_t* rpSyntaxFromDesc(kvstg_context* storage, kvstg_pool* pool, RPSyntaxDesc* desc, const char16_t* retrieve,
                           const RPSyntaxArgList* args, const char16_t* options, char16_t* error) {
  RPSyntaxGenContext* g = rpSynBeginContext(storage, pool, desc, retrieve, args, options, error);
  if (!g) return nullptr;
  std::int32_t ok = rpSynParseStyleOptions(g, options);
  if (ok) ok = rpSynWriteReportHeader(g);
  if (ok) {
    switch (g->style) {
      case 1: ok = rpSynLayoutTabular(g); break;
      case 2:
      case 7: ok = rpSynLayoutForm(g); break;
      case 4: ok = rpSynLayoutGraph(g); break;
      case 5: ok = rpSynLayoutCrosstab(g); break;
      case 6: ok = g->processing == 8 || g->processing == 9 ? rpSynLayoutTree(g) : rpSynLayoutGroup(g); break;
      case 8: ok = rpSynLayoutOle(g); break;
      case 9: ok = rpSynLayoutRichText(g); break;
      default: ok = rpSynLayoutLabel(g); break;
    }
  }
  if (ok) ok = rpSynWriteHtmlTable(g);
  if (ok && g->failed) ok = 0;
  char16_t* text = g->text;
  if (!ok && text) {
    kvstg_fee(storage, text);
    text = nullptr;
  }
  rpSynEndContext(g);
  return text;
}

const RPInstance* rpSynTemplateReport(const RPSyntaxGenContext* g) {
  if (!g->desc || !g->desc->templ) return nullptr;
  return reinterpret_cast<const RPInstance*>(g->desc->templ->entries[0]);
}
