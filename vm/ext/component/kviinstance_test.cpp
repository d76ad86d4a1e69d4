// The instance object of generated components against a loaded class: its
// member table (public variables and functions, one id for both of a name),
// properties read and written directly and through routines, and member
// calls with arguments by reference and by value.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvi_testing.h"
#include "vm/ext/kvsession.h"
#include "vm/ext/testing/kvni_testing.h"
#include "platform/com/runtime.h"
#include "platform/ole/ole.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obinvoke.h"

namespace {

using kvnitest::arg;
using kvnitest::field;

// Each UTF-16 unit is cut down to one char, with no encoding step, so text outside ASCII comes out
// mangled. That is enough here, where it only prints exception messages after a failed assertion.
std::string utf8(const std::u16string& t) { return std::string(t.begin(), t.end()); }

using kvitest::ContextSession;
using kvitest::Ref;

// Starts from the plain routine of the testing library and adds the body as assembly text. The
// body addresses its parameters by position, so local:a0 is the first entry of args and local:a9
// the tenth.
kvbuild::Routine routine(const char16_t* name, std::vector<kvbuild::Arg> args, const char* code,
                         const char16_t* ret) {
  kvbuild::Routine r = kvnitest::routine(name, std::move(args), ret);
  r.assembly = code;
  return r;
}

// Describes the class behind the tests; names, argument types and results here are what their
// expected numbers come from. The variable count and the function count share a name on purpose,
// and pick exists twice, once for a long (answers 1) and once for a string (answers 2). Changing a
// body means changing the expected values too: twice doubles its argument, setref assigns 42
// through its reference, keep returns what it was given.
kvbuild::Group component_group() {
  kvbuild::Group g;
  g.name = u"u_comp";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_comp", u"nonvisualobject");
  kvbuild::Field secret = field(u"secret", u"long");
  // Access 1 makes the variable private, so looking up its name must give no member id.
  secret.access = 1;
  kvbuild::Field label = field(u"label", u"string");
  // A read of label runs of_getlabel and yields its "made"; nothing is stored in the variable for
  // that.
  label.get_function = u"of_getlabel";
  kvbuild::Field fixed = field(u"fixed", u"long");
  // Has a routine for reading but none for writing, the case of a write that is accepted without
  // effect. The tests do not read it, so it does not matter that of_getlabel returns a string and
  // the variable is a long.
  fixed.get_function = u"of_getlabel";
  c.fields = {field(u"count", u"long"), secret, label};
  c.routines = {
      routine(u"twice", {arg(u"long")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"count", {}, "SM_PUSH_CONST_LONG 9L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      routine(u"of_getlabel", {}, "SM_PUSH_CONST_STRING gstr:\"made\"\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"string"),
      routine(u"setref", {arg(u"long", 1)},
              "SM_PUSH_LOCAL_ARGREF_LV local:a0\nSM_PUSH_CONST_LONG 42L\nSM_ASSIGN_LONG 1\nSM_RETURN\n", u""),
      routine(u"keep", {arg(u"long")}, "SM_PUSH_LOCAL_VAR local:a0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      // Nine longs by value and one by reference, which gets the first plus
      // the ninth; the ninth is the result.
      routine(u"ends",
              {arg(u"long"), arg(u"long"), arg(u"long"), arg(u"long"), arg(u"long"), arg(u"long"), arg(u"long"),
               arg(u"long"), arg(u"long"), arg(u"long", 1)},
              "SM_PUSH_LOCAL_ARGREF_LV local:a9\nSM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_LOCAL_VAR local:a8\n"
              "SM_ADD_LONG\nSM_ASSIGN_LONG 1\nSM_PUSH_LOCAL_VAR local:a8\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"pick", {arg(u"long")}, "SM_PUSH_CONST_LONG 1L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      // Divides by zero.
      routine(u"fails", {},
              "SM_PUSH_CONST_DOUBLE dbl:1\nSM_PUSH_CONST_DOUBLE dbl:0\nSM_DIV_DOUBLE\nSM_POP\nSM_RETURN\n", u""),
      routine(u"pick", {arg(u"string")}, "SM_PUSH_CONST_LONG 2L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      [] {
        kvbuild::Routine hidden = routine(u"hidden", {}, "SM_RETURN\n", u"");
        // Private like the variable secret, so that functions are seen to be filtered by access as
        // well.
        hidden.access = 1;
        return hidden;
      }(),
      [] {
        kvbuild::Routine e = routine(u"ue_go", {}, "SM_RETURN\n", u"");
        // Marks the routine as an event; it takes no part in the member table although nothing
        // makes it private.
        e.event = true;
        return e;
      }(),
  };
  c.fields.push_back(fixed);
  return g;
}

// Gives each test a running session s_, an object of u_comp in it and an instance over that
// object. The instance is bound to session_, which counts the references taken on it, so a test
// that leaves one behind fails in TearDown even if its own checks passed.
class KviInstances : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // Routines 0 and 1 of a class are not run but answered with a fixed code; from 2 on the call
    // goes to the real invoke_routine, so the bodies given in component_group do execute.
    seams_.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                              std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    seams_.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
    // Static because install_seams is given the address of the table, which has to stay valid
    // after SetUp returns. The replaced raise_error swallows run-time errors; a test that wants to
    // see them installs its own table over this one.
    static kvvm::rt::Seams rt = kvvm::rt::default_seams();
    rt.raise_error = [](ob_this*, std::int32_t) { return 0; };
    // The table in force before is kept for TearDown to put back, otherwise the replaced hook
    // would reach into later tests.
    previousRt_ = kvvm::rt::install_seams(&rt);
    start({component_group()});
    g_ = load(kvbuild::compiled_entry_name(u"u_comp", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    kvvm::ext::CKV_Session* ext = kvext_session_of(s_);
    ASSERT_NE(ext, nullptr);
    ext->PushLocalFrame();
    object_ = ext->NewObject(ext->FindClass(g_, u"u_comp"));
    ASSERT_NE(object_, nullptr);
    session_ = std::make_unique<ContextSession>(s_);
    // Everything before this line can stop SetUp with a failed assertion, which leaves instance_,
    // session_ or s_ unset; TearDown therefore tests each of them.
    ASSERT_EQ(CreateKVIInstanceByID(object_, session_.get(), instance_.out()), KVI_OK);
  }
  // The order matters: the instance holds on to session_, so it goes first, and only then can the
  // session's count be expected to be zero. The References a test body keeps in local variables
  // are gone by this time. After that the runtime session ends, while the seams of this fixture
  // are still installed.
  void TearDown() override {
    if (instance_.p) instance_.p->release();
    // Cleared so that the Ref does not release the same instance a second time when the fixture is
    // destroyed.
    instance_.p = nullptr;
    if (session_) {
      EXPECT_EQ(session_->refs.load(), 0);
    }
    if (s_) kvext_end_session(s_);
    kvvm::rt::install_seams(previousRt_);
    ClassTest::TearDown();
  }
  // A failed creation is recorded but does not stop the test, as a function with a result cannot
  // use the ASSERT macros; the caller then goes on with whatever the Ref holds.
  Ref<IKVIString> str(const char16_t* text) {
    Ref<IKVIString> s;
    EXPECT_EQ(CreateKVIString(text, s.out()), KVI_OK);
    return s;
  }
  // Gives -1 when the query fails, whatever the reason. Member ids are expected to be above zero,
  // so -1 cannot be taken for one.
  std::int32_t id_of(const char16_t* name) {
    Ref<IKVIString> n = str(name);
    IKVIString* names[] = {n.p};
    std::int32_t id = -1;
    return instance_->getMemberIds(names, 1, &id) == KVI_OK ? id : -1;
  }
  std::u16string message(IKVIException* e) {
    if (!e) return u"<none>";
    IKVIString* m = nullptr;
    if (e->getMessage(&m) != KVI_OK || !m) return u"<none>";
    const char16_t* t = nullptr;
    m->getText(&t);
    std::u16string out = t ? t : u"";
    m->release();
    return out;
  }
  // The value is tied to session_ and adds to its count until the returned Ref goes.
  Ref<IKVIValue> long_value(std::int32_t n) {
    Ref<IKVIValue> v;
    EXPECT_EQ(CreateKVIValue(KVI_TYPE_LONG, session_.get(), v.out()), KVI_OK);
    EXPECT_EQ(v->setLong(n), KVI_OK);
    return v;
  }

  OB_GROUP_DATA* g_ = nullptr;
  // The raw object under instance_, kept so that tests can compare it with what an instance record
  // or a provider call hands back.
  OB_OBJECT* object_ = nullptr;
  std::unique_ptr<ContextSession> session_;
  Ref<IKVIInstance> instance_;
  const kvvm::rt::Seams* previousRt_ = nullptr;
};

TEST_F(KviInstances, PublicVariablesAndFunctionsAreMembersOneIdForOneName) {
  const std::int32_t count = id_of(u"count");
  EXPECT_GT(count, 0);
  Ref<IKVIString> countName = str(u"count");
  Ref<IKVIValue> zero;
  ASSERT_EQ(instance_->getPropertyByName(countName.p, zero.out()), KVI_OK) << "a property";
  Ref<IKVIValue> nine;
  Ref<IKVIException> failure;
  std::int32_t failed = -1;
  // The id that came from the name count also serves as a method id. The 9 can come only from the
  // function's body, since nothing has written 9 to the variable of the same name.
  ASSERT_EQ(instance_->invokeById(count, nullptr, 0, nine.out(), failure.out(), &failed), KVI_OK) << "and a method";
  std::int32_t n = 0;
  ASSERT_NE(nine.p, nullptr);
  EXPECT_EQ(nine->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(id_of(u"secret"), -1) << "private";
  EXPECT_EQ(id_of(u"hidden"), -1) << "private";
  EXPECT_EQ(id_of(u"ue_go"), -1) << "an event";
  EXPECT_EQ(id_of(u"Count"), -1) << "names compare exactly";
  // Every name of a query is looked up; one unknown name fails it all.
  Ref<IKVIString> a = str(u"twice"), b = str(u"count"), c = str(u"keep"), x = str(u"x");
  IKVIString* three[] = {a.p, b.p, c.p};
  std::int32_t ids[3] = {};
  ASSERT_EQ(instance_->getMemberIds(three, 3, ids), KVI_OK);
  EXPECT_EQ(ids[0], id_of(u"twice"));
  EXPECT_EQ(ids[1], count);
  EXPECT_EQ(ids[2], id_of(u"keep"));
  EXPECT_GT(ids[0], 0);
  EXPECT_GT(ids[2], 0);
  EXPECT_NE(ids[0], ids[2]);
  // The unknown name stands in the middle, after a known one. A lookup that stored ids as it went
  // would already have put the id of twice into the first slot, so the -7 there shows that results
  // are written after all names are found.
  IKVIString* withUnknown[] = {a.p, x.p, c.p};
  std::int32_t untouched[3] = {-7, -7, -7};
  EXPECT_EQ(instance_->getMemberIds(withUnknown, 3, untouched), KVI_FAIL);
  EXPECT_EQ(untouched[0], -7) << "nothing written for a failed query";
  Ref<IKVIException> none;
  // Id 0 belongs to no member, and the call reports that through the exception rather than through
  // the failed argument index.
  EXPECT_EQ(instance_->invokeById(0, nullptr, 0, nullptr, none.out(), &failed), KVI_FAIL);
  EXPECT_EQ(message(none.p), u"No method for the member id");
  IKVIValue* out = nullptr;
  EXPECT_EQ(instance_->getPropertyById(count, nullptr), KVI_FAIL);
  EXPECT_EQ(instance_->getPropertyById(99, &out), KVI_FAIL);
}

TEST_F(KviInstances, PropertiesAreReadAndWrittenInPlaceOrThroughTheirRoutines) {
  // Taken before any routine runs and compared at the end: the read of label enters a routine, and
  // its call level must be left again by then.
  const std::int32_t level = s_->callLevel;
  Ref<IKVIString> count = str(u"count");
  Ref<IKVIValue> twelve = long_value(12);
  ASSERT_EQ(instance_->setPropertyByName(count.p, twelve.p), KVI_OK);
  Ref<IKVIValue> read;
  ASSERT_EQ(instance_->getPropertyByName(count.p, read.out()), KVI_OK);
  std::int32_t n = 0;
  EXPECT_EQ(read->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 12);
  // Changes the caller's value after the write. Had the object kept the value itself rather than
  // its data, the next read would give 13 instead of 12.
  ASSERT_EQ(twelve->setLong(13), KVI_OK);
  Ref<IKVIValue> again;
  ASSERT_EQ(instance_->getPropertyByName(count.p, again.out()), KVI_OK);
  EXPECT_EQ(again->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 12) << "the object keeps a copy";

  Ref<IKVIString> label = str(u"label");
  Ref<IKVIValue> text;
  // The variable was never assigned, so the text read here can come only from its read routine.
  ASSERT_EQ(instance_->getPropertyByName(label.p, text.out()), KVI_OK);
  Ref<IKVIString> made;
  ASSERT_EQ(text->getString(made.out()), KVI_OK);
  const char16_t* t = nullptr;
  made->getText(&t);
  EXPECT_EQ(std::u16string(t ? t : u""), u"made");
  // Without a write routine a write changes nothing and succeeds.
  Ref<IKVIString> fixed = str(u"fixed");
  EXPECT_EQ(instance_->setPropertyByName(fixed.p, twelve.p), KVI_OK);
  EXPECT_EQ(s_->callLevel, level) << "the routines' level is left again";
}

// A value of object type is set from an instance and gives an instance back. The test goes through
// the instance record to the raw object, because the object is what must be the same; it makes no
// demand that the two instances be one.
TEST_F(KviInstances, ValuesHoldTheObjectOfAnInstanceOfTheirSession) {
  Ref<IKVIValue> v;
  ASSERT_EQ(CreateKVIValue(KVI_TYPE_OBJECT, session_.get(), v.out()), KVI_OK);
  ASSERT_EQ(v->setObject(instance_.p), KVI_OK);
  // Starts at the opposite of the expected answer, so a call that succeeds without writing it
  // would still fail the next check.
  std::int32_t isNull = 1;
  EXPECT_EQ(v->isNull(&isNull), KVI_OK);
  EXPECT_EQ(isNull, 0);
  Ref<IKVIInstance> back;
  ASSERT_EQ(v->getObject(back.out()), KVI_OK);
  Ref<IKVIInstanceRecord> record;
  ASSERT_EQ(back->queryInterface(IID_IKVIInstanceRecord, reinterpret_cast<void**>(record.out())), KVI_OK);
  OB_OBJECT* object = nullptr;
  EXPECT_EQ(record->getInstance(&object), KVI_OK);
  EXPECT_EQ(object, object_);
  Ref<IKVIInstance> copy;
  ASSERT_EQ(instance_->copy(copy.out()), KVI_OK);
  EXPECT_NE(copy.p, instance_.p);
}

// An argument object of the caller's own: a call reads it through its
// interface (the library reads its own arguments in place).
class ForeignArgument final : public IKVIArgument {
 public:
  // Keeps the value without taking a reference, so the value has to outlive this object.
  ForeignArgument(IKVIValue* value, std::int32_t mode) : value_(value), mode_(mode) {}
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    if (iid != IID_IKVIArgument && iid != IID_IKVIUnknown) return KVI_FAIL;
    *out = static_cast<IKVIArgument*>(this);
    ++refs;
    return KVI_OK;
  }
  std::uint32_t addRef() override { return ++refs; }
  // Counts down but does not delete, as the tests make these objects on the stack. The count
  // starts at 1 for the test itself; after a call that gives back all it took it must be 1 again.
  std::uint32_t release() override { return --refs; }
  KVIRESULT getValue(IKVIValue** out) override {
    // The caller receives a reference of its own and has to release it.
    value_->addRef();
    *out = value_;
    return KVI_OK;
  }
  // Refuses to take a new value. A by-reference result can therefore reach the caller only by
  // being written into the value that getValue hands out.
  KVIRESULT setValue(IKVIValue*) override { return KVI_FAIL; }
  KVIRESULT getMode(std::int32_t* out) override {
    *out = mode_;
    return KVI_OK;
  }
  KVIRESULT getSession(IKVISession** out) override { return value_->getSession(out); }
  KVIRESULT copy(IKVIArgument**) override { return KVI_FAIL; }
  void deleteThis() override {}
  std::int32_t refs = 1;

 private:
  IKVIValue* value_;
  // 0 passes by reference and 1 by value, the same numbers that CreateKVIArgument takes.
  std::int32_t mode_;
};

TEST_F(KviInstances, AnArgumentOfTheCallersOwnIsReadThroughItsInterface) {
  Ref<IKVIString> setref = str(u"setref"), keep = str(u"keep");
  Ref<IKVIValue> target = long_value(1), five = long_value(5);
  // setref must change target in place, while keep may take the data out of five. Both objects
  // hand out the caller's own value without copying it, which is why the effect on five can be
  // seen directly below.
  ForeignArgument byRef(target.p, 0), byValue(five.p, 1);
  IKVIArgument* one[] = {&byRef};
  Ref<IKVIException> e1;
  std::int32_t failed = -1;
  ASSERT_EQ(instance_->invokeByName(setref.p, one, 1, nullptr, e1.out(), &failed), KVI_OK) << utf8(message(e1.p));
  std::int32_t n = 0;
  EXPECT_EQ(target->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 42);
  IKVIArgument* arg[] = {&byValue};
  Ref<IKVIValue> result;
  Ref<IKVIException> e2;
  ASSERT_EQ(instance_->invokeByName(keep.p, arg, 1, result.out(), e2.out(), &failed), KVI_OK) << utf8(message(e2.p));
  EXPECT_EQ(result->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 5);
  std::int32_t isNull = 0;
  EXPECT_EQ(five->isNull(&isNull), KVI_OK);
  EXPECT_EQ(isNull, 1) << "the by-value data went to the routine";
  // The call may take references while it runs, but it must have returned them all by now, since
  // the objects end with this test.
  EXPECT_EQ(byRef.refs, 1);
  EXPECT_EQ(byValue.refs, 1);
}

TEST_F(KviInstances, MemberCallsPassArgumentsByReferenceOrByValue) {
  Ref<IKVIString> setref = str(u"setref"), keep = str(u"keep"), twice = str(u"twice"), nothing = str(u"nothing");
  Ref<IKVIValue> target = long_value(1);
  Ref<IKVIArgument> byRef;
  // Mode 0 ties the argument to target itself, so the 42 assigned in setref is read back from
  // target and not from the argument.
  ASSERT_EQ(CreateKVIArgument(target.p, 0, byRef.out()), KVI_OK);
  IKVIArgument* one[] = {byRef.p};
  Ref<IKVIException> e1;
  std::int32_t failed = -1;
  ASSERT_EQ(instance_->invokeByName(setref.p, one, 1, nullptr, e1.out(), &failed), KVI_OK) << utf8(message(e1.p));
  std::int32_t n = 0;
  EXPECT_EQ(target->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 42) << "the routine's assignment reaches the caller's value";

  Ref<IKVIValue> seven = long_value(7);
  Ref<IKVIArgument> byValue;
  ASSERT_EQ(CreateKVIArgument(seven.p, 1, byValue.out()), KVI_OK);
  IKVIArgument* arg[] = {byValue.p};
  Ref<IKVIValue> result;
  Ref<IKVIException> e2;
  ASSERT_EQ(instance_->invokeByName(keep.p, arg, 1, result.out(), e2.out(), &failed), KVI_OK);
  EXPECT_EQ(result->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 7);
  // Asks the argument for its value instead of looking at seven: a by-value argument made by the
  // library holds a copy, and that copy is what the call empties.
  Ref<IKVIValue> held;
  ASSERT_EQ(byValue->getValue(held.out()), KVI_OK);
  std::int32_t isNull = 0;
  EXPECT_EQ(held->isNull(&isNull), KVI_OK);
  EXPECT_EQ(isNull, 1) << "a by-value argument is null after the call";

  // More arguments than a call keeps in place: each arrives at its position.
  Ref<IKVIValue> many[10];
  Ref<IKVIArgument> manyArgs[10];
  IKVIArgument* list[10];
  // The first nine values are 1 to 9 by value, the tenth is 0 by reference, matching the signature
  // of ends. The routine writes a0 + a8, that is 1 + 9 = 10, into the tenth and returns a8, which
  // is 9. An argument that slipped by one position would change at least one of these numbers.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(CreateKVIValue(KVI_TYPE_LONG, session_.get(), many[i].out()), KVI_OK);
    ASSERT_EQ(many[i]->setLong(i < 9 ? i + 1 : 0), KVI_OK);
    ASSERT_EQ(CreateKVIArgument(many[i].p, i < 9 ? 1 : 0, manyArgs[i].out()), KVI_OK);
    list[i] = manyArgs[i].p;
  }
  Ref<IKVIString> ends = str(u"ends");
  Ref<IKVIValue> last;
  Ref<IKVIException> manyFailure;
  ASSERT_EQ(instance_->invokeByName(ends.p, list, 10, last.out(), manyFailure.out(), &failed), KVI_OK)
      << utf8(message(manyFailure.p));
  EXPECT_EQ(last->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(many[9]->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 10) << "the tenth argument, by reference, gets the first plus the ninth";

  // Arguments that fit no function, and a name that is no member.
  Ref<IKVIValue> text;
  ASSERT_EQ(CreateKVIValue(KVI_TYPE_STRING, session_.get(), text.out()), KVI_OK);
  Ref<IKVIString> abc = str(u"abc");
  ASSERT_EQ(text->setString(abc.p), KVI_OK);
  Ref<IKVIArgument> wrong;
  ASSERT_EQ(CreateKVIArgument(text.p, 2, wrong.out()), KVI_OK);
  // Wrong in both number and type: twice takes one long, and this is the same string argument
  // given two times.
  IKVIArgument* bad[] = {wrong.p, wrong.p};
  Ref<IKVIException> e3;
  EXPECT_EQ(instance_->invokeByName(twice.p, bad, 2, nullptr, e3.out(), &failed), KVI_FAIL);
  EXPECT_EQ(message(e3.p), u"No matching method");
  // By-value arguments of a call that fits no function keep their copies' data.
  Ref<IKVIArgument> copied[2];
  for (Ref<IKVIArgument>& c : copied) ASSERT_EQ(CreateKVIArgument(text.p, 1, c.out()), KVI_OK);
  IKVIArgument* unfit[] = {copied[0].p, copied[1].p};
  Ref<IKVIException> refused;
  EXPECT_EQ(instance_->invokeByName(twice.p, unfit, 2, nullptr, refused.out(), &failed), KVI_FAIL);
  EXPECT_EQ(message(refused.p), u"No matching method");
  // The refused call must not have moved the data out, unlike the successful call of keep above,
  // whose argument was null afterwards. Both copies still have to read "abc".
  for (Ref<IKVIArgument>& c : copied) {
    Ref<IKVIValue> kept;
    Ref<IKVIString> got;
    const char16_t* chars = nullptr;
    ASSERT_EQ(c->getValue(kept.out()), KVI_OK);
    ASSERT_EQ(kept->getString(got.out()), KVI_OK);
    ASSERT_EQ(got->getText(&chars), KVI_OK);
    EXPECT_EQ(std::u16string(chars ? chars : u""), u"abc");
  }
  Ref<IKVIException> e4;
  EXPECT_EQ(instance_->invokeByName(nothing.p, nullptr, 0, nullptr, e4.out(), &failed), KVI_FAIL);
  EXPECT_EQ(message(e4.p), u"No method for member name");
  // The second entry is null, so the failed index must be 1, counted from zero. Although twice
  // takes a single argument, the message is about conversion and not about a missing match: the
  // arguments are converted before a function is looked for.
  IKVIArgument* missing[] = {byRef.p, nullptr};
  Ref<IKVIException> e5;
  // Reset, so that the index checked below is written by this call and not left by one before it.
  failed = -1;
  EXPECT_EQ(instance_->invokeByName(twice.p, missing, 2, nullptr, e5.out(), &failed), KVI_FAIL);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(message(e5.p), u"Argument conversion failed");
}

// A member's calls choose their function by the arguments' types each time:
// one kind of call after another, the same kind again, and one that fits
// none, after which the next calls answer as before.
TEST_F(KviInstances, EachCallOfAMemberRunsTheFunctionItsArgumentsChoose) {
  Ref<IKVIString> pick = str(u"pick"), abc = str(u"abc");
  // pick with count by-value arguments of the kind: the function's answer,
  // 0 for no matching method.
  const auto call = [&](bool text, std::int32_t count) -> std::int32_t {
    Ref<IKVIValue> values[2];
    Ref<IKVIArgument> args[2];
    for (std::int32_t i = 0; i < count; ++i) {
      if (CreateKVIValue(text ? KVI_TYPE_STRING : KVI_TYPE_LONG, session_.get(), values[i].out()) != KVI_OK ||
          (text ? values[i]->setString(abc.p) : values[i]->setLong(5)) != KVI_OK)
        return -1;
      if (CreateKVIArgument(values[i].p, 1, args[i].out()) != KVI_OK) return -1;
    }
    // Entries from count on are null, but the call is told the count and is not given them as
    // arguments.
    IKVIArgument* list[] = {args[0].p, args[1].p};
    Ref<IKVIValue> result;
    Ref<IKVIException> e;
    std::int32_t failed = -1, n = -1;
    if (instance_->invokeByName(pick.p, list, count, result.out(), e.out(), &failed) != KVI_OK)
      return message(e.p) == u"No matching method" ? 0 : -1;
    return result.p && result->getLong(&n) == KVI_OK ? n : -1;
  };
  // One call and its expected answer: string or long arguments, how many, and which pick ran. In
  // the list, {false, 2, 0} passes two longs, which neither version takes; the string and long
  // calls after it must again answer 2 and 1, so a refusal may not upset the choice remembered
  // from earlier calls.
  struct Step {
    bool text;
    std::int32_t count;
    std::int32_t ran;
  } steps[] = {{false, 1, 1}, {true, 1, 2}, {false, 1, 1}, {false, 1, 1}, {false, 2, 0}, {true, 1, 2}, {false, 1, 1}};
  for (std::size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(call(steps[i].text, steps[i].count), steps[i].ran) << "call " << i;
}

// Two threads call one instance, each asking for the member id first: the
// calls run one at a time in the instance's session, each with its own
// result, and both threads see the ids of one member table.
TEST_F(KviInstances, CallsFromTwoThreadsRunOneAtATime) {
  constexpr int kCalls = 1000;
  std::int32_t ids[2] = {-1, -1};
  int right[2] = {0, 0};
  // Each thread writes only the slots of ids and right at its own index, so these arrays need no
  // lock. An early return leaves right short of kCalls, which the checks after the joins report.
  auto caller = [&](int which) {
    Ref<IKVIString> twice = str(u"twice");
    IKVIString* names[] = {twice.p};
    if (instance_->getMemberIds(names, 1, &ids[which]) != KVI_OK) return;
    for (int i = 0; i < kCalls; ++i) {
      // The ranges of the two threads do not meet: 0 to 999 for the first and 100000 to 100999 for
      // the second. For which 1 and i 5 the call must give 200010, while the first thread's call
      // number 5 gives 10, so a result delivered to the wrong thread is noticed.
      const std::int32_t n = which * 100000 + i;
      Ref<IKVIValue> value = long_value(n);
      Ref<IKVIArgument> argument;
      // Read-only: the argument holds the value itself, made on this thread.
      if (CreateKVIArgument(value.p, 2, argument.out()) != KVI_OK) return;
      IKVIArgument* args[] = {argument.p};
      Ref<IKVIValue> result;
      Ref<IKVIException> failure;
      std::int32_t failed = -1;
      if (instance_->invokeById(ids[which], args, 1, result.out(), failure.out(), &failed) != KVI_OK || !result.p) {
        continue;
      }
      std::int32_t got = 0;
      if (result->getLong(&got) == KVI_OK && got == 2 * n) ++right[which];
    }
  };
  std::thread first(caller, 0), second(caller, 1);
  // The results are read only after both joins, which also make the threads' writes visible here.
  first.join();
  second.join();
  EXPECT_GT(ids[0], 0);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(right[0], kCalls);
  EXPECT_EQ(right[1], kCalls);
}

// The thread's error information: its description and source, or "<none>".
std::u16string thread_error(std::u16string* source) {
  kvp::IErrorInfo* info = nullptr;
  // A success code can come without an object, so the pointer is tested as well as the code.
  if (kvp::FAILED(kvp::com::get_error_info(0, &info)) || !info) return u"<none>";
  kvp::BSTR d = nullptr, src = nullptr;
  info->GetDescription(&d);
  info->GetSource(&src);
  std::u16string text = d ? d : u"";
  if (source) *source = src ? src : u"";
  kvp::ole::sys_free_string(d);
  kvp::ole::sys_free_string(src);
  info->Release();
  return text;
}

TEST_F(KviInstances, TheErrorHookRecordsNothingWhileNoCallRuns) {
  thread_error(nullptr);  // clears what an earlier test left
  RT_ERROR_STRUCT record{s_, const_cast<char16_t*>(u"abc"), 5, 0, nullptr, nullptr, nullptr};
  // Both start at -1, which shows that the hook really sets 0 and 1 even when it has no call to
  // report to.
  std::int32_t result = -1, action = -1;
  signalComponentError(&record, &result, &action);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(action, 1) << "the run goes on";
  // A null record is tolerated as well, and it too must leave nothing for the property read below
  // to report.
  signalComponentError(nullptr, &result, &action);
  // A later call of the instance reports nothing it did not see.
  Ref<IKVIString> count = str(u"count");
  Ref<IKVIValue> read;
  EXPECT_EQ(instance_->getPropertyByName(count.p, read.out()), KVI_OK);
  EXPECT_EQ(thread_error(nullptr), u"<none>");
}

// A run-time error of the routine that a member call runs reaches the call
// through the session's error hook on the calling thread: the call fails and
// the thread's error information carries the error's text and number; the
// thread's next call reports nothing.
TEST_F(KviInstances, AnErrorOfTheCallsRoutineFailsTheCallAsTheThreadsErrorInformation) {
  thread_error(nullptr);
  // Copies the table that SetUp installed and changes one entry. It is static for the same reason
  // as there: only its address is handed over.
  static kvvm::rt::Seams raising = kvvm::rt::seams();
  // Stands in for the host: passes the run-time error to signalComponentError, which finds the
  // running call by itself. The number is narrowed to 16 bits for the record; the 20501 expected
  // below fits.
  raising.raise_error = [](ob_this* s, std::int32_t number) {
    RT_ERROR_STRUCT record{s, const_cast<char16_t*>(u"boom"), static_cast<std::int16_t>(number), 0,
                           nullptr, nullptr, nullptr};
    std::int32_t result = 0, action = 0;
    signalComponentError(&record, &result, &action);
    return 0;
  };
  const kvvm::rt::Seams* before = kvvm::rt::install_seams(&raising);
  Ref<IKVIString> fails = str(u"fails");
  Ref<IKVIException> failure;
  std::int32_t failed = -1;
  EXPECT_EQ(instance_->invokeByName(fails.p, nullptr, 0, nullptr, failure.out(), &failed), KVI_FAIL);
  // Put back before the results are checked with assertions that can leave the test early, so the
  // raising table does not stay in force.
  kvvm::rt::install_seams(before);
  std::u16string source;
  EXPECT_EQ(thread_error(&source), u"boom : 20501 :");
  EXPECT_EQ(source, u"Kyvanestrand Generated Component");
  Ref<IKVIString> keep = str(u"keep");
  Ref<IKVIValue> five = long_value(5);
  Ref<IKVIArgument> argument;
  ASSERT_EQ(CreateKVIArgument(five.p, 1, argument.out()), KVI_OK);
  IKVIArgument* args[] = {argument.p};
  Ref<IKVIValue> result;
  Ref<IKVIException> none;
  EXPECT_EQ(instance_->invokeByName(keep.p, args, 1, result.out(), none.out(), &failed), KVI_OK);
  EXPECT_EQ(thread_error(nullptr), u"<none>");
}

TEST_F(KviInstances, ASessionOverARuntimeBorrowsItAndNamesItsLibraries) {
  Ref<IKVISessionRuntime> over;
  ASSERT_EQ(CreateKVISessionRuntime(s_, over.out()), KVI_OK);
  ob_this* context = nullptr;
  ASSERT_EQ(over->getRuntime(&context), KVI_OK);
  // The very pointer passed in comes back: the session works on the given runtime and makes none
  // of its own.
  EXPECT_EQ(context, s_);
  Ref<IKVISession> session;
  ASSERT_EQ(over->queryInterface(IID_IKVISession, reinterpret_cast<void**>(session.out())), KVI_OK);
  Ref<IKVIString> list;
  ASSERT_EQ(session->getLibraryList(list.out()), KVI_OK);
  const char16_t* text = nullptr;
  ASSERT_EQ(list->getText(&text), KVI_OK);
  EXPECT_EQ(std::u16string(text), std::u16string(kLib));
  Ref<IKVISessionOptions> options;
  ASSERT_EQ(session->queryInterface(IID_IKVISessionOptions, reinterpret_cast<void**>(options.out())), KVI_OK);
  ASSERT_EQ(options->setOption(3, 1), KVI_OK);
  std::int32_t on = 0;
  EXPECT_EQ(options->getOption(3, &on), KVI_OK);
  EXPECT_EQ(on, 1);
  // Option 3 is seen in the runtime itself, as the bit with the value 8, and not just in what
  // getOption reports.
  EXPECT_EQ(s_->secureModeFlags & 8u, 8u);
  // Switched off again, as the runtime is shared with the rest of the test.
  EXPECT_EQ(options->setOption(3, 0), KVI_OK);
  EXPECT_EQ(options->getOption(7, &on), KVI_FAIL);
  Ref<IKVIContext> ctx;
  EXPECT_EQ(session->getContext(ctx.out()), KVI_OK);

  // Instances of the session by class name; an unknown class makes none.
  Ref<IKVIString> name = str(u"u_comp"), unknown = str(u"u_nowhere");
  Ref<IKVIInstance> made;
  ASSERT_EQ(session->createInstanceByName(name.p, made.out()), KVI_OK);
  Ref<IKVISession> of;
  ASSERT_EQ(made->getSession(of.out()), KVI_OK);
  // The instance refers to the session that made it by identity, not to a second session over the
  // same runtime.
  EXPECT_EQ(of.p, session.p);
  IKVIInstance* none = nullptr;
  EXPECT_EQ(session->createInstanceByName(unknown.p, &none), KVI_FAIL);
  EXPECT_EQ(none, nullptr);
  // The object's value, through the session, is an instance of it.
  Ref<IKVIValue> value;
  ASSERT_EQ(CreateKVIValue(KVI_TYPE_OBJECT, session.p, value.out()), KVI_OK);
  EXPECT_EQ(value->setObject(made.p), KVI_OK);
}

// A session's references cross threads: values and call results made on
// one thread are dropped on another, four threads at once, and afterwards
// the session's count is what it was (a lost or doubled step shows there);
// then every reference but the values' goes while another thread still
// holds them, which keep the session until the last of them is dropped
// there (a session ended early or never is a use after free or a leak).
TEST_F(KviInstances, ASessionsReferencesCrossThreadsAndItsLastValueEndsIt) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  Ref<IKVISessionRuntime> over;
  ASSERT_EQ(CreateKVISessionRuntime(s_, over.out()), KVI_OK);
  // Held as a plain pointer, since the test decides by hand when this reference goes.
  IKVISession* session = nullptr;
  ASSERT_EQ(over->queryInterface(IID_IKVISession, reinterpret_cast<void**>(&session)), KVI_OK);
  Ref<IKVIInstance> made;
  ASSERT_EQ(over->createInstance(object_, made.out()), KVI_OK);
  Ref<IKVIString> twice = str(u"twice");
  // addRef returns the count after the step, so one less is the count before it. The reference is
  // given back at once; the same reading after the threads have joined must give the same number.
  const std::uint32_t held = session->addRef() - 1;
  session->release();

  // Guards the list handed and nothing else; the session's count gets no help from it.
  std::mutex lock;
  std::vector<IKVIValue*> handed;  // made on one thread, for another to drop
  std::atomic<int> wrong{0};
  // Each round makes a value, calls twice with a copy of it and leaves value and result for
  // whichever thread comes next. Failures are counted in wrong, as the checks are made after the
  // joins.
  auto worker = [&] {
    for (int i = 0; i < kRounds; ++i) {
      IKVIValue* value = nullptr;
      if (CreateKVIValue(KVI_TYPE_LONG, session, &value) != KVI_OK || value->setLong(i) != KVI_OK) {
        ++wrong;
        return;
      }
      Ref<IKVIArgument> argument;
      if (CreateKVIArgument(value, 1, argument.out()) != KVI_OK) ++wrong;
      IKVIArgument* args[] = {argument.p};
      IKVIValue* result = nullptr;
      Ref<IKVIException> failure;
      std::int32_t failed = -1;
      std::int32_t got = -1;
      if (made->invokeByName(twice.p, args, 1, &result, failure.out(), &failed) != KVI_OK || !result ||
          result->getLong(&got) != KVI_OK || got != 2 * i) {
        ++wrong;
      }
      std::vector<IKVIValue*> theirs;
      {
        std::lock_guard<std::mutex> guard(lock);
        // Takes over the whole list in one step and leaves the own two values in its place.
        theirs.swap(handed);
        handed.push_back(value);
        if (result) handed.push_back(result);
      }
      // Released outside the lock, so that these drops can coincide with the other threads' steps
      // on the same session count.
      for (IKVIValue* v : theirs) v->release();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  // What the last rounds handed over found no taker; without this the count below would be too
  // high.
  for (IKVIValue* v : handed) v->release();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(session->addRef() - 1, held) << "every value's take and drop counted once";
  session->release();

  // The session's end while values are held on another thread.
  std::vector<IKVIValue*> kept;
  for (int i = 0; i < 8; ++i) {
    IKVIValue* value = nullptr;
    ASSERT_EQ(CreateKVIValue(KVI_TYPE_LONG, session, &value), KVI_OK);
    kept.push_back(value);
  }
  std::atomic<bool> dropped{false};
  // Waits until the main thread has given up its references, so the values are the last to hold
  // the session. Each still has to name it; the reference that getSession adds is dropped before
  // the value, which leaves the final release of the loop to end the session.
  std::thread holder([&] {
    while (!dropped.load()) std::this_thread::yield();
    for (IKVIValue* v : kept) {
      IKVISession* of = nullptr;
      if (v->getSession(&of) != KVI_OK || of != session) ++wrong;
      if (of) of->release();
      v->release();
    }
  });
  made.p->release();
  made.p = nullptr;
  over.p->release();
  over.p = nullptr;
  // From here on the main thread holds no reference of its own and may use the pointer only for
  // comparison, as the holder does.
  session->release();
  dropped = true;
  holder.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A host's provider that hands out one object for the service it knows.
class Provider final : public IKVIHostContextProvider {
 public:
  // Keeps the object without owning it; the fixture's session has to outlive the provider.
  explicit Provider(OB_OBJECT* service) : service_(service) {}
  KVIRESULT queryInterface(const KVIID&, void**) override { return KVI_FAIL; }
  std::uint32_t addRef() override { return ++refs; }
  std::uint32_t release() override { return --refs; }
  // Name and receiver are noted before the name is judged, so that a refused request can be
  // examined too.
  KVIRESULT createService(ob_this*, const char16_t* name, OB_OBJECT* receiver, OB_OBJECT** out) override {
    asked = name;
    this->receiver = receiver;
    if (asked != u"ErrorLogging") return KVI_FAIL;
    *out = service_;
    return KVI_OK;
  }
  // Starts at 0, not 1: the test's own hold on the provider is not counted, and any count left at
  // the end belongs to the context.
  std::int32_t refs = 0;
  std::u16string asked;
  OB_OBJECT* receiver = nullptr;

 private:
  OB_OBJECT* service_;
};

TEST_F(KviInstances, AContextHandsOutTheServicesOfItsHostsProvider) {
  // Declared outside the block below, so it outlives the context. The block's end drops every Ref,
  // and only then can the count be expected to be zero.
  Provider provider(object_);
  {
    Ref<IKVIContextRecord> record;
    ASSERT_EQ(CreateKVIContextRuntime(&provider, record.out()), KVI_OK);
    Ref<IKVIContext> context;
    ASSERT_EQ(record->queryInterface(IID_IKVIContext, reinterpret_cast<void**>(context.out())), KVI_OK);
    Ref<IKVIString> logging = str(u"ErrorLogging"), other = str(u"Internet");
    Ref<IKVIInstance> service;
    ASSERT_EQ(context->getContextService(session_.get(), logging.p, instance_.p, service.out()), KVI_OK);
    EXPECT_EQ(provider.receiver, object_) << "the calling instance's object";
    Ref<IKVIInstanceRecord> held;
    ASSERT_EQ(service->queryInterface(IID_IKVIInstanceRecord, reinterpret_cast<void**>(held.out())), KVI_OK);
    OB_OBJECT* object = nullptr;
    EXPECT_EQ(held->getInstance(&object), KVI_OK);
    EXPECT_EQ(object, object_);
    IKVIInstance* none = nullptr;
    EXPECT_EQ(context->getContextService(session_.get(), other.p, instance_.p, &none), KVI_FAIL);
    EXPECT_EQ(provider.asked, u"Internet");
    // Without a calling instance there is no receiver, and the request fails even for a service
    // that the provider knows.
    EXPECT_EQ(context->getContextService(session_.get(), logging.p, nullptr, &none), KVI_FAIL);
    IKVIHostContextProvider* back = nullptr;
    ASSERT_EQ(record->getContext(&back), KVI_OK);
    EXPECT_EQ(back, &provider);
    // getContext hands out a counted reference; kept, it would show in the final count.
    back->release();
  }
  EXPECT_EQ(provider.refs, 0) << "the context gave its provider up";
}

TEST_F(KviInstances, ASessionOfItsOwnNeedsALibraryListAndMakesItsRuntimeLate) {
  Ref<IKVIString> list = str(u"a.kvl;b.kvl"), empty = str(u"");
  Ref<IKVISession> session;
  ASSERT_EQ(CreateKVISessionEx(nullptr, list.p, 0, nullptr, session.out()), KVI_OK);
  Ref<IKVIString> back;
  ASSERT_EQ(session->getLibraryList(back.out()), KVI_OK);
  // Compares the pointers: the session gives back the string object it was made with.
  EXPECT_EQ(back.p, list.p) << "the list without a runtime";
  Ref<IKVISessionOptions> options;
  ASSERT_EQ(session->queryInterface(IID_IKVISessionOptions, reinterpret_cast<void**>(options.out())), KVI_OK);
  std::int32_t on = 0;
  EXPECT_EQ(options->getOption(0, &on), KVI_FAIL) << "no runtime yet";
  // This build has no window layer to make one: the session says so.
  ob_this* context = nullptr;
  EXPECT_EQ(session->getRuntime(&context), KVI_FAIL);
  EXPECT_EQ(context, nullptr);
  // A pointer that is not null and is not used as an object. It makes the null check meaningful,
  // since a refused creation has to clear the result rather than leave it alone.
  IKVISession* none = reinterpret_cast<IKVISession*>(std::uintptr_t{1});
  EXPECT_EQ(CreateKVISessionEx(nullptr, empty.p, 0, nullptr, &none), KVI_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CreateKVISessionEx(nullptr, nullptr, 0, nullptr, &none), KVI_FAIL);
}

}  // namespace
