// OLE 1 object streams turned into the storages of embedded objects.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/ole/oleobject.h"

namespace kvp::ole {
namespace {

constexpr std::uint32_t kEmbedded = 2;
// A class, topic or item name longer than this is no OLE 1 name.
constexpr std::uint32_t kMaxName = 4096;
// Native data is read in steps, so that a count read from the stream never
// decides an allocation by itself.
constexpr std::uint32_t kStep = 64 * 1024;

class Reader {
 public:
  explicit Reader(OLESTREAM* s) : s_(s) {}
  bool bytes(void* out, std::uint32_t n) {
    if (n == 0) return true;
    return s_->lpstbl->Get(s_, out, n) == n;
  }
  bool word(std::uint32_t* out) {
    std::uint8_t b[4];
    if (!bytes(b, 4)) return false;
    *out = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
  }
  // A length-prefixed 8-bit name (its count includes the terminating zero).
  HRESULT name(std::string* out) {
    std::uint32_t n = 0;
    if (!word(&n)) return CONVERT10_E_OLESTREAM_GET;
    if (n > kMaxName) return CONVERT10_E_OLESTREAM_FMT;
    std::string text(n, '\0');
    if (!bytes(text.data(), n)) return CONVERT10_E_OLESTREAM_GET;
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    *out = text;
    return S_OK;
  }

 private:
  OLESTREAM* s_;
};

HRESULT write_stream(IStorage* storage, const char16_t* name, const std::vector<std::uint8_t>& bytes) {
  IStream* stream = nullptr;
  HRESULT hr = storage->CreateStream(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream);
  if (FAILED(hr)) return hr;
  std::uint32_t written = 0;
  hr = bytes.empty() ? S_OK : stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
  stream->Release();
  if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_MEDIUMFULL;
  return hr;
}

void put_word(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

HRESULT ole_convert_olestream_to_istorage(OLESTREAM* stream, IStorage* storage, const void*) {
  if (!stream || !stream->lpstbl || !stream->lpstbl->Get || !storage) return E_INVALIDARG;
  Reader in(stream);
  std::uint32_t version = 0, format = 0;
  if (!in.word(&version) || !in.word(&format)) return CONVERT10_E_OLESTREAM_GET;
  if (format != kEmbedded) return CONVERT10_E_OLESTREAM_FMT;
  std::string className, topic, item;
  for (std::string* n : {&className, &topic, &item}) {
    const HRESULT hr = in.name(n);
    if (FAILED(hr)) return hr;
  }
  if (className.empty()) return CONVERT10_E_OLESTREAM_FMT;
  std::uint32_t size = 0;
  if (!in.word(&size)) return CONVERT10_E_OLESTREAM_GET;
  std::vector<std::uint8_t> native;
  put_word(&native, size);
  for (std::uint32_t left = size; left > 0;) {
    const std::uint32_t n = left < kStep ? left : kStep;
    const std::size_t at = native.size();
    native.resize(at + n);
    if (!in.bytes(native.data() + at, n)) return CONVERT10_E_OLESTREAM_GET;
    left -= n;
  }
  // OLE 1 class names are 8-bit; each byte stands for its own character.
  const std::u16string progId(className.begin(), className.end());
  CLSID clsid{};
  if (FAILED(com::clsid_from_prog_id(progId.c_str(), &clsid))) return REGDB_E_CLASSNOTREG;
  HRESULT hr = write_class_stg(storage, clsid);
  if (FAILED(hr)) return hr;
  // "\1Ole": the version word of an embedded object, no flags, no link.
  std::vector<std::uint8_t> header;
  put_word(&header, 0x02000001u);
  for (int i = 0; i < 4; ++i) put_word(&header, 0);
  hr = write_stream(storage, u"\x0001Ole", header);
  if (SUCCEEDED(hr)) hr = write_stream(storage, u"\x0001Ole10Native", native);
  return hr;
}

}  // namespace kvp::ole
