// Debug dumps of groups, classes, constant pools and routines to the trace.
#include "vm/objmgr/obdump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/decimal/shdec.h"
#include "base/runtime_env/runtime_env.h"
#include "base/strings/kvstgstr.h"
#include "base/trace/shdbg.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

namespace {

using kvvm::ob::conpool_text;
constexpr auto fmt = kvvm::ob::ascii_format;
using kvvm::ob::lookup_name;
using kvvm::ob::ob_pool_dup_wstring;
using kvvm::ob::expect_decoded;
using kvvm::ob::ref_kind;
using kvvm::ob::routine_at;
using kvvm::ob::slot_kind;

constexpr std::int32_t kOutline = 43, kDetails = 44, kBodies = 45;
constexpr std::uint16_t kFirstBadOpcode = 583;
constexpr std::size_t kLineBuffer = 256;

// Whether the dump writes at all: the session traces, or the developer trace is on.
bool tracing(ob_this* c) { return (c->trace && c->trace->active) || KVDevDbgTraceActive() != nullptr; }

// Whether the session's trace has the class enabled.
bool enabled(ob_this* c, std::int32_t cls) {
  if (!tracing(c)) return false;
  ShDbgContext* previous = sh_dbg_set_this(c->trace);
  const bool on = sh_dbg_query(c->trace, cls) != 0;
  sh_dbg_set_this(previous);
  return on;
}

void out(ob_this* c, std::int32_t cls, const std::u16string& text) {
  if (!tracing(c)) return;
  kvvm::ob::TraceScope scope(c, cls);
  if (scope) _sh_dbg_out(cls, u"%s", text.c_str());
}

// Indentation, raised and lowered together whatever the classes.
class Indent {
 public:
  explicit Indent(ob_this* c) : c_(tracing(c) ? c : nullptr) {
    if (c_) sh_dbg_start_indent(c_->trace);
  }
  ~Indent() {
    if (c_) sh_dbg_end_indent(c_->trace);
  }
  Indent(const Indent&) = delete;
  Indent& operator=(const Indent&) = delete;

 private:
  ob_this* c_;
};

// printf into ASCII, widened.

std::u16string text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string pool_text(const OB_CONPOOL* pool, std::uint32_t offset) {
  return text(pool ? conpool_text(pool, offset & 0x7FFFFFFFu) : nullptr);
}

const char16_t* reference_word(std::uint16_t style) {
  static const char16_t* const words[] = {u"Direct reference", u"Global reference", u"Argument reference",
                                          u"Argument reference (read-only)"};
  return words[ref_kind(style)];
}

const char16_t* kind_name(std::uint16_t kind) {
  static const char16_t* const names[] = {u"Class", u"Enum", u"Init_Source", u"Indirect", u"Var_Block", u"Inherited"};
  return kind < 6 ? names[kind] : u"<UNKNOWN!!!!>";
}

const char16_t* symbol_kind_word(std::uint16_t kind) {
  switch (kind) {
    case 0: return u"variable";
    case 1: return u"class";
    case 2: return u"function";
    default: return u"<unknown>";
  }
}

const char* image_line(std::uint16_t type) {
  static const char* const lines[] = {nullptr,         "%i: INT\n",    "%i: LONG\n",     "%i: FLOAT\n",
                                      "%i: DOUBLE\n",  "%i: DEC\n",    "%i: STRING\n",   "%i: BOOL\n",
                                      "%i: ANY\n",     "%i: UINT\n",   "%i: ULONG\n",    "%i: BINARY\n",
                                      "%i: DATE\n",    "%i: TIME\n",   "%i: DATETIME\n", "%i: CURSOR\n",
                                      "%i: PROC\n",    "%i: BASIC\n",  "%i: CHAR\n",     "%i: HANDLE\n",
                                      "%i: LONGLONG\n", "%i: BYTE\n"};
  return type >= 1 && type <= 21 ? lines[type] : "%i: CLASS\n";
}

const char16_t* mapping_name(std::uint16_t type) {
  static const char16_t* const names[] = {
      u"string",          u"short",        u"long",          u"float",           u"double",
      u"decimal",         u"time",         u"function argument", u"array definition", u"DB statement",
      u"DB out variable", u"pcode",        u"field named id", u"routine named id", u"OBINFO",
      u"OBDATA",          u"function template argument", u"function template", u"class named id",
      u"array data",      u"DB variables", u"indirect DB statement", u"ClassID", u"longlong"};
  return type <= 23 ? names[type] : u"<unknown>";
}

template <typename T>
T at(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The element lines of one mapping entry; answers the bytes the elements take.
void element_lines(ob_this* c, std::int32_t cls, const OB_CONPOOL* pool, const OB_CONPOOL_MAP& m) {
  const std::uint8_t* data = pool->data;
  std::uint32_t offset = m.offset;
  const std::uint32_t count = m.type == 8 || m.type == 19 ? 1 : m.count;
  auto room = [&](std::uint32_t size) { return offset + size <= pool->dataUsed; };
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto off = static_cast<int>(offset);
    std::uint32_t size = 0;
    std::u16string line;
    switch (m.type) {
      case 0: {
        const char16_t* t = conpool_text(pool, offset);
        if (!t) return;
        line = fmt("offset: %d value: ", off) + t + u"\n";
        size = static_cast<std::uint32_t>((std::char_traits<char16_t>::length(t) + 1) * 2);
        break;
      }
      case 1: size = 2; if (room(size)) line = fmt("offset: %d value: %d\n", off, at<std::int16_t>(data + offset)); break;
      case 2: size = 4; if (room(size)) line = fmt("offset: %d value: %ld\n", off, static_cast<long>(at<std::int32_t>(data + offset))); break;
      case 3: size = 4; if (room(size)) line = fmt("offset: %d value: %f\n", off, static_cast<double>(at<float>(data + offset))); break;
      case 4: size = 8; if (room(size)) line = fmt("offset: %d value: %f\n", off, at<double>(data + offset)); break;
      case 5: {
        size = 16;
        if (!room(size)) break;
        SHDEC d = at<SHDEC>(data + offset);
        char16_t buffer[64] = {};
        shDecToAscii(buffer, &d);
        line = fmt("offset: %d, size: %d, value: ", off, 16) + buffer + u"\n";
        break;
      }
      case 6:
        size = 12;
        if (room(size)) {
          const std::uint8_t* p = data + offset;
          line = fmt("offset: %d, size: %d, time: %d-%d-%d-%d-%d-%d\n", off, 12, at<std::int16_t>(p + 4) + 1900, p[6], p[7],
                     p[8], p[9], p[10]);
        }
        break;
      case 7: {
        size = 12;
        if (!room(size)) break;
        const auto name = at<std::uint32_t>(data + offset), def = at<std::uint32_t>(data + offset + 4);
        const bool hasName = name != 0xFFFF, hasArray = def != 0xFFFF;
        if (hasName && hasArray) {
          line = fmt("offset: %d, size: %d, name: ", off, 12) + pool_text(pool, name) + u", is an array\n";
        } else if (hasName) {
          line = fmt("offset: %d, size: %d, name: ", off, 12) + pool_text(pool, name) + u"\n";
        } else if (hasArray) {
          line = fmt("offset: %d, size: %d, is an array\n", off, 12);
        } else {
          line = fmt("offset: %d, size: %d\n", off, 12);
        }
        break;
      }
      case 8: {
        if (!room(2)) break;
        const std::uint32_t dims = at<std::uint16_t>(data + offset) & 0x3FFF;
        size = 8 * dims + 4;
        line = fmt("offset: %d, size: %d, no. of dimensions: %d\n", off, static_cast<int>(size), static_cast<int>(dims));
        break;
      }
      case 9: size = 56; line = fmt("offset: %d, size: %d\n", off, 56); break;
      case 10: size = 2; line = fmt("offset: %d, size: %d\n", off, 2); break;
      case 11: size = 6; line = fmt("offset: %d, size: %d\n", off, 6); break;
      case 12: {
        size = 8;
        if (!room(size)) break;
        const auto name = at<std::uint32_t>(data + offset);
        line = name == 0xFFFF ? fmt("offset: %d, size: %d, id: %d\n", off, 8, at<std::uint16_t>(data + offset + 4))
                              : fmt("offset: %d, size: %d, name: ", off, 8) + pool_text(pool, name) + u"\n";
        break;
      }
      case 13: {
        size = 8;
        if (!room(size)) break;
        const auto name = at<std::uint32_t>(data + offset + 4);
        if (name != 0xFFFF) line = fmt("offset: %d, size: %d, name: ", off, 8) + pool_text(pool, name) + u"\n";
        break;
      }
      case 14:
      case 15:
        return;
      case 16: {
        size = 8;
        if (!room(size)) break;
        const auto name = at<std::uint32_t>(data + offset);
        line = name != 0xFFFF && at<std::uint16_t>(data + offset + 4) == 0
                   ? fmt("offset: %d, size: %d, argument name: ", off, 8) + pool_text(pool, name) + u"\n"
                   : fmt("offset: %d, size: %d\n", off, 8);
        break;
      }
      case 17: size = 16; line = fmt("offset: %d, size: %d\n", off, 16); break;
      case 18: {
        size = 8;
        if (!room(size)) break;
        const auto name = at<std::uint32_t>(data + offset);
        if (name != 0xFFFF) line = fmt("offset: %d, size: %d, name: ", off, 8) + pool_text(pool, name) + u"\n";
        break;
      }
      case 19: {
        if (!room(16)) break;
        const std::uint8_t* p = data + offset;
        size = at<std::uint16_t>(p + 12) * at<std::uint32_t>(p + 8) + 8u * at<std::uint16_t>(p + 14) + 32;
        line = fmt("offset: %d, size: %d\n", off, static_cast<int>(size));
        break;
      }
      case 20: size = 4; line = fmt("offset: %d, size: %d\n", off, 4); break;
      case 21: size = 8; line = fmt("offset: %d, size: %d\n", off, 8); break;
      case 22: size = 2; if (room(size)) line = fmt("offset: %d value: %d\n", off, at<std::uint16_t>(data + offset)); break;
      case 23:
        size = 8;
        if (room(size)) line = fmt("offset: %d value: %lld\n", off, static_cast<long long>(at<std::int64_t>(data + offset)));
        break;
      default:
        return;
    }
    if (!size || !room(size)) return;
    if (!line.empty()) out(c, cls, line);
    offset += size;
  }
}

// The used data bytes in lines of eight: hexadecimal, a tab, the characters.
void byte_lines(ob_this* c, std::int32_t cls, const OB_CONPOOL* pool) {
  for (std::uint32_t start = 0; start < pool->dataUsed; start += 8) {
    const std::uint32_t n = std::min<std::uint32_t>(8, pool->dataUsed - start);
    std::u16string line(24 + 2 * n, u' ');
    static const char16_t hex[] = u"0123456789abcdef";
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint8_t b = pool->data[start + j];
      line[3 * j] = hex[b >> 4];
      line[3 * j + 1] = hex[b & 15];
      char16_t shown = u'.';
      if (b != 0 && b != 9 && b != 10 && b != 13) {
        const char single[2] = {static_cast<char>(b), 0};
        char16_t wide[2] = {u'?', 0};
        mbstowcs_force(wide, single, 1, nullptr);
        shown = wide[0];
      }
      line[24 + 2 * j] = shown;
    }
    line[23] = u'\t';
    out(c, cls, line + u"\n");
  }
}

// The entries and names of a lookup-symbol block: "%s to %s\n" lines.
void symbol_lines(ob_this* c, std::int32_t cls, const OB_LOOKSYM& block) {
  const OB_LOOKUP_TABLE* t = block.lookup;
  for (std::uint32_t i = 0; t && i < t->highWater && i < t->allocated; ++i) {
    const OB_LOOKUP_ENTRY& e = t->entries[i];
    out(c, cls, std::u16string(reference_word(e.value.style)) + u" to " + pool_text(block.pool, e.name) + u"\n");
  }
}

// Fields or modules: "<ref> to <name>, <what> id: <n>" for direct entries.
void block_lines(ob_this* c, const OB_LOOKSYM& block, const char16_t* heading, const char* idLine, const char16_t* title) {
  out(c, kDetails, heading);
  Indent in(c);
  const OB_LOOKUP_TABLE* t = block.lookup;
  for (std::uint32_t i = 0; t && i < t->highWater && i < t->allocated; ++i) {
    const OB_LOOKUP_ENTRY& e = t->entries[i];
    if (ref_kind(e.value.style) != 0) {
      out(c, kDetails, u"Wrong symbol type\n");
      continue;
    }
    const std::u16string name = pool_text(block.pool, e.name);
    const std::uint16_t index = ob_looksym_reference(c, const_cast<OB_LOOKSYM*>(&block), name.c_str());
    out(c, kDetails, u"Direct reference to " + name + fmt(idLine, static_cast<int>(index)));
  }
  ob_dump_conpool(c, block.pool, title, kDetails);
}

OB_TYPEDEF* section(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }

std::u16string names_text(OB_GROUP_DATA* g, std::uint32_t offset) {
  OB_TYPEDEF* s = section(g);
  return s ? pool_text(s->names, offset) : std::u16string();
}

// The line of one prototype, at most 255 characters.
std::u16string prototype_line(OB_GROUP_DATA* g, const OB_PROTOTYPE& p, std::uint32_t index) {
  OB_TYPEDEF* s = section(g);
  std::u16string line = names_text(g, p.name).substr(0, kLineBuffer - 1);
  auto add = [&](const std::u16string& piece) {
    if (line.size() + piece.size() < kLineBuffer) line += piece;
  };
  if (p.alias == 0xFFFF) {
    add(u" ");
  } else {
    const std::u16string alias = names_text(g, p.alias);
    if (alias.size() < kLineBuffer) add(u"(" + alias + u") ");
  }
  const std::uint16_t kind = (p.bits >> 9) & 7;
  switch (kind) {
    case 0: add(fmt("RoutId(%d) ", p.routineId == 0xFFFF ? 65535 : p.routineId & 0x7FFF)); break;
    case 2: add(u"Dll(" + names_text(g, p.library) + u") "); break;
    case 5: add(u"SysDll(" + names_text(g, p.library) + u") "); break;
    case 3: add(fmt("System(%d) ", p.systemNumber)); break;
    case 4: add(u"Rpc "); break;
    case 6: add(u"Qspp(" + names_text(g, p.library) + u") "); break;
    default: break;
  }
  const std::u16string ids =
      (p.bits & 0x0100) ? fmt("vtab(%d) mod(%d) proto(%d) args(%d) eventID(%d) ", p.vtableId, p.moduleId,
                              static_cast<int>(index), p.bits & 0xFF, p.eventId)
                        : fmt("vtab(%d) mod(%d) proto(%d) args(%d) ", p.vtableId, p.moduleId, static_cast<int>(index),
                              p.bits & 0xFF);
  add(ids);
  const char16_t* words[] = {(p.flags & 1) ? u"Obsolete " : nullptr, (p.flags & 2) ? u"Local " : nullptr,
                             (p.flags & 8) ? u"External " : nullptr};
  for (const char16_t* w : words) {
    if (w && line.size() + ids.size() < kLineBuffer - 10) line += w;
  }
  if (s) add(pool_text(s->signatures, p.signature));
  return line;
}

void routines_lines(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d) {
  out(c, kDetails, u"****** Routines ******\n");
  Indent in(c);
  const OB_ROUTLIST* list = d->routines;
  bool any = false;
  for (std::uint32_t i = 0; list && list->entries && i < list->slots; ++i) {
    any = any || (list->entries[i].record && list->entries[i].record->inUse == 1);
  }
  if (!any) {
    out(c, kDetails, u"<none>\n");
    return;
  }
  for (std::uint32_t i = 0; i < list->slots; ++i) {
    const OB_ROUTINE_ENTRY& e = list->entries[i];
    if (!e.record || e.record->inUse != 1) continue;
    OB_ROUTINE_ENTRY* decoded = routine_at(d->routines, i);
    if (!decoded) continue;
    OB_ROUTINE_ENTRY& r = *decoded;
    const std::uint16_t proto = r.record->proto;
    const OB_PROTOTYPE* p = d->protoElements && d->classDef && proto < d->classDef->w[OB_CDEF_PROTOS]
                                ? d->protoElements[proto].proto
                                : nullptr;
    out(c, kDetails, (p ? names_text(g, p->name) : std::u16string()) +
                         fmt(" routId(%d) protoId(%d) modId(%d)\n", static_cast<int>(i), proto, p ? p->moduleId : 0xFFFF));
    if (!enabled(c, kBodies)) continue;
    Indent once(c), twice(c);
    out(c, kDetails, u"Source code:\n");
    out(c, kDetails, r.sourceSize && r.source ? text(r.source) + u"\n" : u"Empty\n");
    ob_dump_routine_body(c, &r, kBodies);
  }
}

void type_symbol_lines(ob_this* c, OB_GROUP_DATA* g, OB_TYPEDEF* s) {
  out(c, kOutline, u"****** Type symbol table ******\n");
  const OB_LOOKUP_TABLE* t = s->classTable.lookup;
  if (!t || !t->highWater) out(c, kDetails, u"<none>\n");
  for (std::uint32_t i = 0; t && i < t->highWater && i < t->allocated; ++i) {
    const OB_LOOKUP_ENTRY& e = t->entries[i];
    if (!(e.value.style & OB_STYLE_INUSE)) continue;
    const std::uint16_t kind = ref_kind(e.value.style);
    const auto index = static_cast<std::uint16_t>(e.value.value);
    if (kind == 1) {
      const OB_GLBSYM* gs = g->glbsym;
      if (!gs || index >= gs->count) {
        out(c, kOutline, fmt("(%04x)* Indirect through %d for <unknown>\n", i | 0x8000, index));
        continue;
      }
      const OB_GLBSYM_ENTRY& sym = gs->entries[index];
      out(c, kOutline, fmt("(%04x)* Indirect through %d for ", i | 0x8000, index) +
                           symbol_kind_word(ob_glbsym_kind(sym)) + u" " + pool_text(g->pool, sym.name) + u"\n");
    } else if (kind == 0 || kind == 2) {
      const OB_TYPE_TABLE* table = s->table;
      const OB_SLOT* slot = table && index < table->used ? table->descriptors[index].slot : nullptr;
      if (!slot || !(slot->word & OB_SLOT_DEFINED)) {
        out(c, kOutline, fmt("(%04x) Unused class entry.\n", i));
        continue;
      }
      out(c, kOutline, fmt("(%x)  ", slot->classWord) + text(lookup_name(t, slot->classWord & 0x3FFF)) + u" " +
                           kind_name(slot_kind(slot->word)) + u"\n");
    }
  }
}

void argument_pool_lines(ob_this* c, OB_TYPEDEF* s) {
  out(c, kOutline, u"****** typedef argument constant pool ******\n");
  const OB_CONPOOL* pool = s->signatures;
  const std::uint32_t entries = pool ? pool->mappingUsed / 8 : 0;
  for (std::uint32_t k = 0; k < entries; ++k) {
    const OB_CONPOOL_MAP& m = pool->mapping[k];
    out(c, kOutline, std::u16string(u"-- ") + (m.type == 7 ? u"function argument" : u"wrong item type") +
                         fmt(", %d items --\n", m.count));
    if (m.type != 7) continue;
    for (std::uint32_t i = 0; i < m.count; ++i) {
      const std::uint32_t offset = m.offset + 12 * i;
      if (offset + 12 > pool->dataUsed) break;
      const auto name = at<std::uint32_t>(pool->data + offset), def = at<std::uint32_t>(pool->data + offset + 4);
      const std::u16string shown = name == 0xFFFF ? std::u16string() : pool_text(s->names, name);
      if (def == 0xFFFF) {
        out(c, kOutline, fmt("offset: %d, size: %d, name: ", static_cast<int>(offset), 12) + shown + u"\n");
      } else {
        const std::uint32_t at8 = def & 0x7FFFFFFFu;
        const int dims = s->names && at8 + 2 <= s->names->dataUsed ? at<std::uint16_t>(s->names->data + at8) & 0x3FFF : 0;
        out(c, kOutline, fmt("offset: %d, size: %d, name: ", static_cast<int>(offset), 12) + shown +
                             fmt(", %d dimension array\n", dims));
      }
    }
  }
}

}  // namespace

std::u16string kvvm::ob::ascii_format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return std::u16string(buffer, buffer + std::strlen(buffer));
}

extern "C" {

void ob_dump_conpool(ob_this* c, const OB_CONPOOL* pool, const char16_t* title, std::int32_t cls) {
  out(c, cls, u"****** " + text(title) + u" ******\n");
  if (!pool) return;
  const std::uint32_t entries = pool->mapping ? pool->mappingUsed / 8 : 0;
  for (std::uint32_t k = 0; k < entries; ++k) {
    const OB_CONPOOL_MAP& m = pool->mapping[k];
    if (m.offset == 0xFFFFFFFFu) continue;
    out(c, cls, u"-- " + std::u16string(mapping_name(m.type)) + fmt(", %d items --\n", m.count));
    element_lines(c, cls, pool, m);
  }
  if (pool->data) byte_lines(c, cls, pool);
}

void ob_dump_class(ob_this* c, OB_GROUP_DATA* g, const char16_t* className, OB_TYPE_DESCRIPTOR* d) {
  if (!d || !d->classDef) return;
  const OB_CLASS_DEF& def = *d->classDef;
  std::u16string line = u"Class " + text(className) + u" ";
  const std::u16string nest = fmt(" Super(%x) Nested(%x) ", def.w[OB_CDEF_ANCESTOR], def.w[OB_CDEF_WITHIN]);
  if (line.size() + nest.size() < kLineBuffer) line += nest;
  if ((d->slot->word & OB_SLOT_AUTOINSTANTIATE) && line.size() + 15 < kLineBuffer) line += u"Autoinstantiate";
  out(c, kDetails, line + u"\n");
  Indent in(c);
  out(c, kDetails, fmt("Num instance Image\t: %d\n", def.w[OB_CDEF_N8]));
  out(c, kDetails, fmt("Num vtab routs\t\t: %d\n", def.w[OB_CDEF_VTABLE]));
  out(c, kDetails, fmt("Num prototypes\t\t: %d\n", def.w[OB_CDEF_PROTOS]));
  out(c, kDetails, fmt("Num functions\t\t: %d\n", def.w[OB_CDEF_FUNCTIONS]));
  out(c, kDetails, fmt("Num events\t\t\t: %d\n", def.w[OB_CDEF_EVENTS]));
  out(c, kDetails, u"****** Instance Image ******\n");
  {
    Indent image(c);
    for (std::uint32_t i = 0; d->image && i < def.w[OB_CDEF_N8]; ++i) {
      out(c, kDetails, fmt(image_line(d->image[i].type), static_cast<int>(i)));
    }
  }
  block_lines(c, d->fields, u"****** Fields ******\n", ", field id: %d\n", u"Field symbol table constant pool");
  block_lines(c, d->routineNames, u"****** Modules ******\n", ", module id: %d\n", u"Module symbol table constant pool");
  out(c, kDetails, u"****** Prototypes ******\n");
  {
    Indent protos(c);
    if (!def.w[OB_CDEF_PROTOS] || !d->protoElements) {
      out(c, kDetails, u"<none>\n");
    } else {
      for (std::uint32_t i = 0; i < def.w[OB_CDEF_PROTOS]; ++i) {
        if (d->protoElements[i].proto) out(c, kDetails, prototype_line(g, *d->protoElements[i].proto, i) + u"\n");
      }
    }
  }
  routines_lines(c, g, d);
}

void ob_dump_routine_body(ob_this* c, OB_ROUTINE_ENTRY* r, std::int32_t cls) {
  if (!r) return;
  expect_decoded(r);
  out(c, cls, u"****** Routine Symbol Table ******\n");
  symbol_lines(c, cls, r->locals);
  {
    Indent in(c);
    ob_dump_conpool(c, r->locals.pool, u"Routine symbel table constant pool", cls);
  }
  ob_dump_conpool(c, r->pool, u"Routine Local Constant Pool", cls);
  const OB_PCODE_BLOCK* b = r->pcode;
  const std::uint32_t lines = b ? b->linesUsed : 0;
  out(c, cls, fmt("Line Table: (%d)\n", static_cast<int>(lines)));
  {
    Indent in(c);
    for (std::uint32_t i = 0; b && b->lines && i < lines; ++i) {
      out(c, cls, fmt("Line %d @%03u\n", b->lines[i].line, b->lines[i].offset));
    }
  }
  out(c, cls, fmt("Max Stack %u.\n", b ? b->maxStack : 0u));
  const std::uint32_t used = b && b->code ? b->codeUsed : 0;
  for (std::uint32_t offset = 0; offset + 2 <= used;) {
    const std::uint16_t op = b->code[offset / 2];
    if (op >= kFirstBadOpcode) {
      out(c, cls, fmt("(dumpRoutine) bad opcode: %u at offset: %u.\n", op, offset));
      break;
    }
    const std::int32_t n = rt_semfun_args_index(op);
    const std::u16string name = text(rt_pcode_name_index(op));
    std::u16string line;
    if (n < 0 || n > 5) {
      line = fmt("@%u\t(", offset) + name + fmt(" Invalid args), opcode: %u\n", op);
    } else {
      line = fmt("@%03u (", offset) + name;
      for (std::int32_t k = 0; k < n; ++k) {
        const std::uint32_t at2 = offset / 2 + 1 + static_cast<std::uint32_t>(k);
        line += fmt(" %d", at2 * 2 + 2 <= used ? b->code[at2] : 0);
      }
      line += fmt("), opcode: %u\n", op);
    }
    out(c, cls, line);
    offset += 2 * (static_cast<std::uint32_t>(n < 0 ? 0 : n) + 1);
  }
}

void ob_dump_routine(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d, OB_PROTO_ELEMENT* e, OB_ROUTINE_ENTRY* r,
                     std::int32_t cls) {
  const OB_PROTOTYPE* p = e ? e->proto : nullptr;
  const std::u16string kind = p && (p->bits & 0x0100) ? u"Event" : u"Function";
  OB_TYPEDEF* s = section(g);
  const std::u16string cname =
      s && d && d->slot ? text(lookup_name(s->classTable.lookup, d->slot->classWord & 0x3FFF)) : std::u16string();
  const std::u16string rname = p ? names_text(g, p->name) : std::u16string();
  out(c, cls, kind + u" " + cname + u"::" + rname + u"()\n");
  {
    Indent in(c);
    out(c, cls, u"Source code:\n");
    out(c, cls, r && r->sourceSize && r->source ? text(r->source) + u"\n" : u"Empty\n");
    ob_dump_routine_body(c, r, cls);
  }
  out(c, cls, u"End of " + kind + u" " + cname + u"::" + rname + u"()\n");
}

void ob_dump_group(ob_this* c, OB_GROUP_DATA* g) {
  if (!c || !g) return;
  const OB_GROUP_ENTRY* e =
      g->groupId < c->groupTableSize ? &static_cast<OB_GROUP_ENTRY*>(c->groupTable)[g->groupId] : nullptr;
  out(c, kOutline, u"Group " + text(e ? e->name : g->entryName) + u"(" +
                       text(e && e->library ? e->library->name : nullptr) + fmt("): %d\n", g->groupId));
  Indent in(c);
  if (!enabled(c, kDetails)) return;
  out(c, kOutline, u"****** Global Symbols ******\n");
  for (std::uint32_t i = 0; g->glbsym && i < g->glbsym->count; ++i) {
    const OB_GLBSYM_ENTRY& sym = g->glbsym->entries[i];
    out(c, kOutline, std::u16string(ob_glbsym_state(sym) ? u"Global Declaration of" : u"Global Reference to") + u" " +
                         symbol_kind_word(ob_glbsym_kind(sym)) + u" " + pool_text(g->pool, sym.name) + u"\n");
  }
  out(c, kOutline, u"****** Shared Symbol Table ******\n");
  symbol_lines(c, kOutline, g->shared);
  {
    Indent shared(c);
    ob_dump_conpool(c, g->shared.pool, u"Shared symbel table constant pool", kOutline);
  }
  ob_dump_conpool(c, g->pool, u"group constant pool", kOutline);
  OB_TYPEDEF* s = section(g);
  if (!s) return;
  type_symbol_lines(c, g, s);
  ob_dump_conpool(c, s->names, u"typedef constant pool", kOutline);
  argument_pool_lines(c, s);
  out(c, kOutline, u"****** Type details ******\n");
  const OB_TYPE_TABLE* t = s->table;
  bool any = false;
  for (std::uint32_t i = 0; t && i < t->used; ++i) {
    OB_TYPE_DESCRIPTOR& d = t->descriptors[i];
    if (!d.slot || !(d.slot->word & OB_SLOT_DEFINED)) continue;
    any = true;
    const std::u16string name = text(lookup_name(s->classTable.lookup, d.slot->classWord & 0x3FFF));
    const std::uint16_t kind = slot_kind(d.slot->word);
    if (kind == 0) {
      ob_dump_class(c, g, name.c_str(), &d);
    } else if (kind <= 5) {
      out(c, kOutline, std::u16string(kind_name(kind)) + u" " + name + u"\n");
    }
  }
  if (!any) out(c, kDetails, u"<none>\n");
}

std::int32_t ob_extern_dump_group(ob_this* c, std::uint32_t argCount) {
  std::int32_t null = 0;
  const auto* arg = static_cast<const char16_t*>(ot_get_valptr_arg(c, &null));
  char16_t* name = ob_pool_dup_wstring(c, arg ? arg : u"", nullptr);
  const std::int32_t level = argCount != 1 ? ot_get_longarg(c, &null) : 0;
  if (level == 2) sh_dbg_set(c->trace, kBodies);
  if (level == 1 || level == 2) sh_dbg_set(c->trace, kDetails);
  sh_dbg_set(c->trace, kOutline);
  if (OB_GROUP_DATA* g = name ? ob_loader_find_group(c, name) : nullptr) ob_dump_group(c, g);
  sh_dbg_del(c->trace, kOutline);
  sh_dbg_del(c->trace, kBodies);
  sh_dbg_del(c->trace, kDetails);
  if (name) kvstg_fee(c->storage, name);
  const OT_DATA_NODE zero{0, 0x1C00, OT_LONG};
  ot_set_return_val(c, &zero);
  return 1;
}

}  // extern "C"

void kvvm::ob::dump_group_if_traced(ob_this* c, OB_GROUP_DATA* g, std::int32_t traceClass) {
  if (c && g && enabled(c, traceClass)) ob_dump_group(c, g);
}
