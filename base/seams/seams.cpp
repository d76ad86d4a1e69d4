#include "base/seams/seams.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>


namespace kvseam {

namespace {

// The registered tables, in the order they came; a table's library name is
// kept beside it. Registrations run while libraries load, from any thread.
constinit std::mutex g_lock;
constinit Table* g_first = nullptr;

struct Library {
  const Table* table;
  std::string name;
};
std::vector<Library>& libraries() {
  static std::vector<Library>* names = new std::vector<Library>;  // outlives every static registration
  return *names;
}

// "libkvpane.so" -> "kvpane"; a program's own tables carry the program's name.
std::string library_name(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return "?";
  std::string name = info.dli_fname;
  if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.erase(name.size() - 3);
  if (name.compare(0, 3, "lib") == 0 && name.size() > 3) name.erase(0, 3);
  return name;
}

const char* library_of(const Table* t) {
  for (const Library& l : libraries()) {
    if (l.table == t) return l.name.c_str();
  }
  return "?";
}

// One table's entries, each with its state.
struct Collect {
  std::vector<Entry>* out;
  const Table* table;
  const char* library;
};

void collect_entry(void* data, const char* entry, bool atDefault, Kind kind) {
  auto* c = static_cast<Collect*>(data);
  c->out->push_back(Entry{c->library, c->table->name, entry, atDefault, atDefault && kind.standIn,
                          kind.standIn ? kind.why : nullptr});
}

std::vector<Entry> entries_of(const Table* t) {
  std::vector<Entry> out;
  Collect c{&out, t, library_of(t)};
  t->walk(&collect_entry, &c);
  return out;
}

}  // namespace

void register_table(Table* table) {
  if (!table) return;
  const std::string name = library_name(table);
  std::lock_guard<std::mutex> hold(g_lock);
  table->next = nullptr;
  Table** end = &g_first;
  while (*end) end = &(*end)->next;
  *end = table;
  libraries().push_back(Library{table, name});
}

void unregister_table(Table* table) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (Table** p = &g_first; *p; p = &(*p)->next) {
    if (*p == table) {
      *p = table->next;
      break;
    }
  }
  std::vector<Library>& names = libraries();
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (it->table == table) {
      names.erase(it);
      break;
    }
  }
  delete[] table->reported;
  table->reported = nullptr;
  table->reportedCount = 0;
}

void walk(void (*visit)(void* data, const Entry& entry), void* data) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const Table* t = g_first; t; t = t->next) {
    for (const Entry& e : entries_of(t)) visit(data, e);
  }
}

void report_changes(void (*line)(void* data, const Entry& entry), void* data) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (Table* t = g_first; t; t = t->next) {
    const std::vector<Entry> now = entries_of(t);
    const std::uint32_t words = static_cast<std::uint32_t>((now.size() + 63) / 64);
    if (t->reportedCount != now.size()) {
      // First report of this table: nothing was said about any entry yet.
      delete[] t->reported;
      t->reported = new std::uint64_t[words ? words : 1]();
      t->reportedCount = static_cast<std::uint32_t>(now.size());
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
      std::uint64_t& word = t->reported[i / 64];
      const std::uint64_t bit = std::uint64_t{1} << (i % 64);
      const bool was = (word & bit) != 0;
      if (now[i].standIn == was) continue;
      word ^= bit;
      line(data, now[i]);
    }
  }
}

}  // namespace kvseam
