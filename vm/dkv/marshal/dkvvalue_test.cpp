#include "vm/dkv/marshal/dkvvalue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otassign.h"
#include "vm/dkv/smi_testing.h"
#include "vm/values/ot_class_testing.h"

using namespace kvvm::dkv;
using kvvm::smi::Connection;
using kvvm::smi::Message;
using kvvm::smi::MessageReader;
using kvvm::smi::ServiceManager;
using kvvm::smi::testing::frame;
using kvvm::smi::testing::received;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A side whose exports and proxies are recorded; proxies are instances of
// the class the test names.
class RecordingSide final : public DkvSessionSide {
 public:
  std::uint32_t SessionNumber() override { return 5; }
  HRESULT ExportObject(OB_OBJECT* object, std::uint32_t* id) override {
    exported.push_back(object);
    *id = 77;
    return 0;
  }
  HRESULT CreateProxy(std::uint32_t id, const char16_t* className, const char16_t* declaredClass, OB_OBJECT** proxy,
                      std::uint16_t* type, std::uint16_t* groupId) override {
    asked.push_back({id, className, declaredClass});
    *proxy = proxyObject;
    *type = 0x4077;
    *groupId = 0;
    return proxyObject != nullptr ? 0 : E_FAIL_CODE;
  }
  struct Asked {
    std::uint32_t id;
    std::u16string className;
    std::u16string declared;
  };
  static constexpr HRESULT E_FAIL_CODE = static_cast<HRESULT>(0x80004005u);
  std::vector<OB_OBJECT*> exported;
  std::vector<Asked> asked;
  OB_OBJECT* proxyObject = nullptr;
};

class DkvValueTest : public ottest::ClassValueTest {
 protected:
  void SetUp() override {
    ClassValueTest::SetUp();
    manager_ = ServiceManager::CreateDetached();
    manager_->CreateConnection(&connection_);
    codec_ = new DkvValueCodec(s_, connection_, &side_);
  }
  void TearDown() override {
    delete codec_;
    if (message_ != nullptr) message_->Release();
    if (in_ != nullptr) in_->Release();
    connection_->Release();
    manager_->Release();
    ClassValueTest::TearDown();
  }
  // A fresh message body for the codec to write.
  void Begin() {
    if (message_ != nullptr) message_->Release();
    message_ = Message::Create();
    message_->AddRef();
    message_->InitRequest(0, 1);
    codec_->SetMessage(message_);
  }
  Bytes Body() {
    const Bytes all = frame(message_);
    return Bytes(all.begin() + 28, all.end());
  }
  Bytes Written(const OT_DATA_NODE& r, const char16_t* declared = nullptr) {
    Begin();
    EXPECT_EQ(codec_->WriteValue(&r, declared), 0);
    return Body();
  }
  // A reader over a received message whose body is these bytes (the
  // message lives until the next one).
  MessageReader* ReaderOf(const Bytes& body) {
    Begin();
    for (std::uint8_t b : body) message_->addByte(b);
    if (in_ != nullptr) in_->Release();
    in_ = received(frame(message_));
    MessageReader* reader = nullptr;
    in_->GetReader(&reader);
    return reader;
  }
  // Reads one value from a body of these bytes.
  HRESULT Read(const Bytes& body, OT_DATA_NODE* out, std::uint16_t* group = nullptr, DkvValueCodec* codec = nullptr) {
    MessageReader* reader = ReaderOf(body);
    std::uint16_t g = 0;
    const HRESULT hr = (codec != nullptr ? codec : codec_)->ReadValue(reader, out, codec != nullptr, group != nullptr ? group : &g);
    reader->Release();
    return hr;
  }
  OB_NARRAY* longs(std::initializer_list<std::int32_t> values) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, s_->lvaluePool, 0xFFFF, OT_LONG, sizeof(OT_DATA_NODE), 0x1D00, 0, 1,
                                            ob_array_item_init_callback);
    std::uint32_t i = 0;
    for (std::int32_t v : values)
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i++, 1)) = {static_cast<std::uint32_t>(v), 0x1D00, OT_LONG};
    return a;
  }

  ServiceManager* manager_ = nullptr;
  Connection* connection_ = nullptr;
  RecordingSide side_;
  DkvValueCodec* codec_ = nullptr;
  Message* message_ = nullptr;
  Message* in_ = nullptr;
};

TEST_F(DkvValueTest, SimpleValuesHaveTheirWireBytesAndArriveAsTheReceiverKeepsThem) {
  SHTime when{6, 105, 0, 2, 3, 4, 5};
  SHTime* cell = ob_alloc_time(s_);
  *cell = when;
  OT_DATA_NODE datetime{ot_word(cell), 0x0D00, OT_DATETIME};
  OT_DATA_NODE name = text(u"ab");
  struct Case {
    const char* what;
    OT_DATA_NODE sent;
    Bytes wire;
    OT_DATA_NODE got;  // value compared for inline types only
  } cases[] = {
      {"integer -1", {0xFFFF, 0x0500, OT_INTEGER}, {1, 0xFF, 0xFF}, {0xFFFF, 0x0500, OT_INTEGER}},
      {"null integer", {0, 0x0501, OT_INTEGER}, {0x81}, {0, 0x0501, OT_INTEGER}},
      {"boolean", {5, 0x0500, OT_BOOLEAN}, {7, 1}, {1, 0x0500, OT_BOOLEAN}},
      {"ulong", {4000000000u, 0x1D00, OT_ULONG}, {10, 0xEE, 0x6B, 0x28, 0}, {4000000000u, 0x1D00, OT_ULONG}},
      {"objhandle", {9, 0x1D00, OT_OBJHANDLE}, {19, 0, 0, 0, 9}, {9, 0x1D00, OT_ULONG}},
      {"char", {u'x', 0x0500, OT_CHARACTER}, {18, 0, 0x78}, {u'x', 0x0500, OT_CHARACTER}},
      {"empty any", {0, 0, OT_ANY}, {8}, {0, 0, OT_ANY}},
      {"null any", {0, 1, OT_ANY}, {0x88}, {0, 1, OT_ANY}},
      {"void", {0, 0x0500, OT_VOID}, {0}, {0, 0x0500, OT_VOID}},
      {"null string", {0, 0x0D01, OT_STRING}, {0x86}, {0, 0x0D01, OT_STRING}},
      {"null datetime", {0, 0x0D01, OT_DATETIME}, {0x8E}, {0, 0x0D01, OT_DATETIME}},
      {"string", name, {6, 0, 0, 0, 3, 0, 'a', 0, 'b', 0, 0}, {1, 0x0D00, OT_STRING}},
      {"datetime", datetime, {14, 0, 0, 0, 6, 0, 0x69, 0, 2, 3, 4, 5}, {1, 0x0D00, OT_DATETIME}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written(c.sent), c.wire) << c.what;
    OT_DATA_NODE got{};
    std::uint16_t group = 0;
    ASSERT_EQ(Read(c.wire, &got, &group), 0) << c.what;
    EXPECT_EQ(got.style, c.got.style) << c.what;
    EXPECT_EQ(got.type, c.got.type) << c.what;
    EXPECT_EQ(group, 0xFFFF) << c.what;
    if (c.got.style == 0x0D00) {
      ASSERT_NE(got.value, 0u) << c.what;
    } else {
      EXPECT_EQ(got.value, c.got.value) << c.what;
    }
    if (got.type == OT_STRING && got.value != 0) {
      EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&got)), u"ab");
    }
    if (got.type == OT_DATETIME && got.value != 0) {
      EXPECT_EQ(std::memcmp(ot_ptr<SHTime>(&got), &when, 11), 0);
    }
    ot_free_out_node(s_, &got);
  }
  ot_free_out_node(s_, &name);
  ot_free_out_node(s_, &datetime);

  // A longlong cannot be sent: its tag is already written and the failure is
  // recorded on the connection; the reserved tag and short payloads fail.
  OT_DATA_NODE big = ll(5);
  Begin();
  EXPECT_EQ(codec_->WriteValue(&big, nullptr), DKV_E_INTERNAL);
  EXPECT_EQ(Body(), Bytes{20});
  EXPECT_EQ(connection_->GetErrorCode(), DKV_E_INTERNAL);
  ot_free_out_node(s_, &big);
  OT_DATA_NODE got{};
  EXPECT_EQ(Read({0x7B}, &got), DKV_E_INTERNAL);
  EXPECT_EQ(Read({2, 0, 0}, &got), DKV_E_SHORT);
  EXPECT_EQ(Read({6, 0, 0, 0, 9, 0, 'a'}, &got), DKV_E_SHORT);
}

TEST_F(DkvValueTest, EnumerationsTravelByTheirTypeName) {
  const ob_class_hndl h = ob_make_class_hndl(
      s_->systemGroupId, ob_type_reference(s_, static_cast<OB_GROUP_DATA*>(s_->systemGroup), u"errorreturn"));
  ASSERT_NE(ob_class_hndl_class(h), OT_NO_TYPE);
  const OT_DATA_NODE three{3, 0x0500, ob_class_hndl_class(h)};
  const Bytes wire = Written(three);
  ASSERT_GE(wire.size(), 3u);
  EXPECT_EQ(wire[0], 0x7A);
  EXPECT_EQ(Bytes(wire.end() - 2, wire.end()), (Bytes{0, 3}));
  OT_DATA_NODE got{};
  std::uint16_t gotGroup = 0;
  ASSERT_EQ(Read(wire, &got, &gotGroup), 0);
  EXPECT_EQ(got.value, 3u);
  EXPECT_EQ(got.style, 0x0502);
  EXPECT_EQ(got.type, ob_class_hndl_class(h));
  EXPECT_EQ(gotGroup, ob_class_hndl_group(h));

  EXPECT_EQ(Written({0, 0x0501, ob_class_hndl_class(h)}), Bytes{0xFA});
  ASSERT_EQ(Read({0xFA}, &got), 0);
  EXPECT_EQ(got.style, 0x0503);
  EXPECT_EQ(got.type, OT_NO_TYPE);

  // A receiver that does not know the name fails, naming it.
  EXPECT_EQ(Read({0x7A, 0, 0, 0, 2, 0, 'q', 0, 0, 0, 1}, &got), DKV_E_NOENUM);
  EXPECT_NE(connection_->GetErrorText().find(u"'q'"), std::u16string::npos);
}

TEST_F(DkvValueTest, ArraysKeepTheirBoundsAndTypeTheirItems) {
  OB_NARRAY* dynamic = longs({1, 2, 3});
  OT_DATA_NODE sent{ot_word(dynamic), 0x2D00, OT_LONG};
  const Bytes wire = Written(sent);
  EXPECT_EQ(wire, (Bytes{0x79, 2, 0x1D, 0, 0, 0, 0, 3, 2, 0, 0, 0, 1, 2, 0, 0, 0, 2, 2, 0, 0, 0, 3}));
  OT_DATA_NODE got{};
  ASSERT_EQ(Read(wire, &got), 0);
  EXPECT_EQ(got.style, 0x2D00);
  auto* back = ot_ptr<OB_NARRAY>(&got);
  ASSERT_EQ(ob_narray_count(s_, back), 3u);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, back, 2, 0))->value, 3u);
  ot_free_out_node(s_, &got);
  ot_free_out_node(s_, &sent);

  // Two dimensions, 1 to 2 and 0 to 1: the bounds travel with the items.
  const std::int32_t bounds[] = {1, 2, 0, 1};
  OB_NARRAY* fixed = ob_narray_create_static(s_, s_->lvaluePool, 4, 0xFFFF, OT_INTEGER, sizeof(OT_DATA_NODE), 2,
                                             bounds, 0x0500, 0, 1, ob_array_item_init_callback);
  for (std::uint32_t i = 0; i < 4; ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, fixed, i, 0)) = {i + 10, 0x0500, OT_INTEGER};
  OT_DATA_NODE square{ot_word(fixed), 0x2D00, OT_INTEGER};
  const Bytes two = Written(square);
  EXPECT_EQ(Bytes(two.begin(), two.begin() + 24),
            (Bytes{0x79, 0x81, 5, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
  ASSERT_EQ(Read(two, &got), 0);
  back = ot_ptr<OB_NARRAY>(&got);
  EXPECT_EQ(back->kind, OB_NARRAY_BOUNDED);
  EXPECT_EQ(back->dims, 2);
  EXPECT_EQ(std::vector<std::int32_t>(back->bounds, back->bounds + 4), std::vector<std::int32_t>(bounds, bounds + 4));
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, back, 3, 0))->value, 13u);
  ot_free_out_node(s_, &got);
  ot_free_out_node(s_, &square);

  // Items of a typed array take its type; items of an array of any keep theirs.
  ASSERT_EQ(Read({0x79, 2, 0x1D, 0, 0, 0, 0, 1, 1, 0, 7}, &got), 0);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, ot_ptr<OB_NARRAY>(&got), 0, 0))->type, OT_LONG);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, ot_ptr<OB_NARRAY>(&got), 0, 0))->value, 7u);
  ot_free_out_node(s_, &got);
  // A text among the longs cannot be read as a long: it arrives as a NULL long.
  ASSERT_EQ(Read({0x79, 2, 0x1D, 0, 0, 0, 0, 1, 6, 0, 0, 0, 2, 0, 'x', 0, 0}, &got), 0);
  const OT_DATA_NODE* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, ot_ptr<OB_NARRAY>(&got), 0, 0));
  EXPECT_EQ(item->type, OT_LONG);
  EXPECT_TRUE(ot_is_null(item));
  EXPECT_EQ(item->value, 0u);
  ot_free_out_node(s_, &got);
  ASSERT_EQ(Read({0x79, 8, 0, 0, 0, 0, 0, 2, 1, 0, 7, 6, 0, 0, 0, 1, 0, 0}, &got), 0);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, ot_ptr<OB_NARRAY>(&got), 0, 0))->type, OT_INTEGER);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, ot_ptr<OB_NARRAY>(&got), 1, 0))->type, OT_STRING);
  ot_free_out_node(s_, &got);

  // Counts that the message cannot hold, and bounds that disagree with the count, are refused.
  EXPECT_EQ(Read({0x79, 2, 0x1D, 0, 0xFF, 0xFF, 0xFF, 0xFF}, &got), DKV_E_SHORT);
  EXPECT_EQ(Read({0x79, 0x81, 5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 1, 0, 1}, &got), DKV_E_FORMAT);
  // Arrays of any nested deeper than a reader follows are refused.
  Bytes deep;
  for (int i = 0; i < 300; ++i) deep.insert(deep.end(), {0x79, 8, 0, 0, 0, 0, 0, 1});
  deep.push_back(8);
  EXPECT_EQ(Read(deep, &got), DKV_E_FORMAT);
  // An element class that neither side's name finds.
  EXPECT_EQ(Read({0x79, 0x7E, 0, 0, 0, 2, 0, 'z', 0, 0, 0, 0, 0, 1, 0, 0}, &got), DKV_E_NOCLASS);
  EXPECT_NE(connection_->GetErrorText().find(u"'z'"), std::u16string::npos);
}

TEST_F(DkvValueTest, StructuresArriveAsNewInstancesFieldByField) {
  OB_OBJECT* q = make(u"u_q");
  ASSERT_NE(q, nullptr);
  OT_DATA_NODE* f = nullptr;
  q->getFieldPtr(field(u"u_q", u"l"), &f);
  *f = {123456, 0x1D00, OT_LONG};
  OT_DATA_NODE sent{ot_word(q), 0x0D00, word(g_, u"u_q")};
  Begin();
  ASSERT_EQ(codec_->WriteValue(&sent, nullptr), 0);
  const Bytes wire = Body();
  ASSERT_GE(wire.size(), 15u);
  EXPECT_EQ(wire[0], 0x7C);
  // "u_q", the root's and the user object's fields and its own four.
  EXPECT_EQ(Bytes(wire.begin() + 13, wire.begin() + 17), (Bytes{0, 0, 0, 6}));
  OT_DATA_NODE got{};
  ASSERT_EQ(Read(wire, &got), 0);
  auto* copy = ot_ptr<OB_OBJECT>(&got);
  ASSERT_NE(copy, q);
  OT_DATA_NODE* l = nullptr;
  copy->getFieldPtr(field(u"u_q", u"l"), &l);
  EXPECT_EQ(l->value, 123456u);
  copy->destroy(1, 1);

  // The receiver's class has six fields, the message says five.
  Bytes five = wire;
  five[16] = 5;
  EXPECT_EQ(Read(five, &got), DKV_E_FIELDCOUNT);
  const std::u16string error = connection_->GetErrorText();
  EXPECT_NE(error.find(u"Found 5, expected 6"), std::u16string::npos) << std::string(error.begin(), error.end());
  q->destroy(1, 1);
}

TEST_F(DkvValueTest, ObjectReferencesGoThroughTheSessionSide) {
  OB_OBJECT* p = make(u"u_p");
  ASSERT_NE(p, nullptr);
  const OT_DATA_NODE sent{ot_word(p), 0x0D00, word(g_, u"u_p")};
  const Bytes wire = Written(sent, u"u_base");
  const Bytes head = {0x7E, 0, 0, 0, 0, 5, 0, 0, 0, 77};
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 10), head);
  ASSERT_EQ(side_.exported.size(), 1u);
  EXPECT_EQ(side_.exported[0], p);

  OT_DATA_NODE got{};
  EXPECT_EQ(Read(wire, &got), DKV_E_NOCLASS);  // no proxy could be made
  side_.proxyObject = p;
  std::uint16_t group = 0;
  ASSERT_EQ(Read(wire, &got, &group), 0);
  EXPECT_EQ(ot_ptr<OB_OBJECT>(&got), p);
  EXPECT_EQ(got.style, 0x0D00);
  ASSERT_EQ(side_.asked.size(), 2u);
  EXPECT_EQ(side_.asked[1].id, 77u);
  EXPECT_EQ(side_.asked[1].className, u"u_p");
  EXPECT_EQ(side_.asked[1].declared, u"u_base");

  // In an array of any, beside a number, the object goes as its reference
  // and comes back as the side's proxy under its own class.
  OB_NARRAY* anys = ob_narray_create_dynamic(s_, s_->lvaluePool, 0xFFFF, OT_ANY, sizeof(OT_DATA_NODE), 0x0D00, 0, 1,
                                             ob_array_item_init_callback);
  const OT_DATA_NODE number{7, 0x1D00, OT_LONG};
  ot_assign_lvalue_any(s_, static_cast<OT_DATA_NODE*>(ob_narray_item(s_, anys, 0, 1)), &number, OT_ANY);
  ot_assign_lvalue_any(s_, static_cast<OT_DATA_NODE*>(ob_narray_item(s_, anys, 1, 1)), &sent, OT_ANY);
  const Bytes mixed = Written({ot_word(anys), 0x2D00, OT_ANY});
  EXPECT_EQ(Bytes(mixed.begin(), mixed.begin() + 13), (Bytes{0x79, 8, 0x0D, 0, 0, 0, 0, 2, 2, 0, 0, 0, 7}));
  EXPECT_EQ(Bytes(mixed.begin() + 13, mixed.begin() + 23), head);
  ASSERT_EQ(side_.exported.size(), 2u);
  EXPECT_EQ(side_.exported[1], p);
  ASSERT_EQ(Read(mixed, &got), 0);
  auto* items = ot_ptr<OB_NARRAY>(&got);
  ASSERT_EQ(ob_narray_count(s_, items), 2u);
  const auto* second = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, items, 1, 0));
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, items, 0, 0))->type, OT_LONG);
  EXPECT_EQ(second->type, 0x4077);
  EXPECT_EQ(ot_ptr<OB_OBJECT>(second), p);
  EXPECT_EQ(side_.asked.back().className, u"u_p");
  ot_free_array_value(s_, items);
  ot_free_array_value(s_, anys);

  // Without an instance, and NULL.
  EXPECT_EQ(Written({0, 0x0D00, word(g_, u"u_p")}), Bytes{0x7D});
  EXPECT_EQ(Written({0, 0x0D01, word(g_, u"u_p")}), Bytes{0xFD});
  ASSERT_EQ(Read({0xFD}, &got), 0);
  EXPECT_EQ(got.style, 0x0D01);
  EXPECT_EQ(got.type, 0x4077);

  // Without a session layer no reference is sent.
  DkvValueCodec plain(s_, connection_, nullptr);
  Begin();
  plain.SetMessage(message_);
  EXPECT_LT(plain.WriteValue(&sent, nullptr), 0);
  p->destroy(1, 1);
}

TEST_F(DkvValueTest, ByReferenceArgumentsGoOutAndComeBackIntoTheCallersVariable) {
  // Client: a reference to a long variable holding 41.
  OT_DATA_NODE variable{41, 0x1D00, OT_LONG};
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &variable, 0xFFFF);
  ASSERT_NE(packet, nullptr);
  const OT_DATA_NODE argument{ot_word(packet), OT_STYLE_REFPKT, OT_LONG};
  const Bytes wire = Written(argument);
  EXPECT_EQ(wire, (Bytes{0x78, 0, 0, 0, 1, 0, 0, 0x1D, 0, 2, 0, 0, 0, 41}));
  ASSERT_EQ(codec_->References().size(), 1u);

  // Server: a reference to a local copy.
  DkvValueCodec server(s_, connection_, &side_);
  server.AcceptReferences(true);
  OT_DATA_NODE got{};
  ASSERT_EQ(Read(wire, &got, nullptr, &server), 0);
  EXPECT_TRUE(ot_is_refpkt(&got));
  ASSERT_EQ(server.References().size(), 1u);
  EXPECT_EQ(server.References()[0].value.value, 41u);
  // The method changes it; the reply sends the value back plainly.
  ot_assign_ref_long(s_, ot_ptr<void>(&got), 42, 0);
  EXPECT_EQ(server.References()[0].value.value, 42u);

  // Client: the returned value lands in the caller's variable.
  OT_DATA_NODE returned{42, 0x1D00, OT_LONG};
  codec_->AssignReturnedRef(codec_->References()[0], &returned);
  EXPECT_EQ(variable.value, 42u);
  // A returned text into a long variable goes through the any assignment.
  OT_DATA_NODE other = text(u"7");
  codec_->AssignReturnedRef(codec_->References()[0], &other);
  EXPECT_EQ(variable.type, OT_STRING);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&variable)), u"7");
  server.ReleaseReferences();
  ot_free_refpak(s_, packet);
  ot_free_out_node(s_, &variable);
}

// A text as the wire holds it: length with terminator, UTF-16 units big-endian, 0.
Bytes wire_text(const char* text) {
  const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text)) + 1;
  Bytes b = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n)};
  for (const char* c = text; *c != 0; ++c) b.insert(b.end(), {0, static_cast<std::uint8_t>(*c)});
  b.insert(b.end(), {0, 0});
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Bodies from a peer that describe no value this side can hold: each is
// refused with an error, and nothing of it is left behind (leak-checked).
TEST_F(DkvValueTest, MalformedValuesAreRefusedWithAnError) {
  codec_->AcceptReferences(true);
  const Bytes noText = wire_text("");
  struct Case {
    const char* what;
    Bytes wire;
    HRESULT code;
  } cases[] = {
      {"array of a type that cannot be sent", {0x79, 0x0F, 0, 0, 0, 0, 0, 0}, DKV_E_INTERNAL},
      {"array of an unknown simple type", {0x79, 0x30, 0, 0, 0, 0, 0, 1, 0x30}, DKV_E_INTERNAL},
      {"element style of arrays", {0x79, 2, 0x3D, 0, 0, 0, 0, 0}, DKV_E_FORMAT},
      {"element style of references", {0x79, 2, 0x1D, 0x80, 0, 0, 0, 0}, DKV_E_FORMAT},
      {"reference inside an array", cat({{0x79, 8, 0, 0, 0, 0, 0, 1, 0x78}, noText, {0x1D, 0, 2, 0, 0, 0, 1}}),
       DKV_E_INTERNAL},
      {"reference inside a reference", cat({{0x78}, noText, {0, 0x80, 0x78}, noText, {0x1D, 0, 2, 0, 0, 0, 1}}),
       DKV_E_INTERNAL},
      {"enumeration named by a structure", cat({{0x7A}, wire_text("u_q"), {0, 1}}), DKV_E_NOENUM},
      {"structure of a class that is none", cat({{0x7C}, wire_text("u_p"), {0, 0, 0, 4}}), DKV_E_NOOBJECT},
      {"array of enumerations of a structure", cat({{0x79, 0x7A}, wire_text("u_q"), noText, {5, 2, 0, 0, 0, 0}}),
       DKV_E_NOCLASS},
      {"array of structures of an enumeration",
       cat({{0x79, 0x7C}, wire_text("errorreturn"), noText, {5, 2, 0, 0, 0, 0}}), DKV_E_NOCLASS},
      {"array of objects of a structure", cat({{0x79, 0x7E}, wire_text("u_q"), noText, {0x0D, 0, 0, 0, 0, 0}}),
       DKV_E_NOCLASS},
  };
  for (const Case& c : cases) {
    OT_DATA_NODE got{};
    EXPECT_EQ(Read(c.wire, &got), c.code) << c.what;
    EXPECT_EQ(connection_->GetErrorCode(), c.code) << c.what;
    EXPECT_TRUE(codec_->References().empty()) << c.what;
  }
  // A reply carries returned references as plain values.
  codec_->AcceptReferences(false);
  OT_DATA_NODE got{};
  EXPECT_EQ(Read(cat({{0x78}, noText, {0x1D, 0, 2, 0, 0, 0, 1}}), &got), DKV_E_INTERNAL);
}

// What a peer may send in odd forms is held in records that say what they
// hold, so that every value read is written back as it arrived.
TEST_F(DkvValueTest, EveryValueReadIsWrittenBackAsItArrived) {
  codec_->AcceptReferences(true);
  const Bytes noText = wire_text("");
  struct Case {
    const char* what;
    Bytes wire;
    Bytes back;  // empty: the same bytes
  } cases[] = {
      // The variable's style word cannot make the long an array, a packet or a NULL.
      {"reference whose style says array", cat({{0x78}, noText, {0x2D, 0x81, 2, 0, 0, 0, 41}}), {2, 0, 0, 0, 41}},
      // A declared structure class does not type a number.
      {"reference to a long declared a structure", cat({{0x78}, wire_text("u_q"), {0x1D, 0, 2, 0, 0, 0, 7}}),
       {2, 0, 0, 0, 7}},
      // A typed array holds no arrays: the inner one arrives as a NULL long.
      {"array of long inside an array of long", {0x79, 2, 0x1D, 0, 0, 0, 0, 1, 0x79, 2, 0x1D, 0, 0, 0, 0, 0},
       {0x79, 2, 0x1D, 0, 0, 0, 0, 1, 0x82}},
      // A number among enumerations arrives as a NULL of the enumerated type.
      {"long among enumerations", cat({{0x79, 0x7A}, wire_text("errorreturn"), noText, {5, 2, 0, 0, 0, 1, 2, 0, 0, 0, 3}}),
       cat({{0x79, 0x7A}, wire_text("errorreturn"), noText, {5, 2, 0, 0, 0, 1, 0xFA}})},
      // An enumeration among objects arrives as a NULL object.
      {"enumeration among objects",
       cat({{0x79, 0x7E}, wire_text("u_p"), noText, {0x0D, 0, 0, 0, 0, 1, 0x7A}, wire_text("errorreturn"), {0, 1}}),
       cat({{0x79, 0x7E}, wire_text("u_p"), noText, {0x0D, 0, 0, 0, 0, 1, 0xFD}})},
      // An element style that points new items into the sender's constant pool.
      {"element style of constants", {0x79, 6, 0x11, 0, 0, 0, 0, 0}, {0x79, 6, 0x0D, 0, 0, 0, 0, 0}},
      {"integers among longs", {0x79, 2, 0x1D, 0, 0, 0, 0, 1, 1, 0xFF, 0xFF}, {0x79, 2, 0x1D, 0, 0, 0, 0, 1, 2, 0, 0, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    OT_DATA_NODE got{};
    ASSERT_EQ(Read(c.wire, &got), 0) << c.what;
    // A reference's value goes back plainly, as the reply sends it.
    const OT_DATA_NODE* value = ot_is_refpkt(&got) ? &codec_->References().back().value : &got;
    Begin();
    ASSERT_EQ(codec_->WriteValue(value, nullptr), 0) << c.what;
    EXPECT_EQ(Body(), c.back.empty() ? c.wire : c.back) << c.what;
    ot_free_out_node(s_, &got);
    codec_->ReleaseReferences();
  }
}

}  // namespace
