#include "engine/definition/storage/rpstorage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file/scratch_drive.h"

namespace {

using namespace kvp;
using kvp::testing::ScratchDrive;

constexpr std::uint32_t kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr std::uint32_t kOpenWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A storage interface that records what the wrappers pass on; everything
// it does not record answers E_NOTIMPL.
class RecordingStorage final : public IStorage {
 public:
  std::uint32_t refs = 1;
  IStorage* priority_seen = reinterpret_cast<IStorage*>(1);
  IStorage* target_seen = nullptr;
  HRESULT answer = S_OK;

  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  HRESULT CreateStream(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, IStream**) override {
    return E_NOTIMPL;
  }
  HRESULT OpenStream(const char16_t*, void*, std::uint32_t, std::uint32_t, IStream**) override { return E_NOTIMPL; }
  HRESULT CreateStorage(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, IStorage**) override {
    return E_NOTIMPL;
  }
  HRESULT OpenStorage(const char16_t*, IStorage* priority, std::uint32_t, SNB, std::uint32_t,
                      IStorage** out) override {
    priority_seen = priority;
    if (FAILED(answer)) return answer;
    AddRef();
    *out = this;
    return answer;
  }
  HRESULT CopyTo(std::uint32_t, const IID*, SNB, IStorage* target) override {
    target_seen = target;
    return answer;
  }
  HRESULT MoveElementTo(const char16_t*, IStorage* target, const char16_t*, std::uint32_t) override {
    target_seen = target;
    return answer;
  }
  HRESULT Commit(std::uint32_t) override { return answer; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT EnumElements(std::uint32_t, void*, std::uint32_t, IEnumSTATSTG**) override { return E_NOTIMPL; }
  HRESULT DestroyElement(const char16_t*) override { return E_NOTIMPL; }
  HRESULT RenameElement(const char16_t*, const char16_t*) override { return E_NOTIMPL; }
  HRESULT SetElementTimes(const char16_t*, const FILETIME*, const FILETIME*, const FILETIME*) override {
    return E_NOTIMPL;
  }
  HRESULT SetClass(const CLSID&) override { return E_NOTIMPL; }
  HRESULT SetStateBits(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, std::uint32_t) override { return E_NOTIMPL; }
};

std::string read_all(RPStream* s) {
  std::string out;
  char buf[256];
  std::uint32_t got = 0;
  do {
    if (FAILED(s->Read(buf, sizeof buf, &got))) return "<failed>";
    out.append(buf, got);
  } while (got == sizeof buf);
  return out;
}

TEST(RPStorageWrapper, FactoriesRefuseAMissingInterfaceAndLeaveOutAlone) {
  auto* sentinel_storage = reinterpret_cast<RPStorage*>(0x10);
  RPStorage* st = sentinel_storage;
  EXPECT_EQ(RPWinStorage::Create(nullptr, 1, &st), E_INVALIDARG);
  EXPECT_EQ(st, sentinel_storage);
  auto* sentinel_stream = reinterpret_cast<RPStream*>(0x10);
  RPStream* sm = sentinel_stream;
  EXPECT_EQ(RPWinStream::Create(nullptr, 1, &sm), E_INVALIDARG);
  EXPECT_EQ(sm, sentinel_stream);
}

TEST(RPStorageWrapper, ReleaseDropsOneReferenceOnlyWhenOwned) {
  RecordingStorage face;
  RPStorage* borrowed = nullptr;
  ASSERT_EQ(RPWinStorage::Create(&face, 0, &borrowed), S_OK);
  EXPECT_EQ(borrowed->Release(), 0u);
  EXPECT_EQ(face.refs, 1u);  // the caller's reference stays

  face.AddRef();
  RPStorage* owning = nullptr;
  ASSERT_EQ(RPWinStorage::Create(&face, 1, &owning), S_OK);
  EXPECT_EQ(owning->AddRef(), 3u);  // forwarded
  face.Release();
  EXPECT_EQ(owning->Release(), 1u);  // answers the interface's new count
  EXPECT_EQ(face.refs, 1u);

  // A holder that clears the flag keeps the reference.
  face.AddRef();
  RPStorage* given_up = nullptr;
  ASSERT_EQ(RPWinStorage::Create(&face, 1, &given_up), S_OK);
  static_cast<RPWinStorage*>(given_up)->owns = 0;
  EXPECT_EQ(given_up->Release(), 0u);
  EXPECT_EQ(face.refs, 2u);
  face.Release();
}

TEST(RPStorageWrapper, PriorityAndDestinationPassAsTheirInterfaces) {
  RecordingStorage face, other;
  RPStorage* w = nullptr;
  RPStorage* dest = nullptr;
  ASSERT_EQ(RPWinStorage::Create(&face, 0, &w), S_OK);
  ASSERT_EQ(RPWinStorage::Create(&other, 0, &dest), S_OK);

  RPStorage* sub = nullptr;
  ASSERT_EQ(w->OpenStorage(u"a", nullptr, kOpenWrite, nullptr, 0, &sub), S_OK);
  EXPECT_EQ(face.priority_seen, nullptr);  // none stays none
  EXPECT_EQ(face.refs, 2u);
  EXPECT_EQ(sub->Release(), 1u);  // the opened storage was owned by its wrapper

  ASSERT_EQ(w->OpenStorage(u"a", dest, kOpenWrite, nullptr, 0, &sub), S_OK);
  EXPECT_EQ(face.priority_seen, &other);
  sub->Release();

  EXPECT_EQ(w->CopyTo(0, nullptr, nullptr, dest), S_OK);
  EXPECT_EQ(face.target_seen, &other);
  face.target_seen = nullptr;
  EXPECT_EQ(w->MoveElementTo(u"a", dest, u"b", STGMOVE_COPY), S_OK);
  EXPECT_EQ(face.target_seen, &other);

  // A failing call answers the interface's result and sets nothing.
  face.answer = STG_E_ACCESSDENIED;
  RPStorage* untouched = reinterpret_cast<RPStorage*>(0x10);
  EXPECT_EQ(w->OpenStorage(u"a", nullptr, kOpenWrite, nullptr, 0, &untouched), STG_E_ACCESSDENIED);
  EXPECT_EQ(untouched, reinterpret_cast<RPStorage*>(0x10));
  EXPECT_EQ(w->Commit(STGC_DEFAULT), STG_E_ACCESSDENIED);
  w->Release();
  dest->Release();
  EXPECT_EQ(face.refs, 1u);
}

TEST(RPStorageWrapper, CompoundFileThroughWrappers) {
  ScratchDrive drive;
  RPStorage* root = nullptr;
  ASSERT_EQ(rpStgCreateFile(u"C:\\rep.stg", kCreate, 0, &root), S_OK);
  RPStorage* sub = nullptr;
  ASSERT_EQ(root->CreateStorage(u"neststg", kCreate, 0, 0, &sub), S_OK);
  RPStream* s = nullptr;
  ASSERT_EQ(sub->CreateStream(u"data", kCreate, 0, 0, &s), S_OK);
  std::uint32_t done = 0;
  ASSERT_EQ(s->Write("hello world", 11, &done), S_OK);
  EXPECT_EQ(done, 11u);

  // 64-bit offsets arrive as two halves, low half first.
  std::uint64_t pos = 0;
  ASSERT_EQ(s->Seek(5, 1, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos, 0x100000005ull);
  ASSERT_EQ(s->Seek(0xFFFFFFFEu, -1, STREAM_SEEK_END, &pos), S_OK);  // -2 from the end
  EXPECT_EQ(pos, 9u);
  char two[2];
  ASSERT_EQ(s->Read(two, 2, &done), S_OK);
  EXPECT_EQ(std::string(two, 2), "ld");

  // A clone belongs to its own wrapper: releasing the original leaves it working.
  RPStream* clone = nullptr;
  ASSERT_EQ(s->Seek(0, 0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(s->Clone(&clone), S_OK);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_EQ(read_all(clone), "hello world");
  ASSERT_EQ(clone->SetSize(5, 0), S_OK);
  STATSTG st{};
  ASSERT_EQ(clone->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize, 5u);
  EXPECT_EQ(st.pwcsName, nullptr);
  clone->Release();

  RPStream* missing = reinterpret_cast<RPStream*>(0x10);
  EXPECT_EQ(sub->OpenStream(u"nothing", nullptr, kOpenWrite, 0, &missing), STG_E_FILENOTFOUND);
  EXPECT_EQ(missing, reinterpret_cast<RPStream*>(0x10));
  sub->Release();
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  root->Release();

  // The file opens again through the storage-file opener, as a compound file.
  RPStorage* again = nullptr;
  ASSERT_EQ(rpStgOpenFile(u"C:\\rep.stg", nullptr, kOpenWrite, nullptr, 0, &again), S_OK);
  ASSERT_EQ(again->OpenStorage(u"NESTSTG", nullptr, kOpenWrite, nullptr, 0, &sub), S_OK);  // names without case
  ASSERT_EQ(sub->OpenStream(u"data", nullptr, kOpenWrite, 0, &s), S_OK);
  EXPECT_EQ(read_all(s), "hello");
  s->Release();

  // Storage CopyTo reaches the destination's interface.
  RPStorage* copy = nullptr;
  ASSERT_EQ(rpStgCreateFile(u"C:\\copy.stg", kCreate, 0, &copy), S_OK);
  ASSERT_EQ(sub->CopyTo(0, nullptr, nullptr, copy), S_OK);
  ASSERT_EQ(copy->OpenStream(u"data", nullptr, kOpenWrite, 0, &s), S_OK);
  EXPECT_EQ(read_all(s), "hello");
  s->Release();
  copy->Release();
  sub->Release();
  again->Release();
}

TEST(RPStorageWrapper, OpeningAFileThatIsNotAStorageFails) {
  ScratchDrive drive;
  drive.put("plain.txt", "not a storage file at all");
  // Neither a compound file nor an image of the own format: the own format's
  // reader refuses its header; a missing file cannot be opened.
  const char16_t* cases[] = {u"C:\\plain.txt", u"C:\\absent.stg"};
  for (const char16_t* name : cases) {
    RPStorage* out = reinterpret_cast<RPStorage*>(0x10);
    EXPECT_EQ(rpStgOpenFile(name, nullptr, kOpenWrite, nullptr, 0, &out), E_FAIL);
    EXPECT_EQ(out, reinterpret_cast<RPStorage*>(0x10));
    IStorage* face = reinterpret_cast<IStorage*>(0x10);
    EXPECT_EQ(KVStgOpenStorage(name, nullptr, kOpenWrite, nullptr, 0, &face), E_FAIL);
    EXPECT_EQ(face, nullptr);
  }
}

}  // namespace
