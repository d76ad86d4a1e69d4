// The typed data blob and its iterators.
#include <cstring>
#include <new>

#include "base/blob/blob_impl.h"
#include "base/heap/kvheap.h"

namespace kv::blob {

namespace {

// Offsets and lengths are kept in 32-bit fields, so sums are formed in 64 bits and compared with
// this limit before they are narrowed.
constexpr std::uint64_t kMaxBytes = 0xFFFFFFFFu;
// The last two bytes are state as well as signature: GetDataIterator loads byte 8 into reserved_
// and byte 9 into flags_, whose low bit says that characters are 16-bit. The final 0x01 agrees
// with the default of flags_, so a new blob is wide before and after that load.
constexpr std::uint8_t kHeader[SHMI_HEADER_SIZE] = {0x00, 0x0A, 'M', 'I', 'B', 'L', 'O', 'B', 0x00, 0x01};

// The context decides who owns the block: with one, the memory comes from kvstg_alc and the pool
// is passed on; without one, the pool is ignored and the caller must give the block back with
// KvHeap_free.
void* alloc_in(kvstg_context* context, kvstg_pool* pool, std::uint32_t size) {
  return context ? kvstg_alc(context, size, pool) : KvHeap_malloc(size);
}

// Shifting rather than copying memory makes the stored order independent of the host: 0x20AC is
// written as 20 AC. The put and get helpers must stay exact mirrors, or stored images become
// unreadable.
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v >> 32));
  put32(p + 4, static_cast<std::uint32_t>(v));
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Each of the three high bytes is widened to unsigned before its shift. A plain byte would be
// promoted to int, and a value of 0x80 or more shifted by 24 would run into the sign bit.
std::uint32_t get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t get64(const std::uint8_t* p) { return (std::uint64_t{get32(p)} << 32) | get32(p + 4); }

}  // namespace

// The noexcept matters: it makes a new expression yield null without running the constructor when
// the allocation returns null. The null test in create() depends on this, and a failed iterator
// allocation likewise reaches the caller as a null pointer.
void* HeapObject::operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
void HeapObject::operator delete(void* block) noexcept { KvHeap_free(block); }

// ---------------------------------------------------------------- blob

DataBlob* DataBlob::create() {
  DataBlob* blob = new DataBlob;
  if (!blob) return nullptr;
  blob->buffer_ = static_cast<std::uint8_t*>(KvHeap_malloc(kInitialCapacity));
  if (!blob->buffer_) {
    delete blob;
    return nullptr;
  }
  // Clearing the whole block lets clean_ start at the capacity. From here on the rule is that
  // bytes below clean_ are either zeroed or written, while bytes from clean_ up to the capacity
  // may hold old heap contents.
  std::memset(blob->buffer_, 0, kInitialCapacity);
  std::memcpy(blob->buffer_, kHeader, sizeof kHeader);
  blob->capacity_ = kInitialCapacity;
  blob->clean_ = kInitialCapacity;
  return blob;
}

DataBlob::~DataBlob() { KvHeap_free(buffer_); }

// No interface is handed out for any id, not even IUnknown. The out pointer may be null; otherwise
// it is cleared, so a caller that ignores the result does not use a leftover value.
kvp::HRESULT DataBlob::QueryInterface(kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t DataBlob::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

// The acquire-release decrement makes writes done by other holders visible to the thread that
// drops the last reference, before the destructor frees the buffer. AddRef can be relaxed because
// its caller already holds a reference.
std::uint32_t DataBlob::Release() {
  const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// Starts at offset 0, so the header is read as data, and uses the flags already loaded instead of
// those in the buffer. The iterator borrows the blob without taking a reference, so the blob must
// outlive it.
SH_IMI_BLOB_ITER* DataBlob::GetBlobIterator() { return new DataIter(this, 0, (flags_ & 1) != 0); }

// Here n counts the bytes after the header: 19990 gives a length of 20000. The length is raised
// but not lowered, so a smaller n leaves it alone. Even when Reserve fails and returns 0, the
// position has moved back to the first value.
std::uint32_t DataBlob::SetSize(std::uint32_t n) {
  position_ = SHMI_HEADER_SIZE;
  return Reserve(n);
}

// The image written from here on is the blob's whole content: its length is
// what gets written, not what was reserved before (a receiving message
// reserves room for the frame past its own header).
void DataBlob::DoingBlockWrite() {
  // Position 0 makes the incoming image overwrite the header too. Capacity and clean_ stay as they
  // are, so room obtained earlier with KeepRoom is still there for the image.
  blockWrite_ = 1;
  position_ = 0;
  size_ = 0;
}

std::uint8_t* DataBlob::GetBlockPointer(std::uint32_t n) {
  // Zero must skip Reserve: right after DoingBlockWrite, Reserve(0) returns the length 0, which
  // would look like a failure. For other values the n bytes join the length at once, but the
  // position stays until Advance. The pointer holds only until the buffer next grows.
  if (n != 0 && Reserve(n) == 0) return nullptr;
  return buffer_ + position_;
}

std::uint32_t DataBlob::Advance(std::uint32_t n) {
  // Bytes written into room taken by WriteRoom are the length's now, as
  // written; any other byte taken in is cleared.
  const std::uint64_t to = std::uint64_t{position_} + n;
  const std::uint64_t written = to < writing_ ? to : writing_;
  // This has to precede Reserve, which zeroes from clean_ up to the new end and would wipe bytes
  // just written. With position 15000, WriteRoom(10) and then Advance(100), clean_ rises to 15010
  // and only 15010 to 15100 is zeroed. The test on position_ prevents a stale gap before it from
  // being counted as clean.
  if (position_ <= clean_ && written > clean_) clean_ = static_cast<std::uint32_t>(written);
  if (Reserve(n) == 0) return 0;
  position_ += n;
  if (position_ > size_) size_ = position_;
  return position_;
}

SH_IMI_BLOB_ITER* DataBlob::GetDataIterator() {
  // The flags are read again because a block write may have replaced the header, so call this
  // after the image is in place. If the image is shorter than the header, the iterator starts past
  // its end and left() reports 0.
  reserved_ = buffer_[8];
  flags_ = buffer_[9];
  return new DataIter(this, SHMI_HEADER_SIZE, (flags_ & 1) != 0);
}

std::uint32_t DataBlob::Reserve(std::uint32_t n) { return grow(n, false); }

// The buffer grown to hold need bytes; the grown room is not cleared here.
bool DataBlob::hold(std::uint64_t need) {
  if (need > kMaxBytes) return false;
  if (need <= capacity_) return true;
  // Rounds the shortfall up to whole steps. A need of 5010 with 4096 held gives 913 / 8192 + 1 = 1
  // step, hence 12288. The -1 keeps an exact fit, such as a need of 12288, from taking a second
  // step. The earlier return ensures need exceeds the capacity, so the subtraction cannot wrap.
  const std::uint64_t steps = (need - capacity_ - 1) / kGrowStep + 1;
  const std::uint64_t grown = capacity_ + steps * kGrowStep;
  // The need may fit in 32 bits while the rounded-up size does not, so the limit is tested a
  // second time.
  if (grown > kMaxBytes) return false;
  auto* p = static_cast<std::uint8_t*>(KvHeap_realloc(buffer_, static_cast<std::uint32_t>(grown)));
  if (!p) return false;
  // Fields change only once the new block exists, so a failed growth leaves the blob as it was.
  // The block may have moved, so pointers into the buffer taken earlier must be fetched again.
  buffer_ = p;
  capacity_ = static_cast<std::uint32_t>(grown);
  return true;
}

// Expects hold() to have made room up to the offset, since it does not check the capacity itself.
// clean_ only moves up here, so no byte is zeroed twice.
void DataBlob::clear_to(std::uint64_t to) {
  if (to <= clean_) return;
  std::memset(buffer_ + clean_, 0, to - clean_);
  clean_ = static_cast<std::uint32_t>(to);
}

// Room for n bytes from the position on, taken into the length. Room
// grown is zero-filled, but for the n bytes themselves when the caller
// writes them at once (a 1 MiB value put into a message would otherwise
// be written twice).
std::uint32_t DataBlob::grow(std::uint32_t n, bool written) {
  // In 64 bits: a position and count near 4 GiB must not wrap into a small need.
  const std::uint64_t need = std::uint64_t{position_} + n;
  // Saved before hold() changes capacity_; the comparison below uses it to tell whether the buffer
  // grew.
  const std::uint32_t had = capacity_;
  if (!hold(need)) return 0;
  if (written) {
    // The gap before the position is zeroed first. Raising clean_ straight to the end would mark
    // that gap as clean while it still held old bytes.
    clear_to(position_);
    if (need > clean_) clean_ = static_cast<std::uint32_t>(need);
  }
  // After growth the whole new tail is cleared, otherwise only the part entering the length. For a
  // 30000-byte binary added at position 10, need is 30014 and the capacity becomes 36864, so just
  // 30014 to 36864 is zeroed.
  clear_to(capacity_ > had ? capacity_ : need);
  // Any room given by WriteRoom ends here. Bytes put there without an Advance no longer count as
  // written, so the caller must ask for room again.
  writing_ = 0;
  if (need > size_) size_ = static_cast<std::uint32_t>(need);
  // The result is the blob's total length, not n, and 0 stands for failure.
  return size_;
}

bool DataBlob::KeepRoom(std::uint32_t n) { return hold(std::uint64_t{position_} + n); }

std::uint8_t* DataBlob::WriteRoom(std::uint32_t n) {
  const std::uint64_t need = std::uint64_t{position_} + n;
  if (!hold(need)) return nullptr;
  // Advance raises clean_ only when the position is not beyond it, so the gap in front must be
  // cleared now.
  clear_to(position_);
  writing_ = static_cast<std::uint32_t>(need);
  return buffer_ + position_;
}

bool DataBlob::put(const std::uint8_t* bytes, std::uint32_t count) {
  if (reserve_written(count) == 0) return false;
  // The destination is worked out after the reservation because growth can move the buffer. For
  // the same reason, bytes must not point into this blob's own buffer.
  std::memcpy(buffer_ + position_, bytes, count);
  position_ += count;
  if (position_ > size_) size_ = position_;
  return true;
}

// ---------------------------------------------------------------- iterator

DataIter::DataIter(DataBlob* blob, std::uint32_t position, bool wide)
    : blob_(blob), read_(blob->buffer() + position), size_(blob->GetSize()), position_(position), wide_(wide) {}

kvp::HRESULT DataIter::QueryInterface(kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

// The iterator's count is a plain integer, unlike the blob's atomic one, so one iterator must not
// be shared between threads without a lock. Releasing it leaves the borrowed blob's count
// untouched.
std::uint32_t DataIter::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Fetches the buffer address anew, since the blob may have grown and moved it since the last step.
// There is no range check here: callers test against size_ first.
void DataIter::seek(std::uint32_t position) {
  position_ = position;
  read_ = blob_->buffer() + position;
}

kvp::HRESULT DataIter::Reset() {
  // Goes to the first value even for an iterator from GetBlobIterator that began at offset 0; use
  // MoveTo(0) to get back to the header.
  seek(SHMI_HEADER_SIZE);
  return kvp::S_OK;
}

kvp::HRESULT DataIter::MoveTo(std::uint32_t position) {
  // An offset equal to the size is refused, so the end can be reached by reading but not by
  // moving. With 13 bytes, 12 is the last accepted position.
  if (position >= size_) return SHMI_E_NOROOM;
  seek(position);
  return kvp::S_OK;
}

kvp::HRESULT DataIter::Advance(std::uint32_t n) {
  // Added in 64 bits: from position 12, a step of 0xFFFFFFFF would wrap to 11 in 32 bits and pass
  // as a move backwards.
  const std::uint64_t to = std::uint64_t{position_} + n;
  if (to >= size_) return SHMI_E_NOROOM;
  seek(static_cast<std::uint32_t>(to));
  return kvp::S_OK;
}

// Takes a 64-bit count so that a doubled or otherwise enlarged length is compared before it is
// narrowed. The typed getters rely on it for their bounds check and for leaving the position alone
// on a short read.
const std::uint8_t* DataIter::take(std::uint64_t n) {
  if (n > left()) return nullptr;
  const std::uint8_t* p = blob_->buffer() + position_;
  seek(position_ + static_cast<std::uint32_t>(n));
  return p;
}

kvp::HRESULT DataIter::GetByte(std::uint8_t* out) {
  const std::uint8_t* p = take(1);
  if (!p) return SHMI_E_NOROOM;
  *out = p[0];
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetBool(std::int32_t* out) {
  const std::uint8_t* p = take(1);
  if (!p) return SHMI_E_NOROOM;
  *out = p[0] == 1 ? 1 : 0;
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetUShort(std::uint16_t* out) {
  const std::uint8_t* p = take(2);
  if (!p) return SHMI_E_NOROOM;
  *out = get16(p);
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetShort(std::int16_t* out) {
  const std::uint8_t* p = take(2);
  if (!p) return SHMI_E_NOROOM;
  *out = static_cast<std::int16_t>(get16(p));
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetChar(char16_t* out) {
  // Tested before take(), so a refusal leaves the position on the character.
  if (!wide_) return SHMI_E_NOTWIDE;
  const std::uint8_t* p = take(2);
  if (!p) return SHMI_E_NOROOM;
  *out = static_cast<char16_t>(get16(p));
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetULong(std::uint32_t* out) {
  const std::uint8_t* p = take(4);
  if (!p) return SHMI_E_NOROOM;
  *out = get32(p);
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetLong(std::int32_t* out) {
  const std::uint8_t* p = take(4);
  if (!p) return SHMI_E_NOROOM;
  *out = static_cast<std::int32_t>(get32(p));
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetFloat(float* out) {
  const std::uint8_t* p = take(4);
  if (!p) return SHMI_E_NOROOM;
  const std::uint32_t bits = get32(p);
  std::memcpy(out, &bits, 4);
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetDouble(double* out) {
  const std::uint8_t* p = take(8);
  if (!p) return SHMI_E_NOROOM;
  const std::uint64_t bits = get64(p);
  std::memcpy(out, &bits, 8);
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetDecimal(SHDEC* out) {
  const std::uint8_t* p = take(16);
  if (!p) return SHMI_E_NOROOM;
  auto* d = reinterpret_cast<std::uint8_t*>(out);
  for (int i = 0; i < 8; ++i) {
    // The structure travels as eight 16-bit units in memory order, each stored high byte first,
    // not as whole 32-bit fields. addDecimal must use the same split, or the halves of the
    // magnitude words change places.
    const std::uint16_t w = get16(p + 2 * i);
    std::memcpy(d + 2 * i, &w, 2);
  }
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetDateTime(SHTime* out) {
  // Four bytes of microseconds, two of year and five single bytes make 11. Fields are moved one by
  // one, so padding in the structure never enters the data.
  const std::uint8_t* p = take(11);
  if (!p) return SHMI_E_NOROOM;
  out->microseconds = static_cast<std::int32_t>(get32(p));
  out->year = static_cast<std::int16_t>(get16(p + 4));
  out->month = p[6];
  out->day = p[7];
  out->hour = p[8];
  out->minute = p[9];
  out->second = p[10];
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetString(kvstg_context* context, kvstg_pool* pool, char16_t** out) {
  return ReadString(context, pool, out, false);
}

kvp::HRESULT DataIter::GetTerminatedString(kvstg_context* context, kvstg_pool* pool, char16_t** out) {
  return ReadString(context, pool, out, true);
}

kvp::HRESULT DataIter::ReadString(kvstg_context* context, kvstg_pool* pool, char16_t** out, bool terminated) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!wide_) return SHMI_E_NOTWIDE;
  // Remembered because take(4) consumes the count. Later failures go back here, so the caller can
  // retry the same value another way.
  const std::uint32_t start = position_;
  const std::uint8_t* p = take(4);
  if (!p) return SHMI_E_NOROOM;
  const std::uint32_t n = get32(p);
  // This count marks a null text: success, null result, four bytes consumed. The test must come
  // before the size check, which would refuse it as too long.
  if (n == 0xFFFFFFFFu) return kvp::S_OK;
  // The count comes from the data: check it against what is left before
  // anything is allocated, in 64 bits so that 2 x n cannot wrap.
  const std::uint64_t bytes = std::uint64_t{n} * 2;
  // A count of 0x80000001 doubles to 0x100000002 here, while in 32 bits it would be 2 and slip
  // past this test.
  if (bytes > left()) {
    seek(start);
    return SHMI_E_NOROOM;
  }
  // The count includes the terminator.
  if (terminated && (n == 0 || get16(blob_->buffer() + position_ + bytes - 2) != 0)) {
    seek(start);
    return SHMI_E_NOTERMINATOR;
  }
  // A count of zero still gets one unit, so the result is an empty string rather than null, and
  // null keeps its own meaning.
  auto* text = static_cast<char16_t*>(alloc_in(context, pool, static_cast<std::uint32_t>(bytes ? bytes : 2)));
  if (!text) {
    seek(start);
    return kvp::E_OUTOFMEMORY;
  }
  // Cannot return null, as bytes was compared with left() above and the position has not changed
  // since.
  p = take(bytes);
  for (std::uint32_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(get16(p + 2 * i));
  // A text from elsewhere may lack its terminator: the last unit becomes it.
  text[n ? n - 1 : 0] = 0;
  *out = text;
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetShBlob(kvstg_context* context, kvstg_pool* pool, shBinary** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  const std::uint32_t start = position_;
  const std::uint8_t* p = take(4);
  if (!p) return SHMI_E_NOROOM;
  const std::uint32_t n = get32(p);
  // Four bytes for the count, n for the data and one spare zero byte after it. A count of
  // 0xFFFFFFFB would bring this sum to 0 in 32 bits.
  const std::uint64_t total = std::uint64_t{n} + 5;
  if (n > left() || total > kMaxBytes) {
    seek(start);
    return SHMI_E_NOROOM;
  }
  auto* block = static_cast<shBinary*>(alloc_in(context, pool, static_cast<std::uint32_t>(total)));
  if (!block) {
    seek(start);
    return kvp::E_OUTOFMEMORY;
  }
  block->count = n;
  p = take(n);
  std::memcpy(shBinary_bytes(block), p, n);
  // The spare byte is not included in count; it only ends the data with a zero.
  shBinary_bytes(block)[n] = 0;
  *out = block;
  return kvp::S_OK;
}

kvp::HRESULT DataIter::GetBytes(kvstg_context* context, kvstg_pool* pool, void** out, std::uint32_t n) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (n > left()) return SHMI_E_NOROOM;
  // Zero bytes succeed with a null result and no allocation, so null alone does not mean failure.
  if (n == 0) return kvp::S_OK;
  void* block = alloc_in(context, pool, n);
  if (!block) return kvp::E_OUTOFMEMORY;
  // The bytes are consumed only after the allocation succeeded, so no rewind is needed on the
  // failure paths above. The length is not in the data; the caller has to know it.
  std::memcpy(block, take(n), n);
  *out = block;
  return kvp::S_OK;
}

}  // namespace kv::blob

// ---------------------------------------------------------------- exports

using kv::blob::DataBlob;

namespace {

// An unchecked downcast: the pointer must come from shmi_CreateDataBlob, not from another
// implementation of the interface.
DataBlob* impl(SH_IMI_BLOB* blob) { return static_cast<DataBlob*>(blob); }

// Returns the position after the value, not the byte count. Callers pass at least one byte, so a
// successful result cannot be 0 and that value is free to mean failure.
std::uint32_t write(SH_IMI_BLOB* blob, const std::uint8_t* bytes, std::uint32_t count) {
  DataBlob* b = impl(blob);
  return b->put(bytes, count) ? b->position() : 0;
}

}  // namespace

extern "C" {

KVSHARED_API SH_IMI_BLOB* shmi_CreateDataBlob(void) { return DataBlob::create(); }

KVSHARED_API std::uint32_t shmi_DataBlob_AddRef(SH_IMI_BLOB* blob) { return blob->AddRef(); }
KVSHARED_API std::uint32_t shmi_DataBlob_Release(SH_IMI_BLOB* blob) { return blob->Release(); }
KVSHARED_API std::uint32_t shmi_DataBlob_GetSize(SH_IMI_BLOB* blob) { return blob->GetSize(); }
KVSHARED_API SH_IMI_BLOB_ITER* shmi_DataBlob_GetBlobIterator(SH_IMI_BLOB* blob) { return blob->GetBlobIterator(); }
KVSHARED_API std::uint32_t shmi_DataBlob_SetSize(SH_IMI_BLOB* blob, std::uint32_t n) { return blob->SetSize(n); }
KVSHARED_API void shmi_DataBlob_Reset(SH_IMI_BLOB* blob) { blob->Reset(); }
KVSHARED_API void shmi_DataBlob_DoingBlockWrite(SH_IMI_BLOB* blob) { blob->DoingBlockWrite(); }
KVSHARED_API std::uint8_t* shmi_DataBlob_GetBlockPointer(SH_IMI_BLOB* blob, std::uint32_t n) {
  return blob->GetBlockPointer(n);
}
KVSHARED_API std::uint32_t shmi_DataBlob_Advance(SH_IMI_BLOB* blob, std::uint32_t n) { return blob->Advance(n); }
KVSHARED_API SH_IMI_BLOB_ITER* shmi_DataBlob_GetDataIterator(SH_IMI_BLOB* blob) { return blob->GetDataIterator(); }
KVSHARED_API std::uint32_t shmi_DataBlob_Reserve(SH_IMI_BLOB* blob, std::uint32_t n) { return blob->Reserve(n); }
KVSHARED_API std::int32_t shmi_DataBlob_KeepRoom(SH_IMI_BLOB* blob, std::uint32_t n) { return impl(blob)->KeepRoom(n) ? 1 : 0; }
KVSHARED_API std::uint8_t* shmi_DataBlob_WriteRoom(SH_IMI_BLOB* blob, std::uint32_t n) { return impl(blob)->WriteRoom(n); }

KVSHARED_API std::uint32_t shmi_DataBlob_addByte(SH_IMI_BLOB* blob, std::uint8_t value) { return write(blob, &value, 1); }

KVSHARED_API std::uint32_t shmi_DataBlob_addBool(SH_IMI_BLOB* blob, std::int32_t value) {
  // Normalised because GetBool accepts only a stored 1 as true; a raw 5 would read back as false.
  const std::uint8_t b = value != 0 ? 1 : 0;
  return write(blob, &b, 1);
}

KVSHARED_API std::uint32_t shmi_DataBlob_addUShort(SH_IMI_BLOB* blob, std::uint16_t value) {
  std::uint8_t b[2];
  kv::blob::put16(b, value);
  return write(blob, b, 2);
}

KVSHARED_API std::uint32_t shmi_DataBlob_addShort(SH_IMI_BLOB* blob, std::int16_t value) {
  return shmi_DataBlob_addUShort(blob, static_cast<std::uint16_t>(value));
}

KVSHARED_API std::uint32_t shmi_DataBlob_addChar(SH_IMI_BLOB* blob, char16_t value) {
  return shmi_DataBlob_addUShort(blob, static_cast<std::uint16_t>(value));
}

KVSHARED_API std::uint32_t shmi_DataBlob_addULong(SH_IMI_BLOB* blob, std::uint32_t value) {
  std::uint8_t b[4];
  kv::blob::put32(b, value);
  return write(blob, b, 4);
}

KVSHARED_API std::uint32_t shmi_DataBlob_addLong(SH_IMI_BLOB* blob, std::int32_t value) {
  return shmi_DataBlob_addULong(blob, static_cast<std::uint32_t>(value));
}

KVSHARED_API std::uint32_t shmi_DataBlob_addFloat(SH_IMI_BLOB* blob, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return shmi_DataBlob_addULong(blob, bits);
}

KVSHARED_API std::uint32_t shmi_DataBlob_addDouble(SH_IMI_BLOB* blob, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  std::uint8_t b[8];
  kv::blob::put64(b, bits);
  return write(blob, b, 8);
}

KVSHARED_API std::uint32_t shmi_DataBlob_addString(SH_IMI_BLOB* blob, const char16_t* text) {
  if (!text) return shmi_DataBlob_addULong(blob, 0xFFFFFFFFu);
  // Starts at 1 so that the terminator is counted: "ab" gives n = 3 and a total of 4 + 2 x 3 = 10
  // bytes.
  std::uint64_t n = 1;
  while (text[n - 1] != 0) ++n;
  const std::uint64_t total = 4 + 2 * n;
  if (total > kv::blob::kMaxBytes) return 0;
  DataBlob* b = impl(blob);
  const std::uint32_t at = b->position();
  if (b->Reserve(static_cast<std::uint32_t>(total)) == 0) return 0;
  // Computed from the saved offset after Reserve, which may have moved the buffer. Reserve leaves
  // the position alone, and the final Advance steps over the count and text together.
  std::uint8_t* p = b->buffer() + at;
  kv::blob::put32(p, static_cast<std::uint32_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) kv::blob::put16(p + 4 + 2 * i, text[i]);
  return b->Advance(static_cast<std::uint32_t>(total));
}

KVSHARED_API std::uint32_t shmi_DataBlob_addDecimal(SH_IMI_BLOB* blob, const SHDEC* value) {
  if (!value) return 0;
  const auto* d = reinterpret_cast<const std::uint8_t*>(value);
  std::uint8_t b[16];
  for (int i = 0; i < 8; ++i) {
    std::uint16_t w;
    std::memcpy(&w, d + 2 * i, 2);
    kv::blob::put16(b + 2 * i, w);
  }
  return write(blob, b, 16);
}

KVSHARED_API std::uint32_t shmi_DataBlob_addShBlob(SH_IMI_BLOB* blob, const shBinary* value) {
  // A null binary writes nothing and returns 0, unlike a null string, which has a marker of its
  // own in the data.
  if (!value) return 0;
  const std::uint64_t total = 4 + std::uint64_t{value->count};
  if (total > kv::blob::kMaxBytes) return 0;
  DataBlob* b = impl(blob);
  const std::uint32_t at = b->position();
  // Marks the bytes as written in advance, so the Advance below does not clear them after they
  // have been copied in.
  if (b->reserve_written(static_cast<std::uint32_t>(total)) == 0) return 0;
  std::uint8_t* p = b->buffer() + at;
  kv::blob::put32(p, value->count);
  if (value->count) std::memcpy(p + 4, shBinary_bytes(value), value->count);
  return b->Advance(static_cast<std::uint32_t>(total));
}

KVSHARED_API void shmi_DataBlob_addBytes(SH_IMI_BLOB* blob, const void* bytes, std::uint32_t count) {
  // No count is stored before the bytes, so the reader must pass the same length to GetBytes.
  if (!bytes || count == 0) return;
  impl(blob)->put(static_cast<const std::uint8_t*>(bytes), count);
}

KVSHARED_API std::uint32_t shmi_DataBlob_addDateTime(SH_IMI_BLOB* blob, const SHTime* value) {
  if (!value) return 0;
  std::uint8_t b[11];
  kv::blob::put32(b, static_cast<std::uint32_t>(value->microseconds));
  kv::blob::put16(b + 4, static_cast<std::uint16_t>(value->year));
  b[6] = value->month;
  b[7] = value->day;
  b[8] = value->hour;
  b[9] = value->minute;
  b[10] = value->second;
  return write(blob, b, 11);
}

KVSHARED_API std::uint32_t shmi_DataIter_AddRef(SH_IMI_BLOB_ITER* iter) { return iter->AddRef(); }
KVSHARED_API std::uint32_t shmi_DataIter_Release(SH_IMI_BLOB_ITER* iter) { return iter->Release(); }
KVSHARED_API std::uint32_t shmi_DataIter_GetSize(SH_IMI_BLOB_ITER* iter) { return iter->GetSize(); }
KVSHARED_API kvp::HRESULT shmi_DataIter_Reset(SH_IMI_BLOB_ITER* iter) { return iter->Reset(); }
KVSHARED_API std::uint8_t* shmi_DataIter_GetBlockPointer(SH_IMI_BLOB_ITER* iter) { return iter->GetBlockPointer(); }
KVSHARED_API kvp::HRESULT shmi_DataIter_Advance(SH_IMI_BLOB_ITER* iter, std::uint32_t n) { return iter->Advance(n); }
KVSHARED_API kvp::HRESULT shmi_DataIter_MoveTo(SH_IMI_BLOB_ITER* iter, std::uint32_t position) {
  return iter->MoveTo(position);
}
KVSHARED_API std::uint32_t shmi_DataIter_GetCurrentPosition(SH_IMI_BLOB_ITER* iter) {
  return iter->GetCurrentPosition();
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetChar(SH_IMI_BLOB_ITER* iter, char16_t* out) { return iter->GetChar(out); }
KVSHARED_API kvp::HRESULT shmi_DataIter_GetString(SH_IMI_BLOB_ITER* iter, kvstg_context* context, kvstg_pool* pool,
                                                  char16_t** out) {
  return iter->GetString(context, pool, out);
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetByte(SH_IMI_BLOB_ITER* iter, std::uint8_t* out) { return iter->GetByte(out); }
KVSHARED_API kvp::HRESULT shmi_DataIter_GetBool(SH_IMI_BLOB_ITER* iter, std::int32_t* out) { return iter->GetBool(out); }
KVSHARED_API kvp::HRESULT shmi_DataIter_GetShort(SH_IMI_BLOB_ITER* iter, std::int16_t* out) {
  return iter->GetShort(out);
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetUShort(SH_IMI_BLOB_ITER* iter, std::uint16_t* out) {
  return iter->GetUShort(out);
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetLong(SH_IMI_BLOB_ITER* iter, std::int32_t* out) { return iter->GetLong(out); }
KVSHARED_API kvp::HRESULT shmi_DataIter_GetULong(SH_IMI_BLOB_ITER* iter, std::uint32_t* out) {
  return iter->GetULong(out);
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetFloat(SH_IMI_BLOB_ITER* iter, float* out) { return iter->GetFloat(out); }
KVSHARED_API kvp::HRESULT shmi_DataIter_GetDouble(SH_IMI_BLOB_ITER* iter, double* out) { return iter->GetDouble(out); }
KVSHARED_API kvp::HRESULT shmi_DataIter_GetDecimal(SH_IMI_BLOB_ITER* iter, SHDEC* out) {
  return iter->GetDecimal(out);
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetShBlob(SH_IMI_BLOB_ITER* iter, kvstg_context* context, kvstg_pool* pool,
                                                  shBinary** out) {
  return iter->GetShBlob(context, pool, out);
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetBytes(SH_IMI_BLOB_ITER* iter, kvstg_context* context, kvstg_pool* pool,
                                                 void** out, std::uint32_t n) {
  return iter->GetBytes(context, pool, out, n);
}
KVSHARED_API kvp::HRESULT shmi_DataIter_GetDateTime(SH_IMI_BLOB_ITER* iter, SHTime* out) {
  return iter->GetDateTime(out);
}

}  // extern "C"
