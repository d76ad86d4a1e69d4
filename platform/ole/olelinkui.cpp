// The links dialogs, headless: the update dialog does its work without a
// progress window, the edit dialog is answered by the installed responder;
// and the verb menu of an object.
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/ole/olelink.h"
#include "platform/registry/registry.h"
#include "platform/user/menu/menu.h"

namespace kvp::ole {
namespace {

// The size of the edit dialog's record as callers of the 32-bit layout give it.
constexpr std::uint32_t kEditLinksSize32 = 40;

// Guards the responder and the log. It is not held while a container or a responder runs, so these
// may call the functions here themselves.
std::mutex g_lock;
EditLinksResponder& edit_responder() {
  // The object is never deleted, so it can still be used while other statics are destroyed at
  // exit. Callers hold g_lock while they use the reference.
  static auto* r = new EditLinksResponder;
  return *r;
}
std::vector<LinksDialogRecord>& dialog_log() {
  static auto* log = new std::vector<LinksDialogRecord>;
  return *log;
}

void log_record(const LinksDialogRecord& record) {
  std::lock_guard hold(g_lock);
  dialog_log().push_back(record);
}

std::u16string display_name(IOleUILinkContainer* container, std::uint32_t link) {
  char16_t *name = nullptr, *full = nullptr, *shortType = nullptr;
  std::uint32_t fileLength = 0;
  std::int32_t available = 0, selected = 0;
  std::u16string text;
  // A failed call or a null name gives an empty string, which the edit dialog still lists, so its
  // count matches the links walked.
  if (SUCCEEDED(container->GetLinkSource(link, &name, &fileLength, &full, &shortType, &available, &selected)) && name)
    text = name;
  // The three strings are the caller's to free. They start as null, so one the container did not
  // set is not a stray pointer here.
  for (char16_t* t : {name, full, shortType}) com::co_task_mem_free(t);
  return text;
}

// A verb the menu shows: its number, its text and its menu flags.
struct MenuVerb {
  // Negative numbers are kept at this stage; ole_ui_add_verb_menu leaves them out.
  std::int32_t number;
  std::u16string text;
  std::uint32_t flags;
};

std::vector<MenuVerb> object_verbs(IOleObject* object) {
  std::vector<MenuVerb> out;
  IUnknown* got = nullptr;
  // Failures give an empty list, which the caller takes as the sign to read the registered verbs.
  if (FAILED(object->EnumVerbs(&got)) || !got) return out;
  void* p = nullptr;
  const HRESULT hr = got->QueryInterface(IID_IEnumOLEVERB, &p);
  got->Release();
  if (FAILED(hr) || !p) return out;
  auto* verbs = static_cast<IEnumOLEVERB*>(p);
  OLEVERB v{};
  std::uint32_t fetched = 0;
  while (verbs->Next(1, &v, &fetched) == S_OK && fetched == 1) {
    out.push_back({v.lVerb, v.lpszVerbName ? v.lpszVerbName : u"", v.fuFlags});
    // The name is copied into the list first, because the task memory that came with the verb is
    // freed here.
    com::co_task_mem_free(v.lpszVerbName);
  }
  verbs->Release();
  return out;
}

// The verbs the object's class registers: the subkeys of Verb, named by
// number, each "name,menu flags,attributes".
std::vector<MenuVerb> registered_verbs(IOleObject* object) {
  std::vector<MenuVerb> out;
  CLSID clsid{};
  if (FAILED(object->GetUserClassID(&clsid))) return out;
  const std::u16string path = u"CLSID\\" + guid_to_string(clsid) + u"\\Verb";
  HKEY key = HKEY_NULL;
  if (reg::open_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return out;
  char16_t name[32];
  // chars goes in as the room in name and comes back as a length, so it is set to 32 again for
  // each key, also after a continue.
  for (std::uint32_t i = 0, chars = 32; reg::enum_key(key, i, name, &chars) == 0; ++i, chars = 32) {
    char16_t value[260] = {};
    // One character is held back: at most 518 of the 520 bytes are filled, so the zeroed buffer
    // stays terminated even when the stored text is not.
    std::uint32_t type = 0, size = sizeof value - sizeof(char16_t);
    HKEY verb = HKEY_NULL;
    if (reg::open_key(key, name, 0, KEY_READ, &verb) != 0) continue;
    const bool read = reg::query_value(verb, nullptr, &type, value, &size) == 0 && type == REG_SZ;
    reg::close_key(verb);
    if (!read) continue;
    const std::u16string text(value);
    // In "&Play,0,2" the comma is at 5, so the text is "&Play" and the flags are 0; the digits
    // stop at the second comma. Without a comma the whole value is the text.
    const std::size_t comma = text.find(u',');
    std::uint32_t flags = 0;
    if (comma != std::u16string::npos) {
      for (std::size_t k = comma + 1; k < text.size() && text[k] >= u'0' && text[k] <= u'9'; ++k)
        flags = flags * 10 + (text[k] - u'0');
    }
    std::int32_t number = 0;
    // The sign is taken off first, so a key named "-3" is read as 3 and stored as -3.
    bool negative = name[0] == u'-';
    for (const char16_t* c = name + (negative ? 1 : 0); *c >= u'0' && *c <= u'9'; ++c) number = number * 10 + (*c - u'0');
    out.push_back({negative ? -number : number, text.substr(0, comma), flags});
  }
  reg::close_key(key);
  return out;
}

// A verb's text without its mnemonic marks ("&Edit" is "Edit").
std::u16string plain(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A mark is dropped unless it is the last character or another follows. Of a pair the first
    // stays and the second goes: "A && B" becomes "A & B".
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] != u'&') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

bool ole_ui_add_verb_menu(IOleObject* object, const char16_t* shortType, HMENU menu, std::uint32_t position,
                          std::uint32_t firstId, std::uint32_t lastId, HMENU* subMenu) {
  if (subMenu) *subMenu = nullptr;
  if (!menu) return false;
  // The old item goes first, and each path below inserts one item at the same position.
  usr::delete_menu(menu, position, MF_BYPOSITION);
  std::vector<MenuVerb> verbs;
  std::u16string type = shortType ? shortType : u"";
  if (object) {
    verbs = object_verbs(object);
    if (verbs.empty()) verbs = registered_verbs(object);
    // The object is asked for its type only when the caller passes null; a type that was passed is
    // used as it is.
    if (!shortType) {
      char16_t* user = nullptr;
      if (SUCCEEDED(object->GetUserType(USERCLASSTYPE_SHORT, &user)) && user) type = user;
      com::co_task_mem_free(user);
    }
  }
  std::vector<MenuVerb> shown;
  // With ids 100 to 199, verb 0 gets 100 and verb 99 gets 199, while verb 100 and the negative
  // ones are left out.
  for (const MenuVerb& v : verbs)
    if (v.number >= 0 && firstId + static_cast<std::uint32_t>(v.number) <= lastId) shown.push_back(v);
  const std::u16string objectText = type.empty() ? u"&Object" : type + u" &Object";
  if (shown.empty()) {
    usr::insert_menu(menu, position, MF_BYPOSITION | MF_STRING | MF_GRAYED, firstId, objectText.c_str());
    return false;
  }
  // The verb loses its own mark, so "&Edit" and "Drawing" give "Edit Drawing &Object" with one
  // mnemonic.
  if (shown.size() == 1) {
    const std::u16string text = plain(shown[0].text) + u" " + objectText;
    usr::insert_menu(menu, position, MF_BYPOSITION | MF_STRING | (shown[0].flags & MF_GRAYED),
                     firstId + static_cast<std::uint32_t>(shown[0].number), text.c_str());
    return true;
  }
  HMENU popup = usr::create_popup_menu();
  for (const MenuVerb& v : shown)
    usr::append_menu(popup, MF_STRING | (v.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                     firstId + static_cast<std::uint32_t>(v.number), v.text.c_str());
  // The popup now belongs to the menu and is destroyed with it, so the caller may use the returned
  // handle but must not destroy it.
  usr::insert_menu(menu, position, MF_BYPOSITION | MF_POPUP | MF_STRING,
                   reinterpret_cast<std::uintptr_t>(popup), objectText.c_str());
  if (subMenu) *subMenu = popup;
  return true;
}

bool ole_ui_update_links(IOleUILinkContainer* container, HWND owner, const char16_t* caption, std::int32_t count) {
  LinksDialogRecord record;
  record.owner = owner;
  record.caption = caption ? caption : u"";
  record.count = count;
  if (!container) {
    log_record(record);
    return false;
  }
  for (std::uint32_t link = container->GetNextLink(0); link; link = container->GetNextLink(link)) {
    std::uint32_t options = 0;
    // A link whose options cannot be read is skipped and does not count as failed.
    if (FAILED(container->GetLinkUpdateOptions(link, &options)) || options != OLEUPDATE_ALWAYS) continue;
    if (FAILED(container->UpdateLink(link, 1, 0))) ++record.failed;
  }
  log_record(record);
  return record.failed == 0;
}

std::uint32_t ole_ui_edit_links(OLEUIEDITLINKS* request) {
  if (!request) return OLEUI_ERR_STRUCTURENULL;
  // Both the size in this build and the 32-bit size pass. Refused requests return before anything
  // is logged.
  if (request->cbStruct != sizeof(OLEUIEDITLINKS) && request->cbStruct != kEditLinksSize32)
    return OLEUI_ERR_STRUCTUREINVALID;
  IOleUILinkContainer* container = request->lpOleUILinkContainer;
  if (!container) return OLEUI_ELERR_LINKCNTRNULL;
  LinksDialogRecord record;
  record.editLinks = true;
  record.owner = request->hWndOwner;
  record.caption = request->lpszCaption ? request->lpszCaption : u"";
  record.flags = request->dwFlags;
  for (std::uint32_t link = container->GetNextLink(0); link; link = container->GetNextLink(link))
    record.links.push_back(display_name(container, link));
  record.count = static_cast<std::int32_t>(record.links.size());
  EditLinksResponder responder;
  {
    std::lock_guard hold(g_lock);
    dialog_log().push_back(record);
    // The responder is copied under the lock and called after it. It may read the log or install
    // another responder, which would deadlock on g_lock if that were still held.
    responder = edit_responder();
  }
  return responder && responder(record, container) ? OLEUI_OK : OLEUI_CANCEL;
}

EditLinksResponder set_edit_links_responder(EditLinksResponder responder) {
  std::lock_guard hold(g_lock);
  // The earlier responder is handed back, so a caller can install it again later.
  EditLinksResponder old = std::move(edit_responder());
  edit_responder() = std::move(responder);
  return old;
}

std::vector<LinksDialogRecord> links_dialog_log() {
  std::lock_guard hold(g_lock);
  // The caller gets a copy made under the lock, which later dialogs do not change.
  return dialog_log();
}

void clear_links_dialog_log() {
  std::lock_guard hold(g_lock);
  dialog_log().clear();
}

}  // namespace kvp::ole
