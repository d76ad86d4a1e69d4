#pragma once
// For the engine's tests and benchmarks: a graph, or a bare canvas, in a
// storage context of its own, given back with the context; a recording
// anchor row and its host.
#include <algorithm>
#include <map>
#include <string>

#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrseams.h"

struct BGRTestGraph {
  kvstg_context* storage = kvstg_begin(0);
  BGRGraph* g = BGR_CreateGraph(7, storage, nullptr, 400, 300);
  ~BGRTestGraph() {
    BGR_DestroyGraph(g);
    kvstg_end(storage);
  }
  BGRGraph* operator->() const { return g; }
};

struct BGRTestCanvas {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  BGRCanvas* canvas = bgrNew<BGRCanvas>(owner());
  ~BGRTestCanvas() {
    bgrDelete(canvas);
    kvstg_end(storage);
  }
  BGROwner owner() const { return {storage, pool}; }
};

// Row 1 of a recording expression anchor: every column a String, read
// from texts (a column without one reads fallback); writes are accepted.
struct BGRTestRow {
  static inline std::map<int, std::u16string> texts;
  static inline std::u16string fallback;
  static std::int32_t ColumnType(kvgraph::ReportHandle, std::int16_t) { return BGR_STRING; }
  static std::int32_t GetString(kvgraph::ReportHandle, std::int32_t, std::int16_t column, char16_t* buffer,
                                std::int32_t size) {
    const auto found = texts.find(column);
    const std::u16string t = (found == texts.end() ? fallback : found->second).substr(0, size - 1);
    std::copy(t.begin(), t.end(), buffer);
    buffer[t.size()] = 0;
    return 0;
  }
  static std::int32_t SetString(kvgraph::ReportHandle, std::int32_t, std::int16_t, const char16_t*) { return 1; }
  static std::int32_t SetDouble(kvgraph::ReportHandle, std::int32_t, std::int16_t, const double*) { return 1; }
  static std::int32_t SetDateTime(kvgraph::ReportHandle, std::int32_t, std::int16_t, SHTime) { return 1; }
  // The item operations of the row, the texts cleared.
  static kvgraph::ItemOperations Table() {
    texts.clear();
    fallback.clear();
    kvgraph::ItemOperations t = kvgraph::missing_items();
    t.rpGetColumnType = ColumnType;
    t.rpGetItemString = GetString;
    t.rpSetItemString = SetString;
    t.rpSetItemDouble = SetDouble;
    t.rpSetItemDateTime = SetDateTime;
    return t;
  }
};

// A host of expression anchors whose every anchor is handle 1 with its
// columns at 40 (read through BGRTestRow).
struct BGRTestHost {
  static std::int32_t Create(std::intptr_t, void*, const char16_t*, void** out) {
    *out = reinterpret_cast<void*>(std::intptr_t{1});
    return 0;
  }
  static std::int32_t InsertRow(void*) { return 1; }
  static std::int16_t Column(void*, const char16_t*) { return 40; }
  static std::int32_t Ok(void*, const char16_t*) { return 0; }
  static std::int32_t SetParent(void*, void*) { return 0; }
  static std::int32_t Destroy(void*) { return 0; }
  static kvgraph::AnchorOperations Table() {
    kvgraph::AnchorOperations t = kvgraph::missing_anchors();
    t.create = Create;
    t.insertRow = InsertRow;
    t.columnNumber = Column;
    t.modify = Ok;
    t.setParent = SetParent;
    t.destroy = Destroy;
    return t;
  }
};

// The recording row (every text "Sales") and host installed as the graph's
// item and anchor operations while the object lives; the previous ones
// come back after.
struct BGRRecordingOperations {
  BGRRecordingOperations() : items(BGRTestRow::Table()), host(BGRTestHost::Table()) {
    BGRTestRow::fallback = u"Sales";
    previousItems = kvgraph::install_items(&items);
    previousHost = kvgraph::install_anchors(&host);
  }
  ~BGRRecordingOperations() {
    kvgraph::install_items(previousItems);
    kvgraph::install_anchors(previousHost);
  }
  BGRRecordingOperations(const BGRRecordingOperations&) = delete;
  BGRRecordingOperations& operator=(const BGRRecordingOperations&) = delete;
  kvgraph::ItemOperations items;
  kvgraph::AnchorOperations host;
  const kvgraph::ItemOperations* previousItems = nullptr;
  const kvgraph::AnchorOperations* previousHost = nullptr;
};
