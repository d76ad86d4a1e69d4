// kvpane and kvpanex are assembled from their modules. Loading the library
// runs its entry (window classes, the process-wide settings); unloading it
// runs the entry again to unregister the classes.
#include "engine/api/rpflat.h"
#include "engine/api/rpgraphhost.h"
#include "engine/api/rpinfocheck.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpdropdown.h"
#include "engine/control/rpeditctrl.h"
#include "engine/control/rpevalsvc.h"
#include "engine/control/rpinkax.h"
#include "engine/control/rpinkedit.h"
#include "engine/control/rprichtext.h"
#include "engine/control/rpgridlines.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/instance/rpengineservices.h"
#include "engine/styles/rpviewport3dview.h"
#include "engine/data/source/rplivetable.h"
#include "engine/instance/rpinstance.h"
#include "engine/binary/rpbin.h"
#include "engine/instance/rpeditor.h"
#include "engine/definition/rplive.h"
#include "engine/api/rpliveservices.h"
#include "engine/instance/rpscroller.h"
#include "engine/saveas/rprenderer.h"
#include "engine/styles/nested/rpnested.h"
#include "engine/styles/ole/rpcontrolsites.h"
#include "engine/styles/rplabel.h"
#include "engine/styles/richtext/rprichtextrp.h"
#include "engine/styles/rptree.h"
#include "engine/styles/crosstab/rpxtchange.h"
#include "engine/styles/rpviewport3d.h"
#include "engine/xhtml/rpxhtmlsave.h"
#include "platform/kernel/kernel.h"
#if defined(KVPANEX_BUILDING) && KVPANEX_BUILDING
#include "engine/hostbuild/rpinkhost.h"
#endif

// The interface layer's script objects (engine/api/rpobjstore.h).
void* rpCreateScriptObject(RPInstance* instance, RPObjectDef* object, std::int16_t column);

namespace {

// A drop-down report's child: from the report file its report came from,
// else from its libraries.
RPInstance* load_drop_down(RPInstance* context, const char16_t* name) {
  if (RPInstance* child = rpLoadRP(context, name)) return child;
  // Without a library list, or with a count of zero or less, the search ends here with null.
  if (!context->libraryOwned || context->libraryCount <= 0) return nullptr;
  return rpLoadLibrary(context->libraryOwned, context->libraryCount, name, context->session);
}

struct LibraryEntry {
  // The handle is looked up from the address of rpLibraryEntry rather than asked of the process,
  // so it belongs to the module holding that function. It is set before the body runs because the
  // attach call needs it.
  LibraryEntry() : module(kvp::kernel::module_of(reinterpret_cast<const void*>(&rpLibraryEntry))) {
    // Attach runs ahead of the installers, so each of them finds the module already entered. A new
    // installer belongs below this line.
    rpLibraryEntry(module, RP_MODULE_ATTACH);
    rpInstallPaintService();
    rpInstallRenderer();
    rpInstallXHTMLWriter();
    rpInstallFilterCheck();
    rpInstallScroller();
    rpInstallPrinter();
    rpInstallPrintProxy();
    rpInstallEditors();
    rpInstallDropDownWindows();
    rpInstallEditControl();
    rpInstallInkEditControl();
    rpInstallControlSites();
#if defined(KVPANEX_BUILDING) && KVPANEX_BUILDING
    // This build's hosts make the containers' controls under its own hook.
    rpSetInkHosting([](kvp::HWND container, const kvp::CLSID& clsid) -> kvp::IUnknown* {
      kvp::IUnknown* control = nullptr;
      // The pointer is handed on only when the call reports success; otherwise the hook answers
      // null, even if the pointer was written to.
      return rpInkHostCreateControl(container, clsid, &control) ? control : nullptr;
    });
#endif
    // The function above is registered as a callback, so one call from the drop-down code covers
    // both places a child can come from.
    rpSetDropDownLoader(load_drop_down);
    rpInstallRichTextEditor();
    rpInstallGridLines();
    rpInstallLayout();
    rpInstallControlDataServices();
    rpInstallControlHandlers();
    rpSetScriptObjectMaker(rpCreateScriptObject);
    rpInstallLiveServices();
    rpInstallInstanceServices();
    rpInstallLiveTable();
    rpInstallCrosstabChanges();
    rpInstallEvalServices();
    rpInstallTreeStyle();
    rpInstallLabelStyle();
    rpInstallRichTextStyle();
    rpInstallViewport3D();
    rpInstallViewport3DView();
    rpInstallNestedReports();
    rpInstallGraphReportHost();
  }
  // Detach gets the handle saved at construction, so both entry calls name the same module.
  ~LibraryEntry() { rpLibraryEntry(module, RP_MODULE_DETACH); }
  void* module;
};

// An object of namespace scope is constructed while the library loads and destroyed while it
// unloads, which drives both entry calls. The language does not fix its order against such objects
// in other source files, so the installers must not depend on one that is initialized at run time
// elsewhere.
LibraryEntry g_entry;

}  // namespace
