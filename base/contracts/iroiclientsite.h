/*
 * Declares the abstract interface through which a site reaches its owner, with the id that names
 * it. It holds no state and no code beyond an empty destructor. Calls run from the site to the
 * owner: notifications and requests carry their data in, while queries write their answer through
 * a pointer placed before the error value. A caller has two results to look at, the returned
 * HRESULT and the error value.
 */
#pragma once
// The container callbacks of an OLE site. Whoever creates a site (the
// window layer for the OLE controls of script windows, the report engine
// for its OLE columns, objects and ink pictures) hands it one object of this
// interface; whatever the embedded object asks of its container, the site
// asks here. Every operation after IUnknown answers an HRESULT and writes an
// error value into its last argument: 0 means the owner did what was asked,
// a value above 0 is a failure. Rectangles are pixels; border widths are
// left, top, right, bottom. The slot order is fixed.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

namespace kvvm::ole {

// {296AC320-8D30-11D1-AC8C-0060088BB1AB}
inline constexpr kvp::IID IID_IROIClientSite = {0x296AC320, 0x8D30, 0x11D1,
                                               {0xAC, 0x8C, 0x00, 0x60, 0x08, 0x8B, 0xB1, 0xAB}};

}  // namespace kvvm::ole

// The trailing numbers are positions in the virtual table; 0 to 2 belong to IUnknown, so the first
// operation here is 3. Inserting, removing or reordering a line shifts every later one, and
// callers built against the old order would reach the wrong function. All operations are pure, so
// an owner has to define each of them, even those it has no use for.
class IROIClientSite : public kvp::IUnknown {
 public:
  using HRESULT = kvp::HRESULT;
  using Rect = kvp::gdi::Rect;
  using I32 = std::int32_t;

  virtual HRESULT Invalidate(I32* err) = 0;                                // 3
  // Separate from OnInPlaceDeactivate in slot 23, though the names differ by one letter and the
  // signatures match.
  virtual HRESULT OnInPlaceDeactivated(I32* err) = 0;                      // 4
  virtual HRESULT OnDragEnter(I32 code, I32* err) = 0;                     // 5
  virtual HRESULT OnDragOver(I32 code, I32* err) = 0;                      // 6
  virtual HRESULT OnDragLeave(I32 code, I32* err) = 0;                     // 7
  virtual HRESULT OnViewChange(I32 code, I32* err) = 0;                    // 8
  virtual HRESULT OnNotify(I32 code, I32* err) = 0;                        // 9
  virtual HRESULT OnSave(I32 code, I32* err) = 0;                          // 10
  // The record comes without a length, so both sides must agree on its layout beforehand.
  virtual HRESULT OnInkPictureData(const I32* record, I32* err) = 0;       // 11
  virtual HRESULT OnRename(I32 code, I32* err) = 0;                        // 12
  virtual HRESULT OnClose(I32 code, I32* err) = 0;                         // 13
  virtual HRESULT CopyCursor(I32* err) = 0;                                // 14
  virtual HRESULT MoveCursor(I32* err) = 0;                                // 15
  virtual HRESULT LinkCursor(I32* err) = 0;                                // 16
  virtual HRESULT OnDrop(I32* err) = 0;                                    // 17
  virtual HRESULT OnUIActivate(I32* err) = 0;                              // 18
  virtual HRESULT OnUIDeactivate(I32* err) = 0;                            // 19
  virtual HRESULT OnInPlaceKillFocus(I32* err) = 0;                        // 20
  // The message is passed by non-const pointer, unlike the rectangles handed in elsewhere.
  virtual HRESULT TranslateAccelerator(kvp::usr::Message* msg, std::uint16_t id, I32* err) = 0;  // 21
  virtual HRESULT OnInPlaceActivate(I32* err) = 0;                         // 22
  virtual HRESULT OnInPlaceDeactivate(I32* err) = 0;                       // 23
  virtual HRESULT DeactivateAndUndo(I32* err) = 0;                         // 24
  virtual HRESULT DiscardUndoState(I32* err) = 0;                          // 25
  virtual HRESULT Scroll(I32* err) = 0;                                    // 26
  virtual HRESULT OnInPlaceSetFocus(I32* err) = 0;                         // 27
  virtual HRESULT OnObjectInserted(I32* err) = 0;                          // 28
  virtual HRESULT OnObjectExtent(const Rect* rect, I32* err) = 0;          // 29
  virtual HRESULT OnPosRectChange(const Rect* rect, I32* err) = 0;         // 30
  virtual HRESULT OnObjectCleared(I32* err) = 0;                           // 31
  // The Rect carries four widths here, not corners: left 0, top 30, right 0, bottom 20 means 30
  // pixels along the top and 20 along the bottom.
  virtual HRESULT SetFrameBorder(const Rect* widths, I32* err) = 0;        // 32
  virtual HRESULT SetWindowBorder(const Rect* widths, I32* err) = 0;       // 33
  virtual HRESULT EnableModeless(I32 enable, I32* err) = 0;                // 34
  // No length is passed, so the end has to be found from the text itself.
  virtual HRESULT SetStatusText(const char16_t* text, I32* err) = 0;       // 35
  virtual HRESULT ContextSensitiveHelp(I32 enter, I32* err) = 0;           // 36
  virtual HRESULT OnRectangleChanged(const Rect* rect, I32* err) = 0;      // 37
  virtual HRESULT FrameRectangle(Rect* out, I32* err) = 0;                 // 38
  virtual HRESULT WindowRectangle(Rect* out, I32* err) = 0;                // 39
  virtual HRESULT DocWindow(kvp::HWND* out, I32* err) = 0;                 // 40
  virtual HRESULT Window(kvp::HWND* out, I32* err) = 0;                    // 41
  virtual HRESULT FrameWindow(kvp::HWND* out, I32* err) = 0;               // 42
  virtual HRESULT IsMDI(I32* out, I32* err) = 0;                           // 43
  // Two answers that belong together: the table and the number of its entries.
  virtual HRESULT InPlaceAccelerators(void** table, std::uint32_t* count, I32* err) = 0;  // 44
  virtual HRESULT Rectangle(Rect* out, I32* err) = 0;                      // 45
  virtual HRESULT ScrolledRectangle(Rect* out, I32* err) = 0;              // 46
  virtual HRESULT ClippingRectangle(Rect* out, I32* err) = 0;              // 47
  // Takes the same widths as SetFrameBorder. There is no output argument, so a refusal can only
  // come back through the HRESULT or the error value.
  virtual HRESULT CheckFrameBorder(const Rect* widths, I32* err) = 0;      // 48
  virtual HRESULT CheckWindowBorder(const Rect* widths, I32* err) = 0;     // 49
  virtual HRESULT GetMenuEntryCount(I32* out, I32* err) = 0;               // 50
  // The buffer is untyped and its size is not passed; GetMenuEntryCount is the call that tells how
  // many entries to expect.
  virtual HRESULT GetMenuEntries(void* entries, I32* err) = 0;             // 51
  // This and the next three share one signature but are distinct slots, so mixing them up compiles
  // without a complaint.
  virtual HRESULT GetDesignMode(I32* out, I32* err) = 0;                   // 52
  virtual HRESULT GetDesignModeAlt(I32* out, I32* err) = 0;                // 53
  virtual HRESULT GetUserMode(I32* out, I32* err) = 0;                     // 54
  virtual HRESULT IsDesignMode(I32* out, I32* err) = 0;                    // 55
  virtual HRESULT ForeColor(kvp::COLORREF* out, I32* err) = 0;             // 56
  virtual HRESULT BackColor(kvp::COLORREF* out, I32* err) = 0;             // 57
  // Untyped, so the compiler cannot check that both sides mean the same kind of font.
  virtual HRESULT Font(void** out, I32* err) = 0;                          // 58
  virtual HRESULT TextAlign(I32* out, I32* err) = 0;                       // 59
  virtual HRESULT PreferSiteWindow(I32* out, I32* err) = 0;                // 60
  // Stays last so that it does not displace the numbered operations; under the Itanium C++ ABI a
  // virtual destructor takes two entries.
  virtual ~IROIClientSite() = default;                                     // 61
};
