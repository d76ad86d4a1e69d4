/*
 * Lays a report out as stacked, absolutely placed HTML containers. BeginDocument zeroes two
 * running totals, each region's Render places its band row at totalHeight and grows the totals,
 * and EndDocument sizes one outer DIV from them. That opening tag can be built only after the last
 * row, so it is put in front of the page at the end. Netscape before version 6 gets a layer
 * instead, opened at the start and closed at the end.
 */
#include "engine/web/rphtmlabslayout.h"

#include <algorithm>
#include <string>

#include "base/containers/shsort.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rpunits.h"
#include "engine/web/rphtmltags.h"

namespace {

bool old_netscape(const RPHTMLGenArgs* s) { return s->isNetscape && s->browserVersion < 6; }

// The report's colour is transparent with either transparent bit.
bool transparent(std::uint32_t color) { return (color & 0x60000000u) != 0; }

}  // namespace

void RPHTMLAbsPositionRenderer::BeginDocument() {
  RPHTML32* w = Writer();
  if (!w || !settings_) return;
  if (!old_netscape(settings_)) {
    RPHTMLRenderer::BeginDocument();
  } else {
    // Old Netscape positions layers, not elements: the page is one layer.
    const auto color = static_cast<std::uint32_t>(instance_ ? instance_->back.color : 0xFFFFFF);
    char16_t text[32] = {};
    // A transparent colour leaves the buffer empty, and the layer is then started with a null
    // colour.
    if (!transparent(color)) w->FormatColor(color, text);
    w->WriteLayerStart(text[0] ? text : nullptr);
  }
  totalHeight = 0;
  totalWidth = 0;
}

RPTextRegion* RPHTMLAbsPositionRenderer::CreateRegion(RPBandDef* band) {
  return new RPHTMLAbsPositionRegion(this, instance_, band);
}

void RPHTMLAbsPositionRenderer::EndDocument(sh_stringbuffer* output) {
  RPHTML32* w = Writer();
  RPInstance* r = instance_;
  if (!w || !settings_ || !r || !output) return;
  sh_stringbuffer_appendstring(output, u"\r\n");
  if (old_netscape(settings_)) {
    w->WritePage(output);
    sh_stringbuffer_appendstring(output, u"</ILAYER>");
    return;
  }
  const bool netscape = settings_->isNetscape != 0;
  char16_t length[32];
  std::u16string start = u"<DIV STYLE=\"position:relative; height:";
  start += FormatHTMLLength(totalHeight, r->units, length);
  start += u"; width:";
  // The widest written object decides the width. With none, Netscape takes the full window and
  // others the report width, one pixel more when grid-like: 600 pixels become 601.
  if (totalWidth > 0) {
    start += FormatHTMLLength(totalWidth, r->units, length);
  } else if (netscape) {
    start += u"100%";
  } else {
    const std::int32_t grid = settings_->gridLike ? 1 : 0;
    start += FormatHTMLLength(rpUnitsToPixelsX(r, r->reportWidth) + grid, r->units, length);
  }
  const auto color = static_cast<std::uint32_t>(r->back.color);
  char16_t text[32] = {};
  // Netscape is given a solid colour even for a transparent report; the mask drops the flag bits,
  // so 0x60FFFFFF is written as FFFFFF.
  if (!transparent(color) || netscape) {
    start += u";background-color:";
    start += w->FormatColor(color & 0x00FFFFFFu, text);
  } else if (settings_->isIE) {
    start += u";background-color:transparent";
  }
  start += u"\"";
  if (settings_->webReport) start += u" ID=\"" + GetRowpaneName() + u"\"";
  start += u" >\r\n";
  w->AddBefore(start.c_str(), 0);
  w->AddAfter(u"</DIV>\r\n", 1);
  RPHTMLRenderer::EndDocument(output);
  sh_stringbuffer_appendstring(output, u"\r\n");
}

void RPHTMLAbsPositionRegion::Render(std::int32_t row, std::int32_t outer, std::int32_t) {
  RPHTML32* w = renderer->Writer();
  RPHTMLGenArgs* s = renderer->Settings();
  RPInstance* r = instance;
  if (!w || !s || !r || !band || row == RP_PAGE_BREAK_ROW) return;
  const std::int32_t pixel = std::max(1, renderer->PixelsToOutputY(1));
  const std::int32_t bandHeight = rpUnitsToPixelsY(r, band->height);
  // Leaving here, before totalHeight is touched, means an empty band lower than one pixel takes no
  // space.
  if (!rpBandHasObjects(band) && bandHeight < pixel) return;
  RPHTMLStyle container;
  HTMLStyleInit(&container);
  const bool selected = renderer->BandRowStyle(band, row, &container);
  const bool layer = band == r->background || band == r->foreground;
  std::int32_t height = bandHeight;
  // A background or foreground band of zero height spans the whole layout from top 0 and does not
  // push later rows down.
  if (layer && band->height == 0) height = rpUnitsToPixelsY(r, r->layoutHeight);
  const std::int32_t top = layer && band->height == 0 ? 0 : renderer->totalHeight;
  if (!(layer && band->height == 0)) renderer->totalHeight += height;

  // The objects' styles first: the container holds the lowest of them.
  struct Entry {
    RPObjectDef* object;
    RPHTMLStyle style;
    std::u16string text;
  };
  // The container's start tag carries its height, so every style must be filled in before anything
  // of the row is written.
  std::vector<Entry> entries;
  std::int32_t bottom = 0;
  for (RPObjectDef* o = band->firstObject; o; o = o->next) {
    if (!renderer->IsObjectVisible(o)) continue;
    Entry e{o, {}, {}};
    HTMLStyleInit(&e.style);
    renderer->FillObjectStyle(o, &e.style, &e.text, row, 0, 0);
    if (selected && s->highlightText &&
        (o->kind == RP_GOB_COLUMN || o->kind == RP_GOB_COMPUTE || o->kind == RP_GOB_TEXT))
      renderer->HighlightObject(o, &e.style);
    // An edge of -1 is unset and does not count. A band of 40 with an object at top 30, height 25
    // gives a bottom of 55.
    if (e.style.top != -1 && e.style.height != -1) bottom = std::max(bottom, e.style.top + e.style.height);
    entries.push_back(std::move(e));
  }
  // The band height was added above, so only the overhang is added here: 15 for a bottom of 55 in
  // a band of 40. A nested row leaves the total alone unless it is a layer.
  if (!outer || layer) {
    if (layer && band->height == 0) renderer->totalHeight = std::max(renderer->totalHeight, bottom);
    else if (bottom > height) renderer->totalHeight += bottom - height;
  }
  container.left = 0;
  container.top = top;
  container.height = std::max(height, bottom);
  const std::u16string id = renderer->NamesBands() ? renderer->GetBandName(band, row) : std::u16string();
  w->WriteSpanStart(nullptr, &container, nullptr, id.empty() ? nullptr : id.c_str());
  w->WriteLineEnd();
  // A label sheet shows the frame of each label of the row.
  if (band == r->detail && r->processing == RP_STYLE_LABEL) {
    std::int32_t widest = 0;
    renderer->WriteLabelFrames(&widest);
    // Label frames can reach further right than the objects, so they widen the page too.
    renderer->totalWidth = std::max(renderer->totalWidth, widest);
  }
  for (Entry& e : entries) {
    if (e.style.left != -1 && e.style.width != -1)
      renderer->totalWidth = std::max(renderer->totalWidth, e.style.left + e.style.width);
    w->WriteText(u"    ", 0, 0);
    renderer->RenderObject(e.object, &e.style, e.text.c_str());
    w->WriteLineEnd();
  }
  w->WriteSpanEnd();
  w->WriteLineEnd();
}
