#include "platform/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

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
  // CF_TEXT is made from the Unicode text.
  HGLOBAL ansi = clip::get_clipboard_data(CF_TEXT);
  ASSERT_NE(ansi, nullptr);
  EXPECT_STREQ(static_cast<const char*>(gmem::global_lock(ansi)), "two");
  gmem::global_unlock(ansi);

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

namespace {

HGLOBAL bytes_block(const void* p, std::size_t n) {
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE, n);
  std::memcpy(gmem::global_lock(h), p, n);
  gmem::global_unlock(h);
  return h;
}

TEST(Clipboard, TextInBothCodesAndBitmapsInBothForms) {
  struct Case {
    const char16_t* unicode;
    const char* ansi;  // code page 1252
  };
  const Case cases[] = {
      {u"caf\u00e9", "caf\xe9"},
      {u"\u20ac 5", "\x80 5"},
      {u"\u201cq\u201d", "\x93q\x94"},
  };
  for (const auto& c : cases) {
    for (bool fromUnicode : {true, false}) {
      ASSERT_TRUE(clip::open_clipboard(nullptr));
      clip::empty_clipboard();
      if (fromUnicode) clip::set_clipboard_data(CF_UNICODETEXT, text_block(c.unicode));
      else clip::set_clipboard_data(CF_TEXT, bytes_block(c.ansi, std::strlen(c.ansi) + 1));
      HGLOBAL got = clip::get_clipboard_data(fromUnicode ? CF_TEXT : CF_UNICODETEXT);
      ASSERT_NE(got, nullptr);
      if (fromUnicode) {
        EXPECT_STREQ(static_cast<const char*>(gmem::global_lock(got)), c.ansi);
      } else {
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(gmem::global_lock(got))), c.unicode);
      }
      gmem::global_unlock(got);
      clip::close_clipboard();
    }
  }
  // A block without a terminator is read only as far as it goes.
  ASSERT_TRUE(clip::open_clipboard(nullptr));
  clip::empty_clipboard();
  const char16_t open[] = {u'a', u'b'};
  clip::set_clipboard_data(CF_UNICODETEXT, bytes_block(open, sizeof open));
  HGLOBAL got = clip::get_clipboard_data(CF_TEXT);
  EXPECT_STREQ(static_cast<const char*>(gmem::global_lock(got)), "ab");
  gmem::global_unlock(got);

  // A bitmap handle gives a packed DIB and back.
  clip::empty_clipboard();
  HBITMAP bmp = gdi::create_bitmap(3, 2, 1, 32, nullptr);
  ASSERT_NE(clip::set_clipboard_data(CF_BITMAP, bmp), nullptr);
  HGLOBAL dib = clip::get_clipboard_data(CF_DIB);
  ASSERT_NE(dib, nullptr);
  const auto* hdr = static_cast<const std::int32_t*>(gmem::global_lock(dib));
  EXPECT_EQ(hdr[0], 40);
  EXPECT_EQ(hdr[1], 3);
  EXPECT_EQ(hdr[2], 2);
  gmem::global_unlock(dib);
  clip::empty_clipboard();
  EXPECT_EQ(gdi::get_object_type(bmp), 0u);  // deleted with the contents
  clip::close_clipboard();
}

int g_renders = 0;
LRESULT owner_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_RENDERFORMAT) {
    ++g_renders;
    clip::set_clipboard_data(static_cast<std::uint32_t>(wp), text_block(u"late"));
    return 0;
  }
  if (msg == WM_RENDERALLFORMATS) {
    ++g_renders;
    clip::set_clipboard_data(clip::register_clipboard_format(u"Kv Rows"), text_block(u"rows"));
    return 0;
  }
  return usr::def_window_proc(w, msg, wp, lp);
}

TEST(Clipboard, RegisteredFormatsAndDelayedRendering) {
  std::uint32_t rows = clip::register_clipboard_format(u"Kv Rows");
  EXPECT_GE(rows, 0xC000u);
  EXPECT_EQ(clip::register_clipboard_format(u"kv rows"), rows);
  EXPECT_EQ(clip::get_clipboard_format_name(rows), u"Kv Rows");
  EXPECT_EQ(clip::get_clipboard_format_name(CF_TEXT), u"");

  usr::WindowClass wc{};
  wc.proc = owner_proc;
  wc.className = u"ClipOwner";
  usr::register_class(wc);
  HWND owner = usr::create_window(0, u"ClipOwner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(clip::open_clipboard(owner));
  clip::empty_clipboard();
  clip::set_clipboard_data(CF_UNICODETEXT, nullptr);  // promised
  clip::set_clipboard_data(rows, nullptr);
  EXPECT_TRUE(clip::is_clipboard_format_available(CF_UNICODETEXT));
  EXPECT_EQ(clip::enum_clipboard_formats(0), CF_UNICODETEXT);
  EXPECT_EQ(clip::enum_clipboard_formats(CF_UNICODETEXT), rows);
  EXPECT_EQ(clip::enum_clipboard_formats(rows), 0u);
  clip::close_clipboard();

  ASSERT_TRUE(clip::open_clipboard(nullptr));
  g_renders = 0;
  HGLOBAL h = clip::get_clipboard_data(CF_UNICODETEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(gmem::global_lock(h))), u"late");
  gmem::global_unlock(h);
  EXPECT_EQ(g_renders, 1);
  clip::close_clipboard();
  // The owner goes while it still owes a format: WM_RENDERALLFORMATS.
  usr::destroy_window(owner);
  EXPECT_EQ(g_renders, 2);
  ASSERT_TRUE(clip::open_clipboard(nullptr));
  HGLOBAL r = clip::get_clipboard_data(rows);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(gmem::global_lock(r))), u"rows");
  gmem::global_unlock(r);
  clip::empty_clipboard();
  clip::close_clipboard();
  usr::unregister_class(u"ClipOwner", nullptr);
}

}  // namespace
