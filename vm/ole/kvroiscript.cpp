// The read-only properties of OLEStorage and OLEStream: handlers of the
// dispatch table (session and argument count; 1 after setting the result,
// 0 with none set when there is no object or no handle).
#include "vm/ole/kvroiscript.h"

#include <string>

#include "vm/objmgr/objapi.h"
#include "vm/ole/kvroistorage.h"
#include "vm/sysfunc/fnsysfunc.h"

namespace {

constexpr std::uint32_t kHandleField = 1;

template <typename Name>
std::int32_t name_property(ob_this* s, Name name) {
  auto* o = s ? static_cast<OB_OBJECT*>(s->currentInstance) : nullptr;
  if (!o) return 0;
  const auto handle = static_cast<std::uint32_t>(ob_get_long_field(s, o, kHandleField));
  std::u16string text;
  if (!handle || !name(handle, &text)) return 0;
  return kvvm::sysfunc::return_text(s, text) ? 1 : 0;
}

}  // namespace

extern "C" {

std::int32_t KVROI_StoragesysGetDocName(ob_this* s, std::uint32_t) {
  return name_property(s, kvvm::ole::storage_document_name);
}

std::int32_t KVROI_StreamsysGetName(ob_this* s, std::uint32_t) { return name_property(s, kvvm::ole::stream_name); }

}  // extern "C"
