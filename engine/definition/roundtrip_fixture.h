#pragma once
// Test support for writing definitions back: the definitions in
// tests/fixtures/definitions (UTF-8 files, read as UTF-16), a splitter into
// statements, the list of statements whose parsers are not built yet (they
// are dropped before compiling; later work takes names off the list), the
// whole-syntax writer over a compiled report, and a table writer that
// writes the table statement back as the source gave it.
//
// Round trip: W1 = Write(Compile(Drop(source))), W2 = Write(Compile(W1));
// a writer is right when W1 == W2.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsynreport.h"
#include "engine/definition/rpsyntax.h"

namespace roundtrip {

inline std::string FixtureDir() {
  if (const char* dir = std::getenv("KV_TEST_FIXTURES")) return std::string(dir) + "/definitions/";
  std::string here = __FILE__;  // engine/definition/roundtrip_fixture.h
  return here.substr(0, here.rfind("/engine/")) + "/tests/fixtures/definitions/";
}

inline std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// The definition tests/fixtures/definitions/<name>.krs; empty when missing.
inline std::u16string LoadDefinition(const std::string& name) {
  std::ifstream in(FixtureDir() + name + ".krs", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return FromUtf8(text.str());
}

struct Statement {
  std::u16string keyword;  // lower case; "release" for the release line
  std::u16string text;     // as written, without the line break after it
};

// Statements at the top level: the release line up to its ";", and each
// keyword (with an optional [n]) and its parenthesised list; quotes and
// their "~" escapes are respected.
inline std::vector<Statement> SplitStatements(const std::u16string& text) {
  std::vector<Statement> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
    if (i >= n) break;
    const std::size_t start = i;
    std::u16string keyword;
    while (i < n && text[i] != u'(' && text[i] != u';' && text[i] != u' ' && text[i] != u'[') {
      keyword += kvstg_ansitolower(text[i]);
      ++i;
    }
    if (keyword == u"release") {
      while (i < n && text[i] != u';') ++i;
      if (i < n) ++i;
      out.push_back({keyword, text.substr(start, i - start)});
      continue;
    }
    while (i < n && text[i] != u'(') ++i;
    int depth = 0;
    bool quoted = false;
    for (; i < n; ++i) {
      const char16_t ch = text[i];
      if (quoted) {
        if (ch == u'~') {
          ++i;
        } else if (ch == u'"') {
          quoted = false;
        }
        continue;
      }
      if (ch == u'"') {
        quoted = true;
      } else if (ch == u'(') {
        ++depth;
      } else if (ch == u')' && --depth == 0) {
        ++i;
        break;
      }
    }
    out.push_back({keyword, text.substr(start, i - start)});
  }
  return out;
}

// Statements whose parsers are not built yet: none is left. (A suite that
// compiles statements of the presentation, web and export layers links
// their modules.)
inline std::set<std::u16string> DefaultSkipList() { return {}; }

// The text without the statements named in the skip list, one statement a
// line.
inline std::u16string DropStatements(const std::u16string& text, const std::set<std::u16string>& skip) {
  std::u16string out;
  for (const Statement& s : SplitStatements(text)) {
    if (skip.count(s.keyword)) continue;
    out += s.text;
    out += u"\r\n";
  }
  return out;
}

// The table statement that the table writer writes: the last one given.
inline std::u16string& TableText() {
  static std::u16string text;
  return text;
}

inline void WriteKeptTable(RPRequestContext* w, RPRowpane*) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  const std::u16string line = TableText().empty() ? std::u16string() : TableText() + u"\r\n";
  rpBufAppend(owner->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, line.c_str());
}

// Keeps the table statement of a text for the writer.
inline void KeepTable(const std::u16string& text) {
  TableText().clear();
  for (const Statement& s : SplitStatements(text)) {
    if (s.keyword == u"table") TableText() = s.text;
  }
}

// The definition fixtures that the writers are round-tripped over.
inline const std::vector<std::string>& FixtureNames() {
  static const std::vector<std::string> names{"orders_grid",  "freeform_groups", "nested_master", "nested_child",
                                              "crosstab",     "label",           "richtext"};
  return names;
}

// The fixture as it is compiled: without the statements of the default skip
// list, its table kept for the writer. Empty when the file is missing.
inline std::u16string PreparedDefinition(const std::string& name) {
  const std::u16string source = LoadDefinition(name);
  if (source.empty()) return source;
  const std::u16string built = DropStatements(source, DefaultSkipList());
  KeepTable(built);
  return built;
}

// Installs the kept-table writer while it lives.
struct TableWriterOverride {
  RPTableWriter previous = rpSetTableWriter(WriteKeptTable);
  ~TableWriterOverride() { rpSetTableWriter(previous); }
};

// A Describe request context over a compiled instance.
struct Request {
  RPInstance* r;
  kvstg_pool* pool;
  RPRequestContext req{};

  explicit Request(RPInstance* instance) : r(instance) {
    pool = kvstg_new_pool(r->storage);
    req.storage = r->storage;
    req.pool = pool;
    req.instance = r;
    req.receiving = r;
    req.exprContext = r->exprContext;
  }
  ~Request() {
    if (req.answer) kvstg_fee(r->storage, req.answer);
    kvstg_free_pool(r->storage, pool);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  std::u16string Answer() const { return req.answer ? std::u16string(req.answer, req.answerLength) : u""; }
  void Clear() {
    if (req.answer) kvstg_fee(r->storage, req.answer);
    req.answer = nullptr;
    req.answerCapacity = req.answerLength = 0;
  }
};

// The syntax of a compiled report.
inline std::u16string Write(RPInstance* r) {
  if (!r || !r->report) return u"";
  Request q(r);
  r->report->WriteSyntax(&q.req);
  return q.Answer();
}

}  // namespace roundtrip
