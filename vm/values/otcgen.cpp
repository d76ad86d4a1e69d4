// Entry points for code compiled to machine code: the operations that byte
// code performs through opcodes or inside the interpreter.
#include "vm/values/otcgen.h"

#include "vm/interp/rtevthnd.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace {

constexpr std::int32_t kStringTooLong = 20516;

// The two concatenations: the joined value, or a null one, in the return slot.
template <typename Join>
std::int32_t cat_into_return_slot(ob_this* s, std::uint16_t type, bool null, Join join) {
  OT_EXPR_SLOT* r = kvvm::ot::return_slot(s);
  if (null) {
    r->node = {0, 0x0C01, type};
    return 1;
  }
  void* joined = join();
  if (!joined && !rt_error(s, kStringTooLong)) return 0;
  r->node = {ot_word(joined), static_cast<std::uint16_t>(joined ? 0x0C00 : 0x0C01), type};
  return 1;
}

}  // namespace

extern "C" {

std::int32_t otcg_string_cat(ob_this* s, const char16_t* a, std::int32_t aNull, const char16_t* b,
                             std::int32_t bNull) {
  return cat_into_return_slot(s, OT_STRING, aNull || bNull, [&] { return static_cast<void*>(ot_string_cat(s, a, b)); });
}

std::int32_t otcg_binary_cat(ob_this* s, const void* a, std::int32_t aNull, const void* b, std::int32_t bNull) {
  return cat_into_return_slot(s, OT_BLOB, aNull || bNull, [&] { return ot_binary_cat(s, a, b); });
}

void otcg_add_object_argument_reference(ob_this* s, OT_DATA_NODE* r) {
  if (!r || ot_is_simple(r->type) || ot_is_array(r) || ot_is_refpkt(r) || ot_storage(r) != OT_STORE_POINTER ||
      !r->value)
    return;
  kvvm::ot::seams().add_reference(s, ot_ptr<void>(r), r, false);
}

void* otcg_embedded_group(ob_this* s, void* groupData, std::uint16_t classWord) {
  kvvm::ot::seams().class_indirect(s, &groupData, &classWord);
  return groupData;
}

}  // extern "C"
