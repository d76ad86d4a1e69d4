#pragma once
// The XSL-FO renderer: the text renderer that the render walker drives over
// a report to make its XSL-FO document. For every report object it builds a
// style and a text and writes the object through its writer; it paginates
// the body itself (10 inches of content a page) and counts the pages.
//
// RPXSLFOAbsPositionRenderer is the one that is used: every object is an
// absolutely placed block-container, bands follow each other down the page,
// the report's header band is the region-before content of every page, its
// footer band the region-after content, every other band goes into the
// body flow.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/saveas/fo/rpxslfo.h"
#include "engine/web/rpwalker.h"

class RPRowpane;
class RPGob;
struct RPColumnDef;

// Content of one page of the body, thousandths of an inch.
inline constexpr std::int32_t RP_XSLFO_PAGE_CONTENT = 10000;

class RPXSLFORenderer : public RPTextRenderer {
 public:
  RPXSLFORenderer() = default;
  ~RPXSLFORenderer() override;

  void SetInstance(RPInstance* instance) override;
  void GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) override;
  void BeginDocument() override;
  void BeginRow(std::int32_t row, std::int32_t outer) override;
  void EndRow(std::int32_t, std::int32_t) override {}
  void WriteRegionEvents(sh_stringbuffer*, RPBandDef*) override {}
  void EndDocument(sh_stringbuffer* output) override;
  // Starts a new page when the row's bands would end below the page's
  // content, and repeats the headers of the groups that go on.
  void PrepareRow() override;

  // Whether the object is written for the current row.
  bool IsWritten(RPObjectDef* object);
  void WriteObject(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // The object's name ("no_name" without one), with "_" and the current
  // row for an object of the detail band.
  std::u16string ObjectName(RPObjectDef* object) const;

  // The style and the text of an object for the current row (lengths in
  // thousandths of an inch).
  void BuildStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text);
  // Writes the band's objects for the row: the band's used height. The
  // objects' tops move down by the running top unless the band keeps its
  // own (the footer's); buttons are left out of the footer.
  std::int32_t RenderObjects(RPBandDef* band, std::int32_t row, std::int32_t limit, bool moveTop, bool buttons);

  RPXSLFO* Writer() const { return writer_.get(); }
  RPInstance* Instance() const { return instance_; }
  std::int32_t CurrentRow() const { return currentRow_; }

  // The pass's measures (thousandths of an inch).
  std::int32_t extraBandHeight = 0;
  std::int32_t pageWidth = 0;
  std::int32_t documentHeight = 0;
  std::int32_t paged = 0;
  std::int32_t runningTop = 0;
  std::int32_t flowOffset = 0;
  std::int32_t footerHeight = 0;
  std::int32_t headerHeight = 0;
  std::int32_t pageCount = 1;
  // The document could not be made whole.
  bool failed = false;

 protected:
  void DispatchObject(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // ampersands: the accelerator marks of a static text are removed.
  void WriteTextObject(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text, bool ampersands);
  void WriteColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  void WriteCheckBoxColumn(RPObjectDef* object, RPHTMLStyle* style);
  void WriteRadioButtonColumn(RPObjectDef* object, RPHTMLStyle* style);
  void WritePictureObject(RPHTMLStyle* style, const char16_t* file);
  void WriteButton(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  void WriteLineObject(RPHTMLStyle* style);
  // The part of a check box or radio button column in its own box.
  void WriteBoxed(RPObjectDef* object, RPHTMLStyle* style, const char16_t* label, bool box, bool radio,
                  const char16_t* value, bool on, bool tick, bool scale);

  RPInstance* instance_ = nullptr;
  RPRowpane* report_ = nullptr;
  std::unique_ptr<RPXSLFO> writer_;
  std::int32_t currentRow_ = -1;
  std::int32_t outer_ = 0;
  std::int32_t first_ = -1, end_ = -1;
  std::int32_t containerMode_ = 1;

 private:
  // The font text and flags, colours and alignment; the font's line
  // height and average character width go into charHeight and charWidth.
  void Font(RPObjectDef* object, RPHTMLStyle* style, const std::u16string& text);
  void RaiseForWrappedText(const RPHTMLStyle* style, const std::u16string& text);
  // A query-mode cell's criterion as it was typed.
  std::u16string CriteriaText(const RPColumnDef* column, std::int32_t row) const;
  // The colour that the column's display format names for the row's item
  // (0 for none).
  std::int32_t FormatColour(RPColumnDef* column, std::int32_t row) const;
};

class RPXSLFOAbsPositionRenderer final : public RPXSLFORenderer {
 public:
  // Pagination is always on.
  RPXSLFOAbsPositionRenderer() { paged = 1; }

  // The footer band in the region-after, the header band in the
  // region-before, every other band in the body.
  void RenderBand(RPBandDef* band, std::int32_t row, std::int32_t outer) override;
  RPTextRegion* CreateRegion(RPBandDef* band) override;
  // The prolog, the static contents and the body, with the page-sequence
  // markers and page counts resolved, appended to the output.
  void EndDocument(sh_stringbuffer* output) override;
};

// The body region of a band: a page break for the page-break row, else the
// band's objects below the running top.
class RPXSLFOAbsPositionRegion : public RPTextRegion {
 public:
  RPXSLFOAbsPositionRegion(RPXSLFORenderer* renderer, RPBandDef* band) : renderer(renderer), band(band) {}
  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override;
  RPXSLFORenderer* renderer;
  RPBandDef* band;
};

class RPXSLFOAbsPositionRegionBefore final : public RPXSLFOAbsPositionRegion {
 public:
  using RPXSLFOAbsPositionRegion::RPXSLFOAbsPositionRegion;
  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override;
};

class RPXSLFOAbsPositionRegionAfter final : public RPXSLFOAbsPositionRegion {
 public:
  using RPXSLFOAbsPositionRegion::RPXSLFOAbsPositionRegion;
  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override;
};
