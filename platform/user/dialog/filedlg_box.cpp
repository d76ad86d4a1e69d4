// The real open and save dialogs: a "#32770" dialog with the standard
// controls (name box 1148 and its label 1090, type box 1136 and its label
// 1089, OK, Cancel and Help 1038), the caller's hook and child template in a
// DS_CONTROL child dialog, and the CDN_ notifications. Without the explorer
// style a caller's template is the whole dialog (the classic form): the
// dialog fills its name box 1152, type box 1136, folder text 1088, file and
// folder lists 1120 and 1121 and drive box 1137, hides the read-only box
// 1040 and the Help button as the flags say, and the caller's hook sees
// every message of the dialog before it (a non-zero answer ends its
// handling). The file-dialog responder's answer is entered in the dialog as
// a user would (type, name, OK), unless a modal responder of kind
// CommonDialog drives it.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/dialog/dialog_internal.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"

namespace kvp::usr {

namespace {

using dlg::FileDialogKind;

// The controls of the classic form.
constexpr std::int32_t kClassicNameBoxId = 1152, kClassicFilesId = 1120, kClassicFoldersId = 1121,
                       kClassicFolderTextId = 1088, kClassicDrivesId = 1137, kReadOnlyBoxId = 1040;
// Kept as the extended error when the classic form's template can't be found or parsed; the caller
// then gets 0 and no dialog is created.
constexpr std::uint32_t kNoTemplateError = 0x0006;  // the template is not among the resources
// The dialog's own record, in a property: its user data is the hook's.
constexpr char16_t kRecordProperty[] = u"KvFileDialogRecord";

// The state of one dialog run. It lives on the stack of run_file_dialog and the window keeps a
// bare pointer to it, which holds because the modal run ends before that function returns. The
// record and the responder are borrowed from the caller in the same way.
struct FileDlg {
  FileDialogKind kind;
  OpenFileName* ofn;
  const dlg::FileDialogRecord* record;
  const dlg::FileDialogResponder* responder;
  // The child dialog's window, not the caller's procedure. It stays null in the classic form, so
  // notify_hook sends nothing there.
  HWND hook = nullptr;
  // Filled by init in the order of the type box. The caller's filter_index counts from 1, so type
  // 2 is patterns[1].
  std::vector<std::u16string> patterns;  // one per type
  std::u16string folder;                 // where relative names go
  bool classic = false;                  // the caller's template is the dialog
  std::int32_t nameBox = kFileNameBoxId;
};

std::intptr_t file_dlg_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp);

// Sends the notification synchronously, so the structure can live on the stack and the hook's
// answer is known on return. Without a living child window nothing is sent and *result is left as
// it was, so the caller must set it beforehand.
void notify_hook(FileDlg& f, HWND dlg, std::uint32_t code, LRESULT* result = nullptr) {
  if (!f.hook || !is_window(f.hook)) return;
  OfNotify n{dlg, 0, code, f.ofn, f.ofn->file};
  LRESULT r = send_message(f.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  if (result) *result = r;
}

// A rooted name or one with a drive letter replaces the folder, the rest is appended to it: "C:/a"
// and "b.txt" give "C:/a/b.txt", while "D:/x.txt" stays as it is. A separator is added when the
// folder doesn't end in one.
std::u16string join(const std::u16string& folder, const std::u16string& name) {
  if (name.empty()) return folder;
  if (name[0] == u'/' || name[0] == u'\\' || (name.size() > 1 && name[1] == u':') || folder.empty()) return name;
  std::u16string f = folder;
  if (f.back() != u'/' && f.back() != u'\\') f += u'/';
  return f + name;
}

// The last dot must come after the last separator and have something behind it. "a.b/c" has no
// extension, because its dot belongs to the folder, and neither has "name.".
bool has_extension(const std::u16string& path) {
  std::size_t sep = path.find_last_of(u"/\\");
  std::size_t dot = path.rfind(u'.');
  return dot != std::u16string::npos && (sep == std::u16string::npos || dot > sep) && dot + 1 < path.size();
}

// The extension a name typed without one gets: the chosen type's first
// pattern ("*.csv" gives "csv"), else the default extension.
std::u16string extension_for(const FileDlg& f) {
  // The type is read from the caller's record at the moment of use, so a type chosen in the dialog
  // meanwhile counts.
  const OpenFileName& o = *f.ofn;
  std::uint32_t index = o.filter_index;
  if (index >= 1 && index <= f.patterns.size()) {
    std::u16string p = f.patterns[index - 1];
    // Without a semicolon find gives npos and substr keeps the whole pattern; "*.htm;*.html" is
    // cut to "*.htm".
    p = p.substr(0, p.find(u';'));
    // A wildcard after "*." names no extension, so "*.*" falls through to the default extension.
    if (p.size() > 2 && p[0] == u'*' && p[1] == u'.' && p.find_first_of(u"*?", 2) == std::u16string::npos)
      return p.substr(2);
  }
  // The default may be written with or without its dot, ".txt" and "txt" both give "txt". One with
  // a wildcard, such as "*.*", is ignored and the name stays without an extension.
  if (o.def_ext && o.def_ext[0]) {
    std::u16string d = o.def_ext;
    if (d.find_first_of(u"*?") == std::u16string::npos) return d[0] == u'.' ? d.substr(1) : d;
  }
  return {};
}

// Splits the name box's text. With multiple selection, "a.txt" "b.txt" in quotes gives two names;
// an empty pair is skipped and a quote without its partner ends the search. Text without quotes is
// a single name even if it has spaces, and without multiple selection quotes aren't interpreted.
std::vector<std::u16string> names_in(const std::u16string& text, bool multi) {
  std::vector<std::u16string> names;
  if (multi && text.find(u'"') != std::u16string::npos) {
    std::size_t at = 0;
    while ((at = text.find(u'"', at)) != std::u16string::npos) {
      std::size_t end = text.find(u'"', at + 1);
      if (end == std::u16string::npos) break;
      if (end > at + 1) names.push_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
    }
  } else if (!text.empty()) {
    names.push_back(text);
  }
  return names;
}

// A path that has no host path, or whose lookup reports an error, counts as not existing; the
// error_code overload keeps such an error from being thrown.
bool exists(const std::u16string& path) {
  auto host = file::host_path(path);
  std::error_code ec;
  return host && std::filesystem::exists(*host, ec);
}

// Handles OK in a fixed order: build the paths, check that they exist, write the caller's buffer,
// ask the hook, ask about overwriting, close. Each return without end_dialog leaves the dialog
// open for another try.
void try_ok(HWND w, FileDlg& f) {
  OpenFileName& o = *f.ofn;
  std::u16string text = get_dlg_item_text(w, f.nameBox);
  auto names = names_in(text, (o.flags & OFN_ALLOWMULTISELECT) != 0);
  if (names.empty()) return;
  dlg::FileDialogAnswer answer;
  answer.ok = true;
  std::u16string ext = extension_for(f);
  for (auto& n : names) {
    std::u16string path = join(f.folder, n);
    // Names to open are taken as typed. When saving, "report" with the type "*.csv" becomes
    // "report.csv", while "report.txt" keeps its own extension.
    if (f.kind == FileDialogKind::save && !ext.empty() && !has_extension(path)) path += u"." + ext;
    answer.paths.push_back(path);
  }
  // Every path is checked before anything is written, so a missing file leaves the caller's buffer
  // untouched.
  for (const auto& p : answer.paths) {
    if (f.kind == FileDialogKind::open && (o.flags & OFN_FILEMUSTEXIST) && !exists(p)) {
      message_box(w, p + u"\nFile not found.\nCheck the file name and try again.", o.title ? o.title : u"Open",
                  MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  // The answer is written before CDN_FILEOK because the hook reads the chosen file from the
  // caller's record. If the hook or the user then refuses, the record already holds that name.
  if (!dlg::write_file_dialog_answer(&o, answer)) {
    end_dialog(w, 0);  // FNERR_BUFFERTOOSMALL is set
    return;
  }
  // Must start at 0: with no child dialog nobody sets it, and the name then counts as accepted.
  LRESULT refused = 0;
  notify_hook(f, w, CDN_FILEOK, &refused);
  if (refused) return;
  if (f.kind == FileDialogKind::save && (o.flags & OFN_OVERWRITEPROMPT) && exists(answer.paths.front())) {
    // If the path has no separator, npos + 1 wraps to 0 and the whole path is shown.
    std::u16string name = answer.paths.front().substr(answer.paths.front().find_last_of(u"/\\") + 1);
    if (message_box(w, name + u" already exists.\nDo you want to replace it?", u"Confirm Save As",
                    MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return;
  }
  end_dialog(w, 1);
}

// The classic form's folder text, drive, folders and the files of the
// chosen type in the folder.
void init_classic(HWND w, FileDlg& f) {
  const OpenFileName& o = *f.ofn;
  set_dlg_item_text(w, kClassicFolderTextId, f.folder.c_str());
  // A folder such as "D:/work" gives "D:"; one without a drive letter is shown under "c:".
  const std::u16string drive = f.folder.size() > 1 && f.folder[1] == u':' ? f.folder.substr(0, 2) : u"c:";
  send_dlg_item_message(w, kClassicDrivesId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive.c_str()));
  send_dlg_item_message(w, kClassicDrivesId, CB_SETCURSEL, 0, 0);
  std::u16string extension;
  if (o.filter_index >= 1 && o.filter_index <= f.patterns.size()) {
    const std::u16string& p = f.patterns[o.filter_index - 1];
    // Unlike extension_for, this keeps the dot for comparing name endings. "*.txt;*.log" has its
    // semicolon at 5, so four characters from 1 give ".txt"; without a semicolon the huge count is
    // clamped to the rest of the string. The first pattern alone decides.
    if (p.size() > 2 && p[0] == u'*' && p[1] == u'.') extension = p.substr(1, p.find(u';') - 1);
  }
  send_dlg_item_message(w, kClassicFoldersId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u".."));
  // If the folder has no host path or can't be opened, the lists are left with just the ".."
  // entry.
  if (auto host = file::host_path(f.folder)) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(*host, ec)) {
      const std::u16string name = e.path().filename().u16string();
      // Folders are listed whatever the type is. A file must be longer than the extension it ends
      // in, so a file named just ".txt" isn't listed under "*.txt".
      if (e.is_directory(ec))
        send_dlg_item_message(w, kClassicFoldersId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      else if (extension.empty() || (name.size() > extension.size() &&
                                     name.compare(name.size() - extension.size(), extension.size(), extension) == 0))
        send_dlg_item_message(w, kClassicFilesId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
  }
  if (o.flags & OFN_HIDEREADONLY) show_window(get_dlg_item(w, kReadOnlyBoxId), SW_HIDE);
  if (!(o.flags & OFN_SHOWHELP)) show_window(get_dlg_item(w, kHelpButtonId), SW_HIDE);
}

// Fills the controls from the record, then either finishes the classic form or creates the child
// dialog. Types come first, because the classic file list depends on the filter_index settled
// here.
void init(HWND w, FileDlg& f) {
  OpenFileName& o = *f.ofn;
  HWND types = get_dlg_item(w, kFileTypeBoxId);
  const auto& filter = f.record->filter;
  // The filter is a flat list of label and pattern pairs. A last label without a pattern gets "*",
  // which keeps patterns as long as the type box.
  for (std::size_t i = 0; i < filter.size(); i += 2) {
    send_message(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filter[i].c_str()));
    f.patterns.push_back(i + 1 < filter.size() ? filter[i + 1] : u"*");
  }
  // Corrects the caller's own record: with two types, an index of 0 or 5 becomes 1, and with no
  // types it becomes 0. The combo box counts from 0, hence the subtraction below.
  if (o.filter_index == 0 || o.filter_index > f.patterns.size()) o.filter_index = f.patterns.empty() ? 0 : 1;
  if (o.filter_index) send_message(types, CB_SETCURSEL, o.filter_index - 1, 0);
  std::u16string initial = f.record->initial_file;
  std::size_t sep = initial.find_last_of(u"/\\");
  // A folder in the initial file name wins over the initial directory: "C:/a/b.txt" sets the
  // folder "C:/a" and puts "b.txt" in the name box.
  if (sep != std::u16string::npos) {
    f.folder = initial.substr(0, sep);
    initial = initial.substr(sep + 1);
  } else {
    f.folder = f.record->initial_dir.empty() ? file::current_directory() : f.record->initial_dir;
  }
  set_dlg_item_text(w, f.nameBox, initial.c_str());
  // Leaves before CDN_INITDONE, since the classic form has no child dialog to hear it; its hook
  // gets WM_INITDIALOG from file_dlg_proc instead.
  if (f.classic) {
    init_classic(w, f);
    return;
  }

  // The child dialog: the caller's template, or an empty one for the hook.
  std::vector<std::uint8_t> bytes;
  if ((o.flags & OFN_ENABLETEMPLATE) && o.template_name) {
    std::size_t size = 0;
    const void* p = res::find_resource(static_cast<HMODULE>(o.instance), reinterpret_cast<const char16_t*>(RT_DIALOG),
                                       o.template_name, &size);
    DialogTemplate t;
    if (p && parse_dialog_template(p, size, &t)) {
      // The template may have been written as a window of its own. Its popup and frame styles must
      // go and WS_CHILD be set for it to sit inside the main dialog; DS_CONTROL lets the Tab key
      // pass through its controls.
      t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_CENTER)) | WS_CHILD | WS_VISIBLE |
                DS_CONTROL;
      t.x = t.y = 0;
      bytes = build_dialog_template(t);
    }
  }
  // Also reached when the caller's template wasn't found or couldn't be parsed: the hook still
  // gets a child window to receive its messages.
  if (bytes.empty() && (o.flags & OFN_ENABLEHOOK)) {
    DialogTemplate t;
    t.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
    bytes = build_dialog_template(t);
  }
  if (!bytes.empty()) {
    DLGPROC hook = (o.flags & OFN_ENABLEHOOK) ? reinterpret_cast<DLGPROC>(o.hook) : nullptr;
    // The caller's record travels as the parameter of WM_INITDIALOG. The hook hears that message
    // during this call, while f.hook is still null, so notifications can't reach it before its own
    // start.
    f.hook = create_dialog_indirect_param(static_cast<HINSTANCE>(o.instance), bytes.data(), bytes.size(), w, hook,
                                          reinterpret_cast<LPARAM>(&o));
    if (f.hook) {
      // The main dialog grows to hold the child.
      Rect hr{}, cr{};
      get_window_rect(f.hook, &hr);
      get_client_rect(w, &cr);
      // Sizes are compared with the client area, but the window is set by its outer size, so just
      // the shortfall is added: a client width of 400 and a child of 480 widen the window by 80.
      // It never shrinks.
      std::int32_t needW = std::max(cr.right, hr.right - hr.left), needH = std::max(cr.bottom, hr.bottom - hr.top);
      if (needW > cr.right || needH > cr.bottom) {
        Rect wr{};
        get_window_rect(w, &wr);
        set_window_pos(w, nullptr, 0, 0, (wr.right - wr.left) + needW - cr.right, (wr.bottom - wr.top) + needH - cr.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }
  // Sent last, when the boxes are filled, the child exists and the window has its final size.
  notify_hook(f, w, CDN_INITDONE);
}

// The hook of a classic dialog.
DLGPROC classic_hook(const FileDlg* f) {
  // Null for the explorer form, and also when the window has no record, as before WM_INITDIALOG
  // and after WM_DESTROY.
  return f && f->classic && (f->ofn->flags & OFN_ENABLEHOOK) ? reinterpret_cast<DLGPROC>(f->ofn->hook) : nullptr;
}

std::intptr_t file_dlg_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  auto* f = static_cast<FileDlg*>(get_prop(w, kRecordProperty));
  // WM_INITDIALOG is kept from the hook here because the record isn't attached yet; the hook gets
  // it below, once the controls are filled.
  if (msg != WM_INITDIALOG) {
    if (DLGPROC hook = classic_hook(f); hook && hook(w, msg, wp, lp)) return 1;
  }
  switch (msg) {
    case WM_INITDIALOG: {
      f = reinterpret_cast<FileDlg*>(lp);
      // Attached before init, so that messages caused by filling and resizing already find the
      // record.
      set_prop(w, kRecordProperty, f);
      init(w, *f);
      // The classic hook's own start, with the caller's record.
      if (DLGPROC hook = classic_hook(f)) hook(w, WM_INITDIALOG, wp, reinterpret_cast<LPARAM>(f->ofn));
      return 1;
    }
    case WM_DESTROY:
      remove_prop(w, kRecordProperty);
      return 0;
    case WM_COMMAND: {
      if (!f) return 0;
      std::int32_t id = loword(wp);
      std::uint16_t code = hiword(wp);
      if (id == kFileTypeBoxId && code == CBN_SELCHANGE) {
        LRESULT sel = send_dlg_item_message(w, kFileTypeBoxId, CB_GETCURSEL, 0, 0);
        // The record is updated before the hook is told, so the hook reads the new type from it.
        // With nothing selected the combo box answers a negative value and the old type stays.
        if (sel >= 0) f->ofn->filter_index = static_cast<std::uint32_t>(sel + 1);
        notify_hook(*f, w, CDN_TYPECHANGE);
        return 1;
      }
      // Other notification codes, such as those for edits in the name box, are left to the default
      // handling.
      if (code != BN_CLICKED) return 0;
      if (id == IDOK) try_ok(w, *f);
      else if (id == IDCANCEL) end_dialog(w, 0);
      else if (id == kHelpButtonId) notify_hook(*f, w, CDN_HELP);
      return 1;
    }
    default: return 0;
  }
}

// Enters the file-dialog responder's answer as a user would.
void answer_by_responder(HWND w, FileDlg& f) {
  // With no responder the answer stays without paths, which is treated like a refusal and presses
  // Cancel.
  dlg::FileDialogAnswer a;
  if (*f.responder) a = (*f.responder)(*f.record);
  if (!a.ok || a.paths.empty()) {
    // Posted rather than sent, so the dialog handles it from its message loop like a real click.
    post_message(w, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(get_dlg_item(w, IDCANCEL)));
    return;
  }
  // CB_SETCURSEL doesn't notify the parent, so the CBN_SELCHANGE command is sent by hand. It is
  // sent, not posted, so the new type is in force before OK works out the extension.
  if (a.filter_index && a.filter_index != f.ofn->filter_index) {
    send_dlg_item_message(w, kFileTypeBoxId, CB_SETCURSEL, a.filter_index - 1, 0);
    send_message(w, WM_COMMAND, make_wparam(kFileTypeBoxId, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(get_dlg_item(w, kFileTypeBoxId)));
  }
  const std::u16string& first = a.paths.front();
  std::size_t sep = first.find_last_of(u"/\\");
  // The folder moves to that of the first path, and try_ok joins the bare names to it again;
  // several paths must therefore share one folder. For "/x" the root "/" is kept instead of an
  // empty folder.
  if (sep != std::u16string::npos) f.folder = first.substr(0, sep == 0 ? 1 : sep);
  std::u16string text;
  if (a.paths.size() == 1) {
    text = first.substr(sep == std::u16string::npos ? 0 : sep + 1);
  } else {
    // Each name is quoted, the form names_in splits again; it does so only if the caller allows
    // multiple selection.
    for (const auto& p : a.paths) text += u"\"" + p.substr(p.find_last_of(u"/\\") + 1) + u"\" ";
  }
  set_dlg_item_text(w, f.nameBox, text.c_str());
  post_message(w, WM_COMMAND, make_wparam(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(get_dlg_item(w, IDOK)));
}

std::int32_t run_file_dialog(FileDialogKind kind, OpenFileName* ofn, const dlg::FileDialogRecord& record,
                             const dlg::FileDialogResponder& responder) {
  // Clears an earlier dialog's error, so that 0 with no error means a plain cancel.
  dlg::set_extended_error(0);
  FileDlg f{kind, ofn, &record, &responder, nullptr, {}, {}};
  bool save = kind == FileDialogKind::save;
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  t.title = record.title.empty() ? (save ? u"Save As" : u"Open") : record.title;
  t.pointSize = 8;
  t.face = u"Tahoma";
  t.cx = 280;
  t.cy = 70;
  // Appends one control, with position and size in dialog units. The order of the calls is the Tab
  // order, and each label must come right before its box for its Alt key to lead there.
  auto item = [&](std::uint16_t atom, std::uint32_t style, std::int16_t x, std::int16_t y, std::int16_t cx,
                  std::int16_t cy, std::int32_t id, const char16_t* title) {
    DialogItemTemplate it;
    it.style = WS_CHILD | WS_VISIBLE | style;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    it.id = static_cast<std::uint32_t>(id);
    it.className = NameOrId{true, atom, {}};
    it.title = NameOrId{false, 0, title};
    t.items.push_back(it);
  };
  item(kAtomStatic, SS_LEFT, 7, 9, 50, 8, kFileNameLabelId, u"File &name:");
  // For a combo box the height includes the dropped list, hence 100 for a box of one line.
  item(kAtomComboBox, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP | WS_VSCROLL, 60, 7, 150, 100, kFileNameBoxId, u"");
  item(kAtomStatic, SS_LEFT, 7, 27, 50, 8, kFileTypeLabelId, save ? u"Save as &type:" : u"Files of &type:");
  item(kAtomComboBox, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 60, 25, 150, 100, kFileTypeBoxId, u"");
  item(kAtomButton, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 220, 6, 50, 14, IDOK, save ? u"&Save" : u"&Open");
  item(kAtomButton, BS_PUSHBUTTON | WS_TABSTOP, 220, 24, 50, 14, IDCANCEL, u"Cancel");
  if (ofn->flags & OFN_SHOWHELP) item(kAtomButton, BS_PUSHBUTTON | WS_TABSTOP, 220, 42, 50, 14, kHelpButtonId, u"&Help");
  std::vector<std::uint8_t> bytes = build_dialog_template(t);
  // The explorer style decides what a template means: with it, init makes the template a child;
  // without it, the template replaces the dialog built above.
  if ((ofn->flags & OFN_ENABLETEMPLATE) && !(ofn->flags & OFN_EXPLORER) && ofn->template_name) {
    // The classic form: the caller's template is the dialog.
    std::size_t size = 0;
    const void* p = res::find_resource(static_cast<HMODULE>(ofn->instance),
                                       reinterpret_cast<const char16_t*>(RT_DIALOG), ofn->template_name, &size);
    DialogTemplate own;
    if (!p || !parse_dialog_template(p, size, &own)) {
      dlg::set_extended_error(kNoTemplateError);
      return 0;
    }
    if (!record.title.empty()) own.title = record.title;
    bytes = build_dialog_template(own);
    f.classic = true;
    f.nameBox = kClassicNameBoxId;
  }

  // Without a modal responder of its own, the dialog is answered by the
  // file-dialog responder.
  ModalResponder previous = set_modal_responder(ModalKind::CommonDialog, {});
  // The lambda refers to locals of this function, so it must be taken out again before the
  // function returns. A responder set by the caller goes first, and the file-dialog responder is
  // then not consulted.
  set_modal_responder(ModalKind::CommonDialog, [&](ModalKind k, HWND w) {
    if (previous) previous(k, w);
    else answer_by_responder(w, f);
  });
  std::intptr_t r = run_dialog_indirect(ModalKind::CommonDialog, nullptr, bytes.data(), bytes.size(), ofn->owner,
                                        file_dlg_proc, reinterpret_cast<LPARAM>(&f));
  set_modal_responder(ModalKind::CommonDialog, previous);
  // Any result other than 1, such as a cancel or a dialog that couldn't be created, is reported as
  // 0.
  return r == 1 ? 1 : 0;
}

// The constructor of the global object registers the runner during static initialisation, so no
// code has to call into this namespace to set it up.
struct Registrar {
  Registrar() { dlg::set_file_dialog_runner(run_file_dialog); }
} g_registrar;

}  // namespace

}  // namespace kvp::usr
