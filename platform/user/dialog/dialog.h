#pragma once
// The dialog manager: dialog templates in the platform's byte layout (plain
// and extended), read field by field and refused when a field runs past the
// data; dialog units from the dialog font; the "#32770" class; modal dialogs
// (owner disabled, the nested modal loop, end_dialog's result) and modeless
// ones; DWLP_MSGRESULT; and the keyboard of is_dialog_message (Tab over
// WS_TABSTOP, arrows inside a WS_GROUP, Enter to the default button or IDOK,
// Esc to IDCANCEL, mnemonics).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp {

using DLGPROC = std::intptr_t (*)(HWND dialog, std::uint32_t message, WPARAM wParam, LPARAM lParam);

constexpr std::uint32_t DS_ABSALIGN = 0x01;
constexpr std::uint32_t DS_SYSMODAL = 0x02;
constexpr std::uint32_t DS_3DLOOK = 0x04;
constexpr std::uint32_t DS_FIXEDSYS = 0x08;
constexpr std::uint32_t DS_NOFAILCREATE = 0x10;
constexpr std::uint32_t DS_LOCALEDIT = 0x20;
constexpr std::uint32_t DS_SETFONT = 0x40;
constexpr std::uint32_t DS_MODALFRAME = 0x80;
constexpr std::uint32_t DS_NOIDLEMSG = 0x100;
constexpr std::uint32_t DS_SETFOREGROUND = 0x200;
constexpr std::uint32_t DS_CONTROL = 0x0400;
constexpr std::uint32_t DS_CENTER = 0x0800;
constexpr std::uint32_t DS_CENTERMOUSE = 0x1000;
constexpr std::uint32_t DS_CONTEXTHELP = 0x2000;
constexpr std::uint32_t DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Window longs of a dialog (pointer-sized words).
constexpr std::int32_t DWLP_MSGRESULT = 0;
constexpr std::int32_t DWLP_DLGPROC = 8;
constexpr std::int32_t DWLP_USER = 16;
constexpr std::int32_t DLGWINDOWEXTRA = 32;

constexpr std::uint32_t DM_GETDEFID = WM_USER + 0;
constexpr std::uint32_t DM_SETDEFID = WM_USER + 1;
constexpr std::uint32_t DM_REPOSITION = WM_USER + 2;
constexpr std::uint16_t DC_HASDEFID = 0x534B;

// The class atoms of dialog items.
constexpr std::uint16_t kAtomButton = 0x0080;
constexpr std::uint16_t kAtomEdit = 0x0081;
constexpr std::uint16_t kAtomStatic = 0x0082;
constexpr std::uint16_t kAtomListBox = 0x0083;
constexpr std::uint16_t kAtomScrollBar = 0x0084;
constexpr std::uint16_t kAtomComboBox = 0x0085;

// Resource type of dialog templates.
constexpr std::uint32_t RT_DIALOG = 5;

namespace usr {

// A name or an ordinal, as templates hold them.
struct NameOrId {
  bool isId = false;
  std::uint16_t id = 0;
  std::u16string name;
};

struct DialogItemTemplate {
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;
  NameOrId className;
  NameOrId title;
  std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
  bool extended = false;
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrId menu;
  NameOrId className;
  std::u16string title;
  std::uint16_t pointSize = 0;
  std::uint16_t weight = 0;
  std::uint8_t italic = 0;
  std::uint8_t charset = 0;
  std::u16string face;
  std::vector<DialogItemTemplate> items;
};

// Reads a template; false when it is malformed or a field runs past size.
KVP_API bool parse_dialog_template(const void* bytes, std::size_t size, DialogTemplate* out);
// Writes a template in the platform's layout (extended when t.extended).
KVP_API std::vector<std::uint8_t> build_dialog_template(const DialogTemplate& t);

// The base units of a font (null: the system font): cx the mean width of the
// 52 letters, cy the height. Dialog units convert as x * cx / 4, y * cy / 8.
KVP_API Size font_base_units(HFONT font);
KVP_API std::int32_t get_dialog_base_units();  // of the system font, cx low, cy high
KVP_API bool map_dialog_rect(HWND dialog, Rect* rect);

// Modeless dialogs (null on failure); modal ones (end_dialog's result, or -1
// when the dialog could not be made). size bounds the template's bytes.
KVP_API HWND create_dialog_indirect_param(HINSTANCE instance, const void* tmpl, std::size_t size, HWND owner,
                                          DLGPROC proc, LPARAM param);
KVP_API std::intptr_t dialog_box_indirect_param(HINSTANCE instance, const void* tmpl, std::size_t size, HWND owner,
                                                DLGPROC proc, LPARAM param);
// The template from the module's resources (RT_DIALOG, by id).
KVP_API HWND create_dialog_param(HINSTANCE instance, std::uint32_t id, HWND owner, DLGPROC proc, LPARAM param);
KVP_API std::intptr_t dialog_box_param(HINSTANCE instance, std::uint32_t id, HWND owner, DLGPROC proc, LPARAM param);
KVP_API bool end_dialog(HWND dialog, std::intptr_t result);

KVP_API LRESULT def_dlg_proc(HWND dialog, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// True when the message was meant for the dialog and was handled.
KVP_API bool is_dialog_message(HWND dialog, Message* message);

KVP_API HWND get_next_dlg_tab_item(HWND dialog, HWND control, bool previous);
KVP_API HWND get_next_dlg_group_item(HWND dialog, HWND control, bool previous);

KVP_API LRESULT send_dlg_item_message(HWND dialog, std::int32_t id, std::uint32_t message, WPARAM wParam, LPARAM lParam);
KVP_API std::u16string get_dlg_item_text(HWND dialog, std::int32_t id);
KVP_API bool set_dlg_item_text(HWND dialog, std::int32_t id, const char16_t* text);
KVP_API std::uint32_t get_dlg_item_int(HWND dialog, std::int32_t id, bool* ok, bool isSigned);
KVP_API bool set_dlg_item_int(HWND dialog, std::int32_t id, std::uint32_t value, bool isSigned);
KVP_API bool check_dlg_button(HWND dialog, std::int32_t id, std::uint32_t check);
KVP_API std::uint32_t is_dlg_button_checked(HWND dialog, std::int32_t id);
KVP_API bool check_radio_button(HWND dialog, std::int32_t first, std::int32_t last, std::int32_t check);
// Fills list box listId with the entries of spec (and the static staticId
// with the folder); the combo-box form.
KVP_API bool dlg_dir_list(HWND dialog, char16_t* spec, std::int32_t listId, std::int32_t staticId, std::uint32_t type);
KVP_API bool dlg_dir_list_combo_box(HWND dialog, char16_t* spec, std::int32_t comboId, std::int32_t staticId,
                                    std::uint32_t type);
// DlgDirSelectExW and DlgDirSelectComboBoxExW: the selected entry of the
// list box (or combo box) listId in the form of a path part: "[-d-]" gives
// "d:", "[name]" gives "name\", a file name gains a "." when it has none;
// at most count - 1 units and a terminator into buffer. True for a drive or
// folder; false for a file or when nothing is selected (buffer empty).
KVP_API bool dlg_dir_select_ex(HWND dialog, char16_t* buffer, std::int32_t count, std::int32_t listId);
KVP_API bool dlg_dir_select_combo_box_ex(HWND dialog, char16_t* buffer, std::int32_t count, std::int32_t comboId);

}  // namespace usr
}  // namespace kvp
