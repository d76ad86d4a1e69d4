/*
 * These COM objects for handwriting tests answer interface requests through one overridable
 * lookup, where a derived class adds its interfaces and passes the rest to its base. Property
 * writes and many method calls land in public fields and a call log, which a test sets beforehand
 * and reads afterwards. The controls also act as their own connection point, so a test fires
 * events through the sink that the code under test has advised. A class factory makes and owns
 * instances, and a scoped registry publishes such factories under class and programmatic
 * identifiers. Reference counts never free anything here, so a test must keep each fake, and each
 * factory, alive longer than its users.
 */
#pragma once
// Fake handwriting controls for tests: an ink edit and an ink picture that
// keep their properties, record what they were asked and answer their event
// interface's connection point; the ink object, its strokes and renderer;
// and a class object that makes ink objects. Fakes do not delete
// themselves: they live where the test puts them.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/com/connpt.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/gdi/gdi.h"
#include "platform/ole/ink.h"
#include "platform/ole/picture.h"
#include "platform/ole/testing/oleobject_stub.h"
#include "platform/registry/registry.h"

namespace kvink::testing {

using namespace kvp;

// IUnknown and IDispatch of a fake: a count, the interfaces it answers, and
// E_NOTIMPL for the type information.
template <class Face>
class Fake : public Face {
 public:
  virtual ~Fake() = default;
  // The reference is added before the pointer is handed out, as COM requires, and an unknown
  // interface leaves null in the out pointer. Derived classes normally change Answer and not this
  // method.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (void* face = Answer(iid)) {
      refs.add();
      *out = face;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs.add(); }
  std::uint32_t Release() override { return refs.release(); }  // fakes live on the test's stack
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*, std::uint32_t*) override {
    return E_NOTIMPL;
  }

  // Only a tally: reaching zero deletes nothing, so a test can still read it after the code under
  // test has let go.
  RefCount refs;
  std::vector<std::string> calls;

 protected:
  // Must return a pointer already cast to the requested interface, because the caller receives it
  // as void* and no later adjustment is possible. Null means the interface is not supported.
  virtual void* Answer(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IDispatch) return static_cast<Face*>(this);
    return nullptr;
  }
};

// Defines a property as a getter, a setter and a zero-initialised field of the same name that
// tests may also touch directly. Only the setter logs, and it logs the value as a whole number:
// putting 2.5 in Width stores 2.5 but records "put_Width=2".
#define FAKE_VALUE(Type, Name)                 \
  HRESULT get_##Name(Type* v) override {       \
    *v = Name;                                 \
    return S_OK;                               \
  }                                            \
  HRESULT put_##Name(Type v) override {        \
    Name = v;                                  \
    this->calls.push_back("put_" #Name "=" + std::to_string(static_cast<long long>(v))); \
    return S_OK;                               \
  }                                            \
  Type Name{};

// A text property. The getter allocates a new string for each call, which the caller must free. A
// null put stores empty text but also sets the Null flag, so a test can tell null from an empty
// string. The text is read up to its first zero character, and the log holds the name without the
// value.
#define FAKE_TEXT(Name)                                             \
  HRESULT get_##Name(BSTR* v) override {                            \
    *v = ole::sys_alloc_string(Name.c_str());                       \
    return S_OK;                                                    \
  }                                                                 \
  HRESULT put_##Name(BSTR v) override {                             \
    Name = v ? std::u16string(v) : std::u16string();                \
    Name##Null = v == nullptr;                                      \
    this->calls.push_back("put_" #Name);                            \
    return S_OK;                                                    \
  }                                                                 \
  std::u16string Name;                                              \
  bool Name##Null = false;

// A variant property that holds its own copy. The setter clears the old value first so that a
// string or array in it is freed, and the argument stays the caller's.
#define FAKE_VARIANT(Name)                      \
  HRESULT get_##Name(Variant* v) override {     \
    com::variant_copy(v, &Name);                \
    return S_OK;                                \
  }                                             \
  HRESULT put_##Name(Variant v) override {      \
    com::variant_clear(&Name);                  \
    com::variant_copy(&Name, &v);               \
    this->calls.push_back("put_" #Name);        \
    return S_OK;                                \
  }                                             \
  Variant Name{};

class FakeAttributes : public Fake<IInkDrawingAttributes> {
 public:
  FAKE_VALUE(std::uint32_t, Color)
  FAKE_VALUE(float, Width)
  FAKE_VALUE(float, Height)
  FAKE_VALUE(std::int32_t, Transparency)
  FAKE_VALUE(VARIANT_BOOL, AntiAliased)
  FAKE_VALUE(VARIANT_BOOL, IgnorePressure)
  FAKE_VALUE(InkPenTip, PenTip)
};

// A font object: its properties by dispatch id.
class FakeFont : public Fake<IDispatch> {
 public:
  // Any call without the property-put flag is treated as a read. A put must bring exactly one
  // argument and no named ones. The locale is recorded before that check, so refused calls show up
  // in lcids too.
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, std::uint16_t flags, DISPPARAMS* p, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    lcids.push_back(lcid);
    if (flags & DISPATCH_PROPERTYPUT) {
      if (!p || p->cArgs != 1 || p->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
      com::variant_clear(&values[id]);
      com::variant_copy(&values[id], &p->rgvarg[0]);
      return S_OK;
    }
    // Indexing the map creates an entry, so reading a property that was never put yields a
    // value-initialised variant and success, not an error.
    if (result) com::variant_copy(result, &values[id]);
    return S_OK;
  }
  ~FakeFont() {
    for (auto& [id, v] : values) com::variant_clear(&v);
  }
  std::map<DISPID, Variant> values;
  std::vector<LCID> lcids;
};

// The connection point and container every fake control has.
template <class Control>
class FakeControl : public Fake<Control>,
                    public IConnectionPointContainer,
                    public IConnectionPoint,
                    public kvp::testing::OleObjectStub {
 public:
  // Several bases declare the three IUnknown methods. Overriding them here makes every interface
  // of the control share one count and one lookup, whichever pointer the call comes through.
  HRESULT QueryInterface(REFIID iid, void** out) override { return Fake<Control>::QueryInterface(iid, out); }
  std::uint32_t AddRef() override { return Fake<Control>::AddRef(); }
  std::uint32_t Release() override { return Fake<Control>::Release(); }

  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    // Only the interface set in events has a connection point. The derived constructor must fill
    // in events and face, or neither lookup finds the control's own interfaces.
    if (iid != events) return CONNECT_E_NOCONNECTION;
    this->refs.add();
    *out = this;
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  using kvp::testing::OleObjectStub::Advise;  // the object's own, beside the connection point's
  // The sink is asked for the event interface itself, so one that lacks it is refused and gets no
  // slot. The cookie is 77 plus the slot's index: the first sink gets 77, the second 78.
  HRESULT Advise(IUnknown* s, std::uint32_t* cookie) override {
    IDispatch* d = nullptr;
    if (FAILED(s->QueryInterface(events, reinterpret_cast<void**>(&d)))) return CONNECT_E_CANNOTCONNECT;
    // Every advised sink is kept; the first one still connected is `sink`.
    sinks.push_back(d);
    if (!sink) sink = d;
    *cookie = 77 + static_cast<std::uint32_t>(sinks.size() - 1);
    return S_OK;
  }
  // Every cookie is recorded, even an unknown one, and the result is always success. With sinks at
  // 77 and 78, Unadvise(77) empties slot 0 and the second sink becomes the current one.
  HRESULT Unadvise(std::uint32_t cookie) override {
    unadvised.push_back(cookie);
    // The subtraction is unsigned, so a cookie below 77 wraps to a huge index and fails the range
    // check below.
    const std::size_t i = cookie - 77;
    if (i < sinks.size()) {
      if (sinks[i] == sink) sink = nullptr;
      // The slot is emptied and not erased, because erasing would shift later sinks away from the
      // indexes their cookies stand for.
      sinks[i] = nullptr;
    }
    for (IDispatch* d : sinks) {
      if (!sink && d) sink = d;
    }
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  IID events{};
  IID face{};  // the control's own interface
  IDispatch* sink = nullptr;
  std::vector<IDispatch*> sinks;
  std::vector<std::uint32_t> unadvised;
  // Set to false to make a request for IOleObject fail, as with a control that cannot be embedded.
  bool answersOleObject = true;

 protected:
  // IUnknown and IDispatch are left to the base, so they give the same address whichever interface
  // was asked, which is how COM clients compare identity.
  void* Answer(REFIID iid) override {
    if (iid == IID_IConnectionPointContainer) return static_cast<IConnectionPointContainer*>(this);
    if (iid == IID_IOleObject && answersOleObject) return static_cast<IOleObject*>(this);
    if (iid == face) return static_cast<Control*>(this);
    return Fake<Control>::Answer(iid);
  }
};

class FakeInkEdit : public FakeControl<IInkEdit> {
 public:
  FakeInkEdit() {
    events = DIID_IInkEditEvents;
    face = IID_IInkEdit;
  }
  ~FakeInkEdit() {
    // Variants do not free their contents by themselves here. A variant property added to this
    // class must join this list.
    for (Variant* v : {&SelAlignment, &SelBold, &SelItalic, &SelUnderline, &SelColor, &SelFontSize, &SelCharOffset,
                       &SelFontName})
      com::variant_clear(v);
  }
  // Status, MultiLine and ScrollBars have getters only, so a test sets their fields directly.
  HRESULT get_Status(std::int32_t* v) override {
    *v = Status;
    return S_OK;
  }
  FAKE_VALUE(VARIANT_BOOL, UseMouseForInput)
  FAKE_VALUE(std::int32_t, InkMode)
  FAKE_VALUE(std::int32_t, InkInsertMode)
  HRESULT get_DrawingAttributes(IInkDrawingAttributes** out) override {
    // The attributes are a member of the control. The added reference does not prolong their life,
    // and the pointer is valid only while the control exists.
    attributes.AddRef();
    *out = &attributes;
    return S_OK;
  }
  FAKE_VALUE(std::int32_t, RecognitionTimeout)
  HRESULT get_Recognizer(IInkRecognizer** out) override {
    *out = nullptr;
    return E_FAIL;
  }
  FAKE_TEXT(Factoid)
  FAKE_VALUE(std::int32_t, SelInksDisplayMode)
  FAKE_VALUE(std::uint32_t, BackColor)
  FAKE_VALUE(std::int32_t, Appearance)
  FAKE_VALUE(std::int32_t, BorderStyle)
  HRESULT get_Hwnd(HWND* out) override {
    *out = window;
    return S_OK;
  }
  HRESULT get_Font(IDispatch** out) override {
    // Clearing hasFont lets a test exercise the path where the control offers no font; the out
    // pointer is then left untouched.
    if (!hasFont) return E_FAIL;
    font.AddRef();
    *out = &font;
    return S_OK;
  }
  FAKE_TEXT(Text)
  FAKE_TEXT(TextRTF)
  FAKE_TEXT(SelText)
  FAKE_TEXT(SelRTF)
  FAKE_VALUE(VARIANT_BOOL, Locked)
  FAKE_VALUE(VARIANT_BOOL, Enabled)
  FAKE_VALUE(VARIANT_BOOL, DisableNoScroll)
  FAKE_VALUE(std::int32_t, MaxLength)
  HRESULT get_MultiLine(VARIANT_BOOL* v) override {
    *v = MultiLine;
    return S_OK;
  }
  HRESULT get_ScrollBars(std::int32_t* v) override {
    *v = ScrollBars;
    return S_OK;
  }
  FAKE_VALUE(std::int32_t, SelStart)
  FAKE_VALUE(std::int32_t, SelLength)
  FAKE_VALUE(std::int32_t, MousePointer)
  HRESULT putref_MouseIcon(IPictureDisp* icon) override {
    // The icon is not kept; the log tells only whether one was given or taken away.
    calls.push_back(icon ? "putref_MouseIcon" : "putref_MouseIcon=null");
    return S_OK;
  }
  FAKE_VARIANT(SelAlignment)
  FAKE_VARIANT(SelBold)
  FAKE_VARIANT(SelItalic)
  FAKE_VARIANT(SelUnderline)
  FAKE_VARIANT(SelColor)
  FAKE_VARIANT(SelFontSize)
  FAKE_VARIANT(SelCharOffset)
  FAKE_VARIANT(SelFontName)
  HRESULT Recognize() override {
    calls.push_back("Recognize");
    return S_OK;
  }
  HRESULT Refresh() override {
    calls.push_back("Refresh");
    return S_OK;
  }
  // A gesture that was never set is created in the map with 0 and so reads as off.
  HRESULT GetGestureStatus(InkApplicationGesture g, VARIANT_BOOL* on) override {
    *on = gestures[g];
    return S_OK;
  }
  HRESULT SetGestureStatus(InkApplicationGesture g, VARIANT_BOOL on) override {
    gestures[g] = on;
    return S_OK;
  }

  std::int32_t Status = 0;
  VARIANT_BOOL MultiLine = 0;
  std::int32_t ScrollBars = 0;
  HWND window = nullptr;
  bool hasFont = true;
  FakeAttributes attributes;
  FakeFont font;
  std::map<InkApplicationGesture, VARIANT_BOOL> gestures;
};

class FakeStrokes : public Fake<IInkStrokes> {
 public:
  HRESULT get_Count(std::int32_t* count) override {
    *count = n;
    return S_OK;
  }
  // Set by the owning ink just before it hands the collection out.
  std::int32_t n = 0;
};

class FakeInk : public Fake<IInkDisp> {
 public:
  // Every call returns the same collection object with its count refreshed, so a collection
  // obtained earlier changes along with it.
  HRESULT get_Strokes(IInkStrokes** out) override {
    all.n = strokes;
    all.AddRef();
    *out = &all;
    return S_OK;
  }
  // Subtracts the size of the given collection: with 5 strokes and hits at 2, deleting the result
  // of a hit test leaves 3. The cast is unchecked, so the argument must be one of the strokes
  // fakes and not null.
  HRESULT DeleteStrokes(IInkStrokes* s) override {
    strokes -= static_cast<FakeStrokes*>(s)->n;
    calls.push_back("DeleteStrokes");
    return S_OK;
  }
  // The point is ignored. The test decides the outcome through hits and can check the radius that
  // was asked for.
  HRESULT HitTestCircle(std::int32_t, std::int32_t, float r, IInkStrokes** out) override {
    radius = r;
    hit.n = hits;
    hit.AddRef();
    *out = &hit;
    return S_OK;
  }
  // Ink is opaque bytes starting with "INK"; the text forms give text.
  HRESULT Save(InkPersistenceFormat format, InkPersistenceCompressionMode, Variant* out) override {
    // Formats 1 and 3 return the text field as a new string; every other format returns the bytes
    // field as a byte array. Either way the caller owns the result and must clear the variant.
    if (format == 1 || format == 3) {
      out->vt = VT_BSTR;
      out->bstrVal = ole::sys_alloc_string(text.c_str());
      return S_OK;
    }
    SafeArray* a = com::safe_array_create_vector(VT_UI1, 0, static_cast<std::uint32_t>(bytes.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given; the result is
    // then an array of no elements.
    if (!bytes.empty()) std::memcpy(a->pvData, bytes.data(), bytes.size());
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = a;
    return S_OK;
  }
  HRESULT Load(Variant v) override {
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return E_INVALIDARG;
    const auto* p = static_cast<const std::uint8_t*>(v.parray->pvData);
    const std::vector<std::uint8_t> got(p, p + v.parray->rgsabound[0].cElements);
    // Empty data is accepted and empties the ink. The length is tested first so that one or two
    // bytes are refused without comparing past their end.
    if (!got.empty() && (got.size() < 3 || std::memcmp(got.data(), "INK", 3) != 0)) return E_FAIL;
    // Assigned only after all checks, so a refused load keeps the earlier bytes. The stroke count
    // is separate and does not change.
    bytes = got;
    return S_OK;
  }
  std::vector<std::uint8_t> bytes;
  std::u16string text;
  std::int32_t strokes = 0;
  std::int32_t hits = 0;
  float radius = 0;
  FakeStrokes all;
  FakeStrokes hit;

 protected:
  void* Answer(REFIID iid) override { return iid == IID_IInkDisp ? static_cast<IInkDisp*>(this) : Fake::Answer(iid); }
};

class FakeInkPicture : public FakeControl<IInkPicture> {
 public:
  FakeInkPicture() {
    events = DIID_IInkPictureEvents;
    face = IID_IInkPicture;
  }
  ~FakeInkPicture() {
    // A test that sets picture hands over one reference, which is given back here.
    if (picture) picture->Release();
  }
  HRESULT get_hWnd(HWND* out) override {
    *out = window;
    return S_OK;
  }
  HRESULT get_DefaultDrawingAttributes(IInkDrawingAttributes** out) override {
    attributes.AddRef();
    *out = &attributes;
    return S_OK;
  }
  HRESULT get_Renderer(IInkRenderer** out) override {
    renderer.AddRef();
    *out = &renderer;
    return S_OK;
  }
  HRESULT get_Ink(IInkDisp** out) override {
    // A control without ink reports failure and leaves the out pointer alone.
    if (!ink) return E_FAIL;
    ink->AddRef();
    *out = ink;
    return S_OK;
  }
  // Logs the value InkEnabled had at this moment, so a test can prove that collecting was switched
  // off before the ink was exchanged. No reference is taken: the ink must outlive its use by the
  // control.
  HRESULT putref_Ink(IInkDisp* i) override {
    calls.push_back(std::string("putref_Ink with InkEnabled=") + std::to_string(InkEnabled));
    ink = i;
    return S_OK;
  }
  FAKE_VALUE(VARIANT_BOOL, AutoRedraw)
  HRESULT get_CollectingInk(VARIANT_BOOL* v) override {
    *v = 0;
    return S_OK;
  }
  FAKE_VALUE(std::int32_t, CollectionMode)
  FAKE_VALUE(VARIANT_BOOL, DynamicRendering)
  FAKE_VARIANT(DesiredPacketDescription)
  FAKE_VALUE(std::int32_t, MousePointer)
  HRESULT putref_MouseIcon(IPictureDisp*) override { return S_OK; }
  FAKE_VALUE(std::int32_t, EditingMode)
  FAKE_VALUE(std::int32_t, EraserMode)
  FAKE_VALUE(std::int32_t, EraserWidth)
  HRESULT putref_Picture(IPictureDisp* p) override {
    calls.push_back(p ? "putref_Picture" : "putref_Picture=null");
    // The call is logged before it is refused, so a test sees the attempt as well as how the
    // caller copes with the error.
    if (!p && refusesNoPicture) return E_POINTER;
    return S_OK;
  }
  FAKE_VALUE(std::int32_t, SizeMode)
  FAKE_VALUE(std::uint32_t, BackColor)
  FAKE_VALUE(std::int32_t, MarginX)
  FAKE_VALUE(std::int32_t, MarginY)
  FAKE_VALUE(VARIANT_BOOL, SupportHighContrastInk)
  FAKE_VALUE(VARIANT_BOOL, SupportHighContrastSelectionUI)
  FAKE_VALUE(VARIANT_BOOL, InkEnabled)
  FAKE_VALUE(VARIANT_BOOL, Enabled)
  HRESULT HitTestSelection(std::int32_t, std::int32_t, std::int32_t* r) override {
    *r = selectionHit;
    return S_OK;
  }
  HRESULT GetGestureStatus(InkApplicationGesture, VARIANT_BOOL* on) override {
    *on = 0;
    return S_OK;
  }
  // Accepted but not remembered: unlike in the ink edit, gestures here always read as off.
  HRESULT SetGestureStatus(InkApplicationGesture, VARIANT_BOOL) override { return S_OK; }
  HRESULT GetEventInterest(InkCollectorEventInterest i, VARIANT_BOOL* on) override {
    *on = interests[i];
    return S_OK;
  }
  HRESULT SetEventInterest(InkCollectorEventInterest i, VARIANT_BOOL on) override {
    interests[i] = on;
    return S_OK;
  }

  HWND window = nullptr;
  IInkDisp* ink = nullptr;
  IPicture* picture = nullptr;
  std::int32_t selectionHit = 0;
  std::map<InkCollectorEventInterest, VARIANT_BOOL> interests;
  FakeAttributes attributes;
  // Draws the ink as a red square at the top-left corner.
  class Renderer : public Fake<IInkRenderer> {
   public:
    // Ignores the strokes, so the square appears even for empty ink and a test needs to look at
    // only one pixel to know that drawing took place. Colours carry red in the low byte, which
    // makes 0x0000FF red.
    HRESULT Draw(HDC dc, IInkStrokes*) override {
      HBRUSH red = gdi::create_solid_brush(0x0000FF);
      const gdi::Rect r{0, 0, 10, 10};
      gdi::fill_rect(dc, &r, red);
      gdi::delete_object(red);
      return S_OK;
    }
  } renderer;
  bool refusesNoPicture = false;
};

// A class object that makes a new fake for every instance asked of it and
// keeps them for the test; Prepare may set each one up first.
template <class Made>
class FakeFactory : public IClassFactory {
 public:
  virtual ~FakeFactory() = default;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  // Constant answers, since the factory's life is not counted. It must stay alive for as long as
  // it is registered.
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    // Owned through a pointer, so instances keep their addresses when the vector grows, and they
    // are destroyed with the factory whatever their counts say.
    made.emplace_back(new Made);
    // Runs before the interface is requested, so that Prepare can influence the answer, for
    // example by clearing answersOleObject. An instance whose interface is refused still stays in
    // made.
    Prepare(*made.back());
    return made.back()->QueryInterface(iid, out);
  }
  HRESULT LockServer(std::int32_t) override { return S_OK; }
  virtual void Prepare(Made&) {}
  std::vector<std::unique_ptr<Made>> made;
};

// The in-process ink objects.
using InkFactory = FakeFactory<FakeInk>;

// A registry of the test's own (a new temporary folder) with COM started,
// in which classes are served by the test's class objects under their
// programmatic identifiers; everything is undone at the end.
class ScopedClassRegistry {
 public:
  ScopedClassRegistry() {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kvinkregXXXXXX";
    if (const char* made = ::mkdtemp(pattern)) folder_ = made;
    // Done before any class is served, so that the keys go into the temporary folder and not the
    // registry used otherwise.
    reg::set_registry_folder(std::u16string(folder_.begin(), folder_.end()));
    com::co_initialize(nullptr);
  }
  ~ScopedClassRegistry() {
    // Classes are revoked while COM is still running, and the registry is pointed away from the
    // folder before the folder is deleted.
    for (std::uint32_t c : cookies_) com::co_revoke_class_object(c);
    com::co_uninitialize();
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(folder_);
  }
  ScopedClassRegistry(const ScopedClassRegistry&) = delete;
  ScopedClassRegistry& operator=(const ScopedClassRegistry&) = delete;

  // False when the class could not be registered.
  bool Serve(const CLSID& clsid, const std::u16string& progId, IClassFactory* factory) {
    // The text form of a GUID is 38 characters with its braces, plus the terminating zero, so 40
    // is enough.
    char16_t text[40];
    com::string_from_guid2(clsid, text, 40);
    std::uint32_t cookie = 0;
    // Writes both directions, class to programmatic identifier and back, then registers the
    // factory. The first failure stops the chain; keys already written stay until the folder is
    // removed.
    if (!SetText(u"CLSID\\" + std::u16string(text) + u"\\ProgID", progId) || !SetText(progId + u"\\CLSID", text) ||
        com::co_register_class_object(clsid, factory, CLSCTX_INPROC_SERVER, 0, &cookie) != S_OK)
      return false;
    // Kept only after a successful registration, so the destructor revokes nothing that was not
    // registered.
    cookies_.push_back(cookie);
    return true;
  }
  const std::string& folder() const { return folder_; }

 private:
  static bool SetText(const std::u16string& key, const std::u16string& value) {
    HKEY k{};
    if (reg::create_key(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k, nullptr) != 0) return false;
    // The size is in bytes and includes the terminating zero: a value of 3 characters passes (3 +
    // 1) * 2 = 8.
    reg::set_value(k, u"", REG_SZ, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * 2));
    reg::close_key(k);
    return true;
  }
  std::string folder_;
  std::vector<std::uint32_t> cookies_;
};

}  // namespace kvink::testing
