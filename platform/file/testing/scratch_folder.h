#pragma once
// For tests: a new, empty scratch folder made with mkdtemp. A name made of
// the process id can be one that a killed run left behind, its files
// included, since ids come round again within minutes on a busy machine.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kvp::testing {

// A new folder in the temporary folder whose name starts with prefix; the
// empty path when none could be made. The caller removes it.
inline std::filesystem::path make_scratch_folder(const std::string& prefix) {
  std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  return ::mkdtemp(name.data()) != nullptr ? std::filesystem::path(name) : std::filesystem::path();
}

}  // namespace kvp::testing
