// A stand-in for the virtual machine in the launcher's end-to-end test: its
// run entry opens the executable it is given as a library, reads the entry
// "exitcode" (a decimal number) and returns that number. What it saw goes,
// one item a line, to the file that KV_LAUNCH_REPORT names.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

extern "C" __attribute__((visibility("default"))) std::int32_t FN_RunExecutable(void* instance, void* previous,
                                                                                const char16_t* arguments,
                                                                                std::int32_t show, std::int32_t icon,
                                                                                std::int32_t kind) {
  std::ofstream report(std::getenv("KV_LAUNCH_REPORT") ? std::getenv("KV_LAUNCH_REPORT") : "/dev/null");
  report << "arguments=" << kvp::text::to_utf8(arguments ? arguments : u"") << "\n";
  report << "previous=" << (previous ? "set" : "null") << "\n";
  report << "show=" << show << " icon=" << icon << " kind=" << kind << "\n";
  const std::u16string host = kvp::kernel::module_path(instance);
  const std::optional<std::u16string> path = kvp::file::from_host_path(kvp::text::to_utf8(host));
  report << "module=" << kvp::text::to_utf8(path.value_or(u"?")) << "\n";
  if (!path) return -1;
  kvstg_context* context = kvstg_begin(0);
  std::int32_t code = -2;
  if (LmiLibrary* lib = LMI_OpenLibrary(context, path->c_str(), 1, 0)) {
    report << "library=open\n";
    if (LMI_OpenEntry(lib, u"exitcode", 1, nullptr) == 0) {
      char text[32] = {};
      const std::int32_t n = LMI_ReadEntry(lib, text, sizeof text - 1);
      report << "entry=" << std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0) << "\n";
      code = std::atoi(text);
    }
    LMI_CloseLibrary(lib);
  }
  kvstg_end(context);
  return code;
}
