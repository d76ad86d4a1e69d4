#pragma once
// Script source generated for a class and compiled into a library: the
// proxy (a non-visual class standing for the class on the client side, with
// its public instance variables, events and public functions as
// declarations and a SetConnect function) and the interface (what the class
// adds to its ancestor, without bodies). The text goes into the entry
// "<name>.srx" and is compiled into "<name>.xxy".
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obdefobj.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

// The growing text of one generation, in the session's storage.
struct OB_TEXT_BUILDER {
  char16_t* text;
  std::int32_t capacity;
  std::int32_t used;
  ob_this* context;
};

extern "C" {

// 0, or 0x80004005. A null proxy name gives ProxyName the class's own name.
KVVM_API std::int32_t ob_create_interface_class(ob_this* context, ob_class_hndl handle, const char16_t* name,
                                                const char16_t* library, const char16_t* comment,
                                                const char16_t* proxyName);
// The proxy (proxy non-zero) or the interface of the class, stored and compiled: 0 or 0x80004005.
KVVM_API std::int32_t ob_create_interface_entry(ob_this* context, ob_class_hndl handle, const char16_t* name,
                                                const char16_t* library, const char16_t* comment,
                                                std::int32_t proxy, const char16_t* proxyName);
// The interface of each definition object's class, in the library (made
// anew with replace set; otherwise each class's old entries go first). The
// session is that of the first object; its library list begins with the
// library for the duration of the call. The result of the last class
// generated, or 0x80004005 (also when no object yields a name).
KVVM_API std::int32_t ob_create_interface_in_library(IKVIDefinition* const* objects, std::int32_t count,
                                                     const char16_t* library, const char16_t* comment,
                                                     std::int32_t replace);
// Texts in the session's storage; the caller frees them (kvstg_fee).
KVVM_API char16_t* ob_gen_proxy_source(ob_this* context, const char16_t* name, OB_GROUP_DATA* group,
                                       OB_TYPE_DESCRIPTOR* descriptor, const char16_t* proxyName);
KVVM_API char16_t* ob_gen_interface_source(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor);
// Writes "<name>.srx": 0, or 0x80004005 when the library, the entry or the
// write fails.
KVVM_API std::int32_t ob_save_interface_source(ob_this* context, const char16_t* library, const char16_t* name,
                                               const char16_t* comment, const char16_t* text);
KVVM_API void ob_gen_string_literal(OB_TEXT_BUILDER* builder, const char16_t* text);
KVVM_API void ob_gen_const_value(ob_this* context, OB_TEXT_BUILDER* builder, const OB_FIELD_INFO* field);
KVVM_API void ob_gen_field_line(ob_this* context, OB_TEXT_BUILDER* builder, OB_GROUP_DATA* group,
                                const OB_FIELD_INFO* field);
KVVM_API void ob_gen_proto_line(ob_this* context, OB_TEXT_BUILDER* builder, OB_GROUP_DATA* group,
                                const OB_PROTO_ELEMENT* element);

}  // extern "C"
