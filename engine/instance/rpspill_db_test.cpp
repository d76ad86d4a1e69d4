// Disk storage's spill file end to end on SQLite: a report in another
// process (testing/spill_child.cpp) retrieves 10,000 rows into its spill
// file and reads them back; while it holds them the temporary folder shows
// no file of it, and after the report is destroyed, after an exit that
// leaves it alive and after a kill -9 the folder holds nothing of it. The
// temporary files the engine makes by name are the user's alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/db_fixture.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rplive.h"
#include "engine/definition/storage/rpownstorage.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rputil.h"
#include "engine/instance/rpinstance.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvspill")));

const DbMode kSqlite{"sqlite_markers", u"", false};
constexpr int kRows = 10000;

// The names in a folder.
std::vector<std::string> Names(const stdfs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

// The files a process holds open in the folder whose names are gone, with
// their sizes.
std::vector<std::pair<std::string, std::int64_t>> HeldWithoutName(pid_t pid, const stdfs::path& folder) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  const stdfs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(fds, ec)) {
    const std::string target = stdfs::read_symlink(e.path(), ec).string();
    if (target.rfind(folder.string() + "/", 0) != 0 || target.find(" (deleted)") == std::string::npos) continue;
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0) out.emplace_back(stdfs::path(target).filename().string(), st.st_size);
  }
  return out;
}

class SpillFileOnSqlite : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    db_.ctx = kvstg_begin(0);
    db_.Connect(*gDrivers, kSqlite, "spill.sqlite", u"", 0);
    if (HasFatalFailure()) return;
    db_.Sql(u"drop table if exists big");
    db_.Sql(u"create table big(id integer, name varchar(40), qty numeric(10,1))");
    db_.Sql(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
            Wide(std::to_string(kRows)) + u") insert into big select i, 'row ' || i, i / 2.0 from n");
  }
  void TearDown() override {
    db_.Disconnect();
    if (db_.ctx) kvstg_end(db_.ctx);
    CompileTest::TearDown();
  }

  // The child that ends as `end` says, started with the folder as its
  // temporary folder; its standard output is read from *out.
  pid_t Start(const std::string& end, const stdfs::path& folder, int* out) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    // A child that exits with its report alive leaves its blocks to the
    // exit: the leak check has nothing to say of it.
    std::string asan = "ASAN_OPTIONS=";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) asan = entry + ":";
      else if (entry.rfind("TMPDIR=", 0) != 0) env.push_back(entry);
    }
    env.push_back("TMPDIR=" + folder.string());
    env.push_back(end == "exit" ? asan + "detect_leaks=0" : asan);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = KV_SPILL_CHILD, parm = Ascii(db_.connectParm), how = end;
    char* argv[] = {program.data(), parm.data(), how.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    *out = pipe[0];
    return pid;
  }

  DbSession db_;
};

// Read to the end of its line (or of the stream).
std::string Line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST_F(SpillFileOnSqlite, TheSpillFileHasNoNameAndGoesWithTheProcessHoweverItEnds) {
  for (const char* end : {"destroy", "exit", "wait"}) {
    SCOPED_TRACE(end);
    const stdfs::path folder = kvp::testing::make_scratch_folder("kvspilltmp.");
    ASSERT_FALSE(folder.empty());
    int out = -1;
    const pid_t child = Start(end, folder, &out);
    ASSERT_GT(child, 0);
    // A child the test did not see end goes when the test gives up on it.
    struct Reaper {
      pid_t pid;
      bool reaped = false;
      ~Reaper() {
        if (reaped) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    } reaper{child};
    // Every row came in and read back from the spill file.
    EXPECT_EQ(Line(out), "ready " + std::to_string(kRows));
    if (std::string(end) == "wait") {
      // The rows are on disk, in a file the folder does not show.
      const auto held = HeldWithoutName(child, folder);
      ASSERT_EQ(held.size(), 1u) << ::testing::PrintToString(Names(folder));
      EXPECT_EQ(held[0].first.rfind("KVR", 0), 0u) << held[0].first;
      EXPECT_GT(held[0].second, kRows * 20) << held[0].first;
      EXPECT_EQ(Names(folder), std::vector<std::string>{});
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reaper.reaped = true;
    ::close(out);
    if (std::string(end) == "wait") {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{});
    std::error_code ec;
    stdfs::remove_all(folder, ec);
  }
}

// Every temporary file the engine makes by name is readable and writable by
// the user alone, whatever the umask, and the spill file of a report in disk
// storage is none of them.
TEST_F(SpillFileOnSqlite, TheEnginesTemporaryFilesAreTheUsersAlone) {
  const stdfs::path folder = kvp::testing::make_scratch_folder("kvspilltmp.");
  ASSERT_FALSE(folder.empty());
  const auto windows = kvp::file::from_host_path(folder.string());
  ASSERT_TRUE(windows);
  // The folder is the temporary folder, and every mode made is the code's
  // own (no umask), until the test ends.
  kvp::file::set_temp_path(*windows);
  struct Restore {
    stdfs::path folder;
    mode_t umask;
    ~Restore() {
      ::umask(umask);
      kvp::file::set_temp_path(std::nullopt);
      std::error_code ec;
      stdfs::remove_all(folder, ec);
    }
  } restore{folder, ::umask(0)};
  const std::u16string table =
      u"table(column=(type=long name=id dbname=\"big.id\") column=(type=char(40) name=name dbname=\"big.name\") "
      u"column=(type=number name=qty dbname=\"big.qty\") retrieve=\"select id, name, qty from big order by id\"";
  Compiled report(Def(table + u")"));
  ASSERT_TRUE(report) << Ascii(report.error);
  RPInstance* r = report.r;
  std::unique_ptr<Compiled> disk;
  struct Case {
    const char* user;
    std::function<void()> make;
  } cases[] = {
      {"the name a temporary file is taken with", [&] { kvstg_fee(r->storage, rpGetTempFileName(r)); }},
      {"an OLE object's or ink picture's data written whole",
       [&] {
         char16_t* name = rpGetTempFileName(r);
         ASSERT_NE(name, nullptr);
         EXPECT_EQ(rpWriteWholeFile(r, name, "object", 6), 1);
         kvstg_fee(r->storage, name);
       }},
      {"a crosstab's source rows in a storage",
       [&] {
         char16_t* name = rpGetTempFileName(r);
         ASSERT_NE(name, nullptr);
         RPStorage* root = nullptr;
         ASSERT_TRUE(kvp::SUCCEEDED(rpStgCreateFile(name, RP_STG_CREATE, 0, &root)));
         root->Commit(kvp::STGC_DEFAULT);
         root->Release();
         EXPECT_EQ(rpSaveDataEntry(name, r, u"source"), 0);
         kvstg_fee(r->storage, name);
       }},
      {"a document storage without a name",
       [&] {
         kvp::IStorage* storage = nullptr;
         ASSERT_EQ(KVStgCreateDocfile(nullptr, 0, 0, &storage), kvp::S_OK);
         for (const std::string& name : Names(folder)) {
           struct stat st {};
           ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
           EXPECT_EQ(st.st_mode & 0777, 0600u) << name << " while the storage is open";
         }
         storage->Release();
       }},
      {"a report's spill file",
       [&] {
         disk = std::make_unique<Compiled>(Def(table + u" data.storage=disk)"));
         ASSERT_TRUE(*disk) << Ascii(disk->error);
         (*disk)->dataTable->transaction = db_.block;
         ASSERT_EQ(tblRetrieve(disk->r, nullptr), kRows);
         EXPECT_NE((*disk)->dataTable->spillFile, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const std::vector<std::string> before = Names(folder);
    c.make();
    std::size_t made = 0;
    for (const std::string& name : Names(folder)) {
      struct stat st {};
      ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
      made += std::find(before.begin(), before.end(), name) == before.end();
    }
    if (std::string(c.user) == "a report's spill file") {
      EXPECT_EQ(made, 0u);
    }
  }
}

}  // namespace
