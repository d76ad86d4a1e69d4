// Library files: the exported operations on whole libraries.
#include <cstring>

#include "base/libfile/library.h"

using namespace kvshared::libfile;

namespace {

std::uint16_t type_by_extension(std::u16string_view folded) {
  bool dot = false;
  const std::u16string_view ext = extension_of(folded, &dot);
  if (!dot) return LMI_TYPE_NONE;
  if (ext == u"kvl") return LMI_TYPE_SOURCE;
  if (ext == u"tmp") return LMI_TYPE_TEMPORARY;
  return LMI_TYPE_COMPILED;
}

}  // namespace

extern "C" {

std::int32_t LMI_CreateLibrary(kvstg_context* context, const char16_t* path, const char16_t* comment) {
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t { return create_library(context, view(path), view(comment)); });
}

LmiLibrary* LMI_OpenLibrary(kvstg_context* context, const char16_t* path, std::int32_t mode,
                            std::uint32_t batchSize) {
  return guarded<LmiLibrary*>(nullptr, [&] { return open_library(context, view(path), mode, batchSize); });
}

std::int32_t LMI_CloseLibrary(LmiLibrary* library) {
  if (!library) return LMI_E_NOHANDLE;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t { return close_library(library, false); });
}

std::int32_t LMI_DeleteLibrary(kvstg_context* context, const char16_t* path) {
  if (!context) return LMI_E_NOCONTEXT;
  if (view(path).empty()) return LMI_E_BADARG;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READ, 0);
    if (!lib) return LMI_E_IO;
    const std::u16string full = lib->path;
    close_library(lib, true);
    return kvp::file::delete_file(full) ? 0 : LMI_E_IO;
  });
}

std::uint16_t LMI_GetLibraryType(kvstg_context* context, const char16_t* path) {
  return guarded<std::uint16_t>(LMI_TYPE_NONE, [&]() -> std::uint16_t {
    LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READ, 0);
    if (!lib) return LMI_TYPE_NONE;
    const std::uint16_t type = get16(lib->header + kHdrType) & 3;
    close_library(lib, true);
    return type ? type : type_by_extension(fold(path));
  });
}

std::uint16_t LMI_ChangeLibraryType(kvstg_context* context, const char16_t* path, std::uint16_t type) {
  return guarded<std::uint16_t>(0, [&]() -> std::uint16_t {
    LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READWRITE, 0);
    if (!lib) return 0;
    const std::uint16_t word = get16(lib->header + kHdrType);
    std::int32_t rc = 0;
    if ((word & 3) != (type & 3)) {
      put16(lib->header + kHdrType, static_cast<std::uint16_t>((word & ~3u) | (type & 3u)));
      rc = write_header(lib, kHdrTypeEnd);
    }
    close_library(lib, true);
    return rc == 0 ? type : 0;
  });
}

std::int32_t LMI_GetKVLBinaryType(kvstg_context*, const char16_t* path) {
  if (view(path).empty()) return -1;
  return guarded<std::int32_t>(-1, [&]() -> std::int32_t { return binary_type(view(path)); });
}

std::int32_t LMI_LibraryInformation(LmiLibrary* library, LmiLibraryInfo* record) {
  if (!library) return LMI_E_NOHANDLE;
  if (!record) return LMI_E_NORECORD;
  record->sccLength = get32(library->header + kHdrSccLength);
  record->creationTime = static_cast<std::int32_t>(get32(library->header + kHdrCreated));
  record->comment = reinterpret_cast<const char16_t*>(library->header + kHdrComment);
  return 0;
}

std::int32_t LMI_ModifyLibrary(LmiLibrary* library, const LmiLibraryInfo* record) {
  if (!library) return LMI_E_NOHANDLE;
  if (!record) return LMI_E_NORECORD;
  if (library->mode != LMI_MODE_WRITE) return LMI_E_NOTWRITE;
  if (!record->comment) return 0;
  // A copy first: the record may point into the header itself.
  const std::u16string comment(std::u16string_view(record->comment).substr(0, LMI_COMMENT_MAX));
  std::memset(library->header + kHdrComment, 0, kHdrCommentBytes);
  put_text(library->header + kHdrComment, comment);
  return write_header(library, kHeaderBytes);
}

}  // extern "C"
