// User objects opened and closed at run time, the Control arrays, and the
// libraries of custom-control user objects.
#include "vm/builtins/windows/fnuser.h"

#include <set>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/user/paint.h"
#include "vm/builtins/windows/fnshow.h"
#include "vm/builtins/windows/fntab.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"

using namespace kvvm::sysfunc;
namespace usr = kvp::usr;

namespace {

// A chain of records ends either in null or in a link of -1, and both come out as null here. The
// walks over firstChild and nextSibling go through this, as following a -1 link would read a bad
// address.
CTLDATA* end_of(CTLDATA* c) { return c == reinterpret_cast<CTLDATA*>(-1) ? nullptr : c; }

// Reads the run data as an array of words; a missing record or missing run data counts as 0, so a
// flag read this way is then simply off.
std::uintptr_t run_value(CTLDATA* r, std::uint32_t f) {
  return r && r->runData ? static_cast<FN_USEROBJ_RUN*>(r->runData)->field[f] : 0;
}

// The search starts at w itself, so a caller that wants the window around w must pass w's parent.
// Null when no window up the chain has a class name beginning with FNWN.
kvp::HWND containing_window(kvp::HWND w) {
  for (; w; w = usr::get_parent(w)) {
    if (usr::get_class_name(w).starts_with(u"FNWN")) return w;
  }
  return nullptr;
}

// The lowest id from 2000 that no other child of the parent holds.
std::int32_t free_id(kvp::HWND parent, kvp::HWND self) {
  // The window's own present id is left out, as it is about to be replaced. With 2000 and 2002
  // held by siblings the answer is 2001; an id freed by a close is given out again.
  std::set<std::int32_t> used;
  for (kvp::HWND c = usr::get_window(parent, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    if (c != self) used.insert(usr::get_dlg_ctrl_id(c));
  }
  std::int32_t id = FN_USEROBJECT_FIRST_ID;
  while (used.count(id)) ++id;
  return id;
}

bool tab_creates_on_demand(CTLDATA* parent) {
  if (!parent || parent->classId != FN_CLASS_TAB) return false;
  const auto* c = static_cast<const FN_TAB_CREATE*>(parent->createData);
  return c && c->createOnDemand;
}

// The Control array's attribute of a container class; 0 for none.
std::uint32_t control_attr(std::uint32_t classId) {
  // These numbers are positions in each class's attribute table, so they must change together with
  // it.
  switch (classId) {
    case FN_CLASS_USEROBJECT: return 19;
    case FN_CLASS_WINDOW: return 24;
    case FN_CLASS_TAB: return 15;
    default: return 0;
  }
}

// The folders a custom control's library may come from: this library's
// own and the application's (the executable's and its libraries').
std::vector<std::string> library_folders(ob_this* s) {
  // The order is the search order: this library's folder, the executable's, then those of the
  // application's libraries. A folder already listed is not added twice, and a file name without a
  // slash adds nothing.
  std::vector<std::string> out;
  auto add_dir = [&](const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return;
    std::string dir = file.substr(0, slash);
    for (const std::string& d : out)
      if (d == dir) return;
    out.push_back(std::move(dir));
  };
  // The address of a function in this library identifies the module that holds it, whatever its
  // file is called.
  add_dir(kvp::dl::module_file(kvp::kernel::module_of(reinterpret_cast<const void*>(&FN_CustomControlLoad))));
  if (const FnTaskState* t = s ? s->windowState : nullptr) {
    if (t->exeInstance) add_dir(kvp::dl::module_file(t->exeInstance));
    // The list ends at a null entry; a name that gives no host path is passed over.
    for (char16_t** n = t->libraryNames; n && *n; ++n) {
      if (auto host = kvp::file::host_path(*n)) add_dir(*host);
    }
  }
  return out;
}

// Drops folder and drive, so that the name can be looked up in the listed folders alone:
// C:\elsewhere\grid.dll becomes grid.dll.
std::u16string file_part(std::u16string_view name) {
  const std::size_t cut = name.find_last_of(u"\\/:");
  return std::u16string(cut == std::u16string_view::npos ? name : name.substr(cut + 1));
}

// Opens the user object in the variable on the receiver: the steps that
// OpenUserObject and OpenUserObjectWithParm share.
std::int32_t open_user_object(ob_this* s, std::uint32_t argc, bool withParm) {
  // The readers take the arguments in call order, so the variable comes first, then the parm, then
  // class and position. They are read before the early returns that judge them.
  OB_OBJECT* self = kvvm::win::receiver(s);
  kvvm::win::Place p = kvvm::win::read_place(s);
  bool null = p.null;
  kvvm::win::Parm parm;
  std::uint32_t rest = argc - 1;
  if (withParm) {
    bool n = false;
    parm = kvvm::win::read_parm(s, any_arg(s, &n));
    --rest;
  }
  const char16_t* className = nullptr;
  std::int32_t x = 0, y = 0;
  // The type of the next argument tells the forms apart. (v, 5, 6) leaves rest at 2 and reads a
  // position; (v, "name", 5, 6) leaves 3 and reads a class, then the position. Without a position
  // both coordinates stay 0.
  if (rest >= 1) {
    bool n = false;
    OT_DATA_NODE* a = any_arg(s, &n);
    null = null || n;
    if (a && a->type == OT_STRING) {
      className = n ? nullptr : text_of(s, a);
      if (rest >= 3) {
        bool nx = false, ny = false;
        x = int_arg(s, &nx);
        y = int_arg(s, &ny);
        null = null || nx || ny;
      }
    } else {
      // Only the low 16 bits count here, with their sign: 70000 gives 4464.
      x = a && !n ? static_cast<std::int16_t>(ot_get_int_value(s, a)) : 0;
      bool ny = false;
      if (rest >= 2) y = int_arg(s, &ny);
      null = null || ny;
    }
  }
  FnTaskState* task = s->windowState;
  // This test comes before the null test, so without a message object the answer is -1 even when
  // an argument is null.
  if (withParm && (!task || !task->messageObject)) return int_result(s, -1);
  // A null variable, class or coordinate stops the call below. A null parm does not: the object is
  // still opened and only the answer turns null.
  const bool nullResult = null || (withParm && parm.null);
  if (!self || null) return null_result(s);
  CTLDATA* parent = kvvm::win::record_of(s, self);
  if (!parent || !parent->hwnd) return int_result(s, -1);
  // The parm is stored before the object is made, so that its constructor can read it. It also
  // replaces the former one when the open is refused further down.
  if (withParm) kvvm::win::set_parms(s, parm);
  const auto& t = kvvm::win::seams();
  OB_OBJECT* object = p.held;
  // An object that has a record is open already; nothing is made.
  if (object && kvvm::win::record_of(s, object)) return withParm && nullResult ? null_result(s) : int_result(s, -1);
  // An object the variable holds but that has no record is opened as it is, and the class name is
  // then not used.
  if (!object) object = t.create(s, p.var, className);
  if (!object) return int_result(s, -1);
  if (!withParm && !t.descends(s, object, 0x407D)) return int_result(s, -1);
  auto* r = static_cast<CTLDATA*>(kvstg_alc(s->storage, sizeof(CTLDATA), nullptr));
  if (!r) return int_result(s, -1);
  *r = CTLDATA{};
  FN_FieldGetRecord(s, object, t.system_class(s, object), r);
  const auto& u = kvvm::fn::seams();
  // The record takes the converted position for the window, while the object's fields 6 and 7
  // later get the caller's own numbers.
  r->x = u.convert_units(x, 3);
  r->y = u.convert_units(y, 4);
  // The window is created hidden and the wanted style kept aside, so that the constructor can set
  // up the object before it is seen.
  const std::uint32_t style = r->style;
  r->style &= ~kvp::WS_VISIBLE;
  void* hold = nullptr;
  // The object is held over the creation and the constructor; the drop below is reached on success
  // and on failure alike.
  t.hold(s, object, &hold);
  std::int32_t result = -1;
  if (t.ctl_create(s, r, parent->hwnd) && r->hwnd) {
    r->style = style;
    ob_set_int_field(s, object, 6, static_cast<std::int16_t>(x));
    ob_set_int_field(s, object, 7, static_cast<std::int16_t>(y));
    // Without a parm the message object is cleared just before the constructor runs, so that it
    // does not find the parm of an earlier call.
    if (!withParm) FN_MessageClearParms(s);
    FN_UserObjectCreateChildren(s, parent, r);
    if (style & kvp::WS_VISIBLE) usr::show_window(r->hwnd, kvp::SW_SHOW);
    result = 1;
  } else {
    // What the record points to goes first, then the record itself.
    FN_FieldRecordFree(s, r);
    kvstg_fee(s->storage, r);
  }
  t.drop(s, &hold, 0);
  return nullResult ? null_result(s) : int_result(s, result);
}

}  // namespace

extern "C" {

void FN_UserObjectCreateChildren(ob_this* s, CTLDATA* parent, CTLDATA* r) {
  if (!parent || !r || !r->hwnd) return;
  // The window's real parent is used for the id and for attaching, while the parent record is the
  // one whose children and Control array change.
  const kvp::HWND parentWindow = usr::get_parent(r->hwnd);
  const kvp::HWND container = containing_window(r->hwnd);
  FN_CtlAttach(s, r, parentWindow);
  r->nextSibling = nullptr;
  // The record goes to the end of the chain, over the null or -1 that closed it, so the Control
  // array lists the objects in the order they were opened. Its own link is cleared first, or the
  // walk would run on past it.
  CTLDATA** link = &parent->firstChild;
  while (end_of(*link)) link = &(*link)->nextSibling;
  *link = r;
  FN_CtlSubclass(s, r);
  usr::set_window_long(r->hwnd, kvp::GWL_ID, free_id(parentWindow, r->hwnd));
  // This reads the parent's chain, so it has to follow the linking above.
  FN_SetControlArray(s, parent);
  FN_TabCreatePages(s, container, r);
  // Pages made just before have to exist by now to be counted in the tab order.
  if (container) FN_CtlBuildTabChain(s, container);
  if (r->classId == FN_CLASS_GROUPBOX || r->classId == FN_CLASS_RADIOBUTTON)
    kvvm::fn::evt_seams().radio_groups_update(parentWindow);
  usr::invalidate_rect(r->hwnd, nullptr, true);
  // The constructor comes last, when the id, the Control array and the tab chain are in place for
  // its script to use.
  if (!tab_creates_on_demand(parent)) kvvm::win::seams().trigger_all(r->hwnd, FN_EVT_constructor);
}

void FN_UserObjectFreeChildren(ob_this* s, CTLDATA* r) {
  if (!r) return;
  // The next link is read before the record can be freed. A record that is not in the window list
  // is passed over together with its children; the others are freed from the bottom up.
  for (CTLDATA* c = end_of(r->firstChild); c;) {
    CTLDATA* next = end_of(c->nextSibling);
    if (FN_WndListContains(s, c)) {
      FN_CtlUnattach(s, c);
      FN_UserObjectFreeChildren(s, c);
      FN_CtlFree(s, c);
      kvstg_fee(s->storage, c);
    }
    c = next;
  }
  r->firstChild = nullptr;
}

// Walking the links rather than the records lets the first child be taken out like any other. The
// child must not be freed yet, as its nextSibling is read here. The array is rebuilt even if the
// child was not found.
void FN_UserObjectUnlink(ob_this* s, CTLDATA* parent, CTLDATA* child) {
  if (!parent) return;
  for (CTLDATA** link = &parent->firstChild; end_of(*link); link = &(*link)->nextSibling) {
    if (*link == child) {
      *link = end_of(child->nextSibling);
      break;
    }
  }
  FN_SetControlArray(s, parent);
}

std::int32_t FN_UserObjectClose(ob_this* s, CTLDATA* r) {
  if (!r || !r->hwnd) return -1;
  // A tab page that was never created had no constructor run, so it gets no destructor either.
  const bool page = run_value(r, FN_TABPAGE_RUN_ISPAGE) != 0;
  const bool unmade = page && !run_value(r, FN_TABPAGE_RUN_CREATED);
  if (!unmade) kvvm::win::seams().trigger_all(r->hwnd, FN_EVT_destructor);
  if (r->classId == FN_CLASS_USEROBJECT) {
    // The children's windows go down with this one, so their hooks and record property are taken
    // off while the handles are still valid. Drawn shapes and children without a window are left
    // out.
    for (CTLDATA* c = end_of(r->firstChild); c; c = end_of(c->nextSibling)) {
      if (c->classId == FN_CLASS_LINE || c->classId == FN_CLASS_OVAL || c->classId == FN_CLASS_RECTANGLE ||
          c->classId == FN_CLASS_ROUNDRECTANGLE || !c->hwnd)
        continue;
      FN_CtlUnsubclass(s, c);
      usr::remove_prop(c->hwnd, kCtlDataProperty);
    }
  }
  // Parent and container are looked up now because a destroyed window can no longer be asked for
  // them. The search starts at the parent so that it cannot stop at the window being closed.
  const kvp::HWND window = r->hwnd;
  CTLDATA* parent = FN_GetCtlData(usr::get_parent(window));
  const kvp::HWND container = containing_window(usr::get_parent(window));
  OB_OBJECT* object = r->object;
  // The record leaves the window before the window goes, so that its own
  // destruction does not free it a second time.
  FN_CtlUnattach(s, r);
  if (!usr::destroy_window(window)) {
    FN_CtlAttach(s, r, usr::get_parent(window));
    return -1;
  }
  r->hwnd = nullptr;
  FN_UserObjectFreeChildren(s, r);
  // Taking the record out of the chain needs its nextSibling, so this comes before the record is
  // freed.
  FN_UserObjectUnlink(s, parent, r);
  if (container) FN_CtlBuildTabChain(s, container);
  if (object) {
    // The record's reference is cleared first; the instance is then destroyed through the pointer
    // copied earlier.
    ob_clear_instance_ref(s, reinterpret_cast<void**>(&r->object));
    kvvm::win::seams().destroy(s, object);
  }
  FN_FieldRecordFree(s, r);
  kvstg_fee(s->storage, r);
  return 1;
}

// Builds a whole new array from the child chain on each call instead of editing the old one, so
// order and count follow the chain.
std::int32_t FN_SetControlArray(ob_this* s, CTLDATA* container) {
  if (!container || !container->object) return 0;
  const std::uint32_t attr = control_attr(container->classId);
  if (!attr) return 0;
  // The new array takes group and element type from the one it replaces; the defaults serve only
  // when there was none.
  OT_DATA_NODE old{};
  ob_get_field(s, container->object, attr, &old);
  std::uint16_t group = 0xFFFF, type = 0x407D;
  if (ot_is_array(&old) && old.value) {
    const auto* a = ot_ptr<OB_NARRAY>(&old);
    group = a->elemGroupId;
    type = a->elemType;
  }
  OB_NARRAY* array =
      ob_narray_create_dynamic(s, nullptr, group, type, sizeof(OT_DATA_NODE), OT_STORE_POINTER, 0, 1, nullptr);
  if (!array) return 0;
  std::uint32_t i = 0;
  for (CTLDATA* c = end_of(container->firstChild); c; c = end_of(c->nextSibling)) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s, array, i, 1));
    // The half-built array is freed and the container keeps its old one.
    if (!item) {
      ob_narray_free(s, array);
      return 0;
    }
    *item = OT_DATA_NODE{ot_word(c->object), OT_STORE_POINTER, type};
    // The element's own slot is registered with the object it points to. A child without an object
    // still takes up a null element, so later ones keep their place.
    if (c->object) ob_insert_instance_ref(s, c->object, reinterpret_cast<void**>(&item->value));
    ++i;
  }
  ob_set_array_field(s, container->object, attr, array);
  return 1;
}

std::uint32_t FN_CustomControlLoad(ob_this* s, CTLDATA* r) {
  auto* c = static_cast<FN_USEROBJ_CREATE*>(r->createData);
  const char16_t* cls = c ? c->className : nullptr;
  const char16_t* lib = c ? c->libraryName : nullptr;
  // Any flag that is set bars the load.
  const bool secured = s && s->secureModeFlags;
  if (!secured && cls && cls[0] && lib && lib[0]) {
    const std::u16string name = file_part(lib);
    for (const std::string& folder : library_folders(s)) {
      kvp::HMODULE module = kvp::dl::load_library_in(folder, name);
      if (!module) continue;
      usr::WindowClass wc{};
      // Handles up to 32 are error codes by the old Windows convention, not modules.
      if (reinterpret_cast<std::uintptr_t>(module) > 32 && usr::get_class_info(module, cls, &wc)) {
        // On success the library stays loaded, and its handle is kept in run field 0.
        if (r->runData) static_cast<FN_USEROBJ_RUN*>(r->runData)->field[0] = reinterpret_cast<std::uintptr_t>(module);
        kvvm::fn::release(s, r->className);
        r->className = kvvm::fn::copy_text(s, cls);
        return r->style | kvp::WS_CHILD;
      }
      // The first folder that has the library decides. If the class is not in it, later folders
      // are not tried.
      kvp::dl::free_library(module);
      break;
    }
  }
  kvvm::fn::release(s, r->className);
  r->className = kvvm::fn::copy_text(s, u"static");
  // Of the style asked for only the visible bit survives; 0x00010000, for one, is lost.
  return 0x44800006u | (r->style & kvp::WS_VISIBLE);
}

std::int32_t fnOpenUserObject(ob_this* s, std::uint32_t argc) { return open_user_object(s, argc, false); }
std::int32_t fnOpenUserObjectWithParm(ob_this* s, std::uint32_t argc) { return open_user_object(s, argc, true); }

std::int32_t fnCloseUserObject(ob_this* s, std::uint32_t) {
  bool null = false;
  OT_DATA_NODE* a = any_arg(s, &null);
  OB_OBJECT* self = kvvm::win::receiver(s);
  if (!self || null) return null_result(s);
  // An object closed before has no record any more, which gives -1.
  CTLDATA* r = kvvm::win::record_of(s, a ? ot_ptr<OB_OBJECT>(a) : nullptr);
  return int_result(s, r ? FN_UserObjectClose(s, r) : -1);
}

// The old custom-control methods read their arguments and do nothing.
std::int32_t fnVBXAddItem(ob_this* s, std::uint32_t) {
  bool n = false;
  string_arg(s, &n);
  return kvvm::win::receiver(s) && !n ? int_result(s, -1) : null_result(s);
}
std::int32_t fnVBXDeleteItem(ob_this* s, std::uint32_t) {
  bool n = false;
  int_arg(s, &n);
  return kvvm::win::receiver(s) && !n ? int_result(s, -1) : null_result(s);
}
std::int32_t fnVBXInsertItem(ob_this* s, std::uint32_t) {
  bool n = false, in = false;
  string_arg(s, &n);
  int_arg(s, &in);
  return kvvm::win::receiver(s) && !n ? int_result(s, -1) : null_result(s);
}
static std::int32_t event_parm(ob_this* s) {
  bool n = false;
  int_arg(s, &n);
  const Variable v = variable_arg(s);
  // A missing variable and one that holds null both make the answer null.
  const bool vnull = !v.record || ot_is_null(v.record);
  return kvvm::win::receiver(s) && !n && !vnull ? int_result(s, -1) : null_result(s);
}
std::int32_t fnEventParmDouble(ob_this* s, std::uint32_t) { return event_parm(s); }
std::int32_t fnEventParmString(ob_this* s, std::uint32_t) { return event_parm(s); }

}  // extern "C"
