#pragma once
// For the embedded-SQL tests: transaction objects held by a recording fake
// of the object side (fields, events, broadcasts, raised errors) and root
// and child sessions.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/dbi/dbattributes.h"
#include "vm/objmgr/objapi.h"
#include "vm/sql/rtdbseams.h"
#include "tools/libbuilder/sqlstmt.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace rtdbtest {

struct FakeTrans {
  std::map<std::uint16_t, std::u16string> texts;
  std::map<std::uint16_t, std::int32_t> longs;
  bool autocommit = false;
  std::int32_t previewAnswer = 0;  // what the sqlpreview script answers
  std::map<std::uint16_t, void*> objects;  // instance fields
  std::map<std::uint16_t, OT_DATA_NODE> nodes;  // records of array fields (description areas)
  std::u16string text(std::uint16_t i) { return texts[i]; }
  std::int32_t sqlcode() { return longs[RTDB_F_SQLCODE]; }
  // sqlerrtext for failure messages.
  std::string error() {
    const std::u16string& t = texts[RTDB_F_SQLERRTEXT];
    return std::string(t.begin(), t.end());
  }
  std::int32_t sqldbcode() { return longs[RTDB_F_SQLDBCODE]; }
  std::int32_t sqlnrows() { return longs[RTDB_F_SQLNROWS]; }
};

// An interface library's attribute object: answers the attributes in
// `values` (others fail), records the numbers asked and the releases.
class TestAttributes final : public IDBI_Attributes {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs, {{&kvp::IID_IUnknown, this}, {&IID_IDBI_Attributes, this}});
  }
  std::uint32_t AddRef() override { return refs.add(); }
  std::uint32_t Release() override {
    ++released;
    return refs.release();
  }
  kvp::HRESULT GetAttribute(std::int32_t reserved, std::int32_t attribute, std::int32_t* value) override {
    asked.push_back(reserved ? -attribute : attribute);
    auto it = values.find(attribute);
    if (it == values.end()) return kvp::E_INVALIDARG;
    *value = it->second;
    return kvp::S_OK;
  }
  std::map<std::int32_t, std::int32_t> values;
  std::vector<std::int32_t> asked;  // negative when asked with a non-zero first argument
  std::int32_t released = 0;
  kvp::RefCount refs;  // the interface library's own reference
};

struct Event {
  void* object;
  std::int32_t kind;
  std::int32_t code;
  std::u16string text;
};

struct Fake {
  std::recursive_mutex lock;
  std::vector<Event> events;
  std::vector<std::pair<std::uint32_t, std::intptr_t>> broadcasts;  // class, block
  std::vector<std::int32_t> errors;
  bool running = true;
  std::uint32_t traceOptions = 0;
  std::vector<std::array<std::int32_t, 3>> activities;  // kind, phase, value
};

Fake& fake();
const kvvm::sql::Seams& fake_seams();

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The request codes the scripted interface saw since the last call.
  std::vector<std::int32_t> codes();
  // A transaction object of the scripted vendor.
  FakeTrans* trans(std::u16string userid = u"u1", std::u16string dbparm = u"");
  // A transaction object connected with autocommit, the codes it sent consumed.
  FakeTrans* connected();
  ob_this* child();  // a session below the root
  std::int32_t set_pool(ob_this* s, std::int32_t minimum, std::int32_t maximum, std::int32_t timeout);
  std::int32_t events_of(std::int32_t kind, std::int32_t code);

  // Compiled statements: records added to pool() are found by their offsets
  // in the session's current group.
  kvbuild::ConstPool& pool();
  std::uint32_t add(const kvbuild::SqlStatement& statement);
  // The record at an offset of the pool (a cursor or procedure variable's value).
  void* record(std::uint32_t offset);
  // The expression stack and pushes onto it.
  void push(OT_DATA_NODE node);
  void push_object(void* object) { push({ot_word(object), 0x0D00, 0x4000}); }
  void push_ref(OT_DATA_NODE* place);  // a packet naming the record, owned by the statement
  std::uint32_t depth();
  // Runs one instruction's handler: its answer.
  std::uint32_t run(std::vector<std::uint16_t> instruction);
  // A description area: every array field an empty unbounded array of its type.
  FakeTrans* description_area();
  std::vector<std::uint16_t> items(FakeTrans* area, std::uint16_t field);  // value words of an array field

  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  const kvvm::ot::Seams* previousValues_ = nullptr;
  std::vector<ob_this*> children_;
  std::vector<FakeTrans*> objects_;
  const kvvm::sql::Seams* previous_ = nullptr;
  std::int32_t seen_ = 0;
};

// A test whose ODBC drivers are set up in a scratch folder (dir_): made once
// a program, under the same name every time, and made again after a test
// removed it, since the driver manager reads ODBCSYSINI once a process.
class OdbcFolderTest : public SqlTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
};

}  // namespace rtdbtest
