// The user and group lists of the host's browser and the property objects
// that create users, change their passwords, create groups and change their
// members.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <new>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "odbc/admin/odbadmin.h"
#include "odbc/devtool/devtool.h"
#include "platform/ui/msgbox.h"

namespace kvodb {
namespace {

char16_t* pool_copy(KvDbRequest* r, std::u16string_view text) {
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (p) copy_text(p, text.size() + 1, text);
  return p;
}

std::vector<std::u16string> names_of(KvDbRequest* r, const char16_t* key, const char16_t* substitute) {
  std::vector<std::u16string> out;
  shlist* list = odb_collect_names(r, key, substitute);
  for (void* e = list ? shlist_get_first(list) : nullptr; e; e = shlist_get_next(list))
    out.emplace_back(static_cast<const char16_t*>(e));
  odb_free_names(r, list);
  return out;
}

ISH_String* string_of(std::u16string_view text) {
  ISH_String* s = nullptr;
  CreateString(std::u16string(text).c_str(), &s);
  return s;
}

void set_string(IDBI_Control* c, std::u16string_view text) {
  if (!c) return;
  if (ISH_String* s = string_of(text)) {
    c->SetString(s);
    s->Release();
  }
}

kvp::HRESULT refuse(std::uint32_t text, std::uint32_t caption) {
  kvp::usr::message_box(nullptr, odb_string(text, 1000), odb_string(caption), kvp::MB_OK | kvp::MB_ICONEXCLAMATION);
  return kvp::E_FAIL;
}

// A database error from the block in a box, then cleared from the block.
kvp::HRESULT database_error(KvDbRequest* r, std::uint32_t caption) {
  kvp::usr::message_box(nullptr, view(r->message), odb_string(caption), kvp::MB_OK | kvp::MB_ICONSTOP);
  r->status = KVDB_OK;
  r->sqlCode = KVDB_SQL_OK;
  r->message[0] = 0;
  return kvp::E_FAIL;
}

// "User (%s) - " as it stands, then the text of the name control.
kvp::HRESULT caption(std::uint32_t id, IDBI_Control* name, ISH_String** out) {
  if (!out) return kvp::E_INVALIDARG;
  std::u16string text = odb_string(id) + odb_control_text(name);
  if (text.size() > 199) text.resize(199);
  return CreateString(text.c_str(), out);
}

// A user or a group: named by the item's text (none for a new one), its
// first control the name, its caption string followed by that control's text.
class NamedProperties : public OdbPropertyObject {
 public:
  NamedProperties(KvDbRequest* r, std::uint32_t captionId, std::uint32_t labelId, const char16_t* control)
      : OdbPropertyObject(r), captionId_(captionId), labelId_(labelId), control_(control) {}
  kvp::HRESULT GetCaption(ISH_String** out) override {
    return caption(captionId_, controls_.empty() ? nullptr : controls_[0], out);
  }

 protected:
  // The name control after the common first steps; false for a null out or item.
  bool begin(std::int32_t readOnly, const OdbBrowserItem* item, ISH_EnumUnknown** out) {
    if (!out || !item) return false;
    modified_ = 0;
    drop_controls();
    hasName_ = item->data != 0;
    name_ = hasName_ ? std::u16string(view(reinterpret_cast<const char16_t*>(item->data))) : std::u16string();
    IDBI_Control* c = add_control(1, control_, odb_text_descriptor(group(), odb_string(labelId_, 49), readOnly != 0));
    if (hasName_) set_string(c, name_);
    return true;
  }
  static std::u16string group() { return odb_string(kStrProperties, 49); }

 private:
  std::uint32_t captionId_, labelId_;
  const char16_t* control_;
};

class UserProperties final : public NamedProperties {
 public:
  explicit UserProperties(KvDbRequest* r) : NamedProperties(r, kStrUserCaption, kStrUser, u"User") {}
  kvp::HRESULT GetControls(std::int32_t readOnly, const OdbBrowserItem* item, ISH_EnumUnknown** out) override {
    if (!begin(readOnly, item, out)) return kvp::E_INVALIDARG;
    const std::u16string group = NamedProperties::group();
    add_control(1, u"Password", odb_password_descriptor(group, odb_string(kStrNewPassword, 49)));
    add_control(1, u"Confirm", odb_password_descriptor(group, odb_string(kStrConfirmPassword, 49)));
    return hand_out(out);
  }
  kvp::HRESULT Apply(char16_t** name) override {
    if (controls_.size() < 3) return kvp::E_FAIL;
    const std::u16string user = odb_control_text(controls_[0]);
    const std::u16string password = odb_control_text(controls_[1]);
    const std::u16string confirmation = odb_control_text(controls_[2]);
    if (user.empty()) return refuse(kMsgUserNameRequired, kStrUser);
    if (password.empty() || confirmation.empty()) return refuse(kMsgInvalidPassword, kStrUser);
    if (password != confirmation) return refuse(kMsgPasswordsDiffer, kStrUser);
    if (!hasName_)
      odb_create_user(nullptr, request_, user, password);
    else
      odb_change_user_password(nullptr, request_, user, password);
    if (request_->status != KVDB_OK) return database_error(request_, kStrUser);
    modified_ = 0;
    if (name) *name = pool_copy(request_, user);
    return kvp::S_OK;
  }
};

class GroupProperties final : public NamedProperties {
 public:
  explicit GroupProperties(KvDbRequest* r) : NamedProperties(r, kStrGroupCaption, kStrGroup, u"Group") {}
  kvp::HRESULT GetControls(std::int32_t readOnly, const OdbBrowserItem* item, ISH_EnumUnknown** out) override {
    if (!begin(readOnly, item, out)) return kvp::E_INVALIDARG;
    const std::u16string group = NamedProperties::group();
    // Count is the number of names collected, the group's own name included.
    std::vector<std::u16string> users = names_of(request_, u"SelectUsers", nullptr);
    const std::size_t collected = users.size();
    users.erase(std::remove(users.begin(), users.end(), name_), users.end());
    members_ = hasName_ ? names_of(request_, u"SelectMembers", name_.c_str()) : std::vector<std::u16string>();
    IDBI_Control* m =
        add_control(1, u"Members", odb_choices_descriptor(group, odb_string(kStrMembers, 49), collected, users));
    if (!members_.empty()) set_string(m, odb_join(members_));
    return hand_out(out);
  }
  kvp::HRESULT Apply(char16_t** name) override {
    if (controls_.size() < 2) return kvp::E_FAIL;
    const std::u16string group = odb_control_text(controls_[0]);
    const std::u16string members = odb_control_text(controls_[1]);
    if (group.empty()) return refuse(kMsgGroupNameRequired, kStrGroup);
    if (!hasName_) odb_add_group(nullptr, request_, group);
    if (request_->status != KVDB_OK) return database_error(request_, kStrGroup);
    modified_ = 0;
    std::vector<std::u16string> gone = members_;
    std::vector<std::u16string> added;
    for (std::size_t at = 0; !members.empty() && at <= members.size();) {
      std::size_t bar = members.find(u'|', at);
      if (bar == std::u16string::npos) bar = members.size();
      std::u16string user = members.substr(at, bar - at);
      at = bar + 1;
      if (user.empty()) continue;
      auto kept = std::find(gone.begin(), gone.end(), user);
      if (kept != gone.end())
        gone.erase(kept);
      else
        added.push_back(user);
    }
    // Each statement on its own; the first failure stays in the block.
    Failure first;
    for (const std::u16string& user : added) change(true, group, user, &first);
    for (const std::u16string& user : gone) change(false, group, user, &first);
    first.restore(request_);
    members_.clear();
    if (name) *name = pool_copy(request_, group);
    return kvp::S_OK;
  }

 private:
  struct Failure {
    std::int32_t status = KVDB_OK, sqlCode = KVDB_SQL_OK;
    std::u16string message;
    void restore(KvDbRequest* r) const {
      if (status == KVDB_OK) return;
      r->status = status;
      r->sqlCode = sqlCode;
      copy_text(r->message, KVDB_MESSAGE_SIZE, message);
    }
  };
  void change(bool add, const std::u16string& group, const std::u16string& user, Failure* first) {
    shlist* one = shlist_new(request_->storage, request_->pool);
    shlist_insert(one, const_cast<char16_t*>(user.c_str()));
    if (add)
      odb_add_members(nullptr, request_, group, one);
    else
      odb_delete_members(nullptr, request_, group, one);
    shlist_delete(one);
    if (request_->status != KVDB_OK && first->status == KVDB_OK) {
      first->status = request_->status;
      first->sqlCode = request_->sqlCode;
      first->message = view(request_->message);
    }
  }
  std::vector<std::u16string> members_;
};

}  // namespace

OdbPropertyObject* odb_new_user_properties(KvDbRequest* r) { return new (std::nothrow) UserProperties(r); }
OdbPropertyObject* odb_new_group_properties(KvDbRequest* r) { return new (std::nothrow) GroupProperties(r); }

shlist* odb_list_names(KvDbRequest* r, Connection* c, const char16_t* key) {
  if (!c) return fail(r, kMsgNoRecord), nullptr;
  if (c->dbaFlag != u'Y' && c->dbaFlag != u'N') odb_check_dba_support(r, c);
  shlist* names = odb_collect_names(r, key, nullptr);
  shlist* list = nullptr;
  for (void* e = names ? shlist_get_first(names) : nullptr; e; e = shlist_get_next(names)) {
    auto* record = static_cast<OdbNameRecord*>(KvHeap_malloc(sizeof(OdbNameRecord)));
    if (!record) break;
    if (!list) list = shlist_new(r->storage, r->pool);
    record->size = 12;
    record->name = record->same = static_cast<const char16_t*>(e);
    shlist_insert(list, record);
  }
  if (names) shlist_delete(names);  // the names now belong to the records
  return list;
}

void odb_free_name_list(KvDbRequest* r, shlist* list) {
  if (!list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* record = static_cast<OdbNameRecord*>(e);
    kvstg_fee(r->storage, const_cast<char16_t*>(record->name));
    KvHeap_free(record);
  }
  shlist_delete(list);
}

}  // namespace kvodb
