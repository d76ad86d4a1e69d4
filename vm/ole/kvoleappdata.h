#pragma once
// The OLE data object of a thread: OLE start-up, the registered clipboard
// formats and the paste format table, the class-factory table, the message
// filter, the automation time-out, the count of active objects, and the
// clipboard holder through which a site offers a copy of its object.
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/ole/oledata.h"
#include "vm/ole/kvroiobj.h"

class KVROIAPPLICATION;
class KVOLEAPPLICATIONDATA;

// The data object on the clipboard: a kept copy of an object with its
// storage and object descriptor, answering for them.
class KVOLECLIPHOLDER final : public kvp::IDataObject {
 public:
  KVOLECLIPHOLDER();
  ~KVOLECLIPHOLDER();

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT GetData(kvp::FORMATETC* format, kvp::STGMEDIUM* medium) override;
  kvp::HRESULT GetDataHere(kvp::FORMATETC* format, kvp::STGMEDIUM* medium) override;
  kvp::HRESULT QueryGetData(kvp::FORMATETC* format) override;
  kvp::HRESULT GetCanonicalFormatEtc(kvp::FORMATETC* in, kvp::FORMATETC* out) override;
  kvp::HRESULT SetData(kvp::FORMATETC* format, kvp::STGMEDIUM* medium, std::int32_t release) override;
  kvp::HRESULT EnumFormatEtc(std::uint32_t direction, kvp::IEnumFORMATETC** out) override;
  kvp::HRESULT DAdvise(kvp::FORMATETC* format, std::uint32_t flags, kvp::IAdviseSink* sink,
                       std::uint32_t* connection) override;
  kvp::HRESULT DUnadvise(std::uint32_t connection) override;
  kvp::HRESULT EnumDAdvise(kvp::IEnumSTATDATA** out) override;

  // Offers a copy on the clipboard. The holder takes over the caller's
  // reference to the copy on success, and the storage and descriptor either way.
  kvp::HRESULT PutOnClipboard(kvp::IDataObject* copy, kvp::IStorage* storage, kvp::HGLOBAL descriptor, bool link);
  bool IsEmpty() const { return !m_copy; }

 private:
  void Forget();
  kvp::HRESULT UserTypeText(kvp::HGLOBAL* block, bool reuse);

  std::uint32_t m_refCount = 0;
  kvp::IDataObject* m_copy = nullptr;
  kvp::IStorage* m_storage = nullptr;
  kvp::HGLOBAL m_descriptor = nullptr;
  bool m_link = false;
  kvp::FORMATETC m_formats[7] = {};
  std::uint16_t m_embedSource = 0, m_embeddedObject = 0, m_objectDescriptor = 0, m_linkSource = 0,
                m_linkSourceDescriptor = 0;
};

// An enumerator over a FORMATETC array that an owner keeps alive.
class KVOLEFORMATENUM final : public kvp::IEnumFORMATETC {
 public:
  // Null when the pool is exhausted; the new enumerator has one reference.
  static KVOLEFORMATENUM* Make(const kvp::FORMATETC* formats, std::uint32_t count, kvp::IUnknown* owner,
                               std::uint32_t position = 0);

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT Next(std::uint32_t count, kvp::FORMATETC* out, std::uint32_t* fetched) override;
  kvp::HRESULT Skip(std::uint32_t count) override;
  kvp::HRESULT Reset() override;
  kvp::HRESULT Clone(kvp::IEnumFORMATETC** out) override;

 private:
  KVOLEFORMATENUM() = default;
  ~KVOLEFORMATENUM() = default;

  const kvp::FORMATETC* m_formats = nullptr;
  kvp::IUnknown* m_owner = nullptr;
  std::uint32_t m_refCount = 0;
  std::uint32_t m_position = 0;
  std::uint32_t m_count = 0;
};

// Start-up states.
enum KVOLESTARTSTATE : std::int32_t {
  KVOLE_STATE_READY = 1,
  KVOLE_STATE_NO_OWNER = 2,
  KVOLE_STATE_OLD_OLE = 3,
  KVOLE_STATE_INIT_FAILED = 5,
  KVOLE_STATE_CHANGED_MODE = 7,
};

class KVOLEAPPLICATIONDATA : public SCPPOBJECT {
 public:
  KVOLEAPPLICATIONDATA(kvstg_context* storage, kvstg_pool* pool, KVROIAPPLICATION* owner);
  ~KVOLEAPPLICATIONDATA() override;

  // The current thread's data object, or null.
  static KVOLEAPPLICATIONDATA* Current();

  kvp::FORMATETC m_pasteFormats[5] = {};
  std::uint32_t m_pasteFormatCount = 5;
  std::uint16_t m_cfEmbedSource = 0, m_cfEmbeddedObject = 0, m_cfObjectDescriptor = 0, m_cfLinkSource = 0,
                m_cfLinkSourceDescriptor = 0;
  bool m_oleNotStarted = false;
  bool m_oleStarted = false;  // this object initialised OLE on the thread
  SCPPREFTABLE* m_classFactories = nullptr;
  void* m_messageFilter = nullptr;
  std::uint32_t m_automationTimeout = 300000;
  std::int32_t m_activeObjects = 0;
  std::int32_t m_openObjects = 0;  // objects held by the thread's sites
  std::int32_t m_state = 0;
  // The in-process server: locks of its class factories and the objects
  // they made that are still alive (never below 0).
  std::uint32_t m_lockCount = 0;
  std::uint32_t m_createdObjects = 0;
  // Set by a script run-time error of a COM-hosted runtime during the
  // dispatch call in progress, with the error's number (low 12 bits).
  std::int32_t m_errorFlag = 0;
  std::int32_t m_errorCode = 0;
  KVOLEAPPLICATIONDATA* m_self = this;
  KVOLECLIPHOLDER m_clipHolder;
};

namespace kvvm::ole {

// The message filter of a thread is made and destroyed by whoever installs
// its maker (the automation layer); without one a data object has no
// filter. X(entry, type, default, kind): none until one is installed.
#define KV_OLE_MESSAGE_FILTER_MAKER(X)                                                                               \
  X(make, void*(KVOLEAPPLICATIONDATA* owner), nullptr, KV_SEAM_STANDIN("no message filter is made for a thread"))    \
  X(destroy, void(void* filter), nullptr, KV_SEAM_STANDIN("no message filter is made for a thread"))

struct MessageFilterMaker {
  KV_OLE_MESSAGE_FILTER_MAKER(KV_SEAM_MEMBER)
};
const MessageFilterMaker* install_message_filter_maker(const MessageFilterMaker* maker);

// The count of active objects of the current thread: up answers 0, or -6024
// when the thread has no data object.
std::int32_t active_count_up();
void active_count_down();

}  // namespace kvvm::ole
