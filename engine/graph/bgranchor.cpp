// The expression anchor: the hidden one-row report whose columns receive
// the graph's values and whose computed fields hold the display
// expressions of the nine text parts.
#include "engine/graph/bgrgraph.h"

#include <string>
#include <vector>

#include "engine/graph/bgrseams.h"

namespace {

// Columns have fixed numbers 1 to 20, whatever kind of anchor is built. Where a column really
// stands in a given report is kept in anchorColumns.
constexpr std::int32_t kColumns = 20;
// Room for one escaped text with its end mark. Escapes count too, so a text with many quotation
// marks is refused sooner than its own length suggests.
constexpr std::int32_t kExpressionUnits = 8192;

// A text of the engine's string table.
std::u16string resource(BGROwner owner, std::uint32_t id) {
  BGRString s(owner);
  s.LoadResource(id);
  // The text is copied into the returned string while s still exists. A resource without text
  // gives an empty string, never a null pointer.
  return s.Text() ? s.Text() : u"";
}

// Types without a case of their own, text included, become char(255), so each column gets a type
// the syntax can name.
const char16_t* type_text(std::int32_t type) {
  switch (type) {
    case BGR_NUMBER: return u"number";
    case BGR_DATETIME: return u"datetime";
    case BGR_DATE: return u"date";
    case BGR_TIME: return u"time";
    default: return u"char(255)";
  }
}

// A text escaped for the syntax (tilde before tilde, quotation mark and
// backslash); false when it would not fit.
bool escaped(const char16_t* text, std::u16string* out) {
  // The text is escaped into a buffer of its own and appended afterwards, so a refused text leaves
  // what out already holds untouched.
  std::u16string buffer(kExpressionUnits, u'\0');
  if (bgrSyntaxEscape(text ? text : u"", buffer.data(), kExpressionUnits) != 0) return false;
  out->append(buffer.c_str());
  return true;
}

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool word_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Whether an expression names one of the columns (in any case), outside its
// text literals and other than as a function called.
bool names_any(const char16_t* expression, const std::vector<std::u16string>& columns) {
  if (!expression || columns.empty()) return false;
  for (const char16_t* p = expression; *p;) {
    // Literals are skipped whole. A tilde takes the next character with it, so in "a~"b" the
    // middle quotation mark does not end the literal. The test of p[1] keeps a tilde at the very
    // end from stepping over the end mark.
    if (*p == u'"' || *p == u'\'') {
      const char16_t quote = *p++;
      while (*p && *p != quote) p += p[0] == u'~' && p[1] ? 2 : 1;
      if (*p) ++p;
      continue;
    }
    if (!word_char(*p)) {
      ++p;
      continue;
    }
    // The whole run of word characters is compared, so percentofseries does not count as the
    // column series.
    std::u16string word;
    for (; word_char(*p); ++p) word += lower(*p);
    const char16_t* next = p;
    while (*next == u' ' || *next == u'\t') ++next;
    // In if(seriescount > 1, series, ...) the word if is passed over here as a function. p already
    // stands behind the word, so the scan goes on with the arguments.
    if (*next == u'(') continue;
    for (const std::u16string& c : columns)
      if (word == c) return true;
  }
  return false;
}

// The column is given by its fixed number and translated to its place in this anchor; one the kind
// leaves out is skipped silently. Callers make sure of the anchor first, and its single row is row
// 1.
void put(BGRGraph* g, std::int16_t column, double value) {
  const std::int16_t at = g->AnchorColumn(column);
  if (!at) return;
  BGRNumberValue v(g->Owner(), g->graphAttr, value);
  v.WriteItem(g->anchor, 1, at);
}

void put(BGRGraph* g, std::int16_t column, BGRValue* value) {
  const std::int16_t at = g->AnchorColumn(column);
  if (value && at) value->WriteItem(g->anchor, 1, at);
}

}  // namespace

// AnchorSyntax and CreateAnchor both ask this function, so the columns defined and the places
// counted agree. Kind 5, for example, has the eight common columns plus 5, 9, 14 and 19. Columns 7
// and 11 to 13 exist only in kinds 0, 7 and 9.
bool BGRGraph::AnchorHasColumn(std::int32_t kind, std::int32_t column, bool pie) {
  static constexpr std::int32_t always[] = {1, 2, 3, 4, 8, 16, 17, 18};
  for (std::int32_t c : always)
    if (c == column) return true;
  const bool series = column == 5 || column == 9 || column == 14 || column == 19;
  const bool category = column == 6 || column == 10 || column == 15 || column == 20;
  switch (kind) {
    case 0:
    case 7:
    case 9: return true;
    case 5: return series;
    case 6: return category;
    case 8: return pie ? category : series;
    default: return false;
  }
}

// The result is a 1-based place, with 0 for a number out of range as well as for a column left
// out, so callers need one test for both.
std::int16_t BGRGraph::AnchorColumn(std::int32_t column) const {
  return column >= 1 && column <= kColumns ? anchorColumns[column - 1] : 0;
}

// Types 0 to 13 move up by one, 15 and 16 keep their number, and 14 takes 17, the number left
// free. So 13 gives 14, 14 gives 17, and no two types share a number.
std::int32_t BGRGraph::ScriptGraphType() const {
  if (type == 14) return 17;
  if (type == 15 || type == 16) return type;
  return type + 1;
}

// The definition grows in a local string and reaches out only when complete; after -1 the caller's
// string is unchanged.
std::int32_t BGRGraph::AnchorSyntax(std::int32_t kind, std::u16string* out) {
  if (!out) return -1;
  std::u16string s =
      u"release 3;\n"
      u"rowpane(units=0 timer_interval=0 color=1073741824 processing=0 "
      u"print.documentname=\"\" print.orientation = 0 "
      u"print.margin.left = 107 print.margin.right = 107 "
      u"print.margin.top = 97 print.margin.bottom = 97 "
      u"print.paper.source = 0 print.paper.size = 0 print.prompt=no )\n "
      u"header(height=1 color=\"536870912\") \n"
      u"summary(height=4 color=\"536870912\") \n"
      u"footer(height=1 color=\"536870912\") \n"
      u"detail(height=10 color=\"536870912\")\n table( ";
  const bool pie = baseKind == BGR_KIND_PIE;
  for (std::int32_t c = 1; c <= kColumns; ++c) {
    if (!AnchorHasColumn(kind, c, pie)) continue;
    // Columns 5 to 7 take the data types their axes have at this moment, the first four are text
    // and the rest numbers.
    const std::int32_t dataType = c == 5   ? axes[BGR_AXIS_SERIES]->dataType
                                  : c == 6 ? axes[BGR_AXIS_CATEGORY]->dataType
                                  : c == 7 ? axes[BGR_AXIS_VALUE]->dataType
                                  : c <= 4 ? BGR_STRING
                                           : BGR_NUMBER;
    // Column names are the resources 3301 to 3320 and the computed fields' names 3321 to 3329, so
    // the two ranges meet but do not overlap.
    const std::u16string name = resource(Owner(), static_cast<std::uint32_t>(3300 + c));
    s += u"\n column=(type=";
    s += type_text(dataType);
    s += u" name=" + name + u" dbname=\"" + name + u"\" ) ";
  }
  s += u" ) ";
  // A part whose expression names a column this kind leaves out shows the
  // empty text, so that the anchor still compiles.
  std::vector<std::u16string> omitted;
  for (std::int32_t c = 1; c <= kColumns; ++c) {
    if (AnchorHasColumn(kind, c, pie)) continue;
    std::u16string name = resource(Owner(), static_cast<std::uint32_t>(3300 + c));
    // names_any lowers the words it reads, so the names must be in lower case here to match.
    for (char16_t& ch : name) ch = lower(ch);
    omitted.push_back(std::move(name));
  }
  for (std::int32_t part = 1; part <= 9; ++part) {
    // A missing part still gets a computed field, with empty format and expression, so that all
    // nine names can be looked up later.
    BGRDisplayAttr* a = TextPart(part);
    s += u"\n compute(band=detail color=\"0\" alignment=\"0\" border=\"0\" x=\"1835\" y=\"35\" height=\"52\" "
         u"width=\"175\" format=\"";
    // Formats and expressions are escaped whole; one that would not fit is
    // refused rather than cut.
    if (!escaped(a ? a->Format() : u"", &s)) return -1;
    s += u"\" expression=\"";
    const char16_t* expression = a ? a->Expression() : u"";
    // The column search reads the expression before escaping, since added tildes would change
    // where its literals end.
    if (!escaped(names_any(expression, omitted) ? u"\"\"" : expression, &s)) return -1;
    s += u"\" name=" + resource(Owner(), static_cast<std::uint32_t>(3320 + part)) + u" ";
    s += u" font.face=\"Tahoma\" font.height=\"-8\" font.weight=\"400\" font.family=\"2\" font.pitch=\"2\"";
    s += u" font.charset=\"0\" background.mode=\"2\" background.color=\"16777215\") ";
  }
  *out = std::move(s);
  return 0;
}

// Gives 0, -21 when the definition cannot be built, -1 when the host makes no report, and -2 when
// the row cannot be inserted.
std::int32_t BGRGraph::CreateAnchor(std::int32_t kind) {
  // The old anchor goes before the new one is tried, so after any failure the graph has none.
  if (anchor) kvgraph::anchors().destroy(anchor);
  anchor = nullptr;
  std::u16string syntax;
  if (AnchorSyntax(kind, &syntax) != 0) return -21;
  void* made = nullptr;
  if (kvgraph::anchors().create(ownerHandle, window, syntax.c_str(), &made) != 0 || !made) return -1;
  // The report is not yet the graph's own, so a failure here must destroy it directly.
  if (kvgraph::anchors().insertRow(made) != 1) {
    kvgraph::anchors().destroy(made);
    return -2;
  }
  anchor = made;
  const bool pie = baseKind == BGR_KIND_PIE;
  // Only columns present are counted. In kind 5, columns 6 and 7 are missing, so column 8 stands
  // at place 6, while columns 6 and 7 get 0.
  std::int16_t at = 0;
  for (std::int32_t c = 1; c <= kColumns; ++c)
    anchorColumns[c - 1] = AnchorHasColumn(kind, c, pie) ? ++at : 0;
  // Computed fields are found by name, because their numbers come from the report and not from the
  // count above.
  for (std::int32_t part = 1; part <= 9; ++part)
    computeColumns[part - 1] =
        kvgraph::anchors().columnNumber(anchor, resource(Owner(), static_cast<std::uint32_t>(3320 + part)).c_str());
  anchorOwned = 1;
  return 0;
}

// The caller only borrows the anchor. One that exists is returned whatever its kind; a new one is
// of kind 0, which has every column.
std::int32_t BGRGraph::GetAnchor(void** out) {
  if (out) *out = nullptr;
  if (!anchor && CreateAnchor(0) != 0) return -1;
  if (out) *out = anchor;
  return 0;
}

// The kind matters only when there is no anchor yet; an existing one is handed over as it was
// built.
std::int32_t BGRGraph::HandOverAnchor(void* parent, void** out, std::int32_t kind) {
  if (out) *out = nullptr;
  if (!anchor && CreateAnchor(kind) != 0) return -1;
  kvgraph::anchors().setParent(anchor, parent);
  // The graph keeps the pointer and can still write values, but DestroyAnchor now leaves the
  // report alone and answers 1.
  anchorOwned = 0;
  if (out) *out = anchor;
  return 0;
}

std::int32_t BGRGraph::DestroyAnchor() {
  if (!anchorOwned) return 1;
  if (anchor) kvgraph::anchors().destroy(anchor);
  // With the pointer cleared, the next call that needs an anchor builds a new one.
  anchor = nullptr;
  return 0;
}

std::int32_t BGRGraph::AnchorSetGraphValues() {
  if (!anchor && CreateAnchor(0) != 0) return -1;
  put(this, 1, title);
  // The axes with index 0 to 2 put their labels into columns 2 to 4.
  for (std::int32_t a = 0; a < 3; ++a) put(this, static_cast<std::int16_t>(2 + a), axes[a]->label);
  put(this, 8, GraphTotal());
  put(this, 17, categories->Count());
  put(this, 16, SeriesCount());
  put(this, 18, ScriptGraphType());
  return 0;
}

std::int32_t BGRGraph::AnchorSetItem(std::int32_t s, std::int32_t i) {
  if (!anchor && CreateAnchor(0) != 0) return -1;
  BGRSeries* series = Series(s);
  if (!series) return -2;
  AnchorSetSeries(s);
  BGRDataItem* item = series->Item(i);
  double v = 0;
  if (item && item->y) {
    put(this, 7, item->y);
    v = bgrItemSumValue(this, s, i);
  }
  // A scatter item has its own x value for column 6; with other graphs the category comes from the
  // item's position.
  if (baseKind == BGR_KIND_SCATTER) {
    if (item && item->x) put(this, 6, item->x);
  } else {
    AnchorSetCategory(i);
  }
  const double total = GraphTotal();
  const double seriesSum = bgrSeriesTotals(this, s).sum;
  double categorySum = 0;
  // The category's sum runs over the same item position in each series. If two series give 30 and
  // 10, the first item's share is 30 / 40 = 0.75, a fraction that the display format may turn into
  // percent.
  for (std::int32_t n = 1; n <= SeriesCount(); ++n) categorySum += bgrItemSumValue(this, n, i);
  // Every share is written, 0 where its sum gives none: a label never
  // shows the share of the item written before.
  put(this, 11, total != 0 ? v / total : 0.0);
  put(this, 12, seriesSum != 0 ? v / seriesSum : 0.0);
  put(this, 13, categorySum != 0 ? v / categorySum : 0.0);
  return 0;
}

// Gives 0 when the report takes the expression and 1 when it is shown as plain text instead. A
// null e means the part's own expression.
std::int32_t BGRGraph::SetDisplayExpression(std::int32_t part, const char16_t* e) {
  BGRDisplayAttr* a = TextPart(part);
  if (!a) return -1;
  if (!anchor && CreateAnchor(0) != 0) return -1;
  std::u16string text;
  if (!escaped(e ? e : a->Expression(), &text)) return -1;
  const std::u16string name = resource(Owner(), static_cast<std::uint32_t>(3320 + part));
  if (kvgraph::anchors().modify(anchor, (name + u".expression=\"" + text + u"\"").c_str()) == 0) return 0;
  // Refused: shown as it stands, a text constant.
  text.clear();
  if (!escaped(bgrTextConstant(e ? e : a->Expression()).c_str(), &text)) return -1;
  if (kvgraph::anchors().modify(anchor, (name + u".expression=\"" + text + u"\"").c_str()) == 0) return 1;
  return -1;
}

std::int32_t BGRGraph::SetDisplayFormat(std::int32_t part, const char16_t* f) {
  BGRDisplayAttr* a = TextPart(part);
  if (!a) return -1;
  if (!anchor && CreateAnchor(0) != 0) return -1;
  std::u16string text;
  if (!escaped(f ? f : a->Format(), &text)) return -1;
  // The result of the request is not passed on: 0 tells that it was sent, not that the report took
  // the format.
  kvgraph::anchors().modify(
      anchor, (resource(Owner(), static_cast<std::uint32_t>(3320 + part)) + u".format=\"" + text + u"\"").c_str());
  return 0;
}

void BGRGraph::DefaultPartTexts() {
  for (std::int32_t part = 1; part <= 9; ++part) {
    BGRDisplayAttr* a = TextPart(part);
    // Only empty parts are filled; an expression already set stays.
    if (!a || (a->Expression() && *a->Expression())) continue;
    // Part 8 of a pie has its own default, 3510, just behind the regular 3501 to 3509.
    const std::uint32_t id = part == 8 && baseKind == BGR_KIND_PIE ? 3510 : static_cast<std::uint32_t>(3500 + part);
    a->SetExpression(resource(Owner(), id).c_str());
  }
}

// Unlike DefaultPartTexts this overwrites existing expressions, and part 8 gets 3508 even for a
// pie. The pie's own text comes only from emptying that part and calling DefaultPartTexts.
void BGRGraph::ResetPartTexts() {
  for (std::int32_t part = 1; part <= 9; ++part)
    if (BGRDisplayAttr* a = TextPart(part)) a->SetExpression(resource(Owner(), static_cast<std::uint32_t>(3500 + part)).c_str());
}
