/*
 * Keeps two separate pointers to operation tables, one for report items and one for expression
 * anchors, each starting at a constant table of failing stubs. Callers reach an operation through
 * the table that items() or anchors() returns, and the install functions swap the pointer and hand
 * back the previous one so that it can be put back later. Only the pointer is stored, so an
 * installed table must stay alive for as long as it is in place.
 */
#include "engine/graph/bgrseams.h"

#include "base/trace/shdbg.h"

namespace kvgraph {
namespace {

void trace_missing(const char16_t* operation) { _sh_dbg_out(0, u"report item interface not available: %s", operation); }

std::int32_t missing_item(const char16_t* operation, std::int32_t failure) {
  trace_missing(operation);
  return failure;
}
// The code 65531 is positive here, so a caller that only tests for a negative result does not see
// this failure.
std::int32_t missing_rpGetColumnType(ReportHandle, std::int16_t) { return missing_item(u"rpGetColumnType", 65531); }
// Like the other get stubs, this leaves its out argument unwritten, so the result has to be
// checked before the buffer is read.
std::int32_t missing_rpGetItemString(ReportHandle, std::int32_t, std::int16_t, char16_t*, std::int32_t) {
  return missing_item(u"rpGetItemString", -1);
}
std::int32_t missing_rpGetItemDouble(ReportHandle, std::int32_t, std::int16_t, double*) {
  return missing_item(u"rpGetItemDouble", -5);
}
std::int32_t missing_rpGetItemDateTime(ReportHandle, std::int32_t, std::int16_t, SHTime*) {
  return missing_item(u"rpGetItemDateTime", -1);
}
std::int32_t missing_rpSetItemString(ReportHandle, std::int32_t, std::int16_t, const char16_t*) {
  return missing_item(u"rpSetItemString", 65531);
}
std::int32_t missing_rpSetItemDouble(ReportHandle, std::int32_t, std::int16_t, const double*) {
  return missing_item(u"rpSetItemDouble", 65531);
}
std::int32_t missing_rpSetItemDateTime(ReportHandle, std::int32_t, std::int16_t, SHTime) {
  return missing_item(u"rpSetItemDateTime", -1);
}

const ItemOperations kMissing = {KV_GRAPH_ITEM_OPERATIONS(KV_SEAM_DEFAULT)};
const ItemOperations* gCurrent = &kMissing;
KV_SEAM_REGISTER(g_itemRegistration, "kvgraph::ItemOperations", KV_GRAPH_ITEM_OPERATIONS, *gCurrent, kMissing);

}  // namespace

const ItemOperations& items() { return *gCurrent; }

// Null maps to kMissing, so gCurrent is never null and items() can dereference it without a check.
const ItemOperations* install_items(const ItemOperations* table) {
  const ItemOperations* previous = gCurrent;
  gCurrent = table ? table : &kMissing;
  return previous;
}

const ItemOperations& missing_items() { return kMissing; }

namespace {

std::int32_t missing_anchor(const char16_t* operation, std::int32_t failure) {
  _sh_dbg_out(0, u"expression anchor interface not available: %s", operation);
  return failure;
}
std::int32_t missing_anchor_create(std::intptr_t, void*, const char16_t*, void**) {
  return missing_anchor(u"create", -1);
}
std::int32_t missing_anchor_insertRow(void*) { return missing_anchor(u"insertRow", -1); }
// The shared helper returns 32 bits; -1 keeps its value when narrowed to the 16-bit column number.
std::int16_t missing_anchor_columnNumber(void*, const char16_t*) {
  return static_cast<std::int16_t>(missing_anchor(u"columnNumber", -1));
}
std::int32_t missing_anchor_modify(void*, const char16_t*) { return missing_anchor(u"modify", -1); }
std::int32_t missing_anchor_setParent(void*, void*) { return missing_anchor(u"setParent", -1); }
std::int32_t missing_anchor_destroy(void*) { return missing_anchor(u"destroy", -1); }
// The expression pointer is not written, so after this failure there is no new text to pass to
// freeText.
std::int32_t missing_anchor_exprDialog(void*, void*, char16_t**) { return missing_anchor(u"exprDialog", -9); }
std::int32_t missing_anchor_freeText(void*, char16_t*) { return missing_anchor(u"freeText", -1); }

const AnchorOperations kMissingAnchors = {KV_GRAPH_ANCHOR_OPERATIONS(KV_SEAM_DEFAULT)};
const AnchorOperations* gAnchors = &kMissingAnchors;
KV_SEAM_REGISTER(g_anchorRegistration, "kvgraph::AnchorOperations", KV_GRAPH_ANCHOR_OPERATIONS, *gAnchors,
                 kMissingAnchors);

}  // namespace

const AnchorOperations& anchors() { return *gAnchors; }

const AnchorOperations* install_anchors(const AnchorOperations* table) {
  const AnchorOperations* previous = gAnchors;
  gAnchors = table ? table : &kMissingAnchors;
  return previous;
}

const AnchorOperations& missing_anchors() { return kMissingAnchors; }

}  // namespace kvgraph
