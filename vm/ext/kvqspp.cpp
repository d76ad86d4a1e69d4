// The tokenizer and parser of extension library descriptions.
#include "vm/ext/kvqspp.h"

#include <cstdio>
#include <cwctype>
#include <limits>

#include "platform/dl/dl.h"

namespace kvvm::ext {

namespace {

// The keyword texts by token kind (empty for the kinds that are no keyword).
constexpr std::u16string_view kKeywords[21] = {
    u"",       u"",         u"",    u"",     u"class", u"function", u"subroutine", u"event",           u"end",
    u"ref",    u"readonly", u"",    u"",     u"",      u"",         u"",           u"to",              u"from",
    u"globalfunctions",     u"forward",      u"type"};

constexpr std::size_t kMaxName = 40;

char16_t lowered(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  return static_cast<char16_t>(std::towlower(static_cast<std::wint_t>(c)));
}
bool letter(char16_t c) { return c < 0x80 ? ((c | 32) >= u'a' && (c | 32) <= u'z') : std::iswalpha(c) != 0; }
bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool ends_word(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'(' || c == u')' || c == u'[' || c == u']' || c == u',';
}

std::int32_t classify(const std::u16string& word) {
  for (std::int32_t k = 0; k < 21; ++k) {
    if (!kKeywords[k].empty() && kKeywords[k] == word) return k;
  }
  bool allDigits = !word.empty();
  for (char16_t c : word) allDigits = allDigits && digit(c);
  if (allDigits) return kQsppNumber;
  if (word.empty() || word.size() > kMaxName || !(letter(word[0]) || word[0] == u'_')) return kQsppInvalid;
  for (std::size_t i = 1; i < word.size(); ++i) {
    const char16_t c = word[i];
    if (!(letter(c) || digit(c) || c == u'-' || c == u'_' || c == u'$' || c == u'#' || c == u'%')) return kQsppInvalid;
  }
  return kQsppName;
}

std::u16string number_text(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// What a message shows as expected for a token kind.
std::u16string expected_text(std::int32_t kind) {
  switch (kind) {
    case kQsppName: return u"<word>";
    case kQsppEol: return u"<EOL>";
    case kQsppOpen: return u"<(>";
    case kQsppClose: return u"<)>";
    case kQsppOpenBracket: return u"<[>";
    case kQsppCloseBracket: return u"<]>";
    case kQsppComma: return u"<,>";
    case kQsppNumber: return u"<number>";
    default: return kind > 0 && kind < 21 ? std::u16string(kKeywords[kind]) : std::u16string(u"<word>");
  }
}

}  // namespace

// ---- Tokenizer ---------------------------------------------------------------------------

bool ObQsppTokenizer::nextLine() {
  while (pos_ < text_.size() && text_[pos_] == u'\n') {
    ++pos_;
    ++lineNumber_;
  }
  if (pos_ >= text_.size() || text_[pos_] == 0) {
    pos_ = text_.size();
    line_.clear();
    linePos_ = 0;
    return false;
  }
  std::size_t end = pos_;
  while (end < text_.size() && text_[end] != u'\n' && text_[end] != 0) ++end;
  line_.assign(text_.substr(pos_, end - pos_));
  pos_ = end < text_.size() && text_[end] == u'\n' ? end + 1 : end;
  ++lineNumber_;
  linePos_ = 0;
  return true;
}

std::int32_t ObQsppTokenizer::nextToken() {
  while (linePos_ < line_.size() && (line_[linePos_] == u' ' || line_[linePos_] == u'\t')) ++linePos_;
  if (linePos_ >= line_.size() || line_[linePos_] == u'\n') {
    token_ = u"<EOL>";
    return kind_ = kQsppEol;
  }
  const char16_t c = line_[linePos_];
  constexpr std::u16string_view kPunctuation = u"()[],";
  if (const std::size_t p = kPunctuation.find(c); p != std::u16string_view::npos) {
    ++linePos_;
    token_ = u"<";
    token_ += c;
    token_ += u">";
    return kind_ = kQsppOpen + static_cast<std::int32_t>(p);
  }
  token_.clear();
  while (linePos_ < line_.size() && !ends_word(line_[linePos_])) token_ += lowered(line_[linePos_++]);
  return kind_ = classify(token_);
}

std::int32_t ObQsppTokenizer::peekToken(std::int32_t n) {
  const std::size_t savedPos = linePos_;
  const std::int32_t savedKind = kind_;
  const std::u16string savedToken = token_;
  std::int32_t k = kind_;
  for (std::int32_t i = 0; i < n; ++i) k = nextToken();
  linePos_ = savedPos;
  kind_ = savedKind;
  token_ = savedToken;
  return k;
}

// ---- Parser ------------------------------------------------------------------------------

ObQsppParser::ObQsppParser(std::u16string_view text, ObQsppDescriptionSink* sink) : tokens_(text), sink_(sink) {
  compiler_ = kvp::dl::load_library(u"kvcmp120.dll");
  if (!compiler_) throw ObQsppError("Can not load compiler library");
  isWordReserved_ = reinterpret_cast<std::int32_t (*)(const char16_t*)>(
      kvp::dl::get_proc_address(compiler_, "cm_is_word_reserved"));
  if (!isWordReserved_) {
    kvp::dl::free_library(compiler_);
    throw ObQsppError("Can not get function pointer cm_is_word_reserved");
  }
}

ObQsppParser::~ObQsppParser() {
  if (compiler_) kvp::dl::free_library(compiler_);
}

bool ObQsppParser::fail_with(std::u16string text) {
  message_ = std::move(text);
  verdict_ = 0;
  return false;
}

bool ObQsppParser::syntax_error(std::u16string_view expected) {
  return fail_with(u"Command syntax error at line " + number_text(tokens_.lineNumber()) + u". Found '" +
                   tokens_.token() + u"', expected '" + std::u16string(expected) + u"'\n");
}

bool ObQsppParser::expect(std::int32_t kind, std::u16string_view expected) {
  if (tokens_.nextToken() == kind) return true;
  return syntax_error(expected.empty() ? std::u16string_view(expected_text(kind)) : expected);
}

// "end" and the section it closes, then the end of the line.
bool ObQsppParser::end_line(bool runtime) {
  const std::int32_t t = tokens_.nextToken();
  if (t != kQsppClass && t != kQsppForward && t != kQsppGlobalFunctions) {
    return syntax_error(u"forward or class or globalfunctions");
  }
  const std::int32_t wanted = state_ == kInClass ? kQsppClass : state_ == kForward ? kQsppForward : kQsppGlobalFunctions;
  if (state_ != kBetween && t != wanted) return syntax_error(kKeywords[wanted]);
  if (!expect(kQsppEol, runtime ? u"<new line>" : u"<EOL>")) return false;
  state_ = kBetween;
  current_ = nullptr;
  return true;
}

// "class name from ancestor": a forward declaration, or the class whose routines follow.
bool ObQsppParser::class_line(bool runtime) {
  if (state_ == kInClass || state_ == kInGlobals) return syntax_error(runtime ? u"class" : u"<start of command>");
  if (!expect(kQsppName)) return false;
  const std::u16string name = tokens_.token();
  if (!expect(kQsppFrom, runtime ? u"<from>" : u"") || !expect(kQsppName, runtime ? u"<super class>" : u"")) {
    return false;
  }
  const std::u16string ancestor = tokens_.token();
  if (!expect(kQsppEol, runtime ? u"<newLine>" : u"")) return false;
  void* cls = runtime ? sink_->declareClassForRuntime(name.c_str(), ancestor.c_str())
                      : sink_->declareClassForConversion(name.c_str(), ancestor.c_str());
  if (state_ == kForward) return true;
  if (!cls) return fail_with(u"Class " + name + u" could not be declared\n");
  current_ = cls;
  state_ = kInClass;
  return true;
}

std::int32_t ObQsppParser::parseForConversion() {
  message_.clear();
  while (verdict_ && tokens_.nextLine()) {
    if (!conversion_line()) verdict_ = 0;
  }
  return verdict_;
}

bool ObQsppParser::conversion_line() {
  const std::int32_t t = tokens_.nextToken();
  if (state_ == kBetween && t != kQsppClass && t != kQsppGlobalFunctions && t != kQsppForward) {
    return syntax_error(u"<class or globalfunctions or forward>");
  }
  switch (t) {
    case kQsppClass: return class_line(false);
    case kQsppFunction:
    case kQsppSubroutine:
    case kQsppEvent: {
      std::int32_t kind = t == kQsppFunction ? kQsppKindFunction : t == kQsppSubroutine ? kQsppKindSubroutine : kQsppKindEvent;
      if (state_ == kInGlobals) {
        if (t != kQsppFunction) return syntax_error(u"function");
        kind = kQsppKindGlobal;
      } else if (state_ != kInClass) {
        return syntax_error(u"<start of command>");
      }
      const std::u16string declaration = tokens_.rest();
      if (kind != kQsppKindSubroutine && !expect(kQsppName)) return false;
      if (!expect(kQsppName)) return false;
      const std::u16string name = tokens_.token();
      if (kind == kQsppKindGlobal) current_ = sink_->declareClassForConversion(name.c_str(), u"function_object");
      if (!current_ || !sink_->addRoutineForConversion(current_, kind, name.c_str(), declaration.c_str())) {
        return fail_with(u"Routine " + name + u" in line:" + number_text(tokens_.lineNumber()) +
                         u" could not be declared\n");
      }
      return true;
    }
    case kQsppEnd: return end_line(false);
    case kQsppGlobalFunctions:
    case kQsppForward:
      if (state_ != kBetween) return syntax_error(u"<start of command>");
      if (!expect(kQsppEol)) return false;
      state_ = t == kQsppForward ? kForward : kInGlobals;
      return true;
    default: return syntax_error(u"<start of command>");
  }
}

std::int32_t ObQsppParser::parseForRuntime() {
  message_.clear();
  while (verdict_ && tokens_.nextLine()) {
    if (!runtime_line()) verdict_ = 0;
  }
  if (!verdict_) {
    std::printf("%s", narrow(message_).c_str());
    std::fflush(stdout);
  }
  return verdict_;
}

bool ObQsppParser::runtime_line() {
  const std::int32_t t = tokens_.nextToken();
  if (state_ == kBetween && t != kQsppClass && t != kQsppGlobalFunctions && t != kQsppForward && t != kQsppFunction &&
      t != kQsppSubroutine && t != kQsppEvent) {
    return syntax_error(u"<class or globalfunctions or forward>");
  }
  switch (t) {
    case kQsppClass: return class_line(true);
    case kQsppGlobalFunctions:
      if (state_ != kBetween) return syntax_error(u"globalfunctons");
      if (!expect(kQsppEol, u"EOL")) return false;
      state_ = kInGlobals;
      current_ = sink_->declareClassForRuntime(u"__globalFuncClass___", u"__globalFuncClass___Super____");
      return current_ ? true : fail_with(u"The global functions could not be declared\n");
    case kQsppForward:
      if (state_ != kBetween) return syntax_error(u"forward");
      if (!expect(kQsppEol, u"EOL")) return false;
      state_ = kForward;
      return true;
    case kQsppFunction:
    case kQsppSubroutine:
    case kQsppEvent:
      if (state_ == kBetween || state_ == kForward || (t != kQsppFunction && state_ != kInClass)) {
        return fail_with(u"Found " + tokens_.token() + u" in line:" + number_text(tokens_.lineNumber()) +
                         u", Not in correct status");
      }
      return runtime_routine(t);
    case kQsppEnd: return end_line(true);
    default: return syntax_error(u"<start of command>");
  }
}

bool ObQsppParser::runtime_routine(std::int32_t keyword) {
  const std::u16string line = number_text(tokens_.lineNumber());
  // An event mapped to a system event: "event name token".
  if (keyword == kQsppEvent && tokens_.peekToken(1) == kQsppName && tokens_.peekToken(2) == kQsppName &&
      tokens_.peekToken(3) == kQsppEol) {
    tokens_.nextToken();
    const std::u16string name = tokens_.token();
    tokens_.nextToken();
    const std::u16string token = tokens_.token();
    tokens_.nextToken();
    void* routine = sink_->addRoutineForRuntime(current_, name.c_str(), kQsppKindEvent, u"long");
    if (!routine) return fail_with(u"Duplicate event:" + name + u" in line:" + line + u"\n");
    routineNames_[current_].push_back(name);
    if (!sink_->bindEventToken(routine, token.c_str())) {
      return fail_with(u"Invalid event token name:" + token + u" in line:" + line + u"\n");
    }
    return true;
  }
  std::u16string returnType;
  if (keyword != kQsppSubroutine) {
    if (!expect(kQsppName)) return false;
    returnType = tokens_.token();
  }
  if (!expect(kQsppName)) return false;
  const std::u16string name = tokens_.token();
  const std::int32_t kind = keyword == kQsppSubroutine ? kQsppKindSubroutine
                            : keyword == kQsppEvent    ? kQsppKindEvent
                            : state_ == kInGlobals     ? kQsppKindGlobal
                                                       : kQsppKindFunction;
  std::vector<std::u16string>& names = routineNames_[current_];
  if (state_ == kInGlobals) {
    for (const std::u16string& n : names) {
      if (n == name) return fail_with(u"Duplicate global function:" + name + u" in line:" + line + u"\n");
    }
  }
  void* routine = sink_->addRoutineForRuntime(current_, name.c_str(), kind,
                                              keyword == kQsppSubroutine ? nullptr : returnType.c_str());
  if (!routine) return fail_with(u"Duplicate event:" + name + u" in line:" + line + u"\n");
  names.push_back(name);
  if (!expect(kQsppOpen)) return false;
  if (!argument_list(routine)) return false;
  return expect(kQsppEol);
}

bool ObQsppParser::argument_list(void* routine) {
  if (tokens_.peekToken(1) == kQsppClose) {
    tokens_.nextToken();
    return true;
  }
  for (;;) {
    std::int32_t t = tokens_.nextToken();
    std::int32_t passing = kQsppByValue;
    if (t == kQsppRef || t == kQsppReadonly) {
      passing = t == kQsppRef ? kQsppByRef : kQsppReadOnly;
      t = tokens_.nextToken();
    }
    if (t != kQsppName) return syntax_error(u"<word>");
    const std::u16string type = tokens_.token();
    if (!expect(kQsppName)) return false;
    const std::u16string name = tokens_.token();
    if (tokens_.peekToken(1) == kQsppOpenBracket) {
      tokens_.nextToken();
      if (tokens_.peekToken(1) == kQsppCloseBracket) {
        tokens_.nextToken();
        sink_->addUnboundedArrayArgument(routine, name.c_str(), type.c_str(), passing);
      } else {
        std::vector<std::int32_t> bounds;
        auto number = [&](std::int32_t* out) {
          if (tokens_.nextToken() != kQsppNumber) return syntax_error(u"<number>");
          const std::u16string& digits = tokens_.token();
          std::int64_t v = 0;
          for (char16_t c : digits) {
            v = v * 10 + (c - u'0');
            if (v > std::numeric_limits<std::int32_t>::max()) return syntax_error(u"<number>");
          }
          *out = static_cast<std::int32_t>(v);
          return true;
        };
        for (;;) {
          std::int32_t lower = 1, upper = 0;
          if (!number(&upper)) return false;
          if (tokens_.peekToken(1) == kQsppTo) {
            tokens_.nextToken();
            lower = upper;
            if (!number(&upper)) return false;
            if (lower > upper) return syntax_error(u"<greater number>");
          }
          bounds.push_back(lower);
          bounds.push_back(upper);
          const std::int32_t next = tokens_.nextToken();
          if (next == kQsppCloseBracket) break;
          if (next != kQsppComma) return syntax_error(u"<]>");
        }
        sink_->addBoundedArrayArgument(routine, name.c_str(), type.c_str(), static_cast<std::int32_t>(bounds.size() / 2),
                                       bounds.data(), passing);
      }
    } else {
      sink_->addArgument(routine, name.c_str(), type.c_str(), passing);
    }
    const std::int32_t next = tokens_.nextToken();
    if (next == kQsppClose) return true;
    if (next != kQsppComma) return syntax_error(u"<,or)>");
  }
}

}  // namespace kvvm::ext
