// A hand-written scanner over UTF-16 text. Letters follow ICU's character
// properties; digits are the ASCII digits.
#include "base/token/shtoken.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "base/datetime/shtime.h"

namespace {

constexpr std::uint32_t kInitialCapacity = 512;
constexpr std::uint32_t kGrowth = 100;

bool is_letter(char16_t c) { return c != 0 && u_isalpha(c); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_alnum(char16_t c) { return is_digit(c) || (c != 0 && u_isalnum(c)); }
bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

sh_token_level& level(sh_tokenizer* s) { return s->levels[s->level]; }

// Moves to the next character; an exhausted included level ends and the text
// below goes on, the caller's text yields 0 from then on.
void advance(sh_tokenizer* s) {
  for (;;) {
    sh_token_level& lv = level(s);
    if (*lv.read) {
      s->current = *lv.read++;
      ++lv.column;
      s->lookahead = *lv.read;
      return;
    }
    if (s->level == 0) {
      s->current = s->lookahead = 0;
      return;
    }
    if (lv.text) kvstg_fee(s->context, lv.text);
    if (lv.fileName) kvstg_fee(s->context, lv.fileName);
    lv = sh_token_level{};
    --s->level;
  }
}

void count_line(sh_tokenizer* s) {
  sh_token_level& lv = level(s);
  ++lv.line;
  lv.column = 0;
}

// The character `ahead` places after the lookahead (0 when the level's text
// ends before it).
char16_t peek(sh_tokenizer* s, int ahead) {
  const char16_t* p = level(s).read;
  if (!s->lookahead) return 0;
  for (int i = 0; i < ahead; ++i) {
    if (!p[i]) return 0;
  }
  return p[ahead];
}

void put(sh_tokenizer* s, char16_t c) {
  if (s->length >= s->capacity - 1) {
    void* grown = kvstg_realc(s->context, s->text, (s->capacity + kGrowth) * sizeof(char16_t), s->pool);
    if (!grown) return;  // the pool is exhausted: the text stays as it is
    s->text = static_cast<char16_t*>(grown);
    s->capacity += kGrowth;
  }
  s->text[s->length++] = c;
  s->text[s->length] = 0;
}

// Takes the current character into the token text and moves on.
void take(sh_tokenizer* s) {
  put(s, s->current);
  advance(s);
}

// Takes the current character and the run after it that ends before `stop`,
// a tilde or the end of the level's text, copied at once: the text of a
// string is mostly such runs. The position moves on as taking them one by one
// would; when the text cannot grow they are taken one by one.
void take_run(sh_tokenizer* s, char16_t stop) {
  sh_token_level& lv = level(s);
  const char16_t* end = lv.read;
  while (*end && *end != stop && *end != u'~') ++end;
  const std::uint64_t rest = static_cast<std::uint64_t>(end - lv.read);
  const std::uint64_t needed = std::uint64_t{s->length} + rest + 2;
  if (needed > s->capacity) {
    const std::uint64_t capacity = std::max<std::uint64_t>(std::uint64_t{s->capacity} + kGrowth, needed);
    void* grown = capacity * sizeof(char16_t) > 0xFFFFFFFFu
                      ? nullptr
                      : kvstg_realc(s->context, s->text, static_cast<std::uint32_t>(capacity * sizeof(char16_t)), s->pool);
    if (!grown) {
      take(s);
      return;
    }
    s->text = static_cast<char16_t*>(grown);
    s->capacity = static_cast<std::uint32_t>(capacity);
  }
  s->text[s->length++] = s->current;
  if (rest) std::memcpy(s->text + s->length, lv.read, rest * sizeof(char16_t));
  s->length += static_cast<std::uint32_t>(rest);
  s->text[s->length] = 0;
  lv.column = static_cast<std::uint16_t>(lv.column + rest);
  lv.read = end;
  advance(s);
}

void clear_text(sh_tokenizer* s) {
  s->length = 0;
  s->text[0] = 0;
}

sh_token* new_token(sh_tokenizer* s) {
  const std::uint32_t size = static_cast<std::uint32_t>(offsetof(sh_token, text) + (s->length + 1) * sizeof(char16_t));
  auto* t = static_cast<sh_token*>(kvstg_alc(s->context, size, s->pool));
  if (!t) return nullptr;
  t->refs = 1;
  std::memcpy(t->text, s->text, (s->length + 1) * sizeof(char16_t));
  return t;
}

void release(sh_tokenizer* s, sh_token* t) {
  if (t && --t->refs == 0) kvstg_fee(s->context, t);
}

std::int16_t parse_literal(sh_tokenizer* s, int kind, std::int16_t good) {
  SHTime t{};
  return shdtParse(&t, s->text, kind) == SHDT_OK ? good : static_cast<std::int16_t>(SHTOKEN_MALFORMED);
}

// Takes the current character when it is a digit; false (a malformed token)
// otherwise.
bool take_digit(sh_tokenizer* s) {
  if (!is_digit(s->current)) return false;
  take(s);
  return true;
}

bool take_char(sh_tokenizer* s, char16_t c) {
  if (s->current != c) return false;
  take(s);
  return true;
}

// "mm:ss" after the hour and its ':', then an optional fraction.
bool time_rest(sh_tokenizer* s) {
  if (!take_digit(s) || !take_digit(s) || !take_char(s, u':') || !take_digit(s) || !take_digit(s)) return false;
  if (s->current == u'.' || s->current == u':') {
    take(s);
    while (is_digit(s->current)) take(s);
  }
  return true;
}

std::int16_t time_literal(sh_tokenizer* s) {
  if (!time_rest(s)) return SHTOKEN_MALFORMED;
  return parse_literal(s, SHDT_KIND_TIME, SHTOKEN_TIME);
}

// After "yyyy-".
std::int16_t date_literal(sh_tokenizer* s) {
  if (!take_digit(s) || !take_digit(s) || !take_char(s, u'-') || !take_digit(s) || !take_digit(s))
    return SHTOKEN_MALFORMED;
  if (is_blank(s->current) && is_digit(s->lookahead) && is_digit(peek(s, 1)) && peek(s, 2) == u':') {
    take(s);  // the blank
    take(s);
    take(s);
    take(s);  // the ':'
    if (!time_rest(s)) return SHTOKEN_MALFORMED;
    return parse_literal(s, SHDT_KIND_DATETIME, SHTOKEN_DATETIME);
  }
  return parse_literal(s, SHDT_KIND_DATE, SHTOKEN_DATE);
}

// Fraction digits, an optional 'd' suffix or exponent.
std::int16_t fraction(sh_tokenizer* s);

std::int16_t exponent(sh_tokenizer* s) {
  if (s->current == u'+' || s->current == u'-') take(s);
  if (!is_digit(s->current)) return SHTOKEN_MALFORMED;
  while (is_digit(s->current)) take(s);
  return SHTOKEN_REAL;
}

std::int16_t fraction(sh_tokenizer* s) {
  for (;;) {
    const char16_t c = s->current;
    if (is_digit(c)) {
      take(s);
    } else if (c == u'd' || c == u'D') {
      take(s);
      return SHTOKEN_DECIMAL;
    } else if (c == u'e' || c == u'E') {
      take(s);
      return exponent(s);
    } else {
      return SHTOKEN_REAL;
    }
  }
}

std::int16_t number(sh_tokenizer* s) {
  int count = 0;
  for (;;) {
    const char16_t c = s->current;
    if (is_digit(c)) {
      take(s);
      ++count;
    } else if (c == u'.') {
      take(s);
      return fraction(s);
    } else if (c == u'e' || c == u'E') {
      take(s);
      return exponent(s);
    } else if (c == u'd' || c == u'D') {
      if (is_letter(s->lookahead)) return SHTOKEN_INTEGER;
      take(s);
      return SHTOKEN_DECIMAL;
    } else if (c == u'-' && s->dateOption && count == 4 && is_digit(s->lookahead)) {
      take(s);
      return date_literal(s);
    } else if (c == u':' && count <= 2 && is_digit(s->lookahead)) {
      take(s);
      return time_literal(s);
    } else {
      return SHTOKEN_INTEGER;
    }
  }
}

std::int16_t identifier(sh_tokenizer* s) {
  take(s);
  for (;;) {
    const char16_t c = s->current;
    if (is_alnum(c) || c == u'_' || c == u'#' || c == u'$' || (c == u'.' && !s->dotOption && is_alnum(s->lookahead))) {
      take(s);
    } else if (c == u':' && s->lookahead == u':') {
      take(s);
      take(s);
    } else {
      return SHTOKEN_IDENTIFIER;
    }
  }
}

int hex_value(char16_t c) {
  if (is_digit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `count` digits of the radix after an escape letter (or from the
// current digit); the value must be 1 to 255. -1 for a bad escape.
int numeric_escape(sh_tokenizer* s, int radix, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const int d = hex_value(s->current);
    if (d < 0 || d >= radix) return -1;
    value = value * radix + d;
    advance(s);
  }
  return (value >= 1 && value <= 255) ? value : -1;
}

std::int16_t string_literal(sh_tokenizer* s) {
  const char16_t quote = s->current;
  advance(s);
  for (;;) {
    const char16_t c = s->current;
    if (c == 0) return SHTOKEN_MALFORMED;
    if (c == quote) {
      advance(s);
      return SHTOKEN_STRING;
    }
    if (c != u'~') {
      take_run(s, quote);
      continue;
    }
    advance(s);
    const char16_t e = s->current;
    int value;
    switch (e) {
      case u'"':
      case u'\'':
      case u'?':
      case u'\\':
      case u'~':
        take(s);
        continue;
      case u'a':
        value = 7;
        break;
      case u'b':
        value = 8;
        break;
      case u'f':
        value = 12;
        break;
      case u'n':
        value = 10;
        break;
      case u'r':
        value = 13;
        break;
      case u't':
        value = 9;
        break;
      case u'v':
        value = 11;
        break;
      case u'0':
      case u'1':
      case u'2':
        value = numeric_escape(s, 10, 3);
        if (value < 0) return SHTOKEN_MALFORMED;
        put(s, static_cast<char16_t>(value));
        continue;
      case u'h':
      case u'H':
        advance(s);
        value = numeric_escape(s, 16, 2);
        if (value < 0) return SHTOKEN_MALFORMED;
        put(s, static_cast<char16_t>(value));
        continue;
      case u'o':
      case u'O':
        advance(s);
        value = numeric_escape(s, 8, 3);
        if (value < 0) return SHTOKEN_MALFORMED;
        put(s, static_cast<char16_t>(value));
        continue;
      default:  // kept as written; the end of the text is caught above
        put(s, u'~');
        continue;
    }
    put(s, static_cast<char16_t>(value));
    advance(s);
  }
}

std::int16_t operator_run(sh_tokenizer* s) {
  take(s);
  for (;;) {
    const char16_t c = s->current;
    if (c == 0 || is_alnum(c) || is_blank(c) || c == u',' || c == u'.' || c == u'(' || c == u')' || c == u'{' ||
        c == u'}' || c == u'"' || c == u'\'' || (c == u'/' && (s->lookahead == u'/' || s->lookahead == u'*')))
      return SHTOKEN_OPERATOR;
    // A comma stays alone before a negative number or a '#' number.
    if (s->length == 1 && s->text[0] == u',' && (c == u'-' || (c == u'#' && is_digit(s->lookahead))))
      return SHTOKEN_OPERATOR;
    take(s);
  }
}

// "#include name": opens a level for the named text. No file is read, so
// the level is empty and ends at once; the scan goes on after the character
// that ends the name. Returns false (a malformed token) when the text ends
// before the name.
bool include(sh_tokenizer* s) {
  while (s->current && !is_alnum(s->current)) advance(s);
  if (!s->current) return false;
  clear_text(s);
  while (s->current && s->current != u' ' && s->current != u'\r' && s->current != u'\n') take(s);
  if (s->level + 1 < SHTOKEN_LEVELS) {
    auto* name = static_cast<char16_t*>(kvstg_alc(s->context, (s->length + 1) * sizeof(char16_t), s->pool));
    if (name) std::memcpy(name, s->text, (s->length + 1) * sizeof(char16_t));
    static const char16_t kEmpty[] = u"";
    ++s->level;
    level(s) = sh_token_level{kEmpty, nullptr, 0, 1, name};
  }
  advance(s);  // past the terminator, through the empty level
  clear_text(s);
  return true;
}

// Scans one token into the token text and returns its kind.
std::int16_t scan(sh_tokenizer* s) {
  clear_text(s);
  for (;;) {
    const char16_t c = s->current;
    const char16_t la = s->lookahead;
    switch (c) {
      case u' ':
      case u'\t':
      case u'\r':
        advance(s);
        continue;
      case u'\n':
        count_line(s);
        advance(s);
        continue;
      case 0:
        return SHTOKEN_END;
      case u'`':
        take(s);
        return SHTOKEN_BACKQUOTE;
      case u'"':
      case u'\'':
        return string_literal(s);
      case u'{':
        take(s);
        return SHTOKEN_LBRACE;
      case u'}':
        take(s);
        return SHTOKEN_RBRACE;
      case u':':
        take(s);
        return SHTOKEN_COLON;
      case u'(':
        take(s);
        return SHTOKEN_LPAREN;
      case u')':
        take(s);
        return SHTOKEN_RPAREN;
      case u'=':
        take(s);
        return SHTOKEN_OPERATOR;
      default:
        break;
    }
    if (is_letter(c)) return identifier(s);
    if (is_digit(c)) return number(s);
    if (c == u'/' && la == u'*') {
      advance(s);
      advance(s);
      while (s->current && !(s->current == u'*' && s->lookahead == u'/')) advance(s);
      if (!s->current) return SHTOKEN_MALFORMED;
      advance(s);
      advance(s);
      continue;
    }
    if (c == u'/' && la == u'/') {
      while (s->current && s->current != u'\n') advance(s);
      continue;  // the line feed is counted as a blank
    }
    if (c == u'.') {
      if (is_digit(la)) {
        take(s);
        return fraction(s);
      }
      take(s);
      return SHTOKEN_DOT;
    }
    if (c == u'#') {
      advance(s);  // the '#' is not kept
      if (is_digit(la)) {
        while (is_digit(s->current)) take(s);
        return SHTOKEN_NUMBER_SIGN;
      }
      while (is_alnum(s->current)) take(s);
      static const char16_t kInclude[] = u"include";
      if (s->length == 7 && std::memcmp(s->text, kInclude, 7 * sizeof(char16_t)) == 0) {
        if (!include(s)) return SHTOKEN_MALFORMED;
        continue;
      }
      return SHTOKEN_MALFORMED;
    }
    return operator_run(s);
  }
}

// Makes sure the push-back stack holds a token; false when none could be made.
bool fill(sh_tokenizer* s) {
  if (s->top >= 0) return true;
  const std::int16_t kind = scan(s);
  sh_token* t = new_token(s);
  if (!t) return false;
  s->stack[0] = sh_token_entry{t, kind};
  s->top = 0;
  return true;
}

}  // namespace

extern "C" {

sh_tokenizer* shtokenInit(kvstg_context* context, kvstg_pool* pool, const char16_t* text) {
  auto* s = static_cast<sh_tokenizer*>(kvstg_alc(context, sizeof(sh_tokenizer), pool));
  if (!s) return nullptr;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->context = context;
  s->pool = pool;
  s->text = static_cast<char16_t*>(kvstg_alc(context, kInitialCapacity * sizeof(char16_t), pool));
  if (!s->text) {
    kvstg_fee(context, s);
    return nullptr;
  }
  s->capacity = kInitialCapacity;
  s->text[0] = 0;
  s->top = -1;
  s->dateOption = 1;
  static const char16_t kEmpty[] = u"";
  s->levels[0] = sh_token_level{text ? text : kEmpty, nullptr, 0, 1, nullptr};
  advance(s);
  return s;
}

sh_token* shtoken(sh_tokenizer* s, std::int16_t kind) {
  if (!s) return nullptr;
  if (kind == SHTOKEN_REST) {
    while (s->current) take(s);
    return new_token(s);
  }
  if (!fill(s)) return nullptr;
  const sh_token_entry& e = s->stack[s->top];
  if (e.kind != kind) return nullptr;
  --s->top;  // the entry stays in place for a caller that puts it back
  return e.token;
}

std::int32_t shtokenCheck(sh_tokenizer* s, std::int16_t kind) {
  if (!s || !fill(s)) return 0;
  sh_token_entry& e = s->stack[s->top];
  if (kind != SHTOKEN_ANY && kind != e.kind) return 0;
  release(s, e.token);
  --s->top;
  return 1;
}

void shtokenReject(sh_tokenizer* s, sh_token* token, std::int16_t kind) {
  if (!s || s->top + 1 >= SHTOKEN_STACK) return;
  s->stack[++s->top] = sh_token_entry{token, kind};
}

std::uint16_t shtokenLine(sh_tokenizer* s) { return s ? level(s).line : 0; }
std::uint16_t shtokenColumn(sh_tokenizer* s) { return s ? level(s).column : 0; }
const char16_t* shtokenFile(sh_tokenizer* s) { return s ? level(s).fileName : nullptr; }

void shtokenEnd(sh_tokenizer* s) {
  if (!s) return;
  for (std::int32_t i = s->top; i >= 0; --i) release(s, s->stack[i].token);
  for (std::uint32_t i = s->level; i > 0; --i) {
    if (s->levels[i].text) kvstg_fee(s->context, s->levels[i].text);
    if (s->levels[i].fileName) kvstg_fee(s->context, s->levels[i].fileName);
  }
  kvstg_fee(s->context, s->text);
  kvstg_fee(s->context, s);
}

}  // extern "C"
