// The value, array and argument objects of generated components against a
// session context: the starting nodes of the factory, null sentinels, the
// type rules of the setters, the richer values, assignment, copies, the
// session checks, subscripts within bounds and the passing modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvi_testing.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/values/ottools.h"

namespace {

using kvitest::Ref;
using FakeSession = kvitest::ContextSession;

// Stands in for a component instance when a value is given an object. It implements both the
// instance interface and the record interface, because setObject is tested with the session an
// instance reports and the object behind it. Calls the tests do not depend on answer KVI_FAIL.
class FakeInstance final : public IKVIInstance, public IKVIInstanceRecord {
 public:
  explicit FakeInstance(IKVISession* session) : session_(session) {}
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    // A refused interface leaves the caller's pointer as it was. For the accepted one the cast
    // matters: the class has two bases, so the address of the record part differs from that of the
    // instance part, and a void pointer cannot be adjusted afterwards.
    if (iid != IID_IKVIInstanceRecord) return KVI_FAIL;
    *out = static_cast<IKVIInstanceRecord*>(this);
    return KVI_OK;
  }
  // The tests place instances on the stack, so references are not counted and release must not
  // delete. The fixed answer of 1 means a holder never sees the last reference go.
  std::uint32_t addRef() override { return 1; }
  std::uint32_t release() override { return 1; }
  KVIRESULT getPropertyByName(IKVIString*, IKVIValue**) override { return KVI_FAIL; }
  KVIRESULT setPropertyByName(IKVIString*, IKVIValue*) override { return KVI_FAIL; }
  KVIRESULT beginCall() override { return KVI_OK; }
  KVIRESULT invokeByName(IKVIString*, IKVIArgument**, std::int32_t, IKVIValue**, IKVIException**,
                         std::int32_t*) override {
    return KVI_FAIL;
  }
  KVIRESULT endCall() override { return KVI_OK; }
  KVIRESULT getPropertyById(std::int32_t, IKVIValue**) override { return KVI_FAIL; }
  KVIRESULT setPropertyById(std::int32_t, IKVIValue*) override { return KVI_FAIL; }
  KVIRESULT invokeById(std::int32_t, IKVIArgument**, std::int32_t, IKVIValue**, IKVIException**,
                       std::int32_t*) override {
    return KVI_FAIL;
  }
  KVIRESULT getMemberIds(IKVIString**, std::int32_t, std::int32_t*) override { return KVI_FAIL; }
  KVIRESULT getSession(IKVISession** out) override {
    // The session handed out carries a reference that the caller releases. Without this step each
    // such release would take one reference too many, and the count checked in TearDown would not
    // balance.
    session_->addRef();
    *out = session_;
    return KVI_OK;
  }
  KVIRESULT unnamed13(void** out) override {
    *out = nullptr;
    return KVI_OK;
  }
  KVIRESULT getContext(IKVIContext**) override { return KVI_FAIL; }
  KVIRESULT copy(IKVIInstance**) override { return KVI_FAIL; }
  void deleteThis() override {}
  KVIRESULT belongsTo(ob_this*, std::int32_t*) override { return KVI_FAIL; }
  // Success with a null object is a case of its own: the instance exists but has no object behind
  // it. A value set from it becomes an object value that is null.
  KVIRESULT getInstance(OB_OBJECT** out) override {
    *out = nullptr;
    return KVI_OK;
  }

 private:
  IKVISession* session_;
};

class KviValues : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    session_ = std::make_unique<FakeSession>(c_);
  }
  // References held in a test's local variables are gone by now, since the test body has returned,
  // so a count other than zero means a leak or a double release. A fixture member holding a value
  // would still own its reference here and make this check fail.
  void TearDown() override {
    EXPECT_EQ(session_->refs.load(), 0) << "every value released its session";
    RecordTest::TearDown();
  }
  // Checks with EXPECT because ASSERT needs a function returning void. After a failure the test
  // goes on with whatever the Ref holds, so a caller that expects trouble asserts on the pointer
  // first.
  Ref<IKVIValue> make(std::int32_t code) {
    Ref<IKVIValue> v;
    EXPECT_EQ(CreateKVIValue(code, session_.get(), v.out()), KVI_OK) << code;
    return v;
  }
  // The start value of -1 is no type code used here, so a getter that reports success without
  // writing shows up as a wrong type. null_of does the same for the null flag.
  std::int32_t type_of(IKVIValue* v) {
    std::int32_t t = -1;
    EXPECT_EQ(v->getType(&t), KVI_OK);
    return t;
  }
  std::int32_t null_of(IKVIValue* v) {
    std::int32_t n = -1;
    EXPECT_EQ(v->isNull(&n), KVI_OK);
    return n;
  }
  std::unique_ptr<FakeSession> session_;
};

// A missing string, a failing read and a null text all give the same marker. That keeps
// std::u16string from being built from a null pointer, and a failed comparison prints something
// readable.
std::u16string text(IKVIString* s) {
  const char16_t* t = nullptr;
  return s && s->getText(&t) == 0 && t ? std::u16string(t) : std::u16string(u"<null>");
}

TEST_F(KviValues, AValueStartsNullWithTheTypeOfItsCode) {
  // Most codes give a value of the same type. The exceptions are 0, which starts as type 1, and 7
  // and 8, which start as 5 and 6. Code 15 is the one that does not start null, and 2 is absent
  // because the factory refuses it below.
  struct Case {
    std::int32_t code, type;
    bool null;
  };
  const Case cases[] = {{0, 1, true},   {1, 1, true},   {3, 3, true},   {4, 4, true},   {5, 5, true},
                        {6, 6, true},   {7, 5, true},   {8, 6, true},   {9, 9, true},   {10, 10, true},
                        {11, 11, true}, {12, 12, true}, {13, 13, true}, {14, 14, true}, {15, 15, false},
                        {16, 16, true}, {17, 17, true}, {18, 18, true}, {19, 19, true}, {20, 20, true},
                        {21, 21, true}, {22, 22, true}};
  for (const Case& c : cases) {
    Ref<IKVIValue> v = make(c.code);
    ASSERT_NE(v.p, nullptr) << c.code;
    EXPECT_EQ(type_of(v.p), c.type) << c.code;
    EXPECT_EQ(null_of(v.p), c.null ? 1 : 0) << c.code;
  }
  Ref<IKVIValue> boolean = make(KVI_TYPE_BOOLEAN);
  std::int32_t b = -1;
  EXPECT_EQ(boolean->getBoolean(&b), KVI_OK);
  EXPECT_EQ(b, 0);
  for (std::int32_t bad : {2, 23, -1}) {
    // The pointer starts as 1, not null, so finding null afterwards proves that the factory
    // cleared it on failure. It is never dereferenced.
    IKVIValue* out = reinterpret_cast<IKVIValue*>(std::uintptr_t{1});
    EXPECT_EQ(CreateKVIValue(bad, session_.get(), &out), KVI_FAIL) << bad;
    EXPECT_EQ(out, nullptr);
  }
  IKVIValue* out = nullptr;
  EXPECT_EQ(CreateKVIValue(KVI_TYPE_LONG, nullptr, &out), KVI_FAIL);
  // A session that has no context is refused just as a missing session is. The count of zero shows
  // that the failed creation left no reference behind.
  FakeSession noContext(nullptr);
  EXPECT_EQ(CreateKVIValue(KVI_TYPE_LONG, &noContext, &out), KVI_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(noContext.refs.load(), 0);
}

TEST_F(KviValues, NullValuesReadAsTheSentinelOfTheirType) {
  Ref<IKVIValue> i = make(KVI_TYPE_INT);
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  // Reading a null succeeds, and the sentinel follows the width of the getter: the same null int
  // gives 32767 through getInt16 and 0x7FFFFFFF through getInt. The result code therefore does not
  // tell a null from a value; isNull does.
  EXPECT_EQ(i->getInt16(&i16), KVI_OK);
  EXPECT_EQ(i16, 32767);
  EXPECT_EQ(i->getInt(&i32), KVI_OK);
  EXPECT_EQ(i32, 0x7FFFFFFF);
  EXPECT_EQ(i->getLong(&i32), KVI_OK) << "a null value is read without its type";
  Ref<IKVIValue> u = make(KVI_TYPE_UINT);
  std::uint32_t u32 = 0;
  EXPECT_EQ(u->getUint(&u32), KVI_OK);
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  Ref<IKVIValue> ch = make(KVI_TYPE_CHAR);
  char16_t c = 0;
  EXPECT_EQ(ch->getChar(&c), KVI_OK);
  EXPECT_EQ(c, 127);
  Ref<IKVIValue> ll = make(KVI_TYPE_LONGLONG);
  std::int64_t v64 = 0;
  EXPECT_EQ(ll->getLongLong(&v64), KVI_OK);
  EXPECT_EQ(v64, 0x7FFFFFFFFFFFFFFF);
  Ref<IKVIValue> d = make(KVI_TYPE_DOUBLE);
  double dv = 0;
  EXPECT_EQ(d->getDouble(&dv), KVI_OK);
  EXPECT_EQ(dv, 1e37);
  Ref<IKVIValue> b = make(KVI_TYPE_BOOLEAN);
  // A new boolean is 0 and not null, so it has to be set null explicitly. Unlike the types above
  // it has no sentinel, and reading the null fails.
  ASSERT_EQ(b->setNull(1), KVI_OK);
  std::int32_t flag = 0;
  EXPECT_EQ(b->getBoolean(&flag), KVI_FAIL);
  EXPECT_EQ(i->getInt16(nullptr), KVI_FAIL);
}

TEST_F(KviValues, WritesKeepTheDeclaredTypeOrGiveOneToAny) {
  Ref<IKVIValue> any = make(KVI_TYPE_ANY);
  // The first write settles the type of an ANY value. After setChar it is a char for good as far
  // as setLong is concerned, exactly as if it had been created with that code.
  EXPECT_EQ(any->setChar(u'x'), KVI_OK);
  EXPECT_EQ(type_of(any.p), KVI_TYPE_CHAR);
  EXPECT_EQ(any->setLong(1), KVI_FAIL) << "a char now";
  Ref<IKVIValue> i = make(KVI_TYPE_INT);
  EXPECT_EQ(i->setLong(5), KVI_FAIL);
  // A boolean write is the exception to the strict type rule: the int accepts it and stays an int.
  // Any nonzero input is stored as a truth value, so 5 reads back as 1.
  EXPECT_EQ(i->setBoolean(5), KVI_OK);
  std::int32_t n = 0;
  EXPECT_EQ(i->getInt(&n), KVI_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(type_of(i.p), KVI_TYPE_INT);
  EXPECT_EQ(i->setInt(-3), KVI_OK);
  EXPECT_EQ(i->getInt(&n), KVI_OK);
  EXPECT_EQ(n, -3) << "widened with its sign";
  Ref<IKVIValue> u = make(KVI_TYPE_UINT);
  // 40000 lies above 32767, so a path through a signed 16-bit number would bring it back as
  // -25536.
  EXPECT_EQ(u->setUint(40000), KVI_OK);
  std::uint32_t un = 0;
  EXPECT_EQ(u->getUint(&un), KVI_OK);
  EXPECT_EQ(un, 40000u);
  Ref<IKVIValue> d = make(KVI_TYPE_DOUBLE);
  EXPECT_EQ(d->setDouble(2.5), 1);
  double dv = 0;
  EXPECT_EQ(d->getDouble(&dv), KVI_OK);
  EXPECT_EQ(dv, 2.5);
  Ref<IKVIValue> ll = make(KVI_TYPE_LONGLONG);
  // The low half comes first and the high half second. The low half has its top bit set on
  // purpose: if it were widened with a sign, 0x89ABCDEF would become 0xFFFFFFFF89ABCDEF and spoil
  // the upper half of the result.
  EXPECT_EQ(ll->setLongLong(0x89ABCDEFu, 0x01234567u), 1);
  std::int64_t v = 0;
  EXPECT_EQ(ll->getLongLong(&v), KVI_OK);
  EXPECT_EQ(v, 0x0123456789ABCDEF);
  Ref<IKVIValue> r = make(KVI_TYPE_REAL);
  // 0.5, like the 2.5 above, has an exact binary form, so comparing for equality is sound and
  // needs no tolerance.
  EXPECT_EQ(r->setReal(0.5f), KVI_OK);
  float f = 0;
  EXPECT_EQ(r->getReal(&f), KVI_OK);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(r->getDouble(&dv), KVI_FAIL) << "a real is no double";
  Ref<IKVIValue> array = make(KVI_TYPE_ARRAY);
  EXPECT_EQ(array->setLong(1), KVI_FAIL);
  // The array value is null here, yet the read fails. Reading a null without regard to its type,
  // as getLong on a null int does, does not extend to arrays.
  EXPECT_EQ(array->getLong(&n), KVI_FAIL);
  Ref<IKVIArray> items;
  // A null array value still hands out an array object, and it is that object which reports null.
  // Callers must ask it, not take success as a sign that there are items.
  ASSERT_EQ(array->getArray(items.out()), KVI_OK);
  std::int32_t isNull = 0;
  EXPECT_EQ(items->isNull(&isNull), KVI_OK);
  EXPECT_EQ(isNull, 1);
}

TEST_F(KviValues, RicherValuesCrossAsTheirOwnObjectsAndCopiesStandApart) {
  Ref<IKVIValue> s = make(KVI_TYPE_STRING);
  Ref<IKVIString> hello;
  ASSERT_EQ(CreateKVIString(u"hello", hello.out()), KVI_OK);
  ASSERT_EQ(s->setString(hello.p), KVI_OK);
  Ref<IKVIValue> second;
  // The copy is taken before the source is overwritten. If the two shared their text, the copy
  // would read "other" below instead of "hello".
  ASSERT_EQ(s->copy(second.out()), KVI_OK);
  Ref<IKVIString> other;
  ASSERT_EQ(CreateKVIString(u"other", other.out()), KVI_OK);
  ASSERT_EQ(s->setString(other.p), KVI_OK);
  Ref<IKVIString> read;
  ASSERT_EQ(second->getString(read.out()), KVI_OK);
  EXPECT_EQ(text(read.p), u"hello");
  Ref<IKVIString> nothing;
  // A string object can itself hold no text. Setting it is a successful write that makes the value
  // null, where it held "other" a moment before.
  ASSERT_EQ(CreateKVIString(nullptr, nothing.out()), KVI_OK);
  ASSERT_EQ(s->setString(nothing.p), KVI_OK);
  EXPECT_EQ(null_of(s.p), 1);

  Ref<IKVIValue> date = make(KVI_TYPE_DATE);
  Ref<IKVIDate> day;
  ASSERT_EQ(CreateKVIDate(2024, 2, 29, day.out()), KVI_OK);
  ASSERT_EQ(date->setDate(day.p), KVI_OK);
  Ref<IKVIDate> back;
  ASSERT_EQ(date->getDate(back.out()), KVI_OK);
  std::int32_t dd = 0;
  EXPECT_EQ(back->getDay(&dd), KVI_OK);
  EXPECT_EQ(dd, 29);
  // The setter accepts the date's pointer at compile time, so the kind of object has to be checked
  // when the call runs. The refusal shows that it is.
  EXPECT_EQ(date->setDecimal(day.p), KVI_FAIL) << "a date is no decimal";

  Ref<IKVIValue> blob = make(KVI_TYPE_ANY);
  Ref<IKVIBlob> bytes;
  ASSERT_EQ(CreateKVIBlob(3, "abc", bytes.out()), KVI_OK);
  ASSERT_EQ(blob->setBlob(bytes.p), KVI_OK);
  EXPECT_EQ(type_of(blob.p), KVI_TYPE_BLOB);
  Ref<IKVIBlob> got;
  ASSERT_EQ(blob->getBlob(got.out()), KVI_OK);
  std::int32_t length = 0;
  EXPECT_EQ(got->getLength(&length), KVI_OK);
  EXPECT_EQ(length, 3);

  Ref<IKVIValue> dec = make(KVI_TYPE_DECIMAL);
  Ref<IKVIDecimal> number;
  ASSERT_EQ(CreateKVIDecimal(number.out()), KVI_OK);
  ASSERT_EQ(number->fromDouble(1.25), KVI_OK);
  ASSERT_EQ(dec->setDecimal(number.p), KVI_OK);
  OT_DATA_NODE* node = nullptr;
  Ref<IKVIValueRecord> record;
  // The record interface gives access to the node inside the value, which the public getters hide.
  // The node pointer is not released by the test and is read while the value is still alive.
  ASSERT_EQ(dec->queryInterface(IID_IKVIValueRecord, reinterpret_cast<void**>(record.out())), KVI_OK);
  ASSERT_EQ(record->getRecord(&node), KVI_OK);
  EXPECT_EQ(node->style, 0x0D00 | 0x003E);
  Ref<IKVIDecimal> decBack;
  ASSERT_EQ(dec->getDecimal(decBack.out()), KVI_OK);
  double dv = 0;
  EXPECT_EQ(decBack->toDouble(&dv), KVI_OK);
  EXPECT_EQ(dv, 1.25);
}

TEST_F(KviValues, AssignReadsWithTheGetterOfTheTargetsType) {
  Ref<IKVIValue> from = make(KVI_TYPE_LONG);
  // 70000 does not fit 16 bits; cut down it would read as 4464. The long target must bring it back
  // whole, and the int target below must refuse it.
  ASSERT_EQ(from->setLong(70000), KVI_OK);
  Ref<IKVIValue> to = make(KVI_TYPE_LONG);
  EXPECT_EQ(to->assign(from.p), KVI_OK);
  std::int32_t n = 0;
  EXPECT_EQ(to->getLong(&n), KVI_OK);
  EXPECT_EQ(n, 70000);
  Ref<IKVIValue> small = make(KVI_TYPE_INT);
  ASSERT_EQ(small->setInt(4), KVI_OK);
  EXPECT_EQ(small->assign(from.p), KVI_FAIL) << "a long is no int";
  EXPECT_EQ(small->getInt(&n), KVI_OK);
  EXPECT_EQ(n, 4) << "unchanged";
  Ref<IKVIValue> any = make(KVI_TYPE_ANY);
  // An ANY target has no type to choose a getter by, so assign fails and leaves it untyped and
  // null. This differs from the direct setters, which give an ANY value its type.
  EXPECT_EQ(any->assign(from.p), KVI_FAIL);
  EXPECT_EQ(type_of(any.p), KVI_TYPE_ANY);
  EXPECT_EQ(null_of(any.p), 1);
}

TEST_F(KviValues, QueriesSessionsAndNodesOfTheVirtualMachine) {
  Ref<IKVIValue> v = make(KVI_TYPE_LONG);
  void* face = nullptr;
  ASSERT_EQ(v->queryInterface(IID_IKVIUnknown, &face), KVI_OK);
  EXPECT_EQ(face, static_cast<void*>(v.p));
  // A successful query returns a counted reference, dropped here by hand because the pointer is
  // not kept in a Ref.
  static_cast<IKVIValue*>(face)->release();
  // The variable starts with its own address as a marker. A refused query must leave it alone,
  // whereas the factories set their output to null on failure.
  void* untouched = &face;
  EXPECT_EQ(v->queryInterface(IID_IKVIArray, &untouched), KVI_FAIL);
  EXPECT_EQ(untouched, static_cast<void*>(&face));
  Ref<IKVISession> session;
  ASSERT_EQ(v->getSession(session.out()), KVI_OK);
  EXPECT_EQ(session.p, static_cast<IKVISession*>(session_.get()));

  // An object only of its own session; an instance of no object is the null root object.
  Ref<IKVIValue> object = make(KVI_TYPE_OBJECT);
  FakeSession elsewhere(nullptr);
  FakeInstance foreign(&elsewhere);
  // The instance reports a session other than the one the value was made with, and that alone
  // decides the refusal: the instance accepted next differs from it in nothing but the session.
  EXPECT_EQ(object->setObject(&foreign), KVI_FAIL);
  FakeInstance own(session_.get());
  EXPECT_EQ(object->setObject(&own), KVI_OK);
  EXPECT_EQ(type_of(object.p), KVI_TYPE_OBJECT);
  EXPECT_EQ(null_of(object.p), 1);
  IKVIInstance* instance = nullptr;
  EXPECT_EQ(object->getObject(&instance), KVI_FAIL) << "a null object";

  // A node of the virtual machine, through a reference packet, is copied whole.
  OT_DATA_NODE place{0, 0, OT_STRING};
  Ref<IKVIString> text16;
  ASSERT_EQ(CreateKVIString(u"node", text16.out()), KVI_OK);
  Ref<IKVIValue> holder = make(KVI_TYPE_STRING);
  ASSERT_EQ(holder->setString(text16.p), KVI_OK);
  Ref<IKVIValueRecord> holderRecord;
  ASSERT_EQ(holder->queryInterface(IID_IKVIValueRecord, reinterpret_cast<void**>(holderRecord.out())), KVI_OK);
  OT_DATA_NODE* held = nullptr;
  ASSERT_EQ(holderRecord->getRecord(&held), KVI_OK);
  // This copies the node's fields and not the data behind them, so place and the holder point at
  // the same text. The holder must stay alive until the runtime value has been made. The different
  // data pointer checked below shows that the factory made a deep copy.
  place = *held;
  Ref<IKVIValueRecord> copied;
  ASSERT_EQ(CreateKVIValueRuntime(&place, session_.get(), copied.out()), KVI_OK);
  Ref<IKVIValue> copy;
  ASSERT_EQ(copied->queryInterface(IID_IKVIValue, reinterpret_cast<void**>(copy.out())), KVI_OK);
  OT_DATA_NODE* own16 = nullptr;
  ASSERT_EQ(copied->getRecord(&own16), KVI_OK);
  EXPECT_NE(own16->value, place.value) << "a copy of the data";
  Ref<IKVIString> read;
  ASSERT_EQ(copy->getString(read.out()), KVI_OK);
  EXPECT_EQ(text(read.p), u"node");
  IKVIValueRecord* none = nullptr;
  EXPECT_EQ(CreateKVIValueRuntime(nullptr, session_.get(), &none), KVI_FAIL);
  EXPECT_EQ(none, nullptr);
}

// A by-value argument's copy is a value of its own, with its own reference
// of the session: it keeps the value it was made with and the session after
// the caller drops the source (which another thread may do while the
// argument is still in use, so the copy must not step the source's plain
// count).
TEST_F(KviValues, AByValueArgumentsCopyHoldsTheSessionOfItsOwn) {
  Ref<IKVIValue> source = make(KVI_TYPE_LONG);
  ASSERT_EQ(source->setLong(5), KVI_OK);
  const std::int32_t before = session_->refs.load();
  Ref<IKVIArgument> argument;
  ASSERT_EQ(CreateKVIArgument(source.p, 1, argument.out()), KVI_OK);
  EXPECT_EQ(session_->refs.load(), before + 1) << "the copy's own reference of the session";
  ASSERT_EQ(source->setLong(9), KVI_OK);
  source.p->release();
  // Clearing the pointer keeps the Ref from releasing the value a second time when it goes out of
  // scope.
  source.p = nullptr;
  Ref<IKVIValue> copy;
  ASSERT_EQ(argument->getValue(copy.out()), KVI_OK);
  std::int32_t read = 0;
  EXPECT_EQ(copy->getLong(&read), KVI_OK);
  EXPECT_EQ(read, 5) << "the value the argument was made with";
  Ref<IKVISession> session;
  ASSERT_EQ(copy->getSession(session.out()), KVI_OK);
  EXPECT_EQ(session.p, static_cast<IKVISession*>(session_.get()));
  // A copy of the copy stands on its own.
  Ref<IKVIValue> again;
  ASSERT_EQ(copy->copy(again.out()), KVI_OK);
  // Counted from before: the source's release takes one away, the argument's copy adds one, the
  // session handed out adds one and the second copy adds one, which makes before + 2.
  EXPECT_EQ(session_->refs.load(), before + 2) << "the copy's, the session handed out, the second copy's";
  // The copy outlives the argument that held it, and its reference of the session stays.
  argument.p->release();
  argument.p = nullptr;
  ASSERT_EQ(copy->setLong(6), KVI_OK);
  EXPECT_EQ(copy->getLong(&read), KVI_OK);
  EXPECT_EQ(read, 6);
  EXPECT_EQ(session_->refs.load(), before + 2);
}

// Values and arguments are made and dropped for every call, and come from
// blocks their thread kept: a value in the block of a dropped one starts as
// a new value of its own code; the session's references balance whatever
// thread dropped the values, and a thread's kept blocks go back to the heap
// when it ends (the leak check of the sanitizer build sees them).
TEST_F(KviValues, ValuesInTheBlocksOfDroppedOnesStartAfresh) {
  Ref<IKVIString> words;
  ASSERT_EQ(CreateKVIString(u"left behind", words.out()), KVI_OK);
  // Reports failure by its result because ASSERT cannot be used in a function that returns a
  // value, and because it also runs on a second thread. Each round makes 80 values and 80
  // arguments, and the 40 arguments of mode 1 add a copied value each.
  auto churn = [&](int rounds) {
    for (int round = 0; round < rounds; ++round) {
      // More at once than a thread keeps, so that some blocks go straight back.
      std::vector<Ref<IKVIValue>> held;
      std::vector<Ref<IKVIArgument>> arguments;
      for (int i = 0; i < 80; ++i) {
        held.push_back(make(KVI_TYPE_STRING));
        if (held.back()->setString(words.p) != KVI_OK) return false;
        // The empty slot is added first and then filled in place, so the vector owns the argument
        // from the moment it exists.
        arguments.emplace_back();
        if (CreateKVIArgument(held.back().p, i % 2, arguments.back().out()) != KVI_OK) return false;
      }
      for (std::int32_t code : {KVI_TYPE_LONG, KVI_TYPE_STRING, KVI_TYPE_BOOLEAN}) {
        // Arguments of mode 0 share the caller's value, so clearing the values alone does not drop
        // those; they go with the arguments. The first pass drops the whole crowd, and in the
        // later passes the vectors are already empty.
        held.clear();
        arguments.clear();
        Ref<IKVIValue> fresh = make(code);
        // The dropped values held text, so a fresh long or string that is not null, or a boolean
        // that is null, would have kept something of the earlier occupant.
        if (type_of(fresh.p) != code || null_of(fresh.p) != (code == KVI_TYPE_BOOLEAN ? 0 : 1)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(churn(3));
  bool elsewhere = false;
  std::thread other([&] { elsewhere = churn(2); });
  other.join();
  EXPECT_TRUE(elsewhere);
  // A value made here and dropped on a thread that has ended keeps nothing of it.
  Ref<IKVIValue> crossing = make(KVI_TYPE_LONG);
  ASSERT_EQ(crossing->setLong(7), KVI_OK);
  // The release on the other thread drops the only reference. The join must come before the
  // pointer is cleared, since the thread reads the same variable through the capture.
  std::thread dropper([&] { crossing->release(); });
  dropper.join();
  crossing.p = nullptr;
  EXPECT_TRUE(churn(1));
}

class KviArrays : public KviValues {
 protected:
  // Each pair is one dimension, in order, with both ends included. The local reference to a bounds
  // object ends with its loop step, so the list has to keep one of its own.
  Ref<IKVIArrayBoundsList> bounds(std::initializer_list<std::pair<std::int32_t, std::int32_t>> dims) {
    Ref<IKVIArrayBoundsList> list;
    EXPECT_EQ(CreateKVIArrayBoundsList(list.out()), KVI_OK);
    for (const auto& [lower, upper] : dims) {
      Ref<IKVIArrayBounds> b;
      EXPECT_EQ(CreateKVIArrayBounds(lower, upper, session_.get(), b.out()), KVI_OK);
      EXPECT_EQ(list->add(b.p), KVI_OK);
    }
    return list;
  }
  Ref<IKVIValue> long_value(std::int32_t n) {
    Ref<IKVIValue> v = make(KVI_TYPE_LONG);
    EXPECT_EQ(v->setLong(n), KVI_OK);
    return v;
  }
  static std::int32_t long_of(IKVIValue* v) {
    std::int32_t n = -1;
    EXPECT_EQ(v->getLong(&n), KVI_OK);
    return n;
  }
};

TEST_F(KviArrays, ItemsAreCopiesReachedBySubscriptsWithinTheBounds) {
  Ref<IKVIArrayBoundsList> one = bounds({{1, 10}});
  Ref<IKVIArray> a;
  ASSERT_EQ(CreateKVIArray(one.p, KVI_TYPE_LONG, session_.get(), a.out()), KVI_OK);
  std::int32_t dims = 0;
  EXPECT_EQ(a->getDimensionCount(&dims), KVI_OK);
  EXPECT_EQ(dims, 1);
  Ref<IKVIValue> seven = long_value(7);
  // With bounds 1 to 10 the subscript 10 is the last one accepted, while 0 and 11 lie just outside
  // on either side.
  const std::int32_t ten[] = {10}, zero[] = {0}, eleven[] = {11}, two[] = {1, 1};
  EXPECT_EQ(a->setItem(ten, 1, seven.p), KVI_OK);
  Ref<IKVIValue> item;
  ASSERT_EQ(a->getItem(ten, 1, item.out()), KVI_OK);
  EXPECT_EQ(long_of(item.p), 7);
  ASSERT_EQ(item->setLong(8), KVI_OK);
  Ref<IKVIValue> again;
  ASSERT_EQ(a->getItem(ten, 1, again.out()), KVI_OK);
  EXPECT_EQ(long_of(again.p), 7) << "the value handed out is a copy";
  IKVIValue* none = nullptr;
  for (const std::int32_t* bad : {zero, eleven}) EXPECT_EQ(a->getItem(bad, 1, &none), KVI_FAIL) << bad[0];
  EXPECT_EQ(a->getItem(two, 2, &none), KVI_FAIL) << "two subscripts for one dimension";
  EXPECT_EQ(none, nullptr);

  // Two dimensions, the second from 0.
  Ref<IKVIArrayBoundsList> grid = bounds({{1, 2}, {0, 3}});
  Ref<IKVIArray> g;
  ASSERT_EQ(CreateKVIArray(grid.p, KVI_TYPE_LONG, session_.get(), g.out()), KVI_OK);
  // The grid has 2 by 4 items. {2, 3} is the upper end of both dimensions, while {3, 0} breaks the
  // first alone, so each subscript must be checked against its own dimension.
  const std::int32_t corner[] = {2, 3}, outside[] = {3, 0};
  EXPECT_EQ(g->setItem(corner, 2, seven.p), KVI_OK);
  EXPECT_EQ(g->setItem(outside, 2, seven.p), KVI_FAIL);
  Ref<IKVIValue> c;
  ASSERT_EQ(g->getItem(corner, 2, c.out()), KVI_OK);
  EXPECT_EQ(long_of(c.p), 7);

  // An unbounded array is grown to its bounds' items.
  Ref<IKVIArrayBoundsList> three = bounds({{1, 3}});
  Ref<IKVIArray> u;
  ASSERT_EQ(CreateKVIUnboundedArray(three.p, KVI_TYPE_STRING, session_.get(), u.out()), KVI_OK);
  const std::int32_t third[] = {3};
  Ref<IKVIValue> s;
  // Nothing was ever stored in this array, yet its last item can be read and already has the
  // element type.
  ASSERT_EQ(u->getItem(third, 1, s.out()), KVI_OK);
  EXPECT_EQ(type_of(s.p), KVI_TYPE_STRING);

  // 21 and 22 are accepted as codes of single values but not as element types of an array; 2 is
  // accepted for neither.
  for (std::int32_t bad : {2, 21, 22}) {
    IKVIArray* out = reinterpret_cast<IKVIArray*>(std::uintptr_t{1});
    EXPECT_EQ(CreateKVIArray(one.p, bad, session_.get(), &out), KVI_FAIL) << bad;
    EXPECT_EQ(out, nullptr);
  }
  Ref<IKVIString> unknown;
  ASSERT_EQ(CreateKVIString(u"u_nowhere", unknown.out()), KVI_OK);
  IKVIArray* out = nullptr;
  EXPECT_EQ(CreateKVIArrayOfObject(one.p, unknown.p, session_.get(), &out), KVI_FAIL);
}

TEST_F(KviArrays, BoundsListsWalkBothWays) {
  Ref<IKVIArrayBoundsList> list = bounds({{1, 1}, {2, 2}, {3, 3}});
  // Each step of the walk hands out a reference, and this helper drops it after reading. It must
  // be called once per step, and the pointer must not be used afterwards.
  auto lower = [](IKVIArrayBounds* b) {
    std::int32_t n = -1;
    EXPECT_EQ(b->getLowerBound(&n), KVI_OK);
    b->release();
    return n;
  };
  IKVIArrayBounds* b = nullptr;
  ASSERT_EQ(list->first(&b), KVI_OK);
  EXPECT_EQ(lower(b), 1);
  ASSERT_EQ(list->next(&b), KVI_OK);
  EXPECT_EQ(lower(b), 2);
  ASSERT_EQ(list->next(&b), KVI_OK);
  EXPECT_EQ(lower(b), 3);
  EXPECT_EQ(list->next(&b), KVI_FAIL);
  // The variable still held the address of the third bounds object, already released by the
  // helper, so the list has to overwrite it with null when the walk runs off the end.
  EXPECT_EQ(b, nullptr);
  ASSERT_EQ(list->last(&b), KVI_OK);
  EXPECT_EQ(lower(b), 3);
  ASSERT_EQ(list->previous(&b), KVI_OK);
  IKVIArrayBounds* second = b;
  // Removing drops the list's reference while the walk's is still held, so the object can be read
  // once more before the helper releases it.
  EXPECT_EQ(list->remove(second), KVI_OK);
  EXPECT_EQ(lower(second), 2) << "still alive through the walk's reference";
  Ref<IKVIArrayBounds> stranger;
  ASSERT_EQ(CreateKVIArrayBounds(0, 0, session_.get(), stranger.out()), KVI_OK);
  // Bounds that are not in the list are refused and nothing is removed, so the count is 3 less the
  // one removed above.
  EXPECT_EQ(list->remove(stranger.p), KVI_FAIL);
  std::int32_t count = 0;
  EXPECT_EQ(list->count(&count), KVI_OK);
  EXPECT_EQ(count, 2);
}

TEST_F(KviArrays, ArraysOfTheVirtualMachineAreCopiedAndValuesHandThemOver) {
  Ref<IKVIArrayBoundsList> one = bounds({{1, 3}});
  Ref<IKVIArray> a;
  ASSERT_EQ(CreateKVIArray(one.p, KVI_TYPE_LONG, session_.get(), a.out()), KVI_OK);
  const std::int32_t first[] = {1};
  Ref<IKVIValue> five = long_value(5);
  ASSERT_EQ(a->setItem(first, 1, five.p), KVI_OK);
  Ref<IKVIArray> copy;
  ASSERT_EQ(a->copy(copy.out()), KVI_OK);
  Ref<IKVIValue> six = long_value(6);
  ASSERT_EQ(a->setItem(first, 1, six.p), KVI_OK);
  Ref<IKVIValue> kept;
  ASSERT_EQ(copy->getItem(first, 1, kept.out()), KVI_OK);
  EXPECT_EQ(long_of(kept.p), 5);
  Ref<IKVIArrayBoundsList> copied;
  ASSERT_EQ(copy->getBounds(copied.out()), KVI_OK);
  std::int32_t count = 0;
  EXPECT_EQ(copied->count(&count), KVI_OK);
  EXPECT_EQ(count, 1);

  // A value of an array takes a copy and hands it out as an array object.
  Ref<IKVIValue> holder = make(KVI_TYPE_ARRAY);
  // The array's first item is 6 by now, so the holder copies that state, while the copy taken
  // earlier keeps 5.
  ASSERT_EQ(holder->setArray(a.p), KVI_OK);
  EXPECT_EQ(null_of(holder.p), 0);
  Ref<IKVIArray> out;
  ASSERT_EQ(holder->getArray(out.out()), KVI_OK);
  Ref<IKVIValue> item;
  ASSERT_EQ(out->getItem(first, 1, item.out()), KVI_OK);
  EXPECT_EQ(long_of(item.p), 6);

  ASSERT_EQ(a->setNull(), KVI_OK);
  std::int32_t isNull = 0;
  EXPECT_EQ(a->isNull(&isNull), KVI_OK);
  EXPECT_EQ(isNull, 1);
  // The node describes a single long, not an array. The factory must reject it by its type and
  // clear the output, which again starts as a value other than null.
  OT_DATA_NODE scalar{5, 0x1D00, OT_LONG};
  IKVIArrayRecord* none = reinterpret_cast<IKVIArrayRecord*>(std::uintptr_t{1});
  EXPECT_EQ(CreateKVIArrayRuntime(&scalar, session_.get(), &none), KVI_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST_F(KviArrays, ArgumentsShareOrCopyTheirValueByMode) {
  Ref<IKVIValue> small = make(KVI_TYPE_INT);
  ASSERT_EQ(small->setInt(3), KVI_OK);
  Ref<IKVIValue> big = long_value(70000);
  Ref<IKVIArgument> readonly, byRef, byValue;
  ASSERT_EQ(CreateKVIArgument(small.p, 2, readonly.out()), KVI_OK);
  ASSERT_EQ(CreateKVIArgument(small.p, 0, byRef.out()), KVI_OK);
  ASSERT_EQ(CreateKVIArgument(small.p, 1, byValue.out()), KVI_OK);
  EXPECT_EQ(readonly->setValue(big.p), KVI_FAIL);
  EXPECT_EQ(byValue->setValue(big.p), KVI_FAIL) << "a long does not fit the int it holds";
  // Setting an argument by reference replaces the value object it points at and does not assign
  // into the old one. No type rule applies, so an argument made with an int can end up holding a
  // long. By value, the same call is an assignment and fails.
  EXPECT_EQ(byRef->setValue(big.p), KVI_OK);
  Ref<IKVIValue> held;
  ASSERT_EQ(byRef->getValue(held.out()), KVI_OK);
  EXPECT_EQ(held.p, big.p) << "by reference: the caller's value object";
  Ref<IKVIValue> own;
  ASSERT_EQ(byValue->getValue(own.out()), KVI_OK);
  EXPECT_NE(own.p, small.p) << "by value: a copy";
  Ref<IKVIArgument> copy;
  // Copying an argument keeps its mode, and for one passed by value it also copies the value, so
  // the two arguments do not share a value object.
  ASSERT_EQ(byValue->copy(copy.out()), KVI_OK);
  std::int32_t mode = -1;
  EXPECT_EQ(copy->getMode(&mode), KVI_OK);
  EXPECT_EQ(mode, 1);
  Ref<IKVIValue> copied;
  ASSERT_EQ(copy->getValue(copied.out()), KVI_OK);
  EXPECT_NE(copied.p, own.p);
  Ref<IKVISession> session;
  ASSERT_EQ(copy->getSession(session.out()), KVI_OK);
  EXPECT_EQ(session.p, static_cast<IKVISession*>(session_.get()));
  IKVIArgument* none = nullptr;
  EXPECT_EQ(CreateKVIArgument(nullptr, 0, &none), KVI_FAIL);
}

}  // namespace
