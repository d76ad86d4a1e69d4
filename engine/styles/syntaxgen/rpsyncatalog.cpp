// Builders for columns that the database catalog describes: their edit
// styles, value lists and validation rules.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/containers/shhash.h"
#include "base/dbi/dbi.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/source/rpgenname.h"
#include "engine/definition/rpbuf.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

bool bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

void ascii(RPSyntaxGenContext* g, const char* text) { rpSynAppendAscii(g, text); }

void number(RPSyntaxGenContext* g, const char* format, long long value) {
  char line[64];
  std::snprintf(line, sizeof line, format, value);
  rpSynAppendAscii(g, line);
}

void quoted(RPSyntaxGenContext* g, const char* name, const char16_t* text) {
  rpSynAppendAscii(g, name);
  rpSynAppendAscii(g, "\"");
  rpSynAppendEscaped(g, text ? text : u"");
  rpSynAppendAscii(g, "\" ");
}

void flag(RPSyntaxGenContext* g, bool on, const char* text) {
  if (on) ascii(g, text);
}

// The parts of a check-box text: a leading "/" skipped, the text up to a
// tab, then the parts between single "/" ("//" stands for one "/").
struct CheckBoxParts {
  std::u16string text;
  std::vector<std::u16string> values;
  bool hasText = false;
};

CheckBoxParts check_box_parts(const char16_t* source) {
  CheckBoxParts parts;
  if (!source) return parts;
  std::u16string all(source);
  if (!all.empty() && all[0] == u'/') all.erase(0, 1);
  const std::size_t tab = all.find(u'\t');
  std::u16string rest = all;
  if (tab != std::u16string::npos) {
    parts.text = all.substr(0, tab);
    rest = all.substr(tab + 1);
  }
  parts.hasText = true;
  std::u16string part;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == u'/') {
      if (i + 1 < rest.size() && rest[i + 1] == u'/') {
        part += u'/';
        ++i;
        continue;
      }
      parts.values.push_back(part);
      part.clear();
      continue;
    }
    part += rest[i];
  }
  if (!part.empty()) parts.values.push_back(part);
  return parts;
}

enum Kind : std::uint32_t {
  kEdit = 0x01, kDropDownList = 0x02, kCheckBox = 0x04, kRadio = 0x08,
  kDropDownReport = 0x10, kEditMask = 0x20, kInkEdit = 0x40, kRichEdit = 0x80,
};

// The kind a style is written as: the first bit set in the writing order.
std::uint32_t kind_of(std::uint32_t kinds) {
  for (std::uint32_t k : {kEdit, kInkEdit, kRichEdit, kDropDownList, kCheckBox, kDropDownReport, kRadio, kEditMask})
    if (kinds & k) return k;
  return 0;
}

const KvDbEditStyle* fetch(RPSyntaxGenContext* g, const char16_t* name) {
  if (!g->transaction || !name || !*name) return nullptr;
  KvDbEditStyle* style = nullptr;
  if (DBI_EditStyleInfo(g->transaction, &style, name) != 0) return nullptr;
  return style;
}

// A validation rule or message copied with its placeholders (an at sign
// and a name) replaced by the conversion, and its quotes escaped.
void copy_rule(RPSyntaxGenContext* g, const char16_t* rule, const char* conversion) {
  enum { Normal, Single, Double } state = Normal;
  std::u16string out;
  auto is_name = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
  };
  auto is_letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  for (const char16_t* p = rule; *p; ++p) {
    const char16_t c = *p;
    if (state == Normal) {
      if (c == u'@' && is_letter(p[1])) {
        while (is_name(p[1])) ++p;
        for (const char* k = conversion; *k; ++k) out += static_cast<char16_t>(*k);
        continue;
      }
      if (c == u'\'' || c == u'"') {
        out += u'~';
        out += c;
        state = c == u'\'' ? Single : Double;
        continue;
      }
      if (c == u'~' && (p[1] == u'\'' || p[1] == u'"')) {
        out += u"~~~";
        out += p[1];
        ++p;
        continue;
      }
      out += c;
      continue;
    }
    const char16_t own = state == Single ? u'\'' : u'"';
    if (c == u'~' && p[1] == own) {
      out += u"~~~";
      out += own;
      ++p;
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'~') out += u'~';
    out += c;
    if (c == own) state = Normal;
  }
  rpSynAppend(g, out.c_str());
}

// The conversion of the placeholder by the column's database type; none for
// a type without one.
const char* conversion_of(std::int32_t type) {
  switch (type) {
    case 1: case 2: case 14: return " gettext() ";
    case 3: case 4: case 5: case 6: case 11: case 16: case 17: case 19: case 20: case 21: case 22: case 23: case 25:
      return " real(gettext()) ";
    case 7: return " date(gettext()) ";
    case 8: return " time(gettext()) ";
    case 9: return " datetime(gettext()) ";
    default: return nullptr;
  }
}

}  // namespace

std::int32_t rpSynWriteEditStyle(RPSyntaxGenContext* g, const char16_t* name) {
  const KvDbEditStyle* style = fetch(g, name);
  return style ? rpSynWriteEditStyleOf(g, name, style) : 0;
}

namespace {

// The edit-style texts of a catalog style (named; query mode applies) or of
// a template column (templ: no name, no query-mode rules, focus rectangle
// and auto-select off, fewer texts for ink edits, drop-down reports and
// edit masks in the template's order, nothing for check boxes and rich
// edits).
std::int32_t write_edit_style(RPSyntaxGenContext* g, const char16_t* name, const KvDbEditStyle* s, bool templ) {
  if (!g || !s) return 0;
  const bool query = !templ && g->queryMode != 0;
  const std::uint32_t w = s->style;
  if (!templ) quoted(g, "edit.name=", name);
  if (!templ && s->accelerator != 0 && s->accelerator != u' ') {
    const char16_t a[2] = {static_cast<char16_t>(s->accelerator), 0};
    ascii(g, s->accelerator == u'"' ? "accelerator='" : "accelerator=\"");
    rpSynAppend(g, a);
    ascii(g, s->accelerator == u'"' ? "' " : "\" ");
  }
  std::uint32_t kinds = w & 0xFF;
  bool upper = false, lower = false;
  if (query) {
    const bool codes = s->codeTable && *s->codeTable;
    if ((kinds & kEdit) && codes) {
      upper = bit(w, 31);
      lower = !upper && bit(w, 30);
      kinds = kDropDownList;
    } else if (kinds & (kEditMask | kCheckBox)) {
      kinds = codes ? kDropDownList : kEdit;
    }
  }
  const std::int32_t limit = query ? 0 : s->limit;
  const bool focus = !templ && s->focusRectangle != 0;
  std::uint32_t kind = kind_of(kinds);
  if (templ && kind == kRichEdit) kind = kind_of(kinds & ~kRichEdit);
  switch (kind) {
    case kEdit:
      number(g, "edit.limit=%lld ", limit);
      ascii(g, bit(w, 31) ? "edit.case=upper " : bit(w, 30) ? "edit.case=lower " : "edit.case=any ");
      if (s->format && *s->format) quoted(g, "edit.format=", s->format);
      flag(g, !focus, "edit.focusrectangle=no ");
      ascii(g, !templ && bit(w, 29) ? "edit.autoselect=yes " : "edit.autoselect=no ");
      flag(g, !query && bit(w, 28), "edit.password=yes ");
      flag(g, !query && bit(w, 19), "edit.required=yes ");
      flag(g, bit(w, 20), "edit.nilisnull=yes ");
      flag(g, query || bit(w, 27), "edit.autohscroll=yes ");
      flag(g, bit(w, 26), "edit.autovscroll=yes ");
      flag(g, bit(w, 25), "edit.hscrollbar=yes ");
      flag(g, bit(w, 24), "edit.vscrollbar=yes ");
      flag(g, !query && bit(w, 21), "edit.displayonly=yes ");
      flag(g, !query && bit(w, 23), "edit.codetable=yes ");
      flag(g, !query && bit(w, 22), "edit.validatecode=yes ");
      break;
    case kInkEdit:
      number(g, "inkedit.limit=%lld ", limit);
      flag(g, !focus, "inkedit.focusrectangle=no ");
      ascii(g, !templ && bit(w, 29) ? "inkedit.autoselect=yes " : "inkedit.autoselect=no ");
      flag(g, !query && bit(w, 19), "inkedit.required=yes ");
      flag(g, bit(w, 20), "inkedit.nilisnull=yes ");
      flag(g, bit(w, 25), "inkedit.hscrollbar=yes ");
      flag(g, bit(w, 24), "inkedit.vscrollbar=yes ");
      flag(g, !query && bit(w, 21), "inkedit.displayonly=yes ");
      if (templ) break;
      flag(g, !bit(s->inkEditFlags, 1), "inkedit.insertastext=no ");
      flag(g, bit(s->inkEditFlags, 2), "inkedit.usemouseforinput=yes ");
      if (s->factoid && *s->factoid) quoted(g, "inkedit.factoid=", s->factoid);
      number(g, "inkedit.inkmode=%lld ", s->inkMode);
      number(g, "inkedit.recognitiontimer=%lld ", s->recognitionTimer);
      flag(g, !bit(s->inkFlags, 0), "ink.antialiased=no ");
      flag(g, bit(s->inkFlags, 1), "ink.fittocurve=yes ");
      flag(g, bit(s->inkFlags, 2), "ink.ignorepressure=yes ");
      number(g, "ink.pentip=%lld ", s->penTip);
      number(g, "ink.transparency=%lld ", s->transparency);
      number(g, "ink.rasteroperation=%lld ", s->rasterOperation);
      number(g, "ink.color=%lld ", s->inkColor);
      number(g, "ink.height=%lld ", s->inkHeight);
      number(g, "ink.width=%lld ", s->inkWidth);
      break;
    case kRichEdit:
      number(g, "richedit.limit=%lld ", limit);
      flag(g, s->focusRectangle == 0, "richedit.focusrectangle=no ");
      flag(g, !bit(w, 31), "richedit.autoselect=no ");
      flag(g, !query && (bit(w, 24) || bit(w, 19)), "richedit.required=yes ");
      flag(g, bit(w, 25), "richedit.nilisnull=yes ");
      flag(g, bit(w, 28), "richedit.hscrollbar=yes ");
      flag(g, bit(w, 27), "richedit.vscrollbar=yes ");
      flag(g, !query && bit(w, 26), "richedit.displayonly=yes ");
      flag(g, query || bit(w, 30), "richedit.autohscroll=yes ");
      flag(g, bit(w, 29), "richedit.autovscroll=yes ");
      break;
    case kDropDownList: {
      number(g, "ddlb.limit=%lld ", limit);
      flag(g, bit(w, 31), "ddlb.sorted=yes ");
      ascii(g, bit(w, 30) || query ? "ddlb.allowedit=yes " : "ddlb.allowedit=no ");
      // A query-mode edit turned list keeps the edit's case.
      const bool up = (w & 0xFF & kEdit) && query ? upper : bit(w, 25);
      const bool down = (w & 0xFF & kEdit) && query ? lower : !up && bit(w, 24);
      ascii(g, up ? "ddlb.case=upper " : down ? "ddlb.case=lower " : "ddlb.case=any ");
      flag(g, !query && bit(w, 22), "ddlb.required=yes ");
      flag(g, bit(w, 23), "ddlb.nilisnull=yes ");
      flag(g, query || bit(w, 29), "ddlb.autohscroll=yes ");
      flag(g, bit(w, 28), "ddlb.vscrollbar=yes ");
      flag(g, !query && bit(w, 27), "ddlb.showlist=yes ");
      flag(g, !query && bit(w, 26), "ddlb.useasborder=yes ");
      break;
    }
    case kCheckBox: {
      if (templ) break;
      const CheckBoxParts parts = check_box_parts(s->codeTable);
      if (s->codeTable && *s->codeTable) {
        quoted(g, "checkbox.text=", parts.text.c_str());
        const char* names[] = {"checkbox.on=", "checkbox.off=", "checkbox.other="};
        for (std::size_t i = 0; i < parts.values.size() && i < 3; ++i) quoted(g, names[i], parts.values[i].c_str());
      } else {
        ascii(g, "checkbox.text=\" \" checkbox.on=\" \" checkbox.off=\" \" ");
      }
      flag(g, bit(w, 31), "checkbox.lefttext=yes ");
      ascii(g, bit(w, 28) ? "checkbox.scale=yes " : "checkbox.scale=no ");
      ascii(g, bit(w, 29) ? "checkbox.3d=yes " : "checkbox.3d=no ");
      break;
    }
    case kRadio:
      if (query) {
        ascii(g, "ddlb.limit=0 ddlb.allowedit=yes ddlb.case=any ddlb.autohscroll=yes ddlb.useasborder=no ");
        break;
      }
      number(g, "radiobuttons.columns=%lld ", s->limit);
      flag(g, bit(w, 31), "radiobuttons.lefttext=yes ");
      flag(g, !templ && bit(w, 30), "radiobuttons.3d=yes ");
      ascii(g, bit(w, 29) ? "radiobuttons.scale=yes " : "radiobuttons.scale=no ");
      if (templ) ascii(g, bit(w, 30) ? "radiobuttons.3d=yes " : "radiobuttons.3d=no ");
      break;
    case kDropDownReport:
      for (const auto& [label, text] : {std::pair{"ddrp.name=", s->report}, std::pair{"ddrp.displaycolumn=", s->displayColumn},
                                        std::pair{"ddrp.datacolumn=", s->dataColumn}}) {
        if (!text) continue;
        ascii(g, label);
        rpSynAppend(g, text);
        ascii(g, " ");
      }
      number(g, "ddrp.percentwidth=%lld ", s->percentWidth);
      if (!templ) number(g, "ddrp.lines=%lld ", s->lines);
      number(g, "ddrp.limit=%lld ", limit);
      ascii(g, bit(w, 31) || query ? "ddrp.allowedit=yes " : "ddrp.allowedit=no ");
      if (templ) ascii(g, bit(w, 21) ? "ddrp.useasborder=yes " : "ddrp.useasborder=no ");
      ascii(g, bit(w, 27) ? "ddrp.case=upper " : bit(w, 26) ? "ddrp.case=lower " : "ddrp.case=any ");
      flag(g, !query && bit(w, 22), "ddrp.required=yes ");
      flag(g, bit(w, 23), "ddrp.nilisnull=yes ");
      flag(g, bit(w, 30), "ddrp.autohscroll=yes ");
      if (templ) ascii(g, bit(w, 20) ? "ddrp.autoretrieve=yes " : "ddrp.autoretrieve=no ");
      flag(g, bit(w, 24), "ddrp.hsplitscroll=yes ");
      flag(g, bit(w, 25), "ddrp.hscrollbar=yes ");
      flag(g, bit(w, 29), "ddrp.vscrollbar=yes ");
      flag(g, !query && bit(w, 28), "ddrp.showlist=yes ");
      if (!templ) ascii(g, !query && bit(w, 21) ? "ddrp.useasborder=yes " : "ddrp.useasborder=no ");
      break;
    case kEditMask: {
      auto mask = [&] {
        if (s->format && *s->format) quoted(g, "editmask.mask=", s->format);
        else ascii(g, "editmask.mask=\" \" ");
      };
      if (!templ) {
        mask();
        flag(g, s->focusRectangle == 0, "editmask.focusrectangle=no ");
      }
      flag(g, templ && bit(w, 31), "editmask.required=yes ");
      flag(g, bit(w, 30), "editmask.autoskip=yes ");
      flag(g, !templ && bit(w, 29), "editmask.spin=yes ");
      flag(g, !query && bit(w, 28), "editmask.readonly=yes ");
      flag(g, bit(w, 27), "editmask.codetable=yes ");
      flag(g, templ && bit(w, 29), "editmask.spin=yes ");
      flag(g, !templ && !query && bit(w, 31), "editmask.required=yes ");
      flag(g, bit(w, 26), "editmask.useformat=yes ");
      flag(g, bit(w, 25), "editmask.ddcalendar=yes ");
      if (templ) mask();
      if (s->displayColumn && *s->displayColumn) quoted(g, "editmask.spinrange=", s->displayColumn);
      if (templ ? bit(w, 29) : s->limit != 0) number(g, "editmask.spinincr=%lld ", s->limit);
      if (templ) ascii(g, "editmask.focusrectangle=no ");
      break;
    }
    default: break;
  }
  return 1;
}

}  // namespace

std::int32_t rpSynWriteEditStyleOf(RPSyntaxGenContext* g, const char16_t* name, const KvDbEditStyle* s) {
  return write_edit_style(g, name, s, false);
}

std::int32_t rpSynWriteTemplateEditStyle(RPSyntaxGenContext* g, const KvDbEditStyle* s) {
  return write_edit_style(g, nullptr, s, true);
}

std::int32_t rpSynWriteCodeTableValues(RPSyntaxGenContext* g, const char16_t* name) {
  const KvDbEditStyle* style = fetch(g, name);
  return style ? rpSynWriteCodeTableValuesOf(g, style) : 0;
}

std::int32_t rpSynWriteCodeTableValuesOf(RPSyntaxGenContext* g, const KvDbEditStyle* s) {
  if (!g || !s) return 0;
  const std::uint32_t kinds = s->style & 0xFF;
  if (s->codeTable && *s->codeTable && (kinds & (kEdit | kDropDownList | kRadio | kEditMask | kInkEdit))) {
    ascii(g, " values=\"");
    rpSynAppendEscaped(g, s->codeTable);
    ascii(g, "\" ");
  } else if (g->queryMode && (kinds & kCheckBox)) {
    const CheckBoxParts parts = check_box_parts(s->codeTable);
    ascii(g, " values=\"");
    for (std::size_t i = 0; i < parts.values.size() && i < 3; ++i) {
      rpSynAppendEscaped(g, parts.values[i].c_str());
      ascii(g, "/");
    }
    ascii(g, "\" ");
  }
  return 1;
}

void rpSynWriteValidation(RPSyntaxGenContext* g, const KvDbColumnDesc* column) {
  if (!g || !column || !column->validation || !*column->validation) return;
  // A database type without a conversion has no placeholder to stand for:
  // the rule is taken as a text, so that the written attribute always closes.
  const char* conversion = conversion_of(column->type);
  ascii(g, " validation=\"");
  copy_rule(g, column->validation, conversion ? conversion : " gettext() ");
  ascii(g, "\"");
}

// ---------------------------------------------------------------- names and widths

namespace {

void* name_key(void* element) { return element; }

char16_t* pool_text(RPSyntaxGenContext* g, const std::u16string& text) {
  return kvstg_strdup(g->storage, text.c_str(), g->pool);
}

}  // namespace

void rpSynWriteObjectName(RPSyntaxGenContext* g, const KvDbColumnDesc* column, std::int32_t textFlag,
                          std::int32_t occurrence, std::int32_t columnNumber, std::int32_t force) {
  if (!g || !column) return;
  std::int32_t level = g->tableCount;
  if (g->qualifyNames && level < 2) level = 2;
  char16_t* base = rpGenTableName(g->storage, g->pool, textFlag, g->rowsPerDetail != 1 ? occurrence : -1,
                                  g->rowsPerDetail, column, level, 0, columnNumber);
  if (!base) return;
  if (!g->generatedNames) {
    g->generatedNames = shhash_new(rpHashTableSize(3 * (g->columnCount > 0 ? g->columnCount : 1)), name_key, 1, 0,
                                   g->storage, g->pool);
    if (!g->generatedNames) return;
  }
  const bool crosstab = g->processing == 4;
  char16_t* name = base;
  if (shhash_search(g->generatedNames, base)) {
    if (!force && !crosstab) return;
    // A text's name carries "_t" at its end; the unique name puts the
    // number before it.
    std::u16string stem(base);
    if (textFlag && stem.size() > 2 && stem.compare(stem.size() - 2, 2, u"_t") == 0) stem.resize(stem.size() - 2);
    name = rpUniqueName(g->storage, g->generatedNames, g->pool, stem.c_str(), textFlag);
    if (!name) {
      const std::string suffix = "_" + std::to_string(++g->nameCounter);
      name = pool_text(g, std::u16string(base) + std::u16string(suffix.begin(), suffix.end()));
      if (!name) return;
    }
    shhash_insert(g->generatedNames, name);
    if (crosstab) return;  // only reserved
  } else {
    shhash_insert(g->generatedNames, name);
  }
  ascii(g, " name=");
  rpSynAppend(g, name);
  ascii(g, " ");
}

std::int32_t rpSynCatalogColumnWidth(RPSyntaxGenContext* g, const KvDbColumnDesc* column) {
  if (!g || !column) return 0;
  std::int32_t width = 0;
  if (column->displayWidth > 0) {
    width = rpSynPixelsToUnitsX(g, g->screenAverageWidth * column->displayWidth * 2 / 64);
  } else {
    std::int32_t characters = column->length > 0 ? column->length : 8;
    switch (column->type) {
      case 3: case 4: case 5: case 6: case 7: case 11: case 16: case 17: case 19: case 20: case 21: case 22:
      case 23: case 25: characters = 12; break;
      case 8: characters = 10; break;
      case 9: characters = 22; break;
      default: break;
    }
    std::int32_t average = g->columnFont.averageWidth;
    if (column->type == 14 && (column->length == -2 || column->length == -3 || column->length == -4)) ++average;
    width = rpSynPixelsToUnitsX(g, characters * average);
    if (g->maxColumnWidth > 0 && width > g->maxColumnWidth) width = g->maxColumnWidth;
  }
  if (g->queryMode) width = std::max(width, rpSynPixelsToUnitsX(g, g->dpiX));
  return width;
}
