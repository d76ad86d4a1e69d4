// The property frame's record of requests, the data formats a class
// registers, class ids in streams, and objects made of files.
#include "platform/ole/olectl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/clipboard/clipboard.h"
#include "platform/com/runtime.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/ole/hgstream.h"
#include "platform/ole/picture.h"
#include "platform/storage/storage.h"
#include "platform/ole/testing/testdrawing.h"
#include "platform/registry/registry.h"

namespace {

using namespace kvp;

constexpr CLSID kClass = {0xCCCC1410, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

class OleControlServices : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.use_for_registry();
  }
  void TearDown() override { reg::set_registry_folder(u""); }
  kvp::testing::ScratchDrive drive_;
};

TEST_F(OleControlServices, AClassesRegisteredFormatsAreListedForTheirDirection) {
  IEnumFORMATETC* list = nullptr;
  EXPECT_EQ(ole::ole_reg_enum_format_etc(kClass, DATADIR_GET, &list), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(list, nullptr);
  HKEY key{};
  const std::u16string path = u"CLSID\\" + guid_to_string(kClass) + u"\\DataFormats\\GetSet";
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key), 0);
  auto value = [&](const char16_t* name, const std::u16string& text) {
    reg::set_value(key, name, REG_SZ, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2));
  };
  value(u"0", u"3,1,32,1");
  value(u"1", u"Rich Text Format,1,4,3");
  value(u"2", u"not a format");
  reg::close_key(key);
  auto formats = [](std::uint32_t direction) {
    IEnumFORMATETC* e = nullptr;
    EXPECT_EQ(ole::ole_reg_enum_format_etc(kClass, direction, &e), S_OK);
    std::vector<FORMATETC> out;
    FORMATETC f{};
    std::uint32_t got = 0;
    while (e && e->Next(1, &f, &got) == S_OK) out.push_back(f);
    if (e) e->Release();
    return out;
  };
  const std::uint32_t rtf = clip::register_clipboard_format(u"Rich Text Format");
  const auto set = formats(DATADIR_SET);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].cfFormat, rtf);
  EXPECT_EQ(set[0].tymed, TYMED_ISTREAM);
  const auto get = formats(DATADIR_GET);
  ASSERT_EQ(get.size(), 2u);
  EXPECT_EQ(get[0].cfFormat, CF_METAFILEPICT);
  EXPECT_EQ(get[0].dwAspect, DVASPECT_CONTENT);
  EXPECT_EQ(get[0].tymed, TYMED_MFPICT);
}

TEST_F(OleControlServices, ClassIdsTravelAtTheStartOfStreams) {
  IStream* stream = nullptr;
  ASSERT_EQ(ole::create_stream_on_hglobal(nullptr, true, &stream), S_OK);
  ASSERT_EQ(ole::write_class_stm(stream, kClass), S_OK);
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  CLSID back{};
  EXPECT_EQ(ole::read_class_stm(stream, &back), S_OK);
  EXPECT_EQ(back, kClass);
  EXPECT_EQ(ole::read_class_stm(stream, &back), STG_E_READFAULT) << "nothing left to read";
  stream->Release();
}

TEST_F(OleControlServices, OnlyACompoundFileThatHoldsAnObjectBecomesOne) {
  ASSERT_EQ(com::co_initialize(nullptr), S_OK);
  kvp::testing::register_test_drawing();
  IStorage* file = nullptr;
  ASSERT_EQ(stg::create_docfile(u"C:\\drawing.stg", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &file),
            S_OK);
  void* made = nullptr;
  ASSERT_EQ(ole::ole_create(kvp::testing::CLSID_TestDrawing, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, file, &made),
            S_OK);
  IPersistStorage* persist = nullptr;
  static_cast<IOleObject*>(made)->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist));
  ASSERT_NE(persist, nullptr);
  EXPECT_EQ(ole::ole_save(persist, file, 1), S_OK);
  persist->Release();
  static_cast<IOleObject*>(made)->Release();
  file->Commit(STGC_DEFAULT);
  file->Release();
  IStorage* target = nullptr;
  ASSERT_EQ(stg::create_memory_storage(STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &target), S_OK);
  made = nullptr;
  EXPECT_EQ(ole::ole_create_from_file(u"C:\\drawing.stg", IID_IOleObject, nullptr, target, &made), S_OK);
  ASSERT_NE(made, nullptr);
  CLSID clsid{};
  EXPECT_EQ(ole::read_class_stg(target, &clsid), S_OK);
  EXPECT_EQ(clsid, kvp::testing::CLSID_TestDrawing);
  static_cast<IOleObject*>(made)->Release();
  std::ofstream(drive_.host() + "/plain.txt") << "text";
  made = nullptr;
  EXPECT_EQ(ole::ole_create_from_file(u"C:\\plain.txt", IID_IOleObject, nullptr, target, &made), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(made, nullptr);
  target->Release();
  kvp::testing::revoke_test_drawing();
  com::co_uninitialize();
}

TEST(PropertyFrame, RequestsAreRecordedAndNothingIsShown) {
  ole::clear_property_frame_log();
  const GUID pages[] = {kClass};
  IUnknown* none[] = {nullptr};
  EXPECT_EQ(ole::ole_create_property_frame(nullptr, 0, 0, u"Caption", 1, none, 1, pages, 1033), E_NOTIMPL);
  EXPECT_EQ(ole::ole_create_property_frame(nullptr, 0, 0, u"Caption", 1, nullptr, 0, nullptr, 1033), E_POINTER);
  const auto log = ole::property_frame_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, u"Caption");
  EXPECT_EQ(log[0].pages, std::vector<GUID>{kClass});
  EXPECT_EQ(log[0].locale, 1033u);
  ole::clear_property_frame_log();
}

// A bitmap picture saves itself as a BMP file that reads back as the same
// picture; the bitmap stays its owner's.
TEST(Pictures, ABitmapPictureSavesABmpFile) {
  const std::uint32_t pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
  HBITMAP b = gdi::create_bitmap(2, 2, 1, 32, pixels);
  ASSERT_TRUE(b);
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  desc.picType = PICTYPE_BITMAP;
  desc.bmp.hbitmap = b;
  IPicture* picture = nullptr;
  ASSERT_EQ(ole::ole_create_picture_indirect(&desc, IID_IPicture, false, reinterpret_cast<void**>(&picture)), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(ole::create_stream_on_hglobal(nullptr, true, &stream), S_OK);
  std::int32_t size = -1;
  EXPECT_EQ(picture->SaveAsFile(nullptr, 1, &size), E_POINTER);
  ASSERT_EQ(picture->SaveAsFile(stream, 1, &size), S_OK);
  EXPECT_EQ(size, 14 + 40 + 16);
  picture->Release();
  gdi::BitmapDesc d{};
  EXPECT_NE(gdi::get_object(b, sizeof d, &d), 0) << "the picture did not own the bitmap";

  std::uint8_t bytes[70] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->Read(bytes, sizeof bytes, &got), S_OK);
  ASSERT_EQ(got, 70u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(bytes[2], 70);  // the file's size
  EXPECT_EQ(bytes[10], 54);  // the pixels' offset
  EXPECT_EQ(bytes[14], 40);
  EXPECT_EQ(bytes[28], 32);  // bits per pixel
  // rows from the foot up: the second row's first pixel first
  EXPECT_EQ(bytes[54], 0xFF);
  EXPECT_EQ(bytes[55], 0x00);
  EXPECT_EQ(bytes[56], 0x00);
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  IPicture* again = nullptr;
  ASSERT_EQ(ole::ole_load_picture(stream, 0, false, IID_IPicture, reinterpret_cast<void**>(&again)), S_OK);
  std::int32_t width = 0;
  again->get_Width(&width);
  EXPECT_EQ(width, 53);  // 2 pixels at 96 per inch, in hundredths of a millimetre
  again->Release();
  stream->Release();
  gdi::delete_object(b);

  // an empty picture is not saved
  PICTDESC none{};
  none.cbSizeofstruct = sizeof none;
  none.picType = PICTYPE_NONE;
  ASSERT_EQ(ole::ole_create_picture_indirect(&none, IID_IPicture, false, reinterpret_cast<void**>(&picture)), S_OK);
  ASSERT_EQ(ole::create_stream_on_hglobal(nullptr, true, &stream), S_OK);
  EXPECT_EQ(picture->SaveAsFile(stream, 1, &size), E_NOTIMPL);
  EXPECT_EQ(size, 0);
  stream->Release();
  picture->Release();
}

}  // namespace
