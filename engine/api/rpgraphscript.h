#pragma once
// The script language's graph functions, exported by name: the virtual
// machine binds each fngr* export on the first call of its script function
// and calls it as a built-in handler with the session and the argument
// count. Each answers 1 after setting the script's result (0, without a
// result, after raising a run-time error).
//
// A graph function works on the graph of a graph control, or on a graph
// object of a Rowpane control's report (a data store counts as one), named
// by the call's first argument. It reaches the virtual machine through
// kvvm's exports bound by name (GRScriptVm) and the report through
// GRScriptReport; neither is there in the build without the virtual
// machine, where every function fails (answers 0 and traces).
#include <cstdint>

#include "base/seams/seams.h"
#include "engine/export.h"
#include "platform/user/user.h"

struct ob_this;
class OB_OBJECT;
struct OT_DATA_NODE;
struct RPInstance;

// The exports of kvvm the graph functions call, bound together: all or
// none.
struct GRScriptVm {
  OT_DATA_NODE* (*nextArg)(ob_this*);
  OT_DATA_NODE* (*lvalueArg)(ob_this*, std::uint16_t**);
  std::int32_t (*intArg)(ob_this*, std::int32_t*);
  std::int32_t (*simpleIntArg)(ob_this*, std::int32_t*);
  std::int32_t (*longArg)(ob_this*, std::int32_t*);
  void* (*valptrArg)(ob_this*, std::int32_t*);
  void (*setReturn)(ob_this*, const OT_DATA_NODE*);
  void (*setReturnDouble)(ob_this*, const double*, std::int32_t);
  void (*assignInt)(ob_this*, void*, std::int16_t, std::int32_t);
  void (*assignBool)(ob_this*, void*, std::int16_t, std::int32_t);
  void (*assignLong)(ob_this*, void*, std::int32_t, std::int32_t);
  void (*assignDouble)(ob_this*, void*, double, std::int32_t);
  void (*assignString)(ob_this*, void*, char16_t*, std::int32_t);
  void (*assignTime)(ob_this*, void*, void*, std::int32_t);
  void (*assignEnum)(ob_this*, void*, std::int16_t, std::int32_t, std::uint16_t);
  void* (*underlying)(ob_this*, OB_OBJECT*);
  std::uint32_t (*classIndirect)(ob_this*, std::uint32_t);
  std::int32_t (*formattedError)(ob_this*, std::int32_t, ...);
  // The window layer's answers about the receiver.
  kvp::HWND (*handle)(ob_this*, OB_OBJECT*);
  std::int32_t (*isRowpane)(ob_this*, OB_OBJECT*);
  void* (*controlGraph)(ob_this*, OB_OBJECT*);
  std::int32_t (*isScatter)(ob_this*, OB_OBJECT*);
};
// kvvm's exports once kvvm is in the process; none before (tried again on
// the next call) and always none in the build without the virtual machine.
const GRScriptVm* grScriptVm();

// What the graph functions ask of a Rowpane control. The defaults are the
// engine's own exports; while one is not linked it fails (none, -1).
// X(entry, type, default, kind); the defaults are rpgraphscript.cpp's, over the library's own exports.
#define GR_SCRIPT_REPORT(X)                                                                                          \
  /* The graph of the report's graph object of that name (message 1354); */                                          \
  /* none when the report has none. */                                                                               \
  X(graphOfObject, void*(void* window, const char16_t* name),                                                        \
    graph_of_object, KV_SEAM_WEAK(rpSendMessage, "the report control is not in the program"))                        \
  /* The client point made relative to the named object: 0 or more when the */                                       \
  /* object is there. */                                                                                             \
  X(clientToObject, std::int16_t(void* window, const char16_t* name, std::int32_t* point, std::int32_t row),         \
    client_to_object, KV_SEAM_WEAK(rpClientToObject, "the report control is not in the program"))                    \
  /* The instance of a report control's window; none without one. */                                                 \
  X(instanceOf, RPInstance*(void* window),                                                                           \
    instance_of, KV_SEAM_WEAK(rpGetProgram, "the report control is not in the program"))                             \
  /* Non-zero when the instance may show no dialog. */                                                               \
  X(promptsNotAllowed, std::int32_t(RPInstance* instance),                                                           \
    prompts_not_allowed, KV_SEAM_WEAK(RP_User_Prompts_Are_NOT_Allowed, "the report control is not in the program"))  \
  /* Saves the report's graph object as a PDF file. */                                                               \
  X(saveAsPdf, std::int32_t(RPInstance* instance, const char16_t* name, const char16_t* file),                       \
    save_as_pdf, KV_SEAM_WEAK(rpGraphSaveAsPdf, "the PDF output is not in the program"))

struct GRScriptReport {
  GR_SCRIPT_REPORT(KV_SEAM_MEMBER)
};
GRScriptReport& grScriptReport();

#define KV_GRAPH_SCRIPT_FUNCTIONS(X)                                                                                  \
  X(fngrAddCategory)                                                                                                  \
  X(fngrInsertCategory)                                                                                               \
  X(fngrDeleteCategory) X(fngrFindCategory) X(fngrCategoryCount) X(fngrCategoryName) X(fngrAddSeries)                 \
      X(fngrInsertSeries) X(fngrDeleteSeries) X(fngrFindSeries) X(fngrSeriesCount) X(fngrSeriesName) X(fngrAddData)   \
          X(fngrInsertData) X(fngrModifyData) X(fngrDeleteData) X(fngrDataCount) X(fngrGetData) X(fngrGetDataValue)   \
              X(fngrResetDataColors) X(fngrDataStyleColor) X(fngrDataStyleFillPat) X(fngrDataStyleLine)               \
                  X(fngrDataStyleSymType) X(fngrSeriesStyleColor) X(fngrSeriesStyleFillPat) X(fngrSeriesStyleLine)    \
                      X(fngrSeriesStyleSymType) X(fngrSeriesStyleBool) X(fngrSetDataStyle) X(fngrSetSeriesStyle)      \
                          X(fngrGetDataPieExplode) X(fngrSetDataPieExplode) X(fngrGetDataTransparency)                \
                              X(fngrSetDataTransparency) X(fngrGetDataLabelling) X(fngrSetDataLabelling)              \
                                  X(fngrGetSeriesTransparency) X(fngrSetSeriesTransparency) X(fngrGetSeriesLabelling) \
                                      X(fngrSetSeriesLabelling) X(fngrClipboard) X(fngrSaveAs) X(fngrImportClipboard) \
                                          X(fngrImportFile) X(fngrImportString) X(fngrObjectAtPointer) X(fngrReset)

#define KV_GRAPH_SCRIPT_DECLARE(name) KVPANE_EXTERN_C std::int32_t name(ob_this* session, std::uint32_t count);
KV_GRAPH_SCRIPT_FUNCTIONS(KV_GRAPH_SCRIPT_DECLARE)
#undef KV_GRAPH_SCRIPT_DECLARE
