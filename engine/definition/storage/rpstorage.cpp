#include "engine/definition/storage/rpstorage.h"

#include "base/heap/kvheap.h"
#include "engine/definition/storage/rpownstorage.h"

using kvp::HRESULT;

namespace {

constexpr std::uint64_t join(std::uint32_t low, std::uint32_t high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

kvp::IStorage* face_of(RPStorage* s) { return s ? static_cast<RPWinStorage*>(s)->storage : nullptr; }
kvp::IStream* face_of(RPStream* s) { return s ? static_cast<RPWinStream*>(s)->stream : nullptr; }

// Wraps a new interface reference with ownership. When no wrapper can be
// made the reference is given back, so that nothing stays open.
// On success the forwarded call's own result is answered.
HRESULT wrap_owned(kvp::IStorage* s, RPStorage** out, HRESULT answered) {
  const HRESULT hr = RPWinStorage::Create(s, 1, out);
  if (hr == kvp::S_OK) return answered;
  if (s) s->Release();
  return hr;
}

HRESULT wrap_owned(kvp::IStream* s, RPStream** out, HRESULT answered) {
  const HRESULT hr = RPWinStream::Create(s, 1, out);
  if (hr == kvp::S_OK) return answered;
  if (s) s->Release();
  return hr;
}

}  // namespace

// ---- RPWinStorage ----

void* RPWinStorage::operator new(std::size_t bytes) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(bytes));
}
void RPWinStorage::operator delete(void* block) noexcept { KvHeap_free(block); }

HRESULT RPWinStorage::Create(kvp::IStorage* storage, std::uint32_t owns, RPStorage** out) {
  if (!storage || !out) return kvp::E_INVALIDARG;
  *out = new RPWinStorage(storage, owns);
  return *out ? kvp::S_OK : kvp::E_FAIL;
}

std::uint32_t RPWinStorage::AddRef() { return storage->AddRef(); }

std::uint32_t RPWinStorage::Release() {
  std::uint32_t left = 0;
  if (owns) left = storage->Release();
  delete this;
  return left;
}

HRESULT RPWinStorage::CreateStream(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                                   std::uint32_t reserved2, RPStream** out) {
  kvp::IStream* s = nullptr;
  const HRESULT hr = storage->CreateStream(name, mode, reserved1, reserved2, &s);
  if (kvp::FAILED(hr)) return hr;
  return wrap_owned(s, out, hr);
}

HRESULT RPWinStorage::OpenStream(const char16_t* name, void* reserved1, std::uint32_t mode, std::uint32_t reserved2,
                                 RPStream** out) {
  kvp::IStream* s = nullptr;
  const HRESULT hr = storage->OpenStream(name, reserved1, mode, reserved2, &s);
  if (kvp::FAILED(hr)) return hr;
  return wrap_owned(s, out, hr);
}

HRESULT RPWinStorage::CreateStorage(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                                    std::uint32_t reserved2, RPStorage** out) {
  kvp::IStorage* s = nullptr;
  const HRESULT hr = storage->CreateStorage(name, mode, reserved1, reserved2, &s);
  if (kvp::FAILED(hr)) return hr;
  return wrap_owned(s, out, hr);
}

HRESULT RPWinStorage::OpenStorage(const char16_t* name, RPStorage* priority, std::uint32_t mode, kvp::SNB exclude,
                                  std::uint32_t reserved, RPStorage** out) {
  kvp::IStorage* s = nullptr;
  const HRESULT hr = storage->OpenStorage(name, face_of(priority), mode, exclude, reserved, &s);
  if (kvp::FAILED(hr)) return hr;
  return wrap_owned(s, out, hr);
}

HRESULT RPWinStorage::CopyTo(std::uint32_t excludeCount, const kvp::IID* excludeIids, kvp::SNB exclude,
                             RPStorage* target) {
  return storage->CopyTo(excludeCount, excludeIids, exclude, face_of(target));
}

HRESULT RPWinStorage::MoveElementTo(const char16_t* name, RPStorage* target, const char16_t* newName,
                                    std::uint32_t flags) {
  return storage->MoveElementTo(name, face_of(target), newName, flags);
}

HRESULT RPWinStorage::Commit(std::uint32_t flags) { return storage->Commit(flags); }
HRESULT RPWinStorage::Revert() { return storage->Revert(); }

HRESULT RPWinStorage::EnumElements(std::uint32_t reserved1, void* reserved2, std::uint32_t reserved3,
                                   kvp::IEnumSTATSTG** out) {
  return storage->EnumElements(reserved1, reserved2, reserved3, out);
}

HRESULT RPWinStorage::DestroyElement(const char16_t* name) { return storage->DestroyElement(name); }

HRESULT RPWinStorage::RenameElement(const char16_t* oldName, const char16_t* newName) {
  return storage->RenameElement(oldName, newName);
}

HRESULT RPWinStorage::SetElementTimes(const char16_t* name, const kvp::FILETIME* created,
                                      const kvp::FILETIME* accessed, const kvp::FILETIME* modified) {
  return storage->SetElementTimes(name, created, accessed, modified);
}

HRESULT RPWinStorage::SetClass(const kvp::CLSID& clsid) { return storage->SetClass(clsid); }

HRESULT RPWinStorage::SetStateBits(std::uint32_t bits, std::uint32_t mask) {
  return storage->SetStateBits(bits, mask);
}

HRESULT RPWinStorage::Stat(kvp::STATSTG* out, std::uint32_t flags) { return storage->Stat(out, flags); }

// ---- RPWinStream ----

void* RPWinStream::operator new(std::size_t bytes) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(bytes));
}
void RPWinStream::operator delete(void* block) noexcept { KvHeap_free(block); }

HRESULT RPWinStream::Create(kvp::IStream* stream, std::uint32_t owns, RPStream** out) {
  if (!stream || !out) return kvp::E_INVALIDARG;
  *out = new RPWinStream(stream, owns);
  return *out ? kvp::S_OK : kvp::E_FAIL;
}

std::uint32_t RPWinStream::AddRef() { return stream->AddRef(); }

std::uint32_t RPWinStream::Release() {
  if (owns) stream->Release();
  delete this;
  return 0;
}

HRESULT RPWinStream::Read(void* buffer, std::uint32_t n, std::uint32_t* done) { return stream->Read(buffer, n, done); }

HRESULT RPWinStream::Write(const void* data, std::uint32_t n, std::uint32_t* done) {
  return stream->Write(data, n, done);
}

HRESULT RPWinStream::Seek(std::uint32_t moveLow, std::int32_t moveHigh, std::uint32_t origin,
                          std::uint64_t* position) {
  const auto move = static_cast<std::int64_t>(join(moveLow, static_cast<std::uint32_t>(moveHigh)));
  return stream->Seek(move, origin, position);
}

HRESULT RPWinStream::SetSize(std::uint32_t sizeLow, std::uint32_t sizeHigh) {
  return stream->SetSize(join(sizeLow, sizeHigh));
}

HRESULT RPWinStream::CopyTo(RPStream* target, std::uint32_t nLow, std::uint32_t nHigh, std::uint64_t* read,
                            std::uint64_t* written) {
  return stream->CopyTo(face_of(target), join(nLow, nHigh), read, written);
}

HRESULT RPWinStream::Commit(std::uint32_t flags) { return stream->Commit(flags); }
HRESULT RPWinStream::Revert() { return stream->Revert(); }

HRESULT RPWinStream::LockRegion(std::uint32_t offsetLow, std::uint32_t offsetHigh, std::uint32_t nLow,
                                std::uint32_t nHigh, std::uint32_t type) {
  return stream->LockRegion(join(offsetLow, offsetHigh), join(nLow, nHigh), type);
}

HRESULT RPWinStream::UnlockRegion(std::uint32_t offsetLow, std::uint32_t offsetHigh, std::uint32_t nLow,
                                  std::uint32_t nHigh, std::uint32_t type) {
  return stream->UnlockRegion(join(offsetLow, offsetHigh), join(nLow, nHigh), type);
}

HRESULT RPWinStream::Stat(kvp::STATSTG* out, std::uint32_t flags) { return stream->Stat(out, flags); }

HRESULT RPWinStream::Clone(RPStream** out) {
  kvp::IStream* s = nullptr;
  const HRESULT hr = stream->Clone(&s);
  if (kvp::FAILED(hr)) return hr;
  return wrap_owned(s, out, hr);
}

// ---- Files ----

KVPANE_EXTERN_C HRESULT KVStgOpenStorage(const char16_t* name, kvp::IStorage* priority, std::uint32_t mode,
                                         kvp::SNB exclude, std::uint32_t reserved, kvp::IStorage** out) {
  if (!out) return kvp::STG_E_INVALIDPOINTER;
  if (name && kvp::stg::is_storage_file(name) == kvp::S_OK)
    return kvp::stg::open_storage(name, priority, mode, exclude, reserved, out);
  return rpStgOpenOwnFile(name, out);
}

HRESULT rpStgOpenFile(const char16_t* name, RPStorage* priority, std::uint32_t mode, kvp::SNB exclude,
                      std::uint32_t reserved, RPStorage** out) {
  kvp::IStorage* s = nullptr;
  const HRESULT hr = KVStgOpenStorage(name, face_of(priority), mode, exclude, reserved, &s);
  if (kvp::FAILED(hr)) return hr;
  return wrap_owned(s, out, hr);
}

HRESULT rpStgCreateFile(const char16_t* name, std::uint32_t mode, std::uint32_t reserved, RPStorage** out) {
  kvp::IStorage* s = nullptr;
  const HRESULT hr = kvp::stg::create_docfile(name, mode, reserved, &s);
  if (kvp::FAILED(hr)) return hr;
  return wrap_owned(s, out, hr);
}
