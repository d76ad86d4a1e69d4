#pragma once
// The records of the calls that the engine and the ODBC interface make of
// the virtual machine by name: the call target and reference source of the
// routine-call door and its results, the error record and the error hook, a
// script function found for a report expression and the description it is
// called by, and the runtime class of an object. The functions are kvvm's exports, bound from
// the loaded library; the caller declares each one's pointer type over these
// records.
#include <cstdint>

struct ob_this;
struct kvstg_pool;
struct OT_DATA_NODE;
struct OB_GROUP_DATA;
struct OB_NATIVE_CLASS_OBJECT;

// The call target, four 32-bit words (the instance word pointer-sized here).
struct RT_CALL_TARGET {
  std::uint32_t classHandle;  // group id low half, class word high half
  void* instance;
  std::uint32_t mode;  // 0 the instance's class, 1 the handle's class without instance, 2 with the instance
  std::uint32_t callerContext;
};

// The source of rtReferenceArgCreate: its second word addresses the variable.
struct RT_REFERENCE_SOURCE {
  void* first;
  OT_DATA_NODE* variable;
};

// Results of rtRoutineExec.
enum : std::uint32_t {
  RT_CALL_RAN = 0,
  RT_CALL_NOTHING = 1,
  RT_CALL_FAILED = 2,
  RT_CALL_REFUSED = 4,
};

// An error record. A record handed out owns copies of its strings in the
// session's pool (rt_free_error_struct releases it).
struct RT_ERROR_STRUCT {
  ob_this* session;
  char16_t* text;
  std::int16_t number;
  std::uint16_t line;
  char16_t* objectName;
  char16_t* className;
  char16_t* routineName;
};

// The error hook a host installs: the record, the show-box answer and the action (both start at 0).
using RT_ERROR_HOOK = void (*)(RT_ERROR_STRUCT* record, std::int32_t* showBox, std::int32_t* action);

// The description of a script function that the report engine calls from its
// expressions: the argument count and types, the routine's index within its
// class, and the class.
struct OT_FUNC_DESCRIPTOR {
  std::uint32_t argCount;
  const std::uint16_t* argTypes;
  std::uint16_t routine;
  std::uint16_t groupId;
  std::uint16_t classWord;
};

// A script function found by name and argument types for the report
// engine's expressions (ob_func_search; released with ob_del_funccall_info),
// and its kinds.
enum : std::uint32_t {
  OB_FUNC_SYSTEM = 0,
  OB_FUNC_EXTERNAL = 1,
  OB_FUNC_GLOBAL = 2,
};

struct OB_FUNCCALL_INFO {
  char16_t* name;
  std::uint16_t* argTypes;
  std::uint32_t argCount;
  std::uint16_t returnType;
  std::uint32_t moduleId;
  std::uint32_t kind;
  char16_t* library;
  std::uint16_t groupId;
  std::uint16_t classWord;
  std::uint16_t vtableId;  // the routine's slot in its class, as calls name it
};

// The runtime class of a class, as far as the object manager's type section
// makes it: the class it stands for, its instance image, and the
// machine-code method table bound to it (an 18-byte class descriptor of the
// table's export and the table).
struct OB_RUNTIME_CLASS {
  OB_GROUP_DATA* group;
  std::uint16_t classWord;
  std::uint16_t ancestor;
  kvstg_pool* pool;
  void* functionTable;
  std::uint8_t classDescriptor[18];
  void* module;
  OT_DATA_NODE* image;
  std::uint32_t imageCount;
  std::uint32_t rebuildTime;  // seconds, when the image was last rebuilt
  // What a collection's marking reads of the image, the object manager's
  // own: learnt on the class's first marking, dropped with a rebuilt image.
  void* markFields;
  OB_NATIVE_CLASS_OBJECT* nativeObject;
};
