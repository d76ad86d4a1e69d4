#pragma once
// The text functions of a Rowpane control as the virtual machine binds them
// by name: built-in handlers over the script host (the call's receiver, its
// arguments and result) that act on the control's current in-place editor.
// The result is null for a null receiver or a null argument (nothing is
// done); without a control window or an editor each gives its failed value.
#include <cstdint>

#include "engine/export.h"

struct ob_this;

KVPANE_EXTERN_C std::int32_t RP_Clear(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_Copy(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_Cut(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_Paste(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_ReplaceText(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_Scroll(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_SelectText(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_Undo(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_CanUndo(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_LineCount(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_Position(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_SelectedLength(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_SelectedLine(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_SelectedStart(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_SelectedText(ob_this* run, std::uint32_t count);
KVPANE_EXTERN_C std::int32_t RP_TextLine(ob_this* run, std::uint32_t count);
