// The registry image service and the icon extraction behind it.
#include <cstring>
#include <vector>

#include "base/classreg/classreg.h"
#include "base/values/value_support.h"
#include "platform/file/file.h"
#include "platform/shell/shell.h"

namespace kvshared::classreg {

namespace {

constexpr std::int64_t kMaxIconFile = 16 * 1024 * 1024;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The whole file in a heap block, or null.
std::uint8_t* read_whole(const char16_t* name, std::uint32_t* size) {
  const kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                                              kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return nullptr;
  const std::int64_t length = kvp::file::file_size(f);
  std::uint8_t* bytes = nullptr;
  if (length > 0 && length <= kMaxIconFile) {
    bytes = static_cast<std::uint8_t*>(KvHeap_malloc(static_cast<std::uint32_t>(length)));
    std::uint32_t done = 0;
    if (bytes && (!kvp::file::read_file(f, bytes, static_cast<std::uint32_t>(length), &done) ||
                  done != static_cast<std::uint32_t>(length))) {
      KvHeap_free(bytes);
      bytes = nullptr;
    }
    *size = static_cast<std::uint32_t>(length);
  }
  kvp::file::close_handle(f);
  return bytes;
}

}  // namespace

bool extract_icons(const char16_t* file, std::int32_t index, IconPair* out) {
  *out = {};
  if (!file || index < 0) return false;
  // An icon file holds one icon; a module of this system its icon groups,
  // read by the platform's icon extraction.
  std::vector<kvp::shell::IconImage> group;
  std::uint32_t size = 0;
  if (std::uint8_t* bytes = read_whole(file, &size)) {
    // The icon directory: reserved 0, type 1, the image count, then 16 bytes
    // per image (width, height, colours, reserved, planes, bits, size, offset).
    const std::uint32_t count = size >= 6 ? le16(bytes + 4) : 0;
    if (size >= 6 && le16(bytes) == 0 && le16(bytes + 2) == 1 && count != 0 && 6 + 16u * count <= size) {
      if (index != 0) {
        KvHeap_free(bytes);
        return false;
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes + 6 + 16 * i;
        const std::uint32_t length = le32(e + 8), offset = le32(e + 12);
        if (length == 0 || offset > size || length > size - offset) continue;  // an image outside the file
        group.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, le16(e + 6),
                         std::vector<std::uint8_t>(bytes + offset, bytes + offset + length)});
      }
    }
    KvHeap_free(bytes);
  }
  if (group.empty()) {
    std::vector<std::vector<kvp::shell::IconImage>> groups = kvp::shell::module_icon_groups(file);
    if (static_cast<std::size_t>(index) >= groups.size()) return false;
    group = std::move(groups[static_cast<std::size_t>(index)]);
  }
  // Large: 32 x 32 with the most colours, else the largest; small: 16 x 16
  // with the most colours, else the smallest.
  const int large = kvp::shell::pick_icon_image(group, true), small = kvp::shell::pick_icon_image(group, false);
  if (large < 0) return false;
  const kvp::shell::IconImage& a = group[static_cast<std::size_t>(large)];
  const kvp::shell::IconImage& b = group[static_cast<std::size_t>(small)];
  const std::size_t total = a.bytes.size() + b.bytes.size();
  if (total > 0xFFFFFFFFu) return false;
  out->bytes = static_cast<std::uint8_t*>(KvHeap_malloc(static_cast<std::uint32_t>(total)));
  if (!out->bytes) return false;
  std::memcpy(out->bytes, a.bytes.data(), a.bytes.size());
  std::memcpy(out->bytes + a.bytes.size(), b.bytes.data(), b.bytes.size());
  const auto image = [](const kvp::shell::IconImage& i, const std::uint8_t* data) {
    return KV_IconImage{static_cast<std::uint32_t>(i.width), static_cast<std::uint32_t>(i.height),
                        static_cast<std::uint16_t>(i.bitCount), static_cast<std::uint32_t>(i.bytes.size()), data};
  };
  out->large = image(a, out->bytes);
  out->small = image(b, out->bytes + a.bytes.size());
  out->hasSmall = true;
  return true;
}

void free_icons(IconPair* icons) {
  KvHeap_free(icons->bytes);
  *icons = {};
}

}  // namespace kvshared::classreg

namespace {

using kvp::E_FAIL;
using kvp::E_NOINTERFACE;
using kvp::E_OUTOFMEMORY;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::IUnknown;
using kvp::S_OK;
using kvshared::values::heap_delete;
using kvshared::values::heap_new;

constexpr std::uint32_t kBuckets = 17;

struct CacheEntry {
  CacheEntry* next;
  ISH_String* file;
  std::int32_t iconIndex;
  std::int32_t imageIndex;
};

bool is_system(const char16_t* text) {
  static constexpr char16_t kSystem[] = u"system";
  for (int i = 0; i < 6; ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kSystem[i]) return false;
  }
  return text[6] == 0;
}

class ImageService final : public ISH_RegistryImageService {
 public:
  ImageService(ISH_HostImageList* list, ISH_HostSystemImages* system) : list_(list), system_(system) {}
  ~ImageService() {
    if (buckets_) {
      for (std::uint32_t i = 0; i < bucketCount_; ++i) {
        for (CacheEntry* e = buckets_[i]; e;) {
          CacheEntry* next = e->next;
          e->file->Release();
          KvHeap_free(e);
          e = next;
        }
      }
      KvHeap_free(buckets_);
    }
    if (list_) list_->Release();
    if (system_) system_->Release();
  }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_RegistryImageService*>(this)},
                            {&IID_ISH_RegistryImageService, static_cast<ISH_RegistryImageService*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT GetImageIndex(ISH_String* file, std::int32_t iconIndex, std::int32_t* imageIndex) override {
    if (!file || !imageIndex) return E_POINTER;
    const char16_t* name = nullptr;
    if (file->GetText(&name) < 0) return E_FAIL;
    if (!name) name = u"";
    const std::uint32_t hash = hash_of(name, iconIndex);
    if (buckets_) {
      for (CacheEntry* e = buckets_[hash % bucketCount_]; e; e = e->next) {
        std::int32_t order = 1;
        if (e->iconIndex == iconIndex && e->file->Compare(file, &order) >= 0 && order == 0) {
          *imageIndex = e->imageIndex;
          return S_OK;
        }
      }
    }
    std::int32_t found = 0;
    HRESULT hr = E_FAIL;
    if (is_system(name)) {
      if (system_) hr = system_->GetImageIndex(iconIndex, &found);
    } else {
      kvshared::classreg::IconPair icons;
      if (list_ && kvshared::classreg::extract_icons(name, iconIndex, &icons)) {
        hr = list_->AddIcons(&icons.large, icons.hasSmall ? &icons.small : nullptr, &found);
        kvshared::classreg::free_icons(&icons);
      }
    }
    if (hr < 0) return E_FAIL;
    remember(hash, file, iconIndex, found);
    *imageIndex = found;
    return S_OK;
  }

 private:
  static std::uint32_t hash_of(const char16_t* name, std::int32_t iconIndex) {
    std::uint32_t h = static_cast<std::uint32_t>(iconIndex);
    for (const char16_t* p = name; *p; ++p) h = static_cast<std::uint32_t>(*p) ^ (h << 13 | h >> 19);
    return h;
  }

  void remember(std::uint32_t hash, ISH_String* file, std::int32_t iconIndex, std::int32_t imageIndex) {
    if (!buckets_) {
      buckets_ = static_cast<CacheEntry**>(KvHeap_calloc(kBuckets, sizeof(CacheEntry*)));
      if (!buckets_) return;
      bucketCount_ = kBuckets;
    }
    auto* entry = static_cast<CacheEntry*>(KvHeap_malloc(sizeof(CacheEntry)));
    if (!entry) return;
    file->AddRef();
    *entry = {nullptr, file, iconIndex, imageIndex};
    CacheEntry** link = &buckets_[hash % bucketCount_];
    while (*link) link = &(*link)->next;
    *link = entry;
  }

  kvp::RefCount refs_;
  CacheEntry** buckets_ = nullptr;
  std::uint32_t bucketCount_ = 0;
  ISH_HostImageList* list_;
  ISH_HostSystemImages* system_;
};

}  // namespace

extern "C" {

HRESULT KV_CreateRegistryImageService(IUnknown* host, ISH_RegistryImageService** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ISH_HostImageList* list = nullptr;
  ISH_HostSystemImages* system = nullptr;
  if (host) {
    if (host->QueryInterface(IID_ISH_HostImageList, reinterpret_cast<void**>(&list)) < 0) list = nullptr;
    if (host->QueryInterface(IID_ISH_HostSystemImages, reinterpret_cast<void**>(&system)) < 0) system = nullptr;
  }
  ImageService* s = heap_new<ImageService>(list, system);
  if (!s) {
    if (list) list->Release();
    if (system) system->Release();
    return E_OUTOFMEMORY;
  }
  *out = s;
  return S_OK;
}

}  // extern "C"
