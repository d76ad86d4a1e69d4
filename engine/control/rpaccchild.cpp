// The children of the report control's accessible object: the base class
// over one report object in one band occurrence, and the classes of
// buttons, computed fields, texts and columns by their edit style.
#include <algorithm>
#include <new>

#include "base/memory/kvstg.h"
#include "engine/control/rpaccessible.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpgrid.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/res/resources.h"
#include "platform/user/input.h"

namespace usr = kvp::usr;
using kvp::HRESULT;
using kvp::Variant;

namespace {

// The texts of the actions and shortcuts (the engine's string table).
constexpr std::uint32_t kAltPlus = 375, kPress = 376, kCheck = 377, kUncheck = 378, kOpen = 379, kClose = 380,
                        kSelect = 381;
// Edit options of a column's edit-style word.
constexpr std::uint32_t kDisplayOnly = 1u << 21;
constexpr std::uint32_t kPassword = 1u << 28;
// The drop-down list window's current entry.
constexpr std::uint32_t kListCurrentEntry = 1028;
constexpr std::uint32_t kListSelectEntry = 1031;

std::u16string engine_text(std::uint32_t id) {
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&rpAccMakeChild));
  return std::u16string(kvp::res::find_string(module, id));
}

kvp::BSTR bstr(const std::u16string& s) {
  return kvp::ole::sys_alloc_string_len(s.data(), static_cast<std::uint32_t>(s.size()));
}
HRESULT answer_text(const std::u16string& text, kvp::BSTR* out) {
  if (text.empty()) return kvp::S_FALSE;
  *out = bstr(text);
  return kvp::S_OK;
}
std::u16string shortcut_of(const RPAccMnemonic& m) {
  if (m.shortcut.empty()) return {};
  return engine_text(kAltPlus) + m.shortcut.substr(4);
}

// The accessibility attributes of the kinds that have their own.
struct AccFields {
  RPAttrValue* name = nullptr;
  RPAttrValue* description = nullptr;
  std::int32_t role = 0;
};
AccFields acc_fields(RPObjectDef* d) {
  switch (d ? d->kind : -1) {
    case RP_GOB_COLUMN: {
      auto* c = static_cast<RPColumnDef*>(d);
      return {c->accessibleName, c->accessibleDescription, c->accessibleRole};
    }
    case RP_GOB_COMPUTE: {
      auto* c = static_cast<RPComputeDef*>(d);
      return {c->accessibleName, c->accessibleDescription, c->accessibleRole};
    }
    case RP_GOB_TEXT: {
      auto* t = static_cast<RPTextDef*>(d);
      return {t->accessibleName, t->accessibleDescription, t->accessibleRole};
    }
    case RP_GOB_BUTTON: {
      auto* b = static_cast<RPButtonDef*>(d);
      return {b->accessibleName, b->accessibleDescription, b->accessibleRole};
    }
    default: return {};
  }
}

std::u16string eval_text(RPInstance* r, RPAttrValue* value) {
  if (!value) return {};
  const char16_t* t = rpEvalStringAttr(r, value);
  return t ? std::u16string(t) : std::u16string();
}

std::uint32_t edit_style(const RPObjectDef* d) {
  return d && d->kind == RP_GOB_COLUMN ? static_cast<const RPColumnDef*>(d)->editStyle & RP_EDIT_STYLE_MASK : 0;
}

const RPCodeTable* value_list(RPInstance* r, const RPObjectDef* d) {
  if (!r || !r->dataTable || !d || d->kind != RP_GOB_COLUMN) return nullptr;
  const std::int16_t column = static_cast<const RPColumnDef*>(d)->column;
  return r->dataTable->IsValidColumn(column) ? r->dataTable->columns[column].codeTable : nullptr;
}

// The item's data text of a row (0-based), unformatted.
std::u16string item_text(RPInstance* r, std::int32_t row, std::int16_t column) {
  if (!r || !r->report) return {};
  char16_t buffer[512] = {};
  char16_t* target = buffer;
  std::int32_t length = 0;
  if (r->report->GetItemValue(row + 1, column, &target, RP_BUFFER_PRIMARY, 0, 512, &length, 0) < 0) return {};
  buffer[511] = u'\0';
  return buffer;
}

// The graphic object of a definition (the button action takes it).
RPGob* gob_of(RPRowpane* report, RPObjectDef* d) {
  if (!report || !d || !d->band) return nullptr;
  RPBand* band = report->FindBand(d->band);
  for (RPGob* g = band ? band->first : nullptr; g; g = g->next)
    if (g->definition == d) return g;
  return nullptr;
}

// The data table's current row and column made the child's for an action.
class CurrentItem {
 public:
  CurrentItem(RPInstance* r, std::int32_t row, RPObjectDef* column) : t_(r ? r->dataTable : nullptr) {
    if (!t_) return;
    row_ = t_->currentRow;
    column_ = t_->currentColumn;
    t_->currentRow = row;
    for (std::int16_t i = 0; t_->tabOrder && i < t_->tabObjectCount; ++i)
      if (t_->tabOrder[i] && t_->tabOrder[i]->definition == column) t_->currentColumn = i;
  }
  ~CurrentItem() {
    if (!t_) return;
    t_->currentRow = row_;
    t_->currentColumn = column_;
  }

 private:
  RPDataTable* t_;
  std::int32_t row_ = -1;
  std::int16_t column_ = -1;
};

}  // namespace

// ---------------------------------------------------------------- base

template <typename F>
auto RPChildAccessible::ForRow(F&& f) -> decltype(f()) {
  const std::int32_t kept = instance->evaluationRow;
  instance->evaluationRow = row;
  struct Restore {
    RPInstance* r;
    std::int32_t row;
    ~Restore() { r->evaluationRow = row; }
  } restore{instance, kept};
  return f();
}

RPChildAccessible::RPChildAccessible(RPRowpaneAccessible* parent, std::int32_t id, RPObjectDef* object,
                                     std::int32_t row, RPAccArea area)
    : id(id), object(object), row(row), area(area), window(parent->Window()), instance(parent->Instance()),
      parent(parent) {
  usr::notify_win_event(kvp::EVENT_OBJECT_CREATE, window, kvp::OBJID_CLIENT, id);
}

HRESULT RPChildAccessible::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IDispatch || iid == kvp::IID_IAccessible ||
      iid == IID_IKV_RP_ChildAccessible) {
    *out = static_cast<kvp::IAccessible*>(this);
    AddRef();
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}
std::uint32_t RPChildAccessible::AddRef() { return refs_.add(); }
std::uint32_t RPChildAccessible::Release() {
  const std::uint32_t left = refs_.release();
  if (!left) {
    usr::notify_win_event(kvp::EVENT_OBJECT_DESTROY, window, kvp::OBJID_CLIENT, id);
    delete this;
  }
  return left;
}
HRESULT RPChildAccessible::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  return kvp::E_NOTIMPL;
}
HRESULT RPChildAccessible::GetTypeInfo(std::uint32_t, kvp::LCID, kvp::ITypeInfo** out) {
  if (out) *out = nullptr;
  return kvp::E_NOTIMPL;
}
HRESULT RPChildAccessible::GetIDsOfNames(kvp::REFIID, char16_t**, std::uint32_t, kvp::LCID, kvp::DISPID*) {
  return kvp::E_NOTIMPL;
}
HRESULT RPChildAccessible::Invoke(kvp::DISPID, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS*, Variant*,
                                  kvp::EXCEPINFO*, std::uint32_t*) {
  return kvp::E_NOTIMPL;
}

HRESULT RPChildAccessible::Self(const Variant& child) const {
  if (!instance) return kvp::E_FAIL;
  return child.vt == kvp::VT_I4 && child.lVal == kvp::CHILDID_SELF ? kvp::S_OK : kvp::E_INVALIDARG;
}

HRESULT RPChildAccessible::SelfOrEntry(const Variant& child, std::int32_t* entry) {
  *entry = 0;
  if (!instance) return kvp::E_FAIL;
  if (child.vt != kvp::VT_I4) return kvp::E_INVALIDARG;
  if (child.lVal == kvp::CHILDID_SELF) return kvp::S_OK;
  if (child.lVal < 1 || child.lVal > EntryCount()) return kvp::E_INVALIDARG;
  *entry = child.lVal;
  return kvp::S_OK;
}

HRESULT RPChildAccessible::get_accParent(kvp::IDispatch** out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = nullptr;
  if (!instance || !parent) return kvp::E_FAIL;
  parent->AddRef();
  *out = parent;
  return kvp::S_OK;
}
HRESULT RPChildAccessible::get_accChildCount(std::int32_t* count) {
  if (!count) return kvp::E_INVALIDARG;
  *count = 0;
  return instance ? kvp::S_OK : kvp::E_FAIL;
}
HRESULT RPChildAccessible::get_accChild(Variant, kvp::IDispatch** out) {
  if (out) *out = nullptr;
  return instance ? kvp::S_FALSE : kvp::E_FAIL;
}
HRESULT RPChildAccessible::get_accName(Variant child, kvp::BSTR* name) {
  if (!name) return kvp::E_INVALIDARG;
  *name = nullptr;
  if (HRESULT hr = Self(child); hr == kvp::E_FAIL) return hr;
  if (Self(child) != kvp::S_OK) return kvp::S_FALSE;
  return answer_text(object && object->name ? object->name : u"", name);
}

#define RP_ACC_NOTHING(method, Type)                     \
  HRESULT RPChildAccessible::method(Variant, Type* out) { \
    if (out) *out = Type{};                              \
    return instance ? kvp::S_FALSE : kvp::E_FAIL;        \
  }
RP_ACC_NOTHING(get_accValue, kvp::BSTR)
RP_ACC_NOTHING(get_accDescription, kvp::BSTR)
RP_ACC_NOTHING(get_accHelp, kvp::BSTR)
RP_ACC_NOTHING(get_accKeyboardShortcut, kvp::BSTR)
RP_ACC_NOTHING(get_accDefaultAction, kvp::BSTR)
#undef RP_ACC_NOTHING

HRESULT RPChildAccessible::get_accHelpTopic(kvp::BSTR* helpFile, Variant, std::int32_t* topic) {
  if (helpFile) *helpFile = nullptr;
  if (topic) *topic = 0;
  return instance ? kvp::S_FALSE : kvp::E_FAIL;
}
HRESULT RPChildAccessible::get_accSelection(Variant* children) {
  if (children) *children = Variant{};
  return instance ? kvp::S_FALSE : kvp::E_FAIL;
}
HRESULT RPChildAccessible::accSelect(std::int32_t, Variant) { return instance ? kvp::S_FALSE : kvp::E_FAIL; }

HRESULT RPChildAccessible::get_accRole(Variant child, Variant* role) {
  if (!role) return kvp::E_INVALIDARG;
  *role = Variant{};
  if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
  std::int32_t value = 0;
  switch (object->kind) {
    case RP_GOB_BITMAP:
    case RP_GOB_GRAPH: value = kvp::ROLE_SYSTEM_GRAPHIC; break;
    case RP_GOB_COLUMN:
      switch (edit_style(object)) {
        case RP_EDIT_DDLB: value = kvp::ROLE_SYSTEM_COMBOBOX; break;
        case RP_EDIT_CHECKBOX: value = kvp::ROLE_SYSTEM_CHECKBUTTON; break;
        case RP_EDIT_RADIOBUTTONS: value = kvp::ROLE_SYSTEM_RADIOBUTTON; break;
        case RP_EDIT_DDRP: value = kvp::ROLE_SYSTEM_DROPLIST; break;
        default: value = kvp::ROLE_SYSTEM_TEXT; break;
      }
      break;
    case RP_GOB_COMPUTE: value = kvp::ROLE_SYSTEM_TEXT; break;
    case RP_GOB_TEXT: value = kvp::ROLE_SYSTEM_STATICTEXT; break;
    case RP_GOB_TABLEBLOB:
    case RP_GOB_REPORT:
    case RP_GOB_OLE: value = kvp::ROLE_SYSTEM_WINDOW; break;
    case RP_GOB_BUTTON: value = kvp::ROLE_SYSTEM_PUSHBUTTON; break;
    case RP_GOB_GROUPBOX: value = kvp::ROLE_SYSTEM_GROUPING; break;
    default: return kvp::S_FALSE;
  }
  *role = kvp::child_id(value);
  return kvp::S_OK;
}

std::int32_t RPChildAccessible::BaseState() {
  const bool visible = ForRow([&] { return !object->visible || rpEvalBoolAttr(instance, object->visible) != 0; });
  if (!visible) return kvp::STATE_SYSTEM_INVISIBLE;
  std::int32_t state = 0;
  const RPDataTable* t = instance->dataTable;
  const bool shownRow = area != RPAccArea::Detail || !t || (row >= t->firstPageRow && row <= t->lastPageRow);
  if (!shownRow || IsOffscreen() == 1) state = kvp::STATE_SYSTEM_INVISIBLE | kvp::STATE_SYSTEM_OFFSCREEN;
  if (object->flags & RP_GOB_RESIZEABLE) state |= kvp::STATE_SYSTEM_SIZEABLE;
  return state;
}

HRESULT RPChildAccessible::get_accState(Variant child, Variant* state) {
  if (!state) return kvp::E_INVALIDARG;
  *state = Variant{};
  if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
  *state = kvp::child_id(BaseState());
  return kvp::S_OK;
}

HRESULT RPChildAccessible::get_accFocus(Variant* child) {
  if (!child) return kvp::E_INVALIDARG;
  *child = Variant{};
  return instance ? kvp::S_OK : kvp::E_FAIL;
}

bool RPChildAccessible::ClientRect(kvp::gdi::Rect* out) {
  if (!instance || !object) return false;
  RPInstance* r = instance;
  return ForRow([&] {
    const RPGobGeometry g = rpGobGeometry(object);
    std::int32_t base = 0;
    const RPRowSlot* slot = rpRowSlotAt(r, row);
    const RPGroupBreak* brk = rpRowGroupBreak(slot);
    switch (area) {
      case RPAccArea::Detail: base = slot ? slot->top : 0; break;
      case RPAccArea::GroupHeader:
        if (brk) {
          base = brk->headerPosition;
          // The outer levels' headers come first.
          std::int32_t level = 0;
          for (RPGroupLevel* l = brk->starting; l && l->definition && l->definition->headerBand != object->band;
               l = l->next, ++level)
            base += brk->headerHeights ? brk->headerHeights[level] : 0;
        }
        break;
      case RPAccArea::GroupTrailer: base = brk ? brk->afterRowY : 0; break;
      case RPAccArea::Summary: {
        const std::int32_t rows = rpPrimaryRowCount(r);
        const RPRowSlot* last = rows > 0 ? rpRowSlotAt(r, rows - 1) : nullptr;
        base = last ? last->top + last->height : 0;
        break;
      }
      default: break;
    }
    const RPBandDef* band = area == RPAccArea::Header || area == RPAccArea::Footer ? object->band : r->detail;
    const std::int32_t left = rpToClientX(r, rpAttrPixels(r, g.x), 0);
    const std::int32_t top = rpToClientY(r, base + rpAttrPixels(r, g.y), band);
    *out = {left, top, left + rpAttrPixels(r, g.width), top + rpAttrPixels(r, g.height)};
    return true;
  });
}

namespace {
bool screen_rect(kvp::HWND window, kvp::gdi::Rect* r) {
  kvp::gdi::Point corners[2] = {{r->left, r->top}, {r->right, r->bottom}};
  if (!usr::client_to_screen(window, &corners[0]) || !usr::client_to_screen(window, &corners[1])) return false;
  *r = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return true;
}
bool meets(const kvp::gdi::Rect& a, const kvp::gdi::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
}  // namespace

HRESULT RPChildAccessible::accLocation(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                       std::int32_t* height, Variant child) {
  if (!left || !top || !width || !height) return kvp::E_INVALIDARG;
  if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
  kvp::gdi::Rect r{};
  if (!ClientRect(&r) || !screen_rect(window, &r)) return kvp::S_FALSE;
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return kvp::S_OK;
}

HRESULT RPChildAccessible::accNavigate(std::int32_t direction, Variant start, Variant* end) {
  if (!end) return kvp::E_INVALIDARG;
  *end = Variant{};
  if (!instance || !parent) return kvp::E_FAIL;
  if (start.vt == kvp::VT_I4 && start.lVal != kvp::CHILDID_SELF) return kvp::S_FALSE;
  return parent->Navigate(direction, id, end);
}

HRESULT RPChildAccessible::accHitTest(std::int32_t x, std::int32_t y, Variant* child) {
  if (!child) return kvp::E_INVALIDARG;
  *child = Variant{};
  if (!instance) return kvp::E_FAIL;
  if (HitTest(x, y) != 0) return kvp::S_FALSE;
  *child = kvp::child_id(kvp::CHILDID_SELF);
  return kvp::S_OK;
}

HRESULT RPChildAccessible::accDoDefaultAction(Variant) {
  return instance ? kvp::DISP_E_MEMBERNOTFOUND : kvp::E_FAIL;
}
HRESULT RPChildAccessible::put_accName(Variant, kvp::BSTR) {
  return instance ? kvp::DISP_E_MEMBERNOTFOUND : kvp::E_FAIL;
}
HRESULT RPChildAccessible::put_accValue(Variant, kvp::BSTR) {
  return instance ? kvp::DISP_E_MEMBERNOTFOUND : kvp::E_FAIL;
}

std::int32_t RPChildAccessible::IntersectsRect(const kvp::gdi::Rect& screen) {
  kvp::gdi::Rect r{};
  if (!ClientRect(&r) || !screen_rect(window, &r)) return 1;
  return meets(r, screen) ? 0 : 1;
}

std::int32_t RPChildAccessible::MatchesRowCol(std::int32_t row0, std::int32_t column) const {
  if (!object || object->kind != RP_GOB_COLUMN || row0 != row) return 1;
  return static_cast<const RPColumnDef*>(object)->column == column ? 0 : 1;
}

std::int32_t RPChildAccessible::HitTest(std::int32_t x, std::int32_t y) {
  kvp::gdi::Rect r{};
  if (!ClientRect(&r) || !screen_rect(window, &r)) return 1;
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 0 : 1;
}

std::int32_t RPChildAccessible::IsOffscreen() {
  kvp::gdi::Rect r{}, w{};
  if (!ClientRect(&r) || !screen_rect(window, &r) || !usr::get_window_rect(window, &w)) return 1;
  RPInstance* inst = instance;
  if (area != RPAccArea::Header && inst->header) w.top += rpUnitsToPixelsY(inst, inst->header->height);
  if (area != RPAccArea::Footer && inst->footer) w.bottom -= rpUnitsToPixelsY(inst, inst->footer->height);
  return meets(r, w) ? 0 : 1;
}

// ---------------------------------------------------------------- buttons, computed fields, texts

namespace {

class RPButtonAccessible final : public RPChildAccessible {
 public:
  using RPChildAccessible::RPChildAccessible;
  HRESULT get_accName(Variant child, kvp::BSTR* name) override {
    if (!name) return kvp::E_INVALIDARG;
    *name = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    const std::u16string own = ForRow([&] { return eval_text(instance, acc_fields(object).name); });
    if (!own.empty()) return answer_text(own, name);
    const std::u16string text = rpAccMnemonic(Text().c_str()).name;
    return answer_text(text.empty() && object->name ? std::u16string(object->name) : text, name);
  }
  HRESULT get_accDescription(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return answer_text(ForRow([&] { return eval_text(instance, acc_fields(object).description); }), out);
  }
  HRESULT get_accRole(Variant child, Variant* role) override {
    if (!role) return kvp::E_INVALIDARG;
    *role = Variant{};
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    const std::int32_t own = acc_fields(object).role;
    *role = kvp::child_id(own ? own : kvp::ROLE_SYSTEM_PUSHBUTTON);
    return kvp::S_OK;
  }
  HRESULT get_accKeyboardShortcut(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return answer_text(shortcut_of(rpAccMnemonic(Text().c_str())), out);
  }
  HRESULT get_accSelection(Variant* children) override {
    if (children) *children = Variant{};
    return instance ? kvp::S_FALSE : kvp::E_FAIL;
  }
  HRESULT get_accDefaultAction(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return answer_text(engine_text(kPress), out);
  }
  HRESULT accDoDefaultAction(Variant child) override {
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    if (auto* control = static_cast<IRPRowpaneCtrl*>(instance->control))
      control->DoButtonAction(gob_of(instance->report, object));
    return kvp::S_OK;
  }

 private:
  std::u16string Text() {
    return ForRow([&] { return eval_text(instance, static_cast<RPButtonDef*>(object)->text); });
  }
};

// Computed fields and texts: a name attribute, a value and the static-text role.
class RPValueAccessible : public RPChildAccessible {
 public:
  using RPChildAccessible::RPChildAccessible;
  HRESULT get_accName(Variant child, kvp::BSTR* name) override {
    if (!name) return kvp::E_INVALIDARG;
    *name = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return RPChildAccessible::get_accName(child, name);
    const std::u16string own = ForRow([&] { return eval_text(instance, acc_fields(object).name); });
    return own.empty() ? RPChildAccessible::get_accName(child, name) : answer_text(own, name);
  }
  HRESULT get_accDescription(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return answer_text(ForRow([&] { return eval_text(instance, acc_fields(object).description); }), out);
  }
  HRESULT get_accRole(Variant child, Variant* role) override {
    if (!role) return kvp::E_INVALIDARG;
    *role = Variant{};
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    const std::int32_t own = acc_fields(object).role;
    *role = kvp::child_id(own ? own : kvp::ROLE_SYSTEM_STATICTEXT);
    return kvp::S_OK;
  }
};

class RPComputeAccessible final : public RPValueAccessible {
 public:
  using RPValueAccessible::RPValueAccessible;
  HRESULT get_accValue(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    const std::u16string text = ForRow([&] {
      char16_t* t = rpExprValueText(instance, static_cast<RPComputeDef*>(object)->expression);
      std::u16string s = t ? std::u16string(t) : std::u16string();
      if (t) kvstg_fee(instance->storage, t);
      return s;
    });
    return answer_text(text, out);
  }
  HRESULT get_accSelection(Variant* children) override {
    if (children) *children = Variant{};
    return instance ? kvp::S_FALSE : kvp::E_FAIL;
  }
};

class RPTextAccessible final : public RPValueAccessible {
 public:
  using RPValueAccessible::RPValueAccessible;
  HRESULT get_accValue(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    const std::u16string text = ForRow([&] { return eval_text(instance, static_cast<RPTextDef*>(object)->text); });
    return answer_text(rpAccMnemonic(text.c_str()).name, out);
  }
  HRESULT get_accSelection(Variant* children) override {
    if (children) *children = Variant{};
    return instance ? kvp::S_OK : kvp::E_FAIL;
  }
};

// ---------------------------------------------------------------- columns

class RPColumnAccessible : public RPChildAccessible {
 public:
  using RPChildAccessible::RPChildAccessible;
  RPColumnDef* Column() const { return static_cast<RPColumnDef*>(object); }
  // A column out of the tab order (tab sequence 0 in the definition)
  // keeps it as RP_COLUMN_NO_TAB.
  std::int32_t TabOrder() const override {
    const std::int16_t t = Column()->tabSequence;
    return t == RP_COLUMN_NO_TAB ? 0 : t;
  }

  HRESULT get_accName(Variant child, kvp::BSTR* name) override {
    if (!name) return kvp::E_INVALIDARG;
    *name = nullptr;
    std::int32_t entry = 0;
    if (HRESULT hr = SelfOrEntry(child, &entry); hr != kvp::S_OK) return hr;
    if (entry) return EntryName(entry, name);
    const std::u16string own = ForRow([&] { return eval_text(instance, Column()->accessibleName); });
    if (!own.empty()) return answer_text(own, name);
    return OwnName(name);
  }
  HRESULT get_accDescription(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (!instance) return kvp::E_FAIL;
    if (Self(child) != kvp::S_OK) return kvp::S_FALSE;
    return answer_text(ForRow([&] { return eval_text(instance, Column()->accessibleDescription); }), out);
  }
  HRESULT get_accRole(Variant child, Variant* role) override {
    if (!role) return kvp::E_INVALIDARG;
    *role = Variant{};
    std::int32_t entry = 0;
    if (HRESULT hr = SelfOrEntry(child, &entry); hr != kvp::S_OK) return hr;
    if (entry) {
      *role = kvp::child_id(kvp::ROLE_SYSTEM_LISTITEM);
      return kvp::S_OK;
    }
    if (const std::int32_t own = Column()->accessibleRole) {
      *role = kvp::child_id(own);
      return kvp::S_OK;
    }
    return RPChildAccessible::get_accRole(child, role);
  }
  HRESULT get_accState(Variant child, Variant* state) override {
    if (!state) return kvp::E_INVALIDARG;
    *state = Variant{};
    std::int32_t entry = 0;
    if (HRESULT hr = SelfOrEntry(child, &entry); hr != kvp::S_OK) return hr;
    if (entry) {
      *state = kvp::child_id(EntryState(entry));
      return kvp::S_OK;
    }
    *state = kvp::child_id(ColumnState());
    return kvp::S_OK;
  }
  HRESULT get_accKeyboardShortcut(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return Shortcut(out);
  }
  HRESULT get_accFocus(Variant* child) override {
    if (!child) return kvp::E_INVALIDARG;
    *child = Variant{};
    if (!instance) return kvp::E_FAIL;
    if (IsCurrent()) *child = kvp::child_id(kvp::CHILDID_SELF);
    return kvp::S_OK;
  }

 protected:
  virtual HRESULT OwnName(kvp::BSTR* name) { return RPChildAccessible::get_accName(kvp::child_id(0), name); }
  virtual HRESULT EntryName(std::int32_t, kvp::BSTR*) { return kvp::S_FALSE; }
  virtual std::int32_t EntryState(std::int32_t) { return 0; }
  virtual HRESULT Shortcut(kvp::BSTR* out) {
    if (!Column()->accelerator) return kvp::S_FALSE;
    return answer_text(engine_text(kAltPlus) + std::u16string(1, Column()->accelerator), out);
  }
  virtual std::int32_t ColumnState() {
    std::int32_t state = BaseState();
    RPColumnDef* c = Column();
    bool readOnly = false;
    if (c->protect) readOnly = ForRow([&] { return rpEvalLongAttr(instance, c->protect) != 0; });
    else readOnly = c->tabSequence == RP_COLUMN_NO_TAB || (c->editStyle & kDisplayOnly);
    if (readOnly) state |= kvp::STATE_SYSTEM_READONLY;
    if (edit_style(c) == RP_EDIT_EDIT && (c->editStyle & kPassword))
      state |= kvp::STATE_SYSTEM_PROTECTED | kvp::STATE_SYSTEM_READONLY;
    return state;
  }
  bool IsCurrent() {
    RPRowpane* report = instance->report;
    if (!report) return false;
    const std::int32_t currentRow = report->GetCurrentRow();
    return currentRow >= 1 && MatchesRowCol(currentRow - 1, report->GetCurrentColumn()) == 0;
  }
  std::u16string ItemText() { return item_text(instance, row, Column()->column); }
  // Runs an action with the child's row and column current.
  template <typename F>
  auto AsCurrent(F&& f) -> decltype(f()) {
    CurrentItem current(instance, row, object);
    return f();
  }
};

class RPColumnEditAccessible final : public RPColumnAccessible {
 public:
  using RPColumnAccessible::RPColumnAccessible;
  HRESULT get_accValue(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return rpAccFormatItem(instance, row, Column()->column, out);
  }
};

class RPColumnCheckBoxAccessible final : public RPColumnAccessible {
 public:
  using RPColumnAccessible::RPColumnAccessible;
  HRESULT get_accDefaultAction(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return answer_text(engine_text(Checked() ? kUncheck : kCheck), out);
  }
  HRESULT accDoDefaultAction(Variant child) override {
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    AsCurrent([&] { return instance->report->CheckBoxClick(-1, -1); });
    usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, window, kvp::OBJID_CLIENT, id);
    return kvp::S_OK;
  }

 protected:
  HRESULT OwnName(kvp::BSTR* name) override {
    const std::u16string text = rpAccMnemonic(Record() ? Record()->text : nullptr).name;
    if (!text.empty()) return answer_text(text, name);
    const RPDataTable* t = instance->dataTable;
    const std::int16_t c = Column()->column;
    return answer_text(t && t->IsValidColumn(c) && t->columns[c].name ? t->columns[c].name : u"", name);
  }
  HRESULT Shortcut(kvp::BSTR* out) override {
    return answer_text(shortcut_of(rpAccMnemonic(Record() ? Record()->text : nullptr)), out);
  }
  std::int32_t ColumnState() override {
    return RPColumnAccessible::ColumnState() | (Checked() ? kvp::STATE_SYSTEM_CHECKED : 0);
  }

 private:
  RPCheckboxRecord* Record() const { return static_cast<RPCheckboxRecord*>(Column()->styleRecord); }
  bool Checked() {
    const RPCheckboxRecord* r = Record();
    return r && r->on && ItemText() == r->on;
  }
};

class RPColumnRadioButtonAccessible final : public RPColumnAccessible {
 public:
  RPColumnRadioButtonAccessible(RPRowpaneAccessible* parent, std::int32_t id, RPObjectDef* object, std::int32_t row,
                                RPAccArea area, std::int32_t index)
      : RPColumnAccessible(parent, id, object, row, area), index_(index) {}

  HRESULT get_accFocus(Variant* child) override {
    if (HRESULT hr = RPColumnAccessible::get_accFocus(child); hr != kvp::S_OK) return hr;
    if (!Checked()) *child = Variant{};
    return kvp::S_OK;
  }
  HRESULT get_accDefaultAction(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    return answer_text(engine_text(kCheck), out);
  }
  HRESULT accLocation(std::int32_t* left, std::int32_t* top, std::int32_t* width, std::int32_t* height,
                      Variant child) override {
    if (!left || !top || !width || !height) return kvp::E_INVALIDARG;
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    kvp::gdi::Rect column{};
    if (!RPChildAccessible::ClientRect(&column)) return kvp::S_FALSE;
    kvp::gdi::Rect cell = rpAccRadioCell(column, Entries(), Column()->limit, index_);
    kvp::gdi::Point corner{cell.left, cell.top};
    usr::client_to_screen(window, &corner);
    *left = corner.x;
    *top = corner.y;
    *width = cell.right - cell.left;
    *height = cell.bottom - cell.top;
    return kvp::S_OK;
  }
  HRESULT accDoDefaultAction(Variant child) override {
    if (HRESULT hr = Self(child); hr != kvp::S_OK) return hr;
    AsCurrent([&] { return instance->report->RadioButtonClick(-3, index_); });
    usr::notify_win_event(kvp::EVENT_OBJECT_STATECHANGE, window, kvp::OBJID_CLIENT, id);
    return kvp::S_OK;
  }

 protected:
  HRESULT OwnName(kvp::BSTR* name) override {
    const std::u16string text = rpAccMnemonic(Entry() ? Entry()->display : nullptr).name;
    return text.empty() ? RPColumnAccessible::OwnName(name) : answer_text(text, name);
  }
  HRESULT Shortcut(kvp::BSTR* out) override {
    return answer_text(shortcut_of(rpAccMnemonic(Entry() ? Entry()->display : nullptr)), out);
  }
  std::int32_t ColumnState() override {
    return RPColumnAccessible::ColumnState() | (Checked() ? kvp::STATE_SYSTEM_CHECKED : 0);
  }

 private:
  const RPCodeTableEntry* Entry() const {
    const RPCodeTable* list = value_list(instance, object);
    return list && index_ < list->count ? &list->entries[index_] : nullptr;
  }
  std::int32_t Entries() const {
    const RPCodeTable* list = value_list(instance, object);
    return list ? list->count : 0;
  }
  bool Checked() {
    const RPCodeTableEntry* e = Entry();
    if (!e) return false;
    const char16_t* data = e->data ? e->data : e->display;
    return data && ItemText() == data;
  }
  std::int32_t index_;
};

// The drop-down list and drop-down report columns: the self and its entries.
class RPColumnListAccessible : public RPColumnAccessible {
 public:
  using RPColumnAccessible::RPColumnAccessible;
  HRESULT get_accChildCount(std::int32_t* count) override {
    if (!count) return kvp::E_INVALIDARG;
    *count = 0;
    if (!instance) return kvp::E_FAIL;
    *count = EntryCount();
    return *count ? kvp::S_OK : kvp::S_FALSE;
  }
  HRESULT get_accKeyboardShortcut(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    std::int32_t entry = 0;
    if (HRESULT hr = SelfOrEntry(child, &entry); hr != kvp::S_OK) return hr;
    return entry ? kvp::S_FALSE : Shortcut(out);
  }
  HRESULT get_accDefaultAction(Variant child, kvp::BSTR* out) override {
    if (!out) return kvp::E_INVALIDARG;
    *out = nullptr;
    std::int32_t entry = 0;
    if (HRESULT hr = SelfOrEntry(child, &entry); hr != kvp::S_OK) return hr;
    if (entry) return answer_text(engine_text(kSelect), out);
    kvp::HWND list = ListWindow();
    return answer_text(engine_text(list && usr::is_window_visible(list) ? kClose : kOpen), out);
  }

 protected:
  // The list window of the column's in-place editor; none while it has none.
  virtual kvp::HWND ListWindow() { return nullptr; }
  std::int32_t EntryState(std::int32_t entry) override {
    kvp::HWND list = ListWindow();
    if (!list) return 0;
    const bool current = usr::send_message(list, kListCurrentEntry, 0, 0) == entry - 1;
    const bool shown = usr::is_window_visible(list);
    if (current && shown) return kvp::STATE_SYSTEM_SELECTED;
    if (!current && !shown) return kvp::STATE_SYSTEM_INVISIBLE;
    return 0;
  }
};

class RPColumnComboBoxAccessible final : public RPColumnListAccessible {
 public:
  using RPColumnListAccessible::RPColumnListAccessible;
  // The list of the column's in-place editor, read again at every use.
  kvp::HWND ListWindow() override {
    RPRowpane* report = instance->report;
    auto* editors = report ? dynamic_cast<RPEditStyleService*>(report->Service(RPServiceSlot::EditStyle2)) : nullptr;
    const std::int16_t slot = Column()->editorSlot;
    if (!editors || slot < 0 || static_cast<std::size_t>(slot) >= editors->entries.size()) return nullptr;
    kvp::HWND list = editors->entries[static_cast<std::size_t>(slot)].dropDown;
    return list && usr::is_window(list) ? list : nullptr;
  }

  HRESULT accDoDefaultAction(Variant child) override {
    std::int32_t entry = 0;
    if (HRESULT hr = SelfOrEntry(child, &entry); hr != kvp::S_OK) return hr;
    if (entry) {
      kvp::HWND list = ListWindow();
      if (!list || !usr::is_window_visible(list)) return kvp::S_FALSE;
      usr::send_message(list, kListSelectEntry, static_cast<kvp::WPARAM>(entry - 1), 0);
      return kvp::S_OK;
    }
    kvp::gdi::Rect item{};
    if (!rpGetItemRect(instance, &item, row, object, 0)) return kvp::S_FALSE;
    AsCurrent([&] {
      usr::send_message(window, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, kvp::make_lparam(item.left, item.top));
      return instance->report->DropDownButtonHitTest(item.left, item.top);
    });
    return kvp::S_OK;
  }

 protected:
  std::int32_t EntryCount() override {
    const RPCodeTable* list = value_list(instance, object);
    return list ? list->count : 0;
  }
  HRESULT EntryName(std::int32_t entry, kvp::BSTR* name) override {
    const RPCodeTable* list = value_list(instance, object);
    if (!list || entry > list->count || !list->entries[entry - 1].display) return kvp::S_FALSE;
    return answer_text(list->entries[entry - 1].display, name);
  }
};

class RPColumnDDRPAccessible final : public RPColumnListAccessible {
 public:
  using RPColumnListAccessible::RPColumnListAccessible;
  HRESULT accDoDefaultAction(Variant child) override {
    std::int32_t entry = 0;
    if (HRESULT hr = SelfOrEntry(child, &entry); hr != kvp::S_OK) return hr;
    return kvp::S_FALSE;
  }
  // The drop-down report is made by the column's in-place editor when it
  // opens; until then it has no rows to offer.
};

}  // namespace

// ---------------------------------------------------------------- factory and formatting

std::int32_t rpAccChildCountOf(RPInstance* instance, RPObjectDef* d) {
  if (!d) return 0;
  switch (d->kind) {
    case RP_GOB_BITMAP:
    case RP_GOB_TABLEBLOB:
    case RP_GOB_GRAPH:
    case RP_GOB_CROSSTAB:
    case RP_GOB_REPORT:
    case RP_GOB_OLE:
    case RP_GOB_GROUPBOX:
    case RP_GOB_COMPUTE:
    case RP_GOB_TEXT:
    case RP_GOB_BUTTON: return 1;
    case RP_GOB_COLUMN:
      switch (edit_style(d)) {
        case RP_EDIT_RADIOBUTTONS: {
          const RPCodeTable* list = value_list(instance, d);
          return list ? list->count : 0;
        }
        case RP_EDIT_DDLB:
        case RP_EDIT_CHECKBOX:
        case RP_EDIT_DDRP:
        case RP_EDIT_EDIT:
        case RP_EDIT_EDITMASK:
        case RP_EDIT_RICHEDIT:
        case RP_EDIT_INKEDIT:
        case 0: return 1;
        default: return 0;
      }
    default: return 0;
  }
}

RPChildAccessible* rpAccMakeChild(RPRowpaneAccessible* parent, std::int32_t id, RPObjectDef* d, std::int32_t row,
                                  RPAccArea area, std::int32_t index) {
  switch (d->kind) {
    case RP_GOB_BUTTON: return new (std::nothrow) RPButtonAccessible(parent, id, d, row, area);
    case RP_GOB_COMPUTE: return new (std::nothrow) RPComputeAccessible(parent, id, d, row, area);
    case RP_GOB_TEXT: return new (std::nothrow) RPTextAccessible(parent, id, d, row, area);
    case RP_GOB_COLUMN:
      switch (edit_style(d)) {
        case RP_EDIT_DDLB: return new (std::nothrow) RPColumnComboBoxAccessible(parent, id, d, row, area);
        case RP_EDIT_CHECKBOX: return new (std::nothrow) RPColumnCheckBoxAccessible(parent, id, d, row, area);
        case RP_EDIT_RADIOBUTTONS:
          return new (std::nothrow) RPColumnRadioButtonAccessible(parent, id, d, row, area, index);
        case RP_EDIT_DDRP: return new (std::nothrow) RPColumnDDRPAccessible(parent, id, d, row, area);
        default: return new (std::nothrow) RPColumnEditAccessible(parent, id, d, row, area);
      }
    default: return new (std::nothrow) RPChildAccessible(parent, id, d, row, area);
  }
}

kvp::HRESULT rpAccFormatItem(RPInstance* r, std::int32_t row, std::int32_t column, kvp::BSTR* out) {
  *out = nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || row < 0 || row >= rpPrimaryRowCount(r) || !t->IsValidColumn(column)) return kvp::S_FALSE;
  RPObjectDef* object = t->columns[column].object;
  const std::int32_t kept = r->evaluationRow;
  r->evaluationRow = row;
  std::u16string text;
  if (object) {
    std::int32_t result = 0;
    if (char16_t* formatted = rpExprFormatValue(r, object, &result)) {
      text = formatted;
      kvstg_fee(r->storage, formatted);
    }
  } else {
    text = item_text(r, row, static_cast<std::int16_t>(column));
  }
  r->evaluationRow = kept;
  return answer_text(text, out);
}
