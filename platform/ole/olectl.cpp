// The property frame's stand-in, the formats a class registers, and class
// ids at the start of streams.
#include "platform/ole/olectl.h"

#include <mutex>

#include "platform/clipboard/clipboard.h"
#include "platform/com/classobj.h"
#include "platform/kernel/errors.h"
#include "platform/registry/registry.h"

namespace kvp::ole {
namespace {

// Guards g_frames.
std::mutex g_frameLock;
std::vector<PropertyFrameRequest> g_frames;

// A fixed list of formats.
class FormatList final : public IEnumFORMATETC {
 public:
  explicit FormatList(std::vector<FORMATETC> formats) : formats_(std::move(formats)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IEnumFORMATETC, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  // Copies what is left, up to count. With three formats and the position at 2, asking for two
  // writes one, sets fetched to 1 and returns S_FALSE.
  HRESULT Next(std::uint32_t count, FORMATETC* out, std::uint32_t* fetched) override {
    std::uint32_t n = 0;
    for (; n < count && next_ < formats_.size(); ++n) out[n] = formats_[next_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(std::uint32_t count) override {
    next_ += count;
    if (next_ <= formats_.size()) return S_OK;
    // The position is clamped to the end. Skipping 5 of 3 formats leaves it at 3, and a following
    // Next yields nothing.
    next_ = formats_.size();
    return S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    auto* copy = new FormatList(formats_);
    // The copy starts at the current position and moves independently from then on.
    copy->next_ = next_;
    *out = copy;
    return S_OK;
  }

 private:
  // Private, so that the object is destroyed only through Release.
  ~FormatList() = default;
  RefCount refs_;
  std::vector<FORMATETC> formats_;
  std::size_t next_ = 0;
};

// "format,aspect,media,direction" into the record; false when malformed.
bool parse_format(const std::u16string& text, FORMATETC* out, std::uint32_t* direction) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : text) {
    if (c == u',') parts.emplace_back();
    else parts.back() += c;
  }
  for (std::u16string& p : parts) {
    const std::size_t a = p.find_first_not_of(u' ');
    // Trims spaces at both ends; a part made of spaces only becomes empty, since find_last_not_of
    // would have nothing to find.
    p = a == std::u16string::npos ? std::u16string() : p.substr(a, p.find_last_not_of(u' ') - a + 1);
  }
  if (parts.size() != 4 || parts[0].empty()) return false;
  auto number = [](const std::u16string& t, std::uint32_t* v) {
    // Nine digits are at most 999999999, so n cannot overflow 32 bits.
    if (t.empty() || t.size() > 9) return false;
    std::uint32_t n = 0;
    for (char16_t c : t) {
      if (c < u'0' || c > u'9') return false;
      n = n * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    *v = n;
    return true;
  };
  std::uint32_t format = 0, aspect = 0, media = 0;
  if (!number(parts[0], &format)) format = clip::register_clipboard_format(parts[0].c_str());
  if (format == 0 || !number(parts[1], &aspect) || !number(parts[2], &media) || !number(parts[3], direction))
    return false;
  *out = FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, aspect, -1, media};
  return true;
}

}  // namespace

// Shows nothing: the request is appended to g_frames, where property_frame_log can read it, and
// E_NOTIMPL is returned even when it was recorded. Requests refused with E_POINTER are not
// recorded.
HRESULT ole_create_property_frame(HWND owner, std::int32_t x, std::int32_t y, const char16_t* caption,
                                  std::uint32_t objectCount, IUnknown** objects, std::uint32_t pageCount,
                                  const GUID* pages, LCID locale) {
  if (objectCount && !objects) return E_POINTER;
  if (pageCount && !pages) return E_POINTER;
  PropertyFrameRequest r{owner, x, y, caption ? caption : u"", objectCount, {}, locale};
  r.pages.assign(pages, pages + pageCount);
  std::lock_guard<std::mutex> hold(g_frameLock);
  g_frames.push_back(std::move(r));
  return E_NOTIMPL;
}

// Returns a copy made under the lock, so later requests do not change what the caller holds.
std::vector<PropertyFrameRequest> property_frame_log() {
  std::lock_guard<std::mutex> hold(g_frameLock);
  return g_frames;
}

void clear_property_frame_log() {
  std::lock_guard<std::mutex> hold(g_frameLock);
  g_frames.clear();
}

HRESULT ole_reg_enum_format_etc(const CLSID& clsid, std::uint32_t direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const std::u16string path = u"CLSID\\" + guid_to_string(clsid) + u"\\DataFormats\\GetSet";
  HKEY key{};
  // A class without this key is an error, while a key without a usable value gives an empty
  // enumerator and S_OK.
  if (reg::open_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return REGDB_E_CLASSNOTREG;
  std::vector<FORMATETC> formats;
  for (std::uint32_t i = 0;; ++i) {
    char16_t name[64];
    char16_t data[256];
    // size is given as one character less than data holds, 510 of 512 bytes, which keeps room for
    // the zero written below.
    std::uint32_t nameChars = 64, type = 0, size = sizeof data - sizeof(char16_t);
    const LSTATUS status = reg::enum_value(key, i, name, &nameChars, &type, data, &size);
    // A value that does not fit the buffers is skipped; the loop goes on with the next index.
    if (static_cast<std::uint32_t>(status) == ERROR_MORE_DATA) continue;
    // Any other status ends the loop, including the one that reports no more values.
    if (status != 0) break;
    if (type != REG_SZ) continue;
    // Registry strings may be stored without a terminator. The index is at most 510 / 2 = 255, the
    // last element.
    data[size / sizeof(char16_t)] = 0;
    FORMATETC f{};
    std::uint32_t dir = 0;
    // direction is a mask: an entry with 3 is listed for a request of 1 and of 2. Malformed
    // entries are dropped without an error.
    if (parse_format(data, &f, &dir) && (dir & direction)) formats.push_back(f);
  }
  reg::close_key(key);
  *out = new FormatList(std::move(formats));
  return S_OK;
}

HRESULT read_class_stm(IStream* stream, CLSID* out) {
  if (!stream || !out) return E_INVALIDARG;
  std::uint32_t read = 0;
  const HRESULT hr = stream->Read(out, sizeof(CLSID), &read);
  if (FAILED(hr)) return hr;
  // A stream that ends early can succeed with fewer bytes. That is reported as a fault, and out
  // may then be partly filled.
  return read == sizeof(CLSID) ? S_OK : STG_E_READFAULT;
}

HRESULT write_class_stm(IStream* stream, const CLSID& clsid) {
  if (!stream) return E_INVALIDARG;
  // Writes the CLSID as it lies in memory, the same 16 bytes that read_class_stm reads back.
  return stream->Write(&clsid, sizeof(CLSID), nullptr);
}

}  // namespace kvp::ole
