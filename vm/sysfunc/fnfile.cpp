// The open-file table of a task and the file functions by number and by
// name.
#include "vm/sysfunc/fnfile.h"

#include <cstring>
#include <limits>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

namespace file = kvp::file;

// Keeps a task's open files in two structures that must agree: a list of records, and a table of
// in-use marks in which number n has index n - 1. Opening resolves the name once, looks at the
// file's first bytes, adds a record and only then opens the handle; closing shuts the handle first
// and then drops the record and its number. Calls on an open file find its record by number, and
// whatever uses the native handle first settles the position that line reads keep apart from it.
// The functions by name leave the table alone and work on a resolved path.
constexpr std::uint32_t kNumberSlotsStep = 32;
constexpr std::size_t kMaxPath = 260;

// The session's storage wins over the task's. Records and the mark table are taken and freed
// through this same choice, so it must give the same storage at the open and at the close.
kvstg_context* storage_of(ob_this* s, FnTaskState* task) { return s->storage ? s->storage : task->storage; }

// ---- File numbers ----

// The lowest free number, marked in use; 0 when the table cannot grow.
std::int32_t number_alloc(ob_this* s, FnTaskState* task) {
  auto* marks = static_cast<std::uint16_t*>(task->fileNumbers);
  // The scan starts at the bottom, so a number freed by a close is the next one given: with 1 to
  // 33 in use, closing 7 makes the next open 7.
  for (std::uint32_t i = 0; i < task->fileNumberCount; ++i) {
    if (!marks[i]) {
      marks[i] = 1;
      return static_cast<std::int32_t>(i + 1);
    }
  }
  // A full table grows by 32 marks of two bytes. The first call goes from 0 to 32 and returns 1;
  // with 32 in use the table becomes 64 marks, slot is 32 and the number returned is 33.
  const std::uint32_t grown = task->fileNumberCount + kNumberSlotsStep;
  kvstg_context* storage = storage_of(s, task);
  auto* more = static_cast<std::uint16_t*>(marks ? kvstg_realc(storage, marks, grown * 2, nullptr)
                                                 : kvstg_alc(storage, grown * 2, nullptr));
  // The task's fields are still untouched here, so a failed growth leaves the old table and count
  // in force.
  if (!more) return 0;
  // Only the new upper part is cleared; the marks below it are carried over and are all in use.
  std::memset(more + task->fileNumberCount, 0, kNumberSlotsStep * 2);
  const std::uint32_t slot = task->fileNumberCount;
  task->fileNumbers = more;
  task->fileNumberCount = grown;
  more[slot] = 1;
  return static_cast<std::int32_t>(slot + 1);
}

// A number outside the table is ignored. While there is no table the count is 0, so the null
// pointer is never indexed.
void number_free(FnTaskState* task, std::int32_t number) {
  if (number >= 1 && static_cast<std::uint32_t>(number) <= task->fileNumberCount)
    static_cast<std::uint16_t*>(task->fileNumbers)[number - 1] = 0;
}

// A new record under a new number; null when memory runs out.
FnOpenFile* file_add(ob_this* s, FnTaskState* task, std::int32_t mode, std::int32_t access, std::int32_t encoding) {
  kvstg_context* storage = storage_of(s, task);
  // The list is made with the first record. If a later step fails it may stay behind empty, which
  // the lookups and the teardown accept.
  if (!task->fileList) task->fileList = shlist_new(storage, nullptr);
  if (!task->fileList) return nullptr;
  auto* f = static_cast<FnOpenFile*>(kvstg_alc(storage, sizeof(FnOpenFile), nullptr));
  if (!f) return nullptr;
  const std::int32_t number = number_alloc(s, task);
  if (!number) {
    kvstg_fee(storage, f);
    return nullptr;
  }
  *f = FnOpenFile{number, mode, access, encoding, kvp::INVALID_HANDLE_VALUE, 0, nullptr, 0};
  // A record that cannot be linked gives back its number as well, or the mark would stay set with
  // no record to free it.
  if (!shlist_insert(task->fileList, f)) {
    number_free(task, number);
    kvstg_fee(storage, f);
    return nullptr;
  }
  return f;
}

// Unlinks and frees the record of the number and frees the number; the list
// goes when it holds no record any more.
void file_remove(ob_this* s, FnTaskState* task, std::int32_t number) {
  // The handle is not closed here: the caller closes it first, because the record holding it is
  // freed below.
  if (!task->fileList) return;
  for (void* e = shlist_get_first(task->fileList); e; e = shlist_get_next(task->fileList)) {
    auto* f = static_cast<FnOpenFile*>(e);
    if (f->number != number) continue;
    // The removal names no record; it takes the one the list's cursor stands on, so nothing may
    // move the cursor between the match and this line.
    shlist_remove(task->fileList);
    release_read_ahead(f);
    kvstg_fee(storage_of(s, task), f);
    number_free(task, number);
    break;
  }
  if (shlist_get_count(task->fileList) == 0) {
    shlist_delete(task->fileList);
    task->fileList = nullptr;
  }
}

// ---- Arguments and results ----

// Moves the file; the new position, or -1 when the move fails.
std::int64_t seek_raw(kvp::HFILE h, std::int64_t distance, std::int32_t origin) {
  if (origin < 0 || origin > 2) return -1;
  return file::set_file_pointer(h, distance, static_cast<std::uint32_t>(origin));
}

// The mark's width hidden from positions in line and text mode.
std::int64_t hidden_mark(const FnOpenFile& f) {
  // The width comes from the encoding in the record, not from the file's bytes: 2 for UTF-16, 3
  // for UTF-8, 0 for ANSI.
  return f.mode == kStreamMode ? 0 : static_cast<std::int64_t>(byte_order_mark(f.encoding).size());
}

// FileSeek and FileSeek64: (file, position [, origin]) -> the new position.
std::int32_t seek(ob_this* s, std::uint32_t argCount, bool wide) {
  const std::uint16_t type = wide ? OT_LONGLONG : OT_LONG;
  auto answer = [&](std::int64_t v) {
    if (wide) {
      return_longlong(s, v);
    } else {
      // A long cannot hold a position above 2,147,483,647, so 3,000,000,000 answers -1 here, while
      // FileSeek64 returns it.
      return_long(s, v > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(v));
    }
    return 1;
  };
  bool n1 = false, n2 = false, n3 = false;
  const std::int32_t number = int_arg(s, &n1);
  std::int64_t distance = 0;
  if (wide) {
    std::int32_t null = 0;
    ot_get_longlongarg(s, &distance, &null);
    n2 = null != 0;
  } else {
    distance = long_arg(s, &n2);
  }
  const std::int32_t origin = argCount >= 3 ? int_arg(s, &n3) : 0;
  if (n1 || n2 || n3) return null_result(s, type);
  FnOpenFile* f = file_find(s, number);
  // Line reads leave the handle's pointer behind. Without settling it, a move relative to the
  // current position would count from the wrong place.
  if (!f || !settle_position(f)) return answer(-1);
  const std::int64_t mark = hidden_mark(*f);
  // Only origin 0 adds the mark, since the other origins already count from a real place in the
  // file. In a 6-byte UTF-16LE file in line mode, position 0 moves the pointer to 2 and answers 0;
  // -2 from the end moves it to 4 and answers 2.
  const std::int64_t at = seek_raw(f->handle, origin == 0 ? distance + mark : distance, origin);
  return answer(at < 0 ? -1 : at - mark);
}

// The size of a file found along the search; -1 when it is not found or
// cannot be opened.
std::int64_t length_of(std::u16string_view name) {
  const std::optional<std::u16string> path = resolve_file_name(name, true);
  if (!path) return -1;
  const kvp::HFILE h = file::create_file(*path, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                         kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  if (h == kvp::INVALID_HANDLE_VALUE) return -1;
  // The end position is the size in bytes, mark included: a UTF-8 file holding its mark and one
  // letter gives 4.
  const std::int64_t size = file::set_file_pointer(h, 0, kvp::FILE_END);
  file::close_handle(h);
  return size;
}

// FileLength and FileLength64.
std::int32_t length(ob_this* s, bool wide) {
  if (refused_secured(s, u"FileLength")) return 0;
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  if (null) return null_result(s, wide ? OT_LONGLONG : OT_LONG);
  const std::int64_t size = length_of(view(name));
  if (wide) {
    return_longlong(s, size);
  } else {
    return_long(s, size > std::numeric_limits<std::int32_t>::max() ? -1 : static_cast<std::int32_t>(size));
  }
  return 1;
}

}  // namespace

// The views point at literals and stay valid for the whole run. The lengths are written out so
// that each view covers exactly the mark.
std::string_view byte_order_mark(std::int32_t encoding) {
  switch (encoding) {
    case kEncodingUtf16le: return {"\xFF\xFE", 2};
    case kEncodingUtf8: return {"\xEF\xBB\xBF", 3};
    case kEncodingUtf16be: return {"\xFE\xFF", 2};
    default: return {};
  }
}

// The search walks the list and leaves its cursor on the record found. The pointer is good only
// until the file is closed, which frees the record.
FnOpenFile* file_find(ob_this* s, std::int32_t number) {
  FnTaskState* task = kvvm::fn::task_state(s);
  if (!task || !task->fileList) return nullptr;
  for (void* e = shlist_get_first(task->fileList); e; e = shlist_get_next(task->fileList)) {
    auto* f = static_cast<FnOpenFile*>(e);
    if (f->number == number) return f;
  }
  return nullptr;
}

void forget_read_ahead(ob_this* s) {
  FnTaskState* task = kvvm::fn::task_state(s);
  if (!task || !task->fileList) return;
  for (void* e = shlist_get_first(task->fileList); e; e = shlist_get_next(task->fileList)) {
    auto* f = static_cast<FnOpenFile*>(e);
    // The order matters: the place line reads have reached is kept with the bytes read ahead, so
    // releasing them first would lose it.
    settle_position(f);
    release_read_ahead(f);
  }
}

std::optional<std::u16string> resolve_file_name(std::u16string_view name, bool search) {
  if (name.empty()) return std::nullopt;
  std::optional<std::u16string> full = search ? file::search_path(name) : file::full_path_name(name);
  // A full path of 259 characters passes; one of 260 is refused.
  if (!full || full->size() >= kMaxPath) return std::nullopt;
  return full;
}

std::int32_t detect_encoding(std::u16string_view fullPath, bool* empty) {
  const kvp::HFILE h = file::create_file(fullPath, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                         kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  // *empty is not written on this path, so a caller that reads it must set it beforehand.
  if (h == kvp::INVALID_HANDLE_VALUE) return -1;
  unsigned char head[3] = {};
  std::uint32_t got = 0;
  const bool read = file::read_file(h, head, 3, &got);
  file::close_handle(h);
  if (empty) *empty = read && got == 0;
  // One byte cannot be a mark, so a file holding just FF is ANSI. A failed read also gives 0, but
  // with *empty false.
  if (!read || got < 2) return 0;
  if (head[0] == 0xFF && head[1] == 0xFE) return kEncodingUtf16le;
  if (head[0] == 0xFE && head[1] == 0xFF) return kEncodingUtf16be;
  // All three bytes are required: a file of only EF BB counts as ANSI, while FF FE alone is
  // already UTF-16LE.
  if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return kEncodingUtf8;
  return kEncodingAnsi;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

namespace file = kvp::file;

extern "C" {

// FileOpen(name [, mode [, access [, lock [, writemode [, encoding]]]]]).
std::int32_t fnFileOpen(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"FileOpen")) return -1;
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  // mode, access, lock, write mode, encoding; fetching stops at a null one.
  std::int32_t v[5] = {0, 0, 0, 0, -1};
  // The test comes before the subtraction because argCount is unsigned: 0 - 1 would wrap and come
  // out as 5 arguments.
  const std::uint32_t given = argCount > 1 ? std::min<std::uint32_t>(argCount - 1, 5) : 0;
  for (std::uint32_t i = 0; i < given && !null; ++i) v[i] = int_arg(s, &null);
  if (null) return null_result(s, OT_INTEGER);
  const auto [mode, access, lock, writeMode, encoding] = v;
  // The encoding counts as given only when all five optional arguments are there; an explicit -1
  // is then out of range and refused, unlike the default -1.
  const bool encodingGiven = given == 5;
  if (mode < 0 || mode > 2 || access < 0 || access > 1 || lock < 0 || lock > 3 || writeMode < 0 || writeMode > 1 ||
      (encodingGiven && (encoding < 0 || encoding > 3)))
    return int_result(s, -1);
  FnTaskState* task = kvvm::fn::task_state(s);
  // One path serves the existence test, the detection and the open.
  const std::optional<std::u16string> path = task ? resolve_file_name(view(name), false) : std::nullopt;
  if (!path) return int_result(s, -1);
  const std::uint32_t attributes = file::file_attributes(*path);
  const bool exists = attributes != kvp::INVALID_FILE_ATTRIBUTES && !(attributes & kvp::FILE_ATTRIBUTE_DIRECTORY);
  // A pipe, a socket or a device (/dev/stdout) is a stream: reading it to
  // detect its encoding would take, or wait for, bytes that are not the
  // file's, and it has no end to append at.
  const bool stream = exists && (attributes & kvp::FILE_ATTRIBUTE_SYSTEM) != 0;
  std::int32_t use = encodingGiven ? encoding : kEncodingAnsi;
  if (exists && !stream) {
    bool empty = false;
    const std::int32_t detected = detect_encoding(*path, &empty);
    // Asking for UTF-8 (2) on a file that starts with FF FE (1) answers -1. This comes before the
    // write mode is looked at, so it holds for a replacing open too. A detection that could not
    // open the file (-1) decides nothing and leaves the verdict to the open below.
    if (encodingGiven && detected >= 0 && detected != encoding && !empty) return int_result(s, -1);
    if (!encodingGiven && detected >= 0) use = detected;
  }
  // The record comes before the open, so running out of memory is noticed before CREATE_ALWAYS can
  // empty an existing file.
  FnOpenFile* f = file_add(s, task, mode, access, use);
  if (!f) return int_result(s, -1);
  f->stream = stream ? 1 : 0;

  // Indexed by lock, already checked to be 0 to 3: 0 shuts others out, 1 lets them write, 2 lets
  // them read, 3 allows both.
  static constexpr std::uint32_t kShare[4] = {0, kvp::FILE_SHARE_WRITE, kvp::FILE_SHARE_READ,
                                              kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE};
  const bool write = access == kAccessWrite;
  const bool replace = write && writeMode == 1;
  // Reading needs an existing file, appending creates a missing one, and replacing starts from an
  // empty file.
  const std::uint32_t disposition = replace ? kvp::CREATE_ALWAYS : write ? kvp::OPEN_ALWAYS : kvp::OPEN_EXISTING;
  f->handle = file::create_file(*path, write ? kvp::GENERIC_WRITE : kvp::GENERIC_READ, kShare[lock], disposition,
                                kvp::FILE_ATTRIBUTE_NORMAL);
  if (f->handle == kvp::INVALID_HANDLE_VALUE) {
    // Removing the record frees the number too, so a failed open does not use one up.
    file_remove(s, task, f->number);
    return int_result(s, -1);
  }
  bool ready = true;
  // Appending starts at the end of the file. A stream has no end to move to and is written where
  // it stands.
  if (write && !replace && !stream) ready = seek_raw(f->handle, 0, 2) >= 0;
  // Only a replaced file gets its mark here, and only in line or text mode; a stream-mode file
  // stays empty until the script writes.
  if (replace && mode != kStreamMode) {
    const std::string_view mark = byte_order_mark(use);
    std::uint32_t done = 0;
    if (!mark.empty()) ready = file::write_file(f->handle, mark.data(), static_cast<std::uint32_t>(mark.size()), &done);
  }
  if (!ready) {
    file::close_handle(f->handle);
    file_remove(s, task, f->number);
    return int_result(s, -1);
  }
  return int_result(s, f->number);
}

std::int32_t fnFileClose(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"FileClose")) return -1;
  bool null = false;
  const std::int32_t number = int_arg(s, &null);
  if (null) return null_result(s, OT_INTEGER);
  FnOpenFile* f = file_find(s, number);
  if (!f) return int_result(s, -1);
  const bool closed = file::close_handle(f->handle);
  // The record goes even when the close fails, so a number answers at most one close; a second one
  // finds nothing and answers -1.
  file_remove(s, kvvm::fn::task_state(s), number);
  return int_result(s, closed ? 1 : -1);
}

std::int32_t fnFileSeek(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"FileSeek")) return 0;
  return seek(s, argCount, false);
}

std::int32_t fnFileSeek64(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"FileSeek")) return 0;
  return seek(s, argCount, true);
}

std::int32_t fnFileLength(ob_this* s, std::uint32_t) { return length(s, false); }
std::int32_t fnFileLength64(ob_this* s, std::uint32_t) { return length(s, true); }

std::int32_t fnFileExists(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"FileExists")) return 0;
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  if (null) return null_result(s, OT_BOOLEAN);
  bool found = resolve_file_name(view(name), true).has_value();
  if (!found) {
    const std::uint32_t error = file::last_error();
    found = error == 32 || error == 80;
  }
  return_bool(s, found);
  return 1;
}

std::int32_t fnFileDelete(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"FileDelete")) return 0;
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  if (null) return null_result(s, OT_BOOLEAN);
  // Resolved against the current folder only, so a namesake along PATH is never deleted in its
  // place.
  const std::optional<std::u16string> path = resolve_file_name(view(name), false);
  return_bool(s, path && file::delete_file(*path));
  return 1;
}

std::int32_t fnFileEncoding(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"FileEncoding")) return 0;
  bool null = false;
  const char16_t* name = string_arg(s, &null);
  if (null) return null_result(s, OT_INTEGER);
  // This looks along the search while FileOpen does not, so for a bare name the two can mean
  // different files.
  const std::optional<std::u16string> path = resolve_file_name(view(name), true);
  const std::int32_t encoding = path ? detect_encoding(*path) : -1;
  if (encoding < 0) return null_result(s, OT_INTEGER);
  return int_result(s, encoding);
}

// FileCopy(source, target [, replace]) and FileMove(source, target): the
// source found along the search is the file copied or moved.
std::int32_t fnFileCopy(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"FileCopy")) return -1;
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* source = string_arg(s, &n1);
  const char16_t* target = string_arg(s, &n2);
  bool replace = false;
  if (argCount >= 3) {
    OT_DATA_NODE* r = any_arg(s, &n3);
    // The node is read only when the argument is not null.
    replace = !n3 && r->value != 0;
  }
  if (n1 || n2 || n3) return null_result(s, OT_INTEGER);
  const std::optional<std::u16string> from = resolve_file_name(view(source), true);
  if (!from) return int_result(s, -1);
  // -1 means the source was not found, -2 that the copy failed, as when the target exists and
  // replace is not set. The target name is passed on as the script gave it.
  return int_result(s, file::copy_file(*from, view(target), !replace) ? 1 : -2);
}

std::int32_t fnFileMove(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"FileMove")) return -1;
  bool n1 = false, n2 = false;
  const char16_t* source = string_arg(s, &n1);
  const char16_t* target = string_arg(s, &n2);
  if (n1 || n2) return null_result(s, OT_INTEGER);
  const std::optional<std::u16string> from = resolve_file_name(view(source), true);
  if (!from) return int_result(s, -1);
  return int_result(s, file::move_file(*from, view(target)) ? 1 : -2);
}

// The handle still belongs to the open-file record: FileClose or the teardown closes it, not the
// caller.
kvp::HFILE FN_FileGetHandle(ob_this* s, std::int32_t number) {
  FnOpenFile* f = file_find(s, number);
  if (!f) return kvp::INVALID_HANDLE_VALUE;
  settle_position(f);
  return f->handle;
}

void FN_FileCloseAll(ob_this* s) {
  FnTaskState* task = kvvm::fn::task_state(s);
  if (!task || !task->fileList) return;
  kvstg_context* storage = storage_of(s, task);
  // Each round starts again at the first record, because the one before it has been unlinked and
  // freed.
  for (void* e = shlist_get_first(task->fileList); e; e = shlist_get_first(task->fileList)) {
    auto* f = static_cast<FnOpenFile*>(e);
    file::close_handle(f->handle);
    // Clearing the marks lets the next open start at 1 again; the table itself stays allocated
    // with the task.
    number_free(task, f->number);
    shlist_remove(task->fileList);
    release_read_ahead(f);
    kvstg_fee(storage, f);
  }
  shlist_delete(task->fileList);
  task->fileList = nullptr;
}

}  // extern "C"
