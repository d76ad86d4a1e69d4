// Attribute values for the evaluation row, value texts, formatted values,
// row comparison by a sort key.
#include "engine/expr/rpattr.h"

#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <string>

#include "base/format/shformat.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpevalimpl.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/rpxslfomarks.h"
#include "platform/gdi/icons.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"

using namespace rpeval;

namespace {

// Builds the context for the evaluation row in the primary buffer; without an instance the table
// is null and the row -1. With limit set, a row past the end becomes the last one: row 5 of 3 rows
// becomes 2. An empty buffer gives -1.
RPExprContext frame(RPInstance* r, bool limit) {
  RPExprContext f{r, r ? r->dataTable : nullptr, r ? r->evaluationRow : -1, RP_BUFFER_PRIMARY};
  if (limit && f.table) {
    const std::int32_t last = f.table->BufferRowCount(RP_BUFFER_PRIMARY) - 1;
    if (f.row > last) f.row = last;
  }
  return f;
}

// Copies a text into the instance's pool with a terminator. The caller frees it through the same
// storage. An empty text gives an allocated empty string, and null means that the allocation
// failed.
char16_t* pool_copy(RPInstance* r, std::u16string_view text) {
  // The size is in bytes, two for each character and the terminator: three characters take 8.
  auto* out = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (!out) return nullptr;
  // A default string_view has a null data pointer, which must not reach memcpy even with length 0.
  if (!text.empty()) std::memcpy(out, text.data(), text.size() * 2);
  out[text.size()] = 0;
  return out;
}

// Takes the pointer by reference and clears it, so a second call on the same field frees nothing.
void free_text(RPInstance* r, char16_t*& text) {
  if (text) kvstg_fee(r->storage, text);
  text = nullptr;
}

// Only horizontal and vertical attributes hold report units; values of other kinds pass through
// unchanged.
std::int32_t to_pixels(RPInstance* r, const RPAttrValue* a, std::int32_t v) {
  switch (a->unitKind) {
    case RP_UNIT_HORIZONTAL: return rpUnitsToPixelsX(r, v);
    case RP_UNIT_VERTICAL: return rpUnitsToPixelsY(r, v);
    default: return v;
  }
}

// Starts from the constant and lets the expression replace it unless the result is null. The value
// is still in report units, so pixel and web callers can each convert it their own way. A result
// of 12.9 becomes 12.
std::int32_t long_value(RPInstance* r, RPAttrValue* a) {
  std::int32_t v = a->constant.integer;
  if (a->expr) {
    const RPExprContext f = frame(r, false);
    const double d = rpEvalDouble(a->expr, &f);
    if (d != RP_NULL_NUMBER) v = trunc_int32(d);
  } else {
    // A constant needs no second evaluation. With an expression the mark stays, since the value
    // may differ from row to row.
    a->needsEval = 0;
  }
  return v;
}

// Tests for the bracketed words, ignoring case and matching the whole text. rpEvalFormat uses it
// to keep such formats marked for evaluation.
bool regional_word(const char16_t* text) {
  if (!text) return false;
  return kvp::text::lstrcmpi(text, u"[currency]") == 0 || kvp::text::lstrcmpi(text, u"[shortdate]") == 0 ||
         kvp::text::lstrcmpi(text, u"[longdate]") == 0;
}

// The format text of a display-format attribute: evaluated or constant.
std::u16string format_text(RPInstance* r, RPAttrValue* a, bool* found) {
  *found = false;
  // The expression comes first, and the constant steps in when its result is null. An evaluated
  // empty string still counts as found; with neither source, found stays false and the callers
  // hand on a null format.
  if (a->expr) {
    const RPExprContext f = frame(r, false);
    Text s(a->expr, &f);
    if (s) {
      *found = true;
      return std::u16string(s.view());
    }
  }
  if (a->constant.text) {
    *found = true;
    return a->constant.text;
  }
  return std::u16string();
}

// Formats into a zero-filled buffer one character longer than the size given to the formatter, so
// a terminator remains even when all of that size is used. A null mask gives an empty text.
std::u16string fmt_double(const char16_t* mask, double v, int request, int size, bool web = false) {
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  if (mask) {
    if (web) {
      shformatDoubleWeb(out.data(), size, mask, v, request, nullptr);
    } else {
      shformatDouble(out.data(), size, mask, v, request);
    }
  }
  // Cuts the buffer back at the first terminator; otherwise the string would keep its full length
  // with zeros at the end.
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

std::u16string fmt_decimal(const char16_t* mask, const SHDEC& v, int request, int size, bool web = false) {
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  if (mask) {
    if (web) {
      shformatDecimalWeb(out.data(), size, mask, &v, request, nullptr);
    } else {
      shformatDecimal(out.data(), size, mask, &v, request);
    }
  }
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

// Works like fmt_double, with the same buffer rule and the same empty text for a null mask.
std::u16string fmt_time(const char16_t* mask, const SHTime& v, int request, int size, bool web = false) {
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  if (mask) {
    if (web) {
      shformatDateTimeWeb(out.data(), size, mask, &v, request, nullptr);
    } else {
      shformatDateTime(out.data(), size, mask, &v, request);
    }
  }
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

// The time separator and six microsecond digits, trailing zeros removed.
std::u16string microseconds(const SHTime& t) {
  if (!rpHasTime(t) || !t.microseconds) return std::u16string();
  char16_t sep[8] = {};
  // The separator comes from the user's regional settings, with ":" when the entry is missing or
  // empty.
  kvp::profile::get_profile_string(u"intl", u"sTime", u":", sep, 8);
  std::u16string out(sep[0] ? sep : u":");
  char digits[8];
  // Leading zeros carry the place value and must stay, while those at the end can go: 1200 gives
  // "001200" and then "0012", and 500000 gives "5".
  std::snprintf(digits, sizeof digits, "%6.6d", t.microseconds % 1000000);
  std::string d(digits);
  while (!d.empty() && d.back() == '0') d.pop_back();
  for (char c : d) out.push_back(static_cast<char16_t>(c));
  return out;
}

// A loaded pointer cursor. Entries live on the heap, not in the report's
// pool, so that an entry outlives nothing it points into.
struct CursorEntry {
  // Starts at 1 and goes up whenever rpEvalPointerAttr finds the entry again by name.
  std::int32_t uses;
  std::u16string name;
  void* cursor;
  // 1 when the name came from kPointers. Such an entry is not loaded from a file by its name if
  // its cursor is gone.
  std::int16_t stock;
};

// One cache for each instance, keyed by its address. The map is never deleted, so it stays usable
// during static destruction. The entries sit in a std::list because attributes keep pointers to
// them, and adding to a list does not move its elements.
std::map<RPInstance*, std::list<CursorEntry>>& cursor_caches() {
  static auto* caches = new std::map<RPInstance*, std::list<CursorEntry>>;
  return *caches;
}

struct PointerName {
  const char16_t* name;
  std::uint32_t id;
};
// The names include their "!" and are compared in full, so "ARROW" without it is taken for a file
// name. Two names may share an id, as BEAM! and IBEAM! do.
constexpr PointerName kPointers[] = {
    {u"APPSTARTING!", 32650}, {u"ARROW!", 32512},    {u"BEAM!", 32513},     {u"CROSS!", 32515},
    {u"HELP!", 32651},        {u"HOURGLASS!", 32514}, {u"HYPERLINK!", 320},  {u"IBEAM!", 32513},
    {u"ICON!", 32512},        {u"NO!", 32648},       {u"SIZE!", 32646},     {u"SIZENESW!", 32643},
    {u"SIZENS!", 32645},      {u"SIZENWSE!", 32642}, {u"SIZEWE!", 32644},   {u"UPARROW!", 32516},
};

// Folds a to z only, so the match does not depend on the locale. Texts of different length differ
// at the shorter one's terminator. Both pointers must be non-null.
bool ascii_equal_nocase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = *a;
    char16_t y = *b;
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

// ---------------------------------------------------------------- services

void* RPEvalServices::StockCursor(RPInstance*, std::uint32_t id) {
  // The system's cursors have the ids from 32512 on; lower ids are the
  // engine's own (the row-resize cursor 5, the hand 320).
  static const int anchor = 0;
  // The address of a static in this library tells which module holds the code, and that module's
  // resources hold the engine's own cursors. A null module asks for the system's.
  kvp::HMODULE module = id < 32512 ? kvp::kernel::module_of(&anchor) : nullptr;
  return kvp::gdi::load_cursor(module, reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(id)));
}

void* RPEvalServices::LoadCursorFile(RPInstance*, const char16_t* name) { return kvp::gdi::load_cursor_from_file(name); }

bool RPEvalServices::ObjectAttributes(RPInstance*, RPObjectDef* object, RPAttrValue** expression,
                                      RPAttrValue** format) {
  *expression = nullptr;
  *format = nullptr;
  // Only computed fields pass. Both outputs are already null by then, so a refusal leaves no stale
  // pointer, and even on success the format can be null.
  if (!object || object->kind != RP_GOB_COMPUTE) return false;
  *expression = rpExprServices().ComputeExpression(object);
  *format = rpGobComputeFormat(object);
  return *expression != nullptr;
}

// ---------------------------------------------------------------- attribute values

std::int16_t rpEvalBoolAttr(RPInstance* r, RPAttrValue* a) {
  if (!r || !a) return 0;
  std::int16_t v = a->constant.yesNo ? 1 : 0;
  if (a->expr) {
    const RPExprContext f = frame(r, false);
    const std::int16_t answer = rpEvalGeneric(a->expr, &f);
    // A negative answer is the null result and leaves the constant in force.
    if (answer >= 0) v = answer > 0 ? 1 : 0;
  }
  a->current.yesNo = v;
  // Cleared with or without an expression, unlike in the number, text and date functions here,
  // which clear it for constants only.
  a->needsEval = 0;
  return v;
}

std::int32_t rpEvalLongAttr(RPInstance* r, RPAttrValue* a) {
  if (!r || !a) return 0;
  // The pixel value goes into current while the constant keeps its report units; writing it back
  // to the constant would convert it again on the next call.
  a->current.integer = to_pixels(r, a, long_value(r, a));
  return a->current.integer;
}

// Gives lengths in thousandths of an inch and leaves current alone, so the pixel value from
// rpEvalLongAttr survives a web export.
std::int32_t rpEvalLongAttrWeb(RPInstance* r, RPAttrValue* a) {
  if (!r || !a) return 0;
  const std::int32_t v = long_value(r, a);
  switch (a->unitKind) {
    case RP_UNIT_HORIZONTAL: return rpUnitsToInchThousandthsX(r, v);
    case RP_UNIT_VERTICAL: return rpUnitsToInchThousandthsY(r, v);
    default: return v;
  }
}

// Converts the constant alone: no expression runs and the attribute is not changed.
std::int32_t rpLongAttrToPixels(RPInstance* r, const RPAttrValue* a) {
  return r && a ? to_pixels(r, a, a->constant.integer) : 0;
}

double rpEvalDoubleAttr(RPInstance* r, RPAttrValue* a) {
  if (!r || !a) return 0;
  double v = a->constant.number;
  if (a->expr) {
    const RPExprContext f = frame(r, false);
    const double d = rpEvalDouble(a->expr, &f);
    if (d != RP_NULL_NUMBER) v = d;
  } else {
    a->needsEval = 0;
  }
  a->current.number = v;
  return v;
}

const char16_t* rpEvalStringAttr(RPInstance* r, RPAttrValue* a) {
  if (!r || !a) return nullptr;
  // The attribute owns the text returned here. It is valid until the next evaluation of the same
  // attribute, and the caller must not free it.
  free_text(r, a->current.text);
  if (a->expr) {
    const RPExprContext f = frame(r, false);
    Text s(a->expr, &f);
    if (s) a->current.text = pool_copy(r, s.view());
  } else {
    a->needsEval = 0;
  }
  // The constant is copied rather than shared, because the next call frees current.text and must
  // not free the constant with it.
  if (!a->current.text && a->constant.text) a->current.text = pool_copy(r, a->constant.text);
  return a->current.text;
}

void rpEvalDateTimeAttr(SHTime* out, RPInstance* r, RPAttrValue* a) {
  *out = rpNullDateTime();
  if (!r || !a) return;
  SHTime v = a->constant.time;
  if (a->expr) {
    const RPExprContext f = frame(r, false);
    SHTime t;
    rpEvalDateTime(&t, a->expr, &f);
    // A result needs a date part to replace the constant. Only kind 40 also accepts a time without
    // a date; a null result leaves the constant.
    if (rpHasDate(t) || (a->kind == 40 && rpHasTime(t))) v = t;
  } else {
    a->needsEval = 0;
  }
  a->current.time = v;
  *out = v;
}

const char16_t* rpEvalFormat(RPInstance* r, RPAttrValue* a) {
  if (!r || !a) return nullptr;
  // The attribute owns its compiled format as well, so a pointer from an earlier call is no longer
  // valid after this.
  if (a->current.format) kvstg_fee(r->storage, a->current.format);
  a->current.format = nullptr;
  bool found = false;
  const std::u16string text = format_text(r, a, &found);
  if (!a->expr) a->needsEval = 0;
  a->current.format = rpCompileWebFormat(r, found ? text.c_str() : nullptr, a->dataType, 0);
  // What these words stand for comes from the regional settings, so even a constant format is
  // evaluated again. This has to follow the line that clears the mark.
  if (found && regional_word(text.c_str())) a->needsEval = 1;
  return static_cast<const char16_t*>(a->current.format);
}

// Compiles a fresh mask and leaves current.format alone. The mask belongs to the caller, who frees
// it as format_value does.
char16_t* rpEvalFormatCompile(RPInstance* r, RPAttrValue* a) {
  if (!r || !a) return nullptr;
  bool found = false;
  const std::u16string text = format_text(r, a, &found);
  return rpCompileWebFormat(r, found ? text.c_str() : nullptr, a->dataType, 1);
}

char16_t* rpEvalFormatCompileWeb(RPInstance* r, RPAttrValue* a, std::int32_t option) {
  if (!r || !a) return nullptr;
  bool found = false;
  const std::u16string text = format_text(r, a, &found);
  return rpCompileWebFormatAlt(r, found ? text.c_str() : nullptr, a->dataType, option);
}

// ---------------------------------------------------------------- pointers

void* rpEvalPointerAttr(RPInstance* r, RPAttrValue* a) {
  RPEvalServices& s = rpEvalServices();
  if (!r) return nullptr;
  if (!a) return s.ClassCursor(r);
  auto* attached = static_cast<CursorEntry*>(a->cursor);
  // An entry may have lost its cursor. One from a file is loaded again by name, while a stock one
  // falls back to the class cursor.
  const auto reload = [&](CursorEntry* e) {
    if (!e->cursor) e->cursor = e->stock ? nullptr : s.LoadCursorFile(r, e->name.c_str());
    return e->cursor ? e->cursor : s.ClassCursor(r);
  };
  // The quick way for constants. An attribute with an expression stays marked, so its name is
  // evaluated each time and then usually found in the cache.
  if (!a->needsEval && attached) return reload(attached);
  const char16_t* name = rpEvalStringAttr(r, a);
  if (!name || !name[0]) return s.ClassCursor(r);
  std::list<CursorEntry>& cache = cursor_caches()[r];
  for (CursorEntry& e : cache) {
    // Upper and lower case count here though not in the stock table, so "arrow!" and "ARROW!" get
    // an entry each for the same stock cursor.
    if (kvp::text::lstrcmp(e.name.c_str(), name) == 0) {
      ++e.uses;
      a->cursor = &e;
      return reload(&e);
    }
  }
  void* cursor = nullptr;
  bool stock = false;
  for (const PointerName& p : kPointers) {
    if (ascii_equal_nocase(p.name, name)) {
      cursor = s.StockCursor(r, p.id);
      stock = true;
      break;
    }
  }
  // A stock name whose cursor fails to load is not tried as a file.
  if (!stock) cursor = s.LoadCursorFile(r, name);
  // A failure is not cached, so the next evaluation tries to load the cursor again.
  if (!cursor) return s.ClassCursor(r);
  cache.push_back(CursorEntry{1, name, cursor, static_cast<std::int16_t>(stock ? 1 : 0)});
  a->cursor = &cache.back();
  return cursor;
}

// Ends every entry of the instance at once. Its attributes may still point at them, so none of its
// pointers may be evaluated through an attached entry after this.
void rpReleaseCursorCache(RPInstance* r) { cursor_caches().erase(r); }

// ---------------------------------------------------------------- value texts

char16_t* rpExprValueText(RPInstance* r, RPAttrValue* a) {
  if (!r) return nullptr;
  if (!a) return pool_copy(r, u"");
  RPInstanceServices& is = rpInstanceServices();
  const char16_t* number = is.DefaultFormat(r, RPFormatKind::Number);
  // With an empty default number format a null number is an empty text; otherwise the format's own
  // form for null is used.
  const bool hasNumber = number && number[0];
  const RPExprContext f = frame(r, true);
  switch (a->kind) {
    case 299: {
      SHDEC v = a->constant.decimal;
      if (a->expr) rpEvalDecimal(a->expr, &f, &v);
      if (rpIsNullDecimal(v)) {
        return pool_copy(r, hasNumber ? fmt_decimal(number, SHDEC{}, SHFMT_REQUEST_NULL, 50) : std::u16string());
      }
      return pool_copy(r, fmt_decimal(number, v, 0, 50));
    }
    case 34: return pool_copy(r, rpEvalBoolAttr(r, a) ? u"true" : u"false");
    case 35:
    case 36: {
      double v = a->kind == 35 ? a->constant.number : a->constant.integer;
      // A null result stays null here and the constant does not replace it, unlike in
      // rpEvalDoubleAttr.
      if (a->expr) v = rpEvalDouble(a->expr, &f);
      if (v == RP_NULL_NUMBER)
        return pool_copy(r, hasNumber ? fmt_double(number, 0, SHFMT_REQUEST_NULL, 50) : std::u16string());
      return pool_copy(r, fmt_double(number, v, 0, 50));
    }
    case 37:
    case 42: {
      Text s(rpAsNode(a), &f);
      return pool_copy(r, s ? s.view() : std::u16string_view());
    }
    case 39:
    case 40:
    case 41: {
      SHTime v;
      // For dates and times the constant does stand in for a null result, because the attribute
      // function is used; it also updates current.
      rpEvalDateTimeAttr(&v, r, a);
      if (a->kind == 39) {
        if (!rpHasDate(v)) return pool_copy(r, u"");
        return pool_copy(r, fmt_time(is.DefaultFormat(r, RPFormatKind::Date), v, 0, 90));
      }
      if (a->kind == 40) {
        if (!rpHasTime(v)) return pool_copy(r, u"");
        return pool_copy(r, fmt_time(is.DefaultFormat(r, RPFormatKind::Time), v, 0, 90) + microseconds(v));
      }
      if (!rpHasDate(v)) return pool_copy(r, u"");
      // A datetime without a time part takes the plain date format, so no empty time is shown.
      const char16_t* mask = is.DefaultFormat(r, rpHasTime(v) ? RPFormatKind::DateTime : RPFormatKind::Date);
      return pool_copy(r, fmt_time(mask, v, 0, 90) + microseconds(v));
    }
    default:
      return pool_copy(r, u"");
  }
}

namespace {

// Formats a computed field by the result type of its expression. Each case evaluates the value,
// compiles a mask, formats with it and frees it; the text returned belongs to the caller. An
// object without an expression gives an empty text.
char16_t* format_value(RPInstance* r, RPObjectDef* object, std::int32_t* result, bool web) {
  if (result) *result = 0;
  if (!r) return nullptr;
  RPAttrValue* expr = nullptr;
  RPAttrValue* format = nullptr;
  if (!rpEvalServices().ObjectAttributes(r, object, &expr, &format) || !expr) return pool_copy(r, u"");
  const RPExprContext f = frame(r, true);
  // A freshly compiled format of the object's, or the default for the type.
  // The object's own numeric format holds its separator positions unless it
  // is compiled for the web; the numbers are formatted by them.
  const int grouped = format && !web ? SHFMT_REQUEST_COMMAS_POS : 0;
  const auto fresh = [&](std::uint8_t type) -> char16_t* {
    if (format) {
      // The compiler picks the format by dataType, so the type of the value at hand must be stored
      // before compiling.
      format->dataType = type;
      return web ? rpEvalFormatCompileWeb(r, format, 0) : rpEvalFormatCompile(r, format);
    }
    return rpCompileWebFormat(r, nullptr, type, 0);
  };
  std::u16string out;
  std::int32_t answer = 0;
  const auto release = [&](char16_t* mask) {
    if (mask) kvstg_fee(r->storage, mask);
  };
  // The value is the expression's own: the attribute's constant stands in
  // for a null result elsewhere, but a null value is formatted as null
  // (empty, or the format's section for null), not as the constant's 0.
  const RPExprNode* value = expr->expr ? expr->expr : rpAsNode(expr);
  switch (rpExprResultType(rpAsNode(expr))) {
    case RP_RESULT_DECIMAL: {
      SHDEC v;
      rpEvalDecimal(value, &f, &v);
      char16_t* mask = fresh(RP_TYPE_DECIMAL);
      const bool null = rpIsNullDecimal(v);
      // The formatter gets a valid number along with the request for null, so the null decimal
      // itself never reaches it.
      SHDEC zero{};
      zero.scale = 2;
      out = fmt_decimal(mask, null ? zero : v, (null ? SHFMT_REQUEST_NULL : 0) | grouped, 1024, web);
      release(mask);
      break;
    }
    case RP_RESULT_BOOLEAN: {
      const std::int16_t v = rpEvalGeneric(rpAsNode(expr), &f);
      out = v ? u"true" : u"false";
      break;
    }
    case RP_RESULT_NUMBER:
    case RP_RESULT_UNKNOWN: {
      const double v = rpEvalDouble(value, &f);
      char16_t* mask = fresh(RP_TYPE_NUMBER);
      out = fmt_double(mask, v == RP_NULL_NUMBER ? 0 : v, (v == RP_NULL_NUMBER ? SHFMT_REQUEST_NULL : 0) | grouped, 1024,
                       web);
      release(mask);
      if ((r->displayFlags & RP_DISPLAY_XSLFO) && expr->kind == 35 && expr->expr) {
        const std::int16_t k = expr->expr->kind;
        // Only the topmost node counts. One of these kinds inside a larger expression, such as an
        // addition, keeps its evaluated number.
        if (k == 168 || k == 276) out = RP_XSLFO_PAGE_NUMBER_MARK;
        if (k == 169) out = RP_XSLFO_PAGE_COUNT_MARK;
      }
      break;
    }
    case RP_RESULT_STRING:
    case RP_RESULT_BITMAP: {
      Text s(rpAsNode(expr), &f);
      std::u16string text(s.view());
      std::u16string converted;
      // Only a kind 42 value that is not null, while printing, is offered for conversion; if the
      // service declines, the text stays as evaluated.
      if (expr->kind == 42 && (r->stateFlags & RP_STATE_PRINTING) && s &&
          rpEvalServices().WebContextValue(r, text.c_str(), &converted))
        text = converted;
      // Texts have no default format: without one of the object's own the text goes out as it is.
      char16_t* mask = format ? rpEvalFormatCompile(r, format) : nullptr;
      if (mask) {
        // The room grows with the text, so a long value is not cut; the 1024 characters on top
        // leave space for what the mask adds.
        const std::size_t room = text.size() + 1024;
        std::u16string buffer(room + 1, u'\0');
        shformatString(buffer.data(), static_cast<int>(room), mask, text.c_str(),
                       s ? SHFMT_REQUEST_VALUE : SHFMT_REQUEST_NULL);
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        out = buffer;
      } else {
        out = text;
      }
      release(mask);
      break;
    }
    case RP_RESULT_DATE:
    case RP_RESULT_TIME: {
      SHTime v;
      rpEvalDateTime(&v, value, &f);
      const bool time = rpExprResultType(rpAsNode(expr)) == RP_RESULT_TIME;
      char16_t* mask = fresh(time ? RP_TYPE_TIME : RP_TYPE_DATETIME);
      // Each type looks at its own part: a time is null without a time part even if it has a date,
      // and a date is null without a date part.
      const bool null = time ? !rpHasTime(v) : !rpHasDate(v);
      out = fmt_time(mask, v, null ? SHFMT_REQUEST_NULL : 0, 1024, web);
      release(mask);
      break;
    }
    default:
      break;
  }
  if (result) *result = answer;
  return pool_copy(r, out);
}

// A sort key's value for one row.
struct KeyValue {
  std::int16_t boolean = 0;
  double number = RP_NULL_NUMBER;
  RPExprString* text = nullptr;
  SHTime time{};
  SHDEC decimal{};
};

KeyValue key_value(const RPExprContext* f, const RPAttrValue* key) {
  const RPExprNode* n = rpAsNode(key);
  KeyValue v;
  switch (key->kind) {
    case 34: v.boolean = rpEvalGeneric(n, f); break;
    case 35: case 36: v.number = rpEvalDouble(n, f); break;
    case 37: case 38: v.text = rpEvalString(n, f); break;
    case 39: case 40: case 41: rpEvalDateTime(&v.time, n, f); break;
    case 299: rpEvalDecimal(n, f, &v.decimal); break;
    default: break;
  }
  return v;
}

// Gives -1, 0 or 1. For texts, dates, times and decimals a null comes before every value, and two
// nulls are equal.
int compare_keys(const KeyValue& a, const KeyValue& b, std::int16_t kind, bool nocase) {
  const auto sign = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  switch (kind) {
    case 34: return sign(a.boolean, b.boolean);
    case 35: case 36: return sign(a.number, b.number);
    case 37: case 38: {
      if (!a.text || !b.text) return a.text ? 1 : b.text ? -1 : 0;
      const std::int32_t c =
          nocase ? kvp::text::lstrcmpi(a.text->text, b.text->text) : kvp::text::lstrcmp(a.text->text, b.text->text);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case 40:
      if (!rpHasTime(a.time) || !rpHasTime(b.time)) return rpHasTime(a.time) ? 1 : rpHasTime(b.time) ? -1 : 0;
      return compare_time(a.time, b.time);
    case 39: case 41:
      if (!rpHasDate(a.time) || !rpHasDate(b.time)) return rpHasDate(a.time) ? 1 : rpHasDate(b.time) ? -1 : 0;
      return compare_datetime(a.time, b.time);
    case 299: {
      const bool na = rpIsNullDecimal(a.decimal);
      const bool nb = rpIsNullDecimal(b.decimal);
      if (na || nb) return na == nb ? 0 : na ? -1 : 1;
      return shCompareDec(&a.decimal, &b.decimal);
    }
    default:
      return 0;
  }
}

bool key_null(const KeyValue& v, std::int16_t kind) {
  switch (kind) {
    case 34: return v.boolean < 0;
    case 35: case 36: return v.number == RP_NULL_NUMBER;
    case 37: case 38: return v.text == nullptr;
    case 40: return !rpHasTime(v.time);
    case 39: case 41: return !rpHasDate(v.time);
    case 299: return rpIsNullDecimal(v.decimal);
    default: return false;
  }
}

// A computed field's attributes evaluated (and its area repainted) for
// every row of the primary buffer.
std::int32_t refresh_compute(RPInstance* r, RPObjectDef* object, void*) {
  const std::int32_t rows = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  // Visits the rows in buffer order, so the work grows with rows times computed fields when
  // rpEvalAllComputes runs this for each field.
  for (std::int32_t row = 0; row < rows; ++row) rpEvalObjectAttributes(r, object, row, 1);
  return 0;
}

}  // namespace

char16_t* rpExprFormatValue(RPInstance* r, RPObjectDef* object, std::int32_t* result) {
  return format_value(r, object, result, false);
}

char16_t* rpExprFormatValueWeb(RPInstance* r, RPObjectDef* object, std::int32_t* result) {
  return format_value(r, object, result, true);
}

// Compares two rows by pointer, so they need not be in the buffer. Both keys are evaluated through
// the table's primary buffer, which holds only the row in question for that time. The answer is 0
// for missing input as well as for equal rows.
std::int32_t rpExprCompareRowPtrs(const RPExprCompareContext* c, const RPAttrValue* key, RPRow* a, RPRow* b,
                                  bool* nullSeen, std::int32_t caseInsensitive) {
  if (nullSeen) *nullSeen = false;
  if (!c || !key || !c->table || !a || !b) return 0;
  // Kinds 34 to 41 and 299 can be sorted. Any other key makes all rows equal.
  if (!((key->kind >= 34 && key->kind <= 41) || key->kind == 299)) return 0;
  RPDataBuffer* buffer = c->table->primaryBuffer;
  if (!buffer) return 0;
  // Each row is evaluated as the only row of the buffer.
  RPRow** rows = buffer->rows;
  const std::int32_t count = buffer->rowCount;
  RPRow* one[1] = {a};
  // From here until rows and rowCount are put back, the buffer points at a local array. No return
  // may be added in between, or the table would keep a pointer to a dead stack slot.
  buffer->rows = one;
  buffer->rowCount = 1;
  const RPExprContext f{c->instance, c->table, 0, RP_BUFFER_PRIMARY};
  KeyValue va = key_value(&f, key);
  // The buffer already points at this array, so changing its one slot is enough to bring in the
  // second row.
  one[0] = b;
  KeyValue vb = key_value(&f, key);
  buffer->rows = rows;
  buffer->rowCount = count;
  const int order = compare_keys(va, vb, key->kind, caseInsensitive != 0);
  // Lets the caller tell an order that involves a null from one between two real values.
  if (nullSeen) *nullSeen = key_null(va, key->kind) || key_null(vb, key->kind);
  rpExprStringRelease(c->instance, va.text);
  rpExprStringRelease(c->instance, vb.text);
  return order;
}

std::int32_t rpExprCompareRows(const RPExprCompareContext* c, const RPAttrValue* key, std::int32_t a, std::int32_t b,
                               std::int32_t* result, std::int32_t caseInsensitive) {
  if (result) *result = 0;
  if (!c || !c->table) return 0;
  RPDataBuffer* buffer = c->table->primaryBuffer;
  // An index outside the buffer answers 0, the same as equal rows.
  if (!buffer || !buffer->IsValidIndex(a) || !buffer->IsValidIndex(b)) return 0;
  const std::int32_t order = rpExprCompareRowPtrs(c, key, buffer->rows[a], buffer->rows[b], nullptr, caseInsensitive);
  if (result) *result = order;
  return order;
}

void rpEvalAllComputes(RPInstance* r) {
  if (r) rpForEachObject(r, nullptr, refresh_compute, RP_GOB_COMPUTE);
}

void rpSyntaxFree(kvstg_context* storage, char16_t* text) {
  // The text must come from this storage. A null storage or text is ignored, so callers can pass
  // on a failed result unchecked.
  if (storage && text) kvstg_fee(storage, text);
}
