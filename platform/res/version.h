#pragma once
// Version information of files. A library of this system carries its
// version resource (the block a resource script's VERSIONINFO statement
// compiles to) in an ELF section of its own, ".kvp_version", so that the
// block is read from the file without loading it: none of the file's code
// runs. The block keeps the usual tree of nodes (length, value length,
// type, key, value, children), with the fixed part under "\", the
// translations under "\VarFileInfo\Translation" and the texts under
// "\StringFileInfo\<language and code page>\<name>".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace kvp {

inline constexpr std::uint32_t RT_VERSION = 16;
inline constexpr std::uint32_t VS_FFI_SIGNATURE = 0xFEEF04BDu;

// The fixed part of a version block.
struct VsFixedFileInfo {
  std::uint32_t dwSignature;
  std::uint32_t dwStrucVersion;
  std::uint32_t dwFileVersionMS;
  std::uint32_t dwFileVersionLS;
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
  std::uint32_t dwFileFlagsMask;
  std::uint32_t dwFileFlags;
  std::uint32_t dwFileOS;
  std::uint32_t dwFileType;
  std::uint32_t dwFileSubtype;
  std::uint32_t dwFileDateMS;
  std::uint32_t dwFileDateLS;
};
static_assert(sizeof(VsFixedFileInfo) == 52);

namespace res {

// The section that holds a file's version block.
inline constexpr char kVersionSection[] = ".kvp_version";

// GetFileVersionInfoSizeW: the bytes of the file's version block, or 0 with
// the last error (kvp::file::last_error) ERROR_RESOURCE_TYPE_NOT_FOUND when
// the file has none, ERROR_BAD_FORMAT when it is no library of this kind,
// or the error of opening it. The name is a Windows path; a library name
// that names no file as it stands ("x.ocx") is the file a load of that name
// takes in the same folder ("libx.ocx.so"). handle receives 0.
KVP_API std::uint32_t get_file_version_info_size(std::u16string_view file, std::uint32_t* handle);
// GetFileVersionInfoW: the block in data, cut to size bytes (a cut block
// says so in its own length); false with the last error as above.
KVP_API bool get_file_version_info(std::u16string_view file, std::uint32_t handle, std::uint32_t size, void* data);

// VerQueryValueW over a block: "\" gives the fixed part, a path of keys
// (compared without case) the value of that node, pointing into the block;
// length is in bytes for binary values and in characters (with the
// terminator) for texts, 0 for a node without a value. False when the path
// names no node or the block is damaged.
KVP_API bool ver_query_value(const void* block, std::u16string_view subBlock, const void** out,
                             std::uint32_t* length);

// The version section of an ELF image of fileSize bytes read through read
// (offset, bytes, out): true with the section's bytes, false when the image
// has none or is no 64-bit little-endian ELF image (every offset and size
// is checked against the image).
using ImageReader = std::function<bool(std::uint64_t offset, std::uint32_t bytes, void* out)>;
KVP_API bool find_version_section(const ImageReader& read, std::uint64_t fileSize, std::vector<std::uint8_t>* out,
                                  bool* isImage = nullptr);
// Any named section of such an image, at most maxBytes of it, likewise.
KVP_API bool find_image_section(const ImageReader& read, std::uint64_t fileSize, std::string_view name,
                                std::uint64_t maxBytes, std::vector<std::uint8_t>* out, bool* isImage = nullptr);
// The named section of a file (a library name as get_file_version_info_size
// takes it), read without loading the file: false when the file cannot be
// read, is no such image or has no such section.
KVP_API bool read_file_section(std::u16string_view file, std::string_view name, std::uint64_t maxBytes,
                               std::vector<std::uint8_t>* out);

}  // namespace res
}  // namespace kvp
