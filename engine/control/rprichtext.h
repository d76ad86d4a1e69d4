#pragma once
// The rich-text editor record of a report: the rich-text control window
// that edits, measures, paints and converts the report's rich-text cells,
// and the editor entry of its rich-text columns. The rich-text control
// library is loaded by name when it is there; until it is, the engine's own
// stand-in window of class "kvrichtext" answers the control's messages for
// plain texts (one paragraph per line).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/control/rpeditpaint.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "base/contracts/richtext.h"


// Saves a rich-text window's document in a format (7: HTML) into a block
// freed with KvHeap_free; none on failure.
using RPRichSaveToMemory = char16_t* (*)(kvp::HWND window, std::int32_t format);

// Whether the stand-in may be made when the control library is missing (on
// at first; off makes every rich-text window fail, as without any control).
void rpSetRichTextStandIn(bool on);
// The last print request (RP_RT_DRAW) the stand-in window was given, for its owner.
RTCPrintRequest rpRichTextStandInLastDraw(kvp::HWND window);

// The HTML fragment of a saved document: the body as a "<div " element with
// the body's attributes, each paragraph tag without margins.
std::u16string rpRichHtmlFragment(const std::u16string& document);

class RPRichTextEditor final : public IRPRichTextEditor, public IRPRichTextEditing, public IRPRichTextMarkup {
 public:
  explicit RPRichTextEditor(RPRowpane* report);
  ~RPRichTextEditor() override;

  // IRPRichTextEditor: paints an item of a rich-text column.
  std::int32_t PaintItem(kvp::HDC dc, std::int32_t row, RPGob* column, const kvp::gdi::Rect& rect) override;
  // IRPRichTextEditing: (column, re-create flag) makes the column's editor.
  void Edit(void* first, void* second) override;

  void CreateColumnEditor(RPGob* column, std::int32_t recreate);
  // Heights in pixels of an item for a width in pixels; the cache (on once
  // `cacheOn` is set) keeps them per visible row and column.
  std::int32_t MeasureCellHeight(kvp::HDC dc, std::int32_t row, RPGob* column, std::int32_t width);
  // IRPRichTextMarkup: the item saved as markup, as rpRichHtmlFragment gives it.
  void GetCellHtml(std::u16string* out, std::int32_t row, RPGob* column) override;
  std::int32_t SetTextGetLength(const char16_t* richText);
  std::int32_t GetPlainText(char16_t* buffer, std::int32_t size);

  RPRowpane* report;
  kvp::HWND window = nullptr;  // hidden, without parent
  bool cacheOn = false;
  std::vector<std::int32_t> cache;
  std::int16_t cacheColumns = 0;
  std::int32_t cacheRows = 0, cacheFirst = 0;
  std::int32_t measured = 0;  // heights measured through the window

 private:
  std::int32_t* CacheSlot(std::int32_t row, std::int32_t column, bool rebuild);
};


// Reports make their rich-text editor record through this from now on.
void rpInstallRichTextEditor();
