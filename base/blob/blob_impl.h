#pragma once
// The blob and iterator objects behind SH_IMI_BLOB and SH_IMI_BLOB_ITER.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/blob/kvblob.h"

namespace kv::blob {

inline constexpr std::uint32_t kInitialCapacity = 4096;
inline constexpr std::uint32_t kGrowStep = 8192;

// Objects live on the system heap.
struct HeapObject {
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

class DataBlob final : public SH_IMI_BLOB, public HeapObject {
 public:
  // Null when memory runs out.
  static DataBlob* create();
  ~DataBlob() override;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::uint32_t GetSize() override { return size_; }
  SH_IMI_BLOB_ITER* GetBlobIterator() override;
  std::uint32_t SetSize(std::uint32_t n) override;
  void Reset() override { position_ = SHMI_HEADER_SIZE; }
  void DoingBlockWrite() override;
  std::int32_t IsBlockWrite() override { return blockWrite_; }
  std::uint8_t* GetBlockPointer(std::uint32_t n) override;
  std::uint32_t Advance(std::uint32_t n) override;
  SH_IMI_BLOB_ITER* GetDataIterator() override;
  std::int32_t IsWideChar() override { return flags_ & 1; }
  std::uint32_t Reserve(std::uint32_t n) override;

  // Reserve for n bytes that the caller writes at the position at once:
  // only the room grown past them is zero-filled.
  std::uint32_t reserve_written(std::uint32_t n) { return grow(n, true); }

  // Room for n bytes past the position, not cleared and not taken into the
  // length (a later Reserve, SetSize or Advance clears what it takes in);
  // false when the buffer cannot grow.
  bool KeepRoom(std::uint32_t n);
  // Room for n bytes at the position that the caller writes before anyone
  // reads them: not cleared, and not taken into the length until Advance
  // is called for the bytes written. Null when the buffer cannot grow.
  std::uint8_t* WriteRoom(std::uint32_t n);

  // Writes count bytes at the position and moves past them; false (and
  // nothing written) when the buffer cannot grow.
  bool put(const std::uint8_t* bytes, std::uint32_t count);
  std::uint32_t position() const { return position_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint8_t* buffer() const { return buffer_; }

 private:
  DataBlob() = default;
  std::uint32_t grow(std::uint32_t n, bool written);
  bool hold(std::uint64_t need);
  // Zero-fills the uncleared room up to the offset.
  void clear_to(std::uint64_t to);

  std::atomic<std::uint32_t> refs_{1};
  std::uint8_t* buffer_ = nullptr;
  std::uint32_t size_ = SHMI_HEADER_SIZE;
  std::uint32_t capacity_ = 0;
  std::uint32_t position_ = SHMI_HEADER_SIZE;
  std::uint32_t clean_ = 0;    // the bytes from here to the capacity are not cleared
  std::uint32_t writing_ = 0;  // the end of the room WriteRoom gave
  std::int32_t blockWrite_ = 0;
  std::uint8_t flags_ = 1;
  std::uint8_t reserved_ = 0;
};

class DataIter final : public SH_IMI_BLOB_ITER, public HeapObject {
 public:
  DataIter(DataBlob* blob, std::uint32_t position, bool wide);
  ~DataIter() override = default;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override;
  std::uint32_t GetSize() override { return size_; }
  kvp::HRESULT Reset() override;
  std::uint8_t* GetBlockPointer() override { return read_; }
  kvp::HRESULT Advance(std::uint32_t n) override;
  kvp::HRESULT MoveTo(std::uint32_t position) override;
  std::uint32_t GetCurrentPosition() override { return position_; }
  kvp::HRESULT GetChar(char16_t* out) override;
  kvp::HRESULT GetString(kvstg_context* context, kvstg_pool* pool, char16_t** out) override;
  kvp::HRESULT GetByte(std::uint8_t* out) override;
  kvp::HRESULT GetBool(std::int32_t* out) override;
  kvp::HRESULT GetShort(std::int16_t* out) override;
  kvp::HRESULT GetUShort(std::uint16_t* out) override;
  kvp::HRESULT GetLong(std::int32_t* out) override;
  kvp::HRESULT GetULong(std::uint32_t* out) override;
  kvp::HRESULT GetFloat(float* out) override;
  kvp::HRESULT GetDouble(double* out) override;
  kvp::HRESULT GetDecimal(SHDEC* out) override;
  kvp::HRESULT GetShBlob(kvstg_context* context, kvstg_pool* pool, shBinary** out) override;
  kvp::HRESULT GetBytes(kvstg_context* context, kvstg_pool* pool, void** out, std::uint32_t n) override;
  kvp::HRESULT GetDateTime(SHTime* out) override;
  kvp::HRESULT GetTerminatedString(kvstg_context* context, kvstg_pool* pool, char16_t** out) override;

 private:
  kvp::HRESULT ReadString(kvstg_context* context, kvstg_pool* pool, char16_t** out, bool terminated);
  std::uint32_t left() const { return position_ < size_ ? size_ - position_ : 0; }
  // The next n bytes, consumed; null (nothing consumed) when fewer are left.
  const std::uint8_t* take(std::uint64_t n);
  void seek(std::uint32_t position);

  std::uint32_t refs_ = 1;
  DataBlob* blob_;  // borrowed
  std::uint8_t* read_;
  std::uint32_t size_;
  std::uint32_t position_;
  bool wide_;
};

}  // namespace kv::blob
