#pragma once
// The grid layout of the web output for the grid presentation styles:
// with the enhanced grid on, each grid column of the report becomes one
// cell of the page's table holding a nested table of the objects stacked
// in that column; otherwise it is the table layout.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/web/rphtmltablelayout.h"

class RPHTMLGridRenderer : public RPHTMLTableRenderer {
 public:
  explicit RPHTMLGridRenderer(RPHTMLGenArgs* settings);

  bool AcceptsObject(const RPObjectDef* object) const override;
  void BeginDocument() override;
  RPTextRegion* CreateRegion(RPBandDef* band) override;

  // Whether the enhanced form is in use for this document.
  std::int32_t enhancedGrid;
  // The shared columns [first, end) of each grid column; -1 when the grid
  // column has no placed object.
  std::vector<std::pair<std::int32_t, std::int32_t>> gridColumnRanges;

 private:
  // The objects of each grid column that have a cell (placedOnly: that the
  // overlap removal kept), in its order.
  std::vector<std::vector<const RPTableCell*>> GridColumnCells(bool placedOnly);
  bool FirstColumnMisaligned();
  void BuildGridColumnRanges();
};

class RPHTMLGridRegion : public RPHTMLTableRegion {
 public:
  RPHTMLGridRegion(RPInstance* instance, RPBandDef* band, RPHTMLGridRenderer* renderer)
      : RPHTMLTableRegion(instance, band, renderer), grid(renderer) {}
  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override;
  // How many grid columns each grid column's cell spans: 1, but in the
  // headers and trailers of a crosstab as many as its widest text reaches.
  void BuildSpans();
  std::int32_t Span(std::size_t column) const { return column < spans.size() ? spans[column] : 1; }

  RPHTMLGridRenderer* grid;
  std::vector<std::int32_t> spans;

 private:
  void RenderGridColumn(std::size_t column, std::int32_t row, std::int32_t outer, bool selected);
};
