#pragma once
// Owner drawing of the runtime's button-like controls and picture lists,
// and the objects that some controls make after their window exists and
// free before their record goes (picture records, animation windows, ink
// hosts, graphs, OLE sites).
#include <cstdint>

#include "base/seams/seams.h"
#include "base/contracts/bgr_records.h"
#include "platform/gdi/types.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct CTLDATA;
struct kvstg_context;
class OB_OBJECT;

// Fields of the run-time blocks (runData) of the owner-drawn kinds.
enum : std::uint32_t {
  // Command buttons and picture buttons.
  FN_BUTTONRUN_HOVER = 0,       // the mouse is over a flat button
  FN_BUTTONRUN_FRAME_ONCE = 1,  // draw the frame once more
  FN_PICBUTTONRUN_PICTURE = 2,  // the current picture record (OS_IMAGE)
  FN_PICBUTTONRUN_PARENT_BACKGROUND = 3,
  // Pictures and picture hyperlinks.
  FN_PICTURERUN_PICTURE = 0,
  FN_PICTURERUN_URL = 1,
  FN_PICTURERUN_PARENT_BACKGROUND = 2,
  // Static hyperlinks.
  FN_STATICRUN_URL = 0,
  // Picture list boxes and drop-down picture list boxes.
  FN_PICLISTRUN_IMAGES = 0,
  FN_PICLISTRUN_WIDTH = 1,
  FN_PICLISTRUN_HEIGHT = 2,
  FN_PICLISTRUN_BRUSH = 4,            // the list box's transparent brush
  FN_DROPDOWNRUN_FIELD_BRUSH = 5,     // the drop-down's selection field
  FN_DROPDOWNRUN_LIST_BRUSH = 6,      // and its list
  // Graphs, OLE controls, ink controls.
  FN_GRAPHRUN_GRAPH = 0,
  FN_OLERUN_SITE = 0,
  FN_OLERUN_DATA = 1,        // an object data block the record holds (storage context)
  FN_OLERUN_SITE_TOKEN = 3,  // the token of the site in the object's site attribute
  FN_INKRUN_HOST = 0,
  // Animations: the window and its client rectangle.
  FN_ANIMRUN_WINDOW = 0,
  FN_ANIMRUN_LEFT = 1,
  FN_ANIMRUN_TOP = 2,
  FN_ANIMRUN_RIGHT = 3,
  FN_ANIMRUN_BOTTOM = 4,
  // Date pickers: the calendar font, and the today value (year less 1900,
  // month 0 to 11, day; day 0 for none).
  FN_DTPRUN_FONT = 0,
  FN_DTPRUN_TODAY_YEAR = 2,
  FN_DTPRUN_TODAY_MONTH = 3,
  FN_DTPRUN_TODAY_DAY = 4,
  // Month calendars: a selection method is at work, a datechanged event runs
  // from the window layer, the tick count of the last method-raised event.
  FN_MCRUN_BUSY = 0,
  FN_MCRUN_IN_EVENT = 1,
  FN_MCRUN_TICK = 2,
};

// The private message to a parent that paints its background for a child
// (word parameter: the device context, long parameter: the child).
constexpr std::uint32_t FN_WM_PAINTCHILDBACKGROUND = 0x080C;
// The timer of animated pictures.
constexpr std::uintptr_t FN_ANIMATION_TIMER = 13;
// The border style whose box FN_StaticTextNCPaint draws.
constexpr std::int32_t FN_BORDER_STYLEBOX = 2;

// The OLE site creation record.
struct FN_OLE_SITE_CREATE {
  std::int32_t reserved0;
  char16_t displayName[128];
  char16_t appName[128];
  char16_t unused[128];
  std::int32_t reserved1;
  std::int32_t reserved2;
  ob_this* session;
  OB_OBJECT** object;
  void* clientSite;
};

// The show record of an OLE site's drawing.
struct FN_OLE_SHOW {
  kvp::HDC dc;
  kvp::gdi::Rect rect;
  kvp::HWND parent;
  kvp::HWND control;
};

extern "C" {

// ---- Dispatch ----
KVVM_API std::int32_t FN_OwnerDrawDispatch(kvp::HWND parent, kvp::DrawItemStruct* item);
KVVM_API std::int32_t FN_OwnerMeasure(kvp::HWND parent, kvp::MeasureItemStruct* item);
KVVM_API std::int32_t FN_OwnerDeleteItem(kvp::DeleteItemStruct* item);
KVVM_API std::int32_t FN_OwnerDraw(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);
KVVM_API void FN_StaticTextNCPaint(CTLDATA* record);
// The next frame of the animated picture of a picture or picture button:
// timer 13 stopped, the frame drawn (at 3,3 in a button), the timer set
// again with the frame's delay while loops are left to play.
KVVM_API void FN_OwnerAnimationTick(CTLDATA* record);
// The palette of the record's picture realized on the device context, in
// the foreground or the background, and the palette it had selected back:
// the number of entries that changed; 0 without a picture or a palette.
KVVM_API std::int32_t FN_OwnerPicturePalette(CTLDATA* record, kvp::HDC dc, std::int32_t foreground);

// ---- The drawings ----
KVVM_API void FN_OwnerDrawButton(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);
KVVM_API void FN_OwnerDrawStaticText(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);
KVVM_API void FN_OwnerDrawPicture(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);
KVVM_API void FN_OwnerDrawListItem(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);
KVVM_API void FN_OwnerDrawDropDownItem(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);
KVVM_API std::int32_t FN_OwnerDrawPngItemPicture(ob_this* s, kvp::HDC dc, CTLDATA* record, const char16_t* name,
                                                 const kvp::gdi::Point* position);
KVVM_API void FN_OwnerDrawGraph(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);
KVVM_API void FN_OwnerDrawOle(ob_this* s, CTLDATA* record, kvp::DrawItemStruct* item);

// ---- Set-up and release ----
KVVM_API void FN_OwnerInit(ob_this* s, CTLDATA* record);
KVVM_API void FN_OwnerFree(ob_this* s, CTLDATA* record);
KVVM_API void FN_OwnerResizePicture(ob_this* s, CTLDATA* record);

}  // extern "C"

namespace kvvm::fn {

// What owner drawing and set-up ask of neighbours that other libraries or
// parts provide: the graph engine, the OLE container, the class lookup of
// stored data, the tooltips of windows and the ink hosts. The graph entries
// default to the engine's, bound by name with the report engine (fnengine);
// the class lookup and the tooltips are the object manager's and the window
// layer's own; the others call their part where it is linked and otherwise
// report it missing and fail: no site or host.
// X(entry, type, default, kind); the defaults are fnownerinit.cpp's.
#define KV_FN_OWNER_SEAMS(X)                                                                                         \
  /* The graph engine. */                                                                                            \
  X(graph_create, void*(ob_this* root, kvstg_context* storage, const BGRDefinitionBlock* description),               \
    d_graph_create,                                                                                                  \
    KV_SEAM_WHEN(engine_graph_entry(GraphEntry::ReCreateGraph) != nullptr, "the report engine is not bound"))        \
  X(graph_destroy, void(void* graph),                                                                                \
    d_graph_destroy,                                                                                                 \
    KV_SEAM_WHEN(engine_graph_entry(GraphEntry::DestroyGraph) != nullptr, "the report engine is not bound"))         \
  X(graph_show,                                                                                                      \
    void(void* graph, kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height),         \
    d_graph_show,                                                                                                    \
    KV_SEAM_WHEN(engine_graph_entry(GraphEntry::ShowGraph) != nullptr, "the report engine is not bound"))            \
  /* The OLE container: the client site of a control, its site and the */                                            \
  /* site's operations. */                                                                                           \
  X(ole_client_site, void*(CTLDATA* record, ob_this* s),                                                             \
    d_ole_client_site, KV_SEAM_WEAK(FN_OleCreateClientSite, "the OLE container is not in the program"))              \
  X(ole_create, void*(const FN_OLE_SITE_CREATE* create),                                                             \
    d_ole_create, KV_SEAM_WEAK(KVROI_ControlCreate, "the OLE container is not in the program"))                      \
  X(ole_destroy, void(void* site),                                                                                   \
    d_ole_destroy, KV_SEAM_WEAK(KVROI_ControlDestroy, "the OLE container is not in the program"))                    \
  X(ole_show, void(void* site, const FN_OLE_SHOW* show),                                                             \
    d_ole_show, KV_SEAM_WEAK(KVROI_ControlShow, "the OLE container is not in the program"))                          \
  X(ole_set_binary, void(void* site, const void* block),                                                             \
    d_ole_set_binary, KV_SEAM_WEAK(KVROI_ControlSetBinary, "the OLE container is not in the program"))               \
  /* Options 0 drop target, 1 display type, 2 contents allowed, 3 link */                                            \
  /* update options, 4 size mode. */                                                                                 \
  X(ole_set_option, void(void* site, std::int32_t option, std::int32_t value),                                       \
    d_ole_set_option, KV_SEAM_WEAK(KVROI_ControlSetIsDropTarget, "the OLE container is not in the program"))         \
  X(ole_invisible_at_runtime, bool(void* site),                                                                      \
    d_ole_invisible, KV_SEAM_WEAK(KVROI_ControlGetInvisibleAtRuntime, "the OLE container is not in the program"))    \
  X(ole_do_verb, std::int32_t(void* site, std::int32_t verb),                                                        \
    d_ole_do_verb, KV_SEAM_WEAK(KVROI_ControlDoVerb, "the OLE container is not in the program"))                     \
  /* The library and group of the class named (or of the object's class and */                                       \
  /* its ancestors, compared with the key): false when none. */                                                      \
  X(ole_binary_source,                                                                                               \
    bool(ob_this* s, OB_OBJECT* object, const char16_t* key, char16_t** library, char16_t** group),                  \
    d_ole_binary_source, KV_SEAM_REAL)                                                                               \
  /* The tooltip control of a window (made on first need), or null. */                                               \
  X(window_tooltip, kvp::HWND(ob_this* s, kvp::HWND window),                                                         \
    d_window_tooltip, KV_SEAM_REAL)                                                                                  \
  /* Ink hosts: made for the control window (inactive when not running), */                                          \
  /* and the ink control's own window. */                                                                            \
  X(ink_host, void*(ob_this* s, CTLDATA* record, bool picture, bool inactive),                                       \
    d_ink_host, KV_SEAM_WEAK(FN_InkHostCreate, "the control built-ins are not in the program"))                      \
  X(ink_window, kvp::HWND(void* host),                                                                               \
    d_ink_window, KV_SEAM_WEAK(FN_InkHostWindow, "the control built-ins are not in the program"))                    \
  /* Applies the control's attributes to its ink control (running: all of */                                         \
  /* them; else only the looks) and the pointer name. */                                                             \
  X(ink_apply, void(ob_this* s, CTLDATA* record, void* host, bool running, const char16_t* pointer),                 \
    d_ink_apply, KV_SEAM_REAL)

struct OwnerSeams {
  KV_FN_OWNER_SEAMS(KV_SEAM_MEMBER)
};
const OwnerSeams& owner_seams();
const OwnerSeams& default_owner_seams();
const OwnerSeams* install_owner_seams(const OwnerSeams* table);  // null restores the defaults

// The graph description of a graph control's record.
void graph_description(CTLDATA* record, BGRDefinitionBlock* out);

// The block that index blocks of a length-prefixed sequence leave (its byte
// count first), or null when a count runs past the end.
const std::uint8_t* ole_binary_block(const std::uint8_t* data, std::uint32_t size, std::int32_t index);

}  // namespace kvvm::fn
