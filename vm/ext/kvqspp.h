#pragma once
// The description of a native extension library: a short text of one
// command a line that names its classes (with their ancestors), forward
// declarations, routines and global functions. The tokenizer splits a line
// into words and punctuation; the parser reads the whole text in one of two
// ways and tells a sink what it found:
//
// - for conversion into compiled library entries: classes, sections and
//   routine lines, each routine's declaration handed over as raw text;
// - at run time: each routine's argument list in full (types, passing
//   modes, array bounds), with errors reported by line number.
//
// Names reach the sink in lower case. The first error ends the parse; its
// message stays in the parser.
#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel.h"

namespace kvvm::ext {

// Token kinds: the index into the keyword table for keywords.
enum ObQsppToken : std::int32_t {
  kQsppInvalid = 0,
  kQsppName = 1,
  kQsppNumber = 2,
  kQsppEol = 3,
  kQsppClass = 4,
  kQsppFunction = 5,
  kQsppSubroutine = 6,
  kQsppEvent = 7,
  kQsppEnd = 8,
  kQsppRef = 9,
  kQsppReadonly = 10,
  kQsppOpen = 11,
  kQsppClose = 12,
  kQsppOpenBracket = 13,
  kQsppCloseBracket = 14,
  kQsppComma = 15,
  kQsppTo = 16,
  kQsppFrom = 17,
  kQsppGlobalFunctions = 18,
  kQsppForward = 19,
  kQsppType = 20,
};

// Routine kinds and passing modes the sink receives.
enum : std::int32_t { kQsppKindFunction = 0, kQsppKindSubroutine = 1, kQsppKindEvent = 2, kQsppKindGlobal = 3 };
enum : std::int32_t { kQsppByValue = 0, kQsppByRef = 1, kQsppReadOnly = 3 };

class ObQsppTokenizer {
 public:
  explicit ObQsppTokenizer(std::u16string_view text) : text_(text) {}

  // The next line that is not empty (empty lines are counted): false at the end of the text.
  bool nextLine();
  // The kind of the next token of the current line; its text in token().
  std::int32_t nextToken();
  // The kind of the n-th token ahead, without moving.
  std::int32_t peekToken(std::int32_t n);
  // The rest of the current line after the read position, as written.
  std::u16string rest() const { return line_.substr(std::min(linePos_, line_.size())); }

  std::int32_t kind() const { return kind_; }
  const std::u16string& token() const { return token_; }
  std::int32_t lineNumber() const { return lineNumber_; }

 private:
  std::u16string_view text_;
  std::size_t pos_ = 0;
  std::u16string line_;
  std::size_t linePos_ = 0;
  std::int32_t kind_ = kQsppEol;
  std::u16string token_;
  std::int32_t lineNumber_ = 0;
};

// What the parser tells its caller. Handles are the caller's; a null handle
// is a failure unless said otherwise.
class ObQsppDescriptionSink {
 public:
  virtual void* declareClassForRuntime(const char16_t* name, const char16_t* ancestorName) = 0;
  virtual void* declareClassForConversion(const char16_t* name, const char16_t* ancestorName) = 0;
  // Null means a duplicate. A subroutine comes without return type.
  virtual void* addRoutineForRuntime(void* cls, const char16_t* name, std::int32_t kind,
                                     const char16_t* returnTypeName) = 0;
  virtual void* addRoutineForConversion(void* cls, std::int32_t kind, const char16_t* name,
                                        const char16_t* declarationText) = 0;
  virtual void addArgument(void* routine, const char16_t* name, const char16_t* typeName, std::int32_t passing) = 0;
  virtual void addUnboundedArrayArgument(void* routine, const char16_t* name, const char16_t* typeName,
                                         std::int32_t passing) = 0;
  // bounds: one pair (lower, upper) per dimension.
  virtual void addBoundedArrayArgument(void* routine, const char16_t* name, const char16_t* typeName,
                                       std::int32_t dimensions, const std::int32_t* bounds, std::int32_t passing) = 0;
  // Non-zero when the name is a system event token.
  virtual std::int32_t bindEventToken(void* routine, const char16_t* tokenName) = 0;

 protected:
  ~ObQsppDescriptionSink() = default;
};

// Raised when the parser cannot be built (the compiler library is missing).
class ObQsppError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ObQsppParser {
 public:
  // Loads the script compiler library "kvcmp120.dll" for its reserved-word
  // test; throws ObQsppError when it or the test is missing.
  ObQsppParser(std::u16string_view text, ObQsppDescriptionSink* sink);
  ~ObQsppParser();
  ObQsppParser(const ObQsppParser&) = delete;
  ObQsppParser& operator=(const ObQsppParser&) = delete;

  // Non-zero when every line was accepted.
  std::int32_t parseForConversion();
  // The same, reading argument lists in full; a failure's message is also
  // written to standard output.
  std::int32_t parseForRuntime();

  const std::u16string& message() const { return message_; }

 private:
  enum State : std::int32_t { kBetween = 0, kForward = 1, kInClass = 2, kInGlobals = 3 };

  bool expect(std::int32_t kind, std::u16string_view expected = {});
  bool syntax_error(std::u16string_view expected);
  bool fail_with(std::u16string text);
  bool end_line(bool runtime);
  bool class_line(bool runtime);
  bool conversion_line();
  bool runtime_line();
  bool runtime_routine(std::int32_t keyword);
  bool argument_list(void* routine);

  ObQsppTokenizer tokens_;
  ObQsppDescriptionSink* sink_;
  std::int32_t state_ = kBetween;
  std::int32_t verdict_ = 1;
  std::u16string message_;
  void* current_ = nullptr;
  std::map<void*, std::vector<std::u16string>> routineNames_;  // of each class, for duplicate global functions
  kvp::HMODULE compiler_ = nullptr;
  std::int32_t (*isWordReserved_)(const char16_t*) = nullptr;
};

}  // namespace kvvm::ext
