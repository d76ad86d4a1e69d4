#pragma once
// The table layouts of the web output. The free positions of a report's
// objects are turned into one grid: every accepted object becomes a cell
// in grid units (1/8 inch), overlaps inside a band are removed, the
// horizontal edges of all bands give one set of shared columns, and each
// band region derives its own rows and fills a grid of rows by columns with
// column and row spans. The HTML table renderer writes that grid as one
// TABLE; it also writes the stand-alone data table of a report's rows.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/web/rphtmlrenderer.h"

struct RPTableCell {
  std::int32_t left, top, right, bottom;  // grid units, right and bottom exclusive
  std::int32_t firstColumn, endColumn;
  std::int32_t firstRow, endRow;          // within the object's band region
  std::int32_t sequence;                  // 1-based position in its band
  std::int32_t included;                  // 0 once overlap removal dropped it
  RPObjectDef* object;
};

struct RPTableColumn {
  std::int32_t start, end, width, objectWidth;
};

// Grid entries besides "empty" (0) and a cell (its index + 1).
inline constexpr std::int32_t RP_CELL_COVERED_LEFT = 0x7FFFFFFF;
inline constexpr std::int32_t RP_CELL_COVERED_ABOVE = 0x7FFFFFFD;
inline constexpr std::int32_t RP_CELL_EMPTY_ROW = 0x7FFFFFFB;

// The shared layout of the table-style renderers.
class RPSGMLTableRenderer {
 public:
  RPSGMLTableRenderer(std::int32_t firstColumnNumber, std::int32_t lastColumnNumber, std::int16_t unitsPerInchX,
                      std::int16_t unitsPerInchY, std::int32_t resolveOverlaps);
  virtual ~RPSGMLTableRenderer() = default;

  virtual bool AcceptsObject(const RPObjectDef* object) const;
  // Sorts the edges, removes overlaps and assigns the shared columns.
  virtual void BuildColumns();

  void SetLayoutInstance(RPInstance* instance);
  // Positions of every accepted object in grid units.
  void LayoutObjects();
  // Overlaps removed band by band; true when anything moved.
  bool ResolveOverlaps();
  std::int32_t GetColumnWidth(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < columns.size() ? columns[index].width : 0;
  }
  // The cell of an object, or none when the layout does not place it.
  RPTableCell* CellOf(const RPObjectDef* object);
  // The objects of a band in band order.
  static std::vector<RPObjectDef*> BandObjects(const RPBandDef* band);

  RPInstance* layoutInstance = nullptr;
  std::int16_t columnCount = 0;
  std::int32_t firstColumnNumber, lastColumnNumber;
  std::vector<RPTableCell> cells;
  std::vector<RPTableColumn> columns;
  std::int32_t tableWidth = 0, tableWidthNoFooter = 0;
  std::int16_t unitsPerInchX, unitsPerInchY;
  std::int32_t resolveOverlaps;
  double scaleX, scaleY;

 private:
  bool SweepBand(const RPBandDef* band);
  std::map<const RPObjectDef*, std::size_t> cellIndex_;
};

class RPSGMLTableRegion : public RPTextRegion {
 public:
  RPSGMLTableRegion(RPInstance* instance, RPBandDef* band, RPSGMLTableRenderer* layout);
  // When the band has objects and is higher than one unit: rows, then the
  // grid; otherwise the region has no rows.
  void Build();
  virtual void BuildRows();
  virtual void BuildGrid();
  std::int32_t& Entry(std::int32_t row, std::int32_t column) {
    return grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(gridColumns) + static_cast<std::size_t>(column)];
  }

  RPInstance* instance;
  RPBandDef* band;
  RPSGMLTableRenderer* layout;
  std::int16_t rowCount = 0;
  std::int16_t columnCount;
  std::int32_t gridRows = 0, gridColumns = 0;
  std::vector<std::int32_t> grid;

 private:
  void ClearSpan(std::int32_t row, std::int32_t column);
};

class RPHTMLTableRenderer : public RPSGMLTableRenderer, public RPHTMLRenderer {
 public:
  RPHTMLTableRenderer(RPHTMLGenArgs* settings, std::int32_t firstColumnNumber = -1, std::int32_t lastColumnNumber = -1,
                      std::int16_t unitsPerInchX = 8, std::int16_t unitsPerInchY = 8, std::int32_t resolveOverlaps = 1);

  void SetInstance(RPInstance* instance) override;
  void BeginDocument() override;
  RPTextRegion* CreateRegion(RPBandDef* band) override;
  void EndDocument(sh_stringbuffer* output) override;
  // A hidden object keeps its cell, marked hidden.
  bool IsObjectVisible(RPObjectDef* object) override;

  // The rows of the primary buffer as a plain table with a header row of
  // the column names, appended to the output.
  void WritePlainTable(RPInstance* instance, sh_stringbuffer* output);
  // The code table of a column as a table of one cell per entry (each with
  // the id "<object>_detail_<i>"), appended to the output.
  void WriteCodeTableList(const RPColumnDef* column, sh_stringbuffer* output, RPHTMLStyle* style);

  // Set while a hidden object is being written.
  bool hideObject = false;
};

class RPHTMLTableRegion : public RPSGMLTableRegion {
 public:
  RPHTMLTableRegion(RPInstance* instance, RPBandDef* band, RPHTMLTableRenderer* renderer);
  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override;

  RPHTMLTableRenderer* renderer;
};
