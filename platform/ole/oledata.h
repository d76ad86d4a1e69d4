#pragma once
// Data transfer between OLE objects: formats, media, data objects, their
// enumerators, advise sinks, containers, and the OLE clipboard.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/ole/ole.h"
#include "platform/storage/storage.h"

namespace kvp {

// {0000010E-0000-0000-C000-000000000046}
inline constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumSTATDATA = {0x00000105, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumUnknown = {0x00000100, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IAdviseSink = {0x0000010F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IParseDisplayName = {0x0000011A, 0x0000, 0x0000,
                                              {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleContainer = {0x0000011B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleItemContainer = {0x0000011C, 0x0000, 0x0000,
                                              {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using CLIPFORMAT = std::uint16_t;

// Aspects.
constexpr std::uint32_t DVASPECT_CONTENT = 1;
constexpr std::uint32_t DVASPECT_THUMBNAIL = 2;
constexpr std::uint32_t DVASPECT_ICON = 4;
constexpr std::uint32_t DVASPECT_DOCPRINT = 8;

// Media.
constexpr std::uint32_t TYMED_NULL = 0;
constexpr std::uint32_t TYMED_HGLOBAL = 1;
constexpr std::uint32_t TYMED_FILE = 2;
constexpr std::uint32_t TYMED_ISTREAM = 4;
constexpr std::uint32_t TYMED_ISTORAGE = 8;
constexpr std::uint32_t TYMED_GDI = 16;
constexpr std::uint32_t TYMED_MFPICT = 32;
constexpr std::uint32_t TYMED_ENHMF = 64;

constexpr std::uint32_t CF_METAFILEPICT = 3;

// Directions of EnumFormatEtc.
constexpr std::uint32_t DATADIR_GET = 1;
constexpr std::uint32_t DATADIR_SET = 2;

// Advise flags.
constexpr std::uint32_t ADVF_NODATA = 1;
constexpr std::uint32_t ADVF_PRIMEFIRST = 2;
constexpr std::uint32_t ADVF_ONLYONCE = 4;

constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004u);
constexpr HRESULT CLIPBRD_E_CANT_OPEN = static_cast<HRESULT>(0x800401D0u);

// The target device of a format; only its size is read here.
struct DVTARGETDEVICE {
  std::uint32_t tdSize;
};

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  std::uint32_t dwAspect;
  std::int32_t lindex;
  std::uint32_t tymed;
};

// A medium: the handle or interface by tymed, and who releases it (null:
// release_stg_medium frees it).
struct STGMEDIUM {
  std::uint32_t tymed;
  union {
    void* hBitmap;
    void* hMetaFilePict;
    void* hEnhMetaFile;
    HGLOBAL hGlobal;
    char16_t* lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  IUnknown* pUnkForRelease;
};

class IAdviseSink : public IUnknown {
 public:
  virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual void OnViewChange(std::uint32_t aspect, std::int32_t index) = 0;
  virtual void OnRename(IUnknown* moniker) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;

 protected:
  ~IAdviseSink() = default;
};

class IEnumFORMATETC : public IUnknown {
 public:
  virtual HRESULT Next(std::uint32_t count, FORMATETC* out, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** out) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};

class IEnumUnknown : public IUnknown {
 public:
  virtual HRESULT Next(std::uint32_t count, IUnknown** out, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumUnknown** out) = 0;

 protected:
  ~IEnumUnknown() = default;
};

// Advise connections are only passed on here.
class IEnumSTATDATA : public IUnknown {
 protected:
  ~IEnumSTATDATA() = default;
};

class IDataObject : public IUnknown {
 public:
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, std::int32_t release) = 0;
  virtual HRESULT EnumFormatEtc(std::uint32_t direction, IEnumFORMATETC** out) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, std::uint32_t flags, IAdviseSink* sink, std::uint32_t* connection) = 0;
  virtual HRESULT DUnadvise(std::uint32_t connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** out) = 0;

 protected:
  ~IDataObject() = default;
};

class IParseDisplayName : public IUnknown {
 public:
  virtual HRESULT ParseDisplayName(IUnknown* bindContext, char16_t* name, std::uint32_t* eaten,
                                   IUnknown** moniker) = 0;

 protected:
  ~IParseDisplayName() = default;
};

class IOleContainer : public IParseDisplayName {
 public:
  virtual HRESULT EnumObjects(std::uint32_t flags, IEnumUnknown** out) = 0;
  virtual HRESULT LockContainer(std::int32_t lock) = 0;

 protected:
  ~IOleContainer() = default;
};

class IOleItemContainer : public IOleContainer {
 public:
  virtual HRESULT GetObject(char16_t* item, std::uint32_t speed, IUnknown* bindContext, REFIID iid, void** out) = 0;
  virtual HRESULT GetObjectStorage(char16_t* item, IUnknown* bindContext, REFIID iid, void** out) = 0;
  virtual HRESULT IsRunning(char16_t* item) = 0;

 protected:
  ~IOleItemContainer() = default;
};

namespace ole {

// Frees what a medium holds (or releases pUnkForRelease) and clears it.
KVP_API void release_stg_medium(STGMEDIUM* medium);

// The OLE clipboard of the process. Setting a data object empties the
// clipboard, keeps one reference to the object and offers its formats; null
// empties it. Getting answers the kept object with a reference added, or,
// when none is kept but the clipboard holds data, E_FAIL. Flushing renders
// the object's global-memory formats onto the clipboard and lets it go.
KVP_API HRESULT ole_set_clipboard(IDataObject* data);
KVP_API HRESULT ole_get_clipboard(IDataObject** out);
KVP_API HRESULT ole_flush_clipboard();
// S_OK when data is the kept object, else S_FALSE.
KVP_API HRESULT ole_is_current_clipboard(IDataObject* data);

}  // namespace ole
}  // namespace kvp
