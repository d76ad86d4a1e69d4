// Directory listings for dialog boxes.
#include <algorithm>
#include <string>
#include <vector>

#include "base/files/dialog_controls.h"
#include "base/files/osfile.h"
#include "base/paths/ospath.h"
#include "platform/user/dialog/dialog.h"

namespace kvshared::files {

namespace {

// The dialog's controls themselves: the message goes to the child with the
// id, the text as its string parameter.
class SentControls final : public DialogControls {
 public:
  std::intptr_t send(kvp::HWND dialog, std::int32_t id, std::uint32_t message, std::uintptr_t wparam,
                     std::u16string_view text) override {
    const std::u16string copy(text);
    const bool withText = message == WM_SETTEXT || message == CB_ADDSTRING || message == LB_ADDSTRING;
    return kvp::usr::send_dlg_item_message(dialog, id, message, wparam,
                                           withText ? reinterpret_cast<kvp::LPARAM>(copy.c_str()) : 0);
  }
};

SentControls g_no_controls;
DialogControls* g_controls = &g_no_controls;

constexpr std::size_t kSpecUnits = 260;

// Takes the folder and the pattern from a path with a wildcard, enters the folder
// and rewrites the path as the bare pattern. False when the folder
// cannot be entered.
bool enter(char16_t* spec, std::u16string* pattern) {
  const std::u16string s(spec);
  std::u16string folder;
  if (s.find_first_of(u"?*") != std::u16string::npos) {
    char16_t part[kSpecUnits];
    folder = osFileGetDirectory(s.c_str(), part, kSpecUnits) >= 0 ? std::u16string(part) : std::u16string();
    *pattern = osFileGetFileName(s.c_str(), part, kSpecUnits) > 0 ? std::u16string(part) : std::u16string(u"*.*");
  } else {
    folder = s;
    *pattern = u"*.*";
  }
  if (!folder.empty() && !kvp::file::set_current_directory(folder)) return false;
  const std::size_t n = std::min(pattern->size(), kSpecUnits - 1);
  pattern->copy(spec, n);
  spec[n] = 0;
  return true;
}

bool file_passes(std::uint32_t attrs, std::uint32_t type) {
  if (attrs & kvp::FILE_ATTRIBUTE_DIRECTORY) return false;
  // Drives make the listing exclusive: files only of the attributes asked for.
  if (type & DDL_DRIVES) type |= DDL_EXCLUSIVE;
  constexpr std::uint32_t kKinds = DDL_ARCHIVE | DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM;
  if ((type & DDL_EXCLUSIVE) && !(attrs & type & kKinds)) return false;
  if ((attrs & kvp::FILE_ATTRIBUTE_HIDDEN) && !(type & DDL_HIDDEN)) return false;
  if ((attrs & kvp::FILE_ATTRIBUTE_SYSTEM) && !(type & DDL_SYSTEM)) return false;
  return true;
}

bool folder_passes(const kvp::file::FindData& e, std::uint32_t type) {
  if (!(e.attributes & kvp::FILE_ATTRIBUTE_DIRECTORY) || e.name == u".") return false;
  if ((e.attributes & kvp::FILE_ATTRIBUTE_HIDDEN) && !(type & DDL_HIDDEN)) return false;
  if ((e.attributes & kvp::FILE_ATTRIBUTE_SYSTEM) && !(type & DDL_SYSTEM)) return false;
  return true;
}

std::int32_t list(kvp::HWND dialog, char16_t* spec, std::int32_t listId, std::int32_t staticId, std::uint32_t type,
                  bool combo) {
  if (!spec) return 0;
  std::u16string pattern;
  if (!enter(spec, &pattern)) return 0;
  DialogControls& c = dialog_controls();
  if (staticId) c.send(dialog, staticId, WM_SETTEXT, 0, kvp::file::current_directory());
  if (!listId) return 1;
  const std::uint32_t add = combo ? CB_ADDSTRING : LB_ADDSTRING;
  c.send(dialog, listId, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, {});
  std::vector<kvp::file::FindData> entries;
  if (type != DDL_DRIVES && kvp::file::find_files(pattern, &entries)) {
    for (const auto& e : entries) {
      if (file_passes(e.attributes, type)) c.send(dialog, listId, add, 0, e.name);
    }
  }
  if ((type & DDL_DIRECTORY) && kvp::file::find_files(u"*.*", &entries)) {
    for (const auto& e : entries) {
      if (folder_passes(e, type)) c.send(dialog, listId, add, 0, u"[" + e.name + u"]");
    }
  }
  if (type & DDL_DRIVES) {
    const std::uint32_t drives = kvp::file::logical_drives();
    for (int i = 0; i < 26; ++i) {
      if (drives & (1u << i)) c.send(dialog, listId, add, 0, std::u16string(u"[-") + char16_t(u'a' + i) + u"-]");
    }
  }
  return 1;
}

}  // namespace

DialogControls* set_dialog_controls(DialogControls* controls) {
  DialogControls* old = g_controls;
  g_controls = controls ? controls : &g_no_controls;
  return old == &g_no_controls ? nullptr : old;
}

DialogControls& dialog_controls() { return *g_controls; }

}  // namespace kvshared::files

extern "C" {

std::int32_t osDlgDirList(kvp::HWND dialog, char16_t* spec, std::int32_t listId, std::int32_t staticId,
                          std::uint32_t type) {
  return kvshared::files::list(dialog, spec, listId, staticId, type, false);
}

std::int32_t osDlgDirListComboBox(kvp::HWND dialog, char16_t* spec, std::int32_t listId, std::int32_t staticId,
                                  std::uint32_t type) {
  return kvshared::files::list(dialog, spec, listId, staticId, type, true);
}

std::int32_t osDlgDirListExists(kvp::HWND, char16_t* spec, std::uint32_t type) {
  using namespace kvshared::files;
  if (!spec) return 0;
  std::u16string pattern;
  if (!enter(spec, &pattern)) return 0;
  std::vector<kvp::file::FindData> entries;
  if (type != DDL_DRIVES && kvp::file::find_files(pattern, &entries)) {
    for (const auto& e : entries) {
      if (file_passes(e.attributes, type)) return 1;
    }
  }
  if ((type & DDL_DIRECTORY) && kvp::file::find_files(u"*.*", &entries)) {
    for (const auto& e : entries) {
      if (folder_passes(e, type) && e.name != u"..") return 1;
    }
  }
  return (type & DDL_DRIVES) ? 1 : 0;
}

}  // extern "C"
