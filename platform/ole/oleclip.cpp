// Media release and the OLE clipboard.
#include <mutex>

#include "platform/clipboard/clipboard.h"
#include "platform/com/runtime.h"
#include "platform/gdi/gdi.h"
#include "platform/ole/oledata.h"

namespace kvp::ole {
namespace {

std::mutex g_lock;
// Holds one reference of its own while not null; read and written under g_lock.
IDataObject* g_kept = nullptr;

// The reference moves to the caller, who can then use and release the object without holding the
// lock.
IDataObject* take_kept() {
  std::lock_guard<std::mutex> hold(g_lock);
  IDataObject* kept = g_kept;
  g_kept = nullptr;
  return kept;
}

}  // namespace

void release_stg_medium(STGMEDIUM* medium) {
  if (!medium) return;
  // When pUnkForRelease is set, that object is responsible for the storage, so the handle itself
  // must not be freed here.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_HGLOBAL:
      case TYMED_MFPICT:
        if (medium->hGlobal) gmem::global_free(medium->hGlobal);
        break;
      case TYMED_FILE:
        if (medium->lpszFileName) com::co_task_mem_free(medium->lpszFileName);
        break;
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      case TYMED_ISTORAGE:
        if (medium->pstg) medium->pstg->Release();
        break;
      case TYMED_GDI:
      case TYMED_ENHMF:
        if (medium->hBitmap) gdi::delete_object(medium->hBitmap);
        break;
      default:
        break;
    }
  }
  // Resetting the medium makes a second call do nothing: TYMED_NULL falls to the default case.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

HRESULT ole_set_clipboard(IDataObject* data) {
  if (!clip::open_clipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
  clip::empty_clipboard();
  clip::close_clipboard();
  // Taken before the old reference is dropped, so setting the object that is already kept does not
  // destroy it.
  if (data) data->AddRef();
  IDataObject* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    old = g_kept;
    g_kept = data;
  }
  // Released outside the lock: this may run the object's destructor, and a call from there back
  // into these functions would block on g_lock, which is not recursive.
  if (old) old->Release();
  return S_OK;
}

HRESULT ole_get_clipboard(IDataObject** out) {
  if (!out) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(g_lock);
  *out = g_kept;
  if (!g_kept) return E_FAIL;
  // Still under the lock, so another thread cannot replace and release the object before the
  // caller has its reference.
  g_kept->AddRef();
  return S_OK;
}

HRESULT ole_flush_clipboard() {
  IDataObject* kept = take_kept();
  if (!kept) return S_OK;
  HRESULT result = S_OK;
  if (!clip::open_clipboard(nullptr)) {
    result = CLIPBRD_E_CANT_OPEN;
  } else {
    clip::empty_clipboard();
    IEnumFORMATETC* formats = nullptr;
    if (SUCCEEDED(kept->EnumFormatEtc(DATADIR_GET, &formats)) && formats) {
      FORMATETC f{};
      std::uint32_t fetched = 0;
      while (formats->Next(1, &f, &fetched) == S_OK && fetched == 1) {
        // Only formats offered as global memory are rendered; the others are passed over.
        if (!(f.tymed & TYMED_HGLOBAL)) continue;
        // f.tymed may name several media at once, so the request is narrowed to the one handled
        // below.
        FORMATETC ask = f;
        ask.tymed = TYMED_HGLOBAL;
        STGMEDIUM m{};
        if (FAILED(kept->GetData(&ask, &m))) continue;
        if (m.tymed == TYMED_HGLOBAL && !m.pUnkForRelease && clip::set_clipboard_data(f.cfFormat, m.hGlobal)) {
          // The clipboard owns the handle now. Clearing the medium keeps release_stg_medium from
          // freeing it; when the handle was not accepted, that call does free it.
          m.hGlobal = nullptr;
          m.tymed = TYMED_NULL;
        }
        release_stg_medium(&m);
      }
      formats->Release();
    }
    clip::close_clipboard();
  }
  kept->Release();
  return result;
}

HRESULT ole_is_current_clipboard(IDataObject* data) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Null gives S_FALSE even when nothing is kept.
  return data && data == g_kept ? S_OK : S_FALSE;
}

}  // namespace kvp::ole
