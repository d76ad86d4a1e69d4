// The "Driver Information" folder of the host's database browser, the base
// of the property objects, the descriptor texts of their controls, and the
// requests that make them.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <new>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/treeview/treeview.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "odbc/admin/odbadmin.h"
#include "odbc/devtool/devtool.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/res/resources.h"
#include "platform/user/menu/menu.h"

namespace kvodb {
namespace {

// The eight kStrFirstGroup rows must stay consecutive: an information item carries a group number
// from 0 to 7, and its heading is string 6125 plus that number, so group 4 reads "SQL Limits" from
// 6129. The %s in the captions is part of the text.
const kvp::res::StringEntry kStrings[] = {
    {kStrUserCaption, u"User (%s) - "},
    {kStrGroupCaption, u"Group (%s) - "},
    {kStrProperties, u"Properties"},
    {kStrGroup, u"Group"},
    {kStrMembers, u"Members"},
    {kStrUser, u"User"},
    {kStrNewPassword, u"New Password"},
    {kStrConfirmPassword, u"Confirm New Password"},
    {kMsgUserNameRequired, u"A name for the user is required."},
    {kMsgGroupNameRequired, u"A name for the group is required."},
    {kMsgInvalidPassword, u"Invalid password specified"},
    {kStrDriverInformation, u"Driver Information"},
    {kStrDriverCaption, u"Driver Information (%s)"},
    {kStrYes, u"Yes"},
    {kStrNo, u"No"},
    {kStrFirstGroup, u"Driver"},
    {kStrFirstGroup + 1, u"DBMS"},
    {kStrFirstGroup + 2, u"Data Source"},
    {kStrFirstGroup + 3, u"Supported SQL"},
    {kStrFirstGroup + 4, u"SQL Limits"},
    {kStrFirstGroup + 5, u"Scalar Functions"},
    {kStrFirstGroup + 6, u"Conversion"},
    {kStrFirstGroup + 7, u"Standards"},
};

}  // namespace
}  // namespace kvodb

// The macro stands at global scope, so the namespaces are closed around it and the table is named
// in full. The count comes from sizeof, so a new row needs no second change.
KVP_RESOURCE_TABLES(kvodb::kStrings, sizeof kvodb::kStrings / sizeof kvodb::kStrings[0], nullptr, 0)

namespace kvodb {
namespace {

// The address of a static object lies in the module this code is linked into, so the lookup finds
// this library rather than the host program. Strings, bitmap and menus are all loaded through it.
kvp::HMODULE this_module() {
  static const int anchor = 0;
  return kvp::kernel::module_of(&anchor);
}

// Passes a resource number where a name pointer is expected, the platform's integer-resource
// convention. The result is a number in disguise and must not be dereferenced.
const char16_t* resource_id(std::uint32_t id) {
  return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(id));
}

// Fills the first %s with the group and the second with the label, each cut to 49 characters. A
// form must hold both marks, since replace throws when a search has found nothing.
std::u16string group_label(std::u16string_view form, std::u16string_view group, std::u16string_view label) {
  std::u16string out(form);
  const std::size_t g = out.find(u"%s");
  out.replace(g, 2, group.substr(0, 49));
  // The second search starts behind the inserted group text, so a "%s" inside the group is not
  // taken for the label's place. With the group "Driver" it starts six characters after g.
  const std::size_t l = out.find(u"%s", g + std::min<std::size_t>(group.size(), 49));
  out.replace(l, 2, label.substr(0, 49));
  return out;
}

}  // namespace

// ---- descriptors ----

std::u16string odb_text_descriptor(std::u16string_view group, std::u16string_view label, bool readOnly) {
  // The two forms differ by the ReadOnly field alone. Field order matters to the tests, which
  // compare whole descriptors.
  return group_label(readOnly ? u"DataType=String\tGroup=%s\tOrder=0\tStyle=EditText\tReadOnly=true\tLabel=%s:"
                              : u"DataType=String\tGroup=%s\tOrder=0\tStyle=EditText\tLabel=%s:",
                     group, label);
}

std::u16string odb_password_descriptor(std::u16string_view group, std::u16string_view label) {
  return group_label(u"DataType=String\tGroup=%s\tOrder=0\tStyle=EditText\tPassword=true\tLabel=%s:", group, label);
}

std::u16string odb_number_descriptor(std::u16string_view group, std::u16string_view label) {
  return group_label(u"DataType=Number\tGroup=%s\tReadOnly=true\tOrder=0\tStyle=Number\tLabel=%s:", group, label);
}

std::u16string odb_choice_descriptor(std::u16string_view group, std::u16string_view label) {
  return group_label(u"DataType=String\tGroup=%s\tOrder=0\tStyle=MultiChoice\tReadOnly=true\tLabel=%s:", group,
                     label);
}

// The count is passed apart from the choices because the two can differ: the group object's test
// expects Count=3 beside the two items ann|bob.
std::u16string odb_choices_descriptor(std::u16string_view group, std::u16string_view label, std::size_t count,
                                      const std::vector<std::u16string>& choices) {
  std::u16string out = group_label(u"DataType=String\tGroup=%s\tOrder=0\tStyle=MultiChoice\tLabel=%s:", group, label);
  // Decimal digits are ASCII, so widening them one by one to char16_t gives the right text.
  const std::string n = std::to_string(count);
  out += u"\tCount=" + std::u16string(n.begin(), n.end()) + u"\tItems=" + odb_join(choices);
  return out;
}

std::u16string odb_join(const std::vector<std::u16string>& names, char16_t separator) {
  std::u16string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out.push_back(separator);
    out += names[i];
  }
  return out;
}

// Reads the value through two intermediate objects and releases both. A missing control, a failed
// GetValue or a missing string each give an empty text, so callers cannot tell these cases from an
// empty value.
std::u16string odb_control_text(IDBI_Control* control) {
  if (!control) return {};
  IDBI_ControlValue* v = nullptr;
  if (control->GetValue(&v) != kvp::S_OK || !v) return {};
  ISH_String* s = nullptr;
  v->ToText(&s);
  v->Release();
  const char16_t* t = nullptr;
  if (s) s->GetText(&t);
  // The text is copied before the string object is released, because t is borrowed from it.
  std::u16string out = t ? t : u"";
  if (s) s->Release();
  return out;
}

std::u16string odb_string(std::uint32_t id, std::size_t limit) {
  return std::u16string(kvp::res::find_string(this_module(), id).substr(0, limit));
}

// ---- the folder ----

kvp::HRESULT OdbDriverFolder::QueryInterface(kvp::REFIID iid, void** out) {
  // Both identifiers answer the same pointer. An identifier outside the table gets E_NOINTERFACE,
  // which the folder test checks.
  return kvp::query_rows(iid, out, refs_, {{&kvp::IID_IUnknown, this}, {&IID_OdbBrowserItem, this}},
                         kvp::E_INVALIDARG);
}
std::uint32_t OdbDriverFolder::AddRef() { return refs_.add(); }
std::uint32_t OdbDriverFolder::Release() {
  // The last release goes through the virtual Destroy with bit 0 set, so the object destroys
  // itself and gives its memory back. It must therefore come from the global new, as in
  // hand_folder.
  return kvp::release_ref(refs_, [this] { Destroy(1); });
}
kvp::HRESULT OdbDriverFolder::Open() { return kvp::S_OK; }
kvp::HRESULT OdbDriverFolder::Close() { return kvp::S_OK; }

kvp::HRESULT OdbDriverFolder::GetName(ISH_String** out) {
  if (!out) return kvp::E_INVALIDARG;
  return CreateString(odb_string(kStrDriverInformation).c_str(), out);
}

// Keeps the index that the host's image list gave the folder bitmap, with magenta as the
// transparent colour. Expand, Classify and GetItemMenu all depend on this index, so the host has
// to call this before them; until then image_ is -2.
kvp::HRESULT OdbDriverFolder::SetImageList(void* imageList) {
  kvp::HBITMAP bitmap = kvp::gdi::load_bitmap(this_module(), resource_id(kBmpFolder));
  if (!bitmap) return kvp::E_FAIL;
  image_ = KVImageList_AddMasked(imageList, bitmap, 0xFF00FF);
  kvp::gdi::delete_object(bitmap);
  return kvp::S_OK;
}

kvp::HRESULT OdbDriverFolder::Expand(std::intptr_t, std::intptr_t, kvp::HWND tree, KVTreeItemTag* parent) {
  if (!tree || !parent) return kvp::E_INVALIDARG;
  tree_ = tree;
  parent_ = parent;
  // The list is a temporary that the loop keeps alive, and the non-const binding lets name.data()
  // supply the writable pointer that pszText asks for. The message is sent synchronously, so the
  // text need not outlive its round.
  for (auto& [name, type] : odb_folder_names()) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_SORT;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = name.data();
    ins.item.lParam = type;
    // The same index serves both states, so an item's picture does not change when it is selected.
    ins.item.iImage = ins.item.iSelectedImage = image_;
    kvp::usr::send_message(tree, TVM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&ins));
  }
  return kvp::S_OK;
}

kvp::HRESULT OdbDriverFolder::Collapse(kvp::HWND tree, KVTreeItemTag* parent) {
  if (!tree || !parent) return kvp::E_INVALIDARG;
  tree_ = tree;
  parent_ = parent;
  // At most as many rounds as the folder inserted, should the tree keep a child.
  for (std::size_t n = 0; n <= odb_folder_names().size(); ++n) {
    // The first child is asked for afresh in each round, because the one found before has just
    // been deleted. With 167 names the loop allows 168 rounds, and the last one finds no child and
    // stops.
    const kvp::LRESULT child = kvp::usr::send_message(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                      reinterpret_cast<kvp::LPARAM>(parent));
    if (!child) break;
    kvp::usr::send_message(tree, TVM_DELETEITEM, 0, child);
  }
  return kvp::S_OK;
}

// Recognises the folder's items by image index alone, and -1 counts as the folder too. For a
// foreign image the kind becomes 0 and the flag keeps whatever the caller had in it.
kvp::HRESULT OdbDriverFolder::Classify(std::int32_t image, std::int32_t* kind, std::int32_t* flag) {
  if (!kind) return kvp::E_INVALIDARG;
  if (image == image_ || image == -1) {
    *kind = 12;
    if (flag) *flag = 1;
  } else {
    *kind = 0;
  }
  return kvp::S_OK;
}

kvp::HRESULT OdbDriverFolder::Notify4(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {
  return kvp::S_OK;
}
kvp::HRESULT OdbDriverFolder::Notify5(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {
  return kvp::S_OK;
}
kvp::HRESULT OdbDriverFolder::AskOne(std::intptr_t, std::int32_t* out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = 1;
  return kvp::S_OK;
}
kvp::HRESULT OdbDriverFolder::AskZero(std::intptr_t, std::int32_t* out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = 0;
  return kvp::S_OK;
}

// The caller gets the menu and has to destroy it. A menu that cannot be loaded still returns S_OK
// with a null handle, so the caller must test the handle.
kvp::HRESULT OdbDriverFolder::GetFolderMenu(kvp::HMENU* out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = kvp::usr::load_menu(this_module(), resource_id(kMenuFolder));
  // Addressing the entry by command finds it inside the popup below the loaded menu, wherever it
  // stands there.
  if (*out) kvp::usr::enable_menu_item(*out, kCmdProperties, kvp::MF_BYCOMMAND | kvp::MF_GRAYED);
  return kvp::S_OK;
}

// A foreign image is no error: the result is S_OK with a null menu.
kvp::HRESULT OdbDriverFolder::GetItemMenu(const OdbBrowserItem* item, kvp::HMENU* out) {
  if (!item || !out) return kvp::E_INVALIDARG;
  *out = item->image == image_ ? kvp::usr::load_menu(this_module(), resource_id(kMenuItem)) : nullptr;
  return kvp::S_OK;
}

kvp::HRESULT OdbDriverFolder::AskZero3(std::intptr_t, std::intptr_t, std::intptr_t, std::int32_t* out) {
  if (out) *out = 0;
  return kvp::S_OK;
}

// Runs the destructor in place and frees the memory when bit 0 is set. No member may be touched
// afterwards, and with the bit clear the storage stays the caller's.
void OdbDriverFolder::Destroy(std::uint32_t flags) {
  this->~OdbDriverFolder();
  if (flags & 1) ::operator delete(this);
}

// ---- the property objects ----

kvp::HRESULT OdbPropertyObject::QueryInterface(kvp::REFIID iid, void** out) {
  return kvp::query_rows(iid, out, refs_, {{&kvp::IID_IUnknown, this}, {&IID_OdbBrowserItem, this}},
                         kvp::E_INVALIDARG);
}
std::uint32_t OdbPropertyObject::AddRef() { return refs_.add(); }
std::uint32_t OdbPropertyObject::Release() {
  return kvp::release_ref(refs_, [this] { Destroy(1); });
}
kvp::HRESULT OdbPropertyObject::Apply(char16_t**) { return kvp::S_OK; }
// The argument is ignored: a call with 0 marks the object as modified too, and the driver
// information test expects this.
kvp::HRESULT OdbPropertyObject::SetModified(std::int32_t) {
  modified_ = 1;
  return kvp::S_OK;
}
kvp::HRESULT OdbPropertyObject::GetModified(std::int32_t* out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = modified_;
  return kvp::S_OK;
}
void OdbPropertyObject::Destroy(std::uint32_t flags) {
  // The destructor is virtual, so this call also runs the derived class's part before the base
  // releases the controls.
  this->~OdbPropertyObject();
  if (flags & 1) ::operator delete(this);
}
OdbPropertyObject::~OdbPropertyObject() { drop_controls(); }

// The list owns the reference that creation gave. The returned pointer is borrowed, so a caller
// must not release it, and it is valid until drop_controls runs.
IDBI_Control* OdbPropertyObject::add_control(std::int32_t kind, const char16_t* name,
                                             const std::u16string& descriptor) {
  IDBI_Control* c = nullptr;
  if (KV_CreateDBControl(kind, name, descriptor.c_str(), &c) != kvp::S_OK) return nullptr;
  controls_.push_back(c);
  return c;
}

kvp::HRESULT OdbPropertyObject::hand_out(ISH_EnumUnknown** out) {
  // The enumerator's array is never null, even without controls.
  std::vector<kvp::IUnknown*> array(controls_.begin(), controls_.end());
  // An empty vector may have a null data pointer, so a single null entry stands in for it while
  // the count passed stays 0.
  kvp::IUnknown* none = nullptr;
  return CreateEnumUnknown(array.empty() ? &none : array.data(), static_cast<std::uint32_t>(array.size()), 0, out);
}

void OdbPropertyObject::drop_controls() {
  for (IDBI_Control* c : controls_) c->Release();
  // Clearing the list keeps a second call, such as the one from the destructor, from releasing a
  // control twice.
  controls_.clear();
}

OdbPropertyObject* odb_new_property_object(KvDbRequest* r, std::intptr_t kind) {
  switch (kind) {
    case kPropDriverInfo: return odb_new_driver_info(r);
    case kPropUser: return odb_new_user_properties(r);
    case kPropGroup: return odb_new_group_properties(r);
    default: return nullptr;
  }
}

// ---- requests ----

namespace {

// Asks the object in input1 for the folder-host interface and hands it a new folder. A missing
// host, a refused interface or failed memory ends the request quietly.
void hand_folder(KvDbRequest* r) {
  auto* host = reinterpret_cast<kvp::IUnknown*>(r->input1);
  if (!host) return;
  OdbFolderHost* face = nullptr;
  if (host->QueryInterface(IID_OdbFolderHost, reinterpret_cast<void**>(&face)) != kvp::S_OK || !face) return;
  auto* folder = new (std::nothrow) OdbDriverFolder(r);
  if (folder) {
    ISH_String* name = nullptr;
    folder->GetName(&name);
    face->AddFolder(name, folder);
    if (name) name->Release();
    // Gives up the creation reference. The folder lives on if the host took its own reference in
    // AddFolder; otherwise it is destroyed here.
    folder->Release();
  }
  face->Release();
}

}  // namespace

// True means the code belongs to this module, not that the work succeeded: a property object or
// name list that could not be made leaves 0 in the answer and still returns true. The comma
// expressions do the work first and then yield true.
bool odb_dispatch_devtool(KvDbRequest* r, Connection* c) {
  switch (r->opCode) {
    case 57: return hand_folder(r), true;
    case 298: return r->answer = reinterpret_cast<std::intptr_t>(odb_new_property_object(r, r->input1)), true;
    case 300: return r->answer = reinterpret_cast<std::intptr_t>(odb_list_names(r, c, u"SelectUsers")), true;
    case 304: return r->answer = reinterpret_cast<std::intptr_t>(odb_list_names(r, c, u"SelectGroups")), true;
    case 302:
    case 306: return odb_free_name_list(r, reinterpret_cast<shlist*>(r->input1)), true;
    default: return false;
  }
}

}  // namespace kvodb
