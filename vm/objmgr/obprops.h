#pragma once
// Property sets of a group's classes: ordered {name, value} text pairs on a
// class, a field, a routine (by vtable id) or a routine's argument. The
// compiler records them while it compiles; they are kept per group, stored
// in the group's property entry ("<group>.prp") and loaded from it on first
// use. The texts live once each in the group's string block.
//
// The group data's property slot: 0 not loaded yet, OB_PROPS_NONE looked for
// and not found, else the group's OB_GROUP_PROPS.
#include <cstdint>

#include "base/containers/shgrwblk.h"
#include "platform/com/com.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

class ISH_String;

inline void* const OB_PROPS_NONE = reinterpret_cast<void*>(~static_cast<std::uintptr_t>(0));

struct OB_PROPERTY_SET {
  // Stores both texts in the string block (an equal text is reused) and
  // appends the pair behind any pair of the same name: 0, or E_FAIL when a
  // text could not be stored.
  virtual kvp::HRESULT addProperty(const char16_t* name, const char16_t* value);
  virtual ~OB_PROPERTY_SET();

  ob_this* context = nullptr;
  OB_CONPOOL* strings = nullptr;  // the root's, not owned
  sh_grwblk* names = nullptr;     // u32 offsets into the string block
  sh_grwblk* values = nullptr;    // one per name, at the same index
};

struct OB_GROUP_PROPS {
  ob_this* context;
  OB_GROUP_DATA* group;
  OB_CONPOOL* strings;  // owned
  sh_grwblk* classes;   // OB_CLASS_PROPS*
};

struct OB_CLASS_PROPS {
  ob_this* context;
  OB_GROUP_PROPS* root;
  std::uint16_t classWord;
  OB_PROPERTY_SET* set;
  sh_grwblk* routines;  // OB_ROUTINE_PROPS*
  sh_grwblk* fields;    // OB_FIELD_PROPS*
};

struct OB_ROUTINE_PROPS {
  ob_this* context;
  OB_CLASS_PROPS* owner;
  std::uint16_t vtableId;
  OB_PROPERTY_SET* set;
  sh_grwblk* args;  // OB_ARG_PROPS*
};

struct OB_FIELD_PROPS {
  ob_this* context;
  OB_CLASS_PROPS* owner;
  std::uint32_t fieldId;
  OB_PROPERTY_SET* set;
};

struct OB_ARG_PROPS {
  ob_this* context;
  OB_ROUTINE_PROPS* owner;
  std::uint32_t argId;
  OB_PROPERTY_SET* set;
};

// The receiver of an enumeration: each pair goes to addPair (the fifth
// operation), whose result is not looked at.
class OB_PROPERTY_SINK : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT reserved() = 0;
  virtual kvp::HRESULT addPair(ISH_String* name, ISH_String* value) = 0;

 protected:
  ~OB_PROPERTY_SINK() = default;
};

struct OB_PROPS_CURSOR {
  OB_PROPERTY_SET* set;
  std::uint32_t next;
};
struct OB_PROPS_PAIR {
  const char16_t* name;
  const char16_t* value;
};

extern "C" {

// For the compiler: the record, found or appended (a root is installed
// first when the group has none, without loading the stored one); null when
// it cannot be made.
KVVM_API OB_CLASS_PROPS* ob_create_class_properties(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API OB_FIELD_PROPS* ob_create_field_properties(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                    std::uint32_t fieldId);
KVVM_API OB_ROUTINE_PROPS* ob_create_routine_properties(ob_this* context, OB_GROUP_DATA* group,
                                                        std::uint16_t classWord, std::uint16_t vtableId);
KVVM_API OB_ARG_PROPS* ob_create_routine_arg_properties(ob_this* context, OB_GROUP_DATA* group,
                                                        std::uint16_t classWord, std::uint16_t vtableId,
                                                        std::uint32_t argId);

// The value of the first pair of that name in the class's own records, or null.
KVVM_API const char16_t* ob_get_class_property(ob_this* context, ob_class_hndl handle, const char16_t* name);
KVVM_API const char16_t* ob_get_field_property(ob_this* context, ob_class_hndl handle, std::uint32_t fieldId,
                                               const char16_t* name);
KVVM_API const char16_t* ob_get_routine_property(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                                 const char16_t* name);
KVVM_API const char16_t* ob_get_routine_arg_property(ob_this* context, ob_class_hndl handle,
                                                     std::uint16_t vtableId, std::uint32_t argId,
                                                     const char16_t* name);

// Every pair of the item into the sink, the root-most ancestor's first:
// 0, or E_FAIL for a null sink or no class.
KVVM_API kvp::HRESULT ob_get_class_property_set(ob_this* context, ob_class_hndl handle, OB_PROPERTY_SINK* sink);
KVVM_API kvp::HRESULT ob_get_field_property_set(ob_this* context, ob_class_hndl handle, std::uint32_t fieldId,
                                                OB_PROPERTY_SINK* sink);
KVVM_API kvp::HRESULT ob_get_routine_property_set(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                                  OB_PROPERTY_SINK* sink);
KVVM_API kvp::HRESULT ob_get_routine_arg_property_set(ob_this* context, ob_class_hndl handle,
                                                      std::uint16_t vtableId, std::uint32_t argId,
                                                      OB_PROPERTY_SINK* sink);

// For the reflection objects: the record (made when create is non-zero).
KVVM_API OB_CLASS_PROPS* ob_get_class_prop_value(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                 std::int32_t create);
KVVM_API OB_FIELD_PROPS* ob_get_field_prop_value(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                 std::uint32_t fieldId, std::int32_t create);
KVVM_API OB_ROUTINE_PROPS* ob_get_routine_prop_value(ob_this* context, OB_GROUP_DATA* group,
                                                     std::uint16_t classWord, std::uint16_t vtableId,
                                                     std::int32_t create);
KVVM_API OB_ARG_PROPS* ob_get_arg_prop_value(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                             std::uint16_t vtableId, std::uint32_t argId, std::int32_t create);
// 0 with the pair at the cursor (which moves on); E_FAIL and a null pair at the end.
KVVM_API kvp::HRESULT ob_props_next_pair(OB_PROPS_CURSOR* cursor, OB_PROPS_PAIR* pair);
KVVM_API const char16_t* ob_props_find_value(OB_PROPERTY_SET* set, const char16_t* name);

// Inside the object manager.
KVVM_API OB_GROUP_PROPS* ob_get_group_props(ob_this* context, OB_GROUP_DATA* group, std::int32_t create);
KVVM_API OB_GROUP_PROPS* ob_load_group_props(ob_this* context, OB_GROUP_DATA* group);
// Reads the open entry into the root; a truncated entry keeps what was read.
KVVM_API void ob_read_group_props(OB_GROUP_PROPS* root, ob_this* context);
// Writes the root to the open entry: 0 or E_FAIL.
KVVM_API kvp::HRESULT ob_write_group_props(OB_GROUP_PROPS* root, ob_this* context);
KVVM_API OB_GROUP_PROPS* ob_new_group_props(ob_this* context, OB_GROUP_DATA* group);
// Destroys the root held by a group's slot and sets the slot to 0.
KVVM_API void ob_destroy_group_props(OB_GROUP_PROPS* root);

KVVM_API OB_CLASS_PROPS* ob_find_class_props(sh_grwblk* list, std::uint16_t classWord);
KVVM_API OB_ROUTINE_PROPS* ob_find_routine_props(sh_grwblk* list, std::uint16_t vtableId);
KVVM_API OB_FIELD_PROPS* ob_find_field_props(sh_grwblk* list, std::uint32_t fieldId);
KVVM_API OB_ARG_PROPS* ob_find_arg_props(sh_grwblk* list, std::uint32_t argId);

}  // extern "C"

namespace kvvm::ob {

// Releases the properties a group's slot holds (a root, or the none mark).
void release_group_props(ob_this* context, OB_GROUP_DATA* group);

}  // namespace kvvm::ob
