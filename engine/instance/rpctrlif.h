#pragma once
// The behaviour object of a report's control window as the engine reaches
// it through the instance's control-object field: 31 operations in slot
// order. The control window (engine/control) implements it; the instance's
// destruction frees it through slot 0.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

class RPGob;
struct RPRetrieveArgs;

class IRPRowpaneCtrl {
 public:
  virtual ~IRPRowpaneCtrl() = default;                                            // 0
  virtual std::int32_t DoButtonAction(RPGob* button) = 0;                         // 1
  virtual std::int32_t Attach(void* window, RPInstance* instance) = 0;            // 2
  virtual std::int32_t Paint(kvp::HDC dc, const kvp::gdi::Rect* rect) = 0;        // 3
  virtual void InvalidateFocusFrame() = 0;                                        // 4
  virtual void ClearSelection() = 0;                                              // 5
  virtual void PrepareSelectedItemPaint(RPGob* column, std::int32_t row) = 0;     // 6
  virtual std::int32_t SetSelection(const char16_t* selection) = 0;               // 7
  virtual char16_t* GetSelection() = 0;                                           // 8
  virtual char16_t* GetSelectedData() = 0;                                        // 9
  virtual std::int32_t CrosstabDialog() = 0;                                      // 10
  virtual std::int32_t SaveAsDialog(void* request) = 0;                           // 11
  virtual std::int32_t ExpressionDialog(void* parent, char16_t** expression) = 0; // 12
  virtual std::int32_t FilterDialog(char16_t** filter) = 0;                       // 13
  virtual void* ImportFileDialog() = 0;  // 14: an import request (RPImportRequest, the pool's), none when cancelled
  virtual std::int32_t PrintDialog(std::int32_t flags) = 0;                       // 15
  virtual std::int32_t CriteriaDialog() = 0;                                      // 16
  virtual std::int32_t RetrievalArgumentsDialog(RPRetrieveArgs** arguments) = 0;  // 17
  virtual std::int32_t SortDialog(char16_t** sort) = 0;                           // 18
  virtual std::int32_t ConditionDialog(void* parent, char16_t** expression) = 0;  // 19
  virtual std::int32_t SetWindowStyle(std::uint32_t style) = 0;                   // 20
  virtual std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;  // 21
  virtual std::int32_t ParseArrayArgument(const char16_t* text, void** value) = 0;  // 22
  virtual std::intptr_t CreateQuerySortEditors(void* parameter) = 0;              // 23
  virtual std::intptr_t ClosePopupFor(std::intptr_t key) = 0;                     // 24
  virtual std::intptr_t ClosePopup() = 0;                                         // 25
  virtual std::int32_t SetChildTrackMode(std::int32_t mode) = 0;                  // 26
  virtual void ResumeChildTracking() = 0;                                         // 27
  virtual void SuspendChildTracking() = 0;                                        // 28
  virtual void RefreshViewport() = 0;                                             // 29
  virtual void ResizeViewport() = 0;                                              // 30
};

// The window procedure of the report windows (class "kvrp120"): the
// control window installs its own, which the class's procedure then hands
// every message; until then the instance layer's stand-in answers. And the
// completion of an instance that a control window was made for.
void rpSetReportWindowProc(kvp::WNDPROC procedure);
// The drop-down list ("kvrplb120") and static ("kvrpst120") windows' procedures.
void rpSetDropDownWindowProcs(kvp::WNDPROC list, kvp::WNDPROC staticPart);
void rpCompleteInstance(RPInstance* instance);
