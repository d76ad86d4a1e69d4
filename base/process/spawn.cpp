// KV_SpawnProcess over posix_spawn.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/process/kvprocess.h"
#include "base/process/process_internal.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

extern char** environ;

namespace kvshared::process {

namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

bool executable_file(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
}

bool has_folder_part(std::u16string_view name) {
  return name.find_first_of(u"\\/") != std::u16string_view::npos || (name.size() >= 2 && name[1] == u':');
}

// Windows folders of PATH that name a drive and a root ("C:\tools").
bool absolute_windows_folder(std::u16string_view f) {
  return f.size() >= 3 && f[1] == u':' && (f[2] == u'\\' || f[2] == u'/');
}

// The absolute folders of PATH as host paths. PATH holds Windows folders
// separated by ";" or host folders separated by ":"; empty and relative
// entries, which would name the current folder, are left out.
std::vector<std::string> path_folders() {
  std::vector<std::string> out;
  const char* env = std::getenv("PATH");
  if (!env) return out;
  const std::u16string all = kvp::text::from_utf8(env);
  std::size_t i = 0;
  while (i <= all.size()) {
    std::size_t j = all.find(u';', i);
    if (j == std::u16string::npos) j = all.size();
    const std::u16string part = all.substr(i, j - i);
    if (!part.empty() && part[0] == u'/') {
      std::size_t a = 0;
      while (a <= part.size()) {
        std::size_t b = part.find(u':', a);
        if (b == std::u16string::npos) b = part.size();
        if (b > a && part[a] == u'/') out.push_back(kvp::text::to_utf8(part.substr(a, b - a)));
        a = b + 1;
      }
    } else if (absolute_windows_folder(part)) {
      if (auto host = kvp::file::host_path(part)) out.push_back(*host);
    }
    i = j + 1;
  }
  return out;
}

struct OpenFiles {
  kvp::HFILE in = kvp::INVALID_HANDLE_VALUE;
  kvp::HFILE out = kvp::INVALID_HANDLE_VALUE;
  kvp::HFILE err = kvp::INVALID_HANDLE_VALUE;
  bool errOwn = false;
  ~OpenFiles() {
    if (in != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(in);
    if (out != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(out);
    if (errOwn && err != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(err);
  }
};

kvp::HFILE open_output(const char16_t* name, bool keepExisting) {
  const kvp::HFILE h = kvp::file::create_file(name, kvp::GENERIC_WRITE, kvp::FILE_SHARE_WRITE,
                                              keepExisting ? kvp::OPEN_ALWAYS : kvp::CREATE_ALWAYS,
                                              kvp::FILE_ATTRIBUTE_NORMAL);
  // A file kept as it is gets the new output after its content.
  if (h != kvp::INVALID_HANDLE_VALUE && keepExisting) kvp::file::set_file_pointer(h, 0, kvp::FILE_END);
  return h;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool ok;
  SpawnSetup() {
    ok = posix_spawn_file_actions_init(&actions) == 0;
    if (ok && posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      ok = false;
    }
  }
  ~SpawnSetup() {
    if (!ok) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && blank(line[i])) ++i;
  if (i >= n) return args;

  // The program name.
  std::u16string first;
  if (line[i] == u'"') {
    ++i;
    while (i < n && line[i] != u'"') first += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !blank(line[i])) first += line[i++];
  }
  args.push_back(std::move(first));

  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == u'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == u'"') {
          arg.append(slashes / 2, u'\\');
          if (slashes % 2) {
            arg += u'"';
            ++i;
          }
          // An even count leaves the quote to the code below.
        } else {
          arg.append(slashes, u'\\');
        }
        continue;
      }
      if (line[i] == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += line[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

std::optional<std::string> find_program(std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  if (has_folder_part(name)) {
    auto full = kvp::file::full_path_name(name);
    if (!full) return std::nullopt;
    auto host = kvp::file::host_path(*full);
    if (host && executable_file(*host)) return host;
    return std::nullopt;
  }
  const std::string leaf = kvp::text::to_utf8(name);
  for (const std::string& folder : path_folders()) {
    std::string candidate = folder;
    if (candidate.empty() || candidate.back() != '/') candidate += '/';
    candidate += leaf;
    if (executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kvshared::process

using namespace kvshared::process;

extern "C" std::int32_t KV_SpawnProcess(const char16_t* applicationName, const char16_t* commandLine,
                                        std::uint32_t* exitCode, std::int32_t /*showCommand*/, std::int32_t wait,
                                        const char16_t* currentFolder, const char16_t* stdinFile,
                                        const char16_t* stdoutFile, const char16_t* stderrFile,
                                        std::int32_t keepExisting, std::int32_t inheritHandles,
                                        kvp::HANDLE* process, std::uint32_t* processId) {
  if (exitCode) *exitCode = 0;

  std::vector<std::u16string> args = split_command_line(commandLine ? commandLine : u"");
  const std::u16string program =
      applicationName && *applicationName ? std::u16string(applicationName) : (args.empty() ? u"" : args[0]);
  if (program.empty()) return 0;
  if (args.empty()) args.push_back(program);
  const std::optional<std::string> host = find_program(program);
  if (!host) return 0;
  std::optional<std::string> folder;
  if (currentFolder && *currentFolder) {
    folder = kvp::file::host_path(currentFolder);
    if (!folder) return 0;
  }

  OpenFiles files;
  if (stdinFile && *stdinFile)
    files.in = kvp::file::create_file(stdinFile, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                                      kvp::FILE_ATTRIBUTE_NORMAL);
  const bool hasOut = stdoutFile && *stdoutFile;
  if (hasOut) files.out = open_output(stdoutFile, keepExisting != 0);
  if (stderrFile && *stderrFile) {
    if (hasOut && std::u16string_view(stderrFile) == std::u16string_view(stdoutFile)) {
      files.err = files.out;  // one file, both streams in the order written
    } else {
      files.err = open_output(stderrFile, keepExisting != 0);
      files.errOwn = true;
    }
  }

  SpawnSetup setup;
  if (!setup.ok) return 0;
  // Each standard handle whose file was not named or not opened stays the parent's.
  const kvp::HFILE redirect[3] = {files.in, files.out, files.err};
  for (int target = 0; target < 3; ++target) {
    if (redirect[target] == kvp::INVALID_HANDLE_VALUE) continue;
    const int fd = kvp::file::host_descriptor(redirect[target]);
    if (fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, fd, target);
  }
  if (!inheritHandles) posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (folder) posix_spawn_file_actions_addchdir_np(&setup.actions, folder->c_str());
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setpgroup(&setup.attr, 0);  // a process group of its own
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv8;
  argv8.reserve(args.size());
  for (const auto& a : args) argv8.push_back(kvp::text::to_utf8(a));
  std::vector<char*> argv;
  for (auto& a : argv8) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, host->c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0) return 0;
  const kvp::HANDLE h = kvp::sync::watch_process(pid);
  if (processId) *processId = static_cast<std::uint32_t>(pid);
  if (wait && h) {
    kvp::sync::wait_for_single_object(h, kvp::INFINITE);
    std::uint32_t code = 0;
    kvp::sync::get_exit_code_process(h, &code);
    if (exitCode) *exitCode = code;
  } else if (!h) {
    // No watcher for the child: reap it here when asked to wait.
    int status = 0;
    if (wait && ::waitpid(pid, &status, 0) == pid && exitCode)
      *exitCode = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                    : 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  if (process)
    *process = h;
  else if (h)
    kvp::sync::close_handle(h);
  return 1;
}
