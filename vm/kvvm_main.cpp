// kvvm is assembled from its modules; this file holds the run entries of an
// application executable.
#include "vm/kvvm_main.h"

#include <optional>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "base/trace/shdbg.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "vm/interp/rtenvir.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/window/fninit.h"

namespace {

constexpr std::uint16_t kNoClass = 0xC000;

// The executable's path in the system's form.
std::u16string executable_path(void* instance) {
  const std::u16string host = instance ? kvp::kernel::module_path(instance) : kvp::kernel::executable_path();
  const std::optional<std::u16string> path = kvp::file::from_host_path(kvp::text::to_utf8(host));
  return path.value_or(host);
}

// The path with its extension replaced by (or given) "dbg".
std::u16string trace_file(const std::u16string& path) {
  const std::size_t folder = path.find_last_of(u"\\/");
  const std::size_t dot = path.rfind(u'.');
  const bool hasExtension = dot != std::u16string::npos && (folder == std::u16string::npos || dot > folder);
  return (hasExtension ? path.substr(0, dot) : path) + u".dbg";
}

// Opens the executable as a library and finds its application class: the
// application's class handle, or one with class word 0xC000. Reading an
// executable's start record is the executable start of the object manager,
// which this library does not have yet: no application class is found.
std::uint32_t init_executable(ob_this*, const char16_t*) { return kNoClass << 16; }

}  // namespace

extern "C" {

std::int32_t FN_RunExecutable(void* instance, void* previousInstance, const char16_t* arguments,
                              std::int32_t showCommand, std::int32_t iconId, std::int32_t executableKind) {
  if (!FN_MinimumVersion(instance)) return 0;
  const FN_START_BLOCK block{instance, previousInstance, arguments, showCommand, iconId, executableKind};
  return FN_RunExecutableEx(&block);
}

std::int32_t FN_RunExecutableEx(const FN_START_BLOCK* block) {
  if (!block) return 0;
  // 1. The run's storage and trace contexts.
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return 0;
  ShDbgContext* trace = sh_dbg_init(storage);
  // 2-4. The executable's path and the trace switches of the command line.
  const std::u16string path = executable_path(block->instance);
  const std::u16string_view arguments = block->arguments ? block->arguments : u"";
  const kvvm::TraceSwitches switches = kvvm::scan_trace_switches(arguments);
  if (trace && switches.on) {
    sh_dbg_outfile(trace, trace_file(path).c_str());
    if (switches.level > 0 && switches.level <= 0x7FFFFFFF) {
      sh_dbg_set(trace, static_cast<std::int32_t>(switches.level));
    } else {
      sh_dbg_set(trace, 30);
      sh_dbg_set(trace, 31);
    }
    sh_dbg_on(trace);
    sh_dbg_header(trace, 1);
  }
  // 6. The session of the run.
  std::int32_t exitCode = 0;
  ob_this* session = ob_mgr_init(trace, storage);
  if (session) {
    ob_set_mode(session, OB_MODE_RUNTIME);
    session->executableKind = block->executableKind == 1 ? 1 : 0;
    session->executablePath = kvstg_strdup(storage, path.c_str(), nullptr);
    rt_init(session, storage);
    // 7. The window layer; a run whose window layer cannot start ends here.
    if (FN_Init(session, storage, block->instance, 0)) {
      // 8. The application class; without one the run ends with exit code 0.
      const std::uint32_t application = init_executable(session, session->executablePath);
      if ((application >> 16) != kNoClass) {
        rt_start_run(session);
        rt_stop_run(session);
      }
      FN_Uninit(session);
    }
    ob_mgr_terminate(session);
  }
  // 12. The rest of the tear-down.
  if (trace) sh_dbg_term(trace);
  kvstg_end(storage);
  ob_destroy_group_loader_registry();
  return exitCode;
}

}  // extern "C"
