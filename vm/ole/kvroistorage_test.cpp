// Storages and streams on compound files in a scratch folder: the packed
// answers of the exports, the modes of Open, nesting and reference counts,
// members, SaveAs, and what a storage asks of the control sites in it.
#include "vm/ole/kvroistorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file/scratch_drive.h"
#include "platform/user/controls/controls.h"

namespace {

using kvp::testing::ScratchDrive;
namespace ole = kvvm::ole;

constexpr std::uint32_t packed(std::int32_t status, std::int32_t code) {
  return ((static_cast<std::uint32_t>(status) & 0xFFFF) << 16) | (static_cast<std::uint32_t>(code) & 0xFFFF);
}

template <std::size_t N>
void put_name(char16_t (&field)[N], const std::u16string& name) {
  ASSERT_LT(name.size(), N);
  std::memcpy(field, name.data(), name.size() * sizeof(char16_t));
  field[name.size()] = u'\0';
}

class OleStorage : public ::testing::Test {
 protected:
  void TearDown() override {
    for (std::uint32_t h : streams_) KVROI_StreamDestroy(h);
    for (std::uint32_t h : storages_) KVROI_StorageDestroy(h);
    EXPECT_EQ(ole::active_objects(), active_);
  }
  std::uint32_t storage() {
    std::uint32_t h = 0;
    const std::int32_t reserved = 0;
    EXPECT_EQ(KVROI_StorageCreate(&reserved, &h), 0u);
    EXPECT_NE(h, 0u);
    storages_.push_back(h);
    return h;
  }
  std::uint32_t stream() {
    std::uint32_t h = 0;
    EXPECT_EQ(KVROI_StreamCreate(&h), 0u);
    streams_.push_back(h);
    return h;
  }
  // The object is no longer destroyed by the fixture.
  void forget(std::uint32_t h) { std::erase(storages_, h), std::erase(streams_, h); }

  static std::uint32_t open(std::uint32_t h, const std::u16string& name, std::uint32_t read = 0,
                            std::uint32_t share = 0, std::uint32_t parent = 0) {
    KVROI_StorageOpenInfo info{};
    put_name(info.name, name);
    info.readMode = read;
    info.shareMode = share;
    info.parent = parent;
    return KVROI_StorageOpen(h, &info);
  }
  static std::uint32_t open_stream(std::uint32_t h, std::uint32_t stg, const std::u16string& name,
                                   std::uint32_t read = 0, std::uint32_t share = 0) {
    KVROI_StreamOpenInfo info{};
    info.storage = stg;
    put_name(info.name, name);
    info.readMode = read;
    info.shareMode = share;
    return KVROI_StreamOpen(h, &info);
  }
  static std::uint32_t write(std::uint32_t h, const std::string& bytes, std::uint32_t* done = nullptr) {
    KVROI_StreamIOInfo io{static_cast<std::uint32_t>(bytes.size()), const_cast<char*>(bytes.data()), 99};
    const std::uint32_t a = KVROI_StreamWrite(h, &io);
    if (done) *done = io.done;
    return a;
  }
  static std::string read(std::uint32_t h, std::uint32_t n, std::uint32_t* answer = nullptr) {
    std::string out(n, '\0');
    KVROI_StreamIOInfo io{n, out.data(), 99};
    const std::uint32_t a = KVROI_StreamRead(h, &io);
    if (answer) *answer = a;
    out.resize(io.done);
    return out;
  }
  static std::uint32_t seek(std::uint32_t h, std::int32_t offset, std::uint32_t origin = 0) {
    const KVROI_StreamSeekInfo info{offset, origin};
    return KVROI_StreamSeek(h, &info);
  }
  static std::uint32_t length(std::uint32_t h) {
    std::uint32_t n = 0xFFFFFFFF;
    EXPECT_EQ(KVROI_StreamLength(h, &n), 0u);
    return n;
  }
  static bool exists(std::uint32_t h, const char16_t* name) {
    std::int32_t flag = -1;
    EXPECT_EQ(KVROI_StorageMemberExists(h, name, &flag), 0u);
    return flag == 1;
  }

  ScratchDrive drive_;
  std::vector<std::uint32_t> storages_, streams_;
  std::int32_t active_ = ole::active_objects();
};

// Null handles, closed objects and bad modes answer as the exports promise.
TEST_F(OleStorage, AnswersOfNullHandlesClosedObjectsAndBadModes) {
  const std::uint32_t kNullStorage = 0xF056FFF7u, kNullStream = 0xF03DFFF7u, kClosed = 0xF030FFFFu;
  const std::uint32_t stg = storage(), stm = stream();
  std::uint32_t n = 0;
  std::int32_t flag = 0;
  KVROI_StreamIOInfo io{1, &n, 0};
  const KVROI_StreamSeekInfo where{0, 0};
  struct Case {
    const char* what;
    std::uint32_t answer, want;
  } cases[] = {
      {"Save null", KVROI_StorageSave(0), kNullStorage},
      {"Write null", KVROI_StreamWrite(0, &io), kNullStream},
      {"Seek null", KVROI_StreamSeek(0, &where), kNullStream},
      {"Length null", KVROI_StreamLength(0, &n), kNullStream},
      {"Info null", KVROI_StreamInfo(0, &n), kNullStream},
      {"Close null", KVROI_StorageClose(0), kNullStorage},
      {"Destroy null", KVROI_StorageDestroy(0), kNullStorage},
      {"Open null", open(0, u"C:\\a.stg"), kNullStorage},
      {"stream Close null", KVROI_StreamClose(0), kNullStream},
      {"stream Read null", KVROI_StreamRead(0, &io), kNullStream},
      {"HasChanged null", KVROI_StorageHasChanged(0, &flag), kNullStorage},
      {"HasChanged no out", KVROI_StorageHasChanged(stg, nullptr), 0xF051FFF7u},
      {"Save closed", KVROI_StorageSave(stg), packed(-4059, -1)},
      {"Close closed", KVROI_StorageClose(stg), packed(-4059, -1)},
      {"Exists closed", KVROI_StorageMemberExists(stg, u"x", &flag), packed(-4059, -1)},
      {"Delete closed", KVROI_StorageMemberDelete(stg, u"x"), packed(-4059, -1)},
      {"stream Close closed", KVROI_StreamClose(stm), kClosed},
      {"stream Read closed", KVROI_StreamRead(stm, &io), kClosed},
      {"stream Write closed", KVROI_StreamWrite(stm, &io), kClosed},
      {"stream Seek closed", KVROI_StreamSeek(stm, &where), kClosed},
      {"stream Length closed", KVROI_StreamLength(stm, &n), kClosed},
      {"stream in a closed storage", open_stream(stm, stg, u"s"), packed(-4103, -4)},
      {"stream in no storage", open_stream(stm, 0, u"s"), packed(-4010, -9)},
      {"bad read mode", open(stg, u"C:\\a.stg", 3), packed(-4042, -9)},
      {"bad share mode", open(stg, u"C:\\a.stg", 0, 4), packed(-4041, -9)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer, c.want) << c.what;
  EXPECT_EQ(io.done, 0u);
  EXPECT_EQ(KVROI_StorageHasChanged(stg, &flag), 0u);
  EXPECT_EQ(flag, 0);

  KVROI_StorageOpenInfo temp{};
  temp.sourceKind = 1;
  EXPECT_EQ(KVROI_StorageOpen(stg, &temp), packed(-6053, -9));
  temp.sourceKind = 2;
  EXPECT_EQ(KVROI_StorageOpen(stg, &temp), 0u);
  EXPECT_EQ(ole::active_objects(), active_ + 1);
  // A stream may only be opened exclusive; a bad stream read mode; a bad origin.
  EXPECT_EQ(open_stream(stm, stg, u"s", 0, 1), packed(-4044, -9));
  EXPECT_EQ(open_stream(stm, stg, u"s", 5), packed(-4043, -9));
  EXPECT_EQ(open_stream(stm, stg, u"s", 0, 77), 0u);
  EXPECT_EQ(open_stream(stm, stg, u"s"), packed(-4053, -3));
  EXPECT_EQ(seek(stm, 0, 3), packed(-4055, -9));
  EXPECT_EQ(KVROI_StorageClear(stg), 0u);
  EXPECT_EQ(KVROI_StreamRead(stm, &io), kClosed);  // cleared with its storage
}

// Open of files: a file that is no storage is refused whatever the modes; a
// missing file is created unless it is opened to read.
TEST_F(OleStorage, OpenOfFilesByTheirKindAndTheReadMode) {
  drive_.put("plain.txt", "not a compound file");
  const std::uint32_t h = storage();
  for (std::uint32_t read : {0u, 1u, 2u, 77u}) {
    EXPECT_EQ(open(h, u"C:\\plain.txt", read), packed(-4070, -1)) << read;
    EXPECT_EQ(open(h, u"C:\\plain.txt", read, 1), packed(-4070, -1)) << read;
  }
  EXPECT_EQ(open(h, u"C:\\missing.stg", 1), packed(-4070, -1));
  EXPECT_EQ(open(h, u"C:\\nofolder\\x.stg"), packed(-4070, -1));
  for (std::uint32_t read : {0u, 2u, 77u}) {
    const std::u16string name = u"C:\\new" + std::u16string(1, static_cast<char16_t>(u'0' + read % 10)) + u".stg";
    EXPECT_EQ(open(h, name, read), 0u) << read;
    EXPECT_EQ(KVROI_StorageClose(h), 0u);
    EXPECT_EQ(open(h, name, 1), 0u) << "created " << read;
    EXPECT_EQ(KVROI_StorageClear(h), 0u);
  }
  // A child in a parent that is not open; Open of an open storage clears it.
  const std::uint32_t parent = storage();
  EXPECT_EQ(open(h, u"inner", 0, 0, parent), packed(-4089, -2));
  ASSERT_EQ(open(parent, u"C:\\outer.stg"), 0u);
  ASSERT_EQ(open(h, u"inner", 0, 0, parent), 0u);
  const std::uint32_t s = stream();
  ASSERT_EQ(open_stream(s, h, u"data"), 0u);
  EXPECT_EQ(open(h, u"C:\\new0.stg"), 0u);
  EXPECT_EQ(KVROI_StreamClose(s), 0xF030FFFFu);
  EXPECT_EQ(KVROI_StorageDestroy(parent), 0u);  // nothing holds it any more
  forget(parent);
}

// Bytes written come back; seeks from every origin, backwards from the end
// too; the length; Save closes the streams and commits writable storages
// only; a stream's storage lives until the stream lets go.
TEST_F(OleStorage, StreamsKeepTheirBytesAndTheirStorage) {
  const std::uint32_t stg = storage(), s1 = stream(), s2 = stream();
  ASSERT_EQ(open(stg, u"C:\\book.stg"), 0u);
  ASSERT_EQ(open_stream(s1, stg, u"First", 2), 0u);
  EXPECT_EQ(open_stream(s2, stg, u"Absent", 1), packed(-4052, -1));
  EXPECT_EQ(open_stream(s2, stg, u"Absent", 77), packed(-4052, -1));
  std::uint32_t done = 0;
  EXPECT_EQ(write(s1, "0123456789", &done), 0u);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(length(s1), 10u);
  EXPECT_EQ(KVROI_StreamClose(s1), 0u);
  ASSERT_EQ(open_stream(s1, stg, u"FIRST", 0), 0u);  // names without case
  EXPECT_EQ(read(s1, 4), "0123");
  EXPECT_EQ(seek(s1, -3, 2), 0u);
  EXPECT_EQ(read(s1, 100), "789");
  EXPECT_EQ(seek(s1, 2), 0u);
  EXPECT_EQ(seek(s1, 3, 1), 0u);
  EXPECT_EQ(read(s1, 2), "56");
  EXPECT_EQ(seek(s1, -20, 1), packed(-4039, -9));
  std::uint32_t n = 0;
  EXPECT_EQ(KVROI_StreamInfo(s1, &n), 0u);
  EXPECT_EQ(n, 10u);
  ASSERT_EQ(open_stream(s2, stg, u"Second"), 0u);
  EXPECT_EQ(write(s2, "xyz"), 0u);

  // The storage's script reference goes: the streams hold it.
  EXPECT_EQ(KVROI_StorageDestroy(stg), (2u << 16) | 0xFFF7u);
  forget(stg);
  EXPECT_EQ(KVROI_StreamClose(s2), 0u);
  EXPECT_EQ(read(s1, 1), "7");
  EXPECT_EQ(KVROI_StreamClose(s1), 0u);  // the last: the storage goes, written
  EXPECT_EQ(KVROI_StorageSave(stg), packed(-4010, -9));

  const std::uint32_t again = storage();
  ASSERT_EQ(open(again, u"C:\\book.stg", 1), 0u);
  EXPECT_TRUE(exists(again, u"second"));
  ASSERT_EQ(open_stream(s2, again, u"Second", 1), 0u);
  EXPECT_EQ(read(s2, 10), "xyz");
  EXPECT_EQ(write(s2, "w"), packed(-4038, -2));
  // Save closes the streams; a storage opened to read is not committed.
  EXPECT_EQ(KVROI_StorageSave(again), 0u);
  EXPECT_EQ(read(s2, 1, &n), "");
  EXPECT_EQ(n, 0xF030FFFFu);
  // Destroy of an open stream closes it first.
  ASSERT_EQ(open_stream(s2, again, u"Second", 1), 0u);
  EXPECT_EQ(KVROI_StreamDestroy(s2), 0u);
  forget(s2);
  EXPECT_EQ(KVROI_StorageClose(again), 0u);
}

// Sub-storages: saved with their parent, holding it while open; the members
// of a storage.
TEST_F(OleStorage, SubStoragesAndMembers) {
  const std::uint32_t outer = storage(), inner = storage(), s = stream();
  ASSERT_EQ(open(outer, u"C:\\tree.stg"), 0u);
  EXPECT_EQ(open(inner, u"Sub", 1, 0, outer), packed(-4136, -3));  // to read: not created
  ASSERT_EQ(open(inner, u"Sub", 0, 0, outer), 0u);
  ASSERT_EQ(open_stream(s, inner, u"Leaf"), 0u);
  EXPECT_EQ(write(s, "leaf"), 0u);
  EXPECT_EQ(KVROI_StorageSave(outer), 0u);  // saves the child, then commits
  EXPECT_EQ(KVROI_StreamClose(s), 0xF030FFFFu);

  EXPECT_TRUE(exists(outer, u"SUB"));
  EXPECT_FALSE(exists(outer, u"Leaf"));
  EXPECT_TRUE(exists(inner, u"leaf"));
  ASSERT_EQ(open_stream(s, outer, u"Top"), 0u);
  EXPECT_EQ(KVROI_StreamClose(s), 0u);
  EXPECT_EQ(KVROI_StorageMemberRename(outer, u"Top", u"Sub"), packed(-4061, -6));
  EXPECT_EQ(KVROI_StorageMemberRename(outer, u"Top", u"Renamed"), 0u);
  EXPECT_TRUE(exists(outer, u"Renamed"));
  EXPECT_FALSE(exists(outer, u"Top"));
  EXPECT_EQ(KVROI_StorageMemberDelete(outer, u"Top"), packed(-4060, -2));
  EXPECT_EQ(KVROI_StorageMemberDelete(outer, u"Renamed"), 0u);
  EXPECT_EQ(KVROI_StorageMemberRename(outer, u"Missing", u"Other"), packed(-4060, -2));
  std::int32_t flag = 0;
  EXPECT_EQ(KVROI_StorageMemberExists(outer, nullptr, &flag), packed(-6092, -9));
  EXPECT_EQ(KVROI_StorageMemberExists(outer, u"x", nullptr), packed(-6093, -9));

  // The parent's script reference goes; closing the child destroys it.
  EXPECT_EQ(KVROI_StorageDestroy(outer), (1u << 16) | 0xFFF7u);
  forget(outer);
  EXPECT_EQ(KVROI_StorageClose(inner), 0u);
  EXPECT_EQ(KVROI_StorageSave(outer), packed(-4010, -9));

  const std::uint32_t check = storage();
  ASSERT_EQ(open(check, u"C:\\tree.stg", 1), 0u);
  ASSERT_EQ(open(inner, u"sub", 1, 0, check), 0u);
  ASSERT_EQ(open_stream(s, inner, u"Leaf", 1), 0u);
  EXPECT_EQ(read(s, 10), "leaf");
}

// SaveAs copies the storage into a new file or a member of another storage
// and goes on in the copy; the old file keeps what was committed.
TEST_F(OleStorage, SaveAsGoesOnInTheCopy) {
  const std::uint32_t h = storage(), other = storage(), s = stream();
  KVROI_StorageSaveAsInfo as{};
  EXPECT_EQ(KVROI_StorageSaveAs(h, &as), packed(-4059, -1));
  ASSERT_EQ(open(h, u"C:\\first.stg"), 0u);
  ASSERT_EQ(open_stream(s, h, u"Data"), 0u);
  EXPECT_EQ(write(s, "abc"), 0u);
  EXPECT_EQ(KVROI_StorageSaveAs(h, &as), packed(-4100, -2));
  put_name(as.name, u"C:\\second.stg");
  EXPECT_EQ(KVROI_StorageSaveAs(h, &as), 0u);
  ASSERT_EQ(open_stream(s, h, u"Later"), packed(-4053, -3));  // the open stream stays
  EXPECT_EQ(KVROI_StreamClose(s), 0u);
  ASSERT_EQ(open_stream(s, h, u"Later"), 0u);
  EXPECT_EQ(KVROI_StorageClose(h), 0u);

  ASSERT_EQ(open(h, u"C:\\second.stg", 1), 0u);
  EXPECT_TRUE(exists(h, u"Data"));
  EXPECT_TRUE(exists(h, u"Later"));
  ASSERT_EQ(open(other, u"C:\\holder.stg"), 0u);
  KVROI_StorageSaveAsInfo into{};
  into.parent = other;
  put_name(into.name, u"Copy");
  EXPECT_EQ(KVROI_StorageSaveAs(h, &into), 0u);
  EXPECT_EQ(KVROI_StorageClose(other), 0u);  // the copy closes with its new parent
  EXPECT_EQ(KVROI_StorageSave(h), packed(-4059, -1));
  into.parent = other;
  EXPECT_EQ(open(h, u"C:\\first.stg", 1), 0u);
  EXPECT_EQ(KVROI_StorageSaveAs(h, &into), packed(-4099, -3));

  ASSERT_EQ(open(other, u"C:\\holder.stg", 1), 0u);
  const std::uint32_t copy = storage();
  ASSERT_EQ(open(copy, u"Copy", 1, 0, other), 0u);
  EXPECT_TRUE(exists(copy, u"Later"));
}

// MemberListBox empties the box and lists the members that pass the filter:
// 0 streams, 1 sub-storages, 2 both; a filter outside 0 to 2 counts as 0.
TEST_F(OleStorage, MemberListBoxListsByKind) {
  using namespace kvp;
  const std::uint32_t h = storage(), sub = storage(), s = stream();
  ASSERT_EQ(open(h, u"C:\\list.stg"), 0u);
  ASSERT_EQ(open(sub, u"Folder", 0, 0, h), 0u);
  ASSERT_EQ(open_stream(s, h, u"Leaf"), 0u);
  ASSERT_EQ(KVROI_StreamClose(s), 0u);
  HWND box = usr::create_window(0, u"listbox", u"", WS_POPUP | LBS_SORT, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_NE(box, nullptr);
  usr::send_message(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"old"));
  auto listed = [&](std::int32_t filter) {
    const KVROI_StorageListBoxInfo info{box, 0, filter};
    EXPECT_EQ(KVROI_StorageMemberListBox(h, &info), 0u);
    std::vector<std::u16string> names;
    for (LRESULT i = 0; i < usr::send_message(box, LB_GETCOUNT, 0, 0); ++i) {
      char16_t buf[64] = {};
      usr::send_message(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      names.emplace_back(buf);
    }
    return names;
  };
  using Names = std::vector<std::u16string>;
  EXPECT_EQ(listed(0), (Names{u"Leaf"}));
  EXPECT_EQ(listed(1), (Names{u"Folder"}));
  EXPECT_EQ(listed(2), (Names{u"Folder", u"Leaf"}));
  EXPECT_EQ(listed(7), (Names{u"Leaf"}));
  usr::destroy_window(box);
  const KVROI_StorageListBoxInfo none{nullptr, 0, 0};
  EXPECT_EQ(KVROI_StorageMemberListBox(stream(), &none), packed(-4010, -9));
  EXPECT_EQ(KVROI_StorageMemberListBox(storage(), &none), packed(-4059, -9));
}

// The control sites of a storage are saved, copied and cleared with it; the
// default site operations report that the sites are missing.
struct SiteLog {
  std::vector<std::string> calls;
  std::uint32_t storage = 0;
};
SiteLog* g_log = nullptr;
const ole::SiteOps kRecordingSites = {
    [](KVROICONTROL*, std::int32_t flag) {
      g_log->calls.push_back("save " + std::to_string(flag));
      return 0;
    },
    [](KVROICONTROL*, kvp::IStorage* target) {
      g_log->calls.push_back(target ? "copy" : "copy nowhere");
      return 0;
    },
    [](KVROICONTROL* site) {
      g_log->calls.push_back("clear");
      KVROI_StorageUnlinkSite(g_log->storage, site);
      return 0;
    },
};

TEST_F(OleStorage, SitesAreSavedCopiedAndClearedWithTheirStorage) {
  SiteLog log;
  g_log = &log;
  ole::install_site_ops(&kRecordingSites);
  auto* site = reinterpret_cast<KVROICONTROL*>(&log);
  const std::uint32_t h = log.storage = storage();
  ASSERT_EQ(open(h, u"C:\\sites.stg"), 0u);
  EXPECT_EQ(KVROI_StorageLinkSite(h, site), 0u);
  EXPECT_EQ(KVROI_StorageSave(h), 0u);
  KVROI_StorageSaveAsInfo as{};
  put_name(as.name, u"C:\\sites2.stg");
  EXPECT_EQ(KVROI_StorageSaveAs(h, &as), 0u);
  EXPECT_EQ(KVROI_StorageDestroy(h), (1u << 16) | 0xFFF7u);  // the site holds it
  forget(h);
  EXPECT_EQ(KVROI_StorageClear(h), 0u);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"save 1", "copy", "save 0", "clear"}));
  EXPECT_EQ(KVROI_StorageClear(h), packed(-4010, -9));  // gone with the site

  ole::install_site_ops(nullptr);
  EXPECT_EQ(ole::default_site_ops().save(site, 1), -6053);
  EXPECT_EQ(ole::default_site_ops().clear(site), -6053);
  g_log = nullptr;
}

// A site that cannot save and a sub-storage that cannot commit do not keep
// the rest from being saved; Save answers the first failure.
TEST_F(OleStorage, SaveGoesOnPastFailuresAndAnswersTheFirst) {
  static const ole::SiteOps kFailingSite = {
      [](KVROICONTROL*, std::int32_t) { return -4090; },
      [](KVROICONTROL*, kvp::IStorage*) { return 0; },
      [](KVROICONTROL*) { return 0; },
  };
  ole::install_site_ops(&kFailingSite);
  const std::uint32_t outer = storage(), inner = storage(), top = stream();
  ASSERT_EQ(open(outer, u"C:\\failing.stg"), 0u);
  ASSERT_EQ(open(inner, u"Sub", 0, 0, outer), 0u);
  int siteObject = 0;
  auto* site = reinterpret_cast<KVROICONTROL*>(&siteObject);
  ASSERT_EQ(KVROI_StorageLinkSite(outer, site), 0u);
  // The sub-storage's element goes while it is open: its commit fails.
  ASSERT_EQ(KVROI_StorageMemberDelete(outer, u"Sub"), 0u);
  ASSERT_EQ(open_stream(top, outer, u"Top"), 0u);
  EXPECT_EQ(write(top, "top"), 0u);
  EXPECT_EQ(KVROI_StorageSave(inner), packed(-6052, -9)) << "the sub-storage alone";
  EXPECT_EQ(KVROI_StorageSave(outer), packed(-4090, -9)) << "the site's failure came first";
  EXPECT_EQ(KVROI_StreamClose(top), 0xF030FFFFu) << "its streams were closed";
  const std::uint32_t check = storage(), s = stream();
  ASSERT_EQ(open(check, u"C:\\failing.stg", 1), 0u);
  ASSERT_EQ(open_stream(s, check, u"Top", 1), 0u);
  EXPECT_EQ(read(s, 10), "top") << "and committed";
  KVROI_StorageUnlinkSite(outer, site);
  ole::install_site_ops(nullptr);
}

}  // namespace
