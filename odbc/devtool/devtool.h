#pragma once
// The development tool's side of the interface: the "Driver Information"
// folder of the host's database browser, the property objects that the host
// shows in its property sheet (driver information, users, groups), the user
// and group name lists, and the database-profile controls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/dbi/dbcontrol.h"
#include "base/values/values.h"
#include "odbc/conn/odb.h"
#include "platform/com/com.h"
#include "platform/user/user.h"

struct KVTreeItemTag;

namespace kvodb {

// The browser-item identifier that the folder and the property objects answer.
inline constexpr kvp::IID IID_OdbBrowserItem = {0x0C7CA240, 0xD2E7, 0x11D1,
                                                {0xAC, 0x15, 0x00, 0x80, 0xC7, 0xBA, 0xB1, 0xBA}};
// The host's folder container of request 57.
inline constexpr kvp::IID IID_OdbFolderHost = {0x0C7CA241, 0xD2E7, 0x11D1,
                                               {0xAC, 0x15, 0x00, 0x80, 0xC7, 0xBA, 0xB1, 0xBA}};

// Strings, menus and the bitmap of the browser objects.
constexpr std::uint32_t kStrUserCaption = 6105, kStrGroupCaption = 6106, kStrProperties = 6107,
                        kStrGroup = 6108, kStrMembers = 6109, kStrUser = 6110, kStrNewPassword = 6111,
                        kStrConfirmPassword = 6112, kMsgUserNameRequired = 6113, kMsgGroupNameRequired = 6114,
                        kMsgInvalidPassword = 6115, kStrDriverInformation = 6117, kStrDriverCaption = 6118,
                        kStrYes = 6123, kStrNo = 6124, kStrFirstGroup = 6125;
constexpr std::uint32_t kBmpFolder = 6120, kMenuFolder = 6121, kMenuItem = 6122;
constexpr std::uint32_t kCmdRefresh = 8139, kCmdProperties = 1456;
// Kinds of request 298.
constexpr std::intptr_t kPropDriverInfo = 1, kPropUser = 13, kPropGroup = 14;

// The host's record of a selected tree item.
struct OdbBrowserItem {
  std::intptr_t data;  // a name (users, groups) or an information type, -1 for the whole folder
  std::int32_t image;  // its image index in the host's image list
};

// The host object that takes the folder (request 57).
class OdbFolderHost : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT AddFolder(ISH_String* name, kvp::IUnknown* folder) = 0;

 protected:
  ~OdbFolderHost() = default;
};

// The "Driver Information" folder; slots in this order.
class OdbDriverFolder : public kvp::IUnknown {
 public:
  explicit OdbDriverFolder(KvDbRequest* r) : request_(r) {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  virtual kvp::HRESULT Open();
  virtual kvp::HRESULT Close();
  virtual kvp::HRESULT GetName(ISH_String** out);
  virtual kvp::HRESULT SetImageList(void* imageList);
  virtual kvp::HRESULT Expand(std::intptr_t, std::intptr_t, kvp::HWND tree, KVTreeItemTag* parent);
  virtual kvp::HRESULT Collapse(kvp::HWND tree, KVTreeItemTag* parent);
  virtual kvp::HRESULT Classify(std::int32_t image, std::int32_t* kind, std::int32_t* flag);
  virtual kvp::HRESULT Notify4(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);
  virtual kvp::HRESULT Notify5(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);
  virtual kvp::HRESULT AskOne(std::intptr_t, std::int32_t* out);
  virtual kvp::HRESULT AskZero(std::intptr_t, std::int32_t* out);
  virtual kvp::HRESULT GetFolderMenu(kvp::HMENU* out);
  virtual kvp::HRESULT GetItemMenu(const OdbBrowserItem* item, kvp::HMENU* out);
  virtual kvp::HRESULT AskZero3(std::intptr_t, std::intptr_t, std::intptr_t, std::int32_t* out);
  virtual void Destroy(std::uint32_t flags);
  std::int32_t image() const { return image_; }

 protected:
  virtual ~OdbDriverFolder() = default;

 private:
  kvp::RefCount refs_;
  [[maybe_unused]] KvDbRequest* request_;  // the request the folder was made for
  KVTreeItemTag* parent_ = nullptr;
  kvp::HWND tree_ = nullptr;
  std::int32_t image_ = -2;  // no image yet: only -1 classifies as the folder
};

// The base of the property objects; slots in this order.
class OdbPropertyObject : public kvp::IUnknown {
 public:
  explicit OdbPropertyObject(KvDbRequest* r) : request_(r) {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  virtual kvp::HRESULT GetCaption(ISH_String** out) = 0;
  virtual kvp::HRESULT GetControls(std::int32_t readOnly, const OdbBrowserItem* item, ISH_EnumUnknown** out) = 0;
  // The name written (a copy in the block's pool).
  virtual kvp::HRESULT Apply(char16_t** name);
  virtual kvp::HRESULT SetModified(std::int32_t value);
  virtual kvp::HRESULT GetModified(std::int32_t* out);
  virtual void Destroy(std::uint32_t flags);

 protected:
  virtual ~OdbPropertyObject();
  // Creates a control into the list with its descriptor; null when it cannot be made.
  IDBI_Control* add_control(std::int32_t kind, const char16_t* name, const std::u16string& descriptor);
  // An enumerator over the controls made.
  kvp::HRESULT hand_out(ISH_EnumUnknown** out);
  void drop_controls();

  KvDbRequest* request_;
  std::int32_t modified_ = 0;
  kvp::RefCount refs_;
  std::u16string name_;
  bool hasName_ = false;
  std::vector<IDBI_Control*> controls_;
};

// Request 298: the property object of a kind, or null.
OdbPropertyObject* odb_new_property_object(KvDbRequest* r, std::intptr_t kind);
OdbPropertyObject* odb_new_driver_info(KvDbRequest* r);
OdbPropertyObject* odb_new_user_properties(KvDbRequest* r);
OdbPropertyObject* odb_new_group_properties(KvDbRequest* r);

// ---- descriptors ----
std::u16string odb_text_descriptor(std::u16string_view group, std::u16string_view label, bool readOnly);
std::u16string odb_password_descriptor(std::u16string_view group, std::u16string_view label);
std::u16string odb_number_descriptor(std::u16string_view group, std::u16string_view label);
std::u16string odb_choice_descriptor(std::u16string_view group, std::u16string_view label);
std::u16string odb_choices_descriptor(std::u16string_view group, std::u16string_view label, std::size_t count,
                                      const std::vector<std::u16string>& choices);
// The text of a control's current value; empty without one.
std::u16string odb_control_text(IDBI_Control* control);
std::u16string odb_join(const std::vector<std::u16string>& names, char16_t separator = u'|');
// A string resource of the interface, at most limit characters.
std::u16string odb_string(std::uint32_t id, std::size_t limit = 199);

// ---- driver information ----
enum OdbInfoKind : std::uint8_t { kInfoText, kInfoHex, kInfoHandle, kInfoYesNo, kInfoNumber, kInfoMask };
struct OdbBitName {
  const char16_t* name;
  std::uint32_t value;
};
struct OdbInfoItem {
  std::uint16_t type;
  const char16_t* name;
  std::uint8_t group;  // 0 to 7: strings 6125 to 6132
  OdbInfoKind kind;
  const OdbBitName* bits = nullptr;
  std::size_t bitCount = 0;
};
// The 168 items in their groups and order.
const std::vector<OdbInfoItem>& odb_info_items();
// The names the folder inserts into the host's tree, with their types.
std::vector<std::pair<std::u16string, std::uint16_t>> odb_folder_names();
// The shown text of a 32-bit hexadecimal value (ten characters) and of a
// handle (eighteen).
std::u16string odb_hex_text(std::uint32_t value);
std::u16string odb_handle_text(std::uint64_t value);
// The names of a mask item whose bits the value has.
std::vector<std::u16string> odb_chosen_bits(const OdbInfoItem& item, std::uint32_t value);

// ---- user and group lists (requests 300, 304; 302 and 306 free them) ----
shlist* odb_list_names(KvDbRequest* r, Connection* c, const char16_t* key);
void odb_free_name_list(KvDbRequest* r, shlist* list);
// The element record of a name list.
struct OdbNameRecord {
  std::int32_t size;  // 12, as the host reads it
  const char16_t* name;
  const char16_t* same;
};

// The requests of this module; false when the code is not one of them.
bool odb_dispatch_devtool(KvDbRequest* r, Connection* c);

}  // namespace kvodb
