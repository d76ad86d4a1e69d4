// Database procedures called as functions of a transaction object: the
// arguments become procedure parameters (by value or by reference, scalars
// or one-dimensional arrays), the result the function's value, by-reference
// parameters go back into their places, and the outcome lands in the
// transaction object's fields and events.
#include "vm/sql/otrpc.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobject.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

struct OT_RPC_OUTPUT {
  std::int32_t unused[2];
  OT_DATA_NODE* place;     // receives the value
  OT_DATA_NODE* argument;  // holds the reference packet
  std::int32_t mode;
  std::int32_t type;       // declared type word
};

namespace {

struct TypeInfo {
  std::int32_t code;        // parameter code
  std::int32_t size;        // parameter buffer (fixed types)
  std::int32_t returnCode;
  std::int32_t returnSize;
};

bool type_info(std::uint16_t type, TypeInfo* out) {
  switch (type) {
    case OT_INTEGER: *out = {KVDB_TYPE_INT, 2, KVDB_TYPE_INT, 2}; return true;
    case OT_LONG: *out = {KVDB_TYPE_LONG, 4, KVDB_TYPE_LONG, 4}; return true;
    case OT_REAL: *out = {KVDB_TYPE_REAL, 4, KVDB_TYPE_DOUBLE, 8}; return true;
    case OT_DOUBLE: *out = {KVDB_TYPE_DOUBLE, 8, KVDB_TYPE_DOUBLE, 8}; return true;
    case OT_DECIMAL: *out = {KVDB_TYPE_TEXT, 80, KVDB_TYPE_DECIMAL, 80}; return true;
    case OT_STRING: *out = {KVDB_TYPE_TEXT, 0, KVDB_TYPE_TEXT, 65534}; return true;
    case OT_BOOLEAN: *out = {KVDB_TYPE_INT, 2, KVDB_TYPE_INT, 2}; return true;
    case OT_UINT: *out = {KVDB_TYPE_UINT, 2, KVDB_TYPE_UINT, 2}; return true;
    case OT_ULONG: *out = {KVDB_TYPE_ULONG, 4, KVDB_TYPE_ULONG, 4}; return true;
    case OT_BLOB: *out = {KVDB_TYPE_BLOB, 0, KVDB_TYPE_BLOB, 32800}; return true;
    case OT_DATE: *out = {KVDB_TYPE_DATE, 80, KVDB_TYPE_DATE, 80}; return true;
    case OT_TIME: *out = {KVDB_TYPE_TIME, 80, KVDB_TYPE_TIME, 80}; return true;
    case OT_DATETIME: *out = {KVDB_TYPE_DATETIME, 80, KVDB_TYPE_DATETIME, 80}; return true;
    case OT_CHARACTER: *out = {KVDB_TYPE_TEXT, 4, KVDB_TYPE_INT, 2}; return true;
    case OT_LONGLONG: *out = {KVDB_TYPE_LONGLONG, 80, KVDB_TYPE_LONGLONG, 80}; return true;
    case OT_BYTE: *out = {KVDB_TYPE_BYTE, 2, KVDB_TYPE_BYTE, 1}; return true;
    default: return false;
  }
}

// Bytes of one array element in the data buffer (strings: per call).
std::int32_t element_size(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER: case OT_BOOLEAN: case OT_UINT: case OT_BYTE: return 2;
    case OT_LONG: case OT_ULONG: case OT_REAL: return 4;
    case OT_DOUBLE: return 8;
    case OT_DECIMAL: case OT_DATE: case OT_TIME: case OT_DATETIME: case OT_LONGLONG: return 80;
    default: return 0;
  }
}

std::size_t units(const char16_t* t) { return std::char_traits<char16_t>::length(t ? t : u""); }

struct Call {
  ob_this* s;
  KvDbRequest* block;
  const OT_RPC_CAPS* caps;
  bool numericText;  // request 250: decimal texts in the database's format
  const char16_t* routine;
};

void* alloc(Call& c, std::size_t size) {
  void* p = kvstg_alc(c.block->storage, static_cast<std::uint32_t>(std::max<std::size_t>(size, 1)), c.block->pool);
  if (p) std::memset(p, 0, std::max<std::size_t>(size, 1));
  return p;
}

bool fail(Call& c, std::int32_t id) {
  kvvm::sql::seams().raise(c.s, id, c.routine);
  return false;
}

// Writes a fixed-size value of a simple type into buf (the scalar layout of the types table).
void put_fixed(Call& c, const OT_DATA_NODE* v, std::uint16_t type, void* buf, std::int32_t digits) {
  switch (type) {
    case OT_INTEGER: case OT_BOOLEAN: {
      auto x = static_cast<std::int16_t>(ot_get_int_value(c.s, v));
      std::memcpy(buf, &x, 2);
      break;
    }
    case OT_UINT: {
      auto x = static_cast<std::uint16_t>(ot_get_uint_value(c.s, v));
      std::memcpy(buf, &x, 2);
      break;
    }
    case OT_BYTE: static_cast<std::uint8_t*>(buf)[0] = ot_get_byte_value(c.s, v); break;
    case OT_LONG: {
      std::int32_t x = ot_get_long_value(c.s, v);
      std::memcpy(buf, &x, 4);
      break;
    }
    case OT_ULONG: {
      std::uint32_t x = ot_get_ulong_value(c.s, v);
      std::memcpy(buf, &x, 4);
      break;
    }
    case OT_REAL: {
      float x = ot_get_float_value(c.s, v);
      std::memcpy(buf, &x, 4);
      break;
    }
    case OT_DOUBLE: {
      double x = ot_get_double_value(c.s, v);
      std::memcpy(buf, &x, 8);
      break;
    }
    case OT_LONGLONG: {
      std::int64_t x = ot_get_longlong_value(c.s, v);
      std::memcpy(buf, &x, 8);
      break;
    }
    case OT_DECIMAL: {
      SHDEC d{};
      if (const SHDEC* p = ot_get_dec_value(c.s, v)) d = *p;
      // Without fraction digits of its own the value takes the declared ones.
      if (d.scale == 0 && digits != 31 && digits > 0) {
        char16_t text[SHDEC_TEXT_SIZE];
        shDecToAscii(text, &d);
        shAsciiToDecRnd(&d, text, digits);
      }
      auto* out = static_cast<char16_t*>(buf);
      shDecToAscii(out, &d);
      if (c.numericText) DBI_NumericString(c.block, out, 40, u',', 1, 1);
      break;
    }
    case OT_DATE: case OT_TIME: case OT_DATETIME: {
      SHTime t{};
      if (const void* p = ot_get_valptr(c.s, v)) std::memcpy(&t, p, sizeof t);
      if (type == OT_DATE) t.hour = 0xFF;
      if (type == OT_TIME) t.year = static_cast<std::int16_t>(0x8001);
      std::memcpy(buf, &t, sizeof t);
      break;
    }
    default: break;
  }
}

bool bind_array(Call& c, OT_RPC_PARM* p, const OT_DATA_NODE* place) {
  if (!c.caps->arrays) return fail(c, RTDB_MSG_NO_ARRAYS);
  auto* a = ot_ptr<OB_NARRAY>(place);
  const std::uint16_t type = a ? a->elemType : place->type;
  if (!a || !ot_is_simple(type) || type == OT_CHARACTER || type == OT_BLOB || !kvvm::ob::is_narray(a) ||
      (a->kind == OB_NARRAY_BOUNDED && a->dims != 1))
    return fail(c, RTDB_MSG_UNSUPPORTED_ARG);
  TypeInfo info{};
  if (!type_info(type, &info)) return fail(c, RTDB_MSG_UNSUPPORTED_ARG);
  std::uint32_t count = 0;
  void* arr = a;
  ot_get_array_values(c.s, &arr, &count);
  std::vector<OT_DATA_NODE*> items(count);
  for (std::uint32_t i = 0; i < count; ++i) items[i] = ob_array_index(c.s, a, i, nullptr);
  std::int32_t size = element_size(type);
  if (type == OT_STRING) {
    std::size_t longest = 0;
    for (OT_DATA_NODE* e : items)
      if (e && !ot_is_null(e)) longest = std::max(longest, units(static_cast<const char16_t*>(ot_get_valptr(c.s, e))));
    size = static_cast<std::int32_t>(2 * (longest + 1));
  }
  const std::size_t total = static_cast<std::size_t>(size) * count;
  if (c.caps->arrayLimited && total > c.caps->maxArray) {
    _rt_formatted_error(c.s, RTDB_MSG_MAX_SIZE, u"array", static_cast<long>(c.caps->maxArray),
                        static_cast<long>(total), c.routine);
    return false;
  }
  p->type = info.code;
  p->count = static_cast<std::int32_t>(count);
  p->value = alloc(c, total);
  if (!p->value) return false;
  const std::int32_t nullWidth = c.caps->arrayNulls ? c.caps->nullWidth : 0;
  const std::int32_t lengthWidth = c.caps->arrayLengths ? c.caps->lengthWidth : 0;
  if (nullWidth) p->nullArray = alloc(c, static_cast<std::size_t>(count) * nullWidth);
  if (lengthWidth) p->lengthArray = alloc(c, static_cast<std::size_t>(count) * lengthWidth);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto* slot = static_cast<std::uint8_t*>(p->value) + static_cast<std::size_t>(size) * i;
    OT_DATA_NODE* e = items[i];
    const bool isNull = !e || ot_is_null(e);
    if (!isNull) {
      if (type == OT_STRING) {
        const auto* t = static_cast<const char16_t*>(ot_get_valptr(c.s, e));
        std::memcpy(slot, t ? t : u"", 2 * units(t));
      } else {
        put_fixed(c, e, type, slot, 31);
      }
    } else if (p->nullArray) {
      const std::int32_t minus = -1;
      std::memcpy(static_cast<std::uint8_t*>(p->nullArray) + static_cast<std::size_t>(i) * nullWidth, &minus,
                  static_cast<std::size_t>(nullWidth));
    }
    if (p->lengthArray) {
      const std::int32_t n = size;
      std::memcpy(static_cast<std::uint8_t*>(p->lengthArray) + static_cast<std::size_t>(i) * lengthWidth, &n,
                  static_cast<std::size_t>(lengthWidth));
    }
  }
  p->length = static_cast<std::int32_t>(total);
  return true;
}

bool bind_scalar(Call& c, OT_RPC_PARM* p, const OT_DATA_NODE* v, std::uint16_t type, std::int32_t digits) {
  TypeInfo info{};
  const bool known = type_info(type, &info);
  if (type == OT_BLOB && !c.caps->blobs) return fail(c, RTDB_MSG_UNSUPPORTED_ARG);
  if (ot_is_null(v)) {
    p->nullInd = -1;
    if (!known) return true;
    p->type = info.code;
    std::size_t size = info.size;
    if (type == OT_STRING || type == OT_CHARACTER) size = 2;
    if (type == OT_BLOB) size = 8;
    p->value = alloc(c, size);
    p->length = static_cast<std::int32_t>(size);
    if (type == OT_DECIMAL) p->decimalText = 1;
    return p->value != nullptr;
  }
  if (!known) return fail(c, RTDB_MSG_UNSUPPORTED_ARG);
  p->type = info.code;
  switch (type) {
    case OT_STRING: {
      const auto* t = static_cast<const char16_t*>(ot_get_valptr(c.s, v));
      const std::size_t n = units(t);
      p->value = alloc(c, 2 * (n + 1));
      if (!p->value) return false;
      std::memcpy(p->value, t ? t : u"", 2 * n);
      p->length = static_cast<std::int32_t>(2 * (n + 1));
      return true;
    }
    case OT_CHARACTER: {
      p->value = alloc(c, 4);
      if (!p->value) return false;
      const char16_t ch = ot_get_char_value(c.s, v);
      std::memcpy(p->value, &ch, 2);
      p->length = 4;
      return true;
    }
    case OT_BLOB: {
      const auto* b = static_cast<const std::uint8_t*>(ot_get_valptr(c.s, v));
      std::uint32_t n = 0;
      if (b) std::memcpy(&n, b, 4);
      if (c.caps->blobLimited && n > c.caps->maxBlob) {
        _rt_formatted_error(c.s, RTDB_MSG_MAX_SIZE, u"blob", static_cast<long>(c.caps->maxBlob),
                            static_cast<long>(n), c.routine);
        return false;
      }
      p->value = alloc(c, std::max<std::size_t>(4 + n, 5));
      if (!p->value) return false;
      if (b) std::memcpy(p->value, b, 4 + n);
      p->length = static_cast<std::int32_t>(n);
      return true;
    }
    default: break;
  }
  p->value = alloc(c, info.size);
  if (!p->value) return false;
  put_fixed(c, v, type, p->value, digits);
  if (info.size == 80) p->length = 80;
  if (type == OT_DECIMAL) p->decimalText = 1;
  return true;
}

void free_parms(Call& c, shlist* list) {
  if (!list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* p = static_cast<OT_RPC_PARM*>(e);
    for (void* b : {p->value, p->nullArray, p->lengthArray, static_cast<void*>(p->output)})
      if (b) kvstg_fee(c.block->storage, b);
  }
  shlist_delete(list);
}

// A value of the type read from a buffer of the return layout (return code
// buffers: real as a double, character as a 16-bit value), into out as an
// owned record; the buffer is read within size bytes.
bool read_value(ob_this* s, std::uint16_t type, const void* buf, std::size_t size, bool returnLayout,
                OT_DATA_NODE* out) {
  const auto* b = static_cast<const std::uint8_t*>(buf);
  auto word16 = [&] {
    std::uint16_t x = 0;
    std::memcpy(&x, b, 2);
    return x;
  };
  switch (type) {
    case OT_INTEGER: case OT_UINT: case OT_CHARACTER:
      *out = {word16(), 0x0500, type};
      return true;
    case OT_BOOLEAN: *out = {word16() ? 1u : 0u, 0x0500, type}; return true;
    case OT_BYTE: *out = {b[0], 0x0500, type}; return true;
    case OT_LONG: case OT_ULONG: {
      std::uint32_t x = 0;
      std::memcpy(&x, b, 4);
      *out = {x, 0x1D00, type};
      return true;
    }
    case OT_REAL: {
      float f = 0;
      if (returnLayout) {
        double d = 0;
        std::memcpy(&d, b, 8);
        f = static_cast<float>(d);
      } else {
        std::memcpy(&f, b, 4);
      }
      std::uint32_t bits = 0;
      std::memcpy(&bits, &f, 4);
      *out = {bits, 0x0900, type};
      return true;
    }
    case OT_DOUBLE: case OT_LONGLONG:
      *out = {ot_word(kvvm::ot::dup_bytes(s, b, 8)), 0x0D00, type};
      return true;
    case OT_DECIMAL: {
      char16_t text[41]{};
      std::memcpy(text, b, std::min<std::size_t>(size, 80));
      text[40] = 0;
      SHDEC d{};
      shAsciiToDec(&d, text);
      *out = {ot_word(kvvm::ot::dup_bytes(s, &d, sizeof d)), 0x0D00, type};
      return true;
    }
    case OT_STRING: {
      const auto* t = reinterpret_cast<const char16_t*>(b);
      std::size_t n = 0;
      while (2 * (n + 1) <= size && t[n]) ++n;  // bounded by the buffer
      std::u16string copy(t, n);
      *out = {ot_word(kvvm::ot::dup_string(s, copy.c_str())), 0x0D00, type};
      return true;
    }
    case OT_BLOB: {
      std::uint32_t n = 0;
      std::memcpy(&n, b, 4);
      n = static_cast<std::uint32_t>(std::min<std::size_t>(n, size >= 4 ? size - 4 : 0));  // bounded by the buffer
      void* blob = kvvm::ot::alloc_blob(s, n);
      if (!blob) return false;
      std::memcpy(blob, &n, 4);
      std::memcpy(static_cast<std::uint8_t*>(blob) + 4, b + 4, n);
      *out = {ot_word(blob), 0x0D00, type};
      return true;
    }
    case OT_DATE: case OT_TIME: case OT_DATETIME:
      *out = {ot_word(kvvm::ot::dup_bytes(s, b, sizeof(SHTime))), 0x0D00, type};
      return true;
    default: return false;
  }
}

bool set_return(ob_this* s, std::uint16_t type, const void* buf, std::int32_t size, const char16_t* routine) {
  if (!buf) {
    ot_set_return_null(s, type);
    return true;
  }
  OT_DATA_NODE v{};
  if (!read_value(s, type, buf, static_cast<std::size_t>(size), true, &v)) {
    kvvm::sql::seams().raise(s, RTDB_MSG_UNSUPPORTED_ARG, routine);
    return false;
  }
  switch (type) {
    case OT_DOUBLE: ot_set_return_double(s, ot_ptr<double>(&v), 0); kvvm::ot::free_block(s, ot_ptr<void>(&v)); break;
    case OT_LONGLONG:
      ot_set_return_longlong(s, ot_ptr<std::int64_t>(&v), 0);
      kvvm::ot::free_block(s, ot_ptr<void>(&v));
      break;
    case OT_DECIMAL: ot_set_return_dec(s, ot_ptr<SHDEC>(&v), 0); break;
    default: ot_set_return_val(s, &v); break;
  }
  return true;
}

void write_back(Call& c, shlist* list) {
  if (!list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* p = static_cast<OT_RPC_PARM*>(e);
    if (!p->byRef || !p->output || !p->output->place) continue;
    OT_DATA_NODE* place = p->output->place;
    const auto type = static_cast<std::uint16_t>(p->output->type);
    if (p->isArray) {
      auto* a = ot_ptr<void>(place);
      std::uint32_t have = 0;
      void* arr = a;
      if (a) ot_get_array_values(c.s, &arr, &have);
      const std::uint32_t n = std::min<std::uint32_t>(have, static_cast<std::uint32_t>(p->count));
      const std::size_t size = p->count ? static_cast<std::size_t>(p->length) / p->count : 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        OT_DATA_NODE* item = ob_array_index(c.s, a, i, nullptr);
        OT_DATA_NODE v{};
        if (!item || !read_value(c.s, type, static_cast<std::uint8_t*>(p->value) + size * i, size, false, &v)) continue;
        ot_set_lvalue(c.s, OB_NO_GROUP, item, &v, 0);
        if (p->nullArray && c.caps->nullWidth) {
          std::int32_t ind = 0;
          std::memcpy(&ind, static_cast<std::uint8_t*>(p->nullArray) + i * c.caps->nullWidth, c.caps->nullWidth);
          const bool minus = c.caps->nullWidth == 1 ? static_cast<std::int8_t>(ind) == -1
                             : c.caps->nullWidth == 2 ? static_cast<std::int16_t>(ind) == -1
                                                      : ind == -1;
          if (minus) {
            ot_free_out_node(c.s, item);
            item->style |= OT_STYLE_NULL;
          }
        }
      }
    } else if (p->nullInd == -1) {
      ot_free_out_node(c.s, place);
      place->style |= OT_STYLE_NULL;
    } else {
      OT_DATA_NODE v{};
      const std::size_t size = p->length > 0 ? static_cast<std::size_t>(p->length) : element_size(type);
      if (p->value && read_value(c.s, type, p->value, std::max<std::size_t>(size, 8), false, &v))
        ot_set_lvalue(c.s, OB_NO_GROUP, place, &v, 0);
    }
    const auto* packet = ot_ptr<OB_REFPKT>(p->output->argument);
    if (packet && packet->kind != OB_REFPKT_PLACE && packet->notifier)
      packet->notifier(c.s, static_cast<OB_OBJECT*>(packet->target), packet->fieldIndex, packet->itemIndex);
  }
}

// Releases the data of the argument records that are not reference packets.
void release_args(ob_this* s, OT_DATA_NODE* args, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (ot_is_refpkt(&args[i])) continue;
    if (ot_is_array(&args[i])) ot_free_array(s, &args[i]);
    else ot_free_out_node(s, &args[i]);
  }
}

}  // namespace

extern "C" {

std::int32_t ot_run_rpcfunccall(ob_this* s, void* transaction, void*, std::uint16_t, const char16_t* routineName,
                                OT_DATA_NODE* args, std::uint32_t count, const OT_RPC_ROUTINE* routine,
                                const char16_t* alias) {
  const char16_t* name = alias && *alias ? alias : routineName;
  struct Release {
    ob_this* s;
    OT_DATA_NODE* args;
    std::uint32_t count;
    ~Release() { release_args(s, args, count); }
  } release{s, args, count};
  RTDB_TRANS_ENTRY* e = rtdb_transaction_resolve(s, transaction, 1);
  if (!e) {
    kvvm::sql::seams().raise(s, RTDB_MSG_NOT_CONNECTED, routineName);
    return 0;
  }
  KvDbRequest* block = e->request;
  OT_RPC_CAPS caps{};
  block->capabilities = &caps;
  block->opCode = KVDB_REQ_RPC_CAPS;
  block->answer = 0;
  block->router(block);
  block->capabilities = nullptr;
  if (!block->answer) {
    kvvm::sql::seams().raise(s, RTDB_MSG_NO_RPC, routineName);
    return 0;
  }
  Call c{s, block, &caps, kvvm::sql::send(block, 250) != 0, routineName};

  char16_t preview[1025];
  std::u16string text = u"RPCEXECUTE " + std::u16string(name ? name : u"");
  text = text.substr(0, 1024);
  std::memcpy(preview, text.c_str(), (text.size() + 1) * 2);
  if (block->eventHook) {
    KvDbEventArgs a{6, preview, nullptr};
    if (block->eventHook(block, &a, KVDB_EVENT_PREVIEW)) {
      block->sqlCode = KVDB_SQL_ERROR;
      block->status = KVDB_STOPPED;
      rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, KVDB_STOPPED, 0, RTDB_MSG_PREVIEW_STOPPED, block->message);
      return 1;
    }
  }

  shlist* parms = shlist_new(block->storage, block->pool);
  bool bound = parms != nullptr;
  for (std::uint32_t i = 0; bound && i < count; ++i) {
    auto* p = static_cast<OT_RPC_PARM*>(alloc(c, sizeof(OT_RPC_PARM)));
    if (!p) {
      bound = false;
      break;
    }
    p->position = static_cast<std::int32_t>(i) + 1;
    const OT_RPC_ARG_DESC d = i < routine->argCount ? routine->args[i] : OT_RPC_ARG_DESC{};
    const std::int32_t mode = (d.flags >> 1) & 3;
    const std::int32_t digits = (d.flags >> 3) & 31;
    OT_DATA_NODE* place = &args[i];
    shlist_insert(parms, p);
    if (mode == 1) {
      place = ot_is_refpkt(&args[i]) ? kvvm::rt::call_seams().packet_place(s, ot_ptr<void>(&args[i])) : &args[i];
      p->output = static_cast<OT_RPC_OUTPUT*>(alloc(c, sizeof(OT_RPC_OUTPUT)));
      if (!p->output || !place) {
        bound = false;
        break;
      }
      *p->output = {{0, 0}, place, &args[i], mode, d.type};
      p->byRef = 1;
    }
    if (ot_is_array(place)) {
      p->isArray = 1;
      bound = bind_array(c, p, place) && p->value;
      continue;
    }
    if (!ot_is_simple(place->type)) {
      bound = fail(c, RTDB_MSG_UNSUPPORTED_ARG);
      break;
    }
    bound = bind_scalar(c, p, place, place->type, digits);
  }
  if (!bound) {
    free_parms(c, parms);
    return 0;
  }

  TypeInfo info{};
  const bool hasReturn = routine->returnType != OT_VOID && type_info(routine->returnType, &info);
  void* allocated = hasReturn ? alloc(c, static_cast<std::size_t>(info.returnSize)) : nullptr;
  void* buffer = allocated;
  const std::int32_t offered = !hasReturn ? -1 : routine->returnType == OT_BLOB ? info.returnSize - 4 : info.returnSize;
  std::int32_t answer = DBI_RPC_DoCall(block, name, parms, hasReturn ? info.returnCode : -1, &buffer, offered) == 1;
  const std::u16string message = [&] {
    std::size_t n = 0;
    while (n < KVDB_MESSAGE_SIZE && block->message[n]) ++n;
    return std::u16string(block->message, n);
  }();
  rtdb_set_sql_status(s, transaction, block->sqlCode, block->status, 0, 0, message.c_str());
  if (block->status != KVDB_OK && block->eventHook) {
    KvDbEventArgs a{block->status, message.c_str(), preview};
    block->eventHook(block, &a, KVDB_EVENT_ERROR);
  }
  if (answer && hasReturn) answer = set_return(s, routine->returnType, buffer, info.returnSize, routineName) ? 1 : 0;
  if (allocated) kvstg_fee(block->storage, allocated);
  write_back(c, parms);
  free_parms(c, parms);
  return answer;
}

}  // extern "C"

namespace {

// A procedure routine reached through the call door: its declaration from
// the routine's entry and prototype. The prototype carries no declared
// fraction digits: every argument counts as without.
std::int32_t run_routine(ob_this* s, void* transaction, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId,
                         OT_DATA_NODE* args, std::uint32_t count) {
  kvvm::rt::RoutineEntry e;
  kvvm::rt::Prototype p;
  const auto& call = kvvm::rt::call_seams();
  if (!call.routine_entry(s, gid, cw, routineId, &e)) e = {};
  if (!call.prototype(s, gid, cw, routineId, &p)) p = {};
  std::vector<OT_RPC_ARG_DESC> descs;
  for (const kvvm::rt::Parameter& q : p.params) {
    OT_RPC_ARG_DESC d{};
    d.type = q.type;
    d.flags = ot_rpc_arg_flags(q.pass == 1 ? 1 : 0, 31);
    descs.push_back(d);
  }
  const OT_RPC_ROUTINE routine{e.returnType, static_cast<std::uint32_t>(descs.size()), descs.data()};
  return ot_run_rpcfunccall(s, transaction, kvvm::ot::seams().group_data(s, gid), cw, e.name, args, count, &routine,
                            p.alias);
}

const bool kRegistered = (kvvm::rt::set_rpc_runner(&run_routine), true);

}  // namespace
