// The stand-in of the outside rich-text component: the text object, the
// three bars, their class objects and the library entry. Every object is
// reached by late-bound dispatch by name; the text object raises its events
// on the connection point of its event interface.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/com/connpt.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/ole/ole.h"
#include "platform/ole/olectl.h"
#include "platform/ole/oleobject.h"
#include "platform/ole/testing/oleobject_stub.h"
#include "platform/richtext/txcomponent.h"
#include "platform/richtext/txdocument.h"
#include "platform/text/text.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

// Implements the COM objects of a rich-text component, one text control and three bars, and hands
// them out through a class factory. A caller turns a member name into an id with GetIDsOfNames,
// and Invoke packs flags, arguments and result into a Call for the invoke of the object's own
// class. DoVerb makes a frame and an inner window in the host; window messages find their object
// through a window property and work on the same state as the dispatch calls. In the text control
// that state is the three documents, the active part, the selection and the undo stacks. An edit
// of the text takes a snapshot with remember(), alters the document, then calls changed() to raise
// an event and repaint.
#define TX_EXPORT extern "C" __attribute__((visibility("default")))

namespace kvp::tx {
namespace {

using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;

namespace usr = kvp::usr;

// The window property that leads from a window back to its object. MakeWindows stores an IDispatch
// pointer under it and of() casts from the same type, so the two must change together.
constexpr const char16_t* kObjectProp = u"KVTxObject";
constexpr const char16_t* kFrameClass = u"KVTxFrame";
constexpr const char16_t* kTextClass = u"KVTxTextWindow";
constexpr const char16_t* kBarClass = u"KVTxBarWindow";
// Codes of the part being edited, also taken as the argument of HeaderFooterActivate and
// HeaderFooterSelect. Header and footer double as bits of the HeaderFooter setting: 5 allows both,
// 1 the header alone.
constexpr std::int32_t kPartMain = 16, kPartHeader = 1, kPartFooter = 4;

// Counted up in the constructor of TxObject and down in its destructor, so bars and text objects
// count while factories do not.
std::atomic<int> g_objects{0};

// The pictures that text objects were asked to insert (txcomponent.h).
struct KeptPicture {
  // The name of the dispatch method that was called, then the file name as the caller passed it.
  std::u16string method, file;
  // position and the scales are the call's arguments as given; caret is where the selection
  // started at that moment.
  std::int32_t position, scaleX, scaleY, caret;
  // True also for a file that was read and found empty; the method then still answers 0.
  bool read;
  std::vector<std::uint8_t> bytes;
};
// The list is reached through a pointer and not deleted, so no destructor runs for it at process
// exit while other code may still ask for it.
std::vector<KeptPicture>& kept_pictures() {
  static std::vector<KeptPicture>* k = new std::vector<KeptPicture>;  // lives to the end of the process
  return *k;
}
// Views for TxStandInPictures whose pointers lead into the strings and bytes of kept_pictures().
// They hold until that list changes: a push can move its elements, and the inline buffers of short
// strings with them.
std::vector<TxPictureCall>& picture_views() {
  static std::vector<TxPictureCall>* v = new std::vector<TxPictureCall>;
  return *v;
}

// The bytes of a file as they are now; false when it cannot be read.
bool file_bytes(const std::u16string& name, std::vector<std::uint8_t>* out) {
  // Sharing for writing too lets the open succeed while another handle still has the file open for
  // writing.
  HFILE f = file::create_file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) return false;
  const std::int64_t n = file::file_size(f);
  // Refuses a negative size and 2 GiB or more, so the size fits the 32-bit count that read_file
  // takes.
  bool ok = n >= 0 && n < (std::int64_t{1} << 31);
  if (ok) {
    out->resize(static_cast<std::size_t>(n));
    std::uint32_t done = 0;
    // An empty file counts as read without a call to read_file. Otherwise a single call must
    // deliver the whole n bytes; a short read is a failure.
    ok = out->empty() || (file::read_file(f, out->data(), static_cast<std::uint32_t>(n), &done) && done == n);
  }
  file::close_handle(f);
  return ok;
}

// Folds A to Z and leaves other letters as they are, which is enough for the ASCII member names
// compared with it. Searches in the text use folded() instead.
std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// A text with each unit's case folded for a search that ignores case: every
// script's letters, one unit for one, so that places stay the same.
std::u16string folded(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = text::char_lower(c);
  return out;
}

// ---- variants

std::int32_t as_long(const Variant& v) {
  // A by-reference variant is followed one level before the conversion. Whatever does not convert
  // reads as 0, so a missing argument, which arg() answers as an empty variant, is 0 as well. The
  // VT_I4 result owns nothing and needs no clearing.
  const Variant* p = &v;
  if ((v.vt & VT_BYREF) && v.vt == (VT_BYREF | VT_VARIANT)) p = v.pvarVal;
  Variant out;
  variant_init(&out);
  if (FAILED(variant_change_type(&out, p, 0, VT_I4))) return 0;
  return out.lVal;
}
// Any number other than 0 is true, so both 1 and the -1 of VARIANT_TRUE work. What as_long cannot
// convert is false.
bool as_bool(const Variant& v) { return as_long(v) != 0; }
// A BSTR is copied directly, a null one as empty text; other types go through a conversion whose
// temporary BSTR is freed once copied. The copy ends at the first zero unit, since it is built
// from a plain pointer.
std::u16string as_text(const Variant& v) {
  if (v.vt == VT_BSTR) return v.bstrVal ? std::u16string(v.bstrVal) : std::u16string();
  Variant out;
  variant_init(&out);
  if (FAILED(variant_change_type(&out, &v, 0, VT_BSTR))) return {};
  std::u16string s = out.bstrVal ? std::u16string(out.bstrVal) : std::u16string();
  variant_clear(&out);
  return s;
}
// This and the other put_ helpers accept a null result, so the cases of invoke need not test for
// one. They overwrite the variant without clearing it: pass one that owns nothing, as Invoke
// ensures by initialising the result first.
void put_long(Variant* r, std::int32_t v) {
  if (!r) return;
  r->vt = VT_I4;
  r->lVal = v;
}
// Keeps the low 16 bits of the value: 70000 would come back as 4464.
void put_short(Variant* r, std::int32_t v) {
  if (!r) return;
  r->vt = VT_I2;
  r->iVal = static_cast<std::int16_t>(v);
}
// Automation's true is VARIANT_TRUE, which is -1, and not 1.
void put_bool(Variant* r, bool v) {
  if (!r) return;
  r->vt = VT_BOOL;
  r->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}
// Allocates by length, so zero units inside the text survive. The BSTR belongs to the variant
// afterwards, and whoever receives it clears it.
void put_text(Variant* r, std::u16string_view s) {
  if (!r) return;
  r->vt = VT_BSTR;
  r->bstrVal = sys_alloc_string_len(s.data(), static_cast<std::uint32_t>(s.size()));
}
// Answers a zero-based array of VT_I4. If the array cannot be made, the result stays as it was,
// which after Invoke means empty.
void put_longs(Variant* r, std::initializer_list<std::int32_t> values) {
  if (!r) return;
  SafeArray* a = safe_array_create_vector(VT_I4, 0, static_cast<std::uint32_t>(values.size()));
  if (!a) return;
  std::int32_t i = 0;
  for (std::int32_t v : values) {
    safe_array_put_element(a, &i, &v);
    ++i;
  }
  r->vt = VT_ARRAY | VT_I4;
  r->parray = a;
}
// Answers the bytes as a VT_UI1 array in one copy. The length of the array is the size of the
// string, so a terminator the caller wants must already be in it.
void put_bytes(Variant* r, const std::string& bytes) {
  if (!r) return;
  SafeArray* a = safe_array_create_vector(VT_UI1, 0, static_cast<std::uint32_t>(bytes.size()));
  if (!a) return;
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(a->pvData));
  r->vt = VT_ARRAY | VT_UI1;
  r->parray = a;
}

// The stand-in's 8-bit text: code page 1252, the ANSI code page that the
// control converts with, '?' for characters it lacks (RTF carries every
// character beyond ASCII as \u).
std::string to_ansi(std::u16string_view s) {
  // One byte for each UTF-16 unit, so the length stays the same and a surrogate pair turns into
  // two question marks.
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out += to_cp1252(c);
  return out;
}
std::u16string from_ansi(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  // The cast matters where char is signed: byte 0xE9 would otherwise be a negative number and not
  // an index into the code page.
  for (char c : s) out += from_cp1252(static_cast<unsigned char>(c));
  return out;
}

// ---- the object base: dispatch by a table of names

struct Member {
  // Compared without regard to ASCII case. Several names may share an id, as the dialog methods of
  // the text object do.
  const char16_t* name;
  DISPID id;
};

// An object is an ActiveX control that a host window activates in place:
// its windows (a frame and the object's own window inside it) are made in
// the host window at activation and follow the rectangle the host gives.
class TxObject : public IDispatch {
 public:
  // The object starts with one reference, which belongs to its creator; the factory drops it after
  // QueryInterface has taken its own.
  explicit TxObject(const CLSID& clsid) : clsid_(clsid) { ++g_objects; }
  virtual ~TxObject() {
    // the windows go with the object
    if (window_ && usr::is_window(window_)) usr::remove_prop(window_, kObjectProp);
    // The property is gone by now, so messages sent while the frame and its child are destroyed
    // find no object and go to def_window_proc. The derived part has already been destructed here,
    // so they must not reach window_message.
    if (frame_ && usr::is_window(frame_)) usr::destroy_window(frame_);
    if (site_) site_->Release();
    --g_objects;
  }

  // Answers for the object and its nested control together. IUnknown gives the IDispatch pointer
  // whichever interface was asked, which keeps the COM rule of one identity. Each cast selects the
  // base whose method table the caller expects; a bare this would be wrong for the others.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IOleObject) *out = static_cast<IOleObject*>(&control_);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) *out = static_cast<IOleInPlaceObject*>(&control_);
    else if (iid == IID_IPersist || iid == IID_IPersistStreamInit) *out = static_cast<IPersistStreamInit*>(&control_);
    else if (void* other = query_more(iid)) *out = other;
    else return E_NOINTERFACE;
    // The one reference for whichever branch matched, so query_more must return its pointer
    // without adding another.
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // Zero tells callers that there is no type information, in line with GetTypeInfo below; they
  // must go by names.
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t** names, std::uint32_t count, LCID, DISPID* ids) override {
    // Looks up names[0] as the member; further names would be those of arguments, which are not
    // known here. For the text object, "Find" with one argument name gives the ids 108 and
    // DISPID_UNKNOWN and the result DISP_E_UNKNOWNNAME, though the member itself was found.
    if (!names || !ids || count == 0) return E_INVALIDARG;
    const std::u16string want = lower(names[0] ? names[0] : u"");
    for (const Member& m : members())
      if (lower(m.name) == want) {
        ids[0] = m.id;
        for (std::uint32_t k = 1; k < count; ++k) ids[k] = DISPID_UNKNOWN;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    for (std::uint32_t k = 0; k < count; ++k) ids[k] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    // The result is initialised before the member runs and not cleared, so a member that writes
    // nothing answers an empty variant. Errors travel in the HRESULT alone; the exception record
    // is not filled in.
    Call c{flags, params, result};
    if (result) variant_init(result);
    return invoke(id, c);
  }

  HWND window() const { return window_; }

 protected:
  // The arguments of one Invoke in the form that the invoke methods read them.
  struct Call {
    std::uint16_t flags;
    DISPPARAMS* params;
    Variant* result;
    bool get() const { return flags & DISPATCH_PROPERTYGET; }
    // Assignment by value and by reference count as the same kind of write.
    bool put() const { return flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF); }
    std::uint32_t count() const { return params ? params->cArgs : 0; }
    // Positional argument k (0 = first); for a put, the value is value().
    const Variant& arg(std::uint32_t k) const {
      // DISPPARAMS holds the arguments last to first, with the named ones in front. Setting
      // LoadSaveAttribute(2) to 720 arrives as rgvarg {720, 2} with one named argument: positional
      // is 1 and arg(0) is rgvarg[1 + 0], the 2. A method with three arguments finds its first in
      // rgvarg[2]. An absent argument reads as a shared empty variant.
      static Variant empty{};
      const std::uint32_t named = params ? params->cNamedArgs : 0;
      const std::uint32_t positional = count() - named;
      if (!params || k >= positional) return empty;
      return params->rgvarg[named + (positional - 1 - k)];
    }
    const Variant& value() const {
      // In a property write the new value is the named argument and therefore stands at index 0.
      static Variant empty{};
      return params && params->cArgs > 0 ? params->rgvarg[0] : empty;
    }
  };

  // The names and ids that GetIDsOfNames searches from the front. Each id listed here has to be
  // understood by the same class's invoke.
  virtual const std::vector<Member>& members() const = 0;
  virtual HRESULT invoke(DISPID id, Call& c) = 0;
  // Hook for interfaces of a derived class. It returns a pointer cast to that interface, or null,
  // and leaves the reference count to QueryInterface.
  virtual void* query_more(REFIID) { return nullptr; }
  virtual const char16_t* own_class() const { return kBarClass; }
  // Receives what object_proc passes on: messages that arrive once MakeWindows has set the
  // property, apart from WM_NCDESTROY.
  virtual LRESULT window_message(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return usr::def_window_proc(w, m, wp, lp); }

  static TxObject* of(HWND w) {
    // The pointer was stored as an IDispatch pointer and has to be read back as one before the
    // cast to TxObject; going straight from the untyped pointer to another class would not adjust
    // it.
    auto* d = static_cast<IDispatch*>(usr::get_prop(w, kObjectProp));
    return d ? static_cast<TxObject*>(d) : nullptr;
  }
  static LRESULT object_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
    // While create_window is still running the property is not set, so the messages of creation
    // take the default path below.
    if (TxObject* o = of(w)) {
      // The last message a window gets. Dropping the property and window_ here lets the object
      // outlive its window, for instance when the host is destroyed first.
      if (m == kvp::WM_NCDESTROY) {
        usr::remove_prop(w, kObjectProp);
        o->window_ = nullptr;
        return usr::def_window_proc(w, m, wp, lp);
      }
      return o->window_message(w, m, wp, lp);
    }
    return usr::def_window_proc(w, m, wp, lp);
  }
  static LRESULT frame_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
    // Keeps the object's window filling the frame. lParam packs the width in the low word and the
    // height in the high word: 0x00C80140 is 320 by 200. During the frame's own creation there is
    // no child yet and nothing is moved.
    if (m == kvp::WM_SIZE)
      if (HWND child = usr::get_window(w, kvp::GW_CHILD))
        usr::move_window(child, 0, 0, static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF), true);
    return usr::def_window_proc(w, m, wp, lp);
  }
  static bool register_classes() {
    // Runs at every activation, so a class that is already registered is passed over. Both the
    // text and the bar class use object_proc and differ in the object behind the window.
    for (auto [name, proc] : {std::pair{kFrameClass, &frame_proc}, std::pair{kTextClass, &object_proc},
                              std::pair{kBarClass, &object_proc}}) {
      usr::WindowClass existing{};
      if (usr::get_class_info(nullptr, name, &existing)) continue;
      usr::WindowClass wc{};
      wc.style = kvp::CS_DBLCLKS;
      wc.proc = proc;
      wc.className = name;
      if (!usr::register_class(wc)) return false;
    }
    return true;
  }

  // Child of the host window and parent of window_; destroying it takes both away. Null means not
  // activated, which is what DoVerb tests.
  HWND frame_ = nullptr;
  // The object's own window. object_proc resets it to null when the window dies, so code that
  // draws or answers the handle must allow for null.
  HWND window_ = nullptr;

 private:
  // The object as a control of a host window (its IUnknown is the object's).
  class Control final : public kvp::testing::OleObjectStub, public IOleInPlaceObject, public IPersistStreamInit {
   public:
    // The control lives inside its TxObject and forwards QueryInterface, AddRef and Release to it.
    // A reference held on the control therefore keeps the whole object alive.
    explicit Control(TxObject& o) : o_(o) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return o_.QueryInterface(iid, out); }
    std::uint32_t AddRef() override { return o_.AddRef(); }
    std::uint32_t Release() override { return o_.Release(); }

    HRESULT SetClientSite(IOleClientSite* site) override {
      // The new site gets its reference before the old one loses it; setting the same site again
      // would otherwise release it while it is still needed. Null just drops the old site.
      if (site) site->AddRef();
      if (o_.site_) o_.site_->Release();
      o_.site_ = site;
      return S_OK;
    }
    // The caller receives a reference of its own. Without a site the answer is S_OK and a null
    // pointer.
    HRESULT GetClientSite(IOleClientSite** out) override {
      if (!out) return E_POINTER;
      *out = o_.site_;
      if (o_.site_) o_.site_->AddRef();
      return S_OK;
    }
    // The save option is ignored. The windows go, but the object and its state stay, and a later
    // DoVerb can make new windows.
    HRESULT Close(std::uint32_t) override { return InPlaceDeactivate(); }
    HRESULT DoVerb(std::int32_t verb, const usr::Message*, IOleClientSite*, std::int32_t, HWND parent,
                   const gdi::Rect* position) override {
      // Four verbs activate the control. Other positive verbs are reported as invalid and other
      // negative ones as not implemented.
      if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE && verb != OLEIVERB_SHOW &&
          verb != OLEIVERB_PRIMARY)
        return verb > 0 ? OLEOBJ_E_INVALIDVERB : E_NOTIMPL;
      // Parent and position count at the first activation; while the frame exists they are ignored
      // and the host moves the control with SetObjectRects.
      if (!o_.frame_) {
        const HRESULT hr = o_.MakeWindows(parent, position);
        if (FAILED(hr)) return hr;
      }
      // Showing or activating in place leaves the focus where it is; these two verbs take it.
      if (verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY) usr::set_focus(o_.window_);
      return S_OK;
    }
    HRESULT GetUserClassID(CLSID* out) override { return GetClassID(out); }
    HRESULT GetMiscStatus(std::uint32_t, std::uint32_t* status) override {
      if (status) *status = 0;
      return S_OK;
    }

    HRESULT GetWindow(HWND* out) override {
      // Before activation this fails and also sets *out to null.
      if (!out) return E_POINTER;
      *out = o_.window_;
      return o_.window_ ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(std::int32_t) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override {
      // The host may already have destroyed the frame along with its own window, hence the check.
      // Destroying the frame sends WM_NCDESTROY to the inner window, and that resets window_.
      if (o_.frame_ && usr::is_window(o_.frame_)) usr::destroy_window(o_.frame_);
      o_.frame_ = nullptr;
      return S_OK;
    }
    HRESULT UIDeactivate() override { return S_OK; }
    HRESULT SetObjectRects(const gdi::Rect* position, const gdi::Rect*) override {
      // Moving the frame is enough, as its WM_SIZE resizes the inner window. The clip rectangle is
      // not used, and a rectangle given before activation is not remembered.
      if (!position) return E_POINTER;
      if (o_.frame_)
        usr::move_window(o_.frame_, position->left, position->top, position->right - position->left,
                         position->bottom - position->top, true);
      return S_OK;
    }
    HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

    HRESULT GetClassID(CLSID* out) override {
      if (!out) return E_POINTER;
      *out = o_.clsid_;
      return S_OK;
    }
    // Reports nothing to save, which fits Save and Load below being unimplemented; InitNew is the
    // way to initialise the control.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(std::uint64_t*) override { return E_NOTIMPL; }
    HRESULT InitNew() override { return S_OK; }

   private:
    TxObject& o_;
  };
  friend class Control;

  // The frame over the host's rectangle and the object's window in it.
  HRESULT MakeWindows(HWND host, const gdi::Rect* position) {
    // Refuses to build windows without a living host. When no rectangle is given the control fills
    // the host's client area.
    if (!host || !usr::is_window(host)) return E_INVALIDARG;
    if (!register_classes()) return E_FAIL;
    gdi::Rect r{};
    if (position) r = *position;
    else usr::get_client_rect(host, &r);
    const std::int32_t width = r.right - r.left, height = r.bottom - r.top;
    frame_ = usr::create_window(0, kFrameClass, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_CLIPCHILDREN, r.left,
                                r.top, width, height, host, nullptr, nullptr, nullptr);
    if (!frame_) return E_FAIL;
    window_ = usr::create_window(0, own_class(), u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, width, height, frame_,
                                 nullptr, nullptr, nullptr);
    // Undoes the frame when the inner window fails, so frame_ is null again and a later DoVerb
    // starts afresh.
    if (!window_) {
      usr::destroy_window(frame_);
      frame_ = nullptr;
      return E_FAIL;
    }
    // Connects window and object. From here on messages reach window_message; the cast must match
    // the one in of().
    usr::set_prop(window_, kObjectProp, static_cast<IDispatch*>(this));
    return S_OK;
  }

  CLSID clsid_;
  // Owned reference, taken in SetClientSite and released there or in the destructor.
  IOleClientSite* site_ = nullptr;
  Control control_{*this};
  // Shared by every interface of the object, those of the nested control included.
  std::atomic<std::uint32_t> refs_{1};
};

// ---- the bars: a window and the settings of each kind of bar

// How a bar keeps a setting and answers it.
enum class BarValue { Long, Bool, Text, Float };
// One setting of a bar: its dispatch name and the type in which it is stored and answered,
// whatever type was written.
struct BarSetting {
  const char16_t* name;
  BarValue kind;
};

// The settings of a bar of a kind (1 button bar, 2 ruler, 3 status bar).
const std::vector<BarSetting>& bar_settings(int kind) {
  using enum BarValue;
  static const std::vector<BarSetting> common = {{u"BorderStyle", Long}, {u"Enabled", Bool},  {u"Language", Long},
                                                 {u"ResourceFile", Text}, {u"BackColor", Long}, {u"ForeColor", Long}};
  // Puts the six common settings in front, so their ids are the same for every kind of bar:
  // BorderStyle is 2 and ForeColor 7, and a bar's own settings start at 8. Inserting a common
  // setting shifts the ids after it.
  static const auto with = [](std::vector<BarSetting> more) {
    more.insert(more.begin(), common.begin(), common.end());
    return more;
  };
  static const std::vector<BarSetting> buttonBar = with(
      {{u"Appearance", Long}, {u"Style", Long}, {u"PosFontName", Long}, {u"PosFontSize", Long},
       {u"PosFontBold", Long}, {u"PosFontItalic", Long}, {u"PosFontUnderline", Long}, {u"PosParaLeft", Long},
       {u"PosParaRight", Long}, {u"PosParaCentered", Long}, {u"PosParaJustified", Long},
       {u"PosListBulleted", Long}, {u"PosListNumbered", Long}, {u"PosZoom", Long}, {u"PosControlChars", Long},
       {u"PosTabLeft", Long}, {u"PosTabRight", Long}, {u"PosTabCentered", Long}, {u"PosTabDecimal", Long},
       {u"PosTabSelect", Long}, {u"PosStyle", Long}, {u"PosXMLAdd", Long}, {u"PosXMLRemove", Long}});
  static const std::vector<BarSetting> ruler = with({{u"Appearance", Long}, {u"ScaleUnits", Long}});
  static const std::vector<BarSetting> statusBar = with(
      {{u"FontBold", Bool}, {u"FontItalic", Bool}, {u"FontStrikethru", Bool}, {u"FontUnderline", Bool},
       {u"FontName", Text}, {u"FontSize", Float}, {u"TextLine", Text}, {u"TextColumn", Text},
       {u"TextPage", Text}, {u"Text", Text}, {u"PageMode", Long}});
  // Anything other than 1 or 2 is treated as the status bar.
  return kind == 1 ? buttonBar : kind == 2 ? ruler : statusBar;
}

// A bar stores its settings and gives them back; no setting changes how its window looks or
// behaves here.
class BarObject final : public TxObject {
 public:
  BarObject(const CLSID& clsid, int kind) : TxObject(clsid), settings_(bar_settings(kind)) {
    // Id 1 is the window handle, so the setting at index k gets id k + 2. invoke undoes that
    // offset when it looks up the kind.
    members_.push_back({u"hWnd", 1});
    for (std::size_t k = 0; k < settings_.size(); ++k) {
      members_.push_back({settings_[k].name, static_cast<DISPID>(k + 2)});
      Variant& v = values_[k + 2];
      variant_init(&v);
      switch (settings_[k].kind) {
        // Enabled starts as true; the other yes-or-no settings start as false.
        case BarValue::Bool: put_bool(&v, settings_[k].name == std::u16string_view(u"Enabled")); break;
        case BarValue::Text: put_text(&v, u""); break;
        case BarValue::Float: v.vt = VT_R4; v.fltVal = 0; break;
        case BarValue::Long: put_long(&v, 0); break;
      }
    }
  }
  ~BarObject() override {
    // Frees the BSTRs of the text settings; for the number settings this does nothing of note.
    for (auto& [id, v] : values_) variant_clear(&v);
  }

 protected:
  const std::vector<Member>& members() const override { return members_; }
  HRESULT invoke(DISPID id, Call& c) override {
    if (id == 1) {
      // The window handle can be read but not set.
      if (c.put()) return DISP_E_MEMBERNOTFOUND;
      put_long(c.result, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window_)));
      return S_OK;
    }
    // An id that no setting has, negative ones included, is not found in the map. After this test
    // the index id - 2 below is in range.
    auto it = values_.find(static_cast<std::size_t>(id));
    if (it == values_.end()) return DISP_E_MEMBERNOTFOUND;
    Variant& v = it->second;
    // Late-bound callers often send the method flag together with the read flag, so the read bit
    // alone decides.
    if (c.get()) {
      if (c.result) variant_copy(c.result, &v);
      return S_OK;
    }
    // a written value is kept as the setting's own type
    Variant kept;
    // The new value is built aside, so a write that fails to convert returns with the old setting
    // intact.
    variant_init(&kept);
    switch (settings_[static_cast<std::size_t>(id) - 2].kind) {
      case BarValue::Bool: put_bool(&kept, as_bool(c.value())); break;
      case BarValue::Text: put_text(&kept, as_text(c.value())); break;
      case BarValue::Long: put_long(&kept, as_long(c.value())); break;
      case BarValue::Float:
        if (FAILED(variant_change_type(&kept, &c.value(), 0, VT_R4))) return DISP_E_TYPEMISMATCH;
        break;
    }
    // Releases the old value and then hands kept over by plain assignment. v owns its BSTR from
    // then on, which is why kept is not cleared.
    variant_clear(&v);
    v = kept;
    return S_OK;
  }

 private:
  // Refers to one of the static tables of bar_settings, which outlives the objects.
  const std::vector<BarSetting>& settings_;
  std::vector<Member> members_;
  std::map<std::size_t, Variant> values_;
};

// ---- the text object

enum : DISPID {
  // Properties count from 1, methods from 100 and stored settings from 200. invoke sends every id
  // from kStored up to the stored settings before its switch, so fixed ids must stay below 200.
  kHwnd = 1, kText, kSelStart, kSelLength, kSelText, kRtfSelText, kFontName, kFontSize, kFontBold, kFontItalic,
  kFontUnderline, kFontStrikethru, kForeColor, kTextBkColor, kCanUndo, kCanRedo, kCanCopy, kCanPaste, kCurrentPages,
  kCurrentInputPosition, kFieldAtInputPos, kFieldCurrent, kFieldText, kFieldStart, kFieldEnd, kFieldData, kFieldType,
  kHeaderFooterAtInputPos, kLoadSaveAttribute, kAllowUndo, kPageMarginL, kPageMarginR, kPageMarginT, kPageMarginB,
  kFormatSelection, kHeaderFooter, kFieldTypeData, kFieldEditAttr,
  // methods
  kUndo = 100, kRedo, kResetContents, kRefresh, kGetLineCount, kGetCharFromLine, kGetLineFromChar, kClip, kFind,
  kLoadFromMemory, kSaveToMemory, kLoad, kSave, kFieldInsert, kFieldDelete, kFieldNext, kFieldGoto, kFieldSetInputPos,
  kHeaderFooterActivate, kHeaderFooterSelect, kGetTextExtent, kPrintPage, kStartUndoAction, kEndUndoAction,
  kImageInsertAsChar, kObjectInsertAsChar, kDialog, kGetBaseLinePos, kGetLineFromPoint, kInputPosFromPoint,
  kFindReplace, kObjectDelete, kPrintDoc,
  // stored settings
  kStored = 200,
};

// The position of a name gives its id, kStored plus the index. ViewMode, PageWidth, PageHeight,
// BackColor, EditMode, LockWindowUpdate and PrintDevice influence the code below; the others are
// kept and read back without effect.
const char16_t* const kStoredNames[] = {
    u"ViewMode", u"BorderStyle", u"HideSelection", u"PageWidth", u"PageHeight", u"ZoomFactor", u"PrintZoom",
    u"ScrollPosX", u"ScrollPosY", u"BackStyle", u"BackColor", u"EditMode", u"LockWindowUpdate", u"HeaderFooterStyle",
    u"RulerHandle", u"ButtonBarHandle", u"StatusBarHandle", u"ScrollBars", u"WordWrapMode", u"ControlChars",
    u"InsertionMode", u"Alignment", u"BaseLine", u"ObjectCurrent", u"TableAtInputPos", u"TableRowAtInputPos",
    u"ImageDisplayMode", u"ImageExportFormat", u"MousePointer", u"PrintDevice", u"Enabled", u"TabKey",
    u"FieldChangeable", u"FieldDeleteable", u"SizeMode", u"Language", u"FontUnderlineStyle",
    u"ListType", u"PrintColors", u"PrintOffset", u"AutoExpand", u"IndentL", u"IndentR", u"IndentFL", u"IndentT",
    u"IndentB", u"LineSpacing", u"LineSpacingT", u"TabCurrent", u"TabType", u"TabPos", u"Styles", u"StyleCurrent",
    u"ObjectItem", u"ResourceFile", u"FrameStyle", u"FrameDistance", u"FrameLineWidth", u"ImageSaveMode", u"ObjectScaleX", u"ObjectScaleY",
    u"ObjectSizeMode", u"ObjectTextflow", u"FieldPosX", u"FieldPosY", u"ImageExportFilename", u"ImageExportFilters",
    u"ImageFilename", u"ImageFilters"};

// Stored settings that hold a text, empty at first.
bool stored_text(std::u16string_view name) {
  // These names hold a BSTR instead of a number. stored() reads the number member of the variant,
  // so it must not be asked for one of them.
  return name == u"ImageExportFilename" || name == u"ImageExportFilters" || name == u"ImageFilename" ||
         name == u"ImageFilters";
}

std::int32_t stored_default(const std::u16string& name) {
  // Scales are percentages, so 100 leaves the size as it is.
  if (name == u"ZoomFactor" || name == u"PrintZoom" || name == u"ObjectScaleX" || name == u"ObjectScaleY") return 100;
  // Page sizes are in twips, 1440 to the inch: 8.5 * 1440 = 12240.
  if (name == u"PageWidth") return 12240;   // 8.5 in
  if (name == u"PageHeight") return 15840;  // 11 in
  if (name == u"BackColor") return 0xFFFFFF;
  // Minus one is true in Automation, the form in which these switches are read back.
  if (name == u"InsertionMode" || name == u"Enabled" || name == u"FieldChangeable" || name == u"FieldDeleteable") return -1;
  if (name == u"FontUnderlineStyle" || name == u"ListType" || name == u"WordWrapMode") return 1;
  return 0;
}

// The text control. It is its own connection point and container, since it has a single event
// interface. Dispatch calls and window messages both work on the active part, doc(), and the
// selection, which counts characters of that part.
class TextObject final : public TxObject, public IConnectionPointContainer, public IConnectionPoint {
 public:
  TextObject() : TxObject(CLSID_TxText) {
    // Gives every stored name an entry, which is why stored() can use at() and invoke finds each
    // valid id.
    for (std::size_t k = 0; k < std::size(kStoredNames); ++k) {
      Variant v;
      variant_init(&v);
      v.vt = VT_I4;
      v.lVal = stored_default(kStoredNames[k]);
      if (stored_text(kStoredNames[k])) {
        v.vt = VT_BSTR;
        v.bstrVal = sys_alloc_string(u"");
      }
      stored_[static_cast<DISPID>(kStored + k)] = v;
    }
  }
  ~TextObject() override {
    // Stored texts and attributes are freed here, and event sinks still connected lose the
    // reference that Advise kept.
    for (auto& [id, v] : stored_) variant_clear(&v);
    for (auto& [n, v] : loadSave_) variant_clear(&v);
    for (auto& [cookie, sink] : sinks_) sink->Release();
  }

  // IUnknown through the first base.
  HRESULT QueryInterface(REFIID iid, void** out) override { return TxObject::QueryInterface(iid, out); }
  // The three bases each declare the IUnknown methods. These overrides lead all of them to the one
  // count in TxObject.
  std::uint32_t AddRef() override { return TxObject::AddRef(); }
  std::uint32_t Release() override { return TxObject::Release(); }

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // There is one event interface, and the object itself is the point for it.
    if (!(iid == DIID_TxEvents)) return CONNECT_E_NOCONNECTION;
    *out = this;
    AddRef();
    return S_OK;
  }
  // IConnectionPoint
  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = DIID_TxEvents;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    // The reference that QueryInterface returns is kept in sinks_ until Unadvise or the
    // destructor. A sink that lacks the event interface is refused. Cookies count up from 1, so 0
    // can mean not connected on the caller's side.
    void* d = nullptr;
    if (FAILED(sink->QueryInterface(DIID_TxEvents, &d)) || !d) return CONNECT_E_CANNOTCONNECT;
    *cookie = ++lastCookie_;
    sinks_[*cookie] = static_cast<IDispatch*>(d);
    return S_OK;
  }
  HRESULT Unadvise(std::uint32_t cookie) override {
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    // Gives back the reference taken in Advise before the entry goes.
    it->second->Release();
    sinks_.erase(it);
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 protected:
  void* query_more(REFIID iid) override {
    // The connection point is not offered here; a caller gets it through FindConnectionPoint.
    if (iid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
    return nullptr;
  }
  const char16_t* own_class() const override { return kTextClass; }

  const std::vector<Member>& members() const override {
    // Built once at first use and shared by all text objects. The five dialog names share kDialog
    // because they answer alike.
    static const std::vector<Member> m = [] {
      std::vector<Member> v = {
          {u"hWnd", kHwnd}, {u"Text", kText}, {u"SelStart", kSelStart}, {u"SelLength", kSelLength},
          {u"SelText", kSelText}, {u"RTFSelText", kRtfSelText}, {u"FontName", kFontName}, {u"FontSize", kFontSize},
          {u"FontBold", kFontBold}, {u"FontItalic", kFontItalic}, {u"FontUnderline", kFontUnderline},
          {u"FontStrikethru", kFontStrikethru}, {u"ForeColor", kForeColor}, {u"TextBkColor", kTextBkColor},
          {u"CanUndo", kCanUndo}, {u"CanRedo", kCanRedo}, {u"CanCopy", kCanCopy}, {u"CanPaste", kCanPaste},
          {u"CurrentPages", kCurrentPages}, {u"CurrentInputPosition", kCurrentInputPosition},
          {u"FieldAtInputPos", kFieldAtInputPos}, {u"FieldCurrent", kFieldCurrent}, {u"FieldText", kFieldText},
          {u"FieldStart", kFieldStart}, {u"FieldEnd", kFieldEnd}, {u"FieldData", kFieldData},
          {u"FieldType", kFieldType}, {u"HeaderFooterAtInputPos", kHeaderFooterAtInputPos},
          {u"LoadSaveAttribute", kLoadSaveAttribute}, {u"AllowUndo", kAllowUndo}, {u"PageMarginL", kPageMarginL},
          {u"PageMarginR", kPageMarginR}, {u"PageMarginT", kPageMarginT}, {u"PageMarginB", kPageMarginB},
          {u"FormatSelection", kFormatSelection}, {u"HeaderFooter", kHeaderFooter},
          {u"FieldTypeData", kFieldTypeData}, {u"FieldEditAttr", kFieldEditAttr},
          {u"Undo", kUndo}, {u"Redo", kRedo}, {u"ResetContents", kResetContents}, {u"Refresh", kRefresh},
          {u"GetLineCount", kGetLineCount}, {u"GetCharFromLine", kGetCharFromLine},
          {u"GetLineFromChar", kGetLineFromChar}, {u"Clip", kClip}, {u"Find", kFind},
          {u"LoadFromMemory", kLoadFromMemory}, {u"SaveToMemory", kSaveToMemory}, {u"Load", kLoad},
          {u"Save", kSave}, {u"FieldInsert", kFieldInsert}, {u"FieldDelete", kFieldDelete},
          {u"FieldNext", kFieldNext}, {u"FieldGoto", kFieldGoto}, {u"FieldSetInputPos", kFieldSetInputPos},
          {u"HeaderFooterActivate", kHeaderFooterActivate}, {u"HeaderFooterSelect", kHeaderFooterSelect},
          {u"GetTextExtent", kGetTextExtent}, {u"PrintPage", kPrintPage}, {u"StartUndoAction", kStartUndoAction},
          {u"EndUndoAction", kEndUndoAction}, {u"ImageInsertAsChar", kImageInsertAsChar},
          {u"ObjectInsertAsChar", kObjectInsertAsChar}, {u"FontDialog", kDialog}, {u"ParagraphDialog", kDialog},
          {u"TabDialog", kDialog}, {u"ListAttrDialog", kDialog}, {u"StyleDialog", kDialog},
          {u"GetBaseLinePos", kGetBaseLinePos}, {u"GetLineFromPoint", kGetLineFromPoint},
          {u"InputPosFromPoint", kInputPosFromPoint}, {u"FindReplace", kFindReplace},
          {u"ObjectDelete", kObjectDelete}, {u"PrintDoc", kPrintDoc}};
      // Appends the stored settings under the same ids that the constructor uses as keys of
      // stored_.
      for (std::size_t k = 0; k < std::size(kStoredNames); ++k)
        v.push_back({kStoredNames[k], static_cast<DISPID>(kStored + k)});
      return v;
    }();
    return m;
  }

  HRESULT invoke(DISPID id, Call& c) override;
  LRESULT window_message(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) override;

 private:
  // One undo step: a full copy of body, header and footer with their fields and margins, and where
  // the selection was. Stored settings and the current field are not part of it.
  struct Snapshot {
    Pages pages;
    std::int32_t part, start, length;
  };

  // The document being edited. Positions and the selection refer to it, so whoever changes part_
  // has to fit the selection to the new document.
  Document& doc() { return part_ == kPartHeader ? pages_.header : part_ == kPartFooter ? pages_.footer : pages_.body; }
  std::int32_t stored(const char16_t* name) const {
    // Reads a numeric setting by its name. A name that is not in the table gives 0, so a misspelt
    // name looks like a setting that is off.
    for (std::size_t k = 0; k < std::size(kStoredNames); ++k)
      if (std::u16string_view(kStoredNames[k]) == name) return stored_.at(static_cast<DISPID>(kStored + k)).lVal;
    return 0;
  }
  void clamp_selection() {
    // The start comes first because the room for the length depends on it: in a text of 10
    // characters, start 12 and length 5 become 10 and 0. Positions can lie outside after the text
    // got shorter or another part became active.
    selStart_ = std::clamp(selStart_, 0, doc().length());
    selLength_ = std::clamp(selLength_, 0, doc().length() - selStart_);
  }
  void remember() {
    // Must run before the document is altered, as it copies the state as it stands. With undo
    // switched off it keeps nothing.
    if (!allowUndo_) return;
    undo_.push_back({pages_, part_, selStart_, selLength_});
    // Keeps the latest 100 steps and drops the oldest one. A new edit also ends what could be
    // redone.
    if (undo_.size() > 100) undo_.erase(undo_.begin());
    redo_.clear();
  }
  void restore(const Snapshot& s) {
    // Puts a snapshot back. The stacks are left to the caller, which has saved the present state
    // on the opposite one first.
    pages_ = s.pages;
    part_ = s.part;
    selStart_ = s.start;
    selLength_ = s.length;
    clamp_selection();
  }
  void changed() {
    // The sinks run inside this call and may read the object, so text, fields and selection have
    // to be final before it.
    fire(1, {});
    repaint();
  }
  void repaint() {
    // While LockWindowUpdate is set, repaints are dropped and not queued; setting it back to 0
    // repaints once in invoke.
    if (window_ && !stored(u"LockWindowUpdate")) usr::invalidate_rect(window_, nullptr, true);
  }
  void fire(DISPID id, std::vector<Variant> args) {
    // Callers list the arguments in their natural order and DISPPARAMS wants the reverse: the
    // first of four ends up in rgvarg[3]. The arguments are plain numbers, so nothing has to be
    // cleared afterwards.
    std::reverse(args.begin(), args.end());
    DISPPARAMS p{args.empty() ? nullptr : args.data(), nullptr, static_cast<std::uint32_t>(args.size()), 0};
    // A handler may connect or disconnect sinks while it runs. Looping over a copy keeps that from
    // invalidating the loop's iterators.
    const auto copy = sinks_;
    for (auto& [cookie, sink] : copy) sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
  }
  // Events carry buttons and field ids as 16-bit numbers and coordinates as 32-bit ones.
  static Variant short_arg(std::int32_t v) {
    Variant a;
    variant_init(&a);
    a.vt = VT_I2;
    a.iVal = static_cast<std::int16_t>(v);
    return a;
  }
  static Variant long_arg(std::int32_t v) {
    Variant a;
    variant_init(&a);
    a.vt = VT_I4;
    a.lVal = v;
    return a;
  }

  void replace_selection(const Document& with) {
    // The common path for typing, pasting, SelText and loading into the selection: one undo step,
    // the selected text removed, the other document with its formats and fields put in its place.
    // The caret ends behind the insertion. Callers must not call remember() or changed() as well,
    // or the edit would count twice.
    remember();
    doc().replace(selStart_, selLength_, u"", insertFormat());
    doc().insert(selStart_, with);
    selStart_ += with.length();
    selLength_ = 0;
    changed();
  }
  CharFormat insertFormat() {
    // The format that new text takes: that of the first selected character, else that of the
    // character before the caret, else that of the first character when the caret is at the start.
    // typing_ counts while the text is empty.
    if (selLength_ > 0) return doc().format_at(selStart_);
    if (selStart_ > 0) return doc().format_at(selStart_ - 1);
    return doc().length() > 0 ? doc().format_at(0) : typing_;
  }
  CharFormat& typingFormat() {
    // Brings typing_ up to date with the caret, so typed text continues the format it stands
    // behind.
    typing_ = insertFormat();
    return typing_;
  }
  // Applies one attribute change, passed as a function on a CharFormat. The function is run
  // several times for the same character, first on trial and then for good, so it must give the
  // same result each time.
  template <typename F>
  void format_selection(F change) {
    // Without a selection, or while FormatSelection is off, the text stays as it is: the format is
    // just noted, with no undo step and no event.
    if (selLength_ == 0 || !formatSelection_) {
      CharFormat f = insertFormat();
      change(f);
      typing_ = f;
      // Remembered separately because load() uses it as the base format for plain text and HTML
      // put into an empty document.
      if (doc().length() == 0) emptyFormat_ = f;
      return;
    }
    // a change that leaves every character as it was is no step to undo
    bool changes = false;
    // A trial run that stops at the first character the change would alter. Setting bold on text
    // that is wholly bold thus leaves the redo stack alone too.
    for (std::int32_t i = selStart_; i < selStart_ + selLength_ && !changes; ++i) {
      CharFormat f = doc().format_at(i);
      change(f);
      changes = !(f == doc().format_at(i));
    }
    if (!changes) return;
    remember();
    // Goes character by character, so each one keeps its other attributes: making a selection of
    // mixed fonts bold does not unify the fonts.
    for (std::int32_t i = selStart_; i < selStart_ + selLength_; ++i) {
      CharFormat f = doc().format_at(i);
      change(f);
      doc().set_format(i, 1, f);
    }
    // A change of format raises event 53 instead of the event 1 that changed() raises for text.
    fire(53, {});
    repaint();
  }

  // One height for every line whatever its font size, used for page counts, points and print
  // steps. GetTextExtent measures by the font sizes instead.
  std::int32_t line_height() const { return 276; }  // twips of one line of 10-point text and its leading
  bool page_view() { return stored(u"ViewMode") == 2; }
  // The lines of the main text a printed page holds: within the margins in
  // the page view, on the whole page outside it.
  std::int32_t lines_per_page() {
    // With the default page, 15840 / 276 gives 57 lines; in the page view the two margins of 1440
    // leave 12960, which gives 46. The lower limit of 1 keeps the divisions by this number valid
    // when the margins fill the page.
    std::int32_t body = stored(u"PageHeight");
    if (page_view()) body -= pages_.body.marginTop + pages_.body.marginBottom;
    return std::max(1, body / line_height());
  }
  std::int32_t pages() {
    // Rounds up: 58 lines at 57 a page give (58 + 56) / 57 = 2 pages. The main text is counted
    // even while the header or footer is being edited, and an empty text still has one page.
    return std::max<std::int32_t>(1, (pages_.body.line_count() + lines_per_page() - 1) / lines_per_page());
  }

  bool load(const std::u16string& data, std::int32_t format, bool intoSelection) {
    // Text without formats of its own takes that of the first character it replaces, or the one
    // last set while the text was empty.
    const CharFormat base = doc().length() > 0 ? doc().format_at(0) : emptyFormat_;
    Pages loaded;
    // Format 5 is RTF, 1 and 6 are plain text and 4 is HTML. Bytes were decoded before this point,
    // so 1 and 6 are the same here. An unknown format or unreadable RTF returns before anything
    // has changed.
    switch (format) {
      case 5: {
        std::optional<Pages> p = read_rtf(data);
        if (!p) return false;
        loaded = std::move(*p);
        break;
      }
      case 1:
      case 6: loaded.body = read_plain(data, base); break;
      case 4: loaded.body = read_html(data, base); break;
      default: return false;
    }
    if (intoSelection) {
      // Takes the body of what was loaded and leaves header, footer and margins out.
      // replace_selection takes its own snapshot, so this must return before the remember() below.
      replace_selection(loaded.body);
      return true;
    }
    remember();
    if (part_ == kPartMain) {
      // Plain text and HTML carry no margins, so those of the old body are put back after it has
      // been replaced. RTF brings its own margins along with a header and a footer.
      const bool keepMargins = format != 5;
      const Document old = pages_.body;
      pages_.body = loaded.body;
      if (keepMargins) {
        pages_.body.marginLeft = old.marginLeft;
        pages_.body.marginRight = old.marginRight;
        pages_.body.marginTop = old.marginTop;
        pages_.body.marginBottom = old.marginBottom;
      }
      if (format == 5) {
        pages_.header = loaded.header;
        pages_.footer = loaded.footer;
      }
    } else {
      // While the header or footer is active, the loaded body replaces that part alone.
      doc() = loaded.body;
    }
    selStart_ = selLength_ = 0;
    changed();
    return true;
  }
  std::string save(std::int32_t format, bool selectionOnly) {
    // Uses the format numbers of load() and works on the active part or the selected piece of it.
    // An unknown format gives an empty string, as an empty document can too, so callers check the
    // format number to tell them apart.
    const Document d = selectionOnly ? doc().slice(selStart_, selLength_) : doc();
    switch (format) {
      case 5: {
        Pages p;
        // Header and footer go along when the whole main text is saved, not with a selection or
        // when one of them is itself the active part.
        if (!selectionOnly && part_ == kPartMain) {
          p.header = pages_.header;
          p.footer = pages_.footer;
        }
        return write_rtf(p, d);
      }
      case 1: return to_ansi(d.text());
      case 4: return to_ansi(write_html(d));
      case 6: {
        std::string bytes;
        // Low byte first: the euro sign, 0x20AC, is written as AC 20. No byte order mark is added
        // here; Save puts it in front.
        for (char16_t c : d.text()) {
          bytes += static_cast<char>(c & 0xFF);
          bytes += static_cast<char>(c >> 8);
        }
        return bytes;
      }
      default: return {};
    }
  }
  std::int16_t field_id_at_caret() {
    // 0 stands for no field at the caret, which is how caret_moved reads it.
    const InputField* f = doc().field_at(selStart_);
    return f ? f->id : 0;
  }
  // The user moved the caret: leaving a field and entering one are events.
  void caret_moved(std::int16_t before) {
    // The caller passes the field it was in before the move. Going from field 1 straight into
    // field 2 raises event 30 with 1 and then event 11 with 2. Setting the caret through a
    // property or a method raises neither.
    const std::int16_t now = field_id_at_caret();
    if (now == before) return;
    if (before) fire(30, {short_arg(before)});
    if (now) fire(11, {short_arg(now)});
  }
  void clip(std::int32_t action);
  std::int32_t find(const std::u16string& what, std::int32_t start, std::int32_t flags);
  void paint(HWND w);

  Pages pages_;
  // One of the kPart codes; it selects the document that doc() returns.
  std::int32_t part_ = kPartMain;
  // Character offsets in the active part. They may be stale between calls, so entry points run
  // clamp_selection() before using them.
  std::int32_t selStart_ = 0, selLength_ = 0;
  // The field that FieldText, FieldStart, FieldEnd, FieldDelete and FieldSetInputPos act on, 0 for
  // none. It is chosen by the caller and does not follow the caret.
  std::int16_t currentField_ = 0;
  bool formatSelection_ = false;
  bool allowUndo_ = true;
  // Bits of the parts that may be activated. It starts at 0, so activating the header or footer is
  // refused until the caller has set it.
  std::int32_t headerFooter_ = 0;
  CharFormat typing_, emptyFormat_;
  std::vector<Snapshot> undo_, redo_;
  std::map<DISPID, Variant> stored_;
  // Connected event receivers by cookie, each with a reference that this object owns.
  std::map<std::uint32_t, IDispatch*> sinks_;
  std::uint32_t lastCookie_ = 0;
  // Load and save attributes that have no meaning here and are just kept. Numbers 2 to 5 do not
  // come here, as they are the margins of the body.
  std::map<std::int32_t, Variant> loadSave_;
};

// The clipboard actions: 1 cuts, 2 copies, 3 pastes and 4 deletes without touching the clipboard.
// Other numbers do nothing.
void TextObject::clip(std::int32_t action) {
  clamp_selection();
  if (action == 1 || action == 2) {
    if (selLength_ == 0) return;
    const Document d = doc().slice(selStart_, selLength_);
    std::u16string text;
    // Paragraphs end in a single line feed inside the document, while Unicode text on the
    // clipboard is expected to use carriage return and line feed.
    for (char16_t c : d.text()) text += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
    if (clip::open_clipboard(window_)) {
      clip::empty_clipboard();
      auto put = [](std::uint32_t format, const void* data, std::size_t bytes) {
        // The clipboard takes over a movable block once it has been set, so the block is not freed
        // here.
        HGLOBAL h = global_alloc(GMEM_MOVEABLE, bytes);
        if (!h) return;
        std::memcpy(global_lock(h), data, bytes);
        global_unlock(h);
        clip::set_clipboard_data(format, h);
      };
      // The size is in bytes and includes the terminating zero unit: three characters take 8
      // bytes.
      put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
      Pages p;
      // The empty Pages keeps header and footer out of the copy. The RTF stands beside the plain
      // text, so a receiver can choose the one with formats.
      const std::string rtf = write_rtf(p, d);
      put(clip::register_clipboard_format(u"Rich Text Format"), rtf.c_str(), rtf.size() + 1);
      clip::close_clipboard();
    }
    if (action == 1) {
      // Copying leaves the document alone; cutting goes on to remove the selection as one undo
      // step.
      remember();
      doc().replace(selStart_, selLength_, u"", insertFormat());
      selLength_ = 0;
      changed();
    }
  } else if (action == 3) {
    if (!clip::open_clipboard(window_)) return;
    const std::uint32_t rtfFormat = clip::register_clipboard_format(u"Rich Text Format");
    std::optional<Document> pasted;
    // RTF is tried first because it keeps formats and fields. If it is absent or cannot be read,
    // pasted stays empty and the Unicode text is used.
    if (HGLOBAL h = clip::get_clipboard_data(rtfFormat)) {
      const char* bytes = static_cast<const char*>(global_lock(h));
      const std::size_t n = global_size(h);
      if (bytes) {
        // A global block can be larger than its content and need not end in a zero, so the length
        // is searched for within the size of the block.
        const std::string rtf(bytes, strnlen(bytes, n));
        if (std::optional<Pages> p = read_rtf(from_ansi(rtf))) pasted = p->body;
      }
      global_unlock(h);
    }
    if (!pasted)
      if (HGLOBAL h = clip::get_clipboard_data(CF_UNICODETEXT)) {
        const auto* t = static_cast<const char16_t*>(global_lock(h));
        // Counted in UTF-16 units, to bound the search for the terminating zero.
        const std::size_t n = global_size(h) / sizeof(char16_t);
        if (t) {
          std::size_t len = 0;
          while (len < n && t[len]) ++len;
          pasted = read_plain(std::u16string_view(t, len), insertFormat());
        }
        global_unlock(h);
      }
    // Closed before the document changes, because the change runs event handlers, and those may
    // want the clipboard themselves.
    clip::close_clipboard();
    if (pasted) replace_selection(*pasted);
  } else if (action == 4) {
    // with nothing selected the character after the caret goes, as the Delete key does
    if (selLength_ == 0 && selStart_ < doc().length()) selLength_ = 1;
    if (selLength_ == 0) return;
    remember();
    doc().replace(selStart_, selLength_, u"", insertFormat());
    selLength_ = 0;
    changed();
  }
}

// flags: 1 backwards, 4 match case, 16 select the match
std::int32_t TextObject::find(const std::u16string& what, std::int32_t start, std::int32_t flags) {
  // An empty search text matches nothing, where the string functions would find it at once.
  if (what.empty()) return -1;
  const bool back = flags & 1, matchCase = flags & 4;
  const std::u16string hay = matchCase ? doc().text() : folded(doc().text());
  const std::u16string needle = matchCase ? what : folded(what);
  // A negative start goes on from the selection, backwards from its beginning and forwards from
  // its end, so repeated calls walk from match to match.
  if (start < 0) start = back ? selStart_ : selStart_ + selLength_;
  std::size_t at;
  if (back) {
    // A backward match has to begin before start: in "abab" with start 2 the search begins at 1
    // and finds 0, not the match at 2. At the very start nothing can lie before.
    if (start <= 0) return -1;
    at = hay.rfind(needle, static_cast<std::size_t>(start - 1));
  } else {
    at = hay.find(needle, static_cast<std::size_t>(std::min<std::int32_t>(start, doc().length())));
  }
  if (at == std::u16string::npos) return -1;
  // Folding keeps the length, so the place found is valid in the original text too. The match
  // becomes the selection, from which the next search with a negative start continues.
  selStart_ = static_cast<std::int32_t>(at);
  selLength_ = static_cast<std::int32_t>(needle.size());
  repaint();
  return selStart_;
}

void TextObject::paint(HWND w) {
  usr::PaintStruct ps{};
  HDC dc = usr::begin_paint(w, &ps);
  if (!dc) return;
  usr::Rect r{};
  usr::get_client_rect(w, &r);
  // The stored colour is used as it is. The brush is created for each paint and deleted right
  // after the fill.
  HBRUSH brush = gdi::create_solid_brush(static_cast<COLORREF>(stored(u"BackColor")));
  gdi::fill_rect(dc, &r, brush);
  gdi::delete_object(brush);
  gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  const std::u16string& t = doc().text();
  std::int32_t y = 2;
  std::size_t from = 0;
  // The comparison includes the end of the text, so an empty text and an empty last paragraph
  // still pass through once. Paragraphs stand 18 pixels apart whatever their font size, and the
  // formats and the selection are not drawn.
  while (from <= t.size()) {
    std::size_t end = t.find(u'\n', from);
    if (end == std::u16string::npos) end = t.size();
    if (end > from)
      gdi::text_out(dc, 2, y, t.c_str() + from, static_cast<int>(end - from));
    y += 18;
    from = end + 1;
  }
  usr::end_paint(w, &ps);
}

// User input for the text. Keys and typed characters go through the same editing helpers as the
// dispatch members, so they share the undo steps and events.
LRESULT TextObject::window_message(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Coordinates are cut out of lParam as signed 16-bit numbers, since a position left of or above
  // the window is negative: 0xFFFF means -1 and not 65535.
  auto mouse = [&](DISPID id, std::int32_t button) {
    fire(id, {short_arg(button), short_arg(0), long_arg(static_cast<std::int16_t>(lp & 0xFFFF)),
              long_arg(static_cast<std::int16_t>((lp >> 16) & 0xFFFF))});
  };
  switch (m) {
    case kvp::WM_PAINT: paint(w); return 0;
    // Claims the background as erased, because paint() fills the whole client area itself; erasing
    // here as well would flicker.
    case kvp::WM_ERASEBKGND: return 1;
    case kvp::WM_CHAR: {
      const auto c = static_cast<char16_t>(wp);
      // Typing works while EditMode is 0; with another value the character is swallowed.
      if (stored(u"EditMode") != 0) return 0;
      // Control characters other than carriage return and tab are dropped. Backspace also arrives
      // here as a character, but it is dealt with in WM_KEYDOWN and must not enter the text.
      if (c == u'\r' || c == u'\t' || c >= 0x20) {
        clamp_selection();
        Document d;
        // The Enter key delivers a carriage return, which becomes the line feed that separates
        // paragraphs. Each typed character is a document of its own and thus one undo step.
        d.replace(0, 0, std::u16string(1, c == u'\r' ? u'\n' : c), typingFormat());
        replace_selection(d);
      }
      return 0;
    }
    case kvp::WM_KEYDOWN: {
      clamp_selection();
      // Taken before the caret moves, so that caret_moved can compare the field left with the one
      // entered.
      const std::int16_t before = field_id_at_caret();
      const auto key = static_cast<std::int32_t>(wp);
      // Left goes one before the start of the selection, Right one past its end, and both drop the
      // selection. End takes the start of the next line less its line feed: in "ab\ncd" with the
      // caret at 0 that is 3 - 1 = 2; the last line has no line feed to subtract.
      if (key == kvp::VK_LEFT) selStart_ = std::max(0, selStart_ - 1), selLength_ = 0;
      else if (key == kvp::VK_RIGHT) selStart_ = std::min(doc().length(), selStart_ + selLength_ + 1), selLength_ = 0;
      else if (key == kvp::VK_HOME) selStart_ = doc().line_start(doc().line_of(selStart_)), selLength_ = 0;
      else if (key == kvp::VK_END) selStart_ = std::max(0, doc().line_start(doc().line_of(selStart_) + 1) - (doc().line_of(selStart_) + 1 < doc().line_count() ? 1 : 0)), selLength_ = 0;
      else if ((key == kvp::VK_BACK || key == kvp::VK_DELETE) && stored(u"EditMode") == 0) {
        if (selLength_ == 0) {
          if (key == kvp::VK_BACK && selStart_ > 0) selStart_ -= 1, selLength_ = 1;
          else if (key == kvp::VK_DELETE && selStart_ < doc().length()) selLength_ = 1;
        }
        clip(4);
      }
      // Raises nothing when the key left the caret in the same field or outside of fields.
      caret_moved(before);
      return 0;
    }
    case kvp::WM_PASTE: clip(3); return 0;
    case kvp::WM_COPY: clip(2); return 0;
    case kvp::WM_CUT: clip(1); return 0;
    // Takes the focus first, so that the keys typed after a click arrive here.
    case kvp::WM_LBUTTONDOWN: usr::set_focus(w); mouse(-605, 1); return 0;
    // Letting go of the left button raises the button event and then a click, wherever the button
    // was pressed.
    case kvp::WM_LBUTTONUP: mouse(-607, 1); fire(-600, {}); return 0;
    case kvp::WM_RBUTTONDOWN: mouse(-605, 2); return 0;
    case kvp::WM_RBUTTONUP: mouse(-607, 2); return 0;
    case kvp::WM_MOUSEMOVE: mouse(-606, 0); return 0;
    default: return usr::def_window_proc(w, m, wp, lp);
  }
}

// Serves all properties and methods of the text object. In most property cases a call without the
// write flag is a read, and a null result is allowed because the put_ helpers check for it.
HRESULT TextObject::invoke(DISPID id, Call& c) {
  Variant* r = c.result;
  // Bound to the part that is active on entry. A case that changes part_ has to call doc() again
  // afterwards, as the activation of header and footer does. Undo and redo assign into pages_ in
  // place, so the reference itself stays valid.
  Document& d = doc();
  // The cases below take substrings and formats at the selection and count on it lying within the
  // text.
  clamp_selection();
  if (id >= kStored) {
    auto it = stored_.find(id);
    if (it == stored_.end()) return DISP_E_MEMBERNOTFOUND;
    const std::u16string_view name = kStoredNames[id - kStored];
    if (stored_text(name)) {
      if (c.put()) {
        // The new text is copied out before the old BSTR is freed.
        const std::u16string text = as_text(c.value());
        variant_clear(&it->second);
        it->second.vt = VT_BSTR;
        it->second.bstrVal = sys_alloc_string(text.c_str());
      } else {
        put_text(r, std::u16string(it->second.bstrVal ? it->second.bstrVal : u""));
      }
      return S_OK;
    }
    if (c.put()) {
      // Whatever type was written, the setting is kept and answered as a 32-bit number; a value
      // that does not convert becomes 0.
      const std::int32_t v = as_long(c.value());
      it->second.vt = VT_I4;
      it->second.lVal = v;
      // Makes up for the repaints that were dropped while the window was locked.
      if (name == u"LockWindowUpdate" && v == 0) repaint();
      if (name == u"ViewMode" || name == u"BackColor") repaint();
      return S_OK;
    }
    put_long(r, it->second.lVal);
    return S_OK;
  }
  // What the font and colour properties answer. A selection with mixed formats answers with that
  // of its first character.
  const CharFormat at = selLength_ > 0 ? d.format_at(selStart_) : insertFormat();
  switch (id) {
    case kHwnd: put_long(r, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window_))); return S_OK;
    case kText:
      if (c.put()) {
        // The snapshot still holds the old text and its fields. The new text takes the format at
        // the caret, which is worked out while the old text is in place.
        remember();
        d.replace(0, d.length(), as_text(c.value()), insertFormat());
        d.fields().clear();
        selStart_ = selLength_ = 0;
        changed();
      } else {
        put_text(r, d.text());
      }
      return S_OK;
    case kSelStart:
      if (c.put()) {
        const std::int32_t v = as_long(c.value());
        // A negative value puts the caret at the end, and one beyond the end is held there.
        // Writing SelStart also drops the selection, so SelLength has to be set after it.
        selStart_ = v < 0 ? d.length() : std::min(v, d.length());
        selLength_ = 0;
        repaint();
      } else {
        put_long(r, selStart_);
      }
      return S_OK;
    case kSelLength:
      if (c.put()) {
        const std::int32_t v = as_long(c.value());
        // A negative value selects up to the end of the text. With 10 characters and the start at
        // 4, both -1 and 20 give a length of 6.
        selLength_ = v < 0 ? d.length() - selStart_ : std::min(v, d.length() - selStart_);
        repaint();
      } else {
        put_long(r, selLength_);
      }
      return S_OK;
    case kSelText:
      if (c.put()) {
        Document x;
        x.replace(0, 0, as_text(c.value()), insertFormat());
        const std::int32_t start = selStart_;
        replace_selection(x);
        // replace_selection has raised its event by now, and a handler may have moved the caret;
        // this puts it behind the new text again.
        selStart_ = start + x.length();
      } else {
        put_text(r, d.text().substr(static_cast<std::size_t>(selStart_), static_cast<std::size_t>(selLength_)));
      }
      return S_OK;
    case kRtfSelText:
      if (c.put()) {
        std::optional<Pages> p = read_rtf(as_text(c.value()));
        // Unreadable RTF is refused before the selection is touched.
        if (!p) return E_INVALIDARG;
        replace_selection(p->body);
      } else {
        Pages none;
        // A selection carries no header or footer, hence the empty Pages. Written RTF is ASCII, so
        // the conversion to UTF-16 loses nothing.
        const std::string rtf = write_rtf(none, d.slice(selStart_, selLength_));
        put_text(r, from_ansi(rtf));
      }
      return S_OK;
    case kFontName:
      if (c.put()) format_selection([&](CharFormat& f) { f.font = as_text(c.value()); });
      else put_text(r, at.font);
      return S_OK;
    case kFontSize:
      // A size of 0 or less, which includes a value that is no number, becomes 1 point.
      if (c.put()) format_selection([&](CharFormat& f) { f.size = std::max(1, as_long(c.value())); });
      else put_short(r, at.size);
      return S_OK;
    case kFontBold:
      // The font switches read back as 1 and 0, unlike FormatSelection and AllowUndo, which read
      // back as -1 and 0.
      if (c.put()) format_selection([&](CharFormat& f) { f.bold = as_bool(c.value()); });
      else put_short(r, at.bold ? 1 : 0);
      return S_OK;
    case kFontItalic:
      if (c.put()) format_selection([&](CharFormat& f) { f.italic = as_bool(c.value()); });
      else put_short(r, at.italic ? 1 : 0);
      return S_OK;
    case kFontUnderline:
      if (c.put()) format_selection([&](CharFormat& f) { f.underline = as_bool(c.value()); });
      else put_short(r, at.underline ? 1 : 0);
      return S_OK;
    case kFontStrikethru:
      if (c.put()) format_selection([&](CharFormat& f) { f.strike = as_bool(c.value()); });
      else put_short(r, at.strike ? 1 : 0);
      return S_OK;
    case kForeColor:
      // The mask keeps the three colour bytes and drops the top one. The background below keeps
      // all 32 bits, because 0xFFFFFFFF there means no background, so a caller can write -1.
      if (c.put()) format_selection([&](CharFormat& f) { f.color = static_cast<std::uint32_t>(as_long(c.value())) & 0xFFFFFF; });
      else put_long(r, static_cast<std::int32_t>(at.color));
      return S_OK;
    case kTextBkColor:
      if (c.put()) format_selection([&](CharFormat& f) { f.background = static_cast<std::uint32_t>(as_long(c.value())); });
      else put_long(r, static_cast<std::int32_t>(at.background));
      return S_OK;
    case kFormatSelection:
      if (c.put()) formatSelection_ = as_bool(c.value());
      else put_long(r, formatSelection_ ? -1 : 0);
      return S_OK;
    case kAllowUndo:
      if (c.put()) {
        allowUndo_ = as_bool(c.value());
        // Switching undo off also throws away the steps kept so far; switching it on again starts
        // with empty stacks.
        if (!allowUndo_) undo_.clear(), redo_.clear();
      } else {
        put_short(r, allowUndo_ ? -1 : 0);
      }
      return S_OK;
    case kHeaderFooter:
      if (c.put()) headerFooter_ = as_long(c.value());
      else put_long(r, headerFooter_);
      return S_OK;
    case kCanUndo: put_long(r, undo_.empty() ? 0 : 1); return S_OK;
    case kCanRedo: put_long(r, redo_.empty() ? 0 : 1); return S_OK;
    case kCanCopy: put_bool(r, selLength_ > 0); return S_OK;
    case kCanPaste: put_bool(r, clip::is_clipboard_format_available(CF_UNICODETEXT)); return S_OK;
    // Counts the pages of the main text by the present page size, margins and view, so the answer
    // can change without an edit.
    case kCurrentPages: put_long(r, pages()); return S_OK;
    case kCurrentInputPosition:
      if (c.put()) {
        const Variant& v = c.value();
        // The position travels as an array of page, line and column. Page and line count from 1,
        // the column from 0.
        if (!(v.vt & VT_ARRAY) || !v.parray) return E_INVALIDARG;
        std::int32_t page = 1, line = 1, column = 0, i = 0;
        safe_array_get_element(v.parray, &i, &page), i = 1;
        safe_array_get_element(v.parray, &i, &line), i = 2;
        safe_array_get_element(v.parray, &i, &column);
        const std::int32_t docLine = (page - 1) * (page_view() ? lines_per_page() : 0) + line - 1;
        const std::int32_t s = d.line_start(std::clamp(docLine, 0, d.line_count() - 1));
        const std::int32_t e = d.line_start(docLine + 1) - (docLine + 1 < d.line_count() ? 1 : 0);
        selStart_ = std::clamp(s + column, s, std::max(s, e));
        selLength_ = 0;
      } else {
        const std::int32_t line = d.line_of(selStart_);
        const std::int32_t perPage = page_view() ? lines_per_page() : 1 << 30;
        put_longs(r, {line / perPage + 1, line % perPage + 1, selStart_ - d.line_start(line)});
      }
      return S_OK;
    case kFieldAtInputPos: {
      const InputField* f = d.field_at(selStart_);
      put_short(r, f ? f->id : 0);
      return S_OK;
    }
    case kFieldCurrent:
      if (c.put()) currentField_ = static_cast<std::int16_t>(as_long(c.value()));
      else put_short(r, currentField_);
      return S_OK;
    case kFieldText: {
      InputField* f = d.field(currentField_);
      // FieldCurrent accepts any number, so a missing field shows up here and not when it is
      // chosen.
      if (!f) return DISP_E_EXCEPTION;
      if (c.put()) {
        remember();
        // remember() copies pages_ without moving the vector that f points into, so the pointer is
        // still good after it.
        d.set_field_text(*f, as_text(c.value()));
        changed();
      } else {
        put_text(r, d.text().substr(static_cast<std::size_t>(f->start), static_cast<std::size_t>(f->length)));
      }
      return S_OK;
    }
    case kFieldStart:
    case kFieldEnd: {
      const InputField* f = d.field(currentField_);
      if (!f) return DISP_E_EXCEPTION;
      // The end is the position behind the last character: a field at 5 with length 3 ends at 8,
      // and an empty field ends where it starts.
      put_long(r, id == kFieldStart ? f->start : f->start + f->length);
      return S_OK;
    }
    case kFieldData:
    case kFieldTypeData:
    case kFieldEditAttr:
    case kFieldType: {
      // These four take the field's id as their argument and do not look at the current field.
      // Writing them makes no undo step and raises no event.
      InputField* f = d.field(static_cast<std::int16_t>(as_long(c.arg(0))));
      if (!f) return DISP_E_EXCEPTION;
      // Both names read and write the same string, so setting one replaces the other.
      if (id == kFieldData || id == kFieldTypeData) {
        if (c.put()) f->data = as_text(c.value());
        else put_text(r, f->data);
      } else if (id == kFieldEditAttr) {
        if (c.put()) f->editAttr = static_cast<std::int16_t>(as_long(c.value()));
        else put_short(r, f->editAttr);
      } else {
        if (c.put()) f->type = static_cast<std::int16_t>(as_long(c.value()));
        else put_short(r, f->type);
      }
      return S_OK;
    }
    case kHeaderFooterAtInputPos: put_short(r, part_); return S_OK;
    case kLoadSaveAttribute: {
      // Attributes 2 to 5 are the left, top, right and bottom margin of the body, whichever part
      // is active. Other numbers keep the variant they were given and answer 0 until they are
      // written.
      const std::int32_t n = as_long(c.arg(0));
      std::int32_t* margin = n == 2 ? &pages_.body.marginLeft : n == 3 ? &pages_.body.marginTop
                           : n == 4 ? &pages_.body.marginRight : n == 5 ? &pages_.body.marginBottom : nullptr;
      if (c.put()) {
        if (margin) *margin = as_long(c.value());
        else {
          // The index creates an empty entry for a new number, and for a known one the old value
          // is released before the copy.
          variant_clear(&loadSave_[n]);
          variant_copy(&loadSave_[n], &c.value());
        }
      } else if (margin) {
        put_long(r, *margin);
      } else if (r) {
        auto it = loadSave_.find(n);
        if (it != loadSave_.end()) variant_copy(r, &it->second);
        else put_long(r, 0);
      }
      return S_OK;
    }
    case kPageMarginL: case kPageMarginR: case kPageMarginT: case kPageMarginB: {
      // The same four fields as load and save attributes 2 to 5, so a margin set by one name is
      // seen under the other.
      std::int32_t& m = id == kPageMarginL ? pages_.body.marginLeft : id == kPageMarginR ? pages_.body.marginRight
                      : id == kPageMarginT ? pages_.body.marginTop : pages_.body.marginBottom;
      if (c.put()) m = as_long(c.value());
      else put_long(r, m);
      return S_OK;
    }
    // ---- methods
    case kUndo:
      if (undo_.empty()) { put_bool(r, false); return S_OK; }
      // The present state goes onto the redo stack before the older one replaces it. remember()
      // would be wrong here, as it clears that stack.
      redo_.push_back({pages_, part_, selStart_, selLength_});
      restore(undo_.back());
      undo_.pop_back();
      // Called after the step has been taken off, so a handler that asks CanUndo gets the new
      // answer.
      changed();
      put_bool(r, true);
      return S_OK;
    case kRedo:
      if (redo_.empty()) { put_bool(r, false); return S_OK; }
      // The mirror image of Undo. It pushes directly because remember() would empty redo_, from
      // which the next line restores.
      undo_.push_back({pages_, part_, selStart_, selLength_});
      restore(redo_.back());
      redo_.pop_back();
      changed();
      put_bool(r, true);
      return S_OK;
    case kResetContents:
      // Drops all three parts with their margins and cannot be undone, as both stacks are emptied.
      // Stored settings, the HeaderFooter bits and AllowUndo stay, and no event is raised.
      pages_ = Pages{};
      part_ = kPartMain;
      selStart_ = selLength_ = 0;
      currentField_ = 0;
      undo_.clear();
      redo_.clear();
      repaint();
      put_bool(r, true);
      return S_OK;
    // Redraws at once even while LockWindowUpdate is set, as it bypasses repaint().
    case kRefresh: if (window_) { usr::invalidate_rect(window_, nullptr, true); usr::update_window(window_); } return S_OK;
    case kGetLineCount: put_long(r, d.line_count()); return S_OK;
    case kGetCharFromLine: {
      // no line past the last one: -1, as for a line index the text lacks
      const std::int32_t line = as_long(c.arg(0));
      put_long(r, line < d.line_count() ? d.line_start(line) : -1);
      return S_OK;
    }
    case kGetLineFromChar: put_long(r, d.line_of(as_long(c.arg(0)))); return S_OK;
    case kClip: clip(as_long(c.arg(0))); return S_OK;
    // An omitted start reads as 0, so the search runs from the top; a caller who wants to go on
    // from the selection has to pass a negative start.
    case kFind: put_long(r, find(as_text(c.arg(0)), as_long(c.arg(1)), as_long(c.arg(2)))); return S_OK;
    case kLoadFromMemory: put_bool(r, load(as_text(c.arg(0)), as_long(c.arg(1)), as_bool(c.arg(2)))); return S_OK;
    case kSaveToMemory: {
      std::string bytes = save(as_long(c.arg(0)), as_bool(c.arg(1)));
      const std::int32_t format = as_long(c.arg(0));
      // An empty result is fine for a known format, since the text may be empty; for another
      // number it means that the format is not supported.
      if (bytes.empty() && format != 1 && format != 6 && format != 4 && format != 5) return DISP_E_EXCEPTION;
      // The array includes a terminator, one zero byte or two for UTF-16: "ab" takes 3 bytes in
      // format 1 and 6 in format 6.
      bytes.push_back('\0');
      if (format == 6) bytes.push_back('\0');
      put_bytes(r, bytes);
      return S_OK;
    }
    case kLoad: {
      const std::u16string name = as_text(c.arg(0));
      // The arguments are name, an unused second one, format and whether to load into the
      // selection.
      const std::int32_t format = as_long(c.arg(2));
      HFILE f = file::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING, 0);
      if (f == kvp::INVALID_HANDLE_VALUE) { put_long(r, -1); return S_OK; }
      std::string bytes;
      char buf[4096];
      std::uint32_t got = 0;
      while (file::read_file(f, buf, sizeof buf, &got) && got > 0) bytes.append(buf, got);
      file::close_handle(f);
      std::u16string data;
      // A byte order mark decides how the bytes are read, whatever the format: FF FE is low byte
      // first, FE FF high byte first, and without one each byte is a character of code page 1252.
      // An odd last byte is left out.
      if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        for (std::size_t k = 2; k + 1 < bytes.size(); k += 2)
          data += static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) | static_cast<unsigned char>(bytes[k + 1]) << 8);
      } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
        for (std::size_t k = 2; k + 1 < bytes.size(); k += 2)
          data += static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) << 8 | static_cast<unsigned char>(bytes[k + 1]));
      } else {
        data = from_ansi(bytes);
      }
      // The encoding is settled by now, so format 6 is passed on as plain text. The answer is the
      // size of the file in bytes, byte order mark included, or -1 when nothing was loaded.
      put_long(r, load(data, format == 6 ? 1 : format, as_bool(c.arg(3))) ? static_cast<std::int32_t>(bytes.size()) : -1);
      return S_OK;
    }
    case kSave: {
      const std::int32_t format = as_long(c.arg(2));
      std::string bytes = save(format, as_bool(c.arg(3)));
      // Checked before the file is opened, because CREATE_ALWAYS would already have emptied an
      // existing file.
      if (bytes.empty() && format != 1 && format != 4 && format != 5 && format != 6) { put_long(r, -1); return S_OK; }
      // The mark by which Load recognises UTF-16 again; SaveToMemory leaves it out.
      if (format == 6) bytes.insert(0, "\xFF\xFE");
      HFILE f = file::create_file(as_text(c.arg(0)), kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, 0);
      if (f == kvp::INVALID_HANDLE_VALUE) { put_long(r, -1); return S_OK; }
      std::uint32_t done = 0;
      const bool ok = file::write_file(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
      file::close_handle(f);
      put_long(r, ok ? static_cast<std::int32_t>(done) : -1);
      return S_OK;
    }
    case kFieldInsert: {
      // With EditMode other than 0 no field is inserted and the document stays as it is.
      if (stored(u"EditMode") != 0) { put_bool(r, false); return S_OK; }
      remember();
      const std::u16string text = as_text(c.arg(0));
      // The new field takes the place of the selection; the snapshot above covers both the removal
      // and the insertion, so one undo brings the text back.
      d.replace(selStart_, selLength_, u"", insertFormat());
      InputField f;
      f.id = d.next_field_id();
      f.start = selStart_;
      d.replace(selStart_, 0, text, insertFormat());
      f.length = static_cast<std::int32_t>(text.size());
      // Added after its text has been inserted, so that insertion cannot shift the new field
      // itself. Inserting "Ann" at 5 gives start 5 and length 3, and the caret goes to 8.
      d.fields().push_back(f);
      std::sort(d.fields().begin(), d.fields().end(), [](const InputField& a, const InputField& b) { return a.start < b.start; });
      currentField_ = f.id;
      selStart_ = f.start + f.length;
      selLength_ = 0;
      changed();
      put_bool(r, true);
      return S_OK;
    }
    case kFieldDelete: {
      InputField* f = d.field(currentField_);
      if (!f) { put_bool(r, false); return S_OK; }
      remember();
      const bool keepText = as_bool(c.arg(0));
      // A copy, because the erase below moves the elements that f points to, while place and
      // length are still needed to remove the text.
      const InputField copy = *f;
      d.fields().erase(std::remove_if(d.fields().begin(), d.fields().end(), [&](const InputField& x) { return x.id == copy.id; }),
                       d.fields().end());
      // With a true argument the text stays as ordinary text and just the field is gone.
      if (!keepText) d.replace(copy.start, copy.length, u"", insertFormat());
      currentField_ = 0;
      changed();
      put_bool(r, true);
      return S_OK;
    }
    case kFieldNext: {
      // the fields in document order (ids break ties); 0 after the last
      const std::int16_t after = static_cast<std::int16_t>(as_long(c.arg(0)));
      // Sorted here anew, since ids do not follow the order in the text. With field 2 at position
      // 0 and field 1 at 5, asking after 0 gives 2, after 2 gives 1 and after 1 gives 0.
      std::vector<const InputField*> order;
      for (const InputField& f : d.fields()) order.push_back(&f);
      std::stable_sort(order.begin(), order.end(), [](const InputField* a, const InputField* b) {
        return a->start != b->start ? a->start < b->start : a->id < b->id;
      });
      std::int16_t next = 0;
      // Asking after 0 starts with the first field. An id that no field has is not passed, so the
      // answer is 0 as well.
      bool passed = after == 0;
      for (const InputField* f : order) {
        if (passed) {
          next = f->id;
          break;
        }
        if (f->id == after) passed = true;
      }
      put_short(r, next);
      return S_OK;
    }
    case kFieldGoto: {
      const InputField* f = d.field(static_cast<std::int16_t>(as_long(c.arg(1))));
      // Also makes the field current, so that FieldText and the like apply to it next. The id is
      // the second argument; the first is not read.
      if (f) selStart_ = f->start, selLength_ = 0, currentField_ = f->id;
      put_bool(r, f != nullptr);
      return S_OK;
    }
    case kFieldSetInputPos: {
      const InputField* f = d.field(currentField_);
      // Argument 2 puts the caret behind the field, any other value at its start.
      if (f) selStart_ = as_long(c.arg(0)) == 2 ? f->start + f->length : f->start, selLength_ = 0;
      put_bool(r, f != nullptr);
      return S_OK;
    }
    case kHeaderFooterActivate:
    case kHeaderFooterSelect: {
      const std::int32_t code = as_long(c.arg(0));
      bool ok = true;
      if (code == kPartHeader || code == kPartFooter) {
        // A part can be entered when its bit is set in HeaderFooter: with 1 there, the header
        // works and the footer is refused.
        ok = (headerFooter_ & code) != 0;
        if (ok) part_ = code;
      } else if (code == kPartMain || (code == 0 && id == kHeaderFooterActivate)) {
        part_ = kPartMain;
      } else if (code != 0) {
        // Code 0 takes HeaderFooterActivate back to the main text, while HeaderFooterSelect
        // answers true for it and changes nothing. Unknown codes are refused.
        ok = false;
      }
      // The caret keeps its offset as far as the newly active part reaches. doc() is needed here,
      // since d still refers to the part active on entry.
      if (ok && code != 0) selStart_ = std::min(selStart_, doc().length()), selLength_ = 0;
      put_bool(r, ok);
      return S_OK;
    }
    case kGetTextExtent: {
      std::int32_t height = 0;
      std::size_t from = 0;
      const std::u16string& t = d.text();
      for (std::int32_t line = 0; line < d.line_count(); ++line) {
        std::size_t end = t.find(u'\n', from);
        if (end == std::u16string::npos) end = t.size();
        // An empty line has no characters to measure and takes the size of the format at its
        // position.
        std::int32_t size = end > from ? 0 : d.format_at(static_cast<std::int32_t>(from)).size;
        for (std::size_t k = from; k < end; ++k) size = std::max(size, d.formats()[k].size);
        // The largest size on the line, in twips, plus a fifth: 10 points give 240 and 14 points
        // 336. The integer product comes first, so the division loses little.
        height += size * 20 * 6 / 5;
        from = end + 1;
      }
      put_longs(r, {stored(u"PageWidth"), height});
      return S_OK;
    }
    case kPrintPage: {
      // the page's lines of the main text, one below the other, on the print device
      const HDC dc = reinterpret_cast<HDC>(static_cast<std::intptr_t>(stored(u"PrintDevice")));
      const Document& body = pages_.body;
      const std::int32_t page = as_long(c.arg(0));
      // Without a print device, or for a page outside 1 to pages(), nothing is drawn and the call
      // still succeeds.
      if (!dc || page < 1 || page > pages()) return S_OK;
      const std::int32_t perPage = lines_per_page();
      // Outside the page view a page holds as many lines as the whole page
      // has room for: they stand a line's height apart, closer when the
      // printable area is shorter than the page, so that every one of them
      // fits on the sheet.
      const std::int32_t dpi = gdi::get_device_caps(dc, kvp::LOGPIXELSY);
      const std::int32_t printable = gdi::get_device_caps(dc, kvp::VERTRES) - 100;
      // The spacing is fitted to the sheet outside the page view. The test that more device units
      // than lines are available keeps the step at 1 or above.
      const bool whole = !page_view() && dpi > 0 && printable > perPage;
      // At 600 dots per inch a line is 276 * 600 / 1440 = 115 units. With 6600 units of height and
      // 57 lines, 6500 / 57 = 114 is smaller and is used, so the last line still lands on the
      // sheet. The page view uses a fixed 120.
      const std::int32_t step = whole ? std::min(line_height() * dpi / 1440, printable / perPage) : 120;
      const std::u16string& t = body.text();
      std::int32_t y = 100;
      for (std::int32_t line = (page - 1) * perPage; line < std::min(body.line_count(), page * perPage); ++line) {
        const std::size_t from = static_cast<std::size_t>(body.line_start(line));
        std::size_t end = t.find(u'\n', from);
        if (end == std::u16string::npos) end = t.size();
        if (end > from) gdi::text_out(dc, 100, y, t.c_str() + from, static_cast<int>(end - from));
        // Empty lines draw nothing but still take their space.
        y += step;
      }
      return S_OK;
    }
    // Accepted without grouping: edits between the two calls remain separate undo steps.
    case kStartUndoAction: case kEndUndoAction: return S_OK;
    case kImageInsertAsChar: case kObjectInsertAsChar: {
      // ImageInsertAsChar(file, position, scale x, scale y);
      // ObjectInsertAsChar(kind, file, position, scale x, scale y, ...)
      const std::uint32_t first = id == kObjectInsertAsChar ? 1 : 0;
      // Records the call and leaves the text alone. first skips the leading kind argument of
      // ObjectInsertAsChar, so both methods share the code that follows.
      KeptPicture k;
      k.method = id == kObjectInsertAsChar ? u"ObjectInsertAsChar" : u"ImageInsertAsChar";
      k.file = as_text(c.arg(first));
      k.position = as_long(c.arg(first + 1));
      k.scaleX = as_long(c.arg(first + 2));
      k.scaleY = as_long(c.arg(first + 3));
      k.caret = selStart_;
      k.read = !k.file.empty() && file_bytes(k.file, &k.bytes);
      // Worked out before k is moved into the list, after which its bytes are no longer available.
      const bool inserted = k.read && !k.bytes.empty();
      kept_pictures().push_back(std::move(k));
      // The answer is the place in the list counted from 1, or 0 when the file could not be read
      // or is empty. Failed calls are listed too, so numbers can skip: a good call after one
      // failure answers 2.
      put_short(r, inserted ? static_cast<std::int32_t>(kept_pictures().size()) : 0);
      return S_OK;
    }
    // False reads as a dialog that the user cancelled, so nothing has been changed.
    case kDialog: put_bool(r, false); return S_OK;
    // lines are line_height() twips high and start at the top of the text
    case kGetBaseLinePos: put_long(r, (d.line_of(as_long(c.arg(0))) + 1) * line_height()); return S_OK;
    case kGetLineFromPoint:
    case kInputPosFromPoint: {
      // The height in twips picks the line, 600 / 276 = 2 being the third one, and a point above
      // or below the text gives the first or last line. The horizontal place is ignored, so
      // InputPosFromPoint answers the start of the line.
      const std::int32_t line = std::clamp(as_long(c.arg(1)) / line_height(), 0, std::max(0, d.line_count() - 1));
      put_long(r, id == kGetLineFromPoint ? line : d.line_start(line));
      return S_OK;
    }
    case kFindReplace: return S_OK;                          // the dialog is closed at once
    case kObjectDelete: put_bool(r, false); return S_OK;     // no picture is in the text
    case kPrintDoc: return DISP_E_EXCEPTION;                 // no printing to a named device
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

// ---- class objects

class Factory final : public IClassFactory {
 public:
  // Makes objects of the one class it was asked for; like them it starts with a reference that
  // belongs to its creator.
  explicit Factory(const CLSID& clsid) : clsid_(clsid) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An outer object is refused, since the objects answer IUnknown for themselves and have no way
    // to delegate it.
    if (outer) return CLASS_E_NOAGGREGATION;
    TxObject* o = nullptr;
    // The last branch stands for the status bar, because DllGetClassObject lets no other class id
    // through to a factory.
    if (clsid_ == CLSID_TxText) o = new TextObject();
    else if (clsid_ == CLSID_TxButtonBar) o = new BarObject(clsid_, 1);
    else if (clsid_ == CLSID_TxRuler) o = new BarObject(clsid_, 2);
    else o = new BarObject(clsid_, 3);
    const HRESULT hr = o->QueryInterface(iid, out);
    // Drops the creator's reference. If QueryInterface succeeded the caller's own keeps the object
    // alive; if it failed this deletes the object, so nothing is left behind.
    o->Release();
    return hr;
  }
  // Accepted without keeping a count, so a lock has no effect on the object count either.
  HRESULT LockServer(std::int32_t) override { return S_OK; }

 private:
  CLSID clsid_;
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace
}  // namespace kvp::tx

TX_EXPORT kvp::HRESULT DllGetClassObject(const kvp::CLSID& clsid, kvp::REFIID iid, void** out) {
  using namespace kvp::tx;
  // The library entry. *out is set to null before the class is checked, so a caller sees null on
  // each later failure.
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!(clsid == CLSID_TxText || clsid == CLSID_TxButtonBar || clsid == CLSID_TxRuler || clsid == CLSID_TxStatusBar))
    return kvp::CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new Factory(clsid);
  const kvp::HRESULT hr = f->QueryInterface(iid, out);
  // The same hand-over as in CreateInstance: the caller's reference remains, or the factory goes
  // when the interface was refused.
  f->Release();
  return hr;
}

// The number of live objects, for tests.
TX_EXPORT int TxStandInObjectCount() { return kvp::tx::g_objects.load(); }

// The pictures kept (txcomponent.h), for tests.
TX_EXPORT std::int32_t TxStandInPictures(const kvp::tx::TxPictureCall** calls) {
  using namespace kvp::tx;
  // Rebuilds the views at each call. The pointers given out hold until the next call of this
  // function, the next picture insertion or the clearing of the list.
  std::vector<TxPictureCall>& v = picture_views();
  v.clear();
  for (const KeptPicture& k : kept_pictures())
    v.push_back({k.method.c_str(), k.file.c_str(), k.position, k.scaleX, k.scaleY, k.caret, k.read, k.bytes.data(),
                 k.bytes.size()});
  // A null argument is allowed for a caller that wants just the number of pictures.
  if (calls) *calls = v.data();
  return static_cast<std::int32_t>(v.size());
}

TX_EXPORT void TxStandInClearPictures() {
  // Both lists go together, since the views point into the kept pictures.
  kvp::tx::kept_pictures().clear();
  kvp::tx::picture_views().clear();
}
