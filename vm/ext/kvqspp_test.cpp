// The description parser: what each parse tells its sink, and the messages
// of descriptions it refuses.
#include "vm/ext/kvqspp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dl/dl.h"

namespace {

using kvvm::ext::ObQsppDescriptionSink;
using kvvm::ext::ObQsppError;
using kvvm::ext::ObQsppParser;

// Feeds whole description texts to the parser and compares what a recording sink was told, line by
// line and in order, with an expected list. Refused texts are judged by the parser's message and
// by what it prints. The sink hands out the number of lines recorded so far as its handle, so "in
// 2" in an expected line points back to the second line of the same list. Adding or dropping a
// declaration in a test text therefore shifts the handles after it. Texts are narrowed one UTF-16
// unit to one char for the comparison, which suits ASCII only; null gives an empty string.
std::string utf8(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}

// Writes every call as a line; handles are numbers. A class refuses a second
// event of one name, and "kv_clicked" is the one known system event token.
class Recorder final : public ObQsppDescriptionSink {
 public:
  // One line per accepted call, in call order. Argument and token lines count too, so they also
  // use up handle numbers.
  std::vector<std::string> calls;

  // The global functions' pseudo class is one class, however often declared.
  void* declareClassForRuntime(const char16_t* name, const char16_t* ancestor) override {
    // Noted before the check, so a repeated declaration still shows up as a line of its own,
    // although the caller gets the first handle back.
    void* made = note("runtime class " + utf8(name) + " from " + utf8(ancestor));
    if (utf8(name) != "__globalFuncClass___") return made;
    if (!globals_) globals_ = made;
    return globals_;
  }
  void* declareClassForConversion(const char16_t* name, const char16_t* ancestor) override {
    return note("class " + utf8(name) + " from " + utf8(ancestor));
  }
  void* addRoutineForRuntime(void* cls, const char16_t* name, std::int32_t kind, const char16_t* ret) override {
    // The key joins class handle and name, so one event name may appear in two classes but only
    // once in each.
    const std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(cls)) + ":" + utf8(name);
    // Only kind 2, the events, can be refused here. The refusal is a null handle and leaves no
    // line in the list.
    if (kind == 2) {
      for (const std::string& e : events_)
        if (e == key) return nullptr;
      events_.push_back(key);
    }
    // A missing return type is written as "-", which tells a subroutine apart from a function with
    // an empty type name.
    return note("routine " + std::to_string(kind) + " " + utf8(name) + " returns " + (ret ? utf8(ret) : "-") +
                " in " + std::to_string(reinterpret_cast<std::uintptr_t>(cls)));
  }
  // The brackets around the text make its leading blank visible in the expected lines.
  void* addRoutineForConversion(void* cls, std::int32_t kind, const char16_t* name, const char16_t* text) override {
    return note("routine " + std::to_string(kind) + " " + utf8(name) + " in " +
                std::to_string(reinterpret_cast<std::uintptr_t>(cls)) + " [" + utf8(text) + "]");
  }
  void addArgument(void*, const char16_t* name, const char16_t* type, std::int32_t passing) override {
    note("arg " + utf8(type) + " " + utf8(name) + " " + std::to_string(passing));
  }
  void addUnboundedArrayArgument(void*, const char16_t* name, const char16_t* type, std::int32_t passing) override {
    note("arg " + utf8(type) + " " + utf8(name) + "[] " + std::to_string(passing));
  }
  void addBoundedArrayArgument(void*, const char16_t* name, const char16_t* type, std::int32_t dims,
                               const std::int32_t* bounds, std::int32_t passing) override {
    std::string b;
    // The bounds come as a flat list of lower and upper pairs, two numbers per dimension: 2, 5, 1,
    // 3 with dims 2 prints as "2..5,1..3".
    for (std::int32_t i = 0; i < dims; ++i)
      b += (i ? "," : "") + std::to_string(bounds[2 * i]) + ".." + std::to_string(bounds[2 * i + 1]);
    note("arg " + utf8(type) + " " + utf8(name) + "[" + b + "] " + std::to_string(passing));
  }
  std::int32_t bindEventToken(void*, const char16_t* token) override {
    // Recorded before the answer is given, so an unknown token leaves a line as well.
    note("token " + utf8(token));
    return utf8(token) == "kv_clicked" ? 1 : 0;
  }

 private:
  // The handle is the list size after the append. It starts at 1 and so is never null, which is
  // kept for refusals. It is a number in pointer form and must not be dereferenced.
  void* note(std::string line) {
    calls.push_back(std::move(line));
    return reinterpret_cast<void*>(calls.size());
  }
  std::vector<std::string> events_;
  // Handle of the first global functions declaration; null until there is one.
  void* globals_ = nullptr;
};

TEST(DescriptionParser, RuntimeParseReadsArgumentListsInFull) {
  // Mixes upper and lower case, blank lines, a forward block and two globalfunctions blocks, so
  // that one parse covers them together.
  const char16_t* text =
      u"\n"
      u"forward\n"
      u"class Gauge from UserObject\n"
      u"end forward\n"
      u"CLASS MyObj FROM NonVisualObject\n"
      u"\n"
      u"Function long add(long a, ref string b, readonly double c[10], int d[2 to 5, 3], long e[])\n"
      u"subroutine reset()\n"
      u"event clicked kv_clicked\n"
      u"event long changed(long count)\n"
      u"end class\n"
      u"globalfunctions\n"
      u"function long triple(long x)\n"
      u"end globalfunctions\n"
      u"globalfunctions\n"
      u"function string name_of_40_characters_is_just_fine_xxxxx()\n"
      u"end globalfunctions\n"
      u"\n";
  Recorder sink;
  ObQsppParser parser(text, &sink);
  ASSERT_EQ(parser.parseForRuntime(), 1) << utf8(parser.message().c_str());
  EXPECT_EQ(sink.calls, (std::vector<std::string>{
                            "runtime class gauge from userobject",
                            "runtime class myobj from nonvisualobject",
                            "routine 0 add returns long in 2",
                            "arg long a 0",
                            "arg string b 1",
                            "arg double c[1..10] 3",
                            "arg int d[2..5,1..3] 0",
                            "arg long e[] 0",
                            "routine 1 reset returns - in 2",
                            "routine 2 clicked returns long in 2",
                            "token kv_clicked",
                            "routine 2 changed returns long in 2",
                            "arg long count 0",
                            "runtime class __globalFuncClass___ from __globalFuncClass___Super____",
                            "routine 3 triple returns long in 14",
                            "arg long x 0",
                            "runtime class __globalFuncClass___ from __globalFuncClass___Super____",
                            "routine 3 name_of_40_characters_is_just_fine_xxxxx returns string in 14",
                        }));
}

TEST(DescriptionParser, ConversionHandsDeclarationsOverAsWritten) {
  const char16_t* text =
      u"forward\n"
      u"class Later from NonVisualObject\n"
      u"end forward\n"
      u"class Calc from NonVisualObject\n"
      u"function long Add(long a, REF string b[])\n"
      u"subroutine Reset()\n"
      u"event long Changed(long count)\n"
      u"end class\n"
      u"globalfunctions\n"
      u"function double Half(double x)\n"
      u"end globalfunctions\n";
  Recorder sink;
  ObQsppParser parser(text, &sink);
  ASSERT_EQ(parser.parseForConversion(), 1) << utf8(parser.message().c_str());
  // Class and routine names are lowered, but the text after the keyword keeps its case and its
  // leading blank, and arguments cause no calls of their own. Each global function gets a class
  // named after itself: "class half" is the sixth line, hence "in 6".
  EXPECT_EQ(sink.calls, (std::vector<std::string>{
                            "class later from nonvisualobject",
                            "class calc from nonvisualobject",
                            "routine 0 add in 2 [ long Add(long a, REF string b[])]",
                            "routine 1 reset in 2 [ Reset()]",
                            "routine 2 changed in 2 [ long Changed(long count)]",
                            "class half from function_object",
                            "routine 3 half in 6 [ double Half(double x)]",
                        }));
}

// Descriptions that the run-time parse refuses, with the message it leaves.
TEST(DescriptionParser, RefusedDescriptionsSayWhereAndWhy) {
  const std::u16string cls = u"class c from nonvisualobject\n";
  // Messages are compared to the last character, including whether they end in a newline; the "Not
  // in correct status" ones do not. A '\r' is no blank to the parser and stays in the word. The
  // 41-character name is refused, while the run-time test above passes one of 40. The sink accepts
  // repeated global functions, so that duplicate is found by the parser itself.
  struct Case {
    std::u16string text;
    std::string message;
  } cases[] = {
      {u"class c nonvisualobject\n", "Command syntax error at line 1. Found 'nonvisualobject', expected '<from>'\n"},
      {u"class c from\n", "Command syntax error at line 1. Found '<EOL>', expected '<super class>'\n"},
      {u"class c from nonvisualobject\r\n", "Command syntax error at line 1. Found 'nonvisualobject\r', expected '<super class>'\n"},
      {u"\n\n   \n", "Command syntax error at line 3. Found '<EOL>', expected '<class or globalfunctions or forward>'\n"},
      {u"function long f()\n", "Found function in line:1, Not in correct status"},
      {cls + u"function long f(long a,)\n", "Command syntax error at line 2. Found '<)>', expected '<word>'\n"},
      {cls + u"function long f(long a b)\n", "Command syntax error at line 2. Found 'b', expected '<,or)>'\n"},
      {cls + u"function long f(long a[5 to 2])\n", "Command syntax error at line 2. Found '2', expected '<greater number>'\n"},
      {cls + u"function long f(long a[3,])\n", "Command syntax error at line 2. Found '<]>', expected '<number>'\n"},
      {cls + u"function long f(long a[3 4])\n", "Command syntax error at line 2. Found '4', expected '<]>'\n"},
      {cls + u"function long f long a\n", "Command syntax error at line 2. Found 'long', expected '<(>'\n"},
      {cls + u"function long a2345678901234567890123456789012345678901()\n",
       "Command syntax error at line 2. Found 'a2345678901234567890123456789012345678901', expected '<word>'\n"},
      {cls + u"event clicked kv_clicked\nevent clicked kv_clicked\n", "Duplicate event:clicked in line:3\n"},
      {cls + u"event clicked kv_nothing\n", "Invalid event token name:kv_nothing in line:2\n"},
      {cls + u"end forward\n", "Command syntax error at line 2. Found 'forward', expected 'class'\n"},
      {cls + u"end class now\n", "Command syntax error at line 2. Found 'now', expected '<new line>'\n"},
      {cls + u"class d from c\n", "Command syntax error at line 2. Found 'class', expected 'class'\n"},
      {u"globalfunctions\nfunction long f()\nend globalfunctions\nglobalfunctions\nfunction long f()\n",
       "Duplicate global function:f in line:5\n"},
      {u"globalfunctions\nsubroutine s()\n", "Found subroutine in line:2, Not in correct status"},
  };
  // A new sink for each case keeps event names and handles of one description out of the next.
  for (const Case& c : cases) {
    Recorder sink;
    ObQsppParser parser(c.text, &sink);
    testing::internal::CaptureStdout();
    EXPECT_EQ(parser.parseForRuntime(), 0) << c.message;
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(utf8(parser.message().c_str()), c.message);
    EXPECT_EQ(printed, c.message) << "the message is printed";
  }
  // The conversion parse refuses the same text silently.
  Recorder sink;
  ObQsppParser parser(u"class c nonvisualobject\n", &sink);
  testing::internal::CaptureStdout();
  EXPECT_EQ(parser.parseForConversion(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // For the same text the run-time parse writes '<from>' with angle brackets, so the two
  // expectations cannot share one string.
  EXPECT_EQ(utf8(parser.message().c_str()), "Command syntax error at line 1. Found 'nonvisualobject', expected 'from'\n");
}

TEST(DescriptionParser, NeedsTheCompilerLibrary) {
  Recorder sink;
  // Points the library name at a path that does not exist, so that loading fails when the parser
  // is built.
  kvp::dl::set_library_double(u"kvcmp120.dll", "/nonexistent/libkvcmp120.so");
  try {
    ObQsppParser parser(u"", &sink);
    // Reached only if the constructor did not throw, which would let the test pass without
    // checking anything.
    ADD_FAILURE() << "built without the compiler library";
  } catch (const ObQsppError& e) {
    EXPECT_STREQ(e.what(), "Can not load compiler library");
  }
  // Takes the replacement back, so that parsers built afterwards in this process are not affected
  // by it.
  kvp::dl::set_library_double(u"kvcmp120.dll", std::nullopt);
}

}  // namespace
