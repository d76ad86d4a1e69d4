// Data of one clipboard format moved in and out of a site's object, and
// the names of the object's link source and document file.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/runtime.h"
#include "platform/ole/ole.h"
#include "platform/ole/oledata.h"
#include "platform/ole/olelink.h"
#include "platform/ole/moniker.h"
#include "platform/ole/oleobject.h"
#include "vm/ole/kvroistorage.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroiscope.h"

using namespace kvvm::ole;
using kvvm::ole::detail::query;
using kvvm::ole::detail::WaitCursor;

namespace {

// GetObjectData never returns the string lock code itself. GetDataString puts it in place of the
// binary one, so a caller can tell which read failed.
constexpr std::int32_t kGetNoDataObject = -6193, kGetDataFailed = -6194, kBinaryLockFailed = -6189,
                       kStringLockFailed = -6191;
constexpr std::int32_t kSetNoDataObject = -6185, kSetAllocFailed = -6186, kSetLockFailed = -6187,
                       kSetDataFailed = -6188;
constexpr std::uint32_t kAnsiText = 1;

// The transfer code handles global memory alone, so TYMED_HGLOBAL is the one medium requested. An
// index of -1 asks for the whole content, and the null pointer names no target device.
kvp::FORMATETC format_of(std::uint32_t format) {
  return kvp::FORMATETC{static_cast<kvp::CLIPFORMAT>(format), nullptr, kvp::DVASPECT_CONTENT, -1,
                        kvp::TYMED_HGLOBAL};
}

// Runs the object for one transfer; closes it again, saving if dirty, when
// it was not running before.
class RunForTransfer {
 public:
  explicit RunForTransfer(kvp::IOleObject* object) : m_object(object) {
    // An object that already runs leaves m_ran false, so the destructor does not close a session
    // that something else opened.
    if (kvp::ole::ole_is_running(object)) return;
    WaitCursor wait;
    // A failed run also leaves m_ran false, and the transfer goes on to report its own status.
    m_ran = kvp::SUCCEEDED(kvp::ole::ole_run(object));
  }
  ~RunForTransfer() {
    if (m_ran) m_object->Close(kvp::OLECLOSE_SAVEIFDIRTY);
  }
  // A copy would close the object a second time.
  RunForTransfer(const RunForTransfer&) = delete;
  RunForTransfer& operator=(const RunForTransfer&) = delete;

 private:
  // No reference is taken here, so the object must outlive this guard.
  kvp::IOleObject* m_object;
  bool m_ran = false;
};

// The 8-bit form of a text for format 1: characters of one byte stand for
// themselves, others become '?'.
std::string eight_bit(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

std::int32_t KVROICONTROL::GetObjectData(std::uint32_t format, std::vector<std::uint8_t>* out) {
  out->clear();
  if (!m_pOleObject) return kNoObject;
  kvp::IDataObject* data = query<kvp::IDataObject>(m_pOleObject, kvp::IID_IDataObject);
  if (!data) return kGetNoDataObject;
  // The destructor runs at the return, after the data interface is released, so the object is
  // closed only when the bytes are already copied.
  RunForTransfer run(m_pOleObject);
  kvp::FORMATETC etc = format_of(format);
  kvp::STGMEDIUM medium{};
  std::int32_t status = 0;
  // Success alone is not enough: the object must also have answered with a global memory block, as
  // the code below locks it.
  if (kvp::FAILED(data->GetData(&etc, &medium)) || medium.tymed != kvp::TYMED_HGLOBAL || !medium.hGlobal) {
    status = kGetDataFailed;
  } else {
    // This is the size of the block, which can exceed what the object asked for, so the result may
    // carry extra bytes at its end.
    const std::size_t size = kvp::gmem::global_size(medium.hGlobal);
    if (const auto* bytes = static_cast<const std::uint8_t*>(kvp::gmem::global_lock(medium.hGlobal))) {
      out->assign(bytes, bytes + size);
      kvp::gmem::global_unlock(medium.hGlobal);
    } else {
      status = kBinaryLockFailed;
    }
  }
  // Reached on failure too. The medium was zeroed at the start, so there is nothing to free when
  // GetData left it untouched.
  kvp::ole::release_stg_medium(&medium);
  data->Release();
  return status;
}

std::int32_t KVROICONTROL::GetDataBinary(std::uint32_t format, std::vector<std::uint8_t>* out) {
  return GetObjectData(format, out);
}

std::int32_t KVROICONTROL::GetDataString(std::uint32_t format, std::u16string* out) {
  out->clear();
  std::vector<std::uint8_t> bytes;
  const std::int32_t status = GetObjectData(format, &bytes);
  // A lock failure of -6189 becomes -6191 here, while other failures pass through unchanged.
  if (status != 0) return status == kBinaryLockFailed ? kStringLockFailed : status;
  // Two bytes make one unit, and a lone last byte is dropped: 5 bytes give units at 0 and 2. The
  // first zero unit ends the text, which also cuts off padding of the block.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = 0;
    std::memcpy(&c, bytes.data() + i, sizeof c);
    if (c == 0) break;
    out->push_back(c);
  }
  return 0;
}

std::int32_t KVROICONTROL::SetObjectData(std::uint32_t format, const void* bytes, std::size_t size) {
  if (!m_pOleObject) return kNoObject;
  RunForTransfer run(m_pOleObject);
  kvp::IDataObject* data = query<kvp::IDataObject>(m_pOleObject, kvp::IID_IDataObject);
  if (!data) return kSetNoDataObject;
  std::int32_t status = 0;
  // OLE expects a movable block in a global memory medium, hence the lock and unlock around the
  // copy.
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_SHARE, size);
  if (!block) {
    status = kSetAllocFailed;
  } else if (void* to = kvp::gmem::global_lock(block); !to) {
    status = kSetLockFailed;
  } else {
    if (size) std::memcpy(to, bytes, size);
    kvp::gmem::global_unlock(block);
    kvp::FORMATETC etc = format_of(format);
    kvp::STGMEDIUM medium{};
    medium.tymed = kvp::TYMED_HGLOBAL;
    medium.hGlobal = block;
    // The site keeps the memory and frees it below.
    if (kvp::FAILED(data->SetData(&etc, &medium, 0))) status = kSetDataFailed;
    else m_pOleObject->Update();
  }
  if (block) kvp::gmem::global_free(block);
  data->Release();
  return status;
}

std::int32_t KVROICONTROL::SetDataBinary(std::uint32_t format, const void* bytes, std::size_t size) {
  return SetObjectData(format, bytes, size);
}

// The terminating zero is sent with the text: "ab" goes out as 3 bytes in format 1 and as 6 bytes
// in another format.
std::int32_t KVROICONTROL::SetDataString(std::uint32_t format, std::u16string_view text) {
  if (format == kAnsiText) {
    const std::string bytes = eight_bit(text);
    return SetObjectData(format, bytes.c_str(), bytes.size() + 1);
  }
  // A view need not end in a zero, so the text is copied to get one.
  const std::u16string units(text);
  return SetObjectData(format, units.c_str(), (units.size() + 1) * sizeof(char16_t));
}

std::u16string KVROICONTROL::LinkItem() {
  // An object that is embedded and not linked has no m_pOleLink and gives an empty name.
  if (!m_pOleObject || !m_pOleLink) return {};
  char16_t* name = nullptr;
  if (kvp::FAILED(m_pOleLink->GetSourceDisplayName(&name)) || !name) return {};
  std::u16string out(name);
  // The link allocated the name and the caller owns it, so it is freed once copied.
  kvp::com::co_task_mem_free(name);
  return out;
}

std::u16string KVROICONTROL::GetDocFileName() {
  std::u16string name;
  // A storage object decides the answer alone: when it has no name, the result is empty and the
  // later sources are not tried.
  if (m_pStorageObject) {
    if (!kvvm::ole::storage_document_name(m_pStorageObject, &name)) name.clear();
    return name;
  }
  if (m_pDocFileName && !m_pDocFileName->IsEmpty()) return m_pDocFileName->TextOrEmpty();
  auto* file = query<kvp::IPersistFile>(m_pOleObject, kvp::IID_IPersistFile);
  if (!file) return name;
  char16_t* current = nullptr;
  if (kvp::SUCCEEDED(file->GetCurFile(&current)) && current) {
    name = current;
    // The name is kept, so the next call returns it above without asking the object again.
    if (m_pDocFileName) m_pDocFileName->Assign(current);
  }
  if (current) kvp::com::co_task_mem_free(current);
  file->Release();
  return name;
}
