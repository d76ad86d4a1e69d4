#pragma once
// Export text and source-control data of library entries.
//
// Export text turns an entry into plain text and back: a header naming the
// entry and its comment, and a hexadecimal section that carries the entry's
// bytes as lines of check-summed 32-bit words, with its start and end marked
// by fixed lines. Source-control data is a stream of data blocks of its own
// in each library (outside the directory) that holds "SCC*" and then pairs
// of entry name and version text (UTF-16, each zero-terminated).
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/export.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"

extern "C" {

// Sizes of the texts these functions write into the caller's buffers, in
// UTF-16 units. The export header names at most LMI_EXPORT_NAME_MAX
// characters of the entry's name and at most LMI_COMMENT_MAX characters of
// its comment (escaped: twice that at most), so LMI_EXPORT_HEADER_CHARS
// units (the terminator included) always hold it; a version text is cut to
// LMI_VERSION_CHARS - 1 characters and terminated.
enum : std::uint32_t {
  LMI_EXPORT_NAME_MAX = 259,
  LMI_EXPORT_HEADER_CHARS = 16 + LMI_EXPORT_NAME_MAX + 2 + 18 + 2 * LMI_COMMENT_MAX + 2 + 1,
  LMI_VERSION_CHARS = 260,
};

// An item of the source-control lists: eight words, pointers pointer-sized.
struct LmiSccItem {
  char16_t* name;
  char16_t* libraryPath;  // or null
  std::uintptr_t reserved1;
  char16_t* version;
  std::uintptr_t reserved2;
  std::uintptr_t reserved3;
  std::uint32_t state;  // applied by LMI_SetEntryVersionList only while 0
  std::uint32_t flags;  // ... and only with LMI_SCC_APPLY set
};
enum : std::uint32_t { LMI_SCC_APPLY = 0x10 };

// "$KVExportHeader$" and the name, and, for an entry with a comment,
// "$KVExportComments$" and the comment trimmed and escaped, each line ending
// in CR LF. buffer: LMI_EXPORT_HEADER_CHARS units. 0 or LMI_E_NOBUFFER.
KVSHARED_API std::int32_t LMI_Build_Export_Header(kvstg_context* context, LmiEntryInfoExtended info, char16_t* buffer,
                                                  std::uint32_t* length);
// Tab, line feed, carriage return and "~" become "~t", "~n", "~r" and "~~"
// (and back: a "~" before any other character stays with it). New texts of
// the context; null for a null text.
KVSHARED_API char16_t* LMI_EncryptSpecialChars(kvstg_context* context, const char16_t* text);
KVSHARED_API char16_t* LMI_DecryptSpecialChars(kvstg_context* context, const char16_t* text);

// The hexadecimal section of an entry as one text of the context (*text,
// *length in characters); null and 0 on failure. The end line carries the
// entry's byte count after the name. 0 or a code: LMI_E_NOHANDLE,
// LMI_E_BUSY (an entry is open), LMI_E_BADARG (no name), LMI_E_NOTREAD
// (library in mode 3), LMI_E_NOTFOUND, LMI_E_NOCONTEXT, or an I/O code.
KVSHARED_API std::int32_t LMI_GetHexAsciiForEntry(LmiLibrary* library, const char16_t* name, kvstg_context* context,
                                                  char16_t** text, std::uint32_t* length);
// Writes the section's bytes into the entry name (length: characters of
// text). Every check digit is checked first: LMI_E_NOBUFFER when there is no
// start line, LMI_E_IO for a section that is damaged or cut (the entry is
// then untouched); with the byte count of the end line the content is cut
// to it, without one it is the whole lines. Else the result of writing.
KVSHARED_API std::int32_t LMI_EntryFromHexAscii(LmiLibrary* library, const char16_t* name, const char16_t* text,
                                                std::uint32_t length);

// The raw stream into buffer (room for the length LMI_LibraryInformation
// reports). 0, LMI_E_IO (no stream, or fewer bytes than its length),
// LMI_E_NOBUFFER, LMI_E_NOHANDLE, LMI_E_NOTREAD (not open in mode 1),
// LMI_E_BUSY.
KVSHARED_API std::int32_t LMI_GetSCCDataBuffer(LmiLibrary* library, void* buffer);
// Replaces the stream with data.
KVSHARED_API std::int32_t LMI_SetSCCDataBuffer(kvstg_context* context, const char16_t* path, const void* data,
                                               std::uint32_t length);
KVSHARED_API std::int32_t LMI_DeleteSccMetadata(kvstg_context* context, const char16_t* path);

// Readers: they never change the library. A stream that does not begin with
// "SCC*" counts as none (LMI_E_NOTFOUND); one that reads short gives LMI_E_IO.
KVSHARED_API std::int32_t LMI_ListSccMetadata(kvstg_context* context, const char16_t* path, shlist* list,
                                              std::int32_t withLibrary);
// version: LMI_VERSION_CHARS units.
KVSHARED_API std::int32_t LMI_GetEntryVersion(kvstg_context* context, const char16_t* path, const char16_t* name,
                                              char16_t* version);
// Writers: a stream that does not begin with "SCC*" is freed and started
// anew; one that reads short stops the change with LMI_E_IO.
// LMI_E_DAMAGED when the new stream could not be written whole.
KVSHARED_API std::int32_t LMI_SetEntryVersion(kvstg_context* context, const char16_t* path, const char16_t* name,
                                              const char16_t* version);
KVSHARED_API std::int32_t LMI_SetEntryVersionList(kvstg_context* context, const char16_t* path, shlist* list);
KVSHARED_API std::int32_t LMI_DeleteEntryVersion(kvstg_context* context, const char16_t* path, const char16_t* name);

}  // extern "C"
