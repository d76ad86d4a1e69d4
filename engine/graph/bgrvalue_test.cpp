// Typed graph values: comparisons across kinds, texts as values, formats
// with and without a display format, the kinds of date-time values and
// their calendar steps, and report items through the seam.
#include "engine/graph/bgrvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/decimal/shdec.h"
#include "engine/graph/bgrseams.h"
#include "base/contracts/values.h"

namespace {

// Members are initialised in this order: the pool needs the storage, and owner(), called for attr,
// needs both. The destructor deletes attr before it ends the storage, so a test must delete its
// own values before its Graph goes out of scope.
struct Graph {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  BGRDisplayAttr* attr = bgrNew<BGRDisplayAttr>(owner());
  ~Graph() {
    bgrDelete(attr);
    kvstg_end(storage);
  }
  BGROwner owner() const { return {storage, pool}; }
};

// Narrows each UTF-16 unit to one char, which keeps only plain ASCII texts readable. A null text
// becomes "(null)", so a failed check can still print it.
std::string A(const char16_t* s) { return s ? std::string(s, s + std::char_traits<char16_t>::length(s)) : "(null)"; }

std::string Plain(BGRValue* v) {
  char16_t buffer[64];
  std::int32_t length = -1;
  EXPECT_EQ(v->Format(buffer, 64, &length), 0);
  return A(buffer);
}

// Year 0 leaves the date unset and a negative hour leaves the time unset, minute included; the
// kind tests depend on both. Years are stored from 1900 and months from 0, so 5 March 2024 is held
// as 124, 2, 5.
SHTime At(int year, int month, int day, int hour, int minute) {
  SHTime t = bgrNoDateTime();
  if (year) {
    t.year = static_cast<std::int16_t>(year - 1900);
    t.month = static_cast<std::uint8_t>(month - 1);
    t.day = static_cast<std::uint8_t>(day);
  }
  if (hour >= 0) {
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
  }
  return t;
}

TEST(GraphValues, ComparisonsAndTextsAsValues) {
  Graph g;
  BGRNumberValue* three = bgrNew<BGRNumberValue>(g.owner(), g.attr, 3.0);
  BGRStringValue* text3 = bgrNew<BGRStringValue>(g.owner(), g.attr, u"3");
  // A number and a text are never equal here, even for 3 and "3". Both directions give -1, so -1
  // alone does not tell "less" from "another kind".
  EXPECT_EQ(three->Compare(text3), -1);
  EXPECT_EQ(text3->Compare(three), -1);
  BGRNumberValue* four = bgrNew<BGRNumberValue>(g.owner(), g.attr, 4.0);
  EXPECT_EQ(four->Compare(three), 1);
  EXPECT_EQ(three->Compare(four), -1);
  BGRStringValue* b = bgrNew<BGRStringValue>(g.owner(), g.attr, u"b");
  EXPECT_EQ(b->Compare(text3), 1);

  // Two dates of one day are equal even when one came from a date and time.
  const SHTime day = At(2024, 3, 5, -1, 0), evening = At(2024, 3, 5, 22, 0);
  BGRDateTimeValue* d1 = bgrNew<BGRDateTimeValue>(g.owner(), g.attr, &day);
  BGRDateTimeValue* d2 = bgrNew<BGRDateTimeValue>(g.owner(), g.attr, &day);
  EXPECT_EQ(d1->Kind(), BGR_DATE);
  BGRDateTimeValue* full = bgrNew<BGRDateTimeValue>(g.owner(), g.attr, &evening);
  EXPECT_EQ(full->Kind(), BGR_DATETIME);
  // Compare gives -1 for another kind, so the 0 below also shows that d2 is still a Date after it
  // took a value with a time of 22:00.
  EXPECT_EQ(d2->SetValue(full), 0);
  EXPECT_EQ(d1->Compare(d2), 0);
  EXPECT_EQ(d1->Compare(three), -1);

  // With kind 0 a text that is neither a time nor a number falls back to String, as "12ab" does;
  // when Number is asked for, the same text fails instead. Kind 0 in the last column means that no
  // value was made.
  struct Case {
    const char16_t* text;
    std::int32_t wanted;
    std::int32_t result;
    std::int32_t kind;
  } cases[] = {
      {u"10:30", 0, 0, BGR_TIME},  {u"12.5", 0, 0, BGR_NUMBER},  {u"abc", 0, 0, BGR_STRING},
      {u"12ab", 0, 0, BGR_STRING}, {u"abc", BGR_NUMBER, -1, 0},  {u"12ab", BGR_NUMBER, -1, 0},
      {u"7", BGR_NUMBER, 0, BGR_NUMBER}, {u"abc", BGR_TIME, -1, 0}, {u"7", BGR_STRING, 0, BGR_STRING},
  };
  for (const Case& c : cases) {
    BGRValue* v = nullptr;
    EXPECT_EQ(bgrValueFromText(g.attr, g.attr, c.text, c.wanted, &v), c.result) << A(c.text);
    EXPECT_EQ(v ? v->Kind() : 0, c.kind) << A(c.text);
    bgrDelete(v);
  }
  // The 9 is a marker: it must survive the three failed conversions below, because bgrTextToDouble
  // writes its output only when it succeeds.
  double d = 9;
  EXPECT_EQ(bgrTextToDouble(u"abc", &d), -1);
  EXPECT_EQ(bgrTextToDouble(u"12ab", &d), -2);
  EXPECT_EQ(bgrTextToDouble(u"1e999", &d), -3);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(bgrTextToDouble(u"-2.25", &d), 0);
  EXPECT_EQ(d, -2.25);
  for (BGRObject* o : std::initializer_list<BGRObject*>{three, text3, four, b, d1, d2, full}) bgrDelete(o);
}

TEST(GraphValues, FormatsAndNeutralOutputs) {
  Graph g;
  // Without a display format a number is rounded half up to an integer.
  g.attr->SetFormat(u"", 2);
  BGRDisplayAttr* none = bgrNew<BGRDisplayAttr>(g.owner());
  // Null attributes mean no display format, so Format takes the value's plain text.
  BGRNumberValue* n = bgrNew<BGRNumberValue>(g.owner(), nullptr, 2.5);
  EXPECT_EQ(Plain(n), "3");
  n->SetNumber(-2.5);
  // Half up means towards the greater number, not away from zero: -2.5 + 0.5 = -2, while 2.5 gives
  // 3.
  EXPECT_EQ(Plain(n), "-2");
  const SHTime t = At(2024, 3, 5, 9, 7);
  BGRDateTimeValue* dt = bgrNew<BGRDateTimeValue>(g.owner(), nullptr, &t);
  // The plain text has no zero padding, so 09:07 comes out as 9:7.
  EXPECT_EQ(Plain(dt), "2024/3/5 9:7 0.0");
  // The number value made with string attributes takes its own, with the
  // default format for numbers.
  BGRNumberValue* formatted = bgrNew<BGRNumberValue>(g.owner(), none, 1234.5);
  ASSERT_NE(formatted->Attributes(), none);
  EXPECT_EQ(formatted->Attributes()->formatType, BGR_NUMBER);
  EXPECT_EQ(A(formatted->Attributes()->Format()), "[General]");
  EXPECT_EQ(none->formatType, 1);
  EXPECT_EQ(Plain(formatted), "1234.5");
  // Operations a kind does not have.
  const char16_t* text = u"x";
  // The outputs start with real contents, so the checks below prove that a failing getter
  // overwrites them with the neutral output and does not just leave them alone.
  SHTime out = t;
  double d = 5;
  EXPECT_EQ(n->GetText(&text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(n->GetDateTime(&out), -1);
  EXPECT_EQ(out.year, SHTIME_NO_DATE);
  EXPECT_EQ(out.hour, SHTIME_NO_TIME);
  EXPECT_EQ(dt->GetNumber(&d), -1);
  EXPECT_EQ(d, 0.0);
  // A date-time value accepts a number with 0 and ignores it, unlike the -1 of the other
  // operations here that a kind does not have.
  EXPECT_EQ(dt->SetNumber(1), 0);
  BGRStringValue* s = bgrNew<BGRStringValue>(g.owner(), none, u"a");
  EXPECT_EQ(s->SetDateTime(&t), -1);
  EXPECT_EQ(s->SetValue(n), -1);
  EXPECT_EQ(n->SetValue(s), -1);
  EXPECT_EQ(dt->SetValue(s), -1);
  // A clone is a deep copy in the pool asked for.
  BGRValue* clone = dt->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Compare(dt), 0);
  // Only the original moves on to 6 March. The clone stays at the 5th and so compares as less,
  // which it could not do if the two shared their time.
  dt->AddDays(1);
  EXPECT_EQ(clone->Compare(dt), -1);
  // The shared attributes go last, since values made with them may still borrow them.
  for (BGRObject* o : std::initializer_list<BGRObject*>{n, dt, formatted, s, clone, none}) bgrDelete(o);
}

TEST(GraphValues, DateTimeKindsFormatsAndSteps) {
  Graph g;
  // A Time value made with "[General]" ends up with "[TIME]".
  const SHTime ten = At(0, 0, 0, 10, 30);
  BGRDateTimeValue* time = bgrNew<BGRDateTimeValue>(g.owner(), g.attr, &ten);
  EXPECT_EQ(time->Kind(), BGR_TIME);
  EXPECT_EQ(A(time->Attributes()->Format()), "[TIME]");
  // The change to "[TIME]" went into the value's own copy; the attributes it was made with, which
  // other values may share, keep their format.
  EXPECT_EQ(A(g.attr->Format()), "[General]");
  EXPECT_EQ(time->AddHours(118), 0);  // 128 hours in all
  // This would make 129 hours. The limit holds only for a value without a date, as there is no day
  // to carry into.
  EXPECT_EQ(time->AddHours(1), -1);
  EXPECT_EQ(time->SetText(u"not a time"), -1);
  // A text that does not parse must leave the value's kind as it was.
  EXPECT_EQ(time->Kind(), BGR_TIME);

  // 30 hours on 22:00 is 04:00 two days on.
  const SHTime late = At(2024, 2, 28, 22, 0);
  BGRDateTimeValue* v = bgrNew<BGRDateTimeValue>(g.owner(), g.attr, &late);
  // Two hours reach midnight of 29 February, as 2024 is a leap year, 24 more reach 1 March, and
  // the last four give 04:00.
  EXPECT_EQ(v->AddHours(30), 0);
  SHTime out{};
  v->GetDateTime(&out);
  EXPECT_EQ(out.year + 1900, 2024);
  EXPECT_EQ(out.month + 1, 3);
  EXPECT_EQ(out.day, 1);
  EXPECT_EQ(out.hour, 4);
  // Eleven months lead from 1 March 2024 to 1 February 2025, still at 04:00. The 1259 minutes that
  // follow are 20:59 hours and carry over midnight to 00:59 on the 2nd.
  EXPECT_EQ(v->AddMonths(11), 0);
  EXPECT_EQ(v->AddMinutes(59 + 60 * 20), 0);
  v->GetDateTime(&out);
  EXPECT_EQ(out.year + 1900, 2025);
  EXPECT_EQ(out.month + 1, 2);
  EXPECT_EQ(out.day, 2);
  EXPECT_EQ(out.hour, 0);
  EXPECT_EQ(out.minute, 59);
  EXPECT_EQ(v->AddMicroseconds(1500000), 0);
  v->GetDateTime(&out);
  EXPECT_EQ(out.second, 1);
  EXPECT_EQ(out.microseconds, 500000);
  bgrDelete(time);
  bgrDelete(v);
}

TEST(GraphTexts, TildeEscapesDecode) {
  // The rows fix how many digits a code takes: two after ~h, three after ~o or a bare tilde, so
  // ~0651 is code 65 and a plain 1. Hex digits count only in upper case: ~h4A is one code, but
  // ~h4a is code 4 and the letter a. A code above 255 wraps, 321 - 256 = 65, and ~o without digits
  // gives code 0. A tilde at the very end stays as it is.
  struct Case {
    const char16_t* text;
    std::u16string decoded;
  } cases[] = {
      {u"a~nb", u"a\nb"},        {u"~t~T~r~b~f~v", u"\t\t\r\b\v\v"},
      {u"~h4A", u"J"},          {u"~h4a", std::u16string(1, u'\x04') + u"a"},
      {u"~o101", u"A"},         {u"~o", std::u16string(1, u'\0')},
      {u"~065x", u"Ax"},        {u"~0651", u"A1"},
      {u"~~", u"~"},            {u"~\"q~\"", u"\"q\""},
      {u"~h141", u"\x14" u"1"}, {u"~321", u"A"},  // codes modulo 256
      {u"end~", u"end~"},
  };
  for (const Case& c : cases) {
    char16_t out[32];
    const std::int32_t n = BGRDecodeEscapes(nullptr, out, c.text);
    // The string is built from the returned length because a decoded text may contain a zero unit,
    // at which a search for the terminator would stop.
    EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(n)), c.decoded) << A(c.text);
  }
  EXPECT_EQ(BGRCountLines(nullptr, u""), 1);
  EXPECT_EQ(BGRCountLines(nullptr, u"one~ntwo~Nthree"), 3);
  // The two tildes pair up first, so the n after them is an ordinary letter and breaks no line.
  EXPECT_EQ(BGRCountLines(nullptr, u"a~~nb"), 1);
}

// A made-up report whose answers follow from the position asked for: the column number is its own
// type, row 2 holds the number 3 and the text "c", and each date-time is 2 January 2020 without a
// time.
struct Items {
  static std::int32_t ColumnType(kvgraph::ReportHandle, std::int16_t column) { return column; }
  static std::int32_t GetDouble(kvgraph::ReportHandle, std::int32_t row, std::int16_t, double* out) {
    *out = row * 1.5;
    return 0;
  }
  static std::int32_t GetDateTime(kvgraph::ReportHandle, std::int32_t, std::int16_t, SHTime* out) {
    *out = At(2020, 1, 2, -1, 0);
    return 0;
  }
  static std::int32_t GetString(kvgraph::ReportHandle, std::int32_t row, std::int16_t, char16_t* buffer,
                                std::int32_t) {
    buffer[0] = static_cast<char16_t>(u'a' + row);
    buffer[1] = 0;
    return 0;
  }
};

TEST(GraphValues, ReportItemsDecideTheKind) {
  Graph g;
  kvgraph::ItemOperations fake = kvgraph::missing_items();
  fake.rpGetColumnType = Items::ColumnType;
  fake.rpGetItemDouble = Items::GetDouble;
  fake.rpGetItemDateTime = Items::GetDateTime;
  fake.rpGetItemString = Items::GetString;
  // The previous table is put back at the end, or later tests would read the made-up report. Only
  // EXPECT checks stand in between, so a failed one does not skip that step.
  const kvgraph::ItemOperations* previous = kvgraph::install_items(&fake);
  // The handle only has to be non-null; the functions in Items never look at it.
  void* report = reinterpret_cast<void*>(std::intptr_t{1});
  // In the date row the hour prints as 255, the stored mark for a missing time, because the plain
  // text shows the fields as they are.
  struct Case {
    std::int16_t column;
    std::int32_t result;
    std::int32_t kind;
    const char* text;
  } cases[] = {{1, 0, BGR_STRING, "c"}, {2, 0, BGR_NUMBER, "3"}, {4, 0, BGR_DATE, "2020/1/2 255:0 0.0"}, {7, -4, 0, ""}};
  for (const Case& c : cases) {
    BGRValue* v = nullptr;
    EXPECT_EQ(bgrValueFromItem(g.attr, nullptr, report, 2, c.column, &v), c.result) << c.column;
    EXPECT_EQ(v ? v->Kind() : 0, c.kind);
    if (v) {
      EXPECT_EQ(Plain(v), c.text);
    }
    bgrDelete(v);
  }
  BGRValue* v = nullptr;
  EXPECT_EQ(bgrValueFromItem(nullptr, nullptr, report, 1, 1, &v), -1);
  EXPECT_EQ(bgrValueFromItem(g.attr, nullptr, nullptr, 1, 1, &v), -2);
  EXPECT_EQ(bgrValueFromItem(g.attr, nullptr, report, 1, 1, nullptr), -3);
  // A bound value reads its item again before it is formatted.
  BGRNumberValue* bound = bgrNew<BGRNumberValue>(g.owner(), nullptr, 0.0);
  // The value was made as 0.0, so 6 can only come from the item: row 4 * 1.5.
  bound->Bind(report, 4, 2);
  EXPECT_EQ(Plain(bound), "6");
  bgrDelete(bound);
  kvgraph::install_items(previous);
}

// Script value records by type: numbers of every width, texts and the
// three date-time kinds, with the codes of missing and unknown values.
TEST(GraphValues, ScriptValuesByType) {
  Graph g;
  double d = 2.5;
  SHDEC dec{};
  ASSERT_NE(shAsciiToDec(&dec, u"12.25"), nullptr);
  const float f = 1.5f;
  // A real travels as its bits inside the value word, whereas doubles, decimals, texts and
  // date-times travel as addresses. Those locals must therefore outlive the loop over the cases.
  std::uint32_t fbits = 0;
  std::memcpy(&fbits, &f, sizeof f);
  // It has both a date and a time and serves all three date-time records, so the resulting kind
  // must come from the record's type and not from the contents.
  SHTime when = At(1995, 3, 1, 8, 30);
  const SHTime unchanged = when;
  auto rec = [](std::uint16_t type, std::uintptr_t value, std::uint16_t style = 0) {
    return OT_DATA_NODE{value, style, type};
  };
  // The same bits read differently by type: 0xFFFF is -1 as OT_INTEGER but 65535 as OT_UINT. The
  // null style is tested before the missing value, so a null double without a value gives -4 and
  // not -5.
  struct Case {
    OT_DATA_NODE r;
    std::int32_t result, kind;
    std::string text;
  } cases[] = {
      {rec(OT_INTEGER, 0xFFFF), 0, BGR_NUMBER, "-1"},
      {rec(OT_LONG, 0xFFFFFFFE), 0, BGR_NUMBER, "-2"},
      {rec(OT_REAL, fbits), 0, BGR_NUMBER, "1.5"},
      {rec(OT_DOUBLE, ot_word(&d)), 0, BGR_NUMBER, "2.5"},
      {rec(OT_DECIMAL, ot_word(&dec)), 0, BGR_NUMBER, "12.25"},
      {rec(OT_UINT, 0xFFFF), 0, BGR_NUMBER, "65535"},
      {rec(OT_ULONG, 0xFFFFFFFF), 0, BGR_NUMBER, "4294967295"},
      {rec(OT_STRING, ot_word(u"Unix")), 0, BGR_STRING, "Unix"},
      {rec(OT_DATE, ot_word(&when)), 0, BGR_DATE, ""},
      {rec(OT_TIME, ot_word(&when)), 0, BGR_TIME, ""},
      {rec(OT_DATETIME, ot_word(&when)), 0, BGR_DATETIME, ""},
      {rec(OT_DOUBLE, 0, OT_STYLE_NULL), -4, 0, ""},
      {rec(OT_DOUBLE, 0), -5, 0, ""},
      {rec(OT_DECIMAL, 0), -15, 0, ""},
      {rec(OT_STRING, 0), -7, 0, ""},
      {rec(OT_DATE, 0), -9, 0, ""},
      {rec(OT_TIME, 0), -10, 0, ""},
      {rec(OT_DATETIME, 0), -11, 0, ""},
      {rec(OT_BLOB, 1), -14, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.type);
    BGRValue* v = nullptr;
    ASSERT_EQ(bgrValueFromScript(g.attr, g.attr, &c.r, &v), c.result);
    if (c.result != 0) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Kind(), c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(Plain(v), c.text);
    }
    bgrDelete(v);
  }
  // The caller's date-time is read, never marked.
  EXPECT_EQ(std::memcmp(&when, &unchanged, sizeof when), 0);
  BGRValue* v = nullptr;
  const OT_DATA_NODE r = rec(OT_LONG, 1);
  // Each of these calls lacks just one argument, so each code is tied to its own check.
  EXPECT_EQ(bgrValueFromScript(nullptr, g.attr, &r, &v), -1);
  EXPECT_EQ(bgrValueFromScript(g.attr, g.attr, nullptr, &v), -2);
  EXPECT_EQ(bgrValueFromScript(g.attr, g.attr, &r, nullptr), -3);
}

}  // namespace
