#pragma once
// The open and save file dialogs. The platform runs headless: a dialog never
// blocks. Each one is recorded and answered by the installed responder; with
// none installed it is cancelled.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace kvp {

using HWND = void*;

// Dialog flags, with the numbers the callers use.
constexpr std::uint32_t OFN_READONLY = 0x00000001;
constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr std::uint32_t OFN_HIDEREADONLY = 0x00000004;
constexpr std::uint32_t OFN_NOCHANGEDIR = 0x00000008;
constexpr std::uint32_t OFN_SHOWHELP = 0x00000010;
constexpr std::uint32_t OFN_ENABLEHOOK = 0x00000020;
constexpr std::uint32_t OFN_ENABLETEMPLATE = 0x00000040;
constexpr std::uint32_t OFN_ENABLETEMPLATEHANDLE = 0x00000080;
constexpr std::uint32_t OFN_NOVALIDATE = 0x00000100;
constexpr std::uint32_t OFN_ALLOWMULTISELECT = 0x00000200;
constexpr std::uint32_t OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x00000800;
constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x00001000;
constexpr std::uint32_t OFN_CREATEPROMPT = 0x00002000;
constexpr std::uint32_t OFN_NOREADONLYRETURN = 0x00008000;
constexpr std::uint32_t OFN_EXPLORER = 0x00080000;
constexpr std::uint32_t OFN_NODEREFERENCELINKS = 0x00100000;
constexpr std::uint32_t OFN_LONGNAMES = 0x00200000;

// Extended errors of the dialogs.
constexpr std::uint32_t FNERR_BUFFERTOOSMALL = 0x3003;

// The record that a caller fills before showing a dialog (texts are UTF-16).
struct OpenFileName {
  HWND owner;
  const char16_t* filter;       // pairs of description and pattern, each zero-ended, then a zero
  std::uint32_t filter_index;   // 1-based; rewritten with the chosen filter
  char16_t* file;               // in: the initial name; out: the choice
  std::uint32_t max_file;       // units of file
  char16_t* file_title;         // out: the name without its folder (may be null)
  std::uint32_t max_file_title;
  const char16_t* initial_dir;
  const char16_t* title;
  std::uint32_t flags;
  std::uint16_t file_offset;    // out: where the name starts in file
  std::uint16_t file_extension; // out: where the extension starts in file (0 without one)
  const char16_t* def_ext;
  // The hook and the child template of a real dialog (OFN_ENABLEHOOK,
  // OFN_ENABLETEMPLATE): the template is resource template_name of instance.
  void* instance = nullptr;
  std::intptr_t cust_data = 0;
  std::intptr_t (*hook)(HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = nullptr;
  const char16_t* template_name = nullptr;
};

// Notifications of a real dialog to its hook (WM_NOTIFY, lParam an OfNotify).
constexpr std::uint32_t CDN_FIRST = static_cast<std::uint32_t>(-601);
constexpr std::uint32_t CDN_INITDONE = CDN_FIRST - 0;
constexpr std::uint32_t CDN_SELCHANGE = CDN_FIRST - 1;
constexpr std::uint32_t CDN_FOLDERCHANGE = CDN_FIRST - 2;
constexpr std::uint32_t CDN_SHAREVIOLATION = CDN_FIRST - 3;
constexpr std::uint32_t CDN_HELP = CDN_FIRST - 4;
constexpr std::uint32_t CDN_FILEOK = CDN_FIRST - 5;
constexpr std::uint32_t CDN_TYPECHANGE = CDN_FIRST - 6;

struct OfNotify {
  HWND hwndFrom;
  std::uintptr_t idFrom;
  std::uint32_t code;
  OpenFileName* lpOFN;
  char16_t* pszFile;
};

// The standard control ids of the real open and save dialogs.
constexpr std::int32_t kFileTypeLabelId = 1089;
constexpr std::int32_t kFileNameLabelId = 1090;
constexpr std::int32_t kPlaceholderId = 1119;
constexpr std::int32_t kFileTypeBoxId = 1136;
constexpr std::int32_t kFileNameBoxId = 1148;
constexpr std::int32_t kHelpButtonId = 1038;

namespace dlg {

enum class FileDialogKind { open, save };

// What a dialog was shown with.
struct FileDialogRecord {
  FileDialogKind kind;
  HWND owner;
  std::u16string title;
  std::u16string initial_dir;
  std::u16string initial_file;
  std::vector<std::u16string> filter;  // description, pattern, description, pattern ...
  std::uint32_t filter_index;
  std::uint32_t flags;
};

// What the user chose: nothing (ok false), or one or more full paths in one
// folder.
struct FileDialogAnswer {
  bool ok = false;
  std::vector<std::u16string> paths;
  std::uint32_t filter_index = 0;  // 0 keeps the record's
};

using FileDialogResponder = std::function<FileDialogAnswer(const FileDialogRecord&)>;

// Shows (records) the dialog and writes the answer into the record: one path
// as it stands; several, with OFN_ALLOWMULTISELECT, as the folder, the names,
// each zero-ended, and an empty name. Non-zero when a choice was written; 0
// when cancelled or when the choice does not fit (extended error
// FNERR_BUFFERTOOSMALL, the first unit of file then holds the units needed).
KVP_API std::int32_t get_open_file_name(OpenFileName* ofn);
KVP_API std::int32_t get_save_file_name(OpenFileName* ofn);
KVP_API std::uint32_t extended_error();

// Installs the responder (an empty one restores cancelling) and returns the
// one it replaces.
KVP_API FileDialogResponder set_file_dialog_responder(FileDialogResponder responder);

// A dialog with a hook or a child template (or every dialog, on a test's
// request) is real: the window layer installs the runner, which shows the
// dialog with its standard controls, hook and child template, and enters
// the responder's answer in it (or leaves it to a modal responder of kind
// CommonDialog). The runner returns what the dialog gives.
using FileDialogRunner = std::int32_t (*)(FileDialogKind kind, OpenFileName* ofn, const FileDialogRecord& record,
                                          const FileDialogResponder& responder);
KVP_API void set_file_dialog_runner(FileDialogRunner runner);
KVP_API void set_real_file_dialogs(bool real);
// Writes paths into the record as a dialog's answer does; false when they do
// not fit (the extended error is then FNERR_BUFFERTOOSMALL).
KVP_API bool write_file_dialog_answer(OpenFileName* ofn, const FileDialogAnswer& answer);
KVP_API void set_extended_error(std::uint32_t error);
KVP_API std::vector<FileDialogRecord> file_dialog_log();
KVP_API void clear_file_dialog_log();

}  // namespace dlg
}  // namespace kvp
