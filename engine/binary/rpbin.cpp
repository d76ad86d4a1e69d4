/*
 * Turns a report instance into numbered byte blocks and back, and moves those blocks through
 * memory images, streams and library entries. Saving reserves a number for each record before its
 * content is written and queues the record as a job, so records that point at each other become
 * references by number. Loading indexes the image, then makes records from a worklist of fixups
 * that fill pointers in records already made. Table first, then the checks of the lists, then
 * expressions, links and the report object. Both directions share layouts, type codes and field
 * names, so a change in one needs its counterpart.
 */
#include "engine/binary/rpbin.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/heap/kvheap.h"
#include "base/libfile/lmi.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/binary/rprecimages.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rphtmlgenrecord.h"
#include "engine/definition/rphtmltable.h"
#include "engine/definition/rpimage.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/rpviewport.h"
#include "engine/definition/rpwebgenrecords.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

using namespace rpbin;

static_assert(T_DISTINCT < RP_BIN_TYPE_OUTSIDE);

// The web-generation groups by their instance references.
struct WebGroup {
  // The field name as the instance's layout spells it; it is compared exactly when saving and when
  // loading. The layout gives the stored size and `memory` the size of the record in the process,
  // and the two need not agree.
  const char* name;
  std::uint8_t type;
  const RPImageLayout* layout;
  std::uint32_t memory;
};
// Two types appear twice under different names. A search by type stops at the first entry, which
// is enough because entries of one type share layout and memory size. An entry that broke this
// would load with the wrong layout.
constexpr WebGroup kWebGroups[] = {
    {"html table", T_HTMLTABLE, &rpHtmlTableImage, sizeof(RPHtmlTableRecord)},
    {"html generation", T_HTMLGEN, &rpHtmlGenImage, sizeof(RPHtmlGenRecord)},
    {"xhtml generation", T_XHTMLGEN, &rpXhtmlGenImage, sizeof(RPXhtmlGenRecord)},
    {"css generation", T_WEBFLAG, &rpWebFileGenFlagImage, sizeof(RPWebFileGenFlagRecord)},
    {"xml generation", T_WEBFLAG, &rpWebFileGenFlagImage, sizeof(RPWebFileGenFlagRecord)},
    {"xslt generation", T_WEBFILE, &rpWebFileGenImage, sizeof(RPWebFileGenRecord)},
    {"script generation", T_WEBFILE, &rpWebFileGenImage, sizeof(RPWebFileGenRecord)},
};
const WebGroup* web_group(const char* name) {
  for (const WebGroup& g : kWebGroups)
    if (std::strcmp(g.name, name) == 0) return &g;
  return nullptr;
}
const WebGroup* web_group(std::uint8_t type) {
  for (const WebGroup& g : kWebGroups)
    if (g.type == type) return &g;
  return nullptr;
}

// Empty until filled through rpBinListHooks or the seam. While a hook is null, a report with
// templates of that kind fails to save, and an image that refers to them fails to load, so
// templates are not dropped silently.
RPBinListHooks g_listHooks{};
constexpr RPBinListHooks kNoListHooks{};
KV_SEAM_REGISTER(g_listHookRegistration, "rpBinListHooks", RP_BIN_LIST_HOOKS, g_listHooks, kNoListHooks);

// The fixed part of a stored group; the "by" expressions follow as four-byte references. Three of
// them make a block of 40 + 12 = 52 bytes.
constexpr std::uint32_t kGroupSize = 40;
constexpr std::uint32_t kOleLinkSize = 16;

std::uint32_t get(const std::uint8_t* p, std::uint32_t width, bool swap) {
  return static_cast<std::uint32_t>(rpImageReadUnsigned(p, width, swap));
}

void put(std::uint8_t* p, std::uint32_t width, std::uint32_t v, bool big) {
  // Takes the low byte first and places it at the front, or at the back for the big order. The
  // value 0x1234 in two bytes becomes 34 12, or 12 34 when `big` is set.
  for (std::uint32_t i = 0; i < width; ++i) p[big ? width - 1 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Turns a little-endian image of a layout into the other byte order.
void swap_image(const RPImageLayout& layout, std::uint8_t* image) {
  // Works in place on a finished image, so it must run once and after all fields are filled in. A
  // second run would restore the first order.
  for (std::uint16_t i = 0; i < layout.count; ++i) {
    const RPImageField& f = layout.fields[i];
    std::uint8_t* at = image + f.offset;
    switch (f.kind) {
      case RPFieldKind::Number:
      case RPFieldKind::Text:
      case RPFieldKind::Expr:
      case RPFieldKind::Record: {
        // Numbers turn by their own width, while texts, expressions and records are stored as
        // four-byte references. A width of 1 makes the loop below do nothing.
        const std::uint32_t width = f.kind == RPFieldKind::Number ? f.width : 4;
        for (std::uint32_t a = 0, b = width - 1; a < b; ++a, --b) std::swap(at[a], at[b]);
        break;
      }
      // A nested block has fields of its own, with offsets counted from its start, hence the
      // recursion from `at`.
      case RPFieldKind::Block: swap_image(*f.block, at); break;
      default: break;
    }
  }
}

std::uint32_t image_size(std::uint8_t type, const void* record, std::uint32_t extra) {
  // The size a record will take as a block, needed before its content exists because the number is
  // reserved first. 0 means the form has no layout for it, which ref_record turns into a failed
  // save. Records with a list add it to the fixed part: an HTML link with two pairs takes 16 + 16
  // = 32 bytes.
  switch (type) {
    case T_BAND: return rpBandImage.size;
    case T_FONT: return rpFontImage.size;
    case T_INK: return rpInkBlockImage.size;
    case T_RICHTEXT: return rpRichTextImage.size;
    case T_TREE: return rpTreeAttrsImage.size;
    case T_TREELEVEL: return rpTreeLevelImage.size;
    case T_TREEOPTIONS: return rpTreeOptionsImage.size;
    case T_OLELINK: return kOleLinkSize;
    case T_VIEWPORT: return rpViewport3DImage.size;
    case T_WEBFILE:
    case T_WEBFLAG:
    case T_XHTMLGEN:
    case T_HTMLTABLE:
    case T_HTMLGEN: return web_group(type)->layout->size;
    case T_STYLE: {
      // The style record alone does not tell its layout; `extra` carries the edit style of the
      // column that owns it.
      const RPImageLayout* l = rpEditStyleImage(extra, nullptr);
      return l ? l->size : 0;
    }
    case T_OBJECT: {
      const RPImageLayout* l = rpObjectImage(static_cast<const RPObjectDef*>(record)->kind, nullptr);
      return l ? l->size : 0;
    }
    case T_HTML: return 16 + 8u * static_cast<const RPHtmlLinkBlock*>(record)->count;
    case T_ARGS: return 4 + 4u * static_cast<const RPNestArguments*>(record)->count;
    // The count is taken as unsigned 16 bits here, in write_job and in load_group. The three must
    // agree, or the loader refuses the block for its size.
    case T_GROUP: return kGroupSize + 4u * static_cast<std::uint16_t>(static_cast<const RPGroupDef*>(record)->byCount);
    default: return 0;
  }
}

std::uint32_t ref_record(RPBinWriteContext* w, std::uint8_t type, const void* record, std::uint32_t extra = 0) {
  // Gives the number by which a record is referred to, and queues the record when it is met for
  // the first time. A null pointer is stored as 0, which the reader takes for no reference.
  if (!record) return 0;
  const std::uint32_t size = image_size(type, record, extra);
  if (!size) {
    w->ok = false;  // a kind the form cannot store
    return 0;
  }
  bool fresh = false;
  const std::uint32_t n = w->Reserve(record, size, &fresh);
  // Queuing new records alone is what ends cycles: a band's next refers forward and its previous
  // refers back, and the second meeting just returns the number already given.
  if (fresh) w->jobs.push_back({record, type, n, extra});
  return n;
}

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

std::uint32_t write_ref(void* context, const RPImageField& f, void* pointer) {
  // Called by rpImageStore for a reference field, and answers the number to store in it. Texts and
  // expressions are written at once. Other pointers are told apart by the type of the record being
  // stored and the name of the field, and ref_type must know the same pairs for the load.
  auto* w = static_cast<RPBinWriteContext*>(context);
  switch (f.kind) {
    case RPFieldKind::Text: return w->PutText(static_cast<const char16_t*>(pointer));
    case RPFieldKind::Expr: return rpBinSaveExpr(w, static_cast<const RPAttrValue*>(pointer));
    default: break;
  }
  const char* name = f.name;
  switch (w->currentType) {
    case T_INSTANCE:
      if (same(name, "data table")) {
        // The table is saved at once through RPTable and not queued as a job, because its form is
        // kept there. A 0 from it fails the whole save.
        const std::uint32_t n = RPTable::SaveBinary(w, static_cast<RPDataTable*>(pointer), true);
        if (!n) w->ok = false;
        return n;
      }
      if (same(name, "groups")) return ref_record(w, T_GROUP, pointer);
      if (same(name, "rich-text settings")) return ref_record(w, T_RICHTEXT, pointer);
      if (same(name, "tree")) return ref_record(w, T_TREE, pointer);
      if (same(name, "3-D viewport")) return ref_record(w, T_VIEWPORT, pointer);
      if (const WebGroup* g = web_group(name)) return ref_record(w, g->type, pointer);
      // A substring test, so it stands after the exact names it could otherwise take over. Any new
      // instance field with "band" in its name that is not handled above ends up here.
      if (std::strstr(name, "band")) return ref_record(w, T_BAND, pointer);
      if (same(name, "export templates") || same(name, "import templates")) {
        const bool exports = same(name, "export templates");
        auto save = exports ? g_listHooks.saveExports : g_listHooks.saveImports;
        // The lists are written by a hook, at once. Without the hook the number stays 0 and the
        // save fails.
        const std::uint32_t n = save ? save(w, pointer) : 0;
        if (!n) w->ok = false;
        return n;
      }
      // Records of the presentation and web layers are not made by this
      // engine; nothing else is kept there.
      return 0;
    case T_BAND:
      if (same(name, "next") || same(name, "previous")) return ref_record(w, T_BAND, pointer);
      return ref_record(w, T_OBJECT, pointer);
    case T_RICHTEXT: return ref_record(w, T_OBJECT, pointer);
    case T_HTMLGEN: return same(name, "self link") ? ref_record(w, T_HTML, pointer) : 0;
    case T_TREE: return ref_record(w, same(name, "options") ? T_TREEOPTIONS : T_TREELEVEL, pointer);
    case T_TREELEVEL: return ref_record(w, T_TREELEVEL, pointer);
    case T_OBJECT:
      // An object's fields are matched one by one, and a name not listed leaves the switch for the
      // failure at the end. A new reference field in an object layout therefore stops the save
      // until it is added here and in ref_type.
      if (same(name, "next") || same(name, "previous")) return ref_record(w, T_OBJECT, pointer);
      if (same(name, "band")) return ref_record(w, T_BAND, pointer);
      if (same(name, "font")) return ref_record(w, T_FONT, pointer);
      if (same(name, "html")) return ref_record(w, T_HTML, pointer);
      if (same(name, "arguments")) return ref_record(w, T_ARGS, pointer);
      if (same(name, "ink")) return ref_record(w, T_INK, pointer);
      // currentStyle is set by write_job just before the column is stored, and goes into the job
      // as `extra` to choose the layout later.
      if (same(name, "style")) return ref_record(w, T_STYLE, pointer, w->currentStyle);
      if (same(name, "link")) return ref_record(w, T_OLELINK, pointer);
      break;
    default: break;
  }
  w->ok = false;
  return 0;
}

// Writes a record of a layout into its reserved block.
void store(RPBinWriteContext* w, const RPImageLayout& layout, const void* record, std::uint32_t number,
           std::uint8_t type) {
  std::vector<std::uint8_t> image(layout.size);
  // Must be set before rpImageStore, since write_ref reads it to interpret the field names. The
  // image is filled in the little order and turned afterwards as a whole, so the layout code knows
  // one order.
  w->currentType = type;
  rpImageStore(layout, record, image.data(), write_ref, w);
  if (w->BigEndian()) swap_image(layout, image.data());
  w->ReplaceBlock(number, image.data(), layout.size);
}

void write_job(RPBinWriteContext* w, const RPBinWriteContext::Job& j) {
  // Writes the content of one queued record into the block reserved for it. References met on the
  // way may append new jobs, which drain reaches later in the same loop.
  const bool big = w->BigEndian();
  switch (j.type) {
    case T_BAND: store(w, rpBandImage, j.record, j.number, T_BAND); break;
    case T_FONT: store(w, rpFontImage, j.record, j.number, T_FONT); break;
    case T_INK: store(w, rpInkBlockImage, j.record, j.number, T_INK); break;
    case T_RICHTEXT: store(w, rpRichTextImage, j.record, j.number, T_RICHTEXT); break;
    case T_TREE: store(w, rpTreeAttrsImage, j.record, j.number, T_TREE); break;
    case T_TREELEVEL: store(w, rpTreeLevelImage, j.record, j.number, T_TREELEVEL); break;
    case T_TREEOPTIONS: store(w, rpTreeOptionsImage, j.record, j.number, T_TREEOPTIONS); break;
    case T_VIEWPORT: store(w, rpViewport3DImage, j.record, j.number, T_VIEWPORT); break;
    case T_WEBFILE:
    case T_WEBFLAG:
    case T_XHTMLGEN:
    case T_HTMLTABLE:
    case T_HTMLGEN: store(w, *web_group(j.type)->layout, j.record, j.number, j.type); break;
    case T_STYLE: store(w, *rpEditStyleImage(j.extra, nullptr), j.record, j.number, T_STYLE); break;
    case T_OBJECT: {
      const auto* d = static_cast<const RPObjectDef*>(j.record);
      // Has to precede the store, in which the column's style reference is queued with this value.
      // Other kinds of object leave the value as it was.
      if (d->kind == RP_GOB_COLUMN) w->currentStyle = static_cast<const RPColumnDef*>(d)->editStyle;
      store(w, *rpObjectImage(d->kind, nullptr), d, j.number, T_OBJECT);
      break;
    }
    case T_HTML: {
      const auto* b = static_cast<const RPHtmlLinkBlock*>(j.record);
      // A fixed part of 16 bytes: link, target and arguments as references, then the count at 12.
      // The pairs follow in steps of 8, so the second pair has its name at 24 and its expression
      // at 28.
      std::vector<std::uint8_t> image(16 + 8u * b->count);
      put(&image[0], 4, rpBinSaveExpr(w, b->link), big);
      put(&image[4], 4, rpBinSaveExpr(w, b->linkTarget), big);
      put(&image[8], 4, w->PutText(b->arguments), big);
      put(&image[12], 2, b->count, big);
      for (std::uint16_t i = 0; i < b->count; ++i) {
        put(&image[16 + 8u * i], 4, w->PutText(b->pairs[i].name), big);
        put(&image[20 + 8u * i], 4, rpBinSaveExpr(w, b->pairs[i].expression), big);
      }
      w->ReplaceBlock(j.number, image.data(), static_cast<std::uint32_t>(image.size()));
      break;
    }
    case T_OLELINK: {
      const auto* l = static_cast<const RPOleLink*>(j.record);
      std::uint8_t image[kOleLinkSize] = {};
      // Three text references at 0, 4 and 8, then the value at 12, which fills the 16 bytes.
      for (int i = 0; i < 3; ++i) put(&image[4 * i], 4, w->PutText(l->texts[i]), big);
      put(&image[12], 4, static_cast<std::uint32_t>(l->value), big);
      w->ReplaceBlock(j.number, image, kOleLinkSize);
      break;
    }
    case T_ARGS: {
      const auto* a = static_cast<const RPNestArguments*>(j.record);
      std::vector<std::uint8_t> image(4 + 4u * a->count);
      // The count takes two bytes and the next two stay zero, so that the references begin at
      // offset 4.
      put(&image[0], 2, a->count, big);
      for (std::uint16_t i = 0; i < a->count; ++i) put(&image[4 + 4u * i], 4, rpBinSaveExpr(w, a->values[i]), big);
      w->ReplaceBlock(j.number, image.data(), static_cast<std::uint32_t>(image.size()));
      break;
    }
    case T_GROUP: {
      const auto* g = static_cast<const RPGroupDef*>(j.record);
      const std::uint16_t by = static_cast<std::uint16_t>(g->byCount);
      std::vector<std::uint8_t> image(kGroupSize + 4u * by);
      // Groups have no layout record, so the offsets are written out here and again in load_group.
      // A change of one needs the same change in the other. Links and bands go through ref_record
      // and are stored later as jobs.
      put(&image[0], 4, ref_record(w, T_GROUP, g->next), big);
      put(&image[4], 4, ref_record(w, T_GROUP, g->prev), big);
      put(&image[8], 4, ref_record(w, T_BAND, g->headerBand), big);
      put(&image[12], 4, ref_record(w, T_BAND, g->trailerBand), big);
      // The sort list becomes a block of its own whose number stands at offset 16. Without a list
      // the four zero bytes remain. Two entries make 4 + 16 = 20 bytes, each an expression
      // reference followed by the direction.
      if (g->sort) {
        std::vector<std::uint8_t> s(4 + 8u * g->sort->count);
        put(&s[0], 2, g->sort->count, big);
        for (std::uint16_t i = 0; i < g->sort->count; ++i) {
          put(&s[4 + 8u * i], 4, rpBinSaveExpr(w, g->sort->entries[i].expression), big);
          put(&s[8 + 8u * i], 4, g->sort->entries[i].descending, big);
        }
        put(&image[16], 4, w->PutBlock(s.data(), static_cast<std::uint32_t>(s.size())), big);
      }
      if (g->exprList) {
        // Like the sort list, but with four bytes for an entry, since there is no direction to
        // keep.
        std::vector<std::uint8_t> s(4 + 4u * g->exprList->count);
        put(&s[0], 2, g->exprList->count, big);
        for (std::uint16_t i = 0; i < g->exprList->count; ++i)
          put(&s[4 + 4u * i], 4, rpBinSaveExpr(w, g->exprList->entries[i]), big);
        put(&image[20], 4, w->PutBlock(s.data(), static_cast<std::uint32_t>(s.size())), big);
      }
      put(&image[28], 2, static_cast<std::uint16_t>(g->level), big);
      put(&image[30], 2, by, big);
      image[36] = g->newPage;
      image[37] = g->resetPageCount;
      image[38] = g->headerSuppress;
      for (std::uint16_t i = 0; i < by; ++i) put(&image[kGroupSize + 4u * i], 4, rpBinSaveExpr(w, g->by[i]), big);
      w->ReplaceBlock(j.number, image.data(), static_cast<std::uint32_t>(image.size()));
      break;
    }
    default: w->ok = false; break;
  }
}

void drain(RPBinWriteContext* w) {
  // The list grows while it is walked, so the loop goes by index and asks for the size each time.
  // It stops at the first failure, and the jobs left are dropped.
  for (std::size_t i = 0; i < w->jobs.size() && w->ok; ++i) {
    // Copied, because a record queued during write_job can move the array that holds this job.
    const RPBinWriteContext::Job job = w->jobs[i];
    write_job(w, job);
  }
  w->jobs.clear();
}

}  // namespace

// ---------------------------------------------------------------- writer

RPBinWriteContext::RPBinWriteContext(RPInstance* r, bool bigEndian) : instance(r), big_(bigEndian) {}
RPBinWriteContext::~RPBinWriteContext() = default;

std::uint32_t RPBinWriteContext::PutBlock(const void* data, std::uint32_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Numbers start at 1: the first block added gets 1, leaving 0 free to mean no reference.
  blocks.emplace_back(p, p + size);
  return static_cast<std::uint32_t>(blocks.size());
}

void RPBinWriteContext::ReplaceBlock(std::uint32_t reference, const void* data, std::uint32_t size) {
  // Fills a block reserved earlier. A number out of range fails the save rather than growing the
  // list.
  if (!reference || reference > blocks.size()) {
    ok = false;
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  blocks[reference - 1].assign(p, p + size);
}

std::uint32_t RPBinWriteContext::Reserve(const void* address, std::uint32_t size, bool* fresh) {
  *fresh = false;
  if (!address) return 0;
  // Blocks are known by address, so two references to one record share a number and `fresh` is set
  // for the first of them. The addresses must stay in use for as long as the context does, since
  // another record placed at a freed address would be taken for the old one.
  auto it = numbers_.find(address);
  if (it != numbers_.end()) return it->second;
  // A block of zeros holds the place, so that numbers given later do not depend on when this
  // content is written.
  blocks.emplace_back(size, 0);
  const auto n = static_cast<std::uint32_t>(blocks.size());
  numbers_.emplace(address, n);
  *fresh = true;
  return n;
}

std::uint32_t RPBinWriteContext::PutText(const char16_t* text) {
  if (!text) return 0;
  // Includes the terminator, which Text demands on loading: "ab" is stored as three units in six
  // bytes.
  const std::size_t units = std::char_traits<char16_t>::length(text) + 1;
  bool fresh = false;
  const std::uint32_t n = Reserve(text, static_cast<std::uint32_t>(units * 2), &fresh);
  if (!fresh) return n;
  std::vector<std::uint8_t>& b = blocks[n - 1];
  // The order is applied unit by unit here, as texts do not pass through swap_image.
  for (std::size_t i = 0; i < units; ++i) put(&b[2 * i], 2, text[i], big_);
  return n;
}

std::uint32_t RPBinWriteContext::PutExpr(const RPAttrValue* node) { return rpBinSaveExpr(this, node); }

std::uint32_t RPBinWriteContext::PutGob(const RPObjectDef* object) { return ref_record(this, T_OBJECT, object); }

std::vector<std::uint8_t> RPBinWriteContext::Image() const {
  // Twelve bytes of header: the letters and four digits, the order flag at 7 and the number of
  // blocks at 8. Each block follows behind its own length word, so a single block of 6 bytes gives
  // an image of 12 + 4 + 6 = 22.
  std::vector<std::uint8_t> out = {'K', 'R', 'P', '1', '2', '0', '0', static_cast<std::uint8_t>(big_ ? 1 : 0), 0, 0, 0, 0};
  put(&out[8], 4, static_cast<std::uint32_t>(blocks.size()), big_);
  for (const auto& b : blocks) {
    std::uint8_t length[4];
    put(length, 4, static_cast<std::uint32_t>(b.size()), big_);
    out.insert(out.end(), length, length + 4);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::uint32_t rpBinSaveInstance(RPBinWriteContext* w, RPInstance* r) {
  if (!w || !r) return 0;
  bool fresh = false;
  // Reserved before anything it refers to, so in a new context the instance becomes block 1.
  // rpBinLoadFromImage and rpLoadLibrary ask for that number.
  const std::uint32_t n = w->Reserve(r, rpInstanceImage.size, &fresh);
  if (!fresh) return n;
  std::vector<std::uint8_t> image(rpInstanceImage.size);
  w->currentType = T_INSTANCE;
  rpImageStore(rpInstanceImage, r, image.data(), write_ref, w);
  // The brush mode as the report answers it.
  put(&image[164], 2, static_cast<std::uint16_t>(RPRowpane::BrushModeCode(r->back.brushMode)), false);
  if (w->BigEndian()) swap_image(rpInstanceImage, image.data());
  w->ReplaceBlock(n, image.data(), rpInstanceImage.size);
  // The instance's own block is complete by now, with numbers whose blocks may still be zeros.
  // Draining the jobs fills them, and a failure there also makes the answer 0.
  drain(w);
  return w->ok ? n : 0;
}

std::vector<std::uint8_t> rpBinSaveToImage(RPInstance* r) {
  RPBinWriteContext w(r);
  // The context keeps its result in `ok`, and any failed record gives an empty vector instead of a
  // partial image.
  if (!rpBinSaveInstance(&w, r)) return {};
  return w.Image();
}

// ---------------------------------------------------------------- reader

std::uint32_t rpBinVersion(const std::uint8_t* h, std::size_t size) {
  // Needs the three letters and four digits, seven bytes in all. "KRP1200" answers 1200, and a
  // non-digit among the four answers 0, which Index refuses as too low.
  if (!h || size < 7 || h[0] != 'K' || h[1] != 'R' || h[2] != 'P') return 0;
  std::uint32_t v = 0;
  for (int i = 3; i < 7; ++i) {
    if (h[i] < '0' || h[i] > '9') return 0;
    v = v * 10 + (h[i] - '0');
  }
  return v;
}

bool RPBinReadContext::Open(const std::uint8_t* image, std::size_t size) {
  image_.clear();
  borrowed_ = nullptr;
  objects_.clear();
  // Checked on the caller's bytes before they are copied, so a refused image costs no copy and
  // leaves the context without objects.
  if (!Index(image, size)) return false;
  image_.assign(image, image + size);
  return true;
}

bool RPBinReadContext::Open(std::vector<std::uint8_t>&& image) {
  borrowed_ = nullptr;
  objects_.clear();
  image_ = std::move(image);
  // The image is moved in first and indexed in place. The index holds offsets and not addresses,
  // so it does not depend on where the bytes lie.
  if (Index(image_.data(), image_.size())) return true;
  image_.clear();
  return false;
}

bool RPBinReadContext::OpenInPlace(const std::uint8_t* image, std::size_t size) {
  image_.clear();
  borrowed_ = nullptr;
  objects_.clear();
  if (!Index(image, size)) return false;
  // The bytes are borrowed and not copied. The caller must keep them unchanged for as long as the
  // context reads from them.
  borrowed_ = image;
  return true;
}

bool RPBinReadContext::Index(const std::uint8_t* image, std::size_t size) {
  // Builds the list of objects from the length words in one pass, and accepts the image whole or
  // not at all. Byte 7 gives the order, 0 or 1, and other values are refused.
  if (!image || size < RP_BIN_HEADER_SIZE || rpBinVersion(image, size) < RP_BIN_VERSION || image[7] > 1) return false;
  swapped_ = image[7] != 0;
  const std::uint32_t count = get(image + 8, 4, swapped_);
  // Every object takes at least its length word.
  if (count > (size - RP_BIN_HEADER_SIZE) / 4) return false;
  std::vector<Object> objects;
  // The test above bounded the count by the size, so the reservation stays in proportion to the
  // image: 112 bytes allow at most (112 - 12) / 4 = 25 objects.
  objects.reserve(count);
  std::size_t at = RP_BIN_HEADER_SIZE;
  for (std::uint32_t i = 0; i < count; ++i) {
    // `at` does not pass `size`, so the subtraction cannot wrap. Both tests compare with the bytes
    // left instead of adding to `at`, which a large length could overflow.
    if (size - at < 4) return false;
    const std::uint32_t length = get(image + at, 4, swapped_);
    at += 4;
    if (length > size - at) return false;
    objects.push_back({static_cast<std::uint32_t>(at), length, nullptr, 0, 0, T_NONE, false});
    at += length;
  }
  // Bytes left over after the last object mean that the count and the lengths do not describe this
  // image, and it is refused.
  if (at != size) return false;
  // Set at the very end, so a failed pass leaves no half-built index behind.
  objects_ = std::move(objects);
  return true;
}

char16_t* RPBinReadContext::Text(std::uint32_t reference) {
  if (!reference) return nullptr;
  std::uint32_t size = 0;
  // The block must have an even size of at least one unit and end in a zero unit. The smallest
  // valid text is therefore the empty one, in two bytes. 0 is no text and no error, while a bad
  // block clears `ok`.
  const std::uint8_t* p = GetObject(reference, &size);
  // An embedded terminator would make a shorter text than was stored.
  if (!p || size < 2 || size % 2 || get(p + size - 2, 2, swapped_) != 0 || Made(reference, T_TEXT) != nullptr ||
      !ok || rpbin::HoldsZeroUnit(p, size / 2 - 1)) {
    ok = false;
    return nullptr;
  }
  // Each reference gets a copy of its own, which Modify may free or replace
  // on its own; the block is marked a text so that no record is made of it
  // too.
  objects_[reference - 1].type = T_TEXT;
  auto* t = static_cast<char16_t*>(bulkOpen_ ? kvstg_bulk_alc(&bulk_, storage, size) : kvstg_alc(storage, size, nullptr));
  if (!t) {
    ok = false;
    return nullptr;
  }
  std::memcpy(t, p, size);
  const std::uint32_t units = size / 2;
  if (swapped_) {
    // The units were copied as stored, so an image of the other order has each one turned after
    // the copy: 0x4100 read from it becomes 0x0041.
    for (std::uint32_t i = 0; i < units; ++i) t[i] = static_cast<char16_t>(__builtin_bswap16(t[i]));
  }
  return t;
}

void* RPBinReadContext::Alloc(std::uint32_t size) {
  // Taken from the open bulk during a load, otherwise as a single block of the storage. Either way
  // the memory belongs to the storage, and the loaders free nothing on failure.
  void* p = bulkOpen_ ? kvstg_bulk_alc(&bulk_, storage, size) : kvstg_alc(storage, size, nullptr);
  if (!p) {
    ok = false;
    return nullptr;
  }
  // The loaders depend on zeroed memory: pointers that wait for a fixup, and members that the
  // image does not cover, read as null or 0 until they are set.
  std::memset(p, 0, size);
  return p;
}

void RPBinReadContext::BeginBulk(kvstg_pool* pool) {
  // From here on Text and Alloc take their memory from this pool, until EndBulk.
  kvstg_bulk_begin(&bulk_, pool);
  bulkOpen_ = true;
}

void RPBinReadContext::EndBulk() {
  // Forgets the bulk without freeing anything: the blocks handed out stay with their pool, and
  // later requests go to the storage singly.
  bulk_ = kvstg_bulk{};
  bulkOpen_ = false;
}

namespace {

std::uint32_t get_at(RPBinReadContext* c, const std::uint8_t* p) { return get(p, 4, c->Swapped()); }

// The kind of record a reference field of a record of the type names
// (T_NONE: none the form stores there).
std::uint8_t ref_type(std::uint8_t owner, const char* name) {
  // Mirrors the names in write_ref. A name unknown here stays T_NONE, which read_ref treats as a
  // broken image. As there, the exact names are asked before the substring "band".
  std::uint8_t type = T_NONE;
  switch (owner) {
    case T_INSTANCE:
      if (same(name, "data table")) {
        type = T_TABLE;
      } else if (same(name, "groups")) {
        type = T_GROUP;
      } else if (same(name, "rich-text settings")) {
        type = T_RICHTEXT;
      } else if (same(name, "tree")) {
        type = T_TREE;
      } else if (same(name, "3-D viewport")) {
        type = T_VIEWPORT;
      } else if (const WebGroup* g = web_group(name)) {
        type = g->type;
      } else if (same(name, "export templates")) {
        type = T_EXPORTS;
      } else if (same(name, "import templates")) {
        type = T_IMPORTS;
      } else if (std::strstr(name, "band")) {
        type = T_BAND;
      }
      break;
    case T_BAND: type = same(name, "next") || same(name, "previous") ? T_BAND : T_OBJECT; break;
    case T_RICHTEXT: type = T_OBJECT; break;
    case T_HTMLGEN: type = same(name, "self link") ? T_HTML : T_NONE; break;
    case T_TREE: type = same(name, "options") ? T_TREEOPTIONS : T_TREELEVEL; break;
    case T_TREELEVEL: type = T_TREELEVEL; break;
    case T_OBJECT:
      if (same(name, "next") || same(name, "previous")) type = T_OBJECT;
      else if (same(name, "band")) type = T_BAND;
      else if (same(name, "font")) type = T_FONT;
      else if (same(name, "html")) type = T_HTML;
      else if (same(name, "arguments")) type = T_ARGS;
      else if (same(name, "ink")) type = T_INK;
      else if (same(name, "style")) type = T_STYLE;
      else if (same(name, "link")) type = T_OLELINK;
      break;
    default: break;
  }
  return type;
}

void* read_ref(void* context, const RPImageField& f, std::uint32_t number) {
  // Called by rpImageLoad for a reference field. Texts and expressions are made at once and
  // returned. A record is noted as a fixup and the field gets null for now, so loading one record
  // does not start loading the next.
  auto* c = static_cast<RPBinReadContext*>(context);
  switch (f.kind) {
    case RPFieldKind::Text: return c->Text(number);
    case RPFieldKind::Expr: return c->LoadExpr(number);
    default: break;
  }
  if (!c->Valid(number)) {
    c->ok = false;
    return nullptr;
  }
  // The answer for a field of a record type is kept, as the fields of a
  // layout are met again for every record of it.
  const std::size_t slot =
      ((reinterpret_cast<std::uintptr_t>(&f) >> 3) ^ c->currentType) % std::size(c->refTypes);
  // One slot can be claimed by several fields. Field and owner are both compared, so a clash costs
  // another search by name and cannot give the answer of a different field.
  RPBinReadContext::RefType& known = c->refTypes[slot];
  if (known.field != &f || known.owner != c->currentType) known = {&f, c->currentType, ref_type(c->currentType, f.name)};
  const std::uint8_t type = known.type;
  if (type == T_NONE) {
    c->ok = false;
    return nullptr;
  }
  // The loader must have set currentRecord and currentType for the record being read. They tell
  // where the pointer is to be filled in and how the field's name is understood.
  c->fixups.push_back({c->currentRecord, f.member, type, number});
  return nullptr;
}

template <typename T>
T* alloc(RPBinReadContext* c, std::size_t size) {
  return static_cast<T*>(c->Alloc(static_cast<std::uint32_t>(size)));
}

// A record of a layout from its block; the block must hold the whole image.
void* load_layout(RPBinReadContext* c, std::uint32_t number, const RPImageLayout& layout, std::uint32_t memory,
                  std::uint8_t type) {
  // Two references to one number share the record. Whatever the kind, a block is turned into a
  // record once.
  if (void* made = c->Made(number, type)) return made;
  if (!c->ok) return nullptr;
  std::uint32_t size = 0;
  const std::uint8_t* p = c->GetObject(number, &size);
  // The stored size must match the layout exactly, so neither a shorter nor a longer block is read
  // as this type.
  if (!p || size != layout.size) {
    c->ok = false;
    return nullptr;
  }
  void* record = alloc<unsigned char>(c, memory);
  if (!record) return nullptr;
  // Entered before the fields are read, so a later reference to the number, such as the back link
  // of its neighbour, finds this record and makes no second one.
  c->SetMade(number, record, type);
  c->currentRecord = record;
  c->currentType = type;
  rpImageLoad(layout, p, size, record, c->Swapped(), read_ref, c);
  return record;
}

// The htmlgen record with a new run-time record: no page yet (words 0 to 2
// are -1), not a page of the host's own web build.
void* load_html_gen(RPBinReadContext* c, std::uint32_t number) {
  // Asked before the load, which marks the number as made. A second reference must keep the
  // run-time record that the first one attached.
  const bool fresh = !c->Made(number, T_HTMLGEN);
  auto* h = static_cast<RPHtmlGenRecord*>(load_layout(c, number, rpHtmlGenImage, sizeof(RPHtmlGenRecord), T_HTMLGEN));
  if (!h || !fresh) return h;
  // Keeps the low 16 bits of the stored value: 0x10002 becomes 2.
  h->pagingMethod &= 0xFFFF;
  h->runtime = alloc<RPHtmlGenRuntime>(c, sizeof(RPHtmlGenRuntime));
  if (!h->runtime) return nullptr;
  h->runtime->pageFirstRow = h->runtime->previousPageFirstRow = h->runtime->pageSize = -1;
  h->runtime->fourGLWeb = 0;
  return h;
}


void* load_object(RPBinReadContext* c, std::uint32_t number) {
  if (void* made = c->Made(number, T_OBJECT)) return made;
  std::uint32_t size = 0;
  const std::uint8_t* p = c->GetObject(number, &size);
  // The kind lies at offset 32 in two bytes, hence the minimum of 34. It picks the layout and the
  // memory size, and load_layout then checks the block against the full size of that layout.
  if (!p || size < 34) {
    c->ok = false;
    return nullptr;
  }
  std::uint32_t memory = 0;
  const RPImageLayout* layout = rpObjectImage(static_cast<std::int16_t>(get(p + 32, 2, c->Swapped())), &memory);
  if (!layout) {
    c->ok = false;
    return nullptr;
  }
  return load_layout(c, number, *layout, memory, T_OBJECT);
}

void* load_html(RPBinReadContext* c, std::uint32_t number) {
  if (void* made = c->Made(number, T_HTML)) return made;
  std::uint32_t size = 0;
  const std::uint8_t* p = c->GetObject(number, &size);
  if (!p || size < 16) return c->ok = false, nullptr;
  const std::uint16_t count = static_cast<std::uint16_t>(get(p + 12, 2, c->Swapped()));
  // The count must explain the size exactly, so the loop below cannot read beyond the block. Two
  // pairs need 32 bytes.
  if (size != 16 + 8u * count) return c->ok = false, nullptr;
  // Room for one pair is kept even when there are none. The count itself is stored as 0.
  auto* b = alloc<RPHtmlLinkBlock>(c, rpHtmlLinkBlockSize(count ? count : 1));
  if (!b) return nullptr;
  c->SetMade(number, b, T_HTML);
  b->link = c->LoadExpr(get_at(c, p));
  b->linkTarget = c->LoadExpr(get_at(c, p + 4));
  b->arguments = c->Text(get_at(c, p + 8));
  b->count = count;
  for (std::uint16_t i = 0; i < count; ++i) {
    b->pairs[i].name = c->Text(get_at(c, p + 16 + 8u * i));
    b->pairs[i].expression = c->LoadExpr(get_at(c, p + 20 + 8u * i));
  }
  return b;
}

void* load_args(RPBinReadContext* c, std::uint32_t number) {
  if (void* made = c->Made(number, T_ARGS)) return made;
  std::uint32_t size = 0;
  const std::uint8_t* p = c->GetObject(number, &size);
  if (!p || size < 4) return c->ok = false, nullptr;
  const std::uint16_t count = static_cast<std::uint16_t>(get(p, 2, c->Swapped()));
  // An empty argument list is refused here, while the HTML link above may have no pairs.
  if (!count || size != 4 + 4u * count) return c->ok = false, nullptr;
  // The references follow the record in the same allocation, and its size comes from the count
  // just checked.
  auto* a = alloc<RPNestArguments>(c, sizeof(RPNestArguments) + count * sizeof(RPAttrValue*));
  if (!a) return nullptr;
  c->SetMade(number, a, T_ARGS);
  a->count = count;
  for (std::uint16_t i = 0; i < count; ++i) a->values[i] = c->LoadExpr(get_at(c, p + 4 + 4u * i));
  return a;
}

void* load_ole_link(RPBinReadContext* c, std::uint32_t number) {
  if (void* made = c->Made(number, T_OLELINK)) return made;
  std::uint32_t size = 0;
  const std::uint8_t* p = c->GetObject(number, &size);
  if (!p || size != kOleLinkSize) return c->ok = false, nullptr;
  auto* l = alloc<RPOleLink>(c, sizeof(RPOleLink));
  if (!l) return nullptr;
  c->SetMade(number, l, T_OLELINK);
  // The reverse of the writer's order: three texts, then the value at offset 12.
  for (int i = 0; i < 3; ++i) l->texts[i] = c->Text(get_at(c, p + 4 * i));
  l->value = static_cast<std::int32_t>(get_at(c, p + 12));
  return l;
}

void* load_group(RPBinReadContext* c, std::uint32_t number) {
  if (void* made = c->Made(number, T_GROUP)) return made;
  std::uint32_t size = 0;
  const std::uint8_t* p = c->GetObject(number, &size);
  if (!p || size < kGroupSize) return c->ok = false, nullptr;
  const bool s = c->Swapped();
  // Read ahead of the other fields, because it decides both the size the block must have and the
  // memory for the expressions behind the record.
  const std::uint16_t by = static_cast<std::uint16_t>(get(p + 30, 2, s));
  if (size != kGroupSize + 4u * by) return c->ok = false, nullptr;
  auto* g = alloc<RPGroupDef>(c, sizeof(RPGroupDef) + by * sizeof(RPAttrValue*));
  if (!g) return nullptr;
  c->SetMade(number, g, T_GROUP);
  // Does for a group what read_ref does for records with a layout: 0 leaves the pointer null, a
  // bad number fails the load, and any other waits as a fixup. A long chain of groups thus adds to
  // the worklist and not to the call depth.
  auto link = [&](std::uint32_t at, std::uint8_t type, std::size_t member) {
    const std::uint32_t n = get(p + at, 4, s);
    if (!n) return;
    if (!c->Valid(n)) {
      c->ok = false;
      return;
    }
    c->fixups.push_back({g, static_cast<std::uint16_t>(member), type, n});
  };
  link(0, T_GROUP, offsetof(RPGroupDef, next));
  link(4, T_GROUP, offsetof(RPGroupDef, prev));
  link(8, T_BAND, offsetof(RPGroupDef, headerBand));
  link(12, T_BAND, offsetof(RPGroupDef, trailerBand));
  if (const std::uint32_t n = get(p + 16, 4, s)) {
    std::uint32_t length = 0;
    const std::uint8_t* q = c->GetObject(n, &length);
    // A block too short for a count yields 0, and the size test after it then refuses the block,
    // since it demands 4 bytes for 0 entries. Two entries need 20.
    const std::uint16_t count = q && length >= 4 ? static_cast<std::uint16_t>(get(q, 2, s)) : 0;
    if (!q || length != 4 + 8u * count) return c->ok = false, nullptr;
    g->sort = alloc<RPGroupSortList>(c, sizeof(RPGroupSortList));
    if (g->sort && count) g->sort->entries = alloc<RPGroupSortEntry>(c, count * sizeof(RPGroupSortEntry));
    // Alloc clears `ok` on failure, so this one test covers the list and its entries before either
    // is written to.
    if (!c->ok) return nullptr;
    g->sort->count = count;
    for (std::uint16_t i = 0; i < count; ++i) {
      g->sort->entries[i].expression = c->LoadExpr(get(q + 4 + 8u * i, 4, s));
      g->sort->entries[i].descending = get(q + 8 + 8u * i, 4, s);
    }
  }
  if (const std::uint32_t n = get(p + 20, 4, s)) {
    std::uint32_t length = 0;
    const std::uint8_t* q = c->GetObject(n, &length);
    // Same rule as for the sort list, with four bytes for an entry: three expressions need 16.
    const std::uint16_t count = q && length >= 4 ? static_cast<std::uint16_t>(get(q, 2, s)) : 0;
    if (!q || length != 4 + 4u * count) return c->ok = false, nullptr;
    g->exprList = alloc<RPExprList>(c, sizeof(RPExprList));
    if (g->exprList && count) g->exprList->entries = alloc<RPAttrValue*>(c, count * sizeof(RPAttrValue*));
    if (!c->ok) return nullptr;
    g->exprList->count = count;
    for (std::uint16_t i = 0; i < count; ++i) g->exprList->entries[i] = c->LoadExpr(get(q + 4 + 4u * i, 4, s));
  }
  // Offsets as in write_job. The three flags are single bytes and need no regard for the byte
  // order.
  g->level = static_cast<std::int16_t>(get(p + 28, 2, s));
  g->byCount = static_cast<std::int16_t>(by);
  g->newPage = p[36];
  g->resetPageCount = p[37];
  g->headerSuppress = p[38];
  for (std::uint16_t i = 0; i < by; ++i) g->by[i] = c->LoadExpr(get(p + kGroupSize + 4u * i, 4, s));
  return g;
}

// Fills the references that wait for their records, making the records as
// they are named (a worklist, so that long lists need no deep recursion).
void resolve_fixups(RPBinReadContext* c) {
  for (std::size_t i = 0; i < c->fixups.size() && c->ok; ++i) {
    // Copied, since making a record may append fixups and move the array. Those are reached later
    // in this loop, which asks for the size at each step.
    const RPBinReadContext::Fixup f = c->fixups[i];
    void* target = nullptr;
    switch (f.type) {
      case T_TABLE:
        // An instance has one table. A second reference to a table leaves `target` null and fails
        // the load. The number is kept because the stored rows are read through it later.
        if (!c->tableNumber) {
          c->tableNumber = f.number;
          target = RPTable::LoadBinary(c, f.number, c->instance);
        }
        if (!target) c->ok = false;
        break;
      case T_BAND: target = load_layout(c, f.number, rpBandImage, sizeof(RPBandDef), T_BAND); break;
      case T_OBJECT: target = load_object(c, f.number); break;
      case T_FONT: target = load_layout(c, f.number, rpFontImage, sizeof(RPFontRecord), T_FONT); break;
      case T_INK: target = load_layout(c, f.number, rpInkBlockImage, sizeof(RPInkBlock), T_INK); break;
      case T_RICHTEXT:
        target = load_layout(c, f.number, rpRichTextImage, sizeof(RPRichTextSettings), T_RICHTEXT);
        break;
      case T_TREE: target = load_layout(c, f.number, rpTreeAttrsImage, sizeof(RPTreeAttrs), T_TREE); break;
      case T_TREELEVEL:
        target = load_layout(c, f.number, rpTreeLevelImage, sizeof(RPTreeLevel), T_TREELEVEL);
        break;
      case T_TREEOPTIONS:
        target = load_layout(c, f.number, rpTreeOptionsImage, sizeof(RPTreeOptions), T_TREEOPTIONS);
        break;
      case T_VIEWPORT:
        target = load_layout(c, f.number, rpViewport3DImage, sizeof(RPViewport3DRecord), T_VIEWPORT);
        break;
      case T_WEBFILE:
      case T_WEBFLAG:
      case T_XHTMLGEN:
      case T_HTMLTABLE: {
        const WebGroup* g = web_group(f.type);
        target = load_layout(c, f.number, *g->layout, g->memory, f.type);
        break;
      }
      case T_HTMLGEN: target = load_html_gen(c, f.number); break;
      case T_HTML: target = load_html(c, f.number); break;
      case T_ARGS: target = load_args(c, f.number); break;
      case T_OLELINK: target = load_ole_link(c, f.number); break;
      case T_GROUP: target = load_group(c, f.number); break;
      case T_EXPORTS:
        // Without the hook the load fails, so a report does not come back without the templates
        // its image refers to.
        target = g_listHooks.loadExports ? g_listHooks.loadExports(c, f.number) : nullptr;
        if (!target) c->ok = false;
        break;
      case T_IMPORTS:
        target = g_listHooks.loadImports ? g_listHooks.loadImports(c, f.number, static_cast<RPInstance*>(f.owner))
                                         : nullptr;
        if (!target) c->ok = false;
        break;
      case T_STYLE: {
        // The stored style does not name its own layout. The owner was read in full before its
        // fixups are worked off, so its editStyle is there to choose one.
        const auto* column = static_cast<const RPColumnDef*>(f.owner);
        std::uint32_t memory = 0;
        const RPImageLayout* layout = rpEditStyleImage(column->editStyle, &memory);
        target = layout ? load_layout(c, f.number, *layout, memory, T_STYLE) : nullptr;
        if (!layout) c->ok = false;
        break;
      }
      default: c->ok = false; break;
    }
    // Writes the pointer into the owner at the offset noted for the field. After a failure nothing
    // is written, and the field keeps its null.
    if (c->ok) std::memcpy(static_cast<unsigned char*>(f.owner) + f.member, &target, sizeof target);
  }
}

// The lists of the loaded records hold together: no band or object is in
// two places, every list ends, its back links match, and every number a
// record uses as an index is in range.
bool check_structure(RPInstance* r, std::uint32_t limit) {
  // The records met, in one open-addressed table of addresses that grows
  // by doubling, where a hash set took a heap node for each.
  std::vector<const void*> seen(256);
  std::size_t held = 0;
  auto slot_of = [](const std::vector<const void*>& table, const void* p) {
    // Works as a mask because the table's size is a power of two: it starts at 256 and doubles.
    // The search ends because at least half of the slots are kept empty.
    const std::size_t mask = table.size() - 1;
    const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
    // The upper half of the product is used, since record addresses differ little in their lowest
    // bits and would crowd together otherwise.
    std::size_t i = static_cast<std::size_t>(h >> 32) & mask;
    while (table[i] && table[i] != p) i = (i + 1) & mask;
    return i;
  };
  auto fresh = [&](const void* p) {
    // Doubles once the table would be more than half full: with 256 slots, the 129th address moves
    // it to 512. The addresses are placed anew, as their slots depend on the size.
    if (2 * (held + 1) > seen.size()) {
      std::vector<const void*> larger(2 * seen.size());
      for (const void* q : seen)
        if (q) larger[slot_of(larger, q)] = q;
      seen.swap(larger);
    }
    const std::size_t i = slot_of(seen, p);
    // An address met before means that a record stands in two places, which the callers answer by
    // refusing the report.
    if (seen[i]) return false;
    seen[i] = p;
    ++held;
    return true;
  };
  // Collects the bands from the five single places, the header list and the groups. The check for
  // doubles comes later, when the list is walked, and so covers a band used both in a group and as
  // a header.
  std::vector<RPBandDef*> bands;
  for (RPBandDef* b : {r->detail, r->footer, r->summary, r->background, r->foreground}) {
    if (b) bands.push_back(b);
  }
  std::uint32_t steps = 0;
  const RPBandDef* prevBand = nullptr;
  for (RPBandDef* b = r->header; b; b = b->next) {
    // The limit is the number of blocks in the image. A list with more steps than that must run in
    // a circle, so the walk ends even on a broken image.
    if (++steps > limit || b->prev != prevBand) return false;
    bands.push_back(b);
    prevBand = b;
  }
  steps = 0;
  const RPGroupDef* prevGroup = nullptr;
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    // Each group must point back at the one before it, the first at none, and may appear once.
    if (++steps > limit || g->prev != prevGroup || !fresh(g)) return false;
    if (g->headerBand) bands.push_back(g->headerBand);
    if (g->trailerBand) bands.push_back(g->trailerBand);
    prevGroup = g;
  }
  RPDataTable* t = r->dataTable;
  // Checks the numbers that later serve as indexes. A column object needs a data table, a valid
  // column in it and a row from 0 to rowsPerDetail - 1. With two rows per detail, 2 is already
  // refused.
  auto check_object = [&](RPObjectDef* o) {
    if (!fresh(o)) return false;
    switch (o->kind) {
      case RP_GOB_COLUMN: {
        const auto* d = static_cast<RPColumnDef*>(o);
        return t && t->IsValidColumn(d->column) && d->rowInDetail >= 0 && d->rowInDetail < r->rowsPerDetail;
      }
      case RP_GOB_TABLEBLOB: return t && t->IsValidColumn(static_cast<RPTableBlobDef*>(o)->id);
      case RP_GOB_INKPIC: {
        const auto* d = static_cast<RPInkPicDef*>(o);
        return t && t->IsValidColumn(d->id) && d->rowInDetail >= 0 && d->rowInDetail < r->rowsPerDetail;
      }
      default: return true;
    }
  };
  // Tested before the objects, whose rows are measured against this number.
  if (r->rowsPerDetail < 1) return false;
  for (RPBandDef* b : bands) {
    if (!fresh(b)) return false;
    steps = 0;
    RPObjectDef* previous = nullptr;
    for (RPObjectDef* o = b->firstObject; o; o = o->next) {
      // An object must also name the band it is found in, so one linked into a foreign list is
      // refused.
      if (++steps > limit || o->prev != previous || o->band != b || !check_object(o)) return false;
      previous = o;
    }
    // The band's last object has to be the one the walk ended on. For an empty band both are null
    // and agree.
    if (previous != b->lastObject) return false;
  }
  if (r->richText) {
    // The objects of rich text belong to no band, and one that names a band is refused here.
    for (RPObjectDef* first : {r->richText->firstCompute, r->richText->firstColumn}) {
      steps = 0;
      for (RPObjectDef* o = first; o; o = o->next) {
        if (++steps > limit || o->band || !check_object(o)) return false;
      }
    }
  }
  // The tree's level list runs from its first to its last record with
  // matching back links, and holds as many records as it counts.
  if (const auto* tree = static_cast<const RPTreeAttrs*>(r->tree)) {
    // A negative count or level is refused before the count is used as the bound of the walk.
    if (tree->levelCount < 0 || tree->defaultExpandToLevel < 0) return false;
    std::int32_t count = 0;
    const RPTreeLevel* previous = nullptr;
    for (const RPTreeLevel* l = tree->firstLevel; l; l = l->next) {
      // The stored count ends the walk if the list is circular: with three levels counted, a
      // fourth step fails.
      if (++count > tree->levelCount || l->previous != previous || !fresh(l)) return false;
      previous = l;
    }
    if (count != tree->levelCount || previous != tree->lastLevel) return false;
  }
  return true;
}

}  // namespace

// Each compiled value is copied over its placeholder, which every
// reference keeps.
void rpBinCompilePending(RPBinReadContext* c, RPExprCompileContext* env) {
  // Compiles the values that were loaded as text, which has to wait until the table and its
  // expression context exist. The loader has already handed out the placeholders' addresses, so
  // each result goes into its placeholder instead of replacing it.
  RPInstance* r = c->instance;
  for (RPBinReadContext::Pending& e : c->pending) {
    RPAttrValue* placeholder = e.node;
    // Values of form 2, and those without a text, skip the compile and just get their stored
    // attributes back.
    if (e.valueForm != 2 && placeholder->text) {
      const std::int16_t expected = e.kind == RP_KIND_ANY ? RP_KIND_ANYTYPE : e.kind;
      RPAttrValue* node = rpExprCompile(env, placeholder->text, expected, e.valueForm, nullptr);
      if (node) {
        // Saved first, because the copy below overwrites the placeholder's text pointer. If the
        // compile fails, this branch is not entered and the placeholder keeps its text.
        char16_t* oldText = placeholder->text;
        const std::uint32_t size = rpExprNodeSize(node);
        std::memcpy(static_cast<void*>(placeholder), node, size ? size : sizeof(RPAttrValue));
        // Releases the node's own block alone. What it pointed to now belongs to the placeholder,
        // which holds the same pointers.
        kvstg_fee(r->storage, node);
        if (oldText) kvstg_fee(r->storage, oldText);
      }
    }
    // Set after the copy, which would otherwise leave the compiler's values in place of the stored
    // ones.
    placeholder->flags = e.flags;
    placeholder->unitKind = e.unitKind;
    placeholder->dataType = e.dataType;
    placeholder->shared = e.shared;
    if (e.keepCurrent) placeholder->current.number = e.current;
  }
  c->pending.clear();
}

namespace {

// Every object definition of the bands and the rich-text columns.
template <typename F>
void for_each_object(RPInstance* r, F&& visit) {
  auto walk = [&](RPBandDef* b) {
    for (RPObjectDef* o = b ? b->firstObject : nullptr; o; o = o->next) visit(o);
  };
  // The order of the walk matters to link_columns, where the first column object met for a column
  // is the one kept. The walks carry no bound, so check_structure must have passed.
  for (RPBandDef* b : {r->background, r->detail, r->footer, r->summary, r->foreground}) walk(b);
  for (RPBandDef* b = r->header; b; b = b->next) walk(b);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    walk(g->headerBand);
    walk(g->trailerBand);
  }
  if (r->richText) {
    for (RPObjectDef* o = r->richText->firstColumn; o; o = o->next) visit(o);
  }
}

// The data columns' descriptors point at the objects that show them.
void link_columns(RPInstance* r) {
  RPDataTable* t = r->dataTable;
  if (!t) return;
  auto link = [t](RPObjectDef* o) {
    std::int32_t column = 0;
    if (o->kind == RP_GOB_COLUMN) column = static_cast<RPColumnDef*>(o)->column;
    if (o->kind == RP_GOB_TABLEBLOB) column = static_cast<RPTableBlobDef*>(o)->id;
    if (o->kind == RP_GOB_INKPIC) column = static_cast<RPInkPicDef*>(o)->id;
    // A column object takes a descriptor that is still empty, while a blob or an ink picture takes
    // it in any case. If column 2 is shown by two column objects, it points at the first one
    // visited. 0 means an object without a column.
    if (column && t->IsValidColumn(column) && (!t->columns[column].object || o->kind != RP_GOB_COLUMN))
      t->columns[column].object = o;
  };
  for_each_object(r, link);
}

// OLE objects point at themselves and their instance, and take their object
// data from the definition's data section (the companion entry).
void link_ole_objects(RPBinReadContext* c, RPInstance* r) {
  for_each_object(r, [&](RPObjectDef* o) {
    if (o->kind != RP_GOB_OLE) return;
    auto* d = static_cast<RPOleDef*>(o);
    // Addresses and run-time state cannot come from an image, so they are set here for the new
    // record whatever the load has left in it.
    d->self = d;
    d->owner = r;
    d->objectData = nullptr;
    d->controls = nullptr;
    d->controlCount = 0;
    // An index of 0 stands for an object without stored data, as entries are counted from 1.
    // Without a companion entry objectData stays null, and the load goes on.
    if (d->binaryIndex && !c->companion.empty())
      d->objectData = rpOleDataFromSection(r, c->companion.data(), c->companion.size(), d->binaryIndex);
    r->oleFlags |= RP_OLE_HAS_CONTROLS;
  });
}

}  // namespace

void* rpOleDataFromSection(RPInstance* r, const std::uint8_t* section, std::size_t size, std::int32_t index) {
  // The section is a row of entries, each a little-endian length word and its bytes. With lengths
  // 3 and 5, entry 2 begins at offset 7. An index past the last entry gives null.
  if (!r || !section || index < 1) return nullptr;
  std::size_t at = 0;
  for (std::int32_t n = 1; at + 4 <= size; ++n) {
    const std::uint32_t length = get(section + at, 4, false);
    // The loop's condition keeps `at + 4` within the section, so the subtraction cannot wrap. An
    // entry longer than the rest ends the search.
    if (length > size - at - 4) return nullptr;
    if (n == index) {
      // The copy keeps the length word in front of the data and lies in the report's storage, so
      // it no longer depends on the section.
      auto* block = static_cast<std::uint8_t*>(kvstg_alc(r->storage, length + 4, r->pool));
      if (block) std::memcpy(block, section + at, length + 4);
      return block;
    }
    at += 4 + static_cast<std::size_t>(length);
  }
  return nullptr;
}

RPBinListHooks& rpBinListHooks() { return g_listHooks; }

void rpBinPutNumber(std::uint8_t* at, std::uint32_t width, std::uint32_t value, bool big) { put(at, width, value, big); }
std::uint32_t rpBinGetNumber(const std::uint8_t* at, std::uint32_t width, bool swap) { return get(at, width, swap); }

RPInstance* rpBinLoadInstance(RPBinReadContext* c, std::uint32_t number, ob_this* session) {
  // Loads a report in a fixed order: the record, what it refers to, the checks, stored rows,
  // expressions, links and the report object. The answer is the finished report or null, and a
  // failure leaves nothing of the storage behind.
  if (!c || !c->Valid(number)) return nullptr;
  std::uint32_t size = 0;
  const std::uint8_t* p = c->GetObject(number, &size);
  // The instance's block must have the exact size, and one context loads it once.
  if (!p || size != rpInstanceImage.size || c->Made(number, T_INSTANCE)) return nullptr;
  // The report gets a storage of its own that holds nearly all it is made of, so ending it is
  // enough to drop a load that failed halfway.
  kvstg_context* storage = kvstg_begin_nofast(0);
  if (!storage) return nullptr;
  kvstg_set_pool_name(storage, nullptr, u"rpBinLoad");
  auto* r = static_cast<RPInstance*>(kvstg_alc(storage, sizeof(RPInstance), nullptr));
  if (!r) {
    kvstg_end(storage);
    return nullptr;
  }
  *r = RPInstance{};
  rpLiveMade(r);
  r->storage = storage;
  c->instance = r;
  c->storage = storage;
  // The records, nodes and texts of the load are laid out in the blocks of
  // one arena sub-pool of the instance's storage.
  c->BeginBulk(kvstg_new_arena_pool(storage, 0));
  c->ok = true;
  c->early = nullptr;
  c->exprForm = RPBinReadContext::ExprForm::Unknown;
  c->SetMade(number, r, T_INSTANCE);
  c->currentRecord = r;
  c->currentType = T_INSTANCE;
  if (!rpImageLoad(rpInstanceImage, p, size, r, c->Swapped(), read_ref, c)) c->ok = false;
  // Set again after the image has gone over the record, so that storage, pool and session are this
  // process's own.
  r->storage = storage;
  r->pool = nullptr;
  r->session = session;
  std::memcpy(r->tag, "krp", 4);
  // The data table first: the band and object records refer to its columns.
  for (std::size_t i = 0; i < c->fixups.size(); ++i) {
    // Brings the table's fixup to the front. The one that stood there takes its place, which does
    // no harm because each fixup names its own record and member.
    if (c->fixups[i].type == T_TABLE) std::swap(c->fixups[0], c->fixups[i]);
  }
  resolve_fixups(c);
  auto fail = [&]() -> RPInstance* {
    // The order counts: expression contexts, report object and table buffers are given up while
    // the storage still lives. The record `r` lies in that storage, so nothing may touch it after
    // the end.
    if (c->early) rpExprFreeContext(r, c->early);
    c->early = nullptr;
    c->pending.clear();
    c->fixups.clear();
    if (r->exprContext) rpExprFreeContext(r, r->exprContext);
    r->exprContext = nullptr;
    delete r->report;
    r->report = nullptr;
    // Lists no report part took over.
    if (g_listHooks.release && (r->exportTemplates || r->importTemplates))
      g_listHooks.release(r->exportTemplates, r->importTemplates);
    r->exportTemplates = r->importTemplates = nullptr;
    rpDestroyTableBuffers(r);
    c->EndBulk();
    kvstg_end(storage);
    c->instance = nullptr;
    return nullptr;
  };
  // The steps that follow walk the lists without a bound and use the stored numbers as indexes, so
  // they must not run before this check.
  if (!c->ok || !check_structure(r, c->Count())) return fail();
  c->fixups.clear();
  // The rows come after the check, and need the table number that resolve_fixups kept.
  if (r->dataTable && !RPTable::LoadStoredRows(c, r->dataTable, c->tableNumber)) return fail();
  r->exprContext = rpExprCreateTableContext(r, r->dataTable, r->dataTable ? r->dataTable->arguments : nullptr);
  if (!r->exprContext) return fail();
  // Values of the text form compile now, over the loaded data table.
  rpBinCompilePending(c, r->exprContext);
  // The early context has to outlive the compile of the waiting values, and is freed once they are
  // done.
  if (c->early) rpExprFreeContext(r, c->early);
  c->early = nullptr;
  link_columns(r);
  link_ole_objects(c, r);
  // The objects' expressions enter the report's dependency and aggregate
  // lists, as they do when a compile ends; the lists' nodes are laid out
  // with the load's other blocks.
  r->dependBulk = c->Bulk();
  rpBindDefinitionObjects(r);
  r->dependBulk = nullptr;
  // Fields of the run time start as a new record has them.
  r->word322 = static_cast<std::int16_t>(0xFFFF);
  // A count of copies below 1 is raised to 1, and the brush mode passes through a validity step,
  // because both come from the image.
  if (r->printCopies < 1) r->printCopies = 1;
  r->back.brushMode = RPRowpane::ValidBrushMode(r->back.brushMode);
  r->currentPosition = 0;
  rpReadScreenMetrics(r);
  // Made last, over a record that is complete. If it fails, the whole load is undone.
  if (!rpCreateRowpaneObject(r, &r->report)) return fail();
  c->EndBulk();
  c->instance = nullptr;
  return r;
}

void rpBinFreeInstance(RPInstance* r) {
  if (!r) return;
  // The report object goes before the record it works on. Ending the storage frees the record
  // itself, so its other pointers need no clearing.
  delete r->report;
  r->report = nullptr;
  rpDestroyTableBuffers(r);
  kvstg_end(r->storage);
}

RPInstance* rpBinLoadFromImage(const std::uint8_t* image, std::size_t size, ob_this* session) {
  RPBinReadContext c;
  // The caller's image outlives the context.
  if (!c.OpenInPlace(image, size)) return nullptr;
  // Block 1 is the instance, since saving reserves it before any other.
  RPInstance* r = rpBinLoadInstance(&c, 1, session);
  if (r && r->report) r->report->Prepare();
  return r;
}

// ---------------------------------------------------------------- streams

namespace {

constexpr std::uint32_t kTransfer = 64000;

// One transfer buffer over a stream of the storages: reads take what the
// buffer holds and refill it with one read of up to 64000 bytes; writes go
// out whenever the buffer is full, and at the flush.
class Transfer {
 public:
  explicit Transfer(RPStream* stream) : stream_(stream) {
    block_ = static_cast<std::uint8_t*>(KvHeap_malloc(kTransfer));
    // A missing buffer or stream sets `ok_` to false, and every later read, write or flush then
    // fails without touching either.
    ok_ = block_ && stream;
  }
  ~Transfer() { KvHeap_free(block_); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  bool ok() const { return ok_; }
  bool read(void* to, std::uint32_t n) {
    auto* out = static_cast<std::uint8_t*>(to);
    while (ok_ && n) {
      if (at_ == held_) {
        // Refills when all held bytes are used. An empty read counts as a failure, because callers
        // ask for bytes that must exist. A request of 100000 bytes from a stream that fills each
        // read takes 64000 and then 36000 from the next block.
        at_ = held_ = 0;
        if (kvp::FAILED(stream_->Read(block_, kTransfer, &held_)) || held_ == 0 || held_ > kTransfer) ok_ = false;
        continue;
      }
      const std::uint32_t step = std::min(n, held_ - at_);
      std::memcpy(out, block_ + at_, step);
      at_ += step;
      out += step;
      n -= step;
    }
    return ok_;
  }
  bool write(const void* data, std::uint32_t n) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (ok_ && n) {
      // At least 1, because a full buffer is flushed at once and `held_` goes back to 0. Reads and
      // writes share `held_`, so one object serves one direction.
      const std::uint32_t step = std::min(n, kTransfer - held_);
      std::memcpy(block_ + held_, in, step);
      held_ += step;
      in += step;
      n -= step;
      if (held_ == kTransfer) flush();
    }
    return ok_;
  }
  bool flush() {
    std::uint32_t done = 0;
    // A short write counts as a failure too. The destructor does not flush, so a writer must call
    // this at the end or lose the last partial block.
    if (ok_ && held_ && (kvp::FAILED(stream_->Write(block_, held_, &done)) || done != held_)) ok_ = false;
    held_ = 0;
    return ok_;
  }

 private:
  RPStream* stream_;
  std::uint8_t* block_;
  std::uint32_t held_ = 0;
  std::uint32_t at_ = 0;
  bool ok_;
};

std::uint64_t size_of(RPStream* stream) {
  kvp::STATSTG st{};
  // A stream that cannot tell its size answers 0, and rpBinReadStream refuses it as shorter than a
  // header.
  return stream && kvp::SUCCEEDED(stream->Stat(&st, kvp::STATFLAG_NONAME)) ? st.cbSize : 0;
}

}  // namespace

std::int32_t rpBinReadStream(RPBinReadContext* c, RPStream* stream) {
  if (!c || !stream) return 0;
  // Counts down the bytes the stream says it has. Each length is compared with it before the
  // buffer grows, so a false length cannot ask for more memory than the stream's size.
  std::uint64_t left = size_of(stream);
  Transfer in(stream);
  std::vector<std::uint8_t> image(RP_BIN_HEADER_SIZE);
  if (!in.ok() || left < RP_BIN_HEADER_SIZE || !in.read(image.data(), RP_BIN_HEADER_SIZE)) return 0;
  left -= RP_BIN_HEADER_SIZE;
  if (rpBinVersion(image.data(), image.size()) < RP_BIN_VERSION || image[7] > 1) return 0;
  const bool swapped = image[7] != 0;
  const std::uint32_t count = get(&image[8], 4, swapped);
  // Every object takes at least its length word.
  if (count > left / 4) return 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t length[4];
    if (left < 4 || !in.read(length, 4)) return 0;
    left -= 4;
    const std::uint32_t n = get(length, 4, swapped);
    if (n > left) return 0;
    const std::size_t at = image.size();
    // The length words are kept as they were stored, so the buffer becomes a plain image, which
    // Open then indexes like any other.
    image.insert(image.end(), length, length + 4);
    image.resize(at + 4 + n);
    if (!in.read(&image[at + 4], n)) return 0;
    left -= n;
  }
  return c->Open(std::move(image)) ? 1 : 0;
}

std::int32_t rpBinReadImage(RPBinReadContext* c, const std::uint8_t* image, std::size_t size) {
  return c && c->Open(image, size) ? 1 : 0;
}

std::int32_t rpBinWriteStream(RPBinWriteContext* w, RPStream* stream) {
  if (!w || !w->ok || !stream) return 0;
  Transfer out(stream);
  const bool big = w->BigEndian();
  std::uint8_t header[RP_BIN_HEADER_SIZE] = {'K', 'R', 'P', '1', '2', '0', '0', static_cast<std::uint8_t>(big ? 1 : 0)};
  put(&header[8], 4, static_cast<std::uint32_t>(w->blocks.size()), big);
  // The answers of the single writes are not looked at. Transfer remembers a failure, turns the
  // later writes into nothing, and the flush at the end reports it.
  out.write(header, sizeof header);
  for (auto& b : w->blocks) {
    std::uint8_t length[4];
    put(length, 4, static_cast<std::uint32_t>(b.size()), big);
    out.write(length, 4);
    out.write(b.data(), static_cast<std::uint32_t>(b.size()));
    // A record is not kept once it is out.
    std::vector<std::uint8_t>().swap(b);
  }
  return out.flush() ? 1 : 0;
}

// ---------------------------------------------------------------- library entries

std::u16string rpBinEntryName(const char16_t* name) {
  std::u16string entry = name ? name : u"";
  // A name without a dot gets the ending: "orders" becomes "orders.rpo", while "orders.old" and an
  // empty name stay as they are.
  if (!entry.empty() && entry.find(u'.') == std::u16string::npos) entry += u".rpo";
  return entry;
}

std::u16string rpBinCompanionName(const std::u16string& entry) {
  const std::size_t dot = entry.rfind(u'.');
  // Cuts at the last dot: "orders.rpo" gives "orders.bin" and "a.b.rpo" gives "a.b.bin".
  return (dot == std::u16string::npos ? entry : entry.substr(0, dot)) + u".bin";
}

std::int32_t rpBinWriteLibraryEntry(RPBinWriteContext* w, kvstg_context* storage, const char16_t* library,
                                    const char16_t* entry) {
  if (!w || !w->ok || !library || !entry || !*entry) return 0;
  LmiLibrary* lib = LMI_OpenLibrary(storage, library, LMI_MODE_WRITE, 0);
  if (!lib) return 0;
  const std::u16string name = rpBinEntryName(entry);
  std::int32_t answer = 0;
  // These library calls answer 0 for success. The image is made after the entry is open, so a
  // refused entry costs no image.
  if (LMI_OpenEntry(lib, name.c_str(), LMI_MODE_WRITE, nullptr) == 0) {
    const std::vector<std::uint8_t> image = w->Image();
    const auto length = static_cast<std::int32_t>(image.size());
    answer = LMI_WriteEntry(lib, image.data(), static_cast<std::uint32_t>(length)) == length ? 1 : 0;
    // A failed close withdraws the success, even when all the bytes were taken.
    if (LMI_CloseEntry(lib) != 0) answer = 0;
  }
  LMI_CloseLibrary(lib);
  return answer;
}

namespace {

// The whole entry of an open library; false when it cannot be read or holds
// another number of bytes than its directory record says. The size comes
// from the file, so the buffer grows with the bytes that arrive, not by the
// size that the record claims.
bool read_entry(LmiLibrary* lib, const std::u16string& name, std::vector<std::uint8_t>* out) {
  LmiEntryInfo info{};
  if (LMI_EntryInformation(lib, name.c_str(), &info) != 0) return false;
  if (LMI_OpenEntry(lib, name.c_str(), LMI_MODE_READ, nullptr) != 0) return false;
  out->clear();
  while (out->size() < info.size) {
    const std::size_t at = out->size();
    // Asks for at most one transfer block at a time: an entry of 150000 bytes is read as 64000,
    // 64000 and 22000.
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(kTransfer, info.size - at));
    out->resize(at + want);
    const std::int32_t got = LMI_ReadEntry(lib, out->data() + at, want);
    // Cut back to what arrived, so that after a short or failed read the size is the true one. The
    // comparison at the end then refuses the entry.
    out->resize(at + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got != static_cast<std::int32_t>(want)) break;
  }
  LMI_CloseEntry(lib);
  return out->size() == info.size;
}

}  // namespace

std::int32_t rpBinReadLibraryEntry(RPBinReadContext* c, kvstg_context* storage, const char16_t* const* libraries,
                                   std::int32_t count, const char16_t* entry) {
  // Searches the libraries in the order given, passing over null names, libraries that do not open
  // and those without the entry. The first one that holds it decides: if the entry cannot be read
  // or indexed there, the answer is 0 and later libraries are not tried.
  if (!c || !entry || !*entry || !libraries) return 0;
  const std::u16string name = rpBinEntryName(entry);
  for (std::int32_t i = 0; i < count; ++i) {
    if (!libraries[i]) continue;
    LmiLibrary* lib = LMI_OpenLibrary(storage, libraries[i], LMI_MODE_READ, 0);
    if (!lib) continue;
    if (LMI_EntryExists(lib, name.c_str()) != 0) {
      LMI_CloseLibrary(lib);
      continue;
    }
    std::vector<std::uint8_t> image;
    bool ok = read_entry(lib, name, &image);
    // Emptied first, so the object data of an earlier entry cannot be taken for this one's.
    c->companion.clear();
    const std::u16string companion = rpBinCompanionName(name);
    // The companion may be absent. If it exists it must be readable, or the load would go on
    // without the data its OLE objects refer to.
    if (ok && LMI_EntryExists(lib, companion.c_str()) == 0) ok = read_entry(lib, companion, &c->companion);
    LMI_CloseLibrary(lib);
    if (!ok || !c->Open(std::move(image))) {
      c->companion.clear();
      return 0;
    }
    return 1;
  }
  return 0;
}

KVPANE_EXTERN_C RPInstance* rpLoadLibrary(const char16_t* const* libraries, std::int32_t count, const char16_t* name,
                                          ob_this* host) {
  if (!libraries || count <= 0 || !name || !*name) return nullptr;
  // Serves the library calls alone and is ended before the result is used. The report has its own
  // storage and is not affected.
  kvstg_context* storage = kvstg_begin_nofast(8192);
  if (!storage) return nullptr;
  kvstg_set_pool_name(storage, nullptr, u"rpLoadLibrary");
  RPBinReadContext c;
  RPInstance* r = rpBinReadLibraryEntry(&c, storage, libraries, count, name) ? rpBinLoadInstance(&c, 1, host) : nullptr;
  kvstg_end(storage);
  if (!r) return nullptr;
  const std::size_t units = std::char_traits<char16_t>::length(name);
  // Copied into the report's storage, so the report does not depend on the caller's string.
  // Without the copy the report is given up as a whole.
  auto* copy = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(2 * (units + 1)), r->pool));
  if (!copy) {
    rpBinFreeInstance(r);
    return nullptr;
  }
  std::memcpy(copy, name, 2 * (units + 1));
  r->definitionName = copy;
  if (host && rpBinHostForbidsPrompts(host)) r->optionFlags |= RP_OPTION_NOUSERPROMPT;
  rpBuildLibraryList(r, libraries, static_cast<std::int16_t>(count));
  // Comes last, when the name, the prompt option and the library list are in place.
  if (r->report) r->report->Prepare();
  return r;
}

namespace {

bool holds_nested_definitions(const char16_t* name) {
  std::u16string lower;
  for (const char16_t* p = name; p && *p; ++p) lower += kvstg_ansitolower(*p);
  for (const char16_t* kind : {u".exe", u".dll", u".kvd"})
    if (lower.find(kind) != std::u16string::npos) return true;
  return false;
}

std::int32_t (*g_host_forbids_prompts)(ob_this*) = nullptr;

}  // namespace

void rpBinSetPromptQuery(std::int32_t (*query)(ob_this* host)) { g_host_forbids_prompts = query; }

// Without a query set, the host is taken to allow prompts.
bool rpBinHostForbidsPrompts(ob_this* host) { return g_host_forbids_prompts && g_host_forbids_prompts(host) != 0; }

void rpFreeLibraryList(RPInstance* r) {
  if (!r || !r->libraryOwned) return;
  // Runs to the null that ends the list. rpBuildLibraryList allocates one slot more than the count
  // for it.
  for (char16_t** p = r->libraryOwned; *p; ++p) kvstg_fee(r->storage, *p);
  kvstg_fee(r->storage, r->libraryOwned);
  // Both pointers are cleared because they can name the same list.
  r->libraryOwned = r->librarySearch = nullptr;
  r->libraryCount = 0;
}

void rpBuildLibraryList(RPInstance* r, const char16_t* const* libraries, std::int16_t count) {
  if (!r || !libraries || count <= 0) return;
  auto* list = static_cast<char16_t**>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(char16_t*) * (count + 1)), r->pool));
  if (!list) return;
  // Zeroed in full, so the list ends in a null however many names are left out.
  std::memset(list, 0, sizeof(char16_t*) * (count + 1));
  bool nested = false;
  std::int16_t kept = 0;
  for (std::int16_t i = 0; i < count; ++i) {
    if (!libraries[i]) continue;
    char16_t* copy = kvstg_strdup(r->storage, libraries[i], r->pool);
    if (!copy) continue;
    for (char16_t* p = copy; *p; ++p) *p = kvstg_ansitolower(*p);
    nested = nested || holds_nested_definitions(copy);
    // Names are packed without gaps, since a null in the middle would end the list early: {a,
    // null, b} is kept as a, b and a count of 2.
    list[kept++] = copy;
  }
  r->libraryOwned = list;
  // One list serves both purposes. It is offered for the search when at least one name matches
  // holds_nested_definitions, and then with all its names.
  r->librarySearch = nested ? list : nullptr;
  r->libraryCount = kept;
}
