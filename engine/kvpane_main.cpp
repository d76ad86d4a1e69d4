// kvpane and kvpanex are assembled from their modules. Loading the library
// runs its entry (window classes, the process-wide settings); unloading it
// runs the entry again to unregister the classes.
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpdropdown.h"
#include "engine/control/rpeditctrl.h"
#include "engine/control/rpinkedit.h"
#include "engine/control/rprichtext.h"
#include "engine/control/rpgridlines.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rplive.h"
#include "engine/instance/rpscroller.h"
#include "platform/kernel/kernel.h"

namespace {

struct LibraryEntry {
  LibraryEntry() : module(kvp::kernel::module_of(reinterpret_cast<const void*>(&rpLibraryEntry))) {
    rpLibraryEntry(module, RP_MODULE_ATTACH);
    rpInstallPaintService();
    rpInstallScroller();
    rpInstallPrinter();
    rpInstallPrintProxy();
    rpInstallEditors();
    rpInstallDropDownWindows();
    rpInstallEditControl();
    rpInstallInkEditControl();
    rpInstallRichTextEditor();
    rpInstallGridLines();
    rpInstallLayout();
    rpInstallControlDataServices();
    rpInstallLiveServices();
  }
  ~LibraryEntry() { rpLibraryEntry(module, RP_MODULE_DETACH); }
  void* module;
};

LibraryEntry g_entry;

}  // namespace
