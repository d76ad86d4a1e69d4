// The SQL text of the Rowpane control, the data store and the Rowpane child
// (its SELECT and the statement about to be sent), and its rows handed over
// as a result set.
#include <string>

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/ottools.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

using Sem = IKV_RP_SemanticFunctions;

// The fields of a result set object: the engine's native set, and the
// Rowpane object it came from (kept alive through that reference).
constexpr std::uint32_t kSetField = 1, kSourceField = 2;

// SetSQLSelect and SetSQLPreview: the text, then 1/-1; null for a null text.
template <typename Call>
std::int32_t set_statement(ob_this* s, std::int32_t withoutEngine, Call call) {
  bool isNull = false;
  const char16_t* text = sf::string_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = e ? -1 : withoutEngine;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    call(*m, e, text, &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

// The buffer argument of GenerateResultSet, read only when `given`; primary
// otherwise.
std::int16_t buffer_of(ob_this* s, bool given, bool* isNull) {
  if (!given) return 0;
  std::int32_t n = 0;
  const auto buffer = static_cast<std::int16_t>(ot_get_simple_intarg(s, &n));
  *isNull = n != 0;
  return buffer;
}

std::int32_t generated(std::int32_t code) { return code >= 0 ? 1 : code; }

}  // namespace

extern "C" {

std::int32_t fnGetSQLSelect(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::u16string text;
  if (Sem* m = semantic(s, e)) {
    char16_t* made = nullptr;
    std::int32_t result = -1;
    m->GetSQLSelect(e, &made, &result);
    if (result >= 0 && made) text = sf::view(made);
    // The engine allocated the text for this call and takes it back.
    if (made) {
      if (IKV_RP_ExternalFunctions* x = external(s, e)) x->FreeMem(e, made);
    }
  }
  sf::return_text(s, text);
  return 1;
}

std::int32_t fnSetSQLSelect(ob_this* s, std::uint32_t) {
  return set_statement(s, 1, [](Sem& m, Engine e, const char16_t* t, std::int32_t* c) { m.SetSQLSelect(e, t, c); });
}

std::int32_t fnrpGetSQLPreview(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  const char16_t* text = nullptr;
  if (Sem* m = semantic(s, e)) m->GetSQLPreview(e, &text);
  // The engine's text is only copied.
  sf::return_text(s, text ? sf::view(text) : std::u16string_view());
  return 1;
}

std::int32_t fnrpSetSQLPreview(ob_this* s, std::uint32_t) {
  return set_statement(s, -1, [](Sem& m, Engine e, const char16_t* t, std::int32_t* c) { m.SetSQLPreview(e, t, c); });
}

std::int32_t fnGenerateResultSet(ob_this* s, std::uint32_t argc) {
  bool isNull = false;
  const std::int16_t buffer = buffer_of(s, argc == 1, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->GenerateResultSet(e, buffer, &code);
    result = generated(code);
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnGenerateResultSet_RS(ob_this* s, std::uint32_t argc) {
  OT_DATA_NODE* place = ot_get_next_lvalue_arg(s, nullptr);
  bool isNull = false;
  const std::int16_t buffer = buffer_of(s, argc == 2, &isNull);
  OB_OBJECT* self = receiver(s);
  Engine e = fnrpGetEngine(s, self);
  std::int32_t result = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    IKV_ResultSet* set = nullptr;
    std::int32_t code = -1;
    m->GenerateResultSetRS(e, buffer, &set, &code);
    result = generated(code);
    // The result set object is made in the variable the reference names;
    // when it cannot be made the variable is left as it was.
    void* packet = place && ot_is_refpkt(place) ? ot_ptr<void>(place) : nullptr;
    if (code >= 0 && packet) {
      if (auto* made = static_cast<OB_OBJECT*>(ot_create_obinst_with_name(s, &packet, 0, u"resultset", 0))) {
        ob_set_ptr_field(s, made, kSetField, set);
        ob_set_obinst_field(s, made, kSourceField, self);
      }
    }
  }
  set_int(s, result, isNull);
  return 1;
}

}  // extern "C"
