#pragma once
// Class registry services for hosts that list and use the COM classes
// registered on the machine: GUIDs in their registry text form, a utilities
// object that reads class entries through a settings store the host provides
// over its class registry, and an image service that turns a class's
// "DefaultIcon" entry into an index of the host's image list, with a cache.
// The host supplies the class registry and the image lists; this code only
// reads them.
#include <cstdint>

#include "base/export.h"
#include "base/settings/settings.h"
#include "base/values/values.h"
#include "platform/com/com.h"

// Interfaces the host answers through its QueryInterface.
// A settings store (ISH_Registry) over the class registry.
inline constexpr kvp::IID IID_KV_HostClassRegistry = {
    0x00E541AA, 0xAF00, 0x11D1, {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};
inline constexpr kvp::IID IID_ISH_RegistryImageService = {
    0x00E541AF, 0xAF00, 0x11D1, {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};
inline constexpr kvp::IID IID_ISH_HostImageList = {
    0xC025C04A, 0x9402, 0x11D1, {0x98, 0x47, 0x00, 0x60, 0xB0, 0x1A, 0xC6, 0x97}};
inline constexpr kvp::IID IID_ISH_HostSystemImages = {
    0x64077670, 0xA7C2, 0x11D1, {0xBB, 0x2A, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};

// Interfaces of this code.
inline constexpr kvp::IID IID_ISH_RegistryUtilities = {
    0x00E541AD, 0xAF00, 0x11D1, {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};
inline constexpr kvp::IID IID_ISH_RegistryClass = {
    0x00E541AE, 0xAF00, 0x11D1, {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};

// An icon handed to the host's image list: one image of an icon file, as the
// file holds it (a bitmap or a PNG stream). It belongs to the caller of the
// image list, which copies what it keeps.
struct KV_IconImage {
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t bitCount;
  std::uint32_t size;         // bytes of data
  const std::uint8_t* data;   // the image as stored in the file
};

// The host's image list. Slots 3 to 10 are the list's own and not used here.
class ISH_HostImageList : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Reserved3() = 0;
  virtual kvp::HRESULT Reserved4() = 0;
  virtual kvp::HRESULT Reserved5() = 0;
  virtual kvp::HRESULT Reserved6() = 0;
  virtual kvp::HRESULT Reserved7() = 0;
  virtual kvp::HRESULT Reserved8() = 0;
  virtual kvp::HRESULT Reserved9() = 0;
  virtual kvp::HRESULT Reserved10() = 0;
  // Adds a large and a small icon (small may be null) as one image.
  virtual kvp::HRESULT AddIcons(const KV_IconImage* large, const KV_IconImage* small, std::int32_t* imageIndex) = 0;

 protected:
  ~ISH_HostImageList() = default;
};

// The host's images of the system set.
class ISH_HostSystemImages : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT GetImageIndex(std::int32_t iconIndex, std::int32_t* imageIndex) = 0;

 protected:
  ~ISH_HostSystemImages() = default;
};

// One listed class.
class ISH_RegistryClass : public kvp::IUnknown {
 public:
  // Copies the three (a reference added to the description); S_OK.
  virtual kvp::HRESULT GetInfo(kvp::GUID* id, ISH_String** description, std::int32_t* imageIndex) = 0;

 protected:
  ~ISH_RegistryClass() = default;
};

class ISH_RegistryImageService : public kvp::IUnknown {
 public:
  // The host's image index of an icon of a file ("system" for the host's
  // system set), asked of the host once per file and index.
  virtual kvp::HRESULT GetImageIndex(ISH_String* file, std::int32_t iconIndex, std::int32_t* imageIndex) = 0;

 protected:
  ~ISH_RegistryImageService() = default;
};

class ISH_RegistryUtilities : public kvp::IUnknown {
 public:
  // The subkey of a key of the class registry, both opened for reading; the
  // first failure (of the host or of an opening) otherwise.
  virtual kvp::HRESULT OpenClassSubkey(ISH_String* key, ISH_String* subkey, ISH_Registry** out) = 0;
  virtual kvp::HRESULT GetClassString(ISH_String* key, ISH_String* subkey, ISH_String* valueName,
                                      ISH_String** out) = 0;
  // The subkey's "CLSID" value as a GUID.
  virtual kvp::HRESULT GetClassId(ISH_String* key, ISH_String* subkey, kvp::GUID* out) = 0;
  // The key "CLSID\{...}" of a class.
  virtual kvp::HRESULT OpenClassKey(const kvp::GUID& id, ISH_Registry** out) = 0;
  // 1 when the class key holds a text value of that name; the opening's result.
  virtual kvp::HRESULT IsClassMarked(const kvp::GUID& id, ISH_String* valueName, std::int32_t* flag) = 0;
  // The classes marked with the value, as ISH_RegistryClass records.
  virtual kvp::HRESULT ListClasses(ISH_String* valueName, ISH_EnumUnknown** out) = 0;
  // The function named by the class's value, in its in-process server, which
  // must already be loaded (modules are never loaded here).
  virtual kvp::HRESULT GetClassProc(const kvp::GUID& id, ISH_String* valueName, void** function) = 0;
  virtual kvp::HRESULT Reserved(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d,
                                std::intptr_t e) = 0;

 protected:
  ~ISH_RegistryUtilities() = default;
};

extern "C" {

// Leading spaces are skipped; then "{", "-" at 9, 14, 19, 24 and "}" at 37 are
// required (E_FAIL otherwise), and each group of digits is read as far as it
// holds hexadecimal digits.
KVSHARED_API kvp::HRESULT KV_GUIDFromString(ISH_String* text, kvp::GUID* out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; CreateString's result.
KVSHARED_API kvp::HRESULT KV_StringFromGUID(const kvp::GUID& id, ISH_String** out);
KVSHARED_API kvp::HRESULT KV_CreateRegistryUtilities(kvp::IUnknown* host, ISH_RegistryUtilities** out);
KVSHARED_API kvp::HRESULT KV_CreateRegistryImageService(kvp::IUnknown* host, ISH_RegistryImageService** out);

}  // extern "C"

namespace kvshared::classreg {

// The icon extraction of the image service: the large (32 x 32, else the
// largest) and the small (16 x 16, else the smallest) image of icon `index`
// of an icon file. An icon file holds one icon, index 0. False when the file
// cannot be read or is not a well-formed icon file.
struct IconPair {
  KV_IconImage large{};
  KV_IconImage small{};
  bool hasSmall = false;
  std::uint8_t* bytes = nullptr;  // the file's bytes the images point into (heap)
};
bool extract_icons(const char16_t* file, std::int32_t index, IconPair* out);
void free_icons(IconPair* icons);

}  // namespace kvshared::classreg
