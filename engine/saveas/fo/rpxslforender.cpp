/*
 * Turns the bands of a report into XSL-FO on pages of fixed height. Each band is given to a
 * region, whose Render calls RenderObjects; there BuildStyle evaluates an object's text, place and
 * font, and WriteObject hands them to the RPXSLFO writer if the object belongs on paper.
 * runningTop carries the vertical position from band to band, and PrepareRow starts a new page
 * before a row that would not fit. Page changes and the page count stay marker elements until
 * EndDocument, which must come last, replaces them in the finished text.
 */
#include "engine/saveas/fo/rpxslforender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <string>
#include <string_view>

#include "base/memory/kvstg.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"

namespace {

std::u16string widen(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

// The pool text, freed, as a string.
std::u16string take(RPInstance* r, char16_t* text) {
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

// A missing attribute and an evaluation that yields null both become an empty string, so callers
// need no null test.
std::u16string attr_text(RPInstance* r, RPAttrValue* a) {
  const char16_t* t = a ? rpEvalStringAttr(r, a) : nullptr;
  return t ? std::u16string(t) : std::u16string();
}

std::int32_t attr_long(RPInstance* r, RPAttrValue* a, std::int32_t missing = 0) {
  return a ? rpEvalLongAttr(r, a) : missing;
}

// Folds ASCII letters only; any other character must match exactly in same_no_case.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool same_no_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Whether every character has a place in code page 1252 (the evaluator's
// page marks become digits).
bool fits_1252(const std::u16string& text) {
  static constexpr std::u16string_view kUpper =
      u"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D\u2018\u2019\u201C\u201D"
      u"\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178";
  for (char16_t c : text) {
    // U+0080 to U+009F fall through and are refused below, because code page 1252 gives those byte
    // values to the characters in kUpper.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || c == 0xFFFF) continue;
    if (kUpper.find(c) == std::u16string_view::npos) return false;
  }
  return true;
}

// The family an XSL-FO formatter knows for a face of the report.
const char16_t* fo_family(const std::u16string& face, std::int32_t family, const std::u16string& text) {
  // The text decides before the face does: a single character outside the code page changes the
  // family for the whole object.
  if (!fits_1252(text)) return u"Cyberbit";
  // A font without a family value counts as 0 and so ends here, before the other face names are
  // looked at.
  if (family == 0 || family == 2) return same_no_case(face, u"Wingdings") ? u"ZapfDingbats" : u"Helvetica";
  if ((face.size() >= 7 && same_no_case(std::u16string_view(face).substr(0, 7), u"Courier")) ||
      same_no_case(face, u"Lucida Console"))
    return u"Courier";
  if (same_no_case(face, u"Symbol")) return u"Symbol";
  if (same_no_case(face, u"Webdings")) return u"ZapfDingbats";
  return u"Times";
}

// A label's accelerator marks removed: a single "&" goes, "&&" is one
// ampersand and "&nbsp;" a no-break space (the writer escapes the result as
// any other text).
std::u16string without_accelerators(const std::u16string& text) {
  // For example "&Save && E&xit" becomes "Save & Exit". The double ampersand is tested before
  // "&nbsp;", so "&&nbsp;" gives the literal text "&nbsp;" and not a no-break space.
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      out.push_back(u'&');
      ++i;
    } else if (text.compare(i, 6, u"&nbsp;") == 0) {
      out.push_back(u'\u00A0');
      // With the loop's own increment this passes all six characters of "&nbsp;".
      i += 5;
    }
  }
  return out;
}

// The font-related attributes that several object kinds keep in different records, gathered so
// that Font can treat them alike. The pointers are borrowed from the object definition, and a null
// one makes Font use its default.
struct FontParts {
  RPFontRecord* font = nullptr;
  RPAttrValue* color = nullptr;
  RPObjectBackground* background = nullptr;
  RPAttrValue* alignment = nullptr;
};

FontParts font_parts(RPObjectDef* o) {
  switch (o->kind) {
    case RP_GOB_COLUMN: {
      auto* d = static_cast<RPColumnDef*>(o);
      return {d->font, d->color, &d->background, d->alignment};
    }
    case RP_GOB_COMPUTE: {
      auto* d = static_cast<RPComputeDef*>(o);
      return {d->font, d->color, &d->background, d->alignment};
    }
    case RP_GOB_TEXT: {
      auto* d = static_cast<RPTextDef*>(o);
      return {d->font, d->color, &d->background, d->alignment};
    }
    case RP_GOB_BUTTON: {
      auto* d = static_cast<RPButtonDef*>(o);
      return {d->font, d->color, &d->background, d->htextalign};
    }
    default: return {};
  }
}

// The name becomes the base of a picture file in WriteButton, for example PageNext.gif for 4. Null
// means that the action has no default picture.
const char16_t* action_name(std::int32_t action) {
  switch (action) {
    case 1:
    case 2: return u"Retrieve";
    case 4: return u"PageNext";
    case 5: return u"PagePrior";
    case 6: return u"PageFirst";
    case 7: return u"PageLast";
    case 10: return u"DeleteRow";
    case 11: return u"AppendRow";
    case 12: return u"InsertRow";
    case 13: return u"Update";
    default: return nullptr;
  }
}

bool is_edit_style(const RPColumnDef* c, std::uint32_t style) { return (c->editStyle & RP_EDIT_STYLE_MASK) == style; }

}  // namespace

// ---------------------------------------------------------------- the pass

RPXSLFORenderer::~RPXSLFORenderer() = default;

// Each call makes a new writer, so text collected by an earlier one is dropped. The methods that
// write do nothing while there is no writer.
void RPXSLFORenderer::SetInstance(RPInstance* instance) {
  instance_ = instance;
  report_ = instance ? instance->report : nullptr;
  writer_ = std::make_unique<RPXSLFO>(instance);
}

void RPXSLFORenderer::GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) {
  RPInstance* r = instance_;
  *first = 0;
  *end = r && r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  *step = r && r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
  // Kept for PrepareRow, which treats every group as starting at the first row.
  first_ = *first;
  end_ = *end;
}

void RPXSLFORenderer::BeginDocument() {
  if (writer_) writer_->BeginBody();
  pageWidth = documentHeight = runningTop = flowOffset = footerHeight = headerHeight = 0;
}

void RPXSLFORenderer::BeginRow(std::int32_t row, std::int32_t outer) {
  const std::int32_t count =
      instance_ && instance_->dataTable ? instance_->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  // A report without rows can still be walked with row 0. It gets -1 here, so that BuildStyle
  // fetches no item and DispatchObject writes no column.
  currentRow_ = row == 0 && count == 0 ? -1 : row;
  outer_ = outer;
}

void RPXSLFORenderer::EndDocument(sh_stringbuffer* output) {
  if (writer_) writer_->Finish(output);
}

// Decides before a row is rendered whether it still fits on the page, by adding up the heights of
// all bands that come with it. It must run before any of those bands is written, since a band
// already placed cannot be moved to the next page.
void RPXSLFORenderer::PrepareRow() {
  RPInstance* r = instance_;
  if (!paged || !r || !writer_ || !r->dataTable || currentRow_ < 0) return;
  RPDataTable* t = r->dataTable;
  RPDataBuffer* primary = t->primaryBuffer;
  const std::int32_t row = currentRow_;
  const RPGroupBreak* brk =
      primary && primary->IsValidIndex(row) ? rpRowGroupBreak(rpOwnRowSlot(t, primary->rows[row])) : nullptr;
  // The index in r->groups of the outermost group that starts with this row, or -1 when none does.
  // The groups after it in the list start as well, which is why the loop below compares with >=.
  const std::int32_t starting = row == first_ ? 0 : brk ? rpGroupIndex(r, brk->starting) : -1;
  const std::int32_t ending = brk ? rpGroupIndex(r, brk->ending) : -1;
  auto height = [r](const RPBandDef* band) { return band ? rpUnitsToPixelsY(r, band->height) : 0; };

  // With a detail of 15, a second group whose header is 20 and trailer 10, and a row that both
  // starts and ends that group (both indexes 1), adds becomes 15 + 20 + 10 = 45. The first group,
  // at index 0, adds nothing.
  std::int32_t adds = height(r->detail);
  std::int32_t index = 0;
  for (RPGroupDef* g = r->groups; g; g = g->next, ++index) {
    if (starting >= 0 && index >= starting) adds += height(g->headerBand);
    if (ending >= 0 && index >= ending) adds += height(g->trailerBand);
  }
  // The summary has to share the page with the last row, so its height counts there too.
  if (primary && row == primary->rowCount - 1) adds += height(r->summary);
  // Content that ends exactly at the limit still fits.
  if (runningTop + adds <= RP_XSLFO_PAGE_CONTENT) return;

  writer_->PageBreak();
  ++pageCount;
  // The new page's content starts below the header band, whose height was stored when it was
  // rendered. Pictures are placed against flowOffset, so it has to move together with runningTop.
  runningTop = flowOffset = headerHeight;
  // The headers of the groups that go on over the break, outermost first.
  index = 0;
  // Stops at the first group that starts with this row, because the height of that header was
  // counted with the row itself. With starting at -1 all groups go on, and each header rendered
  // here moves runningTop down.
  for (RPGroupDef* g = r->groups; g && (starting < 0 || index < starting); g = g->next, ++index)
    if (!g->headerSuppress && rpBandHasObjects(g->headerBand)) RenderBand(g->headerBand, row, 0);
}

// ---------------------------------------------------------------- styles and texts

void RPXSLFORenderer::Font(RPObjectDef* o, RPHTMLStyle* s, const std::u16string& text) {
  RPInstance* r = instance_;
  const FontParts parts = font_parts(o);
  RPAttrValue* none[RP_FONT_VALUES] = {};
  // An object without a font record reads from an array of nulls, so every value falls back:
  // weight 400, no italics, and a height of 0, which leaves 10 points.
  RPAttrValue* const* v = parts.font ? parts.font->values : none;

  const std::u16string face = attr_text(r, v[RP_FONT_FACE]);
  const std::int32_t family = attr_long(r, v[RP_FONT_FAMILY]);
  s->italic = attr_long(r, v[RP_FONT_ITALIC]) ? 1 : 0;
  s->underline = attr_long(r, v[RP_FONT_UNDERLINE]) ? 1 : 0;
  s->strikeOut = attr_long(r, v[RP_FONT_STRIKETHROUGH]) ? 1 : 0;
  s->fontWeight = static_cast<std::uint16_t>(std::clamp(attr_long(r, v[RP_FONT_WEIGHT], 400), 0, 1000));
  if (parts.alignment) {
    const std::int32_t a = attr_long(r, parts.alignment);
    // Buttons number their alignments differently from other objects, so 1 becomes 0, 2 becomes 1
    // and anything else 2.
    if (o->kind == RP_GOB_BUTTON) s->hAlign = a == 1 ? 0 : a == 2 ? 1 : 2;
    else s->hAlign = static_cast<std::uint16_t>(a >= 0 && a <= 3 ? a : 0);
  }
  if (parts.color) s->textColor = rpResolveColor(static_cast<std::uint32_t>(attr_long(r, parts.color)));
  else s->textColor = 0;
  if (parts.background) {
    // An object that states no background lets the band show through.
    const RPObjectBackground* b = parts.background;
    const bool unstated = !b->mode && !b->values[1];
    s->transparent = unstated || attr_long(r, b->mode) == 1 ? 1 : 0;
    s->backColor = rpResolveColor(static_cast<std::uint32_t>(attr_long(r, b->values[1], 0xFFFFFF)));
  }

  // Points: a negative height is in points, a positive one in report units.
  const std::int32_t height = attr_long(r, v[RP_FONT_HEIGHT]);
  // A height of 0 keeps this default. A positive one that converts to 167 thousandths of an inch
  // gives 167 * 72 / 1000 = 12.02, so 12 points, and never less than 1.
  std::int32_t points = 10;
  if (height < 0) points = -height;
  else if (height > 0) points = std::max(1, static_cast<std::int32_t>(std::lround(rpUnitsToInchThousandthsY(r, height) * 72.0 / 1000.0)));
  // The pixel size serves to measure text: 12 points at 96 dots per inch are 16 pixels, and a zoom
  // of 150 makes them 24. The print scale is applied on top of the zoom. The font text built below
  // states the unscaled points.
  double pixels = points * static_cast<double>(r->dpiY) / 72.0;
  if (r->zoom > 0) pixels = pixels * r->zoom / 100.0;
  if ((r->stateFlags & RP_STATE_PRINTING) && r->printScale > 0) pixels = pixels * r->printScale / 100.0;
  s->charHeight = static_cast<std::int32_t>(std::lround(pixels));
  // An estimate of the average character width, used to guess where lines wrap: 16 pixels high
  // gives 9.6, rounded to 10.
  s->charWidth = static_cast<std::int32_t>(std::lround(pixels * 0.6));

  char size[24];
  std::snprintf(size, sizeof size, "%dpt ", points);
  const std::u16string font = widen(size) + fo_family(face, family, text);
  // The style holds the font in a fixed array, so a longer text is cut to leave room for the
  // closing zero.
  const std::size_t n = std::min(font.size(), std::size(s->font) - 1);
  std::copy_n(font.begin(), n, s->font);
  s->font[n] = 0;
}

// Estimates how many lines a text takes in its object and raises extraBandHeight to match, so that
// RenderObjects can make the band taller. With a width of 100 and characters of 10 by 16, ten
// characters fit; "quarterly report" needs two lines, hence 32. The value only grows here, and
// RenderObjects resets it for each band.
void RPXSLFORenderer::RaiseForWrappedText(const RPHTMLStyle* s, const std::u16string& text) {
  if (s->width <= 0 || s->charWidth <= 0 || s->charHeight <= 0) return;
  const std::size_t fits = static_cast<std::size_t>(std::max(1, s->width / s->charWidth));
  if (text.size() <= fits) return;
  // Lines broken at blanks; a word longer than a line takes lines of its own.
  std::int32_t lines = 0;
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(u' ', at);
    if (end == std::u16string::npos) end = text.size();
    const std::size_t word = end - at;
    if (used == 0) {
      lines += static_cast<std::int32_t>(word == 0 ? 1 : (word + fits - 1) / fits);
      // The characters used on the word's last line. A word of 23 with 10 to a line takes 3 lines
      // and leaves 3 used; a word of 20 takes 2 and leaves 10, not 0, because 0 stands for a line
      // not yet begun.
      used = word % fits == 0 && word ? fits : word % fits;
    } else if (used + 1 + word <= fits) {
      used += 1 + word;
    } else {
      lines += static_cast<std::int32_t>(word == 0 ? 1 : (word + fits - 1) / fits);
      used = word % fits == 0 && word ? fits : word % fits;
    }
    at = end + 1;
  }
  extraBandHeight = std::max(extraBandHeight, lines * s->charHeight);
}

// Fills the style and the text from the object's attributes as they evaluate for the current row.
// The text is found before Font is called, since the characters in it influence the font family,
// and Font comes before RaiseForWrappedText, which needs the character sizes. An object without a
// gob keeps the geometry that HTMLStyleInit set.
void RPXSLFORenderer::BuildStyle(RPObjectDef* o, RPHTMLStyle* s, std::u16string* text) {
  HTMLStyleInit(s);
  text->clear();
  RPInstance* r = instance_;
  if (!r || !o) return;
  RPGob* gob = report_ ? report_->FindGob(o) : nullptr;
  auto geometry = [&] {
    if (!gob) return;
    s->left = gob->GetX(r);
    s->top = gob->GetY(r);
    s->width = gob->GetWidth(r);
    s->height = gob->GetHeight(r);
  };
  switch (o->kind) {
    case RP_GOB_BITMAP: {
      *text = attr_text(r, static_cast<RPBitmapDef*>(o)->filename);
      std::replace(text->begin(), text->end(), u'\\', u'/');
      geometry();
      return;
    }
    case RP_GOB_COLUMN: {
      auto* c = static_cast<RPColumnDef*>(o);
      RPDataTable* t = r->dataTable;
      std::int32_t formatColour = 0;
      // In this state the column shows its name, or else its database name, instead of data.
      if (r->stateFlags & RP_STATE_SHOW_DEFINITION) {
        const RPColumnInfo* info = t && c->column > 0 && c->column < t->columnCount ? &t->columns[c->column] : nullptr;
        if (info) *text = info->name && info->name[0] ? info->name : info->dbName ? info->dbName : u"";
      } else if (gob && currentRow_ >= 0 && (r->stateFlags & RP_STATE_QUERYMODE)) {
        *text = CriteriaText(c, currentRow_);
      } else if (gob && currentRow_ >= 0) {
        *text = take(r, rpGetItemText(r, currentRow_, gob));
        formatColour = FormatColour(c, currentRow_);
      }
      geometry();
      if (gob) s->borderStyle = gob->GetBorder(r);
      Font(o, s, *text);
      // Has to follow Font, which sets textColor from the object's own attribute. A format colour
      // of 0 means that the format asked for none.
      if (formatColour) s->textColor = static_cast<std::uint32_t>(formatColour) & 0xFFFFFF;
      if (!(c->columnFlags & RP_COLFLAG_MULTILINE)) RaiseForWrappedText(s, *text);
      return;
    }
    case RP_GOB_COMPUTE: {
      auto* c = static_cast<RPComputeDef*>(o);
      if (r->stateFlags & RP_STATE_SHOW_DEFINITION) {
        *text = attr_text(r, c->expression);
      } else {
        std::int32_t result = 0;
        *text = take(r, rpExprFormatValue(r, o, &result));
      }
      geometry();
      if (gob) s->borderStyle = gob->GetBorder(r);
      Font(o, s, *text);
      if (!c->multiline) RaiseForWrappedText(s, *text);
      return;
    }
    case RP_GOB_TEXT: {
      *text = attr_text(r, static_cast<RPTextDef*>(o)->text);
      geometry();
      if (gob) s->borderStyle = gob->GetBorder(r);
      Font(o, s, *text);
      return;
    }
    case RP_GOB_BUTTON: {
      *text = attr_text(r, static_cast<RPButtonDef*>(o)->text);
      geometry();
      Font(o, s, *text);
      return;
    }
    case RP_GOB_LINE: {
      auto* l = static_cast<RPLineDef*>(o);
      const std::int32_t x1 = attr_long(r, l->x1), y1 = attr_long(r, l->y1);
      s->left = x1;
      s->top = y1;
      // A line is defined by its end points, so the extent can be negative: from x1 200 to x2 50
      // it is -150.
      s->width = attr_long(r, l->x2) - x1;
      s->height = attr_long(r, l->y2) - y1;
      return;
    }
    // Shapes are not written, but their geometry still counts towards the page width in
    // RenderObjects.
    case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE:
    case RP_GOB_ROUNDRECTANGLE: geometry(); return;
    default: return;
  }
}

std::u16string RPXSLFORenderer::CriteriaText(const RPColumnDef* c, std::int32_t row) const {
  RPDataTable* t = instance_->dataTable;
  RPDataBuffer* rows = t ? t->primaryBuffer : nullptr;
  if (!rows || !t->IsValidColumn(c->column) || !rows->IsValidIndex(row)) return {};
  // In query mode the rows shown are the criteria rows, whose cells hold
  // the typed text whatever the column's type.
  bool copy = false;
  // The call reports through copy whether the item has to be given back, so the text is taken
  // before FreeItemCopy runs.
  void* item = rows->GetItemValue(row, c->column, false, &copy);
  std::u16string text = item ? static_cast<const char16_t*>(item) : u"";
  if (copy) rows->FreeItemCopy(row, c->column, item);
  return text;
}

// Formats the item only to learn which colour the display format picks for its value; the
// formatted text is thrown away. 0 stands for no colour and is also the answer for an invalid row
// or column and for a format that fails.
std::int32_t RPXSLFORenderer::FormatColour(RPColumnDef* c, std::int32_t row) const {
  RPInstance* r = instance_;
  RPDataTable* t = r->dataTable;
  RPDataBuffer* rows = t ? t->primaryBuffer : nullptr;
  if (!c->format || !rows || !t->IsValidColumn(c->column) || !rows->IsValidIndex(row)) return 0;
  // Columns showing code-table values or edit masks take no colour from a
  // display format.
  const std::uint32_t style = c->editStyle & RP_EDIT_STYLE_MASK;
  if ((style == RP_EDIT_EDIT && (c->editStyle & 0x800000u)) || style == RP_EDIT_DDLB || style == RP_EDIT_DDRP ||
      style == RP_EDIT_EDITMASK)
    return 0;
  const std::uint8_t type = t->columns[c->column].type;
  // Set before the compile call, which is given this same format record.
  c->format->dataType = type;
  char16_t* mask = rpEvalFormatCompile(r, c->format);
  std::int32_t colour = 0;
  bool copy = false;
  void* item = rows->GetItemValue(row, c->column, false, &copy);
  char16_t text[256];
  if (!rpFormatItemWithMask(mask, type, item, text, 256, &colour)) colour = 0;
  if (copy) rows->FreeItemCopy(row, c->column, item);
  if (mask) kvstg_fee(r->storage, mask);
  return colour;
}

// Objects of the detail band repeat for each row, so the row number is added to keep their names
// apart: "total" in row 3 becomes "total_3". Objects of other bands keep the plain name.
std::u16string RPXSLFORenderer::ObjectName(RPObjectDef* o) const {
  std::u16string name = o && o->name && o->name[0] ? o->name : u"no_name";
  if (o && instance_ && o->band == instance_->detail) {
    char row[16];
    std::snprintf(row, sizeof row, "_%d", currentRow_);
    name += widen(row);
  }
  return name;
}

// ---------------------------------------------------------------- objects

bool RPXSLFORenderer::IsWritten(RPObjectDef* o) {
  if (!o) return false;
  // An object without a visible attribute counts as visible.
  const auto visible = [&] { return !o->visible || rpEvalBoolAttr(instance_, o->visible) != 0; };
  switch (o->kind) {
    case RP_GOB_BITMAP:
    case RP_GOB_COLUMN:
    case RP_GOB_COMPUTE:
    case RP_GOB_LINE:
    case RP_GOB_TEXT: return visible();
    case RP_GOB_BUTTON: {
      // Buttons that act on the rows or the database have no place on paper.
      const std::int32_t action = attr_long(instance_, static_cast<RPButtonDef*>(o)->action);
      return (action < 3 || (action >= 4 && action <= 7) || action > 20) && visible();
    }
    default: return false;
  }
}

void RPXSLFORenderer::WriteObject(RPObjectDef* o, RPHTMLStyle* s, const char16_t* text) {
  if (IsWritten(o)) DispatchObject(o, s, text);
}

void RPXSLFORenderer::DispatchObject(RPObjectDef* o, RPHTMLStyle* s, const char16_t* text) {
  switch (o->kind) {
    case RP_GOB_BITMAP: WritePictureObject(s, text); return;
    case RP_GOB_COLUMN:
      if (currentRow_ >= 0) WriteColumn(o, s, text);
      return;
    case RP_GOB_COMPUTE: {
      // A compute of a picture shows the picture its value names.
      auto* c = static_cast<RPComputeDef*>(o);
      // While definitions are shown, the text is the expression itself and not a file name, so the
      // compute is written as text.
      const bool picture = c->expression && !(instance_->stateFlags & RP_STATE_SHOW_DEFINITION) &&
                           rpExprResultType(rpAsNode(c->expression)) == RP_RESULT_BITMAP;
      if (picture) WritePictureObject(s, text);
      else WriteTextObject(o, s, text, false);
      return;
    }
    case RP_GOB_LINE: WriteLineObject(s); return;
    case RP_GOB_TEXT: WriteTextObject(o, s, text, true); return;
    case RP_GOB_BUTTON: WriteButton(o, s, text); return;
    default: return;  // shapes, group boxes and embedded objects are not written
  }
}

void RPXSLFORenderer::WriteTextObject(RPObjectDef*, RPHTMLStyle* s, const char16_t* text, bool ampersands) {
  RPXSLFO* w = writer_.get();
  if (!w) return;
  if (containerMode_) w->BeginBox(s);
  // The box carries the border and the background.
  const std::int16_t border = s->borderStyle;
  const std::int32_t transparent = s->transparent;
  // The inner block must not draw the border and background a second time. The style belongs to
  // the caller, so both values are put back afterwards.
  s->borderStyle = -1;
  s->transparent = 1;
  // Accelerator marks are removed from static text only; in column and compute values an ampersand
  // is data and stays.
  const std::u16string shown = ampersands ? without_accelerators(text ? text : u"") : std::u16string(text ? text : u"");
  w->WriteBlock(shown.c_str(), s, 0);
  s->borderStyle = border;
  s->transparent = transparent;
  if (containerMode_) w->EndBox();
}

void RPXSLFORenderer::WriteColumn(RPObjectDef* o, RPHTMLStyle* s, const char16_t* text) {
  auto* c = static_cast<RPColumnDef*>(o);
  if (is_edit_style(c, RP_EDIT_RADIOBUTTONS)) WriteRadioButtonColumn(o, s);
  else if (is_edit_style(c, RP_EDIT_CHECKBOX)) WriteCheckBoxColumn(o, s);
  else WriteTextObject(o, s, text, false);
}

// Writes one half of a check box or radio button, either the label or the box itself, at the
// style's present position. Callers use it twice for an entry and move s->left between the calls.
void RPXSLFORenderer::WriteBoxed(RPObjectDef* o, RPHTMLStyle* s, const char16_t* label, bool box, bool radio,
                                 const char16_t* value, bool on, bool tick, bool scale) {
  RPXSLFO* w = writer_.get();
  if (containerMode_) w->BeginBox(s);
  if (!box) {
    w->WriteBlock(label, s, 0);
  } else {
    const std::u16string name = ObjectName(o);
    if (radio) w->WriteRadioButton(name.c_str(), value, s, on, tick, scale);
    else w->WriteCheckBox(name.c_str(), value, s, on, tick, scale);
  }
  if (containerMode_) w->EndBox();
}

void RPXSLFORenderer::WriteCheckBoxColumn(RPObjectDef* o, RPHTMLStyle* s) {
  RPXSLFO* w = writer_.get();
  auto* c = static_cast<RPColumnDef*>(o);
  const auto* record = static_cast<const RPCheckboxRecord*>(c->styleRecord);
  if (!w || !record) return;
  // The bits depend on the edit style: here tick and scale are bits 29 and 28, while
  // WriteRadioButtonColumn reads them from 30 and 29.
  const bool tick = (c->editStyle & (1u << 29)) != 0;
  const bool scale = (c->editStyle & (1u << 28)) != 0;
  const bool leftText = (c->editStyle & (1u << 31)) != 0;
  const std::int32_t b = w->GetBoxSize(s, tick, scale);
  const std::u16string value = take(instance_, tblGetItemRawText(instance_, currentRow_, c->column));
  // The raw item text is compared, not the displayed one. A record without an "on" value is never
  // checked.
  const bool checked = record->on && value == record->on;
  const std::u16string label = without_accelerators(record->text ? record->text : u"");

  const std::int32_t left = s->left;
  // The distance from the first part to the second. With a width of 600 and a box of 50, a label
  // on the left puts the box at 600 - 50 - 100 = 450; otherwise the label follows the box at 150.
  const std::int32_t shift = leftText ? s->width - b - 100 : b + 100;
  // The first part at the object's left, the other moved past it.
  WriteBoxed(o, s, label.c_str(), !leftText, false, value.c_str(), checked, tick, scale);
  s->left = left + shift;
  WriteBoxed(o, s, label.c_str(), leftText, false, value.c_str(), checked, tick, scale);
  s->left = left;
  w->WriteNewLine();
}

void RPXSLFORenderer::WriteRadioButtonColumn(RPObjectDef* o, RPHTMLStyle* s) {
  RPXSLFO* w = writer_.get();
  auto* c = static_cast<RPColumnDef*>(o);
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  // The buttons are the entries of the column's code table; without one nothing is written.
  const RPCodeTable* codes = t && c->column > 0 && c->column < t->columnCount ? t->columns[c->column].codeTable : nullptr;
  if (!w || !codes) return;
  const bool tick = (c->editStyle & (1u << 30)) != 0;
  const bool scale = (c->editStyle & (1u << 29)) != 0;
  const bool leftText = (c->editStyle & (1u << 31)) != 0;
  const std::int32_t b = w->GetBoxSize(s, tick, scale);
  const std::int32_t perLine = c->limit > 0 ? c->limit : 1;
  const std::u16string value = take(instance_, tblGetItemRawText(instance_, currentRow_, c->column));

  const std::int32_t left = s->left, top = s->top;
  const std::int32_t shift = leftText ? s->width - b - 100 : b + 100;
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass writes whichever part stands on the left, for all entries, and the second
    // pass the other: boxes and then labels normally, labels and then boxes when the text is on
    // the left.
    const bool boxes = (pass == 0) != leftText;
    s->left = pass == 0 ? left : left + shift;
    // Both passes start from the same top and move down by the same steps, so each label stays
    // level with its box.
    s->top = top;
    for (std::uint16_t i = 0; i < codes->count; ++i) {
      const RPCodeTableEntry& e = codes->entries[i];
      // An entry without a data value uses its display text, both as the button's value and for
      // the comparison with the item.
      const char16_t* data = e.data ? e.data : e.display ? e.display : u"";
      const std::u16string label = without_accelerators(e.display ? e.display : u"");
      WriteBoxed(o, s, label.c_str(), boxes, true, data, value == data, tick, scale);
      // Entries of one line share the top; the next line starts below.
      if ((i + 1) % perLine == 0 && s->top != -1) s->top += b + 100;
    }
  }
  s->left = left;
  s->top = top;
  w->WriteNewLine();
}

void RPXSLFORenderer::WritePictureObject(RPHTMLStyle* s, const char16_t* file) {
  RPXSLFO* w = writer_.get();
  if (!w) return;
  // The top is turned from a page position into a distance from the end of the previous picture,
  // since flowOffset holds how far the flow has come. A top of -1 means unset and is left alone.
  if (s->top != -1) s->top -= flowOffset;
  w->WritePicture(file, s->height, s->width, s);
  // Advances to the picture's bottom edge. With flowOffset 100 and a top of 250, the line above
  // gives 150; a height of 80 then makes 100 + 150 + 80 = 330, which is 250 + 80 on the page.
  flowOffset += (s->top != -1 ? s->top : 0) + (s->height != -1 ? s->height : 0);
  if (instance_ && instance_->IsGridLayout()) flowOffset += 40;
}

void RPXSLFORenderer::WriteButton(RPObjectDef* o, RPHTMLStyle* s, const char16_t* text) {
  RPXSLFO* w = writer_.get();
  if (!w) return;
  auto* d = static_cast<RPButtonDef*>(o);
  const char16_t* action = action_name(attr_long(instance_, d->action));
  const std::u16string label = without_accelerators(text ? text : u"");
  const std::u16string name = ObjectName(o);
  const std::u16string file = attr_text(instance_, d->filename);
  // The default picture wins over a file name. A button with that flag but an action that has no
  // name falls through to its file, and then to a plain text button.
  if (action && (d->flags & RP_BUTTON_DEFAULTPICTURE)) {
    const std::u16string picture = std::u16string(action) + u".gif";
    w->WritePictureButton(name.c_str(), picture.c_str(), label.c_str(), s);
  } else if (!file.empty()) {
    w->WritePictureButton(name.c_str(), file.c_str(), label.c_str(), s);
  } else {
    w->WriteTextButton(name.c_str(), label.c_str(), s);
  }
}

void RPXSLFORenderer::WriteLineObject(RPHTMLStyle* s) {
  RPXSLFO* w = writer_.get();
  if (!w) return;
  s->transparent = 1;
  // A line takes its position from the box around it, so without container mode nothing is
  // written.
  if (!containerMode_) return;
  w->BeginBox(s);
  w->WriteLine(s);
  w->EndBox();
}

// Writes the objects of one band in list order and returns the height the band took up, which the
// region adds to its totals. The row and the instance's evaluation row may move while a detail
// with several rows is written and are put back at the end.
std::int32_t RPXSLFORenderer::RenderObjects(RPBandDef* band, std::int32_t row, std::int32_t limit, bool moveTop,
                                            bool buttons) {
  RPInstance* r = instance_;
  if (!r || !band || !writer_) return 0;
  const std::int32_t bandHeight = rpUnitsToPixelsY(r, band->height);
  extraBandHeight = 0;
  const bool repeated = band == r->detail && r->rowsPerDetail > 1;
  const std::int32_t savedRow = currentRow_, savedEvaluation = r->evaluationRow;
  std::int32_t offset = 0;
  for (RPObjectDef* o = band->firstObject; o; o = o->next) {
    if (repeated && o->kind == RP_GOB_COLUMN) {
      // The column states which row of the repeated detail it shows. With row 6 and a value of 2
      // it shows row 8, and it is skipped if limit is 8.
      const std::int32_t own = static_cast<RPColumnDef*>(o)->rowInDetail;
      if (own != offset) {
        // A repeated row past the last row shows nothing.
        if (own > offset && row + own >= limit) continue;
        offset = own;
        BeginRow(row + offset, 0);
        // Both rows have to move: currentRow_ selects the item of a column, and evaluationRow
        // belongs to the instance that attributes are evaluated with.
        r->evaluationRow = row + offset;
      }
    }
    if (!buttons && o->kind == RP_GOB_BUTTON) continue;
    RPHTMLStyle style;
    std::u16string text;
    BuildStyle(o, &style, &text);
    // Object positions are relative to their band, and runningTop makes them relative to the page.
    // The footer passes false and keeps its own coordinates.
    if (moveTop && style.top != -1) style.top += runningTop;
    // Measured before WriteObject decides on visibility, so a hidden object widens the page as
    // well.
    if (style.left != -1 && style.width != -1) pageWidth = std::max(pageWidth, style.left + style.width);
    writer_->WriteText(u"     ", 0, 0);
    WriteObject(o, &style, text.c_str());
    writer_->WriteNewLine();
  }
  if (offset != 0) {
    currentRow_ = savedRow;
    r->evaluationRow = savedEvaluation;
  }
  // Wrapped text can make the band taller but never shorter: a band of 20 with text needing 32
  // returns 32.
  return std::max(bandHeight, extraBandHeight);
}

// ---------------------------------------------------------------- the absolute-position form

void RPXSLFOAbsPositionRenderer::RenderBand(RPBandDef* band, std::int32_t row, std::int32_t outer) {
  // A region lives for one rendering of one band. Header and footer get regions of their own
  // because their output goes to separate parts of the document and counts differently towards the
  // running position.
  RPInstance* r = instance_;
  if (!r || !band) return;
  RPTextRegion* region = nullptr;
  if (band == r->footer) region = new RPXSLFOAbsPositionRegionAfter(this, band);
  else if (band == r->header) region = new RPXSLFOAbsPositionRegionBefore(this, band);
  else region = CreateRegion(band);
  region->Render(row, outer, RP_NO_ROW_LIMIT);
  delete region;
}

RPTextRegion* RPXSLFOAbsPositionRenderer::CreateRegion(RPBandDef* band) {
  return new RPXSLFOAbsPositionRegion(this, band);
}

namespace {

void replace_all(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  // The search goes on behind the inserted text, so a replacement that contained the marker itself
  // would not be replaced again without end.
  for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

void RPXSLFOAbsPositionRenderer::EndDocument(sh_stringbuffer* output) {
  RPXSLFO* w = writer_.get();
  if (!w || !output) return;
  // The prolog needs the page width and the footer height, which are known only after all bands
  // are rendered. So it is written here, into a buffer of its own, followed by the static content
  // and then the collected body.
  sh_stringbuffer document{};
  // The page is never taller than the content the pagination lets on it.
  w->WriteProlog(&document, pageWidth, RP_XSLFO_PAGE_CONTENT, footerHeight);
  w->AppendStaticContent(&document);
  RPXSLFORenderer::EndDocument(&document);
  sh_stringbuffer_appendstring(&document, u"\r\n");
  // A document too large for memory cannot have its markers resolved.
  failed = document.spillFile != nullptr;
  std::u16string text = failed ? std::u16string() : rpBufferText(&document);
  sh_stringbuffer_delete(&document);
  if (failed) return;
  replace_all(text, u"<fo:freshpage/>", w->NewPageSequenceText());
  char count[16];
  // pageCount has its final value only now, which is why the text carried a marker element until
  // this point.
  std::snprintf(count, sizeof count, "%d", pageCount);
  replace_all(text, u"<fo:page-count/>", widen(count));
  sh_stringbuffer_appendstring(output, text.c_str());
}

void RPXSLFOAbsPositionRegion::Render(std::int32_t row, std::int32_t outer, std::int32_t limit) {
  RPXSLFORenderer* w = renderer;
  // RP_PAGE_BREAK_ROW is a request for a new page and not a row: the position is reset as in
  // PrepareRow, and none of the band's objects are written.
  if (row == RP_PAGE_BREAK_ROW && outer == 0) {
    w->Writer()->PageBreak();
    ++w->pageCount;
    w->runningTop = w->flowOffset = w->headerHeight;
    return;
  }
  const std::int32_t used = w->RenderObjects(band, row, limit, true, true);
  // documentHeight adds up over the whole report, while runningTop starts again at headerHeight on
  // each page.
  w->documentHeight += used;
  w->runningTop += used;
}

void RPXSLFOAbsPositionRegionBefore::Render(std::int32_t row, std::int32_t, std::int32_t limit) {
  RPXSLFORenderer* w = renderer;
  w->Writer()->BeginHeader();
  const std::int32_t used = w->RenderObjects(band, row, limit, true, true);
  w->documentHeight += used;
  w->runningTop += used;
  // PrepareRow and the page break in the plain region both restart from this value, so the header
  // has to be rendered before the first page change.
  w->headerHeight = w->runningTop;
  w->Writer()->EndHeader();
}

void RPXSLFOAbsPositionRegionAfter::Render(std::int32_t row, std::int32_t, std::int32_t limit) {
  RPXSLFORenderer* w = renderer;
  w->Writer()->BeginFooter();
  // The footer leaves runningTop and documentHeight alone, because it takes no room in the flow.
  // Its height goes to the prolog instead, and its buttons are not written.
  w->footerHeight = w->RenderObjects(band, row, limit, false, false);
  w->Writer()->EndFooter();
}
