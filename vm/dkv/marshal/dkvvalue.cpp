// Tagged values of the distributed-object protocol (dkvvalue.h).
#include "vm/dkv/marshal/dkvvalue.h"

#include <cstdio>
#include <cstring>

#include "base/heap/kvheap.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otassign.h"

namespace kvvm::dkv {

namespace {

// Group id that the readers report for a value without a class, and the one FindType hands to its
// first lookup.
constexpr std::uint16_t kSimpleGroup = 0xFFFF;
// Class word for a record that names no class of its own: ReadNoObject uses it, and ReadObjectRef
// starts from it before it asks for a proxy. It belongs to the session's system group, so both
// pair it with systemGroupId.
constexpr std::uint16_t kRootClass = 0x4077;
// Style words for the records the readers build. They must agree with where the data sits: the
// inline ones for a value kept in the record, kPointer for a value that is the address of a cell,
// a text or an instance. The writers choose their branch by these storage bits.
constexpr std::uint16_t kInline = 0x0500;
constexpr std::uint16_t kInlineLong = 0x1D00;
constexpr std::uint16_t kInlineReal = 0x0900;
constexpr std::uint16_t kPointer = 0x0D00;
constexpr std::uint16_t kArrayStyle = 0x2D00;
constexpr std::uint16_t kEnumStyle = 0x0502;
// Deepest nesting ReadValue accepts. The outermost value counts as 1, so 200 levels pass and the
// 201st fails with DKV_E_FORMAT.
constexpr int kMaxDepth = 200;
constexpr std::uint16_t kNoType = OT_NO_TYPE;
// The one style bit that ReadReference takes from the sender when the value read is not of a
// simple type.
constexpr std::uint16_t kMade = OT_STYLE_MADE;

// Session side for a codec that was given none. Simple values, enumerations, arrays and structures
// do not need a side; an object reference ends in an error because nothing can be exported and no
// proxy can be made.
class NoSessionSide final : public DkvSessionSide {
 public:
  std::uint32_t SessionNumber() override { return 0; }
  HRESULT ExportObject(OB_OBJECT*, std::uint32_t* id) override {
    *id = 0;
    // WriteObjectRef passes this code on to its caller, after the tag and the flag are already in
    // the message.
    return DKV_E_INTERNAL;
  }
  HRESULT CreateProxy(std::uint32_t, const char16_t*, const char16_t*, OB_OBJECT** proxy, std::uint16_t*,
                      std::uint16_t*) override {
    *proxy = nullptr;
    // ReadObjectRef does not pass this code on: it reports DKV_E_NOCLASS with the class name for a
    // failed proxy, whatever the cause.
    return DKV_E_INTERNAL;
  }
};

// An HRESULT is signed; the cast picks the unsigned form for the error argument and keeps the bit
// pattern.
std::uint32_t code_arg(HRESULT code) { return static_cast<std::uint32_t>(code); }

// The simple codes that travel as values (the others cannot be sent).
bool sendable(std::uint8_t code) {
  // ReadArray applies this to the element tag before it creates an array, so a code outside the
  // set fails even when the array has no items.
  return code <= OT_DATETIME || code == OT_CHARACTER || code == OT_OBJHANDLE;
}

// Simple types whose 16-bit value the record holds itself.
bool inline_short(std::uint16_t type) {
  // These share OT_STORE_SHORT in StorageOf, and Retype cuts a value to 16 bits when it turns it
  // into one of them.
  return type == OT_INTEGER || type == OT_BOOLEAN || type == OT_UINT || type == OT_CHARACTER || type == OT_BYTE;
}

// Simple types whose value the record holds itself.
bool inline_simple(std::uint16_t type) {
  // Retype may exchange these types among themselves because no memory hangs on the value; the
  // pointer types need an exact match instead.
  return inline_short(type) || type == OT_LONG || type == OT_ULONG || type == OT_OBJHANDLE || type == OT_REAL;
}

// Digits and the minus sign are ASCII, so widening char by char gives the same text in UTF-16.
std::u16string number_text(std::int32_t n) {
  const std::string t = std::to_string(n);
  return std::u16string(t.begin(), t.end());
}

// A text as the trace shows it: at most 30 characters.
std::u16string cut30(const char16_t* text) {
  std::u16string t(text != nullptr ? text : u"");
  if (t.size() > 30) t.resize(30);
  return t;
}

// SHTime counts months from 0 and years from 1900, so month 0 and year 124 print as month 1 and
// year 2024. A null time gives an empty text.
std::u16string time_text(const SHTime* t) {
  char text[64] = {};
  if (t != nullptr)
    std::snprintf(text, sizeof text, "%d/%d/%.4d %d:%d:%d.%.4d", t->month + 1, t->day, t->year + 1900, t->hour,
                  t->minute, t->second, static_cast<int>(t->microseconds));
  return std::u16string(text, text + std::strlen(text));
}

// The buffer starts zeroed, so a null decimal gives an empty text.
std::u16string dec_text(const SHDEC* d) {
  char16_t text[SHDEC_TEXT_SIZE] = {};
  if (d != nullptr) shDecToAscii(text, d);
  return text;
}

}  // namespace

// One instance serves every codec that has no side of its own. It has no state, is built on the
// first call and lives until the program ends, so a codec must not delete it.
DkvSessionSide* dkv_no_session_side() {
  static NoSessionSide side;
  return &side;
}

// The session, the connection and the side are borrowed: the codec keeps plain pointers to them,
// and the session is used again in the destructor when references are still held. The connection
// may be null; then there is no trace and errors show only in the return code.
DkvValueCodec::DkvValueCodec(ob_this* session, smi::Connection* connection, DkvSessionSide* side)
    : s_(session), connection_(connection), side_(side != nullptr ? side : dkv_no_session_side()) {
  trace_ = connection_ != nullptr ? connection_->GetTrace() : nullptr;
  // This reference is the codec's own and is given back in the destructor.
  if (trace_ != nullptr) trace_->AddRef();
}

// The by-reference entries go first, since freeing them needs the session; an owner that wants to
// keep their values must have used them by now.
DkvValueCodec::~DkvValueCodec() {
  ReleaseReferences();
  if (trace_ != nullptr) trace_->Release();
}

// Returns the code it was given, so a caller can record the error and leave in one statement.
// Without a connection the arguments are dropped.
HRESULT DkvValueCodec::Fail(HRESULT code, std::initializer_list<smi::ErrorArg> args) {
  if (connection_ != nullptr) connection_->SetError(code, args);
  return code;
}

// Gives an empty text both for a simple type and for a class without a name. WriteEnum treats that
// as an error, while WriteArray and WriteStructure use it as "no name".
std::u16string DkvValueCodec::ClassNameOf(ob_class_hndl handle) {
  if (ot_is_simple(ob_class_hndl_class(handle))) return {};
  const char16_t* name = ob_class_name(s_, handle);
  return name != nullptr ? name : u"";
}

// Looks a type name up in three places: globally, then in the system group, then in the current
// group. The first hit wins, so a system type hides a type of the same name in the current group.
// On a miss the handle of the first lookup comes back, and callers must test its class word for
// OT_NO_TYPE.
ob_class_hndl DkvValueCodec::FindType(const std::u16string& name) {
  std::uint16_t group = kSimpleGroup;
  const ob_class_hndl h = ob_global_reference(s_, name.c_str(), &group);
  if (ob_class_hndl_class(h) != OT_NO_TYPE || name.empty()) return h;
  // The system types live in the session's system group; then the types of
  // the group the session runs in.
  auto* system = static_cast<OB_GROUP_DATA*>(s_->systemGroup);
  // A session may have no system group or current group yet; a missing one counts as a miss.
  std::uint16_t word = system != nullptr ? ob_type_reference(s_, system, name.c_str()) : kNoType;
  if (word != OT_NO_TYPE) return ob_make_class_hndl(s_->systemGroupId, word);
  auto* current = static_cast<OB_GROUP_DATA*>(s_->currentGroup);
  word = current != nullptr ? ob_type_reference(s_, current, name.c_str()) : kNoType;
  return word == OT_NO_TYPE ? h : ob_make_class_hndl(current->groupId, word);
}

// Registers the record as a holder of its instance. A value of 0 (NULL or undefined) has no
// instance to register. ReadStructure passes false for its fields, because those values move on
// into the new instance.
void DkvValueCodec::Track(OT_DATA_NODE* record, bool track) {
  if (track && record->value != 0)
    ob_insert_inst_ref_dbg(s_, ot_ptr<OB_OBJECT>(record), reinterpret_cast<void**>(&record->value), "dkvvalue",
                           __LINE__);
}

// ---- dispatch ----

HRESULT DkvValueCodec::WriteValue(const OT_DATA_NODE* record, const char16_t* declaredClass) {
  // The order of the tests matters. An array record carries its element type as its own type, so
  // an array of long would pass the simple test below and its address would go out as a number.
  // References and arrays are therefore told apart by style before the type is looked at.
  if (ot_is_refpkt(record)) return WriteReference(record, declaredClass);
  if (ot_is_array(record)) return WriteArray(record, declaredClass);
  if (ot_is_simple(record->type)) return WriteSimple(record);
  // What is left has a class type, and storage decides: a pointer is an instance, a value in the
  // record itself is an enumeration.
  if (ot_storage(record) == OT_STORE_POINTER) return WriteObject(record, false, declaredClass);
  return WriteEnum(record);
}

// Reads one tag byte and passes the rest to the method for that tag. The low 7 bits are the tag,
// where simple values use their type code, and the top bit marks NULL. The readers fill the output
// record only on success, so a failed read leaves the caller nothing to free.
HRESULT DkvValueCodec::ReadValue(smi::MessageReader* reader, OT_DATA_NODE* out, bool track, std::uint16_t* groupId) {
  std::uint8_t tag = 0;
  HRESULT hr = reader->GetByte(&tag);
  if (hr < 0) return hr;
  const bool null = (tag & kTagNull) != 0;
  // Values nest through arrays, structures and references; a peer cannot
  // make the reader recurse without end.
  struct Depth {
    // The counter goes down again in the destructor, so each of the many returns below leaves
    // depth_ as it was, and the codec can go on to the next value.
    explicit Depth(int& d) : d_(++d) {}
    ~Depth() { --d_; }
    int& d_;
  } depth(depth_);
  if (depth_ > kMaxDepth) return Fail(DKV_E_FORMAT, {code_arg(DKV_E_INTERNAL), code_arg(DKV_E_FORMAT)});
  switch (tag & 0x7F) {
    case kTagReference:
      // A by-reference argument stands only at the top of a request's
      // argument; inside another value, or in a reply, it is no value.
      if (!acceptReferences_ || depth_ != 1) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
      // ReadReference reads its value through ReadValue at depth 2, so a reference to a reference
      // is refused by the test above.
      return ReadReference(reader, out, groupId);
    case kTagArray: return ReadArray(reader, out, groupId);
    // No class is passed, so the structure's name is read from the message. Items of a structure
    // array skip the tag and come in through ReadArray with the class given.
    case kTagStructure: return ReadStructure(reader, nullptr, out, track, groupId);
    case kTagNoInstance: ReadNoObject(null, out, groupId); return 0;
    case kTagObject: return ReadObjectRef(reader, out, track, groupId);
    case kTagEnum: return ReadEnum(reader, null, out, groupId);
    case kTagReserved: return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
    default:
      hr = ReadSimple(reader, static_cast<std::uint8_t>(tag & 0x7F), null, out);
      *groupId = kSimpleGroup;
      return hr;
  }
}

// ---- simple values ----

HRESULT DkvValueCodec::WriteSimple(const OT_DATA_NODE* record) {
  // The low byte of the type word doubles as the tag on the wire.
  const auto code = static_cast<std::uint8_t>(record->type & 0xFF);
  if (ot_is_null(record)) {
    Line(u"Write Simple: type(%d) NULL\r\n", {static_cast<std::int32_t>(code)});
    // A NULL is this one byte with no data after it. ReadSimple relies on that and must not read
    // on when the bit is set.
    return message_->addByte(static_cast<std::uint8_t>(code | kTagNull));
  }
  HRESULT hr = message_->addByte(code);
  if (hr < 0) return hr;
  switch (code) {
    // For these two the tag is the whole value, so nothing follows it.
    case OT_VOID: Line(u"Write NO TYPE:\r\n"); return 0;
    case OT_ANY: Line(u"Write ANY: (EMPTY)\r\n"); return 0;
    case OT_INTEGER: {
      const auto v = static_cast<std::int16_t>(ot_get_int_value(s_, record));
      Line(u"Write INT: value(%d)\r\n", {static_cast<std::int32_t>(v)});
      return message_->addShort(v);
    }
    case OT_LONG: {
      const std::int32_t v = ot_get_long_value(s_, record);
      Line(u"Write LONG: value(%d)\r\n", {v});
      return message_->addLong(v);
    }
    case OT_REAL: Line(u"Write FLOAT:\r\n"); return message_->addFloat(ot_get_float_value(s_, record));
    case OT_DOUBLE: Line(u"Write DOUBLE:\r\n"); return message_->addDouble(ot_get_double_value(s_, record));
    case OT_DECIMAL: {
      const SHDEC* d = ot_get_dec_value(s_, record);
      // Stands in when the record has no decimal cell. The tag is already in the message and the
      // reader expects a decimal behind it, so something must be written.
      SHDEC zero{};
      if (Tracing()) Line(u"Write DECIMAL: value(%s)\r\n", {dec_text(d != nullptr ? d : &zero).c_str()});
      return message_->addDecimal(d != nullptr ? *d : zero);
    }
    case OT_STRING: {
      const auto* text = static_cast<const char16_t*>(ot_get_valptr(s_, record));
      if (Tracing()) Line(u"Write STRING: value(%s)\r\n", {cut30(text).c_str()});
      return message_->addString(text);
    }
    case OT_BOOLEAN: {
      // Non-zero values are brought to 1 here because ReadSimple takes 1, and no other number, as
      // true.
      const bool v = ot_get_int_value(s_, record) != 0;
      Line(u"Write BOOL: value(%s)\r\n", {v ? u"TRUE" : u"FALSE"});
      return message_->addBool(v ? 1 : 0);
    }
    case OT_UINT: {
      const auto v = static_cast<std::uint16_t>(ot_get_uint_value(s_, record));
      Line(u"Write UINT: value(%u)\r\n", {static_cast<std::uint32_t>(v)});
      return message_->addUShort(v);
    }
    case OT_ULONG:
    case OT_OBJHANDLE: {
      // An objhandle goes out as its 32-bit number under its own tag. ReadSimple turns it into an
      // unsignedlong, so the type does not survive the trip while the number does.
      const std::uint32_t v =
          code == OT_ULONG ? ot_get_ulong_value(s_, record) : static_cast<std::uint32_t>(record->value);
      Line(u"Write ULONG: value(%u)\r\n", {v});
      return message_->addULong(v);
    }
    case OT_BLOB: {
      const auto* b = static_cast<const shBinary*>(ot_get_valptr(s_, record));
      Line(u"Write BLOB: length(%ld)\r\n", {b != nullptr ? b->count : 0u});
      if (b != nullptr) return message_->addShBlob(b);
      // A blob record without data is not NULL, so it still needs a body behind its tag; a zero
      // count is written.
      return message_->addULong(0);
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      const auto* t = static_cast<const SHTime*>(ot_get_valptr(s_, record));
      // Same rule as for decimals: a record without a time cell sends a zeroed time, so the tag is
      // not left without its data.
      SHTime zero{};
      if (Tracing()) Line(u"Write DATETIME: value(%s)\r\n", {time_text(t != nullptr ? t : &zero).c_str()});
      return message_->addDateTime(t != nullptr ? *t : zero);
    }
    case OT_CHARACTER: {
      const char16_t c = ot_get_char_value(s_, record);
      Line(u"Write CHAR: value(%c), ordinal(%d)\r\n", {static_cast<std::uint32_t>(c), static_cast<std::int32_t>(c)});
      return message_->addChar(c);
    }
    default:
      // The tag is already written: the caller must not send the message.
      return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
  }
}

// Builds the record in a local and stores it in the output at the end. Each case reads its data
// only when the tag was not NULL, then picks the style that fits the type. The pointer types read
// first and allocate afterwards, so a failed read leaves no cell behind.
HRESULT DkvValueCodec::ReadSimple(smi::MessageReader* reader, std::uint8_t code, bool null, OT_DATA_NODE* out) {
  OT_DATA_NODE r{0, kInline, code};
  HRESULT hr = 0;
  switch (code) {
    case OT_VOID: break;
    case OT_INTEGER: {
      std::int16_t v = 0;
      // The test of null must come first: a NULL has no bytes of its own, and a read here would
      // eat the start of the next value.
      if (!null && (hr = reader->GetShort(&v)) < 0) return hr;
      // Goes through the unsigned type so the sign does not spread into the upper bits of the
      // record: -1 is held as 0xFFFF, and readers of the record cast it back to 16 bits signed.
      r.value = static_cast<std::uint16_t>(v);
      break;
    }
    case OT_BOOLEAN: {
      std::int32_t v = 0;
      if (!null && (hr = reader->GetBool(&v)) < 0) return hr;
      r.value = v == 1 ? 1 : 0;
      break;
    }
    case OT_UINT: {
      std::uint16_t v = 0;
      if (!null && (hr = reader->GetUShort(&v)) < 0) return hr;
      r.value = v;
      break;
    }
    case OT_CHARACTER: {
      char16_t v = 0;
      if (!null && (hr = reader->GetChar(&v)) < 0) return hr;
      r.value = v;
      break;
    }
    case OT_LONG: {
      std::int32_t v = 0;
      if (!null && (hr = reader->GetLong(&v)) < 0) return hr;
      // A 32-bit value needs the long storage bits, so the whole record is replaced instead of
      // just its value.
      r = {static_cast<std::uint32_t>(v), kInlineLong, OT_LONG};
      break;
    }
    case OT_ULONG:
    case OT_OBJHANDLE: {
      std::uint32_t v = 0;
      if (!null && (hr = reader->GetULong(&v)) < 0) return hr;
      r = {v, kInlineLong, OT_ULONG};  // an objhandle arrives as an unsignedlong
      break;
    }
    case OT_REAL: {
      float v = 0;
      if (!null && (hr = reader->GetFloat(&v)) < 0) return hr;
      std::uint32_t bits = 0;
      // The record keeps a float as its bit pattern, not as a converted number: 1.0 is held as
      // 0x3F800000. A cast would store 1 instead.
      std::memcpy(&bits, &v, sizeof bits);
      r = {null ? 0u : bits, kInlineReal, OT_REAL};
      break;
    }
    case OT_DOUBLE: {
      // Set before the NULL test, so that a NULL double is also marked as pointer storage, with no
      // cell behind it. The other pointer types below do the same.
      r.style = kPointer;
      if (null) break;
      double v = 0;
      if ((hr = reader->GetDouble(&v)) < 0) return hr;
      double* cell = ob_alloc_double(s_);
      if (cell == nullptr) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
      *cell = v;
      r.value = ot_word(cell);
      break;
    }
    case OT_DECIMAL: {
      r.style = kPointer;
      if (null) break;
      SHDEC v{};
      if ((hr = reader->GetDecimal(&v)) < 0) return hr;
      SHDEC* cell = ob_alloc_dec(s_);
      if (cell == nullptr) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
      *cell = v;
      r.value = ot_word(cell);
      break;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      r.style = kPointer;
      if (null) break;
      SHTime v{};
      if ((hr = reader->GetDateTime(&v)) < 0) return hr;
      SHTime* cell = ob_alloc_time(s_);
      if (cell == nullptr) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
      *cell = v;
      r.value = ot_word(cell);
      break;
    }
    case OT_STRING: {
      r.style = kPointer;
      if (null) break;
      char16_t* text = nullptr;
      if ((hr = reader->GetString(&text)) < 0) return hr;
      if (text != nullptr) {
        // The reader's text is copied into session memory and then freed, so the record owns its
        // copy and does not depend on the message.
        r.value = ot_word(ob_dup_string(s_, text));
        KvHeap_free(text);
      } else {
        // Changing the parameter makes the common end below set the NULL style, and the trace show
        // NULL, just as if the tag had said so.
        null = true;  // a null text is a NULL string
      }
      break;
    }
    case OT_BLOB: {
      r.style = kPointer;
      if (null) break;
      shBinary* blob = nullptr;
      if ((hr = reader->GetShBlob(&blob)) < 0) return hr;
      // When no blob comes back the value stays 0 without the NULL style, unlike a string.
      // WriteSimple would send such a record as a zero count.
      if (blob != nullptr) {
        r.value = ot_word(ob_dup_blob(s_, blob));
        KvHeap_free(blob);
      }
      break;
    }
    // Leaves early because an any record has no storage bits, while the common end would store the
    // inline style that r starts with.
    case OT_ANY:
      // Empty, and NULL when the tag says so.
      *out = {0, static_cast<std::uint16_t>(null ? OT_STYLE_NULL : 0), OT_ANY};
      Line(null ? u"Read ANY: NULL\r\n" : u"Read ANY: EMPTY\r\n");
      return 0;
    default: return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
  }
  // Common end for NULLs: the value is cleared and the mark is added to the storage bits already
  // chosen, so the type and storage of a NULL match those of a real value.
  if (null) {
    r.value = 0;
    r.style |= OT_STYLE_NULL;
  }
  *out = r;
  // Tested here because TraceRead may build texts from decimals and times. Plain Line calls
  // elsewhere go without the test where their arguments are cheap.
  if (Tracing()) TraceRead(code, null, r);
  return 0;
}

// Runs after the record is complete, so it reads texts, cells and blobs through the record itself.
// A code without a case is passed over in silence.
void DkvValueCodec::TraceRead(std::uint8_t code, bool null, const OT_DATA_NODE& r) {
  const char16_t* nul = null ? u"NULL " : u"";
  switch (code) {
    case OT_VOID: Line(u"Read NO_TYPE:\r\n"); return;
    // The inner cast restores the sign that the record dropped: 0xFFFF prints as -1.
    case OT_INTEGER: Line(u"Read INT: %svalue(%d)\r\n", {nul, static_cast<std::int32_t>(static_cast<std::int16_t>(r.value))}); return;
    case OT_UINT: Line(u"Read UINT: %svalue(%u)\r\n", {nul, static_cast<std::uint32_t>(r.value)}); return;
    case OT_LONG: Line(u"Read LONG: %svalue(%d)\r\n", {nul, static_cast<std::int32_t>(r.value)}); return;
    case OT_ULONG:
    case OT_OBJHANDLE: Line(u"Read ULONG: %svalue(%u)\r\n", {nul, static_cast<std::uint32_t>(r.value)}); return;
    case OT_REAL: Line(u"Read FLOAT: %s\r\n", {nul}); return;
    case OT_DOUBLE: Line(u"Read DOUBLE: %s\r\n", {nul}); return;
    case OT_DECIMAL: {
      const std::u16string text = null ? std::u16string(u"NULL ") : u"value(" + dec_text(ot_ptr<SHDEC>(&r)) + u")";
      Line(u"Read DECIMAL: %s\r\n", {text.c_str()});
      return;
    }
    case OT_STRING:
      if (null) {
        Line(u"Read STRING: NULL\r\n");
      } else {
        Line(u"Read STRING: value(%s)\r\n", {cut30(ot_ptr<char16_t>(&r)).c_str()});
      }
      return;
    case OT_BOOLEAN: Line(u"Read BOOL: %svalue(%s)\r\n", {nul, r.value != 0 ? u"TRUE" : u"FALSE"}); return;
    case OT_BLOB: {
      const auto* b = ot_ptr<shBinary>(&r);
      // A NULL blob has no data, so the length shown is 0.
      Line(u"Read BLOB: %slength(%ld)\r\n", {nul, b != nullptr ? b->count : 0u});
      return;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      const std::u16string text = null ? std::u16string(u"NULL ") : u"value(" + time_text(ot_ptr<SHTime>(&r)) + u")";
      Line(u"Read DATETIME: %s\r\n", {text.c_str()});
      return;
    }
    case OT_CHARACTER: Line(u"Read CHAR: %svalue(%d)\r\n", {nul, static_cast<std::int32_t>(r.value)}); return;
    default: return;
  }
}

// ---- enumerations ----

HRESULT DkvValueCodec::WriteEnum(const OT_DATA_NODE* record) {
  // A NULL enumeration travels without its type name, so the reader cannot tell which enumeration
  // it was.
  if (ot_is_null(record)) {
    Line(u"Write Enum: NULL\r\n");
    return message_->addByte(kTagEnum | kTagNull);
  }
  HRESULT hr = message_->addByte(kTagEnum);
  if (hr < 0) return hr;
  // The record has a class word but no group, so the word is looked up in the system group. A word
  // without a name there fails with DKV_E_NOENUM, and by then the tag is already in the message.
  const std::u16string name = ClassNameOf(ob_make_class_hndl(s_->systemGroupId, record->type));
  if (name.empty()) return Fail(DKV_E_NOENUM, {u"", code_arg(DKV_E_NOENUM)});
  if ((hr = message_->addString(name.c_str())) < 0) return hr;
  const auto value = static_cast<std::int16_t>(record->value);
  Line(u"Write Enum: name(%s), value(%d)\r\n", {name.c_str(), static_cast<std::int32_t>(value)});
  return message_->addShort(value);
}

HRESULT DkvValueCodec::ReadEnum(smi::MessageReader* reader, bool null, OT_DATA_NODE* out, std::uint16_t* groupId) {
  // The message names no type for a NULL, hence OT_NO_TYPE and the simple group. Inside a typed
  // array Retype puts the element type in its place.
  if (null) {
    Line(u"Read Enum: NULL\r\n");
    *out = {0, static_cast<std::uint16_t>(kEnumStyle | OT_STYLE_NULL), OT_NO_TYPE};
    *groupId = kSimpleGroup;
    return 0;
  }
  std::u16string name;
  HRESULT hr = dkv_read_text(reader, &name);
  if (hr < 0) return hr;
  const ob_class_hndl h = FindType(name);
  // The name must lead to an enumeration; a class of that name is refused too, since its records
  // would hold a pointer where this one holds a number.
  if (ob_class_hndl_class(h) == OT_NO_TYPE || ob_is_class_enum(s_, h) == 0)
    return Fail(DKV_E_NOENUM, {name.c_str(), code_arg(DKV_E_NOENUM)});
  std::int16_t v = 0;
  if ((hr = reader->GetShort(&v)) < 0) return hr;
  Line(u"Read Enum: name(%s), value(%d)\r\n", {name.c_str(), static_cast<std::int32_t>(v)});
  *out = {static_cast<std::uint16_t>(v), kEnumStyle, ob_class_hndl_class(h)};
  *groupId = ob_class_hndl_group(h);
  return 0;
}

// ---- arrays ----

std::uint8_t DkvValueCodec::ElementTag(ob_class_hndl element) {
  // The element kind as it stands in an array header. WriteArray sends it and ReadArray compares
  // it with the class it finds, so a change here changes the protocol for both directions.
  const std::uint16_t type = ob_class_hndl_class(element);
  if (ot_is_simple(type)) return static_cast<std::uint8_t>(type & 0x7F);
  if (obIsClassAutoinstantiate(s_, element) != 0) return kTagStructure;
  return ob_is_class_enum(s_, element) != 0 ? kTagEnum : kTagObject;
}

// Storage bits that a record of this type must have. ReadArray uses them to replace an unusable
// style, and Retype uses them for converted numbers and for the NULLs it makes.
std::uint16_t DkvValueCodec::StorageOf(ob_class_hndl handle) {
  const std::uint16_t type = ob_class_hndl_class(handle);
  if (!ot_is_simple(type)) return ob_is_class_enum(s_, handle) != 0 ? OT_STORE_SHORT : OT_STORE_POINTER;
  switch (type) {
    case OT_ANY: return OT_STORE_NONE;
    case OT_LONG:
    case OT_ULONG:
    case OT_OBJHANDLE: return OT_STORE_LONG;
    case OT_REAL: return OT_STORE_REAL;
    default: return inline_short(type) || type == OT_VOID ? OT_STORE_SHORT : OT_STORE_POINTER;
  }
}

// The header goes out in this order: array tag, element tag, for class types the element class and
// the declared class, element style, for bounded arrays the dimension count and the bounds, then
// the item count. The items follow. ReadArray takes the parts in the same order, so both must
// change together.
HRESULT DkvValueCodec::WriteArray(const OT_DATA_NODE* record, const char16_t* declaredClass) {
  auto* a = static_cast<OB_NARRAY*>(ot_get_valptr(s_, record));
  if (a == nullptr) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
  HRESULT hr = message_->addByte(kTagArray);
  if (hr < 0) return hr;
  const ob_class_hndl element = ob_make_class_hndl(a->elemGroupId, a->elemType);
  const bool simple = ot_is_simple(a->elemType);
  std::uint8_t tag = ElementTag(element);
  const bool structures = tag == kTagStructure;
  const bool bounded = a->kind == OB_NARRAY_BOUNDED;
  // In the element tag the top bit means "bounded", not NULL. The trace masks it off again before
  // it prints the type.
  if (bounded) tag |= kTagNull;
  if ((hr = message_->addByte(tag)) < 0) return hr;
  if (!simple) {
    if ((hr = message_->addString(ClassNameOf(element).c_str())) < 0) return hr;
    if ((hr = message_->addString(declaredClass != nullptr ? declaredClass : u"")) < 0) return hr;
  }
  if ((hr = message_->addUShort(a->elemStyle)) < 0) return hr;
  if (bounded) {
    if ((hr = message_->addShort(static_cast<std::int16_t>(a->dims))) < 0) return hr;
    // The bounds are a flat list of low and high pairs: 2 dimensions give 4 longs, in the order
    // low, high, low, high.
    for (std::uint32_t i = 0; i < 2u * a->dims; ++i)
      if ((hr = message_->addLong(a->bounds[i])) < 0) return hr;
  }
  const std::uint32_t count = ob_narray_count(s_, a);
  if (Tracing()) {
    std::u16string head = u"Write Array: ";
    const std::u16string what = simple ? std::u16string() : ClassNameOf(element);
    head += simple ? u"type(" + number_text(tag & 0x7F) + u"), "
                   : u"type(" + what + u"), asType(" + (declaredClass != nullptr ? declaredClass : u"") + u"), ";
    head += bounded ? u"Bounded" : u"Unbounded";
    Line(u"%s, numItems(%u)\r\n", {head.c_str(), count});
    for (std::uint16_t d = 0; bounded && d < a->dims; ++d)
      Line(u"Dimension[%d]: low(%d), high(%d)\r\n",
           {static_cast<std::int32_t>(d), a->bounds[2 * d], a->bounds[2 * d + 1]});
  }
  if ((hr = message_->addULong(count)) < 0) return hr;
  In();
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0));
    if (item == nullptr) {
      hr = Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
      break;
    }
    // The header has already named the class, so a structure item is its field count and fields
    // alone. ReadArray hands that class to ReadStructure to match.
    hr = structures ? WriteObject(item, true, nullptr) : WriteValue(item, declaredClass);
  }
  // Reached after a failed item too, because the loop ends with break and not with return, so In
  // and Out stay paired.
  Out();
  return hr < 0 ? hr : 0;
}

// Checks the header before it builds anything: element kind, class, style, dimensions and item
// count. After that the items are read one by one, and the array is handed out when the last one
// is in place.
HRESULT DkvValueCodec::ReadArray(smi::MessageReader* reader, OT_DATA_NODE* out, std::uint16_t* groupId) {
  std::uint8_t tag = 0;
  HRESULT hr = reader->GetByte(&tag);
  if (hr < 0) return hr;
  const bool bounded = (tag & kTagNull) != 0;
  tag &= 0x7F;
  // These three tags stand for class types and are followed by two names; other tags are simple
  // type codes and have no name.
  const bool named = tag == kTagEnum || tag == kTagStructure || tag == kTagObject;
  // A simple element type is one that a value can be sent as.
  if (!named && !sendable(tag)) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
  std::u16string className, declared;
  if (named && ((hr = dkv_read_text(reader, &className)) < 0 || (hr = dkv_read_text(reader, &declared)) < 0)) return hr;
  std::uint16_t elemGroup = kSimpleGroup;
  std::uint16_t elemType = tag;
  if (named) {
    // The class must be of the kind the tag says, as the writer chooses it.
    auto kind_fits = [&](ob_class_hndl h) {
      // Without this test ElementTag would be asked about a type that was not found.
      if (ob_class_hndl_class(h) == OT_NO_TYPE) return false;
      return ElementTag(h) == tag;
    };
    // The element class comes first. If this side does not know it, or knows it as another kind,
    // the declared class takes its place, and Retype later gives the items that class.
    ob_class_hndl h = FindType(className);
    if (!kind_fits(h)) {
      if (declared.empty()) return Fail(DKV_E_NOCLASS, {className.c_str(), code_arg(DKV_E_NOCLASS)});
      h = FindType(declared);
      if (!kind_fits(h)) return Fail(DKV_E_NOCLASS, {declared.c_str(), code_arg(DKV_E_NOCLASS)});
    }
    elemGroup = ob_class_hndl_group(h);
    elemType = ob_class_hndl_class(h);
  }
  std::uint16_t style = 0;
  if ((hr = reader->GetUShort(&style)) < 0) return hr;
  // The element style word initialises the array's new items: it may not
  // make them references or arrays, nor point them into a constant pool of
  // the sender's.
  if ((style & (OT_STYLE_REFKIND | OT_STYLE_ARRAY)) != 0)
    return Fail(DKV_E_FORMAT, {code_arg(DKV_E_INTERNAL), code_arg(DKV_E_FORMAT)});
  const std::uint16_t storage = style & OT_STYLE_STORAGE;
  if (storage == OT_STORE_CONST || storage == OT_STORE_EMPTY || storage == OT_STORE_OBSOLETE)
    style = static_cast<std::uint16_t>((style & ~OT_STYLE_STORAGE) | StorageOf(ob_make_class_hndl(elemGroup, elemType)));
  std::int16_t dims = 0;
  std::vector<std::int32_t> bounds;
  if (bounded) {
    if ((hr = reader->GetShort(&dims)) < 0) return hr;
    // Each bound pair is 8 bytes on the wire: a count beyond the message is refused before anything is made.
    if (dims < 1 || static_cast<std::uint64_t>(dims) * 8 > reader->GetSize()) return DKV_E_SHORT;
    // Dimension d has its low bound at 2 * d and its high bound at 2 * d + 1.
    bounds.resize(2u * static_cast<std::uint32_t>(dims));
    for (std::int32_t& b : bounds)
      if ((hr = reader->GetLong(&b)) < 0) return hr;
  }
  std::uint32_t count = 0;
  if ((hr = reader->GetULong(&count)) < 0) return hr;
  if (Tracing()) {
    const std::u16string head = named ? u"Read Array: type(" + className + u"), asType(" + declared + u")"
                                      : u"Read Array: type(" + number_text(tag) + u"), ";
    Line(u"%s%s\r\n", {head.c_str(), bounded ? u"Bounded" : u"Unbounded"});
    for (std::int16_t d = 0; d < dims; ++d)
      Line(u"Dimension[%d]: low(%d), high(%d)\r\n", {static_cast<std::int32_t>(d), bounds[2 * d], bounds[2 * d + 1]});
    Line(u"NumItems(%u)\r\n", {count});
  }
  // Every item takes at least one byte.
  if (count > reader->GetSize()) return DKV_E_SHORT;
  // The count is now known to be within the message size, so a short message cannot ask for a huge
  // array.
  OB_NARRAY* a = nullptr;
  if (bounded) {
    // The bounds must describe exactly as many cells as there are items. With bounds 1..3 and 0..4
    // the product is 3 * 5 = 15, and a count other than 15 is refused.
    std::uint64_t cells = 1;
    for (std::int16_t d = 0; d < dims; ++d) {
      // Widened to 64 bits before the subtraction: the full range of a long has 4294967296 values,
      // which does not fit in 32 bits.
      const std::int64_t n = static_cast<std::int64_t>(bounds[2 * d + 1]) - bounds[2 * d] + 1;
      // A high bound below the low one less one would give a negative size; it counts as 0 cells,
      // and the product then stays 0 for the later dimensions.
      cells = n > 0 ? cells * static_cast<std::uint64_t>(n) : 0;
      // Stops before the product can overflow. Up to here it is below 2^32 and one dimension adds
      // at most a factor of 2^32, so it fits in 64 bits. A value this large cannot equal the
      // 32-bit count, so the next test refuses it.
      if (cells > 0xFFFFFFFFu) break;
    }
    if (cells != count) return Fail(DKV_E_FORMAT, {code_arg(DKV_E_SHORT), code_arg(DKV_E_FORMAT)});
    a = ob_narray_create_static(s_, s_->lvaluePool, count, elemGroup, elemType, sizeof(OT_DATA_NODE),
                                static_cast<std::uint16_t>(dims), bounds.data(), style, 0, 1,
                                ob_array_item_init_callback);
  } else {
    a = ob_narray_create_dynamic(s_, s_->lvaluePool, elemGroup, elemType, sizeof(OT_DATA_NODE), style, 0, 1,
                                 ob_array_item_init_callback);
  }
  if (a == nullptr) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
  const ob_class_hndl element = ob_make_class_hndl(elemGroup, elemType);
  In();
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1));
    if (item == nullptr) {
      hr = Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
      break;
    }
    // The item's own value (the initial one) gives way to the received one.
    ot_free_out_node(s_, item);
    // The received value is built beside the item and moved in once it is complete and has the
    // right type.
    OT_DATA_NODE got{};
    std::uint16_t itemGroup = kSimpleGroup;
    hr = tag == kTagStructure ? ReadStructure(reader, &element, &got, true, &itemGroup)
                              : ReadValue(reader, &got, true, &itemGroup);
    // The failed reader left got untouched, so there is nothing of this item to free; the array
    // made so far is freed below.
    if (hr < 0) break;
    // Items of an array of any keep the type they came with.
    if (elemType != OT_ANY) Retype(&got, element);
    *item = got;
  }
  Out();
  if (hr < 0) {
    // The output record has not been written yet, so the caller does not see the array that goes
    // away here.
    ob_narray_free(s_, a);
    return hr;
  }
  *out = {ot_word(a), kArrayStyle, elemType};
  *groupId = elemGroup;
  return 0;
}

// Items of a typed array take the array's type. A number held in the record
// itself is retyped as it is, an enumeration or an object keeps its value
// under the element class; a value whose data the element type would
// misread (a text in an array of long, a number in an array of objects, an
// array inside a typed array) gives way to a NULL of the element type.
void DkvValueCodec::Retype(OT_DATA_NODE* item, ob_class_hndl element) {
  // Decides whether the value can stand under the element type, then either adjusts type and
  // storage or replaces the value by a NULL. Afterwards the item has the element type in both
  // cases.
  const std::uint16_t type = ob_class_hndl_class(element);
  const bool enumeration = !ot_is_simple(type) && ob_is_class_enum(s_, element) != 0;
  bool fits = false;
  if (!ot_is_array(item) && !ot_is_refpkt(item)) {
    if (ot_is_simple(type)) {
      // Equal types fit as they are; different ones fit only when both keep their value in the
      // record, such as an integer in an array of long.
      fits = ot_is_simple(item->type) &&
             (item->type == type || (inline_simple(type) && inline_simple(item->type)));
    } else {
      // A class record: an enumeration (or its NULL, typed 0xC000) for an
      // enumerated element type, an instance, proxy or none for a class.
      const bool pointer = ot_storage(item) == OT_STORE_POINTER;
      // Storage must match the kind: an enumerated element wants a value held in the record, a
      // class element wants a pointer. With both flags true or both false the kinds differ and the
      // value is dropped.
      fits = !ot_is_simple(item->type) && pointer != enumeration;
    }
  }
  if (fits) {
    if (ot_is_simple(type) && item->type != type) {
      // The storage bits follow the new type while the other style bits, NULL among them, stay.
      item->style = static_cast<std::uint16_t>((item->style & ~OT_STYLE_STORAGE) | StorageOf(element));
      // Keeps the rule that short types use 16 bits: a long of 70000 (0x11170) in an array of
      // integer becomes 0x1170, which is 4464.
      if (inline_short(type)) item->value &= 0xFFFF;
    }
    item->type = type;
    return;
  }
  // The NULL is stored as values of the type are.
  std::uint16_t style = static_cast<std::uint16_t>(StorageOf(element) | OT_STYLE_MADE | OT_STYLE_NULL);
  if (enumeration) style |= OT_STYLE_ENUM;
  // The misfit may own memory, such as a text or a nested array, which would be lost if the record
  // were overwritten first.
  ot_free_out_node(s_, item);
  *item = {0, style, type};
}

// ---- structures and objects ----

HRESULT DkvValueCodec::WriteStructure(OB_OBJECT* instance, bool nameless) {
  // Sends an instance by value: tag and class name unless it is nameless, then the field count,
  // then the fields in index order. The names of the fields are not sent, so the other side must
  // have the same fields in the same order.
  const char16_t* name = nullptr;
  instance->getClassName(&name);
  HRESULT hr = 0;
  if (!nameless) {
    if ((hr = message_->addByte(kTagStructure)) < 0) return hr;
    if ((hr = message_->addString(name != nullptr ? name : u"")) < 0) return hr;
  }
  std::uint32_t count = 0;
  instance->getFieldCount(&count);
  if (Tracing()) {
    const std::u16string named = nameless ? std::u16string() : u"name(" + std::u16string(name != nullptr ? name : u"") + u"), ";
    Line(u"Write Structure: %snumFields(%u)\r\n", {named.c_str(), count});
  }
  // ReadStructure compares this count with that of its own class before it reads a field.
  if ((hr = message_->addULong(count)) < 0) return hr;
  In();
  OB_RUNTIME_CLASS* cls = nullptr;
  instance->getClassRef(&cls);
  std::uint32_t infoCount = 0;
  std::int32_t status = 0;
  // Gives the declared class of each field, which goes along with object references and arrays.
  // Without a class or without the information the fields are still sent, just with no declared
  // class.
  OB_FIELD_INFO* info =
      cls != nullptr ? ob_get_type_field_info(s_, cls->group, cls->classWord, &infoCount, &status, 0) : nullptr;
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    // A field that cannot be reached stops the structure: the count has been sent, so leaving one
    // out would shift the fields after it.
    OT_DATA_NODE* field = nullptr;
    if (instance->getFieldPtr(i, &field) < 0 || field == nullptr) {
      hr = Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
      break;
    }
    std::u16string declared;
    // Simple field types need no declared class, and neither does a field beyond the information
    // at hand.
    if (info != nullptr && i < infoCount && !ot_is_simple(info[i].value.type))
      declared = ClassNameOf(ob_make_class_hndl(info[i].groupId, info[i].value.type));
    hr = WriteValue(field, declared.empty() ? nullptr : declared.c_str());
  }
  // The loop leaves through break on errors, so the field information is freed on each path.
  if (info != nullptr) ob_free_type_field_info(s_, info);
  Out();
  return hr < 0 ? hr : 0;
}

// Creates a fresh instance and fills it field by field. With cls given, for array items, the name
// is not in the message and is looked up for the trace and the errors. The caller gets the
// instance once its fields are filled.
HRESULT DkvValueCodec::ReadStructure(smi::MessageReader* reader, const ob_class_hndl* cls, OT_DATA_NODE* out,
                                     bool track, std::uint16_t* groupId) {
  std::u16string name;
  ob_class_hndl h = 0;
  HRESULT hr = 0;
  if (cls == nullptr) {
    if ((hr = dkv_read_text(reader, &name)) < 0) return hr;
    h = FindType(name);
    if (ob_class_hndl_class(h) == OT_NO_TYPE) return Fail(DKV_E_NOCLASS, {name.c_str(), code_arg(DKV_E_NOCLASS)});
  } else {
    h = *cls;
    name = ClassNameOf(h);
  }
  std::uint32_t count = 0;
  if ((hr = reader->GetULong(&count)) < 0) return hr;
  Line(u"Read Structure: name(%s), numFields(%u)\r\n", {name.c_str(), count});
  OB_OBJECT_LOCAL* instance = nullptr;
  // The group must be loaded here; it is tested before create is called with it.
  OB_GROUP_DATA* group = ob_group_data(s_, ob_class_hndl_group(h));
  // Only a structure travels by value: no other class is made for a peer.
  if (group == nullptr || obIsClassAutoinstantiate(s_, h) == 0 ||
      OB_OBJECT_LOCAL::create(s_, group, ob_class_hndl_class(h), nullptr, &instance) < 0 || instance == nullptr)
    return Fail(DKV_E_NOOBJECT, {name.c_str(), code_arg(DKV_E_NOOBJECT)});
  std::uint32_t local = 0;
  instance->getFieldCount(&local);
  // Both sides must agree on the class. With 5 fields sent and 4 here, the fifth value would be
  // taken for whatever follows the structure, so the read stops before the first field.
  if (local != count) {
    instance->destroy(1, 1);
    return Fail(DKV_E_FIELDCOUNT, {name.c_str(), count, local, code_arg(DKV_E_FIELDCOUNT)});
  }
  In();
  for (std::uint32_t i = 0; i < count; ++i) {
    OT_DATA_NODE got{};
    std::uint16_t fieldGroup = kSimpleGroup;
    // Not tracked, because this record is a temporary and the value moves into the field.
    if ((hr = ReadValue(reader, &got, false, &fieldGroup)) < 0) break;
    const std::int32_t ok = instance->setField(i, &got);
    // The field takes the temporary's data over, but for a decimal, which it
    // copies; a refused value stays the temporary's.
    if (ok < 0 || got.type == OT_DECIMAL) ot_free_out_node(s_, &got);
    if (ok < 0) {
      hr = Fail(DKV_E_FIELDASSIGN, {static_cast<std::int32_t>(i), name.c_str(), code_arg(DKV_E_FIELDASSIGN)});
      break;
    }
  }
  Out();
  if (hr < 0) {
    // Fields may already hold received values; the half-filled instance is destroyed and does not
    // reach the caller.
    instance->destroy(1, 1);
    return hr;
  }
  *out = {ot_word(static_cast<OB_OBJECT*>(instance)), kPointer, ob_class_hndl_class(h)};
  *groupId = ob_class_hndl_group(h);
  // Comes after the output record is filled, since it works on the value stored there.
  Track(out, track);
  return 0;
}

HRESULT DkvValueCodec::WriteObject(const OT_DATA_NODE* record, bool nameless, const char16_t* declaredClass) {
  // NULL and undefined (no instance, but not NULL) share one tag and differ in the top bit;
  // ReadNoObject restores the same difference.
  if (ot_is_null(record)) {
    Line(u"Write Object Reference: NULL\r\n");
    return message_->addByte(kTagNoInstance | kTagNull);
  }
  auto* instance = reinterpret_cast<OB_OBJECT*>(record->value);
  if (instance == nullptr) {
    Line(u"Write Object Reference: UNDEFINED\r\n");
    return message_->addByte(kTagNoInstance);
  }
  // Autoinstantiate classes are structures and travel as a copy of their fields. Other instances
  // stay where they are and travel as a session number and an id.
  if (ob_is_rtinst_autoinstantiate(s_, instance) != 0) return WriteStructure(instance, nameless);
  return WriteObjectRef(instance, declaredClass);
}

// Sends the tag, a flag, the session number, the id, the class name and the declared class, in the
// order in which ReadObjectRef takes them.
HRESULT DkvValueCodec::WriteObjectRef(OB_OBJECT* instance, const char16_t* declaredClass) {
  HRESULT hr = message_->addByte(kTagObject);
  // The reader takes this value and ignores it, but it has a fixed place in the layout and must be
  // sent.
  if (hr >= 0) hr = message_->addBool(0);
  if (hr < 0) return hr;
  std::uint32_t session = side_->SessionNumber(), id = 0;
  if (!side_->FarObject(instance, &session, &id) && (hr = side_->ExportObject(instance, &id)) < 0)
    return Fail(hr, {code_arg(hr)});
  if ((hr = message_->addULong(session)) < 0) return hr;
  const char16_t* name = nullptr;
  instance->getClassName(&name);
  if ((hr = message_->addULong(id)) < 0) return hr;
  Line(u"Write Object Reference: class(%s), asClass(%s), id(%u), session(%u)\r\n", {name, declaredClass, id, session});
  if ((hr = message_->addString(name != nullptr ? name : u"")) < 0) return hr;
  return message_->addString(declaredClass != nullptr ? declaredClass : u"");
}

HRESULT DkvValueCodec::ReadObjectRef(smi::MessageReader* reader, OT_DATA_NODE* out, bool track,
                                     std::uint16_t* groupId) {
  std::int32_t unused = 0;
  std::uint32_t session = 0, id = 0;
  std::u16string className, declared;
  // The chain of tests stops at the first failed read, so one check after it covers the five
  // reads.
  HRESULT hr = reader->GetBool(&unused);
  if (hr >= 0) hr = reader->GetULong(&session);
  if (hr >= 0) hr = reader->GetULong(&id);
  if (hr >= 0) hr = dkv_read_text(reader, &className);
  if (hr >= 0) hr = dkv_read_text(reader, &declared);
  if (hr < 0) return hr;
  Line(u"Read Object Reference: class(%s), asClass(%s), id(%u), session(%u)\r\n",
       {className.c_str(), declared.c_str(), id, session});
  // An object of this session that went to the other side comes back as itself.
  if (OB_OBJECT* own = session == side_->SessionNumber() ? side_->OwnObject(id) : nullptr) {
    // Class and group come from the instance itself, not from the name in the message.
    const ob_class_hndl h = ob_get_obinst_class_hndl(s_, own);
    *out = {ot_word(own), kPointer, ob_class_hndl_class(h)};
    *groupId = ob_class_hndl_group(h);
    Track(out, track);
    return 0;
  }
  // Reached for an object of another session, and also for an id that OwnObject does not know.
  // Type and group start as the root class of the system group, which holds unless CreateProxy
  // sets something closer.
  OB_OBJECT* proxy = nullptr;
  std::uint16_t type = kRootClass, group = s_->systemGroupId;
  if (side_->CreateProxy(id, className.c_str(), declared.c_str(), &proxy, &type, &group) < 0 || proxy == nullptr)
    return Fail(DKV_E_NOCLASS, {className.c_str(), code_arg(DKV_E_NOCLASS)});
  *out = {ot_word(proxy), kPointer, type};
  *groupId = group;
  Track(out, track);
  return 0;
}

void DkvValueCodec::ReadNoObject(bool null, OT_DATA_NODE* out, std::uint16_t* groupId) {
  // The message carries no class name here, so the record takes the root class. Its value is 0 in
  // both cases, and the NULL style alone tells NULL from undefined.
  Line(u"Read Object Reference: %s\r\n", {null ? u"NULL" : u"UNDEFINED"});
  *out = {0, static_cast<std::uint16_t>(kPointer | (null ? OT_STYLE_NULL : 0)), kRootClass};
  *groupId = s_->systemGroupId;
}

// ---- by-reference arguments ----

OT_DATA_NODE* dkv_refpkt_target(ob_this* session, const OB_REFPKT* packet) {
  // Finds the record a reference packet stands for: directly for a place, through the field index
  // for a field, and through field and item index for an item of an array field. Other kinds give
  // null, and callers must be ready for that.
  if (packet == nullptr) return nullptr;
  switch (packet->kind) {
    case OB_REFPKT_PLACE: return static_cast<OT_DATA_NODE*>(packet->target);
    case OB_REFPKT_FIELD: return ot_get_field_lv(session, packet->target, packet->fieldIndex);
    case OB_REFPKT_FIELD_ITEM: return ot_get_field_item_lv(session, packet->target, packet->fieldIndex, packet->itemIndex);
    default: return nullptr;
  }
}

OT_DATA_NODE* DkvValueCodec::Resolve(const OB_REFPKT* packet) { return dkv_refpkt_target(s_, packet); }

// Sends the tag, the declared class, the style word of the variable and then its present value, so
// the other side gets a copy to work on and not an address.
HRESULT DkvValueCodec::WriteReference(const OT_DATA_NODE* record, const char16_t* declaredClass) {
  HRESULT hr = message_->addByte(kTagReference);
  if (hr >= 0) hr = message_->addString(declaredClass != nullptr ? declaredClass : u"");
  if (hr < 0) return hr;
  Line(u"Write Reference:\r\n");
  const OT_DATA_NODE* target = Resolve(ot_ptr<OB_REFPKT>(record));
  if (target == nullptr) return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
  if ((hr = message_->addUShort(target->style)) < 0) return hr;
  In();
  hr = WriteValue(target, declaredClass);
  Out();
  // Remembers the caller's reference so that the returned value can be assigned through it later.
  // The entry's own packet is not set, which is how ReleaseReferences knows to leave it alone.
  // Entries stand in the order in which the arguments were written.
  DkvRefArgEntry entry;
  entry.value = *record;
  refs_.push_back(entry);
  return hr;
}

// Reads the variable's value into an entry of refs_ and builds a packet that points at it. The
// called method then works on that entry as if it were the caller's variable.
HRESULT DkvValueCodec::ReadReference(smi::MessageReader* reader, OT_DATA_NODE* out, std::uint16_t* groupId) {
  std::u16string declared;
  std::uint16_t style = 0;
  Line(u"Read Reference:\r\n");
  HRESULT hr = dkv_read_text(reader, &declared);
  if (hr >= 0) hr = reader->GetUShort(&style);
  if (hr < 0) return hr;
  Line(u"asClassName(%s):\r\n", {declared.c_str()});
  // The value is read in its place: the reference tracking holds the
  // record's address.
  refs_.emplace_back();
  // The plain reference stays good during the read below: ReadValue refuses nested references, so
  // no second entry is added meanwhile.
  DkvRefArgEntry& e = refs_.back();
  In();
  hr = ReadValue(reader, &e.value, true, &e.groupId);
  Out();
  if (hr < 0) {
    // Takes back the entry added above, so refs_ holds complete entries only.
    refs_.pop_back();
    return hr;
  }
  // The variable's style word comes along, but what the record holds (NULL,
  // reference, storage, array) is the one just read: a peer's style cannot
  // make a number of it a pointer.
  constexpr std::uint16_t kHeld = OT_STYLE_NULL | OT_STYLE_REFKIND | OT_STYLE_STORAGE | OT_STYLE_ARRAY;
  // Selects the bits to take from the sender: for a simple type, those outside kHeld; for a class
  // type, just the made bit. A sender's array bit on a number is dropped in this way, and the bits
  // of the value read are kept.
  const std::uint16_t taken = ot_is_simple(e.value.type) ? static_cast<std::uint16_t>(~kHeld) : kMade;
  e.value.style = static_cast<std::uint16_t>((e.value.style & ~taken) | (style & taken));
  if (!declared.empty()) {
    // The declared class types a value of its kind only: an instance or
    // none for a class, an enumeration for an enumerated type.
    const ob_class_hndl h = FindType(declared);
    // Without a match the declared name is ignored without an error, and the value keeps the type
    // it came with.
    const std::uint16_t type = ob_class_hndl_class(h);
    const bool kind = type != OT_NO_TYPE && !ot_is_simple(type) && !ot_is_simple(e.value.type) &&
                      !ot_is_array(&e.value) &&
                      (ot_storage(&e.value) == OT_STORE_POINTER) == (ob_is_class_enum(s_, h) == 0);
    if (kind) {
      e.declaredClass = declared;
      e.groupId = ob_class_hndl_group(h);
      e.value.type = type;
    }
  }
  // The packet points at the entry's value, so what the called method assigns is found in the
  // entry afterwards.
  e.packet = ot_build_simple_refpak(s_, &e.value, e.groupId);
  if (e.packet == nullptr) {
    // The entry does not free its value when it is removed, so that has to happen first.
    ot_free_out_node(s_, &e.value);
    refs_.pop_back();
    return Fail(DKV_E_INTERNAL, {code_arg(DKV_E_INTERNAL)});
  }
  *out = {ot_word(e.packet), OT_STYLE_REFPKT, out->type};
  *groupId = e.groupId;
  return 0;
}

// Fits entries made by WriteReference, whose value is the caller's reference record and so leads
// to the packet. In an entry of ReadReference the value is the variable itself.
void DkvValueCodec::AssignReturnedRef(DkvRefArgEntry& entry, OT_DATA_NODE* returned) {
  dkv_assign_through_refpkt(s_, ot_ptr<void>(&entry.value), returned);
}

// Stores a returned value in the variable behind the packet and uses the value up: it is handed to
// the store, copied and freed, or just freed. The caller must not free it again. The variable's
// present type picks the assignment, and a value of another kind goes through the general one.
void dkv_assign_through_refpkt(ob_this* session, void* packet, OT_DATA_NODE* returned) {
  const OT_DATA_NODE* target = dkv_refpkt_target(session, static_cast<const OB_REFPKT*>(packet));
  const std::int32_t null = ot_is_null(returned) ? 1 : 0;
  // The variable takes whatever the other side left in it; the store takes
  // texts, blobs, times, arrays and instances over and copies numbers in cells.
  auto any = [&] {
    ot_assign_ref_any(session, packet, returned, OT_ANY);
    if (returned->type == OT_DECIMAL || returned->type == OT_DOUBLE || returned->type == OT_LONGLONG)
      ot_free_out_node(session, returned);
  };
  if (target == nullptr) {
    // With no variable to take it, the value still has to be freed, since the caller has given it
    // up.
    ot_free_out_node(session, returned);
    return;
  }
  if (ot_is_array(target)) {
    if (ot_is_array(returned)) {
      ot_assign_ref_array(session, packet, ot_ptr<void>(returned), null, returned->type);  // the array passes over
    } else {
      any();
    }
    return;
  }
  if (ot_is_array(returned)) return any();
  if (ot_is_simple(target->type)) {
    // Needs the very same type: a long returned for an integer variable takes the general way
    // instead of being cut to 16 bits here.
    if (returned->type != target->type || target->type == OT_ANY || !ot_is_simple(returned->type)) return any();
    switch (target->type) {
      case OT_INTEGER: ot_assign_ref_int(session, packet, static_cast<std::int16_t>(returned->value), null); return;
      case OT_LONG: ot_assign_ref_long(session, packet, static_cast<std::int32_t>(returned->value), null); return;
      case OT_REAL: {
        float f = 0;
        const auto bits = static_cast<std::uint32_t>(returned->value);
        // Undoes what ReadSimple did: the record holds the bits of the float, not its number.
        std::memcpy(&f, &bits, sizeof f);
        ot_assign_ref_float(session, packet, f, null);
        return;
      }
      case OT_DOUBLE: {
        const double* d = ot_ptr<double>(returned);
        ot_assign_ref_double(session, packet, d != nullptr ? *d : 0.0, null);
        // The number has been copied from its cell, so the cell is freed here. Decimals follow the
        // same rule.
        ot_free_out_node(session, returned);
        return;
      }
      case OT_DECIMAL: {
        SHDEC zero{};
        const SHDEC* d = ot_ptr<SHDEC>(returned);
        // A NULL decimal has no cell, so a zero is passed along with the null flag.
        ot_assign_ref_dec(session, packet, d != nullptr ? d : &zero, null);
        ot_free_out_node(session, returned);
        return;
      }
      // The text itself is handed over and must not be freed here; the same goes for blobs and
      // times below.
      case OT_STRING: ot_assign_ref_string(session, packet, ot_ptr<char16_t>(returned), null); return;
      case OT_BOOLEAN: ot_assign_ref_bool(session, packet, static_cast<std::int16_t>(returned->value), null); return;
      case OT_UINT: ot_assign_ref_uint(session, packet, static_cast<std::uint16_t>(returned->value), null); return;
      case OT_ULONG:
      case OT_OBJHANDLE: ot_assign_ref_ulong(session, packet, static_cast<std::uint32_t>(returned->value), null); return;
      case OT_BLOB: ot_assign_ref_blob(session, packet, ot_ptr<void>(returned), null); return;
      case OT_DATE: ot_assign_ref_date(session, packet, ot_ptr<void>(returned), null); return;
      case OT_TIME: ot_assign_ref_time(session, packet, ot_ptr<void>(returned), null); return;
      case OT_DATETIME: ot_assign_ref_datetime(session, packet, ot_ptr<void>(returned), null); return;
      case OT_CHARACTER: ot_assign_ref_char(session, packet, static_cast<char16_t>(returned->value), null); return;
      default: return any();
    }
  }
  if (ot_storage(target) == OT_STORE_POINTER) {
    if (!ot_is_simple(returned->type) && ot_storage(returned) == OT_STORE_POINTER && !ot_is_refpkt(returned)) {
      // The variable's own class is passed, not the class of the returned instance.
      ot_assign_ref_obinst(session, packet, ot_ptr<void>(returned), null, target->type);
      return;
    }
    return any();
  }
  // The variable is an enumeration from here on, and it takes a class-typed value that is held in
  // the record.
  if (!ot_is_simple(returned->type) && ot_storage(returned) != OT_STORE_POINTER) {
    ot_assign_ref_enum(session, packet, static_cast<std::int16_t>(returned->value), null, target->type);
    return;
  }
  // What remains is a value that does not suit an enumeration, such as a text or an instance.
  any();
}

// Frees what ReadReference made, value before packet, and empties the list so that the codec can
// serve another message. A second call finds no entries and does nothing.
void DkvValueCodec::ReleaseReferences() {
  for (DkvRefArgEntry& e : refs_) {
    if (e.packet == nullptr) continue;  // a client's entry holds the caller's own packet
    ot_free_out_node(s_, &e.value);
    // When packetsTaken_ is set the packets belong to someone else by now, and freeing them here
    // would free them twice. The values are freed in both cases.
    if (!packetsTaken_) ot_free_refpak(s_, e.packet);
    e.packet = nullptr;
  }
  refs_.clear();
  // The flag holds for the entries just dropped; if it stayed set, the packets of the next message
  // would not be freed.
  packetsTaken_ = false;
}

}  // namespace kvvm::dkv
