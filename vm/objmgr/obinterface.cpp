// Proxy and interface source of a class, stored in a library and compiled.
#include "vm/objmgr/obinterface.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/files/osfile.h"
#include "base/decimal/shdec.h"
#include "base/format/shformat.h"
#include "base/heap/kvheap.h"
#include "base/libfile/lmi.h"
#include "base/strings/kvstgstr.h"
#include "platform/com/com.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

namespace {

using kvvm::ob::class_name;
constexpr auto fmt = kvvm::ob::ascii_format;
using kvvm::ob::conpool_text;
using kvvm::ob::system_group;
using kvvm::ob::type_descriptor;

constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::uint16_t kEventBit = 0x0100;

// ---- The text builder ----

OB_TEXT_BUILDER* new_builder(ob_this* c) {
  auto* b = static_cast<OB_TEXT_BUILDER*>(KvHeap_malloc(sizeof(OB_TEXT_BUILDER)));
  if (b) *b = OB_TEXT_BUILDER{nullptr, 0, 0, c};
  return b;
}

void append(OB_TEXT_BUILDER* b, const char16_t* text) {
  if (!b || !text) return;
  auto capacity = static_cast<std::uint32_t>(b->capacity), used = static_cast<std::uint32_t>(b->used);
  kvstg_str_build(b->context->storage, nullptr, &b->text, &capacity, &used, text);
  b->capacity = static_cast<std::int32_t>(capacity);
  b->used = static_cast<std::int32_t>(used);
}
void append(OB_TEXT_BUILDER* b, const std::u16string& text) { append(b, text.c_str()); }

void append_char(OB_TEXT_BUILDER* b, char16_t ch) {
  if (!b) return;
  auto capacity = static_cast<std::uint32_t>(b->capacity), used = static_cast<std::uint32_t>(b->used);
  kvstg_str_build_char(b->context->storage, nullptr, &b->text, &capacity, &used, ch);
  b->capacity = static_cast<std::int32_t>(capacity);
  b->used = static_cast<std::int32_t>(used);
}

// The text, now the caller's; the builder is freed.
char16_t* detach(OB_TEXT_BUILDER* b) {
  char16_t* text = b->text;
  KvHeap_free(b);
  return text;
}


std::u16string text_of(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

OB_TYPEDEF* section(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }
const char16_t* names_text(OB_GROUP_DATA* g, std::uint32_t offset) {
  OB_TYPEDEF* s = section(g);
  return s && offset != 0xFFFF ? conpool_text(s->names, offset & 0x7FFFFFFFu) : nullptr;
}

void append_bounds(ob_this* c, OB_TEXT_BUILDER* b, const void* definition) {
  char16_t* bounds = kvvm::ob::definition_bounds_text(c, definition);
  if (!bounds) return;
  append(b, bounds);
  kvstg_fee(c->storage, bounds);
}

std::u16string real_text(double value) {
  char16_t mask[512] = {};
  if (shformatCmplNumericMask(mask, u"[GENERAL]", 512) != SHFORMAT_OK) return u"0";
  char16_t out[513] = {};
  shformatDouble(out, 512, mask, value, SHFMT_REQUEST_VALUE);
  return out;
}

std::u16string date_text(const SHTime& t) {
  return fmt("Date(\"%d-%d-%d\")", t.year + 1900, t.month + 1, t.day);
}
std::u16string time_text(const SHTime& t) {
  return fmt("Time(\"%d:%d:%d.%d\")", t.hour, t.minute, t.second, static_cast<int>(t.microseconds));
}

// The vtable entries of a class from a first one up to its own count, with
// the prototype each names (entries of the system type group left out).
template <typename F>
void each_added_prototype(ob_this* c, OB_TYPE_DESCRIPTOR* d, std::uint32_t first, F&& f) {
  if (!d || !d->classDef || !d->protoVtable) return;
  OB_GROUP_DATA* system = system_group(c);
  for (std::uint32_t i = first; i < d->classDef->w[OB_CDEF_VTABLE]; ++i) {
    const OB_VTABLE_ENTRY& e = d->protoVtable[i];
    if (system && e.groupId == system->groupId) continue;
    OB_GROUP_DATA* g = ob_group_data(c, e.groupId);
    OB_TYPE_DESCRIPTOR* owner = g ? type_descriptor(g, e.classWord) : nullptr;
    if (!owner || !owner->classDef || !owner->protoElements || e.protoIndex >= owner->classDef->w[OB_CDEF_PROTOS]) continue;
    f(g, owner->protoElements[e.protoIndex]);
  }
}

// The event lines, then the public functions' lines, of the entries.
void prototype_lines(ob_this* c, OB_TEXT_BUILDER* b, OB_TYPE_DESCRIPTOR* d, std::uint32_t first, bool events) {
  each_added_prototype(c, d, first, [&](OB_GROUP_DATA* g, const OB_PROTO_ELEMENT& e) {
    const std::uint16_t bits = e.proto ? e.proto->bits : 0;
    const bool isEvent = bits & kEventBit;
    if (events ? isEvent : (bits & (kEventBit | 0x3000)) == 0) ob_gen_proto_line(c, b, g, &e);
  });
}

// Fields of a class that pass the test, as field lines.
template <typename Keep>
void field_lines(ob_this* c, OB_TEXT_BUILDER* b, OB_GROUP_DATA* g, std::uint16_t w, Keep&& keep) {
  std::uint32_t n = 0;
  std::int32_t status = 0;
  OB_FIELD_INFO* fields = ob_get_type_field_info(c, g, w, &n, &status, 0);
  for (std::uint32_t i = 0; fields && i < n; ++i) {
    if (keep(i, fields[i])) ob_gen_field_line(c, b, g, &fields[i]);
  }
  ob_free_type_field_info(c, fields);
}

// The current group and routine set for reading constants of the group.
class ConstantScope {
 public:
  ConstantScope(ob_this* c, OB_GROUP_DATA* g) : c_(c), group_(c->currentGroup), routine_(c->currentRoutine) {
    c->currentGroup = g;
    c->currentRoutine = nullptr;
  }
  ~ConstantScope() {
    c_->currentGroup = group_;
    c_->currentRoutine = routine_;
  }
  ConstantScope(const ConstantScope&) = delete;
  ConstantScope& operator=(const ConstantScope&) = delete;

 private:
  ob_this* c_;
  void* group_;
  void* routine_;
};

}  // namespace

extern "C" {

void ob_gen_string_literal(OB_TEXT_BUILDER* b, const char16_t* text) {
  append_char(b, u'"');
  for (const char16_t* p = text ? text : u""; *p; ++p) {
    switch (*p) {
      case 8: append(b, u"~b"); break;
      case 9: append(b, u"~t"); break;
      case 10: append(b, u"~n"); break;
      case 11: append(b, u"~v"); break;
      case 12: append(b, u"~f"); break;
      case 13: append(b, u"~r"); break;
      case u'"': append(b, u"~\""); break;
      case u'~': append(b, u"~~"); break;
      default: append_char(b, *p); break;
    }
  }
  append_char(b, u'"');
}

void ob_gen_const_value(ob_this* c, OB_TEXT_BUILDER* b, const OB_FIELD_INFO* f) {
  if (!f || (f->value.type >> 14) != 0) return;
  append(b, u" = ");
  const OT_DATA_NODE& v = f->value;
  const bool null = v.style & OT_STYLE_NULL;
  const auto word = static_cast<std::uint32_t>(v.value);
  switch (v.type) {
    case 1: append(b, fmt("%d", static_cast<std::int16_t>(word & 0xFFFF))); break;
    case 2: append(b, fmt("%ld", static_cast<long>(static_cast<std::int32_t>(word)))); break;
    case 3: {
      float real = 0;
      std::memcpy(&real, &word, sizeof real);
      append(b, real_text(real));
      break;
    }
    case 4: {
      const auto* d = null ? nullptr : static_cast<const double*>(ot_get_valptr(c, &v));
      append(b, real_text(d ? *d : 0.0));
      break;
    }
    case 5: {
      const auto* d = static_cast<const SHDEC*>(ot_get_valptr(c, &v));
      char16_t out[64] = {};
      if (d) {
        SHDEC copy = *d;
        shDecToAscii(out, &copy);
      }
      append(b, out);
      break;
    }
    case 6: ob_gen_string_literal(b, static_cast<const char16_t*>(ot_get_valptr(c, &v))); break;
    case 7: append(b, (word & 0xFFFF) ? u"TRUE" : u"FALSE"); break;
    case 9: append(b, fmt("%u", word & 0xFFFF)); break;
    case 10: append(b, fmt("%lu", static_cast<unsigned long>(word))); break;
    case 12:
    case 13:
    case 14: {
      const auto* t = static_cast<const SHTime*>(ot_get_valptr(c, &v));
      if (!t) break;
      if (v.type == 12) append(b, date_text(*t));
      if (v.type == 13) append(b, time_text(*t));
      if (v.type == 14) append(b, u"DateTime(" + date_text(*t) + u"," + time_text(*t) + u")");
      break;
    }
    case 18: {
      const char16_t one[2] = {static_cast<char16_t>(word & 0xFFFF), 0};
      ob_gen_string_literal(b, one);
      break;
    }
    case 20: {
      const auto* n = null ? nullptr : static_cast<const std::int64_t*>(ot_get_valptr(c, &v));
      append(b, fmt("%" PRId64, n ? *n : std::int64_t{0}));
      break;
    }
    case 21: append(b, fmt("%u", word & 0xFF)); break;
    default: break;
  }
}

void ob_gen_field_line(ob_this* c, OB_TEXT_BUILDER* b, OB_GROUP_DATA* g, const OB_FIELD_INFO* f) {
  if (!f) return;
  static const char16_t* const reads[] = {u"", u"PrivateRead ", u"ProtectedRead ", u"SystemRead "};
  static const char16_t* const writes[] = {u"", u"PrivateWrite ", u"ProtectedWrite ", u"SystemWrite "};
  append(b, u"   ");
  const bool constant = f->flags & OB_FINFO_CONSTANT;
  if (constant) append(b, u"Constant ");
  append(b, reads[f->readAccess & 3]);
  append(b, writes[f->writeAccess & 3]);
  append(b, ot_get_class_name(c, g, f->value.type));
  append(b, u" ");
  append(b, f->name);
  if (f->arrayDef) append_bounds(c, b, f->arrayDef);
  if (constant) ob_gen_const_value(c, b, f);
  append(b, u"\r\n");
}

void ob_gen_proto_line(ob_this* c, OB_TEXT_BUILDER* b, OB_GROUP_DATA* g, const OB_PROTO_ELEMENT* e) {
  const OB_PROTOTYPE* p = e ? e->proto : nullptr;
  OB_TYPEDEF* s = section(g);
  if (!p || !s) return;
  append(b, u"   ");
  const char16_t* name = names_text(g, p->name);
  if (p->bits & kEventBit) {
    append(b, u"event ");
    if (p->returnType) append(b, u"type ");
    if (name && *name) ++name;
  } else {
    append(b, p->returnType ? u"function " : u"subroutine ");
  }
  if (p->returnType) {
    append(b, ot_get_class_name(c, g, p->returnType));
    append(b, u" ");
  }
  append(b, name);
  append(b, u" (");
  const std::uint32_t n = p->bits & 0xFF;
  const std::uint8_t* args = n && s->signatures && s->signatures->data ? s->signatures->data + (p->args & 0x7FFFFFFFu) : nullptr;
  for (std::uint32_t i = 0; args && i < n; ++i) {
    OB_PROTO_ARG a{};
    std::memcpy(&a, args + i * sizeof(OB_PROTO_ARG), sizeof a);
    if (i) append(b, u", ");
    const std::uint16_t mode = (a.flags >> 1) & 3;
    if (mode == 2) {
      append(b, u"...");
      continue;
    }
    if (mode == 1) append(b, u"Ref ");
    if (mode == 3) append(b, u"ReadOnly ");
    append(b, ot_get_class_name(c, g, a.type));
    append(b, u" ");
    append(b, names_text(g, a.name));
    if ((a.flags & 1) && s->names && s->names->data) append_bounds(c, b, s->names->data + (a.arrayDef & 0x7FFFFFFFu));
  }
  append(b, u")\r\n");
}

char16_t* ob_gen_interface_source(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  if (!g || !d || !d->classDef || !d->slot) return nullptr;
  const std::u16string name = text_of(class_name(g, d->slot->classWord));
  OB_GROUP_DATA* ag = g;
  std::uint16_t aw = d->classDef->w[OB_CDEF_ANCESTOR];
  if (aw == OB_NO_CLASS || !ob_class_indirect(c, &ag, &aw) || !ag) return nullptr;
  OB_TYPE_DESCRIPTOR* ad = type_descriptor(ag, aw);
  const std::u16string ancestor = text_of(class_name(ag, aw));
  ConstantScope scope(c, g);
  OB_TEXT_BUILDER* b = new_builder(c);
  if (!b) return nullptr;
  append(b, u"\r\nglobal type " + name + u" from " + ancestor + u"\r\n");
  append(b, u"public:\r\n// public instance variables\r\n");
  std::uint32_t inherited = 0;
  std::int32_t status = 0;
  ob_free_type_field_info(c, ob_get_type_field_info(c, ag, aw, &inherited, &status, 0));
  field_lines(c, b, g, d->slot->classWord,
              [&](std::uint32_t i, const OB_FIELD_INFO& f) { return i >= inherited && f.access == 0; });
  append(b, u"// events\r\n");
  const std::uint32_t first = ad && ad->classDef ? ad->classDef->w[OB_CDEF_VTABLE] : 0;
  prototype_lines(c, b, d, first, true);
  append(b, u"end type\r\n\r\nforward prototypes\r\npublic:\r\n   // public scripts from " + name + u"\r\n");
  prototype_lines(c, b, d, first, false);
  append(b, u"end prototypes\r\n\r\n");
  return detach(b);
}

char16_t* ob_gen_proxy_source(ob_this* c, const char16_t* name, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                              const char16_t* proxyName) {
  if (!g || !d || !d->classDef || !d->slot) return nullptr;
  const std::u16string proxy = proxyName ? std::u16string(proxyName) : text_of(class_name(g, d->slot->classWord));
  OB_GROUP_DATA* sg = g;
  const std::uint16_t sw = ob_get_ancestor_system_class(c, &sg, d->slot->classWord);
  OB_TYPE_DESCRIPTOR* sd = sw == OB_NO_CLASS || !sg ? nullptr : type_descriptor(sg, sw);
  const std::uint32_t first = sd && sd->classDef ? sd->classDef->w[OB_CDEF_VTABLE] : 0;
  ConstantScope scope(c, g);
  OB_TEXT_BUILDER* b = new_builder(c);
  if (!b) return nullptr;
  append(b, u"\r\nglobal type " + text_of(name) + u" from NonVisualObject\r\n");
  // The proxy name is written as a string literal: a quote in it would end the text.
  append(b, u"   private string ProxyName = ");
  ob_gen_string_literal(b, proxy.c_str());
  append(b, u"\r\npublic:\r\n// public instance variables\r\n");
  field_lines(c, b, g, d->slot->classWord, [](std::uint32_t, const OB_FIELD_INFO& f) {
    return f.access == 0 && !(f.flags & OB_FINFO_SYSTEM);
  });
  append(b, u"// events\r\n");
  prototype_lines(c, b, d, first, true);
  append(b, u"end type\r\n\r\nforward prototypes\r\npublic:\r\n"
            u"   function long SetConnect (connection theConnection)\r\n\r\n   // public scripts from " +
                proxy + u"\r\n");
  prototype_lines(c, b, d, first, false);
  append(b, u"end prototypes\r\n\r\npublic function long SetConnect (connection theConnection)\r\n"
            u"   return theConnection.CreateInstanceFromProxy(this)\r\nend function\r\n");
  return detach(b);
}

std::int32_t ob_save_interface_source(ob_this* c, const char16_t* library, const char16_t* name,
                                      const char16_t* comment, const char16_t* text) {
  if (!library || !name || !text) return kFail;
  LmiLibrary* lib = LMI_OpenLibrary(c->storage, library, LMI_MODE_READWRITE, 0);
  if (!lib) return kFail;
  const std::u16string entry = std::u16string(name) + u".srx";
  std::int32_t result = kFail;
  if (LMI_OpenEntry(lib, entry.c_str(), LMI_MODE_WRITE, comment) == 0) {
    const auto bytes = static_cast<std::uint32_t>((std::char_traits<char16_t>::length(text) + 1) * 2);
    // A source that is not written whole is not compiled.
    const std::int32_t wrote = LMI_WriteEntry(lib, text, bytes);
    const std::int32_t closed = LMI_CloseEntry(lib);
    if (wrote == static_cast<std::int32_t>(bytes) && closed >= 0) result = 0;
  }
  LMI_CloseLibrary(lib);
  return result;
}

std::int32_t ob_create_interface_entry(ob_this* c, ob_class_hndl h, const char16_t* name, const char16_t* library,
                                       const char16_t* comment, std::int32_t proxy, const char16_t* proxyName) {
  if (!name || !library) return kFail;
  c->groupSearchResult = 0;
  OB_GROUP_DATA* g = ob_class_hndl_group(h) == OB_NO_GROUP ? nullptr : ob_group_data(c, ob_class_hndl_group(h));
  if (!g) return kFail;
  std::uint16_t w = ob_class_hndl_class(h);
  if (w == OB_NO_CLASS || !ob_class_indirect(c, &g, &w) || !g || w == OB_NO_CLASS) return kFail;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (!d) return kFail;
  char16_t* text = proxy ? ob_gen_proxy_source(c, name, g, d, proxyName) : ob_gen_interface_source(c, g, d);
  if (!text) return kFail;
  std::int32_t result = ob_save_interface_source(c, library, name, comment, text);
  if (result >= 0) {
    const std::u16string compiled = std::u16string(name) + u".xxy";
    if (ob_compile_lib_entry(c, library, compiled.c_str(), 1) == 0) result = kFail;
  }
  kvstg_fee(c->storage, text);
  return result;
}

std::int32_t ob_create_interface_class(ob_this* c, ob_class_hndl h, const char16_t* name, const char16_t* library,
                                       const char16_t* comment, const char16_t* proxyName) {
  return ob_create_interface_entry(c, h, name, library, comment, 1, proxyName);
}

// The name of a definition object, or false when it cannot be had.
static bool definition_name(IKVIDefinition* object, std::u16string* out) {
  if (!object) return false;
  IKVIString* name = nullptr;
  if (object->name(&name) < 0 || !name) return false;
  const char16_t* text = nullptr;
  const bool ok = name->getText(&text) >= 0 && text;
  if (ok) *out = text;
  name->release();
  return ok;
}

std::int32_t ob_create_interface_in_library(IKVIDefinition* const* objects, std::int32_t count,
                                            const char16_t* library, const char16_t* comment,
                                            std::int32_t replace) {
  if (!objects || !objects[0] || !library) return kFail;
  ob_this* c = objects[0]->session();
  if (!c) return kFail;
  const std::int32_t n = count > 0 ? count : 0;
  std::vector<std::u16string> names(static_cast<std::size_t>(n));
  std::vector<bool> named(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) named[i] = definition_name(objects[i], &names[i]);

  if (replace) {
    LMI_DeleteLibrary(c->storage, library);
    if (LMI_CreateLibrary(c->storage, library, comment) != 0) return kFail;
  } else if (!osFileExists(library)) {
    if (LMI_CreateLibrary(c->storage, library, comment) != 0) return kFail;
  } else {
    LmiLibrary* lib = LMI_OpenLibrary(c->storage, library, LMI_MODE_WRITE, 0);
    if (!lib) return kFail;
    for (std::int32_t i = 0; i < n; ++i) {
      if (!named[i]) continue;
      LMI_DeleteEntry(lib, (names[i] + u".xxy").c_str());
      LMI_DeleteEntry(lib, (names[i] + u".srx").c_str());
    }
    LMI_CloseLibrary(lib);
  }

  std::uint32_t oldCount = 0;
  char16_t** old = ob_get_liblist(c, &oldCount);
  std::vector<const char16_t*> extended{library};
  for (std::uint32_t i = 0; i < oldCount; ++i) extended.push_back(old[i]);
  if (ob_set_liblist(c, extended.data(), static_cast<std::uint32_t>(extended.size()), 0) <= 0) {
    if (old) kvstg_fee(c->storage, old);
    return kFail;
  }

  std::int32_t result = kFail;
  for (std::int32_t i = 0; i < n; ++i) {
    if (!named[i]) continue;
    // A class not found gives a handle the generation refuses.
    const ob_class_hndl h = ob_global_reference(c, names[i].c_str(), nullptr);
    result = ob_create_interface_entry(c, h, names[i].c_str(), library, nullptr, 0, nullptr);
  }

  // The list the session had before; an empty one stays empty.
  if (oldCount > 0) ob_set_liblist(c, old, oldCount, 0);
  if (old) kvstg_fee(c->storage, old);
  return result;
}

}  // extern "C"
