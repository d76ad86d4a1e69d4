#pragma once
// The OLE layer's state per thread. Each thread that uses the layer has one
// KVROIAPPLICATION, found through a process-wide table of thread ids; it owns
// the storage context and pool that every object of the layer on that thread
// comes from, the thread's OLE data object (owned slot 0), the container
// documents of its windows, and the hosting runtimes that automation calls
// run in.
//
// The exports answer 0 on success, otherwise a status in the high 16 bits
// and a result code in the low 16 bits.
#include <cstdint>

#include "platform/res/resources.h"
#include "vm/export.h"
#include "vm/ole/kvroiobj.h"

struct kvstg_context;
struct kvstg_pool;
struct ob_this;
class KVROIDOCWINDOW;
class KVOLEAPPLICATIONDATA;
namespace kvp {
class IUnknown;
}

namespace kvvm::ole {

// Statuses of the layer's runtime.
inline constexpr std::int32_t kMaxTasks = -4003;         // no thread entry can be had
inline constexpr std::int32_t kTaskNotInit = -4004;      // the thread has no layer
inline constexpr std::int32_t kBadObjectSlot = -4011;    // owned-object index outside 0..1
inline constexpr std::int32_t kInitFailed = -4012;       // the OLE data object could not be made
inline constexpr std::int32_t kNoDocTable = -4156;
inline constexpr std::int32_t kNoDocWindow = -4157;
inline constexpr std::int32_t kDocWindowAbsent = -4158;
inline constexpr std::int32_t kNoRuntime = -4160;
inline constexpr std::int32_t kBadRuntimeKind = -4161;
inline constexpr std::int32_t kNoRuntimeStorage = -4162;
inline constexpr std::int32_t kChangedMode = -4186;      // COM already started in another apartment mode
inline constexpr std::int32_t kOleTooOld = -6001;
inline constexpr std::int32_t kOleInitFailed = -6003;

// Whether this is the container of the engine's second build, whose sites
// only join the documents of windows that already have one.
#if defined(KV_SECOND_BUILD) && KV_SECOND_BUILD
inline constexpr bool kSecondBuild = true;
#else
inline constexpr bool kSecondBuild = false;
#endif

// A status packed as the exports answer it: the status in the high word, the
// code in the low word.
constexpr std::uint32_t pack(std::int32_t status, std::int32_t code) {
  return (static_cast<std::uint32_t>(status) << 16) | (static_cast<std::uint32_t>(code) & 0xFFFF);
}

// The thread table's capacity (50 until a 51st thread needs an entry; tests).
std::uint32_t thread_table_capacity();
// The entries of the thread table in use (tests).
std::uint32_t thread_table_used();

// Set while an outside COM caller's class-object request initialises the
// layer: the thread's OLE data object then leaves OLE to the caller's process.
void set_class_object_flag(bool set);
bool class_object_flag();

}  // namespace kvvm::ole

// A hosting runtime: its storage context, its session and whether it is a
// script's session lent to the layer.
struct KVROIRUNTIME {
  kvstg_context* storage;
  ob_this* session;
  std::int32_t borrowed;
};

class KVROIAPPLICATION : public SCPPOBJECT {
 public:
  KVROIAPPLICATION(kvstg_context* storage, kvstg_pool* pool) : SCPPOBJECT(storage, pool) {}
  ~KVROIAPPLICATION() override;

  // The owned objects: 0 the OLE data object, 1 free for the layer.
  std::int32_t SetObject(std::int32_t index, SCPPOBJECT* object);
  SCPPOBJECT* GetObject(std::int32_t index) const;
  KVOLEAPPLICATIONDATA* Data() const;

  // The hosting runtime of a kind (0 byte code, 1 machine code).
  std::int32_t GetMasterRuntime(std::int32_t kind, ob_this** session);
  // Records a script's session as the runtime of its kind unless there is one.
  void BorrowRuntime(std::int32_t kind, ob_this* session);

  // The container documents: 1-based indexes.
  std::int32_t AddDocWindow(void* window);
  std::int32_t FindDocWindow(void* window) const;
  KVROIDOCWINDOW* GetDocWindow(std::int32_t index) const;
  std::int32_t RemoveDocWindow(void* window);
  std::uint32_t DocWindowCount() const;
  // Lists a site in the container document of its window: the document's
  // index. The list of documents is made on first use (kNoDocTable when it
  // cannot be). kvvm adds the window's document when it has none
  // (kNoDocWindow when it cannot); the second build only finds it, and a
  // window without one gives kNoDocWindow with the site not listed.
  std::int32_t RegisterSite(void* window, kvp::IUnknown* site);

  std::int32_t m_refCount = 0;
  SCPPOBJECT* m_objects[2] = {};
  SCPPREFTABLE* m_docWindows = nullptr;
  std::int32_t m_beingDestroyed = 0;
  KVROIRUNTIME m_runtimes[2] = {};

 private:
  // The list of documents, made on first use with a growth step of 25.
  bool MakeDocTable();
};

extern "C" {

KVVM_API std::uint32_t KVROI_Init(void);
KVVM_API std::uint32_t KVROI_Term(void);
KVVM_API std::int32_t KVROI_GetActiveObjectCount(void);
KVVM_API std::int32_t KVROI_FillInInitInfo(const std::int32_t* object, std::int32_t* info);

// Inside kvvm.
KVROIAPPLICATION* KVROI_GetThreadData(void);
std::int32_t KVROI_SetThreadData(KVROIAPPLICATION* application);
std::int32_t KVROI_RemoveThreadData(void);
KVROIAPPLICATION* KVROI_DetachFromThread(void);
std::int32_t KVROI_AttachToThread(KVROIAPPLICATION* application);
std::uint32_t KVROI_TermOnThread(KVROIAPPLICATION* application);
// 1 when the mutex was taken (or there is none), 0 after the wait timed out.
std::int32_t KVROI_LockServer(void);
void KVROI_UnlockServer(void);
std::int32_t KVROI_IsServerContext(void);
std::int32_t KVROI_AllocAppMem(void** out, std::uint32_t count, const char16_t* tag);
void KVROI_FreeAppMem(void** block);
void* KVROI_AllocObject(std::uint32_t size, const SCPPOBJECT* owner);
void* KVROI_AllocZeroed(std::uint32_t size, const SCPPOBJECT* owner);
// The process-wide hosting runtimes that exist (0 to 2).
std::int32_t KVROI_HostingRuntimeCount(void);
// Destroys the process-wide runtimes and the thread table (library unload).
void KVROI_ProcessDetach(void);
// kvvm's module: the layer's string tables.
kvp::HMODULE KVROI_Module(void);

}  // extern "C"
