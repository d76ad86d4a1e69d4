#pragma once
// One rendering pass of a report into text: the renderer interface that
// every text output implements, the region that renders one band for a
// row, and the walker that visits the bands, groups and rows in print
// order. Also the element style record of the markup renderers, the
// integer appender and the pointer list that they share.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/strbuf/strbuf.h"
#include "base/strings/kvtext.h"
#include "engine/definition/rprecords.h"

// The row value that asks a region for a page break instead of content.
inline constexpr std::int32_t RP_PAGE_BREAK_ROW = -99999;
// Bit of RPInstance::displayFlags: the instance is being rendered as a
// nested report (set around the pass); group page breaks are not marked.
inline constexpr std::uint32_t RP_DISPLAY_NESTED_RENDERING = 1u << 24;
// The row limit of a region that may show rows without end.
inline constexpr std::int32_t RP_NO_ROW_LIMIT = 2147483647;

class RPTextRegion {
 public:
  virtual ~RPTextRegion() = default;
  // Renders the band for the row (RP_PAGE_BREAK_ROW: a page break); limit
  // is the exclusive end of the rows the region may show.
  virtual void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) = 0;
};

class RPTextRenderer {
 public:
  virtual ~RPTextRenderer() = default;
  virtual void SetInstance(RPInstance* instance) = 0;
  // The rows of the pass: first, exclusive end and the row step.
  virtual void GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) = 0;
  virtual void BeginDocument() = 0;
  virtual void BeginRow(std::int32_t row, std::int32_t outer) = 0;
  virtual void EndRow(std::int32_t row, std::int32_t outer) = 0;
  virtual bool RendersBackground() { return false; }
  virtual bool RendersForeground() { return false; }
  virtual bool RendersObjectsInZeroHeightBands() { return true; }
  virtual void WriteRegionEvents(sh_stringbuffer* buffer, RPBandDef* band) = 0;
  // Every renderer: the band's region made, rendered without row limit and
  // destroyed.
  virtual void RenderBand(RPBandDef* band, std::int32_t row, std::int32_t outer);
  // A new region for the band, the caller's; also for bands without objects.
  virtual RPTextRegion* CreateRegion(RPBandDef* band) = 0;
  // Appends the finished document to the caller's buffer (none for a
  // renderer that writes a file itself).
  virtual void EndDocument(sh_stringbuffer* output) = 0;
  virtual void PrepareRow() {}
};

class RPRenderWalker {
 public:
  RPRenderWalker(RPTextRenderer* renderer, RPInstance* instance) : renderer_(renderer), instance_(instance) {}
  // One pass. closing is the outer flag of the summary and the footer.
  void Walk(sh_stringbuffer* output, std::int32_t closing);

 private:
  RPTextRenderer* renderer_;
  RPInstance* instance_;
};

struct RPGroupLevel;
// The position of a run-time group level among the instance's groups
// (outermost 0), or -1.
std::int32_t rpGroupIndex(const RPInstance* instance, const RPGroupLevel* level);

// True when the band holds at least one object.
inline bool rpBandHasObjects(const RPBandDef* band) { return band && band->firstObject; }

// The style record of one generated element (see the tag writers).
struct RPHTMLStyle {
  std::int32_t rightToLeft;
  std::uint32_t textColor;        // all bits set: none
  std::uint32_t backColor;        // all bits set: none
  std::uint32_t styleId;
  std::int32_t left, top, width, height;  // report units, -1 not set
  std::int32_t spare1, spare2;
  std::int32_t charHeight, charWidth;
  std::int32_t borderPixels;      // -1: by the width class
  std::uint32_t borderWidthClass; // 0 medium, 1 thin, 2 thick, 3 none
  std::int32_t borderColor;       // -1 none
  std::uint32_t codePage;
  std::uint16_t hAlign;           // 0 left, 1 right, 2 center
  std::uint16_t fontWeight;
  std::int16_t tabIndex;          // -1 none; 32766 outside the tab order
  std::int16_t borderStyle;       // -1 not set
  std::int16_t textLines;
  std::int32_t italic, underline, strikeOut, transparent;
  std::int32_t spare3;
  std::int32_t absolute;
  std::int32_t enabled;
  std::int32_t readOnly;
  std::int32_t multiLine;
  std::int32_t collapseBorders;
  std::int32_t widthIsPercent;
  std::int32_t hidden;
  std::uint32_t cursor;           // 1 to 24, 0 none
  std::uint32_t overflow;         // 6 none
  std::uint32_t wordBreak;        // 3 none
  std::uint32_t vAlign;           // 4 none
  char16_t font[64];
  char16_t className[256];
  std::int32_t widthGiven;
  std::int32_t colorOnly;
  std::int32_t spare4[5];
};

// The CSS border-style of an object's border kind (1 groove, 2 solid,
// 3 double, 4 underline, 5 and 8 inset, 6 and 7 outset); null for 0 (none)
// and for the kinds that no one style draws.
const char16_t* rpCssBorderStyle(std::int32_t kind);

// Every field to its initial value; a new style id. Answers the record.
RPHTMLStyle* HTMLStyleInit(RPHTMLStyle* style);
// The text in memory of a buffer.
inline std::u16string rpBufferText(const sh_stringbuffer* buffer) {
  return buffer && buffer->text ? std::u16string(buffer->text, buffer->length) : std::u16string();
}
// Whether two texts are equal but for the case of ASCII letters.
inline bool rpSameNoCase(std::u16string_view a, std::u16string_view b) {
  return kvshared::text::same_ascii_nocase(a, b);
}
// Appends the value formatted with "%d".
void StringBufferAppendInt(sh_stringbuffer* buffer, std::int32_t value);
// Appends the text that the C runtime's printf makes of the format (at most
// 255 characters).
void rpAppendFormat(sh_stringbuffer* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A doubly linked list of pointers.
class RPPtrList {
 public:
  struct Node {
    Node* next;
    Node* previous;
    void* value;
  };
  RPPtrList() = default;
  RPPtrList(const RPPtrList&) = delete;
  RPPtrList& operator=(const RPPtrList&) = delete;
  // Frees every node, also those after a null value that Clear leaves.
  ~RPPtrList() {
    while (head) Unlink(head);
  }

  void Append(void* value) { AddTail(value); }
  // Between two neighbours, either of which may be none.
  Node* InsertBetween(Node* before, Node* after, void* value);
  void Unlink(Node* node);
  // The head's value, the node freed; none for an empty list.
  void* RemoveHead();
  // Frees nodes from the head; stops after the first freed node whose
  // value was none.
  void Clear();
  bool Empty() const { return head == nullptr; }
  Node* AddTail(void* value) { return InsertBetween(tail, nullptr, value); }
  Node* AddHead(void* value) { return InsertBetween(nullptr, head, value); }
  // The number of nodes, counted from the head.
  std::int32_t Count() const {
    std::int32_t n = 0;
    for (const Node* node = head; node; node = node->next) ++n;
    return n;
  }

  Node* head = nullptr;
  Node* tail = nullptr;
};

// Walks a list from the head.
class RPPtrListCursor {
 public:
  explicit RPPtrListCursor(const RPPtrList* list) : list_(list) {}
  // The head's value (the cursor moves there), or none.
  void* First() {
    current_ = list_ ? list_->head : nullptr;
    return current_ ? current_->value : nullptr;
  }
  // The value after the cursor (the cursor moves there), or none at the end.
  void* Next() {
    if (current_) current_ = current_->next;
    return current_ ? current_->value : nullptr;
  }

 private:
  const RPPtrList* list_;
  RPPtrList::Node* current_ = nullptr;
};
