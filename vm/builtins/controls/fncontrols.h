#pragma once
// The built-ins of the native controls (drop-down lists, list boxes, edits
// and the edit mask, the input method) and the services of this folder that
// the window layer calls. Every handler is reached through the dispatch
// table: std::int32_t handler(ob_this*, std::uint32_t argCount), answering 1.
#include <cstdint>

#include "base/render/ctldata.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

#define KV_CTL_BUILTIN(name) KVVM_API std::int32_t name(ob_this* session, std::uint32_t argCount);

extern "C" {

// DropDownListBox and DropDownPictureListBox.
KV_CTL_BUILTIN(fnCOMBOAddItem)
KV_CTL_BUILTIN(fnCOMBOClear)
KV_CTL_BUILTIN(fnCOMBOCopy)
KV_CTL_BUILTIN(fnCOMBOCut)
KV_CTL_BUILTIN(fnCOMBODeleteItem)
KV_CTL_BUILTIN(fnCOMBOFindItem)
KV_CTL_BUILTIN(fnCOMBOInsertItem)
KV_CTL_BUILTIN(fnCOMBOPaste)
KV_CTL_BUILTIN(fnCOMBOPosition)
KV_CTL_BUILTIN(fnCOMBOReplaceText)
KV_CTL_BUILTIN(fnCOMBOReset)
KV_CTL_BUILTIN(fnCOMBOSelectedLength)
KV_CTL_BUILTIN(fnCOMBOSelectedStart)
KV_CTL_BUILTIN(fnCOMBOSelectedText)
KV_CTL_BUILTIN(fnCOMBOSelectItem)
KV_CTL_BUILTIN(fnCOMBOSelectText)
KV_CTL_BUILTIN(fnCOMBOText)
KV_CTL_BUILTIN(fnCOMBOTotalItems)
KV_CTL_BUILTIN(fnPDDAddPicture)
KV_CTL_BUILTIN(fnPDDDeletePicture)
KV_CTL_BUILTIN(fnPDDDeletePictures)
KV_CTL_BUILTIN(fnPDDAddItem)
KV_CTL_BUILTIN(fnPDDInsertItem)

// ListBox and PictureListBox.
KV_CTL_BUILTIN(fnLISTAddItem)
KV_CTL_BUILTIN(fnLISTDeleteItem)
KV_CTL_BUILTIN(fnLISTFindItem)
KV_CTL_BUILTIN(fnLISTInsertItem)
KV_CTL_BUILTIN(fnLISTReset)
KV_CTL_BUILTIN(fnSelectedIndex)
KV_CTL_BUILTIN(fnSelectedItem)
KV_CTL_BUILTIN(fnLISTSelectItem)
KV_CTL_BUILTIN(fnSetState)
KV_CTL_BUILTIN(fnSetTop)
KV_CTL_BUILTIN(fnState)
KV_CTL_BUILTIN(fnLISTText)
KV_CTL_BUILTIN(fnTop)
KV_CTL_BUILTIN(fnLISTTotalItems)
KV_CTL_BUILTIN(fnTotalSelected)
KV_CTL_BUILTIN(fnPLBAddPicture)
KV_CTL_BUILTIN(fnPLBDeletePicture)
KV_CTL_BUILTIN(fnPLBDeletePictures)
KV_CTL_BUILTIN(fnPLBAddItem)
KV_CTL_BUILTIN(fnPLBInsertItem)

// Edits, the edit mask and the input method.
KV_CTL_BUILTIN(fnEDITCanUndo)
KV_CTL_BUILTIN(fnEDITClear)
KV_CTL_BUILTIN(fnEDITCopy)
KV_CTL_BUILTIN(fnEDITCut)
KV_CTL_BUILTIN(fnEDITPaste)
KV_CTL_BUILTIN(fnEDITPosition)
KV_CTL_BUILTIN(fnEDITReplaceText)
KV_CTL_BUILTIN(fnEDITSelectedLength)
KV_CTL_BUILTIN(fnEDITSelectedStart)
KV_CTL_BUILTIN(fnEDITSelectedText)
KV_CTL_BUILTIN(fnEDITSelectText)
KV_CTL_BUILTIN(fnEDITUndo)
KV_CTL_BUILTIN(fnEDITLineCount)
KV_CTL_BUILTIN(fnEDITLineLength)
KV_CTL_BUILTIN(fnEDITScroll)
KV_CTL_BUILTIN(fnEDITSelectedLine)
KV_CTL_BUILTIN(fnEDITTextLine)
KV_CTL_BUILTIN(fnEDITGetData)
KV_CTL_BUILTIN(fnEDITSetMask)
KV_CTL_BUILTIN(fnIMESetMode)
KV_CTL_BUILTIN(fnIMEGetMode)
KV_CTL_BUILTIN(fnIMEGetCompositionText)
KV_CTL_BUILTIN(fnSetIMEModeProp)
KV_CTL_BUILTIN(fnGetIMEModeProp)
// The ink edit and the ink picture.
KV_CTL_BUILTIN(fnInkEditClear)
KV_CTL_BUILTIN(fnInkEditCopy)
KV_CTL_BUILTIN(fnInkEditCut)
KV_CTL_BUILTIN(fnInkEditPaste)
KV_CTL_BUILTIN(fnInkEditPosition)
KV_CTL_BUILTIN(fnInkEditRecognizeText)
KV_CTL_BUILTIN(fnInkEditReplaceText)
KV_CTL_BUILTIN(fnInkEditSelectedLength)
KV_CTL_BUILTIN(fnInkEditSelectedText)
KV_CTL_BUILTIN(fnInkEditSelectText)
KV_CTL_BUILTIN(fnInkEditGetStatus)
KV_CTL_BUILTIN(fnInkEditGetModified)
KV_CTL_BUILTIN(fnInkEditSetModified)
KV_CTL_BUILTIN(fnInkPictureLoadInk)
KV_CTL_BUILTIN(fnInkPictureLoadInkBlob)
KV_CTL_BUILTIN(fnInkPictureLoadPictureBlob)
KV_CTL_BUILTIN(fnInkPictureLoadPicture)
KV_CTL_BUILTIN(fnInkPictureSave)
KV_CTL_BUILTIN(fnInkPictureSaveBlob)
KV_CTL_BUILTIN(fnInkPictureSaveInk)
KV_CTL_BUILTIN(fnInkPictureSaveInkBlob)
KV_CTL_BUILTIN(fnInkPictureResetInk)
KV_CTL_BUILTIN(fnInkPictureResetPicture)
KV_CTL_BUILTIN(fnInkPictureGetStatus)
KV_CTL_BUILTIN(fnInkPictureGetInkFilename)
KV_CTL_BUILTIN(fnInkPictureGetPictureFilename)

// ---- For the window layer ----
// A drop-down list's horizontal extent from its widest item (with the
// picture width, and item heights raised to the pictures).
KVVM_API void FN_ComboSetDropWidth(ob_this* task, CTLDATA* record);
// A list box's horizontal extent from its widest item, with its tab stops.
KVVM_API void FN_ListBoxSetExtent(ob_this* task, CTLDATA* record);
// The 1-based item under the position of the last message; -1 below the
// last item or above the first visible one.
KVVM_API std::int32_t FN_ListBoxIndexAtPointer(ob_this* task, OB_OBJECT* listBox);

}  // extern "C"

#undef KV_CTL_BUILTIN
