// The ink functions of the Rowpane control, the data store and the Rowpane
// child: the engine clears or saves the ink of an ink-picture object's row.
#include <string_view>

#include "base/blob/kvblob.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

// Persistence formats 0 to 3 and compressions 0 to 2 pass; others are 0.
std::int32_t persistence(std::int32_t v) { return v >= 0 && v <= 3 ? v : 0; }
std::int32_t compression(std::int32_t v) { return v >= 0 && v <= 2 ? v : 0; }

// The integer result of an engine code (-1 for a negative one or no call).
std::int32_t finish(ob_this* s, bool called, std::int32_t code, bool isNull) {
  set_int(s, called ? minus_if_negative(code) : -1, isNull);
  return 1;
}

}  // namespace

extern "C" {

// A missing name gives a plain -1 because no call is made. Null is kept for a missing receiver or
// a null row.
std::int32_t fnResetInk(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  bool nameNull = false, rowNull = false;
  const char16_t* name = sf::string_arg(s, &nameNull);
  const std::int32_t row = long_arg(s, &rowNull);
  Engine e = fnrpGetEngine(s, self);
  std::int32_t code = -1;
  bool called = false;
  if (self && !nameNull && name) {
    if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
      m->ResetInk(e, name, row, &code);
      called = true;
    }
  }
  return finish(s, called, code, !self || rowNull);
}

// Arguments are taken in script order, since each read moves on to the next one. The two trailing
// options are read only if argc covers them; otherwise both are 0.
std::int32_t fnSaveInk(ob_this* s, std::uint32_t argc) {
  OB_OBJECT* self = receiver(s);
  bool nameNull = false, rowNull = false, fileNull = false, optionNull = false;
  const char16_t* name = sf::string_arg(s, &nameNull);
  const std::int32_t row = long_arg(s, &rowNull);
  const char16_t* file = sf::string_arg(s, &fileNull);
  const std::int32_t format = argc > 3 ? persistence(int_arg(s, &optionNull)) : 0;
  // The null flag of the two options is not consulted, so a null option neither stops the save nor
  // makes the result null. A compression outside the range, say 5, is sent as 0.
  const std::int32_t packing = argc > 4 ? compression(int_arg(s, &optionNull)) : 0;
  Engine e = fnrpGetEngine(s, self);
  std::int32_t code = -1;
  bool called = false;
  // If one of these is missing, called stays false and finish returns -1 whatever code holds.
  if (self && name && !nameNull && !rowNull && file && !fileNull) {
    if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
      m->SaveInk(e, name, row, file, format, packing, &code);
      called = true;
    }
  }
  return finish(s, called, code, !self || rowNull);
}

// The target is a script variable, not a file. It must already hold a blob that is not null before
// the engine is asked for the ink.
std::int32_t fnSaveInkBlob(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  bool nameNull = false, rowNull = false;
  const char16_t* name = sf::string_arg(s, &nameNull);
  const std::int32_t row = long_arg(s, &rowNull);
  const sf::Variable v = sf::variable_arg(s);
  const bool holdsBlob = sf::is_blob(v) && !ot_is_null(v.record);
  Engine e = fnrpGetEngine(s, self);
  std::int32_t code = -1;
  bool called = false;
  void* blob = nullptr;
  if (self && name && !nameNull && !rowNull && holdsBlob) {
    if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
      m->SaveInkBlob(e, name, row, &blob, &code);
      called = true;
    }
  }
  // The variable takes what the engine produced, or a blob without data.
  const auto* bytes = static_cast<const shBinary*>(blob);
  // The assignment has to come before FreeMem below, because the view points straight into the
  // engine's block. If no block came back, the variable gets an empty value, so its former bytes
  // do not survive a failed save.
  if (v.record) {
    sf::assign_bytes(s, v,
                     bytes ? std::string_view(reinterpret_cast<const char*>(shBinary_bytes(bytes)), bytes->count)
                           : std::string_view());
  }
  // The engine allocated the block, so it goes back through the engine's own FreeMem and not
  // through a free of the virtual machine.
  if (blob) {
    if (IKV_RP_ExternalFunctions* x = external(s, e)) x->FreeMem(e, blob);
  }
  // Only a missing receiver gives null here; a null row gives -1.
  return finish(s, called, code, !self);
}

// Unlike the options of fnSaveInk, the format is a required argument: it is passed on without a
// range check, and a null one prevents the call and gives -1. The fifth argument is optional and
// defaults to 1.
std::int32_t fnSaveInkPicture(ob_this* s, std::uint32_t argc) {
  OB_OBJECT* self = receiver(s);
  bool nameNull = false, rowNull = false, fileNull = false, formatNull = false, optionNull = false;
  const char16_t* name = sf::string_arg(s, &nameNull);
  const std::int32_t row = long_arg(s, &rowNull);
  const char16_t* file = sf::string_arg(s, &fileNull);
  const std::int32_t format = int_arg(s, &formatNull);
  const std::int32_t withInk = argc > 4 ? int_arg(s, &optionNull) : 1;
  Engine e = fnrpGetEngine(s, self);
  std::int32_t code = -1;
  bool called = false;
  if (self && name && !nameNull && !rowNull && file && !fileNull && !formatNull) {
    if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
      m->SaveInkPicture(e, name, row, file, format, withInk, &code);
      called = true;
    }
  }
  return finish(s, called, code, !self || rowNull);
}

}  // extern "C"
