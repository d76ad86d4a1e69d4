#include "platform/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/file/file.h"

namespace {

using namespace kvp;

HGLOBAL text_block(const char16_t* text) {
  const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * 2;
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes);
  std::memcpy(gmem::global_lock(h), text, bytes);
  gmem::global_unlock(h);
  return h;
}

bool live(HGLOBAL h) { return !(gmem::global_flags(h) & GMEM_INVALID_HANDLE); }

TEST(Clipboard, PutReadReplaceAndEmpty) {
  HWND window = reinterpret_cast<HWND>(0x1234);
  ASSERT_TRUE(clip::open_clipboard(window));
  EXPECT_TRUE(clip::open_clipboard(window));  // again under the same owner
  ASSERT_TRUE(clip::empty_clipboard());
  EXPECT_EQ(clip::get_clipboard_owner(), window);
  EXPECT_EQ(clip::get_open_clipboard_window(), window);

  HGLOBAL first = text_block(u"one");
  EXPECT_EQ(clip::set_clipboard_data(CF_UNICODETEXT, first), first);
  HGLOBAL second = text_block(u"two");
  EXPECT_EQ(clip::set_clipboard_data(CF_UNICODETEXT, second), second);
  EXPECT_FALSE(live(first));  // the replaced block is freed
  EXPECT_EQ(clip::count_clipboard_formats(), 1);

  HGLOBAL got = clip::get_clipboard_data(CF_UNICODETEXT);
  ASSERT_EQ(got, second);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(gmem::global_lock(got))), u"two");
  gmem::global_unlock(got);
  EXPECT_EQ(clip::get_clipboard_data(CF_TEXT), nullptr);

  ASSERT_TRUE(clip::empty_clipboard());
  EXPECT_FALSE(live(second));
  EXPECT_FALSE(clip::is_clipboard_format_available(CF_UNICODETEXT));
  EXPECT_TRUE(clip::close_clipboard());
  EXPECT_EQ(clip::get_open_clipboard_window(), nullptr);
}

TEST(Clipboard, CallsNeedTheClipboardOpenOnThisThread) {
  HGLOBAL block = text_block(u"x");
  EXPECT_FALSE(clip::close_clipboard());
  EXPECT_FALSE(clip::empty_clipboard());
  EXPECT_EQ(clip::set_clipboard_data(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(file::last_error(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_TRUE(live(block));  // still the caller's

  ASSERT_TRUE(clip::open_clipboard(nullptr));
  EXPECT_FALSE(clip::open_clipboard(reinterpret_cast<HWND>(0x99)));  // another owner
  EXPECT_EQ(file::last_error(), ERROR_ACCESS_DENIED);
  bool otherOpened = true, otherSet = true;
  std::thread other([&] {
    otherOpened = clip::open_clipboard(nullptr);
    otherSet = clip::set_clipboard_data(CF_UNICODETEXT, block) != nullptr;
  });
  other.join();
  EXPECT_FALSE(otherOpened);
  EXPECT_FALSE(otherSet);
  EXPECT_EQ(clip::set_clipboard_data(0, block), nullptr);
  EXPECT_EQ(clip::set_clipboard_data(CF_UNICODETEXT, reinterpret_cast<HGLOBAL>(0x7)), nullptr);
  EXPECT_TRUE(clip::close_clipboard());
  gmem::global_free(block);
}

}  // namespace
