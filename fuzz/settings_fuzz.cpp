// Text settings files: the bytes as a settings file on the scratch drive,
// loaded by the file store and walked whole. A store that loads is saved and
// loaded again: the second tree must be the first one, key for key and value
// for value (what the writer writes, the reader takes back unchanged).
#include <cstdint>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

// A borrowed-or-owned string object, released at scope end.
struct Text {
  ISH_String* p = nullptr;
  Text() = default;
  explicit Text(const char16_t* text) { CreateString(text, &p); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() {
    if (p) p->Release();
  }
  std::u16string str() const {
    const char16_t* t = nullptr;
    if (!p || p->GetText(&t) < 0 || !t) return {};
    return t;
  }
};

// One line per key and value, nested keys indented; bounded so that a deep
// or wide file stays quick.
void dump(ISH_Registry* key, std::u16string& out, int depth, std::uint32_t* budget) {
  if (depth > 32) return;
  std::vector<std::uint8_t> data(1u << 17);
  for (std::uint32_t i = 0; *budget > 0; ++i, --*budget) {
    Text name;
    std::uint32_t type = 0;
    std::uint32_t length = static_cast<std::uint32_t>(data.size());
    kvp::HRESULT hr = key->EnumValue(i, &name.p, &type, data.data(), &length);
    if (hr == SHREG_E_MOREDATA && name.p) {
      name.p->Release();
      name.p = nullptr;
      data.resize(length);
      length = static_cast<std::uint32_t>(data.size());
      hr = key->EnumValue(i, &name.p, &type, data.data(), &length);
    }
    if (hr < 0) break;
    if (length > data.size()) kvfuzz::broken("a value reported more bytes than its buffer holds");
    out.append(static_cast<std::size_t>(depth), u' ');
    out += name.str();
    out += u'=';
    out += static_cast<char16_t>(u'0' + (type & 0xF));
    out += u':';
    for (std::uint32_t b = 0; b < length; ++b) out += static_cast<char16_t>(data[b]);
    out += u'\n';
  }
  for (std::uint32_t i = 0; *budget > 0; ++i, --*budget) {
    Text name;
    if (key->EnumKey(i, &name.p) < 0) break;
    ISH_Registry* sub = nullptr;
    if (key->OpenKey(name.p, kvp::KEY_READ, &sub) < 0 || !sub) kvfuzz::broken("a listed key does not open");
    out.append(static_cast<std::size_t>(depth), u' ');
    out += u"[" + name.str() + u"]\n";
    dump(sub, out, depth + 1, budget);
    sub->Release();
  }
}

std::u16string tree_of(ISH_Registry* root) {
  std::u16string out;
  std::uint32_t budget = 4096;
  dump(root, out, 0, &budget);
  return budget == 0 ? std::u16string() : out;  // cut short: not comparable
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  const std::u16string path = kvfuzz::put_file("in.kvs", data, size);
  std::u16string first;
  {
    ISH_Registry* store = nullptr;
    if (KV_CreateFileRegistry(path.c_str(), kvp::KEY_ALL_ACCESS, &store) < 0 || !store) return 0;
    // A change of its own, so that the store is written back.
    Text mark(u"fuzz mark");
    if (store->SetLongValue(mark.p, 1) < 0) kvfuzz::broken("a writable store refused a new value");
    first = tree_of(store);
    ISH_RegistryFile* file = nullptr;
    if (store->QueryInterface(IID_ISH_RegistryFile, reinterpret_cast<void**>(&file)) < 0 || !file)
      kvfuzz::broken("a file store has no file interface");
    const kvp::HRESULT saved = file->Save();
    file->Release();
    store->Release();
    if (saved < 0) return 0;  // the scratch drive refused the write
  }
  ISH_Registry* again = nullptr;
  if (KV_CreateFileRegistry(path.c_str(), kvp::KEY_READ, &again) < 0 || !again)
    kvfuzz::broken("a saved settings file does not load");
  const std::u16string second = tree_of(again);
  again->Release();
  if (!first.empty() && first != second) kvfuzz::broken("a saved settings file reads back different");
  return 0;
}
