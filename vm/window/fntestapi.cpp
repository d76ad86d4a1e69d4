// The test-automation class objects, the three automation objects and the
// cores that do their work through the exports for outside modules, the
// control records and the engine's interface objects.
#include "vm/window/fntestapi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "base/datetime/shtime.h"
#include "base/heap/kvheap.h"
#include "base/render/ctldata.h"
#include "platform/com/typelib/typelib.h"
#include "platform/user/user.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/sysfunc/fnexport.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"

namespace kvvm::fn {
namespace {

using kvp::IID;
using kvp::S_OK;
using kvp::VARIANT_FALSE;
using kvp::VARIANT_TRUE;

constexpr std::uint32_t kRowpaneClass = 0x408A;
constexpr std::uint32_t kRichTextClass = 0x40BA;
constexpr std::int32_t kTextBuffer = 256;
constexpr std::int32_t kClassNameBuffer = 64;
constexpr kvp::LCID kTypeLibLocale = 9;

// Every block of these objects comes from the shared heap.
struct HeapBlock {
  static void* operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
  static void operator delete(void* block) { KvHeap_free(block); }
};

// What a core operation reports.
enum Status : std::uint16_t {
  kDone = 0,
  kFailed = 1,     // the operation failed or found nothing
  kNotWindow = 2,  // the handle is not a window
  kNotOurs = 3,    // not a runtime object, not a control of the core's kind, or not attached
};

kvp::HWND window_of(std::int32_t handle) {
  return reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(handle)));
}
std::int32_t handle_of(std::intptr_t handle) { return static_cast<std::int32_t>(handle); }
VARIANT_BOOL flag(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }

// A new BSTR of a buffer's text, or null for an empty one.
BSTR text_or_null(const char16_t* text) { return text && text[0] ? kvp::ole::sys_alloc_string(text) : nullptr; }

// A terminated copy of a caller's text on the shared heap (null for none).
class TextCopy {
 public:
  explicit TextCopy(BSTR text) {
    const std::uint32_t n = text ? kvp::ole::sys_string_len(text) : 0;
    block_ = static_cast<char16_t*>(KvHeap_malloc((n + 1) * sizeof(char16_t)));
    if (!block_) return;
    if (n) std::memcpy(block_, text, n * sizeof(char16_t));
    block_[n] = 0;
  }
  ~TextCopy() { KvHeap_free(block_); }
  TextCopy(const TextCopy&) = delete;
  TextCopy& operator=(const TextCopy&) = delete;
  const char16_t* get() const { return block_; }

 private:
  char16_t* block_ = nullptr;
};

// The reference count of cores and objects: interlocked, 0 after construction.
class Counted {
 protected:
  std::uint32_t add_ref() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The count left; the caller deletes itself at 0.
  std::uint32_t drop() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<std::uint32_t> refs_{0};
};

// ---- Cores -----------------------------------------------------------------

class IKVTestObjectCore : public kvp::IUnknown {
 public:
  virtual std::uint16_t version(float* value) = 0;
  virtual std::uint16_t getVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision,
                                   std::int32_t* build, std::int32_t* flags) = 0;
  virtual std::uint16_t isKyvobject(kvp::HWND window) = 0;
  virtual std::uint16_t objectClassName(kvp::HWND window, char16_t* buffer, std::int32_t length) = 0;
  virtual std::uint16_t objectIUnknown(kvp::HWND window, kvp::IUnknown** unknown) = 0;
  virtual std::uint16_t getObject(kvp::HWND window, const char16_t* className, kvp::IDispatch** object) = 0;
  virtual std::uint16_t getMenuString(kvp::HMENU menu, std::uint32_t itemId, char16_t* buffer,
                                      std::int32_t length) = 0;
  virtual ~IKVTestObjectCore() = default;
};

// The window of a core of a control kind.
class AttachedCore {
 protected:
  explicit AttachedCore(std::uint32_t classId) : classId_(classId) {}
  ~AttachedCore() { window_ = nullptr; }
  std::uint16_t attach_to(kvp::HWND window) {
    window_ = nullptr;
    if (!window || !kvp::usr::is_window(window)) return kNotWindow;
    if (!FNX_IsKyvobject(window)) return kNotOurs;
    CTLDATA* r = FN_GetCtlData(window);
    if (!r || r->classId != classId_) return kNotOurs;
    window_ = window;
    return kDone;
  }
  bool attached() const { return window_ != nullptr; }
  kvp::HWND window_ = nullptr;

 private:
  std::uint32_t classId_;
};

class IKVTestRowpaneCore : public kvp::IUnknown {
 public:
  virtual std::uint16_t attach(kvp::HWND window) = 0;
  virtual std::uint16_t getCurrentColumn(std::int16_t* column) = 0;
  virtual std::uint16_t setCurrentColumn(std::int16_t column) = 0;
  virtual std::uint16_t getCurrentRow(std::int32_t* row) = 0;
  virtual std::uint16_t setCurrentRow(std::int32_t row) = 0;
  virtual std::uint16_t getRowCount(std::int32_t* count) = 0;
  virtual std::uint16_t getBandAtPointer(char16_t* buffer, std::int32_t length) = 0;
  virtual std::uint16_t getItemNumber(double* value) = 0;
  virtual std::uint16_t getItemString(char16_t* buffer, std::int32_t length) = 0;
  virtual std::uint16_t describe(const char16_t* request, const char16_t** result) = 0;
  virtual std::uint16_t freeText(const char16_t* result) = 0;
  virtual std::uint16_t getChild(const char16_t* name, std::int32_t* child) = 0;
  virtual std::uint16_t getItemDateTime(std::int32_t row, std::int16_t column, SHTime* value) = 0;
  virtual std::uint16_t getObjectAtPointer(char16_t* buffer, std::int32_t length) = 0;
  virtual std::uint16_t saveAs(std::int32_t saveType, std::int32_t headers, const char16_t* file) = 0;
  virtual std::uint16_t selectRow(std::int32_t row, std::int32_t select) = 0;
  virtual std::uint16_t getSelectedRow(std::int32_t* row) = 0;
  virtual std::uint16_t isSelected(std::int32_t row, bool* selected) = 0;
  virtual std::uint16_t setAllEvents() = 0;
  virtual ~IKVTestRowpaneCore() = default;
};

class IKVTestRichTextCore : public kvp::IUnknown {
 public:
  virtual std::uint16_t attach(kvp::HWND window) = 0;
  virtual std::uint16_t lineCount(std::int32_t* count) = 0;
  virtual std::uint16_t getSelection(std::int32_t* startLine, std::int32_t* startColumn, std::int32_t* endLine,
                                     std::int32_t* endColumn) = 0;
  virtual std::uint16_t setSelection(std::int32_t startLine, std::int32_t startColumn, std::int32_t endLine,
                                     std::int32_t endColumn) = 0;
  virtual std::uint16_t lineLength(std::int32_t line, std::int32_t* length) = 0;
  virtual std::uint16_t getLine(std::int32_t line, char16_t* buffer, std::int32_t length) = 0;
  virtual std::uint16_t getCharFormat(std::uint8_t* record, std::int32_t* answer) = 0;
  virtual std::uint16_t setCursorPosition(std::int32_t line, std::int32_t column) = 0;
  virtual std::uint16_t getCursorPosition(std::int32_t* line, std::int32_t* column) = 0;
  virtual std::uint16_t getCurrentBand(std::int32_t* band) = 0;
  virtual std::uint16_t setCurrentBand(std::int32_t band) = 0;
  virtual ~IKVTestRichTextCore() = default;
};

// The IUnknown part of a core: itself for IUnknown and its class's GUID.
#define KV_CORE_UNKNOWN(Class, Guid)                                           \
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {               \
    if (!out) return kvp::E_POINTER;                                           \
    if (iid == kvp::IID_IUnknown || iid == (Guid)) {                           \
      add_ref();                                                               \
      *out = static_cast<kvp::IUnknown*>(this);                                \
      return S_OK;                                                             \
    }                                                                          \
    *out = nullptr;                                                            \
    return kvp::E_NOINTERFACE;                                                 \
  }                                                                            \
  std::uint32_t AddRef() override { return add_ref(); }                        \
  std::uint32_t Release() override {                                         \
    const std::uint32_t left = drop();                                         \
    if (left == 0) delete this;                                                \
    return left;                                                               \
  }

HRESULT make_attached(const kvp::CLSID& clsid, kvp::HWND window, kvp::IDispatch** out);

class KVTestObjectCore final : public IKVTestObjectCore, public HeapBlock, public Counted {
 public:
  KV_CORE_UNKNOWN(KVTestObjectCore, CLSID_KVTestObject)

  std::uint16_t version(float* value) override {
    *value = 12 + 1 / 10.0f;
    return kDone;
  }
  std::uint16_t getVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision, std::int32_t* build,
                           std::int32_t* flags) override {
    *major = 12;
    *minor = 1;
    *revision = 0;
    *build = 7228;
    *flags = 0x10010;
    return kDone;
  }
  std::uint16_t isKyvobject(kvp::HWND window) override {
    if (!window || !kvp::usr::is_window(window)) return kNotWindow;
    return FNX_IsKyvobject(window) ? kDone : kNotOurs;
  }
  std::uint16_t objectClassName(kvp::HWND window, char16_t* buffer, std::int32_t length) override {
    return FNX_ObjectClassName(window, buffer, length) > 0 ? kDone : kNotOurs;
  }
  std::uint16_t objectIUnknown(kvp::HWND window, kvp::IUnknown** unknown) override {
    void* got = nullptr;
    if (FNX_ObjectIUnknown(window, &got) != 1) return kFailed;
    *unknown = static_cast<kvp::IUnknown*>(got);
    return kDone;
  }
  std::uint16_t getObject(kvp::HWND window, const char16_t* className, kvp::IDispatch** object) override {
    if (!window || !kvp::usr::is_window(window) || !FNX_IsKyvobject(window)) return kNotOurs;
    kvp::CLSID clsid{};
    if (!className) return kFailed;
    if (kvp::FAILED(kvp::com::clsid_from_string(className, &clsid)) &&
        kvp::FAILED(kvp::com::clsid_from_prog_id(className, &clsid))) {
      return kFailed;
    }
    CTLDATA* r = FN_GetCtlData(window);
    const std::uint32_t kind = r ? r->classId : 0;
    const bool fits = (clsid == CLSID_KVTestRowpane && kind == kRowpaneClass) ||
                      (clsid == CLSID_KVTestRichText && kind == kRichTextClass);
    if (!fits) return kFailed;
    return make_attached(clsid, window, object) == S_OK ? kDone : kFailed;
  }
  std::uint16_t getMenuString(kvp::HMENU menu, std::uint32_t itemId, char16_t* buffer,
                              std::int32_t length) override {
    return FNX_GetMenuString(menu, itemId, buffer, length - 1) == 1 ? kDone : kNotOurs;
  }

 private:
  ~KVTestObjectCore() override = default;
};

rp::IKV_RP_SemanticFunctions* semantic() { return rp::engine_interfaces().semantic; }
rp::IKV_RP_ExternalFunctions* external() { return rp::engine_interfaces().external; }

class KVTestRowpaneCore final : public IKVTestRowpaneCore, public AttachedCore, public HeapBlock, public Counted {
 public:
  explicit KVTestRowpaneCore(kvp::HWND window) : AttachedCore(kRowpaneClass) {
    if (window) attach_to(window);
  }
  KV_CORE_UNKNOWN(KVTestRowpaneCore, CLSID_KVTestRowpane)

  std::uint16_t attach(kvp::HWND window) override { return attach_to(window); }
  std::uint16_t getCurrentColumn(std::int16_t* column) override {
    if (!attached()) return kNotOurs;
    *column = FNX_RowpaneGetCurrentColumn(window_);
    return kDone;
  }
  std::uint16_t setCurrentColumn(std::int16_t column) override {
    if (!attached()) return kNotOurs;
    FNX_RowpaneSetCurrentColumn(window_, column);
    return kDone;
  }
  std::uint16_t getCurrentRow(std::int32_t* row) override {
    if (!attached()) return kNotOurs;
    *row = FNX_RowpaneGetCurrentRow(window_);
    return kDone;
  }
  std::uint16_t setCurrentRow(std::int32_t row) override {
    if (!attached()) return kNotOurs;
    FNX_RowpaneSetCurrentRow(window_, row);
    return kDone;
  }
  std::uint16_t getRowCount(std::int32_t* count) override {
    if (!attached()) return kNotOurs;
    *count = FNX_RowpaneGetRowCount(window_);
    return kDone;
  }
  std::uint16_t getBandAtPointer(char16_t* buffer, std::int32_t length) override {
    if (!attached()) return kNotOurs;
    FNX_RowpaneGetBandAtPointer(window_, buffer, length);
    return kDone;
  }
  std::uint16_t getItemNumber(double* value) override {
    if (!attached()) return kNotOurs;
    const std::int32_t row = FNX_RowpaneGetCurrentRow(window_);
    const std::int16_t column = FNX_RowpaneGetCurrentColumn(window_);
    FNX_RowpaneGetItemNumber(window_, row, column, value);
    return kDone;
  }
  std::uint16_t getItemString(char16_t* buffer, std::int32_t length) override {
    if (!attached()) return kNotOurs;
    const std::int32_t row = FNX_RowpaneGetCurrentRow(window_);
    const std::int16_t column = FNX_RowpaneGetCurrentColumn(window_);
    return FNX_RowpaneGetItemString(window_, row, column, buffer, static_cast<std::int16_t>(length)) == 1 ? kDone
                                                                                                         : kFailed;
  }
  std::uint16_t describe(const char16_t* request, const char16_t** result) override {
    *result = nullptr;
    if (!attached()) return kNotOurs;
    rp::IKV_RP_SemanticFunctions* m = semantic();
    if (!m || !request) return kFailed;
    std::intptr_t text = 0;
    m->vtbl->DescribeByWindow(m, window_, request, &text);
    *result = reinterpret_cast<const char16_t*>(text);
    return *result ? kDone : kFailed;
  }
  std::uint16_t freeText(const char16_t* result) override {
    if (!attached()) return kNotOurs;
    rp::IKV_RP_ExternalFunctions* x = external();
    if (result && x) x->vtbl->FreeMemByWindow(x, window_, const_cast<char16_t*>(result));
    return kDone;
  }
  std::uint16_t getChild(const char16_t* name, std::int32_t* child) override {
    if (!attached()) return kNotOurs;
    const std::intptr_t handle = name ? FNX_RowpaneGetChild(window_, name) : 0;
    *child = handle_of(handle);
    return handle ? kDone : kFailed;
  }
  std::uint16_t getItemDateTime(std::int32_t row, std::int16_t column, SHTime* value) override {
    if (!attached()) return kNotOurs;
    return FNX_RowpaneGetItemDateTime(window_, row, column, value) == 1 ? kDone : kFailed;
  }
  std::uint16_t getObjectAtPointer(char16_t* buffer, std::int32_t length) override {
    if (!attached()) return kNotOurs;
    FNX_RowpaneGetObjectAtPointer(window_, buffer, length);
    return kDone;
  }
  std::uint16_t saveAs(std::int32_t saveType, std::int32_t headers, const char16_t* file) override {
    if (!attached()) return kNotOurs;
    return FNX_RowpaneSaveAs(window_, saveType, file, headers != 0) == 1 ? kDone : kFailed;
  }
  std::uint16_t selectRow(std::int32_t row, std::int32_t select) override {
    if (!attached()) return kNotOurs;
    return FNX_RowpaneSelectRow(window_, row, select != 0) == 1 ? kDone : kFailed;
  }
  std::uint16_t getSelectedRow(std::int32_t* row) override {
    *row = 0;
    RPInstance* instance = rowpane_instance();
    rp::IKV_RP_SemanticFunctions* m = semantic();
    if (!instance) return kNotOurs;
    if (!m) return kFailed;
    std::intptr_t first = 0;
    m->vtbl->GetSelectedRow(m, instance, 0, &first);
    if (first <= 0) return kFailed;
    *row = static_cast<std::int32_t>(first);
    return kDone;
  }
  std::uint16_t isSelected(std::int32_t row, bool* selected) override {
    *selected = false;
    RPInstance* instance = rowpane_instance();
    rp::IKV_RP_SemanticFunctions* m = semantic();
    if (!instance) return kNotOurs;
    if (!m) return kFailed;
    std::intptr_t answer = 0;
    m->vtbl->IsSelected(m, instance, row, &answer);
    *selected = answer != 0;
    return kDone;
  }
  std::uint16_t setAllEvents() override {
    if (!attached()) return kNotOurs;
    return FNX_RowpaneSetAllEvents(window_) == 1 ? kDone : kFailed;
  }

 private:
  ~KVTestRowpaneCore() override = default;
  // The engine instance the control keeps in its first window long.
  RPInstance* rowpane_instance() const {
    if (!attached()) return nullptr;
    return reinterpret_cast<RPInstance*>(kvp::usr::get_window_long_ptr(window_, 0));
  }
};

class KVTestRichTextCore final : public IKVTestRichTextCore, public AttachedCore, public HeapBlock, public Counted {
 public:
  explicit KVTestRichTextCore(kvp::HWND window) : AttachedCore(kRichTextClass) {
    if (window) attach_to(window);
  }
  KV_CORE_UNKNOWN(KVTestRichTextCore, CLSID_KVTestRichText)

  std::uint16_t attach(kvp::HWND window) override { return attach_to(window); }
  std::uint16_t lineCount(std::int32_t* count) override {
    if (!attached()) return kNotOurs;
    *count = FNX_RteLineCount(window_);
    return kDone;
  }
  std::uint16_t getSelection(std::int32_t* startLine, std::int32_t* startColumn, std::int32_t* endLine,
                             std::int32_t* endColumn) override {
    if (!attached()) return kNotOurs;
    FNX_RteGetSelection(window_, startLine, startColumn, endLine, endColumn);
    return kDone;
  }
  std::uint16_t setSelection(std::int32_t startLine, std::int32_t startColumn, std::int32_t endLine,
                             std::int32_t endColumn) override {
    if (!attached()) return kNotOurs;
    const std::int32_t answer = FNX_RteSetSelection(window_, startLine, startColumn, endLine, endColumn);
    return answer == 0 || answer == -1 ? kFailed : kDone;
  }
  std::uint16_t lineLength(std::int32_t line, std::int32_t* length) override {
    if (!attached()) return kNotOurs;
    *length = FNX_RteLineLength(window_, line);
    return kDone;
  }
  std::uint16_t getLine(std::int32_t line, char16_t* buffer, std::int32_t length) override {
    if (!attached()) return kNotOurs;
    FNX_RteGetLine(window_, line, buffer, length);
    return kDone;
  }
  std::uint16_t getCharFormat(std::uint8_t* record, std::int32_t* answer) override {
    if (!attached()) return kNotOurs;
    *answer = FNX_RteGetCharFormat(window_, record);
    return kDone;
  }
  std::uint16_t setCursorPosition(std::int32_t line, std::int32_t column) override {
    if (!attached()) return kNotOurs;
    if (line < 1 || column < 1) return kFailed;
    const kvp::LRESULT answer = kvp::usr::send_message(window_, sysfunc::kRtePlaceCaret,
                                                       static_cast<kvp::WPARAM>(column), line);
    return answer > 0 ? kDone : kFailed;
  }
  std::uint16_t getCursorPosition(std::int32_t* line, std::int32_t* column) override {
    *line = *column = 0;
    if (!attached()) return kNotOurs;
    sysfunc::RteSelectionRecord r{{line, column, nullptr, nullptr}, 2};
    const kvp::LRESULT answer =
        kvp::usr::send_message(window_, sysfunc::kRteGetSelection, 0, reinterpret_cast<kvp::LPARAM>(&r));
    return answer > 0 ? kDone : kFailed;
  }
  std::uint16_t getCurrentBand(std::int32_t* band) override {
    if (!attached()) return kNotOurs;
    *band = FNX_RteGetCurrentBand(window_);
    return *band == -1 ? kFailed : kDone;
  }
  std::uint16_t setCurrentBand(std::int32_t band) override {
    if (!attached()) return kNotOurs;
    return FNX_RteSetCurrentBand(window_, band) == -1 ? kFailed : kDone;
  }

 private:
  ~KVTestRichTextCore() override = default;
};

// ---- Automation objects ----------------------------------------------------

// What the three share: the reference count, the cached type information,
// the core, interface lookup and IDispatch over the registered type library.
template <class Face, class Core>
class Automation : public Face, public HeapBlock, public Counted {
 public:
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == iid_ || iid == kvp::IID_IDispatch || iid == kvp::IID_IUnknown) {
      add_ref();
      *out = static_cast<Face*>(this);
      return S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return add_ref(); }
  std::uint32_t Release() override {
    const std::uint32_t left = drop();
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    const HRESULT hr = load_type_info();
    if (count) *count = typeInfo_ ? 1 : 0;
    return hr;
  }
  HRESULT GetTypeInfo(std::uint32_t, kvp::LCID, kvp::ITypeInfo** out) override {
    const HRESULT hr = load_type_info();
    if (out) {
      *out = typeInfo_;
      if (typeInfo_) typeInfo_->AddRef();
    }
    return hr;
  }
  HRESULT GetIDsOfNames(kvp::REFIID, char16_t** names, std::uint32_t count, kvp::LCID,
                        kvp::DISPID* ids) override {
    const HRESULT hr = load_type_info();
    return typeInfo_ ? typeInfo_->GetIDsOfNames(names, count, ids) : hr;
  }
  HRESULT Invoke(kvp::DISPID member, kvp::REFIID, kvp::LCID, std::uint16_t flags, kvp::DISPPARAMS* params,
                 kvp::Variant* result, kvp::EXCEPINFO* exception, std::uint32_t* argError) override {
    const HRESULT hr = load_type_info();
    if (!typeInfo_) return hr;
    return typeInfo_->Invoke(static_cast<Face*>(this), member, flags, params, result, exception, argError);
  }

 protected:
  Automation(const IID& iid, Core* core) : iid_(iid), core_(core) {
    if (core_) core_->AddRef();
  }
  virtual ~Automation() {
    if (typeInfo_) typeInfo_->Release();
    if (core_) core_->Release();
  }
  Core* core() const { return core_; }

 private:
  // Loaded at the first IDispatch call that needs it and kept; a failed
  // load is tried again at the next call.
  HRESULT load_type_info() {
    if (typeInfo_) return S_OK;
    kvp::ITypeLib* lib = nullptr;
    const HRESULT hr = kvp::com::load_reg_type_lib(kTestTypeLibId, 1, 0, kTypeLibLocale, &lib);
    if (kvp::FAILED(hr) || !lib) return kvp::FAILED(hr) ? hr : kvp::E_FAIL;
    const HRESULT got = lib->GetTypeInfoOfGuid(iid_, &typeInfo_);
    lib->Release();
    if (kvp::FAILED(got)) typeInfo_ = nullptr;
    return got;
  }

  const IID& iid_;
  kvp::ITypeInfo* typeInfo_ = nullptr;
  Core* core_;
};

void set_flag(VARIANT_BOOL* ok, bool on) {
  if (ok) *ok = flag(on);
}

class KVTestObject final : public Automation<IKVTestObject, IKVTestObjectCore> {
 public:
  KVTestObject() : Automation(CLSID_KVTestObject, new KVTestObjectCore) {}

  HRESULT Version(float* version) override {
    float v = 0.0f;
    if (core()) core()->version(&v);
    if (version) *version = v;
    return S_OK;
  }
  HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision, std::int32_t* build,
                     std::int32_t* flags, VARIANT_BOOL* ok) override {
    if (!core() || !major || !minor || !revision || !build || !flags) {
      set_flag(ok, false);
      return S_OK;
    }
    set_flag(ok, core()->getVersion(major, minor, revision, build, flags) == kDone);
    return S_OK;
  }
  HRESULT IsKyvobject(std::int32_t window, VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->isKyvobject(window_of(window)) == kDone);
    return S_OK;
  }
  HRESULT ObjectClassName(std::int32_t window, BSTR* name) override {
    if (!name) return S_OK;
    *name = nullptr;
    char16_t buffer[kClassNameBuffer] = {};
    if (core() && core()->objectClassName(window_of(window), buffer, kClassNameBuffer) == kDone) {
      *name = text_or_null(buffer);
    }
    return S_OK;
  }
  HRESULT ObjectIUnknown(std::int32_t window, kvp::IUnknown** unknown) override {
    if (!unknown) return S_OK;
    *unknown = nullptr;
    kvp::IUnknown* got = nullptr;
    if (core() && core()->objectIUnknown(window_of(window), &got) == kDone) *unknown = got;
    return S_OK;
  }
  HRESULT GetObject(std::int32_t window, BSTR className, kvp::IDispatch** object, VARIANT_BOOL* ok) override {
    if (object) *object = nullptr;
    set_flag(ok, false);
    if (!object || !core()) return S_OK;
    TextCopy name(className);
    set_flag(ok, core()->getObject(window_of(window), name.get(), object) == kDone);
    return S_OK;
  }
  HRESULT GetMenuString(std::int32_t menu, std::int32_t itemId, BSTR* text, VARIANT_BOOL* ok) override {
    if (text) *text = nullptr;
    char16_t buffer[kTextBuffer] = {};
    const bool got = core() && core()->getMenuString(reinterpret_cast<kvp::HMENU>(window_of(menu)),
                                                     static_cast<std::uint32_t>(itemId), buffer,
                                                     kTextBuffer) == kDone;
    if (got && text) *text = text_or_null(buffer);
    set_flag(ok, got);
    return S_OK;
  }

 private:
  ~KVTestObject() override = default;
};

class KVTestRowpane final : public Automation<IKVTestRowpane, IKVTestRowpaneCore> {
 public:
  explicit KVTestRowpane(kvp::HWND window = nullptr)
      : Automation(CLSID_KVTestRowpane, new KVTestRowpaneCore(window)) {}

  HRESULT Attach(std::int32_t window, VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->attach(window_of(window)) == kDone);
    return S_OK;
  }
  HRESULT GetCurrentColumn(std::int32_t* column) override {
    std::int16_t c = 0;
    if (core()) core()->getCurrentColumn(&c);
    if (column) *column = c;
    return S_OK;
  }
  HRESULT SetCurrentColumn(std::int32_t column) override {
    if (core()) core()->setCurrentColumn(static_cast<std::int16_t>(column));
    return S_OK;
  }
  HRESULT GetCurrentRow(std::int32_t* row) override {
    std::int32_t r = 0;
    if (core()) core()->getCurrentRow(&r);
    if (row) *row = r;
    return S_OK;
  }
  HRESULT SetCurrentRow(std::int32_t row) override {
    if (core()) core()->setCurrentRow(row);
    return S_OK;
  }
  HRESULT GetRowCount(std::int32_t* count) override {
    std::int32_t n = 0;
    if (core()) core()->getRowCount(&n);
    if (count) *count = n;
    return S_OK;
  }
  HRESULT GetBandAtPointer(BSTR* band) override {
    char16_t buffer[kTextBuffer] = {};
    const bool got = core() && core()->getBandAtPointer(buffer, kTextBuffer) == kDone;
    if (band) *band = got ? text_or_null(buffer) : nullptr;
    return S_OK;
  }
  HRESULT GetItemNumber(double* value) override {
    double v = 0.0;
    if (core()) core()->getItemNumber(&v);
    if (value) *value = v;
    return S_OK;
  }
  HRESULT GetItemString(BSTR* text) override {
    char16_t buffer[kTextBuffer] = {};
    const bool got = core() && core()->getItemString(buffer, kTextBuffer) == kDone;
    if (text) *text = got ? text_or_null(buffer) : nullptr;
    return S_OK;
  }
  HRESULT Describe(BSTR request, BSTR* result) override {
    if (result) *result = nullptr;
    if (!core()) return S_OK;
    TextCopy copy(request);
    const char16_t* answer = nullptr;
    const std::uint16_t status = core()->describe(copy.get(), &answer);
    if (status == kDone && result) *result = kvp::ole::sys_alloc_string(answer);
    if (answer) core()->freeText(answer);
    return S_OK;
  }
  HRESULT GetChild(BSTR name, std::int32_t* child, VARIANT_BOOL* ok) override {
    std::int32_t handle = 0;
    bool got = false;
    if (core()) {
      TextCopy copy(name);
      got = core()->getChild(copy.get(), &handle) == kDone;
    }
    if (child) *child = got ? handle : 0;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT GetItemDateTime(std::int32_t row, std::int32_t column, std::int32_t* year, std::int32_t* month,
                          std::int32_t* day, std::int32_t* hour, std::int32_t* minute, std::int32_t* second,
                          std::int32_t* microsecond, VARIANT_BOOL* ok) override {
    std::int32_t* outs[] = {year, month, day, hour, minute, second, microsecond};
    for (std::int32_t* o : outs) {
      if (o) *o = 0;
    }
    SHTime t{};
    const bool got = core() && core()->getItemDateTime(row, static_cast<std::int16_t>(column), &t) == kDone;
    if (got) {
      const std::int32_t values[] = {t.year + 1900, t.month, t.day, t.hour, t.minute, t.second, t.microseconds};
      for (std::size_t i = 0; i < 7; ++i) {
        if (outs[i]) *outs[i] = values[i];
      }
    }
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT GetObjectAtPointer(BSTR* name, VARIANT_BOOL* ok) override {
    char16_t buffer[kTextBuffer] = {};
    const bool got = core() && core()->getObjectAtPointer(buffer, kTextBuffer) == kDone && buffer[0];
    if (name) *name = got ? text_or_null(buffer) : nullptr;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT SaveAs(std::int32_t saveType, std::int32_t headers, BSTR file, VARIANT_BOOL* ok) override {
    bool done = false;
    if (core()) {
      TextCopy copy(file);
      done = core()->saveAs(saveType, headers, copy.get()) == kDone;
    }
    set_flag(ok, done);
    return S_OK;
  }
  HRESULT SelectRow(std::int32_t row, std::int32_t select, VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->selectRow(row, select) == kDone);
    return S_OK;
  }
  HRESULT GetSelectedRow(std::int32_t* row, VARIANT_BOOL* ok) override {
    std::int32_t r = 0;
    const bool got = core() && core()->getSelectedRow(&r) == kDone;
    if (row) *row = got ? r : 0;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT IsSelected(std::int32_t row, VARIANT_BOOL* selected) override {
    bool on = false;
    if (core()) core()->isSelected(row, &on);
    set_flag(selected, on);
    return S_OK;
  }
  HRESULT SetAllEvents(VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->setAllEvents() == kDone);
    return S_OK;
  }

 private:
  ~KVTestRowpane() override = default;
};

class KVTestRichText final : public Automation<IKVTestRichText, IKVTestRichTextCore> {
 public:
  explicit KVTestRichText(kvp::HWND window = nullptr)
      : Automation(CLSID_KVTestRichText, new KVTestRichTextCore(window)) {}

  HRESULT Attach(std::int32_t window, VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->attach(window_of(window)) == kDone);
    return S_OK;
  }
  HRESULT LineCount(std::int32_t* count) override {
    std::int32_t n = 0;
    if (core()) core()->lineCount(&n);
    if (count) *count = n;
    return S_OK;
  }
  HRESULT GetSelection(std::int32_t* startLine, std::int32_t* startColumn, std::int32_t* endLine,
                       std::int32_t* endColumn, VARIANT_BOOL* ok) override {
    std::int32_t v[4] = {};
    const bool got = core() && core()->getSelection(&v[0], &v[1], &v[2], &v[3]) == kDone;
    std::int32_t* outs[] = {startLine, startColumn, endLine, endColumn};
    for (std::size_t i = 0; i < 4; ++i) {
      if (outs[i]) *outs[i] = v[i];
    }
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT SetSelection(std::int32_t startLine, std::int32_t startColumn, std::int32_t endLine,
                       std::int32_t endColumn, VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->setSelection(startLine, startColumn, endLine, endColumn) == kDone);
    return S_OK;
  }
  HRESULT LineLength(std::int32_t line, std::int32_t* length, VARIANT_BOOL* ok) override {
    std::int32_t n = 0;
    const bool got = core() && core()->lineLength(line, &n) == kDone;
    if (length) *length = n;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT GetLine(std::int32_t line, BSTR* text, VARIANT_BOOL* ok) override {
    char16_t buffer[kTextBuffer] = {};
    const bool got = core() && core()->getLine(line, buffer, kTextBuffer) == kDone && buffer[0];
    if (text) *text = got ? text_or_null(buffer) : nullptr;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT GetCharFormat(std::int32_t* answer, std::int32_t* mask, std::int32_t* effects, std::int32_t* height,
                        std::int32_t* offset, std::int32_t* charSet, std::int32_t* pitchAndFamily, BSTR* faceName,
                        VARIANT_BOOL* ok) override {
    // The record: its size, four 32-bit fields, two 8-bit fields and a face
    // name of 32 characters.
    constexpr std::uint32_t kRecordSize = 86;
    std::uint8_t record[kRecordSize] = {};
    std::memcpy(record, &kRecordSize, 4);
    std::int32_t result = 0;
    const bool got = core() && core()->getCharFormat(record, &result) == kDone;
    std::int32_t values[7] = {};
    char16_t face[33] = {};
    if (got) {
      values[0] = result;
      for (int i = 0; i < 4; ++i) std::memcpy(&values[1 + i], record + 4 + 4 * i, 4);
      values[5] = record[20];
      values[6] = record[21];
      std::memcpy(face, record + 22, 64);
    }
    std::int32_t* outs[] = {answer, mask, effects, height, offset, charSet, pitchAndFamily};
    for (std::size_t i = 0; i < 7; ++i) {
      if (outs[i]) *outs[i] = values[i];
    }
    if (faceName) *faceName = got ? kvp::ole::sys_alloc_string(face) : nullptr;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT SetCursorPosition(std::int32_t line, std::int32_t column, VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->setCursorPosition(line, column) == kDone);
    return S_OK;
  }
  HRESULT GetCursorPosition(std::int32_t* line, std::int32_t* column, VARIANT_BOOL* ok) override {
    std::int32_t l = 0, c = 0;
    const bool got = core() && core()->getCursorPosition(&l, &c) == kDone;
    if (line) *line = l;
    if (column) *column = c;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT GetCurrentBand(std::int32_t* band, VARIANT_BOOL* ok) override {
    std::int32_t b = 0;
    const bool got = core() && core()->getCurrentBand(&b) == kDone;
    if (band) *band = b;
    set_flag(ok, got);
    return S_OK;
  }
  HRESULT SetCurrentBand(std::int32_t band, VARIANT_BOOL* ok) override {
    set_flag(ok, core() && core()->setCurrentBand(band) == kDone);
    return S_OK;
  }

 private:
  ~KVTestRichText() override = default;
};

// A new object of the class, attached to the window when one is given.
kvp::IUnknown* new_object(const kvp::CLSID& clsid, kvp::HWND window) {
  if (clsid == CLSID_KVTestObject) return static_cast<IKVTestObject*>(new KVTestObject);
  if (clsid == CLSID_KVTestRowpane) return static_cast<IKVTestRowpane*>(new KVTestRowpane(window));
  if (clsid == CLSID_KVTestRichText) return static_cast<IKVTestRichText*>(new KVTestRichText(window));
  return nullptr;
}

HRESULT make(const kvp::CLSID& clsid, kvp::HWND window, kvp::REFIID iid, void** out) {
  *out = nullptr;
  kvp::IUnknown* object = new_object(clsid, window);
  if (!object) return kvp::E_OUTOFMEMORY;
  // The object lives by the reference its QueryInterface gives; one that
  // answers no interface goes at once.
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

HRESULT make_attached(const kvp::CLSID& clsid, kvp::HWND window, kvp::IDispatch** out) {
  void* got = nullptr;
  const HRESULT hr = make(clsid, window, kvp::IID_IDispatch, &got);
  *out = static_cast<kvp::IDispatch*>(got);
  return hr;
}

// ---- Class objects and the registrar -----------------------------------------

class KVTestClassFactory final : public kvp::IClassFactory, public HeapBlock, public Counted {
 public:
  explicit KVTestClassFactory(const kvp::CLSID& clsid) : clsid_(clsid) {}

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == kvp::IID_IUnknown || iid == kvp::IID_IClassFactory) {
      add_ref();
      *out = static_cast<kvp::IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return add_ref(); }
  std::uint32_t Release() override {
    const std::uint32_t left = drop();
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(kvp::IUnknown* outer, kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    if (outer) return kvp::CLASS_E_NOAGGREGATION;
    return make(clsid_, nullptr, iid, out);
  }
  HRESULT LockServer(std::int32_t) override { return S_OK; }

 private:
  virtual ~KVTestClassFactory() = default;
  kvp::CLSID clsid_;
};

}  // namespace

class KVTestRegistrar : public HeapBlock {
 public:
  struct Entry {
    KVTestClassFactory* factory = nullptr;
    std::uint32_t cookie = 0;
  };
  Entry entries[3];
};

KVTestRegistrar* test_registrar_create() {
  auto* registrar = new KVTestRegistrar;
  if (!registrar) return nullptr;
  const kvp::CLSID* classes[] = {&CLSID_KVTestObject, &CLSID_KVTestRowpane, &CLSID_KVTestRichText};
  for (std::size_t i = 0; i < 3; ++i) registrar->entries[i].factory = new KVTestClassFactory(*classes[i]);
  for (std::size_t i = 0; i < 3; ++i) {
    KVTestRegistrar::Entry& e = registrar->entries[i];
    if (!e.factory) continue;
    e.factory->AddRef();
    std::uint32_t cookie = 0;
    if (kvp::SUCCEEDED(kvp::com::co_register_class_object(*classes[i], e.factory,
                                                     kvp::CLSCTX_INPROC_SERVER | kvp::CLSCTX_LOCAL_SERVER,
                                                     kvp::REGCLS_MULTIPLEUSE, &cookie))) {
      e.cookie = cookie;
    }
  }
  return registrar;
}

void test_registrar_destroy(KVTestRegistrar* registrar) {
  if (!registrar) return;
  for (KVTestRegistrar::Entry& e : registrar->entries) {
    if (e.cookie) kvp::com::co_revoke_class_object(e.cookie);
    if (e.factory) e.factory->Release();
    e.factory = nullptr;
    e.cookie = 0;
  }
  delete registrar;
}

HRESULT test_object_create(const kvp::CLSID& clsid, kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  return make(clsid, nullptr, iid, out);
}

}  // namespace kvvm::fn
