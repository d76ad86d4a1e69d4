// The built-ins of OLEObject as compiled code reaches them through the
// dispatch table of the system classes: connecting, late-bound calls, the
// native pointer, objects crossing as interfaces, and failed calls raising
// OLERuntimeError with what the server said.
#include "vm/ole/auto/kvoleauto_testing.h"
#include "vm/builtins/services/fntxn.h"
#include "vm/ole/auto/kvoleado.h"
#include "vm/ole/auto/testing/fake_recordset.h"
#include "vm/sysfunc/fnformat.h"
#include "vm/objmgr/obobjloc.h"

namespace {

using namespace oleautotest;

class OleObjectScript : public OleAuto {
 protected:
  void SetUp() override {
    OleAuto::SetUp();
    // Exception objects are made by class name: the system group's classes.
    calls_ = kvvm::rt::call_seams();
    calls_.global_class = [](ob_this* s, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
      const kvvm::td::ClassRow* row = kvvm::td::find_class(std::u16string_view(name));
      if (!row) return false;
      *g = s->systemGroupId;
      *cw = row->word;
      return true;
    };
    oldCalls_ = kvvm::rt::install_call_seams(&calls_);
  }
  void TearDown() override {
    kvvm::rt::install_call_seams(oldCalls_);
    OleAuto::TearDown();
  }
  OB_OBJECT* make() {
    OB_OBJECT* o = new_ole_object(s_);
    EXPECT_NE(o, nullptr) << ::testing::PrintToString(tdtest::errors());
    return o;
  }
  kvvm::rt::CallSeams calls_{};
  const kvvm::rt::CallSeams* oldCalls_ = nullptr;
  // A call of a built-in of the object by name, as compiled code makes it:
  // through the dispatch table's entry of the method. The result record, or
  // a record of type OT_NO_TYPE when the class has no such built-in or the
  // handler failed.
  OT_DATA_NODE call(OB_OBJECT* o, const char16_t* name, std::vector<OT_DATA_NODE> args,
                    std::uint16_t word = 0x4092) {
    using namespace kvvm::td;
    OB_NATIVE_HANDLER handler = nullptr;
    if (const ClassRow* row = find_class(word)) {
      for (const MethodRow& m : row->methods) {
        if (m.name != name || m.args.size() != args.size()) continue;
        for (std::uint32_t c = 0; c < kDispatchClassCount && !handler; ++c) {
          if (kDispatchClasses[c].classId != word) continue;
          for (std::uint32_t i = kDispatchClasses[c].first; i < kDispatchClasses[c].end; ++i)
            if (kDispatchEntries[i].methodId == m.id) handler = kDispatchEntries[i].handler;
        }
      }
    }
    if (!handler) return {0, 0, OT_NO_TYPE};
    s_->currentInstance = o;
    ot_set_arglist(s_, args.empty() ? nullptr : args.data(), nullptr);
    slot_ = OT_EXPR_SLOT{};
    slot_.node = {0, 0x1D01, OT_ANY};
    s_->returnRecord = &slot_;
    const std::int32_t done = handler(s_, static_cast<std::uint32_t>(args.size()));
    s_->currentInstance = nullptr;
    return done ? slot_.node : OT_DATA_NODE{0, 0, OT_NO_TYPE};
  }
  // An array of any holding the values.
  OT_DATA_NODE any_array(std::vector<OT_DATA_NODE> items) {
    const std::int32_t bounds[] = {1, static_cast<std::int32_t>(items.size())};
    void* a = ot_array_create_bounded(s_, static_cast<std::uint32_t>(items.size()), ot_class_hndl(0xFFFF, OT_ANY), 0,
                                      1, bounds);
    for (std::uint32_t i = 0; i < items.size(); ++i) *ot_array_index(s_, a, i) = items[i];
    return {ot_word(a), std::uint16_t{0x2C00}, OT_ANY};
  }
  static OT_DATA_NODE uint(std::uint16_t v) { return {v, OT_STORE_SHORT, OT_UINT}; }
  // A field as the run time numbers an exception's fields.
  OT_DATA_NODE field(OB_OBJECT* o, std::uint16_t index) {
    OT_DATA_NODE v{};
    kvvm::rt::call_seams().get_field(s_, o, index, &v);
    return v;
  }
  std::u16string text_field(OB_OBJECT* o, std::uint16_t index) {
    const OT_DATA_NODE v = field(o, index);
    return v.type == OT_STRING && v.value && !ot_is_null(&v) ? std::u16string(ot_ptr<const char16_t>(&v)) : u"";
  }
};

// The text of an OLEObject's value property, for hosts that show an object.
TEST_F(OleObjectScript, TheValueTextIsTheValuePropertysText) {
  OB_OBJECT* o = make();
  ASSERT_NE(o, nullptr);
  char16_t* text_out = nullptr;
  EXPECT_EQ(KVOLE_GetValueText(s_, o, &text_out), E_FAIL) << "no server";
  ASSERT_EQ(static_cast<std::int16_t>(call(o, u"connecttonewobject", {text(u"KvTest.Auto")}).value), 0);
  ASSERT_NE(call(o, u"__set_attribute", {text(u"Value"), text(u"shown")}).type, OT_NO_TYPE);
  ASSERT_EQ(KVOLE_GetValueText(s_, o, &text_out), S_OK);
  ASSERT_NE(text_out, nullptr);
  EXPECT_EQ(std::u16string(text_out), u"shown");
  EXPECT_NE(log().find("Invoke 0 2 0 2048"), std::string::npos) << log();
  ob_free_memory(s_, text_out);
  // String of the object, as a script formats it, is the same text.
  OT_DATA_NODE value{ot_word(o), OT_STORE_POINTER, kvvm::ole::kOleObjectClass};
  ot_set_arglist(s_, &value, nullptr);
  ASSERT_EQ(fnString(s_, 1), 1);
  EXPECT_EQ(result_text(), u"shown");
  EXPECT_EQ(KVOLE_GetValueText(s_, nullptr, &text_out), E_FAIL);
  EXPECT_EQ(text_out, nullptr);
  EXPECT_EQ(call(o, u"disconnectobject", {}).value, 0u);
  ob_destroy_obinst(s_, o);
}

TEST_F(OleObjectScript, AnOleObjectConnectsCallsAndDisconnects) {
  OB_OBJECT* o = make();
  ASSERT_NE(o, nullptr);
  ASSERT_NE(dispatcher_of(s_, o), nullptr) << "its create routine made the dispatcher";
  EXPECT_EQ(static_cast<std::int16_t>(call(o, u"connecttonewobject", {text(u"No.Such.Class")}).value), -2);
  EXPECT_EQ(call(o, u"isalive", {}).value, 0u);
  ASSERT_EQ(static_cast<std::int16_t>(call(o, u"connecttonewobject", {text(u"KvTest.Auto")}).value), 0);
  EXPECT_EQ(call(o, u"isalive", {}).value, 1u);

  OT_DATA_NODE sum = call(o, u"__invoke_method", {text(u"Add"), uint(2), any_array({lng(40), lng(2)})});
  EXPECT_EQ(ot_get_long_value(s_, &sum), 42);
  ASSERT_NE(call(o, u"__set_attribute", {text(u"Value"), text(u"v1")}).type, OT_NO_TYPE);
  OT_DATA_NODE v = call(o, u"__get_attribute", {text(u"Value")});
  ASSERT_EQ(v.type, OT_STRING);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&v)), u"v1");

  // The native pointer goes to the script as a number that holds a reference.
  OT_DATA_NODE pointer{0, OT_STORE_LONG, OT_ULONG};
  OB_REFPKT* p = ot_build_simple_refpak(s_, &pointer, 0xFFFF);
  OT_DATA_NODE byRef{ot_word(p), OT_STYLE_REFPKT, OT_ULONG};
  EXPECT_EQ(call(o, u"getautomationnativepointer", {byRef}).value, 0u);
  EXPECT_NE(pointer.value, 0u);
  EXPECT_NE(com::pointer_of(static_cast<std::uint32_t>(pointer.value)), nullptr);
  EXPECT_EQ(call(o, u"releaseautomationnativepointer", {byRef}).value, 0u);
  EXPECT_EQ(pointer.value, 0u);
  ot_free_refpak(s_, p);

  EXPECT_EQ(KVROI_GetActiveObjectCount(), 1);
  EXPECT_EQ(call(o, u"disconnectobject", {}).value, 0u);
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 0);
  EXPECT_EQ(call(o, u"isalive", {}).value, 0u);
  EXPECT_EQ(call(o, u"setcomplete", {}).type, OT_NO_TYPE) << "a function of OLETxnObject only";
  EXPECT_EQ(static_cast<std::int16_t>(call(o, u"setcomplete", {}, 0x412A).value), -1) << "never connected";
  ob_destroy_obinst(s_, o);
}

// The transaction service's createinstance under the platform's server
// opens the named automation object through the OLEObject's dispatcher.
TEST_F(OleObjectScript, TheTransactionServiceOpensItsComponentThroughTheDispatcher) {
  const kvvm::services::TxnSeams& txn = kvvm::services::txn_seams();
  OB_OBJECT* o = static_cast<OB_OBJECT*>(txn.create_ole_object(s_));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(txn.open_automation(s_, o, u"No.Such.Class"), -1);
  EXPECT_EQ(call(o, u"isalive", {}).value, 0u);
  ASSERT_EQ(txn.open_automation(s_, o, u"KvTest.Auto"), 0);
  OT_DATA_NODE sum = call(o, u"__invoke_method", {text(u"Add"), uint(2), any_array({lng(40), lng(2)})});
  EXPECT_EQ(ot_get_long_value(s_, &sum), 42);
  EXPECT_EQ(call(o, u"disconnectobject", {}).value, 0u);
  txn.destroy_object(s_, o);
}

TEST_F(OleObjectScript, AFailedCallRaisesOleRuntimeErrorWithTheServersException) {
  OB_OBJECT* o = make();
  ASSERT_EQ(static_cast<std::int16_t>(call(o, u"connecttonewobject", {text(u"KvTest.Auto")}).value), 0);
  {
    void* probe = nullptr;
    EXPECT_TRUE(rt_create_obinst(s_, u"OLERuntimeError", &probe)) << "the class is made by name";
  }
  EXPECT_EQ(call(o, u"__invoke_method", {text(u"Fail"), uint(1), any_array({text(u"it broke")})}).type, OT_NO_TYPE);
  void* exc = kvvm::rt::run_context(s_).pendingException;
  ASSERT_NE(exc, nullptr);
  auto* e = static_cast<OB_OBJECT*>(exc);
  EXPECT_EQ(ob_get_obinst_system_class(s_, e), kOleRuntimeErrorClass);
  EXPECT_EQ(text_field(e, kOleErrSource), u"KvTest.Auto");
  EXPECT_EQ(text_field(e, kOleErrDescription), u"it broke");
  EXPECT_EQ(text_field(e, kOleErrHelpFile), u"kvtestauto.hlp");
  EXPECT_EQ(field(e, kOleErrHelpContext).value, 42u);
  kvvm::rt::run_context(s_).pendingException = nullptr;
  // A name the server does not know.
  call(o, u"__get_attribute", {text(u"Nothing")});
  exc = kvvm::rt::run_context(s_).pendingException;
  ASSERT_NE(exc, nullptr);
  EXPECT_EQ(ob_get_obinst_system_class(s_, static_cast<OB_OBJECT*>(exc)), kOleRuntimeErrorClass);
  kvvm::rt::run_context(s_).pendingException = nullptr;
  ob_destroy_obinst(s_, o);
}

TEST_F(OleObjectScript, ObjectsCrossAsTheirServersInterfaces) {
  OB_OBJECT* o = make();
  ASSERT_EQ(static_cast<std::int16_t>(call(o, u"connecttonewobject", {text(u"KvTest.Auto")}).value), 0);
  IDispatch* server = dispatch_of_object(s_, o);
  ASSERT_NE(server, nullptr);
  // Out: the object's IDispatch; a null object reference as a null one.
  OT_DATA_NODE obj{ot_word(o), OT_STORE_POINTER, kOleObjectClass};
  Variant v{};
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &obj, &v, nullptr), 0);
  ASSERT_EQ(v.vt, VT_DISPATCH);
  EXPECT_EQ(v.pdispVal, server);
  OT_DATA_NODE none{0, std::uint16_t{0x0C01}, kOleObjectClass};
  Variant nv{};
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &none, &nv, nullptr), 0);
  EXPECT_EQ(nv.vt, VT_DISPATCH);
  EXPECT_EQ(nv.pdispVal, nullptr);
  // In: a new OLEObject attached to the interface.
  OT_DATA_NODE in{};
  ASSERT_EQ(KVOLE_VariantToObData(s_, &v, &in, 0), 0);
  ASSERT_EQ(in.type, kOleObjectClass);
  auto* made = reinterpret_cast<OB_OBJECT*>(in.value);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, o);
  EXPECT_EQ(dispatch_of_object(s_, made), server);
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 2) << "each connected object counts";
  com::variant_clear(&v);
  // SetAutomationPointer takes over another object's server.
  OB_OBJECT* third = make();
  EXPECT_EQ(call(third, u"setautomationpointer", {obj}).value, 0u);
  EXPECT_EQ(dispatch_of_object(s_, third), server);
  OT_DATA_NODE notObject = lng(3);
  EXPECT_EQ(static_cast<std::int16_t>(call(third, u"setautomationpointer", {notObject}).value), -1);
  ob_destroy_obinst(s_, third);
  ob_destroy_obinst(s_, made);
  ob_destroy_obinst(s_, o);
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 0) << "destroyed objects let their servers go";
}


// adoresultset: a result set over the recordset an OLEObject automates,
// the recordset back into another OLEObject, a result set copied into a new
// recordset; and a result set passed to an automation call.
TEST_F(OleObjectScript, AnAdoResultSetTakesItsRecordsetFromAndGivesItToOleObjects) {
  constexpr std::uint16_t kAdo = 0x412B;
  OB_OBJECT_LOCAL* ado = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, static_cast<OB_GROUP_DATA*>(s_->systemGroup), kAdo, nullptr, &ado), 0);
  kvvm::ole::testing::FakeRecordset recordset;
  recordset.columns = {{u"Name", 202, 20}};
  Variant ann{};
  ann.vt = VT_BSTR;
  ann.bstrVal = kvp::ole::sys_alloc_string(u"Ann");
  recordset.add_row({ann});
  IDispatch* d = recordset.dispatch();
  OB_OBJECT* from = make();
  ASSERT_EQ(KVADO_AttachToOleObject(s_, from, d), 0);
  d->Release();
  auto object = [](OB_OBJECT* o) { return OT_DATA_NODE{ot_word(o), OT_STORE_POINTER, kOleObjectClass}; };
  auto result = [](const OT_DATA_NODE& n) { return static_cast<std::int16_t>(n.value); };

  const OT_DATA_NODE none{0, std::uint16_t{0x0C01}, kOleObjectClass};
  EXPECT_EQ(result(call(ado, u"setrecordset", {none}, kAdo)), -1);
  EXPECT_EQ(ob_get_ptr_field(s_, ado, 1), nullptr) << "a null object leaves the result set as it was";
  EXPECT_EQ(result(call(ado, u"setrecordset", {object(from)}, kAdo)), 1);
  auto* set = static_cast<IKV_ResultSet*>(ob_get_ptr_field(s_, ado, 1));
  ASSERT_NE(set, nullptr);
  std::int32_t rows = 0;
  EXPECT_EQ(set->GetRowCount(&rows), S_OK);
  EXPECT_EQ(rows, 1);

  OB_OBJECT* to = make();
  EXPECT_EQ(result(call(ado, u"getrecordset", {object(to)}, kAdo)), 1);
  EXPECT_EQ(dispatch_of_object(s_, to), dispatch_of_object(s_, from)) << "the same recordset";

  // A result set passed to an automation call is its recordset.
  OT_DATA_NODE value{ot_word(ado), OT_STORE_POINTER, kAdoResultSetClass};
  Variant v{};
  ASSERT_EQ(KVOLE_ObDataToVariant(s_, &value, &v, nullptr), 0);
  EXPECT_EQ(v.vt, VT_DISPATCH);
  EXPECT_EQ(v.pdispVal, dispatch_of_object(s_, from));
  com::variant_clear(&v);

  // setresultset copies the other result set into a recordset of the data
  // factory; without one the copy fails, but the new result set is kept.
  OB_OBJECT_LOCAL* copy = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, static_cast<OB_GROUP_DATA*>(s_->systemGroup), kAdo, nullptr, &copy), 0);
  const OT_DATA_NODE source{ot_word(ado), OT_STORE_POINTER, kAdoResultSetClass};
  EXPECT_EQ(result(call(copy, u"setresultset", {source}, kAdo)), -1);
  EXPECT_NE(ob_get_ptr_field(s_, copy, 1), nullptr);
  {
    kvvm::ole::testing::FakeDataSpace rds;
    EXPECT_EQ(result(call(copy, u"setresultset", {source}, kAdo)), 1);
    ASSERT_NE(rds.made, nullptr);
    ASSERT_EQ(rds.made->rows.size(), 1u);
    EXPECT_EQ(std::u16string(rds.made->rows[0][0].bstrVal), u"Ann");
    ob_destroy_obinst(s_, copy);
  }
  ob_destroy_obinst(s_, to);
  ob_destroy_obinst(s_, from);
  ob_destroy_obinst(s_, ado);
}

}  // namespace
