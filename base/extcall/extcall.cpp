// Library loading and calls through run-time argument blocks, over libffi.
#include "base/extcall/extcall.h"

#include <ffi.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dl/dl.h"

namespace {

// The record that os_vabuild_end appends to the bytes, at the first multiple
// of 8 after them: magic, argument count, two reserved words, then a width
// and a class per argument.
constexpr std::uint32_t kMagic = 0x4B564156;  // "VAVK" in memory
constexpr std::uint32_t kHeaderWords = 4;
static_assert(OS_VABUILD_ROOM == OS_VABUILD_INLINE_BYTES + 4 * (kHeaderWords + 2 * OS_VABUILD_INLINE_ARGS));

std::uint32_t align8(std::uint32_t n) { return (n + 7u) & ~7u; }

// The record behind a block, or null when the block does not carry one that
// accounts for exactly count bytes.
const std::uint32_t* arg_record(const void* block, std::uint32_t count) {
  if (!block) return nullptr;
  const auto* words = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(block) + align8(count));
  if (words[0] != kMagic) return nullptr;
  std::uint64_t total = 0;
  const std::uint32_t n = words[1];
  for (std::uint32_t i = 0; i < n; ++i) total += words[kHeaderWords + 2 * i];
  return total == count ? words : nullptr;
}

constexpr std::int32_t kNotStarted = 0, kInBuilder = 1, kMoved = 2, kOutOfStorage = 3;

// Moves what the builder holds to two growing blocks of its pool.
bool move_out(kvstg_context* context, os_vabuild* b) {
  b->block = sh_new_grwblk(context, 40, 1, b->pool);
  b->args = sh_new_grwblk(context, 8, sizeof(os_vabuild_arg), b->pool);
  bool ok = b->block && b->args;
  if (ok && b->inlineBytes) ok = sh_append_to_grwblk(context, b->block, b->bytes, b->inlineBytes, b->pool) >= 0;
  for (std::uint32_t i = 0; ok && i < b->inlineArgs; ++i)
    ok = sh_add_to_grwblk(context, b->args, &b->argList[i], b->pool) >= 0;
  b->state = ok ? kMoved : kOutOfStorage;
  return ok;
}

void add_bytes(kvstg_context* context, os_vabuild* b, std::uint32_t count, const void* bytes, std::int32_t cls) {
  if (!b || (b->state != kInBuilder && b->state != kMoved) || count == 0 || count > 0x7FFFFFF0u) return;
  const std::uint32_t width = count + (count & 1u);
  if ((cls == OS_VA_FLOAT && width != 4) || (cls == OS_VA_DOUBLE && width != 8) || cls < 0 || cls > OS_VA_DOUBLE)
    cls = OS_VA_INTEGER;
  const os_vabuild_arg arg{width, cls};
  if (b->state == kInBuilder) {
    if (b->inlineArgs < OS_VABUILD_INLINE_ARGS && width <= OS_VABUILD_INLINE_BYTES - b->inlineBytes) {
      std::memcpy(b->bytes + b->inlineBytes, bytes, count);
      if (count & 1u) b->bytes[b->inlineBytes + count] = 0;
      b->inlineBytes += width;
      b->argList[b->inlineArgs++] = arg;
      return;
    }
    if (!move_out(context, b)) return;
  }
  if (sh_append_to_grwblk(context, b->block, bytes, static_cast<std::int32_t>(count), b->pool) < 0) return;
  if (count & 1u) {
    const unsigned char zero = 0;
    if (sh_append_to_grwblk(context, b->block, &zero, 1, b->pool) < 0) return;
  }
  sh_add_to_grwblk(context, b->args, &arg, b->pool);
}

// The block handed out: the bytes, zeros to a multiple of 8, then the record
// of the arguments; in room when it fits there and no block of bytes was
// made, else in a block of the context.
void* finish_block(kvstg_context* context, kvstg_pool* pool, void* data, const unsigned char* from,
                   std::uint32_t n, const os_vabuild_arg* a, std::uint32_t nargs, void* room, std::uint32_t roomSize) {
  const std::uint64_t size = std::uint64_t{align8(n)} + 4 * (kHeaderWords + 2 * std::uint64_t(nargs));
  void* out = nullptr;
  if (!data && room && size <= roomSize)
    out = room;
  else if (size <= 0xFFFFFFFFu)
    out = data ? kvstg_realc(context, data, static_cast<std::uint32_t>(size), pool)
               : kvstg_alc(context, static_cast<std::uint32_t>(size), pool);
  if (!out) return nullptr;
  auto* bytes_out = static_cast<unsigned char*>(out);
  if (from && n) std::memcpy(bytes_out, from, n);
  std::memset(bytes_out + n, 0, align8(n) - n);
  auto* words = reinterpret_cast<std::uint32_t*>(bytes_out + align8(n));
  words[0] = kMagic;
  words[1] = nargs;
  words[2] = words[3] = 0;
  for (std::uint32_t i = 0; i < nargs; ++i) {
    words[kHeaderWords + 2 * i] = a[i].width;
    words[kHeaderWords + 2 * i + 1] = static_cast<std::uint32_t>(a[i].cls);
  }
  return out;
}

}  // namespace

extern "C" {

kvp::HMODULE os_openlib(const char16_t* name, std::int32_t* ok, std::int32_t* loaded) {
  if (ok) *ok = 1;
  if (loaded) *loaded = 0;
  const void* caller = __builtin_return_address(0);
  kvp::HMODULE module = nullptr;
  if (name && *name) {
    const std::u16string_view n(name);
    if (n.find_first_of(u"\\/") != std::u16string_view::npos) {
      module = kvp::dl::load_library_for(n, caller);
    } else {
      // The executable's folder, then beside the caller and the loader's
      // search. The current folder is no place to load code from.
      std::string exe = kvp::text::to_utf8(kvp::kernel::executable_path());
      const std::size_t slash = exe.rfind('/');
      if (slash != std::string::npos) {
        exe.resize(slash == 0 ? 1 : slash);
        module = kvp::dl::load_library_in(exe, n);
      }
      if (!module) module = kvp::dl::load_library_for(n, caller);
    }
  }
  if (module) {
    if (loaded) *loaded = 1;
  } else if (ok) {
    *ok = 0;
  }
  return module;
}

void* os_get_funcptr(const char16_t* name, kvp::HMODULE module) {
  if (!name || !module) return nullptr;
  const std::u16string_view n(name);
  if (n.size() > 1023) return nullptr;
  const std::string symbol = kvp::text::to_utf8(n);
  if (symbol.size() > 1023) return nullptr;
  return kvp::dl::get_proc_address(module, symbol);
}

std::int32_t os_closelib(kvp::HMODULE module) { return module && kvp::dl::free_library(module) ? 1 : 0; }

void os_vabuild_start(kvstg_context*, os_vabuild* builder, kvstg_pool* pool) {
  if (!builder) return;
  builder->pool = pool;
  builder->block = nullptr;
  builder->args = nullptr;
  builder->state = kInBuilder;
  builder->inlineBytes = 0;
  builder->inlineArgs = 0;
}

void os_vabuild_add(kvstg_context* context, os_vabuild* builder, std::uint32_t count, const void* bytes) {
  add_bytes(context, builder, count, bytes, OS_VA_INTEGER);
}

void os_vabuild_add_typed(kvstg_context* context, os_vabuild* builder, std::uint32_t count, const void* bytes,
                          std::int32_t cls) {
  add_bytes(context, builder, count, bytes, cls);
}

void os_vabuild_ptrarg(kvstg_context* context, os_vabuild* builder, std::uintptr_t value) {
  add_bytes(context, builder, sizeof value, &value, OS_VA_INTEGER);
}

void* os_vabuild_end(kvstg_context* context, os_vabuild* builder, std::uint32_t* count) {
  return os_vabuild_end_in(context, builder, nullptr, 0, count);
}

void* os_vabuild_end_in(kvstg_context* context, os_vabuild* builder, void* room, std::uint32_t roomSize,
                        std::uint32_t* count) {
  if (count) *count = 0;
  if (!builder) return nullptr;
  void* out = nullptr;
  std::uint32_t n = 0;
  if (builder->state == kInBuilder) {
    n = builder->inlineBytes;
    out = finish_block(context, builder->pool, nullptr, builder->bytes, n, builder->argList, builder->inlineArgs, room,
                       roomSize);
  } else if (builder->state == kMoved) {
    std::int32_t bytes = 0;
    std::int32_t nargs = 0;
    void* data = sh_grwblk_close(context, builder->block, &bytes);
    void* args = sh_grwblk_close(context, builder->args, &nargs);
    n = static_cast<std::uint32_t>(bytes);
    out = finish_block(context, builder->pool, data, nullptr, n, static_cast<const os_vabuild_arg*>(args),
                       static_cast<std::uint32_t>(nargs), nullptr, 0);
    if (!out && data) kvstg_fee(context, data);
    if (args) kvstg_fee(context, args);
  } else if (builder->block || builder->args) {
    // Out of storage while moving: what was made is released.
    std::int32_t ignored = 0;
    if (void* data = builder->block ? sh_grwblk_close(context, builder->block, &ignored) : nullptr)
      kvstg_fee(context, data);
    if (void* args = builder->args ? sh_grwblk_close(context, builder->args, &ignored) : nullptr)
      kvstg_fee(context, args);
  }
  builder->block = nullptr;
  builder->args = nullptr;
  builder->state = kNotStarted;
  if (!out) return nullptr;
  if (count) *count = n;
  return out;
}

namespace {

struct Invocation {
  ffi_cif* cif;
  void* function;
  void* ret;
  void** values;
};

void invoke(void* data) {
  auto* i = static_cast<Invocation*>(data);
  ffi_call(i->cif, FFI_FN(i->function), i->ret, i->values);
}

// Calls of up to this many arguments of 2, 4 or 8 bytes keep their lists on
// the stack and take their call interface from the thread's prepared ones.
constexpr std::uint32_t kInlineArgs = 16;

// The shape of such a call: the argument count, a kind per argument and the
// result's kind (1 + the position in kKinds).
struct Signature {
  std::uint8_t count;
  std::uint8_t result;
  std::uint8_t kinds[kInlineArgs];
  bool operator==(const Signature&) const = default;
};

ffi_type* const kKinds[] = {&ffi_type_sint16, &ffi_type_sint32, &ffi_type_float,
                            &ffi_type_sint64, &ffi_type_double};

std::uint8_t kind_of(const ffi_type* t) {
  for (std::uint8_t k = 0; k < sizeof kKinds / sizeof kKinds[0]; ++k)
    if (kKinds[k] == t) return static_cast<std::uint8_t>(k + 1);
  return 0;
}

// Call interfaces prepared on this thread, by shape; the oldest makes room.
// A prepared interface depends on its types only, so a copy serves any call
// of the same shape once it points at that call's own type list (a call made
// from inside a called function may replace the entry meanwhile).
struct PreparedCif {
  Signature sig;
  ffi_cif cif;
  bool used;
};
constexpr std::size_t kPreparedCifs = 8;
[[gnu::tls_model("initial-exec")]] thread_local PreparedCif t_prepared[kPreparedCifs];
[[gnu::tls_model("initial-exec")]] thread_local std::size_t t_next_prepared = 0;

bool prepared_cif(const Signature& sig, ffi_type* rtype, ffi_type** types, ffi_cif* out) {
  for (const PreparedCif& p : t_prepared) {
    if (p.used && p.sig == sig) {
      *out = p.cif;
      out->arg_types = types;
      out->rtype = rtype;
      return true;
    }
  }
  if (ffi_prep_cif(out, FFI_DEFAULT_ABI, sig.count, rtype, types) != FFI_OK) return false;
  PreparedCif& slot = t_prepared[t_next_prepared];
  t_next_prepared = (t_next_prepared + 1) % kPreparedCifs;
  slot.sig = sig;
  slot.cif = *out;
  slot.used = true;
  return true;
}

// The foreign-call type of the result by os_callc's width and type.
ffi_type* result_type(std::uint32_t width, std::int32_t type) {
  if (width <= 4) return &ffi_type_sint32;
  return type == OS_CALLC_REAL ? &ffi_type_float : type == OS_CALLC_LONGLONG ? &ffi_type_sint64 : &ffi_type_double;
}

// An argument of 2, 4 or 8 bytes by its class; null for other widths.
ffi_type* scalar_type(std::uint32_t width, std::int32_t cls) {
  if (width == 2) return &ffi_type_sint16;
  if (width == 4) return cls == OS_VA_FLOAT ? &ffi_type_float : &ffi_type_sint32;
  if (width == 8) return cls == OS_VA_DOUBLE ? &ffi_type_double : &ffi_type_sint64;
  return nullptr;
}

// What an os_callc_plan holds.
struct Plan {
  ffi_cif cif;
  std::uint32_t count;
  std::uint32_t width;
  std::int32_t type;
  ffi_type* types[OS_CALLC_PLAN_ARGS];
};
static_assert(sizeof(Plan) <= sizeof(os_callc_plan::bytes) && alignof(Plan) <= alignof(os_callc_plan));

void store_result(const unsigned char* ret, void* result, std::uint32_t width, std::int32_t type);

}  // namespace

std::int32_t os_callc(void* function, const void* block, std::uint32_t count, void* result, std::uint32_t width,
                      std::int32_t type) {
  return os_callc_run(function, block, count, result, width, type, nullptr, nullptr);
}

std::int32_t os_callc_run(void* function, const void* block, std::uint32_t count, void* result, std::uint32_t width,
                          std::int32_t type, os_callc_runner runner, void* runnerData) {
  if (!function) return 0;
  std::uint32_t nargs = 0;
  const std::uint32_t* record = nullptr;
  if (block) {
    record = arg_record(block, count);
    if (!record) return 0;
    nargs = record[1];
  } else if (count != 0) {
    return 0;
  }

  ffi_type* const rtype = result_type(width, type);
  const auto* src = static_cast<const unsigned char*>(block);

  // Types and aligned copies of the arguments: on the stack for the usual
  // calls, in vectors for long lists and records of bytes.
  ffi_type* inlineTypes[kInlineArgs];
  void* inlineValues[kInlineArgs];
  std::uint64_t inlineStorage[kInlineArgs];
  std::vector<ffi_type*> types;
  std::vector<void*> values;
  std::vector<std::uint64_t> storage;
  std::vector<ffi_type> records;
  std::vector<std::vector<ffi_type*>> elements;
  ffi_type** typeList = inlineTypes;
  void** valueList = inlineValues;
  std::uint64_t* words = inlineStorage;
  Signature sig{};
  bool scalar = nargs <= kInlineArgs;
  for (std::uint32_t i = 0; scalar && i < nargs; ++i) {
    const std::uint32_t w = record[kHeaderWords + 2 * i];
    if (w != 2 && w != 4 && w != 8) scalar = false;
  }
  if (!scalar) {
    types.resize(nargs);
    values.resize(nargs);
    std::uint64_t n = 0;
    for (std::uint32_t i = 0; i < nargs; ++i) n += (record[kHeaderWords + 2 * i] + 7u) / 8u;
    storage.assign(n, 0);
    // Records of bytes for the odd widths: one ffi_type each, with an element
    // list of that many bytes.
    records.reserve(nargs);
    elements.reserve(nargs);
    typeList = types.data();
    valueList = values.data();
    words = storage.data();
  }
  std::uint32_t offset = 0;
  std::uint64_t slot = 0;
  for (std::uint32_t i = 0; i < nargs; ++i) {
    const std::uint32_t w = record[kHeaderWords + 2 * i];
    const std::int32_t cls = static_cast<std::int32_t>(record[kHeaderWords + 2 * i + 1]);
    if (scalar) words[slot] = 0;
    std::memcpy(&words[slot], src + offset, w);
    offset += w;
    valueList[i] = &words[slot];
    slot += (w + 7u) / 8u;
    if (w == 2) {
      typeList[i] = &ffi_type_sint16;
    } else if (w == 4) {
      typeList[i] = cls == OS_VA_FLOAT ? &ffi_type_float : &ffi_type_sint32;
    } else if (w == 8) {
      typeList[i] = cls == OS_VA_DOUBLE ? &ffi_type_double : &ffi_type_sint64;
    } else {
      elements.emplace_back(w + 1, &ffi_type_uint8);
      elements.back()[w] = nullptr;
      ffi_type t{};
      t.type = FFI_TYPE_STRUCT;
      t.elements = elements.back().data();
      records.push_back(t);
      typeList[i] = &records.back();
    }
    if (scalar) sig.kinds[i] = kind_of(typeList[i]);
  }

  ffi_cif cif;
  if (scalar) {
    sig.count = static_cast<std::uint8_t>(nargs);
    sig.result = kind_of(rtype);
    if (!prepared_cif(sig, rtype, typeList, &cif)) return 0;
  } else if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, nargs, rtype, typeList) != FFI_OK) {
    return 0;
  }
  alignas(16) unsigned char ret[16] = {};
  Invocation call{&cif, function, ret, valueList};
  if (!runner) {
    invoke(&call);
  } else if (!runner(invoke, &call, runnerData)) {
    return -1;
  }
  store_result(ret, result, width, type);
  return 1;
}

std::int32_t os_callc_prepare(os_callc_plan* plan, const os_vabuild_arg* args, std::uint32_t count,
                              std::uint32_t width, std::int32_t type) {
  if (!plan || count > OS_CALLC_PLAN_ARGS || (count && !args)) return 0;
  Plan p{};
  p.count = count;
  p.width = width;
  p.type = type;
  for (std::uint32_t i = 0; i < count; ++i) {
    p.types[i] = scalar_type(args[i].width, args[i].cls);
    if (!p.types[i]) return 0;
  }
  ffi_type* types[OS_CALLC_PLAN_ARGS];
  std::memcpy(types, p.types, sizeof types);
  if (ffi_prep_cif(&p.cif, FFI_DEFAULT_ABI, count, result_type(width, type), types) != FFI_OK) return 0;
  p.cif.arg_types = nullptr;  // each call points its copy at a list of its own
  std::memcpy(plan->bytes, &p, sizeof p);
  return 1;
}

std::int32_t os_callc_prepared(const os_callc_plan* plan, void* function, const std::uint64_t* words, void* result,
                               os_callc_runner runner, void* runnerData) {
  if (!function || !plan) return 0;
  // A copy of the interface and of its types for this call: the plan's
  // keeper may replace it during the call (a call made from the callee).
  Plan p;
  std::memcpy(&p, plan->bytes, offsetof(Plan, types));
  if (p.count > OS_CALLC_PLAN_ARGS) return 0;
  std::memcpy(p.types, plan->bytes + offsetof(Plan, types), p.count * sizeof(ffi_type*));
  void* values[OS_CALLC_PLAN_ARGS];
  for (std::uint32_t i = 0; i < p.count; ++i) values[i] = const_cast<std::uint64_t*>(&words[i]);
  p.cif.arg_types = p.types;
  alignas(16) unsigned char ret[16] = {};
  Invocation call{&p.cif, function, ret, values};
  if (!runner) {
    invoke(&call);
  } else if (!runner(invoke, &call, runnerData)) {
    return -1;
  }
  store_result(ret, result, p.width, p.type);
  return 1;
}

}  // extern "C"

namespace {

void store_result(const unsigned char* ret, void* result, std::uint32_t width, std::int32_t type) {
  if (!result) return;
  if (width == 4) {
    const auto v = static_cast<std::int32_t>(*reinterpret_cast<const ffi_sarg*>(ret));
    std::memcpy(result, &v, 4);
  } else if (width == 2) {
    const auto v = static_cast<std::int16_t>(*reinterpret_cast<const ffi_sarg*>(ret));
    std::memcpy(result, &v, 2);
  } else if (width > 4) {
    std::memcpy(result, ret, type == OS_CALLC_REAL ? 4 : 8);
  } else {
    const auto v = static_cast<std::uint8_t>(*reinterpret_cast<const ffi_sarg*>(ret));
    std::memcpy(result, &v, 1);
  }
}

}  // namespace
