// The doubly linked list of values.
#include "base/values/value_support.h"

namespace kvshared::values {
namespace {

struct Node {
  Node* next;
  Node* prev;
  IUnknown* value;  // one reference held
};

class ListObject final : public ISH_List {
 public:
  ListObject() noexcept = default;
  ~ListObject() { RemoveAll(); }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(
        iid, out, refs_,
        {{&kvp::IID_IUnknown, static_cast<ISH_List*>(this)}, {&IID_ISH_List, static_cast<ISH_List*>(this)}},
        E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT AddHead(IUnknown* value) override {
    if (!value) return E_INVALIDARG;
    return link_before(first_, value);
  }
  HRESULT AddTail(IUnknown* value) override {
    if (!value) return E_INVALIDARG;
    return link_before(nullptr, value);
  }
  HRESULT RemoveHead(IUnknown** out) override { return take_end(first_, out); }
  HRESULT RemoveTail(IUnknown** out) override { return take_end(last_, out); }
  HRESULT InsertAfter(IUnknown* reference, IUnknown* value) override {
    if (!reference || !value) return E_INVALIDARG;
    Node* at = find(reference);
    if (!at) return E_FAIL;
    return link_before(at->next, value);
  }
  HRESULT InsertBefore(IUnknown* reference, IUnknown* value) override {
    if (!reference || !value) return E_INVALIDARG;
    Node* at = find(reference);
    if (!at) return E_FAIL;
    return link_before(at, value);
  }
  HRESULT TakeNext(IUnknown* reference, IUnknown** out) override {
    if (!reference || !out) return E_INVALIDARG;
    Node* at = find(reference);
    return take_neighbour(at ? at->next : nullptr, out);
  }
  HRESULT TakePrevious(IUnknown* reference, IUnknown** out) override {
    if (!reference || !out) return E_INVALIDARG;
    Node* at = find(reference);
    return take_neighbour(at ? at->prev : nullptr, out);
  }
  HRESULT Remove(IUnknown* value) override {
    if (!value) return E_INVALIDARG;
    Node* n = find(value);
    if (!n) return E_FAIL;  // an empty list holds nothing to remove either
    drop(n);
    return S_OK;
  }
  HRESULT Contains(IUnknown* value) override {
    if (!value) return E_INVALIDARG;
    return find(value) ? S_OK : E_FAIL;
  }
  HRESULT GetEnumerator(ISH_EnumUnknown** out) override {
    if (!out) return E_INVALIDARG;
    IUnknown** values = nullptr;
    if (count_) {
      values = heap_array<IUnknown*>(static_cast<std::uint32_t>(count_));
      if (!values) {
        *out = nullptr;
        return E_OUTOFMEMORY;
      }
      std::uint32_t i = 0;
      for (Node* n = first_; n; n = n->next) values[i++] = n->value;
    }
    HRESULT hr = make_enumerator(values, static_cast<std::uint32_t>(count_), 0, out);
    if (values) KvHeap_free(values);
    return hr;
  }
  HRESULT GetCount(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = count_;
    return S_OK;
  }
  HRESULT IsEmpty(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = count_ == 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT RemoveAll() override {
    while (first_) drop(first_);
    return S_OK;
  }
  HRESULT Copy(ISH_List** out) override {
    if (!out) return E_INVALIDARG;
    ListObject* copy = heap_new<ListObject>();
    if (!copy) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    for (Node* n = first_; n; n = n->next) {
      HRESULT hr = copy->AddTail(n->value);
      if (hr < 0) {
        copy->Release();
        *out = nullptr;
        return hr;
      }
    }
    *out = copy;
    return S_OK;
  }

 private:
  Node* find(IUnknown* value) const noexcept {
    for (Node* n = first_; n; n = n->next) {
      if (n->value == value) return n;
    }
    return nullptr;
  }

  // Links a new node before at (at the end when at is null).
  HRESULT link_before(Node* at, IUnknown* value) noexcept {
    Node* n = heap_new<Node>();
    if (!n) return E_OUTOFMEMORY;
    value->AddRef();
    n->value = value;
    n->next = at;
    n->prev = at ? at->prev : last_;
    (n->prev ? n->prev->next : first_) = n;
    (at ? at->prev : last_) = n;
    ++count_;
    return S_OK;
  }

  void unlink(Node* n) noexcept {
    (n->prev ? n->prev->next : first_) = n->next;
    (n->next ? n->next->prev : last_) = n->prev;
    --count_;
  }

  // Unlinks the node, releases its value and frees it.
  void drop(Node* n) noexcept {
    unlink(n);
    IUnknown* v = n->value;
    heap_delete(n);
    v->Release();
  }

  HRESULT take_end(Node* n, IUnknown** out) noexcept {
    if (!out) return E_INVALIDARG;
    if (!n) {
      *out = nullptr;
      return E_FAIL;
    }
    unlink(n);
    *out = n->value;
    heap_delete(n);
    return S_OK;
  }

  // Hands out the node's value and removes that very node.
  HRESULT take_neighbour(Node* n, IUnknown** out) noexcept {
    if (!n) {
      *out = nullptr;
      return E_FAIL;
    }
    unlink(n);
    *out = n->value;  // the list's reference passes to the caller
    heap_delete(n);
    return S_OK;
  }

  Node* first_ = nullptr;
  Node* last_ = nullptr;
  kvp::RefCount refs_;
  std::int32_t count_ = 0;
};

}  // namespace
}  // namespace kvshared::values

using kvshared::values::ListObject;

extern "C" {

KVSHARED_API kvp::HRESULT CreateList(ISH_List** out) {
  if (!out) return kvp::E_INVALIDARG;
  ListObject* list = kvshared::values::heap_new<ListObject>();
  *out = list;
  return list ? kvp::S_OK : kvp::E_OUTOFMEMORY;
}

KVSHARED_API kvp::HRESULT CreateListFromArray(kvp::IUnknown** array, std::uint32_t count, ISH_List** out) {
  if (!out || (count && !array)) return kvp::E_INVALIDARG;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!array[i]) return kvp::E_INVALIDARG;
  }
  ISH_List* list = nullptr;
  kvp::HRESULT hr = CreateList(&list);
  for (std::uint32_t i = 0; hr >= 0 && i < count; ++i) hr = list->AddTail(array[i]);
  if (hr < 0) {
    if (list) list->Release();
    *out = nullptr;
    return hr;
  }
  *out = list;
  return kvp::S_OK;
}

}  // extern "C"
