// Aggregate functions over a range of primary rows, the result lists they
// are stored in, and the recalculation of the report-level, page and object
// aggregates.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/containers/shsort.h"
#include "engine/data/rpgroup.h"
#include "engine/data/rpsort.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/util/rplayout.h"

namespace {

// Null while nobody counts; compute_node adds 1 for each node it computes. The integer belongs to
// the caller of tblSetAggregateCounter.
std::int32_t* g_counter = nullptr;

// These codes are mixed freely with the RP_RESULT values: value_type and rpExprResultType give the
// latter, and evaluate and append_key switch on the former. The two sets must stay equal.
enum : std::int16_t { T_STRING = 0, T_NUMBER = 1, T_TIME = 5, T_DATE = 6, T_DECIMAL = 9 };

// The start of decimal sums, and so also the result of a sum over no values, with two decimal
// places.
SHDEC dec_zero() {
  SHDEC d{};
  shIntToDec(&d, 0);
  shSetDecFractions(&d, 2);
  return d;
}

// A null decimal is marked by its overflow flag, not by its digits.
SHDEC dec_null() {
  SHDEC d{};
  d.flags = SHDEC_OVERFLOW;
  return d;
}

SHDEC dec_long(std::int32_t v) {
  SHDEC d{};
  shLongToDec(&d, v);
  return d;
}

// A null arrives either as the marker value or as NaN, which compares unequal even to itself and
// so needs its own test.
bool null_number(double v) { return v == RP_NULL_NUMBER || std::isnan(v); }

// One evaluated value of a typed expression.
struct Value {
  // Starts true, so a type that evaluate does not know gives a null value.
  bool null = true;
  double number = RP_NULL_NUMBER;
  RPExprString* text = nullptr;  // one reference, released by the holder
  SHTime time = rpNullDateTime();
  SHDEC decimal = dec_null();
};

// For strings the caller receives a reference in text and must release it or pass it on, as
// typed_extreme and compute_node do.
Value evaluate(const RPExprNode* n, const RPExprContext* f, std::int16_t type) {
  Value v;
  switch (type) {
    case T_STRING:
      v.text = rpEvalString(n, f);
      v.null = v.text == nullptr;
      break;
    case T_NUMBER:
      v.number = rpEvalDouble(n, f);
      v.null = null_number(v.number);
      // Turns NaN into the marker value, so that entry_null and rpTableAggrSortCmp can find nulls
      // with a plain comparison.
      if (v.null) v.number = RP_NULL_NUMBER;
      break;
    case T_TIME:
      rpEvalDateTime(&v.time, n, f);
      // A time is null when its time part is missing and a date when its date part is, whatever
      // the other part holds.
      v.null = !rpHasTime(v.time);
      break;
    case T_DATE:
      rpEvalDateTime(&v.time, n, f);
      v.null = !rpHasDate(v.time);
      break;
    case T_DECIMAL:
      rpEvalDecimal(n, f, &v.decimal);
      v.null = rpIsNullDecimal(v.decimal);
      break;
    default:
      break;
  }
  return v;
}

// The argument type of an aggregate's value expression.
std::int16_t value_type(const RPExprNode* n) {
  // Any result type without a case of its own is treated as a number.
  const std::int16_t t = rpExprResultType(n);
  if (t == RP_RESULT_DATE || t == RP_RESULT_TIME || t == RP_RESULT_STRING || t == RP_RESULT_DECIMAL) return t;
  return T_NUMBER;
}

// The typed key of one distinct value: a type tag, then the value's own
// units (texts with their length in front), so that keys of different
// values never meet.
bool append_key(std::u16string* key, const RPExprNode* n, const RPExprContext* f, std::int16_t type) {
  // Gives false for a null value or an unknown type. The text is released at the single exit
  // below, so the cases must not return early.
  Value v = evaluate(n, f, type);
  bool ok = !v.null;
  if (ok) {
    switch (type) {
      case T_STRING: {
        // The length takes two units, high half first. With it the pairs ("a", "bc") and ("ab",
        // "c") differ, though their joined letters are the same: the first length is 1 in one and
        // 2 in the other.
        const std::size_t len = std::char_traits<char16_t>::length(v.text->text);
        key->push_back(u'S');
        key->push_back(static_cast<char16_t>(len >> 16));
        key->push_back(static_cast<char16_t>(len & 0xFFFF));
        key->append(v.text->text, len);
        break;
      }
      case T_NUMBER: {
        // 0 and -0 are equal but differ in their bits, and the key is made of bits.
        double d = v.number == 0 ? 0.0 : v.number;  // -0 is 0
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        key->push_back(u'N');
        for (int i = 0; i < 4; ++i) key->push_back(static_cast<char16_t>(bits >> (16 * i)));
        break;
      }
      case T_TIME:
      case T_DATE: {
        const SHTime& t = v.time;
        key->push_back(type == T_TIME ? u'T' : u'D');
        key->push_back(static_cast<char16_t>(t.year));
        // Two small fields share a unit: March 15 gives 3 * 256 + 15 = 783.
        key->push_back(static_cast<char16_t>(t.month << 8 | t.day));
        key->push_back(static_cast<char16_t>(t.hour << 8 | t.minute));
        key->push_back(static_cast<char16_t>(t.second));
        key->push_back(static_cast<char16_t>(t.microseconds >> 16));
        key->push_back(static_cast<char16_t>(t.microseconds & 0xFFFF));
        break;
      }
      case T_DECIMAL: {
        // Equal decimals of different scales share one text.
        char16_t text[SHDEC_TEXT_SIZE] = {};
        shDecToAscii(text, &v.decimal);
        std::u16string s(text);
        // "1.50" and "1.5" both become "1.5", and "2.00" becomes "2". Only texts with a point are
        // trimmed, so "100" keeps its zeros.
        if (s.find(u'.') != std::u16string::npos) {
          while (!s.empty() && s.back() == u'0') s.pop_back();
          if (!s.empty() && s.back() == u'.') s.pop_back();
        }
        // "-0.00" has been trimmed to "-0" by now and must meet the key of "0".
        if (s == u"-0") s.erase(0, 1);
        key->push_back(u'M');
        key->push_back(static_cast<char16_t>(s.size()));
        key->append(s);
        break;
      }
      default:
        ok = false;
        break;
    }
  }
  rpExprStringRelease(f->instance, v.text);
  return ok;
}

// The rows of one computation: which of them count.
class Range {
 public:
  // The bounds are cut to the buffer: with 10 rows, -2 to 50 becomes 0 to 10, and 12 to 50 becomes
  // the empty range 12 to 12. A missing table or buffer counts as 0 rows. The node is kept by
  // pointer and must outlive the range.
  Range(const RPExprContext* context, const RPExprAggregateNode* node, std::int32_t first, std::int32_t end)
      : frame_{context->instance, context->table, 0, RP_BUFFER_PRIMARY}, node_(node) {
    buffer_ = context->table ? context->table->primaryBuffer : nullptr;
    const std::int32_t n = buffer_ ? buffer_->rowCount : 0;
    first_ = std::max(first, 0);
    end_ = std::min(end, n);
    if (end_ < first_) end_ = first_;
  }

  std::int32_t first() const { return first_; }
  std::int32_t end() const { return end_; }
  bool empty_buffer() const { return !buffer_ || buffer_->rowCount == 0; }
  // Hands out the one frame the range owns. The next call moves that same frame to another row, so
  // a result must not be kept across rows.
  const RPExprContext* at(std::int32_t row) {
    frame_.row = row;
    return &frame_;
  }

  // The row takes part: not excluded, and not a duplicate of the distinct
  // keys seen so far.
  bool counts(std::int32_t row) {
    // With distinct keys this has a side effect: the key is recorded, so a second call for the
    // same row gives false. Ask once per row and pass; a new pass needs a new Range. Excluded rows
    // leave before their key is recorded and cannot shadow a later row.
    if (buffer_->IsExcluded(row)) return false;
    const RPExprDistinct* d = node_->distinct;
    if (!d) return true;
    const RPExprContext* f = at(row);
    std::u16string key;
    bool keyed = true;
    // A distinct without expressions of its own compares the aggregate's value itself, or, for the
    // rank family, the expression it ranks by.
    if (d->count == 0) {
      const RPExprNode* of = node_->ranking && rpExprFamily(node_) == RPNodeFamily::Rank ? node_->ranking
                                                                                         : node_->argument;
      keyed = append_key(&key, of, f, rpExprResultType(of));
    } else {
      // The keys of several expressions are joined into one, so rows are duplicates only when all
      // of them agree.
      for (std::uint16_t i = 0; i < d->count && keyed; ++i) keyed = append_key(&key, d->entries[i].node, f, d->entries[i].type);
    }
    // A null among the keys lets the row count and records nothing, so rows with null keys are not
    // duplicates of each other.
    if (!keyed) return true;
    return seen_.insert(std::move(key)).second;
  }

  // The counted rows in walking order (LAST walks back from the end, so
  // that of duplicate rows the last one counts).
  std::vector<std::int32_t> walk(bool backwards) {
    std::vector<std::int32_t> rows;
    if (backwards) {
      for (std::int32_t r = end_ - 1; r >= first_; --r) if (counts(r)) rows.push_back(r);
    } else {
      for (std::int32_t r = first_; r < end_; ++r) if (counts(r)) rows.push_back(r);
    }
    return rows;
  }

 private:
  RPExprContext frame_;
  const RPExprAggregateNode* node_;
  RPDataBuffer* buffer_ = nullptr;
  std::int32_t first_ = 0;
  std::int32_t end_ = 0;
  // Filled by counts and kept as long as the range. compute_node makes a new Range for each node,
  // so nodes do not see each other's keys.
  std::unordered_set<std::u16string> seen_;
};

// ---------------------------------------------------------------- numbers

std::vector<double> numbers(Range& range, const RPExprNode* argument) {
  std::vector<double> out;
  for (std::int32_t r = range.first(); r < range.end(); ++r) {
    if (!range.counts(r)) continue;
    const double v = rpEvalDouble(argument, range.at(r));
    // A null is left out only after counts has recorded its key, so a later row with the same key
    // is still a duplicate.
    if (!null_number(v)) out.push_back(v);
  }
  return out;
}

// The sum of squared deviations from the mean (two passes, so that large
// values with a small spread keep their precision).
double squared_deviations(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  // Divides by the number of values, so the list must not be empty; number_aggregate returns
  // before this for fewer than two.
  const double mean = sum / static_cast<double>(v.size());
  double q = 0;
  for (double x : v) q += (x - mean) * (x - mean);
  return q;
}

// Kinds 53 and 55 to 58 give 0 when no value counts; the others give the null number.
double number_aggregate(const RPExprAggregateNode* a, Range& range) {
  const std::int16_t kind = a->kind;
  switch (kind) {
    case 53: {
      double sum = 0;
      for (double v : numbers(range, a->argument)) sum += v;
      return sum;
    }
    case 54: {
      const std::vector<double> v = numbers(range, a->argument);
      if (v.empty()) return RP_NULL_NUMBER;
      double sum = 0;
      for (double x : v) sum += x;
      return sum / static_cast<double>(v.size());
    }
    case 55: case 56: case 57: case 58: {
      const std::int16_t type = kind == 55 ? T_NUMBER : kind == 56 ? T_STRING : kind == 57 ? T_DATE : T_TIME;
      double count = 0;
      for (std::int32_t r = range.first(); r < range.end(); ++r) {
        if (!range.counts(r)) continue;
        Value v = evaluate(a->argument, range.at(r), type);
        if (!v.null) ++count;
        // Kind 56 evaluates strings, and each of them carries a reference to give back.
        rpExprStringRelease(range.at(r)->instance, v.text);
      }
      return count;
    }
    case 71: case 75: {
      // Kind 75 walks from the end and 71 from the start; either way the first value that is not
      // null is the answer.
      for (std::int32_t r : range.walk(kind == 75)) {
        const double v = rpEvalDouble(a->argument, range.at(r));
        if (!null_number(v)) return v;
      }
      return RP_NULL_NUMBER;
    }
    case 83: case 87: {
      bool any = false;
      double best = 0;
      for (std::int32_t r = range.first(); r < range.end(); ++r) {
        if (!range.counts(r)) continue;
        const double v = rpEvalDouble(a->argument, range.at(r));
        if (null_number(v)) continue;
        // The first value is taken whatever it is. Comparing it with the initial 0 would lose a
        // maximum of only negative values.
        if (!any || (kind == 83 ? v > best : v < best)) best = v;
        any = true;
      }
      return any ? best : RP_NULL_NUMBER;
    }
    case 171: case 172: case 173: case 174: {
      const std::vector<double> v = numbers(range, a->argument);
      if (v.empty()) return RP_NULL_NUMBER;
      // One value has no spread, and returning here also avoids dividing by n - 1 = 0 below.
      if (v.size() == 1) return 0;
      const double n = static_cast<double>(v.size());
      const double q = squared_deviations(v);
      // For 2, 4 and 6 the mean is 4 and q is 8. Kind 173 gives 8 / 2 = 4 and 171 its root 2; kind
      // 174 gives 8 / 3, about 2.67, and 172 its root, about 1.63.
      switch (kind) {
        case 171: return q / (n - 1) > 0 ? std::sqrt(q / (n - 1)) : 0;
        case 172: return q / n > 0 ? std::sqrt(q / n) : 0;
        case 173: return q / (n - 1);
        default: return q / n;
      }
    }
    default:
      return RP_NULL_NUMBER;
  }
}

// ---------------------------------------------------------------- sorted value lists

std::int32_t leading_nulls(const RPSortedValues* list);
bool entry_null(const RPSortedValues* list, const RPSortedEntry* e);

// The entry of LARGE or SMALL, or none.
const RPSortedEntry* ranked(const RPExprAggregateNode* a, Range& range, const RPExprContext* context,
                            RPSortedValues** listOut) {
  *listOut = nullptr;
  // On return the caller owns the list in listOut, even when no entry was found. The entry points
  // into that list, so it must be read before the list is freed.
  if (range.empty_buffer()) return nullptr;
  const std::int32_t size = range.end() - range.first();
  // The position is an expression too; it is evaluated once, on the first row of the range.
  const double count = rpEvalDouble(a->count, range.at(range.first()));
  if (null_number(count)) return nullptr;
  // Fractions are cut off: 2.9 asks for the second value and 0.9 for none.
  const double n = std::trunc(count);
  if (n < 1 || n > size) return nullptr;
  RPSortedValues* list = tblBuildSortedValues(context, a->ranking, a->distinct, range.first(), range.end());
  *listOut = list;
  if (!list) return nullptr;
  // The list ascends with its nulls in front. The listed kinds count back from the end: the second
  // of 5 entries is at index 3. The others count forward past the nulls: with 2 nulls the first
  // value is at index 2.
  const std::int64_t index = (a->kind == 209 || a->kind == 210 || a->kind == 211 || a->kind == 212 || a->kind == 319)
                                 ? list->count - static_cast<std::int64_t>(n)
                                 : static_cast<std::int64_t>(n) - 1 + leading_nulls(list);
  // n was checked against the number of rows, nulls included. With 5 entries, 2 of them null, the
  // fourth smallest would be at 3 + 2 = 5, past the end.
  if (index < 0 || index >= list->count) return nullptr;
  return list->order[index];
}

// These kinds take a path of their own in compute_node: they find a row by rank and then evaluate
// the argument there.
bool is_large_or_small(std::int16_t kind) { return (kind >= 209 && kind <= 216) || kind == 319 || kind == 321; }

// MEDIAN and MODE over the sorted list of the argument.
double number_median_mode(const RPExprAggregateNode* a, Range& range, const RPExprContext* context) {
  if (range.empty_buffer()) return RP_NULL_NUMBER;
  RPSortedValues* list = tblBuildSortedValues(context, a->argument, a->distinct, range.first(), range.end());
  if (!list) return RP_NULL_NUMBER;
  double result = RP_NULL_NUMBER;
  const std::int32_t z = leading_nulls(list);
  const std::int32_t k = list->count - z;
  // leading_nulls gives 0 both for no nulls and for nothing but nulls; the last entry tells the
  // two apart, since nulls sort to the front.
  const bool allNull = list->count == 0 || entry_null(list, list->order[list->count - 1]);
  if (!allNull && k > 0) {
    if (a->kind == 217) {
      // Indexes start after the z nulls. With z = 1, three values have their middle at 1 + 1 = 2,
      // and four values give the mean of entries 2 and 3.
      if (k == 1) result = list->order[z]->number;
      else if (k % 2) result = list->order[z + (k - 1) / 2]->number;
      else result = (list->order[z + k / 2 - 1]->number + list->order[z + k / 2]->number) * 0.5;
    } else {
      // Sorting has put equal values side by side, so the mode is the longest run. On a tie the
      // earlier run, that of the smaller value, stays: 1, 2, 2, 3, 3 gives 2.
      std::int32_t bestAt = -1, bestRun = 0;
      for (std::int32_t i = z; i < list->count;) {
        std::int32_t j = i + 1;
        while (j < list->count && list->order[j]->number == list->order[i]->number) ++j;
        if (j - i > bestRun) { bestRun = j - i; bestAt = i; }
        i = j;
      }
      // When no value occurs twice there is no mode, and the result stays null.
      if (bestRun > 1) result = list->order[bestAt]->number;
    }
  }
  tblFreeSortedValues(context->instance, list);
  return result;
}

SHDEC decimal_median_mode(const RPExprAggregateNode* a, Range& range, const RPExprContext* context) {
  // Follows number_median_mode step by step, but compares and averages with the decimal routines,
  // so that the values do not pass through a double.
  SHDEC result = dec_null();
  if (range.empty_buffer()) return result;
  RPSortedValues* list = tblBuildSortedValues(context, a->argument, a->distinct, range.first(), range.end());
  if (!list) return result;
  const std::int32_t z = leading_nulls(list);
  const std::int32_t k = list->count - z;
  const bool allNull = list->count == 0 || entry_null(list, list->order[list->count - 1]);
  if (!allNull && k > 0) {
    if (a->kind == 309) {
      if (k == 1) {
        result = list->order[z]->decimal;
      } else if (k % 2) {
        result = list->order[z + (k - 1) / 2]->decimal;
      } else {
        SHDEC sum{}, two{};
        // An even count takes the mean of the two middle values, added first and then divided by
        // 2.
        shAddDec(&sum, &list->order[z + k / 2 - 1]->decimal, &list->order[z + k / 2]->decimal);
        shIntToDec(&two, 2);
        shDivDec(&result, &sum, &two);
      }
    } else {
      std::int32_t bestAt = -1, bestRun = 0;
      for (std::int32_t i = z; i < list->count;) {
        std::int32_t j = i + 1;
        while (j < list->count && shCompareDec(&list->order[j]->decimal, &list->order[i]->decimal) == 0) ++j;
        if (j - i > bestRun) { bestRun = j - i; bestAt = i; }
        i = j;
      }
      if (bestRun > 1) result = list->order[bestAt]->decimal;
    }
  }
  // The result is a copy by now, so the list can go.
  tblFreeSortedValues(context->instance, list);
  return result;
}

// ---------------------------------------------------------------- decimals

SHDEC decimal_aggregate(const RPExprAggregateNode* a, Range& range, const RPExprContext* context) {
  const std::int16_t kind = a->kind;
  // Collects the values that are not null from the rows that count. One pass uses up the range's
  // distinct keys, so a case must not call it twice.
  auto values = [&] {
    std::vector<SHDEC> out;
    for (std::int32_t r = range.first(); r < range.end(); ++r) {
      if (!range.counts(r)) continue;
      SHDEC d{};
      rpEvalDecimal(a->argument, range.at(r), &d);
      if (!rpIsNullDecimal(d)) out.push_back(d);
    }
    return out;
  };
  switch (kind) {
    case 300: case 302: {
      const std::vector<SHDEC> v = values();
      SHDEC sum = dec_zero();
      for (const SHDEC& d : v) shAddDec(&sum, &sum, &d);
      // A sum over no values is zero, while the average below is null.
      if (kind == 300) return sum;
      if (v.empty()) return dec_null();
      SHDEC n = dec_long(static_cast<std::int32_t>(v.size())), out{};
      shDivDec(&out, &sum, &n);
      return out;
    }
    case 325: {
      std::int32_t count = 0;
      for (std::int32_t r = range.first(); r < range.end(); ++r) {
        if (!range.counts(r)) continue;
        SHDEC d{};
        rpEvalDecimal(a->argument, range.at(r), &d);
        if (!rpIsNullDecimal(d)) ++count;
      }
      return dec_long(count);
    }
    case 306: case 307: {
      const std::vector<SHDEC> v = values();
      if (v.empty()) return dec_null();
      // Must come before the formula, whose divisor n * (n - 1) would be 0 for one value.
      if (v.size() == 1) return dec_zero();
      // Works from the sum s and the sum of squares q: (n * q - s * s) is divided by n * (n - 1)
      // for kind 306 and by n * n for 307. For 1, 2 and 3, s is 6 and q is 14, so 42 - 36 = 6
      // gives 6 / 6 = 1 or 6 / 9, about 0.67.
      SHDEC s = dec_zero(), q = dec_zero(), sq{};
      for (const SHDEC& d : v) {
        shAddDec(&s, &s, &d);
        shMultDec(&sq, &d, &d);
        shAddDec(&q, &q, &sq);
      }
      SHDEC n = dec_long(static_cast<std::int32_t>(v.size())), one{}, nq{}, ss{}, num{}, den{}, out{};
      shIntToDec(&one, 1);
      shMultDec(&nq, &n, &q);
      shMultDec(&ss, &s, &s);
      shSubDec(&num, &nq, &ss);
      if (kind == 306) {
        SHDEC nm1{};
        shSubDec(&nm1, &n, &one);
        shMultDec(&den, &n, &nm1);
      } else {
        shMultDec(&den, &n, &n);
      }
      shDivDec(&out, &num, &den);
      return out;
    }
    case 308: case 309:
      return decimal_median_mode(a, range, context);
    case 315: case 316: {
      bool any = false;
      SHDEC best = dec_null();
      for (std::int32_t r = range.first(); r < range.end(); ++r) {
        if (!range.counts(r)) continue;
        SHDEC d{};
        rpEvalDecimal(a->argument, range.at(r), &d);
        if (rpIsNullDecimal(d)) continue;
        const std::int16_t c = shCompareDec(&d, &best);
        // best starts as null, so the comparison made for the first value means nothing and any
        // overrides it.
        if (!any || (kind == 315 ? c > 0 : c < 0)) best = d;
        any = true;
      }
      return best;
    }
    case 320: case 326: {
      // Kind 320 takes the last value that is not null, 326 the first.
      for (std::int32_t r : range.walk(kind == 320)) {
        SHDEC d{};
        rpEvalDecimal(a->argument, range.at(r), &d);
        if (!rpIsNullDecimal(d)) return d;
      }
      return dec_null();
    }
    default:
      return dec_null();
  }
}

// ---------------------------------------------------------------- strings and dates

// FIRST, LAST, MAX and MIN of strings and date-times.
Value typed_extreme(const RPExprAggregateNode* a, Range& range, std::int16_t type, int op) {
  // op: 0 first, 1 last, 2 max, 3 min
  RPInstance* r = range.at(range.first())->instance;
  Value best;
  for (std::int32_t row : range.walk(op == 1)) {
    Value v = evaluate(a->argument, range.at(row), type);
    if (v.null) continue;
    // The walk already runs in the wanted direction, so the first value that is not null is the
    // answer. Its text reference passes to the caller.
    if (op <= 1) return v;
    bool take = best.null;
    if (!take) {
      int c = 0;
      if (type == T_STRING) c = std::u16string_view(v.text->text).compare(best.text->text);
      else if (type == T_TIME) c = tblCompareTime(v.time, best.time);
      else c = tblCompareDateTime(v.time, best.time);
      take = op == 2 ? c > 0 : c < 0;
    }
    // At each step exactly one text reference is kept, that of best; the loser's is released, so
    // the returned value carries a single one.
    if (take) {
      rpExprStringRelease(r, best.text);
      best = v;
    } else {
      rpExprStringRelease(r, v.text);
    }
  }
  return best;
}

// ---------------------------------------------------------------- cumulative sums

void release_cumulative(RPInstance* r, void* value) {
  auto* rec = static_cast<RPCumulativeRecord*>(value);
  // Others may hold the record as well, so it is freed only with the last reference. Its values
  // lie in the same block and go with it.
  if (rec && --rec->refs <= 0) kvstg_fee(r->storage, rec);
}

// Keeps one running total for every row of the range, so that the sum up to a row can be read by
// its index.
void cumulative(const RPExprAggregateNode* a, Range& range, RPInstance* r, RPAggregateResults* results,
                std::uint16_t slot) {
  const bool decimal = a->kind == 303;
  const std::size_t width = decimal ? sizeof(SHDEC) : sizeof(double);
  auto* rec = static_cast<RPCumulativeRecord*>(results->values[slot]);
  // A record for the same rows is filled again in place; with other bounds its size or its indexes
  // would no longer fit.
  if (!rec || rec->firstRow != range.first() || rec->endRow != range.end()) {
    release_cumulative(r, rec);
    // Cleared before the allocation, so that the early returns below leave an empty slot and not a
    // pointer to a released record.
    results->values[slot] = nullptr;
    const std::size_t rows = static_cast<std::size_t>(range.end() - range.first());
    const std::size_t bytes = sizeof(RPCumulativeRecord) + width * rows;
    if (bytes > 0x7FFFFFFF) return;
    rec = static_cast<RPCumulativeRecord*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool));
    if (!rec) return;
    rec->firstRow = range.first();
    rec->endRow = range.end();
    rec->refs = 1;
    // The totals follow the header in the same block: 10 rows of doubles take the header and 80
    // bytes.
    rec->values = rec + 1;
    results->values[slot] = rec;
  }
  double total = 0;
  SHDEC dtotal = dec_zero();
  auto* doubles = static_cast<double*>(rec->values);
  auto* decimals = static_cast<SHDEC*>(rec->values);
  for (std::int32_t row = range.first(); row < range.end(); ++row) {
    // Rows that do not count and null values add nothing but still store the total so far: 5,
    // null, 3 gives 5, 5, 8.
    if (range.counts(row)) {
      if (decimal) {
        SHDEC d{};
        rpEvalDecimal(a->argument, range.at(row), &d);
        if (!rpIsNullDecimal(d)) shAddDec(&dtotal, &dtotal, &d);
      } else {
        const double v = rpEvalDouble(a->argument, range.at(row));
        if (!null_number(v)) total += v;
      }
    }
    if (decimal) decimals[row - range.first()] = dtotal;
    else doubles[row - range.first()] = total;
  }
}

// ---------------------------------------------------------------- storing results

template <typename T>
void store_cell(RPInstance* r, RPAggregateResults* results, std::uint16_t slot, const T& value) {
  // The cell is allocated on first use and overwritten afterwards, so its address stays the same
  // between recalculations. If the allocation fails, the slot stays null.
  auto* cell = static_cast<T*>(results->values[slot]);
  if (!cell) {
    cell = static_cast<T*>(kvstg_alc(r->storage, sizeof(T), r->pool));
    if (!cell) return;
    results->values[slot] = cell;
  }
  std::memcpy(static_cast<void*>(cell), &value, sizeof(T));
}

void release_value(RPInstance* r, RPAggregateResult kind, void* value) {
  if (!value) return;
  // The kind decides how a slot is given back: strings and cumulative records are counted by
  // references, while the other kinds are plain cells.
  switch (kind) {
    case RPAggregateResult::String: rpExprStringRelease(r, static_cast<RPExprString*>(value)); break;
    case RPAggregateResult::Cumulative: release_cumulative(r, value); break;
    default: kvstg_fee(r->storage, value); break;
  }
}

// Computes one node into its slot of the result list.
void compute_node(const RPExprContext* context, RPExprNode* node, RPAggregateResults* results, std::uint16_t slot,
                  std::int32_t first, std::int32_t end) {
  // Each slot owns its value. Numbers, decimals and date-times are copied into a cell, whereas a
  // string hands its reference to the slot after the old one has been released.
  RPInstance* r = context->instance;
  auto* a = static_cast<RPExprAggregateNode*>(node);
  Range range(context, a, first, end);
  const std::int16_t kind = node->kind;
  if (g_counter) ++*g_counter;
  const RPAggregateResult result = rpAggregateResultKind(kind);
  if (is_large_or_small(kind)) {
    RPSortedValues* list = nullptr;
    const RPSortedEntry* e = ranked(a, range, context, &list);
    // The entry lies inside the list, so its row is copied before the list is freed.
    const std::int32_t row = e ? e->row : -1;
    tblFreeSortedValues(r, list);
    const std::int16_t type = result == RPAggregateResult::String ? T_STRING
                              : result == RPAggregateResult::Decimal ? T_DECIMAL
                              : result == RPAggregateResult::Number ? T_NUMBER
                              : (kind == 212 || kind == 216) ? T_TIME : T_DATE;
    Value v;
    // The ranking expression only chose the row; the value comes from the argument. Without a row,
    // v stays null and a null result is stored.
    if (row >= 0) v = evaluate(a->argument, range.at(row), type);
    switch (result) {
      case RPAggregateResult::Number: store_cell(r, results, slot, v.number); break;
      case RPAggregateResult::Decimal: store_cell(r, results, slot, v.decimal); break;
      case RPAggregateResult::DateTime: store_cell(r, results, slot, v.null ? rpNullDateTime() : v.time); break;
      case RPAggregateResult::String:
        rpExprStringRelease(r, static_cast<RPExprString*>(results->values[slot]));
        results->values[slot] = v.text;
        break;
      default: break;
    }
    return;
  }
  switch (result) {
    case RPAggregateResult::Number: {
      const double v = kind == 217 || kind == 218 ? number_median_mode(a, range, context) : number_aggregate(a, range);
      store_cell(r, results, slot, v);
      break;
    }
    case RPAggregateResult::Decimal:
      store_cell(r, results, slot, decimal_aggregate(a, range, context));
      break;
    case RPAggregateResult::String:
    case RPAggregateResult::DateTime: {
      int op = 0;
      // Turns the kinds of each type into the operation codes of typed_extreme; the remaining
      // string and date-time kinds are minimums.
      switch (kind) {
        case 72: case 73: case 74: op = 0; break;
        case 76: case 77: case 78: op = 1; break;
        case 84: case 85: case 86: op = 2; break;
        default: op = 3; break;
      }
      const std::int16_t type = result == RPAggregateResult::String ? T_STRING
                                : (kind == 74 || kind == 78 || kind == 86 || kind == 90) ? T_TIME : T_DATE;
      Value v = typed_extreme(a, range, type, op);
      if (result == RPAggregateResult::String) {
        rpExprStringRelease(r, static_cast<RPExprString*>(results->values[slot]));
        results->values[slot] = v.text;
      } else {
        SHTime t = v.time;
        if (v.null) t = rpNullDateTime();
        store_cell(r, results, slot, t);
      }
      break;
    }
    case RPAggregateResult::Cumulative:
      cumulative(a, range, r, results, slot);
      break;
    case RPAggregateResult::None:
      break;
  }
}

std::int32_t leading_nulls(const RPSortedValues* list) {
  std::int32_t z = 0;
  while (z < list->count && entry_null(list, list->order[z])) ++z;
  // A list of nothing but nulls gives 0, so a caller that must know the difference has to look at
  // an entry, as the median and mode functions do.
  return z == list->count ? 0 : z;
}

bool entry_null(const RPSortedValues* list, const RPSortedEntry* e) {
  switch (list->type) {
    case T_STRING: return e->text == nullptr;
    // Null only when both parts are missing; a value with just a date or just a time is kept.
    case T_TIME: case T_DATE: return e->time.year == SHTIME_NO_DATE && e->time.hour == SHTIME_NO_TIME;
    case T_DECIMAL: return rpIsNullDecimal(e->decimal);
    default: return e->number == RP_NULL_NUMBER;
  }
}

std::int32_t aggregate_count(const RPExprAggregateList* list) { return list ? list->count : 0; }

}  // namespace

// Null turns the counting off. The integer must stay valid until another pointer is set.
void tblSetAggregateCounter(std::int32_t* counter) { g_counter = counter; }

// The comparison the sort routines call with the list as their parameter; the list's type chooses
// which field of the entries is compared.
std::int32_t rpTableAggrSortCmp(void* listPointer, void* a, void* b) {
  const auto* list = static_cast<const RPSortedValues*>(listPointer);
  const auto* x = static_cast<const RPSortedEntry*>(a);
  const auto* y = static_cast<const RPSortedEntry*>(b);
  bool nullSeen = false;
  std::int32_t c = 0;
  switch (list->type) {
    case T_STRING:
      nullSeen = !x->text || !y->text;
      c = tblCompareText(x->text ? x->text->text : nullptr, y->text ? y->text->text : nullptr);
      break;
    case T_TIME:
      nullSeen = !rpHasTime(x->time) || !rpHasTime(y->time);
      c = tblCompareTime(x->time, y->time);
      break;
    case T_DATE:
      nullSeen = !rpHasDate(x->time) || !rpHasDate(y->time);
      c = tblCompareDateTime(x->time, y->time);
      break;
    case T_DECIMAL:
      nullSeen = rpIsNullDecimal(x->decimal) || rpIsNullDecimal(y->decimal);
      c = tblCompareDecimalValues(x->decimal, y->decimal);
      break;
    default:
      nullSeen = x->number == RP_NULL_NUMBER || y->number == RP_NULL_NUMBER;
      c = tblCompareDoubleValues(x->number, y->number);
      break;
  }
  // Only two real values change places in a descending list. A comparison with a null keeps its
  // sign, so nulls stay on the same side in both orders.
  if (list->descending && !nullSeen) c = -c;
  return c;
}

// Gives one entry for each row of the range, sorted, or null when there are no rows, no expression
// or no memory. The caller frees it with tblFreeSortedValues.
RPSortedValues* tblBuildSortedValues(const RPExprContext* context, const RPExprNode* expression,
                                     const RPExprDistinct* distinct, std::int32_t first, std::int32_t end) {
  RPInstance* r = context->instance;
  RPDataBuffer* b = context->table ? context->table->primaryBuffer : nullptr;
  if (!b || b->rowCount == 0 || !expression) return nullptr;
  // Range reads its rules from an aggregate node, so this local one carries the argument and the
  // distinct keys to it. It must be declared before the range, which keeps a pointer to it.
  RPExprAggregateNode probe{};
  probe.argument = const_cast<RPExprNode*>(expression);
  probe.distinct = const_cast<RPExprDistinct*>(distinct);
  Range range(context, &probe, first, end);
  const std::int32_t count = range.end() - range.first();
  auto* list = static_cast<RPSortedValues*>(kvstg_alc(r->storage, sizeof(RPSortedValues), r->pool));
  if (!list) return nullptr;
  *list = RPSortedValues{};
  list->type = value_type(expression);
  list->count = count;
  if (count > 0) {
    list->entries = static_cast<RPSortedEntry*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPSortedEntry) * count), r->pool));
    list->order = static_cast<RPSortedEntry**>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPSortedEntry*) * count), r->pool));
    if (!list->entries || !list->order) {
      // The entries are not filled yet; a count of 0 keeps tblFreeSortedValues from releasing
      // texts out of raw memory.
      list->count = 0;
      tblFreeSortedValues(r, list);
      return nullptr;
    }
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t row = range.first() + i;
    RPSortedEntry& e = list->entries[i];
    // Every entry is set to null first. A row that is excluded, a duplicate or null stays that
    // way, so the list has as many entries as the range has rows.
    e = RPSortedEntry{};
    e.row = row;
    e.number = RP_NULL_NUMBER;
    e.time = rpNullDateTime();
    e.decimal = dec_null();
    // order holds pointers into entries. The sort moves only these, so entries stays in row order.
    list->order[i] = &e;
    if (!range.counts(row)) continue;
    Value v = evaluate(expression, range.at(row), list->type);
    if (v.null) {
      rpExprStringRelease(r, v.text);
      continue;
    }
    e.number = v.number;
    // The text reference moves into the entry and is released when the list is freed.
    e.text = v.text;
    e.time = v.time;
    e.decimal = v.decimal;
  }
  if (count > 1) {
    void** items = reinterpret_cast<void**>(list->order);
    // The size of the whole buffer decides, not that of the range: 10 rows out of a buffer of
    // 20,000 go to the second routine.
    if (b->rowCount <= 16000) sh_heapsort_param(list, items, count, rpTableAggrSortCmp);
    else sh_hugeheapsort_param(list, items, count, rpTableAggrSortCmp);
  }
  return list;
}

void tblFreeSortedValues(RPInstance* r, RPSortedValues* list) {
  if (!list) return;
  // The texts must go first, since the references to them are in the entries freed next.
  for (std::int32_t i = 0; list->entries && i < list->count; ++i) rpExprStringRelease(r, list->entries[i].text);
  if (list->entries) kvstg_fee(r->storage, list->entries);
  if (list->order) kvstg_fee(r->storage, list->order);
  kvstg_fee(r->storage, list);
}

void tblFreeAggregateResults(RPInstance* r, RPAggregateResults* results, const RPExprAggregateList* list) {
  if (!r || !results) return;
  for (std::uint16_t i = 0; i < results->count; ++i) {
    // A value whose node is gone is released by its size: a string's and a
    // cumulative record's reference count decides, other cells are freed.
    const RPAggregateResult kind =
        list && i < list->count ? rpAggregateResultKind(list->nodes[i]->kind) : RPAggregateResult::Number;
    release_value(r, kind, results->values[i]);
  }
  kvstg_fee(r->storage, results);
}

// The caller must replace its pointer by the result, even by null, since the old results may have
// been freed.
RPAggregateResults* tblPrepareAggregateResults(RPInstance* r, RPAggregateResults* results,
                                               const RPExprAggregateList* list) {
  const std::int32_t count = aggregate_count(list);
  // With the same number of nodes the old slots stay with their values, which
  // tblComputeAggregateList needs for the nodes it skips.
  if (results && results->count == count) return results;
  tblFreeAggregateResults(r, results, list);
  auto* made = static_cast<RPAggregateResults*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(rpAggregateResultsSize(static_cast<std::uint16_t>(count))),
                r->pool));
  if (!made) return nullptr;
  // An empty slot has to be null, because store_cell and cumulative allocate only when they find
  // no value there.
  std::memset(static_cast<void*>(made), 0, rpAggregateResultsSize(static_cast<std::uint16_t>(count)));
  made->count = static_cast<std::uint16_t>(count);
  return made;
}

void tblComputeAggregateList(const RPExprContext* context, RPExprAggregateList* list, RPAggregateResults* results,
                             std::int32_t first, std::int32_t end) {
  if (!context || !list || !results) return;
  // Node i belongs to slot i; the smaller count keeps both lists within their bounds.
  const std::uint16_t n = std::min<std::uint16_t>(list->count, results->count);
  for (std::uint16_t i = 0; i < n; ++i) {
    RPExprNode* node = list->nodes[i];
    if (!node) continue;
    // A node marked for recomputing is computed once and then marked as computed. One that is only
    // marked as computed keeps its stored value, and one with neither mark is computed on every
    // call.
    if (node->flags & RP_AGGR_RECOMPUTE) {
      node->flags = static_cast<std::uint16_t>((node->flags & ~RP_AGGR_RECOMPUTE) | RP_AGGR_COMPUTED);
    } else if (node->flags & RP_AGGR_COMPUTED) {
      continue;
    }
    compute_node(context, node, results, i, first, end);
  }
}

void tblComputeAggregate(RPInstance* r, RPObjectDef* object, std::int32_t first, std::int32_t end) {
  if (!r || !object || !r->objectAggregates) return;
  // Only graphs, crosstabs and OLE objects have aggregates of their own here.
  if (object->kind != RP_GOB_GRAPH && object->kind != RP_GOB_CROSSTAB && object->kind != RP_GOB_OLE) return;
  RPAggregateResults* results = tblPrepareAggregateResults(r, r->objectResults, r->objectAggregates);
  r->objectResults = results;
  if (!results) return;
  // The aggregates of all objects share one list. The service gives the part that belongs to this
  // object, from runFirst up to but not including runEnd.
  std::int16_t runFirst = 0, runEnd = 0;
  if (!rpInstanceServices().AggregateRun(r, object, &runFirst, &runEnd)) return;
  const RPExprContext context{r, r->dataTable, 0, RP_BUFFER_PRIMARY};
  const std::int32_t stop = std::min<std::int32_t>(runEnd, results->count);
  for (std::int32_t i = std::max<std::int32_t>(runFirst, 0); i < stop; ++i) {
    if (RPExprNode* node = r->objectAggregates->nodes[i]) {
      // Calls compute_node directly, so the marks for recomputing and computed play no part and
      // the object's values are computed each time.
      compute_node(&context, node, results, static_cast<std::uint16_t>(i), first, end);
    }
  }
}

void rpRecalcAggregates(RPInstance* r) {
  if (!r || !r->pageAggregates) return;
  const bool printing = (r->stateFlags & RP_STATE_PRINTING) != 0;
  const bool drawingOff = (r->stateFlags & RP_STATE_DRAWING_OFF) != 0;
  // With drawing off or the window hidden the work is put off and only marked as pending. Printing
  // needs the values in any case.
  if ((drawingOff || !rpInstanceServices().IsWindowVisible(r)) && !printing) {
    r->stateFlags |= RP_STATE_AGGREGATES_PENDING;
    return;
  }
  r->stateFlags &= ~RP_STATE_AGGREGATES_PENDING;
  r->pageResults = tblPrepareAggregateResults(r, r->pageResults, r->pageAggregates);
  RPDataTable* t = r->dataTable;
  if (!r->pageResults || !t) return;
  // lastPageRow is the last row itself, so rows 20 to 39 become 20 to 40. A negative one means a
  // page without rows and gives the empty range 0 to 0.
  const std::int32_t first = t->lastPageRow < 0 ? 0 : t->firstPageRow;
  const std::int32_t end = t->lastPageRow < 0 ? 0 : t->lastPageRow + 1;
  const RPExprContext context{r, t, 0, RP_BUFFER_PRIMARY};
  tblComputeAggregateList(&context, r->pageAggregates, r->pageResults, first, end);
}

void tblRecalcTableAggregatesTo(RPInstance* r, std::int32_t buffer) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->aggregates) return;
  auto* list = static_cast<RPExprAggregateList*>(t->aggregates);
  t->aggregateResults = tblPrepareAggregateResults(r, t->aggregateResults, list);
  if (!t->aggregateResults) return;
  // The rows are the primary buffer's whatever buffer gives the count.
  const std::int32_t end = std::min(t->BufferRowCount(buffer), t->BufferRowCount(RP_BUFFER_PRIMARY));
  const RPExprContext context{r, t, 0, RP_BUFFER_PRIMARY};
  tblComputeAggregateList(&context, list, t->aggregateResults, 0, end);
}

void tblRecalcTableAggregates(RPInstance* r) { tblRecalcTableAggregatesTo(r, RP_BUFFER_PRIMARY); }

namespace {

// The evaluator's recalculation of pending aggregates.
void recalc_pending(RPInstance* r, std::int32_t buffer) {
  // Clears the mark before the work, so the same request is not carried out again.
  r->stateFlags &= ~RP_STATE_AGGREGATES_PENDING;
  tblRecalcTableAggregatesTo(r, buffer);
}

// The constructor of g_install runs during static initialization and hands these functions to the
// evaluator, which calls them through the stored pointers. Before that the evaluator has none of
// them from here.
struct InstallRecalc {
  InstallRecalc() {
    rpSetAggregateRecalc(recalc_pending);
    rpSetPageAggregateRecalc(rpRecalcAggregates);
    rpSetGroupRebuild(tblBuildGroups);
    rpSetTableAggregateRecalc(tblRecalcTableAggregates);
  }
} g_install;

}  // namespace
