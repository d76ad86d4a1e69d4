// Install location, per-user values of the product key, the ini file and the
// profile functions over it.
#include "base/install/install.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/install/host.h"
#include "base/strings/kvstgstr.h"
#include "platform/file/file.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

namespace kvshared::install {

namespace {

// The Windows path limit in 16-bit units, with the terminator.
constexpr std::uint32_t kPath = 260;

// Process-wide values; see install.h. The lock is taken by every function
// of this file that callers reach.
std::recursive_mutex g_lock;
// Built by the first call of product_key and then kept until reset_process_values.
std::optional<std::u16string> g_key;
std::u16string g_product;
// Empty means not settled yet, so clearing it makes ini_file search again.
std::u16string g_ini;
// Set while g_ini holds a path given through FDCC_New_INI_Installed; ini_file then returns that
// path before any search.
bool g_iniInstalled = false;

// The first call decides: a product given later does not change the key. g_product is set in the
// same step, and ini_folder depends on that. The result refers to the kept string, so it must not
// be used after reset_process_values.
const std::u16string& product_key(const char16_t* product) {
  if (!g_key) {
    g_product = product && *product ? std::u16string(product) : host_product_name();
    // A product with this word in its name has one fixed key; others get a key made from their
    // name and the version.
    g_key = g_product.find(u"Rowpane") != std::u16string::npos
                ? std::u16string(u"Software\\Halcyra\\RowpaneDesigner\\3.0")
                : u"Software\\Halcyra\\" + g_product + u"\\12.0";
  }
  return *g_key;
}

std::u16string_view view(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Reads a value into buffer (capacity units): the units read, or nullopt.
std::optional<std::uint32_t> read_value(kvp::HKEY root, const std::u16string& key, const char16_t* name,
                                        char16_t* buffer, std::int32_t capacity) {
  kvp::HKEY h{};
  if (kvp::reg::open_key(root, key.c_str(), 0, kvp::KEY_READ, &h) != kvp::ERROR_SUCCESS) return std::nullopt;
  // The registry counts in bytes and the callers in units of 2 bytes: 260 units go in as 520.
  std::uint32_t type = 0, size = static_cast<std::uint32_t>(capacity) * 2;
  const kvp::LSTATUS rc = kvp::reg::query_value(h, name, &type, buffer, &size);
  kvp::reg::close_key(h);
  if (rc != kvp::ERROR_SUCCESS) {
    // A failed query may have left something in the buffer; callers are to find it empty.
    std::fill_n(buffer, capacity, u'\0');
    return std::nullopt;
  }
  // A stored terminator is included in the count, so callers look at the last unit.
  return size / 2;
}

std::optional<std::u16string> registry_text(const char16_t* name) {
  // One unit more than is offered below, so the text ends in a zero even when the value fills all
  // 260 units.
  std::vector<char16_t> buf(kPath + 1, 0);
  // This takes g_lock again while the caller holds it, which is why the mutex has to be recursive.
  const std::int32_t n = FDCC_Get_Registry_Entry(name, buf.data(), kPath, nullptr);
  // A missing and an empty value both come back as nullopt.
  if (n <= 0) return std::nullopt;
  return std::u16string(buf.data(), std::min<std::size_t>(n, std::char_traits<char16_t>::length(buf.data())));
}

// Reads through get_profile_string, which takes no file name. ini_folder can therefore use it
// while the product's ini file is still being looked for.
std::u16string profile_text(const std::u16string& section, const char16_t* key, const std::u16string& def) {
  char16_t buf[kPath] = {};
  const std::uint32_t n = kvp::profile::get_profile_string(section.c_str(), key, def.c_str(), buf, kPath);
  return std::u16string(buf, std::min<std::uint32_t>(n, kPath - 1));
}

// A directory of that name does not count as a file.
bool file_exists(const std::u16string& path) {
  const std::uint32_t a = kvp::file::file_attributes(path);
  return a != kvp::INVALID_FILE_ATTRIBUTES && !(a & kvp::FILE_ATTRIBUTE_DIRECTORY);
}

// The folder that holds the ini file, ending in '\' (or ':').
std::u16string ini_folder() {
  // The search order is the per-user registry value, then the profile entries InitPath120 and
  // InitPath under the product's name, and last the host program's folder.
  std::u16string folder = registry_text(u"InitPath").value_or(u"");
  if (folder.empty()) {
    // Called for its side effect: it fills g_product, which names the profile section below.
    product_key(nullptr);
    folder = profile_text(g_product, u"InitPath120", u"");
    if (folder.empty()) folder = profile_text(g_product, u"InitPath", host_folder());
  }
  // "C:" and "C:\data\" stay as they are, "C:\data" gets a backslash, and an empty folder becomes
  // a single one.
  if (folder.empty() || (folder.back() != u':' && folder.back() != u'\\')) folder.push_back(u'\\');
  return folder;
}

std::u16string beside_host(const std::u16string& shortName) { return host_folder() + u"\\" + shortName + u".ini"; }

// Picks the ini file: the installed one, the one beside this library for the Java hosts, for
// reading one beside the executable, and else the one in the InitPath folder. Reading and writing
// can therefore end in different files.
std::u16string ini_file(std::int32_t capacity, bool forWriting) {
  if (g_iniInstalled) return g_ini;
  const std::u16string shortName = host_short_name();
  if (shortName == u"zeridurivuzi") {
    if (g_ini.empty()) {
      // The address of a function defined here gives this library's module, so the file lies
      // beside the library and not beside the Java program.
      g_ini = module_folder(kvp::kernel::module_of(reinterpret_cast<const void*>(&ini_folder))) + shortName + u".ini";
    }
    return g_ini;
  }
  // A deployed application reads the ini file beside its executable when it
  // has one there (that path is not kept: writes go to the InitPath folder).
  if (!forWriting && host_uses_shared_ini()) {
    const std::u16string beside = beside_host(shortName);
    if (file_exists(beside)) return beside;
  }
  if (g_ini.empty()) {
    const std::u16string folder = ini_folder();
    const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity - 1) : 0;
    // The 4 is the length of ".ini". With a capacity of 260 there is room for 259 units: a folder
    // of 250 and "kv" make 256 and fit, while a folder of 254 makes 260 and leaves the bare
    // "kv.ini".
    g_ini = (folder.size() + shortName.size() + 4 <= room ? folder + shortName : shortName) + u".ini";
  }
  if (forWriting && !file_exists(g_ini)) {
    // The user's InitPath stays: only this write goes beside the program.
    g_ini.clear();
    return beside_host(shortName);
  }
  return g_ini;
}

// The host path of an ini file for the profile service ("" when it has none).
std::u16string host_of(const std::u16string& path) {
  // A path that no drive maps has no host path, and callers take the empty result as "no file".
  const std::optional<std::string> host = kvp::file::host_path(path);
  return host ? kvp::text::from_utf8(*host) : std::u16string();
}

std::u16string ini_host(bool forWriting) { return host_of(ini_file(kPath, forWriting)); }

// The shared file is named by an entry in the ordinary ini file, so finding it goes through the
// whole choice made in ini_file.
std::u16string shared_ini() {
  char16_t buf[kPath] = {};
  const std::int32_t n = OS_UtilGetProfStr(u"kv", u"sharedIni", u"", buf, kPath);
  return n > 0 ? std::u16string(buf, std::min<std::int32_t>(n, kPath - 1)) : std::u16string();
}

// Cuts the text to fit and terminates it. capacity must be at least 1, since 0 would turn into a
// huge count; the exported functions check this first. "abcdef" with capacity 4 leaves "abc".
void copy_cut(const std::u16string& text, char16_t* buffer, std::int32_t capacity) {
  const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

// nullopt passes a null text, which deletes the value; that is how a value that was absent before
// gets restored.
bool set_init_path(const std::optional<std::u16string>& value) {
  return FDCC_Create_Registry_Entry(u"InitPath", value ? value->c_str() : nullptr) == 1;
}

}  // namespace

void reset_process_values() {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_key.reset();
  g_product.clear();
  g_ini.clear();
  g_iniInstalled = false;
}

}  // namespace kvshared::install

using namespace kvshared::install;

extern "C" {

// Mode 0 gives the folder without its last backslash, mode 1 adds the product and version folder,
// and mode 2 reads the Shared subkey and adds the shared folder's name. A negative mode leaves the
// text as it is stored. Returns the length, or 0 when there is no value.
std::int32_t FDCC_Get_Install_Location(char16_t* buffer, std::int32_t capacity, std::int32_t mode) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!buffer || capacity <= 0) return 0;
  std::fill_n(buffer, capacity, u'\0');
  const std::u16string key = product_key(nullptr) + (mode == 2 ? u"\\Shared" : u"");
  const std::optional<std::uint32_t> units = read_value(kvp::HKEY_LOCAL_MACHINE, key, u"Location", buffer, capacity);
  if (!units || *units == 0) return 0;
  if (buffer[*units - 1] != 0) return static_cast<std::int32_t>(*units);
  std::u16string text(buffer);
  if (mode == 0) {
    if (!text.empty() && text.back() == u'\\') text.pop_back();
  } else if (mode > 0) {
    if (text.empty() || text.back() != u'\\') text.push_back(u'\\');
    if (mode == 1) text += host_product_name() + u" 12.0";
    if (mode == 2) text += u"Kyvanestrand";
  }
  // The edited text can be shorter than the stored one, so the old tail is cleared first.
  std::fill_n(buffer, capacity, u'\0');
  copy_cut(text, buffer, capacity);
  return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), capacity - 1));
}

std::int32_t FDCC_Get_Registry_Entry(const char16_t* name, char16_t* buffer, std::int32_t capacity,
                                     const char16_t* product) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!buffer || capacity <= 0) return 0;
  std::fill_n(buffer, capacity, u'\0');
  const std::optional<std::uint32_t> units =
      read_value(kvp::HKEY_CURRENT_USER, product_key(product), name, buffer, capacity);
  if (!units || *units == 0) return 0;
  // The terminator is not counted: "abc" stored with its zero is read as 4 units and reported as
  // 3.
  return static_cast<std::int32_t>(buffer[*units - 1] == 0 ? *units - 1 : *units);
}

// Null or empty text deletes the value instead of storing an empty one. Returns 1 when the
// registry call succeeds, otherwise 0.
std::int32_t FDCC_Create_Registry_Entry(const char16_t* name, const char16_t* text) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  kvp::HKEY h{};
  if (kvp::reg::create_key(kvp::HKEY_CURRENT_USER, product_key(nullptr).c_str(), 0, kvp::KEY_ALL_ACCESS, &h) !=
      kvp::ERROR_SUCCESS)
    return 0;
  kvp::LSTATUS rc;
  if (text && *text) {
    const std::u16string v(text);
    // The size is in bytes and includes the terminator: 3 characters give 8.
    rc = kvp::reg::set_value(h, name, kvp::REG_SZ, v.c_str(), static_cast<std::uint32_t>((v.size() + 1) * 2));
  } else {
    rc = kvp::reg::delete_value(h, name);
  }
  kvp::reg::flush_key(h);
  kvp::reg::close_key(h);
  return rc == kvp::ERROR_SUCCESS ? 1 : 0;
}

std::int32_t FDCC_New_INI_Installed(const char16_t* path) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  // 259 units leave room for the terminator in a buffer of 260. A null or empty path ends the
  // override, and the next lookup searches again.
  g_ini = std::u16string(view(path).substr(0, 259));
  g_iniInstalled = !g_ini.empty();
  return 1;
}

char16_t* OS_UtilGetInitPath(char16_t* buffer, std::int32_t capacity, const char16_t* fileName) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!buffer || capacity <= 0) return buffer;
  std::fill_n(buffer, capacity, u'\0');
  std::u16string path = ini_folder();
  if (path.size() > static_cast<std::size_t>(capacity - 1)) path.resize(capacity - 1);
  if (fileName) {
    const std::u16string name(fileName);
    // Folder and name are joined when 4 units stay spare besides the terminator, otherwise the
    // name stands alone. A folder of 10 and a name of 6 need a capacity of at least 21.
    path = path.size() + name.size() + 4 <= static_cast<std::size_t>(capacity - 1) ? path + name : name;
  }
  copy_cut(path, buffer, capacity);
  return buffer;
}

std::int32_t OS_UtilPutInitPath(const char16_t* folder) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  std::u16string text(view(folder));
  // The trim works in place on zero-terminated text, so a zero is added first and the string is
  // then cut back to its new length.
  text.push_back(0);
  kvstg_str_trim(text.data(), 1);
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  const std::u16string shortName = host_short_name();
  // The 5 stands for a backslash and ".ini". An empty folder skips the check and has its value
  // deleted at the end.
  if (!text.empty() && text.size() + shortName.size() + 5 < 259) {
    const std::u16string folderPath = text.back() == u'\\' ? text : text + u"\\";
    const std::u16string ini = folderPath + shortName + u".ini";
    if (!file_exists(ini)) return 0;
    // The value as it was, to put back exactly when the new folder fails.
    const std::optional<std::u16string> previous = registry_text(u"InitPath");
    // Drops both the kept path and an installed one, so neither can hide the new folder.
    g_ini.clear();
    g_iniInstalled = false;
    set_init_path(text);
    // The new ini file must take a write and give it back.
    const std::u16string host = host_of(ini);
    bool ok = !host.empty();
    // Two different texts are needed: a value left in the file from an earlier call could match
    // one of them without any write taking place, but not both.
    for (const char16_t* probe : {u"Kyvanestrand1", u"Kyvstudio1"}) {
      if (!ok) break;
      char16_t back[16] = {};
      kvp::profile::write_private_profile_string(u"kv", u"TestIni", probe, host.c_str());
      kvp::profile::get_private_profile_string(u"kv", u"TestIni", u"", back, 16, host.c_str());
      ok = std::u16string_view(back) == probe;
    }
    if (!ok) {
      // Undoes the change: the old registry value comes back, and the path is searched again at
      // the next use.
      g_ini.clear();
      set_init_path(previous);
      return 0;
    }
  }
  g_ini.clear();
  g_iniInstalled = false;
  return FDCC_Create_Registry_Entry(u"InitPath", text.c_str());
}

char16_t* UtilIniFile(char16_t* buffer, std::int32_t capacity, std::int32_t forWriting) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!buffer || capacity <= 0) return buffer;
  // The capacity goes into the choice, so ini_file can fall back to the bare file name instead of
  // having the path cut in the middle.
  copy_cut(ini_file(capacity, forWriting != 0), buffer, capacity);
  return buffer;
}

std::int32_t OS_UtilGetProfInt(const char16_t* section, const char16_t* key, std::int32_t defaultValue) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  const std::u16string file = ini_host(false);
  // Without a host path there is nothing to read, and the caller's default stands.
  if (file.empty()) return defaultValue;
  return kvp::profile::get_private_profile_int(section, key, defaultValue, file.c_str());
}

std::int32_t OS_UtilGetProfStr(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                               char16_t* buffer, std::int32_t size) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!buffer || size <= 0) return 0;
  // Chosen for reading, so a file beside a deployed program comes before the one in the InitPath
  // folder.
  const std::u16string file = ini_host(false);
  return static_cast<std::int32_t>(
      kvp::profile::get_private_profile_string(section, key, defaultText, buffer, size, file.c_str()));
}

std::int32_t OS_UtilPutProfStr(const char16_t* section, const char16_t* key, const char16_t* text) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  // Chosen for writing: the file beside the program is used when the one in the InitPath folder
  // does not exist.
  const std::u16string file = ini_host(true);
  if (file.empty()) return 0;
  return kvp::profile::write_private_profile_string(section, key, text, file.c_str()) ? 1 : 0;
}

std::int32_t OS_NetworkSharedProfileAccessible() {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  // The result is the length of the configured path, so non-zero means that a shared file is
  // named; the file itself is not opened.
  return static_cast<std::int32_t>(shared_ini().size());
}

std::int32_t OS_NetworkGetProfInt(const char16_t* section, const char16_t* key, std::int32_t defaultValue) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  const std::u16string shared = shared_ini();
  // An empty path is not passed to host_of. Either way an empty file name means that no shared
  // profile can be used, and the default is returned.
  const std::u16string file = shared.empty() ? std::u16string() : host_of(shared);
  if (file.empty()) return defaultValue;
  return kvp::profile::get_private_profile_int(section, key, defaultValue, file.c_str());
}

std::int32_t OS_NetworkGetProfStr(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                                  char16_t* buffer, std::int32_t size) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!buffer || size <= 0) return 0;
  const std::u16string shared = shared_ini();
  const std::u16string file = shared.empty() ? std::u16string() : host_of(shared);
  if (!file.empty()) {
    return static_cast<std::int32_t>(
        kvp::profile::get_private_profile_string(section, key, defaultText, buffer, size, file.c_str()));
  }
  // Without a shared file the default is copied here, cut and counted without its terminator:
  // "abcdef" in a buffer of 4 gives "abc" and 3. A null default counts as empty.
  const std::u16string def(view(defaultText));
  copy_cut(def, buffer, size);
  return static_cast<std::int32_t>(std::min<std::size_t>(def.size(), size - 1));
}

std::int32_t OS_NetworkPutProfStr(const char16_t* section, const char16_t* key, const char16_t* text) {
  const std::lock_guard<std::recursive_mutex> hold(g_lock);
  const std::u16string shared = shared_ini();
  const std::u16string file = shared.empty() ? std::u16string() : host_of(shared);
  // There is no fallback to the user's own ini file; without a shared one the write fails with 0.
  if (file.empty()) return 0;
  return kvp::profile::write_private_profile_string(section, key, text, file.c_str()) ? 1 : 0;
}

}  // extern "C"
