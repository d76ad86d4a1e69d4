/*
 * Sets up a gtest fixture that hosts one list view in a visible parent window and writes down each
 * WM_NOTIFY the parent receives. SetUp registers the window classes and installs the recording
 * handler, and a test then calls make before any helper that sends messages, since those go to
 * list_. The handler adds to notes_ and takes its answer from refuse_, so a test fills refuse_
 * first, acts, and then reads notes_ or count.
 */
#pragma once
// A list view in a parent window that records its notifications and can
// refuse chosen ones; helpers for items, rectangles and scroll positions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/controls/listview/header.h"
#include "base/controls/listview/listview.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/scroll.h"
#include "platform/user/testing/testing.h"

namespace lvtest {

inline std::u16string number(std::int32_t n) {
  std::u16string out;
  for (char c : std::to_string(n)) out.push_back(static_cast<char16_t>(c));
  return out;
}

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

// A field that the notification does not carry keeps its start value: item -1, both states 0 and
// an empty text.
struct Note {
  std::uint32_t code;
  std::int32_t item;
  std::uint32_t newState, oldState;
  std::u16string text;
};

// Packs a point as mouse messages carry it, x in the low word and y in the high word. The 16-bit
// casts stop a negative x from spilling into y: at(-1, 2) gives 0x0002FFFF.
inline kvp::LPARAM at(std::int32_t x, std::int32_t y) {
  return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                                  static_cast<std::uint16_t>(x));
}

class ListViewTest : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    if (!usr::get_class_info(nullptr, u"KVHeader32_100", &wc)) {
      ASSERT_EQ(KVHeader_Register(nullptr), 1);
    }
    // Registering a class name twice would fail, so a class that an earlier test left registered
    // is used as it is.
    if (!usr::get_class_info(nullptr, u"KVListView32_100", &wc)) {
      ASSERT_EQ(KVListView_Register(nullptr), 1);
    }
    kvp::testing::register_test_class(u"ListParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"ListParent", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 500, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                     kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_NOTIFY) return std::nullopt;
      const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
      Note n{h->code, -1, 0, 0, {}};
      const auto c = static_cast<std::int32_t>(h->code);
      // The code is unsigned in the header, so it is compared as a signed number. From -100 down
      // to -111 the record is read as NmListView.
      if (c <= -100 && c >= -111) {
        const auto* nm = reinterpret_cast<const kvp::NmListView*>(lp);
        n.item = nm->iItem;
        n.newState = nm->uNewState;
        n.oldState = nm->uOldState;
      }
      if (h->code == kvp::LVN_GETDISPINFOW) {
        auto* info = reinterpret_cast<kvp::NmLvDispInfo*>(lp);
        const std::u16string text = u"row " + number(info->item.iItem);
        std::copy(text.begin(), text.end() + 1, info->item.pszText);
      }
      if (h->code == LVN_BEGINLABELEDITW || h->code == LVN_ENDLABELEDITW) {
        const auto* info = reinterpret_cast<const kvp::NmLvDispInfo*>(lp);
        n.item = info->item.iItem;
        // A null text, as a cancelled edit reports it, leaves the note's text empty.
        if (info->item.pszText) n.text = info->item.pszText;
      }
      // Noted before the answer is looked up, so refused notifications count too.
      notes_.push_back(n);
      const auto refuse = refuse_.find(h->code);
      return refuse != refuse_.end() ? refuse->second : 0;
    });
  }
  void TearDown() override {
    // The list goes with its parent, and its last notifications still reach the handler, which
    // writes to this fixture's notes_. The windows must therefore go while the fixture is alive.
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  // Each call points list_ at the new window; a list made earlier is no longer reached by the
  // helpers.
  kvp::HWND make(std::uint32_t style, std::int32_t w = 300, std::int32_t h = 200) {
    list_ = usr::create_window(0, u"KVListView32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | style, 0, 0, w, h,
                               parent_, reinterpret_cast<kvp::HMENU>(9), nullptr, nullptr);
    return list_;
  }
  kvp::LRESULT send(std::uint32_t m, kvp::WPARAM wp = 0, kvp::LPARAM lp = 0) { return usr::send_message(list_, m, wp, lp); }
  template <typename T>
  kvp::LRESULT send(std::uint32_t m, kvp::WPARAM wp, T* record) {
    return usr::send_message(list_, m, wp, reinterpret_cast<kvp::LPARAM>(record));
  }
  // Appends, because the present item count serves as the index of the new item. Returns the index
  // the list reports.
  std::int32_t add(const char16_t* text) {
    kvp::LvItem it{};
    it.mask = kvp::LVIF_TEXT;
    it.iItem = static_cast<std::int32_t>(send(0x1004));
    it.pszText = const_cast<char16_t*>(text);
    return static_cast<std::int32_t>(send(0x104D, 0, &it));
  }
  void column(std::int32_t at, std::int32_t width, const char16_t* caption = u"") {
    kvp::LvColumn c{};
    c.mask = kvp::LVCF_WIDTH | kvp::LVCF_TEXT;
    c.cx = width;
    c.pszText = const_cast<char16_t*>(caption);
    send(0x1061, static_cast<kvp::WPARAM>(at), &c);
  }
  // The message reads the wanted part of the item from the left field and then overwrites the
  // record with the rectangle, so code travels in r.left.
  gdi::Rect rect(std::int32_t item, std::int32_t code = 0) {
    gdi::Rect r{code, 0, 0, 0};
    EXPECT_EQ(send(LVM_GETITEMRECT, static_cast<kvp::WPARAM>(item), &r), 1);
    return r;
  }
  gdi::Point position(std::int32_t item) {
    gdi::Point p{};
    send(LVM_GETITEMPOSITION, static_cast<kvp::WPARAM>(item), &p);
    return p;
  }
  std::uint32_t state(std::int32_t item) { return static_cast<std::uint32_t>(send(0x102C, static_cast<kvp::WPARAM>(item), 0xFFFF)); }
  // The search starts at -1, before the first item, so item 0 can be found as well.
  std::int32_t focused() { return static_cast<std::int32_t>(send(0x100C, static_cast<kvp::WPARAM>(-1), kvp::LVNI_FOCUSED)); }
  std::int32_t vpos() { return usr::get_scroll_pos(list_, kvp::SB_VERT); }
  std::int32_t count(std::uint32_t code) const {
    std::int32_t n = 0;
    for (const Note& x : notes_) n += x.code == code;
    return n;
  }
  // The spacing comes back with the height in the high word: 0x00110064 gives a row height of 17.
  std::int32_t row_height() { return static_cast<std::int32_t>((send(LVM_GETITEMSPACING, 1) >> 16) & 0xFFFF); }

  kvp::HWND parent_ = nullptr, list_ = nullptr;
  std::vector<Note> notes_;
  // Maps a notification code to the result the parent returns for it; codes not listed here get 0.
  std::map<std::uint32_t, kvp::LRESULT> refuse_;
};

}  // namespace lvtest
