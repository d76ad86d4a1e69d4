// The Find and Replace dialogs, run modally from the control's messages and
// answered by a scripted responder.
#include <functional>
#include <memory>

#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"
#include "richtext/rtctest.h"

using namespace rtctest;

namespace {

// The tests send these numbers straight to the control, so they have to equal the values it
// handles.
enum : std::uint32_t {
  RTCM_FIND = 3123, RTCM_FINDNEXT = 3124, RTCM_FINDPREVIOUS = 3125, RTCM_REPLACE = 3126, RTCM_GETSELSTART = 3129,
  RTCM_SETSELSTART = 3130, RTCM_GETSELLENGTH = 3131, RTCM_SETSELLENGTH = 3132,
};

// The notification goes directly to the dialog, not through the button, so a disabled button does
// not stop it. A test that cares about the disabled state has to ask enabled() itself.
void click(HWND d, std::int32_t id) {
  usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::BN_CLICKED),
                    reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, id)));
}
// Types a text into an edit as the user does: the dialog hears EN_CHANGE.
void type(HWND d, std::int32_t id, const char16_t* text) {
  // The text is set before the notification, so a handler that reads the edit on EN_CHANGE finds
  // the new text.
  usr::set_dlg_item_text(d, id, text);
  usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::EN_CHANGE),
                    reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, id)));
}
bool enabled(HWND d, std::int32_t id) { return usr::is_window_enabled(usr::get_dlg_item(d, id)); }
void choose_direction(HWND d, const char16_t* text) {
  // A start index of -1 makes the combo box search its whole list from the first item.
  const auto at = usr::send_dlg_item_message(d, 2002, kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                             reinterpret_cast<kvp::LPARAM>(text));
  // CB_SETCURSEL raises no CBN_SELCHANGE, so the dialog gets no notice of the choice from here.
  usr::send_dlg_item_message(d, 2002, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
}

class Find : public RichText {
 protected:
  // Has to be called before the message that opens the dialog, since that send returns only once
  // the modal dialog has closed. The old responder is destroyed first; assigning alone would build
  // the new one while the old was still alive.
  void Script(std::function<void(HWND)> step) {
    responder_.reset();
    responder_ = std::make_unique<kvp::testing::ScopedResponder>(usr::ModalKind::Dialog,
                                                                 [step](usr::ModalKind, HWND d) { step(d); });
  }
  // Returns start and length, not start and end: "Cat" at 4 to 6 gives {4, 3}.
  std::pair<std::int32_t, std::int32_t> selection(HWND w) {
    return {static_cast<std::int32_t>(usr::send_message(w, RTCM_GETSELSTART, 0, 0)),
            static_cast<std::int32_t>(usr::send_message(w, RTCM_GETSELLENGTH, 0, 0))};
  }
  void TearDown() override {
    // The stored step may hold references to locals of a finished test, so it is dropped before
    // the base class tears down.
    responder_.reset();
    RichText::TearDown();
  }
  std::unique_ptr<kvp::testing::ScopedResponder> responder_;
};

TEST_F(Find, TheFindDialogKeepsItsSettingsForTheNextSearches) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"cat Cat cat concat");
  select(w, 0, 0);
  std::vector<std::u16string> directions;
  bool emptyDisables = false, textEnables = false;
  Script([&](HWND d) {
    for (int k = 0; k < 3; ++k) {
      char16_t item[32] = {};
      usr::send_dlg_item_message(d, 2002, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(k), reinterpret_cast<kvp::LPARAM>(item));
      directions.emplace_back(item);
    }
    // Read before type() below, while the search text is still empty.
    emptyDisables = !enabled(d, kvp::IDOK);
    type(d, 2001, u"Cat");
    textEnables = enabled(d, kvp::IDOK);
    usr::check_dlg_button(d, 2003, kvp::BST_CHECKED);  // match case
    click(d, kvp::IDOK);
  });
  EXPECT_EQ(usr::send_message(w, RTCM_FIND, 0, 0), 0);
  EXPECT_EQ(directions, (std::vector<std::u16string>{u"Down", u"Up", u"All"}));
  EXPECT_TRUE(emptyDisables);
  EXPECT_TRUE(textEnables);
  // Without match case the search from 0 would stop at the "cat" at 0.
  EXPECT_EQ(selection(w), (std::pair<std::int32_t, std::int32_t>{4, 3}));  // "Cat", with case

  // the next searches keep the text and the case
  select(w, 0, 0);
  usr::send_message(w, RTCM_FINDNEXT, 0, 0);
  EXPECT_EQ(selection(w), (std::pair<std::int32_t, std::int32_t>{4, 3}));
  // 18 is the end of the text. Going back from there, a search ignoring case would stop at 15,
  // inside "concat"; keeping case passes 15 and 8 and reaches 4.
  select(w, 18, 0);
  usr::send_message(w, RTCM_FINDPREVIOUS, 0, 0);
  EXPECT_EQ(selection(w), (std::pair<std::int32_t, std::int32_t>{4, 3}));

  // a second dialog shows them; Cancel there searches nothing
  std::u16string shown;
  bool caseChecked = false;
  Script([&](HWND d) {
    shown = usr::get_dlg_item_text(d, 2001);
    caseChecked = usr::is_dlg_button_checked(d, 2003) == kvp::BST_CHECKED;
    click(d, kvp::IDCANCEL);
  });
  select(w, 0, 0);
  usr::send_message(w, RTCM_FIND, 0, 0);
  EXPECT_EQ(shown, u"Cat");
  EXPECT_TRUE(caseChecked);
  // A search from 0 would have moved the selection to {4, 3}.
  EXPECT_EQ(selection(w), (std::pair<std::int32_t, std::int32_t>{0, 0}));
}

TEST_F(Find, ReplaceTakesOnlyTheExactSelectionAndMovesOn) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"Cat cat");
  select(w, 0, 3);  // "Cat"
  bool buttonsOff = false;
  Script([&](HWND d) {
    buttonsOff = !enabled(d, 2007) && !enabled(d, 2008) && !enabled(d, 2009);
    type(d, 2001, u"cat");
    type(d, 2005, u"dog");
    choose_direction(d, u"Down");
    click(d, 2008);  // the selection differs in case: not replaced, the next one is found
    click(d, 2008);  // now it is the text: replaced
    click(d, kvp::IDCANCEL);
  });
  usr::send_message(w, RTCM_REPLACE, 0, 0);
  EXPECT_TRUE(buttonsOff);
  // Had the first click replaced "Cat" as well, the text would be "dog dog".
  EXPECT_EQ(text(w), u"Cat dog");
}

TEST_F(Find, ReplaceAllUpwardsTakesEveryOccurrenceBeforeTheCaret) {
  struct Case {
    const char16_t* with;
    const char16_t* result;
  } cases[] = {
      {u"dog", u"dog dog dog concat"},
      {u"a cat", u"a cat a cat a cat concat"},  // the replacement holds the text it replaces
  };
  for (const Case& c : cases) {
    // Each case gets a fresh control, so the replacements of one do not reach the next.
    HWND w = make();
    ASSERT_TRUE(w);
    put(w, u"cat Cat cat concat");
    // The caret stands just before "concat". The matches at 0, 4 and 8 lie before it and are
    // replaced, "Cat" too as case is not matched; the one at 15 lies after it and stays.
    select(w, 12, 0);
    Script([&](HWND d) {
      type(d, 2001, u"cat");
      type(d, 2005, c.with);
      choose_direction(d, u"Up");
      click(d, 2009);
      click(d, kvp::IDCANCEL);
    });
    usr::send_message(w, RTCM_REPLACE, 0, 0);
    EXPECT_EQ(text(w), c.result);
  }
}

}  // namespace
