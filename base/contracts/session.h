#pragma once
// The session context ob_this: the object manager's and the interpreter's
// context of one session. Every object-manager operation takes it first; the
// engine and the ODBC interface read the fields that a host of the script
// functions they run needs (the current instance, the argument list, the
// storage and value pools, the parent chain). The operations are kvvm's
// exports (vm/objmgr/objapi.h).
//
// The record lives on the heap (KvHeap_malloc), every field zero unless the
// creation sets it. Fields that hold pointers are pointer-sized; the order is
// the context's own. Fields that belong to later parts of the object manager
// are typed loosely (void*) until those parts give them their records.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "base/trace/shdbg.h"
#include "platform/com/com.h"

struct shlist;
struct LmiRuntimeSession;
struct OT_DATA_NODE;
struct OB_GROUP_DATA;
class OB_OBJECT;
struct sh_grwblk;
struct kvstg_bulk;
class OB_REQUEST_QUEUE;
class ob_windows_dispatch_handler;
struct FnTaskState;
class ISH_Context;
namespace kvp::sync {
class CriticalSection;
}

// Result codes of the session, queue and dispatch operations.
constexpr std::int32_t OB_S_OK = 0;
constexpr std::int32_t OB_E_FAIL = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t OB_E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);
constexpr std::int32_t OB_E_NO_REPLY = static_cast<std::int32_t>(0x80040C70u);       // a wait ended without reply
constexpr std::int32_t OB_E_NO_WAIT_ENTRY = static_cast<std::int32_t>(0x80040C72u);  // a reply nobody waits for
constexpr std::int32_t OB_S_IDLE = 0x00040C73;                                       // a step found nothing to do

constexpr std::uint32_t OB_NO_OWNER = 0xFFFFFFFFu;
constexpr std::uint16_t OB_NO_GROUP = 0xFFFF;
constexpr std::uint16_t OB_NO_CLASS = 0xC000;
constexpr std::uint32_t OB_NO_LINE = 0xFFFF;

// Run modes (ob_set_mode).
constexpr std::int32_t OB_MODE_DEV_RUN = 0;       // the runtime switch turned on in mode 5
constexpr std::int32_t OB_MODE_BUILD = 1;         // the library builder
constexpr std::int32_t OB_MODE_RUNTIME = 2;       // an application's runtime
constexpr std::int32_t OB_MODE_MINIMAL = 3;       // the minimal runtime, saving a machine-code library
constexpr std::int32_t OB_MODE_PENDING_RUN = 4;   // switched on with a pending run in mode 5
constexpr std::int32_t OB_MODE_DEVELOPMENT = 5;   // a new context
constexpr std::int32_t OB_MODE_APPL_REPORT = 6;
constexpr std::int32_t OB_MODE_COMPILE_LISTS = 7;
constexpr std::int32_t OB_MODE_OBJECT_REPORT = 8;
constexpr std::int32_t OB_MODE_EXTERNAL = 9;      // set only from outside; treated like mode 5

// Bit of the state flags set while the context lock is held.
constexpr std::uint32_t OB_STATE_LOCKED = 0x2;
constexpr std::uint32_t OB_STATE_TERMINATING = 0x4;  // the window layer closes the task's windows

// The growable array shared by the request queue, the shared-object registry
// and the loaders: element storage in a storage context, or on the heap when
// storage is null. Each use fixes its element size.
struct ob_ptrarray {
  void* data;
  std::uint32_t used;
  std::uint32_t allocated;
  std::uint32_t step;  // 15 unless given
  kvstg_context* storage;
  std::uint32_t elementSize;
};

// The current-group stack: the ids of the groups that were current before
// each nested push, the latest last. The first kInline ids live in the record
// itself, so that a nested call allocates nothing; deeper ones go to a heap
// block that grows as needed and is kept for the next deep nesting.
struct ob_group_stack {
  static constexpr std::uint32_t kInline = 32;

  ob_group_stack() = default;
  ob_group_stack(const ob_group_stack&) = delete;
  ob_group_stack& operator=(const ob_group_stack&) = delete;
  ~ob_group_stack();

  std::uint32_t size() const { return count; }
  // False, saving nothing, when a deeper id finds no memory.
  bool push(std::uint16_t id) {
    if (count < kInline) {
      ids[count++] = id;
      return true;
    }
    return push_deeper(id);
  }
  // The latest id; only while the stack holds one.
  std::uint16_t top() const { return count <= kInline ? ids[count - 1] : deeper[count - 1 - kInline]; }
  void pop() { --count; }

 private:
  bool push_deeper(std::uint16_t id);

  std::uint16_t ids[kInline] = {};
  std::uint32_t count = 0;
  std::uint32_t deeperCapacity = 0;
  std::uint16_t* deeper = nullptr;
};

// The session context. The interface table answers QueryInterface for
// IUnknown only (with the context itself); AddRef and Release count nothing.
struct ob_this final : kvp::IUnknown {
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }

  ob_this* owningContext = nullptr;  // whose state flags the lock marks
  ob_this* runContext = nullptr;     // the interpreter's context of this session
  ShDbgContext* trace = nullptr;
  kvstg_context* storage = nullptr;
  std::int32_t debuggerStepMode = 0;
  std::int32_t buildingFlag = 0;
  std::int32_t stopFlag = 0;
  std::uint32_t applClassHandle = 0;  // group id low 16 bits, class word high 16 bits
  void* applObject = nullptr;         // the application object, referenced while named (rt_set_class_handle)
  std::int32_t creationGuardSwitch = 0;
  std::int32_t mode = 0;
  std::int32_t ancestorCheck = 0;
  shlist* externalLibraries = nullptr;
  void* currentPcode = nullptr;
  std::int32_t haltFlag = 0;
  std::uint32_t currentLineNo = 0;
  std::uint32_t currentLocation = 0;
  std::int32_t closeNesting = 0;
  void* compilerContext = nullptr;
  void* libraryList = nullptr;
  void* groupTable = nullptr;
  void* lookupKeyFunction = nullptr;
  void* sourceScanner = nullptr;
  std::uint32_t groupTableStep = 0;
  std::uint32_t groupTableSize = 0;
  kvstg_pool* infoPool = nullptr;
  kvstg_pool* groupPool = nullptr;
  kvstg_pool* compilePool = nullptr;
  ob_group_stack groupStack;
  void* currentGroup = nullptr;
  void* systemGroup = nullptr;
  void* currentRoutine = nullptr;
  void* currentInstance = nullptr;
  void* libraryHandle = nullptr;
  shlist* debugCallStack = nullptr;
  void* rtInstStack = nullptr;
  char16_t* applName = nullptr;
  char16_t* applLibrary = nullptr;
  std::int32_t runtimeSwitch = 0;
  void* buildOutput = nullptr;
  std::uint32_t linkedGroupCount = 0;
  void* resourceTable = nullptr;
  void* exprStackBase = nullptr;
  std::uint32_t exprStackSize = 0;
  void* exprStackTop = nullptr;
  shlist* linkErrors = nullptr;  // UTF-16 texts, blocks of the storage context
  std::int32_t linkErrorFlag = 0;
  kvstg_pool* lvaluePool = nullptr;
  std::int32_t strictDeclaration = 0;
  std::uint32_t currentClassHandle = 0;
  void* lastArray = nullptr;
  std::uint32_t groupSearchResult = 0;
  std::uint16_t systemGroupId = 0;
  void* currentStackLocation = nullptr;
  std::uint32_t flags = 0;
  std::int32_t executableKind = 0;
  char16_t* executablePath = nullptr;
  void* argList = nullptr;
  std::uint16_t* argPassing = nullptr;
  std::uint32_t argNext = 0;
  void* returnRecord = nullptr;
  std::int32_t callLevel = 0;
  std::uint32_t stateFlags = 0;
  void* workingGroup = nullptr;
  ob_this* parent = nullptr;  // the root of the parent chain owns the lock
  std::int32_t lockedMenuFlag = 0;
  void* entryBuffer = nullptr;
  void* entryBuffer2 = nullptr;
  std::uint32_t entryCursor = 0;
  std::uint32_t entryLength = 0;
  kvstg_bulk* entryBulk = nullptr;  // the blocks of the group being read (entry_alloc)
  std::int32_t entryStats = -1;     // whether reads are counted, decided for a group read; -1 outside one
  bool logQuiet = false;            // no debug log was found for the operation under way (obinternal.h)
  sh_grwblk* groupBlock = nullptr;  // 16-bit group ids by group index
  kvp::sync::CriticalSection* lock = nullptr;  // in a block of the storage context
  void* compilerErrorEntry = nullptr;
  std::int32_t linkInProgress = 0;
  void* sharedObjectRegistry = nullptr;
  void* profilingTrace = nullptr;
  std::int32_t tracingActive = 0;
  shlist* poppedDebugFrames = nullptr;
  std::uint32_t secureModeFlags = 0;
  std::uint32_t collectionInterval = 0;
  std::uint32_t lastCollection = 0;
  std::int32_t collectionBusy = 0;
  OB_REQUEST_QUEUE* requestQueue = nullptr;
  ob_windows_dispatch_handler* dispatchHandler = nullptr;
  std::uint32_t ownerThread = 0;  // OB_NO_OWNER when no thread owns the session
  std::int32_t ownThread = 0;     // 1 while the session runs on a thread of its own
  void* sessionObject = nullptr;
  std::uint32_t excludedSlots = 0;
  std::int32_t deferredDelete = 0;
  kvp::IUnknown* firstInterface = nullptr;
  kvp::IUnknown* companion = nullptr;
  // The sessions whose library-manager runtime sessions this run holds
  // (ob_hold_runtime_session), stopped at the end of the run; and, in a
  // held session, the run that holds it.
  shlist* runtimeSessionHolders = nullptr;
  ob_this* runtimeSessionHolder = nullptr;
  char16_t* vmLibraryName = nullptr;
  std::int32_t pendingRuntime = 0;
  kvp::IUnknown* secondInterface = nullptr;
  void* groupLoader = nullptr;
  void* setAside[2] = {nullptr, nullptr};
  shlist* creationGuardList = nullptr;
  void* nativeExtSession = nullptr;
  kvp::IUnknown* runScoped = nullptr;
  void* nativeExtFacade = nullptr;
  // The value layer's and the interpreter's record of this session (call
  // records, result slot, run context, error state), made on first use and
  // freed with the expression stack at the end of the session.
  void* runtimeState = nullptr;
  // The library manager's run-time session of this session (its open
  // libraries and entry cache), kept here for it.
  LmiRuntimeSession* libraryRuntimeSession = nullptr;
  // The window layer's state of the run (FN_Init to FN_Uninit).
  FnTaskState* windowState = nullptr;

  // What a host that made the session as a runtime set: the start options
  // (3 for a hosted runtime), the run option (set by a host's run from its
  // run flags), the settings context the runtime made for
  // the session (released with it), and for a plug-in the host flags (bit
  // 0: hosted in a plug-in), the host option word and the host's internet
  // context. serverContext is 1 for a full runtime made while the process
  // runs under a transaction server.
  std::uint32_t startOptions = 0;
  std::int32_t runOption = 0;
  std::int32_t serverContext = 0;
  ISH_Context* settingsContext = nullptr;
  std::uint32_t hostFlags = 0;
  std::uint32_t hostOptions = 0;
  void* internetContext = nullptr;

  // Routine activations and call states (obroutine), made on first use.
  void* routineFrames = nullptr;

  // Compiled records.
  void* currentPool = nullptr;     // the constant pool of the addition in progress
  void* currentLookSym = nullptr;  // the lookup-symbol block of the symbol operation in progress
  shlist* listingTarget = nullptr; // the list a library listing fills
};
