#include "vm/reflect/rfsession.h"

#include "base/memory/kvstg.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblink.h"
#include "vm/objmgr/obloader.h"

namespace kvvm::reflect {

namespace {

constexpr const char16_t* kDefaultApplication = u"__kv_default_application";
constexpr std::uint16_t kApplicationType = 0x4081;

}  // namespace

AnalysisSession open_analysis_session(ob_this* caller, const std::vector<std::u16string>& libraries,
                                      std::uint16_t mode, std::uint32_t flags) {
  AnalysisSession a;
  if (!caller) return a;
  a.storage = kvstg_begin(0);
  if (!a.storage) return a;
  a.session = ob_mgr_init_ex(nullptr, a.storage, caller->vmLibraryName);
  if (!a.session) {
    kvstg_end(a.storage);
    a.storage = nullptr;
    rt_add_task(caller);
    return a;
  }
  ob_set_mode(a.session, mode);
  a.session->flags |= flags;
  rt_init(a.session, a.storage);
  // The list before the run, as a hosted runtime sets it: the session's
  // libraries are the given ones, never the library manager's.
  std::vector<const char16_t*> names;
  for (const std::u16string& l : libraries) names.push_back(l.c_str());
  if (!names.empty()) ob_set_liblist(a.session, names.data(), static_cast<std::uint32_t>(names.size()), 0);
  rt_start_run(a.session);
  a.shared = ob_share_typedef_group(a.session, caller) == 1;
  if (a.shared) {
    // A library list without an application object is searched through a
    // default application of the system class application.
    const std::uint16_t app = ob_group_reference(a.session, nullptr, kDefaultApplication, kApplicationType);
    if (app != OB_NO_GROUP) ob_link_project(a.session, app);
    ob_set_default_appl(a.session, nullptr, kDefaultApplication);
  }
  rt_add_task(caller);
  return a;
}

void close_analysis_session(ob_this* caller, AnalysisSession& a) {
  if (a.session) {
    rt_stop_run(a.session);
    ob_unshare_typedef_group(a.session);
    ob_mgr_terminate(a.session);
  }
  if (a.storage) kvstg_end(a.storage);
  a = AnalysisSession{};
  if (caller) rt_add_task(caller);
}

}  // namespace kvvm::reflect
