// Building the classes of a native extension library at run time: each
// class becomes a group of the session made directly in memory, with its
// class, fields, routine prototypes (methods of the extension library) and
// global symbols, without source text or compiler.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/utf8/kvutf8.h"
#include "platform/text/text.h"
#include "vm/ext/kvclassdt.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/window/fnevents.h"

namespace kvvm::ext {

namespace {

constexpr std::int32_t kTraceBuild = 20;
constexpr std::uint16_t kNativeMethod = 6;  // prototype kind: a method of an extension library
constexpr std::uint16_t kNoType = 0xFFFF;
constexpr std::uint16_t kIntegerType = 1;
constexpr std::uint16_t kIntegerField = 0x0700;  // an integer instance variable held in its record
constexpr std::uint16_t kObjectVariable = 0x0D00;

struct TypeName {
  const char16_t* name;
  std::uint16_t code;
};

// The type names of a description and their simple type codes; any other
// name is a class.
constexpr TypeName kTypeNames[] = {
    {u"void", 0},           {u"int", 1},          {u"integer", 1},         {u"long", 2},
    {u"real", 3},           {u"double", 4},       {u"dec", 5},             {u"decimal", 5},
    {u"string", 6},         {u"boolean", 7},      {u"any", 8},             {u"uint", 9},
    {u"unsignedinteger", 9}, {u"unsignedint", 9}, {u"ulong", 10},          {u"unsignedlong", 10},
    {u"blob", 11},          {u"date", 12},        {u"time", 13},           {u"datetime", 14},
    {u"char", 18},          {u"character", 18},   {u"longlong", 20},       {u"byte", 21},
};

// The type code of a name: a simple type, else a class visible from the
// group; kNoType (with the message printed) when it is neither.
std::uint16_t resolve_type(ob_this* c, OB_GROUP_DATA* g, const std::u16string& name) {
  for (const TypeName& t : kTypeNames) {
    if (name == t.name) return t.code;
  }
  std::int32_t status = 0;
  const std::uint16_t w = ob_get_local_class(c, g, name.c_str(), 0, &status);
  if (w != OB_NO_CLASS) return w;
  console_print(u"Undeclared type: " + name + u" \n");
  return kNoType;
}

// The type name of a type code of a system event's declaration.
std::u16string type_name_of(ob_this* c, std::uint16_t code) {
  const char16_t* n = ot_get_class_name(c, nullptr, code);
  std::u16string name = n ? n : u"";
  if (!name.empty() && name[0] == u'\x0001') name.erase(0, 1);
  return name;
}

// A routine bound to a system event takes that event's declaration.
bool take_system_declaration(ob_this* c, ObQsppRoutine& r) {
  std::uint32_t count = 0;
  std::uint16_t ret = 0;
  if (!FN_LookupEventDecl(r.eventNumber, &count, &ret, nullptr, nullptr, -1)) return false;
  r.returnTypeName = type_name_of(c, ret);
  r.arguments.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint16_t type = 0;
    std::uint32_t passing = 0;
    const char16_t* argName = nullptr;
    if (!FN_LookupEventDecl(r.eventNumber, nullptr, &type, &passing, &argName, static_cast<std::int32_t>(i))) {
      return false;
    }
    r.addArgument(argName ? argName : u"", type_name_of(c, type), static_cast<std::uint16_t>(passing));
  }
  return true;
}

// The array definition of an argument, as the names pool keeps it: the
// dimension count (0x4000 when bounded), then a pair of bounds a dimension.
std::vector<std::uint8_t> array_definition(const ObQsppArgument& a) {
  const std::size_t dims = a.bounds.size() / 2;
  std::vector<std::uint8_t> b(4 + 8 * dims, 0);
  const auto packed = static_cast<std::uint16_t>(dims ? (dims | 0x4000) : 1);
  kvvm::ob::put16(b.data(), packed);
  for (std::size_t i = 0; i < dims; ++i) {
    kvvm::ob::put32(&b[4 + 8 * i], static_cast<std::uint32_t>(a.bounds[2 * i]));
    kvvm::ob::put32(&b[8 + 8 * i], static_cast<std::uint32_t>(a.bounds[2 * i + 1]));
  }
  return b;
}

// Whether an ancestor of the class declares an event of that name.
bool ancestor_declares_event(ob_this* c, OB_GROUP_DATA* g, std::uint16_t classWord, const std::u16string& name) {
  std::uint16_t routine = 0;
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, classWord);
  if (!d || !d->classDef || d->classDef->w[OB_CDEF_ANCESTOR] == OB_NO_CLASS) return false;
  ob_get_event_token_id(c, ob_make_class_hndl(g->groupId, d->classDef->w[OB_CDEF_ANCESTOR]), name.c_str(), &routine);
  return routine != 0xFFFF;
}

// One group under construction: registered with the session's loader and
// named there from the start (the classes built after it may name it),
// dropped from the session again unless it is kept.
class GroupBuild {
 public:
  GroupBuild(ob_this* c, const std::u16string& library, const std::u16string& entry, const std::u16string& name,
             std::uint16_t objectType)
      : c_(c) {
    // A class the session has built already stays as it is.
    if (ob_loader_built_group(c, entry.c_str())) {
      console_print(u"Class already loaded: " + name + u"\n");
      return;
    }
    g_ = ob_create_group_structure(c, name.c_str());
    if (!g_) return;
    g_->objectType = objectType;
    ob_register_group(c, g_, library.c_str(), entry.c_str(), OB_LOCK_UNLOCKED, 3, 0);
    if (g_->groupId == OB_NO_GROUP) {
      ob_del_group_structure(c, g_);
      g_ = nullptr;
      return;
    }
    ob_loader_name_built_group(c, entry.c_str());
  }
  ~GroupBuild() {
    if (g_ && !kept_) drop_built_groups(c_, {g_});
  }
  GroupBuild(const GroupBuild&) = delete;
  GroupBuild& operator=(const GroupBuild&) = delete;

  OB_GROUP_DATA* group() const { return g_; }
  OB_GROUP_DATA* keep() {
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    g_->changeTime = now;
    g_->secondStamp = now;
    g_->fullyLoaded = 1;
    kept_ = true;
    return g_;
  }

 private:
  ob_this* c_;
  OB_GROUP_DATA* g_ = nullptr;
  bool kept_ = false;
};

// The class of a group: declared from its ancestor, with its global symbol.
// OB_NO_CLASS when the ancestor is not found.
std::uint16_t declare_class(ob_this* c, OB_GROUP_DATA* g, const std::u16string& name, const std::u16string& ancestor,
                            const char16_t* missingAncestor) {
  std::int32_t status = 0;
  const std::uint16_t parent = ob_get_local_class(c, g, ancestor.c_str(), 0, &status);
  if (parent == OB_NO_CLASS) {
    console_print(std::u16string(missingAncestor) + u"\n");
    return OB_NO_CLASS;
  }
  const std::uint16_t w = ob_type_declare(c, g, name.c_str(), 2, OB_SLOT_CLASS, parent, OB_NO_CLASS, 0, &status);
  if (w == OB_NO_CLASS || status) return OB_NO_CLASS;
  OB_GROUP_DATA* ag = g;
  const std::uint16_t system = ob_get_ancestor_system_class(c, &ag, w);
  if (ob_add_glbsym_class(c, g, name.c_str(), OB_GLB_DECLARATION, 0, OB_NO_GROUP, w, system) == 0xFFFF) {
    return OB_NO_CLASS;
  }
  return w;
}

// The prototypes and routines of the class, in the order of the list: every
// routine is a method of the extension library. false when a type is not
// declared or the group's pools refuse a text.
bool build_routines(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::vector<ObQsppRoutine>& routines,
                    const std::u16string& extensionFile, bool globalFunction) {
  auto* section = static_cast<OB_TYPEDEF*>(g->typeSection);
  // Types first: a routine of a system event is declared as that event.
  for (ObQsppRoutine& r : routines) {
    if (r.eventNumber != 0xFFFF && !take_system_declaration(c, r)) return false;
    r.returnType = resolve_type(c, g, r.returnTypeName);
    if (r.returnType == kNoType) return false;
    for (ObQsppArgument& a : r.arguments) {
      a.type = resolve_type(c, g, a.typeName);
      if (a.type == kNoType) return false;
    }
  }
  ob_reset_proto_work_table();
  for (const ObQsppRoutine& r : routines) {
    OB_ENTER(c, kTraceBuild, u"ObQspp::buildPrototype");
    std::vector<OB_PROTO_ARG> args;
    for (const ObQsppArgument& a : r.arguments) {
      OB_PROTO_ARG p{};
      p.name = kvvm::ob::conpool_add_text(c, section->names, a.name.c_str());
      p.arrayDef = 0;
      if (a.array) {
        const std::vector<std::uint8_t> def = array_definition(a);
        p.arrayDef = ob_add_const_data(c, section->names, def.data(), OB_CONST_ARRAY_DEF, 1,
                                       static_cast<std::uint32_t>(def.size()));
      }
      if (p.name == OB_CONST_FAILED || p.arrayDef == OB_CONST_FAILED) return false;
      p.type = a.type;
      p.flags = static_cast<std::uint16_t>((a.array ? 1 : 0) | ((a.passing & 3) << 1));
      args.push_back(p);
    }
    OB_PROTO_DECL decl{};
    decl.name = r.name.c_str();
    decl.event = r.event ? 1 : 0;
    decl.returnType = r.returnType;
    decl.moduleId = 0xFFFF;
    decl.args = args.empty() ? nullptr : args.data();
    decl.argCount = static_cast<std::uint16_t>(args.size());
    decl.kind = kNativeMethod;
    decl.library = extensionFile.c_str();
    decl.eventId = r.eventNumber == 0xFFFF ? 0 : r.eventNumber;
    // Declared here: a function, and an event that no ancestor declares.
    decl.local = !r.event || !ancestor_declares_event(c, g, w, r.name) ? 1 : 0;
    decl.external = 1;
    std::int32_t status = 0;
    ob_type_proto_decl(c, g, w, &decl, &status);
    if (status == 2) {
      ob_reset_proto_work_table();
      return false;
    }
  }
  ob_type_process_protos(c, g, w);
  ob_reset_proto_work_table();
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, w);
  if (!d || !d->classDef) return false;
  const std::uint32_t count = d->classDef->w[OB_CDEF_PROTOS];
  // The create and destroy events are the routines that creating and
  // destroying an instance run.
  for (std::uint32_t i = 0; i < count; ++i) {
    OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const char16_t* n = kvvm::ob::conpool_text(section->names, p.name);
    if (!globalFunction && n && std::u16string_view(n) == u"+create") p.vtableId = 0;
    if (!globalFunction && n && std::u16string_view(n) == u"+destroy") p.vtableId = 1;
  }
  // Each prototype's routine, with its arguments as its first locals.
  for (std::uint32_t i = 0; i < count && i < routines.size(); ++i) {
    OB_ENTER(c, kTraceBuild, u"ObQsppClassDT::buildRoutine");
    OB_PROTOTYPE& p = *d->protoElements[i].proto;
    const ObQsppRoutine& r = routines[i];
    std::int32_t status = 0;
    std::uint16_t routineId = 0xFFFF;
    const std::uint16_t module = ob_rout_declare(c, g, d, r.name.c_str(), nullptr, r.event ? 1 : 0, 0,
                                                 static_cast<std::uint16_t>(i), 0, &routineId, g->subPool, 0, &status);
    if (module == 0xFFFF || status) return false;
    p.moduleId = module;
    p.routineId = routineId;
    if (!ob_open_routine(c, d, module)) return false;
    bool ok = true;
    for (const ObQsppArgument& a : r.arguments) {
      std::uint16_t local = OB_NO_INDEX;
      const std::uint16_t style = static_cast<std::uint16_t>(a.type & 0xC000 ? kObjectVariable : 0x0500);
      if (a.array) {
        std::vector<std::int32_t> def(2 + a.bounds.size(), 0);
        auto* arrayDef = reinterpret_cast<OB_ARRAYDEF*>(def.data());
        ob_set_arraydef(c, arrayDef, static_cast<std::uint16_t>(a.bounds.size() / 2), a.bounds.empty() ? 0 : 1,
                        a.bounds.empty() ? nullptr : a.bounds.data());
        local = ob_local_array_declare(c, g, a.name.c_str(), style, 0, a.type, arrayDef, &status);
      } else {
        local = ob_local_var_declare(c, g, a.name.c_str(), a.type, 0, style, &status);
      }
      ok = ok && local != OB_NO_INDEX && !status;
    }
    ob_close_routine(c);
    if (!ok) return false;
    if (globalFunction && !r.event &&
        ob_add_glbsym_func(c, g, r.name.c_str(), OB_GLB_DECLARATION, w, module) == 0xFFFF) {
      return false;
    }
  }
  return ob_build_proto_vtable(c, g, d) == 1;
}

}  // namespace

void console_print(const std::u16string& text) {
  const std::int32_t n = kvstg_UCS2toUTF8(nullptr, text.c_str(), 0);
  std::string bytes(static_cast<std::size_t>(n) + 1, '\0');
  kvstg_UCS2toUTF8(bytes.data(), text.c_str(), 0);
  bytes.resize(static_cast<std::size_t>(n));
  std::fputs(bytes.c_str(), stdout);
  std::fflush(stdout);
}

void keep_built_groups(ob_this* c, const char16_t* library, const std::vector<OB_GROUP_DATA*>& groups) {
  // Held permanently: a collection would drop an unlocked group, and this
  // one cannot be read again.
  for (OB_GROUP_DATA* g : groups) {
    if (g && g->entryName) ob_register_group(c, g, library, std::u16string(g->entryName).c_str(), OB_LOCK_PERMANENT, 3, 0);
  }
}

void drop_built_groups(ob_this* c, const std::vector<OB_GROUP_DATA*>& groups) {
  for (OB_GROUP_DATA* g : groups) {
    if (!g) continue;
    if (g->entryName) ob_loader_forget_built_group(c, std::u16string(g->entryName).c_str());
    ob_remove_group_entry(c, static_cast<OB_GROUP_ENTRY*>(c->groupTable), g->groupId);
  }
}

std::int32_t ObQsppClassDT::buildAtRuntime(ob_this* c, const char16_t* library, const char16_t* extensionFile) {
  if (!c || !library || !extensionFile) return OB_E_FAIL;
  GroupBuild build(c, library, entryName_, name_, OB_OBJ_USEROBJECT);
  OB_GROUP_DATA* g = build.group();
  if (!g) return OB_E_FAIL;
  const std::uint16_t w = declare_class(c, g, name_, ancestor_, (u"Can not find parent class:" + ancestor_).c_str());
  if (w == OB_NO_CLASS) return OB_E_FAIL;
  // The global variable that holds the class's instance.
  std::int32_t status = 0;
  const std::uint16_t variable = ob_global_var_declare(c, g, name_.c_str(), w, 0, kObjectVariable, &status);
  if (variable == OB_NO_INDEX || ob_add_glbsym_var(c, g, name_.c_str(), OB_GLB_DECLARATION, w, variable) == 0xFFFF) {
    return OB_E_FAIL;
  }
  if (isVisual()) {
    for (const auto& [field, initial] : {std::pair<const char16_t*, std::uintptr_t>{u"width", 400}, {u"height", 200}}) {
      std::int32_t already = 0;
      const std::uint16_t f = ob_type_field_decl(c, g, w, field, kIntegerField, 0, kIntegerType, nullptr, &already, &status);
      if (f == OB_NO_INDEX || status) return OB_E_FAIL;
      if (OB_VALUE* v = ob_get_field_init_value(c, g, w, f)) v->value = initial;
    }
  }
  if (ob_build_instance_image(c, g, w) != 0) return OB_E_FAIL;
  // Every class has the create and destroy events; one that the description
  // declares itself stays as declared.
  for (const char16_t* structor : {u"create", u"destroy"}) {
    bool declared = false;
    for (const ObQsppRoutine& r : routines_) declared = declared || (r.event && r.name == structor);
    if (!declared) addRoutine(structor, true, u"void");
  }
  if (!build_routines(c, g, w, routines_, extensionFile, false)) return OB_E_FAIL;
  group_ = build.keep();
  classNumber_ = w;
  return 0;
}

std::int32_t ObQsppClassDT::buildGlobalFunctions(ob_this* c, const char16_t* library, const char16_t* extensionFile,
                                                 std::vector<OB_GROUP_DATA*>* groups) {
  if (!c || !library || !extensionFile || !groups) return OB_E_FAIL;
  for (const ObQsppRoutine& routine : routines_) {
    ObQsppClassDT function(routine.name, u"function_object");
    GroupBuild build(c, library, function.entryName(), routine.name, OB_OBJ_FUNCTION);
    OB_GROUP_DATA* g = build.group();
    if (!g) return OB_E_FAIL;
    const std::uint16_t w =
        declare_class(c, g, routine.name, u"function_object", u"Can not resolve parent class: function_object");
    if (w == OB_NO_CLASS || ob_build_instance_image(c, g, w) != 0) return OB_E_FAIL;
    function.routines_.push_back(routine);
    if (!build_routines(c, g, w, function.routines_, extensionFile, true)) return OB_E_FAIL;
    groups->push_back(build.keep());
  }
  return 0;
}

}  // namespace kvvm::ext
