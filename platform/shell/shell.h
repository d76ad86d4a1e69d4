#pragma once
// Special folders of the user, found the way the freedesktop.org base and
// user directories name them:
//   CSIDL_APPDATA        $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_LOCAL_APPDATA  $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_PERSONAL       XDG_DOCUMENTS_DIR (the environment, then
//                        user-dirs.dirs in the configuration folder), else ~/Documents
// Other folder ids are not known here. Paths are handed out as Windows paths
// (platform/file/file.h) in buffers of MAX_PATH (260) characters.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/ole/ole.h"

namespace kvp {

constexpr std::int32_t CSIDL_PERSONAL = 0x0005;
constexpr std::int32_t CSIDL_APPDATA = 0x001A;
constexpr std::int32_t CSIDL_LOCAL_APPDATA = 0x001C;
constexpr std::int32_t CSIDL_FLAG_CREATE = 0x8000;  // make the folder when it is missing
constexpr std::int32_t CSIDL_FLAG_MASK = 0xFF00;

constexpr std::uint32_t SHELL_MAX_PATH = 260;

// HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND.
constexpr HRESULT E_SHELL_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT E_SHELL_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);

// A list of files dropped on a window (WM_DROPFILES) or put on the
// clipboard (CF_HDROP): a movable global memory block that begins with a
// DROPFILES record of 20 bytes, little-endian 32-bit words:
//   0  pFiles  offset of the names from the start of the block
//   4  pt      the drop point, x then y
//   12 fNC     non-zero when dropped on the non-client area
//   16 fWide   non-zero for UTF-16 names, else 8-bit names (code page 1252)
// and the names, each ended by a zero, the list ended by one more zero.
using HDROP = HGLOBAL;
constexpr std::uint32_t DROPFILES_SIZE = 20;
constexpr std::uint32_t DRAG_QUERY_COUNT = 0xFFFFFFFFu;

namespace shell {

// The folder of csidl (optionally with CSIDL_FLAG_CREATE) into path (room
// for SHELL_MAX_PATH characters). S_OK; E_INVALIDARG for an unknown folder or
// a null path; E_SHELL_FILE_NOT_FOUND when the folder is missing and not to be
// made; E_FAIL when it cannot be made or has no Windows path. path is empty
// on failure.
KVP_API HRESULT get_folder_path(std::int32_t csidl, char16_t* path);

// The same with a subfolder (a relative path, "\" separated) appended; with
// CSIDL_FLAG_CREATE the folder and every missing part of the subfolder are
// made, without it a missing one gives E_SHELL_PATH_NOT_FOUND. A subfolder
// that is absolute or climbs out with ".." gives E_INVALIDARG.
KVP_API HRESULT get_folder_path_and_sub_dir(std::int32_t csidl, const char16_t* sub_dir, char16_t* path);

// The icon groups of a program or library of this system, read from its file
// without loading it (none of its code runs): the groups in resource order,
// each with its images (kvrc keeps a module's icon resources in the ELF
// section kIconSection as well). Empty for a file without icons, a damaged
// section or a file that is no such module.
inline constexpr char kIconSection[] = ".kvp_icons";
struct IconImage {
  std::int32_t width = 0, height = 0, bitCount = 0;
  std::vector<std::uint8_t> bytes;  // the image as an icon resource holds it
};
KVP_API std::vector<std::vector<IconImage>> module_icon_groups(const char16_t* file);
// The image of a group that a large (32 x 32 with the most colours, else the
// largest) or a small icon (16 x 16 with the most colours, else the
// smallest) takes; -1 for an empty group.
KVP_API int pick_icon_image(const std::vector<IconImage>& group, bool large);

// ExtractIconW: icon index of the file (kIconCount: the number of icons,
// as a handle value), null when there is none. An icon file (.ico) has one
// icon, index 0; a module of this system has its icon groups, index n the
// n-th in resource order, as its large icon. The caller destroys the icon.
constexpr std::uint32_t kIconCount = 0xFFFFFFFFu;
KVP_API HICON extract_icon(void* instance, const char16_t* file, std::uint32_t index);

// ---- Drop lists ----

// DragQueryFileW. With index DRAG_QUERY_COUNT: the number of names. With a
// null buffer: the length of name index without its terminator. Otherwise
// the name is copied into buffer (room for size characters, the terminator
// included; a longer name is cut) and its copied length is answered. 0 for
// an index past the last name, or a block that is no drop list; the names
// are read only as far as the block goes.
KVP_API std::uint32_t drag_query_file(HDROP drop, std::uint32_t index, char16_t* buffer, std::uint32_t size);
// A drop list of UTF-16 names at a point, as a file manager makes one for
// the clipboard or a drop; null without memory. The caller owns the block.
KVP_API HDROP make_drop_list(const std::vector<std::u16string>& files, std::int32_t x = 0, std::int32_t y = 0);

// ---- The folder browser ----
// The platform runs headless: the browser never blocks. Each browse is
// recorded and answered by the installed responder; with none it is
// cancelled. Before the answer the browser calls its callback with
// BFFM_INITIALIZED, and the callback may send BFFM_SETSELECTIONW (word
// parameter 1, long parameter a path) to it through browser_message.
constexpr std::uint32_t BIF_RETURNONLYFSDIRS = 0x0001;
constexpr std::uint32_t BIF_RETURNFSANCESTORS = 0x0008;
constexpr std::uint32_t BFFM_INITIALIZED = 1;
constexpr std::uint32_t BFFM_SETSELECTIONW = 1127;

using BrowseCallback = std::int32_t (*)(void* browser, std::uint32_t message, std::intptr_t lParam, std::intptr_t data);

struct BrowseInfo {
  void* owner = nullptr;
  const char16_t* title = nullptr;
  std::uint32_t flags = 0;
  BrowseCallback callback = nullptr;
  std::intptr_t data = 0;
};

// What a browse was shown with, and the selection its callback made.
struct BrowseRecord {
  void* owner;
  std::u16string title;
  std::uint32_t flags;
  std::u16string selection;
};

// The user's answer: nothing chosen (chosen false), or an item with its
// file-system path (none for an item that has no path).
struct BrowseAnswer {
  bool chosen = false;
  std::optional<std::u16string> path;
};

using FolderResponder = std::function<BrowseAnswer(const BrowseRecord&)>;

// SHBrowseForFolderW and SHGetPathFromIDListW in one step: false when
// nothing was chosen; else true, with *path the chosen folder (nullopt when
// the item has no path).
KVP_API bool browse_for_folder(const BrowseInfo& info, std::optional<std::u16string>* path);
// A message to a running browser; 0 for one it does not know.
KVP_API std::intptr_t browser_message(void* browser, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Installs the responder (an empty one restores cancelling) and returns the
// one it replaces.
KVP_API FolderResponder set_folder_responder(FolderResponder responder);
KVP_API std::vector<BrowseRecord> folder_browser_log();
KVP_API void clear_folder_browser_log();

}  // namespace shell
}  // namespace kvp
