// Edit styles of column clones.
#include "engine/styles/crosstab/rpxtclone.h"

#include <cstring>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtheadertext.h"

namespace {

char16_t* dup(RPInstance* r, const char16_t* text) {
  return text ? kvstg_strdup(r->storage, text, r->pool) : nullptr;
}

}  // namespace

void CrosstabCopyEditStyle(RPInstance* r, RPColumnDef* clone, const RPColumnDef* t) {
  if (!r || !clone || !t) return;
  clone->editStyle = t->editStyle;
  clone->styleRecord = nullptr;
  const std::uint32_t style = t->editStyle & RP_EDIT_STYLE_MASK;
  const std::uint32_t size = rpEditStyleRecordSize(style);
  if (!size || !t->styleRecord) return;
  void* block = kvstg_alc(r->storage, size, r->pool);
  if (!block) return;
  std::memcpy(block, t->styleRecord, size);
  // The texts and expressions become the clone's own, in the order of the
  // style bits: check box, drop-down report, edit mask, ink edit, rich edit,
  // and the plain edit.
  if (style & RP_EDIT_CHECKBOX) {
    auto* c = static_cast<RPCheckboxRecord*>(block);
    for (char16_t** text : {&c->text, &c->on, &c->off, &c->other}) *text = dup(r, *text);
  } else if (style & RP_EDIT_DDRP) {
    auto* c = static_cast<RPDdrpRecord*>(block);
    for (char16_t** text : {&c->name, &c->displayColumn, &c->dataColumn}) *text = dup(r, *text);
    c->runtime[0] = c->runtime[1] = 0;
  } else if (style & RP_EDIT_EDITMASK) {
    auto* c = static_cast<RPEditMaskRecord*>(block);
    c->mask = CrosstabCopyExpr(r, c->mask, nullptr);
    c->spinRange = dup(r, c->spinRange);
  } else if (style & RP_EDIT_INKEDIT) {
    auto* c = static_cast<RPInkEditRecord*>(block);
    c->factoid = dup(r, c->factoid);
  } else if (style & RP_EDIT_RICHEDIT) {
    // a 16-bit field only
  } else {
    auto* c = static_cast<RPEditRecord*>(block);
    c->format = CrosstabCopyExpr(r, c->format, nullptr);
  }
  clone->styleRecord = block;
}
