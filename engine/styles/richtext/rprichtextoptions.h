#pragma once
// The rich-text control's option block as the report's rich-text settings,
// print margins and paper give it: what the external interface hands to a
// host that makes the control itself, and the base of the block with which
// the style's own window makes it.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "base/contracts/richtext.h"

inline RPRichTextOptions rpRichTextOptions(const RPInstance* r) {
  RPRichTextOptions o{};
  if (!r) return o;
  o.rowpaneBound = 1;
  o.marginLeft = r->marginLeft;
  o.marginTop = r->marginTop;
  o.marginRight = r->marginRight;
  o.marginBottom = r->marginBottom;
  o.paperSize = r->printPaperSize;
  o.orientation = r->printOrientation;
  const RPRichTextSettings* s = r->richText;
  if (!s) return o;
  const auto on = [f = s->flags](std::uint32_t bit) { return (f & bit) ? 1 : 0; };
  o.inputFieldBackColor = static_cast<std::uint32_t>(s->fieldBackColor);
  o.wordWrap = on(RP_RICHTEXT_WORDWRAP);
  o.pictureFrame = on(RP_RICHTEXT_PICTUREFRAME);
  o.returnsVisible = on(RP_RICHTEXT_RETURNS);
  o.spacesVisible = on(RP_RICHTEXT_SPACES);
  o.controlCharsVisible = on(RP_RICHTEXT_TABS);
  o.inputFieldsVisible = on(RP_RICHTEXT_FIELDS);
  o.inputFieldNamesVisible = on(RP_RICHTEXT_FIELDNAMES);
  o.showRuler = on(RP_RICHTEXT_RULERBAR);
  o.showStatusBar = on(RP_RICHTEXT_TABBAR);
  o.showButtonBar = on(RP_RICHTEXT_TOOLBAR);
  o.headerFooter = on(RP_RICHTEXT_HEADERFOOTER);
  o.popMenu = on(RP_RICHTEXT_POPMENU);
  o.displayOnly = on(RP_RICHTEXT_READONLY);
  o.bodyRtf = s->detailText;
  o.headerRtf = s->headerText;
  o.footerRtf = s->footerText;
  o.documentFile = s->initialFile;
  o.backColor = static_cast<std::uint32_t>(s->backColor);
  o.computeList = s->firstCompute;
  o.columnList = s->firstColumn;
  o.measure = s->pageUnit;
  return o;
}
