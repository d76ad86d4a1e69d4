/*
 * Drives one rendering pass of a report through a renderer, and holds small helpers for styles,
 * text buffers and pointer lists. The walk asks the renderer for a row range, renders background
 * and headers on the first row, then for each row the headers of starting groups, the detail and
 * the trailers of ending groups, and last the summary, footer and foreground. Group and detail
 * regions are made once and reused for all rows, while the other bands get a region for a single
 * call. The instance's evaluation row follows the loop and is put back at the end.
 */
#include "engine/web/rpwalker.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/containers/shsort.h"
#include "base/heap/kvheap.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/table/rpdatatable.h"

void RPTextRenderer::RenderBand(RPBandDef* band, std::int32_t row, std::int32_t outer) {
  RPTextRegion* region = CreateRegion(band);
  if (!region) return;
  region->Render(row, outer, RP_NO_ROW_LIMIT);
  delete region;
}

namespace {

struct GroupPass {
  RPGroupDef* group;
  RPTextRegion* header;
  RPTextRegion* trailer;
};

// A group band is asked to render when it is higher than one unit and
// holds objects.
bool renders(const RPBandDef* band) { return band && band->height > 1 && rpBandHasObjects(band); }

}  // namespace

const char16_t* rpCssBorderStyle(std::int32_t kind) {
  switch (kind) {
    case 1: return u"groove";
    case 2: return u"solid";
    case 3: return u"double";
    case 4: return u"none none solid";
    case 5:
    case 8: return u"inset";
    case 6:
    case 7: return u"outset";
    default: return nullptr;
  }
}

// With three groups in the list, a level whose definition is the second gives 1. Without a match
// the loop has counted all three, so a level number of 0 to 2 is taken as it is and 3 gives -1.
std::int32_t rpGroupIndex(const RPInstance* r, const RPGroupLevel* level) {
  if (!r || !level) return -1;
  std::int32_t count = 0;
  for (const RPGroupDef* g = r->groups; g; g = g->next, ++count)
    if (g == level->definition) return count;
  // Levels made without their definition count from the outermost.
  return level->level >= 0 && level->level < count ? level->level : -1;
}

void RPRenderWalker::Walk(sh_stringbuffer* output, std::int32_t closing) {
  RPInstance* r = instance_;
  RPTextRenderer* w = renderer_;
  if (!r || !w) return;
  const std::int32_t savedRow = r->evaluationRow;
  RPDataTable* table = r->dataTable;
  RPDataBuffer* primary = table ? table->primaryBuffer : nullptr;

  w->SetInstance(r);
  std::int32_t first = 0, end = 0, step = 1;
  w->GetRowRange(&first, &end, &step);
  // A step below one would never end the row loop.
  if (step < 1) step = 1;
  w->BeginDocument();

  r->evaluationRow = first;
  w->BeginRow(first, 1);
  if (w->RendersBackground() && rpBandHasObjects(r->background)) w->RenderBand(r->background, first, 1);
  for (RPBandDef* header = r->header; header; header = header->next) w->RenderBand(header, first, 1);
  w->EndRow(first, 1);

  RPTextRegion* detail = w->CreateRegion(r->detail);
  std::vector<GroupPass> groups;
  for (RPGroupDef* g = r->groups; g; g = g->next)
    groups.push_back({g, w->CreateRegion(g->headerBand), w->CreateRegion(g->trailerBand)});

  std::int32_t row = first;
  for (; row < end; row += step) {
    r->evaluationRow = row;
    w->BeginRow(row, 0);
    w->PrepareRow();
    const RPGroupBreak* brk = nullptr;
    if (primary && primary->IsValidIndex(row)) brk = rpRowGroupBreak(rpOwnRowSlot(table, primary->rows[row]));

    std::int32_t from = -1;
    // The first row opens all groups from the outermost even without a break record, so a range
    // that begins inside a group still shows its headers.
    if (row == first) from = 0;
    else if (brk) from = brk->starting ? rpGroupIndex(r, brk->starting) : -1;
    for (std::size_t i = from < 0 ? groups.size() : static_cast<std::size_t>(from); i < groups.size(); ++i)
      if (groups[i].header && renders(groups[i].group->headerBand)) groups[i].header->Render(row, 0, RP_NO_ROW_LIMIT);

    if (detail) detail->Render(row, 0, end);

    const std::int32_t last = brk ? rpGroupIndex(r, brk->ending) : -1;
    if (last >= 0) {
      // Trailers close from the innermost group outwards: with three groups and last 1, group 2 is
      // rendered before group 1.
      for (std::int32_t i = static_cast<std::int32_t>(groups.size()) - 1; i >= last; --i)
        if (groups[i].trailer && renders(groups[i].group->trailerBand))
          groups[i].trailer->Render(row, 0, RP_NO_ROW_LIMIT);
      const bool nested = (r->displayFlags & RP_DISPLAY_NESTED_RENDERING) != 0;
      // Only the outermost ended group is asked for a page break, and none is made after row end -
      // 1.
      if (!nested && groups[last].group->newPage && row < end - 1) w->RenderBand(r->detail, RP_PAGE_BREAK_ROW, 0);
    }
    w->EndRow(row, 0);
  }

  // The loop leaves row one step past the last row shown: rows 0, 3, 6 and 9 of a range 0 to 10
  // leave 12, which gives 9 here.
  const std::int32_t last = row - step;
  w->BeginRow(last, 1);
  const std::int32_t count = primary ? primary->rowCount : 0;
  // The summary belongs to the end of the data: with 10 rows, a pass over 0 to 5 stops at row 5
  // and leaves it out.
  if (count > 0 && count <= row && rpBandHasObjects(r->summary)) w->RenderBand(r->summary, last, closing);
  if (rpBandHasObjects(r->footer)) w->RenderBand(r->footer, last, closing);
  if (w->RendersForeground() && rpBandHasObjects(r->foreground)) w->RenderBand(r->foreground, first, 1);
  w->EndRow(last, 1);
  w->EndDocument(output);

  r->evaluationRow = savedRow;
  delete detail;
  for (GroupPass& g : groups) {
    delete g.header;
    delete g.trailer;
  }
}

// ---------------------------------------------------------------- shared utilities

RPHTMLStyle* HTMLStyleInit(RPHTMLStyle* s) {
  if (!s) return nullptr;
  *s = RPHTMLStyle{};
  s->styleId = sh_get_next_sequence_number();
  s->left = s->top = s->width = s->height = -1;
  s->charHeight = s->charWidth = -1;
  s->borderPixels = -1;
  s->borderWidthClass = 3;
  s->borderColor = -1;
  s->codePage = 1252;
  s->tabIndex = -1;
  s->borderStyle = -1;
  s->textLines = -1;
  s->absolute = 1;
  s->enabled = 1;
  s->cursor = 0;
  s->overflow = 6;
  s->wordBreak = 3;
  s->vAlign = 4;
  return s;
}

void rpAppendFormat(sh_stringbuffer* buffer, const char* format, ...) {
  char text[256];
  va_list list;
  va_start(list, format);
  std::vsnprintf(text, sizeof text, format, list);
  va_end(list);
  char16_t wide[256] = {};
  // The unsigned step keeps a byte above 127 from sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (int i = 0; text[i]; ++i) wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  sh_stringbuffer_appendstring(buffer, wide);
}

void StringBufferAppendInt(sh_stringbuffer* buffer, std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  char16_t wide[16] = {};
  for (int i = 0; text[i]; ++i) wide[i] = static_cast<char16_t>(text[i]);
  sh_stringbuffer_appendstring(buffer, wide);
}

RPPtrList::Node* RPPtrList::InsertBetween(Node* before, Node* after, void* value) {
  Node* n = static_cast<Node*>(KvHeap_malloc(sizeof(Node)));
  // A failed allocation returns null with the list unchanged.
  if (!n) return nullptr;
  n->value = value;
  n->previous = before;
  n->next = after;
  if (before) before->next = n;
  else head = n;
  if (after) after->previous = n;
  else tail = n;
  return n;
}

void RPPtrList::Unlink(Node* node) {
  if (!node) return;
  if (node->previous) node->previous->next = node->next;
  else head = node->next;
  if (node->next) node->next->previous = node->previous;
  else tail = node->previous;
  KvHeap_free(node);
}

// Null also comes back for a node that held null, so a caller that must tell the two apart asks
// Empty first.
void* RPPtrList::RemoveHead() {
  if (!head) return nullptr;
  void* value = head->value;
  Unlink(head);
  return value;
}

void RPPtrList::Clear() {
  while (head) {
    // The value is read before Unlink frees the node.
    const bool stop = head->value == nullptr;
    Unlink(head);
    if (stop) break;
  }
}
