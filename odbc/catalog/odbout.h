#pragma once
// Writing one generated statement from a template's tokens: the syntax
// buffer with the identifier quote character, failures with the message of
// the string table, and the end of a failed build. Shared by the statement
// builders of the interface.
#include <string>
#include <string_view>

#include "odbc/catalog/odbcat.h"

namespace kvodb {

inline constexpr std::u16string_view kQuestion = u"\nDo you want to continue?";

inline void append_message(KvDbRequest* r, std::u16string_view more) {
  std::size_t n = view(r->message).size();
  if (n + more.size() < KVDB_MESSAGE_SIZE) copy_text(r->message + n, KVDB_MESSAGE_SIZE - n, more);
}

inline void fail_with(KvDbRequest* r, std::uint32_t id, std::u16string_view key, bool question) {
  Connection* c = connection_of(r);
  if (id == kMsgPattern) {
    std::u16string k(key);
    odb_syntax_pattern_error(c ? c->iniPath : std::u16string(), k.c_str(), r);
  } else {
    fail(r, id);
    append_message(r, key);
  }
  if (question) append_message(r, kQuestion);
}

// A name between quote characters, a quote character inside written twice.
inline std::u16string quoted(char16_t q, std::u16string_view s) {
  std::u16string t(1, q);
  for (char16_t ch : s) {
    t.push_back(ch);
    if (ch == q) t.push_back(ch);
  }
  t.push_back(q);
  return t;
}

inline std::u16string text_of(const OdbTemplateToken* t) { return std::u16string(view(t->text)); }

inline bool named(const OdbTemplateToken* t, std::u16string_view name, bool anyCase) {
  return anyCase ? equals_nocase(view(t->text), name) : view(t->text) == name;
}

// The statement being written: the buffer, the quote character and the
// qualifier-dot permission.
class Out {
 public:
  Out(KvDbRequest* r, Connection* c, std::int32_t lines) : r_(r), c_(c) {
    ok_ = DBI_StartSyntax(r, lines, r->measureWindow, r->startWidth, &b_) == KVDB_OK;
    quote_ = c ? odb_identifier_quote_char(r) : 0;
  }
  ~Out() {
    if (b_) DBI_EndSyntax(r_, b_);
  }
  bool ok() const { return ok_; }
  KvDbSyntax* buffer() { return b_; }
  Connection* connection() { return c_; }
  KvDbRequest* request() { return r_; }

  void text(std::u16string_view s) {
    if (ok_ && !s.empty()) ok_ = DBI_AppendSyntax(b_, s.data(), static_cast<std::int32_t>(s.size())) == KVDB_OK;
  }
  void name(std::u16string_view s) { quote_ ? text(quoted(quote_, s)) : text(s); }
  void blank_if(const OdbTemplateToken* t) {
    if (t->blankFollows) text(u" ");
  }
  // A repeat group's separator and the blank after it.
  void separator(const OdbTemplateToken* t) {
    if (t->separator) text(std::u16string_view(&t->separator, 1));
    blank_if(t);
  }
  // Words, comments and quoted texts as they stand; a qualifier dot only
  // where the name before it allows one. False for any other token.
  bool literal(const OdbTemplateToken* t) {
    switch (t->kind) {
      case kTokWord:
      case kTokComment:
      case kTokQuoted:
        text(view(t->text));
        break;
      case kTokDot:
        if (dot) text(u".");
        break;
      default:
        return false;
    }
    dot = false;
    blank_if(t);
    return true;
  }
  void end_line() {
    if (ok_) ok_ = DBI_FinishLine(r_, 0, b_) == KVDB_OK;
  }
  bool owner(std::u16string_view owner) {
    if (owner.empty() || !odb_table_owner_usage(r_)) return false;
    name(owner);
    return true;
  }
  // The statement ends: into the list, the buffer emptied for the next.
  void add_statement() {
    if (ok_) ok_ = DBI_FinishLine(r_, 1, b_) == KVDB_OK;
    if (ok_) ok_ = DBI_AddSyntaxLine(r_, b_) == KVDB_OK;
  }
  void reset_to(const std::u16string& prefix) {
    b_->length = 0;
    b_->lineStart = 0;
    b_->text[0] = 0;
    text(prefix);
  }
  std::u16string written() const { return std::u16string(b_->text, static_cast<std::size_t>(b_->length)); }
  void finish() {
    add_statement();
    r_->answer = static_cast<std::int16_t>(b_->widest);
  }

  bool dot = false;

 private:
  KvDbRequest* r_;
  Connection* c_;
  KvDbSyntax* b_ = nullptr;
  bool ok_ = false;
  char16_t quote_ = 0;
};

struct Tokens {
  KvDbRequest* r;
  shlist* list;
  ~Tokens() { odb_free_tokens(r, list); }
};

// The end of a failed build: no statement of it stays in the list.
inline void discard(KvDbRequest* r) {
  odb_discard_statements(r);
  r->answer = 0;
}

}  // namespace kvodb
