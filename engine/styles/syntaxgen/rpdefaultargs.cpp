#include "engine/styles/syntaxgen/rpdefaultargs.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/dbi/dbi.h"
#include "base/strings/kvstgstr.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

bool letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool name_char(char16_t c) { return letter(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'; }

bool same_name(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (kvstg_ansitolower(a[i]) != kvstg_ansitolower(b[i])) return false;
  }
  return i == a.size() && !b[i];
}

struct Argument {
  char16_t name[130];
  std::int16_t type;
};

std::vector<Argument> arguments_of(const RPSyntaxArgList* list) {
  std::vector<Argument> out;
  if (!list) return out;
  const auto* base = reinterpret_cast<const unsigned char*>(list->entries);
  for (std::int32_t i = 0; i < list->used; ++i) {
    const unsigned char* entry = base + static_cast<std::size_t>(i) * sizeof(RPSyntaxArg);
    Argument a{};
    std::memcpy(a.name, entry + offsetof(RPSyntaxArg, name), sizeof(char16_t) * 129);
    std::memcpy(&a.type, entry + offsetof(RPSyntaxArg, type), sizeof a.type);
    out.push_back(a);
  }
  return out;
}

std::u16string date_literal(KvDbRequest* transaction, std::int16_t type) {
  // 14 July 1990, midnight
  SHTime t{0, 90, 6, 14, 0, 0, 0};
  if (type == 7 || type == 8) t.hour = SHTIME_NO_TIME;
  if (type == 9 || type == 10) {
    t.year = SHTIME_NO_DATE;
    t.month = 0;
    t.day = 1;
  }
  char16_t text[128] = {};
  if (!transaction || DBI_DateString(transaction, &t, text, 128) != 0) return u"";
  return text;
}

std::u16string literal(KvDbRequest* transaction, std::int16_t type) {
  switch (type) {
    case 3: case 4: return u"'0'";
    case 5: case 6: case 7: case 8: case 9: case 10: return date_literal(transaction, type);
    default: return u"0";
  }
}

constexpr std::size_t kMaxName = 255;

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// A row limit of 0 put in by a replaced argument asks for no rows: 1 does
// the describe's work as well.
void raise_top(std::u16string& out) {
  std::u16string upper = out;
  for (char16_t& c : upper) c = kvstg_ansitoupper(c);
  if (upper.find(u"SELECT") == std::u16string::npos) return;
  std::size_t at = upper.find(u"TOP");
  if (at == std::u16string::npos) return;
  at += 3;
  while (at < out.size() && blank(out[at])) ++at;
  if (at + 1 < out.size() && out[at] == u'0' && blank(out[at + 1])) out[at] = u'1';
}

}  // namespace

char16_t* rpDefaultArgs(kvstg_context* storage, const char16_t* text, KvDbRequest* transaction,
                        const RPSyntaxArgList* args, std::int16_t* status) {
  if (status) *status = -2;
  if (!storage || !text) return nullptr;
  const std::vector<Argument> list = arguments_of(args);
  std::vector<bool> used(list.size(), false);
  std::u16string out;
  enum { Normal, String, Comment } state = Normal;
  for (const char16_t* p = text; *p; ++p) {
    const char16_t c = *p;
    if (state == String) {
      out += c;
      if (c == u'\'') {
        if (p[1] == u'\'') {
          out += p[1];
          ++p;
        } else {
          state = Normal;
        }
      }
      continue;
    }
    if (state == Comment) {
      out += c;
      if (c == u'*' && p[1] == u'/') {
        out += p[1];
        ++p;
        state = Normal;
      }
      continue;
    }
    if (c == u'/' && p[1] == u'*') {
      out += u"/*";
      ++p;
      state = Comment;
      continue;
    }
    if (c == u'\'') {
      out += c;
      state = String;
      continue;
    }
    if (c == u':' && letter(p[1])) {
      if (list.empty()) return nullptr;
      std::u16string name;
      while (name_char(p[1])) name += *++p;
      // Names are gathered in 256 units: a longer one names no argument.
      if (name.size() > kMaxName) return nullptr;
      std::size_t found = list.size();
      for (std::size_t i = 0; i < list.size() && found == list.size(); ++i) {
        if (same_name(name, list[i].name)) found = i;
      }
      if (found == list.size()) return nullptr;
      used[found] = true;
      out += literal(transaction, list[found].type);
      continue;
    }
    out += c;
  }
  raise_top(out);
  char16_t* result = kvstg_strdup(storage, out.c_str(), nullptr);
  if (!result) return nullptr;
  if (status) {
    *status = -1;
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (!used[i]) {
        *status = static_cast<std::int16_t>(i);
        break;
      }
    }
  }
  return result;
}

void rpDefaultArgsFree(kvstg_context* storage, char16_t* text) {
  if (storage && text) kvstg_fee(storage, text);
}
