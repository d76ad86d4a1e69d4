// The set-up step of a new native control by kind: the values its record
// carries handed to the window.
#include "base/memory/kvstg.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/scroll.h"
#include "platform/gdi/syscolor.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"

namespace {

using kvp::usr::send_message;

constexpr std::int32_t kPicturesEnd = 32767;
constexpr std::uint32_t kPbmSetRange = 0x0401, kPbmSetPos = 0x0402, kPbmSetStep = 0x0404;
constexpr std::uint32_t kTbmSetTicFreq = kvp::WM_USER + 20, kTbmSetThumbLength = kvp::WM_USER + 27;

template <typename T>
const T* block(const CTLDATA* r) {
  return static_cast<const T*>(r->createData);
}

kvp::LPARAM text_param(const char16_t* t) { return reinterpret_cast<kvp::LPARAM>(t); }
kvp::LPARAM pack(std::int32_t low, std::int32_t high) {
  return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(high) << 16) | (static_cast<std::uint32_t>(low) & 0xFFFF));
}

// Adds the items; item data while the picture indices last.
void add_items(kvp::HWND w, const char16_t** items, const std::int32_t* pictures, std::uint32_t add,
               std::uint32_t data) {
  bool more = pictures != nullptr;
  for (std::int32_t i = 0; items && items[i]; ++i) {
    const kvp::LRESULT at = send_message(w, add, 0, text_param(items[i]));
    if (more && pictures[i] == kPicturesEnd) more = false;
    if (more) send_message(w, data, static_cast<kvp::WPARAM>(at), pictures[i]);
  }
}

void children(ob_this* s, CTLDATA* r) {
  const FnTaskState* t = kvvm::fn::task_state(s);
  if (!t || !t->appActive || !r->object) return;
  CTLDATA* first = FN_CtlCreateAll(s, r->object, r->hwnd);
  r->firstChild = first == FN_CTL_FAILED ? nullptr : first;
}

}  // namespace

void FN_CtlSetup(ob_this* s, CTLDATA* r) {
  const kvp::HWND w = r->hwnd;
  switch (r->classId) {
    case FN_CLASS_CHECKBOX:
      if (const auto* c = block<FN_CHECKBOX_CREATE>(r)) {
        if (c->checked) send_message(w, kvp::BM_SETCHECK, kvp::BST_CHECKED, 0);
        if (c->thirdState) send_message(w, kvp::BM_SETCHECK, kvp::BST_INDETERMINATE, 0);
      }
      break;
    case FN_CLASS_RADIOBUTTON:
      if (const auto* c = block<FN_RADIO_CREATE>(r); c && c->checked) send_message(w, kvp::BM_SETCHECK, kvp::BST_CHECKED, 0);
      break;
    case FN_CLASS_SINGLELINEEDIT:
      if (const auto* c = block<FN_SLE_CREATE>(r)) send_message(w, kvp::EM_LIMITTEXT, static_cast<kvp::WPARAM>(c->limit), 0);
      if (r->style & kvp::WS_DISABLED) kvp::usr::enable_window(w, false);
      break;
    case FN_CLASS_MULTILINEEDIT:
      if (r->exStyle & kvp::WS_EX_LEFTSCROLLBAR) {
        const std::int32_t ex = kvp::usr::get_window_long(w, kvp::GWL_EXSTYLE);
        kvp::usr::set_window_long(w, kvp::GWL_EXSTYLE, ex | static_cast<std::int32_t>(kvp::WS_EX_LEFTSCROLLBAR));
      }
      if (const auto* c = block<FN_MLE_CREATE>(r)) {
        std::uint32_t limit = static_cast<std::uint16_t>(c->limit);
        if (limit > 32768) limit = 32768;
        send_message(w, kvp::EM_LIMITTEXT, limit, 0);
        if (c->tabStops && c->tabStops[0] > 0) {
          std::vector<std::int32_t> stops(c->tabStops + 1, c->tabStops + 1 + c->tabStops[0]);
          for (std::int32_t& v : stops) v *= 4;
          send_message(w, kvp::EM_SETTABSTOPS, stops.size(), reinterpret_cast<kvp::LPARAM>(stops.data()));
        }
      }
      break;
    case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX:
      if (const auto* c = block<FN_DROPDOWN_CREATE>(r)) {
        send_message(w, kvp::CB_LIMITTEXT, static_cast<kvp::WPARAM>(c->limit), 0);
        add_items(w, c->items, c->itemPictureIndex, kvp::CB_ADDSTRING, kvp::CB_SETITEMDATA);
        if (r->text && *r->text) {
          kvp::HWND edit = kvp::usr::find_window_ex(w, nullptr, u"edit", nullptr);
          if (edit) kvp::usr::set_window_text(edit, r->text);
          else send_message(w, kvp::CB_SELECTSTRING, static_cast<kvp::WPARAM>(-1), text_param(r->text));
        }
      }
      break;
    case FN_CLASS_LISTBOX:
    case FN_CLASS_PICTURELISTBOX:
      if (const auto* c = block<FN_LISTBOX_CREATE>(r)) {
        if (c->tabStops && c->tabStops[0] > 0) {
          std::vector<std::int32_t> stops(c->tabStops + 1, c->tabStops + 1 + c->tabStops[0]);
          for (std::int32_t& v : stops) v *= 4;
          send_message(w, kvp::LB_SETTABSTOPS, stops.size(), reinterpret_cast<kvp::LPARAM>(stops.data()));
        }
        add_items(w, c->items, c->itemPictureIndex, kvp::LB_ADDSTRING, kvp::LB_SETITEMDATA);
      }
      break;
    case FN_CLASS_HSCROLLBAR:
    case FN_CLASS_VSCROLLBAR:
      if (const auto* c = block<FN_SCROLLBAR_CREATE>(r)) {
        if (c->stdSize) {
          if (r->classId == FN_CLASS_HSCROLLBAR) r->height = kvp::gdi::get_system_metrics(kvp::SM_CYHSCROLL);
          else r->width = kvp::gdi::get_system_metrics(kvp::SM_CXVSCROLL);
          kvp::usr::move_window(w, r->x, r->y, r->width, r->height, false);
        }
        kvp::usr::set_scroll_range(w, kvp::SB_CTL, c->minPosition, c->maxPosition, false);
        kvp::usr::set_scroll_pos(w, kvp::SB_CTL, c->position, false);
      }
      break;
    case FN_CLASS_HTRACKBAR:
    case FN_CLASS_VTRACKBAR:
      if (const auto* c = block<FN_TRACKBAR_CREATE>(r)) {
        if (c->minPosition || c->maxPosition) send_message(w, kvp::TBM_SETRANGE, 1, pack(c->minPosition, c->maxPosition));
        if (c->lineSize) send_message(w, kvp::TBM_SETLINESIZE, 0, c->lineSize);
        if (c->tickFrequency) send_message(w, kTbmSetTicFreq, static_cast<kvp::WPARAM>(c->tickFrequency), 0);
        if (c->pageSize) send_message(w, kvp::TBM_SETPAGESIZE, 0, c->pageSize);
        if (c->sliderSize) send_message(w, kTbmSetThumbLength, static_cast<kvp::WPARAM>(c->sliderSize), 0);
        if (c->position) send_message(w, kvp::TBM_SETPOS, 1, c->position);
      }
      break;
    case FN_CLASS_HPROGRESSBAR:
    case FN_CLASS_VPROGRESSBAR:
      if (const auto* c = block<FN_PROGRESS_CREATE>(r)) {
        if (c->minPosition || c->maxPosition) send_message(w, kPbmSetRange, 0, pack(c->minPosition, c->maxPosition));
        if (c->setStep) send_message(w, kPbmSetStep, static_cast<kvp::WPARAM>(c->setStep), 0);
        if (c->position) send_message(w, kPbmSetPos, static_cast<kvp::WPARAM>(c->position), 0);
      }
      break;
    case FN_CLASS_TAB: {
      const auto* c = block<FN_TAB_CREATE>(r);
      const bool onDemand = c && c->createOnDemand;
      if (onDemand) kvp::usr::set_prop(w, u"CreateOnDemand", reinterpret_cast<void*>(std::intptr_t{1}));
      children(s, r);
      if (onDemand) kvp::usr::remove_prop(w, u"CreateOnDemand");
      break;
    }
    case FN_CLASS_USEROBJECT: {
      const auto* c = block<FN_USEROBJ_CREATE>(r);
      if (!c || c->objectType != 0) break;
      const kvp::HWND parent = kvp::usr::get_parent(w);
      if (parent && kvp::usr::get_prop(parent, u"CreateOnDemand")) break;
      children(s, r);
      break;
    }
    case FN_CLASS_PICTURE: case FN_CLASS_GRAPH: case FN_CLASS_OLECONTROL: case FN_CLASS_OLECUSTOMCONTROL:
    case FN_CLASS_PICTUREBUTTON: case FN_CLASS_PICTUREHYPERLINK: case FN_CLASS_ANIMATION: case FN_CLASS_INKEDIT:
    case FN_CLASS_INKPICTURE:
      kvvm::fn::ctl_seams().owner_init(s, r);
      break;
    default: break;
  }
}
