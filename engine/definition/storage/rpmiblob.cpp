/*
 * Puts the engine's blob and iterator interfaces over the base library's typed blob, forwarding
 * most calls to one owned base object. rpMIBlobCreate makes the blob, the writers append at a
 * single write position, and NewIterator and OpenIterator hand out readers for what was written.
 * Both classes are reference counted and give up their base object in the destructor. Allocation
 * failures come back as null or 0, not as exceptions.
 */
#include "engine/definition/storage/rpmiblob.h"

#include <atomic>
#include <cstring>

#include "base/heap/kvheap.h"

using kvp::HRESULT;

namespace {

// The allocation function is noexcept, so a new expression yields null when the heap is exhausted
// and skips the constructor. The null checks after new in wrap and rpMIBlobCreate depend on this.
struct HeapObject {
  static void* operator new(std::size_t bytes) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(bytes)); }
  static void operator delete(void* block) noexcept { KvHeap_free(block); }
};

class DataBlobIter final : public RP_IMI_BLOB_ITER, public HeapObject {
 public:
  explicit DataBlobIter(SH_IMI_BLOB_ITER* base) : base_(base) {}
  ~DataBlobIter() override { base_->Release(); }

  HRESULT QueryInterface(kvp::REFIID, void** out) override {
    if (out) *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  // Answers 0 whatever count remains, so a caller cannot learn the count from it. The count is a
  // plain integer: references to one iterator must not be changed from two threads at once.
  std::uint32_t Release() override {
    if (--refs_ == 0) delete this;
    return 0;
  }
  std::uint32_t GetLength() override { return base_->GetSize(); }
  HRESULT Rewind() override { return base_->MoveTo(SHMI_HEADER_SIZE); }
  std::uint8_t* GetPointer() override { return base_->GetBlockPointer(); }
  HRESULT Skip(std::uint32_t n) override { return base_->Advance(n); }
  HRESULT Seek(std::uint32_t position) override { return base_->MoveTo(position); }
  std::uint32_t GetPosition() override { return base_->GetCurrentPosition(); }
  HRESULT ReadWChar(char16_t* out) override { return base_->GetChar(out); }
  HRESULT ReadString(kvstg_context* context, kvstg_pool* pool, char16_t** out) override {
    return base_->GetString(context, pool, out);
  }
  HRESULT ReadByte(std::uint8_t* out) override { return base_->GetByte(out); }
  HRESULT ReadBool(std::int32_t* out) override { return base_->GetBool(out); }
  HRESULT ReadShort(std::int16_t* out) override { return base_->GetShort(out); }
  HRESULT ReadUShort(std::uint16_t* out) override { return base_->GetUShort(out); }
  HRESULT ReadLong(std::int32_t* out) override { return base_->GetLong(out); }
  HRESULT ReadULong(std::uint32_t* out) override { return base_->GetULong(out); }
  HRESULT ReadInt(std::int32_t* out) override { return base_->GetLong(out); }
  // Takes the eight bytes through the base's double reader and copies the bit pattern, so an
  // integer passes without numeric conversion. On failure out keeps its old content.
  HRESULT Read64(void* out) override {
    double d = 0;
    const HRESULT hr = base_->GetDouble(&d);
    if (hr == kvp::S_OK) std::memcpy(out, &d, sizeof d);
    return hr;
  }
  HRESULT ReadDateTime(SHTime* out) override { return base_->GetDateTime(out); }
  HRESULT ReadBinary(kvstg_context* context, kvstg_pool* pool, shBinary** out) override {
    return base_->GetShBlob(context, pool, out);
  }
  HRESULT ReadBytes(kvstg_context* context, kvstg_pool* pool, void** out, std::uint32_t n) override {
    return base_->GetBytes(context, pool, out, n);
  }
  HRESULT ReadDecimal(SHDEC* out) override { return base_->GetDecimal(out); }

 private:
  std::uint32_t refs_ = 1;
  SH_IMI_BLOB_ITER* base_;  // owned
};

class DataBlob final : public RP_MI_DATA_BLOB, public HeapObject {
 public:
  explicit DataBlob(SH_IMI_BLOB* base) : base_(base) {}
  ~DataBlob() override { base_->Release(); }

  HRESULT QueryInterface(kvp::REFIID, void** out) override {
    if (out) *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    // fetch_sub gives the count before the subtraction, so 1 means the last reference went. The
    // acquire-release order makes other threads' earlier writes visible before the delete.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    return 0;
  }
  std::uint32_t GetLength() override { return base_->GetSize(); }
  RP_IMI_BLOB_ITER* NewIterator() override { return wrap(base_->GetBlobIterator()); }
  std::uint32_t RewindAndReserve(std::uint32_t n) override {
    Rewind();
    return Ensure(n);
  }
  void Rewind() override { base_->Reset(); }
  void BeginRaw() override { base_->DoingBlockWrite(); }
  std::int32_t IsRaw() override { return base_->IsBlockWrite(); }
  std::uint8_t* WritePointer(std::uint32_t n) override { return base_->GetBlockPointer(n); }
  std::uint32_t Advance(std::uint32_t n) override { return base_->Advance(n); }
  RP_IMI_BLOB_ITER* OpenIterator() override { return wrap(base_->GetDataIterator()); }
  std::int32_t IsWide() override { return base_->IsWideChar(); }
  std::uint32_t Ensure(std::uint32_t n) override {
    // Reserve makes room without moving the position, so the answer is the end of the reserved
    // room: at position 10 with n = 5000 it is 5010.
    if (base_->Reserve(n) == 0) return 0;
    return position() + n;
  }

  std::uint32_t WriteByte(std::uint8_t v) override { return shmi_DataBlob_addByte(base_, v); }
  std::uint32_t WriteBool(bool v) override { return shmi_DataBlob_addBool(base_, v ? 1 : 0); }
  std::uint32_t WriteShort(std::int16_t v) override { return shmi_DataBlob_addShort(base_, v); }
  std::uint32_t WriteUShort(std::uint16_t v) override { return shmi_DataBlob_addUShort(base_, v); }
  std::uint32_t WriteWChar(char16_t v) override { return shmi_DataBlob_addChar(base_, v); }
  std::uint32_t WriteLong(std::int32_t v) override { return shmi_DataBlob_addLong(base_, v); }
  std::uint32_t WriteULong(std::uint32_t v) override { return shmi_DataBlob_addULong(base_, v); }
  std::uint32_t Write64(std::uint64_t v) override {
    // The reverse of Read64: the integer's bits travel in a double, and the base writes them as it
    // writes a real value.
    double d;
    std::memcpy(&d, &v, sizeof d);
    return shmi_DataBlob_addDouble(base_, d);
  }
  std::uint32_t WriteDouble(double v) override { return shmi_DataBlob_addDouble(base_, v); }
  std::uint32_t WriteString(const char16_t* text) override { return shmi_DataBlob_addString(base_, text); }
  std::uint32_t WriteDateTime(const SHTime& v) override { return shmi_DataBlob_addDateTime(base_, &v); }
  std::uint32_t WriteDecimal(const SHDEC& v) override { return shmi_DataBlob_addDecimal(base_, &v); }
  std::uint32_t WriteBinary(const shBinary* v) override { return shmi_DataBlob_addShBlob(base_, v); }
  std::uint32_t WriteBytes(const void* bytes, std::uint32_t n) override {
    // Reserving first lets a failure answer 0 before anything is copied. The position is then
    // asked for separately: 18 bytes written from byte 0 answer 18.
    if (base_->Reserve(n) == 0) return 0;
    shmi_DataBlob_addBytes(base_, bytes, n);
    return position();
  }

 private:
  // Moving by nothing answers where the next write goes.
  std::uint32_t position() { return base_->Advance(0); }

  // Takes over the caller's reference to base. If the wrapper cannot be allocated, no destructor
  // will run, so the base iterator is released here.
  static RP_IMI_BLOB_ITER* wrap(SH_IMI_BLOB_ITER* base) {
    if (!base) return nullptr;
    auto* it = new DataBlobIter(base);
    if (!it) base->Release();
    return it;
  }

  // Starts at 0, unlike the iterator's count of 1: rpMIBlobCreate adds the caller's reference
  // itself.
  std::atomic<std::uint32_t> refs_{0};
  SH_IMI_BLOB* base_;  // owned
};

}  // namespace

RP_MI_DATA_BLOB* rpMIBlobCreate() {
  SH_IMI_BLOB* base = shmi_CreateDataBlob();
  if (!base) return nullptr;
  auto* blob = new DataBlob(base);
  // No DataBlob took ownership, so base must be released by hand.
  if (!blob) {
    base->Release();
    return nullptr;
  }
  blob->AddRef();
  return blob;
}
