// Statement texts of the SQL updater against a recording stand-in of the
// interface library: bind styles, number literals and the timestamp forms.
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_env/runtime_env.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/compile_fixture.h"

namespace {

struct Answers {
  std::intptr_t bindStyle = 0;
  std::intptr_t timestampQuoted = 1;
  std::intptr_t timestampForm = 1;  // 382: 0 tsequal, else "="
  const char16_t* newStamp = u"2025-06-07 08:09:10";  // 381
  std::vector<std::u16string> statements;
  std::vector<std::int32_t> codes;
  std::intptr_t procedureCalls = 1;   // 249
  std::vector<std::int32_t> parmTypes;  // of the last call
  std::vector<std::int16_t> byRef;
  std::vector<std::u16string> texts;  // text parameters of the last call ("~" NULL)
  std::int32_t failExecute = 0;       // the statement executed that fails (from 1), 0 none
  bool outputsKept = false;           // the call's outputs come back as they went (NULL stays NULL)
};
Answers* gAnswers = nullptr;

void Router(KvDbRequest* b) {
  Answers& a = *gAnswers;
  a.codes.push_back(b->opCode);
  b->status = 0;
  b->answer = 0;
  switch (b->opCode) {
    case 242: b->answer = a.bindStyle; break;
    case 289: b->answer = a.timestampQuoted; break;
    case 382: b->answer = a.timestampForm; break;
    case KVDB_REQ_ROWS: b->answer = 1; break;
    case KVDB_REQ_RPC_CAPS: b->answer = a.procedureCalls; break;
    case KVDB_REQ_RPC_CALL: {
      auto* args = reinterpret_cast<KvDbRpcArgs*>(b->input1);
      a.parmTypes.clear();
      a.byRef.clear();
      for (void* e = shlist_get_first(args->parms); e; e = shlist_get_next(args->parms)) {
        a.parmTypes.push_back(static_cast<OT_RPC_PARM*>(e)->type);
        a.byRef.push_back(static_cast<OT_RPC_PARM*>(e)->byRef);
        const auto* parm = static_cast<OT_RPC_PARM*>(e);
        if (parm->type == KVDB_TYPE_TEXT)
          a.texts.push_back(parm->nullInd < 0 || !parm->value ? u"~" : static_cast<const char16_t*>(parm->value));
        if (!a.outputsKept) static_cast<OT_RPC_PARM*>(e)->nullInd = -1;  // every output comes back NULL
      }
      break;
    }
    case KVDB_REQ_GET_TIMESTAMP: b->answer = reinterpret_cast<std::intptr_t>(a.newStamp); break;
    case KVDB_REQ_PREPARE: a.statements.push_back(b->statement ? b->statement : u""); break;
    case KVDB_REQ_EXECUTE:
    case KVDB_REQ_DIRECT_PREPARE:
      a.statements.push_back(b->statement ? b->statement : u"");
      if (b->opCode == KVDB_REQ_EXECUTE && --a.failExecute == 0) b->status = KVDB_ERROR;
      break;
    default: break;
  }
}

class UpdateText : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    gAnswers = &answers;
    block.storage = kvstg_begin(0);
    block.router = Router;
  }
  void TearDown() override {
    kvstg_end(block.storage);
    gAnswers = nullptr;
    CompileTest::TearDown();
  }

  // One retrieved row (id, name, salary, ts) whose salary then changes.
  std::unique_ptr<Compiled> Row(const std::u16string& extra, double salary, const char16_t* ts,
                                const std::u16string& objects = u"") {
    auto c = std::make_unique<Compiled>(Def(
        u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
        u"column=(type=char(20) update=yes name=name dbname=\"emp.name\") "
        u"column=(type=number update=yes name=salary dbname=\"emp.salary\") " +
        std::u16string(ts ? u"column=(type=timestamp name=ts dbname=\"emp.ts\") " : u"") + u"update=\"emp\" " + extra +
        u")\n" + objects));
    EXPECT_TRUE(*c) << Ascii(c->error);
    RPInstance* r = c->r;
    RPDataBuffer* p = r->dataTable->primaryBuffer;
    auto* id = static_cast<std::int32_t*>(kvstg_alc(r->storage, 4, nullptr));
    *id = 7;
    auto* old = static_cast<double*>(kvstg_alc(r->storage, 8, nullptr));
    *old = 10;
    p->PutItem(0, 1, id);
    p->PutItem(0, 2, kvstg_strdup(r->storage, u"Ann", nullptr));
    p->PutItem(0, 3, old);
    if (ts) p->PutItem(0, 4, kvstg_strdup(r->storage, ts, nullptr));
    EXPECT_EQ(tblSetItemValue(r, 0, RP_TYPE_NUMBER, 1, 3, &salary), 0);
    r->dataTable->transaction = &block;
    return c;
  }

  Answers answers;
  KvDbRequest block{};
};

TEST_F(UpdateText, MarkersNumbersAndTimestamps) {
  struct Case {
    const char* what;
    std::intptr_t bindStyle, quoted, form;
    double salary;
    const char16_t* ts;
    const char16_t* statement;
  } cases[] = {
      {"literal", 0, 1, 1, 12.5, nullptr, u"UPDATE emp SET salary = 12.5 WHERE id = 7 AND name = 'Ann' AND salary = 10 "},
      {"exponent", 0, 1, 1, 1e12, nullptr,
       u"UPDATE emp SET salary = 1.0e+12 WHERE id = 7 AND name = 'Ann' AND salary = 10 "},
      {"colon markers", 1, 1, 1, 1, nullptr, u"UPDATE emp SET salary = :1 WHERE id = :2 AND name = :3 AND salary = :4 "},
      {"parm markers", 3, 1, 1, 1, nullptr,
       u"UPDATE emp SET salary = @Parm1 WHERE id = @Parm2 AND name = @Parm3 AND salary = @Parm4 "},
      {"timestamp =", 0, 1, 1, 1, u"2024-01-02 03:04:05",
       u"UPDATE emp SET salary = 1 WHERE id = 7  AND ts = '2024-01-02 03:04:05' "},
      {"timestamp tsequal", 0, 1, 0, 1, u"0x00ff", u"UPDATE emp SET salary = 1 WHERE id = 7  AND tsequal(ts, '0x00ff') "},
      {"timestamp unquoted number", 0, 0, 1, 1, u"0x00ff", u"UPDATE emp SET salary = 1 WHERE id = 7  AND ts = 0x00ff "},
      // A timestamp holding a quote never leaves its literal.
      {"timestamp hostile", 0, 0, 0, 1, u"1') OR ('1'='1",
       u"UPDATE emp SET salary = 1 WHERE id = 7  AND tsequal(ts, '1'') OR (''1''=''1') "},
      {"timestamp hostile quoted", 0, 1, 1, 1, u"x' OR 'a'='a",
       u"UPDATE emp SET salary = 1 WHERE id = 7  AND ts = 'x'' OR ''a''=''a' "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    answers = Answers{};
    answers.bindStyle = k.bindStyle;
    answers.timestampQuoted = k.quoted;
    answers.timestampForm = k.form;
    auto c = Row(u"updatewhere=1", k.salary, k.ts);
    ASSERT_EQ(tblUpdate(c->r, 1, 0), 0);
    ASSERT_EQ(answers.statements.size(), 1u);
    EXPECT_EQ(answers.statements[0], k.statement);
  }
}

// After an UPDATE the interface's new timestamp goes into the row; without
// one the timestamp is selected by the row's keys.
TEST_F(UpdateText, TimestampFetchBack) {
  auto c = Row(u"updatewhere=0", 2, u"old");
  ASSERT_EQ(tblUpdate(c->r, 1, 0), 0);
  char16_t* text = nullptr;
  std::int32_t length = 0;
  tblGetItemString(c->r, 0, 1, 4, &text, 0, 0, &length, nullptr, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"2025-06-07 08:09:10");
  kvstg_fee(c->r->storage, text);
  EXPECT_EQ(tblGetRowStatus(c->r, 0, 1), RP_STATUS_DATAMODIFIED);

  answers = Answers{};
  answers.newStamp = nullptr;
  auto d = Row(u"updatewhere=0", 3, u"old");
  EXPECT_EQ(tblUpdate(d->r, 1, 0), -1);  // this interface describes no columns
  ASSERT_EQ(answers.statements.size(), 2u);
  EXPECT_EQ(answers.statements[1], u"select ts from emp where id = 7 ");
}

// A failed update takes back the timestamps its earlier rows were given: the
// database keeps the old ones, which the row's next UPDATE compares.
TEST_F(UpdateText, AFailedUpdateKeepsNoTimestampsOfIt) {
  auto c = Row(u"updatewhere=0", 2, u"old");
  RPInstance* r = c->r;
  RPDataBuffer* p = r->dataTable->primaryBuffer;
  auto* id = static_cast<std::int32_t*>(kvstg_alc(r->storage, 4, nullptr));
  *id = 8;
  p->PutItem(1, 1, id);
  p->PutItem(1, 4, kvstg_strdup(r->storage, u"old too", nullptr));
  const double salary = 3;
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_NUMBER, 2, 3, &salary), 0);
  answers.failExecute = 2;  // the second row's UPDATE
  EXPECT_EQ(tblUpdate(r, 1, 0), -1);
  ASSERT_EQ(answers.statements.size(), 2u);
  for (std::int32_t row : {1, 2}) {
    char16_t* text = nullptr;
    std::int32_t length = 0;
    tblGetItemString(r, 0, row, 4, &text, 0, 0, &length, nullptr, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), row == 1 ? u"old" : u"old too");
    kvstg_fee(r->storage, text);
    EXPECT_EQ(tblGetRowStatus(r, 0, row), RP_STATUS_DATAMODIFIED);
  }
}

// A procedure argument mapped to a blob column, which has no parameter
// form, goes as NULL without bytes written past its block, and as an output
// leaves the row's item as it was; a timestamp goes as its text.
TEST_F(UpdateText, AProcedureArgumentOfABlobColumn) {
  Compiled c(Def(u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
                 u"column=(type=number update=yes name=salary dbname=\"emp.salary\") "
                 u"column=(type=blob name=pic dbname=\"emp.pic\") column=(type=timestamp name=ts dbname=\"emp.ts\") "
                 u"update=\"emp\" update.type=SP update.method=\"p\" update.arguments=("
                 u"(\"a\", COLUMN=(\"emp.pic\", NEW, INOUT)), (\"b\", COLUMN=(\"emp.ts\", NEW, INOUT)), "
                 u"(\"c\", COLUMN=(\"emp.id\", ORIG, IN))))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPInstance* r = c.r;
  RPDataBuffer* p = r->dataTable->primaryBuffer;
  auto* id = static_cast<std::int32_t*>(kvstg_alc(r->storage, 4, nullptr));
  *id = 7;
  auto* old = static_cast<double*>(kvstg_alc(r->storage, 8, nullptr));
  *old = 10;
  p->PutItem(0, 1, id);
  p->PutItem(0, 2, old);
  p->PutItem(0, 3, kvstg_alc(r->storage, 16, nullptr));
  p->PutItem(0, 4, kvstg_strdup(r->storage, u"old", nullptr));
  const double salary = 3;
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_NUMBER, 1, 2, &salary), 0);
  r->dataTable->transaction = &block;
  answers.outputsKept = true;
  ASSERT_EQ(tblUpdate(r, 1, 0), 0) << Ascii(block.message);
  EXPECT_EQ(answers.parmTypes, (std::vector<std::int32_t>{KVDB_TYPE_TEXT, KVDB_TYPE_TIMESTAMP, KVDB_TYPE_LONG}));
  std::int32_t isNull = 1;
  tblIsItemNull(r, 0, 1, 3, 0, &isNull);
  EXPECT_EQ(isNull, 0);
  char16_t* text = nullptr;
  std::int32_t length = 0;
  tblGetItemString(r, 0, 1, 4, &text, 0, 0, &length, nullptr, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"old");
  kvstg_fee(r->storage, text);
}

// Procedure parameters: UNUSED entries typed by the vendor, outputs by
// reference, a NULL output stored as a null item; without procedure calls
// the update fails with its own text.
TEST_F(UpdateText, ProcedureParameters) {
  const std::u16string method =
      u"update.type=SP update.method=\"p\" update.arguments=((\"a\", UNUSED), "
      u"(\"b\", COLUMN=(\"emp.name\", NEW, INOUT)), (\"c\", COLUMN=(\"emp.id\", ORIG, IN)))";
  for (const char16_t* vendor : {u"ODBC", u"BVT"}) {
    SCOPED_TRACE(Ascii(vendor));
    answers = Answers{};
    auto c = Row(method, 5, nullptr);
    std::memcpy(block.vendor, vendor, (std::char_traits<char16_t>::length(vendor) + 1) * 2);
    ASSERT_EQ(tblUpdate(c->r, 1, 0), 0) << Ascii(block.message);
    EXPECT_EQ(answers.parmTypes, (std::vector<std::int32_t>{vendor[0] == u'B' ? 15 : 20, KVDB_TYPE_TEXT, KVDB_TYPE_LONG}));
    EXPECT_EQ(answers.byRef, (std::vector<std::int16_t>{0, 1, 0}));
    std::int32_t isNull = 0;
    tblIsItemNull(c->r, 0, 1, 2, 0, &isNull);
    EXPECT_EQ(isNull, 1);
  }
  answers = Answers{};
  answers.procedureCalls = 0;
  auto c = Row(method, 5, nullptr);
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblUpdate(c->r, 1, 0), -1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text.rfind(u"The database interface cannot call the stored procedure \"p\".", 0),
            0u);
}

// Expression and computed-field arguments go as the text of their value
// for the row; a computed field the report does not have goes as NULL.
TEST_F(UpdateText, ExpressionAndComputeArguments) {
  const std::u16string method =
      u"update.type=SP update.method=\"p\" update.arguments=((\"a\", EXPRESSION=(\"id + 1\")), "
      u"(\"b\", COMPUTE=(\"Total\")), (\"c\", COMPUTE=(\"none\")))";
  answers = Answers{};
  auto c = Row(method, 5, nullptr,
               u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=total "
               u"expression=\"salary * 2\" format=\"0.00\")");
  ASSERT_TRUE(c && *c);
  ASSERT_EQ(tblUpdate(c->r, 1, 0), 0) << Ascii(block.message);
  EXPECT_EQ(answers.texts, (std::vector<std::u16string>{u"8", u"10.00", u"~"}));
}

// Environment 0x20000 shows no message for a report that cannot update.
TEST_F(UpdateText, NoUpdateCapabilityMessage) {
  Compiled c(Def(u"table(column=(type=long name=id dbname=\"id\"))"));
  ASSERT_TRUE(c);
  kvp::usr::clear_message_box_log();
  const std::uint32_t saved = KV_RT_GetEnvironment();
  KV_RT_SetEnvironment(0x20000);
  EXPECT_EQ(tblUpdate(c.r, 0, 0), -1);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  KV_RT_SetEnvironment(saved);
  EXPECT_EQ(tblUpdate(c.r, 0, 0), -1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
}

// A modified row without a changed updatable column sends nothing.
TEST_F(UpdateText, EmptySetListSendsNothing) {
  auto c = Row(u"updatewhere=0", 11, nullptr);
  RPDataBuffer* p = c->r->dataTable->primaryBuffer;
  p->FreeOriginals(0);
  p->SetModified(0);
  answers = Answers{};
  ASSERT_EQ(tblUpdate(c->r, 1, 0), 0);
  EXPECT_TRUE(answers.statements.empty());
}

}  // namespace
