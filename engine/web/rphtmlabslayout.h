#pragma once
// The absolute-position layout of the HTML 4.0 pages: every band row is a
// positioned container stacked under the previous one, and every object is
// placed in it at its own position; the page is one container as high as
// the rows written.
#include <cstdint>

#include "engine/web/rphtmlrenderer.h"

class RPHTMLAbsPositionRenderer : public RPHTMLRenderer {
 public:
  explicit RPHTMLAbsPositionRenderer(RPHTMLGenArgs* settings) : RPHTMLRenderer(settings) {}

  void BeginDocument() override;
  bool RendersBackground() override { return settings_ && settings_->renderBackground; }
  bool RendersForeground() override { return settings_ && settings_->renderForeground; }
  bool RendersObjectsInZeroHeightBands() override { return settings_ && settings_->renderZeroHeightBands; }
  RPTextRegion* CreateRegion(RPBandDef* band) override;
  void EndDocument(sh_stringbuffer* output) override;
  std::int32_t GetCurrentTop() override { return totalHeight; }

  // Output units of the band rows written so far, and the largest right
  // edge of a written object.
  std::int32_t totalHeight = 0;
  std::int32_t totalWidth = 0;
};

class RPHTMLAbsPositionRegion : public RPTextRegion {
 public:
  RPHTMLAbsPositionRegion(RPHTMLAbsPositionRenderer* renderer, RPInstance* instance, RPBandDef* band)
      : renderer(renderer), instance(instance), band(band) {}
  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override;

  RPHTMLAbsPositionRenderer* renderer;
  RPInstance* instance;
  RPBandDef* band;
};
