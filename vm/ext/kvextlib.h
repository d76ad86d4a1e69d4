#pragma once
// Extension libraries and the calls into them: the process-wide manager of
// the loaded libraries, one record per library file, one per class that a
// library implements, and the native method calls of scripts (constructor
// and destructor events make and end the native object, other routines run
// its methods, and routines without object the library's global functions).
//
// A class is bound to its library through the library name in each of its
// routines' compiled records; the library is loaded on the first call into
// one of its classes and stays loaded. Libraries are shared by every session
// of the process: the manager and each library lock themselves, and
// KVX_Notify is always called outside a lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "vm/ext/kvni.h"
#include "vm/ext/kvsession_impl.h"
#include "vm/export.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

namespace kvvm::ext {

class OBExtensionLibrary;
class CKV_Session;

// One class of a library. The runtime class of its compiled class keeps it
// (OB_RUNTIME_CLASS::nativeObject); the header is the record the object
// manager knows, and its release does nothing, since the library owns it.
class OBExtensionClass {
 public:
  OBExtensionClass(const char16_t* name, OB_GROUP_DATA* group, std::uint16_t classWord, OBExtensionLibrary* library,
                   bool visual);
  OB_NATIVE_CLASS_OBJECT* header() { return &header_; }
  static OBExtensionClass* of(OB_NATIVE_CLASS_OBJECT* header);

  const std::u16string& name() const { return name_; }
  OB_GROUP_DATA* group() const { return group_; }
  std::uint16_t class_word() const { return classWord_; }
  OBExtensionLibrary* library() const { return library_; }
  bool visual() const { return visual_; }
  const char16_t* system_class_name() const { return visual_ ? u"userobject" : u"nonvisualobject"; }

  // The native object of a script object, or null (the library's status was
  // negative, or it has no creation entry).
  IKV_NativeObject* create(CKV_Session* session, OB_OBJECT* object);

 private:
  OB_NATIVE_CLASS_OBJECT header_;  // first: the object manager's view
  std::u16string name_;
  OB_GROUP_DATA* group_;
  std::uint16_t classWord_;
  OBExtensionLibrary* library_;
  bool visual_;
};

class OBExtensionLibrary {
 public:
  explicit OBExtensionLibrary(std::u16string fileName) : fileName_(std::move(fileName)) {}
  ~OBExtensionLibrary();
  OBExtensionLibrary(const OBExtensionLibrary&) = delete;
  OBExtensionLibrary& operator=(const OBExtensionLibrary&) = delete;

  const std::u16string& file_name() const { return fileName_; }
  kvp::HMODULE module() const { return module_; }
  bool name_equals(const char16_t* name) const;
  OBExtensionClass* find_class(const char16_t* name);
  std::size_t class_count();
  bool wide() const { return textMode_ == 1; }

  // Registers the class of the group (loading the library first when it is
  // not loaded): 0, or OB_E_FAIL when it cannot be loaded.
  std::int32_t register_class(CKV_Session* session, OB_GROUP_DATA* group, std::uint16_t classWord);
  // KVX_Notify with 1 on the first attach of a session, with 2 when it is detached.
  void attach(CKV_Session* session);
  void detach(CKV_Session* session);

  // The references of the objects that stand for the library's native
  // objects. The last release of a library without registered classes
  // makes the manager unload and destroy it.
  std::int32_t add_ref();
  std::int32_t release();
  std::int32_t ref_count() const { return refs_.load(); }

  KVX_CreateObjectFn create_non_visual() const { return createNonVisual_; }
  KVX_CreateObjectFn create_visual() const { return createVisual_; }
  // Has the library draw a picture of the class: its status, 0 without the entry point.
  std::int32_t draw(void* deviceContext, const char16_t* className, KVDrawInfo* info);
  // A global function of the library: its status, -9 without the entry point.
  std::int32_t invoke_global(CKV_Session* session, const char16_t* name, KVCallInfo* call);

 private:
  std::mutex lock_;
  std::vector<OBExtensionClass*> classes_;
  std::u16string fileName_;
  kvp::HMODULE module_ = nullptr;
  std::vector<CKV_Session*> sessions_;
  KVX_CreateObjectFn createNonVisual_ = nullptr;
  KVX_CreateObjectFn createVisual_ = nullptr;
  KVX_InvokeGlobalFunctionFn invokeGlobal_ = nullptr;
  KVX_DrawVisualObjectFn draw_ = nullptr;
  KVX_NotifyFn notify_ = nullptr;
  std::int32_t textMode_ = 1;
  std::atomic<std::int32_t> refs_{0};
};

class OBExtensionLibraryManager {
 public:
  static OBExtensionLibraryManager& instance();
  // The class of that library, loading and registering as needed; null when
  // the library cannot be loaded or does not have it.
  OBExtensionClass* class_for(CKV_Session* session, const char16_t* fileName, OB_GROUP_DATA* group,
                              std::uint16_t classWord);
  OBExtensionLibrary* library_by_module(kvp::HMODULE module);
  // Every library detaches the session.
  void session_ended(CKV_Session* session);
  // Takes the library out of the manager and destroys it.
  void remove_library(OBExtensionLibrary* library);

 private:
  std::mutex lock_;
  std::vector<OBExtensionLibrary*> libraries_;
};

// A secured session runs no native extension code: true (with run-time
// error 20570 naming the library raised) when the session of the context
// is secured.
bool refused_secured(ob_this* context, const char16_t* library);

// The extension class of a routine of a class, through the runtime class's
// cache; null unless the routine is a native-extension method whose library
// implements the class, and null in a secured session (refused_secured).
OBExtensionClass* extension_class(CKV_Session* session, OB_GROUP_DATA* group, std::uint16_t classWord,
                                  const char16_t* libraryName);

// What a native call hands the extension: value nodes of its own over the
// script's arguments, the list over them, the return value.
struct CallDescription {
  std::vector<OT_DATA_NODE> nodes;
  std::vector<bool> owned;  // a by-value copy the call frees
  CKV_ValueList* list = nullptr;
  CKV_OwnedValue* ret = nullptr;
  KVCallInfo info{};
};
// The description of a call of the routine with the given argument values
// (count of them), and its release.
void build_call(ob_this* context, OB_GROUP_DATA* group, const OB_PROTOTYPE& proto, std::uint32_t count,
                const OT_DATA_NODE* given, CallDescription* out);
// Gives the call's return value to the caller's return slot, which owns it
// from then on.
void hand_over_return(ob_this* context, CallDescription* call);
void release_call(ob_this* context, CallDescription* call);

// Runs extension code under a guard: an exception is reported with the name
// of the guarded operation and answers false.
bool guarded_call(const char16_t* place, const std::function<void()>& f);
// Raises a KVXRuntimeError (20599 calling, 20602 creating, 20603 destroying).
void raise_kvx(ob_this* context, std::int32_t messageId, const char16_t* library, const char16_t* className,
               const char16_t* routineName);

// How a failed native call is reported (rt_throw_kvx_runtime_error unless a
// test records it): message id, library file name, class name, routine name.
using KvxErrorRaiser = void (*)(ob_this* context, std::int32_t messageId, const char16_t* library,
                                const char16_t* className, const char16_t* routineName);
KvxErrorRaiser install_error_raiser(KvxErrorRaiser raiser);

}  // namespace kvvm::ext

extern "C" {
// The window layer's calls into the native object of a visual extension
// class: the control's window (null when the extension throws) and the
// event number of a message (0xFFFF when it throws or raises none). An
// exception is reported once and goes no further.
void* ObQsppCreateControl(IKV_VisualNativeObject* native, std::uint32_t exStyle, const char16_t* windowName,
                          std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          void* parent, void* instance);
std::uint16_t ObQsppGetEventID(IKV_VisualNativeObject* native, void* window, std::uint32_t message,
                               std::uintptr_t wParam, std::intptr_t lParam);
// Has the extension library of a visual class draw its picture (loading the
// library first when needed): the library's status; 0 when the class has no
// extension library or it cannot be loaded. Flags arrive as 0 or 1.
KVVM_API std::int32_t DrawQsppObject(ob_this* context, void* deviceContext, std::int32_t x, std::int32_t y,
                                     std::int32_t width, std::int32_t height, std::uint16_t groupNumber,
                                     std::uint16_t classNumber, std::int32_t arg9, std::int32_t arg10,
                                     std::int32_t arg11, std::int32_t flag12, std::int32_t flag13,
                                     std::int32_t arg14);

// A call of a native-extension method (routine kind 6) of the class that
// declares it, with the context's current instance and built-in argument
// block: 1 when it ran (a failure of the extension is raised as a
// KVXRuntimeError exception), 0 when the class has no extension class or its
// native object could not be made.
std::int32_t kvext_native_call(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                               const OB_PROTOTYPE* prototype, std::uint16_t routine, const char16_t* libraryName,
                               const char16_t* routineName, std::uint32_t argCount);
}
