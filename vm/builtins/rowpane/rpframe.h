#pragma once
// What every built-in of the Rowpane control, the data store and the
// Rowpane child shares: the receiver's engine handle and window, a column
// argument by number or name, the restriction test, the engine's interface
// objects, and the results these built-ins give. The routines through which
// the engine and the window layer reach a Rowpane from outside a script call
// are exported below.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/seams/seams.h"
#include "platform/user/user.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/export.h"

struct ob_this;
struct CTLDATA;
struct OT_DATA_NODE;
class OB_OBJECT;

namespace kvvm::rp {

enum : std::uint16_t { kClassRowpane = 0x408A, kClassDataStore = 0x408B, kClassChild = 0x409B };

// Run-time errors of these built-ins.
enum : std::int32_t {
  kErrNullObject = 20502,
  kErrBadRowColumn = 20506,
  kErrItemType = 20512,
  kErrSecured = 20569,
};

// How the frame reads a receiver's object-manager and window-layer parts;
// the defaults are the object manager's underlying object and the window
// layer's control record. Tests install their own.
// X(entry, type, default, kind); the defaults are rpframe.cpp's.
#define KV_RP_RECEIVERS(X)                                                                                           \
  X(underlying, void*(ob_this* s, OB_OBJECT* object), d_underlying, KV_SEAM_REAL)                                    \
  /* The window of the object's control record; null without a record. */                                            \
  X(control_window, kvp::HWND(ob_this* s, OB_OBJECT* object), d_control_window, KV_SEAM_REAL)                        \
  /* Makes an engine instance (or none) the object's underlying object. */                                           \
  X(attach, void(ob_this* s, OB_OBJECT* object, void* instance), d_attach, KV_SEAM_REAL)                             \
  /* The object's control record; null without one. */                                                               \
  X(record, CTLDATA*(ob_this* s, OB_OBJECT* object), d_record, KV_SEAM_REAL)

struct Receivers {
  KV_RP_RECEIVERS(KV_SEAM_MEMBER)
};
const Receivers& receivers();
const Receivers* install_receivers(const Receivers* table);  // null restores the defaults

// The system class at the root of the object's class (low 16 bits); 0 for
// none.
std::uint16_t system_class(ob_this* s, OB_OBJECT* object);

// The receiver of the running built-in.
OB_OBJECT* receiver(ob_this* s);

// True when the session's restriction word forbids the built-in of that
// script name (one table for every Rowpane built-in); then run-time error
// 20569 naming it has been raised and the handler returns 0 with no result.
bool refused(ob_this* s, std::u16string_view scriptName);

// The interface objects when the engine is loaded; with an engine handle
// but no objects, a trace line says so and the answer is null (the built-in
// then gives its failure value).
IKV_RP_SemanticFunctions* semantic(ob_this* s, Engine e);
// The semantic functions whether or not there is an engine handle (for the
// operations that make an instance); traced and null when none is installed.
IKV_RP_SemanticFunctions* semantic_objects(ob_this* s);
IKV_RP_ExternalFunctions* external(ob_this* s, Engine e);

// ---- Results: the integer and long forms with the null flag (the
// global functions' result helpers do the rest) ----
void set_int(ob_this* s, std::int32_t value, bool isNull = false);
void set_long(ob_this* s, std::int32_t value, bool isNull = false);

// The next argument as an object: its instance (null when it holds none)
// and its null flag.
OB_OBJECT* object_arg(ob_this* s, bool* isNull);

// ---- Reference arguments ----
// The next argument as a place: the record as passed and the record it
// stands for now (through a reference packet); record null when none.
struct Ref {
  OT_DATA_NODE* arg = nullptr;
  OT_DATA_NODE* record = nullptr;
  bool holds_null() const;
};
Ref ref_arg(ob_this* s);
void store_long(ob_this* s, const Ref& r, std::int32_t value);
void store_int(ob_this* s, const Ref& r, std::int16_t value);
// A 16-bit value through the packet's own store (ot_assign_ref_bool, _int
// and the like), or into the record it names.
void store_word(ob_this* s, const Ref& r, std::int16_t value,
                void (*byPacket)(ob_this*, void*, std::int16_t, std::int32_t));
// A new text of the session's value pool, taken over by the place.
void store_text(ob_this* s, const Ref& r, const char16_t* text);

// Argument readers that note a null argument in *isNull: a long
// (converted), a 16-bit value as it stands (booleans, enumerations,
// buffers), an integer (converted).
std::int32_t long_arg(ob_this* s, bool* isNull);
std::int32_t word_arg(ob_this* s, bool* isNull);
std::int32_t int_arg(ob_this* s, bool* isNull);

// 1 for an engine code of 0 or more, else -1.
inline std::int32_t one_or_minus(std::int32_t code) { return code >= 0 ? 1 : -1; }
inline std::int32_t minus_if_negative(std::int32_t code) { return code < 0 ? -1 : code; }

}  // namespace kvvm::rp

extern "C" {
KVVM_API kvvm::rp::Engine fnrpGetEngine(ob_this* s, OB_OBJECT* object);
}

namespace kvvm::rp {

// The whole of a built-in without arguments and with an integer result:
// call(semantic functions, engine, out code) with the code preset to -1, the
// result map(code); withoutEngine without an engine handle.
template <typename Call>
std::int32_t engine_int(ob_this* s, Call call, std::int32_t (*map)(std::int32_t) = one_or_minus,
                        std::int32_t withoutEngine = -1) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = e ? -1 : withoutEngine;
  if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
    std::int32_t code = -1;
    call(*m, e, &code);
    result = map(code);
  }
  set_int(s, result);
  return 1;
}

// A text the engine measures first: length(&n), then fill(text, room,
// &code) into room for n units and the terminator. A negative length or
// code gives the empty text.
template <typename Length, typename Fill>
std::u16string measured_text(Length length, Fill fill) {
  std::int32_t n = -1;
  length(&n);
  std::u16string text;
  if (n < 0) return text;
  text.assign(static_cast<std::size_t>(n) + 1, u'\0');
  std::int32_t code = 0;
  fill(text.data(), n + 1, &code);
  if (code < 0) return std::u16string();
  std::size_t used = 0;
  while (used < text.size() && text[used]) ++used;
  text.resize(used);
  return text;
}

}  // namespace kvvm::rp

extern "C" {

KVVM_API kvp::HWND FN_RPGetHandle(ob_this* s, OB_OBJECT* object);
// Reads the next argument as a column: a number as it stands (the engine
// checks it), a name through the engine (0 or less: error 20506 and the
// null flag). The null flag is set as well for a null argument or without
// an engine handle.
KVVM_API std::int16_t fnrpGetColumnArg(ob_this* s, kvvm::rp::Engine e, std::int32_t* isNull,
                                       std::int32_t keepText);
KVVM_API void FN_RPGetPointerObject(ob_this* s, OB_OBJECT* object, OB_OBJECT** reference, std::int32_t* row);
KVVM_API kvp::LRESULT fndsNotify(kvp::HWND owner, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam,
                                 ob_this* s, OB_OBJECT* object);
KVVM_API void fnrpDataStoreMessage(ob_this* s, CTLDATA* record, std::uint32_t classId, std::uint32_t message,
                                   kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API std::int32_t fnrpResetByWindow(ob_this* s, OB_OBJECT* object);
// The graph engine's questions about the receiver of a graph built-in: 0
// (or none) for an object without a control record.
KVVM_API kvp::HWND GR_GetHandle(ob_this* s, OB_OBJECT* object);
KVVM_API std::int32_t GR_IsRowpane(ob_this* s, OB_OBJECT* object);
KVVM_API void* GR_GetPGraph(ob_this* s, OB_OBJECT* object);
KVVM_API std::int32_t GR_IsGraphTypeScatter(ob_this* s, OB_OBJECT* object);

}  // extern "C"
