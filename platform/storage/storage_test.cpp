/*
 * Exercises compound-file storages through the public interfaces, on a scratch drive or in memory.
 * A typical test fills a root through put_stream, lets the root go out of scope so that direct
 * mode writes the file, then opens the file again and compares a map built by collect with the
 * expected tree. Ref holds the interface pointers, so the ends of scopes decide when a commit
 * happens, and the inner blocks in the tests are there for that. The other tests check the result
 * codes for bad arguments, for objects that outlive their element, for transactions and for a
 * commit that fails halfway.
 */
#include "platform/storage/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"

namespace {

using namespace kvp;
using kvp::testing::ScratchDrive;

// Releases an interface object at the end of a scope.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  // Two copies would release the same reference twice.
  Ref(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  // Does not release what p already holds, so a Ref may be handed out again only while it is
  // empty: after reset, or after a call that failed and left it null.
  T** out() { return &p; }
  T* operator->() const { return p; }
  T* get() const { return p; }
  // Clears p after the release, so the destructor does not release a second time. Tests call this
  // to drop the root at a chosen point instead of at the end of the scope.
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
};

constexpr std::uint32_t kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x1012
// STGM_READ is 0, so this is the sharing bit 0x10 alone.
constexpr std::uint32_t kOpenRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
// 0x12, which is kCreate without STGM_CREATE.
constexpr std::uint32_t kOpenWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A repeatable pattern: seed 1 gives 1, 8, 15 and so on. As 7 is odd, the values run through all
// 256 bytes before they repeat, so a block of a stream that is shifted by less than that shows up
// in a comparison.
std::string bytes_of(std::size_t n, int seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return out;
}

// kCreate makes this replace an element of the same name. The stream object is released on return,
// but the bytes stay in the tree and reach the file only with the root's commit. A failed ASSERT
// leaves this helper only; the calling test goes on.
void put_stream(IStorage* s, const char16_t* name, const std::string& data) {
  Ref<IStream> st;
  ASSERT_EQ(s->CreateStream(name, kCreate, 0, 0, st.out()), S_OK);
  std::uint32_t done = 0;
  ASSERT_EQ(st->Write(data.data(), static_cast<std::uint32_t>(data.size()), &done), S_OK);
  EXPECT_EQ(done, data.size());
}

// Returns a value, so it cannot use ASSERT, which needs a void function; a failed open is reported
// and gives a marker text instead.
std::string read_stream(IStorage* s, const char16_t* name) {
  Ref<IStream> st;
  EXPECT_EQ(s->OpenStream(name, nullptr, kOpenRead, 0, st.out()), S_OK);
  if (!st.get()) return "<missing>";
  std::string out;
  char buf[1000];
  std::uint32_t got = 0;
  // Only a short read ends the loop. A stream of 10000 bytes takes ten full reads and an eleventh
  // that gives 0 bytes.
  do {
    st->Read(buf, sizeof buf, &got);
    out.append(buf, got);
  } while (got == sizeof buf);
  return out;
}

// Every element below a storage as "path" -> bytes ("<dir>" for storages).
void collect(IStorage* s, const std::string& prefix, std::map<std::string, std::string>* out) {
  Ref<IEnumSTATSTG> e;
  ASSERT_EQ(s->EnumElements(0, nullptr, 0, e.out()), S_OK);
  STATSTG st;
  std::uint32_t got = 0;
  while (e->Next(1, &st, &got) == S_OK && got == 1) {
    // The name is copied first because the block is freed on the next line, while the copy is
    // still needed to open the element.
    const std::u16string name16 = st.pwcsName;
    stg::task_mem_free(st.pwcsName);
    const std::string path = prefix + text::to_utf8(name16);
    if (st.type == STGTY_STORAGE) {
      (*out)[path] = "<dir>";
      // Storages are entered depth first, with the path so far as prefix, so Inner in Sub gets the
      // key "Sub/Inner". The enumerator of the outer level stays open meanwhile.
      Ref<IStorage> sub;
      ASSERT_EQ(s->OpenStorage(name16.c_str(), nullptr, kOpenRead, nullptr, 0, sub.out()), S_OK);
      collect(sub.get(), path + "/", out);
    } else {
      (*out)[path] = read_stream(s, name16.c_str());
      // The size in the enumeration record must agree with the bytes that reading the stream
      // gives.
      EXPECT_EQ(st.cbSize, (*out)[path].size());
    }
  }
}

// Error output is merged into the result, so a tool that prints a warning also fails an exact
// comparison, and the message is seen in the failure text. A nonzero exit status is a failure of
// its own.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return "<cannot run>";
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command << "\n" << out;
  return out;
}

// The fields and the last eight bytes all differ, so a wrong byte order or a swapped field would
// show after a round trip.
constexpr CLSID kClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Each test gets a new fixture and so its own drive. Locals of a test body are destroyed before
// the fixture, so roots that commit on release still find the drive there.
class Storage : public ::testing::Test {
 protected:
  ScratchDrive drive;
  // Adds no separator, so it relies on root() ending in one.
  std::u16string path(const char16_t* name) const { return drive.root() + name; }
};

// Two streams (one in small blocks, one in big blocks) and a sub-storage with
// a class id and a stream of its own come back with the same tree and bytes,
// and two independent readers see the same streams.
TEST_F(Storage, FileReopensWithTheSameTreeAndOutsideReadersAgree) {
  const std::u16string file = path(u"tree.ole");
  // Compound files keep streams below 4096 bytes in small blocks: 100 falls under that limit, 5000
  // and 10000 above it.
  const std::string small = bytes_of(100, 1), big = bytes_of(10000, 2), inner = bytes_of(5000, 3);
  {
    // Declared before sub, so it is destroyed after it and the commit comes last.
    Ref<IStorage> root;
    ASSERT_EQ(stg::create_docfile(file.c_str(), kCreate, 0, root.out()), S_OK);
    put_stream(root.get(), u"Small", small);
    put_stream(root.get(), u"Big", big);
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kCreate, 0, 0, sub.out()), S_OK);
    ASSERT_EQ(sub->SetClass(kClass), S_OK);
    put_stream(sub.get(), u"Inner", inner);
    put_stream(sub.get(), u"Empty", "");
  }  // released: direct mode commits
  EXPECT_EQ(stg::is_storage_file(file.c_str()), S_OK);

  Ref<IStorage> root;
  ASSERT_EQ(stg::open_storage(file.c_str(), nullptr, kOpenRead, nullptr, 0, root.out()), S_OK);
  std::map<std::string, std::string> tree;
  collect(root.get(), "", &tree);
  const std::map<std::string, std::string> want = {
      {"Small", small}, {"Big", big}, {"Sub", "<dir>"}, {"Sub/Inner", inner}, {"Sub/Empty", ""}};
  EXPECT_EQ(tree, want);
  Ref<IStorage> sub;
  ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kOpenRead, nullptr, 0, sub.out()), S_OK);
  STATSTG st;
  ASSERT_EQ(sub->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_TRUE(st.clsid == kClass);

  // The outside tools know nothing of Windows paths and need the host's name for the file.
  const std::string host = *file::host_path(file);
  const std::string olefile = run(
      "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join(sorted('/'.join(p)+' '+str(o.get_size('/'.join(p))) for p in o.listdir())))\" " +
      host);
  // listdir gives streams only, so Sub has no line of its own; the sorting makes the order
  // independent of the directory's layout.
  EXPECT_EQ(olefile, "Big 10000\nSmall 100\nSub/Empty 0\nSub/Inner 5000\n");
  // Only the names are looked for, so the column layout of the listing does not matter.
  const std::string gsf = run("gsf list " + host);
  for (const char* name : {"Big", "Small", "Sub/Inner", "Sub/Empty"})
    EXPECT_NE(gsf.find(name), std::string::npos) << name << "\n" << gsf;
}

// A root in memory writes no file; its image is a compound file that a file
// root reads back with the same tree, and that opens again in memory.
TEST_F(Storage, MemoryRootsGiveTheImageOfTheirTree) {
  const std::string big = bytes_of(10000, 4);
  std::vector<std::uint8_t> image;
  {
    Ref<IStorage> root;
    ASSERT_EQ(stg::create_memory_storage(kOpenWrite, root.out()), S_OK);
    put_stream(root.get(), u"Big", big);
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kCreate, 0, 0, sub.out()), S_OK);
    put_stream(sub.get(), u"Inner", "abc");
    EXPECT_EQ(stg::storage_image(sub.get(), &image), STG_E_INVALIDPARAMETER);  // only a root has one
    // Nothing was committed before this call: the image is made from the current tree, with sub
    // still held.
    ASSERT_EQ(stg::storage_image(root.get(), &image), S_OK);
  }
  // The bytes of Big alone are 10000, and the header and directory come on top.
  ASSERT_GT(image.size(), 10000u);
  const std::u16string file = path(u"image.ole");
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // first pass opens it.
  std::ofstream(*file::host_path(file), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const std::map<std::string, std::string> want = {{"Big", big}, {"Sub", "<dir>"}, {"Sub/Inner", "abc"}};
  // Pass 0 reads the image through the file, pass 1 straight from memory; both must give the same
  // tree.
  for (int pass = 0; pass < 2; ++pass) {
    Ref<IStorage> root;
    if (pass == 0) ASSERT_EQ(stg::open_storage(file.c_str(), nullptr, kOpenRead, nullptr, 0, root.out()), S_OK);
    else ASSERT_EQ(stg::open_memory_storage(image.data(), image.size(), kOpenRead, root.out()), S_OK);
    std::map<std::string, std::string> tree;
    collect(root.get(), "", &tree);
    EXPECT_EQ(tree, want) << pass;
  }
  // Bytes that are no compound file, and storages of other kinds.
  Ref<IStorage> none;
  const std::uint8_t junk[16] = {1, 2};
  EXPECT_EQ(stg::open_memory_storage(junk, sizeof junk, kOpenRead, none.out()), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(stg::open_memory_storage(nullptr, 4, kOpenRead, none.out()), STG_E_INVALIDPOINTER);
  // A new memory root needs write access; a read mode is refused as a bad flag, not as a denied
  // access.
  EXPECT_EQ(stg::create_memory_storage(kOpenRead, none.out()), STG_E_INVALIDFLAG);
  EXPECT_EQ(stg::storage_image(nullptr, &image), STG_E_INVALIDPOINTER);
}

// Names are compared without case: one element, reachable by either spelling.
TEST_F(Storage, NamesCompareWithoutCase) {
  Ref<IStorage> root;
  ASSERT_EQ(stg::create_docfile(path(u"case.ole").c_str(), kCreate, 0, root.out()), S_OK);
  put_stream(root.get(), u"Book", "first");
  Ref<IStream> again;
  EXPECT_EQ(root->CreateStream(u"BOOK", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, again.out()),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(read_stream(root.get(), u"bOoK"), "first");
  put_stream(root.get(), u"BOOK", "second");  // with STGM_CREATE: replaces
  std::map<std::string, std::string> tree;
  collect(root.get(), "", &tree);
  // The replacement brings its own spelling: the key is BOOK, not the Book of the first stream.
  EXPECT_EQ(tree, (std::map<std::string, std::string>{{"BOOK", "second"}}));
  EXPECT_EQ(root->DestroyElement(u"book"), S_OK);
  EXPECT_EQ(root->DestroyElement(u"book"), STG_E_FILENOTFOUND);
}

TEST_F(Storage, BadNamesAndModes) {
  Ref<IStorage> root;
  ASSERT_EQ(stg::create_docfile(path(u"names.ole").c_str(), kCreate, 0, root.out()), S_OK);
  // The two digit strings have 31 and 32 characters, the last length that is allowed and the first
  // that is not.
  const struct {
    const char16_t* name;
    HRESULT want;
  } cases[] = {
      {u"", STG_E_INVALIDNAME},     {u"a/b", STG_E_INVALIDNAME},
      {u"a\\b", STG_E_INVALIDNAME}, {u"a:b", STG_E_INVALIDNAME},
      {u"a!b", STG_E_INVALIDNAME},  {u"1234567890123456789012345678901", S_OK},
      {u"12345678901234567890123456789012", STG_E_INVALIDNAME},
      {nullptr, STG_E_INVALIDPOINTER},
  };
  for (const auto& c : cases) {
    Ref<IStream> st;
    EXPECT_EQ(root->CreateStream(c.name, kCreate, 0, 0, st.out()), c.want)
        << (c.name ? text::to_utf8(c.name) : "null");
  }
  Ref<IStream> st;
  // 0x3 sets STGM_WRITE and STGM_READWRITE together, which is no access mode.
  EXPECT_EQ(root->CreateStream(u"x", 0x3, 0, 0, st.out()), STG_E_INVALIDFLAG);
  // 0x80 belongs to none of the STGM_ values, and unknown bits are refused rather than ignored.
  EXPECT_EQ(root->CreateStream(u"x", kCreate | 0x80, 0, 0, st.out()), STG_E_INVALIDFLAG);
  EXPECT_EQ(root->OpenStream(u"missing", nullptr, kOpenRead, 0, st.out()), STG_E_FILENOTFOUND);
  // A storage is no stream, and the other way round.
  Ref<IStorage> sub;
  ASSERT_EQ(root->CreateStorage(u"dir", kCreate, 0, 0, sub.out()), S_OK);
  EXPECT_EQ(root->OpenStream(u"dir", nullptr, kOpenRead, 0, st.out()), STG_E_FILENOTFOUND);
}

TEST_F(Storage, StreamSeekSizeCopyAndClone) {
  Ref<IStorage> root;
  ASSERT_EQ(stg::create_docfile(path(u"stream.ole").c_str(), kCreate, 0, root.out()), S_OK);
  Ref<IStream> a;
  ASSERT_EQ(root->CreateStream(u"a", kCreate, 0, 0, a.out()), S_OK);
  ASSERT_EQ(a->Write("hello", 5, nullptr), S_OK);
  std::uint64_t pos = 0;
  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(a->Seek(8, STREAM_SEEK_SET, &pos), S_OK);
  ASSERT_EQ(a->Write("!", 1, nullptr), S_OK);
  // hello fills 0 to 4, zeros fill 5 to 7 and the mark is at 8, hence 9 bytes; the length is given
  // because the zeros would end a plain literal. The stream is opened a second time here while a
  // still holds it, in spite of the exclusive sharing flag.
  EXPECT_EQ(read_stream(root.get(), u"a"), std::string("hello\0\0\0!", 9));
  // 9 - 10 is -1, before the start.
  EXPECT_EQ(a->Seek(-10, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(a->Seek(-4, STREAM_SEEK_END, &pos), S_OK);
  // 9 - 4 = 5.
  EXPECT_EQ(pos, 5u);
  ASSERT_EQ(a->SetSize(3), S_OK);
  EXPECT_EQ(read_stream(root.get(), u"a"), "hel");

  // Reads stop at the end; a clone has its own position on the same bytes.
  ASSERT_EQ(a->Seek(1, STREAM_SEEK_SET, nullptr), S_OK);
  Ref<IStream> c;
  ASSERT_EQ(a->Clone(c.out()), S_OK);
  char buf[8];
  std::uint32_t got = 0;
  // The clone starts at the position a had, 1, so only 2 of the 8 bytes asked for are left in
  // "hel"; a short read answers S_FALSE, not an error.
  EXPECT_EQ(c->Read(buf, sizeof buf, &got), S_FALSE);
  EXPECT_EQ(std::string(buf, got), "el");

  // CopyTo moves both positions.
  Ref<IStream> b;
  ASSERT_EQ(root->CreateStream(u"b", kCreate, 0, 0, b.out()), S_OK);
  std::uint64_t read = 0, written = 0;
  ASSERT_EQ(a->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  // Asking for more than is left is no failure: 3 of 100 bytes are copied and both counts say so.
  ASSERT_EQ(a->CopyTo(b.get(), 100, &read, &written), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(written, 3u);
  ASSERT_EQ(a->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(a->CopyTo(b.get(), 2, &read, &written), S_OK);
  // b was left at position 3 by the first copy, so the second adds "he" after "hel". Only a was
  // moved back to the start.
  EXPECT_EQ(read_stream(root.get(), u"b"), "helhe");
  STATSTG st;
  ASSERT_EQ(b->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"b");
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize, 5u);
  stg::task_mem_free(st.pwcsName);
}

// A destroyed element, and everything once the root has gone, answer
// STG_E_REVERTED rather than touching freed state.
TEST_F(Storage, ObjectsOutlivingTheirElementAreReverted) {
  Ref<IStorage> root;
  ASSERT_EQ(stg::create_docfile(path(u"gone.ole").c_str(), kCreate, 0, root.out()), S_OK);
  Ref<IStorage> sub;
  ASSERT_EQ(root->CreateStorage(u"sub", kCreate, 0, 0, sub.out()), S_OK);
  Ref<IStream> inner;
  ASSERT_EQ(sub->CreateStream(u"inner", kCreate, 0, 0, inner.out()), S_OK);
  // Destroying sub also cuts off what lies below it, so inner is reverted although it was never
  // named here.
  ASSERT_EQ(root->DestroyElement(u"sub"), S_OK);
  EXPECT_EQ(inner->Write("x", 1, nullptr), STG_E_REVERTED);
  EXPECT_EQ(sub->DestroyElement(u"inner"), STG_E_REVERTED);
  Ref<IStream> kept;
  ASSERT_EQ(root->CreateStream(u"kept", kCreate, 0, 0, kept.out()), S_OK);
  // This is the root's last reference; sub and kept are still held but do not keep the tree alive.
  // Their own release at the end of the test must still work.
  root.reset();
  EXPECT_EQ(kept->Write("x", 1, nullptr), STG_E_REVERTED);
}

TEST_F(Storage, CopyMoveRenameAndReadOnly) {
  const std::u16string file = path(u"copy.ole");
  {
    Ref<IStorage> root;
    ASSERT_EQ(stg::create_docfile(file.c_str(), kCreate, 0, root.out()), S_OK);
    Ref<IStorage> a;
    ASSERT_EQ(root->CreateStorage(u"a", kCreate, 0, 0, a.out()), S_OK);
    put_stream(a.get(), u"s", "one");
    put_stream(a.get(), u"t", "two");
    ASSERT_EQ(a->SetClass(kClass), S_OK);
    Ref<IStorage> b;
    ASSERT_EQ(root->CreateStorage(u"b", kCreate, 0, 0, b.out()), S_OK);
    // Copies the class id along with the elements, as the check on bee after reopening shows.
    ASSERT_EQ(a->CopyTo(0, nullptr, nullptr, b.get()), S_OK);
    // Into itself or below itself: refused.
    EXPECT_EQ(root->CopyTo(0, nullptr, nullptr, a.get()), STG_E_ACCESSDENIED);
    // SNB points to writable characters, so a literal cannot be passed; the null entry ends the
    // list.
    char16_t t[] = u"t";
    char16_t* exclude[] = {t, nullptr};
    Ref<IStorage> c;
    ASSERT_EQ(root->CreateStorage(u"c", kCreate, 0, 0, c.out()), S_OK);
    ASSERT_EQ(a->CopyTo(0, nullptr, exclude, c.get()), S_OK);
    // The whole storage moves with its streams under a new name, so c then holds s from the copy
    // above and moved with s and t, and the root has no a any more.
    ASSERT_EQ(root->MoveElementTo(u"a", c.get(), u"moved", STGMOVE_MOVE), S_OK);
    ASSERT_EQ(root->RenameElement(u"b", u"bee"), S_OK);
    // C and c are the same name, and a rename never replaces an existing element.
    EXPECT_EQ(root->RenameElement(u"bee", u"C"), STG_E_FILEALREADYEXISTS);
  }
  Ref<IStorage> root;
  ASSERT_EQ(stg::open_storage(file.c_str(), nullptr, kOpenRead, nullptr, 0, root.out()), S_OK);
  std::map<std::string, std::string> tree;
  collect(root.get(), "", &tree);
  const std::map<std::string, std::string> want = {
      {"bee", "<dir>"},         {"bee/s", "one"},   {"bee/t", "two"},         {"c", "<dir>"},
      {"c/s", "one"},           {"c/moved", "<dir>"}, {"c/moved/s", "one"}, {"c/moved/t", "two"}};
  EXPECT_EQ(tree, want);
  Ref<IStorage> bee;
  ASSERT_EQ(root->OpenStorage(u"bee", nullptr, kOpenRead, nullptr, 0, bee.out()), S_OK);
  STATSTG st;
  ASSERT_EQ(bee->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_TRUE(st.clsid == kClass);
  // Opened for reading: nothing changes.
  Ref<IStream> s;
  EXPECT_EQ(root->CreateStream(u"new", kCreate, 0, 0, s.out()), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->DestroyElement(u"c"), STG_E_ACCESSDENIED);
  // The access asked for is checked against the storage it is opened from, and bee was opened for
  // reading.
  EXPECT_EQ(bee->OpenStream(u"s", nullptr, kOpenWrite, 0, s.out()), STG_E_ACCESSDENIED);
  ASSERT_EQ(bee->OpenStream(u"s", nullptr, kOpenRead, 0, s.out()), S_OK);
  EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
}

// Transacted: only Commit writes; Revert brings back the last commit.
TEST_F(Storage, TransactedCommitAndRevert) {
  const std::u16string file = path(u"tx.ole");
  {
    Ref<IStorage> root;
    ASSERT_EQ(stg::create_docfile(file.c_str(), kCreate | STGM_TRANSACTED, 0, root.out()), S_OK);
    put_stream(root.get(), u"kept", "1");
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    Ref<IStream> dropped;
    ASSERT_EQ(root->CreateStream(u"dropped", kCreate, 0, 0, dropped.out()), S_OK);
    // The root itself stays usable after this, unlike objects opened below it before the call.
    ASSERT_EQ(root->Revert(), S_OK);
    EXPECT_EQ(dropped->Write("x", 1, nullptr), STG_E_REVERTED);
    std::map<std::string, std::string> tree;
    collect(root.get(), "", &tree);
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"kept", "1"}}));
    // Never committed: releasing a transacted root writes nothing, so the file must still hold
    // kept alone.
    put_stream(root.get(), u"uncommitted", "2");
  }
  Ref<IStorage> root;
  ASSERT_EQ(stg::open_storage(file.c_str(), nullptr, kOpenRead, nullptr, 0, root.out()), S_OK);
  std::map<std::string, std::string> tree;
  collect(root.get(), "", &tree);
  EXPECT_EQ(tree, (std::map<std::string, std::string>{{"kept", "1"}}));
}

// A commit whose writes fail leaves the old file as it was, and no
// temporary file behind.
TEST_F(Storage, FailedCommitLeavesTheOldFileWhole) {
  const std::u16string file = path(u"safe.ole");
  {
    Ref<IStorage> root;
    ASSERT_EQ(stg::create_docfile(file.c_str(), kCreate, 0, root.out()), S_OK);
    put_stream(root.get(), u"old", bytes_of(9000, 4));
  }
  const std::string before = drive.read("safe.ole");
  Ref<IStorage> root;
  ASSERT_EQ(stg::open_storage(file.c_str(), nullptr, kOpenWrite, nullptr, 0, root.out()), S_OK);
  // So far the new stream is in the tree only; the file is written at the commit.
  put_stream(root.get(), u"new", bytes_of(20000, 5));
  // Lets reads pass and makes writes fail with a full disk. The previous hook is kept to be put
  // back below.
  file::IoHook old = file::set_io_hook([](HFILE, bool write, std::uint32_t) -> std::optional<file::IoFault> {
    if (write) return file::IoFault{512, ERROR_DISK_FULL};
    return std::nullopt;
  });
  EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
  // Must come before the hook is put back: the tree still has unsaved changes, so a release with
  // working writes would commit them and change the file.
  root.reset();  // the commit at release fails the same way
  file::set_io_hook(old);
  EXPECT_EQ(drive.read("safe.ole"), before);
  std::vector<file::FindData> files;
  ASSERT_TRUE(file::find_files(drive.root() + u"*", &files));
  // The one file is safe.ole; a leftover temporary file would make it two.
  EXPECT_EQ(files.size(), 1u);
}

TEST_F(Storage, CreateAndOpenFailures) {
  Ref<IStorage> root;
  EXPECT_EQ(stg::open_storage(path(u"none.ole").c_str(), nullptr, kOpenRead, nullptr, 0, root.out()),
            STG_E_FILENOTFOUND);
  // A missing folder has its own code, apart from the missing file above.
  EXPECT_EQ(stg::create_docfile(path(u"no\\such\\x.ole").c_str(), kCreate, 0, root.out()), STG_E_PATHNOTFOUND);
  drive.put("plain.txt", "not a compound file at all, just text");
  EXPECT_EQ(stg::is_storage_file(path(u"plain.txt").c_str()), S_FALSE);
  EXPECT_EQ(stg::open_storage(path(u"plain.txt").c_str(), nullptr, kOpenRead, nullptr, 0, root.out()),
            STG_E_FILEALREADYEXISTS);
  // The signature and then garbage: refused, not read past its end.
  drive.put("damaged.ole", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + bytes_of(600, 9));
  // The signature matches here, so it is the structure behind it that must be checked and refused.
  EXPECT_EQ(stg::open_storage(path(u"damaged.ole").c_str(), nullptr, kOpenRead, nullptr, 0, root.out()),
            STG_E_FILEALREADYEXISTS);
  // The failed calls left the pointer null, which is also why one Ref could serve them all.
  EXPECT_EQ(root.get(), nullptr);
  // Without STGM_CREATE an existing file is kept.
  EXPECT_EQ(stg::create_docfile(path(u"plain.txt").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, root.out()),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(drive.read("plain.txt"), "not a compound file at all, just text");
}

// Without a name: a temporary compound file, gone with the root when asked.
TEST_F(Storage, TemporaryFileDeletedOnRelease) {
  // Puts the unnamed file on the scratch drive.
  file::set_temp_path(drive.root());
  Ref<IStorage> root;
  ASSERT_EQ(stg::create_docfile(nullptr, kCreate | STGM_DELETEONRELEASE, 0, root.out()), S_OK);
  STATSTG st;
  // The file's name was chosen by create_docfile, so Stat is how the test learns it.
  ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
  const std::u16string name = st.pwcsName;
  stg::task_mem_free(st.pwcsName);
  // The file is a valid compound file already, before any stream is added or committed.
  EXPECT_EQ(stg::is_storage_file(name.c_str()), S_OK);
  put_stream(root.get(), u"scratch", "x");
  root.reset();
  // The stream added above left unsaved changes, and still no file may remain after the release.
  EXPECT_EQ(file::file_attributes(name), INVALID_FILE_ATTRIBUTES);
  // The setting is not part of the fixture and would otherwise go on pointing to this test's
  // drive.
  file::set_temp_path(std::nullopt);
}

}  // namespace
