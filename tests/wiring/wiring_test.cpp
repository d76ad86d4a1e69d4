// The shipped libraries wired together, with no test table installed: the
// wiring application run by the launcher (libkvvm.so loaded from the
// executable kvexe wrote; the engine, the rich-text library and the ODBC
// interface loaded by the run as any application run loads them), and
// kvpanex loaded as a host loads it. Every seam entry still at a stand-in
// must be on stand_ins.txt with its reason, and every entry there must
// still be at its stand-in, so that the list stays true.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/seams/seams.h"
#include "tests/wiring/app_run.h"

namespace {

namespace fs = std::filesystem;
using kvwiring::read;
using kvwiring::run;
using kvwiring::Scratch;

// LIBRARY TABLE ENTRY -> the reason it may stay at its stand-in.
using Reasons = std::map<std::string, std::string>;

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  const std::size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string library_of(const std::string& key) { return key.substr(0, key.find(' ')); }

// The accepted stand-ins of a list of "LIBRARY TABLE ENTRY | REASON" lines,
// with what is wrong with its lines ("LINE: why"). The one reason an entry
// may stay at its stand-in is "cannot exist: WHAT": a neighbour that cannot
// exist on this system (the README says it lacks it). An entry whose
// neighbour exists is bound, never listed, so any other reason ("issue:",
// "unowned:", ...) is a fault of the list.
Reasons read_list(std::istream& in, std::vector<std::string>* problems) {
  Reasons out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const std::string where = std::to_string(number) + ": ";
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) {
      problems->push_back(where + "no reason: " + line);
      continue;
    }
    const std::string key = trim(line.substr(0, bar));
    const std::string reason = trim(line.substr(bar + 1));
    if (reason.rfind("cannot exist: ", 0) != 0 || trim(reason.substr(13)).empty())
      problems->push_back(where + "the one reason is \"cannot exist: WHAT\" (a neighbour that exists is bound): " +
                          line);
    if (!out.emplace(key, reason).second) problems->push_back(where + "listed twice: " + key);
  }
  return out;
}

// The accepted stand-ins of stand_ins.txt; each problem of a line fails.
Reasons accepted() {
  std::ifstream in(KV_WIRING_LIST);
  EXPECT_TRUE(in) << KV_WIRING_LIST;
  std::vector<std::string> problems;
  Reasons out = read_list(in, &problems);
  for (const std::string& p : problems) ADD_FAILURE() << "stand_ins.txt:" << p;
  return out;
}

TEST(Wiring, TheListAcceptsOnlyNeighboursThatCannotExist) {
  std::istringstream planted(
      "# a comment\n"
      "kvpanex grScriptVm vm | cannot exist: kvpanex has no virtual machine (README)\n"
      "kvvm kvvm::x::Seams one | unowned: its neighbour has landed\n"
      "kvpane rpSetX x | issue: A later issue's title\n"
      "kvpane rpSetY y | cannot exist: \n"
      "kvpane rpSetZ z\n");
  std::vector<std::string> problems;
  const Reasons list = read_list(planted, &problems);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].rfind("3: ", 0), 0u) << problems[0];
  EXPECT_NE(problems[0].find("unowned: its neighbour has landed"), std::string::npos) << "names the line";
  EXPECT_EQ(problems[1].rfind("4: ", 0), 0u) << problems[1];
  EXPECT_NE(problems[1].find("issue: A later issue's title"), std::string::npos);
  EXPECT_EQ(problems[2].rfind("5: ", 0), 0u) << problems[2];
  EXPECT_EQ(problems[3].rfind("6: no reason", 0), 0u) << problems[3];
  EXPECT_EQ(list.count("kvpanex grScriptVm vm"), 1u);
}

// The entries at a stand-in against the list, for the libraries `mine` picks.
void check(const std::map<std::string, std::string>& standIns, const Reasons& list, bool (*mine)(const std::string&),
           const char* how) {
  std::map<std::string, int> perTable;
  std::cout << "Stand-ins " << how << ":\n";
  for (const auto& [key, why] : standIns) {
    const auto it = list.find(key);
    std::cout << "  " << key << "  (" << why << ")\n      " << (it == list.end() ? "NOT ACCEPTED" : it->second)
              << "\n";
    ++perTable[key.substr(0, key.rfind(' '))];
    if (it == list.end()) ADD_FAILURE() << key << " is at a stand-in (" << why << ") and not on stand_ins.txt";
  }
  for (const auto& [table, count] : perTable) std::cout << "  " << count << "  " << table << "\n";
  for (const auto& [key, reason] : list) {
    if (!mine(library_of(key))) continue;
    if (!standIns.count(key)) ADD_FAILURE() << key << " is on stand_ins.txt but no longer at a stand-in: take it off";
  }
}

std::string read_utf16le(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8;
    out += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return out;
}

bool not_panex(const std::string& library) { return library != "kvpanex"; }
bool is_panex(const std::string& library) { return library == "kvpanex"; }

TEST(Wiring, TheLauncherRunLeavesOnlyTheAcceptedStandIns) {
  const std::string driver = KV_SQLITE_ODBC_DRIVER;
  if (driver.empty() || driver.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "no SQLite ODBC driver";
  Scratch scratch;
  const fs::path dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  fs::create_directories(dir / "config" / "kyvanestrand");
  std::ofstream(dir / "odbcinst.ini") << "[KvWiringSQLite]\nDriver=" << driver << "\n\n";
  std::ofstream(dir / "odbc.ini") << "[KvWiring]\nDriver=KvWiringSQLite\nDatabase=" << (dir / "wiring.db").string()
                                  << "\n\n";
  // The executable beside its trace file; the virtual machine from the build.
  const fs::path exe = dir / "wiring_app.exe";
  fs::copy_file(KV_WIRING_APP, exe);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const int status = run(dir, {exe.string(), "/KVDEBUG"},
                         {"ODBCSYSINI=" + dir.string(), "ODBCINI=" + (dir / "odbc.ini").string(),
                          "XDG_CONFIG_HOME=" + (dir / "config").string(), "LD_LIBRARY_PATH=" KV_WIRING_BIN,
                          "LD_DEBUG=files", "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0",
                          "LSAN_OPTIONS=suppressions=" KV_WIRING_SUPPRESSIONS});
  const std::string err = read(dir / "err.txt");
  ASSERT_EQ(status, 0) << read(dir / "out.txt") << err.substr(err.size() > 20000 ? err.size() - 20000 : 0);
  for (const char* library : {"libkvvm.so", "libkvpane.so", "libkvrichtext.so", "libkvodb120.so"}) {
    EXPECT_NE(err.find(std::string("calling init: ") + KV_WIRING_BIN + "/" + library), std::string::npos)
        << "the run did not load " << library;
  }

  // The report: the stand-ins at the start, then what changed as libraries
  // joined and when the run ended.
  std::map<std::string, std::string> standIns;
  std::istringstream trace(read_utf16le(dir / "wiring_app.dbg"));
  std::string line;
  int lines = 0;
  while (std::getline(trace, line)) {
    const std::size_t at = line.find("Wiring: ");
    if (at == std::string::npos) continue;
    ++lines;
    std::istringstream words(line.substr(at + 8));
    std::string library, table, entry, rest;
    words >> library >> table >> entry;
    std::getline(words, rest);
    const std::string key = library + " " + table + " " + entry;
    if (rest.rfind(" at a stand-in: ", 0) == 0) {
      standIns[key] = trim(rest.substr(16));
    } else {
      EXPECT_EQ(trim(rest), "bound") << line;
      standIns.erase(key);
    }
  }
  EXPECT_GT(lines, 0) << "the run's trace has no wiring report";
  check(standIns, accepted(), &not_panex, "of the launcher's run");
}

void keep_panex(void* data, const kvseam::Entry& e) {
  if (e.standIn && std::string(e.library) == "kvpanex") {
    (*static_cast<std::map<std::string, std::string>*>(data))[std::string(e.library) + " " + e.table + " " + e.entry] =
        e.why ? e.why : "";
  }
}

TEST(Wiring, KvpanexLoadedByAHostLeavesOnlyTheAcceptedStandIns) {
  void* panex = ::dlopen(KV_WIRING_BIN "/libkvpanex.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(panex, nullptr) << ::dlerror();
  std::map<std::string, std::string> standIns;
  bool seen = false;
  kvseam::walk(
      [](void* data, const kvseam::Entry& e) { *static_cast<bool*>(data) |= std::string(e.library) == "kvpanex"; },
      &seen);
  EXPECT_TRUE(seen) << "kvpanex registered no table";
  kvseam::walk(&keep_panex, &standIns);
  check(standIns, accepted(), &is_panex, "of kvpanex in a host");
  ::dlclose(panex);
}

}  // namespace
