// Generated statements: the buffer a statement is written into, its layout
// into measured 120-character lines, and the block's statement list.
#include <cstring>

#include "base/dbi/dbi.h"
#include "base/dbi/dbi_internal.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"

using namespace kvshared::dbi;

namespace {

// Builds generated statements in a growing UTF-16 buffer. DBI_StartSyntax creates it,
// DBI_AppendSyntax adds text, DBI_FinishLine pads and measures what was added since the last
// finished line, and DBI_AddSyntaxLine copies the whole text into the block's statement list.
// DBI_EndSyntax then frees the buffer, while the copies stay until DBI_DeleteSyntaxList.
constexpr std::int32_t kContinuation = 7;  // blanks that begin a continuation line

// Makes room for units characters plus the terminating zero. Capacity at least doubles, which
// keeps repeated appends cheap: from 121, a request for 200 gives 242. The text may move, so
// pointers into it are stale afterwards.
bool reserve(KvDbRequest* block, KvDbSyntax* b, std::int64_t units) {
  if (units + 1 <= b->capacity) return true;
  std::int64_t want = b->capacity * 2;
  if (want < units + 1) want = units + 1;
  // Keeps the byte count, twice want, within 32 bits, and also the next doubling of capacity.
  if (want > 0x3FFFFFFF) return false;
  auto* grown = static_cast<char16_t*>(
      kvstg_realc(block->storage, b->text, static_cast<std::uint32_t>(want * 2), block->pool));
  if (!grown) return false;
  b->text = grown;
  b->capacity = static_cast<std::int32_t>(want);
  return true;
}

// Gives 0 without a device context or when measuring fails, so layout goes on without widths.
std::int32_t width_of(KvDbSyntax* b, const char16_t* text, std::int32_t count) {
  if (!b->dc) return 0;
  kvp::gdi::Size size{0, 0};
  if (!kvp::gdi::get_text_extent_point32(b->dc, text, count, &size)) return 0;
  return size.cx;
}

// The block the buffer belongs to (kept in front of the record).
struct Owned {
  // Must stay the first member: owner_of and DBI_EndSyntax cast a KvDbSyntax pointer straight back
  // to Owned, which works only while both share one address.
  KvDbSyntax buffer;
  KvDbRequest* block;
};

KvDbRequest* owner_of(KvDbSyntax* b) { return reinterpret_cast<Owned*>(b)->block; }

}  // namespace

extern "C" {

// The estimate sets just the first allocation; with 120-character lines, 3 lines give 361 units
// including the terminator. startWidth is the lower bound of the widest line reported.
std::int32_t DBI_StartSyntax(KvDbRequest* block, std::int32_t estimatedLines, void* window, std::int16_t startWidth,
                             KvDbSyntax** buffer) {
  if (buffer) *buffer = nullptr;
  if (!block || !buffer) return KVDB_ERROR;
  auto* owned = static_cast<Owned*>(kvstg_alc(block->storage, sizeof(Owned), block->pool));
  if (!owned) return KVDB_ERROR;
  // The zeros matter: length and lineStart begin at 0, and a null dc marks a buffer that is not
  // measured.
  std::memset(static_cast<void*>(owned), 0, sizeof *owned);
  owned->block = block;
  KvDbSyntax* b = &owned->buffer;
  std::int64_t lines = estimatedLines > 0 ? estimatedLines : 1;
  std::int64_t units = lines * KVDB_SYNTAX_LINE + 1;
  if (units > 0x100000) units = 0x100000;  // the buffer grows past this when it must
  b->text = static_cast<char16_t*>(kvstg_alc(block->storage, static_cast<std::uint32_t>(units * 2), block->pool));
  if (!b->text) {
    kvstg_fee(block->storage, owned);
    return KVDB_ERROR;
  }
  b->text[0] = 0;
  b->capacity = static_cast<std::int32_t>(units);
  b->window = window;
  b->widest = startWidth;
  if (!block->noLayout) {
    b->dc = kvp::gdi::get_dc(window);
    b->semicolonWidth = width_of(b, u";", 1);
  }
  *buffer = b;
  return KVDB_OK;
}

// A negative count means text ends at its zero. The text must not lie in this buffer, as reserve
// may move it before the copy.
std::int32_t DBI_AppendSyntax(KvDbSyntax* b, const char16_t* text, std::int32_t count) {
  if (!b || !text) return KVDB_ERROR;
  std::size_t n = count < 0 ? length(text) : static_cast<std::size_t>(count);
  if (!reserve(owner_of(b), b, static_cast<std::int64_t>(b->length) + static_cast<std::int64_t>(n)))
    return KVDB_ERROR;
  if (n) std::memcpy(b->text + b->length, text, n * 2);
  b->length += static_cast<std::int32_t>(n);
  b->text[b->length] = 0;
  return KVDB_OK;
}

// Pads the open line with blanks to a multiple of the line length, so 130 characters become 240
// and are measured as two lines. With noLayout the text simply runs on.
std::int32_t DBI_FinishLine(KvDbRequest* block, std::int32_t last, KvDbSyntax* b) {
  if (!block || !b) return KVDB_ERROR;
  if (block->noLayout) {
    b->text[b->length] = 0;
    return KVDB_OK;
  }
  std::int32_t line = b->length - b->lineStart;
  std::int32_t padded = (line + KVDB_SYNTAX_LINE - 1) / KVDB_SYNTAX_LINE * KVDB_SYNTAX_LINE;
  if (!reserve(block, b, static_cast<std::int64_t>(b->lineStart) + padded + kContinuation)) return KVDB_ERROR;
  for (std::int32_t i = line; i < padded; ++i) b->text[b->lineStart + i] = u' ';
  b->length = b->lineStart + padded;
  for (std::int32_t at = b->lineStart; at < b->length; at += KVDB_SYNTAX_LINE) {
    // The semicolon's width is added to every piece, so the widest line leaves room for one at its
    // end.
    std::int32_t w = width_of(b, b->text + at, KVDB_SYNTAX_LINE) + b->semicolonWidth;
    if (w > b->widest) b->widest = w;
  }
  // Set before the continuation blanks go in, so those 7 count towards the next line's 120
  // characters.
  b->lineStart = b->length;
  if (!last) {
    for (std::int32_t i = 0; i < kContinuation; ++i) b->text[b->length++] = u' ';
  }
  b->text[b->length] = 0;
  return KVDB_OK;
}

// The list is created on first use. It receives a copy, so the buffer can be changed or ended
// afterwards.
std::int32_t DBI_AddSyntaxLine(KvDbRequest* block, KvDbSyntax* b) {
  if (!block || !b) return KVDB_ERROR;
  if (!block->statementList) block->statementList = shlist_new(block->storage, block->pool);
  if (!block->statementList) return KVDB_ERROR;
  char16_t* copy = dup(block, std::u16string_view(b->text, static_cast<std::size_t>(b->length)));
  if (!copy) return KVDB_ERROR;
  shlist_insert(block->statementList, copy);
  return KVDB_OK;
}

// The device context and text are released first because they are reached through the record,
// which goes last. The pointer is invalid after this.
std::int32_t DBI_EndSyntax(KvDbRequest* block, KvDbSyntax* b) {
  if (!block || !b) return KVDB_ERROR;
  if (b->dc) kvp::gdi::release_dc(b->window, b->dc);
  kvstg_fee(block->storage, b->text);
  kvstg_fee(block->storage, reinterpret_cast<Owned*>(b));
  return KVDB_OK;
}

// Frees the texts one by one and then the list. The block's pointer is cleared first, so a later
// DBI_AddSyntaxLine starts a new list.
void DBI_DeleteSyntaxList(KvDbRequest* block) {
  if (!block || !block->statementList) return;
  shlist* list = block->statementList;
  block->statementList = nullptr;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) kvstg_fee(block->storage, e);
  shlist_delete(list);
}

// Turns a lone CR, a lone LF and a CR LF pair into one CR LF each; "\n\r" therefore gives two line
// ends. The result is a new text in storage.
char16_t* DBI_FormatWindowsEOL(kvstg_context* storage, const char16_t* text) {
  if (!storage || !text) return nullptr;
  std::u16string out;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'\r') {
      out += u"\r\n";
      // Skips the LF of a pair, which would otherwise add a second line end. Reading p[1] stays in
      // the text, since at worst it is the terminator.
      if (p[1] == u'\n') ++p;
    } else if (*p == u'\n') {
      out += u"\r\n";
    } else {
      out.push_back(*p);
    }
  }
  return dup(storage, nullptr, out);
}

}  // extern "C"
