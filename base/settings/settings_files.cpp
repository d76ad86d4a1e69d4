#include "base/settings/settings_files.h"

#include "base/heap/kvheap.h"
#include "base/paths/pathhelp.h"
#include "platform/file/file.h"

namespace kvshared::settings::files {
namespace {

std::u16string take(char16_t* block) {
  if (!block) return std::u16string();
  std::u16string s(block);
  KvHeap_free(block);
  return s;
}

}  // namespace

std::optional<std::string> host_path(std::u16string_view name) { return kvp::file::host_path(name); }

std::optional<std::u16string> full_path(std::u16string_view name) { return kvp::file::full_path_name(name); }

std::optional<std::u16string> windows_path(std::string_view host) { return kvp::file::from_host_path(host); }

std::u16string folder_of(const std::u16string& path) { return take(KV_GetPath(path.c_str())); }

std::u16string relative_name(const std::u16string& path, const std::u16string& folder) {
  return take(KV_GetRelativeName(path.c_str(), folder.c_str()));
}

std::u16string absolute_name(const std::u16string& path, const std::u16string& folder) {
  return take(KV_GetAbsoluteName(path.c_str(), folder.c_str()));
}

}  // namespace kvshared::settings::files
