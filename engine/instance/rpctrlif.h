#pragma once
// The behaviour object of a report's control window as the engine reaches
// it through the instance's control-object field: 31 operations in slot
// order. The control window (engine/control) implements it; the instance's
// destruction frees it through slot 0.
#include <cstdint>

#include "base/seams/seams.h"
#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

class RPGob;
class RPRowpane;
struct RPPaintContext;
struct RPRetrieveArg;
struct RPRetrieveArgs;

// The save-as request as the control's save-as dialog (slot 11) reads and
// writes it: the owner instance, the file name, the save-as type (1 to 23),
// the option word (1 with column headers; 4 is added for the Excel5 and
// Excel8 types), the text encoding (2 ANSI/DBCS, 8 Unicode LE, 9 Unicode BE,
// 4 UTF8, -1 none chosen) and the choice of one of the two shorter lists of
// types (list A wins when both are set). A cancelled dialog changes only the
// option word.
inline constexpr std::int32_t RP_SAVEAS_DIALOG_FILE_UNITS = 260;
struct RPSaveAsDialogRequest {
  RPInstance* instance;
  char16_t file[RP_SAVEAS_DIALOG_FILE_UNITS];
  std::int32_t type;
  std::int32_t options;
  std::int32_t encoding;
  std::int32_t listA;
  std::int32_t listB;
};
inline constexpr std::int32_t RP_SAVEAS_OPTION_HEADERS = 1;
inline constexpr std::int32_t RP_SAVEAS_OPTION_EXCEL_BIFF = 4;

class IRPRowpaneCtrl {
 public:
  virtual ~IRPRowpaneCtrl() = default;                                            // 0
  virtual std::int32_t DoButtonAction(RPGob* button) = 0;                         // 1
  virtual std::int32_t Attach(void* window, RPInstance* instance) = 0;            // 2
  virtual std::int32_t Paint(kvp::HDC dc, const kvp::gdi::Rect* rect) = 0;        // 3
  virtual void InvalidateFocusFrame() = 0;                                        // 4
  virtual void ClearSelection() = 0;                                              // 5
  // 6: a cell of the row inside a selected range gets white text on an
  // opaque black background in the paint context (on the screen only).
  virtual void PrepareSelectedItemPaint(RPPaintContext* context, RPGob* object, std::int32_t row) = 0;
  virtual std::int32_t SetSelection(const char16_t* selection) = 0;               // 7
  virtual char16_t* GetSelection() = 0;                                           // 8
  virtual char16_t* GetSelectedData() = 0;                                        // 9
  virtual std::int32_t CrosstabDialog() = 0;                                      // 10
  // 11: non-zero when the user chose a file (the request then holds the
  // name, type, option word and encoding), 0 when cancelled.
  virtual std::int32_t SaveAsDialog(RPSaveAsDialogRequest* request) = 0;
  virtual std::int32_t ExpressionDialog(void* parent, char16_t** expression) = 0; // 12
  virtual std::int32_t FilterDialog(char16_t** filter) = 0;                       // 13
  virtual void* ImportFileDialog() = 0;  // 14: an import request (RPImportRequest, the pool's), none when cancelled
  virtual std::int32_t PrintDialog(std::int32_t flags) = 0;                       // 15
  // 16: the criteria dialog over a SELECT (owned by the operation and freed):
  // the SELECT with the criteria, or with a parent context the criteria
  // data; a new text of the instance's pool, none on Cancel.
  virtual char16_t* CriteriaDialog(char16_t* select, void* parentContext, const char16_t* initialCriteria,
                                   const char16_t* secondSyntax) = 0;
  virtual std::int32_t RetrievalArgumentsDialog(RPRetrieveArgs** arguments) = 0;  // 17
  virtual std::int32_t SortDialog(char16_t** sort) = 0;                           // 18
  virtual std::int32_t ConditionDialog(void* parent, char16_t** expression) = 0;  // 19
  virtual std::int32_t SetWindowStyle(std::uint32_t style) = 0;                   // 20
  virtual std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;  // 21
  // 22: the text as an array of the declared type of argument index into
  // that entry of the block (its count and values; the type byte is the
  // caller's): 1 converted, 0 a value did not, -1 no such argument.
  virtual std::int32_t ParseArrayArgument(RPRetrieveArgs* block, std::int32_t index, const char16_t* text) = 0;
  virtual std::intptr_t CreateQuerySortEditors(void* parameter) = 0;              // 23
  virtual std::intptr_t ClosePopupFor(std::intptr_t key) = 0;                     // 24
  virtual std::intptr_t ClosePopup() = 0;                                         // 25
  virtual std::int32_t SetChildTrackMode(std::int32_t mode) = 0;                  // 26
  virtual void ResumeChildTracking() = 0;                                         // 27
  virtual void SuspendChildTracking() = 0;                                        // 28
  virtual void RefreshViewport() = 0;                                             // 29
  virtual void ResizeViewport() = 0;                                              // 30
};

// What the built-in dialogs module (engine/dialogs) offers the
// engine's interfaces beyond the control's slots; each is none until that
// module is linked (the interfaces then answer that it is not built).
// X(entry, type, default, kind); none until the control's dialogs install theirs.
#define RP_DIALOG_SERVICES(X)                                                                                        \
  /* The definition syntax of a criteria report over the report's columns */                                         \
  /* and a SELECT, in a font (none: Tahoma 8); a text of the pool, or none. */                                       \
  X(criteriaReport, char16_t*(RPRowpane* report, const char16_t* source, kvp::HFONT font),                           \
    nullptr, KV_SEAM_STANDIN("the control's dialogs are not in the program"))                                        \
  /* Puts the criteria settings and the kept criteria of the source on a */                                          \
  /* criteria report: 1, 0 for a missing instance. */                                                                \
  X(copyCriteria, std::int32_t(RPInstance* source, RPInstance* criteria),                                            \
    nullptr, KV_SEAM_STANDIN("the control's dialogs are not in the program"))                                        \
  /* Keeps the rows of a criteria report that hold criteria as the data */                                           \
  /* text of the keeper (none when they are blank): 1, 0 for a missing one. */                                       \
  X(keepCriteria, std::int32_t(RPInstance* keeper, RPInstance* criteria),                                            \
    nullptr, KV_SEAM_STANDIN("the control's dialogs are not in the program"))                                        \
  /* The retrieval-argument block from one text per declared argument */                                             \
  /* (none for a null value), in the instance's pool; none when the count */                                         \
  /* is not the declared one or a text is no value of its type. */                                                   \
  X(argumentsFromTexts, RPRetrieveArgs*(RPInstance* instance, const char16_t* const* texts, std::int32_t count),     \
    nullptr, KV_SEAM_STANDIN("the control's dialogs are not in the program"))                                        \
  X(freeArguments, void(RPInstance* instance, RPRetrieveArgs* block),                                                \
    nullptr, KV_SEAM_STANDIN("the control's dialogs are not in the program"))                                        \
  /* The elements of an array argument's text, of the type given, into the */                                        \
  /* block entry (its count and values, in the instance's pool): false when */                                       \
  /* an element is no value of the type. */                                                                          \
  X(parseArrayText, bool(RPInstance* instance, std::uint8_t type, const char16_t* text, RPRetrieveArg* entry),       \
    nullptr, KV_SEAM_STANDIN("the control's dialogs are not in the program"))

struct RPDialogServices {
  RP_DIALOG_SERVICES(KV_SEAM_MEMBER)
};
RPDialogServices& rpDialogServices();

// The window procedure of the report windows (class "kvrp120"): the
// control window installs its own, which the class's procedure then hands
// every message; until then the instance layer's stand-in answers. And the
// completion of an instance that a control window was made for.
void rpSetReportWindowProc(kvp::WNDPROC procedure);
// The drop-down list ("kvrplb120") and static ("kvrpst120") windows' procedures.
void rpSetDropDownWindowProcs(kvp::WNDPROC list, kvp::WNDPROC staticPart);
void rpCompleteInstance(RPInstance* instance);
// The rich-text presentation's window (processing code 7): the procedure
// of its class "KVRICHTEXT120RP" and the maker that rpCreateWindow and
// rpCreateWindowEx hand such a report to (extended: the Ex form). Without
// them the class only ties its windows to their instances and no rich-text
// window is made.
using RPRichTextPresentationMaker = void* (*)(bool extended, std::uint32_t exStyle, const char16_t* name,
                                        std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height, void* parent, std::int32_t id, RPInstance* instance);
void rpSetRichTextWindow(kvp::WNDPROC procedure, RPRichTextPresentationMaker maker);
// A control object for a window that the engine did not make (the
// rich-text control's), bound to it and the instance by its caller; none
// until the control window installs its maker.
using RPControlMaker = IRPRowpaneCtrl* (*)();
void rpSetControlMaker(RPControlMaker maker);
IRPRowpaneCtrl* rpMakeControlObject();
