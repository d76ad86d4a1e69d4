// The in-process call description between two sessions with storage of
// their own: prepare by kind, the by-reference round trip written back to an
// instance's field, enumerated values by name, and simple values copied
// into the receiving session.
#include "vm/objmgr/obinproc.h"

#include <cstring>
#include <string>

#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otassign.h"

namespace {

// Field 1, the one the by-reference test writes through, is among the strings, so a string node
// can be stored in it.
constexpr std::uint16_t kRuntimeError = 0x4114;  // fields 0-3 strings, 4 and 5 longs
constexpr std::uint16_t kEncoding = 0x4024;

std::uint16_t g_systemGroup = 0;
// Global references as a receiver whose libraries know only the
// enumeration "encoding" answers them.
void known_names(ob_this*, const char16_t* name, std::uint16_t* group, std::uint16_t* word) {
  // The match is exact and case-sensitive, and name must not be null because a std::u16string is
  // built from it. Any other name gets both sentinels, OB_NO_GROUP and OB_NO_CLASS.
  const bool known = std::u16string(name) == u"encoding";
  *group = known ? g_systemGroup : OB_NO_GROUP;
  *word = known ? kEncoding : OB_NO_CLASS;
}

// Holds two sessions: s_ from the base fixture as the calling side and t_, with storage of its
// own, as the target. One thread plays both sides in turn, so a test must itself keep the order of
// prepare, getArguments, complete and takeResults.
class InprocCall : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    seams_.session_context_ends = kvvm::ob::default_seams().session_context_ends;
    seams_.session_wants_release = kvvm::ob::default_seams().session_wants_release;
    g_systemGroup = s_->systemGroupId;
    // A copy of the default table, so that one entry can be replaced and the rest keep working. It
    // is a member because the installed pointer has to stay valid until TearDown, and a test may
    // still change an entry after installation.
    calls_ = kvvm::ob::default_local_session_calls();
    calls_.global_reference = known_names;
    kvvm::ob::install_local_session_calls(&calls_);
    // Separate storage lets a test ask kvstg_sz whether a block belongs to the target session.
    targetStorage_ = kvstg_begin(0);
    t_ = ob_mgr_init_ex(nullptr, targetStorage_, kVm);
    ASSERT_EQ(ob_open_typedef_group(t_, kVm, u"_typedef.grp", 0), 1);
    // The calling session acts first, so it is made current once the target session has been set
    // up.
    kvvm::ob::seams().rt_set_current_this(s_);
    calling_ = ob_get_local_classes(s_);
    target_ = ob_get_local_classes(t_);
    call_ = new OB_INPROC_CALL_INFO(calling_, target_);
    // The reference count starts at 0, so the creator takes the first reference; the Release in
    // TearDown brings it back to 0 and destroys the description.
    call_->AddRef();
  }
  void TearDown() override {
    // The call goes before the target session and its storage, since it refers to both. It is null
    // when an assertion ended SetUp early, as TearDown runs even then.
    if (call_) call_->Release();
    ob_mgr_terminate(t_);
    kvstg_end(targetStorage_);
    kvvm::ob::install_local_session_calls(nullptr);
    SystemGroupTest::TearDown();
  }
  // The text is duplicated in the storage of c, so pass the session that is to own the value.
  OT_DATA_NODE string(ob_this* c, const char16_t* text) { return {ot_word(ob_dup_string(c, text)), 0x0D00, OT_STRING}; }
  static std::u16string text_of(const OT_DATA_NODE& r) {
    // A null pointer gives a visible marker, so a missing text fails the comparison instead of
    // crashing the test.
    const auto* t = ot_ptr<const char16_t>(&r);
    return t ? std::u16string(t) : u"<none>";
  }

  kvvm::ob::LocalSessionCalls calls_{};
  kvstg_context* targetStorage_ = nullptr;
  ob_this* t_ = nullptr;
  OB_LOCAL_SESSION* calling_ = nullptr;
  OB_LOCAL_SESSION* target_ = nullptr;
  OB_INPROC_CALL_INFO* call_ = nullptr;
};

TEST_F(InprocCall, PrepareChecksTheFieldsOfEachKind) {
  OT_DATA_NODE one{5, 0x1D00, OT_LONG};
  struct Case {
    const char* what;
    std::int32_t kind;
    std::uint16_t field;
    std::uint16_t count;
    bool key;
    kvp::HRESULT answer;
  };
  // The field number 0xFFFF is what a new call starts with and means that none was set. No case
  // calls setTarget, so the target key stays 0, which is why destroy and release fail.
  const Case cases[] = {
      {"invoke without arguments", OB_INPROC_INVOKE, 0xFFFF, 0, false, 0},
      {"invoke with one", OB_INPROC_INVOKE, 0xFFFF, 1, false, 0},
      {"set a field", OB_INPROC_SET_FIELD, 3, 1, false, 0},
      {"set without a field", OB_INPROC_SET_FIELD, 0xFFFF, 1, false, OB_E_FAIL},
      {"set with two values", OB_INPROC_SET_FIELD, 3, 2, false, OB_E_FAIL},
      {"get a field", OB_INPROC_GET_FIELD, 3, 0, false, 0},
      {"get with an argument", OB_INPROC_GET_FIELD, 3, 1, false, OB_E_FAIL},
      {"destroy without a key", OB_INPROC_DESTROY, 0xFFFF, 0, false, OB_E_FAIL},
      {"release without a key", OB_INPROC_RELEASE, 0xFFFF, 0, false, OB_E_FAIL},
      {"an unknown kind", 9, 0xFFFF, 0, false, OB_E_FAIL},
  };
  // Each case gets a fresh description, because prepare leaves its outcome and the converted
  // arguments in the object.
  for (const Case& k : cases) {
    auto* c = new OB_INPROC_CALL_INFO(calling_, target_);
    c->AddRef();
    c->setKind(k.kind);
    c->setFieldNumber(k.field);
    c->setArguments(k.count, k.count ? &one : nullptr);
    EXPECT_EQ(c->prepare(), k.answer) << k.what;
    EXPECT_EQ(c->prepared(), k.answer == 0 ? 1 : 0) << k.what;
    std::uint16_t n = 0;
    // The compared answer is the status and not the count in n: the getter fails until a prepare
    // has succeeded.
    EXPECT_EQ(c->getArgumentCount(&n), k.answer == 0 ? 0 : OB_E_FAIL) << k.what;
    if (k.kind == OB_INPROC_INVOKE && k.count == 0) {
      EXPECT_EQ(c->convertedArguments(), nullptr);
    }
    c->Release();
  }
}

TEST_F(InprocCall, TheSettersAndTheFixedAnswers) {
  // Starts non-null so that the check below proves the pointer was cleared on failure.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(call_->QueryInterface(kvp::IID_IUnknown, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(call_->notImplemented(nullptr), static_cast<kvp::HRESULT>(0x80004001u));
  EXPECT_EQ(call_->setSequenceNumber(77), 77u);
  EXPECT_EQ(call_->getSequenceNumber(), 77u);
  call_->setKind(OB_INPROC_INVOKE);
  // The name goes in first with no reply wanted, then the number with one. The later setter wins
  // on both points: the name reads back as null and the reply flag as 1.
  call_->setRoutineName(u"of", 0);
  call_->setRoutineNumber(21, 1);
  ASSERT_EQ(call_->prepare(), 0);
  const char16_t* name = u"x";
  std::int32_t reply = 0;
  EXPECT_EQ(call_->getRoutineName(&name, &reply), 0);
  EXPECT_EQ(name, nullptr) << "the number replaced the name";
  EXPECT_EQ(reply, 1);
  std::uint16_t number = 0;
  EXPECT_EQ(call_->getRoutineNumber(&number, &reply), 0);
  EXPECT_EQ(number, 21);
  EXPECT_EQ(call_->getTargetName(&name), 0);
  EXPECT_EQ(std::u16string(name), u"<unknown>");
  EXPECT_EQ(call_->takeResults(nullptr, nullptr), OB_E_FAIL) << "not completed";
}

TEST_F(InprocCall, ByReferenceArgumentsAreWrittenBackToTheFieldInArgumentOrder) {
  OB_OBJECT_LOCAL* instance = nullptr;
  OB_OBJECT_LOCAL::create(s_, system(), kRuntimeError, nullptr, &instance);
  ASSERT_NE(instance, nullptr);
  // The cast to OB_OBJECT comes before the conversion to void*, so holder carries the address of
  // that base whatever the layout of OB_OBJECT_LOCAL.
  void* holder = static_cast<OB_OBJECT*>(instance);
  // This reference keeps the instance alive while the packets below name its field; it is cleared
  // at the end of the test.
  ob_insert_instance_ref(s_, instance, &holder);
  OT_DATA_NODE orig = string(s_, u"orig");
  ASSERT_EQ(instance->setField(1, &orig), 0);

  // Two arguments naming the same field: the second one's value stays.
  OT_DATA_NODE args[2];
  for (OT_DATA_NODE& a : args) {
    a = {ot_word(ot_build_field_refpak(s_, s_->systemGroupId, instance, 1, 0, 0)), OT_STYLE_REFPKT, OT_STRING};
  }
  call_->setKind(OB_INPROC_INVOKE);
  call_->setRoutineNumber(21, 1);
  call_->setArguments(2, args);
  ASSERT_EQ(call_->prepare(), 0);
  // Records are counted per argument and not per place: two packets naming one field still make
  // two records.
  EXPECT_EQ(call_->byRefRecords().used, 2u);

  // The target side: packets to its own copies of the field's value.
  OT_DATA_NODE* got = nullptr;
  ASSERT_EQ(call_->getArguments(&got), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].style, OT_STYLE_REFPKT);
    auto* p = reinterpret_cast<OB_REFPKT*>(got[i].value);
    ASSERT_EQ(p->kind, OB_REFPKT_PLACE);
    // Each packet leads to its own copy of the value, so a change through one argument is not seen
    // through the other during the call.
    EXPECT_EQ(text_of(*static_cast<OT_DATA_NODE*>(p->target)), u"orig");
  }
  // The new texts are allocated in t_, the session that owns the places they are assigned to.
  ot_assign_ref_string(t_, reinterpret_cast<void*>(got[0].value), ob_dup_string(t_, u"first"), 0);
  ot_assign_ref_string(t_, reinterpret_cast<void*>(got[1].value), ob_dup_string(t_, u"second"), 0);
  // The write-back has two steps. Here the target side converts each value into the calling
  // session and frees its own; the caller's field changes later, in takeResults.
  ASSERT_EQ(call_->complete(nullptr, 0), 0);
  EXPECT_EQ(call_->completed(), 1);
  for (std::uint32_t i = 0; i < call_->byRefRecords().used; ++i) {
    const auto* r = static_cast<OB_INPROC_BYREF* const*>(call_->byRefRecords().data)[i];
    EXPECT_EQ(r->targetValue.value, 0u) << "the target session's copy is freed";
    EXPECT_EQ(r->targetPacket, nullptr) << "and its packet";
    EXPECT_EQ(text_of(r->writtenBack), i == 0 ? u"first" : u"second");
  }

  // The records are written back in argument order through the caller's packets: "first" goes into
  // field 1, then "second" replaces it.
  ASSERT_EQ(call_->takeResults(nullptr, nullptr), 0);
  OT_DATA_NODE field{};
  instance->getField(1, &field);
  EXPECT_EQ(text_of(field), u"second");
  EXPECT_EQ(call_->byRefRecords().used, 2u) << "the used count stays";
  // The packets stay the caller's property, so the test frees them after the results are taken.
  for (OT_DATA_NODE& a : args) ot_free_refpak(s_, reinterpret_cast<OB_REFPKT*>(a.value));
  ob_clear_instance_ref(s_, &holder);  // its last reference: the instance goes
}

TEST_F(InprocCall, AFailedInnerConversionFailsTheByReferenceStep) {
  // The value behind the reference cannot be converted.
  kvvm::ob::InprocCalls failing = kvvm::ob::default_inproc_calls();
  // The by-reference argument still goes to the real step, which comes back here for the value 7
  // behind it. That value is no packet, so it gets OB_E_FAIL, and the failure travels up through
  // convertByRef to prepare.
  failing.convert_value = [](OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                             OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) -> kvp::HRESULT {
    return ot_is_refpkt(source) ? call->convertByRef(from, source, to, destination) : OB_E_FAIL;
  };
  kvvm::ob::install_inproc_calls(&failing);
  OT_DATA_NODE value{7, 0x1D00, OT_LONG};
  OT_DATA_NODE arg{ot_word(ot_build_simple_refpak(s_, &value, 0xFFFF)), OT_STYLE_REFPKT, OT_LONG};
  call_->setKind(OB_INPROC_INVOKE);
  call_->setRoutineNumber(21, 1);
  call_->setArguments(1, &arg);
  EXPECT_EQ(call_->prepare(), OB_E_FAIL);
  EXPECT_EQ(call_->prepared(), 0);
  EXPECT_EQ(call_->byRefRecords().used, 0u) << "no record of the failed argument";
  ot_free_refpak(s_, reinterpret_cast<OB_REFPKT*>(arg.value));
  // The table is a local, so it must be uninstalled before the test returns. The checks above are
  // EXPECTs, which let a failing test still reach this line.
  kvvm::ob::install_inproc_calls(nullptr);
}

TEST_F(InprocCall, AnEnumeratedValueCrossesByItsName) {
  OT_DATA_NODE args[2] = {{2, 0x0502, kEncoding}, {1, 0x0503, kEncoding}};
  call_->setKind(OB_INPROC_INVOKE);
  call_->setRoutineNumber(21, 1);
  call_->setArguments(2, args);
  ASSERT_EQ(call_->prepare(), 0);
  // In transit the value word points to a name and item pair instead of holding the item, since
  // the receiver finds the type by name.
  const auto* e = reinterpret_cast<const OB_INPROC_ENUM*>(call_->convertedArguments()[0].value);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::u16string(e->typeName), u"encoding");
  EXPECT_EQ(e->item, 2);
  OT_DATA_NODE* got = nullptr;
  // The name "encoding" is looked up through known_names in the receiving session, which turns it
  // back into kEncoding with item 2.
  ASSERT_EQ(call_->getArguments(&got), 0);
  EXPECT_EQ(got[0].type, kEncoding);
  EXPECT_EQ(got[0].style, 0x0502);
  EXPECT_EQ(got[0].value, 2u);
  EXPECT_EQ(got[1].type, OB_NO_CLASS) << "a null enumerated value";
  EXPECT_EQ(got[1].style, 0x0503);
}

TEST_F(InprocCall, AnEnumerationUnknownToTheReceiverStopsTheArguments) {
  // Takes effect at once, because the installed table is calls_ itself and not a copy.
  calls_.global_reference = [](ob_this*, const char16_t*, std::uint16_t* g, std::uint16_t* w) {
    *g = OB_NO_GROUP;  // a receiver whose libraries do not have it
    *w = OB_NO_CLASS;
  };
  OT_DATA_NODE args[2] = {{2, 0x0502, kEncoding}, {0, 0x0502, kEncoding}};
  call_->setKind(OB_INPROC_INVOKE);
  call_->setRoutineNumber(21, 1);
  call_->setArguments(2, args);
  // Succeeds although the receiver does not know the name: the lookup happens when the target side
  // takes its arguments.
  ASSERT_EQ(call_->prepare(), 0);
  // Kept now, because the test has to free this transfer form itself once the conversion stops at
  // the first argument.
  const auto* second = reinterpret_cast<const OB_INPROC_ENUM*>(call_->convertedArguments()[1].value);
  OT_DATA_NODE* got = nullptr;
  EXPECT_EQ(call_->getArguments(&got), OB_E_FAIL);
  EXPECT_EQ(got[0].value, 0u) << "its transfer form freed all the same";
  EXPECT_EQ(got[1].value, ot_word(second)) << "the next argument was not converted";
  // The name is freed before the record, which holds the pointer to it.
  kvstg_fee(targetStorage_, second->typeName);
  kvstg_fee(targetStorage_, const_cast<OB_INPROC_ENUM*>(second));
}

TEST_F(InprocCall, SimpleValuesAreCopiedIntoTheReceivingSession) {
  double d = 2.5;
  const std::int64_t big = 1LL << 40;
  // An empty blob is not a null one: it has a block with length 0, so its copy must have a block
  // too.
  void* blob = ob_alloc_blob(s_, 0);
  // The first four values keep their data outside the value word, the long holds it inside, and
  // the last three are nulls.
  OT_DATA_NODE args[] = {
      string(s_, u"text"),
      {ot_word(ob_dup_double(s_, &d)), 0x0D00, OT_DOUBLE},
      {ot_word(ob_dup_longlong(s_, &big)), 0x0D00, OT_LONGLONG},
      {ot_word(blob), 0x0D00, OT_BLOB},
      {7, 0x1D00, OT_LONG},
      {0, 0x0D01, OT_STRING},
      {0, 0x0D01, OT_BLOB},
      {0, 0x0D01, OT_DOUBLE},
  };
  const std::uint16_t n = static_cast<std::uint16_t>(std::size(args));
  call_->setKind(OB_INPROC_INVOKE);
  call_->setRoutineNumber(21, 1);
  call_->setArguments(n, args);
  ASSERT_EQ(call_->prepare(), 0);
  // No getArguments is needed here: prepare already puts copies of simple values into the target's
  // storage.
  const OT_DATA_NODE* got = call_->convertedArguments();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(got[i].value, args[i].value) << "a copy of its own: " << i;
    EXPECT_GT(kvstg_sz(targetStorage_, ot_ptr<void>(&got[i])), 0u) << "a block of the receiving session: " << i;
  }
  EXPECT_EQ(text_of(got[0]), u"text");
  EXPECT_EQ(*ot_ptr<double>(&got[1]), 2.5);
  EXPECT_EQ(*ot_ptr<std::int64_t>(&got[2]), big);
  ASSERT_NE(got[3].value, 0u);
  EXPECT_EQ(ot_blob_size(ot_ptr<void>(&got[3])), 0u);
  EXPECT_GE(kvstg_sz(targetStorage_, ot_ptr<void>(&got[3])), 5u) << "the length and room for it";
  EXPECT_EQ(got[4].value, 7u);
  // A null crosses without a block: the value word stays 0 and the style is kept, whatever the
  // type.
  for (int i = 5; i < 8; ++i) {
    EXPECT_EQ(got[i].value, 0u);
    EXPECT_EQ(got[i].style, 0x0D01);
  }
}

}  // namespace
