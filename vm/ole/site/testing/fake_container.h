/*
 * Stands in for the container side of IROIClientSite so that a test can steer a site's queries and
 * check its notifications. Queries answer from public fields the test sets, from the two window
 * handles given at construction, or from the document window's client rectangle. Most
 * notifications append a line to a shared log, which the test searches by exact text. Results
 * travel on two channels, the HRESULT and the err out-parameter, and a refusal or simulated
 * failure shows up in err while the HRESULT stays S_OK.
 */
#pragma once
// The container of the sites' tests.
#include <cstring>
#include <string>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/heap/kvheap.h"
#include "platform/user/user.h"
#include "base/contracts/iroiclientsite.h"
#include "vm/ole/site/kvroiinkpic.h"

namespace kvvm::ole::testing {

using namespace kvp;

// A container that answers like a window layer: the control window inside
// a document window, rectangles in the document's client coordinates, and
// a record of what the site told it.
class FakeContainer final : public IROIClientSite {
 public:
  // The handles are only stored, not owned: nothing here destroys the windows, so the test must
  // keep them alive while rectangles are asked for.
  FakeContainer(HWND doc, HWND control) : doc_(doc), control_(control) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == kvvm::ole::IID_IROIClientSite) {
      *out = this;
      // Success hands out a counted reference that the caller must release; any other interface id
      // nulls the pointer and leaves the count alone.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, so the object can live on the stack and a test can compare refs
  // before and after to see whether the site balanced its calls.
  std::uint32_t Release() override { return --refs; }

// The logged text is the method's own name, made by the # operator, so renaming a method also
// changes the string that tests search for.
#define KV_TOLD(name)                      \
  HRESULT name(I32* err) override {        \
    *err = 0;                              \
    told.push_back(#name);                 \
    return S_OK;                           \
  }
// The code becomes part of the entry: OnNotify with code 3 logs "OnNotify 3".
#define KV_TOLD_CODE(name)                                  \
  HRESULT name(I32 code, I32* err) override {               \
    *err = 0;                                               \
    told.push_back(std::string(#name) + " " + std::to_string(code)); \
    return S_OK;                                            \
  }
  KV_TOLD(Invalidate)
  KV_TOLD(OnInPlaceDeactivated)
  // A drag enters: err answers refuseDrag (non-zero refuses the drop).
  HRESULT OnDragEnter(I32 code, I32* err) override {
    *err = refuseDrag;
    // The entry is logged even when the drag is refused, since the refusal is carried by err
    // alone.
    told.push_back("OnDragEnter " + std::to_string(code));
    return S_OK;
  }
  KV_TOLD_CODE(OnDragOver)
  KV_TOLD_CODE(OnDragLeave)
  KV_TOLD_CODE(OnViewChange)
  KV_TOLD_CODE(OnNotify)
  KV_TOLD_CODE(OnSave)
  HRESULT OnInkPictureData(const I32* record, I32* err) override {
    *err = 0;
    // The interface passes the record as an I32 pointer, so the caller must really point at a
    // KVROI_InkPictureData.
    const auto* data = reinterpret_cast<const KVROI_InkPictureData*>(record);
    const auto* bytes = shBinary_bytes(data->blob);
    // Row 2, column 1 and a blob holding the bytes "ab" log "OnInkPictureData 2 1 ab". The length
    // comes from the blob's count, so no terminator is needed.
    told.push_back("OnInkPictureData " + std::to_string(data->row) + " " + std::to_string(data->column) + " " +
                   std::string(bytes, bytes + data->blob->count));
    // The container takes ownership of the blob and frees it after its bytes are copied into the
    // log; the sender must not use or free it afterwards.
    KvHeap_free(data->blob);
    return S_OK;
  }
  KV_TOLD_CODE(OnRename)
  KV_TOLD_CODE(OnClose)
  KV_TOLD(CopyCursor)
  KV_TOLD(MoveCursor)
  KV_TOLD(LinkCursor)
  KV_TOLD(OnDrop)
  KV_TOLD(OnUIActivate)
  KV_TOLD(OnUIDeactivate)
  KV_TOLD(OnInPlaceKillFocus)
  HRESULT TranslateAccelerator(usr::Message*, std::uint16_t, I32* err) override { return *err = 0, E_NOTIMPL; }
  KV_TOLD(OnInPlaceActivate)
  KV_TOLD(OnInPlaceDeactivate)
  KV_TOLD(DeactivateAndUndo)
  KV_TOLD(DiscardUndoState)
  KV_TOLD(Scroll)
  KV_TOLD(OnInPlaceSetFocus)
  KV_TOLD(OnObjectInserted)
  HRESULT OnObjectExtent(const Rect* r, I32* err) override {
    *err = 0;
    // Copied by value, so the test can read the last extent after the caller's rectangle is gone.
    extent = *r;
    told.push_back("OnObjectExtent");
    return S_OK;
  }
  // Unimplemented calls like this one still zero err and leave no log entry.
  HRESULT OnPosRectChange(const Rect*, I32* err) override { return *err = 0, E_NOTIMPL; }
  KV_TOLD(OnObjectCleared)
  HRESULT SetFrameBorder(const Rect*, I32* err) override { return *err = 0, S_OK; }
  HRESULT SetWindowBorder(const Rect*, I32* err) override { return *err = 0, S_OK; }
  HRESULT EnableModeless(I32, I32* err) override { return *err = 0, E_NOTIMPL; }
  HRESULT SetStatusText(const char16_t*, I32* err) override { return *err = 0, E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(I32, I32* err) override { return *err = 0, E_NOTIMPL; }
  HRESULT OnRectangleChanged(const Rect*, I32* err) override { return *err = 0, E_NOTIMPL; }
  // Answered from the document window even when a separate frame is set.
  HRESULT FrameRectangle(Rect* out, I32* err) override { return client(doc_, out, err); }
  HRESULT WindowRectangle(Rect* out, I32* err) override { return client(doc_, out, err); }
  HRESULT DocWindow(HWND* out, I32* err) override { return *out = doc_, *err = 0, S_OK; }
  HRESULT Window(HWND* out, I32* err) override { return *out = control_, *err = 0, S_OK; }
  // Without a frame set, the document window doubles as the frame.
  HRESULT FrameWindow(HWND* out, I32* err) override { return *out = frame ? frame : doc_, *err = 0, S_OK; }
  HRESULT IsMDI(I32* out, I32* err) override { return *out = mdi, *err = 0, S_OK; }
  HRESULT InPlaceAccelerators(void** t, std::uint32_t* n, I32* err) override {
    return *t = nullptr, *n = 0, *err = 0, E_NOTIMPL;
  }
  HRESULT Rectangle(Rect* out, I32* err) override { return *out = position, *err = 0, S_OK; }
  // No scroll offset is applied, so this equals Rectangle.
  HRESULT ScrolledRectangle(Rect* out, I32* err) override { return *out = position, *err = 0, S_OK; }
  HRESULT ClippingRectangle(Rect* out, I32* err) override { return client(doc_, out, err); }
  HRESULT CheckFrameBorder(const Rect*, I32* err) override { return *err = 0, S_OK; }
  HRESULT CheckWindowBorder(const Rect*, I32* err) override { return *err = 0, S_OK; }
  HRESULT GetMenuEntryCount(I32* out, I32* err) override {
    return *out = static_cast<I32>(menus.size()), *err = 0, S_OK;
  }
  HRESULT GetMenuEntries(void* entries, I32* err) override {
    // Entries are copied raw with no size check, so the caller must first ask GetMenuEntryCount
    // and supply room for that many. The empty test avoids handing memcpy a possibly null data
    // pointer.
    if (!menus.empty()) std::memcpy(entries, menus.data(), menus.size() * sizeof(KVROI_MenuEntry));
    // A non-zero menuError is reported although the entries have been copied.
    return *err = menuError, S_OK;
  }
  HRESULT GetDesignMode(I32* out, I32* err) override { return *out = design, *err = 0, S_OK; }
  HRESULT GetDesignModeAlt(I32* out, I32* err) override { return *out = design, *err = 0, S_OK; }
  // User mode is the inverse of design: 0 gives 1, any other value gives 0.
  HRESULT GetUserMode(I32* out, I32* err) override { return *out = !design, *err = 0, S_OK; }
  HRESULT IsDesignMode(I32* out, I32* err) override { return *out = design, *err = 0, S_OK; }
  // The colour is written even when colourError is non-zero, so only err tells the site to
  // disregard it.
  HRESULT ForeColor(COLORREF* out, I32* err) override { return *out = fore, *err = colourError, S_OK; }
  HRESULT BackColor(COLORREF* out, I32* err) override { return *out = 0xFFFFFF, *err = colourError, S_OK; }
  HRESULT Font(void** out, I32* err) override { return *out = nullptr, *err = 0, E_NOTIMPL; }
  HRESULT TextAlign(I32* out, I32* err) override { return *out = align, *err = 0, S_OK; }
  HRESULT PreferSiteWindow(I32* out, I32* err) override { return *out = 0, *err = 0, E_NOTIMPL; }
#undef KV_TOLD
#undef KV_TOLD_CODE

  // Matches whole entries only: after "OnSave 1" is logged, asking for "OnSave" gives 0 and
  // "OnSave 1" gives 1.
  std::size_t count(const std::string& what) const {
    std::size_t n = 0;
    for (const std::string& t : told) n += t == what;
    return n;
  }

  // Entries stay in call order and nothing here clears them, so a test with several phases must
  // clear the log itself.
  std::vector<std::string> told;
  Rect position{10, 10, 106, 58};
  Rect extent{};
  I32 design = 0;
  int refs = 0;
  // The menu-bar items that take part in menu merging, and the frame.
  std::vector<KVROI_MenuEntry> menus;
  I32 menuError = 0;
  I32 mdi = 0;
  HWND frame = nullptr;
  // The control attributes the container reports.
  I32 align = 0;
  COLORREF fore = 0;
  I32 colourError = 0;
  // What OnDragEnter answers in err.
  I32 refuseDrag = 0;

 private:
  // Shared by the frame, window and clipping rectangles, which therefore agree for the same
  // document window.
  static HRESULT client(HWND w, Rect* out, I32* err) {
    *err = 0;
    usr::get_client_rect(w, out);
    return S_OK;
  }
  HWND doc_;
  HWND control_;
};

}  // namespace kvvm::ole::testing
