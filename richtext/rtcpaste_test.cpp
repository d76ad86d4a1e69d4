// Pasting into the control: text, dropped picture files and pure pictures
// on the clipboard, with what the component was given each time.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/richtext/txcomponent.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "richtext/rtctest.h"

namespace {

using namespace rtctest;
namespace clip = kvp::clip;
namespace gmem = kvp::gmem;

// The component's stand-in, as the control loaded it.
kvp::HMODULE component_library() {
  std::string folder = kvp::text::to_utf8(kvp::kernel::executable_path());
  folder.resize(folder.rfind('/'));
  return kvp::dl::load_library(*kvp::file::from_host_path(folder + "/rtc/tp4ole15.ocx"));
}

// The WM_PASTE messages that reached the component's window.
int& pastes() {
  static int n = 0;
  return n;
}
kvp::WNDPROC& component_proc() {
  static kvp::WNDPROC p = nullptr;
  return p;
}
kvp::LRESULT counting_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_PASTE) ++pastes();
  return usr::call_window_proc(component_proc(), w, m, wp, lp);
}

kvp::HGLOBAL block(const void* bytes, std::size_t n) {
  kvp::HGLOBAL h = gmem::global_alloc(kvp::GMEM_MOVEABLE, n);
  std::memcpy(gmem::global_lock(h), bytes, n);
  gmem::global_unlock(h);
  return h;
}
kvp::HGLOBAL text_block(const std::u16string& s) { return block(s.c_str(), (s.size() + 1) * 2); }

std::uint32_t word_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

class Paste : public RichText {
 protected:
  void SetUp() override {
    RichText::SetUp();
    w_ = make();
    ASSERT_TRUE(w_);
    RTCInstance* r = RTC_UtilGetProp(w_);
    ASSERT_TRUE(r && r->hwndText);
    library_ = component_library();
    ASSERT_TRUE(library_);
    pictures_ = reinterpret_cast<kvp::tx::TxStandInPicturesFn>(kvp::dl::get_proc_address(library_, "TxStandInPictures"));
    auto clear = reinterpret_cast<kvp::tx::TxStandInClearPicturesFn>(
        kvp::dl::get_proc_address(library_, "TxStandInClearPictures"));
    ASSERT_TRUE(pictures_ && clear);
    clear();
    pastes() = 0;
    component_proc() = reinterpret_cast<kvp::WNDPROC>(usr::set_window_long_ptr(
        r->hwndText, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&counting_proc)));
    ASSERT_EQ(mkdir((folder_ + "/tmp").c_str(), 0700), 0);
    kvp::file::set_temp_path(file("tmp"));
  }
  void TearDown() override {
    kvp::file::set_temp_path(std::nullopt);
    kvp::file::set_io_hook({});
    if (clip::open_clipboard(nullptr)) {
      clip::empty_clipboard();
      clip::close_clipboard();
    }
    kvp::dl::free_library(library_);
    RichText::TearDown();
  }

  // The clipboard made to hold these blocks, in this order.
  void clipboard(const std::vector<std::pair<std::uint32_t, void*>>& formats) {
    ASSERT_TRUE(clip::open_clipboard(nullptr));
    clip::empty_clipboard();
    for (auto [format, data] : formats) ASSERT_TRUE(clip::set_clipboard_data(format, data));
    clip::close_clipboard();
  }
  std::vector<kvp::tx::TxPictureCall> pictures() {
    const kvp::tx::TxPictureCall* calls = nullptr;
    const std::int32_t n = pictures_(&calls);
    return {calls, calls + n};
  }
  // A bitmap of 3 by 2 pixels, each of its own colour.
  kvp::HBITMAP bitmap() {
    const std::uint32_t pixels[6] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF, 0x00808080, 0x00000000};
    return kvp::gdi::create_bitmap(3, 2, 1, 32, pixels);
  }
  std::vector<std::string> temp_files() {
    std::vector<kvp::file::FindData> found;
    kvp::file::find_files(file("tmp") + u"\\*", &found);
    std::vector<std::string> names;
    for (const auto& f : found)
      if (f.name != u"." && f.name != u"..") names.push_back(kvp::text::to_utf8(f.name));
    return names;
  }

  HWND w_ = nullptr;
  kvp::HMODULE library_ = nullptr;
  kvp::tx::TxStandInPicturesFn pictures_ = nullptr;
};

// A JPEG's first bytes; the component is given the file as it is.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + "rest of the picture";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of the picture";

TEST_F(Paste, ADroppedJpegIsInsertedAsAPictureAndOtherFilesGoToTheComponent) {
  write("photo.jpeg", kJpeg);
  write("Shot.Jpg", kJpeg);
  write("shot.png", kPng);
  put(w_, u"ab");
  struct Case {
    const char* file;
    bool inserted;
  } cases[] = {{"photo.jpeg", true}, {"Shot.Jpg", true}, {"shot.png", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    pastes() = 0;
    reinterpret_cast<kvp::tx::TxStandInClearPicturesFn>(kvp::dl::get_proc_address(library_, "TxStandInClearPictures"))();
    // the second name of the list is never looked at
    clipboard({{kvp::CF_HDROP, kvp::shell::make_drop_list({file(c.file), file("shot.png")})}});
    EXPECT_EQ(RTC_Paste(w_), -1);
    const auto calls = pictures();
    if (!c.inserted) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(pastes(), 1);
      continue;
    }
    EXPECT_EQ(pastes(), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::u16string(calls[0].method), u"ObjectInsertAsChar");
    // the upper-cased name, found without case
    std::u16string upper = file(c.file);
    for (char16_t& ch : upper) ch = kvp::text::char_upper(ch);
    EXPECT_EQ(std::u16string(calls[0].file), upper);
    EXPECT_TRUE(calls[0].read);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(calls[0].bytes), calls[0].size), kJpeg);
    EXPECT_EQ(calls[0].position, -1);
    EXPECT_EQ(calls[0].scaleX, 100);
    EXPECT_EQ(calls[0].scaleY, 100);
  }
  EXPECT_EQ(text(w_), u"ab");
}

TEST_F(Paste, APurePictureGoesThroughATemporaryBitmapFileThatIsDeleted) {
  put(w_, u"abc");
  select(w_, 2, 0);
  kvp::HBITMAP b = bitmap();
  clipboard({{kvp::CF_BITMAP, b}});
  EXPECT_EQ(RTC_Paste(w_), -1) << "a picture answers -1 although it is inserted";
  EXPECT_EQ(pastes(), 0);
  const auto calls = pictures();
  ASSERT_EQ(calls.size(), 1u);
  const kvp::tx::TxPictureCall& c = calls[0];
  EXPECT_EQ(std::u16string(c.method), u"ImageInsertAsChar");
  EXPECT_EQ(c.position, -1);
  EXPECT_EQ(c.scaleX, 100);
  EXPECT_EQ(c.scaleY, 100);
  EXPECT_EQ(c.caret, 2);
  const std::u16string name(c.file);
  EXPECT_EQ(name.rfind(file("tmp") + u"\\RTC", 0), 0u) << kvp::text::to_utf8(name);
  ASSERT_TRUE(c.read);
  const std::string bytes(reinterpret_cast<const char*>(c.bytes), c.size);
  ASSERT_EQ(bytes.size(), 14u + 40u + 3u * 2u * 4u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(word_at(bytes, 2), bytes.size());
  EXPECT_EQ(word_at(bytes, 10), 54u);
  EXPECT_EQ(word_at(bytes, 18), 3u);
  EXPECT_EQ(word_at(bytes, 22), 2u);
  // the display's 96 pixels per inch as pixels per metre
  EXPECT_EQ(word_at(bytes, 38), 3779u);
  EXPECT_EQ(word_at(bytes, 42), 3779u);
  // rows from the foot up: the second row first
  EXPECT_EQ(word_at(bytes, 54) & 0xFFFFFF, 0x00FFFFFFu);
  EXPECT_EQ(word_at(bytes, 54 + 12) & 0xFFFFFF, 0x000000FFu);
  EXPECT_TRUE(temp_files().empty()) << "the temporary file is deleted";
  // the clipboard keeps its bitmap: a second paste inserts it again
  kvp::gdi::BitmapDesc d{};
  EXPECT_NE(kvp::gdi::get_object(b, sizeof d, &d), 0);
  EXPECT_EQ(RTC_Paste(w_), -1);
  EXPECT_EQ(pictures().size(), 2u);
  EXPECT_EQ(text(w_), u"abc");
}

TEST_F(Paste, TextOrAnotherFormatBesideABitmapIsNoPurePicture) {
  put(w_, u"");
  // with text, the text is pasted
  clipboard({{kvp::CF_BITMAP, bitmap()}, {kvp::CF_UNICODETEXT, text_block(u"x\r\ny")}});
  EXPECT_EQ(RTC_Paste(w_), 3);
  EXPECT_EQ(text(w_), u"x\ny");
  EXPECT_TRUE(pictures().empty());
  EXPECT_EQ(pastes(), 0);
  // with a format of another kind, the component pastes by itself; a packed
  // bitmap beside the bitmap is still a pure picture
  const std::uint32_t other = clip::register_clipboard_format(u"Some Other Format");
  clipboard({{kvp::CF_BITMAP, bitmap()}, {other, text_block(u"?")}});
  EXPECT_EQ(RTC_Paste(w_), -1);
  EXPECT_TRUE(pictures().empty());
  EXPECT_EQ(pastes(), 1);
  ASSERT_TRUE(clip::open_clipboard(nullptr));
  clip::empty_clipboard();
  clip::set_clipboard_data(kvp::CF_BITMAP, bitmap());
  ASSERT_TRUE(clip::get_clipboard_data(kvp::CF_DIB));  // made from the bitmap and listed now
  clip::close_clipboard();
  EXPECT_EQ(RTC_Paste(w_), -1);
  EXPECT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pastes(), 1);
}

// Without a saved picture or a written file the component pastes by itself,
// and no temporary file is left.
TEST_F(Paste, APictureThatCannotBeWrittenFallsBackToTheComponentsPaste) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"no temporary name", [&] { kvp::file::set_temp_path(file("missing")); }},
      {"a packed bitmap that is no picture",
       [&] {
         const std::string garbage = "not a bitmap at all, not even its header";
         clipboard({{kvp::CF_DIB, block(garbage.data(), garbage.size())}});
       }},
      {"the file not written",
       [&] {
         kvp::file::set_io_hook([](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
           if (write) return kvp::file::IoFault{0, kvp::ERROR_DISK_FULL};
           return std::nullopt;
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pastes() = 0;
    clipboard({{kvp::CF_BITMAP, bitmap()}});
    c.arrange();
    EXPECT_EQ(RTC_Paste(w_), -1);
    kvp::file::set_io_hook({});
    kvp::file::set_temp_path(file("tmp"));
    EXPECT_EQ(pastes(), 1);
    EXPECT_TRUE(pictures().empty());
    EXPECT_TRUE(temp_files().empty());
  }
  // no fixed name of its own is written instead
  EXPECT_EQ(kvp::file::file_attributes(u"c:\\RTCTemp.bmp"), kvp::INVALID_FILE_ATTRIBUTES);
}

// The selection operations measure lines and words through the component.
TEST_F(RichText, WordsAndLinesAreTakenFromTheSelectionAndTheCaret) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"alpha beta\ngamma");
  // the word at the selection's end, within its line
  select(w, 0, 6);
  EXPECT_EQ(RTC_SelectTextWord(w), 4);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 6);
  select(w, 11, 0);
  EXPECT_EQ(RTC_SelectTextWord(w), 5);
  select(w, 16, 0);  // the end of the text
  EXPECT_EQ(RTC_SelectTextWord(w), -1);
  // the line of the selection's start
  select(w, 2, 3);
  EXPECT_EQ(RTC_SelectTextLine(w), 10);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 0);
  // the last line to the end of the text
  select(w, 12, 0);
  char16_t line[16] = {};
  EXPECT_EQ(RTC_TextLine(w, line), 5);
  EXPECT_EQ(std::u16string(line), u"gamma");
  EXPECT_EQ(RTC_LineLength(w), 5);
  EXPECT_EQ(usr::send_message(w, RTCM_GETLINELENGTH, 0, 2), 5);
  EXPECT_EQ(RTC_SelectTextLine(w), 5);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 11);
  EXPECT_EQ(RTC_SelectTextAll(w), 16);
  EXPECT_EQ(usr::send_message(w, 3131, 0, 0), 16);
}

}  // namespace
