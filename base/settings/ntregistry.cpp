// The registry store: every operation goes straight to the platform registry.
#include <cstring>

#include "base/settings/settings_support.h"

namespace kvshared::settings {
namespace {

using kvp::HKEY;
using kvp::LSTATUS;
namespace reg = kvp::reg;

constexpr std::uint32_t kNameUnits = 2048;  // first try for key and value names
constexpr std::uint32_t kTextBytes = 4096;  // first try for texts
constexpr std::uint32_t kLongBytes = 80;    // the text of an integer

HRESULT map_status(LSTATUS status) noexcept {
  switch (status) {
    case kvp::ERROR_SUCCESS:
      return S_OK;
    case kvp::ERROR_FILE_NOT_FOUND:
    case kvp::ERROR_PATH_NOT_FOUND:
      return SHREG_E_NOTFOUND;
    case kvp::ERROR_ACCESS_DENIED:
      return E_ACCESSDENIED;
    case kvp::ERROR_INSUFFICIENT_BUFFER:
    case kvp::ERROR_MORE_DATA:
      return SHREG_E_MOREDATA;
    case kvp::ERROR_NO_MORE_ITEMS:
      return SHREG_E_NOMOREITEMS;
    default:
      return static_cast<HRESULT>(static_cast<std::uint32_t>(status) | 0x80000000u);
  }
}

// A heap block that frees itself.
struct HeapBlock {
  void* p = nullptr;
  explicit HeapBlock(std::uint64_t bytes) noexcept
      : p(bytes && bytes <= 0xFFFFFFF0u ? KvHeap_malloc(static_cast<std::uint32_t>(bytes)) : nullptr) {}
  ~HeapBlock() {
    if (p) KvHeap_free(p);
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
};

// The name of the index-th subkey: first into a buffer of kNameUnits, then
// into one of the size the platform reports.
LSTATUS enum_key_name(HKEY key, std::uint32_t index, ISH_String** out, HRESULT* made) noexcept {
  char16_t name[kNameUnits];
  std::uint32_t chars = kNameUnits;
  LSTATUS st = reg::enum_key(key, index, name, &chars);
  if (st == kvp::ERROR_SUCCESS) {
    *made = new_string(std::u16string_view(name, chars), out);
    return st;
  }
  if (st != kvp::ERROR_MORE_DATA) return st;
  const std::uint64_t units = static_cast<std::uint64_t>(chars) + 1;
  HeapBlock big(units * sizeof(char16_t));
  if (!big.p) {
    *made = E_OUTOFMEMORY;
    return kvp::ERROR_SUCCESS;
  }
  chars = static_cast<std::uint32_t>(units);
  st = reg::enum_key(key, index, static_cast<char16_t*>(big.p), &chars);
  if (st == kvp::ERROR_SUCCESS) *made = new_string(std::u16string_view(static_cast<char16_t*>(big.p), chars), out);
  return st;
}

// Deletes a key and everything below it.
LSTATUS delete_tree(HKEY parent, const char16_t* name) noexcept {
  LSTATUS st = reg::delete_key(parent, name);
  if (st != kvp::ERROR_ACCESS_DENIED) return st;
  HKEY key{};
  if (reg::open_key(parent, name, 0, kvp::KEY_ALL_ACCESS, &key) == kvp::ERROR_SUCCESS) {
    for (;;) {
      ISH_String* child = nullptr;
      HRESULT made = S_OK;
      if (enum_key_name(key, 0, &child, &made) != kvp::ERROR_SUCCESS || made < 0) break;
      // A subkey that will not go would come back at index 0 for ever.
      const LSTATUS gone = delete_tree(key, text_of(child));
      child->Release();
      if (gone != kvp::ERROR_SUCCESS) break;
    }
    reg::close_key(key);
  }
  return reg::delete_key(parent, name);
}

class NTRegistry final : public ISH_Registry {
 public:
  NTRegistry(HKEY key, bool owns) noexcept : key_(key), owns_(owns ? 1 : 0) {}
  ~NTRegistry() {
    if (owns_) reg::close_key(key_);
  }

  // Wraps a handle; closes it when the store cannot be made.
  static HRESULT wrap(HKEY key, bool owns, ISH_Registry** out) noexcept {
    NTRegistry* s = heap_new<NTRegistry>(key, owns);
    if (!s) {
      if (owns) reg::close_key(key);
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    *out = s;
    return S_OK;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_Registry*>(this)},
                            {&IID_ISH_Registry, static_cast<ISH_Registry*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT CreateKey(ISH_String* name, REGSAM access, ISH_Registry** out) override {
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    HKEY k{};
    LSTATUS st = reg::create_key(key_, n, kvp::REG_OPTION_NON_VOLATILE, access, &k);
    if (st != kvp::ERROR_SUCCESS) return map_status(st);
    return wrap(k, true, out);
  }

  HRESULT OpenKey(ISH_String* name, REGSAM access, ISH_Registry** out) override {
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    HKEY k{};
    LSTATUS st = reg::open_key(key_, n, 0, access, &k);
    if (st != kvp::ERROR_SUCCESS) return map_status(st);
    return wrap(k, true, out);
  }

  HRESULT DeleteKey(ISH_String* name) override {
    const char16_t* n = text_of(name);
    if (!n) return E_POINTER;
    return map_status(delete_tree(key_, n));
  }

  HRESULT EnumKey(std::uint32_t index, ISH_String** out) override {
    if (!out) return E_POINTER;
    HRESULT made = S_OK;
    LSTATUS st = enum_key_name(key_, index, out, &made);
    return st != kvp::ERROR_SUCCESS ? map_status(st) : made;
  }

  HRESULT EnumStringValue(std::uint32_t index, ISH_String** name, ISH_String** text) override {
    if (!name || !text) return E_POINTER;
    char16_t nameBuf[kNameUnits];
    std::uint8_t dataBuf[kTextBytes];
    std::uint32_t chars = kNameUnits, type = 0, bytes = kTextBytes;
    LSTATUS st = reg::enum_value(key_, index, nameBuf, &chars, &type, dataBuf, &bytes);
    if (st == kvp::ERROR_MORE_DATA) {
      const std::uint32_t nameUnits = chars >= kNameUnits ? chars + 1 : kNameUnits;
      const std::uint32_t dataBytes = bytes > kTextBytes ? bytes : kTextBytes;
      HeapBlock bigName(static_cast<std::uint64_t>(nameUnits) * sizeof(char16_t));
      HeapBlock bigData(dataBytes);
      if (!bigName.p || !bigData.p) return E_OUTOFMEMORY;
      chars = nameUnits;
      bytes = dataBytes;
      st = reg::enum_value(key_, index, static_cast<char16_t*>(bigName.p), &chars, &type, bigData.p, &bytes);
      if (st != kvp::ERROR_SUCCESS) return map_status(st);
      return string_pair(static_cast<char16_t*>(bigName.p), chars, type, bigData.p, bytes, name, text);
    }
    if (st != kvp::ERROR_SUCCESS) return map_status(st);
    return string_pair(nameBuf, chars, type, dataBuf, bytes, name, text);
  }

  HRESULT EnumValue(std::uint32_t index, ISH_String** name, std::uint32_t* type, void* data,
                    std::uint32_t* length) override {
    if (!name) return E_POINTER;
    const std::uint32_t given = length ? *length : 0;
    char16_t nameBuf[kNameUnits];
    std::uint32_t chars = kNameUnits;
    LSTATUS st = reg::enum_value(key_, index, nameBuf, &chars, type, data, length);
    if (st == kvp::ERROR_SUCCESS) return new_string(std::u16string_view(nameBuf, chars), name);
    if (st != kvp::ERROR_MORE_DATA) return map_status(st);
    // Only a name that did not fit is retried; short data is the caller's.
    if (length && *length > given) return SHREG_E_MOREDATA;
    if (length) *length = given;
    const std::uint64_t units = static_cast<std::uint64_t>(chars) + 1;
    HeapBlock big(units * sizeof(char16_t));
    if (!big.p) return E_OUTOFMEMORY;
    chars = static_cast<std::uint32_t>(units);
    st = reg::enum_value(key_, index, static_cast<char16_t*>(big.p), &chars, type, data, length);
    if (st != kvp::ERROR_SUCCESS) return map_status(st);
    return new_string(std::u16string_view(static_cast<char16_t*>(big.p), chars), name);
  }

  HRESULT SetStringValue(ISH_String* name, ISH_String* text) override {
    const char16_t* n = text_of(name);
    const char16_t* t = text_of(text);
    if (!n || !t) return E_POINTER;
    return set_text(n, t);
  }

  HRESULT SetLongValue(ISH_String* name, std::int32_t value) override {
    const char16_t* n = text_of(name);
    if (!n) return E_POINTER;
    return set_text(n, long_text(value).c_str());
  }

  HRESULT SetValue(ISH_String* name, std::uint32_t type, const void* data, std::uint32_t length) override {
    const char16_t* n = text_of(name);
    if (!n) return E_POINTER;
    return map_status(reg::set_value(key_, n, type, data, length));
  }

  HRESULT GetStringValue(ISH_String* name, ISH_String** out) override {
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    std::uint8_t buf[kTextBytes];
    std::uint32_t type = 0, bytes = kTextBytes;
    LSTATUS st = reg::query_value(key_, n, &type, buf, &bytes);
    if (st == kvp::ERROR_MORE_DATA) {
      HeapBlock big(bytes);
      if (!big.p) return E_OUTOFMEMORY;
      st = reg::query_value(key_, n, &type, big.p, &bytes);
      if (st != kvp::ERROR_SUCCESS) return map_status(st);
      if (type != kvp::REG_SZ && type != kvp::REG_EXPAND_SZ) return SHREG_E_WRONGTYPE;
      return new_string_from_data(big.p, bytes, out);
    }
    if (st != kvp::ERROR_SUCCESS) return map_status(st);
    if (type != kvp::REG_SZ && type != kvp::REG_EXPAND_SZ) return SHREG_E_WRONGTYPE;
    return new_string_from_data(buf, bytes, out);
  }

  HRESULT GetLongValue(ISH_String* name, std::int32_t* out) override {
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    char16_t text[kLongBytes / 2 + 1] = {};
    std::uint32_t type = 0, bytes = kLongBytes;
    LSTATUS st = reg::query_value(key_, n, &type, text, &bytes);
    if (st != kvp::ERROR_SUCCESS) return map_status(st);
    text[bytes / 2] = 0;  // the data need not end with a zero
    std::int32_t v = 0;
    if (!parse_long(text, &v)) return SHREG_E_NOTANUMBER;
    *out = v;
    return S_OK;
  }

  HRESULT GetValue(ISH_String* name, std::uint32_t* type, void* data, std::uint32_t* length) override {
    const char16_t* n = text_of(name);
    if (!n) return E_POINTER;
    return map_status(reg::query_value(key_, n, type, data, length));
  }

  HRESULT DeleteValue(ISH_String* name) override {
    const char16_t* n = text_of(name);
    if (!n) return E_POINTER;
    return map_status(reg::delete_value(key_, n));
  }

 private:
  HRESULT set_text(const char16_t* name, const char16_t* text) noexcept {
    const std::uint64_t units = values::text_length(text) + 1;
    if (units * 2 > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    return map_status(reg::set_value(key_, name, kvp::REG_SZ, text, static_cast<std::uint32_t>(units * 2)));
  }

  static HRESULT string_pair(const char16_t* nameText, std::uint32_t chars, std::uint32_t type, const void* data,
                             std::uint32_t bytes, ISH_String** name, ISH_String** text) noexcept {
    if (type != kvp::REG_SZ) return SHREG_E_WRONGTYPE;
    HRESULT hr = new_string(std::u16string_view(nameText, chars), name);
    if (hr < 0) return hr;
    hr = new_string_from_data(data, bytes, text);
    if (hr < 0) {
      (*name)->Release();
      *name = nullptr;
    }
    return hr;
  }

  kvp::RefCount refs_;
  HKEY key_;
  std::uint32_t owns_;
};

}  // namespace
}  // namespace kvshared::settings

using namespace kvshared::settings;

extern "C" KVSHARED_API kvp::HRESULT KV_CreateNTRegistry(kvp::HKEY root, ISH_String* name, kvp::REGSAM access,
                                                         ISH_Registry** out) {
  const char16_t* n = text_of(name);
  if (!n || !out) return kvp::E_POINTER;
  if (!*n) return NTRegistry::wrap(root, false, out);
  kvp::HKEY key{};
  kvp::LSTATUS st = (access & kvp::KEY_CREATE_SUB_KEY)
                        ? kvp::reg::create_key(root, n, kvp::REG_OPTION_NON_VOLATILE, access, &key)
                        : kvp::reg::open_key(root, n, 0, access, &key);
  if (st != kvp::ERROR_SUCCESS) return kvp::E_FAIL;
  return NTRegistry::wrap(key, true, out);
}
