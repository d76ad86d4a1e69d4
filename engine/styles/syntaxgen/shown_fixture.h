// Tests of generated reports: what their text objects show.
#pragma once

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rptextgob.h"

// The texts of the text objects of a compiled report's band, as shown.
inline std::vector<std::u16string> ShownTexts(RPInstance* r, const char16_t* band) {
  std::vector<std::u16string> out;
  RPBand* b = r->report->BandOfName(band);
  for (RPGob* o = b ? b->first : nullptr; o; o = o->next) {
    if (o->definition->kind != RP_GOB_TEXT) continue;
    char16_t* text = rpExprValueTextOf(r, static_cast<RPTextDef*>(o->definition)->text);
    out.push_back(text ? text : u"<none>");
    if (text) kvstg_fee(r->storage, text);
  }
  return out;
}
