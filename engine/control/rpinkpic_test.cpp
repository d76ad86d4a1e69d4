// Ink picture cells over a recording OLE layer.
#include "engine/control/rpinkpic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/instance/rpinstance.h"

namespace {

// The OLE layer's ink picture controls as a recording fake (replaced by the
// virtual machine's KVROI_Control exports): controls are numbers.
class RecordingInkLayer : public RPInkPictureLayer {
 public:
  // Handles count up from 1, so the first control made logs as "activate 1" and "destroy 1". A
  // refused creation is still logged but does not advance the count.
  void* ControlCreate(const RPInkCreateRecord& record) override {
    calls.push_back("create " + std::string(record.className[0] == u'R' ? "Rowpane" : "?"));
    if (refuseCreate) return nullptr;
    return reinterpret_cast<void*>(++made);
  }
  // Refusal comes after a control was made, which gives CreateControl a second way to fail, apart
  // from a null handle.
  std::int32_t InsertInkPicture(void*) override { return refuseInsert ? -7 : 1; }
  void SetClientSite(void*, KVROIControlSite_RPI* s) override { site = s; }
  // The four values are joined without separators, so 0, 1, 2, 0 reads "0120".
  void SetOptions(void*, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override {
    calls.push_back("options " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d));
  }
  // Of the rectangle only the left edge is logged, enough to tell which rectangle won. The return
  // value is whatever the test put in answer.
  std::int32_t Activate(void* control, std::int32_t row, std::int32_t, std::int32_t, void*, const kvp::gdi::Rect& rect,
                        const std::u16string&, const std::vector<std::uint8_t>& data) override {
    calls.push_back("activate " + std::to_string(reinterpret_cast<std::intptr_t>(control)) + " row " +
                    std::to_string(row) + " at " + std::to_string(rect.left));
    ink = data;
    return answer;
  }
  std::int32_t Update(void*, std::int32_t property, std::int32_t value) override {
    calls.push_back("update " + std::to_string(property) + " " + std::to_string(value));
    return 0;
  }
  void Destroy(void* control) override {
    calls.push_back("destroy " + std::to_string(reinterpret_cast<std::intptr_t>(control)));
  }
  std::vector<std::string> calls;
  std::vector<std::uint8_t> ink;
  KVROIControlSite_RPI* site = nullptr;
  std::intptr_t made = 0;
  std::int32_t answer = 0;
  bool refuseCreate = false, refuseInsert = false;
};

class InkPictures : public CompileTest {
 protected:
  // The process state outlives a test, and a failed creation leaves it at 2. It is cleared before
  // and after each test so that no other test finds ink pictures turned off.
  void SetUp() override {
    CompileTest::SetUp();
    previous_ = rpSetInkPictureLayer(&layer);
    RPInkPictures::ProcessState() = 0;
  }
  // The earlier layer goes back in before the fixture, and the recording layer inside it, is
  // destroyed.
  void TearDown() override {
    rpSetInkPictureLayer(previous_);
    RPInkPictures::ProcessState() = 0;
    CompileTest::TearDown();
  }
  RecordingInkLayer layer;
  RPInkPictureLayer* previous_ = nullptr;
};

const std::u16string kReport = Def(u"table(column=(type=blob name=ink dbname=\"ink\") retrieve=\"select ink from t\")");

// The limit is inclusive: RP_INK_IN_MEMORY bytes stay in the item, one byte more goes to a file.
TEST_F(InkPictures, InkUpToTenKilobytesStaysInMemoryLargerInkIsReadBackAtActivation) {
  Compiled c(kReport);
  ASSERT_TRUE(c) << Ascii(c.error);
  RPInkPictures& pictures = rpInkPictures();
  for (std::size_t size : {std::size_t{RP_INK_IN_MEMORY}, std::size_t{RP_INK_IN_MEMORY + 1}}) {
    RPInkPictureItem* item = pictures.Item(c.r, 0, 1);
    // The two sizes differ by one, so their fill bytes differ too, and ink left over from the
    // first pass would fail the comparison.
    const std::vector<std::uint8_t> ink(size, static_cast<std::uint8_t>(size & 0xFF));
    EXPECT_EQ(pictures.SetData(item, &ink, nullptr), 1);
    const bool inFile = size > RP_INK_IN_MEMORY;
    EXPECT_EQ(item->pendingFile, inFile) << size;
    EXPECT_EQ(item->ink.empty(), inFile) << size;
    EXPECT_TRUE(item->pictureFile.empty());
    pictures.Activate(item, {5, 5, 50, 50}, 1, 0);
    EXPECT_EQ(layer.ink, ink) << size;  // what the control got
    EXPECT_FALSE(item->pendingFile);
  }
  EXPECT_EQ(layer.calls[0], "create Rowpane");
  EXPECT_EQ(layer.calls[1], "options 0120");
  pictures.DestroyAll(c.r);
}

TEST_F(InkPictures, LaterRowsShareTheFirstRowsControl) {
  Compiled c(kReport);
  ASSERT_TRUE(c) << Ascii(c.error);
  RPInkPictures& pictures = rpInkPictures();
  const std::vector<std::uint8_t> picture{1, 2, 3};
  RPInkPictureItem* first = pictures.Item(c.r, 0, 1);
  RPInkPictureItem* second = pictures.Item(c.r, 1, 1);
  EXPECT_EQ(pictures.SetData(first, nullptr, &picture), 1);
  EXPECT_EQ(pictures.SetData(second, nullptr, nullptr), 1);
  ASSERT_NE(first->control, nullptr);
  EXPECT_EQ(second->control, first->control);
  EXPECT_EQ(layer.made, 1);
  EXPECT_FALSE(first->pictureFile.empty());
  EXPECT_TRUE(second->pictureFile.empty());
  // The site's rectangle wins over the object's; the edit mode is set when
  // the control asks for it.
  ASSERT_NE(layer.site, nullptr);
  std::int32_t out = -1;
  // This rectangle reaches only the first row's cell, so its activation logs left 20 instead of 5,
  // while the second row keeps its own 7.
  EXPECT_EQ(layer.site->SetRect({20, 20, 60, 60}, &out), 0);
  EXPECT_EQ(out, 0);
  // With this answer the first activation, whose last argument is 2, is followed by "update 26 2".
  // The second passes 0 and logs no such update.
  layer.answer = 0x20000;
  pictures.Activate(first, {5, 5, 50, 50}, 1, 2);
  pictures.Activate(second, {7, 5, 50, 50}, 1, 0);
  pictures.PointerChanged(second, u"ibeam!");
  // This name has no code of its own, yet the control is still told, as "update 34 0".
  pictures.PointerChanged(second, u"pointing finger!");
  // At the end each cell hands the shared control back (mode 2) before
  // the control goes.
  pictures.DestroyAll(c.r);
  // Both closing activations log row 0 and left 0, one for each cell, and the single shared
  // control is destroyed once.
  const std::vector<std::string> expected{"create Rowpane",    "options 0120",          "activate 1 row 0 at 20",
                                          "update 26 2",       "activate 1 row 1 at 7", "update 34 3",
                                          "update 34 0",       "activate 1 row 0 at 0", "activate 1 row 0 at 0",
                                          "destroy 1"};
  EXPECT_EQ(layer.calls, expected);
}

TEST_F(InkPictures, AFailedCreationTurnsInkPicturesOffForTheProcess) {
  Compiled c(kReport);
  ASSERT_TRUE(c) << Ascii(c.error);
  RPInkPictures& pictures = rpInkPictures();
  layer.refuseCreate = true;
  // A failure in a direct call does not block the next one: the second call gets as far as the
  // insertion and fails there with -4001 instead of -4008.
  EXPECT_EQ(pictures.CreateControl(pictures.Item(c.r, 5, 1)), -4008);
  layer.refuseCreate = false;
  layer.refuseInsert = true;
  EXPECT_EQ(pictures.CreateControl(pictures.Item(c.r, 6, 1)), -4001);
  layer.refuseInsert = false;

  layer.refuseCreate = true;
  RPInkPictureItem* item = pictures.Item(c.r, 0, 1);
  // SetData still reports 1 when no control could be made. The failure shows only in the process
  // state.
  EXPECT_EQ(pictures.SetData(item, nullptr, nullptr), 1);
  EXPECT_EQ(RPInkPictures::ProcessState(), 2);
  // The layer would accept a creation again, so the empty log below proves that the process state
  // alone holds it back.
  layer.refuseCreate = false;
  layer.calls.clear();
  // From now on no control is made or shown.
  RPInkPictureItem* other = pictures.Item(c.r, 0, 2);
  EXPECT_EQ(pictures.SetData(other, nullptr, nullptr), 1);
  EXPECT_EQ(other->control, nullptr);
  EXPECT_EQ(pictures.Activate(other, {}, 1, 0), 0);
  EXPECT_TRUE(layer.calls.empty());
  pictures.DestroyAll(c.r);
}

// Unknown, empty and null names all give code 0.
TEST(InkPointers, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    const char16_t* name;
    std::int32_t code;
  } cases[] = {{u"ibeam!", 3}, {u"Arrow!", 1}, {u"ICON!", 1}, {u"hyperlink!", 14}, {u"size!", 13},
               {u"unknown!", 0}, {u"", 0}, {nullptr, 0}};
  for (const Case& k : cases) EXPECT_EQ(RPInkPictures::PointerCode(k.name), k.code);
}

}  // namespace
