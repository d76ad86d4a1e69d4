// The test drawing: an embeddable in-process object.
#include "platform/ole/testing/testdrawing.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/gdi/gdi.h"
#include "platform/ole/moniker.h"
#include "platform/ole/olelink.h"
#include "platform/ole/oleobject.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"

namespace kvp::testing {
namespace {

// ActivateInPlace creates its windows with this class, so register_test_drawing has to run before
// a drawing is activated.
constexpr const char16_t* kWindowClass = u"KVTestDrawingIP";

std::string number(std::int64_t n) { return std::to_string(n); }

// All drawings write to the one shared log, so calls from several drawings appear interleaved in
// the order they were made.
void log(const std::string& call) { test_drawing_log().calls.push_back(call); }

// Copies the text with its terminator into COM task memory, which the receiver frees. "Hide" takes
// (4 + 1) * 2 = 10 bytes. The result is null if the allocation fails.
char16_t* task_text(const std::u16string& text) {
  auto* out = static_cast<char16_t*>(com::co_task_mem_alloc((text.size() + 1) * sizeof(char16_t)));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return out;
}

// Returns an owned reference that the caller must release, or null if the object is null or lacks
// the interface. T has to be the interface that iid names, since the cast is unchecked.
template <class T>
T* query(IUnknown* object, REFIID iid) {
  T* face = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face)))) return nullptr;
  return face;
}

// Puts a counted reference in the slot; a null value just empties it. AddRef comes before Release
// so that storing the object already held cannot destroy it in between. Callers pass slots of
// derived interfaces cast to IUnknown**, which relies on each interface starting with its IUnknown
// part.
void set(IUnknown** slot, IUnknown* value) {
  if (value) value->AddRef();
  if (*slot) (*slot)->Release();
  *slot = value;
}

// The drawing's verbs, kTestDrawingVerbs, then the hide verb (-3).
class Verbs final : public IEnumOLEVERB {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IEnumOLEVERB, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  // Position kOwn, one past the last named verb, stands for the hide verb, hence the <= in the
  // loop. With two named verbs, Next(5) would fill verbs 0, 1 and -3, set fetched to 3 and return
  // S_FALSE. The caller owns each name and frees it as task memory.
  HRESULT Next(std::uint32_t count, OLEVERB* verbs, std::uint32_t* fetched) override {
    std::uint32_t n = 0;
    constexpr std::size_t kOwn = std::size(kTestDrawingVerbs);
    for (; n < count && next_ <= kOwn; ++n, ++next_) {
      const bool hide = next_ == kOwn;
      verbs[n] = OLEVERB{hide ? -3 : static_cast<std::int32_t>(next_), task_text(hide ? u"Hide" : kTestDrawingVerbs[next_]),
                         0, 1};
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // May move past the end; Next then finds next_ above kOwn and returns no verbs until Reset.
  HRESULT Skip(std::uint32_t count) override {
    next_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumOLEVERB** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Private, so an enumerator can live only on the heap and ends through Release.
  ~Verbs() = default;
  RefCount refs_;
  std::size_t next_ = 0;
};

// One object implements all the interfaces a container asks of an embedded object, and records
// most calls that matter to a test in the shared log. It moves from loaded to running, in-place
// active and UI active, and back down in reverse order. Some behaviour is steered by settings the
// test puts in the same log.
class Drawing final : public IOleObject,
                      public IViewObject2,
                      public IPersistStorage,
                      public IPersistFile,
                      public IDataObject,
                      public IOleInPlaceObject,
                      public IOleInPlaceActiveObject,
                      public IRunnableObject,
                      public IOleControl {
 public:
  Drawing() {
    ++test_drawing_log().alive;
    // The status bits are fixed here, so a test must set activateWhenVisible and extraMisc before
    // it creates the drawing. The control setting, by contrast, is read at each QueryInterface.
    misc_ = (test_drawing_log().activateWhenVisible ? OLEMISC_ACTIVATEWHENVISIBLE : 0) | test_drawing_log().extraMisc;
  }
  ~Drawing() {
    --test_drawing_log().alive;
    // Setting each slot to null drops the reference it holds.
    for (IUnknown** s : {reinterpret_cast<IUnknown**>(&site_), reinterpret_cast<IUnknown**>(&sink_),
                         reinterpret_cast<IUnknown**>(&viewSink_), reinterpret_cast<IUnknown**>(&dataSink_),
                         reinterpret_cast<IUnknown**>(&storage_)})
      set(s, nullptr);
    if (window_) usr::destroy_window(window_);
  }

  std::u16string text;

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    void* face = nullptr;
    // IUnknown is always answered with the IOleObject face, because COM compares IUnknown pointers
    // to decide whether two interfaces belong to one object. Each cast to a named base matters:
    // the bases sit at different addresses, and a plain conversion to void* would give the wrong
    // method table.
    if (iid == IID_IUnknown || iid == IID_IOleObject) face = static_cast<IOleObject*>(this);
    else if (iid == IID_IViewObject || iid == IID_IViewObject2) face = static_cast<IViewObject2*>(this);
    else if (iid == IID_IPersist || iid == IID_IPersistStorage) face = static_cast<IPersistStorage*>(this);
    else if (iid == IID_IPersistFile) face = static_cast<IPersistFile*>(this);
    else if (iid == IID_IDataObject) face = static_cast<IDataObject*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) face = static_cast<IOleInPlaceObject*>(this);
    else if (iid == IID_IOleInPlaceActiveObject) face = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_IRunnableObject) face = static_cast<IRunnableObject*>(this);
    else if (iid == IID_IOleControl && test_drawing_log().control) face = static_cast<IOleControl*>(this);
    *out = face;
    if (!face) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    // Only the last release is logged, so "Release" in the log means that a drawing was destroyed.
    return release_ref(refs_, [this] {
      log("Release");
      delete this;
    });
  }

  // IOleControl
  HRESULT GetControlInfo(CONTROLINFO* out) override {
    if (!out) return E_POINTER;
    const TestDrawingLog& l = test_drawing_log();
    *out = CONTROLINFO{sizeof(CONTROLINFO), l.controlAccel, l.controlAccelCount, l.controlFlags};
    return S_OK;
  }
  HRESULT OnMnemonic(usr::Message* msg) override {
    // A null message is logged as -1.
    log("OnMnemonic " + number(msg ? static_cast<std::int64_t>(msg->wParam) : -1));
    return S_OK;
  }
  HRESULT OnAmbientPropertyChange(DISPID id) override {
    log("OnAmbientPropertyChange " + number(id));
    return S_OK;
  }
  HRESULT FreezeEvents(std::int32_t freeze) override {
    log("FreezeEvents " + number(freeze));
    return S_OK;
  }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    log(site ? "SetClientSite" : "SetClientSite null");
    set(reinterpret_cast<IUnknown**>(&site_), site);
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** out) override {
    *out = site_;
    // The site goes out with a reference of its own, which the caller releases.
    if (site_) site_->AddRef();
    return S_OK;
  }
  HRESULT SetHostNames(const char16_t* app, const char16_t* object) override {
    log("SetHostNames " + narrow(app) + " " + narrow(object));
    return S_OK;
  }
  // Deactivates while site_ is still set, so the site gets its callbacks, and tells the sink last,
  // when the drawing no longer counts as running. The option is only logged; nothing is saved
  // here.
  HRESULT Close(std::uint32_t option) override {
    log("Close " + number(option));
    if (inPlace_) InPlaceDeactivate();
    running_ = false;
    if (sink_) sink_->OnClose();
    return S_OK;
  }
  HRESULT SetMoniker(std::uint32_t, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(std::uint32_t, std::uint32_t, IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitFromData(IDataObject*, std::int32_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(std::uint32_t, IDataObject** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DoVerb(std::int32_t verb, const usr::Message*, IOleClientSite* site, std::int32_t, HWND parent,
                 const gdi::Rect* position) override {
    log("DoVerb " + number(verb));
    // Set before the verb is looked at, so even a refused verb leaves the drawing running.
    running_ = true;
    switch (verb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
      case OLEIVERB_UIACTIVATE: {
        // The site passed with the verb wins over the stored one. Show and in-place activate stop
        // after this step; primary and UI activate go on to ActivateUI, which uses the stored
        // site.
        HRESULT hr = ActivateInPlace(site ? site : site_, parent, position);
        if (SUCCEEDED(hr) && (verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY)) hr = ActivateUI();
        return hr;
      }
      case OLEIVERB_HIDE:
        if (inPlace_) InPlaceDeactivate();
        return S_OK;
      // Opens no window of its own; it just tells the site that one is showing.
      case OLEIVERB_OPEN:
        if (site_) site_->OnShowWindow(1);
        return S_OK;
      default:
        // The primary verb is 0 and handled above, so an unknown positive verb such as 7 is an
        // invalid verb of the object, while an unhandled negative one such as -6 is a standard
        // verb not implemented.
        return verb > 0 ? OLEOBJ_E_INVALIDVERB : E_NOTIMPL;
    }
  }
  // The enumerator's first reference passes to the caller.
  HRESULT EnumVerbs(IUnknown** out) override {
    *out = new Verbs();
    return S_OK;
  }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID* out) override {
    *out = CLSID_TestDrawing;
    return S_OK;
  }
  HRESULT GetUserType(std::uint32_t form, char16_t** out) override {
    *out = task_text(form == USERCLASSTYPE_FULL ? u"Test Drawing" : form == USERCLASSTYPE_SHORT ? u"Drawing" : u"KVTest");
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  // Accepts just the content aspect, and logs only accepted sizes, for example "SetExtent
  // 2000x1000". Both GetExtent methods then return this size for any aspect.
  HRESULT SetExtent(std::uint32_t aspect, SIZEL* size) override {
    if (aspect != DVASPECT_CONTENT || !size) return E_INVALIDARG;
    log("SetExtent " + number(size->cx) + "x" + number(size->cy));
    extent_ = *size;
    return S_OK;
  }
  HRESULT GetExtent(std::uint32_t, SIZEL* size) override {
    *size = extent_;
    return S_OK;
  }
  // Holds one sink at a time: a second Advise replaces the first, and the connection is 1 each
  // time. Unadvise logs the number it is given and drops the sink whatever that number is.
  HRESULT Advise(IAdviseSink* sink, std::uint32_t* connection) override {
    set(reinterpret_cast<IUnknown**>(&sink_), sink);
    *connection = 1;
    return S_OK;
  }
  HRESULT Unadvise(std::uint32_t connection) override {
    log("Unadvise " + number(connection));
    set(reinterpret_cast<IUnknown**>(&sink_), nullptr);
    return S_OK;
  }
  HRESULT EnumAdvise(IEnumSTATDATA** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMiscStatus(std::uint32_t, std::uint32_t* status) override {
    *status = misc_;
    return S_OK;
  }
  HRESULT SetColorScheme(void*) override { return E_NOTIMPL; }

  // IViewObject2
  HRESULT Draw(std::uint32_t aspect, std::int32_t, void*, DVTARGETDEVICE*, void*, void* dc, const RECTL* bounds,
               const RECTL*, void*, std::uintptr_t) override {
    log("Draw " + number(aspect));
    if (!dc || !bounds) return E_INVALIDARG;
    // One flat colour over the whole bounds lets a test recognise the drawing by its pixels. The
    // brush is ours, so it is deleted once the fill is done.
    HBRUSH brush = gdi::create_solid_brush(kTestDrawingColour);
    gdi::fill_rect(dc, bounds, brush);
    gdi::delete_object(brush);
    return S_OK;
  }
  HRESULT GetColorSet(std::uint32_t, std::int32_t, void*, DVTARGETDEVICE*, void*, void** colors) override {
    *colors = nullptr;
    return S_FALSE;
  }
  HRESULT Freeze(std::uint32_t, std::int32_t, void*, std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(std::uint32_t) override { return E_NOTIMPL; }
  HRESULT SetAdvise(std::uint32_t aspects, std::uint32_t, IAdviseSink* sink) override {
    // Logs, for aspect 1, "SetAdvise 1" when a sink is set and "SetAdvise 1 null" when it is
    // removed.
    log(std::string("SetAdvise ") + number(aspects) + (sink ? "" : " null"));
    set(reinterpret_cast<IUnknown**>(&viewSink_), sink);
    return S_OK;
  }
  HRESULT GetAdvise(std::uint32_t*, std::uint32_t*, IAdviseSink** sink) override {
    *sink = viewSink_;
    if (viewSink_) viewSink_->AddRef();
    return S_OK;
  }
  HRESULT GetExtent(std::uint32_t, std::int32_t, DVTARGETDEVICE*, SIZEL* size) override {
    *size = extent_;
    return S_OK;
  }

  // IPersistStorage
  HRESULT GetClassID(CLSID* out) override {
    *out = CLSID_TestDrawing;
    return S_OK;
  }
  // S_OK means changed since the last save: Changed sets the flag and Save to a storage clears it.
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT InitNew(IStorage* storage) override {
    log("InitNew");
    set(reinterpret_cast<IUnknown**>(&storage_), storage);
    return S_OK;
  }
  // Keeps a reference to the storage until it is replaced or handed off. A storage without a
  // "Contents" stream still loads, and the text stays as it was.
  HRESULT Load(IStorage* storage) override {
    log("Load");
    set(reinterpret_cast<IUnknown**>(&storage_), storage);
    IStream* stream = nullptr;
    if (FAILED(storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
      return S_OK;
    char16_t buffer[256] = {};
    std::uint32_t read = 0;
    // Reads at most 512 - 2 = 510 bytes, that is 255 UTF-16 units. The count read is in bytes, so
    // half of it is the length of the text.
    stream->Read(buffer, sizeof buffer - 2, &read);
    stream->Release();
    text.assign(buffer, read / 2);
    return S_OK;
  }
  HRESULT Save(IStorage* storage, std::int32_t same) override {
    log("Save " + number(same));
    IStream* stream = nullptr;
    // STGM_CREATE replaces an existing "Contents" stream, so a shorter text leaves no tail of the
    // old one. The stream holds the bare UTF-16 units without a terminator, which is why Load goes
    // by the count read.
    const HRESULT hr = storage->CreateStream(u"Contents", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0,
                                             &stream);
    if (FAILED(hr)) return hr;
    std::uint32_t written = 0;
    stream->Write(text.data(), static_cast<std::uint32_t>(text.size() * 2), &written);
    stream->Release();
    dirty_ = false;
    return S_OK;
  }
  HRESULT SaveCompleted(IStorage* storage) override {
    // A null storage means that the current one stays in use; after HandsOffStorage the container
    // passes the one to hold from now on.
    if (storage) set(reinterpret_cast<IUnknown**>(&storage_), storage);
    return S_OK;
  }
  HRESULT HandsOffStorage() override {
    set(reinterpret_cast<IUnknown**>(&storage_), nullptr);
    return S_OK;
  }

  // IPersistFile: the drawing a compound file holds, read from a copy in
  // memory so that the file stays free.
  HRESULT Load(const char16_t* fileName, std::uint32_t) override {
    if (!fileName) return E_INVALIDARG;
    IStorage* file = nullptr;
    HRESULT hr = stg::open_storage(fileName, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &file);
    if (FAILED(hr)) return hr;
    IStorage* copy = nullptr;
    hr = stg::create_memory_storage(STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &copy);
    // Each step runs only if the one before succeeded, while the file is released either way, so
    // that it is closed before the drawing reads the copy.
    if (SUCCEEDED(hr)) hr = file->CopyTo(0, nullptr, nullptr, copy);
    file->Release();
    // Picks the storage overload, which logs "Load" and takes its own reference to the copy; the
    // release below therefore leaves the copy alive. file_ changes only after a successful load.
    if (SUCCEEDED(hr)) hr = Load(copy);
    if (copy) copy->Release();
    if (SUCCEEDED(hr)) file_ = fileName;
    return hr;
  }
  HRESULT Save(const char16_t*, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(const char16_t*) override { return S_OK; }
  HRESULT GetCurFile(char16_t** out) override {
    if (!out) return E_POINTER;
    *out = file_.empty() ? nullptr : task_text(file_);
    return *out ? S_OK : E_FAIL;
  }

  // IDataObject
  HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override {
    // Offers the text as format 13 in global memory only.
    if (!f || f->cfFormat != 13 || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    HGLOBAL block = gmem::global_alloc(GHND, (text.size() + 1) * 2);
    auto* to = static_cast<char16_t*>(gmem::global_lock(block));
    std::memcpy(to, text.c_str(), (text.size() + 1) * 2);
    gmem::global_unlock(block);
    *m = {};
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = block;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT QueryGetData(FORMATETC* f) override { return f && f->cfFormat == 13 ? S_OK : DV_E_FORMATETC; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  // Takes data of any format in global memory: logs "SetData <format>" and
  // its bytes in hex ("SetData 1 61 62 63 00"); CF_UNICODETEXT becomes the
  // drawing's text.
  HRESULT SetData(FORMATETC* f, STGMEDIUM* m, std::int32_t) override {
    if (!f || !m || m->tymed != TYMED_HGLOBAL || !m->hGlobal) return DV_E_FORMATETC;
    const std::size_t size = gmem::global_size(m->hGlobal);
    const auto* bytes = static_cast<const std::uint8_t*>(gmem::global_lock(m->hGlobal));
    if (!bytes) return E_OUTOFMEMORY;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line = "SetData " + number(f->cfFormat);
    // The high four bits give the first digit and the low four the second: 0x4B becomes " 4b".
    for (std::size_t i = 0; i < size; ++i) line += {' ', kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
    if (f->cfFormat == 13) {
      text.clear();
      // Joins two bytes, low byte first: 61 00 gives 0x0061, "a". An odd last byte is ignored, and
      // the loop ends at the first zero unit, since a global block can be larger than the text put
      // in it.
      for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (!c) break;
        text.push_back(c);
      }
    }
    gmem::global_unlock(m->hGlobal);
    log(line);
    return S_OK;
  }
  HRESULT EnumFormatEtc(std::uint32_t, IEnumFORMATETC** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // Like Advise, this keeps a single sink, apart from the other two, and the connection is 2 each
  // time.
  HRESULT DAdvise(FORMATETC*, std::uint32_t flags, IAdviseSink* sink, std::uint32_t* connection) override {
    log("DAdvise " + number(flags));
    set(reinterpret_cast<IUnknown**>(&dataSink_), sink);
    *connection = 2;
    return S_OK;
  }
  HRESULT DUnadvise(std::uint32_t connection) override {
    log("DUnadvise " + number(connection));
    set(reinterpret_cast<IUnknown**>(&dataSink_), nullptr);
    return S_OK;
  }
  HRESULT EnumDAdvise(IEnumSTATDATA** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

  // IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
  HRESULT GetWindow(HWND* out) override {
    *out = window_;
    return window_ ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(std::int32_t) override { return E_NOTIMPL; }
  HRESULT InPlaceDeactivate() override {
    // Logged before the state is checked, so the log counts calls, including those that find
    // nothing to deactivate.
    log("InPlaceDeactivate");
    if (!inPlace_) return S_OK;
    // Lets a test play an object that refuses to leave its place; window, frame and flags all stay
    // as they were.
    if (test_drawing_log().refuseInPlace) return E_FAIL;
    // The UI goes first, because a drawing must not be UI active without being in place. The flag
    // is cleared before the window is destroyed and the site told, so a nested call from there
    // returns at once.
    if (uiActive_) UIDeactivate();
    inPlace_ = false;
    if (window_) usr::destroy_window(window_);
    window_ = nullptr;
    if (IOleInPlaceSite* s = query<IOleInPlaceSite>(site_, IID_IOleInPlaceSite)) {
      s->OnInPlaceDeactivate();
      s->Release();
    }
    return S_OK;
  }
  HRESULT UIDeactivate() override {
    log("UIDeactivate");
    if (!uiActive_) return S_OK;
    // Cleared before the frame and the site are called, so that a call back into this method does
    // not repeat the work.
    uiActive_ = false;
    if (frame_) {
      // Takes the drawing off the frame as its active object before the reference from
      // GetWindowContext is given up.
      frame_->SetActiveObject(nullptr, nullptr);
      frame_->Release();
      frame_ = nullptr;
    }
    if (IOleInPlaceSite* s = query<IOleInPlaceSite>(site_, IID_IOleInPlaceSite)) {
      s->OnUIDeactivate(0);
      s->Release();
    }
    return S_OK;
  }
  // Turns edges into a position and a size: 10,20,110,70 is logged in that form and moves the
  // window to 10,20 with size 100 x 50. Without a window the call is just logged.
  HRESULT SetObjectRects(const gdi::Rect* position, const gdi::Rect*) override {
    if (!position) return E_INVALIDARG;
    log("SetObjectRects " + number(position->left) + "," + number(position->top) + "," + number(position->right) +
        "," + number(position->bottom));
    if (window_)
      usr::move_window(window_, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, true);
    return S_OK;
  }
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(usr::Message* m) override {
    const std::int32_t key = test_drawing_log().acceleratorKey;
    // A key of 0 means the drawing has no accelerator. S_FALSE tells the caller that the message
    // was not used; only a matching key press is logged.
    if (!m || !key || m->message != WM_KEYDOWN || static_cast<std::int32_t>(m->wParam) != key) return S_FALSE;
    log("TranslateAccelerator " + number(key));
    return S_OK;
  }
  HRESULT OnFrameWindowActivate(std::int32_t) override { return S_OK; }
  HRESULT OnDocWindowActivate(std::int32_t) override { return S_OK; }
  HRESULT ResizeBorder(const gdi::Rect*, IOleInPlaceUIWindow*, std::int32_t) override { return S_OK; }
  HRESULT EnableModeless(std::int32_t) override { return S_OK; }

  // IRunnableObject
  HRESULT GetRunningClass(CLSID* out) override {
    *out = CLSID_TestDrawing;
    return S_OK;
  }
  HRESULT Run(IUnknown*) override {
    // Logs only the change to running, unlike most methods here, so repeated calls add one "Run"
    // until Close.
    if (!running_) log("Run");
    running_ = true;
    return S_OK;
  }
  std::int32_t IsRunning() override { return running_ ? 1 : 0; }
  HRESULT LockRunning(std::int32_t lock, std::int32_t) override {
    log("LockRunning " + number(lock));
    return S_OK;
  }
  HRESULT SetContainedObject(std::int32_t contained) override {
    log("SetContainedObject " + number(contained));
    return S_OK;
  }

  // Tells the containers' sinks that the drawing changed.
  void Changed() {
    dirty_ = true;
    if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
    if (dataSink_) dataSink_->OnDataChange(nullptr, nullptr);
  }

 private:
  // Keeps the low byte of each unit, so it suits ASCII names only: U+0141 would come out as "A".
  // Null gives an empty string.
  static std::string narrow(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s.push_back(static_cast<char>(*t));
    return s;
  }

  // Follows the order a site expects: ask whether activation is allowed, announce it, fetch the
  // window context, then create the window. A refusal returns before any state has changed. If
  // already in place it succeeds and ignores the new position.
  HRESULT ActivateInPlace(IOleClientSite* site, HWND parent, const gdi::Rect* position) {
    if (inPlace_) return S_OK;
    IOleInPlaceSite* ip = query<IOleInPlaceSite>(site, IID_IOleInPlaceSite);
    if (!ip) return E_NOINTERFACE;
    if (ip->CanInPlaceActivate() != S_OK) {
      ip->Release();
      return E_FAIL;
    }
    ip->OnInPlaceActivate();
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* doc = nullptr;
    gdi::Rect pos{}, clip{};
    OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), 0, nullptr, nullptr, 0};
    ip->GetWindowContext(&frame, &doc, &pos, &clip, &info);
    // The document window is not needed, so its reference goes back at once; the frame's is kept
    // for ActivateUI and UIDeactivate.
    if (doc) doc->Release();
    if (frame_) frame_->Release();
    frame_ = frame;
    HWND host = parent;
    if (!host) ip->GetWindow(&host);
    // A rectangle given with the verb takes precedence over the site's.
    const gdi::Rect r = position ? *position : pos;
    window_ = usr::create_window(0, kWindowClass, u"", WS_CHILD | WS_VISIBLE, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, host, nullptr, nullptr, nullptr);
    inPlace_ = true;
    ip->Release();
    return S_OK;
  }

  HRESULT ActivateUI() {
    if (uiActive_) return S_OK;
    IOleInPlaceSite* ip = query<IOleInPlaceSite>(site_, IID_IOleInPlaceSite);
    if (!ip) return E_NOINTERFACE;
    // Set before the site is told, so that a nested activation from OnUIActivate returns at once.
    uiActive_ = true;
    ip->OnUIActivate();
    if (frame_) frame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), u"Drawing");
    ip->Release();
    return S_OK;
  }

  RefCount refs_;
  // The site, sinks and storage are counted references, changed only through set().
  IOleClientSite* site_ = nullptr;
  IAdviseSink* sink_ = nullptr;
  IAdviseSink* viewSink_ = nullptr;
  IAdviseSink* dataSink_ = nullptr;
  IStorage* storage_ = nullptr;
  IOleInPlaceFrame* frame_ = nullptr;
  HWND window_ = nullptr;
  SIZEL extent_{kTestDrawingWidth, kTestDrawingHeight};
  std::uint32_t misc_ = 0;
  // Set by Run and by any verb, cleared only by Close; hiding or deactivating leaves it set.
  bool running_ = false;
  bool inPlace_ = false;
  bool uiActive_ = false;
  bool dirty_ = false;
  std::u16string file_;  // the file it was loaded from
};

// A static object whose lifetime does not depend on references: AddRef and Release return fixed
// numbers, and QueryInterface therefore counts nothing.
class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* d = new Drawing();
    // QueryInterface adds the caller's reference and Release drops the creator's. If the interface
    // is refused, that release destroys the new drawing, and "Release" appears in the log.
    const HRESULT hr = d->QueryInterface(iid, out);
    d->Release();
    return hr;
  }
  HRESULT LockServer(std::int32_t) override { return S_OK; }
};

Factory g_factory;
// Zero means that the class object is not registered.
std::uint32_t g_cookie = 0;

LRESULT window_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return usr::def_window_proc(w, m, wp, lp); }

// The result is borrowed: the reference is released here, so the caller's own must keep the object
// alive. The cast is unchecked, so an object that offers IOleObject must be a Drawing of this
// process.
Drawing* drawing_of(IUnknown* object) {
  IOleObject* ole = query<IOleObject>(object, IID_IOleObject);
  if (!ole) return nullptr;
  ole->Release();
  return static_cast<Drawing*>(ole);
}

}  // namespace

// Compares whole entries, arguments included: count("Close") does not find "Close 1".
std::size_t TestDrawingLog::count(const std::string& call) const {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// Created on first use and kept for the rest of the process, so settings and calls carry over from
// one test to the next unless a test clears them.
TestDrawingLog& test_drawing_log() {
  static TestDrawingLog log;
  return log;
}

void register_test_drawing() {
  static std::once_flag once;
  // The window class is registered once per process, whereas the class object is registered again
  // after a revoke and the registry values are written on every call.
  std::call_once(once, [] {
    usr::WindowClass wc{};
    wc.proc = window_proc;
    wc.className = kWindowClass;
    usr::register_class(wc);
  });
  if (!g_cookie)
    com::co_register_class_object(CLSID_TestDrawing, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &g_cookie);
  const std::u16string clsid = guid_to_string(CLSID_TestDrawing);
  HKEY key = HKEY_NULL;
  const std::u16string path = std::u16string(kTestDrawingProgId) + u"\\CLSID";
  if (reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key) == 0) {
    // The size is in bytes and includes the terminator, hence (length + 1) * 2. This key leads
    // from the ProgID to the CLSID, the one below back again.
    reg::set_value(key, nullptr, REG_SZ, clsid.c_str(), static_cast<std::uint32_t>((clsid.size() + 1) * 2));
    reg::close_key(key);
  }
  const std::u16string back = u"CLSID\\" + clsid + u"\\ProgID";
  if (reg::create_key(HKEY_CLASSES_ROOT, back.c_str(), 0, KEY_ALL_ACCESS, &key) == 0) {
    const std::u16string id = kTestDrawingProgId;
    reg::set_value(key, nullptr, REG_SZ, id.c_str(), static_cast<std::uint32_t>((id.size() + 1) * 2));
    reg::close_key(key);
  }
}

// Clearing the cookie makes a second call do nothing and lets register_test_drawing register anew.
// The registry keys and the window class stay.
void revoke_test_drawing() {
  if (g_cookie) com::co_revoke_class_object(g_cookie);
  g_cookie = 0;
}

void set_test_drawing_text(IUnknown* object, const std::u16string& text) {
  if (Drawing* d = drawing_of(object)) {
    // The text is in place before Changed runs, so a sink that reads the drawing from its callback
    // sees the new text.
    d->text = text;
    d->Changed();
  }
}

std::u16string test_drawing_text(IUnknown* object) {
  Drawing* d = drawing_of(object);
  return d ? d->text : u"";
}

}  // namespace kvp::testing
