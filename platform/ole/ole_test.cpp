/*
 * Checks BSTRs, global memory and monikers through their public functions alone. The BSTR tests
 * look at the raw bytes around the text, since the prefix and terminator are part of the contract.
 * The global memory tests follow a handle from allocation through locking and resizing to its
 * release, then use it once more to see it refused. The moniker test sends names through the
 * parser and back, then binds monikers that must fail. Each test releases what it creates, so the
 * order of the tests does not matter.
 */
#include "platform/ole/ole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/runtime.h"
#include "platform/ole/moniker.h"

namespace {

using namespace kvp;

TEST(Bstr, LayoutIsBytePrefixTextAndTerminator) {
  BSTR b = ole::sys_alloc_string(u"abc");
  ASSERT_NE(b, nullptr);
  std::uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(b) - 4, 4);
  // Three characters of two bytes each; the terminator is not counted.
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(ole::sys_string_len(b), 3u);
  EXPECT_EQ(ole::sys_string_byte_len(b), 6u);
  // Four characters are compared so that the terminator at b[3] is checked too.
  EXPECT_EQ(std::u16string(b, 4), std::u16string(u"abc\0", 4));
  ole::sys_free_string(b);
}

TEST(Bstr, NullAndEmbeddedZerosAndOddByteLengths) {
  EXPECT_EQ(ole::sys_alloc_string(nullptr), nullptr);
  EXPECT_EQ(ole::sys_string_len(nullptr), 0u);
  ole::sys_free_string(nullptr);

  // The explicit length carries the copy past the zero; sys_alloc_string would stop after "a".
  BSTR z = ole::sys_alloc_string_len(u"a\0b", 3);
  EXPECT_EQ(ole::sys_string_len(z), 3u);
  EXPECT_EQ(z[2], u'b');
  EXPECT_EQ(z[3], 0);

  BSTR odd = ole::sys_alloc_string_byte_len("xyz", 3);
  EXPECT_EQ(ole::sys_string_byte_len(odd), 3u);
  EXPECT_EQ(ole::sys_string_len(odd), 1u);
  // The terminator is two bytes even after an odd length, here at offsets 3 and 4.
  EXPECT_EQ(reinterpret_cast<const char*>(odd)[3], 0);
  EXPECT_EQ(reinterpret_cast<const char*>(odd)[4], 0);

  // Reallocating from the string's own text is safe.
  ASSERT_TRUE(ole::sys_realloc_string_len(&z, z + 2, 1));
  EXPECT_EQ(std::u16string(z), u"b");
  ole::sys_free_string(z);
  ole::sys_free_string(odd);

  // Doubled in 32 bits this length would wrap to 0 and give a tiny block, so it has to be refused
  // before the multiplication.
  EXPECT_EQ(ole::sys_alloc_string_len(nullptr, 0x80000000u), nullptr);
}

TEST(GlobalMemory, MovableBlocksCountLocks) {
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(gmem::global_size(h), 100u);
  EXPECT_EQ(gmem::global_flags(h) & GMEM_LOCKCOUNT, 0u);
  void* p = gmem::global_lock(h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(p)[99], 0);
  // A second lock returns the same address and raises the count to 2, which the next line sees in
  // the low byte.
  EXPECT_EQ(gmem::global_lock(h), p);
  EXPECT_EQ(gmem::global_flags(h), GMEM_DDESHARE | 2u);
  EXPECT_EQ(gmem::global_handle(p), h);
  EXPECT_TRUE(gmem::global_unlock(h));
  EXPECT_FALSE(gmem::global_unlock(h));
  EXPECT_FALSE(gmem::global_unlock(h));  // never below zero

  // Unlocked, a movable block may grow; locked, it may not without GMEM_MOVEABLE.
  EXPECT_EQ(gmem::global_realloc(h, 5000, 0), h);
  EXPECT_EQ(gmem::global_size(h), 5000u);
  gmem::global_lock(h);
  EXPECT_EQ(gmem::global_realloc(h, 9000, 0), nullptr);
  // The refused resize must leave the block as it was.
  EXPECT_EQ(gmem::global_size(h), 5000u);
  gmem::global_unlock(h);

  EXPECT_EQ(gmem::global_free(h), nullptr);
  EXPECT_EQ(gmem::global_flags(h), GMEM_INVALID_HANDLE);
  EXPECT_EQ(gmem::global_lock(h), nullptr);
  // Freeing a dead handle returns the handle itself, while success returns null.
  EXPECT_EQ(gmem::global_free(h), h);
}

TEST(GlobalMemory, FixedBlocksAreTheirOwnHandles) {
  HGLOBAL h = gmem::global_alloc(GPTR, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(gmem::global_lock(h), h);
  // The lock above was not counted because the block is fixed, so no unlock is needed before the
  // free.
  EXPECT_EQ(gmem::global_flags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(gmem::global_free(h), nullptr);

  HGLOBAL empty = gmem::global_alloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(gmem::global_lock(empty), nullptr);
  // A movable block of 0 bytes is a live handle without memory: locking fails, yet freeing
  // succeeds.
  EXPECT_NE(gmem::global_flags(empty) & GMEM_DISCARDED, 0u);
  EXPECT_EQ(gmem::global_free(empty), nullptr);
}

}  // namespace

namespace {

// Display names read into monikers and written back; names with an empty
// part do not read.
TEST(Monikers, DisplayNamesReadAndWriteBack) {
  using namespace kvp;
  IBindCtx* context = nullptr;
  ASSERT_EQ(ole::create_bind_ctx(0, &context), S_OK);
  for (const char16_t* name : {u"C:\\a.tst", u"C:\\a.tst!item1", u"C:\\a.tst!sheet!cell"}) {
    IMoniker* m = nullptr;
    std::uint32_t eaten = 0;
    ASSERT_EQ(ole::mk_parse_display_name(context, name, &eaten, &m), S_OK);
    EXPECT_EQ(eaten, std::char_traits<char16_t>::length(name));
    char16_t* back = nullptr;
    ASSERT_EQ(m->GetDisplayName(context, nullptr, &back), S_OK);
    EXPECT_EQ(std::u16string(back), name);
    // The name is a task allocator block that the caller owns.
    com::co_task_mem_free(back);
    m->Release();
  }
  // In turn: no name at all, no file before the item, an empty last part, and an empty part in the
  // middle.
  for (const char16_t* bad : {u"", u"!item", u"C:\\a.tst!", u"C:\\a.tst!!x"}) {
    IMoniker* m = nullptr;
    // The count of characters read is optional, so null is passed for it here.
    EXPECT_EQ(ole::mk_parse_display_name(context, bad, nullptr, &m), MK_E_SYNTAX);
    EXPECT_EQ(m, nullptr);
  }
  // An item alone names nothing; a missing file cannot be opened.
  IMoniker* item = nullptr;
  ASSERT_EQ(ole::create_item_moniker(u"!", u"x", &item), S_OK);
  void* out = nullptr;
  EXPECT_EQ(item->BindToObject(context, nullptr, IID_IUnknown, &out), MK_E_SYNTAX);
  item->Release();
  IMoniker* file = nullptr;
  ASSERT_EQ(ole::create_file_moniker(u"C:\\no\\such.tst", &file), S_OK);
  EXPECT_EQ(file->BindToObject(context, nullptr, IID_IUnknown, &out), MK_E_CANTOPENFILE);
  // A failed bind must leave no pointer that a caller might release.
  EXPECT_EQ(out, nullptr);
  file->Release();
  context->Release();
}

}  // namespace
