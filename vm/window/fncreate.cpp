// Control creation and teardown.
#include "vm/window/fncreate.h"
#include "vm/window/fnhelper.h"

#include <cstring>
#include <utility>

#include "base/controls/look3d/look3d.h"
#include "base/memory/kvstg.h"
#include "base/render/drawservice.h"
#include "base/render/themehelp.h"
#include "platform/clock/clock.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/controls/controls.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnowner.h"
#include "platform/gdi/icons.h"
#include "vm/window/fnres.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"

// The data stores' notification function of the Rowpane built-ins, which
// not every test of the window layer links.
extern "C" KVVM_API __attribute__((weak)) kvp::LRESULT fndsNotify(kvp::HWND owner, std::uint32_t message,
                                                                  kvp::WPARAM wParam, kvp::LPARAM lParam,
                                                                  ob_this* s, OB_OBJECT* object);

namespace kvvm::fn {
namespace {

// A flag bit above the 24 colour bits. For most kinds make_brush gives a back colour that carries
// it no brush at all; a tab is sent the flagged value itself.
constexpr std::uint32_t kTransparent = 0x20000000u;
// Tested for the MDI client alone, where it plays the part kTransparent has for other kinds: the
// record is left without a brush.
constexpr std::uint32_t kWorkspace = 0x10000000u;
constexpr std::uint32_t kObjectAccessClass = 16544;
// The first MDI child window gets this identifier and later ones count up from it, so other child
// identifiers of the frame should stay clear of 200 and above.
constexpr std::uint32_t kClientEdgeFirstChild = 200;
// WS_CHILD, WS_CLIPSIBLINGS, WS_BORDER and SS_GRAYRECT.
constexpr std::uint32_t kGrayRectangle = 0x44800006u;
// Messages and styles of the common controls that the platform layer does
// not name.
constexpr std::uint32_t kLvmSetBkColor = 0x1001, kLvmSetTextColor = 0x1024, kLvmSetTextBkColor = 0x1026;
constexpr std::uint32_t kLvmSetBkImage = 0x108A, kLvBkWatermark = 0x10000000u;
constexpr std::uint32_t kTvmGetTooltips = 0x1119;
constexpr std::uint32_t kEcMargins = 0x1 | 0x2;  // EC_LEFTMARGIN | EC_RIGHTMARGIN
constexpr std::uint32_t kDtsUpDown = 0x0001;

// The list view's background-image record (a watermark with no bitmap).
struct LvBkImage {
  // The control reads this record through a raw pointer in LPARAM, so the order and the widths of
  // the fields must stay those of the platform's LVBKIMAGE.
  std::uint32_t flags;
  kvp::HBITMAP bitmap;
  char16_t* image;
  std::uint32_t imageMax;
  std::int32_t xOffset;
  std::int32_t yOffset;
};

// A session without task state counts as not running, so the run-time steps of the creation are
// skipped for it.
bool running(ob_this* s) {
  const FnTaskState* t = task_state(s);
  return t && t->appActive;
}
kvp::HINSTANCE app_instance(ob_this* s) {
  const FnTaskState* t = task_state(s);
  return t ? t->exeInstance : nullptr;
}
// The session's own storage wins and the task's is the fallback. Null comes back when there is
// neither, which FN_CtlCreateAll treats as a failed allocation.
kvstg_context* pool_of(ob_this* s) {
  const FnTaskState* t = task_state(s);
  if (s && s->storage) return s->storage;
  return t ? t->storage : nullptr;
}

// These kinds have no window of their own: FN_CtlCreate reports success for them at once and
// leaves the record's hwnd as it was.
bool is_drawing_object(std::uint32_t c) {
  return c == FN_CLASS_LINE || c == FN_CLASS_OVAL || c == FN_CLASS_RECTANGLE || c == FN_CLASS_ROUNDRECTANGLE;
}

// The cast is unchecked. The record's classId tells which block createData points to, so T must be
// chosen from it, and a null block stays null for the caller to test.
template <typename T>
T* create_block(const CTLDATA* r) {
  return static_cast<T*>(r->createData);
}

// Whether text (a file name) ends in ".zqr", without regard to case; false
// without a full stop. *dotted tells whether there was one.
bool report_file(const char16_t* name, bool* dotted) {
  // The last full stop counts, so "a.b.zqr" is judged by "zqr" and not by "b.zqr".
  const char16_t* dot = nullptr;
  for (const char16_t* p = name; *p; ++p) {
    if (*p == u'.') dot = p;
  }
  *dotted = dot != nullptr;
  if (!dot) return false;
  const char16_t* ext = dot + 1;
  const char16_t want[] = u"zqr";
  // The terminator is compared like any other character, which keeps the loop inside a short name:
  // for "d.z" the z matches, then the 0 differs from q and the result is false.
  for (int i = 0; i < 3; ++i) {
    char16_t c = ext[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != want[i]) return false;
  }
  // Only an extension of exactly three letters passes: "sales.zqrx" matches in the loop but has an
  // x here.
  return ext[3] == 0;
}

// The Rowpane control's and data store's road: 1 or 0 when it is done, -1
// to go on creating a plain window.
std::int32_t create_rowpane(ob_this* s, CTLDATA* r, kvp::HWND parent, std::uint32_t style, std::uint32_t exStyle,
                            const char16_t* text) {
  // The engine is loaded first because engine_external hands out its function table, and each step
  // below goes through that table.
  FN_EngineLoad();
  rp::IKV_RP_ExternalFunctions* ext = engine_external();
  // Without an engine nothing can stand behind the control: the creation
  // fails (a data store included) rather than calling through nothing.
  if (!ext) {
    missing(s, u"the report engine");
    return 0;
  }
  const auto* c = create_block<FN_RP_CREATE>(r);
  rp::Engine instance = nullptr;
  bool readFile = false;
  const char16_t* name = c ? c->dataObjectName : nullptr;
  const char16_t* syntax = c ? c->syntax : nullptr;
  // Syntax wins over a name. Without it, "d_emp" is looked up in the library list and "d_emp.ZQR"
  // is read as a file, while "d_emp.txt" fits neither road: the instance stays null and the
  // function returns -1 below.
  if (syntax) {
    ext->Compile(syntax, nullptr, s, 0, &instance);
  } else if (name && *name) {
    bool dotted = false;
    const bool zqr = report_file(name, &dotted);
    if (!dotted) {
      std::int32_t count = 0;
      const char16_t** list = ctl_seams().library_list(s, &count);
      ext->LoadLibrary(list, count, name, s, &instance);
      ctl_seams().free_library_list(s, list);
    } else if (zqr) {
      ext->LoadFile(name, s, &instance);
      readFile = true;
    }
  }
  // This comes before the test for null on purpose of order: the object is told of a missing
  // instance too, so it does not go on naming an earlier one.
  if (r->object) ob_set_underlying_object(s, r->object, instance);
  // With -1 FN_CtlCreate goes on: a Rowpane control gets a plain window of its class name, and so
  // does a data store if data stores use windows; otherwise the store succeeds without one.
  if (!instance) return -1;
  bool disableClose = false;
  // Windows shows minimize and maximize boxes only beside a system menu, so a captioned control
  // that asks for them is given one, and its Close item is grayed once the window exists.
  // WS_CAPTION consists of two bits, hence the comparison with the whole value rather than a test
  // for nonzero.
  if (version4() && (style & (kvp::WS_MINIMIZEBOX | kvp::WS_MAXIMIZEBOX)) && !(style & kvp::WS_SYSMENU) &&
      (style & kvp::WS_CAPTION) == kvp::WS_CAPTION) {
    style |= kvp::WS_SYSMENU;
    disableClose = true;
  }
  kvp::HWND window = nullptr;
  ext->CreateWindowEx(exStyle, r->className, text, style, r->x, r->y, r->width, r->height, parent, nullptr,
                      app_instance(s), instance, &window);
  r->hwnd = window;
  if (window && disableClose) {
    kvp::usr::enable_menu_item(kvp::usr::get_system_menu(window, false), kvp::SC_CLOSE,
                               kvp::MF_BYCOMMAND | kvp::MF_GRAYED);
  }
  const bool store = r->classId == FN_CLASS_DATASTORE;
  // A Rowpane control without a window has failed, but a data store can work without one and goes
  // on.
  if (!window && !store) return 0;
  // A data store is bound without a window only when data stores are not meant to have one. If one
  // was wanted and could not be made, the events, the storage and the notification function are
  // all left out.
  if (running(s) && r->object && (window || !FN_GetDataStoreHWNDUsage())) {
    ctl_seams().rp_bind_events(s, r);
    void* storage = nullptr;
    ext->CreateObjectStorage(instance, r->object, s, &storage);
    OB_OBJECT* child = ctl_seams().instantiate_child(s, r->object, store ? 2 : 30, kObjectAccessClass);
    if (child) ob_set_ptr_field(s, child, 1, storage);
    if (store) {
      // The function is declared weak, so its address is null in a program that does not link it.
      // The test has to stay ahead of the registration, or the engine would be handed a null
      // function.
      if (fndsNotify) ext->SetNotifyFunc(instance, reinterpret_cast<rp::NotifyFunc>(&fndsNotify));
      else missing(s, u"the notification function of data stores");
    }
  }
  // The data of a file is loaded only now, after the notification function is registered and the
  // window exists, and from the same name LoadFile was given. The library and syntax roads load no
  // data here.
  if (readFile) ext->LoadData(instance, name);
  if (r->classId == FN_CLASS_ROWPANE) ext->SetCtrlOption(instance, c ? c->toolbarActivation : 0);
  FN_CtlPostCreate(s, r);
  return 1;
}

// The theme drawing service of buttons, check boxes and radio buttons.
void make_draw_service(CTLDATA* r) {
  // Cleared first so that the early returns below leave null, which FN_CtlFree can delete without
  // effect.
  r->drawService = nullptr;
  // Both button kinds rely on this starting value. A command button shares the picture button's
  // service but gets it only when flat, whereas a picture button gets it either way. The flat flag
  // is valid for this service alone, see FN_CtlDrawServiceNew.
  std::int32_t which = kvvm::fn::FN_DRAW_PICBUTTON;
  bool flat = false;
  switch (r->classId) {
    case FN_CLASS_PICTUREBUTTON:
      flat = create_block<FN_PICBUTTON_CREATE>(r) && create_block<FN_PICBUTTON_CREATE>(r)->flatStyle;
      break;
    case FN_CLASS_COMMANDBUTTON:
      if (!create_block<FN_BUTTON_CREATE>(r) || !create_block<FN_BUTTON_CREATE>(r)->flatStyle) return;
      flat = true;
      break;
    case FN_CLASS_RADIOBUTTON: which = kvvm::fn::FN_DRAW_RADIO; break;
    case FN_CLASS_CHECKBOX: which = kvvm::fn::FN_DRAW_CHECKBOX; break;
    default: return;
  }
  r->drawService = FN_CtlDrawServiceNew(which, r->hwnd, flat);
}

// Brush kinds of FN_CtlResCreate.
bool has_brush(std::uint32_t c) {
  // Tabs and list views belong here although make_brush never leaves them a brush: the call is
  // what sends their colours to the control.
  switch (c) {
    case FN_CLASS_CHECKBOX: case FN_CLASS_RADIOBUTTON: case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX: case FN_CLASS_EDITMASK: case FN_CLASS_GROUPBOX: case FN_CLASS_LISTBOX:
    case FN_CLASS_PICTURELISTBOX: case FN_CLASS_LISTVIEW: case FN_CLASS_MDICLIENT: case FN_CLASS_MONTHCALENDAR:
    case FN_CLASS_DATEPICKER: case FN_CLASS_MULTILINEEDIT: case FN_CLASS_SINGLELINEEDIT: case FN_CLASS_OLECONTROL:
    case FN_CLASS_OLECUSTOMCONTROL: case FN_CLASS_STATICTEXT: case FN_CLASS_STATICHYPERLINK: case FN_CLASS_TAB:
    case FN_CLASS_TREEVIEW: case FN_CLASS_USEROBJECT: case FN_CLASS_WINDOW: case FN_CLASS_ANIMATION:
      return true;
    default: return false;
  }
}
// The set differs from has_brush: command and picture buttons have a font but no brush, while
// windows, user objects and the MDI client have a brush but no font.
bool has_font(std::uint32_t c) {
  switch (c) {
    case FN_CLASS_CHECKBOX: case FN_CLASS_COMMANDBUTTON: case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX: case FN_CLASS_EDITMASK: case FN_CLASS_GROUPBOX: case FN_CLASS_LISTBOX:
    case FN_CLASS_PICTURELISTBOX: case FN_CLASS_LISTVIEW: case FN_CLASS_MONTHCALENDAR: case FN_CLASS_DATEPICKER:
    case FN_CLASS_MULTILINEEDIT: case FN_CLASS_PICTUREBUTTON: case FN_CLASS_RADIOBUTTON: case FN_CLASS_SINGLELINEEDIT:
    case FN_CLASS_STATICTEXT: case FN_CLASS_STATICHYPERLINK: case FN_CLASS_TAB: case FN_CLASS_TREEVIEW:
      return true;
    default: return false;
  }
}

// Gives a handle back to the task's resource list; one the list does not
// count is the holder's own and is deleted here.
template <typename Handle>
void release_resource(ob_this* s, Handle& handle, bool (*destroy)(Handle)) {
  // The list is asked first, and destroy runs only when it does not know the handle; a shared
  // resource would otherwise vanish under its other users. The handle is nulled through the
  // reference, so a second release does nothing.
  if (handle && !FN_ResRelease(s, handle)) destroy(handle);
  handle = nullptr;
}
bool delete_gdi(kvp::HBRUSH h) { return kvp::gdi::delete_object(h); }
bool delete_font(kvp::HFONT h) { return kvp::gdi::delete_object(h); }

// The control's background brush, made afresh from its back colour (the old
// one given back first): none for a transparent background, a static text's
// fill pattern in its text colour, and for a tab or a list view the colours
// sent to the control itself. True when a brush was made.
bool make_brush(ob_this* s, CTLDATA* r) {
  // This happens before the colour is looked at, so a control that has just turned transparent
  // ends with a null brush instead of painting on with the old one.
  release_resource(s, r->hBackBrush, delete_gdi);
  const std::uint32_t back = r->backColor;
  // The mask cuts the result to 24 bits, which strips flag bits and leaves the top byte free for a
  // fill pattern.
  auto rgb = [](std::uint32_t c) { return seams().color_to_rgb(c) & 0xFFFFFFu; };
  switch (r->classId) {
    case FN_CLASS_STATICTEXT:
    case FN_CLASS_STATICHYPERLINK: {
      if (back & kTransparent) return false;
      const auto* c = create_block<FN_STATIC_CREATE>(r);
      const std::int32_t pattern = c ? c->fillPattern : 0;
      // The pattern goes into the top byte over the text colour: pattern 2 with a text colour that
      // resolves to 0x0000FF asks for 0x020000FF. A patterned text therefore needs both its
      // colours opaque, the back colour tested above and the text colour here. Pattern 0, or no
      // creation data, gives a solid brush in the back colour.
      if (pattern) {
        if (r->textColor & kTransparent) return false;
        r->hBackBrush = FN_ResCreateBrush(s, static_cast<std::uint32_t>(pattern) << 24 | rgb(r->textColor));
      } else {
        r->hBackBrush = FN_ResCreateBrush(s, rgb(back));
      }
      break;
    }
    case FN_CLASS_MDICLIENT:
      if (back & kWorkspace) return false;
      r->hBackBrush = FN_ResCreateBrush(s, rgb(back));
      break;
    case FN_CLASS_TAB:
      // The first message passes a transparent back colour unmasked, since the mask would drop the
      // very bit that says so. The function then returns false, so FN_CtlResCreate does not count
      // this as a new brush.
      if (r->hwnd) {
        kvp::usr::send_message(r->hwnd, 0x1301, 0, (back & kTransparent) ? back : rgb(back));
        kvp::usr::send_message(r->hwnd, 0x1326, 0, rgb(back));
        kvp::usr::send_message(r->hwnd, 0x1324, 0, rgb(r->textColor));
      }
      return false;
    case FN_CLASS_LISTVIEW:
      if (r->hwnd) {
        // A watermark record with a null bitmap takes away a watermark set earlier, which would
        // otherwise stay over the new colours. The text background gets the same colour as the
        // list, so that item text does not stand in boxes of another shade.
        LvBkImage image{};
        image.flags = kLvBkWatermark;
        kvp::usr::send_message(r->hwnd, kLvmSetBkImage, 0, reinterpret_cast<kvp::LPARAM>(&image));
        kvp::usr::send_message(r->hwnd, kLvmSetBkColor, 0, rgb(back));
        kvp::usr::send_message(r->hwnd, kLvmSetTextBkColor, 0, rgb(back));
        kvp::usr::send_message(r->hwnd, kLvmSetTextColor, 0, rgb(r->textColor));
      }
      return false;
    case FN_CLASS_ANIMATION: {
      // Here the creation data's own flag decides on transparency; the flag bit of the colour is
      // not tested.
      const auto* c = create_block<FN_ANIMATION_CREATE>(r);
      if (c && c->transparent) return false;
      r->hBackBrush = FN_ResCreateBrush(s, rgb(back));
      break;
    }
    default:
      if (back & kTransparent) return false;
      r->hBackBrush = FN_ResCreateBrush(s, rgb(back));
  }
  // The brush may have failed to be made, and false then keeps FN_CtlResCreate from repainting for
  // it.
  return r->hBackBrush != nullptr;
}

// Hands the record's font to its window, the edit margins following it;
// the extended style stays as it was.
void apply_font(CTLDATA* r, bool redraw) {
  const std::int32_t ex = kvp::usr::get_window_long(r->hwnd, kvp::GWL_EXSTYLE);
  kvp::usr::send_message(r->hwnd, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(r->hFont), redraw ? 1 : 0);
  const kvp::WPARAM which = kEcMargins;
  switch (r->classId) {
    case FN_CLASS_SINGLELINEEDIT:
    case FN_CLASS_MULTILINEEDIT:
    case FN_CLASS_EDITMASK:
      // Both margins are chosen and LPARAM is 0, so left and right become zero pixels wide. It has
      // to follow WM_SETFONT, because a new font can make an edit control reset its margins.
      kvp::usr::send_message(r->hwnd, kvp::EM_SETMARGINS, which, 0);
      break;
    case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX:
      // The two low style bits hold the combo box type. A CBS_DROPDOWNLIST box has no edit child,
      // so there is nothing to set margins on; for the others the first child is taken as the
      // edit.
      if ((r->style & 3u) != kvp::CBS_DROPDOWNLIST) {
        if (kvp::HWND edit = kvp::usr::get_window(r->hwnd, kvp::GW_CHILD))
          kvp::usr::send_message(edit, kvp::EM_SETMARGINS, which, 0);
      }
      break;
    default: break;
  }
  kvp::usr::set_window_long(r->hwnd, kvp::GWL_EXSTYLE, ex);
}

// Null means that the kind takes no icon name or that the record has no creation data. The block
// is cast only after both have been tested.
const char16_t* icon_name(const CTLDATA* r) {
  if (!r->createData) return nullptr;
  if (r->classId == FN_CLASS_WINDOW) return create_block<FN_WINDOW_CREATE>(r)->iconName;
  if (r->classId == FN_CLASS_ROWPANE) return create_block<FN_RP_CREATE>(r)->iconName;
  return nullptr;
}

}  // namespace

bool ctl_make_brush(ob_this* s, CTLDATA* r) { return make_brush(s, r); }
void ctl_apply_font(CTLDATA* r, bool redraw) { apply_font(r, redraw); }
const char16_t* ctl_icon_name(const CTLDATA* r) { return icon_name(r); }

}  // namespace kvvm::fn

using namespace kvvm::fn;

extern "C" {

// Returns 1 when the control stands or needs no window, and 0 on failure. The switch adjusts local
// copies of the styles, so the record keeps what was asked for and FN_CtlPostCreate can still
// consult it; only a user object's class name is replaced in the record itself. A window is
// returned right after its creation, without a draw service or FN_CtlPostCreate.
std::int32_t FN_CtlCreate(ob_this* s, CTLDATA* r, kvp::HWND parent) {
  if (!r) return 0;
  const std::uint32_t kind = r->classId;
  std::uint32_t style = r->style;
  std::uint32_t exStyle = r->exStyle;
  const char16_t* text = r->text ? r->text : u"";
  void* param = nullptr;
  // These buffers are passed by address as the creation parameter, so they live at function scope:
  // declared inside a case, they would be gone by the time create_window runs.
  std::uint32_t windowData[8] = {};
  std::uintptr_t editMask[16] = {};
  void* extension = nullptr;  // the native object of a visual extension object
  kvp::usr::ClientCreateStruct client{};
  bool noText = false;

  if (is_drawing_object(kind)) return 1;
  switch (kind) {
    case FN_CLASS_GRAPH: FN_EngineLoad(); break;
    case FN_CLASS_ROWPANE:
    case FN_CLASS_DATASTORE: {
      const std::int32_t done = create_rowpane(s, r, parent, style, exStyle, text);
      // 1 and 0 are final answers. Only -1 reaches the lines below, where a data store that uses
      // no window is finished at once and the rest fall through to create_window.
      if (done >= 0) return done;
      if (kind == FN_CLASS_DATASTORE && !FN_GetDataStoreHWNDUsage()) {
        FN_CtlPostCreate(s, r);
        return 1;
      }
      break;
    }
    case FN_CLASS_EDITMASK:
      if (const auto* c = create_block<FN_EDITMASK_CREATE>(r)) {
        editMask[0] = reinterpret_cast<std::uintptr_t>(pool_of(s));
        editMask[3] = reinterpret_cast<std::uintptr_t>(c->mask);
        editMask[4] = static_cast<std::uint32_t>(c->maskDataType);
        // The last slot gathers flags: auto skip is 1, spin 2, display only 4, with 8 for a code
        // table and 0x20 for a calendar added below. A spinning mask that skips and uses a code
        // table ends with 1 + 2 + 8 = 11. Spin excludes the calendar, as the two sit on opposite
        // branches.
        editMask[15] = (c->autoSkip & 1) | ((c->edit.displayOnly & 1) << 2) | (c->spin ? 2u : 0u);
        if (c->spin) {
          editMask[5] = reinterpret_cast<std::uintptr_t>(c->displayData);
          editMask[6] = reinterpret_cast<std::uintptr_t>(c->minMax);
          editMask[7] = static_cast<std::uint32_t>(static_cast<std::int32_t>(c->increment));
          if (c->useCodeTable) {
            editMask[8] = reinterpret_cast<std::uintptr_t>(c->displayData);
            editMask[15] |= 8;
          }
        } else if (c->dropDownCalendar) {
          editMask[15] |= 0x20;
        }
      }
      param = editMask;
      noText = true;
      break;
    case FN_CLASS_MDICLIENT: {
      if (running(s)) {
        // The client area takes over the scroll bars of its parent's record. This comes before the
        // test for a left scroll bar, which asks whether there is a vertical one at all.
        if (const CTLDATA* p = FN_GetCtlData(parent)) style |= p->style & (kvp::WS_HSCROLL | kvp::WS_VSCROLL);
        OB_OBJECT* window = r->object ? ob_get_parent_obinst(s, r->object) : nullptr;
        if (window && ob_get_int_field(s, window, 39) && (style & kvp::WS_VSCROLL)) exStyle |= kvp::WS_EX_LEFTSCROLLBAR;
      }
      exStyle |= kvp::WS_EX_CLIENTEDGE;
      client.idFirstChild = kClientEdgeFirstChild;
      param = &client;
      break;
    }
    // The window starts enabled even if the record says disabled; the record's own style keeps the
    // flag.
    case FN_CLASS_SINGLELINEEDIT: style &= ~kvp::WS_DISABLED; break;
    case FN_CLASS_USEROBJECT: {
      const auto* c = create_block<FN_USEROBJ_CREATE>(r);
      extension = FN_CtlExtensionObject(s, r);
      if (extension) {
        // The native object names the window's class and makes the window.
        if (const char16_t* name = ctl_seams().ext_class_name(s, extension)) {
          // The old name is given back before the copy replaces the pointer, and the record then
          // holds a copy of its own rather than the extension's string.
          kvvm::fn::release(s, r->className);
          r->className = copy_text(s, name);
        }
        break;
      }
      // Only type 1 names an outside library. Other types keep their class name and style and go
      // straight to the ordinary creation.
      if (!c || c->objectType != 1) break;
      std::uint32_t external = style;
      if (ctl_seams().external_style(s, r, &external)) {
        style = external;
        break;
      }
      // A library or class that is not there shows as a gray rectangle.
      kvvm::fn::release(s, r->className);
      r->className = copy_text(s, u"static");
      // Of the style asked for only visibility survives, so an object meant to be hidden does not
      // show up as a gray box.
      style = kGrayRectangle | (r->style & kvp::WS_VISIBLE);
      break;
    }
    case FN_CLASS_WINDOW: {
      style &= ~kvp::WS_VISIBLE;
      windowData[5] = 0xFFFFFFFFu;
      param = windowData;
      if (running(s) && r->object) ctl_seams().attach_menu(s, windowData, FN_WndCheckMenuName(s, r->object));
      const auto* c = create_block<FN_WINDOW_CREATE>(r);
      const std::int32_t type = c ? c->windowType : 0;
      // The style is changed before the size is worked out below, because both size functions read
      // it: a type 3 window is no longer measured with a thick frame or scroll bars.
      if (type == 3) {
        style &= ~(kvp::WS_MINIMIZEBOX | kvp::WS_MAXIMIZEBOX | kvp::WS_HSCROLL | kvp::WS_VSCROLL | kvp::WS_THICKFRAME);
        exStyle |= kvp::WS_EX_DLGMODALFRAME;
      } else if (type == 4 || type == 5) {
        style &= ~(kvp::WS_HSCROLL | kvp::WS_VSCROLL);
      }
      break;
    }
    case FN_CLASS_RICHTEXTEDIT:
      // The library registers the control's window class when it loads.
      FN_RTCLoadLibrary();
      param = r->createData;
      break;
    case FN_CLASS_TAB:
      // The control gets a pointer into the creation data and not a copy, so the block has to stay
      // in place throughout the creation.
      param = r->createData ? &create_block<FN_TAB_CREATE>(r)->tabFlags : nullptr;
      break;
    case FN_CLASS_OLECONTROL:
    case FN_CLASS_OLECUSTOMCONTROL:
      if (running(s)) style &= ~kvp::WS_VISIBLE;
      break;
    case FN_CLASS_DATEPICKER: {
      style &= ~kvp::WS_BORDER;
      const auto* c = create_block<FN_DATEPICKER_CREATE>(r);
      if (c && c->showUpDown) style |= kDtsUpDown;
      else style &= ~kDtsUpDown;
      // Today is stored before the window is made, with years counted from 1900 and months from 0:
      // March of the year 2000 becomes 100 and 2. The day is stored as it is, from 1.
      const kvp::SYSTEMTIME now = kvp::clock::local_time();
      if (auto* run = static_cast<FN_RUN_BLOCK<5>*>(r->runData)) {
        run->field[FN_DTPRUN_TODAY_YEAR] = static_cast<std::uintptr_t>(now.wYear - 1900);
        run->field[FN_DTPRUN_TODAY_MONTH] = static_cast<std::uintptr_t>(now.wMonth - 1);
        run->field[FN_DTPRUN_TODAY_DAY] = now.wDay;
      }
      break;
    }
    default: break;
  }
  // An ordinary control is created without the mirrored layout. The record still has the bit, and
  // FN_CtlPostCreate puts it back on the finished window.
  if (kind != FN_CLASS_WINDOW && !extension) exStyle &= ~kvp::WS_EX_LAYOUTRTL;

  std::int32_t width = r->width, height = r->height;
  if (kind == FN_CLASS_WINDOW) {
    const auto* c = create_block<FN_WINDOW_CREATE>(r);
    const std::int32_t menu = c && c->menuName && *c->menuName ? 1 : 0;
    // The stored size assumes fixed frame measures. They are taken off first and this machine's
    // are added back, which preserves the inner area: 400 by 300 with thick frame and caption
    // shrinks to 392 by 274 and then grows by the real metrics. Both calls need the same style and
    // menu flag, or the inner area would shift.
    FN_NormalizeWindowSize(style, exStyle, &width, &height, menu, 0);
    FN_ApplyWindowMetrics(style, exStyle, &width, &height, menu, 1);
  }
  const bool emptyText = noText || kind == FN_CLASS_MULTILINEEDIT;
  if (extension) {
    r->hwnd = ctl_seams().ext_create_control(s, extension, exStyle, text, style, r->x, r->y, width, height, parent,
                                             app_instance(s));
    // An extension that makes no window leaves the control without one; the
    // window it is on still opens.
    if (!r->hwnd) return 1;
  } else {
    r->hwnd = kvp::usr::create_window(exStyle, r->className, emptyText ? u"" : text, style, r->x, r->y, width,
                                      height, parent, nullptr, app_instance(s), param);
  }
  // A multiline edit is created empty and gets its text only once the window exists. An edit mask
  // is created empty too, but its text is not set here.
  if (r->hwnd && kind == FN_CLASS_MULTILINEEDIT) kvp::usr::set_window_text(r->hwnd, text);

  if (!r->hwnd) {
    if (kind != FN_CLASS_DATASTORE) return 0;
    FN_CtlPostCreate(s, r);
    return 1;
  }
  if (kind == FN_CLASS_WINDOW) return 1;
  // The service is built around the window handle, so it cannot be made any earlier.
  make_draw_service(r);
  FN_CtlPostCreate(s, r);
  return 1;
}

// Builds one record per control of the container, linked as siblings in array order. With a parent
// each one is also created as a window; without one only records are made, and tabs and user
// objects are followed down into their own controls. Null means there is nothing to create, while
// FN_CTL_FAILED means that the whole list was given up.
CTLDATA* FN_CtlCreateAll(ob_this* s, OB_OBJECT* container, kvp::HWND parent) {
  if (!container) return nullptr;
  const std::uint32_t kind = ctl_seams().object_class(s, container);
  // Each container class keeps its control array in a field of its own. Other classes hold no
  // controls, and null for them is not a failure.
  std::uint32_t field = 0;
  switch (kind) {
    case FN_CLASS_USEROBJECT: field = 19; break;
    case FN_CLASS_WINDOW: field = 24; break;
    case FN_CLASS_TAB: field = 15; break;
    default: return nullptr;
  }
  std::uint32_t count = 0;
  void* array = ob_get_array_field(s, container, field, &count);
  CTLDATA* first = nullptr;
  CTLDATA* last = nullptr;
  // Frees what is linked from first, nested lists included. A record has to be linked before a
  // later step may fail, otherwise this would miss it.
  auto fail = [&] {
    FN_CtlFreeAll(s, first);
    return FN_CTL_FAILED;
  };
  kvstg_context* pool = pool_of(s);
  // The array counts from 1. Empty elements are skipped, so the list can be shorter than count.
  for (std::uint32_t i = 1; array && i <= count; ++i) {
    std::uint16_t type = 0;
    const OT_DATA_NODE* node = ob_array_index(s, array, i, &type);
    OB_OBJECT* element = node && !ot_is_null(node) ? ot_ptr<OB_OBJECT>(node) : nullptr;
    if (!element) continue;
    auto* r = pool ? static_cast<CTLDATA*>(kvstg_alc(pool, sizeof(CTLDATA), nullptr)) : nullptr;
    if (!r) return fail();
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    const std::uint32_t classId = ctl_seams().object_class(s, element);
    if (!FN_FieldGetRecord(s, element, classId, r)) {
      // This record is not linked yet and fail would not reach it, so it is given back by hand.
      kvstg_fee(pool, r);
      return fail();
    }
    if (last) last->nextSibling = r;
    else first = r;
    last = r;
    if (!parent) {
      if (classId == FN_CLASS_TAB || classId == FN_CLASS_USEROBJECT) {
        CTLDATA* children = FN_CtlCreateAll(s, element, nullptr);
        // The failure marker must not be stored as firstChild, where it would look like a list;
        // the nested call has already freed its own records.
        if (children == FN_CTL_FAILED) return fail();
        r->firstChild = children;
      }
    } else {
      if (!FN_CtlCreate(s, r, parent)) return fail();
      // Without CS_DBLCLKS a window receives no double-click messages. The style belongs to the
      // window class, so the change reaches every window of that class, not just this control.
      if (r->hwnd && (classId == FN_CLASS_HPROGRESSBAR || classId == FN_CLASS_VPROGRESSBAR ||
                      classId == FN_CLASS_MONTHCALENDAR || classId == FN_CLASS_DATEPICKER)) {
        const std::intptr_t cs = kvp::usr::get_class_long_ptr(r->hwnd, kvp::GCL_STYLE);
        kvp::usr::set_class_long_ptr(r->hwnd, kvp::GCL_STYLE, cs | kvp::CS_DBLCLKS);
      }
    }
  }
  if (parent && (kind == FN_CLASS_WINDOW || kind == FN_CLASS_USEROBJECT) && !running(s))
    ctl_seams().show_opened(s, parent);
  return first;
}

// Frees what the record holds but not the record, whose memory FN_CtlFreeAll gives back.
// FN_FieldRecordFree comes last because the steps above still read the record's run data and
// handles.
void FN_CtlFree(ob_this* s, CTLDATA* r) {
  if (!r) return;
  if (r->classId == FN_CLASS_DATEPICKER && r->runData) {
    auto* run = static_cast<FN_RUN_BLOCK<5>*>(r->runData);
    if (run->field[0]) kvp::gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(run->field[0]));
    run->field[0] = 0;
  }
  delete r->drawService;
  r->drawService = nullptr;
  FN_CtlResFree(s, r);
  FN_FieldRecordFree(s, r);
}

// Children go before their parent, and the next sibling is read before the record is freed, since
// the link lies in that memory. FN_CTL_FAILED is a marker and not a record, so it is compared and
// never followed; a failed or empty list may be passed in.
void FN_CtlFreeAll(ob_this* s, CTLDATA* first) {
  kvstg_context* pool = pool_of(s);
  for (CTLDATA* r = first; r && r != FN_CTL_FAILED;) {
    CTLDATA* next = r->nextSibling;
    if (r->firstChild && r->firstChild != FN_CTL_FAILED) FN_CtlFreeAll(s, r->firstChild);
    r->firstChild = nullptr;
    FN_CtlFree(s, r);
    kvstg_fee(pool, r);
    r = next;
  }
}

// A window without a control record gives 0, the same answer as a recreation that did not succeed.
std::int32_t FN_CtlRecreate(ob_this* s, kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  return r ? ctl_seams().recreate_ctl(s, r) : 0;
}

// Makes the brush, cursor, font and icons the record calls for. It can run without a window, as
// for a data store, and then fills the record without sending icons or repainting.
void FN_CtlResCreate(ob_this* s, CTLDATA* r) {
  if (!r) return;
  const std::uint32_t kind = r->classId;
  bool brush = false;
  if (has_brush(kind)) brush = make_brush(s, r);
  if (r->pointerName && *r->pointerName && kind != FN_CLASS_INKEDIT && kind != FN_CLASS_INKPICTURE)
    FN_CtlRebuildCursor(s, r);
  // With a new brush the whole window is invalidated at the end, so the font is asked to redraw
  // only when there was none.
  if (has_font(kind)) FN_CtlRebuildFont(s, r, brush ? 0 : 1);
  bool changed = false;
  if (kind == FN_CLASS_ROWPANE || kind == FN_CLASS_WINDOW) {
    FN_CtlRebuildIcon(s, r);
    if (version4() && r->hwnd) {
      if (r->hIconLarge) kvp::usr::send_message(r->hwnd, kvp::WM_SETICON, kvp::ICON_BIG, reinterpret_cast<kvp::LPARAM>(r->hIconLarge));
      // A missing small icon is replaced by the large one just for this message; the record is not
      // changed.
      kvp::HICON small = r->hIconSmall ? r->hIconSmall : r->hIconLarge;
      if (small) kvp::usr::send_message(r->hwnd, kvp::WM_SETICON, kvp::ICON_SMALL, reinterpret_cast<kvp::LPARAM>(small));
      // A minimized window shows its icon, so a new one calls for a repaint even though no brush
      // was made.
      if (kvp::usr::is_iconic(r->hwnd)) changed = true;
    }
  }
  if ((brush || changed) && r->hwnd) {
    kvp::usr::invalidate_rect(r->hwnd, nullptr, true);
    FN_CtlNotifyParent(r->hwnd);
  }
}

// Each handle is null afterwards, so calling this twice is harmless and FN_CtlResCreate can fill
// the record again.
void FN_CtlResFree(ob_this* s, CTLDATA* r) {
  if (!r) return;
  release_resource(s, r->hBackBrush, delete_gdi);
  release_resource(s, r->hCursor, kvp::gdi::destroy_cursor);
  release_resource(s, r->hFont, delete_font);
  // The small icon may be the large one again: released once.
  if (r->hIconSmall == r->hIconLarge) r->hIconSmall = nullptr;
  release_resource(s, r->hIconLarge, kvp::gdi::destroy_icon);
  release_resource(s, r->hIconSmall, kvp::gdi::destroy_icon);
}

// Direction 0 takes the ornaments off the size and another value adds them, in fixed pixels that
// do not depend on the machine. A thick frame with caption and menu comes to 8 across and 8 + 18 +
// 19 = 45 down. A menu is counted as one row, however many it wraps to.
void FN_NormalizeWindowSize(std::uint32_t style, std::uint32_t exStyle, std::int32_t* width, std::int32_t* height,
                            std::int32_t menu, std::int32_t direction) {
  std::int32_t w = 0, h = 0;
  if (style & kvp::WS_THICKFRAME) {
    w += 8;
    h += 8;
  } else if (style & kvp::WS_BORDER) {
    w += 2;
    h += 2;
  }
  // WS_CAPTION includes the WS_BORDER bit, so a plain nonzero test would take a window with just a
  // border for one with a title bar.
  if ((style & kvp::WS_CAPTION) == kvp::WS_CAPTION) h += (exStyle & kvp::WS_EX_TOOLWINDOW) ? 15 : 18;
  if (style & kvp::WS_HSCROLL) h += 16;
  if (style & kvp::WS_VSCROLL) w += 16;
  if (menu) h += 19;
  if (exStyle & kvp::WS_EX_CLIENTEDGE) {
    w += 4;
    h += 4;
  }
  const std::int32_t sign = direction == 0 ? -1 : 1;
  *width += sign * w;
  *height += sign * h;
}

}  // extern "C"

// Returns null for an unknown kind, when memory runs out, or when themes are not supported;
// callers have to accept a control without a service. The caller owns the result, which FN_CtlFree
// deletes through the record.
CCTRL_DrawService* FN_CtlDrawServiceNew(std::int32_t which, kvp::HWND window, bool flat) {
  CCTRL_DrawService* service = nullptr;
  switch (which) {
    case kvvm::fn::FN_DRAW_CHECKBOX: service = new (std::nothrow) CCTRL_DrawService_CheckBox(window); break;
    case kvvm::fn::FN_DRAW_RADIO: service = new (std::nothrow) CCTRL_DrawService_RadioButton(window); break;
    case kvvm::fn::FN_DRAW_PICBUTTON: service = new (std::nothrow) CCTRL_DrawService_PicButton(window); break;
    default: return nullptr;
  }
  if (!service) return nullptr;
  if (!KVXPThemeHelp::IsXpThemeSupported()) {
    delete service;
    return nullptr;
  }
  // The cast is valid for the picture-button service alone, so flat may be passed only with
  // FN_DRAW_PICBUTTON. make_draw_service keeps to that.
  if (flat) static_cast<CCTRL_DrawService_PicButton*>(service)->SetFlatStyle(1);
  return service;
}

// The counterpart of FN_NormalizeWindowSize with the system's metrics in place of fixed pixels.
// Each style bit has to be handled in both functions, or FN_CtlCreate's conversion would no longer
// balance.
void FN_ApplyWindowMetrics(std::uint32_t style, std::uint32_t exStyle, std::int32_t* width, std::int32_t* height,
                           std::int32_t menu, std::int32_t direction) {
  using kvp::gdi::get_system_metrics;
  std::int32_t w = 0, h = 0;
  const bool thick = (style & kvp::WS_THICKFRAME) != 0;
  if (thick) {
    w += 2 * get_system_metrics(kvp::SM_CXFRAME);
    h += 2 * get_system_metrics(kvp::SM_CYFRAME);
  } else if (style & kvp::WS_BORDER) {
    w += 2 * get_system_metrics(kvp::SM_CXBORDER);
    h += 2 * get_system_metrics(kvp::SM_CYBORDER);
  }
  if ((style & kvp::WS_CAPTION) == kvp::WS_CAPTION) {
    h += get_system_metrics((exStyle & kvp::WS_EX_TOOLWINDOW) ? kvp::SM_CYSMCAPTION : kvp::SM_CYCAPTION);
    // A caption without a thick frame means a dialog-like edge, wider than the border counted
    // above. With a border metric of 1 the width grows by 2 there and by 2 + 2 here, 6 in all.
    if (!thick) {
      w += 2 * get_system_metrics(kvp::SM_CXBORDER) + 2;
      h += 2 * get_system_metrics(kvp::SM_CYBORDER) + 2;
    }
  }
  if (style & kvp::WS_HSCROLL) h += get_system_metrics(kvp::SM_CYHSCROLL);
  if (style & kvp::WS_VSCROLL) w += get_system_metrics(kvp::SM_CXVSCROLL);
  if (menu) h += get_system_metrics(kvp::SM_CYMENU);
  if (exStyle & kvp::WS_EX_CLIENTEDGE) {
    w += 2 * get_system_metrics(kvp::SM_CXEDGE);
    h += 2 * get_system_metrics(kvp::SM_CYEDGE);
  }
  const std::int32_t sign = direction == 0 ? -1 : 1;
  *width += sign * w;
  *height += sign * h;
}

// The resources come first, so they are in the record when FN_CtlSetup works on the window. A data
// store without a window gets this far and no further.
void FN_CtlPostCreate(ob_this* s, CTLDATA* r) {
  FN_CtlResCreate(s, r);
  if (r->hwnd) FN_CtlSetup(s, r);
  if (!r->hwnd) return;
  if (version4() && r->hIconLarge) {
    kvp::usr::send_message(r->hwnd, kvp::WM_SETICON, kvp::ICON_BIG, reinterpret_cast<kvp::LPARAM>(r->hIconLarge));
    kvp::usr::send_message(r->hwnd, kvp::WM_SETICON, kvp::ICON_SMALL, reinterpret_cast<kvp::LPARAM>(r->hIconLarge));
  }
  // FN_CtlCreate held this bit back, so it is read from the record and added to whatever extended
  // style the window has by now.
  if ((r->exStyle & kvp::WS_EX_LAYOUTRTL) && r->classId != FN_CLASS_WINDOW) {
    const std::int32_t ex = kvp::usr::get_window_long(r->hwnd, kvp::GWL_EXSTYLE);
    kvp::usr::set_window_long(r->hwnd, kvp::GWL_EXSTYLE, ex | static_cast<std::int32_t>(kvp::WS_EX_LAYOUTRTL));
  }
  if (r->classId == FN_CLASS_TREEVIEW) {
    // The tooltip is a window of its own and does not follow the tree view's styles, so the
    // reading order and layout are passed on by hand. The handle is checked because a tree view
    // may have no tooltip.
    const auto tips = reinterpret_cast<kvp::HWND>(kvp::usr::send_message(r->hwnd, kTvmGetTooltips, 0, 0));
    if (tips && kvp::usr::is_window(tips)) {
      std::int32_t ex = kvp::usr::get_window_long(tips, kvp::GWL_EXSTYLE);
      if (r->exStyle & kvp::WS_EX_RTLREADING) ex |= static_cast<std::int32_t>(kvp::WS_EX_RTLREADING);
      if (r->exStyle & kvp::WS_EX_LAYOUTRTL) ex |= static_cast<std::int32_t>(kvp::WS_EX_LAYOUTRTL | 0x100000u);
      kvp::usr::set_window_long(tips, kvp::GWL_EXSTYLE, ex);
    }
  }
  // A null insert-after handle means the top of the Z order. Since SWP_NOZORDER is absent, that is
  // the one thing this call changes.
  if (r->bringToTop)
    kvp::usr::set_window_pos(r->hwnd, nullptr, 0, 0, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOMOVE);
}

// The window paints at once, but the parent's message is only posted and handled later from its
// queue. The result tells whether it was queued, not whether the parent acted on it.
std::int32_t FN_CtlNotifyParent(kvp::HWND window) {
  kvp::usr::update_window(window);
  return kvp::usr::post_message(kvp::usr::get_parent(window), kvp::WM_USER + 0x40D,
                                reinterpret_cast<kvp::WPARAM>(window), 0)
             ? 1
             : 0;
}

// Only a user object of type 0 with an object behind it qualifies. For everything else null sends
// FN_CtlCreate down the road of ordinary windows.
void* FN_CtlExtensionObject(ob_this* s, const CTLDATA* r) {
  if (!s || !r || r->classId != FN_CLASS_USEROBJECT || !r->object) return nullptr;
  const auto* c = static_cast<const FN_USEROBJ_CREATE*>(r->createData);
  if (!c || c->objectType != 0) return nullptr;
  return ob_get_underlying_object(s, r->object);
}

namespace {

// Where the procedure a kind replaced is kept: the record itself, a slot
// shared by the kinds of one native class, or nowhere.
enum class Keep { Record, Slot, None };
// One row for each class identifier. A slot of -1 goes with Keep::Record, so keep has to be looked
// at before slot is used as an index.
struct SubclassRow {
  std::uint32_t classId;
  int slot;      // index into g_slots
  Keep keep;
  bool restore;  // put back by FN_CtlUnsubclass
};
// The values index g_slots and kSlots gives its size, so a new slot goes in before kSlots.
enum Slot { kButtonStatic, kCombo, kGroupBox, kProgress, kScrollBar, kTrackBar, kListBox, kListView, kMdiClient,
            kEdit, kRichText, kTab, kTreeView, kEditMask, kMonthCal, kAnimation, kInkEdit, kInkPicture, kDatePicker,
            kSlots };
constexpr SubclassRow kSubclassRows[] = {
    {FN_CLASS_ROWPANE, -1, Keep::Record, true},          {FN_CLASS_DATASTORE, -1, Keep::Record, true},
    {FN_CLASS_PICTURE, kButtonStatic, Keep::Slot, true},  {FN_CLASS_PICTUREHYPERLINK, kButtonStatic, Keep::Slot, true},
    {FN_CLASS_STATICTEXT, kButtonStatic, Keep::Slot, true}, {FN_CLASS_STATICHYPERLINK, kButtonStatic, Keep::Slot, true},
    {FN_CLASS_CHECKBOX, kButtonStatic, Keep::Slot, true}, {FN_CLASS_COMMANDBUTTON, kButtonStatic, Keep::Slot, true},
    {FN_CLASS_PICTUREBUTTON, kButtonStatic, Keep::Slot, true}, {FN_CLASS_GRAPH, kButtonStatic, Keep::Slot, true},
    {FN_CLASS_OLECONTROL, kButtonStatic, Keep::Slot, true}, {FN_CLASS_OLECUSTOMCONTROL, kButtonStatic, Keep::Slot, true},
    {FN_CLASS_RADIOBUTTON, kButtonStatic, Keep::Slot, true}, {FN_CLASS_DROPDOWNLISTBOX, kCombo, Keep::Slot, true},
    {FN_CLASS_DROPDOWNPICTURELISTBOX, kCombo, Keep::Slot, true}, {FN_CLASS_GROUPBOX, kGroupBox, Keep::Slot, true},
    {FN_CLASS_HPROGRESSBAR, kProgress, Keep::Slot, true}, {FN_CLASS_VPROGRESSBAR, kProgress, Keep::Slot, true},
    {FN_CLASS_HSCROLLBAR, kScrollBar, Keep::Slot, true},  {FN_CLASS_VSCROLLBAR, kScrollBar, Keep::Slot, true},
    {FN_CLASS_HTRACKBAR, kTrackBar, Keep::Slot, true},    {FN_CLASS_VTRACKBAR, kTrackBar, Keep::Slot, true},
    {FN_CLASS_LISTBOX, kListBox, Keep::Slot, true},       {FN_CLASS_PICTURELISTBOX, kListBox, Keep::Slot, true},
    {FN_CLASS_LISTVIEW, kListView, Keep::Slot, true},     {FN_CLASS_MDICLIENT, kMdiClient, Keep::Slot, false},
    {FN_CLASS_MULTILINEEDIT, kEdit, Keep::Slot, true},    {FN_CLASS_SINGLELINEEDIT, kEdit, Keep::Slot, true},
    {FN_CLASS_RICHTEXTEDIT, kRichText, Keep::Slot, false}, {FN_CLASS_TAB, kTab, Keep::Slot, true},
    {FN_CLASS_TREEVIEW, kTreeView, Keep::Slot, true},     {FN_CLASS_EDITMASK, kEditMask, Keep::Slot, true},
    {FN_CLASS_MONTHCALENDAR, kMonthCal, Keep::Slot, true}, {FN_CLASS_ANIMATION, kAnimation, Keep::Slot, true},
    {FN_CLASS_INKEDIT, kInkEdit, Keep::Slot, true},       {FN_CLASS_INKPICTURE, kInkPicture, Keep::Slot, true},
    {FN_CLASS_DATEPICKER, kDatePicker, Keep::Slot, true},
};
// Process-wide: the last procedure kept for each native class.
kvp::WNDPROC g_slots[kSlots] = {};

// User objects have no row and yield null; FN_CtlSubclass handles them apart, and FN_CtlUnsubclass
// leaves them alone.
const SubclassRow* subclass_row(const CTLDATA* r) {
  for (const SubclassRow& row : kSubclassRows) {
    if (row.classId == r->classId) return &row;
  }
  return nullptr;
}
// Without creation data this is -1, which matches no type, so the tests for 0 fail as they should.
std::int32_t object_type(const CTLDATA* r) {
  const auto* c = static_cast<const FN_USEROBJ_CREATE*>(r->createData);
  return c ? c->objectType : -1;
}

// The edit and the list of a drop-down list box get the procedures of
// their own, each child's native one kept in its slot; or, when taking,
// they get the kept ones back.
void subclass_combo_parts(kvp::HWND combo, bool give) {
  kvp::ComboBoxInfo info{};
  // The system rejects the call unless the record's size is filled in first.
  info.cbSize = sizeof info;
  if (!kvp::usr::get_combo_box_info(combo, &info)) return;
  const std::pair<kvp::HWND, std::pair<kvp::WNDPROC, kvp::WNDPROC*>> parts[] = {
      {info.hwndItem, {FN_DropDownEditWnd, &kvvm::fn::combo_edit_slot()}},
      {info.hwndList, {FN_DropDownListWnd, &kvvm::fn::combo_list_slot()}}};
  // The drop-down list is not a child window of its combo box, so the tie between them is recorded
  // separately, and removed when the procedures are taken back.
  if (info.hwndList) kvvm::fn::set_combo_of_list(info.hwndList, give ? combo : nullptr);
  for (const auto& [child, procs] : parts) {
    if (!child) continue;
    const auto current = reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(child, kvp::GWL_WNDPROC));
    // A part that already runs our procedure is passed over, or the slot would hold that procedure
    // and it would call itself. On the way back a part is restored only if ours is still the
    // current one, so a procedure installed later is not cut out.
    if (give && current != procs.first) {
      *procs.second = current;
      kvp::usr::set_window_long_ptr(child, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(procs.first));
    } else if (!give && current == procs.first && *procs.second) {
      kvp::usr::set_window_long_ptr(child, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(*procs.second));
    }
  }
}

}  // namespace

// Returns the procedure that was replaced, or null when nothing was. The 3D calls come before the
// current procedure is read, so one they install is kept as the previous and stays in the chain.
kvp::WNDPROC FN_CtlSubclass(ob_this*, CTLDATA* r) {
  if (!r || !r->hwnd) return nullptr;
  KVC_SubClass3D(r->hwnd, 1, r->borderCode);
  const bool userObject = r->classId == FN_CLASS_USEROBJECT;
  if (userObject && object_type(r) == 0) KVC_SubClassMain3D(r->hwnd);
  const SubclassRow* row = subclass_row(r);
  if (!row && !userObject) return nullptr;
  kvp::WNDPROC proc = ctl_seams().kind_proc(r);
  if (!proc) return nullptr;
  const auto previous =
      reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(r->hwnd, kvp::GWL_WNDPROC));
  // A window that already runs the kind's procedure keeps the native one
  // kept for it: keeping its own would make the procedure call itself.
  if (previous == proc) return nullptr;
  // For a user object of another type the previous procedure is not kept here; the return value is
  // the only trace of it.
  if (userObject) {
    // An extension object's window keeps its procedure in the record.
    if (object_type(r) == 0) r->prevWndProc = previous;
  } else if (row->keep == Keep::Record) {
    r->prevWndProc = previous;
  } else {
    g_slots[row->slot] = previous;
  }
  // The previous procedure is stored before this line because messages can reach the new one as
  // soon as it is set, and it needs the old one to pass them on.
  kvp::usr::set_window_long_ptr(r->hwnd, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(proc));
  if (row && row->slot == kCombo) subclass_combo_parts(r->hwnd, true);
  return previous;
}

// Null for kinds that keep their procedure in the record, for unknown classes, and for a slot that
// no control has filled yet.
kvp::WNDPROC FN_CtlNativeProc(std::uint32_t classId) {
  for (const SubclassRow& row : kSubclassRows) {
    if (row.classId == classId) return row.keep == Keep::Slot ? g_slots[row.slot] : nullptr;
  }
  return nullptr;
}

void FN_CtlUnsubclass(ob_this*, CTLDATA* r) {
  if (!r || !r->hwnd) return;
  const SubclassRow* row = subclass_row(r);
  if (!row || !row->restore) return;
  // Null here means nothing was kept for this window's kind, and the window then keeps the
  // procedure it has.
  const kvp::WNDPROC kept = row->keep == Keep::Record ? r->prevWndProc : g_slots[row->slot];
  if (row->slot == kCombo) subclass_combo_parts(r->hwnd, false);
  if (kept) kvp::usr::set_window_long_ptr(r->hwnd, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(kept));
}
