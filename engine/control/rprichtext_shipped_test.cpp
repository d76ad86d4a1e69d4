// The shipped engine library finds the rich-text control's library through
// the library loader, whose file is not named as the library is: a report's
// rich-text column edits in the control's own window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/print/testing/shipped_engine.h"
#include "platform/user/user.h"

namespace {

TEST(ShippedRichText, ARichTextColumnEditsInTheControlsWindow) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  RPInstance* r = engine.Report(
      u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\ndetail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=a richedit.limit=0)\n");
  ASSERT_NE(r, nullptr);
  const kvp::HWND parent = ShippedEngine::Owner(u"kvrichtextowner");
  const auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);
  std::vector<std::u16string> classes;
  kvp::usr::enum_child_windows(window, [&](kvp::HWND child) {
    classes.push_back(kvp::usr::get_class_name(child));
    return true;
  });
  std::string seen;
  for (const std::u16string& c : classes) seen += std::string(c.begin(), c.end()) + " ";
  // The control's class, not the engine's stand-in of the same name in
  // other letters.
  EXPECT_NE(std::find(classes.begin(), classes.end(), u"KVRICHTEXT"), classes.end()) << seen;
  kvp::usr::destroy_window(parent);
}

}  // namespace
