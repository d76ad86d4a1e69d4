#pragma once
// The global file functions: opening, closing, positioning and inspecting
// script files, testing, deleting, copying and moving files by name, and
// reading and writing them in line, stream and text mode in ANSI, UTF-8,
// UTF-16LE and UTF-16BE.
//
// A script sees a file number; the task state keeps the open files (a list
// of FnOpenFile records in the order of opening) and a table of in-use marks
// by number, so that a number is the lowest free one and is reused as soon as
// its file closes. Every function first refuses to run in secure mode
// (run-time error 20569); failures are results (-1, -2, false or null),
// never run-time errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/file.h"
#include "vm/export.h"

struct ob_this;

// The open-file record of one script file.
struct FnOpenFile {
  std::int32_t number;        // 1 or more
  std::int32_t mode;          // 0 line, 1 stream, 2 text
  std::int32_t access;        // 0 read, 1 write
  std::int32_t encoding;      // 0 ANSI, 1 UTF-16LE, 2 UTF-8, 3 UTF-16BE
  kvp::HFILE handle;
  std::uint32_t readerFlags;  // the text reader's encoding flags; 0 when opened
  struct FnReadAhead* readAhead;  // line reads: bytes read ahead of the position, or null
  std::int32_t stream;        // 1 for a pipe, socket or device: it has no position and no start to mark
};

#define KV_FILE_FUNCTIONS(X)                                                                                   \
  X(fnFileOpen) X(fnFileClose) X(fnFileSeek) X(fnFileSeek64) X(fnFileLength) X(fnFileLength64) X(fnFileExists) \
  X(fnFileDelete) X(fnFileEncoding) X(fnFileCopy) X(fnFileMove) X(fnFileRead) X(fnFileReadEx) X(fnFileWrite)   \
  X(fnFileWriteEx)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_FILE_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER

// The native handle behind an open file number of the session's task, its
// pointer at the file's position; -1 when the number is not open.
KVVM_API kvp::HFILE FN_FileGetHandle(ob_this* s, std::int32_t number);
// Closes every open file of the session's task (the run's teardown).
KVVM_API void FN_FileCloseAll(ob_this* s);
}  // extern "C"

namespace kvvm::sysfunc {

// Script enumerations used by the file functions.
enum : std::int32_t { kLineMode = 0, kStreamMode = 1, kTextMode = 2 };
enum : std::int32_t { kAccessRead = 0, kAccessWrite = 1 };

// The record of an open file number, or null.
FnOpenFile* file_find(ob_this* s, std::int32_t number);

// Up to n bytes of a file at an offset, for reading lines: served from the
// bytes read ahead when they hold the whole range, else read anew (at least
// 64 KB) and kept; the view lasts until the next read ahead or release.
// Nothing when the read fails.
std::optional<std::string_view> read_ahead(FnOpenFile* f, std::int64_t offset, std::size_t n);
// Whether the bytes read ahead hold the byte at the offset.
bool read_ahead_holds(const FnOpenFile* f, std::int64_t offset);
// The file's position for line reads, and moving it: line reads keep it
// with the bytes read ahead and leave the handle's pointer behind.
std::int64_t file_position(FnOpenFile& f);
bool move_position(FnOpenFile& f, std::int64_t to);
// Moves the handle's pointer to where line reads left the file; whatever
// uses the handle otherwise (a seek, a write, a caller given the handle)
// settles it first. False when the move fails.
bool settle_position(FnOpenFile* f);
// Forgets what was read ahead: of one file (being closed), or (after a
// write, which may change any file) of every file of the session's task,
// whose positions are settled first.
void release_read_ahead(FnOpenFile* f);
void forget_read_ahead(ob_this* s);

// A name made absolute: along the standard file search (the program's
// folder, the current folder, PATH) when search is set, else against the
// current folder. Nothing when it cannot be resolved or the full path has
// 260 characters or more.
std::optional<std::u16string> resolve_file_name(std::u16string_view name, bool search);

// The encoding a file's first bytes name: 1 FF FE, 2 EF BB BF, 3 FE FF, else
// 0; -1 when the file cannot be opened for reading. *empty tells a file of
// no bytes (which takes any encoding).
std::int32_t detect_encoding(std::u16string_view fullPath, bool* empty = nullptr);

// The byte-order mark of an encoding (empty for ANSI).
std::string_view byte_order_mark(std::int32_t encoding);

}  // namespace kvvm::sysfunc
