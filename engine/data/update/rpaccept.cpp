#include "engine/data/update/rpaccept.h"
#include "engine/data/update/rpshare.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/picture/picture_parse.h"
#include "base/render/realtext.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpeval.h"
#include "platform/user/user.h"

namespace {

constexpr std::size_t kNumberRoom = 256;  // work area of a number text

std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

void free_text(RPInstance* r, char16_t* text) {
  if (text) kvstg_fee(r->storage, text);
}

// The script object of the item's column, which goes with the owner's
// item-changed notification (none without a maker, or when the owner does
// not listen).
std::intptr_t column_object(RPInstance* r, RPDataTable* t, std::int32_t column) {
  if (!rpOwnerHandles(r, RP_NOTIFY_ITEM_CHANGED)) return 0;
  return reinterpret_cast<std::intptr_t>(rpMakeScriptObject(r, t->columns[column].object, static_cast<std::int16_t>(column)));
}

char16_t* pool_text(RPInstance* r, const char16_t* text) {
  return text ? kvstg_strdup(r->storage, text, r->pool) : nullptr;
}

// The text as ASCII for the C number readers; false for a text too long
// for the work area or with other characters.
bool ascii_of(const char16_t* text, std::string* out) {
  out->clear();
  for (const char16_t* p = text; *p; ++p) {
    if (*p > 127 || out->size() + 1 >= kNumberRoom) return false;
    out->push_back(static_cast<char>(*p));
  }
  return true;
}

bool valid_real(const char16_t* text, std::int32_t mode) {
  return mode == 1 ? shIsValidRealNoLocale(text) != 0 : shIsValidReal(text) != 0;
}

// The separators of a number text: the neutral "." and "," in mode 1, else
// the locale's (0).
std::uint32_t decimal_mark(std::int32_t mode) { return mode == 1 ? u'.' : 0; }
std::uint32_t group_mark(std::int32_t mode) { return mode == 1 ? u',' : 0; }

// The text normalised to "." decimals without grouping.
bool normalised(const char16_t* text, std::int32_t mode, std::u16string* out) {
  std::u16string s(text);
  if (s.size() + 1 >= kNumberRoom) return false;
  shNormalizeRealWeb(s.data(), text, decimal_mark(mode), group_mark(mode));
  s.resize(std::char_traits<char16_t>::length(s.c_str()));
  std::string ascii;
  if (!ascii_of(s.c_str(), &ascii)) return false;
  *out = std::move(s);
  return true;
}

bool read_double(const char16_t* text, std::int32_t mode, double* out) {
  std::u16string s;
  if (!valid_real(text, mode) || !normalised(text, mode, &s)) return false;
  char16_t* end = nullptr;
  *out = kvstg_strtod_imp(s.c_str(), &end);
  return end != s.c_str();
}

// An integer prefix read base 10 (with the separators of the mode), held at
// the 32-bit ends as the C readers of 32-bit integers do; the full text read
// as a double decides whether a value at an end is real.
bool read_integer(const char16_t* text, bool isUnsigned, std::int32_t mode, std::int64_t* out) {
  std::u16string s;
  if (!valid_real(text, mode) || !normalised(text, mode, &s)) return false;
  std::string a;
  if (!ascii_of(s.c_str(), &a)) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(a.c_str(), &end, 10);
  if (end == a.c_str()) return false;
  const std::int64_t low = isUnsigned ? 0 : INT32_MIN;
  const std::int64_t high = isUnsigned ? UINT32_MAX : INT32_MAX;
  if (isUnsigned && v < 0) v = high;  // as an unsigned reader wraps a sign
  if (v > high) v = high;
  if (v < low) v = low;
  if ((v == high || (!isUnsigned && v == low)) && kvstg_strtod_imp(s.c_str(), nullptr) != static_cast<double>(v))
    return false;
  *out = v;
  return true;
}

int date_kind(std::uint8_t type) {
  return type == RP_TYPE_DATE ? SHDT_KIND_DATE : type == RP_TYPE_TIME ? SHDT_KIND_TIME : SHDT_KIND_DATETIME;
}

template <typename T>
void* block_of(RPInstance* r, const T& value) {
  auto* b = static_cast<T*>(kvstg_alc(r->storage, sizeof(T), r->pool));
  if (b) std::memcpy(static_cast<void*>(b), &value, sizeof(T));
  return b;
}

bool same_time(const SHTime& a, const SHTime& b, std::uint8_t type) {
  const bool date = a.day == b.day && a.month == b.month && a.year == b.year;
  const bool time = a.microseconds == b.microseconds && a.second == b.second && a.minute == b.minute && a.hour == b.hour;
  return type == RP_TYPE_DATE ? date : type == RP_TYPE_TIME ? time : date && time;
}

RPGob* current_column(const RPDataTable* t) {
  if (!t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return nullptr;
  return t->tabOrder[t->currentColumn];
}

}  // namespace

void tblRedrawRow(RPInstance* r, std::int32_t row) {
  if ((r->stateFlags & RP_STATE_DRAWING_OFF) && !(r->stateFlags & RP_STATE_PRINTING)) {
    r->stateFlags |= RP_STATE_AGGREGATES_PENDING;
  } else {
    r->stateFlags &= ~RP_STATE_AGGREGATES_PENDING;
    tblRecalcTableAggregates(r);
    rpRecalcAggregates(r);
  }
  tblRecalcRowGroups(r, row);
}

bool rpEditRequired(std::uint32_t f) {
  if (f & (RP_EDIT_EDIT | RP_EDIT_INKEDIT)) return (f & (1u << 19)) != 0;
  if (f & RP_EDIT_RICHEDIT) return (f & ((1u << 19) | (1u << 24))) != 0;
  if (f & (RP_EDIT_DDLB | RP_EDIT_DDRP)) return (f & (1u << 22)) != 0;
  if (f & RP_EDIT_EDITMASK) return (f & (1u << 31)) != 0;
  return false;
}

bool rpEditEmptyIsNull(std::uint32_t f) {
  if (f & (RP_EDIT_EDIT | RP_EDIT_INKEDIT)) return (f & (1u << 20)) != 0;
  if (f & RP_EDIT_RICHEDIT) return (f & (1u << 25)) != 0;
  if (f & (RP_EDIT_DDLB | RP_EDIT_DDRP)) return (f & (1u << 23)) != 0;
  return false;
}

std::int32_t tblItemError(RPInstance* r, RPDataTable* t, const char16_t* text, RPObjectDef* columnObject,
                          std::int32_t row, std::int32_t column, bool required) {
  if (!r) return RP_ITEMERROR_REFUSE;
  RPNotifyArgs args;
  args.word[0] = reinterpret_cast<std::intptr_t>(text);
  args.word[1] = row + 1;
  // The refused item's column object, as the item-changed notification has it.
  if (!columnObject && t && t->IsValidColumn(column)) columnObject = t->columns[column].object;
  if (columnObject && rpOwnerHandles(r, RP_NOTIFY_ITEM_ERROR))
    args.word[2] = reinterpret_cast<std::intptr_t>(rpMakeScriptObject(r, columnObject, static_cast<std::int16_t>(column)));
  args.word[3] = reinterpret_cast<std::intptr_t>(text);
  args.word[4] = column;
  if (text) args.message = text;
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_ITEM_ERROR, &args);
  if (rpInstanceLost(r)) return RP_ITEMERROR_REFUSE;
  if (answer >= RP_ITEMERROR_SILENT && answer <= RP_ITEMERROR_MOVE) return answer;

  // A session without a user interface suppresses the box. Option bit 0x80
  // is no test here: completion sets it on every instance.
  if (r->session && rpEngineServices().SessionNoUserInterface(r->session)) return RP_ITEMERROR_REFUSE;
  const std::u16string shown = text ? std::u16string(text).substr(0, 80) : std::u16string(u"null!");
  char16_t* message = nullptr;
  const bool query = rpInstanceServices().IsQueryMode(r);
  if (query) {
    message = rpLoadMessage(r->storage, r->pool, 101, shown.c_str());
  } else {
    const RPColumnInfo* c = t && t->IsValidColumn(column) ? &t->columns[column] : nullptr;
    if (c && c->validationMsg) {
      if (c->validationMsg->expr) {
        const RPExprContext f{r, t, row, RP_BUFFER_PRIMARY};
        if (RPExprString* s = rpEvalString(c->validationMsg->expr, &f)) {
          message = pool_text(r, s->text);
          rpExprStringRelease(r, s);
        }
      } else if (c->validationMsg->constant.text) {
        message = pool_text(r, c->validationMsg->constant.text);
      }
    }
    if (!message) message = required ? rpLoadMessage(r->storage, r->pool, 34)
                                     : rpLoadMessage(r->storage, r->pool, 62, shown.c_str());
  }
  char16_t* title = r->messageTitle ? nullptr : rpLoadMessage(r->storage, r->pool, 159);
  rpDataServices().MessageBox(r, message ? message : u"", r->messageTitle ? r->messageTitle : title,
                              kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION | kvp::MB_OK);
  // A script run while the box was up may have destroyed the report; its
  // texts went with its pool.
  if (rpInstanceLost(r)) return RP_ITEMERROR_REFUSE;
  free_text(r, message);
  free_text(r, title);
  return RP_ITEMERROR_REFUSE;
}

bool tblReadItemText(std::uint8_t type, std::int32_t decimals, const char16_t* text, std::int32_t mode, bool mask,
                     RPItemValue* v) {
  if (!text || !v) return false;
  switch (type) {
    case RP_TYPE_NUMBER:
      return read_double(text, mode, &v->number);
    case RP_TYPE_DECIMAL: {
      if (!valid_real(text, mode)) return false;
      std::u16string s(text);
      if (s.size() + 1 < kNumberRoom) {
        shNormalizeRealWeb(s.data(), text, decimal_mark(mode), group_mark(mode));
        s.resize(std::char_traits<char16_t>::length(s.c_str()));
      }
      v->decimal = SHDEC{};
      shAsciiToDecRnd(&v->decimal, s.c_str(), decimals);
      return true;
    }
    case RP_TYPE_REAL: {
      if (!read_double(text, mode, &v->number)) return false;
      const double m = std::fabs(v->number);
      if (!(m - 1.1920928955078125e-07 <= 3.4028234663852886e+38 && m + 1.1920928955078125e-07 >= 1.1754943508222875e-38))
        return false;
      v->real = static_cast<float>(v->number);
      return true;
    }
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: {
      std::int64_t integer = 0;
      if (!read_integer(text, type == RP_TYPE_ULONG, mode, &integer)) return false;
      v->longValue = static_cast<std::int32_t>(integer);
      v->ulongValue = static_cast<std::uint32_t>(integer);
      return true;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      const bool valid = shdtParseEx(&v->time, text, date_kind(type), nullptr) == SHDT_OK ||
                         (!mask && shdtParseStringEx(&v->time, text, date_kind(type), 1) == 0);
      if (type == RP_TYPE_DATE) v->time.hour = SHTIME_NO_TIME;
      if (type == RP_TYPE_TIME) v->time.year = SHTIME_NO_DATE;
      return valid;
    }
    default:
      return true;
  }
}

const void* tblItemValueOf(std::uint8_t type, const RPItemValue& v) {
  switch (type) {
    case RP_TYPE_NUMBER: return &v.number;
    case RP_TYPE_DECIMAL: return &v.decimal;
    case RP_TYPE_REAL: return &v.real;
    case RP_TYPE_LONG: return &v.longValue;
    case RP_TYPE_ULONG: return &v.ulongValue;
    case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: return &v.time;
    default: return nullptr;
  }
}

void* tblSetItemFromText(RPInstance* r, char16_t* text, std::int32_t row, std::int32_t column,
                         const std::uint32_t* editFlags, std::int32_t* status, std::int32_t mode) {
  *status = 1;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column) || !t->primaryBuffer || !t->primaryBuffer->IsValidIndex(row)) {
    if (r) free_text(r, text);
    *status = 0;
    return nullptr;
  }
  const RPColumnInfo& c = t->columns[column];
  const std::uint8_t type = c.type;
  RPItemValue v;
  bool valid = true;
  if (text) {
    if (type == RP_TYPE_CHAR || type == RP_TYPE_TIMESTAMP) {
      valid = !(c.itemLength > 1 &&
                std::char_traits<char16_t>::length(text) > static_cast<std::size_t>(c.itemLength - 1));
    } else {
      valid = tblReadItemText(type, c.decimals, text, mode, editFlags && (*editFlags & RP_EDIT_EDITMASK), &v);
    }
  }

  // Checks: the edit style's, then the validation rule.
  bool error = false, required = false;
  if (editFlags && !r->IsProcessing(RP_STYLE_RICHTEXT)) {
    if (!text && rpEditRequired(*editFlags)) error = required = true;
    else if (!valid) error = true;
    else if (text && (*editFlags & RP_EDIT_EDIT) && (*editFlags & (1u << 22)) && c.codeTable) {
      bool found = false;
      for (std::uint16_t i = 0; i < c.codeTable->count && !found; ++i) {
        const RPCodeTableEntry& e = c.codeTable->entries[i];
        const char16_t* data = e.data ? e.data : e.display;
        found = data && std::u16string_view(data) == text;
      }
      error = !found;
    }
  } else if (!valid) {
    error = true;
  }
  if (!error && c.validation && c.validation->expr) {
    const char16_t* saved = r->editText;
    r->editText = text;
    const RPExprContext f{r, t, row, RP_BUFFER_PRIMARY};
    const std::int16_t ok = rpEvalGeneric(c.validation->expr, &f);
    r->editText = saved;
    error = ok != 1;
  }
  if (error) {
    const std::int32_t answer = tblItemError(r, t, text, c.object, row, column, required);
    if (rpInstanceLost(r)) {
      *status = 0;
      return nullptr;
    }
    if (answer == RP_ITEMERROR_REFUSE || answer == RP_ITEMERROR_SILENT) *status = 0;
    // An invalid text that the owner accepts has no value to store: the
    // item keeps its value (no stand-in number is made up for it).
    if (answer != RP_ITEMERROR_ACCEPT || !valid) {
      free_text(r, text);
      return nullptr;
    }
  }

  if (!text) return nullptr;
  RPDataBuffer* b = t->primaryBuffer;
  bool copy = false;
  void* current = b->GetItemValue(row, column, false, &copy);
  void* made = nullptr;
  bool same = false;
  switch (type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP:
      same = current && std::u16string_view(static_cast<const char16_t*>(current)) == text;
      if (!same) {
        made = text;
        text = nullptr;
      }
      break;
    case RP_TYPE_NUMBER:
      same = current && *static_cast<const double*>(current) == v.number;
      if (!same) made = block_of(r, v.number);
      break;
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME:
      same = current && same_time(*static_cast<const SHTime*>(current), v.time, type);
      if (!same) made = block_of(r, v.time);
      break;
    case RP_TYPE_DECIMAL:
      same = current && shCompareDec(static_cast<const SHDEC*>(current), &v.decimal) == 0;
      if (!same) made = block_of(r, v.decimal);
      break;
    case RP_TYPE_REAL:
      same = current && std::memcmp(current, &v.real, 4) == 0;
      if (!same) made = block_of(r, v.real);
      break;
    case RP_TYPE_LONG:
      same = current && *static_cast<const std::int32_t*>(current) == v.longValue;
      if (!same) made = block_of(r, v.longValue);
      break;
    case RP_TYPE_ULONG:
      same = current && *static_cast<const std::uint32_t*>(current) == v.ulongValue;
      if (!same) made = block_of(r, v.ulongValue);
      break;
    default:
      break;
  }
  if (copy && current) b->FreeItemCopy(row, column, current);
  free_text(r, text);
  return made;
}

std::int32_t RPTable::AcceptText(const char16_t* given, std::int32_t dropDownRow) {
  (void)dropDownRow;
  RPInstance* r = instance;
  RPDataTable* t = table;
  if (!r || !t || !t->primaryBuffer) return 1;
  if (r->stateFlags & (1u | RP_STATE_READONLY)) return 1;
  RPGob* object = current_column(t);
  if (!object || t->tabObjectCount <= 0) return 1;
  RPInstanceServices& services = rpInstanceServices();
  RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t row = t->currentRow < 0 ? -1 : t->currentRow + services.RowOffset(object);
  if (row < 0 || row >= b->rowCount || b->IsExcluded(row)) return 1;
  const std::int32_t column = services.ColumnNumber(object);
  if (!t->IsValidColumn(column)) return 1;
  if (services.IsQueryMode(r)) return SetItemText(given, column, row, dropDownRow);
  const std::uint32_t flags = services.EditStyleFlags(object);
  const bool required = rpEditRequired(flags);
  RPObjectDef* definition = t->columns[column].object;

  // The text: the caller's, or the editor's.
  bool fromEditor = false;
  bool isNull = false;
  std::u16string text;
  if (given) {
    text = given;
    if (lower(text) == u"null!" || (text.empty() && rpEditEmptyIsNull(flags))) isNull = true;
  } else {
    fromEditor = true;
    if (!rpDataServices().EditorText(r, &text)) fromEditor = false;
  }
  const bool changed = given || (fromEditor && (r->stateFlags & RP_STATE_EDIT_CHANGED));
  bool isCurrentNull = true;
  {
    bool copy = false;
    void* current = b->GetItemValue(row, column, false, &copy);
    isCurrentNull = current == nullptr;
    if (copy && current) b->FreeItemCopy(row, column, current);
  }
  if (!changed) {
    // Leaving a required cell that holds no value.
    if (isCurrentNull && required) {
      const std::int32_t answer = tblItemError(r, t, nullptr, definition, row, column, true);
      return answer >= RP_ITEMERROR_ACCEPT ? 1 : 0;
    }
    return 1;
  }

  std::int32_t status = 1;
  void* value = nullptr;
  const std::u16string kept = text;
  if (!isNull && text.empty() && t->columns[column].type == RP_TYPE_DECIMAL && (flags & RP_EDIT_EDITMASK)) {
    if (isCurrentNull || required) {
      r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
      return 1;
    }
  } else {
    const std::uint32_t editFlags = flags;
    value = tblSetItemFromText(r, isNull ? nullptr : pool_text(r, text.c_str()), row, column, &editFlags, &status, 0);
    if (isNull && !value) {
      if (isCurrentNull || required || status == 0) {
        if (status == 1) r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
        return status;
      }
    } else if (!value) {
      if (status == 1) r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
      return status;
    }
  }

  // The owner's item-changed notification.
  std::int16_t answer = 0;
  const std::int32_t countBefore = b->Header(row)->changeCount;
  if (!(r->optionFlags & RP_OPTION_ITEMCHANGED_SENDING)) {
    RPNotifyArgs args;
    args.word[1] = row + 1;
    args.word[2] = column_object(r, t, column);
    args.word[3] = reinterpret_cast<std::intptr_t>(kept.c_str());
    args.word[4] = column;
    args.message = isNull ? std::u16string() : kept;
    r->optionFlags |= RP_OPTION_ITEMCHANGED_SENDING;
    const char16_t* saved = r->editText;
    r->editText = kept.c_str();
    answer = rpNotifyOwner(r, RP_NOTIFY_ITEM_CHANGED, &args);
    r->editText = saved;
    r->optionFlags &= ~RP_OPTION_ITEMCHANGED_SENDING;
  }
  const bool owned = !rpInstanceLost(r);
  if (!owned) return 0;
  const bool counterMoved = b->rowCount <= row || b->Header(row)->changeCount != countBefore;
  if (answer == 2 || (answer == 0 && counterMoved)) {
    if (value) tblFreeItem(r, column, RP_STORAGE_MEMORY, value);
    r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
    return 1;
  }
  if (answer == 1) {
    char16_t* shown = value ? tblValueToText(r, value, t->columns[column].type, object) : nullptr;
    if (value) tblFreeItem(r, column, RP_STORAGE_MEMORY, value);
    const std::int32_t error = tblItemError(r, t, shown, definition, row, column, false);
    // A script run while the box was up may have destroyed the report; the
    // text went with its pool.
    if (rpInstanceLost(r)) return 0;
    free_text(r, shown);
    return error == RP_ITEMERROR_MOVE ? 1 : 0;
  }
  if (!b->ReplaceItem(row, column, value)) {
    if (value) tblFreeItem(r, column, RP_STORAGE_MEMORY, value);
    return 0;
  }
  tblRedrawRow(r, row);
  r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
  rpDataServices().RepaintItem(r, row, column);
  rpPropagateItemChange(t->shareOwner ? t->shareOwner : r, r, row, column);
  return 1;
}

std::int32_t RPTable::SetItemText(const char16_t* given, std::int32_t column, std::int32_t row, std::int32_t) {
  RPInstance* r = instance;
  RPDataTable* t = table;
  if (!r || !t || !t->IsValidColumn(column) || !t->primaryBuffer) return 1;
  if (r->stateFlags & 1u) return 1;
  bool isNull = false;
  std::u16string text;
  if (given) {
    text = given;
    isNull = lower(text) == u"null!";
  } else if (!(r->stateFlags & RP_STATE_EDIT_CHANGED) || !rpDataServices().EditorText(r, &text)) {
    return 1;
  }
  if (!isNull && !text.empty() && text[0] != u'\'') {
    const std::u16string word = lower(text);
    if (word == u"and" || word == u"or" || word == u"in" || word == u"like") text = u"'" + text + u"'";
  }
  RPInstanceServices& services = rpInstanceServices();
  const char16_t* criterion = isNull ? nullptr : text.c_str();
  bool valid = services.SetQueryCriteria(r, column, row, criterion) == 0;
  const std::uint8_t type = t->columns[column].type;
  const bool numeric = type == RP_TYPE_NUMBER || type == RP_TYPE_DECIMAL || type == RP_TYPE_LONG ||
                       type == RP_TYPE_ULONG || type == RP_TYPE_REAL;
  if (!valid && numeric && !isNull && text.size() <= 23) {
    // Once more with the locale's decimal separators as periods.
    const char16_t point = rpEngineDecimalPoint();
    std::u16string work = text;
    for (char16_t& ch : work)
      if (ch == point) ch = u'.';
    valid = services.SetQueryCriteria(r, column, row, work.c_str()) == 0;
  }
  if (!valid) {
    const std::int32_t answer = tblItemError(r, t, criterion, t->columns[column].object, row, column, false);
    if (answer == RP_ITEMERROR_REFUSE || answer == RP_ITEMERROR_SILENT) return 0;
    if (answer == RP_ITEMERROR_MOVE) isNull = true;
  }
  const std::u16string kept = isNull ? std::u16string() : text;
  std::int16_t answer = 0;
  RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t countBefore = b->IsValidIndex(row) ? b->Header(row)->changeCount : 0;
  if (!(r->optionFlags & RP_OPTION_ITEMCHANGED_SENDING)) {
    RPNotifyArgs args;
    args.word[1] = row + 1;
    args.word[2] = column_object(r, t, column);
    args.word[3] = reinterpret_cast<std::intptr_t>(kept.c_str());
    args.word[4] = column;
    args.message = kept;
    r->optionFlags |= RP_OPTION_ITEMCHANGED_SENDING;
    answer = rpNotifyOwner(r, RP_NOTIFY_ITEM_CHANGED, &args);
    r->optionFlags &= ~RP_OPTION_ITEMCHANGED_SENDING;
  }
  if (rpInstanceLost(r)) return 0;
  const bool counterMoved = b->IsValidIndex(row) && b->Header(row)->changeCount != countBefore;
  if (answer == 2 || (answer == 0 && counterMoved)) {
    r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
    return 1;
  }
  if (answer == 1) {
    const std::int32_t error = tblItemError(r, t, isNull ? nullptr : kept.c_str(), t->columns[column].object, row,
                                            column, false);
    if (error == RP_ITEMERROR_ACCEPT) return 0;
    return error == RP_ITEMERROR_MOVE ? 1 : 0;
  }
  if (isNull) tblSetItemNull(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, row + 1, column);
  else tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, row + 1, column, kept.c_str());
  r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
  return 1;
}
