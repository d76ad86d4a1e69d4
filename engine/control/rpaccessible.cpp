// The accessible object of the report control window: its children built
// band by band and row by row, the requests forwarded to them, navigation
// among the column children, and the WinEvents of the tree.
#include "engine/control/rpaccessible.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "base/contracts/session.h"
#include "base/contracts/values.h"
#include "base/paths/pathhelp.h"
#include "base/render/ctldata.h"
#include "base/seams/seams.h"
#include "engine/buildvariant.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpaccevents.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/user/input.h"

namespace usr = kvp::usr;
using kvp::HRESULT;
using kvp::Variant;

namespace {

constexpr char16_t kRecordProperty[] = u"CTLDATA";
// Tested against the status in a row's header when the children are built. A set bit leaves out
// the detail band of that row, while group headers and trailers falling on the same row are still
// added.
constexpr std::uint16_t kRowHidden = 0x20;
constexpr std::uint32_t kEventContentScrolled = 0x8015;  // a detail row with this status mark shows no objects

// Fields of the control's script object.
constexpr std::int32_t kFieldAccessibleName = 3;
constexpr std::int32_t kFieldAccessibleDescription = 4;
constexpr std::int32_t kFieldTitle = 16;

// Events name the client object plus a child id, so the id must be one that Lookup accepts:
// CHILDID_SELF for the control, otherwise a child's position in the list counted from 1.
void raise(std::uint32_t event, kvp::HWND window, std::int32_t id) {
  usr::notify_win_event(event, window, kvp::OBJID_CLIENT, id);
}

// The text is copied into a new system string that belongs to whoever receives it; the getters
// pass it straight on to their caller, who frees it.
kvp::BSTR bstr(const std::u16string& s) {
  return kvp::ole::sys_alloc_string_len(s.data(), static_cast<std::uint32_t>(s.size()));
}

// The fields of the control's script object, read through the virtual
// machine's exports: kvvm loads the engine, so in a run it is in the
// process; they are bound by name on first use, both or none. The build
// without the virtual machine binds none.
struct VmFields {
  OT_DATA_NODE* (*getField)(ob_this*, OB_OBJECT*, std::uint32_t, OT_DATA_NODE*) = nullptr;
  void* (*valuePtr)(ob_this*, const OT_DATA_NODE*) = nullptr;
};

// A failed lookup is not remembered, so a call made before the module is loaded does no harm and
// the next call tries again. The returned pointer stays usable after the lock is released because
// the static is not written again once it is bound.
const VmFields* vm_fields() {
  if constexpr (kvengine::kSecondBuild) return nullptr;
  static std::mutex lock;
  static VmFields bound;
  std::lock_guard<std::mutex> hold(lock);
  // One pointer is enough as the mark: the pair is copied into the static only after both
  // addresses were found.
  if (bound.getField) return &bound;
  const kvp::HMODULE vm = kvp::dl::loaded_module(u"kvvm.dll");
  if (!vm) return nullptr;
  VmFields made;
  made.getField = reinterpret_cast<decltype(made.getField)>(kvp::dl::get_proc_address(vm, "ob_get_field"));
  made.valuePtr = reinterpret_cast<decltype(made.valuePtr)>(kvp::dl::get_proc_address(vm, "ot_get_valptr"));
  if (!made.getField || !made.valuePtr) return nullptr;
  bound = made;
  return &bound;
}

// A field of the record's script object: 1 and its value, 0 without a
// script object, -1 when it cannot be read (no virtual machine, no session).
std::int32_t read_field(CTLDATA* record, std::int32_t field, OT_DATA_NODE* out, const VmFields** vm) {
  // The vm pointer is not set on this path, so callers must stop on a result of 0 or less before
  // they use it.
  if (!record || !record->object) return 0;
  *vm = vm_fields();
  auto* session = static_cast<ob_this*>(record->task);
  if (!*vm || !session) return -1;
  *out = OT_DATA_NODE{};
  return (*vm)->getField(session, record->object, static_cast<std::uint32_t>(field), out) ? 1 : -1;
}

// Passes on the 0 and -1 of read_field. A null field counts as read and gives 1 with empty text,
// whereas a field of another type than string gives -1.
std::int32_t field_text(CTLDATA* record, std::int32_t field, std::u16string* out) {
  OT_DATA_NODE node{};
  const VmFields* vm = nullptr;
  const std::int32_t got = read_field(record, field, &node, &vm);
  if (got <= 0) return got;
  out->clear();
  if (ot_is_null(&node)) return 1;
  if (node.type != OT_STRING) return -1;
  // The node yields its characters through the virtual machine's export. A null pointer from there
  // leaves the text empty and still counts as read.
  if (const auto* text = static_cast<const char16_t*>(vm->valuePtr(static_cast<ob_this*>(record->task), &node)))
    *out = text;
  return 1;
}

constexpr std::int32_t kFieldAccessibleRole = 5;

// Same answers as read_field; a null field gives role 0, which get_accRole turns into the default
// role. For OT_INTEGER just the low 16 bits count and are sign extended, so 0xFFFF is read as -1.
std::int32_t field_role(CTLDATA* record, std::int32_t* out) {
  OT_DATA_NODE node{};
  const VmFields* vm = nullptr;
  const std::int32_t got = read_field(record, kFieldAccessibleRole, &node, &vm);
  if (got <= 0) return got;
  if (ot_is_null(&node)) *out = 0;
  else if (node.type == OT_INTEGER) *out = static_cast<std::int16_t>(node.value);
  else *out = static_cast<std::int32_t>(node.value);
  return 1;
}

}  // namespace

const RPAccControlTexts kNoControlTexts = {RP_ACC_CONTROL_TEXTS(KV_SEAM_DEFAULT)};
// The name, description and role of the control are fetched through this table at each request, so
// an entry replaced through rpAccControlTexts() takes effect from the next request on.
RPAccControlTexts g_controlTexts = kNoControlTexts;
KV_SEAM_REGISTER(g_textRegistration, "rpAccControlTexts", RP_ACC_CONTROL_TEXTS, g_controlTexts, kNoControlTexts);

RPAccControlTexts& rpAccControlTexts() { return g_controlTexts; }

// Splits a caption into the name to speak and its shortcut: "&Save" gives "Save" and "Alt+S",
// "Save &as" gives "Save as" and "Alt+a", the letter keeping its case. Null text gives two empty
// strings.
RPAccMnemonic rpAccMnemonic(const char16_t* text) {
  RPAccMnemonic m;
  if (!text) return m;
  const std::u16string t(text);
  m.name = t;
  const std::size_t first = t.find(u'&');
  // Without a marker, or with one at the very end as in "Save&", there is no letter to use; the
  // text stays as it is and the shortcut empty.
  if (first == std::u16string::npos || first + 1 >= t.size()) return m;
  // A second ampersand, as in "R&&D", makes the marker ambiguous, so the text is again kept
  // unchanged and no shortcut is given.
  if (t.find(u'&', first + 1) != std::u16string::npos) return m;
  m.name = t.substr(0, first) + t.substr(first + 1);
  m.shortcut = std::u16string(u"Alt+") + t[first + 1];
  return m;
}

// Rectangle of entry i, counted from 0, in a grid filled column by column. With a column of 100 by
// 60 at the origin, 5 entries and 2 across, there are 3 rows of cells of 50 by 20; entry 3 lies in
// grid column 1, row 0, giving {50, 0, 100, 20}.
kvp::gdi::Rect rpAccRadioCell(const kvp::gdi::Rect& column, std::int32_t entries, std::int32_t across,
                              std::int32_t i) {
  if (across < 1) across = 1;  // a grid has at least one column
  if (entries < 1) entries = 1;
  // Rounded up so that a partly filled last grid column still has room: 5 entries at 2 across need
  // 3 rows. With both inputs raised to at least 1, the divisions by rows below cannot divide by
  // zero.
  const std::int32_t rows = (entries + across - 1) / across;
  // Integer division drops the remainder: a column 101 wide with 2 across has cells of 50, and the
  // last pixel belongs to no cell.
  const std::int32_t width = (column.right - column.left) / across;
  const std::int32_t height = (column.bottom - column.top) / rows;
  const std::int32_t gridColumn = i / rows;
  const std::int32_t gridRow = i % rows;
  const std::int32_t left = column.left + gridColumn * width;
  const std::int32_t top = column.top + gridRow * height;
  return {left, top, left + width, top + height};
}

// ---------------------------------------------------------------- creation

RPRowpaneAccessible::RPRowpaneAccessible(kvp::HWND window, RPInstance* instance, RPRowpaneCtrl* control)
    : instance_(instance), window_(window), control_(control) {}

// The caller receives the object's first reference. The control's pointer set here is not counted;
// the destructor clears it. A missing window object or an empty child list does not make creation
// fail, and null is returned just when memory runs out.
RPRowpaneAccessible* RPRowpaneAccessible::Create(kvp::HWND window, RPInstance* instance, RPRowpaneCtrl* control) {
  auto* a = new (std::nothrow) RPRowpaneAccessible(window, instance, control);
  if (!a) return nullptr;
  control->accessible = a;
  void* object = nullptr;
  if (KV_AccessibleObjectFromWindow(window, static_cast<std::uint32_t>(kvp::OBJID_WINDOW), kvp::IID_IAccessible,
                                    &object) == kvp::S_OK)
    a->windowObject_ = static_cast<kvp::IAccessible*>(object);
  a->record_ = static_cast<CTLDATA*>(usr::get_prop(window, kRecordProperty));
  a->BuildChildren();
  // Raised after the children are built, so a client that reacts to the event at once finds the
  // list filled.
  raise(kvp::EVENT_OBJECT_CREATE, window, kvp::CHILDID_SELF);
  return a;
}

RPRowpaneAccessible::~RPRowpaneAccessible() {
  if (windowObject_) windowObject_->Release();
  windowObject_ = nullptr;
  DropChildren();
  // The control may meanwhile point to a newer accessible object, so its pointer is cleared only
  // if it is still this one. After Disconnect both pointers are null and the control is not
  // touched.
  if (instance_ && control_ && control_->accessible == this) control_->accessible = nullptr;
  // The record is the window's while the window lives.
  if (usr::is_window(window_)) {
    if (auto* record = static_cast<CTLDATA*>(usr::get_prop(window_, kRecordProperty));
        record && record->accessible == static_cast<kvp::IAccessible*>(this))
      record->accessible = nullptr;
  }
  raise(kvp::EVENT_OBJECT_DESTROY, window_, kvp::CHILDID_SELF);
}

// Cuts the object off from an instance that is going away while clients may still hold references
// to it. Requests then fail on the null instance_; window_ is kept because the destructor still
// needs it for the record and the destroy event.
void RPRowpaneAccessible::Disconnect() {
  DropChildren();
  if (windowObject_) windowObject_->Release();
  windowObject_ = nullptr;
  instance_ = nullptr;
  control_ = nullptr;
  record_ = nullptr;
}

// Fetched from the window property at each call, so the answer follows the window's present state;
// null once the window is gone.
CTLDATA* RPRowpaneAccessible::Record() const {
  return usr::is_window(window_) ? static_cast<CTLDATA*>(usr::get_prop(window_, kRecordProperty)) : nullptr;
}

// ---------------------------------------------------------------- children

void RPRowpaneAccessible::DropChildren() {
  for (RPChildAccessible* c : children_) {
    if (!c) continue;
    // A client may hold its own reference, so our Release need not end the child. It is therefore
    // disconnected first, while this object still exists.
    c->Disconnect();
    c->Release();
  }
  children_.clear();
  childCount_ = 0;
}

// Adds one child for each element the object exposes. Ids run on across objects and bands, and
// child id n must sit at index n - 1, which Lookup relies on: objects with 2 and then 1 elements
// get ids 1, 2 and 3.
HRESULT RPRowpaneAccessible::AddChildren(RPObjectDef* object, std::int32_t row, RPAccArea area) {
  const std::int32_t n = rpAccChildCountOf(instance_, object);
  for (std::int32_t i = 0; i < n; ++i) {
    RPChildAccessible* c = rpAccMakeChild(this, childCount_ + 1, object, row, area, i);
    if (!c) return kvp::E_OUTOFMEMORY;
    children_.push_back(c);
    ++childCount_;
  }
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::AddBand(RPBandDef* band, std::int32_t row, RPAccArea area) {
  if (!band) return kvp::S_OK;
  for (RPObjectDef* d = band->firstObject; d; d = d->next)
    if (HRESULT hr = AddChildren(d, row, area); hr != kvp::S_OK) return hr;
  return kvp::S_OK;
}

// The order of the bands fixes both the child ids and which child wins a hit test, since
// accHitTest takes the first match: foreground objects come before those of the rows, background
// objects last. Bands that belong to no row carry row 0, the same number as the first data row.
HRESULT RPRowpaneAccessible::BuildChildren() {
  DropChildren();
  RPInstance* r = instance_;
  if (!r) return kvp::E_FAIL;
  const std::int32_t rows = rpPrimaryRowCount(r);
  builtRows_ = rows;
  // Kept as the identity of the row array, to be compared later in RebuildIfChanged. It catches a
  // replaced array even when the number of rows is the same.
  builtArray_ = r->dataTable && r->dataTable->primaryBuffer ? r->dataTable->primaryBuffer->rows : nullptr;
  HRESULT hr = AddBand(r->foreground, 0, RPAccArea::Foreground);
  for (RPBandDef* h = r->header; hr == kvp::S_OK && h; h = h->next) hr = AddBand(h, 0, RPAccArea::Header);
  RPDataBuffer* primary = r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  for (std::int32_t row = 0; hr == kvp::S_OK && row < rows; ++row) {
    // The break may be null for a row at which no group starts or ends; both group loops then have
    // nothing to do.
    const RPGroupBreak* brk = rpRowGroupBreak(rpRowSlotAt(r, row));
    for (RPGroupLevel* l = brk ? brk->starting : nullptr; hr == kvp::S_OK && l; l = l->next)
      if (l->definition) hr = AddBand(l->definition->headerBand, row, RPAccArea::GroupHeader);
    // The index is checked before the header is read. Without a primary buffer the row counts as
    // shown.
    const bool hidden = primary && primary->IsValidIndex(row) && (primary->Header(row)->status & kRowHidden);
    if (hr == kvp::S_OK && !hidden) hr = AddBand(r->detail, row, RPAccArea::Detail);
    // The inner groups end first.
    std::vector<RPGroupLevel*> ending;
    // The list is singly linked, so it is collected first and then walked backwards. If levels 1
    // and 2 both end at row 4, the trailer of level 2 is added before that of level 1.
    for (RPGroupLevel* l = brk ? brk->ending : nullptr; l; l = l->next) ending.push_back(l);
    for (auto it = ending.rbegin(); hr == kvp::S_OK && it != ending.rend(); ++it)
      if ((*it)->definition) hr = AddBand((*it)->definition->trailerBand, row, RPAccArea::GroupTrailer);
  }
  if (hr == kvp::S_OK) hr = AddBand(r->summary, 0, RPAccArea::Summary);
  if (hr == kvp::S_OK) hr = AddBand(r->footer, 0, RPAccArea::Footer);
  if (hr == kvp::S_OK) hr = AddBand(r->background, 0, RPAccArea::Background);
  if (hr != kvp::S_OK) return hr;
  // An empty list is reported as a failure, though the row count and array are already noted, so
  // the next request does not build again until the data changes.
  return childCount_ ? kvp::S_OK : kvp::E_FAIL;
}

// Must run before an id or the list is used. A rebuild releases the old children and numbers the
// new ones from 1, so child pointers taken earlier without a reference of their own must not be
// used afterwards.
void RPRowpaneAccessible::RebuildIfChanged() {
  RPInstance* r = instance_;
  if (!r) return;
  // Rows added, removed or a buffer replaced: the children are of other
  // rows now. Changed items keep their children, which read them afresh.
  const RPRow* const* rows = r->dataTable && r->dataTable->primaryBuffer ? r->dataTable->primaryBuffer->rows : nullptr;
  const bool changed = rpPrimaryRowCount(r) != builtRows_ || rows != builtArray_;
  if (changed) BuildChildren();
}

// Three outcomes: an error, S_OK with a child, or S_OK with null when the id means the control
// itself. The forwarding macro relies on the last one to fall through to the control's own answer.
// The child pointer carries no added reference.
HRESULT RPRowpaneAccessible::Lookup(const Variant& child, RPChildAccessible** out) {
  *out = nullptr;
  if (!instance_) return kvp::E_FAIL;
  if (child.vt != kvp::VT_I4) return kvp::E_INVALIDARG;
  if (child.lVal == kvp::CHILDID_SELF) return kvp::S_OK;
  RebuildIfChanged();
  // Checked after the rebuild, against the new count: an id from a longer list of earlier rows is
  // refused here instead of indexing past the end.
  if (child.lVal < 1 || child.lVal > childCount_) return kvp::E_INVALIDARG;
  RPChildAccessible* c = children_[static_cast<std::size_t>(child.lVal - 1)];
  if (!c) return kvp::E_FAIL;
  *out = c;
  return kvp::S_OK;
}

// A request on a child goes to it for its self; the macro keeps each
// operation to its own answers.
#define RP_ACC_FORWARD(call)                                   \
  RPChildAccessible* c = nullptr;                              \
  if (HRESULT hr = Lookup(child, &c); hr != kvp::S_OK) return hr; \
  if (c) return c->call;

// ---------------------------------------------------------------- IUnknown, IDispatch

HRESULT RPRowpaneAccessible::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  // All four interfaces are answered with the same pointer, which also keeps the IUnknown identity
  // that COM requires.
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IDispatch || iid == kvp::IID_IAccessible ||
      iid == IID_IKV_RP_Accessible) {
    *out = static_cast<IKV_RP_Accessible*>(this);
    AddRef();
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}
std::uint32_t RPRowpaneAccessible::AddRef() { return refs_.add(); }
std::uint32_t RPRowpaneAccessible::Release() {
  // The count is kept in a local because the object's members are gone after the delete.
  const std::uint32_t left = refs_.release();
  if (!left) delete this;
  return left;
}
// No type information is offered, and the other IDispatch methods refuse as well, so clients must
// call through the IAccessible interface directly.
HRESULT RPRowpaneAccessible::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  return kvp::E_NOTIMPL;
}
HRESULT RPRowpaneAccessible::GetTypeInfo(std::uint32_t, kvp::LCID, kvp::ITypeInfo** out) {
  if (out) *out = nullptr;
  return kvp::E_NOTIMPL;
}
HRESULT RPRowpaneAccessible::GetIDsOfNames(kvp::REFIID, char16_t**, std::uint32_t, kvp::LCID, kvp::DISPID*) {
  return kvp::E_NOTIMPL;
}
HRESULT RPRowpaneAccessible::Invoke(kvp::DISPID, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS*, Variant*,
                                    kvp::EXCEPINFO*, std::uint32_t*) {
  return kvp::E_NOTIMPL;
}

// ---------------------------------------------------------------- IAccessible

HRESULT RPRowpaneAccessible::get_accParent(kvp::IDispatch** parent) {
  if (!parent) return kvp::E_INVALIDARG;
  *parent = nullptr;
  if (!instance_) return kvp::E_FAIL;
  if (!windowObject_) return kvp::S_FALSE;
  void* face = nullptr;
  // The reference obtained by this query passes to the caller.
  const HRESULT hr = windowObject_->QueryInterface(kvp::IID_IDispatch, &face);
  *parent = static_cast<kvp::IDispatch*>(face);
  return hr;
}

HRESULT RPRowpaneAccessible::get_accChildCount(std::int32_t* count) {
  if (!count) return kvp::E_INVALIDARG;
  *count = 0;
  if (!instance_) return kvp::E_FAIL;
  RebuildIfChanged();
  *count = childCount_;
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::get_accChild(Variant child, kvp::IDispatch** out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = nullptr;
  if (!instance_) return kvp::E_FAIL;
  if (child.vt != kvp::VT_I4 || child.lVal == kvp::CHILDID_SELF) return kvp::E_INVALIDARG;
  // A runtime control without its script object has no children to hand
  // out; a report window outside the window layer has no record at all.
  if (CTLDATA* record = Record(); record && !record->object) return kvp::E_INVALIDARG;
  RPChildAccessible* c = nullptr;
  if (HRESULT hr = Lookup(child, &c); hr != kvp::S_OK) return hr;
  // Lookup lends its pointer, so the caller's reference is added here. The pointer cannot be null,
  // since the id of the control itself was refused above.
  c->AddRef();
  *out = c;
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::get_accName(Variant child, kvp::BSTR* name) {
  if (!name) return kvp::E_INVALIDARG;
  *name = nullptr;
  RP_ACC_FORWARD(get_accName(kvp::child_id(0), name))
  CTLDATA* record = Record();
  std::u16string text;
  const std::int32_t got = rpAccControlTexts().text(record, kFieldAccessibleName, &text);
  if (got < 0) return kvp::E_FAIL;
  // No script object means no name, which is not an error; only a field that could not be read
  // gives E_FAIL.
  if (got == 0) return kvp::S_FALSE;
  if (!text.empty()) {
    *name = bstr(text);
    return kvp::S_OK;
  }
  // An empty accessible name falls back to the title, with its mnemonic marker removed: "&Orders"
  // is spoken as "Orders". The accessible name itself is handed out unchanged.
  if (rpAccControlTexts().text(record, kFieldTitle, &text) > 0 && !text.empty()) {
    *name = bstr(rpAccMnemonic(text.c_str()).name);
    return kvp::S_OK;
  }
  return kvp::S_FALSE;
}

HRESULT RPRowpaneAccessible::get_accValue(Variant child, kvp::BSTR* value) {
  if (!value) return kvp::E_INVALIDARG;
  *value = nullptr;
  RP_ACC_FORWARD(get_accValue(kvp::child_id(0), value))
  return kvp::S_FALSE;
}

HRESULT RPRowpaneAccessible::get_accDescription(Variant child, kvp::BSTR* description) {
  if (!description) return kvp::E_INVALIDARG;
  *description = nullptr;
  RP_ACC_FORWARD(get_accDescription(kvp::child_id(0), description))
  std::u16string text;
  const std::int32_t got = rpAccControlTexts().text(Record(), kFieldAccessibleDescription, &text);
  if (got < 0) return kvp::E_FAIL;
  // Unlike get_accName, a control without a script object answers an invalid argument here;
  // S_FALSE is kept for a description that is present but empty.
  if (got == 0) return kvp::E_INVALIDARG;
  if (text.empty()) return kvp::S_FALSE;
  *description = bstr(text);
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::get_accRole(Variant child, Variant* role) {
  if (!role) return kvp::E_INVALIDARG;
  *role = Variant{};
  RP_ACC_FORWARD(get_accRole(kvp::child_id(0), role))
  std::int32_t own = 0;
  // Without a script object or with a null field, own stays 0 and the client role below is used.
  if (rpAccControlTexts().role(Record(), &own) < 0) return kvp::E_FAIL;
  *role = kvp::child_id(own ? own : kvp::ROLE_SYSTEM_CLIENT);
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::get_accState(Variant child, Variant* state) {
  if (!state) return kvp::E_INVALIDARG;
  *state = Variant{};
  RP_ACC_FORWARD(get_accState(kvp::child_id(0), state))
  *state = kvp::child_id(usr::is_window_visible(window_) ? 0 : kvp::STATE_SYSTEM_INVISIBLE);
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::get_accHelp(Variant child, kvp::BSTR* help) {
  if (!help) return kvp::E_INVALIDARG;
  *help = nullptr;
  RP_ACC_FORWARD(get_accHelp(kvp::child_id(0), help))
  return kvp::S_FALSE;
}

HRESULT RPRowpaneAccessible::get_accHelpTopic(kvp::BSTR* helpFile, Variant child, std::int32_t* topic) {
  if (helpFile) *helpFile = nullptr;
  if (topic) *topic = 0;
  RP_ACC_FORWARD(get_accHelpTopic(helpFile, kvp::child_id(0), topic))
  return kvp::S_FALSE;
}

HRESULT RPRowpaneAccessible::get_accKeyboardShortcut(Variant child, kvp::BSTR* shortcut) {
  if (!shortcut) return kvp::E_INVALIDARG;
  *shortcut = nullptr;
  RP_ACC_FORWARD(get_accKeyboardShortcut(kvp::child_id(0), shortcut))
  CTLDATA* record = Record();
  // The shortcut comes from the text in the window's record, not from the title field that
  // get_accName falls back to.
  const RPAccMnemonic m = rpAccMnemonic(record ? record->text : nullptr);
  if (m.shortcut.empty()) return kvp::S_FALSE;
  *shortcut = bstr(m.shortcut);
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::get_accFocus(Variant* child) {
  if (!child) return kvp::E_INVALIDARG;
  *child = Variant{};
  if (!instance_) return kvp::E_FAIL;
  kvp::HWND focus = usr::get_focus();
  // Focus outside this window and its descendants is none of this object's business and leaves the
  // variant empty.
  if (!focus || (focus != window_ && !usr::is_child(window_, focus))) return kvp::S_FALSE;
  RPChildAccessible* c = nullptr;
  // When the window itself has the focus, the current row and column decide. When a window inside
  // it has the focus, the child is found by that window's position on the screen. If neither finds
  // one, the control itself is reported.
  if (focus == window_) GetFocusChild(&c);
  else GetChildFromWindow(focus, &c);
  *child = kvp::child_id(c ? c->id : kvp::CHILDID_SELF);
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::get_accSelection(Variant* children) {
  if (children) *children = Variant{};
  return instance_ ? kvp::DISP_E_MEMBERNOTFOUND : kvp::E_FAIL;
}

HRESULT RPRowpaneAccessible::get_accDefaultAction(Variant child, kvp::BSTR* action) {
  if (!action) return kvp::E_INVALIDARG;
  *action = nullptr;
  RP_ACC_FORWARD(get_accDefaultAction(kvp::child_id(0), action))
  return kvp::S_FALSE;
}

HRESULT RPRowpaneAccessible::accSelect(std::int32_t, Variant child) {
  if (!instance_) return kvp::E_FAIL;
  return child.vt == kvp::VT_I4 ? kvp::S_FALSE : kvp::E_INVALIDARG;
}

HRESULT RPRowpaneAccessible::accLocation(std::int32_t* left, std::int32_t* top, std::int32_t* width,
                                         std::int32_t* height, Variant child) {
  if (!left || !top || !width || !height) return kvp::E_INVALIDARG;
  RP_ACC_FORWARD(accLocation(left, top, width, height, kvp::child_id(0)))
  kvp::gdi::Rect r{};
  if (!usr::get_window_rect(window_, &r)) return kvp::E_FAIL;
  *left = r.left;
  *top = r.top;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::accNavigate(std::int32_t direction, Variant start, Variant* end) {
  if (!end) return kvp::E_INVALIDARG;
  *end = Variant{};
  if (!instance_) return kvp::E_FAIL;
  if (start.vt != kvp::VT_I4) return kvp::E_INVALIDARG;
  if (start.lVal == kvp::CHILDID_SELF) return kvp::S_FALSE;
  RebuildIfChanged();
  return Navigate(direction, start.lVal, end);
}

// Does not rebuild the list; accNavigate does that beforehand, because the ids must already belong
// to the present children.
HRESULT RPRowpaneAccessible::Navigate(std::int32_t direction, std::int32_t startId, Variant* end) {
  *end = Variant{};
  if (!instance_) return kvp::E_FAIL;
  // An id out of range gives no start. That matters for next and previous alone; first and last
  // child are chosen without one.
  RPChildAccessible* start = startId >= 1 && startId <= childCount_ ? children_[static_cast<std::size_t>(startId - 1)]
                                                                    : nullptr;
  const bool relative = direction == kvp::NAVDIR_NEXT || direction == kvp::NAVDIR_PREVIOUS;
  // The four accepted directions have consecutive values from 5 to 8. The spatial ones, up, down,
  // left and right, lie below and are answered with S_FALSE.
  if (direction < kvp::NAVDIR_NEXT || direction > kvp::NAVDIR_LASTCHILD) return kvp::S_FALSE;
  if (relative && (!start || !start->TabOrder())) return kvp::S_FALSE;
  // The nearest candidate in the direction: rows first, then tab order.
  auto before = [](const RPChildAccessible* a, const RPChildAccessible* b) {
    return a->row < b->row || (a->row == b->row && a->TabOrder() < b->TabOrder());
  };
  RPChildAccessible* choice = nullptr;
  for (RPChildAccessible* c : children_) {
    // Tab order 0 keeps a child out of navigation altogether, both as a target here and as a start
    // above.
    if (!c || !c->TabOrder()) continue;
    const std::int32_t t = c->TabOrder();
    switch (direction) {
      case kvp::NAVDIR_NEXT:
        // A candidate must have a higher tab order than the start and must not lie in an earlier
        // row. Seen from row 2, tab order 20, the children (2, 30), (2, 40) and (3, 30) all
        // qualify, and (2, 30) is chosen.
        if (c->row < start->row || t <= start->TabOrder()) continue;
        if (!choice || before(c, choice)) choice = c;
        break;
      case kvp::NAVDIR_PREVIOUS:
        // The mirror case: a lower tab order, in the same or an earlier row, and the candidate
        // latest in the order wins.
        if (c->row > start->row || t >= start->TabOrder()) continue;
        if (!choice || before(choice, c)) choice = c;
        break;
      case kvp::NAVDIR_FIRSTCHILD:
        if (!choice || before(c, choice)) choice = c;
        break;
      default:  // NAVDIR_LASTCHILD
        if (!choice || before(choice, c)) choice = c;
        break;
    }
  }
  if (!choice) return kvp::S_FALSE;
  // The variant hands the child out as an object, so it must carry a reference, which the caller
  // gives up on clearing the variant.
  choice->AddRef();
  end->vt = kvp::VT_DISPATCH;
  end->pdispVal = choice;
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::accHitTest(std::int32_t x, std::int32_t y, Variant* child) {
  if (!child) return kvp::E_INVALIDARG;
  *child = Variant{};
  if (!instance_) return kvp::E_FAIL;
  kvp::gdi::Rect r{};
  if (!usr::get_window_rect(window_, &r)) return kvp::E_FAIL;
  // The right and bottom edges are exclusive: a window from 100 to 340 contains x = 339 but not
  // 340.
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return kvp::S_FALSE;
  RebuildIfChanged();
  // The first match in build order is taken, so where a foreground and a detail object overlap the
  // foreground one is returned. A point that meets no child belongs to the control itself.
  for (RPChildAccessible* c : children_) {
    if (c && c->HitTest(x, y) == 0) {
      c->AddRef();
      child->vt = kvp::VT_DISPATCH;
      child->pdispVal = c;
      return kvp::S_OK;
    }
  }
  *child = kvp::child_id(kvp::CHILDID_SELF);
  return kvp::S_OK;
}

HRESULT RPRowpaneAccessible::accDoDefaultAction(Variant child) {
  RP_ACC_FORWARD(accDoDefaultAction(kvp::child_id(0)))
  return kvp::DISP_E_MEMBERNOTFOUND;
}

HRESULT RPRowpaneAccessible::put_accName(Variant, kvp::BSTR) { return instance_ ? kvp::E_NOTIMPL : kvp::E_FAIL; }
HRESULT RPRowpaneAccessible::put_accValue(Variant, kvp::BSTR) {
  return instance_ ? kvp::DISP_E_MEMBERNOTFOUND : kvp::E_FAIL;
}

// ---------------------------------------------------------------- own operations

HRESULT RPRowpaneAccessible::GetFocusChild(RPChildAccessible** child) {
  if (!child) return kvp::E_INVALIDARG;
  *child = nullptr;
  if (!instance_ || !instance_->report) return kvp::E_FAIL;
  RebuildIfChanged();
  const std::int32_t row = instance_->report->GetCurrentRow();
  const std::int32_t column = instance_->report->GetCurrentColumn();
  // Without a current row or column there is no focused child, which is S_FALSE and not an error.
  if (row < 1 || column < 1) return kvp::S_FALSE;
  for (RPChildAccessible* c : children_) {
    // The report counts rows from 1 and the children count from 0, so current row 3 is sought as
    // row 2; the column number is passed unchanged. The pointer found is lent and is good until
    // the next rebuild.
    if (c && c->MatchesRowCol(row - 1, column) == 0) {
      *child = c;
      return kvp::S_OK;
    }
  }
  return kvp::S_FALSE;
}

HRESULT RPRowpaneAccessible::GetChildFromWindow(kvp::HWND window, RPChildAccessible** child) {
  if (!child) return kvp::E_INVALIDARG;
  *child = nullptr;
  if (!instance_) return kvp::E_FAIL;
  kvp::gdi::Rect r{};
  if (!usr::get_window_rect(window, &r)) return kvp::S_FALSE;
  RebuildIfChanged();
  // Compares screen rectangles and takes the first child in build order that the window overlaps.
  // The result is lent, as in GetFocusChild.
  for (RPChildAccessible* c : children_) {
    if (c && c->IntersectsRect(r) == 0) {
      *child = c;
      return kvp::S_OK;
    }
  }
  return kvp::S_FALSE;
}

// The id is left untouched when no child has the focus, so callers set their own fallback first:
// NotifyFocus the control itself, rpAccFocusChildId -1.
HRESULT RPRowpaneAccessible::GetFocusChildId(std::int32_t* id) {
  if (!id) return kvp::E_INVALIDARG;
  RPChildAccessible* c = nullptr;
  const HRESULT hr = GetFocusChild(&c);
  if (c) *id = c->id;
  return hr;
}

void RPRowpaneAccessible::NotifyFocus() {
  std::int32_t id = kvp::CHILDID_SELF;
  GetFocusChildId(&id);
  raise(kvp::EVENT_OBJECT_FOCUS, window_, id);
}

// ---------------------------------------------------------------- events of the instance

namespace {

// Null when the instance, its control or the accessible object is absent. The handlers below then
// raise nothing, so no events are sent for a control whose accessible object was not yet
// requested.
RPRowpaneAccessible* accessible_of(RPInstance* r) {
  auto* control = r ? static_cast<RPRowpaneCtrl*>(static_cast<IRPRowpaneCtrl*>(r->control)) : nullptr;
  return control ? control->accessible : nullptr;
}

// The variable exists for its initializer, which installs the two handlers during static
// initialization, before any instance can report a move or a scroll.
[[maybe_unused]] const bool g_events = [] {
  rpAccessibilityEvents().currentItemMoved = [](RPInstance* r) {
    if (RPRowpaneAccessible* a = accessible_of(r)) a->NotifyFocus();
  };
  rpAccessibilityEvents().scrolled = [](RPInstance* r) {
    if (RPRowpaneAccessible* a = accessible_of(r)) raise(kEventContentScrolled, a->Window(), kvp::CHILDID_SELF);
  };
  return true;
}();

}  // namespace

// Gives -1 both when there is no accessible object and when no child has the focus. It does not
// create the object.
std::int32_t rpAccFocusChildId(RPInstance* instance) {
  std::int32_t id = -1;
  if (RPRowpaneAccessible* a = accessible_of(instance)) a->GetFocusChildId(&id);
  return id;
}

// ---------------------------------------------------------------- the export

kvp::HRESULT KV_CreateRowpaneAccessible(void* window, kvp::IAccessible** object) {
  auto* w = static_cast<kvp::HWND>(window);
  // S_OK with the caller's pointer left as it was: the same answer is given below for a window
  // without an instance or control, so callers must look at the pointer and not just at the
  // result.
  if (!object || !w || !usr::is_window(w)) return kvp::S_OK;
  RPInstance* r = rpInstanceOfWindow(w);
  auto* control = r ? static_cast<RPRowpaneCtrl*>(static_cast<IRPRowpaneCtrl*>(r->control)) : nullptr;
  if (!r || !control) return kvp::S_OK;
  // The caller already holds a reference to the current object, so nothing is counted; repeated
  // calls with the same pointer change nothing.
  if (*object && *object == static_cast<kvp::IAccessible*>(control->accessible)) return kvp::S_OK;
  // The pointer holds a reference: to another object (one of an earlier
  // instance, say) it is let go; the object handed out brings its own, the
  // new object's first or one more of the existing object's.
  if (kvp::IAccessible* other = *object) {
    *object = nullptr;
    other->Release();
  }
  if (control->accessible) {
    control->accessible->AddRef();
    *object = control->accessible;
    return kvp::S_OK;
  }
  // Create also stores the object in the control, so a later call finds it there. If memory runs
  // out, the caller's pointer ends up null.
  RPRowpaneAccessible* made = RPRowpaneAccessible::Create(w, r, control);
  *object = made;
  return made ? kvp::S_OK : kvp::E_OUTOFMEMORY;
}
