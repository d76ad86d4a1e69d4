#pragma once
// Test fixture: compiles definitions over the real expression engine, its
// calls recorded, and frees what a compile made.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/definition/recordexpr.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "platform/ui/msgbox.h"

// A compiled report, freed with its storage.
struct Compiled {
  RPInstance* r = nullptr;
  std::u16string error;

  explicit Compiled(const std::u16string& text, ob_this* session = nullptr) {
    char16_t buffer[RP_EXPR_ERROR_SIZE + 8];
    for (char16_t& c : buffer) c = u'#';
    buffer[RP_EXPR_ERROR_SIZE + 7] = 0;
    r = rpCompile(text.c_str(), buffer, session, 0);
    error = r ? std::u16string() : std::u16string(buffer);
  }
  ~Compiled() {
    if (!r) return;
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
  }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  RPInstance* operator->() const { return r; }
  explicit operator bool() const { return r != nullptr; }
};

// Restores the statement table entries a test replaces.
struct StatementOverride {
  std::uint16_t id;
  RPStatementEntry previous;
  StatementOverride(std::uint16_t id, RPStatementParser parser, std::uint16_t needsTable = 0)
      : id(id), previous(rpSetStatementEntry(id, RPStatementEntry{parser, needsTable})) {}
  ~StatementOverride() { rpSetStatementEntry(id, previous); }
};

// Installs services for the life of the object.
template <typename S>
struct ServicesOverride : S {
  RPEngineServices* previous = rpSetEngineServices(this);
  ~ServicesOverride() override { rpSetEngineServices(previous); }
};

class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override { kvp::usr::clear_message_box_log(); }
  void TearDown() override { rpFailObjectAllocations(0); }

  RecordingExprEngine engine;
};

// A definition around a table statement.
inline std::u16string Def(const std::u16string& statements) { return u"release 12;\n" + statements; }

// A definition file's text, its bytes taken as characters ("" when it
// cannot be read).
inline std::u16string ReadDefinitionFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::u16string text;
  if (!f) return text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char16_t>(ch);
  std::fclose(f);
  return text;
}

inline std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}
