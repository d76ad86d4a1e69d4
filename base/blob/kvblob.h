#pragma once
// The typed data blob ("MIBLOB"): a growable byte buffer with a 10-byte
// header into which values of the simple types are written big-endian, and
// iterators that read them back in the same order.
//
// Buffer layout: 00 0A "MIBLOB" 00 flags, then the values with no tags.
// Flags bit 0: characters are 16-bit units (always written as 0x01).
// Encodings: byte and boolean 1 byte; 16-bit numbers and characters 2; 32-bit
// numbers and float 4; double 8; text: 32-bit count n (terminator included)
// and n units, or 0xFFFFFFFF alone for a null text; SHDEC: its eight 16-bit
// words in memory order; shBinary: 32-bit count and the bytes; SHTime:
// microseconds (32), year field (16), month, day, hour, minute, second.
//
// The blob must outlive its iterators and must not be written while one is
// in use: a write may move the buffer.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/com/com.h"

extern "C" {

// A length-prefixed byte block: the 32-bit byte count, then the bytes.
struct shBinary {
  std::uint32_t count;
};

}  // extern "C"

// The bytes after the count.
inline std::uint8_t* shBinary_bytes(shBinary* b) { return reinterpret_cast<std::uint8_t*>(b) + 4; }
inline const std::uint8_t* shBinary_bytes(const shBinary* b) { return reinterpret_cast<const std::uint8_t*>(b) + 4; }

// The value does not fit in the bytes between the position and the size.
inline constexpr kvp::HRESULT SHMI_E_NOROOM = static_cast<kvp::HRESULT>(0x80042801u);
// The blob's flags do not mark 16-bit characters.
inline constexpr kvp::HRESULT SHMI_E_NOTWIDE = static_cast<kvp::HRESULT>(0x80042802u);
// A counted text whose last unit is not its terminating zero.
inline constexpr kvp::HRESULT SHMI_E_NOTERMINATOR = static_cast<kvp::HRESULT>(0x80042803u);

inline constexpr std::uint32_t SHMI_HEADER_SIZE = 10;

class SH_IMI_BLOB_ITER;

class SH_IMI_BLOB : public kvp::IUnknown {
 public:
  virtual ~SH_IMI_BLOB() = default;
  virtual std::uint32_t GetSize() = 0;
  // A new iterator at position 0 (the header), or null.
  virtual SH_IMI_BLOB_ITER* GetBlobIterator() = 0;
  // Position to 10, then reserves n bytes there; the Reserve result.
  virtual std::uint32_t SetSize(std::uint32_t n) = 0;
  virtual void Reset() = 0;
  // Position 0, so that a whole image, header included, can be written.
  virtual void DoingBlockWrite() = 0;
  virtual std::int32_t IsBlockWrite() = 0;
  // Reserves n bytes when n is not 0 (null when that fails); the address of the position.
  virtual std::uint8_t* GetBlockPointer(std::uint32_t n) = 0;
  // Reserves n bytes and moves past them; the new position, or 0 when the buffer cannot grow.
  virtual std::uint32_t Advance(std::uint32_t n) = 0;
  // Takes the header's bytes 8 and 9 from the buffer, then a new iterator at 10, or null.
  virtual SH_IMI_BLOB_ITER* GetDataIterator() = 0;
  virtual std::int32_t IsWideChar() = 0;
  // Room for n bytes at the position; the new size, or 0 when memory runs out.
  virtual std::uint32_t Reserve(std::uint32_t n) = 0;
};

// Reads return S_OK, SHMI_E_NOROOM (position unchanged) or SHMI_E_NOTWIDE.
class SH_IMI_BLOB_ITER : public kvp::IUnknown {
 public:
  virtual ~SH_IMI_BLOB_ITER() = default;
  virtual std::uint32_t GetSize() = 0;
  virtual kvp::HRESULT Reset() = 0;
  virtual std::uint8_t* GetBlockPointer() = 0;
  virtual kvp::HRESULT Advance(std::uint32_t n) = 0;
  virtual kvp::HRESULT MoveTo(std::uint32_t position) = 0;
  virtual std::uint32_t GetCurrentPosition() = 0;
  virtual kvp::HRESULT GetChar(char16_t* out) = 0;
  // A block of 2 x n bytes from the context and pool (the heap without a
  // context), or null for a null text. A text whose last unit is not 0 is
  // taken with that unit replaced by 0.
  virtual kvp::HRESULT GetString(kvstg_context* context, kvstg_pool* pool, char16_t** out) = 0;
  virtual kvp::HRESULT GetByte(std::uint8_t* out) = 0;
  virtual kvp::HRESULT GetBool(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetShort(std::int16_t* out) = 0;
  virtual kvp::HRESULT GetUShort(std::uint16_t* out) = 0;
  virtual kvp::HRESULT GetLong(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetULong(std::uint32_t* out) = 0;
  virtual kvp::HRESULT GetFloat(float* out) = 0;
  virtual kvp::HRESULT GetDouble(double* out) = 0;
  virtual kvp::HRESULT GetDecimal(SHDEC* out) = 0;
  // A block of n + 5 bytes: the count, the bytes and a spare zero byte.
  virtual kvp::HRESULT GetShBlob(kvstg_context* context, kvstg_pool* pool, shBinary** out) = 0;
  virtual kvp::HRESULT GetBytes(kvstg_context* context, kvstg_pool* pool, void** out, std::uint32_t n) = 0;
  virtual kvp::HRESULT GetDateTime(SHTime* out) = 0;
  // GetString for readers whose texts always carry their terminator: a
  // count of 0 or a last unit other than 0 gives SHMI_E_NOTERMINATOR, with
  // the position unchanged and nothing allocated.
  virtual kvp::HRESULT GetTerminatedString(kvstg_context* context, kvstg_pool* pool, char16_t** out) = 0;
};

extern "C" {

// A new blob with one reference, or null when memory runs out.
KVSHARED_API SH_IMI_BLOB* shmi_CreateDataBlob(void);

KVSHARED_API std::uint32_t shmi_DataBlob_AddRef(SH_IMI_BLOB* blob);
KVSHARED_API std::uint32_t shmi_DataBlob_Release(SH_IMI_BLOB* blob);
KVSHARED_API std::uint32_t shmi_DataBlob_GetSize(SH_IMI_BLOB* blob);
KVSHARED_API SH_IMI_BLOB_ITER* shmi_DataBlob_GetBlobIterator(SH_IMI_BLOB* blob);
KVSHARED_API std::uint32_t shmi_DataBlob_SetSize(SH_IMI_BLOB* blob, std::uint32_t n);
KVSHARED_API void shmi_DataBlob_Reset(SH_IMI_BLOB* blob);
KVSHARED_API void shmi_DataBlob_DoingBlockWrite(SH_IMI_BLOB* blob);
KVSHARED_API std::uint8_t* shmi_DataBlob_GetBlockPointer(SH_IMI_BLOB* blob, std::uint32_t n);
KVSHARED_API std::uint32_t shmi_DataBlob_Advance(SH_IMI_BLOB* blob, std::uint32_t n);
KVSHARED_API SH_IMI_BLOB_ITER* shmi_DataBlob_GetDataIterator(SH_IMI_BLOB* blob);
KVSHARED_API std::uint32_t shmi_DataBlob_Reserve(SH_IMI_BLOB* blob, std::uint32_t n);
// Room for n bytes past the position, neither cleared nor taken into the
// length; 0 when the buffer cannot grow.
KVSHARED_API std::int32_t shmi_DataBlob_KeepRoom(SH_IMI_BLOB* blob, std::uint32_t n);
// Room for n bytes at the position that the caller fills before anyone
// reads them: not cleared; the bytes join the length as Advance passes over
// them. Null when the buffer cannot grow.
KVSHARED_API std::uint8_t* shmi_DataBlob_WriteRoom(SH_IMI_BLOB* blob, std::uint32_t n);

// Typed writes: each returns the position after the value, or 0 (and writes
// nothing) when the buffer cannot grow.
KVSHARED_API std::uint32_t shmi_DataBlob_addByte(SH_IMI_BLOB* blob, std::uint8_t value);
KVSHARED_API std::uint32_t shmi_DataBlob_addBool(SH_IMI_BLOB* blob, std::int32_t value);
KVSHARED_API std::uint32_t shmi_DataBlob_addUShort(SH_IMI_BLOB* blob, std::uint16_t value);
KVSHARED_API std::uint32_t shmi_DataBlob_addShort(SH_IMI_BLOB* blob, std::int16_t value);
KVSHARED_API std::uint32_t shmi_DataBlob_addULong(SH_IMI_BLOB* blob, std::uint32_t value);
KVSHARED_API std::uint32_t shmi_DataBlob_addLong(SH_IMI_BLOB* blob, std::int32_t value);
KVSHARED_API std::uint32_t shmi_DataBlob_addFloat(SH_IMI_BLOB* blob, float value);
KVSHARED_API std::uint32_t shmi_DataBlob_addDouble(SH_IMI_BLOB* blob, double value);
KVSHARED_API std::uint32_t shmi_DataBlob_addChar(SH_IMI_BLOB* blob, char16_t value);
KVSHARED_API std::uint32_t shmi_DataBlob_addString(SH_IMI_BLOB* blob, const char16_t* text);
KVSHARED_API std::uint32_t shmi_DataBlob_addDecimal(SH_IMI_BLOB* blob, const SHDEC* value);
KVSHARED_API std::uint32_t shmi_DataBlob_addShBlob(SH_IMI_BLOB* blob, const shBinary* value);
KVSHARED_API void shmi_DataBlob_addBytes(SH_IMI_BLOB* blob, const void* bytes, std::uint32_t count);
KVSHARED_API std::uint32_t shmi_DataBlob_addDateTime(SH_IMI_BLOB* blob, const SHTime* value);

KVSHARED_API std::uint32_t shmi_DataIter_AddRef(SH_IMI_BLOB_ITER* iter);
KVSHARED_API std::uint32_t shmi_DataIter_Release(SH_IMI_BLOB_ITER* iter);
KVSHARED_API std::uint32_t shmi_DataIter_GetSize(SH_IMI_BLOB_ITER* iter);
KVSHARED_API kvp::HRESULT shmi_DataIter_Reset(SH_IMI_BLOB_ITER* iter);
KVSHARED_API std::uint8_t* shmi_DataIter_GetBlockPointer(SH_IMI_BLOB_ITER* iter);
KVSHARED_API kvp::HRESULT shmi_DataIter_Advance(SH_IMI_BLOB_ITER* iter, std::uint32_t n);
KVSHARED_API kvp::HRESULT shmi_DataIter_MoveTo(SH_IMI_BLOB_ITER* iter, std::uint32_t position);
KVSHARED_API std::uint32_t shmi_DataIter_GetCurrentPosition(SH_IMI_BLOB_ITER* iter);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetChar(SH_IMI_BLOB_ITER* iter, char16_t* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetString(SH_IMI_BLOB_ITER* iter, kvstg_context* context, kvstg_pool* pool,
                                                  char16_t** out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetByte(SH_IMI_BLOB_ITER* iter, std::uint8_t* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetBool(SH_IMI_BLOB_ITER* iter, std::int32_t* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetShort(SH_IMI_BLOB_ITER* iter, std::int16_t* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetUShort(SH_IMI_BLOB_ITER* iter, std::uint16_t* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetLong(SH_IMI_BLOB_ITER* iter, std::int32_t* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetULong(SH_IMI_BLOB_ITER* iter, std::uint32_t* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetFloat(SH_IMI_BLOB_ITER* iter, float* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetDouble(SH_IMI_BLOB_ITER* iter, double* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetDecimal(SH_IMI_BLOB_ITER* iter, SHDEC* out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetShBlob(SH_IMI_BLOB_ITER* iter, kvstg_context* context, kvstg_pool* pool,
                                                  shBinary** out);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetBytes(SH_IMI_BLOB_ITER* iter, kvstg_context* context, kvstg_pool* pool,
                                                 void** out, std::uint32_t n);
KVSHARED_API kvp::HRESULT shmi_DataIter_GetDateTime(SH_IMI_BLOB_ITER* iter, SHTime* out);

}  // extern "C"
