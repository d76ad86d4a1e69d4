// Bind contexts, file and item monikers and their composites.
#include "platform/ole/moniker.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/ole/oledata.h"
#include "platform/ole/oleicon.h"
#include "platform/ole/olelink.h"
#include "platform/storage/storage.h"

namespace kvp::ole {
namespace {

char16_t* task_text(const std::u16string& text) {
  auto* out = static_cast<char16_t*>(com::co_task_mem_alloc((text.size() + 1) * sizeof(char16_t)));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return out;
}

class BindContext final : public IBindCtx {
 public:
  ~BindContext() { ReleaseBoundObjects(); }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IBindCtx, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT RegisterObjectBound(IUnknown* object) override {
    if (!object) return E_INVALIDARG;
    object->AddRef();
    bound_.push_back(object);
    return S_OK;
  }
  HRESULT RevokeObjectBound(IUnknown* object) override {
    for (auto it = bound_.begin(); it != bound_.end(); ++it) {
      if (*it != object) continue;
      bound_.erase(it);
      object->Release();
      return S_OK;
    }
    return MK_E_NOOBJECT;
  }
  HRESULT ReleaseBoundObjects() override {
    std::vector<IUnknown*> held;
    held.swap(bound_);
    for (IUnknown* o : held) o->Release();
    return S_OK;
  }

 private:
  RefCount refs_;
  std::vector<IUnknown*> bound_;
};

// The common part of the monikers: reference counting and the interface table.
class MonikerBase : public IMoniker {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IMoniker, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  virtual ~MonikerBase() = default;

 private:
  RefCount refs_;
};

// The object of a file: the file's class, made and loaded from the file.
class FileMoniker final : public MonikerBase {
 public:
  explicit FileMoniker(std::u16string path) : path_(std::move(path)) {}
  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (left) return MK_E_SYNTAX;  // a file is named from the left end only
    const HRESULT kind = stg::is_storage_file(path_.c_str());
    if (kind == STG_E_FILENOTFOUND || kind == STG_E_PATHNOTFOUND) return MK_E_CANTOPENFILE;
    CLSID clsid{};
    const HRESULT classed = get_class_file(path_.c_str(), &clsid);
    if (FAILED(classed)) return classed;
    void* made = nullptr;
    HRESULT hr = com::co_create_instance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, &made);
    if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_FAIL;
    auto* object = static_cast<IUnknown*>(made);
    void* persist = nullptr;
    hr = object->QueryInterface(IID_IPersistFile, &persist);
    if (SUCCEEDED(hr) && persist) {
      hr = static_cast<IPersistFile*>(persist)->Load(path_.c_str(), STGM_READ);
      static_cast<IPersistFile*>(persist)->Release();
    } else {
      hr = E_NOINTERFACE;
    }
    if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
    if (SUCCEEDED(hr) && context) context->RegisterObjectBound(object);
    object->Release();
    return hr;
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, char16_t** out) override {
    if (!out) return E_POINTER;
    *out = task_text(path_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string path_;
};

// An item of the object to its left, asked of that object's item container.
class ItemMoniker final : public MonikerBase {
 public:
  ItemMoniker(std::u16string delimiter, std::u16string item) : delimiter_(std::move(delimiter)), item_(std::move(item)) {}
  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!left) return MK_E_SYNTAX;
    void* p = nullptr;
    HRESULT hr = left->BindToObject(context, nullptr, IID_IOleItemContainer, &p);
    if (FAILED(hr) || !p) return FAILED(hr) ? hr : MK_E_NOOBJECT;
    auto* items = static_cast<IOleItemContainer*>(p);
    std::u16string name = item_;
    hr = items->GetObject(name.data(), BINDSPEED_INDEFINITE, context, iid, out);
    items->Release();
    return hr;
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, char16_t** out) override {
    if (!out) return E_POINTER;
    *out = task_text(delimiter_ + item_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string delimiter_, item_;
};

// Left then right: the right part binds with the left part as its left.
class CompositeMoniker final : public MonikerBase {
 public:
  CompositeMoniker(IMoniker* left, IMoniker* right) : left_(left), right_(right) {
    left_->AddRef();
    right_->AddRef();
  }
  ~CompositeMoniker() override {
    left_->Release();
    right_->Release();
  }
  HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override {
    if (left) return MK_E_SYNTAX;
    return right_->BindToObject(context, left_, iid, out);
  }
  HRESULT GetDisplayName(IBindCtx* context, IMoniker*, char16_t** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    char16_t* a = nullptr;
    char16_t* b = nullptr;
    HRESULT hr = left_->GetDisplayName(context, nullptr, &a);
    if (SUCCEEDED(hr)) hr = right_->GetDisplayName(context, left_, &b);
    if (SUCCEEDED(hr)) {
      *out = task_text(std::u16string(a) + b);
      if (!*out) hr = E_OUTOFMEMORY;
    }
    com::co_task_mem_free(a);
    com::co_task_mem_free(b);
    return hr;
  }

 private:
  IMoniker* left_;
  IMoniker* right_;
};

}  // namespace

HRESULT create_bind_ctx(std::uint32_t, IBindCtx** out) {
  if (!out) return E_INVALIDARG;
  *out = new BindContext();
  return S_OK;
}

HRESULT create_file_moniker(const char16_t* path, IMoniker** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!path || !path[0]) return MK_E_SYNTAX;
  *out = new FileMoniker(path);
  return S_OK;
}

HRESULT create_item_moniker(const char16_t* delimiter, const char16_t* item, IMoniker** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!item || !item[0]) return MK_E_SYNTAX;
  *out = new ItemMoniker(delimiter ? delimiter : u"", item);
  return S_OK;
}

HRESULT create_generic_composite(IMoniker* left, IMoniker* right, IMoniker** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!left && !right) return E_INVALIDARG;
  IMoniker* one = left ? left : right;
  if (!left || !right) {
    one->AddRef();
    *out = one;
    return S_OK;
  }
  *out = new CompositeMoniker(left, right);
  return S_OK;
}

HRESULT mk_parse_display_name(IBindCtx*, const char16_t* name, std::uint32_t* eaten, IMoniker** out) {
  if (eaten) *eaten = 0;
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!name) return MK_E_SYNTAX;
  const std::u16string text(name);
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bang = text.find(u'!', start);
    parts.push_back(text.substr(start, bang == std::u16string::npos ? std::u16string::npos : bang - start));
    if (parts.back().empty()) return MK_E_SYNTAX;
    if (bang == std::u16string::npos) break;
    start = bang + 1;
  }
  IMoniker* whole = nullptr;
  HRESULT hr = create_file_moniker(parts[0].c_str(), &whole);
  for (std::size_t i = 1; SUCCEEDED(hr) && i < parts.size(); ++i) {
    IMoniker* item = nullptr;
    hr = create_item_moniker(u"!", parts[i].c_str(), &item);
    IMoniker* joined = nullptr;
    if (SUCCEEDED(hr)) hr = create_generic_composite(whole, item, &joined);
    if (item) item->Release();
    whole->Release();
    whole = joined;
  }
  if (FAILED(hr)) {
    if (whole) whole->Release();
    return hr;
  }
  *out = whole;
  if (eaten) *eaten = static_cast<std::uint32_t>(text.size());
  return S_OK;
}

}  // namespace kvp::ole
