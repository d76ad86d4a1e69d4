/*
 * Keeps one map from module handle to the resource tables registered for that module, and answers
 * lookups by scanning those tables under a single mutex. Registration stores only the array
 * pointer and its count, so what a lookup returns points into the registrant's own data. Tables
 * are searched in the order they were registered and the first match wins. A lookup by two numbers
 * goes to the binary tables, while one with at least one name goes to the named tables.
 */
#include "platform/res/resources.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace kvp::res {

namespace {
// Each pointer vector runs parallel to its count vector: index k in both describes one registered
// array, so an insertion or erase must touch the pair.
struct ModuleTables {
  std::vector<const StringEntry*> strings;
  std::vector<std::size_t> string_counts;
  std::vector<const BinaryEntry*> binaries;
  std::vector<std::size_t> binary_counts;
  std::vector<const NamedEntry*> named;
  std::vector<std::size_t> named_counts;
};

// Built on the first call, so registrars that run early in static initialization find a ready
// mutex whatever the order of the source files.
std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::map<HMODULE, ModuleTables>& tables() {
  static auto* t = new std::map<HMODULE, ModuleTables>();  // lives until exit: modules unregister late
  return *t;
}
}  // namespace

void register_strings(HMODULE module, const StringEntry* entries, std::size_t count) {
  if (!entries || count == 0) return;
  std::lock_guard<std::mutex> g(lock());
  // The first registration for a module creates its entry here. An array registered twice is
  // stored twice.
  auto& t = tables()[module];
  t.strings.push_back(entries);
  t.string_counts.push_back(count);
}

void register_binaries(HMODULE module, const BinaryEntry* entries, std::size_t count) {
  if (!entries || count == 0) return;
  std::lock_guard<std::mutex> g(lock());
  auto& t = tables()[module];
  t.binaries.push_back(entries);
  t.binary_counts.push_back(count);
}

void unregister_module(HMODULE module) {
  std::lock_guard<std::mutex> g(lock());
  tables().erase(module);
}

void unregister_tables(HMODULE module, const StringEntry* strings, const BinaryEntry* binaries) {
  std::lock_guard<std::mutex> g(lock());
  auto it = tables().find(module);
  if (it == tables().end()) return;
  ModuleTables& t = it->second;
  // Going backwards keeps the indexes still to be visited valid after an erase, and removes
  // repeated registrations of the same array too.
  for (std::size_t k = t.strings.size(); k-- > 0;) {
    if (strings && t.strings[k] == strings) {
      t.strings.erase(t.strings.begin() + k);
      t.string_counts.erase(t.string_counts.begin() + k);
    }
  }
  for (std::size_t k = t.binaries.size(); k-- > 0;) {
    if (binaries && t.binaries[k] == binaries) {
      t.binaries.erase(t.binaries.begin() + k);
      t.binary_counts.erase(t.binary_counts.begin() + k);
    }
  }
  // Named tables are withdrawn separately by unregister_named, so the entry may go only when all
  // three kinds are empty.
  if (t.strings.empty() && t.binaries.empty() && t.named.empty()) tables().erase(it);
}

std::u16string_view find_string(HMODULE module, std::uint32_t id, bool* found) {
  std::lock_guard<std::mutex> g(lock());
  auto it = tables().find(module);
  if (it != tables().end()) {
    const ModuleTables& t = it->second;
    for (std::size_t k = 0; k < t.strings.size(); ++k) {
      for (std::size_t i = 0; i < t.string_counts[k]; ++i) {
        if (t.strings[k][i].id == id) {
          if (found) *found = true;
          return t.strings[k][i].text;
        }
      }
    }
  }
  if (found) *found = false;
  return {};
}

int load_string(HMODULE module, std::uint32_t id, char16_t* buf, int cap) {
  bool found = false;
  std::u16string_view s = find_string(module, id, &found);
  if (!buf || cap <= 0) return 0;
  if (!found) {
    buf[0] = 0;
    return 0;
  }
  // One unit is held back for the terminator: a 13-unit text with cap 5 copies 4 units, and cap 1
  // gives an empty string and 0.
  int n = static_cast<int>(std::min<std::size_t>(s.size(), static_cast<std::size_t>(cap - 1)));
  std::copy_n(s.data(), n, buf);
  buf[n] = 0;
  return n;
}

const void* find_binary(HMODULE module, std::uint32_t type, std::uint32_t id, std::size_t* size) {
  std::lock_guard<std::mutex> g(lock());
  auto it = tables().find(module);
  if (it != tables().end()) {
    const ModuleTables& t = it->second;
    for (std::size_t k = 0; k < t.binaries.size(); ++k) {
      for (std::size_t i = 0; i < t.binary_counts[k]; ++i) {
        const BinaryEntry& e = t.binaries[k][i];
        if (e.type == type && e.id == id) {
          if (size) *size = e.size;
          return e.data;
        }
      }
    }
  }
  if (size) *size = 0;
  return nullptr;
}

void register_named(HMODULE module, const NamedEntry* entries, std::size_t count) {
  if (!entries || count == 0) return;
  std::lock_guard<std::mutex> g(lock());
  auto& t = tables()[module];
  t.named.push_back(entries);
  t.named_counts.push_back(count);
}

void unregister_named(HMODULE module, const NamedEntry* entries) {
  std::lock_guard<std::mutex> g(lock());
  auto it = tables().find(module);
  if (it == tables().end()) return;
  ModuleTables& t = it->second;
  for (std::size_t k = t.named.size(); k-- > 0;) {
    if (t.named[k] == entries) {
      t.named.erase(t.named.begin() + k);
      t.named_counts.erase(t.named_counts.begin() + k);
    }
  }
  if (t.strings.empty() && t.binaries.empty() && t.named.empty()) tables().erase(it);
}

bool resource_number(const char16_t* s, std::uint32_t* out) {
  auto v = reinterpret_cast<std::uintptr_t>(s);
  // Small pointer values are numbers, not addresses, so this test must come before s is
  // dereferenced. A null pointer passes as 0.
  if (v < 0x10000) {
    if (out) *out = static_cast<std::uint32_t>(v);
    return true;
  }
  if (s[0] != u'#' || s[1] == 0) return false;
  std::uint32_t n = 0;
  for (const char16_t* p = s + 1; *p; ++p) {
    // Testing n before multiplying keeps the arithmetic within 32 bits: at most 0xFFFF * 10 + 9.
    // "#70000" leaves the loop as 70000 and is refused below, while "#12a" stops here and counts
    // as a name.
    if (*p < u'0' || *p > u'9' || n > 0xFFFF) return false;
    n = n * 10 + static_cast<std::uint32_t>(*p - u'0');
  }
  if (n > 0xFFFF) return false;
  if (out) *out = n;
  return true;
}

bool same_name(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

namespace {
// A key matches an entry's name or number.
bool matches(const char16_t* key, std::uint32_t keyNumber, bool keyIsNumber, const char16_t* name, std::uint32_t number) {
  // An entry that has a name never matches a number, even when its number field is equal.
  if (keyIsNumber) return !name && number == keyNumber;
  return name && same_name(key, name);
}
}  // namespace

const void* find_resource(HMODULE module, const char16_t* type, const char16_t* id, std::size_t* size) {
  if (size) *size = 0;
  if (!type || !id) {
    // A null pointer is the number 0, never a resource here.
    return nullptr;
  }
  std::uint32_t tn = 0, in = 0;
  bool typeNumber = resource_number(type, &tn), idNumber = resource_number(id, &in);
  // This must happen before the lock is taken: find_binary locks the same mutex, which is not
  // recursive.
  if (typeNumber && idNumber) return find_binary(module, tn, in, size);
  std::lock_guard<std::mutex> g(lock());
  auto it = tables().find(module);
  if (it == tables().end()) return nullptr;
  const ModuleTables& t = it->second;
  for (std::size_t k = 0; k < t.named.size(); ++k) {
    for (std::size_t i = 0; i < t.named_counts[k]; ++i) {
      const NamedEntry& e = t.named[k][i];
      if (matches(type, tn, typeNumber, e.typeName, e.type) && matches(id, in, idNumber, e.idName, e.id)) {
        if (size) *size = e.size;
        return e.data;
      }
    }
  }
  return nullptr;
}

}  // namespace kvp::res
