// Library files: entries (open, read, write, close), their information,
// deletion, comments, copies and moves, and the listings.
//
// An entry being written gets new blocks; its record is switched to them, and
// its old blocks freed, only when the entry is closed, so that a failed write
// leaves the old content in place.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/datetime/shtime.h"
#include "base/format/shformat.h"
#include "base/libfile/library.h"
#include "base/regex/kvregex.h"
#include "base/strings/kvstgstr.h"
#include "platform/clock/clock.h"

namespace kvshared::libfile {

namespace {

// Takes messages while no real window is set. Answering 0 lets callers send without testing for a
// window first.
class NoWindow final : public ListBoxWindow {
 public:
  std::intptr_t send(kvp::HWND, std::uint32_t, std::uintptr_t, std::u16string_view) override { return 0; }
};

NoWindow g_no_window;
// Never null: set_list_box_window turns a null window into g_no_window, and
// LMI_GetLibEntryListInfo calls through this pointer unchecked.
ListBoxWindow* g_window = &g_no_window;

// Also the end test in copy_between: a read that returns fewer bytes than this is taken as the
// last one.
constexpr std::uint32_t kCopyChunk = 4096;

// A record's length counts the comment bytes and the content together, while commentLength counts
// 16-bit units. With length 120 and commentLength 10 the content is 120 - 20 = 100 bytes. A
// comment larger than the whole entry gives 0 instead of wrapping round.
std::uint32_t content_size(std::uint32_t length, std::uint32_t commentLength) {
  const std::uint64_t comment = 2ull * commentLength;
  return length > comment ? static_cast<std::uint32_t>(length - comment) : 0;
}

// A record is its header, the name and one more unit, at two bytes a unit, and it has to fit in a
// node that holds nothing else. A name of 10 units needs kRecordHeader + 22 bytes.
bool name_fits(const LmiLibrary* lib, std::u16string_view folded) {
  return !folded.empty() && kRecordHeader + (folded.size() + 1) * 2 <= lib->emptyNodeFree;
}

// Answers 0 when the library is idle and LMI_E_BUSY otherwise, so "if (idle(lib))" is the busy
// branch. An open entry and a running listing both count, since each depends on the library's node
// state staying put.
std::int32_t idle(const LmiLibrary* lib) { return lib->entry.mode || lib->busy ? LMI_E_BUSY : 0; }

std::uint32_t read_ahead(const LmiLibrary* lib) { return std::min(lib->batchBytes, kMaxRun); }

// The comment of a record that is not the open entry.
std::int32_t comment_of(LmiLibrary* lib, const RecordFields& f, char16_t* out) {
  // Set first, so that a record without a comment, or a failed read, leaves an empty string.
  out[0] = 0;
  if (f.commentLength == 0) return 0;
  // A local buffer is enough for a comment and leaves lib->batch, which the reader of an open
  // entry uses, alone.
  std::uint8_t buffer[2 * kBlock];
  ChainReader r;
  reader_start(&r, f.first, f.length, buffer, sizeof buffer);
  return read_comment(lib, &r, f.commentLength, out);
}

// A caller's comment, trimmed of white space at both ends and cut.
std::u16string new_comment(const char16_t* given) {
  std::u16string s(given);
  // The pushed zero is counted in the string's size and the trim works in place, so the real
  // length has to be measured again afterwards.
  s.push_back(0);
  kvstg_str_trim(s.data(), 1);
  s.resize(std::char_traits<char16_t>::length(s.c_str()));
  // Cut after the trim, so that leading white space does not use up room in the comment.
  if (s.size() > LMI_COMMENT_MAX) s.resize(LMI_COMMENT_MAX);
  return s;
}

void set_comment(LmiLibrary* lib, std::u16string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), LMI_COMMENT_MAX);
  std::copy_n(text.data(), n, lib->comment);
  lib->comment[n] = 0;
}

// record->name points into lib->nameBuffer. It is good only until the next call of this function
// on the same library, so a caller that keeps the name must copy it.
void fill_info(LmiLibrary* lib, const std::u16string& name, std::int32_t time, std::uint32_t size,
               LmiEntryInfo* record) {
  lib->nameBuffer = name;
  record->time = time;
  record->size = size;
  record->name = lib->nameBuffer.c_str();
}

// Finds or creates the record and leaves lib->currentNode holding it, with its offset in
// recordPos. close_entry and info_fields use that pair directly, so nothing may load another node
// while the entry is open; the idle test in the other calls sees to that.
std::int32_t open_entry(LmiLibrary* lib, std::u16string_view name, std::int32_t mode, const char16_t* comment,
                        bool sequential) {
  if (name.empty()) return LMI_E_BADARG;
  if (mode != LMI_MODE_READ && mode != LMI_MODE_WRITE) return LMI_E_MODE;
  if (idle(lib)) return LMI_E_BUSY;
  if (mode == LMI_MODE_READ && lib->mode == LMI_MODE_WRITE) return LMI_E_NOTREAD;
  if (mode == LMI_MODE_WRITE && lib->mode == LMI_MODE_READ) return LMI_E_NOTWRITE;
  const std::u16string folded = fold(name);
  if (!name_fits(lib, folded)) return LMI_E_BADARG;
  lib->appendMode = 0;
  EntryState& e = lib->entry;
  std::uint32_t pos = 0;
  // pos is an offset into lib->currentNode as the search leaves it. It means nothing once another
  // node has been loaded.
  std::int32_t rc = sequential ? search_subtrees(lib, folded, &pos) : search(lib, folded, &pos);
  if (rc < 0) return rc;
  const bool found = rc == kFound;
  // Cleared so that the comment of the entry opened before does not show up on this one.
  lib->comment[0] = 0;
  if (mode == LMI_MODE_READ) {
    if (!found) return LMI_E_NOTFOUND;
    const RecordFields f = record_fields(lib->currentNode + pos);
    reader_start(&e.reader, f.first, f.length, lib->batch.get(), read_ahead(lib));
    if (f.commentLength) {
      // The comment is stored in front of the content. Reading it through the entry's own reader
      // leaves that reader at the first content byte, so read_entry never returns comment bytes.
      rc = read_comment(lib, &e.reader, f.commentLength, lib->comment);
      if (rc < 0) return rc;
    }
    e.recordPos = pos;
    // Set only after every step has succeeded; a failure above leaves the library idle and there
    // is nothing to close.
    e.mode = LMI_MODE_READ;
    return 0;
  }
  if (found) {
    const RecordFields f = record_fields(lib->currentNode + pos);
    // The stored comment is loaded because the new chain gets its own copy: when the caller gives
    // no comment, this one is written again.
    rc = comment_of(lib, f, lib->comment);
    if (rc < 0) return rc;
    e.oldFirst = f.first;
    e.oldLength = f.length;
  } else {
    // The new record goes in empty at once, so that close_entry has only a header to change in
    // place, just as for an existing entry.
    rc = insert_record(lib, folded, RecordFields{0, 0, now_seconds(), 0}, &pos, !sequential);
    if (rc != 0) return rc;
    // No old chain: close_entry then has nothing to free.
    e.oldFirst = e.oldLength = 0;
  }
  // A null or empty comment keeps the one loaded above, so an empty string does not remove a
  // comment. One of white space only is trimmed to nothing and does.
  if (comment && *comment) set_comment(lib, new_comment(comment));
  e.recordPos = pos;
  e.time = now_seconds();
  e.failure = 0;
  e.commentLength = 0;
  writer_start(&e.writer);
  e.mode = LMI_MODE_WRITE;
  // The comment becomes the first bytes of the new chain. A comment of 5 units puts 10 bytes there
  // before any content, and commentLength is then 5.
  const std::u16string_view text(lib->comment);
  if (!text.empty()) {
    std::uint8_t bytes[2 * LMI_COMMENT_MAX];
    put_text(bytes, text);
    rc = writer_write(lib, &e.writer, bytes, static_cast<std::uint32_t>(2 * text.size()));
    if (rc != 0) {
      // With failure set, close_entry skips the commit, gives back the new blocks and leaves the
      // record with its old chain.
      e.failure = rc;
      close_entry(lib);
      return rc;
    }
    e.commentLength = static_cast<std::uint16_t>(text.size());
  }
  return 0;
}

std::int32_t read_entry(LmiLibrary* lib, void* buffer, std::uint32_t length) {
  // The count returned is signed and negative values are errors, so one call handles at most
  // 0x7FFFFFFF bytes.
  return reader_read(lib, &lib->entry.reader, buffer, std::min<std::uint32_t>(length, 0x7FFFFFFF));
}

std::int32_t write_entry(LmiLibrary* lib, const void* data, std::uint32_t length) {
  EntryState& e = lib->entry;
  // The first failure sticks. Later writes return the same code and close_entry will not commit,
  // because a chain with a gap in it must not replace the old content.
  if (e.failure) return e.failure;
  length = std::min<std::uint32_t>(length, 0x7FFFFFFF);
  const std::int32_t rc = writer_write(lib, &e.writer, data, length);
  if (rc != 0) {
    e.failure = rc;
    return rc;
  }
  return static_cast<std::int32_t>(length);
}

// True when the data blocks that a record's length needs fit in the
// library's data area. The blocks of a chain are distinct blocks of that
// area, so a record that claims more (a damaged or hostile file) would have
// its callers allocate for bytes the file cannot hold. A reader looks again
// for an end that another handle has moved.
bool length_fits(LmiLibrary* lib, const RecordFields& f) {
  if (f.length == 0) return true;
  // Rounds up to whole blocks: kBlockData bytes need one block, kBlockData + 1 need two. The sum
  // is done in 64 bits so that a length near the 32-bit limit cannot wrap to a small count.
  const std::uint64_t blocks = (static_cast<std::uint64_t>(f.length) + kBlockData - 1) / kBlockData;
  // Where the last block would start if the chain filled the data area from its beginning without
  // a gap. That is the lowest end so many distinct blocks can have, so if even this lies outside,
  // the length is impossible.
  const std::uint64_t last = lib->start + static_cast<std::uint64_t>(lib->firstDataPos) + (blocks - 1) * kBlock;
  return last <= kLastOffset && is_data_offset(lib, static_cast<std::uint32_t>(last), kBlock);
}

// Finds a name (not while an entry is open or a listing runs).
std::int32_t find_record(LmiLibrary* lib, std::u16string_view folded, std::uint32_t* pos) {
  // search answers a negative error, kFound or some other value for a missing name. Here that
  // becomes 0 for found, LMI_E_NOTFOUND, or the error as it was; pos is of use only with 0.
  const std::int32_t rc = search(lib, folded, pos);
  if (rc < 0) return rc;
  return rc == kFound ? 0 : LMI_E_NOTFOUND;
}

// The record of name for the information calls: the open entry's (which
// name must be) or the one found.
std::int32_t info_fields(LmiLibrary* lib, const char16_t* name, std::u16string* folded, RecordFields* f,
                         bool* isOpen) {
  if (view(name).empty()) return LMI_E_BADARG;
  *folded = fold(name);
  const EntryState& e = lib->entry;
  *isOpen = e.mode != 0;
  if (e.mode) {
    // While an entry is open its node must stay current, so another name cannot be searched for
    // and is answered with busy.
    if (record_name(lib->currentNode + e.recordPos) != *folded) return LMI_E_BUSY;
    *f = record_fields(lib->currentNode + e.recordPos);
    // Until the close the record still describes the old content. The writer's running values
    // describe what has been written so far.
    if (e.mode == LMI_MODE_WRITE) {
      *f = RecordFields{e.writer.first, e.writer.length, e.time, e.commentLength};
      return 0;
    }
    return length_fits(lib, *f) ? 0 : LMI_E_DAMAGED;
  }
  if (lib->busy) return LMI_E_BUSY;
  std::uint32_t pos = 0;
  const std::int32_t rc = find_record(lib, *folded, &pos);
  if (rc != 0) return rc;
  *f = record_fields(lib->currentNode + pos);
  // Checked before the caller sees the length, since callers size their results and buffers by it.
  return length_fits(lib, *f) ? 0 : LMI_E_DAMAGED;
}

std::int32_t delete_entry(LmiLibrary* lib, std::u16string_view name) {
  if (name.empty()) return LMI_E_BADARG;
  if (lib->mode == LMI_MODE_READ) return LMI_E_NOTWRITE;
  if (idle(lib)) return LMI_E_BUSY;
  lib->appendMode = 0;
  const std::u16string folded = fold(name);
  std::uint32_t pos = 0;
  std::int32_t rc = find_record(lib, folded, &pos);
  if (rc != 0) return rc;
  // Copied out before the removal, which changes the node that pos refers to.
  const RecordFields f = record_fields(lib->currentNode + pos);
  // The record goes first: blocks freed before would be handed out again
  // while a failed directory change still pointed at them.
  rc = remove_record(lib, folded);
  if (rc == 0) rc = free_chain(lib, f.first, f.length);
  // Runs after a failure too, because the steps above may already have changed something. The
  // first error is the one returned.
  const std::int32_t s = settle_changes(lib);
  return rc != 0 ? rc : s;
}

// A move inside one library.
std::int32_t rename_entry(LmiLibrary* lib, const std::u16string& from, const std::u16string& to) {
  if (idle(lib)) return LMI_E_BUSY;
  // Tested before anything is changed: once the old record is gone, a name that does not fit would
  // leave the entry without a place.
  if (!name_fits(lib, to)) return LMI_E_BADARG;
  lib->appendMode = 0;
  std::uint32_t pos = 0;
  std::int32_t rc = find_record(lib, from, &pos);
  // Moving an entry onto its own name only checks that it exists. Going on would remove the record
  // for nothing.
  if (rc != 0 || from == to) return rc;
  const RecordFields f = record_fields(lib->currentNode + pos);
  rc = remove_record(lib, from);
  if (rc != 0) return rc;
  // Searched only now, because the removal can change nodes and a position found earlier would be
  // stale.
  rc = search(lib, to, &pos);
  if (rc == kFound) {
    std::uint8_t* rec = lib->currentNode + pos;
    const RecordFields old = record_fields(rec);
    // The target's record takes over the moved chain and its comment but keeps its own time. Its
    // former chain is freed only once the node has been written, so a failed write does not leave
    // the record pointing at freed blocks.
    set_record_fields(rec, RecordFields{f.first, f.length, old.time, f.commentLength});
    rc = write_current_node(lib);
    if (rc == 0) rc = free_chain(lib, old.first, old.length);
  } else if (rc >= 0) {
    rc = insert_record(lib, to, RecordFields{f.first, f.length, now_seconds(), f.commentLength}, &pos, true);
  }
  // The old record goes back only if neither name is in the tree. If one is, the chain may already
  // have its record, and a second one would make two entries share the same blocks.
  if (rc != 0 && search(lib, from, &pos) != kFound && search(lib, to, &pos) != kFound) {
    insert_record(lib, from, f, &pos);  // put the entry back under its old name
  }
  const std::int32_t s = settle_changes(lib);
  return rc != 0 ? rc : s;
}

// Copies the content of an open source entry into a new destination entry.
std::int32_t copy_between(LmiLibrary* src, LmiLibrary* dst, const std::u16string& from, const std::u16string& to,
                          bool sequential) {
  std::int32_t rc = open_entry(src, from, LMI_MODE_READ, nullptr, sequential);
  if (rc != 0) return rc;
  // Still valid here: the open for reading left the source's record in its current node.
  const RecordFields f = record_fields(src->currentNode + src->entry.recordPos);
  const std::u16string comment(src->comment);
  // When the source has no comment, null is passed, and an existing destination entry then keeps
  // its own comment.
  rc = open_entry(dst, to, LMI_MODE_WRITE, comment.empty() ? nullptr : comment.c_str(), false);
  if (rc != 0) {
    close_entry(src);
    return rc;
  }
  // open_entry set the time to now. The copy carries the source's time instead, which close_entry
  // writes into the record.
  dst->entry.time = f.time;
  std::vector<std::uint8_t> chunk(kCopyChunk);
  for (;;) {
    const std::int32_t n = read_entry(src, chunk.data(), kCopyChunk);
    if (n < 0) {
      rc = n;
      break;
    }
    if (n > 0) {
      const std::int32_t w = write_entry(dst, chunk.data(), static_cast<std::uint32_t>(n));
      if (w < 0) {
        rc = w;
        break;
      }
    }
    // A short read is the end. An entry of 10000 bytes comes as 4096, 4096 and 1808; one of 8192
    // takes a third read that returns 0.
    if (static_cast<std::uint32_t>(n) < kCopyChunk) break;
  }
  if (rc != 0 && dst->entry.failure == 0) dst->entry.failure = rc;  // keep what the destination had
  const std::int32_t c = close_entry(dst);
  close_entry(src);
  return rc != 0 ? rc : c;
}

// Compares the folded paths first and then the files they lead to, so two spellings of one library
// are recognised. If either file is not found, the paths count as different.
bool same_file(std::u16string_view a, std::u16string_view b) {
  const std::u16string fa = fold(a), fb = fold(b);
  if (fa == fb) return true;
  const std::optional<std::u16string> pa = find_library_file(fa), pb = find_library_file(fb);
  return pa && pb && fold(*pa) == fold(*pb);
}

std::int32_t copy_or_move(kvstg_context* context, const char16_t* sourceName, const char16_t* destinationName,
                          const char16_t* sourcePath, const char16_t* destinationPath, bool sequential, bool move) {
  if (view(sourceName).empty() || view(sourcePath).empty()) return LMI_E_BADARG;
  if (view(destinationName).empty() && view(destinationPath).empty()) return LMI_E_BADARG;
  if (!context) return LMI_E_NOCONTEXT;
  const std::u16string from = fold(sourceName);
  const std::u16string to = view(destinationName).empty() ? from : fold(destinationName);
  // An empty destination path means the source library itself. Naming that library as the
  // destination is refused below, so leaving the path out is the way to work inside one library.
  const bool inside = view(destinationPath).empty();
  if (!inside && same_file(sourcePath, destinationPath)) return LMI_E_BADARG;
  // A copy inside one library needs a new name. A move to the same name is let through and handled
  // by rename_entry.
  if (inside && !move && to == from) return LMI_E_BADARG;
  // A move also deletes from the source, so it needs write access there.
  LmiLibrary* src = open_library(context, sourcePath, move ? LMI_MODE_READWRITE : LMI_MODE_READ, 0);
  if (!src) return LMI_E_IO;
  if (move && inside) {
    const std::int32_t rc = rename_entry(src, from, to);
    const std::int32_t c = close_library(src, true);
    return rc != 0 ? rc : c;
  }
  // A copy inside one library opens the same file a second time, because a handle has room for
  // just one open entry and here one is read while another is written.
  LmiLibrary* dst = open_library(context, inside ? view(sourcePath) : view(destinationPath), LMI_MODE_READWRITE, 0);
  if (!dst) {
    close_library(src, true);
    return LMI_E_IO;
  }
  std::int32_t rc = copy_between(src, dst, from, to, sequential);
  // Reached only after the destination entry was closed without error, so a failed move leaves the
  // source entry in place.
  if (rc == 0 && move) rc = delete_entry(src, from);
  const std::int32_t cd = close_library(dst, true);
  const std::int32_t cs = close_library(src, true);
  // The error of the work itself comes first, then that of closing the destination, then that of
  // closing the source.
  return rc != 0 ? rc : cd != 0 ? cd : cs;
}

// Compiles a listing pattern: -8 when there is none or it is not valid.
std::int32_t compile_pattern(const char16_t* pattern, std::vector<std::uint16_t>* program) {
  if (view(pattern).empty()) return LMI_E_PATTERN;
  // Names are folded before they are stored, so the pattern has to be folded to match them.
  const std::u16string folded = fold(pattern);
  // A first guess at the program size, doubled while the compiler reports too little space. A
  // pattern of 4 units tries 14, 28, 56 and so on; once a capacity above 1 << 20 has failed, the
  // pattern is rejected.
  std::size_t capacity = 3 * folded.size() + 2;
  for (;;) {
    program->assign(capacity, 0);
    const std::int32_t rc = shregExprCmpl(program->data(), folded.c_str(), static_cast<std::int32_t>(capacity));
    if (rc == SHREG_OK) return 0;
    if (rc != SHREG_E_SPACE || capacity > (1u << 20)) return LMI_E_PATTERN;
    capacity *= 2;
  }
}

// Walks the tree for the names that match; visit answers false to stop.
std::int32_t list_matching(LmiLibrary* lib, const char16_t* pattern,
                           const std::function<bool(const std::uint8_t*, const std::u16string&)>& visit) {
  std::vector<std::uint16_t> program;
  std::int32_t rc = compile_pattern(pattern, &program);
  if (rc != 0) return rc;
  if (idle(lib)) return LMI_E_BUSY;
  // Set for the whole walk, so that a callback that tries to open, delete or list on this library
  // gets LMI_E_BUSY instead of changing the tree under the walk.
  lib->busy = 1;
  try {
    rc = walk(lib, [&](const std::uint8_t* record) {
      const std::u16string name = record_name(record);
      return shregExprMatch(name.c_str(), program.data()) > 0 ? visit(record, name) : true;
    });
  } catch (...) {
    // Without this reset an exception from the visitor would leave the library busy for good.
    lib->busy = 0;
    throw;
  }
  lib->busy = 0;
  return rc;
}

// Date or time text of a modification time through a display format.
std::u16string format_time(const char16_t* mask, const SHTime& t) {
  // A missing mask, or one that does not compile, gives empty text, so a caller can join the
  // result without a check.
  if (!mask) return {};
  char16_t compiled[256];
  if (shformatCmplDateTimeMask(compiled, mask, 256) != SHFORMAT_OK) return {};
  char16_t out[256] = {};
  // One unit less than the buffer, which starts zeroed, so the text always ends in a zero.
  shformatDateTime(out, 255, compiled, &t, SHFMT_REQUEST_VALUE);
  return out;
}

}  // namespace

// Reads the comment from the front of a chain and leaves the reader at the first content byte. out
// needs room for LMI_COMMENT_MAX + 1 units. Returns the units stored or a negative error.
std::int32_t read_comment(LmiLibrary* lib, ChainReader* reader, std::uint32_t commentLength, char16_t* out) {
  const std::uint32_t keep = std::min<std::uint32_t>(commentLength, LMI_COMMENT_MAX);
  std::uint8_t bytes[2 * LMI_COMMENT_MAX];
  const std::int32_t n = reader_read(lib, reader, bytes, 2 * keep);
  if (n < 0) return n;
  // A chain that ends early gives a shorter comment, and an odd last byte is dropped.
  const std::uint32_t units = static_cast<std::uint32_t>(n) / 2;
  for (std::uint32_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(get16(bytes + 2 * i));
  out[units] = 0;
  // A stored comment longer than the buffer: the rest is passed over.
  std::uint32_t skip = 2 * (commentLength - keep);
  while (skip > 0 && static_cast<std::uint32_t>(n) == 2 * keep) {
    std::uint8_t scratch[kBlock];
    const std::int32_t k = reader_read(lib, reader, scratch, std::min<std::uint32_t>(skip, sizeof scratch));
    if (k < 0) return k;
    if (k == 0) break;
    skip -= static_cast<std::uint32_t>(k);
  }
  return static_cast<std::int32_t>(units);
}

// Ends the open entry. For a written one the order is the point: flush the data, write the free
// lists, write the node with the changed record, and only then free the old chain. A failure
// before the node is written discards the new blocks instead.
std::int32_t close_entry(LmiLibrary* lib) {
  EntryState& e = lib->entry;
  if (e.mode == LMI_MODE_READ) {
    e.mode = 0;
    return 0;
  }
  std::int32_t rc = e.failure;
  if (rc == 0) rc = writer_flush(lib, &e.writer);
  bool committed = false;
  if (rc == 0) {
    std::uint8_t* rec = lib->currentNode + e.recordPos;
    std::uint8_t saved[kRecordHeader];
    // Keeps the old header so that the node in memory can be put back when a write fails.
    // Otherwise a later write of this node would bring in a record whose blocks were discarded.
    std::memcpy(saved, rec, kRecordHeader);
    set_record_fields(rec, RecordFields{e.writer.first, e.writer.length, e.time, e.commentLength});
    // Before the node, so that the file does not hold a record whose blocks its free lists still
    // offer.
    rc = write_free_lists(lib);
    if (rc == 0) rc = write_current_node(lib);
    if (rc != 0) {
      std::memcpy(rec, saved, kRecordHeader);
    } else {
      committed = true;
      // From here the new content stands. An error in freeing the old chain is returned, but the
      // new blocks are kept.
      rc = free_chain(lib, e.oldFirst, e.oldLength);
    }
  }
  if (!committed) writer_discard(lib, &e.writer);
  // Cleared on failure as well: the entry is closed whatever the result, and the library can be
  // used again.
  e.mode = 0;
  e.failure = 0;
  const std::int32_t f = finish_changes(lib);
  return rc != 0 ? rc : f;
}

ListBoxWindow* set_list_box_window(ListBoxWindow* window) {
  ListBoxWindow* old = g_window;
  g_window = window ? window : &g_no_window;
  return old == &g_no_window ? nullptr : old;
}

}  // namespace kvshared::libfile

using namespace kvshared::libfile;

extern "C" {

std::int32_t LMI_OpenEntry(LmiLibrary* library, const char16_t* name, std::int32_t mode, const char16_t* comment) {
  if (!library) return LMI_E_NOHANDLE;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t { return open_entry(library, view(name), mode, comment, false); });
}

// Returns the number of bytes read, 0 at the end of the content, or a negative error.
std::int32_t LMI_ReadEntry(LmiLibrary* library, void* buffer, std::uint32_t length) {
  if (!library) return LMI_E_NOHANDLE;
  if (!buffer) return LMI_E_NOBUFFER;
  if (length == 0) return LMI_E_NOLENGTH;
  if (library->entry.mode != LMI_MODE_READ) return LMI_E_NOTREAD;
  return read_entry(library, buffer, length);
}

std::int32_t LMI_WriteEntry(LmiLibrary* library, const void* data, std::uint32_t length) {
  if (!library) return LMI_E_NOHANDLE;
  if (!data) return LMI_E_NOBUFFER;
  if (length == 0) return LMI_E_NOLENGTH;
  if (library->entry.mode != LMI_MODE_WRITE) return LMI_E_NOTWRITE;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t { return write_entry(library, data, length); });
}

// The caller must look at this result: written data replaces the old content only here, so a
// failed close means the entry was not fully updated even if each write succeeded.
std::int32_t LMI_CloseEntry(LmiLibrary* library) {
  if (!library) return LMI_E_NOHANDLE;
  if (library->entry.mode == 0) return LMI_E_NOTOPEN;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t { return close_entry(library); });
}

// Answers 0 when the entry exists and LMI_E_NOTFOUND when it does not, so the result must not be
// used as a truth value.
std::int32_t LMI_EntryExists(LmiLibrary* library, const char16_t* name) {
  if (!library) return LMI_E_NOHANDLE;
  if (view(name).empty()) return LMI_E_BADARG;
  if (idle(library)) return LMI_E_BUSY;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::uint32_t pos = 0;
    return find_record(library, fold(name), &pos);
  });
}

std::int32_t LMI_FindEntry(kvstg_context* context, const char16_t* name, const char16_t* path) {
  if (view(name).empty() || view(path).empty()) return LMI_E_BADARG;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READ, 0);
    if (!lib) return LMI_E_NOHANDLE;
    std::uint32_t pos = 0;
    const std::int32_t rc = find_record(lib, fold(name), &pos);
    close_library(lib, true);
    // A missing entry and a failed search both come back as LMI_E_IO; LMI_E_NOHANDLE means that
    // the library did not open.
    return rc == 0 ? 0 : LMI_E_IO;
  });
}

std::int32_t LMI_EntryInformation(LmiLibrary* library, const char16_t* name, LmiEntryInfo* record) {
  if (!library) return LMI_E_NOHANDLE;
  if (!record) return LMI_E_NORECORD;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::u16string folded;
    RecordFields f;
    bool isOpen = false;
    const std::int32_t rc = info_fields(library, name, &folded, &f, &isOpen);
    if (rc != 0) return rc;
    fill_info(library, folded, f.time, content_size(f.length, f.commentLength), record);
    return 0;
  });
}

std::int32_t LMI_EntryInfoExtended(LmiLibrary* library, const char16_t* name, LmiEntryInfoExtended* record) {
  if (!library) return LMI_E_NOHANDLE;
  if (!record) return LMI_E_NORECORD;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::u16string folded;
    RecordFields f;
    bool isOpen = false;
    std::int32_t rc = info_fields(library, name, &folded, &f, &isOpen);
    if (rc != 0) return rc;
    // An open entry's comment is already in the library. Its chain may still be in the making, so
    // it is not read from there.
    if (isOpen) {
      std::copy_n(library->comment, LMI_COMMENT_MAX + 1, record->comment);
      record->comment[LMI_COMMENT_MAX] = 0;
    } else {
      rc = comment_of(library, f, record->comment);
      if (rc < 0) return rc;
    }
    LmiEntryInfo info{};
    fill_info(library, folded, f.time, content_size(f.length, f.commentLength), &info);
    record->time = info.time;
    record->size = info.size;
    record->name = info.name;
    record->kind = 0;
    return 0;
  });
}

std::int32_t LMI_DeleteEntry(LmiLibrary* library, const char16_t* name) {
  if (!library) return LMI_E_NOHANDLE;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t { return delete_entry(library, view(name)); });
}

// The comment sits in front of the content in the same chain, so changing it means writing the
// entry anew. The whole content is held in memory in between, and the entry gets the current time.
// An empty comment leaves the stored one as it is.
std::int32_t LMI_ModifyEntry(LmiLibrary* library, const char16_t* name, const char16_t* comment) {
  if (!library) return LMI_E_NOHANDLE;
  if (view(name).empty()) return LMI_E_BADARG;
  if (!comment) return LMI_E_NORECORD;
  if (library->mode == LMI_MODE_WRITE) return LMI_E_NOTREAD;
  if (library->mode == LMI_MODE_READ) return LMI_E_NOTWRITE;
  if (idle(library)) return LMI_E_BUSY;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::int32_t rc = open_entry(library, view(name), LMI_MODE_READ, nullptr, false);
    if (rc != 0) return rc;
    const RecordFields f = record_fields(library->currentNode + library->entry.recordPos);
    // Checked before the buffer below is allocated from the record's length.
    if (!length_fits(library, f)) {
      close_entry(library);
      return LMI_E_DAMAGED;
    }
    const std::uint32_t size = content_size(f.length, f.commentLength);
    std::vector<std::uint8_t> content(size);
    const std::int32_t n = size ? read_entry(library, content.data(), size) : 0;
    // Closed before the result is tested, because the open for writing is refused while an entry
    // is open.
    close_entry(library);
    if (n < 0 || static_cast<std::uint32_t>(n) != size) return LMI_E_IO;
    rc = open_entry(library, view(name), LMI_MODE_WRITE, comment, false);
    if (rc != 0) return rc;
    if (size && write_entry(library, content.data(), size) != static_cast<std::int32_t>(size)) {
      // Marks the entry as failed even after a short write, so that the close keeps the old
      // content and comment.
      library->entry.failure = LMI_E_IO;
      close_entry(library);
      return LMI_E_IO;
    }
    return close_entry(library);
  });
}

std::int32_t LMI_CopyEntry(kvstg_context* context, const char16_t* sourceName, const char16_t* destinationName,
                           const char16_t* sourcePath, const char16_t* destinationPath) {
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    return copy_or_move(context, sourceName, destinationName, sourcePath, destinationPath, false, false);
  });
}

std::int32_t LMI_CopyEntrySequential(kvstg_context* context, const char16_t* sourceName,
                                     const char16_t* destinationName, const char16_t* sourcePath,
                                     const char16_t* destinationPath) {
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    // The sequential flag reaches only the lookup in the source library; the destination is opened
    // the usual way.
    return copy_or_move(context, sourceName, destinationName, sourcePath, destinationPath, true, false);
  });
}

std::int32_t LMI_MoveEntry(kvstg_context* context, const char16_t* sourceName, const char16_t* destinationName,
                           const char16_t* sourcePath, const char16_t* destinationPath) {
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    return copy_or_move(context, sourceName, destinationName, sourcePath, destinationPath, false, true);
  });
}

std::int32_t LMI_ListEntries(LmiLibrary* library, const char16_t* pattern, LmiListCallback callback,
                             void* argument) {
  if (!library) return LMI_E_NOHANDLE;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    return list_matching(library, pattern, [&](const std::uint8_t* record, const std::u16string& name) -> bool {
      const RecordFields f = record_fields(record);
      LmiEntryInfo info{};
      fill_info(library, name, f.time, content_size(f.length, f.commentLength), &info);
      // The record and its name are good only during the call, as the next match overwrites both.
      // The callback's result is ignored, so it cannot end the listing.
      if (callback) callback(&info, argument);
      return true;
    });
  });
}

std::int32_t LMI_ListEntriesExtended(LmiLibrary* library, const char16_t* pattern,
                                     LmiListExtendedCallback callback, void* argument) {
  if (!library) return LMI_E_NOHANDLE;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::int32_t failure = 0;
    const std::int32_t rc =
        list_matching(library, pattern, [&](const std::uint8_t* record, const std::u16string& name) {
          const RecordFields f = record_fields(record);
          LmiEntryInfoExtended info{};
          const std::int32_t c = comment_of(library, f, info.comment);
          // An unreadable comment does not stop the listing: the entry is still reported, and the
          // first such error is returned at the end if the walk itself went well.
          if (c < 0 && failure == 0) failure = c;
          LmiEntryInfo plain{};
          fill_info(library, name, f.time, content_size(f.length, f.commentLength), &plain);
          info.time = plain.time;
          info.size = plain.size;
          info.name = plain.name;
          info.kind = u'x';
          if (callback) callback(&info, argument);
          return true;
        });
    return rc != 0 ? rc : failure;
  });
}

// The flag is written only on a match, so the caller must clear it beforehand. The walk stops at
// the first matching name.
std::int32_t LMI_ListEntryExists(LmiLibrary* library, const char16_t* pattern, std::int32_t* flag) {
  if (!library) return LMI_E_NOHANDLE;
  if (!flag) return LMI_E_NORECORD;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    return list_matching(library, pattern, [&](const std::uint8_t*, const std::u16string&) {
      *flag = 1;
      return false;
    });
  });
}

std::int32_t LMI_GetLibEntryListInfo(LmiEntryInfoExtended* record, void* lineInfo) {
  if (!record || !lineInfo || !record->name) return 0;
  return guarded<std::int32_t>(0, [&]() -> std::int32_t {
    const auto* line = static_cast<const LmiListLineInfo*>(lineInfo);
    const std::u16string name(record->name);
    // Only the first letter of the extension is used, as a mark in front of the line. The
    // replacements make that letter j, p or q for srj, srp and srq, which would otherwise all show
    // s.
    std::u16string ext(extension_of(name));
    if (ext.size() >= 3 && ext[0] == u's' && ext[1] == u'r') {
      if (ext[2] == u'j') ext = u"jjj";
      if (ext[2] == u'p') ext = u"pip";
      if (ext[2] == u'q') ext = u"qry";
    }
    // An entry main.srp of 1200 bytes with kind x gives "pmain.srp (x) (1200) ", then the date,
    // the time and the comment.
    std::u16string text;
    if (!ext.empty()) text.push_back(ext[0]);
    text += name;
    text += u" (";
    text.push_back(record->kind);
    text += u") (";
    const std::string size = std::to_string(record->size);
    text.append(size.begin(), size.end());
    text += u")";
    // An entry without a positive time is shown with the current one.
    const std::int64_t when = record->time > 0 ? record->time : kvp::clock::now().utc_seconds;
    kvp::SYSTEMTIME st{};
    kvp::clock::to_local_time(when, 0, &st);
    SHTime t{};
    // SHTime counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    t.year = static_cast<std::int16_t>(st.wYear - 1900);
    t.month = static_cast<std::uint8_t>(st.wMonth - 1);
    t.day = static_cast<std::uint8_t>(st.wDay);
    t.hour = static_cast<std::uint8_t>(st.wHour);
    t.minute = static_cast<std::uint8_t>(st.wMinute);
    t.second = static_cast<std::uint8_t>(st.wSecond);
    text += u" " + format_time(line->dateFormat, t) + u" " + format_time(line->timeFormat, t) + u" ";
    // The search ends with the array, so a comment that fills it without a zero is not read past
    // its end.
    const char16_t* end = std::find(record->comment, record->comment + LMI_COMMENT_MAX + 1, u'\0');
    text.append(static_cast<const char16_t*>(record->comment), end);
    return static_cast<std::int32_t>(g_window->send(line->listBox, LB_ADDSTRING, 0, text));
  });
}

std::int32_t LMI_AppendExecutableList(LmiEntryInfo* record, void* collector) {
  auto* c = static_cast<LmiNameCollector*>(collector);
  if (!record || !record->name || !c || !c->names) return 0;
  // The name has to be copied, since a listing reuses the buffer behind record->name for the next
  // entry.
  char16_t* copy = kvstg_strdup(c->context, record->name, nullptr);
  if (!copy) return 0;
  return shlist_insert(c->names, copy);
}

}  // extern "C"
