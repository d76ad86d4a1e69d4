#pragma once
// Script values on the application server's request streams. Simple values
// travel as the ORB's primitives of their width (texts and characters as
// UTF-8, dates and times as Modified Julian Day numbers and day fractions); a
// NULL travels as its type's replacement value, and only the null indicators
// that follow a call's values (when its operation name ends in "__N") carry
// the null bits across. Objects travel as the object references of remote
// objects of an application-server connection.
#include <cstdint>
#include <string>
#include <vector>

#include "vm/dkv/appserver/zorbclient.h"
#include "vm/dkv/smi.h"
#include "vm/objmgr/obclass.h"
#include "vm/values/ottools.h"

class OB_OBJECT;
class IKV_ResultSet;

namespace kvvm::dkv {

using kvp::HRESULT;

inline constexpr HRESULT ZEPH_E_UNSUPPORTED = static_cast<HRESULT>(0x80042001u);

// The system classes that travel by value.
inline constexpr std::uint16_t ZEPH_CLASS_RESULTSET = 0x40A1;
inline constexpr std::uint16_t ZEPH_CLASS_ADO_RESULTSET = 0x412B;  // a result set too
inline constexpr std::uint16_t ZEPH_CLASS_RESULTSETS = 0x4105;
inline constexpr std::uint16_t ZEPH_CLASS_UNION = 0x412D;

class ZephValueCodec {
 public:
  // The trace (may be null) gets the "DumpArgs" lines.
  ZephValueCodec(ob_this* session, ZephStream* stream, smi::Trace* trace);

  void setStream(ZephStream* stream) { stream_ = stream; }
  // As made on the stream, for the next call of a kept call message: its
  // group, nesting and null indicators start afresh (the trace and the
  // way of declared arrays stay).
  void restart(ZephStream* stream) {
    stream_ = stream;
    group_ = 0xFFFF;
    depth_ = 0;
    inStructure_ = 0;
    nullIndicators_ = false;
    clearNested();
  }
  ZephStream* stream() const { return stream_; }

  // A value by its kind: a value of a class type held as an object goes as
  // its object reference, one held otherwise (an enumerated value) is
  // neither written nor read; simple values by their type.
  HRESULT writeValue(const OT_DATA_NODE* value);
  // The record's type word says what to read; the record is filled (pool
  // data of the session).
  HRESULT readValue(OT_DATA_NODE* value);
  HRESULT writeSimple(const OT_DATA_NODE* value);
  HRESULT readSimple(OT_DATA_NODE* value);
  // An array: an unbounded one as its item count and items, a bounded one
  // as its items only, in the order it holds them. Reading takes the
  // element type from the record and, for a bounded array, the shape from
  // the array the record holds (which stays its owner's); the record
  // becomes a new array.
  HRESULT writeArray(const OT_DATA_NODE* value);
  HRESULT readArray(OT_DATA_NODE* value);
  // A structure (an instance of an autoinstantiated class): its fields from
  // the first given, nothing else. Reading makes an instance of the
  // record's class.
  HRESULT writeStructure(OB_OBJECT* instance, std::uint32_t firstField = 0);
  HRESULT readStructure(OT_DATA_NODE* value, std::uint32_t firstField = 0);
  // Result sets and unions go by value: a result set as the server's
  // tabular result (an empty one for none), several of them as a count and
  // each one, a union as its discriminator and the member it selects (a
  // 32-bit zero when it selects none), through the union's own functions.
  // A null value's class (the record's class word) decides how it goes;
  // a null union cannot be sent.
  HRESULT writeResultSet(OB_OBJECT* set);
  HRESULT writeResultSets(OB_OBJECT* sets);
  HRESULT writeUnion(OB_OBJECT* value);
  HRESULT readResultSet(OT_DATA_NODE* value);
  HRESULT readResultSets(OT_DATA_NODE* value);
  HRESULT readUnion(OT_DATA_NODE* value);
  // Whether an object record is of one of those classes (its class word's).
  bool byValue(const OT_DATA_NODE* value) const;
  // The group whose classes the records' class words name.
  void setGroup(std::uint16_t group) { group_ = group; }
  // Whether the record is of a structure (an autoinstantiated class).
  bool isStructure(const OT_DATA_NODE* value) const;

  // Null indicators of a call whose operation name ends in "__N". The values
  // nested in structures and arrays (fields, and items that are not
  // structures) are noted as they are written or read, and their flags
  // travel after the call's top-level flags.
  void setNullIndicators(bool on) { nullIndicators_ = on; }
  // The block after a call's values: a count, one boolean per top-level
  // value (the result's first), then one per nested value written since the
  // last block.
  HRESULT writeNullFlags(const std::vector<bool>& top);
  // Reads the block that `top` flags (argument count + 1) head: the count
  // says whether nested flags follow; when they do, each is applied to the
  // nested value read for it (a true flag frees the value and makes it
  // NULL). A request's reader and a reply's differ only when the count is
  // no larger than the number of nested values read.
  HRESULT readNullFlags(std::uint32_t top, bool request, std::vector<bool>* flags);
  // Forgets the nested values noted so far.
  void clearNested();
  // On the serving side an array argument's record holds its parameter's
  // declaration (an OB_ARRAYDEF, or none) instead of an array: a bounded
  // declaration gives the shape to read.
  void setDeclaredArrays(bool on) { declaredArrays_ = on; }
  // A "DumpArgs" line of the trace. Without a trace nothing is made of
  // the line: a call reads and writes a few of them for every value.
  void line(const char16_t* format, std::initializer_list<smi::ErrorArg> args = {}) {
    if (trace_ != nullptr) traceLine(format, args);
  }

 private:
  void traceLine(const char16_t* format, std::initializer_list<smi::ErrorArg> args);
  HRESULT streamFailed() const { return stream_ == nullptr || stream_->errorCode() != 0 ? kvp::E_FAIL : 0; }
  HRESULT writeText(const char16_t* text);
  HRESULT readText(char16_t** out);

  // The class of a class word in the codec's group (or the system group).
  ob_class_hndl classOf(std::uint16_t word) const;
  // The system class of an object record: its instance's, or its class word's.
  std::uint16_t systemClassOf(const OT_DATA_NODE* value) const;
  // A union's function by name: its result (the caller's), or E_FAIL when it could not be called.
  HRESULT callUnion(OB_OBJECT* value, const char16_t* name, OT_DATA_NODE* args, std::uint32_t count,
                    OT_DATA_NODE* result);
  // The union's discriminator type, and the type of the member its current
  // discriminator selects (0 for none).
  HRESULT unionTypes(OB_OBJECT* value, std::uint16_t* discriminator, std::uint16_t* member);
  HRESULT writeUnionValue(std::uint16_t type, OT_DATA_NODE* value, bool member);
  HRESULT readUnionValue(std::uint16_t type, OT_DATA_NODE* value, bool member);

  void applyNullFlag(OT_DATA_NODE* value, bool null);
  // Traces the blob columns of rows that are not the server's own: their
  // values are not carried.
  void traceUncarried(IKV_ResultSet* rows);

  ob_this* s_;
  ZephStream* stream_;
  smi::Trace* trace_;
  std::uint16_t group_ = 0xFFFF;
  std::uint32_t depth_ = 0;
  std::uint32_t inStructure_ = 0;
  bool nullIndicators_ = false;
  bool declaredArrays_ = false;
  std::vector<bool> nestedWritten_;
  // Items and fields do not move while the value that holds them lives.
  std::vector<OT_DATA_NODE*> nestedRead_;
};

// The IDL operation under which a script routine is called: its alias, else
// its name ("+name" of an event as "KVEVT_name") followed by "__" and its
// signature with "." as "__C", "[" and "]" as "__" and "," as "_".
std::string zeph_operation_name(std::u16string_view name, std::u16string_view alias, std::u16string_view signature);
// "_get_" or "_set_" and the property's name.
std::string zeph_property_operation(bool write, std::u16string_view name);
// Whether null indicators follow the values of the operation.
bool zeph_has_null_indicators(std::string_view operation);
bool zeph_has_null_indicators(std::u16string_view operation);
// A by-reference parameter that is only returned, never sent.
bool zeph_is_out_only(std::u16string_view parameter);
// For each of the count arguments of the class's routine, whether it is such
// a parameter.
std::vector<bool> zeph_out_only_arguments(ob_this* session, ob_class_hndl cls, std::uint16_t routine,
                                          std::uint16_t count);

}  // namespace kvvm::dkv
