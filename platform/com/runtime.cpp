// Apartments, task memory, error information, running objects and tokens.
#include "platform/com/runtime.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/storage/storage.h"

namespace kvp::com {

namespace {

// ---- Apartments ---------------------------------------------------------------------

struct Apartment {
  std::uint32_t count = 0;
  std::uint32_t mode = 0;  // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED
  IErrorInfo* error = nullptr;
  IMessageFilter* filter = nullptr;
};

Apartment& apartment() {
  thread_local Apartment a;
  return a;
}

void drop_error(Apartment& a) {
  if (a.error) {
    IErrorInfo* e = a.error;
    a.error = nullptr;
    e->Release();
  }
}

void drop_filter(Apartment& a) {
  if (a.filter) {
    IMessageFilter* f = a.filter;
    a.filter = nullptr;
    f->Release();
  }
}

// A thread that ends initialised: its apartment, error information and
// message filter go.
void on_thread_exit(std::uint32_t) {
  Apartment& a = apartment();
  drop_error(a);
  drop_filter(a);
  a.count = 0;
  a.mode = 0;
}

const bool kHooked = [] {
  kernel::add_thread_exit_hook(on_thread_exit);
  return true;
}();

// ---- Task memory: a size word before each block --------------------------------------

constexpr std::size_t kHead = 16;

std::size_t& size_of(void* block) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHead); }

class TaskMalloc final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMalloc) {
      *out = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The process's allocator is never freed.
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  void* Alloc(std::size_t bytes) override { return co_task_mem_alloc(bytes); }
  void* Realloc(void* block, std::size_t bytes) override { return co_task_mem_realloc(block, bytes); }
  void Free(void* block) override { co_task_mem_free(block); }
  std::size_t GetSize(void* block) override { return block ? size_of(block) : static_cast<std::size_t>(-1); }
  std::int32_t DidAlloc(void* block) override { return block ? -1 : 0; }
  void HeapMinimize() override {}
};

// ---- Error information ---------------------------------------------------------------------

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *out = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *out = static_cast<ICreateErrorInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    refs_.add();
    return S_OK;
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT GetGUID(GUID* out) override { return out ? (*out = guid_, S_OK) : E_INVALIDARG; }
  HRESULT GetSource(BSTR* out) override { return copy(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return copy(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return copy(helpFile_, out); }
  HRESULT GetHelpContext(std::uint32_t* out) override { return out ? (*out = context_, S_OK) : E_INVALIDARG; }
  HRESULT SetGUID(const GUID& guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(const char16_t* s) override { return set(&source_, s); }
  HRESULT SetDescription(const char16_t* s) override { return set(&description_, s); }
  HRESULT SetHelpFile(const char16_t* s) override { return set(&helpFile_, s); }
  HRESULT SetHelpContext(std::uint32_t c) override {
    context_ = c;
    return S_OK;
  }

 private:
  static HRESULT copy(const std::u16string& s, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = ole::sys_alloc_string_len(s.data(), static_cast<std::uint32_t>(s.size()));
    return *out || s.empty() ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT set(std::u16string* field, const char16_t* s) {
    *field = s ? s : u"";
    return S_OK;
  }
  RefCount refs_;
  GUID guid_{};
  std::u16string source_, description_, helpFile_;
  std::uint32_t context_ = 0;
};

// ---- Running objects and tokens -------------------------------------------------------------

struct Active {
  std::uint32_t cookie;
  CLSID clsid;
  IUnknown* object;
};

struct Tables {
  std::mutex m;
  std::unordered_map<IUnknown*, std::uint32_t> locks;  // external locks; the entry holds one reference
  std::vector<Active> active;
  std::uint32_t nextCookie = 1;
  std::unordered_map<std::uint32_t, IUnknown*> tokens;
  std::uint32_t nextToken = 1;
};

Tables& tables() {
  static auto* t = new Tables();
  return *t;
}

// ---- The free-threaded marshaler -------------------------------------------------------

class FreeThreadedMarshaler final : public IMarshal {
 public:
  // Without an aggregating object the marshaler is its own outer object.
  explicit FreeThreadedMarshaler(IUnknown* outer) : outer_(outer ? outer : &inner_) {}

  // The marshaler's own identity, which its aggregating object delegates to.
  using Inner = AggregateInner<FreeThreadedMarshaler, IMarshal>;

  Inner* inner() { return &inner_; }

  HRESULT QueryInterface(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
  std::uint32_t AddRef() override { return outer_->AddRef(); }
  std::uint32_t Release() override { return outer_->Release(); }

  HRESULT GetUnmarshalClass(REFIID, void*, std::uint32_t, void*, std::uint32_t, CLSID* out) override {
    if (!out) return E_POINTER;
    *out = kClass;
    return S_OK;
  }
  HRESULT GetMarshalSizeMax(REFIID, void*, std::uint32_t, void*, std::uint32_t, std::uint32_t* size) override {
    if (!size) return E_POINTER;
    *size = sizeof(std::uint64_t) + sizeof(IID);
    return S_OK;
  }
  // The stream receives the interface's identifier and its address; the
  // marshalled data holds one reference until it is unmarshalled or released.
  HRESULT MarshalInterface(IStream* stream, REFIID iid, void* object, std::uint32_t, void*, std::uint32_t) override {
    if (!stream || !object) return E_INVALIDARG;
    void* face = nullptr;
    const HRESULT hr = static_cast<IUnknown*>(object)->QueryInterface(iid, &face);
    if (FAILED(hr)) return hr;
    std::uint8_t record[sizeof(IID) + 8];
    std::memcpy(record, &iid, sizeof(IID));
    const auto address = reinterpret_cast<std::uintptr_t>(face);
    for (int i = 0; i < 8; ++i) record[sizeof(IID) + i] = static_cast<std::uint8_t>(address >> (8 * i));
    std::uint32_t written = 0;
    const HRESULT wrote = stream->Write(record, sizeof record, &written);
    if (FAILED(wrote) || written != sizeof record) {
      static_cast<IUnknown*>(face)->Release();
      return FAILED(wrote) ? wrote : E_FAIL;
    }
    return S_OK;
  }
  HRESULT UnmarshalInterface(IStream* stream, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknown* face = nullptr;
    const HRESULT hr = read(stream, &face);
    if (FAILED(hr)) return hr;
    const HRESULT got = face->QueryInterface(iid, out);
    face->Release();  // the reference of the marshalled data
    return got;
  }
  HRESULT ReleaseMarshalData(IStream* stream) override {
    IUnknown* face = nullptr;
    const HRESULT hr = read(stream, &face);
    if (SUCCEEDED(hr)) face->Release();
    return hr;
  }
  HRESULT DisconnectObject(std::uint32_t) override { return S_OK; }

 private:
  // {0000033A-0000-0000-C000-000000000046}: the class that unmarshals this data.
  static constexpr CLSID kClass = {0x0000033A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

  static HRESULT read(IStream* stream, IUnknown** out) {
    if (!stream) return E_INVALIDARG;
    std::uint8_t record[sizeof(IID) + 8];
    std::uint32_t got = 0;
    const HRESULT hr = stream->Read(record, sizeof record, &got);
    if (FAILED(hr)) return hr;
    if (got != sizeof record) return E_FAIL;
    std::uintptr_t address = 0;
    for (int i = 0; i < 8; ++i) address |= static_cast<std::uintptr_t>(record[sizeof(IID) + i]) << (8 * i);
    if (!address) return E_FAIL;
    *out = reinterpret_cast<IUnknown*>(address);
    return S_OK;
  }

  IUnknown* outer_;
  RefCount refs_;
  Inner inner_{this, refs_, IID_IMarshal};
};

}  // namespace

HRESULT co_initialize_ex(void*, std::uint32_t flags) {
  (void)kHooked;
  const std::uint32_t mode = flags & COINIT_APARTMENTTHREADED;
  Apartment& a = apartment();
  if (a.count && a.mode != mode) return RPC_E_CHANGED_MODE;
  kernel::current_thread_id();  // so that the thread's end is seen
  a.mode = mode;
  return a.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT co_initialize(void* reserved) { return co_initialize_ex(reserved, COINIT_APARTMENTTHREADED); }

void co_uninitialize() {
  Apartment& a = apartment();
  if (!a.count) return;
  if (--a.count == 0) {
    drop_error(a);
    drop_filter(a);
    a.mode = 0;
  }
}

std::uint32_t apartment_count() { return apartment().count; }
bool apartment_initialized() { return apartment().count != 0; }

std::uint32_t co_build_version() { return (23u << 16) | 700u; }

void* co_task_mem_alloc(std::size_t bytes) {
  if (bytes > (std::size_t{1} << 40)) return nullptr;
  void* p = std::malloc(bytes + kHead);
  if (!p) return nullptr;
  *static_cast<std::size_t*>(p) = bytes;
  return static_cast<char*>(p) + kHead;
}

void* co_task_mem_realloc(void* block, std::size_t bytes) {
  if (!block) return co_task_mem_alloc(bytes);
  if (bytes == 0) {
    co_task_mem_free(block);
    return nullptr;
  }
  if (bytes > (std::size_t{1} << 40)) return nullptr;
  void* p = std::realloc(static_cast<char*>(block) - kHead, bytes + kHead);
  if (!p) return nullptr;
  *static_cast<std::size_t*>(p) = bytes;
  return static_cast<char*>(p) + kHead;
}

void co_task_mem_free(void* block) {
  if (block) std::free(static_cast<char*>(block) - kHead);
}

HRESULT co_get_malloc(std::uint32_t context, IMalloc** out) {
  if (!out) return E_INVALIDARG;
  static TaskMalloc malloc_;
  *out = context == 1 ? &malloc_ : nullptr;  // MEMCTX_TASK
  return *out ? S_OK : E_INVALIDARG;
}

HRESULT set_error_info(std::uint32_t, IErrorInfo* info) {
  Apartment& a = apartment();
  if (info) info->AddRef();
  drop_error(a);
  a.error = info;
  return S_OK;
}

HRESULT get_error_info(std::uint32_t, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  Apartment& a = apartment();
  *out = a.error;  // the thread's reference passes to the caller
  a.error = nullptr;
  return *out ? S_OK : S_FALSE;
}

HRESULT create_error_info(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  auto* e = new ErrorInfo();
  *out = e;  // the one reference it starts with
  return S_OK;
}

HRESULT register_active_object(IUnknown* object, const CLSID& clsid, std::uint32_t, std::uint32_t* cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  object->AddRef();
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.m);
  *cookie = t.nextCookie++;
  t.active.push_back(Active{*cookie, clsid, object});
  return S_OK;
}

HRESULT revoke_active_object(std::uint32_t cookie, void*) {
  IUnknown* object = nullptr;
  {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.m);
    for (auto it = t.active.begin(); it != t.active.end(); ++it) {
      if (it->cookie == cookie) {
        object = it->object;
        t.active.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

HRESULT get_active_object(const CLSID& clsid, void*, IUnknown** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.m);
  for (const Active& a : t.active) {
    if (a.clsid == clsid) {
      a.object->AddRef();
      *out = a.object;
      return S_OK;
    }
  }
  return MK_E_UNAVAILABLE;
}

std::uint32_t token_of(IUnknown* object) {
  if (!object) return 0;
  object->AddRef();
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.m);
  std::uint32_t token = t.nextToken;
  while (token == 0 || t.tokens.count(token)) ++token;
  t.nextToken = token + 1;
  t.tokens[token] = object;
  return token;
}

IUnknown* pointer_of(std::uint32_t token) {
  Tables& t = tables();
  std::lock_guard<std::mutex> lock(t.m);
  auto it = t.tokens.find(token);
  return it == t.tokens.end() ? nullptr : it->second;
}

bool release_token(std::uint32_t token) {
  IUnknown* object = nullptr;
  {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.tokens.find(token);
    if (it == t.tokens.end()) return false;
    object = it->second;
    t.tokens.erase(it);
  }
  object->Release();
  return true;
}

HRESULT co_lock_object_external(IUnknown* object, bool lock, bool lastUnlockReleases) {
  if (!object) return E_INVALIDARG;
  if (!apartment_initialized()) return CO_E_NOTINITIALIZED;
  bool release = false;
  {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.m);
    auto it = t.locks.find(object);
    if (lock) {
      if (it == t.locks.end()) {
        object->AddRef();
        t.locks.emplace(object, 1);
      } else {
        ++it->second;
      }
    } else if (it != t.locks.end()) {
      if (it->second) --it->second;
      if (it->second == 0 && lastUnlockReleases) {
        t.locks.erase(it);
        release = true;
      }
    }
  }
  if (release) object->Release();
  return S_OK;
}

std::uint32_t external_locks(IUnknown* object) {
  Tables& t = tables();
  std::lock_guard<std::mutex> guard(t.m);
  auto it = t.locks.find(object);
  return it == t.locks.end() ? 0 : it->second;
}

HRESULT co_register_message_filter(IMessageFilter* filter, IMessageFilter** previous) {
  if (previous) *previous = nullptr;
  Apartment& a = apartment();
  if (!a.count) return CO_E_NOTINITIALIZED;
  if (filter) filter->AddRef();
  IMessageFilter* old = a.filter;
  a.filter = filter;
  if (previous) {
    *previous = old;  // the apartment's reference passes to the caller
  } else if (old) {
    old->Release();
  }
  return S_OK;
}

IMessageFilter* thread_message_filter() { return apartment().filter; }

HRESULT co_create_free_threaded_marshaler(IUnknown* outer, IUnknown** out) {
  if (!out) return E_INVALIDARG;
  *out = (new FreeThreadedMarshaler(outer))->inner();
  return S_OK;
}

HRESULT ole_do_auto_convert(IStorage* storage, CLSID* out) {
  if (!storage || !out) return E_INVALIDARG;
  STATSTG st{};
  const HRESULT stat = storage->Stat(&st, STATFLAG_NONAME);
  if (FAILED(stat)) return stat;
  CLSID converted{};
  const HRESULT hr = ole_get_auto_convert(st.clsid, &converted);
  if (FAILED(hr)) {
    *out = st.clsid;
    return hr;
  }
  const HRESULT set = storage->SetClass(converted);
  if (FAILED(set)) {
    *out = st.clsid;
    return set;
  }
  *out = converted;
  return S_OK;
}

}  // namespace kvp::com
