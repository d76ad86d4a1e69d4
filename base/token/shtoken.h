#pragma once
// The tokenizer shared by the small languages of the system (report
// definitions, expressions, Describe and Modify requests, SQL text): turns a
// UTF-16 text into tokens of fixed kinds, with a push-back stack of five.
// The state and every token live in the caller's storage pool.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"

extern "C" {

// Token kinds.
enum : std::int16_t {
  SHTOKEN_IDENTIFIER = 0,
  SHTOKEN_OPERATOR = 1,  // an operator run, or a single '='
  SHTOKEN_BACKQUOTE = 2,
  SHTOKEN_INTEGER = 3,
  SHTOKEN_REAL = 4,     // with a fraction and/or an exponent
  SHTOKEN_DECIMAL = 5,  // a number with a 'D' or 'd' suffix
  SHTOKEN_STRING = 6,   // content without quotes, escapes resolved
  SHTOKEN_DOT = 7,
  SHTOKEN_COLON = 8,
  SHTOKEN_LPAREN = 9,
  SHTOKEN_RPAREN = 10,
  SHTOKEN_END = 12,  // end of the text; empty
  SHTOKEN_LBRACE = 13,
  SHTOKEN_RBRACE = 14,
  SHTOKEN_NUMBER_SIGN = 15,  // '#' and digits; the digits
  SHTOKEN_DATE = 16,         // yyyy-mm-dd
  SHTOKEN_TIME = 17,
  SHTOKEN_DATETIME = 18,
  SHTOKEN_MALFORMED = 19,  // what was collected before the fault
  SHTOKEN_REST = 20,       // request only: the rest of the text
  SHTOKEN_ANY = -1,        // shtokenCheck only: whatever comes
};

// A token block: a reference count (1 when made) and the zero-terminated
// text. A holder releases it by decrementing the count and freeing the block
// with kvstg_fee when the count reaches 0.
struct sh_token {
  std::uint32_t refs;
  char16_t text[1];  // runs on to the terminator
};

enum { SHTOKEN_STACK = 5, SHTOKEN_LEVELS = 5 };

struct sh_token_entry {
  sh_token* token;
  std::int16_t kind;
};

// One text level: the caller's text (level 0) or an included one.
struct sh_token_level {
  const char16_t* read;  // next character
  char16_t* text;        // the level's own text block (null for level 0)
  std::uint16_t column;
  std::uint16_t line;
  char16_t* fileName;  // null for level 0
};

struct sh_tokenizer {
  kvstg_context* context;
  kvstg_pool* pool;
  char16_t* text;          // token text, zero-terminated after every character
  std::uint32_t capacity;  // of text, in code units
  // Index of the top push-back entry, -1 when empty. Right after a successful
  // shtoken a caller may increment it to put that token back.
  std::int32_t top;
  std::uint32_t level;   // current text level
  std::uint32_t length;  // of text, in code units
  char16_t current;      // 0 at the end of the text
  char16_t lookahead;
  std::uint32_t dotOption;   // non-zero: '.' never continues an identifier
  std::uint32_t dateOption;  // 0: no date literals
  sh_token_entry stack[SHTOKEN_STACK];
  sh_token_level levels[SHTOKEN_LEVELS];
};

// The text is not copied: it must stay unchanged until shtokenEnd.
KVSHARED_API sh_tokenizer* shtokenInit(kvstg_context* context, kvstg_pool* pool, const char16_t* text);
// The next token when it is of the wanted kind (the caller then holds it),
// else null with the token kept for the next request. SHTOKEN_REST returns
// the last token's text and everything after it, leaving the stack alone.
KVSHARED_API sh_token* shtoken(sh_tokenizer* state, std::int16_t kind);
// 1, discarding the next token, when it is of the kind (or kind is
// SHTOKEN_ANY); else 0.
KVSHARED_API std::int32_t shtokenCheck(sh_tokenizer* state, std::int16_t kind);
// Pushes a token back; ignored when the stack is full.
KVSHARED_API void shtokenReject(sh_tokenizer* state, sh_token* token, std::int16_t kind);
KVSHARED_API std::uint16_t shtokenLine(sh_tokenizer* state);
KVSHARED_API std::uint16_t shtokenColumn(sh_tokenizer* state);
KVSHARED_API const char16_t* shtokenFile(sh_tokenizer* state);
KVSHARED_API void shtokenEnd(sh_tokenizer* state);

}  // extern "C"
