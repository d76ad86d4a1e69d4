// The definition of a Rowpane at run time (Describe, Modify), a definition
// generated from SQL over a transaction, shared rows and the crosstab
// definition dialog.
#include <string>

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/objmgr/objapi.h"
#include "vm/sql/rtdb.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fnengine.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

using Sem = IKV_RP_SemanticFunctions;

constexpr std::size_t kErrorUnits = 256;

// A text of the engine's for this call: copied whole into the result (a
// Describe answer may be far longer than any buffer), then handed back.
void return_engine_text(ob_this* s, Engine e, char16_t* text) {
  sf::return_text(s, text ? sf::view(text) : std::u16string_view());
  if (text) {
    if (IKV_RP_ExternalFunctions* x = external(s, e)) x->FreeMem(e, text);
  }
}

template <typename Call>
std::int32_t definition_text(ob_this* s, Call call) {
  bool isNull = false;
  const char16_t* request = sf::string_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  if (isNull) {
    sf::return_null(s, OT_STRING);
    return 1;
  }
  char16_t* text = nullptr;
  if (Sem* m = semantic(s, e)) call(*m, e, request, &text);
  return_engine_text(s, e, text);
  return 1;
}

}  // namespace

extern "C" {

std::int32_t fnrpDescribe(ob_this* s, std::uint32_t) {
  return definition_text(s, [](Sem& m, Engine e, const char16_t* r, char16_t** t) { m.Describe(e, r, t); });
}

std::int32_t fnrpModify(ob_this* s, std::uint32_t) {
  return definition_text(s, [](Sem& m, Engine e, const char16_t* r, char16_t** t) { m.Modify(e, r, t); });
}

std::int32_t fnrpGetChild(ob_this* s, std::uint32_t) {
  bool nameNull = false;
  const char16_t* name = sf::string_arg(s, &nameNull);
  const Ref place = ref_arg(s);
  if (nameNull || place.holds_null()) {
    set_int(s, 0, true);
    return 1;
  }
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = -1;
  if (Sem* m = semantic(s, e)) {
    Engine child = nullptr;
    kvp::HWND window = nullptr;
    std::int32_t code = -1;
    m->GetChild(e, name, &child, &window, &code);
    // The child object the variable holds now drives the child report.
    auto* holder = ot_ptr<OB_OBJECT>(place.record);
    if (child && holder) {
      receivers().attach(s, holder, child);
      ob_set_ulong_field(s, holder, 0, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)));
      result = 1;
    }
  }
  set_int(s, result);
  return 1;
}

std::int32_t fnrpShareData(ob_this* s, std::uint32_t) {
  bool isNull = false;
  OB_OBJECT* secondary = object_arg(s, &isNull);
  std::int32_t result = -1;
  if (!secondary) {
    sf::raise(s, kErrNullObject);
  } else if (!isNull) {
    Engine e = fnrpGetEngine(s, receiver(s));
    Engine other = fnrpGetEngine(s, secondary);
    if (Sem* m = other ? semantic(s, e) : nullptr) {
      std::int32_t code = -1;
      m->ShareData(e, other, &code);
      result = code == 0 ? 1 : -1;
    }
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnrpShareDataOff(ob_this* s, std::uint32_t) {
  return engine_int(s, [](Sem& m, Engine e, std::int32_t* c) { m.ShareDataOff(e, c); },
                    [](std::int32_t code) { return code == 0 ? 1 : -1; });
}

std::int32_t fnrpSetCultureFormat(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const char16_t* culture = sf::string_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = 0;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) result = m->SetCultureFormat(e, culture) == 1 ? 1 : 0;
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnrpCrosstabDialog(ob_this* s, std::uint32_t) {
  kvp::HWND window = FN_RPGetHandle(s, receiver(s));
  std::int32_t result = -1;
  if (Sem* m = window ? semantic_objects(s) : nullptr) {
    std::int32_t code = 0;
    m->CrosstabDialogByWindow(window, &code);
    result = code != 0 ? 1 : -1;
  }
  set_int(s, result);
  return 1;
}

std::int32_t fnrpSyntaxFromSQL(ob_this* s, std::uint32_t) {
  void* transaction = receiver(s);
  bool sqlNull = false, presentationNull = false;
  const char16_t* sql = sf::string_arg(s, &sqlNull);
  const char16_t* presentation = sf::string_arg(s, &presentationNull);
  const sf::Variable error = sf::variable_arg(s);
  if (!transaction || sqlNull || presentationNull) {
    sf::return_null(s, OT_STRING);
    return 1;
  }
  std::u16string message(kErrorUnits, u'\0');
  char16_t* syntax = nullptr;
  const RTDB_TRANS_ENTRY* entry = rtdb_transaction_resolve(s, transaction, 1);
  if (entry && entry->request) {
    FN_EngineLoad();
    if (IKV_RP_ExternalFunctions* x = kvvm::fn::engine_external()) {
      x->SyntaxFromSQL(s->storage, entry->request, sql, presentation, message.data(), &syntax);
    } else {
      message.assign(u"the report engine is not loaded");
    }
  } else {
    message.assign(u"Transaction not connected");
  }
  message.resize(sf::text_length(message.c_str()));
  if (error.record) sf::assign_text(s, error, message);
  sf::return_text(s, syntax ? sf::view(syntax) : std::u16string_view());
  if (syntax) kvstg_fee(s->storage, syntax);
  return 1;
}

}  // extern "C"
