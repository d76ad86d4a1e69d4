// The picture object over the real expression engine and the request layer:
// its attributes, what its writer keeps, and the natural-size rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/image/osimage.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

// Any unit of 128 or above becomes '?', so a '?' in an expected string may stand for a real
// question mark or for a character that was replaced.
std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// A report of one long column and one object, given by its statement's
// opening ("bitmap(band=detail name=p ") and its further attributes.
struct OneObject : objtest::CompiledReport {
  // The closing parenthesis is added here, so callers pass the attributes without one; the opening
  // must end in a space because the attributes follow it directly.
  OneObject(const std::u16string& opening, const std::u16string& attrs)
      : CompiledReport(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n" +
                           opening + attrs + u")\n",
                       true) {}
  std::string Describe(const std::u16string& request) const {
    char16_t* answer = rpDescribeRequest(r->report, request.c_str());
    const std::string out = answer ? Text(answer) : "<none>";
    if (answer) kvstg_fee(r->storage, answer);
    return out;
  }
  // Here a null result means success and gives an empty string, so the tests compare with "" to
  // say that the change was accepted.
  std::string Modify(const std::u16string& request) const {
    char16_t* error = rpModifyApply(r->report, request.c_str());
    const std::string out = error ? Text(error) : "";
    if (error) kvstg_fee(r->storage, error);
    return out;
  }
};

struct Picture : OneObject {
  explicit Picture(const std::u16string& attrs) : OneObject(u"bitmap(band=detail name=p ", attrs) {}
};

// Ends in a space so that further attributes can be appended as they are. The tests below rely on
// the width of 40 and the height of 30.
constexpr char16_t kBox[] = u"x=\"10\" y=\"4\" height=\"30\" width=\"40\" ";

TEST(Pictures, AttributesAsReadAndWritten) {
  // The height is missing, and the box needs all four values, so the statement does not compile.
  EXPECT_FALSE(Picture(u"filename=\"a.png\" x=\"1\" y=\"1\" width=\"5\""));
  Picture p(std::u16string(kBox) + u"filename=\"a.png\" stretch=\"1\" rotation=\"90\" page=\"2\" transparentcolor=\"255\"");
  ASSERT_TRUE(p) << Text(p.error);
  // The answers come back one per line in the order of the request. The 0 is originalsize, which
  // the statement did not give.
  EXPECT_EQ(p.Describe(u"p.filename p.rotation p.page p.transparentcolor p.originalsize p.type"),
            "a.png\n90\n2\n255\n0\nbitmap");
  // The statement accepts stretch, yet asking for it answers "!" and not the 1 that was given.
  EXPECT_EQ(p.Describe(u"p.stretch"), "!");
  // Rotation and page are written, so a copy keeps them.
  roundtrip::TableWriterOverride tableWriter;
  roundtrip::KeepTable(u"table(column=(type=long name=a dbname=\"t.a\"))");
  const std::string written = p.Describe(u"rowpane.syntax");
  EXPECT_NE(written.find("rotation=\"90\" page=\"2\""), std::string::npos) << written;
  // The space and the parenthesis in the pattern also pin originalsize as the last attribute of
  // the statement.
  EXPECT_NE(written.find(" originalsize=no )"), std::string::npos) << written;
  std::u16string again(written.begin(), written.end());
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* copy = rpCompile(again.c_str(), error, nullptr, 0);
  ASSERT_NE(copy, nullptr) << Text(error);
  copy->report->Prepare();
  char16_t* answer = rpDescribeRequest(copy->report, u"p.rotation p.page");
  EXPECT_EQ(Text(answer), "90\n2");
  kvstg_fee(copy->storage, answer);
  // This copy has no fixture to take it down, so the order is kept by hand: the report object,
  // then the table buffers, and last the storage, from which the answer above was also taken.
  delete copy->report;
  rpDestroyTableBuffers(copy);
  kvstg_end(copy->storage);

  // An unreadable transparent colour clears it and succeeds.
  EXPECT_EQ(p.Modify(u"p.transparentcolor=nonsense"), "");
  EXPECT_EQ(p.Describe(u"p.transparentcolor"), "?");
  // Setting the target leaves the link itself without a value, hence the "?" on the second line of
  // the answer.
  EXPECT_EQ(p.Modify(u"p.html.linktarget=\"_top\""), "");
  EXPECT_EQ(p.Describe(u"p.html.linktarget p.html.link"), "_top\n?");
}

class NaturalSize : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kv_picture_XXXXXX";
    // mkdtemp writes the real name over the X characters, so the argument must be a writable array
    // and is copied into dir_ only afterwards.
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    file_ = dir_ + "/two_by_one.png";
    // The output is thrown away, so the exit status alone decides between running the test and
    // skipping it.
    const std::string command = "convert -size 200x100 xc:red " + file_ + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no image tool to make the test picture";
  }
  // GoogleTest calls this after a skip in SetUp as well, so the folder goes even when no picture
  // could be made.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::u16string File() const { return std::u16string(file_.begin(), file_.end()); }
  std::string dir_, file_;
};

TEST_F(NaturalSize, OriginalSizeTakesThePictureSizePlusItsBorder) {
  Picture p(std::u16string(kBox) + u"filename=\"" + File() + u"\" originalsize=yes");
  ASSERT_TRUE(p) << Text(p.error);
  // Compiling alone does not apply the rule: the box still has the size from the statement.
  EXPECT_EQ(p.Describe(u"p.width p.height"), "40\n30");
  // The rule runs after a Modify of the object, and runs only once in it.
  EXPECT_EQ(p.Modify(u"p.x=\"12\""), "");
  // The picture is 200 by 100 and 5 is added each way, giving 205 and 105, although the request
  // changed nothing but x.
  EXPECT_EQ(p.Describe(u"p.x p.width p.height"), "12\n205\n105");
  // A file that cannot be measured leaves the size.
  EXPECT_EQ(p.Modify(u"p.filename=\"" + File() + u".missing\" p.width=\"50\""), "");
  // The 50 is what this request set, and the 105 is the height left over from the Modify before
  // it.
  EXPECT_EQ(p.Describe(u"p.width p.height"), "50\n105");
  // Without originalsize nothing follows the picture.
  Picture plain(std::u16string(kBox) + u"filename=\"" + File() + u"\"");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.Modify(u"p.x=\"12\""), "");
  EXPECT_EQ(plain.Describe(u"p.width"), "40");
}

struct Button : OneObject {
  explicit Button(const std::u16string& attrs) : OneObject(u"button(band=detail name=b ", attrs) {}
  // The cast holds because b is the name that the constructor's opening gives to the button.
  RPButtonDef* Def() const { return static_cast<RPButtonDef*>(r->report->FindObjectByName(u"b")->definition); }
};

TEST(Buttons, StatementDescribeAndWriter) {
  EXPECT_FALSE(Button(u"x=\"1\" y=\"1\" height=\"20\""));
  Button b(std::u16string(kBox) + u"border=\"2\" rotation=\"90\" page=\"1\" transparentcolor=\"255\"");
  ASSERT_TRUE(b) << Text(b.error);
  EXPECT_EQ(b.Describe(u"b.enabled b.defaultpicture b.type b.rotation"), "1\n0\nbutton\n90");
  EXPECT_EQ(b.Describe(u"b.border"), "!");
  // The border is read and written back, but it can be neither asked for nor changed, and the
  // object itself reports a border of 0.
  EXPECT_NE(b.Modify(u"b.border=\"3\""), "");
  EXPECT_EQ(b.r->report->FindObjectByName(u"b")->GetBorder(b.r), 0);
  roundtrip::TableWriterOverride tableWriter;
  roundtrip::KeepTable(u"table(column=(type=long name=a dbname=\"t.a\"))");
  const std::string written = b.Describe(u"rowpane.syntax");
  // enabled=yes was not in the statement; the writer states the default.
  for (const char* kept : {"border=\"2\"", "transparentcolor=\"255\"", "rotation=\"90\"", "page=\"1\"", "enabled=yes"})
    EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
}

TEST(Buttons, DefaultPictureGivesItsSizeAndModifiesDropTheCachedOne) {
  Button b(std::u16string(kBox) + u"action=\"4\" defaultpicture=yes originalsize=yes");
  ASSERT_TRUE(b) << Text(b.error);
  EXPECT_EQ(b.Modify(u"b.x=\"3\""), "");
  // No file is named, so the 21 by 21 comes from the default picture and replaces the 40 by 30 of
  // the box.
  EXPECT_EQ(b.Describe(u"b.width b.height"), "21\n21");
  struct Case {
    const char16_t* request;
    // True when the change must clear the loaded picture; false when the same picture must still
    // be there afterwards.
    bool drops;
  } cases[] = {
      {u"b.action=\"5\"", false}, {u"b.x=\"4\"", false},          {u"b.text=\"Go\"", false},
      {u"b.height=\"30\"", true},  {u"b.color=\"255\"", true},      {u"b.filename=\"a.png\"", true},
      {u"b.width=\"30\"", true},   {u"b.transparentcolor=\"1\"", true}, {u"b.rotation=\"1\"", true},
      {u"b.page=\"1\"", true},
  };
  for (const Case& c : cases) {
    // A loaded picture is a block of the report's storage that its release frees.
    auto* picture = static_cast<OS_IMAGE*>(kvstg_alc(b.r->storage, sizeof(OS_IMAGE), nullptr));
    *picture = OS_IMAGE{};
    picture->context = b.r->storage;
    picture->width = picture->height = 16;
    b.Def()->picture = picture;
    EXPECT_EQ(b.Modify(c.request), "") << Text(c.request);
    EXPECT_EQ(b.Def()->picture == nullptr, c.drops) << Text(c.request);
    // When the Modify kept the picture, the test has to free it; the field is then cleared so that
    // taking down the report does not meet a freed block.
    if (b.Def()->picture) osImageDestroy(static_cast<OS_IMAGE*>(b.Def()->picture));
    b.Def()->picture = nullptr;
  }
}

}  // namespace
