// A web-service runtime library for the tests: its engine records every
// call in a log and answers with the result the test put in place.
#include "engine/data/retrieve/testing/fakewsengine.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Answers web-service calls from a script instead of a network: GetWSEngine fills a table of
// function pointers and returns one static engine that points at it, and the code under test calls
// through the slots. Functions that pass something in, and the invocation, add a line to the log
// and then let the script decide whether their slot fails. Functions that read results back answer
// from the script and log nothing. Script, log, table and engine are single globals without a
// lock, so a test sets the script before the calls and reads the log after them.
FakeWSScript g_script;
std::string g_log;
KVWSEngine g_engine;
void* g_slots[RP_WS_SLOT_COUNT] = {};

// A null text becomes "(null)", so the log tells it from an empty one. Each UTF-16 unit from 128
// up becomes '?', so a character outside the basic plane shows as two.
std::string narrow(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p; ++p) out += *p < 128 ? static_cast<char>(*p) : '?';
  return text ? out : "(null)";
}

void log(const std::string& line) { g_log += line + "\n"; }

// Decides the result of a logged call: 0, or -1 when the script names this slot. The fail text is
// moved into the error field only then, so last_error gives it after the failure and not before.
std::int32_t answer(std::int32_t slot) {
  if (slot != g_script.failSlot) return 0;
  g_script.error = g_script.failText;
  return -1;
}

// Returns the length without the terminator but writes the terminator too, so the buffer needs one
// unit more than the result: "abc" returns 3 and writes 8 bytes. A null buffer only asks for the
// length.
std::int32_t copy_text(const std::u16string& text, char16_t* out) {
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
  return static_cast<std::int32_t>(text.size());
}

// Gives the caller a variant of its own to clear, so that the script's can be read again by a
// later call.
kvp::Variant copy_of(const kvp::Variant& v) {
  kvp::Variant out{};
  kvp::com::variant_copy(&out, &v);
  return out;
}

std::int32_t created(KVWSEngine*) { log("created"); return 0; }
// Frees nothing: the engine is static, and its pointer stays usable after a release.
std::int32_t release(KVWSEngine*) { log("release"); return 0; }
// The slot is a template argument because a plain function pointer carries no state: each
// instantiation is a separate function that knows its own slot for the log and for answer().
template <std::int32_t Slot>
std::int32_t set_text(KVWSEngine*, const char16_t* text) {
  log("slot " + std::to_string(Slot) + " " + narrow(text));
  return answer(Slot);
}
std::int32_t last_error(KVWSEngine*, char16_t* out) { return copy_text(g_script.error, out); }
template <std::int32_t Slot, typename T>
std::int32_t set_number(KVWSEngine*, std::int32_t p, T value) {
  // std::to_string promotes the 8-bit types to int, so 65 is logged as "65" and not as "A".
  // Floating values get six decimals: 1.5 appears as "1.500000".
  log("param " + std::to_string(p) + " slot " + std::to_string(Slot) + " " + std::to_string(value));
  return answer(Slot);
}
template <std::int32_t Slot>
std::int32_t set_param_text(KVWSEngine*, std::int32_t p, const char16_t* value) {
  log("param " + std::to_string(p) + " slot " + std::to_string(Slot) + " " + narrow(value));
  return answer(Slot);
}
// Only the element code and the count are logged; the data pointer is not read, so a test cannot
// check the elements here.
std::int32_t set_array(KVWSEngine*, std::int32_t p, const void*, std::int32_t code, std::int32_t count) {
  log("array " + std::to_string(p) + " code " + std::to_string(code) + " count " + std::to_string(count));
  return answer(RP_WS_SLOT_PARAM_ARRAY);
}
// With null rows it only returns the row count; with an array it fills one entry per scripted row,
// so the caller must have room for that many.
std::int32_t struct_rows(KVWSEngine*, std::int32_t, std::int32_t, KVWSRowEntry* rows) {
  const auto n = static_cast<std::int32_t>(g_script.rows.size());
  for (std::int32_t i = 0; rows && i < n; ++i) {
    const auto& fields = g_script.rows[static_cast<std::size_t>(i)];
    // An array left from an earlier fill is destroyed before it is replaced. The entries must
    // therefore start with null fields, since a stray pointer would be destroyed as well.
    if (rows[i].fields) kvp::com::safe_array_destroy(rows[i].fields);
    rows[i].fields = kvp::com::safe_array_create_vector(kvp::VT_VARIANT, 0, static_cast<std::uint32_t>(fields.size()));
    for (std::int32_t f = 0; f < static_cast<std::int32_t>(fields.size()); ++f)
      kvp::com::safe_array_put_element(rows[i].fields, &f, &fields[static_cast<std::size_t>(f)]);
  }
  return n;
}
std::int32_t invoke(KVWSEngine*) {
  log("invoke");
  // Thrown after the log line, so the attempt is still recorded, and before answer(), so it wins
  // over a failSlot set to the invoke slot.
  if (g_script.throwOnInvoke) throw std::runtime_error("the proxy failed");
  return answer(RP_WS_SLOT_INVOKE);
}
std::int32_t credentials(KVWSEngine*, const char16_t* user, const char16_t* password) {
  log("credentials " + narrow(user) + " " + narrow(password));
  return answer(RP_WS_SLOT_CREDENTIALS);
}
std::int32_t proxy(KVWSEngine*, const char16_t*, const char16_t* host, const char16_t* port, const char16_t*,
                   const char16_t* user, const char16_t*) {
  // The three unnamed texts are left out of the log; a test sees only host, port and user.
  log("proxy " + narrow(host) + " " + narrow(port) + " " + narrow(user));
  return answer(RP_WS_SLOT_PROXY);
}
std::int32_t timeout(KVWSEngine*, std::int32_t value) {
  log("timeout " + std::to_string(value));
  return answer(RP_WS_SLOT_TIMEOUT);
}
std::int32_t authentication(KVWSEngine*, const char16_t* mode, const char16_t* domain, std::uint8_t windows) {
  log("authentication " + narrow(mode) + " " + narrow(domain) + " " + std::to_string(windows));
  return answer(RP_WS_SLOT_AUTHENTICATION);
}
// The parameter index is ignored: every parameter reports the same type text.
std::int32_t param_type(KVWSEngine*, std::int32_t, char16_t* out) { return copy_text(g_script.resultType, out); }
std::int32_t param_value(KVWSEngine*, kvp::Variant* out, std::int32_t index) {
  // With two scripted outputs, indexes 0 and 1 get their own values, while 2 or -1 falls back to
  // the single value. The target is overwritten without being cleared first, so it must not own
  // anything.
  const bool own = index >= 0 && static_cast<std::size_t>(index) < g_script.outputs.size();
  *out = copy_of(own ? g_script.outputs[static_cast<std::size_t>(index)] : g_script.value);
  return 0;
}
std::int32_t param_values(KVWSEngine*, std::int32_t, kvp::Variant* out) {
  // A null target skips the copying and still returns the count, which lets a caller size its
  // array first.
  for (std::size_t i = 0; out && i < g_script.values.size(); ++i) out[i] = copy_of(g_script.values[i]);
  return static_cast<std::int32_t>(g_script.values.size());
}

}  // namespace

extern "C" {

// Hands out the library's own object, so what a test writes through the pointer takes effect at
// the next call.
FAKEWS_API FakeWSScript* FakeWS_Script() { return &g_script; }
FAKEWS_API std::string* FakeWS_Log() { return &g_log; }

FAKEWS_API KVWSEngine* GetWSEngine() {
  log("GetWSEngine");
  // The casts drop the signatures, so the caller must cast each slot back to exactly the type
  // defined here; change a function's parameters and its caller together. Slots not assigned below
  // stay null.
  g_slots[RP_WS_SLOT_CREATED] = reinterpret_cast<void*>(created);
  g_slots[RP_WS_SLOT_RELEASE] = reinterpret_cast<void*>(release);
  g_slots[RP_WS_SLOT_ASSEMBLY] = reinterpret_cast<void*>(set_text<RP_WS_SLOT_ASSEMBLY>);
  g_slots[RP_WS_SLOT_CLASS] = reinterpret_cast<void*>(set_text<RP_WS_SLOT_CLASS>);
  g_slots[RP_WS_SLOT_METHOD] = reinterpret_cast<void*>(set_text<RP_WS_SLOT_METHOD>);
  g_slots[RP_WS_SLOT_LAST_ERROR] = reinterpret_cast<void*>(last_error);
  g_slots[RP_WS_SLOT_PARAM_U8] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_U8, std::uint8_t>);
  g_slots[RP_WS_SLOT_PARAM_I8] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_I8, std::int8_t>);
  g_slots[RP_WS_SLOT_PARAM_I16] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_I16, std::int16_t>);
  g_slots[RP_WS_SLOT_PARAM_U16] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_U16, std::uint16_t>);
  g_slots[RP_WS_SLOT_PARAM_I32] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_I32, std::int32_t>);
  g_slots[RP_WS_SLOT_PARAM_U32] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_U32, std::uint32_t>);
  g_slots[RP_WS_SLOT_PARAM_I64] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_I64, std::int64_t>);
  g_slots[RP_WS_SLOT_PARAM_U64] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_U64, std::uint64_t>);
  g_slots[RP_WS_SLOT_PARAM_FLOAT] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_FLOAT, float>);
  g_slots[RP_WS_SLOT_PARAM_DOUBLE] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_DOUBLE, double>);
  // A boolean travels as one byte and is logged as a number, 1 or 0.
  g_slots[RP_WS_SLOT_PARAM_BOOL] = reinterpret_cast<void*>(set_number<RP_WS_SLOT_PARAM_BOOL, std::uint8_t>);
  g_slots[RP_WS_SLOT_PARAM_TEXT] = reinterpret_cast<void*>(set_param_text<RP_WS_SLOT_PARAM_TEXT>);
  // Decimals and date-times arrive as text, so they share the text setter and differ only in the
  // slot logged.
  g_slots[RP_WS_SLOT_PARAM_DECIMAL] = reinterpret_cast<void*>(set_param_text<RP_WS_SLOT_PARAM_DECIMAL>);
  g_slots[RP_WS_SLOT_PARAM_DATETIME] = reinterpret_cast<void*>(set_param_text<RP_WS_SLOT_PARAM_DATETIME>);
  g_slots[RP_WS_SLOT_PARAM_ARRAY] = reinterpret_cast<void*>(set_array);
  g_slots[RP_WS_SLOT_STRUCT_ROWS] = reinterpret_cast<void*>(struct_rows);
  g_slots[RP_WS_SLOT_INVOKE] = reinterpret_cast<void*>(invoke);
  g_slots[RP_WS_SLOT_CREDENTIALS] = reinterpret_cast<void*>(credentials);
  g_slots[RP_WS_SLOT_PROXY] = reinterpret_cast<void*>(proxy);
  g_slots[RP_WS_SLOT_TIMEOUT] = reinterpret_cast<void*>(timeout);
  g_slots[RP_WS_SLOT_ENDPOINT] = reinterpret_cast<void*>(set_text<RP_WS_SLOT_ENDPOINT>);
  g_slots[RP_WS_SLOT_TARGET_FOLDER] = reinterpret_cast<void*>(set_text<RP_WS_SLOT_TARGET_FOLDER>);
  g_slots[RP_WS_SLOT_AUTHENTICATION] = reinterpret_cast<void*>(authentication);
  g_slots[RP_WS_SLOT_CERTIFICATE] = reinterpret_cast<void*>(set_text<RP_WS_SLOT_CERTIFICATE>);
  g_slots[RP_WS_SLOT_PARAM_TYPE] = reinterpret_cast<void*>(param_type);
  g_slots[RP_WS_SLOT_PARAM_VALUE] = reinterpret_cast<void*>(param_value);
  g_slots[RP_WS_SLOT_PARAM_VALUES] = reinterpret_cast<void*>(param_values);
  g_engine.slots = g_slots;
  return &g_engine;
}

}  // extern "C"
