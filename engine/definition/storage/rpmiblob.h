#pragma once
// The engine's in-memory data blob: a growable buffer with the 10-byte
// "MIBLOB" header into which values are appended most significant byte first,
// and iterators that read them back in the same order (the change blob of a
// report travels in it). The bytes and their encodings are those of the base
// library's typed blob, which this object wraps; date-time values take
// 11 bytes (microseconds, year, month, day, hour, minute, second) and decimals
// 16 (eight 16-bit words), so every field of the records survives.
//
// Neither interface answers QueryInterface. The blob must outlive its
// iterators; an iterator sees the length the blob had when it was made.
#include <cstdint>

#include "base/blob/kvblob.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "platform/com/com.h"

// Reads: fewer bytes left than the value needs, or a seek to or past the length.
inline constexpr kvp::HRESULT RPMI_E_ENDOFDATA = SHMI_E_NOROOM;
// A 16-bit character or string read from a blob whose flags lack bit 0.
inline constexpr kvp::HRESULT RPMI_E_NOTWIDE = SHMI_E_NOTWIDE;

class RP_IMI_BLOB_ITER;

class RP_IMI_BLOB : public kvp::IUnknown {
 public:
  virtual ~RP_IMI_BLOB() = default;
  virtual std::uint32_t GetLength() = 0;
  // A new iterator (one reference) at byte 0.
  virtual RP_IMI_BLOB_ITER* NewIterator() = 0;
  virtual std::uint32_t RewindAndReserve(std::uint32_t n) = 0;
  // The next write goes right after the header.
  virtual void Rewind() = 0;
  // The next writes start at byte 0, over the header.
  virtual void BeginRaw() = 0;
  virtual std::int32_t IsRaw() = 0;
  // Room for n bytes when n is not 0; the address of the position (null when the buffer cannot grow).
  virtual std::uint8_t* WritePointer(std::uint32_t n) = 0;
  // Ensure(n), then moves past the n bytes; the new position, or 0 when the buffer cannot grow.
  virtual std::uint32_t Advance(std::uint32_t n) = 0;
  // Takes the flags from the buffer's header; a new iterator (one reference) after the header.
  virtual RP_IMI_BLOB_ITER* OpenIterator() = 0;
  virtual std::int32_t IsWide() = 0;
  // Room for n bytes at the position; answers position + n, or 0 when the buffer cannot grow.
  virtual std::uint32_t Ensure(std::uint32_t n) = 0;
};

// Reads answer S_OK, RPMI_E_ENDOFDATA (position unchanged) or RPMI_E_NOTWIDE.
class RP_IMI_BLOB_ITER : public kvp::IUnknown {
 public:
  virtual ~RP_IMI_BLOB_ITER() = default;
  virtual std::uint32_t GetLength() = 0;
  virtual kvp::HRESULT Rewind() = 0;
  virtual std::uint8_t* GetPointer() = 0;
  virtual kvp::HRESULT Skip(std::uint32_t n) = 0;
  virtual kvp::HRESULT Seek(std::uint32_t position) = 0;
  virtual std::uint32_t GetPosition() = 0;
  virtual kvp::HRESULT ReadWChar(char16_t* out) = 0;
  // A block of the context and pool (the heap without a context), terminator
  // included; null for a null string.
  virtual kvp::HRESULT ReadString(kvstg_context* context, kvstg_pool* pool, char16_t** out) = 0;
  virtual kvp::HRESULT ReadByte(std::uint8_t* out) = 0;
  virtual kvp::HRESULT ReadBool(std::int32_t* out) = 0;
  virtual kvp::HRESULT ReadShort(std::int16_t* out) = 0;
  virtual kvp::HRESULT ReadUShort(std::uint16_t* out) = 0;
  virtual kvp::HRESULT ReadLong(std::int32_t* out) = 0;
  virtual kvp::HRESULT ReadULong(std::uint32_t* out) = 0;
  virtual kvp::HRESULT ReadInt(std::int32_t* out) = 0;
  // Eight bytes into the machine's 64-bit value (an integer or the bits of a double).
  virtual kvp::HRESULT Read64(void* out) = 0;
  virtual kvp::HRESULT ReadDateTime(SHTime* out) = 0;
  // A block of n + 5 bytes: the count, the bytes and a spare byte.
  virtual kvp::HRESULT ReadBinary(kvstg_context* context, kvstg_pool* pool, shBinary** out) = 0;
  virtual kvp::HRESULT ReadBytes(kvstg_context* context, kvstg_pool* pool, void** out, std::uint32_t n) = 0;
  virtual kvp::HRESULT ReadDecimal(SHDEC* out) = 0;
};

// The blob object, with the typed writers of its users. Each writer answers
// the position after the value, or 0 (nothing written) when the buffer cannot
// grow.
class RP_MI_DATA_BLOB : public RP_IMI_BLOB {
 public:
  virtual std::uint32_t WriteByte(std::uint8_t v) = 0;
  virtual std::uint32_t WriteBool(bool v) = 0;
  virtual std::uint32_t WriteShort(std::int16_t v) = 0;
  virtual std::uint32_t WriteUShort(std::uint16_t v) = 0;
  virtual std::uint32_t WriteWChar(char16_t v) = 0;
  virtual std::uint32_t WriteLong(std::int32_t v) = 0;
  virtual std::uint32_t WriteULong(std::uint32_t v) = 0;
  virtual std::uint32_t Write64(std::uint64_t v) = 0;
  virtual std::uint32_t WriteDouble(double v) = 0;
  // A null text is written as the null string.
  virtual std::uint32_t WriteString(const char16_t* text) = 0;
  virtual std::uint32_t WriteDateTime(const SHTime& v) = 0;
  virtual std::uint32_t WriteDecimal(const SHDEC& v) = 0;
  virtual std::uint32_t WriteBinary(const shBinary* v) = 0;
  virtual std::uint32_t WriteBytes(const void* bytes, std::uint32_t n) = 0;
};

// A new blob holding the header alone, with one reference; null when memory runs out.
RP_MI_DATA_BLOB* rpMIBlobCreate();
