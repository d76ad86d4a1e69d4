#pragma once
// The file layer as the stores see it. Store file names are Windows paths;
// these are the only places where they meet host paths. (Kept apart from
// the registry declarations, whose error constants have other types.)
#include <optional>
#include <string>
#include <string_view>

namespace kvshared::settings::files {

// The host path of a Windows path, through the platform's drive mapping.
std::optional<std::string> host_path(std::u16string_view name);
// The full Windows path of a name (pure text: nothing is looked up).
std::optional<std::u16string> full_path(std::u16string_view name);
// The Windows path of a host path.
std::optional<std::u16string> windows_path(std::string_view host);

// The path helpers: the folder of a path up to its last backslash, and a
// path relative to or made absolute against a folder.
std::u16string folder_of(const std::u16string& path);
std::u16string relative_name(const std::u16string& path, const std::u16string& folder);
std::u16string absolute_name(const std::u16string& path, const std::u16string& folder);

}  // namespace kvshared::settings::files
