/*
 * Turns the session's data nodes into bytes on a ZephStream and back. writeValue and readValue
 * sort a node into array, simple value, structure, result set, union or remote reference, and
 * structures and arrays recurse through them, so both sides must visit the same parts in the same
 * order. The value bytes do not tell nulls: with nullIndicators_ set, the walk notes nested values
 * in nestedWritten_ or nestedRead_, and writeNullFlags and readNullFlags carry the flags as a
 * separate block after it. The free functions at the end build and test the operation names that
 * calls travel under.
 */
#include "vm/dkv/appserver/zephvalue.h"

#include <algorithm>
#include <cstring>

#include "base/blob/kvblob.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"
#include "platform/kernel/kernel.h"
#include "vm/dkv/appserver/zephconn.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/ext/zeph/zephrs.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::dkv {

namespace {

// Style words for the nodes that readSimple makes. The inline ones keep the value in the node's
// word itself, with REAL as its raw bits, and kPointer marks a word that holds the address of a
// separately allocated cell. The style must match how the word was filled, because ot_storage and
// the code that frees a node go by it.
constexpr std::uint16_t kInline = 0x0500;
constexpr std::uint16_t kInlineLong = 0x1D00;
constexpr std::uint16_t kInlineReal = 0x0900;
constexpr std::uint16_t kPointer = 0x0D00;
// Sent as the day of a null DATE or DATETIME. A value that is not null but has no date part sends
// 0 instead, by way of day_of.
constexpr std::int32_t kFirstDay = 15020;  // 1900-01-01

ZephClientLib* lib() { return ob_get_orb_client_lib(nullptr, 0); }

// Shortens text for trace lines only; the stream gets the whole text. A null pointer gives an
// empty string, and 31 characters become 30.
std::u16string cut30(const char16_t* text) {
  std::u16string t = text != nullptr ? text : u"";
  if (t.size() > 30) t.resize(30);
  return t;
}

// Drops one leading byte order mark so that it does not travel as part of the string. Null text
// becomes an empty string.
std::u16string without_mark(const char16_t* text) {
  std::u16string t = text != nullptr ? text : u"";
  if (!t.empty() && t[0] == 0xFEFF) t.erase(0, 1);
  return t;
}

double day_of(const SHTime* t) {
  if (t == nullptr || t->year == SHTIME_NO_DATE) return 0;
  double day = 0;
  shdtToMJDDate(t, &day);
  return day;
}

// The time as a part of a day: 18:00:00 is 64800 seconds, and 64800 / 86400 gives 0.75. A missing
// time gives 0, the same as midnight.
double fraction_of(const SHTime* t) {
  if (t == nullptr || t->hour == SHTIME_NO_TIME) return 0;
  const double seconds = t->hour * 3600.0 + t->minute * 60.0 + t->second + t->microseconds * 0.000001;
  return seconds / 86400.0;
}

}  // namespace

ZephValueCodec::ZephValueCodec(ob_this* session, ZephStream* stream, smi::Trace* trace)
    : s_(session), stream_(stream), trace_(trace) {}

void ZephValueCodec::traceLine(const char16_t* format, std::initializer_list<smi::ErrorArg> args) {
  if (trace_->IsEnabled(smi::TRACE_DUMPARGS)) trace_->TraceText(smi::TRACE_DUMPARGS, format, args);
}

// The length sent is counted in UTF-8 bytes, not in characters: a single é goes out with length 2.
HRESULT ZephValueCodec::writeText(const char16_t* text) {
  const std::string bytes = kvp::text::to_utf8(without_mark(text));
  return stream_->writeString(bytes.c_str(), static_cast<std::uint32_t>(bytes.size())) == 0 ? 0 : kvp::E_FAIL;
}

// The stream's buffer belongs to the client library and is given back to it on both paths, while
// the caller gets a copy allocated in the session. The copy is made from a zero-terminated pointer
// without a length, so a zero character inside the received text ends it.
HRESULT ZephValueCodec::readText(char16_t** out) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  *out = nullptr;
  if (stream_->readString(&bytes, &length) != 0 || streamFailed() < 0) {
    lib()->ZephMemory__free(bytes, 1);
    return kvp::E_FAIL;
  }
  const std::u16string text = kvp::text::from_utf8(std::string_view(bytes, length));
  lib()->ZephMemory__free(bytes, 1);
  *out = ob_dup_string(s_, text.c_str());
  return *out != nullptr ? 0 : kvp::E_OUTOFMEMORY;
}

// The order of the tests matters. An array node carries its element's type word, so an array of
// LONG would pass for a simple LONG if ot_is_simple were asked first. Reference packets are
// refused before anything is written.
HRESULT ZephValueCodec::writeValue(const OT_DATA_NODE* value) {
  if (ot_is_refpkt(value)) return ZEPH_E_UNSUPPORTED;
  if (ot_is_array(value)) return writeArray(value);
  if (ot_is_simple(value->type)) return writeSimple(value);
  // Nothing is written for it and the result is success; readValue skips such a value in the same
  // way, so the two sides stay aligned.
  if (ot_storage(value) != OT_STORE_POINTER) return 0;  // an enumerated value
  // An object: a structure by its fields, else only remote objects of an
  // application-server connection.
  auto* instance = ot_is_null(value) ? nullptr : ot_ptr<OB_OBJECT>(value);
  // A structure is recognised by the instance it holds, since its fields are what gets written.
  // readValue has no instance yet and asks isStructure about the declared type instead.
  if (instance != nullptr && ob_is_rtinst_autoinstantiate(s_, instance) != 0) return writeStructure(instance);
  const bool isNull = ot_is_null(value);
  // Null values take these branches too. A null result set is written as an empty one and null
  // result sets as a count of 0, but a null union fails, because there is no object to ask for its
  // discriminator.
  switch (systemClassOf(value)) {
    case ZEPH_CLASS_RESULTSET:
    case ZEPH_CLASS_ADO_RESULTSET:
      if (instance == nullptr) line(isNull ? u"Write ResultSet: NULL\r\n" : u"Write ResutlSet: UNDEFINED\r\n");
      return writeResultSet(instance);
    case ZEPH_CLASS_RESULTSETS:
      if (instance == nullptr) line(isNull ? u"Write ResultSets: NULL\r\n" : u"Write ResultSets: UNDEFINED\r\n");
      return writeResultSets(instance);
    case ZEPH_CLASS_UNION:
      if (instance == nullptr) line(isNull ? u"Write CorbaUnion: NULL\r\n" : u"Write CorbaUnion: UNDEFINED\r\n");
      return writeUnion(instance);
    default: break;
  }
  if (instance == nullptr) {
    line(ot_is_null(value) ? u"Write Object Reference: NULL\r\n" : u"Write Object Reference: UNDEFINED\r\n");
    // A null object of any other class travels as a nil reference, so the reader still finds
    // something at this position.
    return stream_->writeObjectRef(nullptr) == 0 ? 0 : kvp::E_FAIL;
  }
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(instance);
  if (remote == nullptr) {
    line(u"Write Object Reference: Object type error\r\n");
    return kvp::E_FAIL;
  }
  // Only an object of an application-server connection has a reference to send.
  ZephConnection* connection = nullptr;
  // The query serves as a test of what kind of connection the object came through. The pointer
  // itself is not used, so its reference is given back as soon as the answer is known.
  const HRESULT hr = remote->channel() != nullptr ? remote->channel()->QueryInterface(
                                                        IID_ZEPH_CONNECTION, reinterpret_cast<void**>(&connection))
                                                  : kvp::E_FAIL;
  if (hr < 0) return hr;
  connection->Release();
  ZephObjectRef* reference = zeph_ref_of(remote->remoteHandle());
  if (stream_->writeObjectRef(reference) != 0 || streamFailed() < 0) {
    line(u"Write Object Reference: failed with error code(%u)\r\n", {static_cast<std::uint32_t>(stream_->errorCode())});
    return kvp::E_FAIL;
  }
  line(u"Write Object Reference: IOR(%u)\r\n", {remote->remoteHandle()});
  return 0;
}

// The node passed in is a template: its type and style choose what is read, and for an array its
// value may supply the shape. On success it is replaced by the value read. The tests run in the
// same order as in writeValue.
HRESULT ZephValueCodec::readValue(OT_DATA_NODE* value) {
  if (ot_is_refpkt(value)) return ZEPH_E_UNSUPPORTED;
  if (ot_is_array(value)) return readArray(value);
  if (ot_is_simple(value->type)) return readSimple(value);
  if (ot_storage(value) == OT_STORE_POINTER && isStructure(value)) return readStructure(value);
  // An enumerated value took no bytes when it was written, so nothing is read and the node stays
  // as the caller set it up.
  if (ot_storage(value) != OT_STORE_POINTER) return 0;
  switch (systemClassOf(value)) {
    case ZEPH_CLASS_RESULTSET:
    case ZEPH_CLASS_ADO_RESULTSET: return readResultSet(value);
    case ZEPH_CLASS_RESULTSETS: return readResultSets(value);
    case ZEPH_CLASS_UNION: return readUnion(value);
    default: break;
  }
  // Other objects arrive as remote objects only through a call's message,
  // which knows the class context.
  return ZEPH_E_UNSUPPORTED;
}

// A null still writes a value of its type, because the reader goes by type alone and would lose
// its place if the bytes were missing. A null LONG sends 0, a null STRING a single space and a
// null DATE 15020.0. That it was null is known only from the separate flags.
HRESULT ZephValueCodec::writeSimple(const OT_DATA_NODE* value) {
  const bool null = ot_is_null(value);
  const std::uint16_t type = value->type;
  if (null) line(u"Write Simple: type(%d) NULL\r\n", {static_cast<std::int32_t>(type)});
  std::int32_t rc = 0;
  switch (type) {
    case OT_VOID: line(u"Write NO TYPE:\r\n"); return 0;
    case OT_INTEGER: {
      const auto v = null ? std::int16_t{0} : static_cast<std::int16_t>(value->value);
      line(u"Write INT: value(%d)\r\n", {static_cast<std::int32_t>(v)});
      rc = stream_->writeShort(v);
      break;
    }
    case OT_LONG: {
      const auto v = null ? 0 : static_cast<std::int32_t>(value->value);
      line(u"Write LONG: value(%d)\r\n", {v});
      rc = stream_->writeLong(v);
      break;
    }
    case OT_REAL: {
      float v = 0;
      if (!null) {
        // The word holds the float's bit pattern, so it is copied and not converted: 1.0 is stored
        // as 0x3F800000, which a numeric cast would turn into 1065353216.0.
        const auto bits = static_cast<std::uint32_t>(value->value);
        std::memcpy(&v, &bits, sizeof v);
      }
      line(u"Write FLOAT:\r\n");
      rc = stream_->writeFloat(v);
      break;
    }
    case OT_DOUBLE: {
      const double* v = null ? nullptr : ot_ptr<double>(value);
      line(u"Write DOUBLE:\r\n");
      rc = stream_->writeDouble(v != nullptr ? *v : 0.0);
      break;
    }
    case OT_DECIMAL: {
      // Takes the place of a null or missing decimal. It is declared beside v, because v points at
      // it until the conversion to BCD has run.
      SHDEC zero{};
      const SHDEC* v = null ? nullptr : ot_ptr<SHDEC>(value);
      if (v == nullptr) {
        shAsciiToDec(&zero, u"0");
        v = &zero;
      }
      std::uint8_t bcd[SHDEC_BCD_SIZE] = {};
      std::int32_t count = 0;
      // The conversion sets count to the number of bytes it filled, and only those are sent, as an
      // octet sequence with its length. A decimal that cannot be converted fails before anything
      // is written.
      if (shDecToBCD(bcd, &count, v) == nullptr) return kvp::E_FAIL;
      rc = stream_->writeOctets(bcd, static_cast<std::uint32_t>(count));
      break;
    }
    case OT_STRING: {
      const char16_t* text = null ? u" " : ot_ptr<char16_t>(value);
      line(u"Write STRING: value(%s)\r\n", {cut30(text).c_str()});
      if (writeText(text) < 0) return kvp::E_FAIL;
      break;
    }
    case OT_BOOLEAN: {
      // Only the low byte of the word decides, so a word of 0x100 is FALSE.
      const bool v = !null && (value->value & 0xFF) != 0;
      line(u"Write BOOL: value(%s)\r\n", {v ? u"TRUE" : u"FALSE"});
      rc = stream_->writeBoolean(v ? 1 : 0);
      break;
    }
    case OT_UINT: {
      const auto v = null ? std::uint16_t{0} : static_cast<std::uint16_t>(value->value);
      line(u"Write UINT: value(%u)\r\n", {static_cast<std::uint32_t>(v)});
      rc = stream_->writeUShort(v);
      break;
    }
    case OT_ULONG:
    case OT_OBJHANDLE: {
      const auto v = null ? 0u : static_cast<std::uint32_t>(value->value);
      line(u"Write ULONG: value(%u)\r\n", {v});
      rc = stream_->writeULong(v);
      break;
    }
    case OT_BLOB: {
      const auto* blob = null ? nullptr : ot_ptr<shBinary>(value);
      const std::uint32_t length = blob != nullptr ? blob->count : 0;
      line(u"Write BLOB: length(%ld)\r\n", {length});
      // The bytes follow the shBinary header directly, hence blob + 1. A null or missing blob is
      // written as a sequence of length 0.
      rc = stream_->writeOctets(blob != nullptr ? reinterpret_cast<const std::uint8_t*>(blob + 1) : nullptr, length);
      break;
    }
    case OT_DATE: {
      const auto* t = null ? nullptr : ot_ptr<SHTime>(value);
      rc = stream_->writeDouble(null ? kFirstDay : day_of(t));
      break;
    }
    case OT_TIME: {
      const auto* t = null ? nullptr : ot_ptr<SHTime>(value);
      rc = stream_->writeDouble(null ? 0.0 : fraction_of(t));
      break;
    }
    case OT_DATETIME: {
      const auto* t = null ? nullptr : ot_ptr<SHTime>(value);
      // Two doubles, the day first and then the fraction: 1900-01-01 12:00 goes out as 15020.0 and
      // 0.5. The second is skipped if the first failed, so that rc keeps the first error.
      rc = stream_->writeDouble(null ? kFirstDay : day_of(t));
      if (rc == 0) rc = stream_->writeDouble(null ? 0.0 : fraction_of(t));
      break;
    }
    case OT_CHARACTER: {
      const char16_t c = null ? u' ' : static_cast<char16_t>(value->value);
      line(u"Write CHAR: value(%c), ordinal(%d)\r\n", {static_cast<std::uint32_t>(c), static_cast<std::int32_t>(c)});
      // One UTF-16 unit may become up to three UTF-8 bytes, so the character is passed on as a
      // terminated string and not as a single byte.
      const std::string bytes = kvp::text::to_utf8(std::u16string_view(&c, 1));
      rc = stream_->writeChar(bytes.c_str());
      break;
    }
    case OT_LONGLONG: {
      const std::int64_t* v = null ? nullptr : ot_ptr<std::int64_t>(value);
      line(u"Write LONGLONG:\r\n");
      rc = stream_->writeLongLong(v != nullptr ? *v : 0);
      break;
    }
    case OT_BYTE: {
      const auto v = null ? std::uint8_t{0} : static_cast<std::uint8_t>(value->value);
      line(u"Write BYTE: value(%u)\r\n", {static_cast<std::uint32_t>(v)});
      rc = stream_->writeOctet(v);
      break;
    }
    default: return ZEPH_E_UNSUPPORTED;  // any, cursors, procedures, basic types
  }
  // The stream keeps an error state beside its return codes, and both must be good. A write may
  // thus have returned 0 and the value still be reported as failed.
  return rc == 0 && streamFailed() == 0 ? 0 : kvp::E_FAIL;
}

// The result is built in r and stored in the caller's node only after the last check, so a failed
// read leaves that node as it was. Types with a separate cell check for failure before allocating
// it; their break leads to the common check after the switch.
HRESULT ZephValueCodec::readSimple(OT_DATA_NODE* value) {
  const std::uint16_t type = value->type;
  OT_DATA_NODE r{0, kInline, type};
  std::int32_t rc = 0;
  const auto failed = [&] { return rc != 0 || streamFailed() < 0; };
  switch (type) {
    case OT_VOID:
      line(u"Read NO_TYPE:\r\n");
      break;
    case OT_INTEGER: {
      std::int16_t v = 0;
      rc = stream_->readShort(&v);
      // The cast through the unsigned type keeps the sign from spreading into the upper half of
      // the word: -1 is stored as 0xFFFF.
      r.value = static_cast<std::uint16_t>(v);
      line(u"Read INT: %svalue(%d)\r\n", {u"", static_cast<std::int32_t>(v)});
      break;
    }
    case OT_UINT: {
      std::uint16_t v = 0;
      rc = stream_->readUShort(&v);
      r.value = v;
      line(u"Read UINT: %svalue(%u)\r\n", {u"", static_cast<std::uint32_t>(v)});
      break;
    }
    case OT_BOOLEAN: {
      std::int32_t v = 0;
      rc = stream_->readBoolean(&v);
      r.value = v != 0 ? 1 : 0;
      line(u"Read BOOL: %svalue(%s)\r\n", {u"", v != 0 ? u"TRUE" : u"FALSE"});
      break;
    }
    case OT_BYTE: {
      std::uint8_t v = 0;
      rc = stream_->readOctet(&v);
      r.value = v;
      break;
    }
    case OT_CHARACTER: {
      // The buffer starts zeroed, so the text handed to from_utf8 is terminated even if nothing
      // was read. Only the first UTF-16 unit is kept, and an empty answer gives 0.
      char buffer[8] = {};
      rc = stream_->readChar(buffer);
      const std::u16string c = kvp::text::from_utf8(buffer);
      r.value = c.empty() ? 0 : c[0];
      line(u"Read CHAR: %svalue(%d)\r\n", {u"", static_cast<std::int32_t>(r.value)});
      break;
    }
    case OT_LONG: {
      std::int32_t v = 0;
      rc = stream_->readLong(&v);
      r = {static_cast<std::uint32_t>(v), kInlineLong, OT_LONG};
      line(u"Read LONG: %svalue(%d)\r\n", {u"", v});
      break;
    }
    case OT_ULONG:
    case OT_OBJHANDLE: {
      std::uint32_t v = 0;
      rc = stream_->readULong(&v);
      // An object handle travels as an unsigned long and also comes back typed as OT_ULONG,
      // whichever of the two types was asked for.
      r = {v, kInlineLong, OT_ULONG};
      line(u"Read ULONG: %svalue(%u)\r\n", {u"", v});
      break;
    }
    case OT_REAL: {
      float v = 0;
      rc = stream_->readFloat(&v);
      std::uint32_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      r = {bits, kInlineReal, OT_REAL};
      line(u"Read FLOAT: %s\r\n", {u""});
      break;
    }
    case OT_DOUBLE: {
      double v = 0;
      rc = stream_->readDouble(&v);
      if (failed()) break;
      double* cell = ob_alloc_double(s_);
      if (cell == nullptr) return kvp::E_OUTOFMEMORY;
      *cell = v;
      r = {ot_word(cell), kPointer, OT_DOUBLE};
      line(u"Read DOUBLE: %s\r\n", {u""});
      break;
    }
    case OT_LONGLONG: {
      std::int64_t v = 0;
      rc = stream_->readLongLong(&v);
      if (failed()) break;
      std::int64_t* cell = ob_alloc_longlong(s_);
      if (cell == nullptr) return kvp::E_OUTOFMEMORY;
      *cell = v;
      r = {ot_word(cell), kPointer, OT_LONGLONG};
      line(u"Read LONGLONG: %s\r\n", {u""});
      break;
    }
    case OT_DECIMAL: {
      std::uint8_t* bytes = nullptr;
      std::uint32_t length = 0;
      rc = stream_->readOctets(&bytes, &length);
      SHDEC v{};
      // A number beyond the digits a decimal holds reads as a failed record:
      // refused, never taken as the zero it would show.
      const bool ok = !failed() && length <= SHDEC_BCD_SIZE &&
                      shBCDToDec(bytes, static_cast<std::int32_t>(length), &v) != nullptr &&
                      (v.flags & SHDEC_FAILED) == 0;
      // The number is already in v, so the library's buffer can go before ok is looked at, and
      // both outcomes release it.
      lib()->ZephMemory__free(bytes, 1);
      if (!ok) return kvp::E_FAIL;
      SHDEC* cell = ob_alloc_dec(s_);
      if (cell == nullptr) return kvp::E_OUTOFMEMORY;
      *cell = v;
      r = {ot_word(cell), kPointer, OT_DECIMAL};
      break;
    }
    case OT_STRING: {
      char16_t* text = nullptr;
      if (readText(&text) < 0) return kvp::E_FAIL;
      r = {ot_word(text), kPointer, OT_STRING};
      line(u"Read STRING: value(%s)\r\n", {cut30(text).c_str()});
      break;
    }
    case OT_BLOB: {
      std::uint8_t* bytes = nullptr;
      std::uint32_t length = 0;
      rc = stream_->readOctets(&bytes, &length);
      if (failed()) {
        lib()->ZephMemory__free(bytes, 1);
        break;
      }
      // The header and the bytes must lie in one block for ob_dup_blob, so they are put together
      // here first. The node gets the session's duplicate, and this temporary block is freed right
      // after.
      auto* block = static_cast<shBinary*>(KvHeap_malloc(static_cast<std::uint32_t>(sizeof(shBinary) + length)));
      if (block == nullptr) {
        lib()->ZephMemory__free(bytes, 1);
        return kvp::E_OUTOFMEMORY;
      }
      block->count = length;
      if (length > 0) std::memcpy(block + 1, bytes, length);
      lib()->ZephMemory__free(bytes, 1);
      r = {ot_word(ob_dup_blob(s_, block)), kPointer, OT_BLOB};
      KvHeap_free(block);
      line(u"Read BLOB: %slength(%ld)\r\n", {u"", length});
      break;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      double day = 0, fraction = 0;
      // DATE has only the day, TIME only the fraction, and DATETIME both in that order, just as
      // writeSimple sends them. The part that is not read stays 0.
      if (type != OT_TIME) rc = stream_->readDouble(&day);
      if (rc == 0 && type != OT_DATE) rc = stream_->readDouble(&fraction);
      if (failed()) break;
      SHTime* cell = ob_alloc_time(s_);
      if (cell == nullptr) return kvp::E_OUTOFMEMORY;
      if (type == OT_DATE) shMJDDateTodt(cell, day);
      else if (type == OT_TIME) shMJDTimeTodt(cell, fraction);
      else shMJDTimestampTodt(cell, day, fraction);
      r = {ot_word(cell), kPointer, type};
      break;
    }
    case OT_ANY: return kvp::E_FAIL;
    default: return ZEPH_E_UNSUPPORTED;
  }
  if (failed()) return kvp::E_FAIL;
  *value = r;
  return 0;
}

// The count covers both kinds of flag: two top values and three nested ones send 5, then the two,
// then the three in the order in which the walk noted them. The nested list is emptied even after
// a failure, so that the next message does not send flags of this one.
HRESULT ZephValueCodec::writeNullFlags(const std::vector<bool>& top) {
  const auto count = static_cast<std::uint32_t>(top.size() + nestedWritten_.size());
  HRESULT hr = stream_->writeULong(count) == 0 ? 0 : kvp::E_FAIL;
  for (bool f : top)
    if (hr >= 0 && stream_->writeBoolean(f ? 1 : 0) != 0) hr = kvp::E_FAIL;
  for (bool f : nestedWritten_)
    if (hr >= 0 && stream_->writeBoolean(f ? 1 : 0) != 0) hr = kvp::E_FAIL;
  nestedWritten_.clear();
  return hr < 0 ? hr : streamFailed();
}

// Turns a value that was read from its placeholder bytes into a proper null. Its contents are
// released before the mark is set: an array keeps its array object and loses the items, while
// another value is freed and its word zeroed so that it does not point at freed data.
void ZephValueCodec::applyNullFlag(OT_DATA_NODE* value, bool null) {
  if (!null) {
    value->style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
    return;
  }
  if (ot_is_array(value)) {
    ob_remove_array_data(s_, ot_ptr<OB_NARRAY>(value), 1);
  } else {
    ot_free_out_node(s_, value);
    value->value = 0;
  }
  value->style |= OT_STYLE_NULL;
}

// The read list holds bare addresses of fields and items inside objects and arrays. It must be
// emptied before those are freed, or a later readNullFlags would write through dead pointers.
void ZephValueCodec::clearNested() {
  nestedWritten_.clear();
  nestedRead_.clear();
}

// Must run after the values have been read, since that walk fills nestedRead_. Flags for top-level
// values are returned in flags for the caller to apply; flags for nested values are applied here.
HRESULT ZephValueCodec::readNullFlags(std::uint32_t top, bool request, std::vector<bool>* flags) {
  flags->clear();
  std::vector<OT_DATA_NODE*> nested;
  // The list is taken over at once, so the member is empty again on each way out, including the
  // failing ones.
  nested.swap(nestedRead_);
  std::uint32_t count = 0;
  if (stream_->readULong(&count) != 0 || streamFailed() < 0) return kvp::E_FAIL;
  const auto noted = static_cast<std::uint32_t>(nested.size());
  // Whether the sender's nested values are the ones read here is told by the count alone.
  std::uint32_t topCount = 0;
  bool withNested = false;
  // With top 2 and three noted values: a count of 0 reads no flags, 2 reads the top ones, and 5
  // reads top and nested. A count of 3 has no room for both, so a request reads none and a reply
  // reads two. A count of 4 reads min(4 - 3, 2) = 1. An exact match with top is tested before the
  // sums, so it wins where several would fit.
  if (count == 0) {
    topCount = 0;
  } else if (count == top) {
    topCount = top;
  } else if (count > noted && count - noted == top) {
    topCount = top;
    withNested = true;
  } else if (count <= noted) {
    topCount = request ? 0 : top;
  } else {
    topCount = std::min(count - noted, top);
  }
  for (std::uint32_t i = 0; i < topCount; ++i) {
    std::int32_t f = 0;
    if (stream_->readBoolean(&f) != 0 || streamFailed() < 0) return kvp::E_FAIL;
    flags->push_back(f != 0);
  }
  // Without flags of their own the nested values stay as they were read, placeholder values
  // included.
  if (!withNested) return 0;
  for (OT_DATA_NODE* value : nested) {
    std::int32_t f = 0;
    if (stream_->readBoolean(&f) != 0 || streamFailed() < 0) return kvp::E_FAIL;
    applyNullFlag(value, f != 0);
  }
  return 0;
}

// ---- Arrays and structures ----------------------------------------------------------------

namespace {

// Values nest through structures and arrays only as deep as classes do; a
// stream cannot make the reader recurse without end.
constexpr std::uint32_t kMaxDepth = 64;
// Items of an element type that takes no bytes (an enumeration, or nothing)
// are not taken on a count alone beyond this.
constexpr std::uint32_t kMaxEmptyItems = 4096;

// Counts one level of nesting for as long as it lives. Since depth_ is a reference to the codec's
// counter, the destructor lowers it on every return, also when tooDeep made the caller give up.
// Level 64 still passes and level 65 fails.
struct Nested {
  explicit Nested(std::uint32_t& depth) : depth_(++depth) {}
  ~Nested() { --depth_; }
  bool tooDeep() const { return depth_ > kMaxDepth; }
  Nested(const Nested&) = delete;
  Nested& operator=(const Nested&) = delete;

 private:
  std::uint32_t& depth_;
};

// Raises the session's call level around a structure, so that nothing it
// holds is collected meanwhile.
struct Level {
  explicit Level(ob_this* s) : s_(s) { ++s_->callLevel; }
  ~Level() {
    // The level-0 work of the session runs only if this guard was the outermost one; an inner
    // structure just lowers the count.
    if (--s_->callLevel == 0) rt_hit_level_0(s_);
  }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  ob_this* s_;
};

}  // namespace

// A class word means something only together with its group. If no group is set (0xFFFF) or the
// group has no data in this session, the word is looked up in the system group.
ob_class_hndl ZephValueCodec::classOf(std::uint16_t word) const {
  std::uint16_t group = group_;
  if (group == 0xFFFF || ob_group_data(s_, group) == nullptr) group = s_->systemGroupId;
  return ob_make_class_hndl(group, word);
}

// Simple type words are sorted out first because they are not class words. The style bit, when
// set, saves the class lookup.
bool ZephValueCodec::isStructure(const OT_DATA_NODE* value) const {
  if (ot_is_simple(value->type)) return false;
  if ((value->style & OT_STYLE_AUTOINST) != 0) return true;
  return obIsClassAutoinstantiate(s_, classOf(value->type)) != 0;
}

// Fields before firstField are left out entirely, with neither value nor flag, so the reader must
// be given the same start. A field's flag is noted after those of its own contents: for a LONG a
// and a structure b with fields x and y the order is a, x, y, b.
HRESULT ZephValueCodec::writeStructure(OB_OBJECT* instance, std::uint32_t firstField) {
  Nested nested(depth_);
  if (nested.tooDeep()) return kvp::E_FAIL;
  const Level level(s_);
  const char16_t* name = nullptr;
  instance->getClassName(&name);
  std::uint32_t count = 0;
  instance->getFieldCount(&count);
  line(u"Write Structure: name(%s), numFields(%u)\r\n", {name != nullptr ? name : u"", count});
  HRESULT hr = 0;
  for (std::uint32_t i = firstField; i < count && hr >= 0; ++i) {
    OT_DATA_NODE* field = nullptr;
    hr = instance->getFieldPtr(i, &field) >= 0 && field != nullptr ? writeValue(field) : kvp::E_FAIL;
    if (hr >= 0 && nullIndicators_) nestedWritten_.push_back(ot_is_null(field));
  }
  return hr;
}

HRESULT ZephValueCodec::readStructure(OT_DATA_NODE* value, std::uint32_t firstField) {
  Nested nested(depth_);
  if (nested.tooDeep()) return kvp::E_FAIL;
  const Level level(s_);
  // While this is above zero, readArray takes a node's value as an existing array and not as a
  // parameter's declaration. Leave lowers it again on every return.
  ++inStructure_;
  struct Leave {
    std::uint32_t& n;
    ~Leave() { --n; }
  } leave{inStructure_};
  // Remembers how many values were noted before this structure, so that a failure can drop exactly
  // the ones added by it and its contents.
  const std::size_t mark = nestedRead_.size();
  const ob_class_hndl cls = classOf(value->type);
  OB_GROUP_DATA* group = ob_group_data(s_, ob_class_hndl_group(cls));
  OB_OBJECT_LOCAL* instance = nullptr;
  if (group == nullptr || OB_OBJECT_LOCAL::create(s_, group, ob_class_hndl_class(cls), nullptr, &instance) < 0 ||
      instance == nullptr) {
    // No class to read into: the record stays without an instance.
    *value = {0, static_cast<std::uint16_t>(kPointer | OT_STYLE_NULL), value->type};
    return 0;
  }
  std::uint32_t count = 0;
  instance->getFieldCount(&count);
  const char16_t* name = nullptr;
  instance->getClassName(&name);
  line(u"Read Structure: name(%s), numFields(%u)\r\n", {name != nullptr ? name : u"", count});
  HRESULT hr = 0;
  for (std::uint32_t i = firstField; i < count && hr >= 0; ++i) {
    OT_DATA_NODE* field = nullptr;
    if (instance->getFieldPtr(i, &field) < 0 || field == nullptr) {
      hr = kvp::E_FAIL;
      break;
    }
    // The field's type and style serve as the template, without the null bit, because the bytes
    // are there whether the value is null or not. The field's own data is not copied into the
    // node, except for an array, which needs its shape.
    OT_DATA_NODE got{0, static_cast<std::uint16_t>(field->style & ~OT_STYLE_NULL), field->type};
    if (ot_is_array(field)) got.value = field->value;  // a bounded field gives its shape
    hr = readValue(&got);
    if (hr < 0) break;
    const std::int32_t stored = instance->setField(i, &got);
    // The field takes the value's data over, but for a decimal, which it copies.
    if (stored < 0 || got.type == OT_DECIMAL) ot_free_out_node(s_, &got);
    if (stored < 0) hr = static_cast<HRESULT>(0x80042068u);
    // The address is asked for again after setField, because the flag has to reach the field
    // inside the instance; got is gone at the end of this pass.
    OT_DATA_NODE* kept = nullptr;
    if (hr >= 0 && nullIndicators_ && instance->getFieldPtr(i, &kept) >= 0 && kept != nullptr)
      nestedRead_.push_back(kept);
  }
  if (hr < 0) {
    // The noted addresses point into the instance, so they are dropped before it is destroyed.
    nestedRead_.resize(mark);
    instance->destroy(1, 1);
    return hr;
  }
  *value = {ot_word(static_cast<OB_OBJECT*>(instance)), static_cast<std::uint16_t>(kPointer | (value->style & OT_STYLE_FIELD)),
            value->type};
  return 0;
}

// A bounded array sends only its items, since the receiver knows the size from its own shape; an
// unbounded one sends a count first. Three LONGs are thus three values in the first case and the
// number 3 plus three values in the second. A node without an array goes out as unbounded with
// count 0.
HRESULT ZephValueCodec::writeArray(const OT_DATA_NODE* value) {
  Nested nested(depth_);
  if (nested.tooDeep()) return kvp::E_FAIL;
  auto* a = static_cast<OB_NARRAY*>(ot_get_valptr(s_, value));
  const bool bounded = a != nullptr && a->kind == OB_NARRAY_BOUNDED;
  const std::uint32_t count = a != nullptr ? ob_narray_count(s_, a) : 0;
  if (a != nullptr && !ot_is_simple(a->elemType)) {
    const char16_t* name = ob_class_name(s_, ob_make_class_hndl(a->elemGroupId, a->elemType));
    line(u"Write Array: type(%s), asType(%s), ", {name != nullptr ? name : u"", u""});
  } else {
    line(u"Write Array: type(%d), ", {static_cast<std::int32_t>(a != nullptr ? a->elemType : value->type)});
  }
  line(u"%s, numItems(%u)\r\n", {bounded ? u"Bounded" : u"Unbounded", count});
  if (!bounded && (stream_->writeULong(count) != 0 || streamFailed() < 0)) return kvp::E_FAIL;
  // Items that are structures send no null flag of their own.
  const bool structures = a != nullptr && !ot_is_simple(a->elemType) &&
                          obIsClassAutoinstantiate(s_, ob_make_class_hndl(a->elemGroupId, a->elemType)) != 0;
  HRESULT hr = 0;
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0));
    hr = item != nullptr ? writeValue(item) : kvp::E_FAIL;
    if (hr >= 0 && nullIndicators_ && !structures) nestedWritten_.push_back(ot_is_null(item));
  }
  return hr;
}

// Builds a new array and puts it in the node once all items are in. The element type comes from
// the array already in the node if there is one, otherwise from the node itself.
HRESULT ZephValueCodec::readArray(OT_DATA_NODE* value) {
  Nested nested(depth_);
  if (nested.tooDeep()) return kvp::E_FAIL;
  // The shape of a bounded array comes from the one the record holds, or,
  // for an argument of the serving side, from its parameter's declaration.
  const bool declared = declaredArrays_ && inStructure_ == 0;
  // The same word is read in two ways, as an OB_ARRAYDEF or as an array, and the node does not
  // tell which. Only declaredArrays_ and inStructure_ decide, so they must be right before an
  // array is read.
  const auto* def = declared && value->value != 0 ? reinterpret_cast<const OB_ARRAYDEF*>(value->value) : nullptr;
  auto* shape = !declared && value->value != 0 ? static_cast<OB_NARRAY*>(ot_get_valptr(s_, value)) : nullptr;
  std::uint16_t dims = 0;
  const std::int32_t* bounds = nullptr;
  std::uint32_t count = 0;
  if (shape != nullptr && shape->kind == OB_NARRAY_BOUNDED) {
    dims = shape->dims;
    bounds = shape->bounds;
    count = ob_narray_count(s_, shape);
  } else if (def != nullptr && (def->packed & 0xC000) != 0) {
    // The low fourteen bits are the number of dimensions: 0x8002 has a top bit set and gives 2.
    // With both top bits at zero the array counts as unbounded, and its size is read from the
    // stream.
    dims = static_cast<std::uint16_t>(def->packed & 0x3FFF);
    bounds = def->bounds;
    count = ob_get_array_len(s_, def);
    if (count == 0xFFFFFFFFu) return kvp::E_FAIL;
  }
  const bool bounded = bounds != nullptr;
  const std::uint16_t type = shape != nullptr ? shape->elemType : value->type;
  std::uint16_t group = shape != nullptr ? shape->elemGroupId : 0xFFFF;
  if (!ot_is_simple(type) && shape == nullptr) group = ob_class_hndl_group(classOf(type));
  const ob_class_hndl element = ob_make_class_hndl(group, type);
  const bool structures = !ot_is_simple(type) && obIsClassAutoinstantiate(s_, element) != 0;
  const bool enumerations = !ot_is_simple(type) && !structures && ob_is_class_enum(s_, element) != 0;
  // Objects travel through the call's message, which knows their class context.
  if (!ot_is_simple(type) && !structures && !enumerations) return ZEPH_E_UNSUPPORTED;
  if (type == OT_ANY) return kvp::E_FAIL;
  if (!bounded) {
    if (stream_->readULong(&count) != 0 || streamFailed() < 0) return kvp::E_FAIL;
    line(u"NumItems(%u)\r\n", {count});
    // Such items read nothing, so the loop below would never run into the end of the stream and
    // would build whatever number was sent. A count of 4096 passes and 4097 is refused.
    if ((enumerations || type == OT_VOID) && count > kMaxEmptyItems) return kvp::E_FAIL;
  }
  // Each item is read through a node of this style, and readValue and ot_storage pick their path
  // by it. The storage kind must therefore fit what readSimple delivers for the type, such as the
  // word itself for LONG and a pointer for STRING.
  std::uint16_t itemStyle = OT_STORE_POINTER;
  if (ot_is_simple(type)) {
    itemStyle = type == OT_LONG || type == OT_ULONG || type == OT_OBJHANDLE ? OT_STORE_LONG
                : type == OT_REAL                                           ? OT_STORE_REAL
                : type == OT_INTEGER || type == OT_UINT || type == OT_BOOLEAN || type == OT_CHARACTER ||
                        type == OT_BYTE || type == OT_VOID
                    ? OT_STORE_SHORT
                    : OT_STORE_POINTER;
  } else if (enumerations) {
    itemStyle = static_cast<std::uint16_t>(std::uint16_t{OT_STORE_SHORT} | OT_STYLE_ENUM);
  } else {
    itemStyle = static_cast<std::uint16_t>(std::uint16_t{OT_STORE_POINTER} | OT_STYLE_AUTOINST);
  }
  OB_NARRAY* a = bounded ? ob_narray_create_static(s_, s_->lvaluePool, count, group, type, sizeof(OT_DATA_NODE),
                                                   dims, bounds, itemStyle, 0, 1,
                                                   ob_array_item_init_callback)
                         : ob_narray_create_dynamic(s_, s_->lvaluePool, group, type, sizeof(OT_DATA_NODE), itemStyle,
                                                    0, 1, ob_array_item_init_callback);
  if (a == nullptr) return kvp::E_OUTOFMEMORY;
  const std::size_t mark = nestedRead_.size();
  HRESULT hr = 0;
  // Items are made as they arrive: a count the stream does not back fails at its first missing item.
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    OT_DATA_NODE got{0, itemStyle, type};
    if (!enumerations) hr = readValue(&got);
    if (hr < 0) break;
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1));
    if (item == nullptr) {
      ot_free_out_node(s_, &got);
      hr = kvp::E_OUTOFMEMORY;
      break;
    }
    if (!enumerations) {  // an enumerated item keeps its initial value
      // The item was made with an initial value, which is released before the received one
      // replaces it.
      ot_free_out_node(s_, item);
      *item = got;
    }
    // The address noted is that of the item in the array, not of the local node. Structures are
    // left out here just as writeArray leaves them out, or all later flags would shift by one.
    if (nullIndicators_ && !structures) nestedRead_.push_back(item);
  }
  if (hr < 0) {
    nestedRead_.resize(mark);
    ob_narray_free(s_, a);
    return hr;
  }
  *value = {ot_word(a), 0x2D00, type};
  return 0;
}

// ---- Result sets and unions ------------------------------------------------------------------

std::uint16_t ZephValueCodec::systemClassOf(const OT_DATA_NODE* value) const {
  if (ot_is_simple(value->type)) return 0;
  auto* instance = ot_is_null(value) ? nullptr : ot_ptr<OB_OBJECT>(value);
  const ob_class_hndl cls = instance != nullptr ? ob_get_obinst_class_hndl(s_, instance) : classOf(value->type);
  return ob_get_system_class(s_, cls);
}

// Tells the result set and union classes, whose contents travel, from objects sent as references.
// An array answers false even if its elements are of these classes.
bool ZephValueCodec::byValue(const OT_DATA_NODE* value) const {
  if (ot_is_array(value) || ot_is_refpkt(value)) return false;
  const std::uint16_t system = systemClassOf(value);
  return system == ZEPH_CLASS_RESULTSET || system == ZEPH_CLASS_ADO_RESULTSET || system == ZEPH_CLASS_RESULTSETS ||
         system == ZEPH_CLASS_UNION;
}

HRESULT ZephValueCodec::writeResultSet(OB_OBJECT* set) {
  // Field 1 keeps the rows as a plain interface pointer. A missing object and an object without
  // rows are written alike, as two zeros.
  void* rows = set != nullptr ? ob_get_ptr_field(s_, set, 1) : nullptr;
  if (rows == nullptr) {
    // An empty result set: no rows and no columns.
    return stream_->writeULong(0) == 0 && stream_->writeULong(0) == 0 ? streamFailed() : kvp::E_FAIL;
  }
  line(u"Write ResultSet:\r\n");
  // Looking through the columns serves the trace alone, so it is skipped when nobody would see the
  // lines.
  if (trace_ != nullptr && trace_->IsEnabled(smi::TRACE_DUMPARGS)) traceUncarried(static_cast<IKV_ResultSet*>(rows));
  // The stream takes the rows itself: no writer object is needed.
  return lib()->ZephResultSet_write(rows, stream_, nullptr) >= 0 ? streamFailed() : kvp::E_FAIL;
}

void ZephValueCodec::traceUncarried(IKV_ResultSet* rows) {
  // Rows read from the server go back as they came; other rows are copied
  // through IKV_ResultSet, which reads no blob values: those go as nulls.
  IKV_ResultSet* own = nullptr;
  if (rows->QueryInterface(kvvm::zeph::CLSID_CKV_ZephResultSet, reinterpret_cast<void**>(&own)) >= 0 && own != nullptr) {
    own->Release();
    return;
  }
  std::int32_t columns = 0;
  if (rows->GetColumnCount(&columns) < 0) return;
  // Columns are numbered from 1, so the last one is columns itself.
  for (std::int32_t c = 1; c <= columns; ++c) {
    ISH_String* name = nullptr;
    std::uint16_t type = 0;
    std::int32_t width = 0;
    if (rows->GetColumnInfo(c, &name, nullptr, &type, &width, nullptr) >= 0 && type == OT_BLOB) {
      const char16_t* text = nullptr;
      if (name != nullptr) name->GetText(&text);
      line(u"Write ResultSet: column(%u) %s: blob values not carried, sent as NULL\r\n",
           {static_cast<std::uint32_t>(c), text != nullptr ? text : u""});
    }
    // A name may have been handed out for a column of any type, so its release does not depend on
    // the type test above.
    if (name != nullptr) name->Release();
  }
}

HRESULT ZephValueCodec::writeResultSets(OB_OBJECT* sets) {
  line(u"Write ResultSet:\r\n");
  OT_DATA_NODE* field = nullptr;
  auto* a = sets != nullptr && sets->getFieldPtr(1, &field) >= 0 && field != nullptr && ot_is_array(field)
                ? static_cast<OB_NARRAY*>(ot_get_valptr(s_, field))
                : nullptr;
  const std::uint32_t count = a != nullptr ? ob_narray_count(s_, a) : 0;
  if (stream_->writeULong(count) != 0 || streamFailed() < 0) return kvp::E_FAIL;
  HRESULT hr = 0;
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0));
    // A missing or null item is sent as an empty set and not skipped, because the count has
    // already gone out and the reader expects that many.
    hr = writeResultSet(item != nullptr && !ot_is_null(item) ? ot_ptr<OB_OBJECT>(item) : nullptr);
  }
  return hr;
}

namespace {

// A new instance of a system class of the session.
OB_OBJECT* make_system_object(ob_this* s, std::uint16_t word) {
  OB_GROUP_DATA* system = ob_group_data(s, s->systemGroupId);
  OB_OBJECT_LOCAL* instance = nullptr;
  if (system == nullptr || OB_OBJECT_LOCAL::create(s, system, word, nullptr, &instance) < 0) return nullptr;
  return instance;
}

}  // namespace

HRESULT ZephValueCodec::readResultSet(OT_DATA_NODE* value) {
  void* rows = nullptr;
  if (lib()->ZephResultSet_read(&rows, stream_) < 0 || rows == nullptr || streamFailed() < 0) {
    // Rows may have been handed over even though the stream has failed. No object holds them yet,
    // so their reference is given back here.
    if (rows != nullptr) static_cast<kvp::IUnknown*>(rows)->Release();
    return kvp::E_FAIL;
  }
  OB_OBJECT* set = make_system_object(s_, ZEPH_CLASS_RESULTSET);
  if (set == nullptr) {
    static_cast<kvp::IUnknown*>(rows)->Release();
    return kvp::E_OUTOFMEMORY;
  }
  // The object holds the rows' reference from here on.
  ob_set_ptr_field(s_, set, 1, rows);
  const ob_class_hndl cls = ob_get_obinst_class_hndl(s_, set);
  *value = {ot_word(set), kPointer, ob_class_hndl_class(cls)};
  return 0;
}

HRESULT ZephValueCodec::readResultSets(OT_DATA_NODE* value) {
  line(u"Read ResultSet:\r\n");
  std::uint32_t count = 0;
  if (stream_->readULong(&count) != 0 || streamFailed() < 0) return kvp::E_FAIL;
  OB_OBJECT* sets = make_system_object(s_, ZEPH_CLASS_RESULTSETS);
  if (sets == nullptr) return kvp::E_OUTOFMEMORY;
  OB_NARRAY* a = ob_narray_create_dynamic(s_, s_->lvaluePool, s_->systemGroupId, ZEPH_CLASS_RESULTSET,
                                          sizeof(OT_DATA_NODE), OT_STORE_POINTER, 0, 1, ob_array_item_init_callback);
  HRESULT hr = a != nullptr ? 0 : kvp::E_OUTOFMEMORY;
  // Items are made as they arrive: a count the stream does not back fails at its first missing set.
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    OT_DATA_NODE got{0, kPointer, ZEPH_CLASS_RESULTSET};
    hr = readResultSet(&got);
    if (hr < 0) break;
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1));
    if (item == nullptr) {
      // The set is not in the array yet, so the cleanup below would not find it.
      ot_ptr<OB_OBJECT>(&got)->destroy(1, 1);
      hr = kvp::E_OUTOFMEMORY;
      break;
    }
    ot_free_out_node(s_, item);
    *item = got;
  }
  const OT_DATA_NODE field{ot_word(a), 0x2D00, ZEPH_CLASS_RESULTSET};
  if (hr >= 0 && sets->setField(1, &field) < 0) hr = static_cast<HRESULT>(0x80042068u);
  if (hr < 0) {
    // The sets read so far go with their rows.
    for (std::uint32_t i = 0; a != nullptr && i < ob_narray_count(s_, a); ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0));
      // Items without an object are passed over. The others are destroyed one by one and their
      // nodes set to null, so that freeing the array does not meet a pointer to an object already
      // gone.
      if (item == nullptr || item->value == 0) continue;
      ot_ptr<OB_OBJECT>(item)->destroy(1, 1);
      *item = {0, static_cast<std::uint16_t>(kPointer | OT_STYLE_NULL), ZEPH_CLASS_RESULTSET};
    }
    if (a != nullptr) ob_narray_free(s_, a);
    sets->destroy(1, 1);
    return hr;
  }
  const ob_class_hndl cls = ob_get_obinst_class_hndl(s_, sets);
  *value = {ot_word(sets), kPointer, ob_class_hndl_class(cls)};
  return 0;
}

// Runs a function of the union object by name. The result is set to null before the call, so
// callers may pass it to ot_free_out_node whether the call succeeded or not. After success its
// data belongs to the caller.
HRESULT ZephValueCodec::callUnion(OB_OBJECT* value, const char16_t* name, OT_DATA_NODE* args, std::uint32_t count,
                                  OT_DATA_NODE* result) {
  *result = {0, OT_STYLE_NULL, OT_ANY};
  const RT_CALL_TARGET target{0, value, 0, 0};
  if (rtRoutineExecByName(s_, name, target, args, count, 0, 0) != RT_CALL_RAN) return kvp::E_FAIL;
  if (OT_DATA_NODE* r = rtReturnValGet(s_)) {
    *result = *r;
    // The data has moved to the caller, so the session's return value is turned into an empty null
    // before it is freed; otherwise both would own the same cell.
    r->value = 0;
    r->style |= OT_STYLE_NULL;
  }
  rtReturnValFree(s_);
  return 0;
}

namespace {

// The simple types a union's discriminator may have, and those of its members.
bool discriminator_type(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER: case OT_LONG: case OT_REAL: case OT_DOUBLE: case OT_STRING: case OT_BOOLEAN: case OT_UINT:
    case OT_ULONG: case OT_CHARACTER: case OT_LONGLONG: case OT_BYTE: return true;
    default: return false;
  }
}
// Widens the discriminator's list by BLOB and the date and time types. DECIMAL is in neither list,
// so a union whose selected member is a decimal fails on both sides.
bool member_type(std::uint16_t type) {
  return discriminator_type(type) || type == OT_BLOB || type == OT_DATE || type == OT_TIME || type == OT_DATETIME;
}

}  // namespace

// If the declared type is INTEGER and the script gave a LONG 7, the node is retyped and goes out
// as a short 7. Only values kept in the word itself are converted this way, and only to the
// whole-number types listed; any other mismatch fails, because the reader will go by the declared
// type.
HRESULT ZephValueCodec::writeUnionValue(std::uint16_t type, OT_DATA_NODE* value, bool member) {
  if (!(member ? member_type(type) : discriminator_type(type))) return kvp::E_FAIL;
  // A number the script gave in another width travels in the declared one.
  OT_DATA_NODE typed = *value;
  if (typed.type != type && ot_storage(&typed) != OT_STORE_POINTER &&
      (type == OT_INTEGER || type == OT_LONG || type == OT_UINT || type == OT_ULONG || type == OT_BYTE)) {
    typed = {static_cast<std::uint32_t>(ot_get_long_value(s_, value)), kInlineLong, type};
  }
  if (typed.type != type) return kvp::E_FAIL;
  return writeSimple(&typed);
}

HRESULT ZephValueCodec::readUnionValue(std::uint16_t type, OT_DATA_NODE* value, bool member) {
  if (!(member ? member_type(type) : discriminator_type(type))) return kvp::E_FAIL;
  *value = {0, 0, type};
  return readSimple(value);
}

// Asks the union object for its two types; neither is sent on the stream. The member stays 0 if
// the code is null, empty or not a string, and callers take 0 as no member being selected. For
// example, a code made of the character with value 7 selects type 7.
HRESULT ZephValueCodec::unionTypes(OB_OBJECT* value, std::uint16_t* discriminator, std::uint16_t* member) {
  *discriminator = *member = 0;
  OT_DATA_NODE kind{}, selected{};
  HRESULT hr = callUnion(value, u"GetDiscriminatorType", nullptr, 0, &kind);
  if (hr >= 0) *discriminator = static_cast<std::uint16_t>(ot_get_long_value(s_, &kind));
  ot_free_out_node(s_, &kind);
  if (hr >= 0) hr = callUnion(value, u"_v", nullptr, 0, &selected);
  const char16_t* code = hr >= 0 && selected.type == OT_STRING && !ot_is_null(&selected) && selected.value != 0
                             ? ot_ptr<char16_t>(&selected)
                             : nullptr;
  // The code is one character whose value is the member's simple type.
  if (code != nullptr && code[0] != 0) {
    if (code[1] != 0) hr = kvp::E_FAIL;
    else *member = static_cast<std::uint16_t>(code[0]);
  }
  ot_free_out_node(s_, &selected);
  return hr;
}

// The stream gets the discriminator's value and then the member's value, or a 32-bit zero without
// a member. No type codes are sent: the reader finds them by asking its own object of the same
// class.
HRESULT ZephValueCodec::writeUnion(OB_OBJECT* value) {
  line(u"Write ResultSet:\r\n");
  if (value == nullptr) return kvp::E_FAIL;
  std::uint16_t type = 0, memberType = 0;
  OT_DATA_NODE discriminator{};
  HRESULT hr = callUnion(value, u"_d", nullptr, 0, &discriminator);
  if (hr >= 0) hr = unionTypes(value, &type, &memberType);
  if (hr >= 0) hr = writeUnionValue(type, &discriminator, false);
  ot_free_out_node(s_, &discriminator);
  if (hr < 0) return hr;
  // No member is selected: a 32-bit zero stands for it.
  if (memberType == 0) return stream_->writeULong(0) == 0 ? streamFailed() : kvp::E_FAIL;
  OT_DATA_NODE member{};
  hr = callUnion(value, u"GetValue", nullptr, 0, &member);
  if (hr >= 0) hr = writeUnionValue(memberType, &member, true);
  ot_free_out_node(s_, &member);
  return hr;
}

// The order of steps is forced. The new object tells its discriminator's type, the discriminator
// is read and set through _d, and only then can _v say which member it selects and so how to read
// the rest. The object is destroyed if any step fails, and the caller's node stays untouched.
HRESULT ZephValueCodec::readUnion(OT_DATA_NODE* value) {
  line(u"Read CORBAUnion:\r\n");
  const ob_class_hndl cls = classOf(value->type);
  OB_GROUP_DATA* group = ob_group_data(s_, ob_class_hndl_group(cls));
  OB_OBJECT_LOCAL* made = nullptr;
  if (group == nullptr || OB_OBJECT_LOCAL::create(s_, group, ob_class_hndl_class(cls), nullptr, &made) < 0 ||
      made == nullptr)
    return kvp::E_FAIL;
  OB_OBJECT* u = made;
  std::uint16_t type = 0, memberType = 0;
  OT_DATA_NODE kind{}, discriminator{}, ignored{};
  HRESULT hr = callUnion(u, u"GetDiscriminatorType", nullptr, 0, &kind);
  if (hr >= 0) type = static_cast<std::uint16_t>(ot_get_long_value(s_, &kind));
  if (hr >= 0) hr = readUnionValue(type, &discriminator, false);
  // The functions take their arguments over.
  if (hr >= 0) hr = callUnion(u, u"_d", &discriminator, 1, &ignored);
  ot_free_out_node(s_, &ignored);
  if (hr >= 0) hr = unionTypes(u, &type, &memberType);
  if (hr >= 0 && memberType == 0) {
    // The zero that writeUnion sends in place of a member has to be consumed, or the next value
    // would start four bytes too early. Its content is not looked at.
    std::uint32_t none = 0;
    hr = stream_->readULong(&none) == 0 ? streamFailed() : kvp::E_FAIL;
  } else if (hr >= 0) {
    OT_DATA_NODE member{};
    hr = readUnionValue(memberType, &member, true);
    if (hr >= 0) hr = callUnion(u, u"SetValue", &member, 1, &ignored);
    ot_free_out_node(s_, &ignored);
  }
  if (hr < 0) {
    u->destroy(1, 1);
    return hr;
  }
  *value = {ot_word(u), kPointer, value->type};
  return 0;
}

// ---- Operation names ------------------------------------------------------------------------

std::string zeph_operation_name(std::u16string_view name, std::u16string_view alias, std::u16string_view signature) {
  if (!alias.empty()) return kvp::text::to_utf8(alias);
  std::u16string op;
  if (!name.empty() && name[0] == u'+') {
    op = u"KVEVT_";
    op += name.substr(1);
  } else {
    op = name;
  }
  op += u"__";
  for (char16_t c : signature) {
    if (c == u'.') op += u"__C";
    else if (c == u'[' || c == u']') op += u"__";
    else if (c == u',') op += u"_";
    else op += c;
  }
  return kvp::text::to_utf8(op);
}

// A property named balance is read through _get_balance and written through _set_balance.
std::string zeph_property_operation(bool write, std::u16string_view name) {
  return (write ? "_set_" : "_get_") + kvp::text::to_utf8(name);
}

// The match is exact, including the capital N, and looks only at the end: of_sum__l__N has the
// marker, of_sum__N__l does not.
bool zeph_has_null_indicators(std::string_view operation) { return operation.ends_with("__N"); }
bool zeph_has_null_indicators(std::u16string_view operation) {
  // The marker's length is the compiler's: every call asks.
  static constexpr std::u16string_view kMarker = u"__N";
  return operation.ends_with(kMarker);
}

// The suffix has five characters, so a name that is nothing but __out also counts. The case must
// match.
bool zeph_is_out_only(std::u16string_view parameter) {
  return parameter.size() > 4 && parameter.ends_with(u"__out");
}

// An argument counts as out-only if its declared mode is 1 and its name also carries the suffix.
// The answer has count entries whatever is declared: arguments beyond the declaration stay false,
// and so do all of them if the routine has no argument information. The information block goes
// back to the session's storage once it has been looked through.
std::vector<bool> zeph_out_only_arguments(ob_this* s, ob_class_hndl cls, std::uint16_t routine, std::uint16_t count) {
  std::vector<bool> outOnly(count, false);
  std::uint32_t declared = 0;
  const char16_t* returnName = nullptr;
  std::uint32_t access = 0;
  if (OB_ARG_INFO* info = ob_get_protoarg_info(s, cls, routine, &declared, &returnName, &access)) {
    for (std::uint32_t i = 0; i < declared && i < count; ++i)
      outOnly[i] = info[i].mode == 1 && info[i].name != nullptr && zeph_is_out_only(info[i].name);
    kvstg_fee(s->storage, info);
  }
  return outOnly;
}

}  // namespace kvvm::dkv
