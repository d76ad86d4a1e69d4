// kvexe: writes an application's executable, the launcher stub with the
// application's compiled groups linked in, as the library manager builds it.
//
//   kvexe TARGET LIBRARY APPLICATION [LIBRARY]...
//
// TARGET is the executable to write; LIBRARY the compiled library (written
// by kvbuild) that holds the application object, APPLICATION its class
// name; further libraries go into the library list after it. Paths may be
// relative to the current folder. An existing TARGET is replaced once the
// new executable is whole (it is written beside it first); a folder there
// is refused. The system classes are the library "kvvm.kvd" beside the
// virtual machine. Exit status 0 when the executable was written, 1 on a
// failure (with a message on standard error), 2 on bad usage.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "vm/objmgr/obbuild.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"

namespace {

int usage() {
  std::fputs("usage: kvexe TARGET LIBRARY APPLICATION [LIBRARY]...\n", stderr);
  return 2;
}

int failure(const std::string& what) {
  std::fprintf(stderr, "kvexe: %s\n", what.c_str());
  return 1;
}

// A host path, relative to the current folder or absolute, in the system's form.
std::optional<std::u16string> system_path(const std::string& host) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(host, ec).lexically_normal();
  if (ec || host.empty()) return std::nullopt;
  return kvp::file::from_host_path(full.string());
}

// The system-class library beside the virtual machine, in host form.
std::string system_library() {
  const std::u16string vm =
      kvp::kernel::module_path(kvp::kernel::module_of(reinterpret_cast<const void*>(&ob_create_executable)));
  const std::size_t slash = vm.rfind(u'/');
  return slash == std::u16string::npos ? std::string() : kvp::text::to_utf8(vm.substr(0, slash + 1) + u"kvvm.kvd");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string hostTarget = argv[1];
  struct stat existing {};
  const bool replacing = ::stat(hostTarget.c_str(), &existing) == 0;
  if (replacing && !S_ISREG(existing.st_mode))
    return failure(hostTarget + " exists and is not a file: nothing was written");
  // The executable is written beside an existing target and takes its place
  // only when whole, so that a failed build leaves the old one as it was.
  // The name beside it keeps the target's extension, which the writer reads.
  std::string hostWritten = hostTarget;
  if (replacing) {
    const std::filesystem::path t(hostTarget);
    hostWritten = (t.parent_path() / (t.stem().string() + ".kvexe-new" + t.extension().string())).string();
  }
  if (replacing) ::unlink(hostWritten.c_str());
  const std::optional<std::u16string> target = system_path(hostWritten);
  if (!target) return failure("bad target path " + hostTarget);
  std::vector<std::u16string> libraries;
  for (int i = 2; i < argc; ++i) {
    if (i == 3) continue;  // the application's name
    if (::access(argv[i], R_OK) != 0) return failure(std::string("cannot read ") + argv[i]);
    const std::optional<std::u16string> p = system_path(argv[i]);
    if (!p) return failure(std::string("bad library path ") + argv[i]);
    libraries.push_back(*p);
  }
  const std::u16string application = kvp::text::from_utf8(argv[3]);
  const std::string hostSystem = system_library();
  if (hostSystem.empty() || ::access(hostSystem.c_str(), R_OK) != 0)
    return failure("no system-class library beside the virtual machine (kvvm.kvd)");
  const std::optional<std::u16string> systemLibrary = system_path(hostSystem);
  if (!systemLibrary) return failure("bad system-class library path " + hostSystem);

  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = storage ? ob_mgr_init_ex(nullptr, storage, systemLibrary->c_str()) : nullptr;
  if (!s) return failure("cannot start a session");
  int rc = 0;
  std::vector<const char16_t*> list;
  for (const std::u16string& l : libraries) list.push_back(l.c_str());
  shlist* items = nullptr;
  std::vector<OB_BUILD_LIBITEM> itemRecords;
  if (ob_open_typedef_group(s, systemLibrary->c_str(), u"_typedef.grp", 0) != 1) {
    rc = failure("cannot open the system classes of " + hostSystem);
  } else if (ob_set_liblist(s, list.data(), static_cast<std::uint32_t>(list.size()), 0) < 0) {
    rc = failure("cannot set the library list");
  } else {
    ob_set_default_appl(s, libraries[0].c_str(), application.c_str());
    items = shlist_new(storage, nullptr);
    itemRecords.reserve(libraries.size());
    for (const std::u16string& l : libraries) {
      itemRecords.push_back({0, l.c_str()});
      shlist_addafter(items, &itemRecords.back());
    }
    OB_BUILD_REQUEST request{};
    request.target = target->c_str();
    request.libraryItems = items;
    if (ob_create_executable(s, &request, nullptr, nullptr) != 1) {
      shlist* errors = ob_get_link_error_list(s);
      const std::int32_t count = errors ? shlist_get_count(errors) : 0;
      // Each link error on a line of its own, then the summary: a file that
      // could not be made, or an application that could not be linked.
      bool notMade = false;
      for (void* e = errors ? shlist_get_first(errors) : nullptr; e; e = shlist_get_next(errors)) {
        const std::string text = kvp::text::to_utf8(static_cast<const char16_t*>(e));
        notMade = notMade || text == "Create of executable file failed";
        std::fprintf(stderr, "kvexe: %s\n", text.c_str());
      }
      rc = notMade ? failure("cannot create " + hostWritten + " (is its folder writable?): nothing was written")
                   : failure("the executable was not written (" + std::to_string(count) + " link errors): is " +
                             kvp::text::to_utf8(application) + " the application object of " + argv[2] + "?");
    }
  }
  if (items) shlist_delete(items);
  ob_mgr_terminate(s);
  kvstg_end(storage);
  if (replacing && rc == 0 && std::rename(hostWritten.c_str(), hostTarget.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(hostWritten.c_str());
    rc = failure("cannot replace " + hostTarget + ": " + why);
  }
  if (replacing && rc != 0) ::unlink(hostWritten.c_str());
  return rc;
}
