#pragma once
// Library files: a block-structured container of named entries, each a byte
// stream with a comment and a modification time, found through a directory
// tree of nodes. The same container also sits inside an executable, found
// through a trailer block at the end of the carrying file.
//
// Every path and entry name given to these functions is case-folded (A to Z
// become a to z; other characters stay) before use; the caller's text is not
// changed. Names compare in binary UTF-16 order.
//
// Results: 0 or a positive count on success, one of the LMI_E_ codes on
// failure. Reads and writes that fail ask the user whether to retry (a box
// titled "Library Manager"); Cancel gives LMI_E_IO, or LMI_E_NOSPACE when a
// write fell short.
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/ui/msgbox.h"

extern "C" {

enum : std::int32_t {
  LMI_OK = 0,
  LMI_E_CREATE = -1,       // the new library could not be written (it was deleted again)
  LMI_E_EXISTS = -2,       // the library to be created exists already
  LMI_E_IO = -3,           // not opened, read or written, or failed as a whole
  LMI_E_NOBUFFER = -4,
  LMI_E_NOLENGTH = -5,
  LMI_E_NOHANDLE = -6,
  LMI_E_NORECORD = -7,
  LMI_E_PATTERN = -8,      // no pattern, or not a valid one
  LMI_E_MODE = -9,         // entry mode other than 1 or 3
  LMI_E_BADARG = -10,      // missing or bad name or path, same source and destination, record too large
  LMI_E_FREECHAIN = -11,   // the free-list chain ends before the end of the file
  LMI_E_NOTFOUND = -12,
  LMI_E_NOTOPEN = -13,     // no entry open
  LMI_E_NOTREAD = -14,     // not open for reading
  LMI_E_NOTWRITE = -15,    // not open for writing
  LMI_E_BUSY = -16,        // an entry is open (or a listing runs) in this handle
  LMI_E_NOSPACE = -17,     // disk full, or the library would reach past offset 0x7FFFFFFE
  LMI_E_DAMAGED = -18,     // unreadable node or block, or a block offset inside the header area
  LMI_E_NOCONTEXT = -19,
  LMI_E_NOSESSION = -21,
  LMI_E_EXECUTABLE = -23,
};

// Library open modes and entry modes.
enum : std::int32_t {
  LMI_MODE_READ = 1,
  LMI_MODE_READWRITE = 2,
  LMI_MODE_WRITE = 3,
};

// Library types (the low two bits of the header's type word).
enum : std::uint16_t {
  LMI_TYPE_NONE = 0,
  LMI_TYPE_SOURCE = 1,
  LMI_TYPE_COMPILED = 2,
  LMI_TYPE_TEMPORARY = 3,
};

// Comments hold at most this many characters; longer ones are cut.
enum : std::uint32_t { LMI_COMMENT_MAX = 255 };

// The handle of an open library.
struct LmiLibrary;

// The library's information, and the argument of LMI_ModifyLibrary.
struct LmiLibraryInfo {
  std::uint32_t sccLength;     // bytes of source-control data
  std::int32_t creationTime;   // seconds since 1970-01-01 UTC
  const char16_t* comment;     // filled: points into the handle, valid while it is open
};

struct LmiEntryInfo {
  std::int32_t time;       // modification time, seconds since 1970-01-01 UTC
  std::uint32_t size;      // data length less the comment
  const char16_t* name;    // valid until the next operation on the handle
};

struct LmiEntryInfoExtended {
  char16_t comment[LMI_COMMENT_MAX + 1];
  std::int32_t time;
  std::uint32_t size;
  const char16_t* name;
  char16_t kind;  // "x" from the extended listing
};

// The argument of LMI_GetLibEntryListInfo: display formats (date-time masks)
// for the date and the time, and the list box that gets the lines.
struct LmiListLineInfo {
  const char16_t* dateFormat;
  const char16_t* timeFormat;
  kvp::HWND listBox;
};

// The argument of LMI_AppendExecutableList.
struct LmiNameCollector {
  kvstg_context* context;
  shlist* names;
};

// Listing callbacks; their results are not looked at.
typedef std::int32_t (*LmiListCallback)(LmiEntryInfo* record, void* argument);
typedef std::int32_t (*LmiListExtendedCallback)(LmiEntryInfoExtended* record, void* argument);

// ---- Libraries ------------------------------------------------------------

KVSHARED_API std::int32_t LMI_CreateLibrary(kvstg_context* context, const char16_t* path, const char16_t* comment);
// mode: LMI_MODE_*. batchSize: bytes moved per file operation (0 for 16384,
// 1 to 511 fail, above 64000 cut to 64000). Null on failure. Modes 2 and 3
// hold the library for this handle alone: another writer waits five seconds
// once and then fails.
KVSHARED_API LmiLibrary* LMI_OpenLibrary(kvstg_context* context, const char16_t* path, std::int32_t mode,
                                         std::uint32_t batchSize);
KVSHARED_API std::int32_t LMI_CloseLibrary(LmiLibrary* library);
KVSHARED_API std::int32_t LMI_DeleteLibrary(kvstg_context* context, const char16_t* path);
KVSHARED_API std::uint16_t LMI_GetLibraryType(kvstg_context* context, const char16_t* path);
KVSHARED_API std::uint16_t LMI_ChangeLibraryType(kvstg_context* context, const char16_t* path, std::uint16_t type);
// 0 for a UTF-16 library, 1 for an 8-bit one, -1 otherwise.
KVSHARED_API std::int32_t LMI_GetKVLBinaryType(kvstg_context* context, const char16_t* path);
KVSHARED_API std::int32_t LMI_LibraryInformation(LmiLibrary* library, LmiLibraryInfo* record);
KVSHARED_API std::int32_t LMI_ModifyLibrary(LmiLibrary* library, const LmiLibraryInfo* record);

// ---- Entries ----------------------------------------------------------------

// mode 1 reads, 3 writes. Writing replaces the content; the old content stays
// in place until LMI_CloseEntry has written the new one.
KVSHARED_API std::int32_t LMI_OpenEntry(LmiLibrary* library, const char16_t* name, std::int32_t mode,
                                        const char16_t* comment);
KVSHARED_API std::int32_t LMI_ReadEntry(LmiLibrary* library, void* buffer, std::uint32_t length);
KVSHARED_API std::int32_t LMI_WriteEntry(LmiLibrary* library, const void* data, std::uint32_t length);
KVSHARED_API std::int32_t LMI_CloseEntry(LmiLibrary* library);
KVSHARED_API std::int32_t LMI_EntryExists(LmiLibrary* library, const char16_t* name);
KVSHARED_API std::int32_t LMI_FindEntry(kvstg_context* context, const char16_t* name, const char16_t* path);
KVSHARED_API std::int32_t LMI_EntryInformation(LmiLibrary* library, const char16_t* name, LmiEntryInfo* record);
KVSHARED_API std::int32_t LMI_EntryInfoExtended(LmiLibrary* library, const char16_t* name,
                                                LmiEntryInfoExtended* record);
KVSHARED_API std::int32_t LMI_DeleteEntry(LmiLibrary* library, const char16_t* name);
KVSHARED_API std::int32_t LMI_ModifyEntry(LmiLibrary* library, const char16_t* name, const char16_t* comment);
KVSHARED_API std::int32_t LMI_CopyEntry(kvstg_context* context, const char16_t* sourceName,
                                        const char16_t* destinationName, const char16_t* sourcePath,
                                        const char16_t* destinationPath);
KVSHARED_API std::int32_t LMI_CopyEntrySequential(kvstg_context* context, const char16_t* sourceName,
                                                  const char16_t* destinationName, const char16_t* sourcePath,
                                                  const char16_t* destinationPath);
KVSHARED_API std::int32_t LMI_MoveEntry(kvstg_context* context, const char16_t* sourceName,
                                        const char16_t* destinationName, const char16_t* sourcePath,
                                        const char16_t* destinationPath);

// ---- Listings -----------------------------------------------------------------

// pattern: a regular expression (base/regex) that a name must match. A
// damaged branch of the tree is passed over; the others are still listed and
// the result is then LMI_E_DAMAGED.
KVSHARED_API std::int32_t LMI_ListEntries(LmiLibrary* library, const char16_t* pattern, LmiListCallback callback,
                                          void* argument);
KVSHARED_API std::int32_t LMI_ListEntriesExtended(LmiLibrary* library, const char16_t* pattern,
                                                  LmiListExtendedCallback callback, void* argument);
KVSHARED_API std::int32_t LMI_ListEntryExists(LmiLibrary* library, const char16_t* pattern, std::int32_t* flag);

// Ready-made callbacks: one line per entry into a list box (argument: an
// LmiListLineInfo); a copy of each name into a list (argument: an
// LmiNameCollector).
KVSHARED_API std::int32_t LMI_GetLibEntryListInfo(LmiEntryInfoExtended* record, void* lineInfo);
KVSHARED_API std::int32_t LMI_AppendExecutableList(LmiEntryInfo* record, void* collector);

}  // extern "C"
