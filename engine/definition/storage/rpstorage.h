#pragma once
// The engine's wrappers over structured storages and their streams.
//
// Savers and loaders reach every storage through RPStorage and RPStream, whose
// operations are those of the storage and stream interfaces one for one, so
// that they work alike on a compound file and on a storage of the system's own
// format. A wrapper holds one interface pointer and an owns flag: storages and
// streams that a wrapper creates or opens come back wrapped with ownership;
// interfaces handed in by a caller are wrapped without it and stay the
// caller's. Release of an owning wrapper releases exactly one reference of its
// interface, release of a non-owning one none; the wrapper is gone after its
// Release either way. A holder may clear `owns` before Release to keep the
// interface reference for itself.
//
// Every RPStorage is an RPWinStorage and every RPStream an RPWinStream: the
// forwarders that take a destination wrapper pass on its interface.
//
// Wrappers come from the process heap (KvHeap_malloc / KvHeap_free).
#include <cstddef>
#include <cstdint>

#include "engine/export.h"
#include "platform/com/com.h"
#include "platform/storage/storage.h"

class RPStream;

class RPStorage {
 public:
  virtual ~RPStorage() = default;
  virtual std::uint32_t AddRef() = 0;
  // Answers the interface's new count when the wrapper owned its reference, else 0.
  virtual std::uint32_t Release() = 0;
  virtual kvp::HRESULT CreateStream(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                                    std::uint32_t reserved2, RPStream** out) = 0;
  virtual kvp::HRESULT OpenStream(const char16_t* name, void* reserved1, std::uint32_t mode,
                                  std::uint32_t reserved2, RPStream** out) = 0;
  virtual kvp::HRESULT CreateStorage(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                                     std::uint32_t reserved2, RPStorage** out) = 0;
  virtual kvp::HRESULT OpenStorage(const char16_t* name, RPStorage* priority, std::uint32_t mode, kvp::SNB exclude,
                                   std::uint32_t reserved, RPStorage** out) = 0;
  virtual kvp::HRESULT CopyTo(std::uint32_t excludeCount, const kvp::IID* excludeIids, kvp::SNB exclude,
                              RPStorage* target) = 0;
  virtual kvp::HRESULT MoveElementTo(const char16_t* name, RPStorage* target, const char16_t* newName,
                                     std::uint32_t flags) = 0;
  virtual kvp::HRESULT Commit(std::uint32_t flags) = 0;
  virtual kvp::HRESULT Revert() = 0;
  virtual kvp::HRESULT EnumElements(std::uint32_t reserved1, void* reserved2, std::uint32_t reserved3,
                                    kvp::IEnumSTATSTG** out) = 0;
  virtual kvp::HRESULT DestroyElement(const char16_t* name) = 0;
  virtual kvp::HRESULT RenameElement(const char16_t* oldName, const char16_t* newName) = 0;
  virtual kvp::HRESULT SetElementTimes(const char16_t* name, const kvp::FILETIME* created,
                                       const kvp::FILETIME* accessed, const kvp::FILETIME* modified) = 0;
  virtual kvp::HRESULT SetClass(const kvp::CLSID& clsid) = 0;
  virtual kvp::HRESULT SetStateBits(std::uint32_t bits, std::uint32_t mask) = 0;
  virtual kvp::HRESULT Stat(kvp::STATSTG* out, std::uint32_t flags) = 0;
};

class RPStream {
 public:
  virtual ~RPStream() = default;
  virtual std::uint32_t AddRef() = 0;
  // Answers 0.
  virtual std::uint32_t Release() = 0;
  virtual kvp::HRESULT Read(void* buffer, std::uint32_t n, std::uint32_t* done) = 0;
  virtual kvp::HRESULT Write(const void* data, std::uint32_t n, std::uint32_t* done) = 0;
  // Offsets and sizes are 64-bit values given as two 32-bit halves, low half first.
  virtual kvp::HRESULT Seek(std::uint32_t moveLow, std::int32_t moveHigh, std::uint32_t origin,
                            std::uint64_t* position) = 0;
  virtual kvp::HRESULT SetSize(std::uint32_t sizeLow, std::uint32_t sizeHigh) = 0;
  virtual kvp::HRESULT CopyTo(RPStream* target, std::uint32_t nLow, std::uint32_t nHigh, std::uint64_t* read,
                              std::uint64_t* written) = 0;
  virtual kvp::HRESULT Commit(std::uint32_t flags) = 0;
  virtual kvp::HRESULT Revert() = 0;
  virtual kvp::HRESULT LockRegion(std::uint32_t offsetLow, std::uint32_t offsetHigh, std::uint32_t nLow,
                                  std::uint32_t nHigh, std::uint32_t type) = 0;
  virtual kvp::HRESULT UnlockRegion(std::uint32_t offsetLow, std::uint32_t offsetHigh, std::uint32_t nLow,
                                    std::uint32_t nHigh, std::uint32_t type) = 0;
  virtual kvp::HRESULT Stat(kvp::STATSTG* out, std::uint32_t flags) = 0;
  virtual kvp::HRESULT Clone(RPStream** out) = 0;
};

class RPWinStorage final : public RPStorage {
 public:
  // S_OK with *out a new wrapper; E_INVALIDARG without an interface (out
  // untouched); E_FAIL with *out null when no wrapper could be made.
  static kvp::HRESULT Create(kvp::IStorage* storage, std::uint32_t owns, RPStorage** out);

  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT CreateStream(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                            std::uint32_t reserved2, RPStream** out) override;
  kvp::HRESULT OpenStream(const char16_t* name, void* reserved1, std::uint32_t mode, std::uint32_t reserved2,
                          RPStream** out) override;
  kvp::HRESULT CreateStorage(const char16_t* name, std::uint32_t mode, std::uint32_t reserved1,
                             std::uint32_t reserved2, RPStorage** out) override;
  kvp::HRESULT OpenStorage(const char16_t* name, RPStorage* priority, std::uint32_t mode, kvp::SNB exclude,
                           std::uint32_t reserved, RPStorage** out) override;
  kvp::HRESULT CopyTo(std::uint32_t excludeCount, const kvp::IID* excludeIids, kvp::SNB exclude,
                      RPStorage* target) override;
  kvp::HRESULT MoveElementTo(const char16_t* name, RPStorage* target, const char16_t* newName,
                             std::uint32_t flags) override;
  kvp::HRESULT Commit(std::uint32_t flags) override;
  kvp::HRESULT Revert() override;
  kvp::HRESULT EnumElements(std::uint32_t reserved1, void* reserved2, std::uint32_t reserved3,
                            kvp::IEnumSTATSTG** out) override;
  kvp::HRESULT DestroyElement(const char16_t* name) override;
  kvp::HRESULT RenameElement(const char16_t* oldName, const char16_t* newName) override;
  kvp::HRESULT SetElementTimes(const char16_t* name, const kvp::FILETIME* created, const kvp::FILETIME* accessed,
                               const kvp::FILETIME* modified) override;
  kvp::HRESULT SetClass(const kvp::CLSID& clsid) override;
  kvp::HRESULT SetStateBits(std::uint32_t bits, std::uint32_t mask) override;
  kvp::HRESULT Stat(kvp::STATSTG* out, std::uint32_t flags) override;

  kvp::IStorage* storage;
  std::uint32_t owns;

 private:
  RPWinStorage(kvp::IStorage* s, std::uint32_t o) : storage(s), owns(o) {}
};

class RPWinStream final : public RPStream {
 public:
  // As RPWinStorage::Create.
  static kvp::HRESULT Create(kvp::IStream* stream, std::uint32_t owns, RPStream** out);

  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  kvp::HRESULT Read(void* buffer, std::uint32_t n, std::uint32_t* done) override;
  kvp::HRESULT Write(const void* data, std::uint32_t n, std::uint32_t* done) override;
  kvp::HRESULT Seek(std::uint32_t moveLow, std::int32_t moveHigh, std::uint32_t origin,
                    std::uint64_t* position) override;
  kvp::HRESULT SetSize(std::uint32_t sizeLow, std::uint32_t sizeHigh) override;
  kvp::HRESULT CopyTo(RPStream* target, std::uint32_t nLow, std::uint32_t nHigh, std::uint64_t* read,
                      std::uint64_t* written) override;
  kvp::HRESULT Commit(std::uint32_t flags) override;
  kvp::HRESULT Revert() override;
  kvp::HRESULT LockRegion(std::uint32_t offsetLow, std::uint32_t offsetHigh, std::uint32_t nLow, std::uint32_t nHigh,
                          std::uint32_t type) override;
  kvp::HRESULT UnlockRegion(std::uint32_t offsetLow, std::uint32_t offsetHigh, std::uint32_t nLow,
                            std::uint32_t nHigh, std::uint32_t type) override;
  kvp::HRESULT Stat(kvp::STATSTG* out, std::uint32_t flags) override;
  kvp::HRESULT Clone(RPStream** out) override;

  kvp::IStream* stream;
  std::uint32_t owns;

 private:
  RPWinStream(kvp::IStream* s, std::uint32_t o) : stream(s), owns(o) {}
};

// Opens a storage file through KVStgOpenStorage; on success *out wraps the
// storage with ownership. The priority wrapper's interface (none stays none)
// is passed on.
kvp::HRESULT rpStgOpenFile(const char16_t* name, RPStorage* priority, std::uint32_t mode, kvp::SNB exclude,
                           std::uint32_t reserved, RPStorage** out);
// Creates a compound file; on success *out wraps its root with ownership.
kvp::HRESULT rpStgCreateFile(const char16_t* name, std::uint32_t mode, std::uint32_t reserved, RPStorage** out);

// Opens a storage file: a compound file is opened as such, with all six
// arguments passed on unchanged; any other file is read as the system's own
// storage format.
KVPANE_EXTERN_C kvp::HRESULT KVStgOpenStorage(const char16_t* name, kvp::IStorage* priority, std::uint32_t mode,
                                              kvp::SNB exclude, std::uint32_t reserved, kvp::IStorage** out);
