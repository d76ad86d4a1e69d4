#pragma once
// Ink-picture sites: a site that holds the handwriting picture control for
// the ink-picture cells of a report. The site keeps two instances of the
// control, each behind a wrapper of the shared library: the primary pair is
// the one the user edits over a cell, the secondary pair draws the cells
// that are not being edited. The control's mouse events come back through
// the site's event sink as mouse messages of the container window.
#include <cstdint>

#include "base/blob/kvblob.h"
#include "base/controls/ink/kvink.h"
#include "vm/ole/site/kvroicontrol.h"

class KVROICONTROL;

// The sink the site connects to its control's event interface: mouse-down
// (id 27) and mouse-up (id 32) set or clear the site's button-down flag and
// reach the container window as left or right button messages; id 16 (the
// selection changed) clears the flag and hands the edited ink to the
// container. The site owns the sink; it counts no references.
class KVInkPictureSiteEvents final : public CKVInkPictureSink {
 public:
  KVInkPictureSiteEvents(std::int32_t* buttonDown, KVROICONTROL* site) : m_pButtonDown(buttonDown), m_pSite(site) {}
  kvp::HRESULT Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                      kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                      std::uint32_t* argError) override;
  void SelectionChanged() override;

 private:
  void Button(std::intptr_t button, std::uint32_t left, std::uint32_t right, std::intptr_t x, std::intptr_t y);
  std::int32_t* m_pButtonDown;
  KVROICONTROL* m_pSite;
};

// What a site keeps only for ink pictures.
struct KVROIINKPICTURE {
  CKVInkPicture* primary = nullptr;
  CKVInkPicture* secondary = nullptr;
  kvp::IOleObject* secondControl = nullptr;
  KVInkPictureSiteEvents* sink = nullptr;
  std::int32_t row = 0;     // of the cell being edited
  std::int32_t column = 0;  // 0: no cell is being edited
  // The cell last loaded into the secondary wrapper to be drawn or saved
  // (column 0: none yet).
  std::int32_t loadedRow = 0;
  std::int32_t loadedColumn = 0;
  std::int32_t sized = 0;   // the secondary control has the cells' size
  std::int32_t enabled = 1;
  std::int32_t buttonDown = 0;
};

// Frees what a site keeps for ink pictures (its destructor calls it).
void KVROI_InkPictureFree(KVROICONTROL* site);
// A mouse message of the control to the container window, moved by the
// site's position for the button messages.
void KVROI_InkPictureMouse(KVROICONTROL* site, std::uint32_t message, std::int32_t x, std::int32_t y);
// Hands the edited cell's ink to the container: always 0.
std::int32_t KVROI_InkPictureSaveData(KVROICONTROL* site);
