// The import file dialog and the print dialog of the report control, the
// host's print-to-file hook and the custom-control exports.
#include <algorithm>
#include <string>

#include "base/files/osfile.h"
#include "base/memory/kvstg.h"
#include "base/print/printers.h"
#include "base/render/winutil.h"
#include "base/contracts/rpinterfaces.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpprinter.h"
#include "engine/expr/util/rphelp.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/instance/rpinstance.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// The window property that ties an ImportDialogState to its dialog, from WM_INITDIALOG until
// end_import_dialog takes it off.
constexpr char16_t kImportProperty[] = u"PIMPORTDLG";
constexpr std::int32_t kHelpButton = 1038;

// While empty, rpImportFileFilter goes by the path of the running module instead.
std::u16string g_programName;

// What the import dialog keeps while it is shown.
struct ImportDialogState {
  RPInstance* instance;
  // Lent to the system for the dialog and static backgrounds, so it has to live as long as the
  // state does.
  kvp::HBRUSH brush;
};

void end_import_dialog(kvp::HWND dialog) {
  // The property comes off before the state is freed. OK or Cancel and the later WM_DESTROY both
  // lead here, and the second call finds nothing and returns, so the state is deleted once.
  auto* state = static_cast<ImportDialogState*>(usr::remove_prop(dialog, kImportProperty));
  if (!state) return;
  if (state->brush) gdi::delete_object(state->brush);
  delete state;
}

// The last part of a path, in lower case.
std::u16string file_part(const std::u16string& path) {
  // Both kinds of slash separate parts: C:\App\KVShell.EXE gives kvshell.exe, and a path without a
  // slash is taken whole.
  const std::size_t slash = path.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  // Folds ASCII letters only, which is enough for the comparison in rpImportFileFilter and does
  // not depend on the locale.
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

}  // namespace

void rpSetImportProgramName(const char16_t* name) { g_programName = name ? name : u""; }

std::u16string rpImportFileFilter() {
  const std::u16string program = g_programName.empty() ? kvp::kernel::module_path(nullptr) : g_programName;
  // The shell program is offered no dBase import.
  std::u16string filter = file_part(program) == u"kvshell.exe"
                              ? u"Tab-separated file (.txt)\t*.txt\tCSV (.csv)\t*.csv\tXML (.xml)\t*.xml\t"
                              : u"Tab-separated file(.txt)\t*.txt\tCSV(.csv)\t*.csv\tDbase II & III(.dbf)\t*.dbf\t"
                                u"XML(.xml)\t*.xml\t";
  // The dialog wants name and pattern pairs separated by NULs, but a NUL inside the literal would
  // end the string while it is being built, so tabs stand in until here. The trailing tab becomes
  // the last separator, and the terminator of c_str() supplies the second NUL that closes the
  // list.
  std::replace(filter.begin(), filter.end(), u'\t', u'\0');
  return filter;
}

void* RPRowpaneCtrl::ImportFileDialog() {
  RPInstance* r = Instance();
  if (!r) return nullptr;
  // Has to outlive the dialog call, since ofn.filter points into this string.
  const std::u16string filter = rpImportFileFilter();
  char16_t file[256] = {};
  char16_t title[256] = {};
  kvp::OpenFileName ofn{};
  ofn.owner = rpGetTopLevelParent(static_cast<kvp::HWND>(r->window), false);
  ofn.instance = rpModule().module;
  ofn.filter = filter.c_str();
  ofn.filter_index = 0;
  ofn.file = file;
  ofn.max_file = 256;
  ofn.file_title = title;
  ofn.max_file_title = 256;
  ofn.title = u"Select Import File";
  ofn.def_ext = u"*.txt";
  ofn.hook = &RP_ImportDlgProc;
  // Carries the instance to RP_ImportDlgProc, which reads it back from the OpenFileName at
  // WM_INITDIALOG.
  ofn.cust_data = reinterpret_cast<std::intptr_t>(r);
  ofn.flags = kvp::OFN_FILEMUSTEXIST | kvp::OFN_ENABLEHOOK | kvp::OFN_EXTENSIONDIFFERENT;
  if (r->helpFile && r->helpFile[0]) ofn.flags |= kvp::OFN_SHOWHELP;
  if (!osFileGetOpenFileName(&ofn)) return nullptr;
  const std::u16string chosen(file);
  // Sized in bytes with the terminator: a path of 5 characters takes 12 bytes.
  auto* source = static_cast<char16_t*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>((chosen.size() + 1) * sizeof(char16_t)), r->pool));
  auto* request = static_cast<RPImportRequest*>(kvstg_alc(r->storage, sizeof(RPImportRequest), r->pool));
  // Either allocation may have failed alone, so the one that succeeded goes back before null is
  // returned.
  if (!source || !request) {
    if (source) kvstg_fee(r->storage, source);
    if (request) kvstg_fee(r->storage, request);
    return nullptr;
  }
  std::copy(chosen.begin(), chosen.end(), source);
  source[chosen.size()] = u'\0';
  *request = RPImportRequest{source, 4, 1, 0, 1, 0, 1};
  // The request and its source text are separate blocks of the report's storage, and both pass to
  // the caller.
  return request;
}

// Shows the dialog with fixed starting values and stores none of the choices in the instance. The
// argument is not read, and a negative answer counts as 0, like a cancel.
std::int32_t RPRowpaneCtrl::PrintDialog(std::int32_t) {
  RPInstance* r = Instance();
  if (!r) return 0;
  char16_t printer[256] = {};
  PRP_DLGSETTINGS s{};
  s.range = 1;
  s.noSelection = 1;
  s.copies = 1;
  s.printerName = printer;
  const std::int32_t answer = PRP_PrintDlg(static_cast<kvp::HWND>(r->window), &s);
  // The job makes its own context.
  if (s.dc) kvp::print::delete_printer_dc(s.dc);
  return answer > 0 ? 1 : 0;
}

std::intptr_t RP_ImportDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  switch (message) {
    case kvp::WM_INITDIALOG: {
      const auto* ofn = reinterpret_cast<const kvp::OpenFileName*>(lParam);
      // Owned by the dialog through the property. Without an OpenFileName the instance stays null,
      // which the help branches check before reading from it.
      auto* state = new ImportDialogState{ofn ? reinterpret_cast<RPInstance*>(ofn->cust_data) : nullptr,
                                          gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE))};
      usr::set_prop(dialog, kImportProperty, state);
      shCenterWindow(dialog);
      return 0;
    }
    case kvp::WM_COMMAND: {
      // The low word holds the control id, the high word a notification code.
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      if (id == kvp::IDOK || id == kvp::IDCANCEL) {
        end_import_dialog(dialog);
      } else if (id == kHelpButton) {
        if (auto* state = static_cast<ImportDialogState*>(usr::get_prop(dialog, kImportProperty)))
          rpShowHelp(state->instance, state->instance ? state->instance->helpImportFile : nullptr);
      }
      return 0;
    }
    case kvp::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const kvp::NmHdr*>(lParam);
      if (header && header->code == kvp::CDN_HELP) {
        if (auto* state = static_cast<ImportDialogState*>(usr::get_prop(dialog, kImportProperty)))
          rpShowHelp(state->instance, state->instance ? state->instance->helpImportFile : nullptr);
      }
      return 0;
    }
    case kvp::WM_DESTROY: end_import_dialog(dialog); return 0;
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC: {
      auto* state = static_cast<ImportDialogState*>(usr::get_prop(dialog, kImportProperty));
      // The state is already gone once OK or Cancel has been handled, and 0 then leaves the
      // default colours.
      if (!state) return 0;
      // Text is painted on the same colour as the brush, so that labels show no box of another
      // shade.
      gdi::set_bk_color(reinterpret_cast<kvp::HDC>(wParam), gdi::get_sys_color(kvp::COLOR_BTNFACE));
      return reinterpret_cast<std::intptr_t>(state->brush);
    }
    default: return 0;
  }
}

std::intptr_t RP_Print_Filename_Proc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM, kvp::LPARAM) {
  if (message == kvp::WM_INITDIALOG) shCenterWindow(dialog);
  return 0;
}

// Writes nothing through the text pointer, so the caller's buffer keeps its content.
std::int32_t rpControlFlags(std::uint32_t, char16_t*, std::uint32_t) { return 0; }
std::int32_t rpControlInfo() { return 0; }
std::int32_t rpControlStyle(kvp::HWND, void*, void*, void*) { return 0; }
std::intptr_t rpControlStyleDlgProc(kvp::HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM) { return 1; }
