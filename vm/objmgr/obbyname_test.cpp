// Instances made by class name through the routine-call door as the shipped
// library answers it: the system classes in any case, and nothing for a name
// no class has.
#include <string>

#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obfield.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobject.h"
#include "vm/typedef/td_testing.h"

namespace {

constexpr std::uint16_t kRuntimeError = 0x4114, kKvxRuntimeError = 0x4118, kOleRuntimeError = 0x411A,
                        kErrorObject = 0x4119;

class ByName : public tdtest::SystemGroupTest {};

TEST_F(ByName, TheDoorMakesSystemClassesByNameInAnyCase) {
  for (const char16_t* name : {u"runtimeerror", u"RuntimeError", u"RUNTIMEERROR"}) {
    void* instance = nullptr;
    ASSERT_EQ(rt_create_obinst(s_, name, &instance), 1);
    ASSERT_NE(instance, nullptr);
    std::uint16_t gid = 0, cw = 0;
    ASSERT_TRUE(kvvm::ob::call_instance_class(s_, instance, &gid, &cw));
    EXPECT_EQ(gid, s_->systemGroupId);
    EXPECT_EQ(cw, kRuntimeError);
    kvvm::ob::call_drop_reference(s_, instance);
  }
}

TEST_F(ByName, ANameNoClassHasMakesNothing) {
  void* instance = reinterpret_cast<void*>(1);
  EXPECT_EQ(rt_create_obinst(s_, u"no_such_class_here", &instance), 0);
  EXPECT_EQ(instance, nullptr);
  std::uint16_t gid = 7;
  EXPECT_EQ(ob_find_class_by_name(s_, u"no_such_class_here", &gid), OB_NO_CLASS);
  EXPECT_EQ(gid, OB_NO_GROUP);
}

// The run time fills the fields of exceptions and of the Error object by
// number: the numbers are the ones the classes declare by name.
TEST_F(ByName, TheRunTimesErrorFieldNumbersAreTheDeclaredOnes) {
  const struct {
    std::uint16_t classWord;
    const char16_t* name;
    std::uint16_t number;
  } cases[] = {
      {kRuntimeError, u"text", RT_EXC_TEXT},
      {kRuntimeError, u"objectname", RT_EXC_OBJECTNAME},
      {kRuntimeError, u"class", RT_EXC_CLASS},
      {kRuntimeError, u"routinename", RT_EXC_ROUTINENAME},
      {kRuntimeError, u"line", RT_EXC_LINE},
      {kRuntimeError, u"number", RT_EXC_NUMBER},
      {kKvxRuntimeError, u"dllname", RT_EXC_DLLNAME},
      {kOleRuntimeError, u"number", RT_EXC_NUMBER},
      {kOleRuntimeError, u"source", kvvm::ole::kOleErrSource},
      {kOleRuntimeError, u"description", kvvm::ole::kOleErrDescription},
      {kOleRuntimeError, u"helpfile", kvvm::ole::kOleErrHelpFile},
      {kOleRuntimeError, u"helpcontext", kvvm::ole::kOleErrHelpContext},
      {kErrorObject, u"number", RT_ERROBJ_NUMBER},
      {kErrorObject, u"text", RT_ERROBJ_TEXT},
      {kErrorObject, u"windowmenu", RT_ERROBJ_WINDOWMENU},
      {kErrorObject, u"object", RT_ERROBJ_OBJECT},
      {kErrorObject, u"objectevent", RT_ERROBJ_OBJECTEVENT},
      {kErrorObject, u"line", RT_ERROBJ_LINE},
  };
  for (const auto& c : cases) {
    OB_GROUP_DATA* g = system();
    std::uint16_t cw = c.classWord, type = 0, flags = 0;
    std::int32_t isArray = 0, status = 0;
    const std::uint16_t field = ob_type_field_ref(s_, &g, &cw, c.name, nullptr, 0, &type, &isArray, &flags, &status);
    EXPECT_EQ(field, c.number) << "class " << c.classWord << " field " << c.number;
  }
}

}  // namespace
