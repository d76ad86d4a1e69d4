// Entry names of a group and the look at an entry's header.
#include "vm/objmgr/obgroupio.h"

#include <cstring>
#include <string>

#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

const char16_t* extension_of(std::uint16_t objectType) {
  switch (objectType) {
    case OB_OBJ_FUNCTION: return u".fun";
    case OB_OBJ_STRUCTURE: return u".str";
    case OB_OBJ_USEROBJECT: return u".udo";
    case OB_OBJ_APPLICATION: return u".apl";
    case OB_OBJ_WINDOW: return u".win";
    case OB_OBJ_ROWPANE: return u".rpo";
    case OB_OBJ_MENU: return u".men";
    case OB_OBJ_PROXY: return u".xxy";
    default: return u".grp";
  }
}

namespace {

char16_t* copy_text(ob_this* context, const std::u16string& text) {
  return ob_pool_dup_wstring(context, text.c_str(), nullptr);
}

// The group record in the form of the version.
bool read_group_record(ob_this* context, std::uint32_t version, OB_GROUP_DATA* g) {
  const std::uint32_t size = version < OB_VERSION_WIDE_SYMBOLS ? 12 : version < OB_VERSION_MAPPING ? 14 : 16;
  const std::uint8_t* p = entry_take(context, size, OB_IOSRC_GROUP);
  if (!p) return false;
  if (size == 12) {
    g->nameWord = get16(p);
    g->changeTime = get32(p + 2);
    g->secondStamp = get32(p + 6);
    g->flags = get16(p + 10);
  } else {
    g->nameWord = get32(p);
    g->changeTime = get32(p + 4);
    g->secondStamp = get32(p + 8);
    g->flags = get16(p + 12);
    g->reserved = size == 16 ? get16(p + 14) : 0;
  }
  return true;
}

}  // namespace

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

OB_GROUP_DATA* ob_read_group_header(ob_this* context, const char16_t* library, const char16_t* entry,
                                    std::uint32_t* result) {
  std::uint32_t rc = ob_open_lib_for_read(context, library);
  OB_GROUP_DATA* g = nullptr;
  if (!rc) {
    rc = ob_open_entry_for_read(context, entry);
    if (!rc) {
      const std::uint8_t* header = entry_take(context, 8, OB_IOSRC_GROUP);
      g = header ? static_cast<OB_GROUP_DATA*>(kvstg_alc(context->storage, sizeof(OB_GROUP_DATA), nullptr)) : nullptr;
      rc = 2;
      if (g) {
        std::memset(g, 0, sizeof *g);
        g->groupId = OB_NO_GROUP;
        g->version = get32(header);
        g->objectType = get16(header + 4);
        rc = 0;
        if (g->version < OB_VERSION_DECLS) {
          rc = 5;
        } else if (!read_group_record(context, g->version, g)) {
          kvstg_fee(context->storage, g);
          g = nullptr;
          rc = 2;
        }
      }
      ob_close_entry(context);
    }
    ob_close_lib(context);
  }
  if (result) *result = rc;
  return g;
}

char16_t* ob_get_qualified_name(ob_this* context, const char16_t* name, std::uint16_t objectType) {
  return copy_text(context, std::u16string(name ? name : u"") + extension_of(objectType));
}

char16_t* ob_get_source_entry_name(ob_this* context, const char16_t* entry) {
  std::u16string name(entry ? entry : u"");
  const std::size_t dot = name.rfind(u'.');
  const char16_t first = dot != std::u16string::npos && dot + 1 < name.size() ? name[dot + 1] : u'c';
  if (dot == std::u16string::npos) name += u'.';
  name = name.substr(0, name.rfind(u'.') + 1) + u"sr" + first;
  return copy_text(context, name);
}

}  // extern "C"
