/*
 * Evaluates property paths written in a script against a live report, one step per call. Each get
 * or set call pulls its arguments, resolves the receiver's record to an instance and works on a
 * copy of that record. A step that is not the last returns a new script object with the extended
 * record, while the last one reads or writes a column, a data range, an attribute or an OLE
 * control. Steps report failure as negative codes, which the entry points turn into messages for
 * rpRaisePropertyError. Shared between calls are the installed script host, the hook table and the
 * map of nested instances held by paths, the last guarded by a lock.
 */
#include "engine/api/rpobjstore.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/api/rpprop.h"
#include "engine/api/rprowdata.h"
#include "engine/api/rpvmhost.h"
#include "engine/buildvariant.h"
#include "engine/control/rppagelayout.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rplive.h"
#include "engine/instance/rpserviceif.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"

// The OLE objects of reports (engine/styles/ole), where they are linked.
void* rpOleLiveControl(RPInstance* instance, RPObjectDef* object, bool create) __attribute__((weak));

namespace {

// The fallback of rpScriptHost when no host is installed and the virtual machine offers none, so
// callers get a reference in every case.
RPScriptHost g_baseHost;
RPScriptHost* g_host = nullptr;
// None installed: the virtual machine's host, bound by name where kvvm is in the process.
KV_SEAM_REGISTER_ONE(g_scriptHostRegistration, "rpSetScriptHost", "scriptHost", g_host == nullptr,
                     KV_SEAM_WHEN(!kvengine::kSecondBuild, "the second build has no virtual machine"));

// A nested instance a path holds: what letting it go needs.
struct NestedHold {
  // The report, definition and row are those Acquire was called with; Release is given the same
  // ones, so they are stored with the instance.
  RPRowpane* report;
  RPReportDef* definition;
  std::int32_t row;
  bool kept;  // the nested run time keeps it past the path's hold
};
// Sessions of shared objects run property paths on threads of their own.
std::mutex g_holdsLock;
// Keyed by the instance, so there is one entry however many paths reached it; acquiring it again
// overwrites the entry.
std::map<RPInstance*, NestedHold> g_holds;

// The nested instance of a master row through the engine's nested-report
// run time; the parent is laid out once when the row has none yet.
RPInstance* acquire_nested(RPInstance* parent, RPObjectDef* nested, std::int32_t masterRow) {
  if (!parent || !parent->report || !nested || nested->kind != RP_GOB_REPORT) return nullptr;
  auto* definition = static_cast<RPReportDef*>(nested);
  bool kept = false;
  RPInstance* made = rpNestedRuntime().Acquire(parent->report, definition, masterRow, true, &kept);
  if (!made) {
    // A nested instance may not exist before its row is laid out. One layout and one further
    // attempt follow, and a second failure is returned to the caller as null.
    parent->report->RunLayout(0, 0);
    made = rpNestedRuntime().Acquire(parent->report, definition, masterRow, true, &kept);
  }
  if (made) {
    // The lock covers the map alone. Acquire and the layout run outside it, so that long work or a
    // nested path does not wait on it or lock it twice.
    std::lock_guard<std::mutex> lock(g_holdsLock);
    g_holds[made] = NestedHold{parent->report, definition, masterRow, kept};
  }
  return made;
}

// The live control of an OLE object, where the OLE objects are linked.
void* ole_control(RPInstance* r, RPObjectDef* ole, bool create) {
  // A weak function that is not linked has a null address, so it must be tested before the call.
  return rpOleLiveControl ? rpOleLiveControl(r, ole, create) : nullptr;
}

// Ends a path's hold on a nested instance. The entry is found and erased under one lock, so of two
// threads releasing the same instance one finds it and the other returns. An instance that was
// never held, such as a report without a window, is ignored. A kept instance loses its entry here
// but is not released.
void release_nested(RPInstance* nested) {
  NestedHold hold{};
  {
    // The inner block gives up the lock before Release runs, so the run time is not called with
    // the map locked.
    std::lock_guard<std::mutex> lock(g_holdsLock);
    auto it = g_holds.find(nested);
    if (it == g_holds.end()) return;
    hold = it->second;
    g_holds.erase(it);
  }
  if (!hold.kept) rpNestedRuntime().Release(hold.report, hold.definition, hold.row, nested);
}

const RPPropertyHooks kHookDefaults = {RP_PROPERTY_HOOKS(KV_SEAM_DEFAULT)};
// The working copy starts out equal to the defaults. Callers in this code test an entry for null
// before they use it, so a hook may be left empty.
RPPropertyHooks g_hooks = kHookDefaults;
KV_SEAM_REGISTER(g_hookRegistration, "rpPropertyHooks", RP_PROPERTY_HOOKS, g_hooks, kHookDefaults);

bool drop_down_column(const RPObjectDef* o) {
  // The kind is tested first because the cast to a column definition holds for columns alone.
  return o && o->kind == RP_GOB_COLUMN &&
         (static_cast<const RPColumnDef*>(o)->editStyle & RP_EDIT_STYLE_MASK) == RP_EDIT_DDRP;
}

// The child report of a drop-down report column, none while it has none.
RPInstance* drop_down_child(RPInstance* r, const RPObjectDef* column) {
  RPGob* gob = r->report->FindGob(column);
  IRPEditStyleService* styles = rpFindService<IRPEditStyleService>(r->report);
  RPInstance* child = gob && styles ? styles->DropDownChild(gob) : nullptr;
  // The service may still name a child that has gone; the live check turns such a pointer into
  // none.
  return child && rpLiveContains(child) ? child : nullptr;
}

// The system type a control object must have before rpCreateObjectStorage treats its underlying
// object as a report instance.
constexpr std::uint16_t kDataStoreClass = 0x408b;
constexpr std::uint16_t kAutomationType = 0x4097;

// Compares without regard to case by lowering the text alone, so word must be given in lower case.
// Both must end together: "Data" matches "data", but "dat" and "data1" do not.
bool same_word(const std::u16string& text, const char16_t* word) {
  std::size_t i = 0;
  for (; i < text.size() && word[i]; ++i)
    if (kvstg_ansitolower(text[i]) != word[i]) return false;
  return i == text.size() && !word[i];
}

struct Qualifier {
  const char16_t* word;
  std::uint16_t flag;
  // The flags that make the word fail when the record already carries one of them.
  std::uint16_t refusedBy;
};
// The refusals fix the order of the words in a path. "filter.original" is taken, because original
// is not refused by the filter flag, while "original.filter" fails, because filter is refused by
// the original flag. Every word also lists its own flag, so none can be given twice.
constexpr Qualifier kQualifiers[] = {
    {u"data", RP_OS_DATA, RP_OS_DATA | RP_OS_COLUMN | RP_OS_COMPUTE},
    {u"primary", RP_OS_PRIMARY,
     RP_OS_PRIMARY | RP_OS_CURRENT | RP_OS_SELECTED | RP_OS_ORIGINAL | RP_OS_FILTER | RP_OS_DELETE},
    {u"current", RP_OS_CURRENT, RP_OS_CURRENT | RP_OS_SELECTED | RP_OS_ORIGINAL | RP_OS_COMPUTE},
    {u"delete", RP_OS_DELETE,
     RP_OS_PRIMARY | RP_OS_CURRENT | RP_OS_SELECTED | RP_OS_ORIGINAL | RP_OS_FILTER | RP_OS_DELETE | RP_OS_COMPUTE},
    {u"filter", RP_OS_FILTER,
     RP_OS_PRIMARY | RP_OS_CURRENT | RP_OS_SELECTED | RP_OS_ORIGINAL | RP_OS_FILTER | RP_OS_DELETE | RP_OS_COMPUTE},
    {u"original", RP_OS_ORIGINAL, RP_OS_CURRENT | RP_OS_SELECTED | RP_OS_ORIGINAL},
    {u"selected", RP_OS_SELECTED, RP_OS_SELECTED | RP_OS_FILTER},
};

// The arguments of the call, pulled in order.
std::vector<RPScriptValue> pull_arguments(ob_this* run, std::uint32_t count) {
  std::vector<RPScriptValue> args;
  for (std::uint32_t i = 0; i < count; ++i) {
    RPScriptValue v;
    // Pulling stops at the first argument the host does not deliver, so the list can be shorter
    // than count. Callers therefore check its size before they index it.
    if (!rpScriptHost().NextArgument(run, &v)) break;
    args.push_back(std::move(v));
  }
  return args;
}

// A null or a value that is not a string reads as empty text, which then matches no word of a
// path.
std::u16string text_of(const RPScriptValue& v) { return v.kind == RPScriptValue::String && !v.null ? v.text : u""; }
bool flag_of(const RPScriptValue& v) { return !v.null && v.IntegerValue() != 0; }

// The receiver of a step: its record copied, its instance resolved, the
// receiver released when nothing refers to it any more.
struct Step {
  ob_this* run = nullptr;
  ob_this* session = nullptr;
  RPInstance* instance = nullptr;
  RPObjectStorage record;
  bool receiverWasColumn = false;  // column or computed field
};

// Fills the step from the call's receiver. It returns false when there is no receiver, no record
// or no live instance, and in those cases the receiver is not released here.
bool resolve(ob_this* run, Step* step) {
  RPScriptHost& host = rpScriptHost();
  step->run = run;
  step->session = host.Session(run);
  void* receiver = host.Receiver(run);
  const RPObjectStorage* record = receiver ? host.Record(receiver) : nullptr;
  if (!record) return false;
  step->instance = rpObjectStorageInstance(record);
  if (!step->instance) return false;
  // The copy and the flag below must be taken before the release: the record belongs to the
  // receiver and can go away with it.
  step->record = *record;
  step->receiverWasColumn = (record->flags & (RP_OS_COLUMN | RP_OS_COMPUTE)) != 0;
  host.ReleaseIfUnreferenced(step->session, receiver);
  return true;
}

// The record goes on as a new rpobject, the call's result.
std::int32_t go_on(Step& step, const RPObjectStorage& next) {
  // The new script object takes over the record once it is made, and rpDestroyObjectStorage frees
  // it later. If no object could be made, the record is still owned here and must be deleted.
  auto* record = new RPObjectStorage(next);
  void* object = rpScriptHost().NewScriptObject(step.session, record);
  if (!object) {
    delete record;
    return -4;
  }
  RPScriptValue v;
  v.kind = RPScriptValue::Object;
  v.systemType = 0x40a0;
  v.object = object;
  rpScriptHost().SetResult(step.run, std::move(v));
  return 0;
}

std::int32_t give(Step& step, RPScriptValue&& value) {
  // A value of kind None sets no result, yet the step still counts as successful.
  if (value.kind != RPScriptValue::None) rpScriptHost().SetResult(step.run, std::move(value));
  return 0;
}

// True while the path has not named anything inside the report. With masterRowCounts, a chosen
// master row counts as a name: after "nested[3]" the name is empty, and without this test the
// following "object" would be looked up as an object of the outer report.
bool report_level(const RPObjectStorage& r, bool masterRowCounts) {
  const std::uint16_t flags = RP_OS_DATA | RP_OS_COLUMN | (masterRowCounts ? RP_OS_MASTER_ROW : 0);
  return r.name.empty() && !(r.flags & flags);
}

// Describe of "N.blah": marks a column or a computed field found under the
// name (an OLE object too when ole is set). -1 when nothing was found.
std::int32_t find_object(RPInstance* r, const std::u16string& name, RPObjectStorage* record, bool ole) {
  std::int16_t status = 0, column = 0;
  RPObjectDef* object = nullptr;
  const std::u16string request = name + u".blah";
  // The answer's text is of no interest and is freed at once; the lookup is made for the object
  // and column it fills in.
  if (char16_t* answer = rpDescribeItem(r, request.c_str(), &status, &object, &column)) kvstg_fee(r->storage, answer);
  if (column <= 0 && !object) return -1;
  record->object = object;
  // A column number wins over the object's kind. An object of another kind still returns 0 with no
  // flag set, so callers that need a column or a computed field must check the flags.
  if (column > 0) {
    record->column = column;
    record->flags |= RP_OS_COLUMN;
  } else if (object->kind == RP_GOB_COMPUTE) {
    record->flags |= RP_OS_COMPUTE;
  } else if (ole && object->kind == RP_GOB_OLE) {
    record->flags |= RP_OS_OLE;
  }
  record->name = name;
  return 0;
}

void* live_control(RPInstance* r, const RPObjectStorage& record, bool create) {
  // Null for anything but a marked OLE object, and also when no hook is set, so callers can ask
  // for any record.
  if (!(record.flags & RP_OS_OLE) || !record.object || !g_hooks.oleControl) return nullptr;
  return g_hooks.oleControl(r, record.object, create);
}

// Describe of an attribute path at the last step: a string result, or the
// path as a new rpobject for a known attribute without a text.
std::int32_t read_attribute(Step& step, const RPObjectStorage& named, const std::u16string& attribute) {
  std::int16_t status = 0;
  char16_t* answer = rpDescribeItem(step.instance, named.name.c_str(), &status, nullptr, nullptr);
  // The text is copied before the answer goes back to the report's storage.
  const std::u16string text = answer ? answer : u"";
  if (answer) kvstg_fee(step.instance->storage, answer);
  // An empty text, "!" or "?" is no value even with status 0. The path then goes on as an object,
  // so a later step can still extend it.
  if (status == 0 && !text.empty() && text != u"!" && text != u"?") {
    RPScriptValue v;
    v.kind = RPScriptValue::String;
    v.text = text;
    // The value has been read and the path ends here, so its hold on the nested instance ends too.
    // When the path goes on instead, the hold must stay, because the new record points at the same
    // instance.
    if (named.instance && g_hooks.releaseNested) g_hooks.releaseNested(named.instance);
    return give(step, std::move(v));
  }
  if (status == 0) return go_on(step, named);
  // A name the report does not know may be a property of the OLE control itself. The control is
  // asked only if it already exists; a read does not create one.
  if (void* control = live_control(step.instance, step.record, false))
    return rpScriptHost().ControlProperty(step.run, control, attribute.c_str()) ? 0 : -4;
  return -4;
}

// The value text of an attribute write; -3 for a value without one.
std::int32_t value_text(const RPScriptValue& v, bool itemForm, std::u16string* out) {
  RPPropValue p;
  switch (v.kind) {
    case RPScriptValue::Integer: p.kind = RPPropValue::Integer; break;
    case RPScriptValue::Long: p.kind = RPPropValue::Long; break;
    case RPScriptValue::Boolean: p.kind = RPPropValue::Boolean; break;
    case RPScriptValue::String: p.kind = RPPropValue::String; break;
    case RPScriptValue::Enumerated:
      // Writes with subscripts take no enumerated values. Otherwise the system type decides
      // whether the value travels as an Integer or a Long, and other enumerated types are refused.
      if (itemForm) return -3;
      if (v.systemType == 0x4132 || v.systemType == 0x4133 || v.systemType == 0x4135) p.kind = RPPropValue::Integer;
      else if (v.systemType == 0x4000) p.kind = RPPropValue::Long;
      else return -3;
      break;
    default: return -3;
  }
  p.number = static_cast<std::int32_t>(v.IntegerValue());
  // The pointer refers to the text inside v, so p may not outlive v. A null string is passed as a
  // null pointer, which keeps it apart from an empty one.
  p.text = v.kind == RPScriptValue::String && !v.null ? v.text.c_str() : nullptr;
  return rpPropValueText(p, out);
}

// Subscripts 3 and 7 give "[3,7]", and an empty list gives "[]". The digits are plain ASCII, so
// each char can be widened as it stands.
std::u16string subscript_text(const std::vector<std::uint32_t>& s) {
  std::u16string text = u"[";
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i) text += u',';
    const std::string n = std::to_string(s[i]);
    text.append(n.begin(), n.end());
  }
  return text + u"]";
}

// Maps the step codes to message ids. A code of -3 means a wrong value type for a write, but a
// general error for a read, which is why the caller passes typeMismatch. Codes not listed, -4
// among them, give the general error.
std::int32_t item_message(std::int32_t code, bool typeMismatch) {
  switch (code) {
    case -1: return RP_MSG_PROP_NOT_FOUND;
    case -2: return RP_MSG_PROP_SUBSCRIPTS;
    case -3: return typeMismatch ? RP_MSG_PROP_TYPE : RP_MSG_PROP_ERROR;
    case -5: return RP_MSG_PROP_COLUMNS;
    case -6: return RP_MSG_PROP_ROWS;
    case -7: return RP_MSG_PROP_ROWCOL;
    default: return RP_MSG_PROP_ERROR;
  }
}

// The subscripts of an item call: the count, then the array.
std::vector<std::uint32_t> subscripts_of(const std::vector<RPScriptValue>& args) {
  std::vector<std::uint32_t> s;
  if (args.size() < 3) return s;
  const auto count = static_cast<std::size_t>(args[1].IntegerValue());
  // The smaller of the count and the array's size ends the loop: a count of 2 with five items
  // takes the first two. A negative count becomes a huge one in the cast, and the array's size
  // still bounds it.
  for (std::size_t i = 0; i < count && i < args[2].items.size(); ++i)
    s.push_back(static_cast<std::uint32_t>(args[2].items[i].IntegerValue()));
  return s;
}

// The record's range over every primary row and its columns.
void whole_range(Step& step, RPObjectStorage* record) {
  record->firstRow = 0;
  // Without rows lastRow becomes -1, which lies below firstRow and so makes an empty range. The
  // count is asked with the record itself, so callers add the qualifier's flag first.
  record->lastRow = rpPropRowCount(step.instance, *record) - 1;
  if (record->flags & RP_OS_COLUMN) {
    record->firstColumn = record->lastColumn = rpPropColumnOf(*record);
  } else {
    RPDataTable* t = step.instance->dataTable;
    record->firstColumn = 1;
    // Data columns are numbered from 1, and columnCount is one more than the last number: a count
    // of 5 gives columns 1 to 4. Without a table the last column is 0, an empty range again.
    record->lastColumn = static_cast<std::int16_t>(t && t->columnCount ? t->columnCount - 1 : 0);
  }
}

// The rows shown again after a data write; after a write of the report's
// data the layout that the write left pending runs now.
void redraw_rows(RPInstance* r, bool runPendingLayout) {
  if (!r || !r->report) return;
  // The whole client area is marked for painting without erasing its background. A report without
  // a window skips this but can still run its layout.
  if (r->window) kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), nullptr, false);
  if (runPendingLayout && (r->layoutFlags & RP_LAYOUT_PENDING)) r->report->RunLayout(0, 0);
}

}  // namespace

// The previous host is returned so that the caller can put it back. Passing null restores the
// fallback order of rpScriptHost.
RPScriptHost* rpSetScriptHost(RPScriptHost* host) {
  RPScriptHost* previous = g_host;
  g_host = host;
  return previous;
}

RPScriptHost& rpScriptHost() {
  if (g_host) return *g_host;
  // Asked anew on each call while no host is installed, so a virtual machine host that appears
  // later is picked up.
  RPScriptHost* vm = rpVmScriptHost();
  return vm ? *vm : g_baseHost;
}

RPPropertyHooks& rpPropertyHooks() { return g_hooks; }

bool rpObjRefParseQualifier(RPObjectStorage* record, const char16_t* word) {
  if (!record || !word) return false;
  const std::u16string w = word;
  // The flag is added only when the word is accepted. On a refusal or an unknown word the record
  // is unchanged, which lets callers go on and treat the same word as an attribute name.
  for (const Qualifier& q : kQualifiers) {
    if (!same_word(w, q.word)) continue;
    if (record->flags & q.refusedBy) return false;
    record->flags |= q.flag;
    return true;
  }
  return false;
}

RPInstance* rpObjectStorageInstance(const RPObjectStorage* record) {
  if (!record) return nullptr;
  // A stored instance is checked against the live ones because the report may have been destroyed
  // since the path began. If it is gone the result is null, with no second try through the window.
  if (record->instance) return rpLiveContains(record->instance) ? record->instance : nullptr;
  return record->window ? rpInstanceOfWindow(record->window) : nullptr;
}

RPObjectStorage* rpNewObjectStorage(RPInstance* r, void* controlObject, ob_this* session) {
  (void)session;
  if (!r) return nullptr;
  auto* record = new RPObjectStorage;
  // A report with a window is remembered by its window and looked up again at each step. The
  // instance pointer is stored only for a report without one.
  record->window = r->window;
  if (!r->window) record->instance = r;
  // rpRaisePropertyError looks here for the object whose error event it fires.
  r->scriptObject = controlObject;
  return record;
}

void rpFreeObjectStorage(RPObjectStorage* record) { delete record; }

RPObjectStorage* rpCreateObjectStorage(void* window, void* controlObject, ob_this* session) {
  RPInstance* r = nullptr;
  if (window) {
    r = rpInstanceOfWindow(window);
  } else {
    RPScriptHost& host = rpScriptHost();
    // The type must match before the underlying object is cast to an instance. The result is then
    // compared with the live instances before it is used.
    if (!controlObject || host.SystemType(controlObject) != kDataStoreClass) return nullptr;
    r = static_cast<RPInstance*>(host.UnderlyingObject(session, controlObject));
    if (!rpLiveContains(r)) r = nullptr;
  }
  return r ? rpNewObjectStorage(r, controlObject, session) : nullptr;
}

void* rpCreateScriptObject(RPInstance* r, RPObjectDef* object, std::int16_t column) {
  if (!r || !r->session) return nullptr;
  auto* record = new RPObjectStorage;
  record->window = r->window;
  if (!r->window) record->instance = r;
  record->object = object;
  record->column = column;
  if (object) {
    if (object->kind == RP_GOB_OLE) record->flags |= RP_OS_OLE;
    if (object->kind == RP_GOB_COLUMN) record->flags |= RP_OS_COLUMN;
    if (object->kind == RP_GOB_COMPUTE) record->flags |= RP_OS_COMPUTE;
    // An unnamed object that has a column number is reached as "#" and that number instead, so no
    // name is made for it. Otherwise tick count 5000 and a counter going from 6 to 7 give
    // "obj_5000_7"; the cast keeps the counter part within 0 to 65535.
    if (!object->name && column <= 0) {
      // A name the object keeps from now on, so that its paths reach it.
      const std::string n = "obj_" + std::to_string(kvp::usr::get_tick_count()) + "_" +
                            std::to_string(static_cast<std::uint16_t>(++r->objectCounter));
      const std::u16string wide(n.begin(), n.end());
      object->name = kvstg_strdup(r->storage, wide.c_str(), nullptr);
    }
  }
  // The object's own name comes first, then the column number, as "#3" for column 3, and a record
  // for neither stands for the report itself.
  if (object && object->name) {
    record->name = object->name;
  } else if (column > 0) {
    record->flags |= RP_OS_COLUMN;
    const std::string n = "#" + std::to_string(column);
    record->name.assign(n.begin(), n.end());
  } else if (!object) {
    record->name = u"rowpane";
  }
  void* made = rpScriptHost().NewScriptObject(r->session, record);
  // The record passes to the script object only when one was made.
  if (!made) delete record;
  return made;
}

// Returns 1 when the owner's error event settled the error and the script can go on, and 0 when
// the call fails. The entry points return this value as their own result. A null r, used when no
// instance was resolved, skips the event and raises the error directly.
std::int32_t rpRaisePropertyError(RPInstance* r, ob_this* run, std::int32_t messageId, const std::u16string& text,
                                  bool returnExpected) {
  RPScriptHost& host = rpScriptHost();
  RPScriptError error;
  if (!host.BuildError(run, messageId, text, &error)) return 0;
  ob_this* session = host.Session(run);
  void* owner = r ? r->scriptObject : nullptr;
  if (!owner || !host.HasErrorEvent(session, owner)) {
    host.RaiseError(run, error);
    return 0;
  }
  // Failing is the starting action, so an event script that leaves it alone still has the error
  // raised.
  std::int32_t action = RP_EXCEPTION_FAIL;
  RPScriptValue returned = RPScriptValue::Null(RPScriptValue::Any);
  if (host.FireErrorEvent(session, owner, error, &action, &returned)) {
    // Ignoring succeeds for reads and writes alike, but a read needs some result, so it gets null.
    // Substituting needs a place for the returned value; for a write it falls through to
    // RaiseError.
    if (action == RP_EXCEPTION_IGNORE) {
      if (returnExpected) host.SetResult(run, RPScriptValue::Null(RPScriptValue::Any));
      return 1;
    }
    if (action == RP_EXCEPTION_SUBSTITUTE && returnExpected) {
      host.SetResult(run, std::move(returned));
      return 1;
    }
  }
  host.RaiseError(run, error);
  return 0;
}

std::int32_t rpDestroyObjectStorage(ob_this* run, std::uint32_t count) {
  (void)count;
  RPScriptHost& host = rpScriptHost();
  void* receiver = host.Receiver(run);
  // Frees the record that go_on or rpCreateScriptObject handed over. A receiver without a record
  // is no error, and the call succeeds either way.
  if (RPObjectStorage* record = receiver ? host.Record(receiver) : nullptr) rpFreeObjectStorage(record);
  return 1;
}

// Takes the name and a flag that marks the last step. The order of the branches matters: names at
// report level are looked up first, then "object" leads into another report or control, then come
// the data qualifiers, and whatever is left is an attribute.
std::int32_t rpGetProperty(ob_this* run, std::uint32_t count) {
  const std::vector<RPScriptValue> args = pull_arguments(run, count);
  const std::u16string name = args.empty() ? u"" : text_of(args[0]);
  const bool last = args.size() > 1 && flag_of(args[1]);
  Step step;
  if (!resolve(run, &step)) return rpRaisePropertyError(nullptr, run, RP_MSG_PROP_ERROR, name, true);
  RPObjectStorage next = step.record;
  RPInstance* r = step.instance;
  std::int32_t code = 0;
  // Looked up before the branches because a column without a live drop-down report must not enter
  // that branch; "object" then ends up as an attribute name.
  RPInstance* dropDown =
      same_word(name, u"object") && drop_down_column(next.object) ? drop_down_child(r, next.object) : nullptr;
  if (report_level(next, true)) {
    if (same_word(name, u"rowpane")) {
      next.name = u"rowpane";
      code = go_on(step, next);
    } else if (same_word(name, u"data")) {
      if (!rpObjRefParseQualifier(&next, u"data")) {
        code = -4;
      } else if (last) {
        RPScriptValue v;
        code = rpPropGetData(r, next, nullptr, 0, &v);
        if (!code) code = give(step, std::move(v));
      } else {
        code = go_on(step, next);
      }
    } else {
      code = find_object(r, name, &next, true);
      if (!code) code = go_on(step, next);
    }
  } else if (dropDown) {
    // The path goes on inside the column's drop-down report.
    next = RPObjectStorage{};
    // The fresh record drops the outer name, flags and row, so the next step starts at the report
    // level of the inner report.
    next.instance = dropDown;
    next.scriptObject = step.record.scriptObject;
    code = go_on(step, next);
  } else if (same_word(name, u"object") && next.object &&
             (next.object->kind == RP_GOB_OLE || next.object->kind == RP_GOB_REPORT)) {
    if (next.object->kind == RP_GOB_OLE) {
      // Here the control may be created, unlike in read_attribute, because the script asks for the
      // object itself.
      void* control = live_control(r, next, true);
      if (void* dispatch = control ? rpScriptHost().ControlDispatch(control) : nullptr) {
        RPScriptValue v;
        v.kind = RPScriptValue::Object;
        v.systemType = kAutomationType;
        v.object = dispatch;
        code = give(step, std::move(v));
      } else {
        // Without a live control "object" is an attribute of the object.
        next.name += u'.';
        next.name += name;
        code = last ? read_attribute(step, next, name) : go_on(step, next);
      }
    } else {
      RPInstance* nested =
          g_hooks.acquireNested ? g_hooks.acquireNested(r, next.object, next.masterRow) : nullptr;
      if (!nested) {
        code = -4;
      } else {
        next = RPObjectStorage{};
        next.instance = nested;
        next.scriptObject = step.record.scriptObject;
        code = go_on(step, next);
      }
    }
  } else if ((next.flags & (RP_OS_DATA | RP_OS_COLUMN | RP_OS_COMPUTE)) &&
             rpObjRefParseQualifier(&next, name.c_str())) {
    if (!last) {
      code = go_on(step, next);
    } else {
      // For "salary.primary" the first step marks the column and this one adds the primary flag.
      // As no rows were given, the range becomes the whole buffer before the read.
      whole_range(step, &next);
      RPScriptValue v;
      // Selected is tested first because a record can carry it together with the column flag.
      if (next.flags & RP_OS_SELECTED) code = rpPropGetSelected(r, next, &v);
      else if (next.flags & RP_OS_COLUMN) code = rpPropGetColumn(r, next, nullptr, 0, &v);
      else if (next.flags & RP_OS_COMPUTE) code = rpPropGetCompute(r, next, nullptr, 0, &v);
      else code = rpPropGetData(r, next, nullptr, 0, &v);
      if (!code) code = give(step, std::move(v));
    }
  } else if (next.name.empty()) {
    code = -4;
  } else {
    // Attribute names are joined with dots, so "salary" and "color" give "salary.color", and the
    // last step asks for the whole path in one request.
    next.name += u'.';
    next.name += name;
    code = last ? read_attribute(step, next, name) : go_on(step, next);
  }
  if (!code) return 1;
  return rpRaisePropertyError(r, run, code == -1 ? RP_MSG_PROP_NOT_FOUND : RP_MSG_PROP_ERROR, name, true);
}

// Takes the name, the number of subscripts, their array and the last-step flag. Report data
// accepts 1, 2 or 4 subscripts, while a column or a computed field accepts 1 or 2; another number
// gives -2.
std::int32_t rpGetPropertyItem(ob_this* run, std::uint32_t count) {
  const std::vector<RPScriptValue> args = pull_arguments(run, count);
  const std::u16string name = args.empty() ? u"" : text_of(args[0]);
  const std::vector<std::uint32_t> s = subscripts_of(args);
  const auto k = static_cast<std::uint32_t>(s.size());
  const bool last = args.size() > 3 && flag_of(args[3]);
  Step step;
  if (!resolve(run, &step)) return rpRaisePropertyError(nullptr, run, RP_MSG_PROP_ERROR, name, true);
  RPObjectStorage next = step.record;
  RPInstance* r = step.instance;
  bool wasColumn = step.receiverWasColumn;
  const bool dataForm = k == 1 || k == 2 || k == 4;
  std::int32_t code = 0;
  bool attribute = false;
  if (report_level(next, false) && same_word(name, u"data") && last) {
    RPScriptValue v;
    code = !dataForm ? -2 : rpPropGetData(r, next, s.data(), k, &v);
    if (!code) code = give(step, std::move(v));
  } else if (report_level(next, false)) {
    code = find_object(r, name, &next, false);
    wasColumn = false;
    if (!code && next.object && next.object->kind == RP_GOB_REPORT && !(next.flags & RP_OS_COLUMN)) {
      if (k != 1 || s[0] < 1) {
        code = -2;
      } else {
        // The script counts master rows from 1 and the record from 0, so "nested[3]" stores 2.
        // Clearing the name and setting the flag make the next "object" step open that row's
        // instance.
        next.masterRow = static_cast<std::int32_t>(s[0]) - 1;
        next.flags |= RP_OS_MASTER_ROW;
        next.name.clear();
        code = go_on(step, next);
      }
    } else if (!code && !(next.flags & (RP_OS_COLUMN | RP_OS_COMPUTE))) {
      // The name exists, but an object such as a text has no rows to subscript, so it is reported
      // as not found.
      code = -1;
    } else if (!code) {
      if (k != 1 && k != 2) {
        code = -2;
      } else if (last) {
        RPScriptValue v;
        code = (next.flags & RP_OS_COMPUTE) ? rpPropGetCompute(r, next, s.data(), k, &v)
                                            : rpPropGetColumn(r, next, s.data(), k, &v);
        if (!code) code = give(step, std::move(v));
      } else {
        next.firstRow = static_cast<std::int32_t>(s[0]);
        // With one subscript the range is a single row: [4] gives 4 to 4, and [2,5] gives 2 to 5.
        next.lastRow = static_cast<std::int32_t>(k == 2 ? s[1] : s[0]);
        code = go_on(step, next);
      }
    }
  } else if ((next.flags & RP_OS_DATA) && last) {
    RPScriptValue v;
    if (!dataForm) code = -2;
    else if (!rpObjRefParseQualifier(&next, name.c_str())) code = -4;
    else code = rpPropGetData(r, next, s.data(), k, &v);
    if (!code) code = give(step, std::move(v));
  } else if ((next.flags & (RP_OS_COLUMN | RP_OS_COMPUTE)) && last &&
             (!wasColumn || rpObjRefParseQualifier(&next, name.c_str()))) {
    RPScriptValue v;
    if (k != 1 && k != 2) code = -2;
    else if (next.flags & RP_OS_COMPUTE) code = rpPropGetCompute(r, next, s.data(), k, &v);
    else code = rpPropGetColumn(r, next, s.data(), k, &v);
    if (!code) code = give(step, std::move(v));
  } else {
    // A name that is no qualifier, as in "gr_1.values[2,5]", becomes part of the attribute path
    // with its subscripts written out.
    attribute = true;
  }
  if (attribute) {
    if (next.name.empty()) {
      code = -4;
    } else {
      next.name += u'.';
      next.name += name;
      next.name += subscript_text(s);
      if (!last) {
        code = go_on(step, next);
      } else {
        code = read_attribute(step, next, name);
      }
    }
  }
  if (!code) return 1;
  return rpRaisePropertyError(r, run, item_message(code, false), name, true);
}

std::int32_t rpSetProperty(ob_this* run, std::uint32_t count) {
  const std::vector<RPScriptValue> args = pull_arguments(run, count);
  const std::u16string name = args.empty() ? u"" : text_of(args[0]);
  Step step;
  // The argument checks come before resolve, so a call with the wrong number of arguments touches
  // neither the receiver nor a report.
  if (count != 2 || args.size() != 2 || !resolve(run, &step))
    return rpRaisePropertyError(nullptr, run, RP_MSG_PROP_ERROR, name, false);
  const RPScriptValue& value = args[1];
  RPObjectStorage next = step.record;
  RPInstance* r = step.instance;
  std::int32_t code = 0;
  // The parse adds its flag to next when it succeeds. Computed fields are not listed, so they take
  // no data writes, and a refused word, such as "data" on a column, goes on below as an attribute
  // write.
  if (((next.flags & (RP_OS_DATA | RP_OS_COLUMN)) || same_word(name, u"data")) &&
      rpObjRefParseQualifier(&next, name.c_str())) {
    whole_range(step, &next);
    if (next.flags & RP_OS_SELECTED) code = rpPropSetSelected(r, next, value);
    else if (next.flags & RP_OS_COLUMN) code = rpPropSetColumn(r, next, nullptr, 0, value);
    else code = rpPropSetData(r, next, nullptr, 0, value);
    if (!code) redraw_rows(r, false);
    if (!code) return 1;
    return rpRaisePropertyError(r, run, item_message(code, true), name, false);
  }
  std::u16string text;
  if (value_text(value, false, &text) != 0)
    return rpRaisePropertyError(r, run, RP_MSG_PROP_TYPE, name, false);
  if (next.name.empty()) return rpRaisePropertyError(r, run, RP_MSG_PROP_ERROR, name, false);
  char16_t* error = nullptr;
  if (rpPropModifyAttribute(r, next.name.c_str(), name.c_str(), nullptr, text, &error) == 0) {
    // A successful write ends the path, so a nested instance it held is let go.
    if (next.instance && g_hooks.releaseNested) g_hooks.releaseNested(next.instance);
    return 1;
  }
  // The detail is copied into the message on lines of its own, as the name followed by the error
  // in parentheses, before its buffer is freed.
  std::u16string shown = name;
  if (error) {
    shown += u"\n(";
    shown += error;
    shown += u")\n";
    kvstg_fee(r->storage, error);
  }
  return rpRaisePropertyError(r, run, RP_MSG_PROP_ERROR, shown, false);
}

// Takes the name, the number of subscripts, their array and the value. There is no last-step flag,
// because an assignment is the end of its path.
std::int32_t rpSetPropertyItem(ob_this* run, std::uint32_t count) {
  const std::vector<RPScriptValue> args = pull_arguments(run, count);
  const std::u16string name = args.empty() ? u"" : text_of(args[0]);
  const std::vector<std::uint32_t> s = subscripts_of(args);
  const auto k = static_cast<std::uint32_t>(s.size());
  Step step;
  if (args.size() < 4 || !resolve(run, &step)) return rpRaisePropertyError(nullptr, run, RP_MSG_PROP_ERROR, name, false);
  const RPScriptValue& value = args[3];
  RPObjectStorage next = step.record;
  RPInstance* r = step.instance;
  const bool dataForm = k == 1 || k == 2 || k == 4;
  std::int32_t code = 0;
  bool attribute = false;
  const bool reportData = report_level(next, false) && same_word(name, u"data");
  if (reportData) {
    code = dataForm ? rpPropSetData(r, next, s.data(), k, value) : -2;
  } else if (report_level(next, false)) {
    code = find_object(r, name, &next, false);
    // Only columns can be written by row; a computed field found under the name is reported as not
    // found.
    if (!code && !(next.flags & RP_OS_COLUMN)) code = -1;
    if (!code) code = k == 1 || k == 2 ? rpPropSetColumn(r, next, s.data(), k, value) : -2;
  } else if (next.flags & RP_OS_DATA) {
    if (!dataForm) code = -2;
    else if (!rpObjRefParseQualifier(&next, name.c_str())) code = -4;
    else code = rpPropSetData(r, next, s.data(), k, value);
  } else if ((next.flags & RP_OS_COLUMN) &&
             (!step.receiverWasColumn || rpObjRefParseQualifier(&next, name.c_str()))) {
    code = k == 1 || k == 2 ? rpPropSetColumn(r, next, s.data(), k, value) : -2;
  } else {
    attribute = true;
  }
  if (attribute) {
    std::u16string text;
    // Enumerated values are refused in this form, and -3 then becomes the type message.
    if (value_text(value, true, &text) != 0) code = -3;
    else if (next.name.empty()) code = -4;
    else code = rpPropModifyAttribute(r, next.name.c_str(), name.c_str(), subscript_text(s).c_str(), text, nullptr);
  } else if (!code) {
    // Reached by data writes alone. After a write through "data" at report level the pending
    // layout runs too; column writes just repaint.
    redraw_rows(r, reportData);
  }
  if (!code) return 1;
  return rpRaisePropertyError(r, run, item_message(code, true), name, false);
}

std::int32_t rpInvokeMethod(ob_this* run, std::uint32_t count) {
  RPScriptValue first;
  // Only the name is pulled here, for use in the error message. The full count goes to
  // ControlInvoke along with the control.
  const bool named = count > 0 && rpScriptHost().NextArgument(run, &first);
  const std::u16string name = named ? text_of(first) : u"";
  Step step;
  if (!resolve(run, &step)) return rpRaisePropertyError(nullptr, run, RP_MSG_PROP_ERROR, name, true);
  // The method is called on a control that already exists; none is created for it.
  void* control = live_control(step.instance, step.record, false);
  if (control) {
    // A nonzero result is returned as it is, while 0 falls through to the property error.
    if (const std::int32_t result = rpScriptHost().ControlInvoke(control, step.session, count)) return result;
  }
  return rpRaisePropertyError(step.instance, run, RP_MSG_PROP_ERROR, name, true);
}
