#pragma once
// The report control's built-in dialogs: filter and expression (templates 7
// and 18 of the engine's resources), their procedures and the insertion of
// a function, column or operator into their edits.
#include <cstdint>
#include <string>
#include <vector>

#include "base/contracts/retrieveargs.h"

#include "engine/definition/rprecords.h"
#include "engine/export.h"
#include "platform/gdi/types.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"

struct kvstg_context;
struct kvstg_pool;

KVPANE_EXTERN_C std::intptr_t rpFilterDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                              kvp::LPARAM lParam);
KVPANE_EXTERN_C std::intptr_t rpModifyExprDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                  kvp::LPARAM lParam);

// The module whose resources hold the dialogs' templates and messages; a
// message of its string table (with the text of its "%s"); the title of
// the dialogs' messages: the report's, else the message given.
kvp::HMODULE rpDialogModule();
std::u16string rpDialogMessage(RPInstance* instance, std::int32_t id, const char16_t* argument = nullptr);
std::u16string rpDialogTitle(RPInstance* instance, std::int32_t fallback);

// Runs a template modally, owned by the top-level parent of the report's
// window, which is disabled meanwhile; the dialog's result.
std::intptr_t rpDialogRunModal(RPInstance* instance, std::uint32_t id, kvp::DLGPROC procedure, void* context);

// The dialogs' answer to WM_CTLCOLORDLG and WM_CTLCOLORSTATIC: the button
// face behind the texts and the dialog's brush.
std::intptr_t rpDialogColor(kvp::WPARAM dc, kvp::HBRUSH brush);

// The text replaces the edit's selection and a placeholder inside it is
// selected: in the filter dialog what lies between the first "(" and the
// first ")"; in the expression dialog from a "#" up to the blank (else the
// comma, else the ")") after it, or without "#" as in the filter dialog.
void rpFilterDlgInsertText(kvp::HWND edit, const char16_t* text);
void rpExprDlgInsertText(kvp::HWND edit, const char16_t* text);

// The check the filter dialog makes of a text before it hands it back: 1
// when it is a true/false expression without aggregates, else 0 with the
// message in the context's error. It is the syntax information interface's
// (rpInfoVerifyFilter), which lies above the dialogs: the library's entry
// installs it (rpInstallFilterCheck, engine/api/rpinfocheck.h). Without it
// no filter text is accepted and the dialog says that the check is not in
// the program. Installing none puts that back; answers the previous check.
struct RPExprCompileContext;
using RPFilterCheck = std::int32_t (*)(RPExprCompileContext* context);
RPFilterCheck rpSetFilterCheck(RPFilterCheck check);

// The expression dialog owned by the window given, with a caption (none:
// the template's): 1 OK, with *expression the new text of the instance's
// pool (none for an empty text where that is allowed; the old text stays
// the caller's); 0 Cancel, and 0 for a report that takes no prompts.
// condition: the text must be a true/false expression.
std::int16_t rpRunExpressionDialog(RPInstance* instance, kvp::HWND owner, const char16_t* caption,
                                   char16_t** expression, bool emptyAllowed, bool condition);

// ---------------------------------------------------------------- sort

KVPANE_EXTERN_C std::intptr_t RP_SortDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                             kvp::LPARAM lParam);

// ---------------------------------------------------------------- crosstab definition

KVPANE_EXTERN_C std::intptr_t rpCrosstabDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                kvp::LPARAM lParam);

// ---------------------------------------------------------------- retrieval criteria

// The criteria dialog of a report window's control over a copy of the
// SELECT given (none: the report's own): the SELECT with the criteria, or
// with a parent context the criteria data, as a new text of the instance's
// pool; none on Cancel and for a window without a report control.
KVPANE_EXTERN_C char16_t* rpQryDialog(void* window, const char16_t* select, void* parentContext,
                                      const char16_t* initialCriteria, const char16_t* secondSyntax);
KVPANE_EXTERN_C std::intptr_t rpQryDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                           kvp::LPARAM lParam);
// The Modify text that makes a criteria report of the target from the base
// report's columns: database names, hidden columns that take no part, the
// edit styles as drop-down lists or reports, required columns. *firstColumn
// is the first column that takes part (0 none).
std::u16string rpCriteriaAttributes(RPInstance* base, RPRowpane* target, std::int32_t* firstColumn);
// The criteria settings of the source on a report the host prepared: 1, 0
// for a missing instance.
std::int32_t rpCriteriaCopy(RPInstance* source, RPInstance* target);
// Keeps the rows of a criteria report that hold criteria as the keeper's
// kept criteria (none when they are blank): 1, 0 for a missing instance.
std::int32_t rpCriteriaKeep(RPInstance* keeper, RPInstance* criteria);
// The two halves of the dialog: the criteria report made in the dialog over
// the context, and the check of what the user typed (true accepted: the
// context's SELECT carries the criteria and the base keeps them).
bool rpCriteriaReportBuild(kvp::HWND dialog, void* context);
bool rpCriteriaAccept(kvp::HWND dialog);

// The record of the criteria page of a host's property sheet (the page's
// creation parameter, the PROPSHEETPAGEW's lParam; owned by the host).
struct RPCriteriaPage;
using RPCriteriaPageApply = void (*)(RPCriteriaPage* page);
struct RPCriteriaPage {
  void* baseWindow;            // the report window whose criteria are asked for
  std::intptr_t helpArgument;  // handed to the host tool's help
  kvstg_context* storage;      // where the criteria copies are made
  kvstg_pool* pool;
  RPCriteriaPageApply apply;   // called after an accepted Apply, or none
  const char16_t* select;      // the base report's SELECT, none: its own
  char16_t** criteria;         // the caller's criteria text (storage copies)
  const char16_t* secondSyntax;
  void* parentContext;         // an expression compile context, or none
  void* dialogContext;         // made by the page on first use, freed with the page window
  std::uint8_t flags;          // RP_CRITERIA_PAGE_*
};
inline constexpr std::uint8_t RP_CRITERIA_PAGE_REBUILD = 0x20;
inline constexpr std::uint8_t RP_CRITERIA_PAGE_BUILT = 0x40;
inline constexpr std::uint8_t RP_CRITERIA_PAGE_HANDED_BACK = 0x80;

// The criteria page's procedure (template 16).
KVPANE_EXTERN_C std::intptr_t RP_PSXcritDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                kvp::LPARAM lParam);
// The criteria the base report keeps, handed back into the caller's text
// (its old text freed): the copy, or none when the base window is gone or
// keeps none.
KVPANE_EXTERN_C char16_t* rpInvokeCriteriaUpdate(RPCriteriaPage* page);

// ---------------------------------------------------------------- retrieval arguments

KVPANE_EXTERN_C std::intptr_t rpSelectArgDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam);
KVPANE_EXTERN_C std::intptr_t RP_SubClassArgEditProc(kvp::HWND edit, std::uint32_t message, kvp::WPARAM wParam,
                                                     kvp::LPARAM lParam);

// Set on the instance (the parent of a nested one) when the user ended the
// arguments dialog with "Cancel All".
inline constexpr std::uint32_t RP_STATE_CANCEL_ALL_ARGUMENTS = 1u << 9;

// The host's settings service in which a preview remembers the arguments
// it was given, one value a decimal index under a key; none outside the
// development tool (nothing is remembered then).
class RPArgumentMemory {
 public:
  virtual ~RPArgumentMemory() = default;
  // False when the key does not exist.
  virtual bool Load(RPInstance* instance, const std::u16string& key, std::int32_t count,
                    std::vector<std::u16string>* values, std::vector<bool>* present) = 0;
  virtual void Save(RPInstance* instance, const std::u16string& key, const std::vector<std::u16string>& values,
                    const std::vector<bool>& present) = 0;
  virtual void Forget(RPInstance* instance, const std::u16string& key) = 0;
};
RPArgumentMemory* rpSetArgumentMemory(RPArgumentMemory* memory);

// One value of a type (1 text, 2 number, 3 datetime, 4 date, 5 time, 10
// decimal) from its text, in the instance's pool; none for no text.
// *converted is false for a text that is no value of the type.
void* rpArgValueFromText(RPInstance* instance, std::uint8_t type, const char16_t* text, bool* converted);
// The block entry of one argument: a single value, or the elements of an
// array text (separated by white space and, unless the decimal separator is
// a comma, by commas; a single quote runs to the next one). False when a
// value did not convert (the entry is filled all the same).
bool rpArgValueToBlockEntry(RPInstance* instance, std::uint8_t type, bool isList, const char16_t* text,
                            char16_t decimalSeparator, RPRetrieveArg* entry);
bool rpArgParseArrayText(RPInstance* instance, std::uint8_t type, const char16_t* text, char16_t decimalSeparator,
                         RPRetrieveArg* entry);
void rpArgFreeBlockEntry(RPInstance* instance, RPRetrieveArg* entry);
// The block of the declared arguments from one text each (none: a null
// value), in the instance's pool; none when the count is not the declared
// one or a value does not convert. Freed with rpArgFreeBlock.
RPRetrieveArgs* rpArgBlockFromTexts(RPInstance* instance, const char16_t* const* texts, std::int32_t count);
void rpArgFreeBlock(RPInstance* instance, RPRetrieveArgs* block);
