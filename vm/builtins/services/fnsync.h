#pragma once
// The synchronisation objects: fysynchronization (the base, which supports
// nothing), fysync (which drives the outside client program "ferryagent")
// and fbsync (the mobile database). Each fysync and fbsync object owns a
// client settings object of kvshared, which keeps the settings, stores them
// in the registry, finds the client program and builds its command line.
//
// `__ptrdata` holds the settings object's id in a table of this library,
// never its address. The server password, the registry key and the
// authentication parameters that the settings object reads without copying
// are copies of this library's, lent for one method and wiped after it.
// The client's command line is never traced.
//
// Running the client: a hidden window of class "SyncComClass" (published
// to the user's other processes) receives the client's WM_COPYDATA
// notifications, which become events of the object; a nested message loop
// runs until the client has ended. Only the started client is heard.
//
// These handlers are called with the session itself and the argument count.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

#define KV_SYNC_FUNCTIONS(X)                                                                                         \
  X(fnSyncBase_CreateObject) X(fnSyncBase_DestroyObject) X(fnSyncBase_SetParm) X(fnSyncBase_GetSyncReg)              \
  X(fnSyncBase_SetSyncReg) X(fnSyncBase_NewFypass) X(fnSyncBase_Sync) X(fnSyncBase_Cancel)                           \
  X(fnSyncBase_GetObjectRevisionFromRegistry)                                                                        \
  X(fnFySync_CreateObject) X(fnFySync_DestroyObject) X(fnFySync_SetParm) X(fnFySync_GetSyncReg)                      \
  X(fnFySync_SetSyncReg) X(fnFySync_NewFypass) X(fnFySync_Sync) X(fnFySync_Cancel)                                   \
  X(fnFySync_GetObjectRevisionFromRegistry) X(fnFySync_GetCmdString) X(fnFySync_GetFerryagentPath)                   \
  X(fnFbSync_CreateObject) X(fnFbSync_DestroyObject) X(fnFbSync_SetParm) X(fnFbSync_GetSyncReg)                      \
  X(fnFbSync_SetSyncReg) X(fnFbSync_NewFypass) X(fnFbSync_Sync) X(fnFbSync_Cancel)                                   \
  X(fnFbSync_GetObjectRevisionFromRegistry)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_SYNC_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
}  // extern "C"

namespace kvvm::services {

// Fields of the synchronisation objects, by index.
enum : std::uint32_t {
  FN_SYNC_PTRDATA = 1,
  FN_SYNC_WINDOWOBJECT = 2,
  FN_SYNC_FYUSER = 3,
  FN_SYNC_FYPASS = 4,
  FN_SYNC_PUBLICATION = 5,
  FN_SYNC_AUTHENTICATEPARMS = 6,
  FN_SYNC_HOST = 7,
  FN_SYNC_PORT = 8,
  FN_SYNC_USEWINDOW = 9,
  FN_SYNC_PROGRESSWINDOWNAME = 10,
  FN_SYNC_USELOGFILE = 11,
  FN_SYNC_LOGFILENAME = 12,
  FN_SYNC_LOGOPTS = 13,
  FN_SYNC_FYSERVERVERSION = 14,
  FN_SYNC_PROCESSOPTION = 15,
  FN_SYNC_ADDITIONALOPTS = 16,
  FN_SYNC_EXTENDEDOPTS = 17,
  FN_SYNC_SYNCREGISTRYKEY = 18,
  FN_SYNC_OBJECTREVISION = 19,
  FN_SYNC_ERRORTEXT = 20,
  FN_SYNC_DATASOURCE = 21,  // fysync from here
  FN_SYNC_DBUSER = 22,
  FN_SYNC_DBPASS = 23,
  FN_SYNC_ENCRYPTIONKEY = 24,
};

// Members of the syncparm structure (0-based).
enum : std::uint32_t {
  FN_SYNCPARM_FYUSER = 0,
  FN_SYNCPARM_FYPASS = 1,
  FN_SYNCPARM_DBUSER = 2,
  FN_SYNCPARM_DBPASS = 3,
  FN_SYNCPARM_ENCRYPTIONKEY = 4,
  FN_SYNCPARM_AUTHENTICATEPARMS = 5,
  FN_SYNCPARM_FBTRANS = 6,
};

// Events of the synchronisation objects, by their index in the class's
// routine table.
enum : std::uint16_t {
  FN_SYNC_EV_BEGINDOWNLOAD = 23,
  FN_SYNC_EV_BEGINSYNC = 24,
  FN_SYNC_EV_BEGINUPLOAD = 25,
  FN_SYNC_EV_CONNECT = 26,
  FN_SYNC_EV_DISCONNECT = 27,
  FN_SYNC_EV_DISPLAYMESSAGE = 28,
  FN_SYNC_EV_ENDDOWNLOAD = 29,
  FN_SYNC_EV_ENDSYNC = 30,
  FN_SYNC_EV_ENDUPLOAD = 31,
  FN_SYNC_EV_ERRORMESSAGE = 32,
  FN_SYNC_EV_FILEMESSAGE = 33,
  FN_SYNC_EV_PROGRESSINDEX = 34,
  FN_SYNC_EV_SYNCPREVIEW = 35,
  FN_SYNC_EV_UPLOADACK = 36,
  FN_SYNC_EV_WAITFORUPLOADACK = 37,
  FN_SYNC_EV_WARNINGMESSAGE = 38,
  FN_SYNC_EV_BEGINLOGSCAN = 46,
  FN_SYNC_EV_ENDLOGSCAN = 47,
};

// Message ids of kvvm's string table.
enum : std::uint32_t {
  FN_IDS_SYNC_KEY_NULL = 326,      // "SyncRegistryKey is NULL.  Required property."
  FN_IDS_SYNC_KEY_REQUIRED = 327,  // "SyncRegistryKey is a required property."
  FN_IDS_SYNC_NEW_PASSWORD = 328,  // "New password string argument is required."
  FN_IDS_SYNC_NO_PROCESS = 329,    // "Unable to create ferryagent process."
  FN_IDS_SYNC_NULL_COMMAND = 330,  // "Command string argument is null."
};

// One argument of a synchronisation event: a long or a text, by value or by
// reference (then read back after the event).
struct SyncEventArg {
  bool isText = false;
  bool byRef = false;
  std::int32_t number = 0;
  std::u16string text;
};

// X(entry, type, default, kind); the defaults are fnsync.cpp's.
#define KV_FN_SYNC_SEAMS(X)                                                                                          \
  /* Runs the event of the routine index on the object (rtRoutineExec). */                                           \
  X(run_event, void(ob_this* s, OB_OBJECT* object, std::uint16_t index, SyncEventArg* args, std::uint32_t count),    \
    d_run_event, KV_SEAM_REAL)                                                                                       \
  /* The pause before a restarted run and after a cancel. */                                                         \
  X(pause, void(std::uint32_t milliseconds), d_pause, KV_SEAM_REAL)

struct SyncSeams {
  KV_FN_SYNC_SEAMS(KV_SEAM_MEMBER)
};

const SyncSeams& sync_seams();
const SyncSeams& default_sync_seams();
// Installs the seams (null restores the defaults); returns the previous ones.
const SyncSeams* install_sync_seams(const SyncSeams* seams);

// Settings objects alive in the id table (tests).
std::uint32_t sync_object_count();

}  // namespace kvvm::services
