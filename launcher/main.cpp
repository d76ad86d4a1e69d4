// The launcher stub: the program at the front of every built application.
// It hands its argument text to the virtual machine's run entry and returns
// that entry's result as the exit code (of which the system keeps the low
// eight bits). Everything else, from opening the executable as a library to
// the shut-down, is the virtual machine's.
//
// The virtual machine, kvvm.dll, is the shared object libkvvm.so: looked for
// beside this program first, then along the loader's search.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "launcher/cmdline.h"

namespace {

using RunExecutable = std::int32_t (*)(void* instance, void* previous, const char16_t* arguments, std::int32_t show,
                                       std::int32_t icon, std::int32_t kind);

constexpr const char* kVmFile = "libkvvm.so";
constexpr const char* kRunEntry = "FN_RunExecutable";
// A program that cannot reach the virtual machine ends as a command that
// cannot be run.
constexpr int kNoVm = 127;

std::string own_folder() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  std::string path(buf);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Why the virtual machine did not load: the loader's word on the one beside
// this program when that one is there but does not load (a damaged file, a
// library of its own that is missing), else on the search.
char g_why[512];

void keep_why() {
  const char* e = ::dlerror();
  std::snprintf(g_why, sizeof g_why, "%s", e ? e : "");
}

void* open_vm() {
  const std::string folder = own_folder();
  if (!folder.empty()) {
    const std::string beside = folder + kVmFile;
    if (void* vm = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return vm;
    if (::access(beside.c_str(), F_OK) == 0) keep_why();
  }
  if (void* vm = ::dlopen(kVmFile, RTLD_NOW | RTLD_LOCAL)) return vm;
  if (!g_why[0]) keep_why();
  return nullptr;
}

// The module handle of this program: its load address.
void* own_module() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&own_module), &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace

int main(int argc, char** argv) {
  const std::u16string line = kvlauncher::join_command_line(argc, argv);
  const std::u16string arguments(kvlauncher::argument_text(line));
  void* vm = open_vm();
  if (!vm) {
    std::fprintf(stderr, "%s: kvvm.dll could not be loaded: %s\n", argc > 0 ? argv[0] : "", g_why);
    return kNoVm;
  }
  auto run = reinterpret_cast<RunExecutable>(::dlsym(vm, kRunEntry));
  if (!run) {
    std::fprintf(stderr, "%s: kvvm.dll has no entry %s\n", argc > 0 ? argv[0] : "", kRunEntry);
    return kNoVm;
  }
  return run(own_module(), nullptr, arguments.c_str(), kvlauncher::SW_SHOWDEFAULT, kvlauncher::kIconResourceId,
             kvlauncher::kByteCode);
}
