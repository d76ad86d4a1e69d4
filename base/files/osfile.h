#pragma once
// Plain files for every deliverable: opening by name with the standard file
// search, the buffered file record for binary data and UTF-16 text, the same
// buffering over a stream, the file dialogs, file lists of a multiple
// selection, and directory listings for dialog boxes.
//
// Names are Windows paths in UTF-16 (see platform/file/file.h). File handles
// are the platform's 32-bit handles; -1 is the invalid handle.
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/file/stream.h"

extern "C" {

// Open-by-name flags of osOpenFile.
constexpr std::uint32_t OF_READ = 0x0000;
constexpr std::uint32_t OF_WRITE = 0x0001;
constexpr std::uint32_t OF_READWRITE = 0x0002;
constexpr std::uint32_t OF_SHARE_COMPAT = 0x0000;
constexpr std::uint32_t OF_SHARE_EXCLUSIVE = 0x0010;
constexpr std::uint32_t OF_SHARE_DENY_WRITE = 0x0020;
constexpr std::uint32_t OF_SHARE_DENY_READ = 0x0030;
constexpr std::uint32_t OF_SHARE_DENY_NONE = 0x0040;
constexpr std::uint32_t OF_PARSE = 0x0100;
constexpr std::uint32_t OF_DELETE = 0x0200;
constexpr std::uint32_t OF_CREATE = 0x1000;
constexpr std::uint32_t OF_EXIST = 0x4000;

// Listing types of osDlgDirList.
constexpr std::uint32_t DDL_READWRITE = 0x0000;
constexpr std::uint32_t DDL_READONLY = 0x0001;
constexpr std::uint32_t DDL_HIDDEN = 0x0002;
constexpr std::uint32_t DDL_SYSTEM = 0x0004;
constexpr std::uint32_t DDL_DIRECTORY = 0x0010;
constexpr std::uint32_t DDL_ARCHIVE = 0x0020;
constexpr std::uint32_t DDL_DRIVES = 0x4000;
constexpr std::uint32_t DDL_EXCLUSIVE = 0x8000;

// Open-file information, filled anew by every osOpenFile (268 bytes; no
// pointers, so the layout is the record's own).
struct OS_OPENINFO {
  std::uint16_t size;      // always 268
  std::uint16_t error;     // 0, the platform's error number, or 111 when the full path does not fit
  std::uint8_t reserved[4];
  char path[260];          // the full path as 8-bit text in the ANSI code page, zero-terminated
};
static_assert(sizeof(OS_OPENINFO) == 268, "OS_OPENINFO is 268 bytes");

constexpr std::uint32_t OS_FILE_DEFAULT_BUFFER = 16284;

// The buffered file; the open functions fill it, the close functions empty it.
struct OS_FILE {
  kvstg_context* context;  // the context of the buffer
  kvstg_pool* pool;        // the pool of the buffer
  kvp::HFILE handle;
  std::uint8_t* buffer;
  OS_OPENINFO info;
  std::uint32_t left;      // reading: bytes not yet handed out; writing: room left
  std::uint32_t position;  // reading: offset of the next byte; writing: bytes held
  std::int32_t size;       // the buffer's size in bytes
  std::int32_t reading;    // 1 when opened for reading
};

// The same buffering over a stream. The caller fills buffer, stream and size
// (left and position 0 for reading; left = size, position 0 for writing).
struct OS_STGBUF {
  std::uint8_t* buffer;
  kvp::ISequentialStream* stream;
  std::uint32_t left;
  std::uint32_t position;
  std::uint32_t size;
};

// Opens, tests, parses or deletes by name: the file handle; 1 for OF_PARSE,
// OF_EXIST and a successful OF_DELETE; -1 on failure (error in info).
KVSHARED_API std::int32_t osOpenFile(const char16_t* name, OS_OPENINFO* info, std::uint32_t flags);
KVSHARED_API std::int32_t osFileExists(const char16_t* name);
KVSHARED_API std::int32_t osLibraryExists(const char16_t* name);

// 1, or 0 when the file cannot be opened. A buffer size of 0 takes 16284.
KVSHARED_API std::int32_t osFileOpenRead(kvstg_context* context, kvstg_pool* pool, OS_FILE* file,
                                         const char16_t* name, std::uint32_t bufferSize);
KVSHARED_API std::int32_t osFileOpenNew(kvstg_context* context, kvstg_pool* pool, OS_FILE* file,
                                        const char16_t* name, std::uint32_t bufferSize);
// Creates the file under the name exactly as given, unshared, for text
// written with osFileWrite32 and closed with osFileClose32.
KVSHARED_API std::int32_t osFileOpenNew32(kvstg_context* context, kvstg_pool* pool, OS_FILE* file,
                                          const char16_t* name, std::uint32_t bufferSize);

// Bytes delivered.
KVSHARED_API std::uint32_t osFileRead(OS_FILE* file, void* destination, std::uint32_t count);
// The count; 1 for a flush (null data); 0 on failure.
KVSHARED_API std::uint32_t osFileWrite(OS_FILE* file, const void* data, std::uint32_t count);
// As osFileWrite; the buffer goes out through the text-file writer in the
// given encoding. count is in bytes.
KVSHARED_API std::uint32_t osFileWrite32(OS_FILE* file, const char16_t* text, std::uint32_t count,
                                         std::uint32_t encoding);
// The file's size in bytes; 0 when not opened for reading.
KVSHARED_API std::uint32_t osFileSize(OS_FILE* file);
// The flush flag as given, or 0 when a requested flush failed.
KVSHARED_API std::int32_t osFileClose(OS_FILE* file, std::int32_t flush);
KVSHARED_API std::int32_t osFileClose32(OS_FILE* file, std::int32_t flush, std::uint32_t encoding);

KVSHARED_API std::uint32_t osStgFileRead(OS_STGBUF* buffer, void* destination, std::uint32_t count);
KVSHARED_API std::uint32_t osStgFileWrite(OS_STGBUF* buffer, const void* data, std::uint32_t count);

// The dialogs' results: non-zero when the user chose a file.
KVSHARED_API std::int32_t osFileGetOpenFileName(kvp::OpenFileName* ofn);
KVSHARED_API std::int32_t osFileGetSaveFileName(kvp::OpenFileName* ofn);

// A list of full paths (UTF-16 copies in the context and pool) from a
// zero-separated list: one full path, or a folder followed by names.
KVSHARED_API shlist* osMakeFileList(kvstg_context* context, kvstg_pool* pool, const char16_t* list);

// Directory listings into a dialog's list box or combo box. spec is a caller
// buffer of 260 units that is rewritten with the pattern. 1, or 0 when the
// folder cannot be entered.
KVSHARED_API std::int32_t osDlgDirList(kvp::HWND dialog, char16_t* spec, std::int32_t listId, std::int32_t staticId,
                                       std::uint32_t type);
KVSHARED_API std::int32_t osDlgDirListComboBox(kvp::HWND dialog, char16_t* spec, std::int32_t listId,
                                               std::int32_t staticId, std::uint32_t type);
KVSHARED_API std::int32_t osDlgDirListExists(kvp::HWND window, char16_t* spec, std::uint32_t type);

}  // extern "C"
