#pragma once
// The handlers of the Rowpane control, the data store and the Rowpane
// child, as the dispatch table binds them (one handler serves every
// overload and all three classes).
#include <cstdint>

#include "vm/export.h"

struct ob_this;
struct RPImportRequest;

#define KV_RP_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argc)

extern "C" {
// Retrieve and Update.
KV_RP_HANDLER(fnRetrieve);
KV_RP_HANDLER(fnUpdate);
KV_RP_HANDLER(fnrpGetUpdateStatus);
KV_RP_HANDLER(fnrpResetUpdate);
KV_RP_HANDLER(fnReselectRow);
// Transaction binding.
KV_RP_HANDLER(fnSetTransObject);
KV_RP_HANDLER(fnSetTrans);
KV_RP_HANDLER(fnGetTrans);
KV_RP_HANDLER(fnResetTransObject);
KV_RP_HANDLER(fnSetWSObject);
KV_RP_HANDLER(fnDBCancel);
KV_RP_HANDLER(fnDBErrorCode);
KV_RP_HANDLER(fnDBErrorMessage);
// Items.
KV_RP_HANDLER(fnGetItemDate);
KV_RP_HANDLER(fnGetItemDateTime);
KV_RP_HANDLER(fnGetItemTime);
KV_RP_HANDLER(fnGetItemNumber);
KV_RP_HANDLER(fnGetItemDecimal);
KV_RP_HANDLER(fnGetItemString);
KV_RP_HANDLER(fnGetItemFormattedString);
KV_RP_HANDLER(fnGetItemUnformattedString);
KV_RP_HANDLER(fnrpSetItem);
KV_RP_HANDLER(fnGetText);
KV_RP_HANDLER(fnSetText);
KV_RP_HANDLER(fnAcceptText);
KV_RP_HANDLER(fnGetValue);
KV_RP_HANDLER(fnSetValue);
KV_RP_HANDLER(fnClearValues);
// The date getters' one routine: kind 4 date, 3 datetime, 5 time.
KVVM_API std::int32_t fnrpGetItemDateTimeOfKind(ob_this* s, std::uint32_t argc, std::int32_t kind);
// Current row and column, rows and buffers.
KV_RP_HANDLER(fnGetRow);
KV_RP_HANDLER(fnSetRow);
KV_RP_HANDLER(fnGetColumn);
KV_RP_HANDLER(fnSetColumn);
KV_RP_HANDLER(fnGetFormat);
KV_RP_HANDLER(fnSetFormat);
KV_RP_HANDLER(fnGetValidate);
KV_RP_HANDLER(fnSetValidate);
KV_RP_HANDLER(fnGetColumnName);
KV_RP_HANDLER(fnGetClickedRow);
KV_RP_HANDLER(fnGetClickedColumn);
KV_RP_HANDLER(fnRowCount);
KV_RP_HANDLER(fnrpRowsCopy);
KV_RP_HANDLER(fnrpRowsMove);
KV_RP_HANDLER(fnReset);
KV_RP_HANDLER(fnModifiedCount);
KV_RP_HANDLER(fnDeletedCount);
KV_RP_HANDLER(fnFilteredCount);
KV_RP_HANDLER(fnInsertRow);
KV_RP_HANDLER(fnDeleteRow);
KV_RP_HANDLER(fnrpRowsDiscard);
KV_RP_HANDLER(fnrpGetRowId);
KV_RP_HANDLER(fnrpGetRowFromId);
KV_RP_HANDLER(fnrpGetNextModified);
KV_RP_HANDLER(fnrpGetItemStatus);
KV_RP_HANDLER(fnrpSetItemStatus);
// Find, filter and sort.
KV_RP_HANDLER(fnrpFind);
KV_RP_HANDLER(fnrpFindRequired);
KV_RP_HANDLER(fnrpFindGroupChange);
KV_RP_HANDLER(fnrpGroupCalc);
KV_RP_HANDLER(fnFilter);
KV_RP_HANDLER(fnSetFilter);
KV_RP_HANDLER(fnSort);
KV_RP_HANDLER(fnSetSort);
// Creation and replacement.
KV_RP_HANDLER(fnrpCreate);
KV_RP_HANDLER(fnCreateRPFromRS);
KV_RP_HANDLER(fnDataStoreCreate);
KV_RP_HANDLER(fnDataStoreDestroy);
// Definition and shared data.
KV_RP_HANDLER(fnrpDescribe);
KV_RP_HANDLER(fnrpModify);
KV_RP_HANDLER(fnrpGetChild);
KV_RP_HANDLER(fnrpShareData);
KV_RP_HANDLER(fnrpShareDataOff);
KV_RP_HANDLER(fnrpSetCultureFormat);
KV_RP_HANDLER(fnrpCrosstabDialog);
KV_RP_HANDLER(fnrpSyntaxFromSQL);  // of the transaction object
// Display, selection and pointer queries.
KV_RP_HANDLER(fnScrollNextRow);
KV_RP_HANDLER(fnScrollPriorRow);
KV_RP_HANDLER(fnScrollNextPage);
KV_RP_HANDLER(fnScrollPriorPage);
KV_RP_HANDLER(fnScrollToRow);
KV_RP_HANDLER(fnSelectRow);
KV_RP_HANDLER(fnGetSelectedRow);
KV_RP_HANDLER(fnIsSelected);
KV_RP_HANDLER(fnGetBorderStyle);
KV_RP_HANDLER(fnSetBorderStyle);
KV_RP_HANDLER(fnSetTabOrder);
KV_RP_HANDLER(fnResetInk);
KV_RP_HANDLER(fnSaveInk);
KV_RP_HANDLER(fnSaveInkBlob);
KV_RP_HANDLER(fnSaveInkPicture);
KV_RP_HANDLER(fnSetRowFocusIndicator);
KV_RP_HANDLER(fnrpSetDetailHeight);
KV_RP_HANDLER(fnrpSetPosition);
KV_RP_HANDLER(fnrpOleActivate);
KV_RP_HANDLER(fnrpGetBandAtPointer);
KV_RP_HANDLER(fnrpGetObjectAtPointer);
KV_RP_HANDLER(fnrpGetMessageText);
KV_RP_HANDLER(fnrpSetHTMLAction);
// Tree style and rich-text style.
KV_RP_HANDLER(fnrpExpand);
KV_RP_HANDLER(fnrpCollapse);
KV_RP_HANDLER(fnrpExpandAll);
KV_RP_HANDLER(fnrpCollapseAll);
KV_RP_HANDLER(fnrpExpandAllChildren);
KV_RP_HANDLER(fnrpCollapseAllChildren);
KV_RP_HANDLER(fnrpExpandLevel);
KV_RP_HANDLER(fnrpCollapseLevel);
KV_RP_HANDLER(fnrpIsExpanded);
KV_RP_HANDLER(fnrpSelectTreeNode);
KV_RP_HANDLER(fnrpGetRichTextStyle);
KV_RP_HANDLER(fnrpSetRichTextStyle);
KV_RP_HANDLER(fnrpGetRichTextColor);
KV_RP_HANDLER(fnrpSetRichTextColor);
KV_RP_HANDLER(fnrpGetRichTextSize);
KV_RP_HANDLER(fnrpSetRichTextSize);
KV_RP_HANDLER(fnrpGetRichTextAlign);
KV_RP_HANDLER(fnrpSetRichTextAlign);
KV_RP_HANDLER(fnrpGetRichTextFaceName);
KV_RP_HANDLER(fnrpSetRichTextFaceName);
// Printing.
KV_RP_HANDLER(fnrpPrint);
KV_RP_HANDLER(fnrpPrintCancel);
// Change and state blobs.
KV_RP_HANDLER(fnrpGetChanges);
KV_RP_HANDLER(fnrpGetFullState);
KV_RP_HANDLER(fnSetChanges);
KV_RP_HANDLER(fnSetFullState);
// Import and save-as.
KV_RP_HANDLER(fnImportClipboard);
KV_RP_HANDLER(fnImportFile);
KV_RP_HANDLER(fnImportString);
KV_RP_HANDLER(fnSaveAs);
KV_RP_HANDLER(fnSaveAsAscii);
KV_RP_HANDLER(fnSaveAsFormattedText);
// SQL text and result sets.
KV_RP_HANDLER(fnGetSQLSelect);
KV_RP_HANDLER(fnSetSQLSelect);
KV_RP_HANDLER(fnrpGetSQLPreview);
KV_RP_HANDLER(fnrpSetSQLPreview);
KV_RP_HANDLER(fnGenerateResultSet);
KV_RP_HANDLER(fnGenerateResultSet_RS);
// The range values of an import (at most five of the remaining arguments)
// into the block; *isNull set without an engine handle or at the first
// null value.
KVVM_API void fnrpGetImportRange(ob_this* s, void* engine, std::int32_t remaining, RPImportRequest* block,
                                 std::int32_t* isNull);
}  // extern "C"

#undef KV_RP_HANDLER
