// A save through the save-as dialog as a user answers it: the encoding
// picked in the hook's box decides the saved file's mark and codec, which
// Python reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/control/rpctrlwnd.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/saveas/saveas_fixture.h"
#include "platform/file/filedlg.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"

namespace {

const std::u16string kNames = Def(
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=long name=qty dbname=\"qty\") "
    u"retrieve=\"select name, qty from emp\")\n");

using SaveAsDialogChoice = SaveAsReportTest;

TEST_F(SaveAsDialogChoice, TheEncodingIsTheSavedFilesMarkAndCodec) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(kNames.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  made_.push_back(r);
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, Parent(), 1, nullptr, r), nullptr);
  Fill(r, {{u"smith", 1}, {u"\u00e9t\u00e9", 2}});
  r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;  // the test definitions ask for no prompts
  // The dialog as a user answers it: an encoding picked in the hook's box,
  // a name typed without its extension. Python reads the file back: the
  // mark, then the whole text in the codec.
  const struct {
    const char16_t* encoding;
    const char* mark;
    const char* codec;
  } cases[] = {
      {u"UTF8", "\\xef\\xbb\\xbf", "utf-8"},
      {u"Unicode LE", "\\xff\\xfe", "utf-16-le"},
      {u"Unicode BE", "\\xfe\\xff", "utf-16-be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    kvp::testing::ScopedResponder answer(kvp::usr::ModalKind::CommonDialog, [&](kvp::usr::ModalKind, kvp::HWND d) {
      kvp::HWND box = kvp::usr::get_dlg_item(kvp::usr::get_capture(), 111);  // the hook's encoding box
      const kvp::LRESULT at = kvp::usr::send_message(box, kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                                     reinterpret_cast<kvp::LPARAM>(c.encoding));
      ASSERT_GE(at, 0);
      kvp::usr::send_message(box, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
      kvp::usr::set_dlg_item_text(d, kvp::kFileNameBoxId, (drive_.root() + u"saved").c_str());
      kvp::usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(kvp::IDOK, kvp::BN_CLICKED),
                             reinterpret_cast<kvp::LPARAM>(kvp::usr::get_dlg_item(d, kvp::IDOK)));
    });
    EXPECT_EQ(Save(r, u"", 3, 8), 2);  // CSV, no name: the dialog asks
    ASSERT_TRUE(Exists("saved.csv"));
    const std::string command = std::string("/usr/bin/python3 -c \"import sys; b=open(sys.argv[1],'rb').read(); m=b'") +
                                c.mark + "'; t=b[len(m):].decode('" + c.codec +
                                "') if b.startswith(m) else ''; "
                                "sys.exit(0 if 'smith' in t and '\\u00e9t\\u00e9' in t else 1)\" '" +
                                drive_.host() + "/saved.csv'";
    EXPECT_EQ(std::system(command.c_str()), 0) << Read("saved.csv");
    std::remove((drive_.host() + "/saved.csv").c_str());
  }
}

}  // namespace
