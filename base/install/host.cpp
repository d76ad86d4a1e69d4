// The host program of the process, the product it stands for, and the
// special folders with the product's own subfolder.
#include "base/install/host.h"

#include <sys/auxv.h>

#include <algorithm>

#include "base/install/install.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/res/resources.h"
#include "platform/shell/shell.h"

namespace kvshared::install {

namespace {

// When set, it replaces the real path in executable_path and so steers the host lookup, the
// folders and the ini decision together.
std::optional<std::u16string> g_executable;

// Changes just the ASCII letters and leaves other characters alone, independent of the locale.
std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::u16string_view file_part(std::u16string_view path) {
  const std::size_t sep = path.find_last_of(u"\\/:");
  return sep == std::u16string_view::npos ? path : path.substr(sep + 1);
}

// The executable as a Windows path (its host path when no drive holds it).
std::u16string executable_path() {
  if (g_executable) return *g_executable;
  const std::u16string host = kvp::kernel::executable_path();
  return kvp::file::from_host_path(kvp::text::to_utf8(host)).value_or(host);
}

// AT_PHDR is the address of the main program's own program headers, which lie in its loaded image,
// so the lookup finds the executable and not this library.
kvp::HMODULE main_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(::getauxval(AT_PHDR))); }

// The main program counts under its name with and without ".exe".
bool main_program_is(std::u16string_view name) {
  // name must already be in lower case, since just the file name is lowered. "kv120.exe" matches
  // both "KV120.EXE" and "kv120"; the length test keeps a bare ".exe" from matching an empty name.
  const std::u16string file = lower(file_part(executable_path()));
  if (file == name) return true;
  return name.size() > 4 && name.substr(name.size() - 4) == u".exe" && file == name.substr(0, name.size() - 4);
}

kvp::HMODULE loaded(std::u16string_view name) {
  // The main program is asked first, so a path set by set_executable_path counts here as well.
  if (main_program_is(name)) return main_module();
  return kvp::dl::loaded_module(name);
}

// A module to look for and the name it stands for. The order of kHosts is the priority: the first
// loaded module wins, even if later ones are loaded too.
struct Host {
  std::u16string_view module;
  std::u16string_view shortName;
};
constexpr Host kHosts[] = {
    {u"kv120.exe", u"kv120.exe"}, {u"qv120.exe", u"qv120.exe"},      {u"vz120.exe", u"qv120.exe"},
    {u"rp120.exe", u"rp120.exe"}, {u"eclipse.exe", u"zeridurivuzi"}, {u"javaw.exe", u"zeridurivuzi"},
    {u"rizazi.exe", u"rp"},
};

}  // namespace

kvp::HMODULE host_program_name(std::u16string* shortName) {
  kvp::HMODULE found = nullptr;
  std::u16string_view name = kHosts[0].shortName;
  for (const Host& h : kHosts) {
    if ((found = loaded(h.module))) {
      name = h.shortName;
      break;
    }
  }
  // Cuts at the first digit or dot: "qv120.exe" becomes "qv". A name with neither gives npos, and
  // substr then keeps it whole.
  const std::size_t cut = name.find_first_of(u"0123456789.");
  if (shortName) *shortName = std::u16string(name.substr(0, cut));
  return found;
}

// The table texts have the form "short name, space, product name", so "kv Some Name" answers "KV"
// with "Some Name". At most 25 units of a text are used, and a text without a space, or with
// nothing after it, is passed over.
std::optional<std::u16string> product_name_of(std::u16string_view shortName) {
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&product_name_of));
  for (std::uint32_t id = 29; id <= 31; ++id) {
    const std::u16string_view text = kvp::res::find_string(module, id).substr(0, 25);
    const std::size_t space = text.find(u' ');
    if (space == std::u16string_view::npos || space + 1 >= text.size()) continue;
    if (lower(text.substr(0, space)) == lower(shortName)) return std::u16string(text.substr(space + 1));
  }
  return std::nullopt;
}

std::int32_t host_uses_shared_ini() {
  const std::u16string path = executable_path();
  // An empty path, or one that would not fit 260 units with its terminator, counts as a program
  // that does not use the shared ini file.
  if (path.empty() || path.size() >= 260) return 0;
  std::u16string name = lower(file_part(path));
  if (name.size() > 4 && name.substr(name.size() - 4) == u".exe") name.resize(name.size() - 4);
  if (name == u"kvshell" || name == u"javaw" || name == u"eclipse") return 0;
  for (std::u16string_view code : {u"kv", u"gw", u"hy", u"jz", u"vz", u"qv"}) {
    if (name == std::u16string(code) + u"120") return 0;
  }
  return 1;
}

std::u16string module_folder(kvp::HMODULE module) {
  std::u16string path;
  // A null module means the main program, which goes through executable_path so that a path set
  // for tests applies.
  if (!module || module == main_module()) {
    path = executable_path();
  } else {
    const std::u16string host = kvp::kernel::module_path(module);
    path = kvp::file::from_host_path(kvp::text::to_utf8(host)).value_or(host);
  }
  const std::size_t sep = path.find_last_of(u"\\/:");
  return sep == std::u16string::npos ? std::u16string() : path.substr(0, sep + 1);
}

std::u16string host_short_name() {
  std::u16string s;
  host_program_name(&s);
  return s;
}

std::u16string host_product_name() { return product_name_of(host_short_name()).value_or(u""); }

std::u16string host_folder() {
  // When no listed host is loaded the module is null, and module_folder then gives the main
  // program's folder.
  std::u16string folder = module_folder(host_program_name(nullptr));
  if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

void set_executable_path(std::optional<std::u16string> path) { g_executable = std::move(path); }

}  // namespace kvshared::install

using namespace kvshared::install;

// Returns the number of units copied, without the terminator, or 0 on failure with the buffer
// zeroed. create has an effect just together with withProductFolder.
extern "C" std::int32_t FDCC_Get_CSIDL_Path(std::int32_t folder, char16_t* buffer, std::int32_t size,
                                            std::int32_t withProductFolder, std::int32_t create) {
  if (!buffer || size <= 0) return 0;
  std::fill_n(buffer, size, u'\0');
  char16_t path[kvp::SHELL_MAX_PATH] = {};
  kvp::HRESULT hr;
  if (!withProductFolder) {
    hr = kvp::shell::get_folder_path(folder, path);
  } else {
    // Without a product of its own the host gets the version folder alone.
    const std::u16string product = host_product_name();
    // The trailing space belongs to the product: "Some Name" gives the folder "Some Name 12.0", no
    // product gives "12.0".
    const std::u16string sub = u"Halcyra\\" + (product.empty() ? std::u16string() : product + u" ") + u"12.0";
    hr = kvp::shell::get_folder_path_and_sub_dir(folder | (create ? kvp::CSIDL_FLAG_CREATE : 0), sub.c_str(), path);
  }
  if (hr != kvp::S_OK) return 0;
  // One unit is held back; the zero fill above has already put the terminator there.
  const std::size_t n = std::min<std::size_t>(std::char_traits<char16_t>::length(path), size - 1);
  std::copy_n(path, n, buffer);
  return static_cast<std::int32_t>(n);
}
