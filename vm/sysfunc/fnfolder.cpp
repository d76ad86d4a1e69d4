// Folders, the folder browser and the file dialogs.
#include "vm/sysfunc/fnfolder.h"

#include <string>
#include <vector>

#include "base/render/winutil.h"
#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/shell/shell.h"
#include "platform/user/input.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

namespace file = kvp::file;

// Every file dialog of this platform has the explorer style.
constexpr bool kExplorerStyle = true;

// Units for the one-file path and for the file title, closing zero included, so a path has at most
// 259 characters.
constexpr std::size_t kPathUnits = 260;
// With several files the folder and the names share this one buffer, so its size limits how much
// can be chosen at once.
constexpr std::size_t kMultiUnits = 32765;

// The dialog flag of each bit of the flags argument.
constexpr std::uint32_t kFlagOfBit[16] = {
    kvp::OFN_CREATEPROMPT,       kvp::OFN_EXPLORER,      kvp::OFN_EXTENSIONDIFFERENT, kvp::OFN_FILEMUSTEXIST,
    kvp::OFN_HIDEREADONLY,       kvp::OFN_LONGNAMES,     kvp::OFN_NOCHANGEDIR,        kvp::OFN_NODEREFERENCELINKS,
    0x00040000 /* no long names */, 0x00020000 /* no network button */, kvp::OFN_NOREADONLYRETURN,
    0x00010000 /* no test file create */, kvp::OFN_NOVALIDATE, kvp::OFN_OVERWRITEPROMPT, kvp::OFN_PATHMUSTEXIST,
    kvp::OFN_READONLY};
// Tested against the caller's flags argument, never against the dialog flags, where this bit
// arrives as 0x00040000 through kFlagOfBit.
constexpr std::uint32_t kNoLongNamesBit = 1u << 8;
constexpr std::uint32_t kEnableSizing = 0x00800000;


// (path) -> 1 or -1 through a folder operation.
template <typename F>
std::int32_t folder_call(ob_this* s, const char16_t* name, F&& f) {
  if (refused_secured(s, name)) return -1;
  bool null = false;
  const char16_t* path = string_arg(s, &null);
  // A null path gives a null integer, and f is not called.
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  return int_result(s, f(view(path)) ? 1 : -1);
}

// The filter argument as the dialog's pair list: every comma separates; a
// text without one gives no filter.
std::u16string pair_list(std::u16string_view filter) {
  // file_dialog turns this empty list into a null filter pointer.
  if (filter.find(u',') == std::u16string_view::npos) return {};
  std::u16string out(filter);
  // "Text,*.txt" has 10 units; its comma becomes a zero and two more zeros follow, so the dialog
  // reads "Text", "*.txt" and then the empty string that ends the list.
  for (char16_t& c : out)
    if (c == u',') c = 0;
  out.push_back(0);
  out.push_back(0);
  return out;
}

// GetFileOpenName and GetFileSaveName: (title, ref pathname, ref filename
// [, extension [, filter [, initialFolder [, flags]]]]).
std::int32_t file_dialog(ob_this* s, std::uint32_t argCount, bool open) {
  if (refused_secured(s, open ? u"GetFileOpenName" : u"GetFileSaveName")) return -1;
  // Each read overwrites n, so null collects the answers: one null among the title and the
  // optional arguments is enough to give a null result. The reads name no position, so their order
  // must stay the order of the arguments.
  bool null = false, n = false;
  const char16_t* title = string_arg(s, &n);
  null |= n;
  const Variable pathVar = variable_arg(s);
  const Variable nameVar = variable_arg(s);
  const char16_t* extension = u"";
  const char16_t* filter = nullptr;
  const char16_t* initial = nullptr;
  std::uint32_t flagBits = 0;
  if (argCount >= 4) extension = string_arg(s, &n), null |= n;
  if (argCount >= 5) filter = string_arg(s, &n), null |= n;
  if (argCount >= 6) initial = string_arg(s, &n), null |= n;
  if (argCount >= 7) flagBits = ulong_arg(s, &n), null |= n;
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  // The type of the third argument alone picks the mode: an array asks for several files, a string
  // for one.
  const bool multi = nameVar.record && ot_is_array(nameVar.record);
  if (!is_string(pathVar) || (!multi && !is_string(nameVar))) return int_result(s, -1);
  std::u16string buffer(multi ? kMultiUnits : kPathUnits, u'\0');
  if (!open) {
    const std::u16string_view current = view(text_of(s, pathVar.record) ? text_of(s, pathVar.record) : u"");
    // The cut leaves room for the closing zero. A pathname of 300 characters starts the one-file
    // dialog with its first 255. As many units are replaced as are put in, so the buffer keeps the
    // size that max_file reports.
    const std::size_t keep = std::min(current.size(), multi ? kMultiUnits - 1 : std::size_t{255});
    buffer.replace(0, keep, current.substr(0, keep));
  }
  std::u16string fileTitle(kPathUnits, u'\0');
  // The length is given because the literal holds zeros, and without it the string would end at
  // the first one: 15 units, a zero, 3 units and two zeros make 21.
  const std::u16string pairs = filter ? pair_list(view(filter)) : std::u16string(u"All Files (*.*)\0*.*\0\0", 21);
  std::u16string folder;
  if (argCount >= 6) {
    folder = view(initial);
  } else if (!buffer[0]) {
    // Reached when no folder argument came and the buffer is empty, which is always so for the
    // open dialog. A save dialog that already has a name gets no folder, and initial_dir is null
    // below.
    folder = file::current_directory();
  }

  std::uint32_t flags = 0;
  // A flags argument replaces the default set instead of adding to it, so even 0 changes the
  // dialog. With 0x0A, bits 1 and 3 are set and the loop adds OFN_EXPLORER and OFN_FILEMUSTEXIST.
  if (argCount >= 7) {
    flags = kvp::OFN_ENABLEHOOK | kEnableSizing | (multi ? kvp::OFN_ALLOWMULTISELECT : 0);
    for (std::uint32_t bit = 0; bit < 16; ++bit) {
      if (!(flagBits & (1u << bit))) continue;
      if (bit == 1 && !kExplorerStyle) continue;
      if (bit == 15 && open) continue;
      flags |= kFlagOfBit[bit];
    }
  } else {
    flags = 0x1424 | (multi ? kvp::OFN_ALLOWMULTISELECT : 0) | (kExplorerStyle ? kvp::OFN_EXPLORER : 0);
  }

  // The structure only points into buffer, fileTitle, pairs and folder, so these must stay alive
  // and must not be resized until the dialog has returned.
  kvp::OpenFileName ofn{};
  ofn.owner = kvp::usr::get_active_window();
  ofn.filter = pairs.empty() ? nullptr : pairs.c_str();
  ofn.file = buffer.data();
  ofn.max_file = static_cast<std::uint32_t>(buffer.size());
  ofn.file_title = fileTitle.data();
  ofn.max_file_title = static_cast<std::uint32_t>(fileTitle.size());
  // An empty folder that the caller passed goes on as an empty string; null is kept for a call
  // without that argument.
  ofn.initial_dir = folder.empty() && argCount < 6 ? nullptr : folder.c_str();
  ofn.title = title;
  ofn.flags = flags;
  ofn.def_ext = extension;
  ofn.hook = FN_FileDlgHook;
  const std::int32_t chosen = open ? kvp::dlg::get_open_file_name(&ofn) : kvp::dlg::get_save_file_name(&ofn);
  // Both variables keep their values here. The open dialog answers -1 when extended_error reports
  // something and 0 for a plain cancel; the save dialog answers 0.
  if (!chosen) return int_result(s, open && kvp::dlg::extended_error() ? -1 : 0);

  if (!multi) {
    // The buffer is padded with zeros to its full size, so c_str cuts the text at the first one.
    assign_text(s, pathVar, view(buffer.c_str()));
    assign_text(s, nameVar, view(fileTitle.c_str()));
    return int_result(s, 1);
  }
  // Dialogs without the explorer style separate the folder and the names with spaces. Turning
  // these into zeros gives the layout that the code below reads, so it has to come before the
  // folder is taken.
  if (!(flags & kvp::OFN_EXPLORER) && (flagBits & kNoLongNamesBit)) {
    for (char16_t& c : buffer)
      if (c == u' ') c = 0;
  }
  assign_text(s, pathVar, view(buffer.c_str()));
  std::vector<std::u16string> names;
  // Each name ends with a zero and an empty one ends the list. For "C:\docs" followed by b.txt,
  // a.txt and c.txt, file_offset is 8 and the names start at 8, 14 and 20.
  for (std::size_t at = ofn.file_offset; at < buffer.size() && buffer[at];) {
    const std::u16string_view item = view(buffer.c_str() + at);
    names.emplace_back(item);
    at += item.size() + 1;
  }
  if (void* array = string_array(s, names)) assign_array(s, nameVar, array);
  return int_result(s, 1);
}

}  // namespace

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

namespace file = kvp::file;

extern "C" {

std::int32_t fnGetCurrentDirectory(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"GetCurrentDirectory")) return -1;
  // The whole path, however long.
  return_text(s, file::current_directory());
  return 1;
}

std::int32_t fnDirectoryExists(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"DirectoryExists")) return -1;
  bool null = false;
  const char16_t* path = string_arg(s, &null);
  if (null) {
    return_null(s, OT_BOOLEAN);
    return 1;
  }
  const std::uint32_t a = file::file_attributes(view(path));
  // The invalid value has all its bits set, the directory bit too, so it must be ruled out first.
  // A file that exists gives false.
  return_bool(s, a != kvp::INVALID_FILE_ATTRIBUTES && (a & kvp::FILE_ATTRIBUTE_DIRECTORY));
  return 1;
}

// This handler and the next two differ only in the file operation they hand to folder_call, which
// does the refusal, the null check and the answer.
std::int32_t fnChangeDirectory(ob_this* s, std::uint32_t) {
  return folder_call(s, u"ChangeDirectory", [](std::u16string_view p) { return file::set_current_directory(p); });
}
std::int32_t fnCreateDirectory(ob_this* s, std::uint32_t) {
  return folder_call(s, u"CreateDirectory", [](std::u16string_view p) { return file::create_directory(p); });
}
std::int32_t fnRemoveDirectory(ob_this* s, std::uint32_t) {
  return folder_call(s, u"RemoveDirectory", [](std::u16string_view p) { return file::remove_directory(p); });
}

// GetFolder(title, ref string path): 1 chosen, 0 cancelled (the variable
// stays), -1 when the chosen item has no path (the variable gets "").
std::int32_t fnGetFolder(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"GetFolder")) return -1;
  bool null = false;
  const char16_t* title = string_arg(s, &null);
  const Variable v = variable_arg(s);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  // Checked before the browser opens, as the chosen path could not be stored in a variable of
  // another type.
  if (!is_string(v)) return int_result(s, -1);
  std::u16string_view initial = view(text_of(s, v.record) ? text_of(s, v.record) : u"");
  while (!initial.empty() && initial.front() == u' ') initial.remove_prefix(1);
  // A copy of its own, because its address travels through info.data to FN_BrowseFolderCallback
  // and must stay valid while the browser is open. The variable itself keeps its leading spaces.
  const std::u16string start(initial);
  const FnTaskState* task = kvvm::fn::task_state(s);
  kvp::shell::BrowseInfo info;
  info.owner = task ? task->frameWindow : nullptr;
  info.title = title;
  info.flags = kvp::shell::BIF_RETURNONLYFSDIRS | kvp::shell::BIF_RETURNFSANCESTORS;
  info.callback = FN_BrowseFolderCallback;
  info.data = reinterpret_cast<std::intptr_t>(start.c_str());
  // Keeps apart the two cases the return value cannot: an item chosen with a path, and one chosen
  // without.
  std::optional<std::u16string> path;
  if (!kvp::shell::browse_for_folder(info, &path)) {
    return_int(s, 0);
    return 1;
  }
  assign_text(s, v, path ? *path : std::u16string());
  return_int(s, path ? 1 : -1);
  return 1;
}

std::int32_t fnGetFileOpenName(ob_this* s, std::uint32_t argCount) { return file_dialog(s, argCount, true); }
std::int32_t fnGetFileSaveName(ob_this* s, std::uint32_t argCount) { return file_dialog(s, argCount, false); }

std::intptr_t FN_FileDlgHook(kvp::HWND dialog, std::uint32_t message, std::uintptr_t, std::intptr_t) {
  if (message == kvp::WM_INITDIALOG && !kExplorerStyle) shCenterWindow(dialog);
  return 0;
}

std::int32_t FN_BrowseFolderCallback(void* browser, std::uint32_t message, std::intptr_t, std::intptr_t data) {
  // The 1 says that data is a path text and not an item list. The selection has to wait for this
  // message, since the browser's window is not ready before it.
  if (message == kvp::shell::BFFM_INITIALIZED) kvp::shell::browser_message(browser, kvp::shell::BFFM_SETSELECTIONW, 1, data);
  return 1;
}

}  // extern "C"
