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

namespace kvvm::dkv {

using kvp::HRESULT;

inline constexpr HRESULT ZEPH_E_UNSUPPORTED = static_cast<HRESULT>(0x80042001u);

class ZephValueCodec {
 public:
  // The trace (may be null) gets the "DumpArgs" lines.
  ZephValueCodec(ob_this* session, ZephStream* stream, smi::Trace* trace);

  void setStream(ZephStream* stream) { stream_ = stream; }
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
  // The group whose classes the records' class words name.
  void setGroup(std::uint16_t group) { group_ = group; }
  // Whether the record is of a structure (an autoinstantiated class).
  bool isStructure(const OT_DATA_NODE* value) const;

  // The null indicators of a call's top-level values: a count, then one
  // boolean per value (the result's first).
  HRESULT writeNullFlags(const std::vector<bool>& flags);
  // At most `expected` flags are taken; fewer when fewer were sent.
  HRESULT readNullFlags(std::uint32_t expected, std::vector<bool>* flags);
  // A "DumpArgs" line of the trace.
  void line(const char16_t* format, std::initializer_list<smi::ErrorArg> args = {});

 private:
  HRESULT streamFailed() const;
  HRESULT writeText(const char16_t* text);
  HRESULT readText(char16_t** out);

  // The class of a class word in the codec's group (or the system group).
  ob_class_hndl classOf(std::uint16_t word) const;

  ob_this* s_;
  ZephStream* stream_;
  smi::Trace* trace_;
  std::uint16_t group_ = 0xFFFF;
  std::uint32_t depth_ = 0;
};

// The IDL operation under which a script routine is called: its alias, else
// its name ("+name" of an event as "KVEVT_name") followed by "__" and its
// signature with "." as "__C", "[" and "]" as "__" and "," as "_".
std::string zeph_operation_name(std::u16string_view name, std::u16string_view alias, std::u16string_view signature);
// "_get_" or "_set_" and the property's name.
std::string zeph_property_operation(bool write, std::u16string_view name);
// Whether null indicators follow the values of the operation.
bool zeph_has_null_indicators(std::string_view operation);
// A by-reference parameter that is only returned, never sent.
bool zeph_is_out_only(std::u16string_view parameter);
// For each of the count arguments of the class's routine, whether it is such
// a parameter.
std::vector<bool> zeph_out_only_arguments(ob_this* session, ob_class_hndl cls, std::uint16_t routine,
                                          std::uint16_t count);

}  // namespace kvvm::dkv
