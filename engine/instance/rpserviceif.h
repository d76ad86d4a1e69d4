#pragma once
// The service objects a report reaches through its forwarders: the paint
// service (fonts, backgrounds, borders and the check-box, drop-down and
// radio-button painters) and the in-place editor service. A report keeps
// them in its service slots; a slot that holds none (or another kind of
// service) makes every forwarder of that service do nothing and answer 0.
#include <cstdint>

#include "engine/definition/rpobject.h"
#include "platform/gdi/types.h"

struct RPPaintContext;
struct RPBackgroundBlock;
struct RPFontRecord;

class IRPPaintService : public RPRuntimeService {
 public:
  // Slots 0 to 26, in order; slot 1 is the destructor.
  virtual IRPVisitor* GetVisitor() = 0;
  virtual RPPaintContext* SetPaintContext(RPPaintContext* context) = 0;
  virtual void DrawRowFocusIndicator() = 0;
  virtual void ReleasePaintObjects(std::int32_t keepScreenFonts) = 0;
  virtual void SetBackground(RPBackgroundBlock* background, RPPaintContext* context, const kvp::gdi::Rect* rect,
                             double a, double b, double c) = 0;
  virtual void SelectFont(RPFontRecord* font, RPPaintContext* context, std::int32_t measure, std::int32_t force) = 0;
  virtual std::int32_t BuildLogFont(RPFontRecord* font, kvp::gdi::LogFont* out, kvp::HDC dc) = 0;
  virtual void SelectTextColor(std::int32_t color, RPPaintContext* context) = 0;
  virtual void FreeBandRegions() = 0;
  virtual void SetClientSize(std::int16_t width, std::int16_t height) = 0;
  // Check-box painter (11 to 13): a click at a client point (-1, -1: a
  // key) on the current item, the text rectangle of an item (row from 0,
  // column index), and the invalidation of an item's box and text.
  virtual std::int32_t CheckBoxClick(std::int32_t x, std::int32_t y) = 0;
  virtual std::int32_t GetCheckBoxTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) = 0;
  virtual std::int32_t InvalidateCheckBox(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) = 0;
  // Drop-down painter (14 to 19): a click at a client point shows or
  // hides the current item's list; the item rectangle less the button (row
  // from 0, column index); a rectangle of the control window invalidated;
  // the list of an edit style placed by its item; a list shown (64) or
  // hidden (128) for an edit window; the active list placed again.
  virtual std::int32_t DropDownButtonClick(std::int32_t x, std::int32_t y) = 0;
  virtual std::int32_t GetDropDownEditRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out,
                                           std::int32_t minimumHeight) = 0;
  virtual std::int32_t InvalidateControlRect(const kvp::gdi::Rect* rect, std::int32_t erase) = 0;
  virtual std::int32_t MoveDropDownList(std::int32_t style, const kvp::gdi::Rect* item, std::int32_t listHeight,
                                        std::int32_t minimumHeight) = 0;
  virtual std::int32_t ShowDropDownList(void* list, void* edit, std::int32_t command) = 0;
  virtual std::int32_t RepositionDropDownList(std::int32_t minimumHeight) = 0;
  // Radio-button painter (20 to 22): a click (-1, -1 previous, -2, -2
  // next, -3 and an index: that button), the selected button's text
  // rectangle, and the invalidation of the buttons and their texts.
  virtual std::int32_t RadioButtonClick(std::int32_t x, std::int32_t y) = 0;
  virtual std::int32_t GetRadioButtonTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) = 0;
  virtual std::int32_t InvalidateRadioButtons(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) = 0;
  // Borders (23 to 26).
  virtual void DrawBorder(RPPaintContext* context, RPGob* object, const kvp::gdi::Rect* rect, std::int32_t style,
                          const kvp::gdi::Rect* excluded) = 0;
  virtual void DrawBevel(kvp::HDC dc, std::int32_t step, const kvp::gdi::Rect* outer,
                            const kvp::gdi::Rect* inner, const kvp::gdi::Rect* excluded, const std::int32_t colors[4]) = 0;
  virtual std::int32_t InflateByBorder(std::int32_t style, const kvp::gdi::Rect* in, kvp::gdi::Rect* out) = 0;
  virtual std::int32_t GetBorderThickness(std::int32_t style, kvp::gdi::Rect* out, kvp::gdi::Size* size) = 0;
};

class IRPEditorService : public RPRuntimeService {
 public:
  // Moves the current cell to a 0-based row and a tab-order entry.
  virtual void MoveToCell(std::int32_t row, std::int32_t entry, std::int32_t flag) = 0;
  // Puts the current item's text into the editor.
  virtual void SetText() = 0;
  // Puts a script's text into the editor (the engine's own text, not typing).
  virtual void PutText(const char16_t* text) = 0;
  // The window of the current cell's editor, or none.
  virtual void* EditWindow() const { return nullptr; }
};

// The printer of a report: runs a print job (with the print dialog when
// asked) and cancels a running one (-1 when none runs).
class IRPPrinterService : public RPRuntimeService {
 public:
  virtual std::int32_t PrintJob(std::int32_t first, std::int32_t second, std::int32_t dialog) = 0;
  virtual std::int32_t PrintCancel() = 0;
};

// The scroller of a report: rows from 1; each answers the first visible
// row + 1 (0 for a command it does not know).
class IRPScrollerService : public RPRuntimeService {
 public:
  virtual std::int32_t ScrollToRow(std::int32_t row) = 0;
  virtual std::int32_t ScrollByCommand(std::int32_t command) = 0;
  virtual void UpdateScrollBars() = 0;
};

// The grid of a grid-style report.
class IRPGridService : public RPRuntimeService {
 public:
  virtual std::int32_t IsGrid() = 0;
};

// The renderer of a report: save-as and import requests (the save-as or
// import result).
class IRPRenderService : public RPRuntimeService {
 public:
  virtual std::int32_t SaveAs(void* request) = 0;
  virtual std::int32_t Import(std::int32_t kind, void* data) = 0;
};

// The table-blob (OLE) columns of a report: activates the object of a cell
// (row from 1) with a verb.
class IRPOleColumnService : public RPRuntimeService {
 public:
  virtual std::int32_t Activate(std::int32_t row, std::int32_t column, std::int32_t verb) = 0;
};

// The ink pictures of a report (rows from 1; 0 every row for Reset): 1 or -1.
class IRPInkService : public RPRuntimeService {
 public:
  virtual std::int32_t Reset(RPGob* column, std::int32_t row) = 0;
  virtual std::int32_t Save(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) = 0;
  virtual std::int32_t SaveBlob(RPGob* column, std::int32_t row, void** block) = 0;
  virtual std::int32_t SavePicture(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) = 0;
};

// The services of a report, or none.
IRPPaintService* rpPaintService(const RPRowpane* report);
IRPEditorService* rpEditorService(const RPRowpane* report);
IRPPrinterService* rpPrinterService(const RPRowpane* report);
IRPScrollerService* rpScrollerService(const RPRowpane* report);
IRPGridService* rpGridService(const RPRowpane* report);
// A service of that kind in any of the report's slots, or none.
template <class T>
T* rpFindService(const RPRowpane* report) {
  for (int i = 0; report && i < RP_SERVICE_COUNT; ++i)
    if (T* s = dynamic_cast<T*>(report->services[i])) return s;
  return nullptr;
}

// The page layout a report runs after its rows, sizes or attributes
// changed (the control window's layout visitor installs itself); the
// previous one. Without one RunLayout answers -1.
using RPLayoutRunner = std::int32_t (*)(RPRowpane* report, std::int32_t first, std::int32_t second);
RPLayoutRunner rpSetLayoutRunner(RPLayoutRunner runner);
