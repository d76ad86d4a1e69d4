#pragma once
// The graph object of a report (kind 9, the graph statement): its
// attributes as the definition language names them, Describe and Modify,
// the syntax writer, and the graphs it builds from the report's rows when
// it is painted (all rows, the current group or the current page, sorted
// and grouped so that each distinct series and category gives one data
// item).
//
// A graph over all rows of a top-level report is kept until the data
// changes (RPRowpane::DestroyGraphCaches); graphs of a group or page range,
// and every graph of a nested report, are built again at every paint.
#include <cstdint>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/rpobject.h"
#include "engine/export.h"
#include "engine/instance/rpserviceif.h"

class BGRGraph;

// The 111 attribute names of the graph statement (ids: 0-20 the common
// attributes, 21 + RP_GRAPH_* the graph-level values, 40 range, 41 + axis *
// 23 + RP_AXIS_* the axes).
extern const RPKeyword rpGraphGobKeywords[111];
inline constexpr std::int32_t RP_GRAPH_KEYWORD_COUNT = 111;

// The instance's host flag (external slot 92) that makes graphs show their
// sample data.
inline constexpr std::uint32_t RP_HOST_GRAPH_SAMPLE_DATA = 1u << 30;

// The graph engine's type (0 to 16) of a graphtype value (1 to 17); Bar (1)
// for any other value.
std::int32_t rpGraphEngineType(std::int32_t graphtype);
// The graph engine's line style of a definition value, and its tic kind.
std::int32_t rpGraphLineStyle(std::int32_t value);
std::int32_t rpGraphTicKind(std::int32_t value);
// The graph engine's data type of an expression result kind.
std::int32_t rpGraphDataType(std::int32_t resultKind);

class RPGraphGob final : public RPGob, public IRPGraphObject {
 public:
  explicit RPGraphGob(RPGraphDef* definition);
  ~RPGraphGob() override;
  RPGraphDef* Def() const { return static_cast<RPGraphDef*>(definition); }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitGraph(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t GetSlidX(RPInstance* instance) override;
  std::int32_t GetSlidY(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  void GetXAndWidth(RPInstance* instance, std::int32_t out[4]) override;
  std::int16_t GetBorder(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return RP_GRAPH_IMAGE_SIZE; }
  void InvalidateAttributes() override;

  // What the report asks of a graph object.
  void* EngineGraph(RPRowpane* report, bool create) override;
  void DestroyGraphs(RPRowpane* report, std::int32_t flag) override;
  std::int32_t PaintGraph(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect) override;

  // The graph for a row (from 0) at a size: the cached one of a range-0
  // graph, else built; none when the graph engine cannot make one. The
  // instance's current row is the same afterwards.
  BGRGraph* BuildGraph(RPRowpane* report, std::int32_t row, std::int32_t width, std::int32_t height, kvp::HDC dc);
  // The graph built once in a screen-compatible memory context at the
  // object's size (nothing when it has one already); 0.
  std::int32_t PrepareGraph(RPRowpane* report);
  // Feeds one series definition (index into the series list) from the
  // rows: 0.
  std::int32_t FeedSeries(RPRowpane* report, BGRGraph* graph, RPRow** rows, std::int32_t count, std::int32_t index);

  // The nine display groups, by graph text part 1 to 9.
  RPGraphDisp* Display(std::int32_t part) const { return part >= 1 && part <= 9 ? displays_[part - 1] : nullptr; }

 private:
  RPGraphDisp* displays_[9] = {};
};

// The comparison of two rows of one graph's sort (the context a
// RPGraphSortContext): by the series expression, then the category
// expression, ascending; 0 for equal rows except in a Scatter graph.
struct RPGraphSortContext {
  RPGraphGob* object;
  RPInstance* instance;
  RPDataTable* table;
  std::int32_t index;
  bool seriesDiffer;  // set when the last difference was in the series key
};
KVPANE_EXTERN_C std::int32_t rpGraphSortCmp(void* context, void* rowA, void* rowB);
