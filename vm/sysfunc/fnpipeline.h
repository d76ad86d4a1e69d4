#pragma once
// The data pipeline object: its methods pipeCreate, pipeDestroy, Start,
// Cancel and Repair over the outside pipeline library "kvdpl120.dll"
// (loaded by name once per process; a missing library or entry point makes
// the methods answer -1, pipeCreate 0), the library's progress callback
// FN_PipelineNotify, the attach callback, and the loading of a pipeline
// definition from the application's libraries.
//
// The library's records are given here with the fields the runtime reads
// or writes, in the library's order; what lies between them is the
// library's own.
#include <cstdint>

#include "base/seams/seams.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct CTLDATA;
struct KvDbRequest;
struct RPRetrieveArgs;
class OB_OBJECT;

// The notification context of a pipe, from pipeCreate until the library
// reports state 4.
struct FnPipeContext {
  ob_this* session;
  OB_OBJECT* pipeline;
  OB_OBJECT* errorObject;  // a Rowpane control or a data store
  OB_OBJECT* source;       // transactions
  OB_OBJECT* destination;
};

using FnPipeAttach = std::int32_t (*)(ob_this* session, OB_OBJECT* object, void* native);

// The library's record that receives the attach callback.
struct KvPipeHost {
  std::uint8_t reserved[0x64];
  FnPipeAttach attach;
};

// The pipe record the library makes.
struct KvPipeRecord {
  std::uint8_t reserved0[0x20];
  KvDbRequest* sourceRequest;
  KvDbRequest* destinationRequest;
  std::uint8_t reserved1[0x20];
  KvPipeHost* host;
  FnPipeContext* context;
  std::uint8_t reserved2[4];
  RPRetrieveArgs* arguments;  // of Start, or null
  std::uint8_t reserved3[4];
  std::uint32_t errorStyle;   // the error object's window style
  std::uint8_t reserved4[0x14];
  kvp::HMODULE vmInstance;
  kvp::HWND errorParent;      // the parent of the error object's window
  std::uint8_t reserved5[0x18];
  std::int16_t sourceAutocommit;
  std::int16_t destinationAutocommit;
  std::uint8_t reserved6[6];
  std::int32_t errorKind;     // 1 Rowpane control, 2 data store
  std::int32_t cleared;       // 0 from pipeCreate on
};

// What the library hands FN_PipelineNotify.
struct KvPipeNotice {
  std::uint8_t reserved0[0x10];
  std::int32_t rowsRead;
  std::int32_t rowsWritten;
  std::int32_t rowsInError;
  std::uint8_t reserved1[4];
  kvp::HWND window;            // state 3: the window of the rows in error
  std::int32_t source;         // state 5: -16 the source connection, else the destination
  std::int32_t dbCode;
  const char16_t* errorText;   // state 5, or null
  std::uint8_t reserved2[8];
  std::int32_t state;          // 0 meter, 1 start, 2 end, 3 error window, 4 closed, 5 connection error
};

// The library's entry points.
using KvPipeNotify = void (*)(KvPipeNotice* notice, FnPipeContext* context);
using DP_RTCreatePipe_t = KvPipeRecord* (*)(ob_this* session, KvPipeNotify notify);
using DP_RTRPRegister_t = std::int32_t (*)(std::intptr_t zero);
using DP_RTRunPipe_t = std::int32_t (*)(KvPipeRecord* pipe, const char16_t* definition);
using DP_RTPipe_t = std::int32_t (*)(KvPipeRecord* pipe);  // Cancel, Close
using DP_RTRepairPipe_t = std::int32_t (*)(KvPipeRecord* pipe, KvDbRequest* destination, std::int32_t autocommit);

// Attributes of the pipeline object.
enum : std::uint32_t {
  FN_PIPE_ANCHOR = 1,
  FN_PIPE_SYNTAX = 2,
  FN_PIPE_DATAOBJECT = 3,
  FN_PIPE_ROWSREAD = 4,
  FN_PIPE_ROWSWRITTEN = 5,
  FN_PIPE_ROWSINERROR = 6,
};

extern "C" {

KVVM_API std::int32_t fnpipeCreate(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnpipeDestroy(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnpipeStart(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnpipeCancel(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnpipeRepair(ob_this* s, std::uint32_t argCount);
KVVM_API void FN_PipelineNotify(KvPipeNotice* notice, FnPipeContext* context);
// Makes the native object the underlying object of the script object; 0.
KVVM_API std::int32_t FN_PipeBindObject(ob_this* session, OB_OBJECT* object, void* native);
// The definition named by the pipeline's dataobject, sought in the
// application's libraries in order, into its syntax; 1 when loaded, else 0
// (syntax unchanged).
KVVM_API std::int32_t FN_PipeLoadDefinition(ob_this* session, OB_OBJECT* pipeline);

}  // extern "C"

namespace kvvm::sysfunc {

// What the pipeline needs of the window layer: the event trigger, the
// control-record lookup and the steps of a window swap (unsubclass,
// subclass, the sheets' focus, the last focus, the tab chain). The defaults
// are the window layer's own; tests install a table to inject faults.
// X(entry, type, default, kind); the defaults are fnpipeline.cpp's.
#define KV_FN_PIPELINE_SEAMS(X)                                                                                      \
  X(trigger, std::uint32_t(ob_this* session, OB_OBJECT* object, std::uint16_t token), d_trigger, KV_SEAM_REAL)       \
  X(control_record, CTLDATA*(ob_this* session, OB_OBJECT* object), d_control_record, KV_SEAM_REAL)                   \
  X(unsubclass, void(ob_this* session, CTLDATA* record), d_unsubclass, KV_SEAM_REAL)                                 \
  X(subclass, void(ob_this* session, CTLDATA* record), d_subclass, KV_SEAM_REAL)                                     \
  X(replace_sheet_focus, void(ob_this* session, kvp::HWND oldWindow, kvp::HWND newWindow),                           \
    d_replace_sheet_focus, KV_SEAM_REAL)                                                                             \
  X(set_last_focus, void(ob_this* session, kvp::HWND window), d_set_last_focus, KV_SEAM_REAL)                        \
  X(build_tab_chain, void(ob_this* session, kvp::HWND parent), d_build_tab_chain, KV_SEAM_REAL)

struct PipelineSeams {
  KV_FN_PIPELINE_SEAMS(KV_SEAM_MEMBER)
};
const PipelineSeams& default_pipeline_seams();
// Installs a table (null restores the defaults); the previous one.
KVVM_API const PipelineSeams* install_pipeline_seams(const PipelineSeams* table);
// Forgets the library binding, so that the next pipeCreate binds again
// (tests only).
KVVM_API void reset_pipeline_binding();

}  // namespace kvvm::sysfunc
