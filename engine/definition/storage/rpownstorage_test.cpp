/*
 * Checks the own-format storage tree from outside, through its storage and stream interfaces and
 * its image functions. The helpers at the top build content from a fixed byte pattern, save a tree
 * into a byte vector, open a tree from one, and assemble images by hand; the tests compare those
 * bytes or the answers of the calls. Further tests feed damaged images, a destination that refuses
 * its data, a full disk and refused memory growth. The last kind changes process-wide settings
 * (temporary path, write hook, growth check), so each such test puts back what it replaced before
 * it ends.
 */
#include "engine/definition/storage/rpownstorage.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/definition/storage/rpstorage.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"

namespace {

using namespace kvp;
using kvp::testing::ScratchDrive;

// The 8-bit names of the older form are read in the configured code page.
const bool kCodePage = (setenv("KV_ANSI_CODEPAGE", "windows-1251", 1), true);

using Bytes = std::vector<std::uint8_t>;

// Appends the lowest byte first whatever the byte order of the machine: 130 becomes 82 00 00 00
// and the end marker 0xE100F17E becomes 7E F1 00 E1.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Valid for ASCII text only, since the high byte of each unit is written as 0. No terminator is
// added; put_name adds its own, and the header text has none.
void put_ascii16(Bytes& b, const char* s) {
  for (; *s; ++s) {
    b.push_back(static_cast<std::uint8_t>(*s));
    b.push_back(0);
  }
}
// A name field: byte count with the terminator, UTF-16 units, terminator.
void put_name(Bytes& b, const char* s) {
  // The terminator counts in the length: "Temp" gives 2 * (4 + 1) = 10 bytes.
  put32(b, static_cast<std::uint32_t>(2 * (std::char_traits<char>::length(s) + 1)));
  put_ascii16(b, s);
  b.push_back(0);
  b.push_back(0);
}
void put_header(Bytes& b) {
  put32(b, 130);
  // The text must stay 65 characters long, because the length written before it is the fixed 130
  // and not computed from the string.
  put_ascii16(b, "Platform independent ZQR File Format, Kyvanestrand report storage");
}

// The product alone repeats every 256 bytes; the shifted part adds one for each further 512, so a
// lost or swapped block shows up. pattern(0) is 0, while pattern(512) is 3584 + 1, which is 1 in a
// byte.
std::uint8_t pattern(std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 9)); }

// Creates the stream, fills it with the pattern in a single Write and returns the expected bytes.
// With n of 0 no Write is made at all, which leaves an existing but empty stream. Only the
// caller's reference is dropped at the end; the stream stays in the tree.
Bytes write_stream(IStorage* s, const char16_t* name, std::uint32_t n) {
  Bytes data(n);
  for (std::uint32_t i = 0; i < n; ++i) data[i] = pattern(i);
  IStream* st = nullptr;
  EXPECT_EQ(s->CreateStream(name, STGM_CREATE | STGM_WRITE, 0, 0, &st), S_OK);
  std::uint32_t done = 0;
  if (n) {
    EXPECT_EQ(st->Write(data.data(), n, &done), S_OK);
  }
  st->Release();
  return data;
}

// Reads in pieces of 4096 bytes until a read succeeds with 0 bytes, which is how a stream reports
// its end. A failed read answers the single byte EE in place of the content, so that a comparison
// with the expected bytes fails.
Bytes read_all(IStream* st) {
  Bytes out;
  std::uint8_t buf[4096];
  std::uint32_t got = 0;
  do {
    if (FAILED(st->Read(buf, sizeof buf, &got))) return {0xEE};
    out.insert(out.end(), buf, buf + got);
  } while (got != 0);
  return out;
}

// Two EE bytes stand for a stream that could not be opened, one for a failed read. Neither can be
// taken for an empty stream, nor for one filled by write_stream, whose first byte is 0.
Bytes read_stream(IStorage* s, const char16_t* name) {
  IStream* st = nullptr;
  if (s->OpenStream(name, nullptr, STGM_READ, 0, &st) != S_OK) return {0xEE, 0xEE};
  Bytes out = read_all(st);
  st->Release();
  return out;
}

Bytes save(IStorage* root) {
  std::uint32_t size = 0;
  // The image block belongs to this context, so the bytes are copied into the vector before the
  // context ends. A refused save gives an empty vector.
  kvstg_context* ctx = kvstg_begin(0);
  auto* block = static_cast<std::uint8_t*>(rpStgSaveToMemory(root, ctx, nullptr, &size));
  Bytes out = block ? Bytes(block, block + size) : Bytes{};
  kvstg_end(ctx);
  return out;
}

IStorage* open_image(const Bytes& image, HRESULT* hr = nullptr) {
  // An exact-size copy, so that a read past the end is an error of the sanitizer.
  auto* exact = static_cast<std::uint8_t*>(std::malloc(image.size() ? image.size() : 1));
  std::copy(image.begin(), image.end(), exact);
  // A non-null start value shows that a failed open really sets the pointer to null: had the call
  // left it alone, the callers' comparisons with nullptr would fail.
  IStorage* out = reinterpret_cast<IStorage*>(0x10);
  const HRESULT r = rpStgOpenFromMemory(exact, static_cast<std::uint32_t>(image.size()), nullptr, STGM_READ, nullptr,
                                        0, &out);
  // The block goes before the tree is used, so a tree that still pointed into the caller's image
  // would be caught when it is read or saved.
  std::free(exact);
  if (hr) *hr = r;
  return out;
}

// The root (default name "Temp") holds stream "a" of 0 bytes and storage "S",
// which holds stream "b" of 70000 bytes.
IStorage* small_tree() {
  // The caller receives the root's only reference and must release it. The reference to "S" is
  // dropped here, which does not remove the storage from the tree.
  IStorage* root = nullptr;
  EXPECT_EQ(rpStgCreateInMemory(nullptr, STGM_CREATE, 0, &root), S_OK);
  write_stream(root, u"a", 0);
  IStorage* sub = nullptr;
  EXPECT_EQ(root->CreateStorage(u"S", STGM_CREATE, 0, 0, &sub), S_OK);
  write_stream(sub, u"b", 70000);
  sub->Release();
  return root;
}

// Built without the storage code, because a write and read round trip alone would also pass if
// writer and reader shared the same mistake. The sizes add up to 134 for the header, 22 for the
// root, 16 each for "a" and "S", 16 + 70000 for "b" and 4 for the marker: 70208 bytes.
Bytes small_tree_fixture() {
  Bytes b;
  put_header(b);
  put32(b, 3);  // memory root
  put_name(b, "Temp");
  // Only child storages are counted. The stream that follows is recognised by its type 2, and the
  // run of streams ends at the type 1 of "S".
  put32(b, 1);  // one child storage
  put32(b, 2);  // stream "a", empty
  put_name(b, "a");
  put32(b, 0);
  put32(b, 1);  // storage "S", no children
  put_name(b, "S");
  put32(b, 0);
  put32(b, 2);  // stream "b"
  put_name(b, "b");
  put32(b, 70000);
  for (std::uint32_t i = 0; i < 70000; ++i) b.push_back(pattern(i));
  put32(b, 0xE100F17Eu);
  return b;
}

// Matches the start of the name only, and gives an empty list when the folder cannot be opened.
std::vector<std::string> files_in(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The files of the folder with the prefix that this process holds open
// after their names went.
std::size_t held_without_name(const std::string& folder, const std::string& prefix) {
  // Each entry of /proc/self/fd is a link to what the descriptor has open, and Linux appends "
  // (deleted)" to the path once the file's name is gone. The path is the resolved one, so the
  // folder has to be given in that form to match.
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      char target[4096];
      const ssize_t k = ::readlink(("/proc/self/fd/" + std::string(e->d_name)).c_str(), target, sizeof target - 1);
      // The entries "." and ".." are no links and end here. readlink writes no terminating zero,
      // hence the string built from the length k.
      if (k <= 0) continue;
      const std::string link(target, static_cast<std::size_t>(k));
      n += link.rfind(folder + "/" + prefix, 0) == 0 && link.find(" (deleted)") != std::string::npos;
    }
    ::closedir(d);
  }
  return n;
}

TEST(OwnStorage, ImageOfASmallTreeIsTheHandMadeFixtureAndReadsBackIdentically) {
  IStorage* root = small_tree();
  const Bytes image = save(root);
  root->Release();
  EXPECT_EQ(image, small_tree_fixture());

  IStorage* back = open_image(image);
  ASSERT_NE(back, nullptr);
  // Equality here covers what the single checks below do not: record order, counts, name lengths
  // and every data byte of both streams.
  EXPECT_EQ(save(back), image);  // write -> read -> write
  EXPECT_EQ(read_stream(back, u"a"), Bytes{});
  IStorage* sub = nullptr;
  ASSERT_EQ(back->OpenStorage(u"S", nullptr, STGM_READ, nullptr, 0, &sub), S_OK);
  EXPECT_EQ(read_stream(sub, u"b").size(), 70000u);
  STATSTG st{};
  ASSERT_EQ(back->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName), u"Temp");  // the image's own root name is not taken
  EXPECT_EQ(st.type, 3u);
  // A Stat that returns the name hands over an allocated string, which the caller has to free.
  stg::task_mem_free(st.pwcsName);
  sub->Release();
  back->Release();

  // The empty tree: header, one storage record, end marker.
  IStorage* empty = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(u"E", 0, 0, &empty), S_OK);
  Bytes want;
  put_header(want);
  put32(want, 3);
  put_name(want, "E");
  put32(want, 0);
  put32(want, 0xE100F17Eu);
  EXPECT_EQ(save(empty), want);
  empty->Release();
}

TEST(OwnStorage, DamagedImagesAreRefusedWithoutReadingOutsideThem) {
  // A tree with every record kind, small enough to cut at every length.
  IStorage* root = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(nullptr, 0, 0, &root), S_OK);
  write_stream(root, u"one", 3);
  IStorage* a = nullptr;
  IStorage* b = nullptr;
  ASSERT_EQ(root->CreateStorage(u"A", 0, 0, 0, &a), S_OK);
  ASSERT_EQ(a->CreateStorage(u"B", 0, 0, 0, &b), S_OK);
  write_stream(b, u"two", 5);
  b->Release();
  a->Release();
  const Bytes good = save(root);
  root->Release();

  // Each shorter image is tried, from the empty one up to the one that lacks just the last byte of
  // the end marker, so every field is cut at least once at its start and inside.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    HRESULT hr = S_OK;
    EXPECT_EQ(open_image(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), &hr), nullptr)
        << cut;
    EXPECT_TRUE(FAILED(hr)) << cut;
  }
  // Offsets for the cases below: the root record starts at 4 + 130 = 134, so its name length is at
  // 138. Name and child count end at 156, where stream "one" begins; its type, name length and 8
  // name bytes put its size at 172. The whole image has 240 bytes, so a size of 255 reaches past
  // the 64 that remain after the size field.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  } cases[] = {
      {"header length 131", 0, 131},
      {"one byte of the identification text", 40, 'z'},
      {"a root name length beyond the image", 138, 0xFF},
      {"an odd name length", 138, 3},
      {"a stream size beyond the image", 4 + 130 + 4 + 4 + 10 + 4 + 4 + 4 + 8, 0xFF},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    HRESULT hr = S_OK;
    EXPECT_EQ(open_image(bad, &hr), nullptr) << c.what;
    EXPECT_EQ(hr, E_FAIL) << c.what;
  }
  // Any byte changed: refused, or read into a tree that saves and goes.
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Many of these changes hit stream data or a letter of a name and still leave a well-formed
    // image. For that reason the result itself is not prescribed, only that an accepted tree can
    // be saved and released.
    for (std::uint8_t v : {0x00, 0x7F, 0xFF}) {
      Bytes bad = good;
      bad[at] = v;
      if (IStorage* t = open_image(bad)) {
        EXPECT_FALSE(save(t).empty()) << at;
        t->Release();
      }
    }
  }
  // Bytes after the end marker are ignored.
  Bytes longer = good;
  longer.push_back(0x55);
  IStorage* ok = open_image(longer);
  ASSERT_NE(ok, nullptr);
  ok->Release();

  // Nesting without end is refused, not followed into the stack.
  Bytes deep;
  put_header(deep);
  put32(deep, 3);
  put_name(deep, "R");
  put32(deep, 1);
  for (int i = 0; i < 5000; ++i) {
    // Each "d" announces one child and the next record is that child, so a reader recursing
    // without a limit would go 5000 levels deep on a small image.
    put32(deep, 1);
    put_name(deep, "d");
    put32(deep, 1);
  }
  put32(deep, 0xE100F17Eu);
  EXPECT_EQ(open_image(deep), nullptr);
}

TEST(OwnStorage, EightBitImagesReadWithNamesInTheCodePage) {
  // The constant's initialiser puts the code page into the environment during static
  // initialisation, before any test runs and so before a name is converted.
  ASSERT_TRUE(kCodePage);
  Bytes b;
  put32(b, 65);  // the 8-bit form: its text is not compared
  b.insert(b.end(), 65, '#');
  put32(b, 1);
  const char root[] = "Root";
  // The length counts bytes including the terminator, so it is 5 here; in the UTF-16 form the same
  // name would take 10.
  put32(b, sizeof root);
  b.insert(b.end(), root, root + sizeof root);
  put32(b, 1);
  // E9 is the Cyrillic letter U+0439 in windows-1251 and 80, used below, is U+0402. In a Western
  // code page both would be other characters, so finding the names proves which page was used.
  const char stream[] = "caf\xE9";
  put32(b, 2);
  put32(b, sizeof stream);
  b.insert(b.end(), stream, stream + sizeof stream);
  put32(b, 3);
  b.insert(b.end(), {'x', 'y', 'z'});
  const char child[] = "\x80uro";
  put32(b, 1);
  put32(b, sizeof child);
  b.insert(b.end(), child, child + sizeof child);
  put32(b, 0);
  put32(b, 0xE100F17Eu);

  IStorage* tree = open_image(b);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(read_stream(tree, u"caf\u0439"), (Bytes{'x', 'y', 'z'}));
  IStorage* sub = nullptr;
  EXPECT_EQ(tree->OpenStorage(u"\u0402uro", nullptr, 0, nullptr, 0, &sub), S_OK);
  if (sub) sub->Release();
  // Written back it is the UTF-16 form.
  Bytes again = save(tree);
  ASSERT_GE(again.size(), 4u);
  // Checking the lowest byte of the header length is enough to tell the forms apart: 130 for
  // UTF-16, 65 for 8-bit.
  EXPECT_EQ(again[0], 130);
  tree->Release();
}

TEST(OwnStorage, NodesAnswerAsStoragesAndStreamsOfTheirOwnKind) {
  IStorage* root = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(nullptr, 0, 0, &root), S_OK);
  write_stream(root, u"a", 10);

  // Creating a name that exists replaces the element: the new one is empty
  // and the old one is in no list and no image.
  write_stream(root, u"a", 0);
  // The earlier stream "a" had 10 bytes, so an empty result means that the new element was found
  // and not the old one.
  EXPECT_EQ(read_stream(root, u"a"), Bytes{});
  IStorage* sub = nullptr;
  ASSERT_EQ(root->CreateStorage(u"S", 0, 0, 0, &sub), S_OK);
  write_stream(sub, u"old", 4);
  sub->Release();
  ASSERT_EQ(root->CreateStorage(u"S", 0, 0, 0, &sub), S_OK);
  IStream* gone = nullptr;
  // The second CreateStorage must give a fresh "S"; if it had returned the existing one, "old"
  // would still be there.
  EXPECT_EQ(sub->OpenStream(u"old", nullptr, 0, 0, &gone), STG_E_FILENOTFOUND);
  sub->Release();
  IStorage* reference = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(nullptr, 0, 0, &reference), S_OK);
  write_stream(reference, u"a", 0);
  IStorage* refSub = nullptr;
  ASSERT_EQ(reference->CreateStorage(u"S", 0, 0, 0, &refSub), S_OK);
  refSub->Release();
  // The reference tree never had a replaced element. Equal images therefore show that no replaced
  // node is still written and that the root's child count is 1, not 2.
  EXPECT_EQ(save(root), save(reference));
  reference->Release();

  // OpenStream rewinds; reading past the end gives 0 bytes.
  write_stream(root, u"data", 6);
  IStream* st = nullptr;
  ASSERT_EQ(root->OpenStream(u"data", nullptr, 0, 0, &st), S_OK);
  const Bytes first = read_all(st);
  std::uint32_t got = 99;
  std::uint8_t one;
  EXPECT_EQ(st->Read(&one, 1, &got), S_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(st->Read(nullptr, 1, &got), STG_E_INVALIDPOINTER);
  st->Release();
  // The previous read_all left the read position at the end, so without the rewind this second
  // reading would give nothing.
  ASSERT_EQ(root->OpenStream(u"data", nullptr, 0, 0, &st), S_OK);
  EXPECT_EQ(read_all(st), first);
  EXPECT_EQ(first.size(), 6u);

  // Fixed answers.
  void* face = reinterpret_cast<void*>(0x10);
  // The refusal of a foreign interface is E_NOTIMPL here, not the E_NOINTERFACE usual in COM, and
  // the out pointer is cleared.
  EXPECT_EQ(root->QueryInterface(IID_IStream, &face), E_NOTIMPL);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(st->QueryInterface(IID_IStorage, &face), E_NOTIMPL);
  EXPECT_EQ(root->QueryInterface(IID_IStorage, &face), S_OK);
  // A successful QueryInterface adds a reference, which has to be given back or the root would
  // outlive its last Release.
  static_cast<IStorage*>(face)->Release();
  // Source and destination must be separate trees: copying into itself or into a child would add
  // elements to the tree being read.
  EXPECT_EQ(root->CopyTo(0, nullptr, nullptr, root), E_FAIL);
  ASSERT_EQ(root->OpenStorage(u"S", nullptr, 0, nullptr, 0, &sub), S_OK);
  EXPECT_EQ(root->CopyTo(0, nullptr, nullptr, sub), E_FAIL);  // into its own child
  sub->Release();
  IStorage* other = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(nullptr, 0, 0, &other), S_OK);
  EXPECT_EQ(root->CopyTo(1, &IID_IStream, nullptr, other), STG_E_INVALIDPARAMETER);
  EXPECT_EQ(root->OpenStorage(u"S", root, 0, nullptr, 0, &sub), STG_E_INVALIDPARAMETER);
  // A refused CreateStream must not touch the out pointer: st still has to be the open stream
  // "data", which the checks below use and release.
  EXPECT_EQ(root->CreateStream(u"x", 0, 1, 0, &st), STG_E_INVALIDPARAMETER);
  EXPECT_EQ(st->Seek(0, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
  EXPECT_EQ(st->LockRegion(0, 1, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(root->Commit(0), E_NOTIMPL);  // a memory tree is saved, not committed
  KVStgStorage* made = nullptr;
  EXPECT_EQ(rpStgNewStorage(&made, nullptr, nullptr, 1), STG_E_INVALIDNAME);

  // Stat: NONAME leaves the caller's name field alone.
  STATSTG stat{};
  char16_t mine[] = u"mine";
  stat.pwcsName = mine;
  ASSERT_EQ(st->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, mine);
  EXPECT_EQ(stat.type, 2u);
  EXPECT_EQ(stat.cbSize, 6u);
  st->Release();

  // Names compare with case.
  EXPECT_EQ(root->OpenStream(u"DATA", nullptr, 0, 0, &st), STG_E_FILENOTFOUND);
  EXPECT_EQ(root->OpenStorage(u"s", nullptr, 0, nullptr, 0, &sub), STG_E_FILENOTFOUND);

  // CopyTo fills another tree with the same elements.
  ASSERT_EQ(root->CopyTo(0, nullptr, nullptr, other), S_OK);
  // The root's name is part of the image, so the two can only match because both roots were
  // created with the default name.
  EXPECT_EQ(save(other), save(root));
  other->Release();
  root->Release();
}

// A storage whose elements refuse what they are given.
class RefusingStorage final : public IStorage, public IStream {
 public:
  // The two answers are set per case: create_answer decides whether a stream is handed out,
  // write_answer what its Write says. Neither changes that no byte is ever taken.
  HRESULT create_answer = S_OK;
  HRESULT write_answer = S_OK;
  std::uint32_t writes = 0;

  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on the stack of a test and is not reference counted, so a Release by the
  // copying code must not destroy it.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  // The object serves as its own stream, which lets the test read the number of writes from the
  // destination itself.
  HRESULT CreateStream(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, IStream** out) override {
    *out = FAILED(create_answer) ? nullptr : static_cast<IStream*>(this);
    return create_answer;
  }
  HRESULT OpenStream(const char16_t*, void*, std::uint32_t, std::uint32_t, IStream**) override { return E_NOTIMPL; }
  HRESULT CreateStorage(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t, IStorage**) override {
    return E_NOTIMPL;
  }
  HRESULT OpenStorage(const char16_t*, IStorage*, std::uint32_t, SNB, std::uint32_t, IStorage**) override {
    return E_NOTIMPL;
  }
  HRESULT CopyTo(std::uint32_t, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT MoveElementTo(const char16_t*, IStorage*, const char16_t*, std::uint32_t) override { return E_NOTIMPL; }
  // Commit, Revert and Stat have the same signature in both interfaces, so one override answers
  // for storage and stream alike. The two CopyTo functions differ in their parameters and need one
  // each.
  HRESULT Commit(std::uint32_t) override { return E_NOTIMPL; }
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
  HRESULT Read(void*, std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
  // Always reports 0 bytes taken. Together with S_OK this is the case in which a copy loop that
  // looked only at the result code would never end.
  HRESULT Write(const void*, std::uint32_t, std::uint32_t* done) override {
    ++writes;
    *done = 0;
    return write_answer;
  }
  HRESULT Seek(std::int64_t, std::uint32_t, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(std::uint64_t) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override { return E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

TEST(OwnStorage, CopiesPassTheDestinationsFailuresOn) {
  IStorage* root = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(nullptr, 0, 0, &root), S_OK);
  write_stream(root, u"data", 100);
  struct Case {
    const char* what;
    HRESULT create;
    HRESULT write;
    HRESULT want;
  } cases[] = {
      {"the destination refuses the stream", STG_E_ACCESSDENIED, S_OK, STG_E_ACCESSDENIED},
      {"the stream refuses the bytes", S_OK, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL},
      {"the stream takes nothing", S_OK, S_OK, STG_E_WRITEFAULT},
  };
  for (const Case& c : cases) {
    RefusingStorage dest;
    dest.create_answer = c.create;
    dest.write_answer = c.write;
    EXPECT_EQ(root->CopyTo(0, nullptr, nullptr, &dest), c.want) << c.what;
    // When the stream is refused no write may follow, and in the other cases the first write must
    // end the copy.
    EXPECT_LE(dest.writes, 1u) << c.what;  // no endless retry
  }
  IStream* st = nullptr;
  ASSERT_EQ(root->OpenStream(u"data", nullptr, 0, 0, &st), S_OK);
  RefusingStorage sink;
  // written starts at 7 so that the expected 0 proves it was set. The request for 1000 bytes is
  // cut to the 100 the stream has, and those count as read although the sink took none.
  std::uint64_t read = 0, written = 7;
  EXPECT_EQ(st->CopyTo(&sink, 1000, &read, &written), STG_E_WRITEFAULT);
  EXPECT_EQ(read, 100u);
  EXPECT_EQ(written, 0u);
  st->Release();
  root->Release();
}

TEST(OwnStorage, FilesCommitWholeAndOpenThroughTheStorageFileOpener) {
  ScratchDrive drive;
  IStorage* root = reinterpret_cast<IStorage*>(0x10);
  // The folder does not exist, so creation fails at once instead of at the first Commit, and the
  // pointer is cleared.
  EXPECT_EQ(KVStgCreateDocfile(u"C:\\missing\\r.zqr", STGM_CREATE, 0, &root), E_FAIL);
  EXPECT_EQ(root, nullptr);

  ASSERT_EQ(KVStgCreateDocfile(u"C:\\r.zqr", STGM_CREATE, 0, &root), S_OK);
  write_stream(root, u"data", 70000);
  IStorage* sub = nullptr;
  ASSERT_EQ(root->CreateStorage(u"neststg", 0, 0, 0, &sub), S_OK);
  write_stream(sub, u"x", 3);
  EXPECT_EQ(sub->Commit(0), E_FAIL);  // only the root commits
  sub->Release();
  ASSERT_EQ(root->Commit(0), S_OK);
  root->Release();
  const std::string first = drive.read("r.zqr");
  ASSERT_GT(first.size(), 70000u);
  // The first four bytes are the header length, so the text starts at offset 4 with "P" as a
  // UTF-16 unit.
  EXPECT_EQ(first.compare(4, 2, "P\0", 2), 0);

  // The file opens as the own format (names with case, unlike a compound
  // file) and commits back byte for byte.
  RPStorage* wrapped = nullptr;
  ASSERT_EQ(rpStgOpenFile(u"C:\\r.zqr", nullptr, STGM_READWRITE, nullptr, 0, &wrapped), S_OK);
  RPStorage* nest = nullptr;
  EXPECT_EQ(wrapped->OpenStorage(u"NESTSTG", nullptr, 0, nullptr, 0, &nest), STG_E_FILENOTFOUND);
  ASSERT_EQ(wrapped->OpenStorage(u"neststg", nullptr, 0, nullptr, 0, &nest), S_OK);
  nest->Release();
  ASSERT_EQ(wrapped->Commit(0), S_OK);
  wrapped->Release();
  EXPECT_EQ(drive.read("r.zqr"), first);

  // A failed write (a full disk) is reported and the old file stays.
  ASSERT_EQ(KVStgOpenStorage(u"C:\\r.zqr", nullptr, STGM_READWRITE, nullptr, 0, &root), S_OK);
  write_stream(root, u"more", 10);
  // The hook fails each write as a full disk would and lets reads pass. It is set only after the
  // file has been read and the stream filled, so it meets the Commit alone.
  file::IoHook old = file::set_io_hook([](HFILE, bool write, std::uint32_t) -> std::optional<file::IoFault> {
    if (write) return file::IoFault{0, ERROR_DISK_FULL};
    return std::nullopt;
  });
  EXPECT_EQ(root->Commit(0), STG_E_WRITEFAULT);
  // The hook acts on the whole process and has to go before later code writes files again.
  file::set_io_hook(old);
  root->Release();
  EXPECT_EQ(drive.read("r.zqr"), first);
  // The dot at the end of the prefix keeps the target "r.zqr" itself out of the list.
  EXPECT_EQ(files_in(drive.host(), "r.zqr.").size(), 0u);  // no new file left beside it

  // Without a name the tree gets a temporary "rpe" file.
  file::set_temp_path(u"C:\\");
  ASSERT_EQ(KVStgCreateDocfile(nullptr, STGM_CREATE, 0, &root), S_OK);
  STATSTG st{};
  ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::u16string(st.pwcsName).substr(0, 6), u"C:\\rpe");
  stg::task_mem_free(st.pwcsName);
  ASSERT_EQ(root->Commit(0), S_OK);
  root->Release();
  // Exactly one file: the committed one has taken the place of the file made at creation, and
  // nothing is left beside it.
  EXPECT_EQ(files_in(drive.host(), "rpe").size(), 1u);
  file::set_temp_path(std::nullopt);
}

// Limits the memory of one stream to 100 bytes: 60 bytes into an empty stream pass, a further 4940
// would make 5000 and are refused.
bool refuse_beyond_100(std::uint32_t have, std::uint32_t n) { return have + n <= 100; }

TEST(OwnStorage, StreamsMoveToATemporaryFileWhenMemoryIsRefused) {
  ScratchDrive drive;
  file::set_temp_path(u"C:\\");
  RPStgGrowthCheck old = rpStgSetGrowthCheck(refuse_beyond_100);

  // A memory tree cannot spill: the write is refused whole.
  IStorage* mem = nullptr;
  ASSERT_EQ(rpStgCreateInMemory(nullptr, 0, 0, &mem), S_OK);
  IStream* st = nullptr;
  ASSERT_EQ(mem->CreateStream(u"s", 0, 0, 0, &st), S_OK);
  std::vector<std::uint8_t> data(5000);
  for (std::uint32_t i = 0; i < data.size(); ++i) data[i] = pattern(i);
  std::uint32_t done = 9;
  // Not a failure code: S_FALSE passes a FAILED test, so a caller has to look at the count as
  // well. done starts at 9 to show that it is set to 0.
  EXPECT_EQ(st->Write(data.data(), 5000, &done), S_FALSE);
  EXPECT_EQ(done, 0u);
  STATSTG stat{};
  ASSERT_EQ(st->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize, 0u);
  st->Release();
  mem->Release();

  // A file-backed tree moves the stream's bytes to a "KVR" file, which has
  // no name while it is held and is gone with its handle.
  IStorage* root = nullptr;
  ASSERT_EQ(KVStgCreateDocfile(u"C:\\s.zqr", STGM_CREATE, 0, &root), S_OK);
  ASSERT_EQ(root->CreateStream(u"s", 0, 0, 0, &st), S_OK);
  ASSERT_EQ(st->Write(data.data(), 60, &done), S_OK);
  EXPECT_EQ(held_without_name(drive.host(), "KVR"), 0u);
  // This write crosses the limit, so the 60 bytes already in memory have to move to the file ahead
  // of the new ones; the comparison after reopening the stream checks that the order was kept.
  ASSERT_EQ(st->Write(data.data() + 60, 4940, &done), S_OK);
  EXPECT_EQ(done, 4940u);
  EXPECT_EQ(held_without_name(drive.host(), "KVR"), 1u);
  EXPECT_TRUE(files_in(drive.host(), "KVR").empty());
  // Releasing the stream does not end the spill: the node stays in the tree with its temporary
  // file, which is read again below and by Commit.
  st->Release();
  EXPECT_EQ(read_stream(root, u"s"), data);
  ASSERT_EQ(root->Commit(0), S_OK);
  root->Release();
  EXPECT_EQ(held_without_name(drive.host(), "KVR"), 0u);
  EXPECT_TRUE(files_in(drive.host(), "KVR").empty());

  // Reading an image whose stream does not fit in memory spills it too.
  ASSERT_EQ(KVStgOpenStorage(u"C:\\s.zqr", nullptr, STGM_READ, nullptr, 0, &root), S_OK);
  // The growth check is still in force, so the stream spills while the image is being read, before
  // anyone opens it.
  EXPECT_EQ(held_without_name(drive.host(), "KVR"), 1u);
  EXPECT_TRUE(files_in(drive.host(), "KVR").empty());
  EXPECT_EQ(read_stream(root, u"s"), data);
  root->Release();
  EXPECT_EQ(held_without_name(drive.host(), "KVR"), 0u);
  EXPECT_TRUE(files_in(drive.host(), "KVR").empty());

  // The check is shared by all streams of the process; left in place it would limit every later
  // test to 100 bytes per stream.
  rpStgSetGrowthCheck(old);
  file::set_temp_path(std::nullopt);
}

}  // namespace
