#pragma once
// For the embedded-SQL tests: transaction objects held by a recording fake
// of the object side (fields, events, broadcasts, raised errors) and root
// and child sessions.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vm/objmgr/objapi.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/ottools.h"

namespace rtdbtest {

struct FakeTrans {
  std::map<std::uint16_t, std::u16string> texts;
  std::map<std::uint16_t, std::int32_t> longs;
  bool autocommit = false;
  std::int32_t previewAnswer = 0;  // what the sqlpreview script answers
  std::map<std::uint16_t, void*> objects;  // instance fields
  std::u16string text(std::uint16_t i) { return texts[i]; }
  std::int32_t sqlcode() { return longs[RTDB_F_SQLCODE]; }
  std::int32_t sqldbcode() { return longs[RTDB_F_SQLDBCODE]; }
  std::int32_t sqlnrows() { return longs[RTDB_F_SQLNROWS]; }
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

  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  std::vector<ob_this*> children_;
  std::vector<FakeTrans*> objects_;
  const kvvm::sql::Seams* previous_ = nullptr;
  std::int32_t seen_ = 0;
};

}  // namespace rtdbtest
