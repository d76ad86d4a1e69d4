// The extension session over the system type group of the catalogue, its
// classes bound to the dispatch table: the texts of dates, times and
// date-times come from the script's own "string" function, and result sets
// of extensions live in "ResultSet" objects.
#include <gtest/gtest.h>

#include <string>

#include "base/datetime/shtime.h"
#include "vm/ext/kvsession.h"
#include "vm/ext/testing/kvni_resultset.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obobject.h"
#include "vm/typedef/td_testing.h"

namespace {

using kvvm::ext::CKV_Session;

class ShippedSession : public tdtest::SystemGroupTest {};

TEST_F(ShippedSession, DateTextsComeFromTheStringFunction) {
  CKV_Session* session = kvext_session_of(s_);
  ASSERT_NE(session, nullptr);
  SHTime* date = session->NewDate();
  ASSERT_NE(date, nullptr);
  ASSERT_EQ(session->SetDate(date, 2024, 2, 29), 0);
  date->hour = SHTIME_NO_TIME;
  const char16_t* text = session->DateToString(date);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"2/29/24");  // the function's text of a date with no format
  session->ReleaseDateString(text);
  SHTime* time = session->NewTime();
  ASSERT_EQ(session->SetTime(time, 12, 30, 15.25), 0);
  time->year = SHTIME_NO_DATE;
  const char16_t* t = session->TimeToString(time);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(std::u16string(t).find(u"12:30:15"), std::u16string::npos)
      << std::string(t, t + std::char_traits<char16_t>::length(t));
  session->ReleaseTimeString(t);
  kvext_end_session(s_);
}

// A native set made into a "ResultSet" object is read back through an
// accessor; destroying the object lets go of the set.
TEST_F(ShippedSession, ResultSetObjectsHoldTheNativeSetUntilDestroyed) {
  CKV_Session* session = kvext_session_of(s_);
  ASSERT_NE(session, nullptr);
  kvnitest::TableSet native;
  native.columns = {{u"total", 2, 4}};
  native.rows = {{kvnitest::Item::of(std::int32_t{17})}, {std::nullopt}};
  EXPECT_EQ(session->CreateResultSetObject(nullptr), nullptr);
  KVObject object = session->CreateResultSetObject(&native);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(std::u16string(session->GetClassName(ob_get_obinst_class_ref(object))), u"resultset");
  EXPECT_GT(native.refs, 0u);

  auto* accessor = static_cast<IKV_ResultSetAccessor*>(session->GetResultSetAccessor(object));
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(accessor->GetRowCount(), 2);
  kvnitest::Recorder total(2);
  ASSERT_EQ(accessor->GetItemData(1, 1, &total), 1);
  EXPECT_EQ(total.item.bytes, kvnitest::Item::of(std::int32_t{17}).bytes);
  EXPECT_EQ(session->ReleaseResultSetAccessor(accessor), 0);
  EXPECT_EQ(session->ReleaseResultSetAccessor(nullptr), -4);

  object->destroy(0, 1);
  EXPECT_EQ(native.refs, 0u);
  kvext_end_session(s_);
}

}  // namespace
