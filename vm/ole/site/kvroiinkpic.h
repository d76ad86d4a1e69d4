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
#include "vm/export.h"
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

// Activation over a cell: its row and column, then the activation request
// (kind 0 to 8 as for any site, or 98: only load the cell's picture and ink
// into the secondary wrapper; the rectangle is the cell's in device units
// of the container window, used when its left and right differ), then the
// cell's background picture file and its saved ink (either may be null).
struct KVROI_InkActivateInfo {
  std::uint32_t row;
  std::uint32_t column;
  KVROI_ActivateInfo request;
  const char16_t* pictureFile;
  shBinary* ink;
};
inline constexpr std::uint32_t kInkLoadOnly = 98;

// A property of the control by its attribute code; the value is 32-bit, or
// 16-bit for the codes 24, 26, 28, 35, 42 and 44.
struct KVROI_InkUpdateInfo {
  std::int32_t code;
  const void* value;
};

// Drawing a cell: its row and column, the DC and cell rectangle, two words
// the site does not read, the cell's picture file and ink, and the cell's
// cached picture (size and bitmap), which the caller keeps per cell and the
// site fills in.
struct KVROI_InkDrawInfo {
  std::uint32_t row;
  std::uint32_t column;
  KVROI_DrawInfo draw;
  std::int32_t unused[2];
  const char16_t* pictureFile;
  shBinary* ink;
  std::int32_t width;
  std::int32_t height;
  kvp::HBITMAP bitmap;
};

// The edited ink handed to the container (IROIClientSite::OnInkPictureData):
// the blob comes from the shared heap and becomes the container's.
struct KVROI_InkPictureData {
  std::uint32_t row;
  std::uint32_t column;
  shBinary* blob;
};

// Frees what a site keeps for ink pictures (its destructor calls it).
void KVROI_InkPictureFree(KVROICONTROL* site);
// A mouse message of the control to the container window, moved by the
// site's position for the button messages.
void KVROI_InkPictureMouse(KVROICONTROL* site, std::uint32_t message, std::int32_t x, std::int32_t y);
// Hands the edited cell's ink to the container: always 0.
std::int32_t KVROI_InkPictureSaveData(KVROICONTROL* site);

extern "C" {
KVVM_API std::uint32_t KVROI_ControlInsert_InkPic(KVROICONTROL* site);
KVVM_API std::uint32_t KVROI_ControlActivate_InkPic(KVROICONTROL* site, KVROI_InkActivateInfo* request);
KVVM_API std::uint32_t KVROI_ControlUpdate_InkPic(KVROICONTROL* site, const KVROI_InkUpdateInfo* update);
KVVM_API std::uint32_t KVROI_ControlShow_InkPic(KVROICONTROL* site, KVROI_InkDrawInfo* request);
KVVM_API std::uint32_t KVROI_ControlSaveData_InkPic(KVROICONTROL* site);
KVVM_API std::int32_t KVROI_ControlSaveInk_InkPic(KVROICONTROL* site, shBinary** blob, std::int32_t format,
                                                  std::int32_t compression);
KVVM_API std::int32_t KVROI_ControlSavePicture_InkPic(KVROICONTROL* site, shBinary** blob, std::int32_t withInk,
                                                      std::int32_t format);
}
