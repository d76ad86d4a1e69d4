// The Paste Special dialog and drag and drop, headless: both are answered by
// the responders the process installs.
#include <map>
#include <mutex>

#include "platform/ole/olelink.h"
#include "platform/user/user.h"

namespace kvp::ole {
namespace {

// The size of the record as callers of the 32-bit layout give it.
constexpr std::uint32_t kPasteSpecialSize32 = 84;

std::mutex g_lock;
PasteSpecialResponder& paste_responder() {
  static auto* r = new PasteSpecialResponder;
  return *r;
}
std::vector<PasteSpecialRecord>& paste_log() {
  static auto* log = new std::vector<PasteSpecialRecord>;
  return *log;
}
DragResponder& drag_responder() {
  static auto* r = new DragResponder;
  return *r;
}
std::map<HWND, IDropTarget*>& targets() {
  static auto* t = new std::map<HWND, IDropTarget*>;
  return *t;
}

// The registered target of the window or of its nearest ancestor that has
// one, with a reference added.
IDropTarget* target_at(HWND window) {
  std::lock_guard hold(g_lock);
  for (HWND w = window; w; w = usr::get_parent(w)) {
    auto it = targets().find(w);
    if (it != targets().end()) {
      it->second->AddRef();
      return it->second;
    }
  }
  return nullptr;
}

// Installs a responder under the lock and gives back the one it replaces.
template <class Responder>
Responder exchange(Responder& installed, Responder responder) {
  std::lock_guard hold(g_lock);
  Responder old = std::move(installed);
  installed = std::move(responder);
  return old;
}

// The effect a target may answer: one of those allowed.
std::uint32_t allowed(std::uint32_t effect, std::uint32_t ok) { return effect & ok; }

}  // namespace

std::uint32_t ole_ui_paste_special(OLEUIPASTESPECIAL* request) {
  if (!request) return OLEUI_ERR_STRUCTURENULL;
  if (request->cbStruct != sizeof(OLEUIPASTESPECIAL) && request->cbStruct != kPasteSpecialSize32)
    return OLEUI_ERR_STRUCTUREINVALID;
  if (!request->lpSrcDataObj) return OLEUI_IOERR_SRCDATAOBJECTINVALID;
  if (!request->arrPasteEntries || request->cPasteEntries <= 0) return OLEUI_IOERR_ARRPASTEENTRIESINVALID;
  PasteSpecialRecord record{request->hWndOwner, {}, ole_query_link_from_data(request->lpSrcDataObj) == S_OK};
  for (std::int32_t i = 0; i < request->cPasteEntries; ++i) {
    FORMATETC f = request->arrPasteEntries[i].fmtetc;
    if (request->lpSrcDataObj->QueryGetData(&f) == S_OK) record.offered.push_back(i);
  }
  PasteSpecialResponder responder;
  {
    std::lock_guard hold(g_lock);
    paste_log().push_back(record);
    responder = paste_responder();
  }
  request->nSelectedIndex = -1;
  request->fLink = 0;
  request->hMetaPict = nullptr;
  if (!responder) return OLEUI_CANCEL;
  const PasteSpecialAnswer answer = responder(record);
  bool offered = false;
  for (std::int32_t i : record.offered) offered = offered || i == answer.index;
  const bool linkable = answer.index >= 0 && answer.index < request->cPasteEntries &&
                        (request->arrPasteEntries[answer.index].dwFlags & OLEUIPASTE_LINKANYTYPE) != 0;
  if (!answer.ok || !offered || (answer.link && !(record.canLink && linkable))) {
    if (answer.iconPicture) gmem::global_free(answer.iconPicture);
    return OLEUI_CANCEL;
  }
  request->nSelectedIndex = answer.index;
  request->fLink = answer.link ? 1 : 0;
  request->hMetaPict = answer.iconPicture;
  return OLEUI_OK;
}

PasteSpecialResponder set_paste_special_responder(PasteSpecialResponder responder) {
  return exchange(paste_responder(), std::move(responder));
}

std::vector<PasteSpecialRecord> paste_special_log() {
  std::lock_guard hold(g_lock);
  return paste_log();
}

HRESULT register_drag_drop(HWND window, IDropTarget* target) {
  if (!window || !usr::is_window(window)) return DRAGDROP_E_INVALIDHWND;
  if (!target) return E_INVALIDARG;
  std::lock_guard hold(g_lock);
  if (targets().count(window)) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  targets()[window] = target;
  return S_OK;
}

HRESULT revoke_drag_drop(HWND window) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard hold(g_lock);
    auto it = targets().find(window);
    if (it == targets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    targets().erase(it);
  }
  target->Release();
  return S_OK;
}

DragResponder set_drag_responder(DragResponder responder) {
  return exchange(drag_responder(), std::move(responder));
}

HRESULT do_drag_drop(IDataObject* data, IDropSource* source, std::uint32_t okEffects, std::uint32_t* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  DragResponder responder;
  {
    std::lock_guard hold(g_lock);
    responder = drag_responder();
  }
  const DragAnswer where = responder ? responder(okEffects) : DragAnswer{};
  const HRESULT start = source->QueryContinueDrag(where.escape ? 1 : 0, where.keys | MK_LBUTTON);
  if (start == DRAGDROP_S_CANCEL || where.escape) return DRAGDROP_S_CANCEL;
  if (FAILED(start)) return start;
  IDropTarget* target = target_at(where.window);
  std::uint32_t over = DROPEFFECT_NONE;
  if (target) {
    std::uint32_t e = okEffects;
    if (SUCCEEDED(target->DragEnter(data, where.keys | MK_LBUTTON, where.point, &e))) {
      e = allowed(e, okEffects);
      source->GiveFeedback(e);
      std::uint32_t o = okEffects;
      if (SUCCEEDED(target->DragOver(where.keys | MK_LBUTTON, where.point, &o))) over = allowed(o, okEffects);
      source->GiveFeedback(over);
    } else {
      target->Release();
      target = nullptr;
    }
  } else {
    source->GiveFeedback(DROPEFFECT_NONE);
  }
  // The button goes up: the source says whether that drops.
  const HRESULT end = source->QueryContinueDrag(0, where.keys);
  HRESULT result = DRAGDROP_S_CANCEL;
  if (target) {
    if (end == DRAGDROP_S_DROP && over != DROPEFFECT_NONE) {
      std::uint32_t e = over;
      if (SUCCEEDED(target->Drop(data, where.keys, where.point, &e))) {
        *effect = allowed(e, okEffects);
        result = DRAGDROP_S_DROP;
      }
    } else {
      target->DragLeave();
    }
    target->Release();
  }
  return result;
}

}  // namespace kvp::ole
