#pragma once
// Retrieval from a web service: the report's rows come from one method of a
// web-service proxy, called through the outside web-service runtime library
// that is loaded by name ("kvNetWSRuntime120.dll", or "rpNetWSRuntime110.dll"
// under the second build's host). The library's export "GetWSEngine" gives
// an engine object whose first member is its table of operations; each
// operation takes the engine first. The retrieval arguments become the
// method's parameters, the result (a value, an array of values, a structure
// or an array of structures) comes back as variants that become items.
#include <cstdint>
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/containers/shlist.h"
#include "base/dbi/wsconnection.h"
#include "engine/definition/rprecords.h"
#include "platform/com/variant.h"
#include "platform/kernel/kernel.h"

// Slots of the library's engine object that the engine calls.
enum : std::int32_t {
  RP_WS_SLOT_CREATED = 0,
  RP_WS_SLOT_RELEASE = 1,
  RP_WS_SLOT_ASSEMBLY = 5,
  RP_WS_SLOT_CLASS = 6,
  RP_WS_SLOT_METHOD = 7,
  RP_WS_SLOT_LAST_ERROR = 8,
  RP_WS_SLOT_PARAM_U8 = 12,
  RP_WS_SLOT_PARAM_I8 = 13,
  RP_WS_SLOT_PARAM_I16 = 14,
  RP_WS_SLOT_PARAM_U16 = 15,
  RP_WS_SLOT_PARAM_I32 = 16,
  RP_WS_SLOT_PARAM_U32 = 17,
  RP_WS_SLOT_PARAM_I64 = 18,
  RP_WS_SLOT_PARAM_U64 = 19,
  RP_WS_SLOT_PARAM_FLOAT = 20,
  RP_WS_SLOT_PARAM_DOUBLE = 21,
  RP_WS_SLOT_PARAM_BOOL = 22,
  RP_WS_SLOT_PARAM_TEXT = 23,
  RP_WS_SLOT_PARAM_DECIMAL = 25,
  RP_WS_SLOT_PARAM_DATETIME = 26,
  RP_WS_SLOT_PARAM_ARRAY = 30,
  RP_WS_SLOT_STRUCT_ROWS = 31,
  RP_WS_SLOT_INVOKE = 67,
  RP_WS_SLOT_CREDENTIALS = 70,
  RP_WS_SLOT_PROXY = 72,
  RP_WS_SLOT_TIMEOUT = 73,
  RP_WS_SLOT_ENDPOINT = 74,
  RP_WS_SLOT_TARGET_FOLDER = 75,
  RP_WS_SLOT_AUTHENTICATION = 76,
  RP_WS_SLOT_CERTIFICATE = 77,
  RP_WS_SLOT_PARAM_TYPE = 80,
  RP_WS_SLOT_PARAM_VALUE = 82,
  RP_WS_SLOT_PARAM_VALUES = 83,
  RP_WS_SLOT_COUNT = 84,
};

// The library's engine: its operations by slot.
struct KVWSEngine {
  void* const* slots;
};
using KVGetWSEngine = KVWSEngine* (*)();

// A row of an array-of-structures result: the row's fields as a
// one-dimensional array of variants, which the engine fills.
struct KVWSRowEntry {
  std::int32_t reserved;
  kvp::SafeArray* fields;
};


// One engine of the runtime library with the settings it was given.
class RPWSEngine {
 public:
  RPWSEngine(RPInstance* instance, kvp::HMODULE module) : instance(instance), module(module) {}
  ~RPWSEngine();
  RPWSEngine(const RPWSEngine&) = delete;
  RPWSEngine& operator=(const RPWSEngine&) = delete;

  // The library's engine made once: 0, -17 without the library, -1 when it
  // gives none.
  std::int32_t EnsureEngine();
  // 0, or the engine's failure (its error text fetched).
  std::int32_t SetAssembly(const char16_t* text) { return SetOnce(RP_WS_SLOT_ASSEMBLY, text, &assembly_); }
  std::int32_t SetClass(const char16_t* text) { return SetOnce(RP_WS_SLOT_CLASS, text, &class_); }
  std::int32_t SetMethod(const char16_t* text) { return SetOnce(RP_WS_SLOT_METHOD, text, &method_); }
  std::int32_t Connect(const RPWebService* service);
  // The endpoint, credentials, authentication, certificate, proxy and
  // timeout, in this order; the first failure ends it.
  std::int32_t ApplyConnection();
  void SetConnection(const RPWSConnection& connection);
  void CopySettings(const RPWSEngine& other);
  // The method called; an exception inside it counts as a failure.
  std::int32_t Invoke();
  void FetchLastError();
  void SetTargetFolder();

  // A slot of the engine called with the engine first; -1 without one.
  template <typename R = std::int32_t, typename... A>
  R Call(std::int32_t slot, A... args) {
    if (!engine || !engine->slots || !engine->slots[slot]) return static_cast<R>(-1);
    return reinterpret_cast<R (*)(KVWSEngine*, A...)>(engine->slots[slot])(engine, args...);
  }

  KVWSEngine* engine = nullptr;
  std::u16string endpoint, authenticationMode, userDomain, userName, password, certificateFile, proxyServer,
      proxyUser, proxyPassword;
  bool windowsAuthentication = false;
  std::uint16_t proxyPort = 0;
  std::int32_t timeout = 0;
  bool engineNeeded = true;
  std::u16string lastError;
  RPInstance* instance;
  kvp::HMODULE module;

 private:
  std::int32_t SetOnce(std::int32_t slot, const char16_t* text, std::u16string* last);
  std::u16string assembly_, class_, method_;
  bool hasAssembly_ = false, hasClass_ = false, hasMethod_ = false;
};

// The runtime of a data table: the loaded library and four engine objects
// (0 for retrieval, 1 to 3 for the updater's methods).
class RPWSRuntime {
 public:
  explicit RPWSRuntime(RPInstance* instance);
  ~RPWSRuntime();
  RPWSRuntime(const RPWSRuntime&) = delete;
  RPWSRuntime& operator=(const RPWSRuntime&) = delete;
  // A new engine object in the slot (the old one destroyed); none for a
  // slot outside 0 to 3.
  RPWSEngine* NewEngine(std::int32_t slot);
  RPWSEngine* GetEngine(std::int32_t slot) const;

  kvp::HMODULE module = nullptr;
  RPInstance* instance;
  RPWSEngine* engines[4] = {};
};

// The type table of web-service type names: column type and engine type
// code (0 and 0 for a name not in the table).
std::uint8_t rpWSTypeToColumnType(std::u16string_view name);
std::int32_t rpWSTypeToEngineType(std::u16string_view name);
// The index-th "<param name='" element of the method definition (-1: the
// "<return name='" one) up to its first ">"; empty when there is none.
std::u16string rpWSFindParamElement(std::u16string_view definition, std::int32_t index);
std::u16string rpWSParamName(std::u16string_view element);
bool rpWSParamIsArray(std::u16string_view element);
bool rpWSParamIsInOut(std::u16string_view element);
std::int32_t rpWSCountListItems(std::u16string_view list);
// The number of the input-parameter entry whose name (after its ":") is the
// name, the entry count when none is; the engine type code of the first
// entry whose name begins with the name, -1 when none does.
std::int32_t rpWSFindParamIndex(std::u16string_view name, const char16_t* inputParms);
std::int32_t rpWSFindParamType(std::u16string_view name, const char16_t* inputParms);
// The fields of the record's result structure as described columns (each
// a pool record of the storage context with its name); none when a field's
// type is not one the table knows.
shlist* rpWSStructureColumns(const RPWebService* service, kvstg_context* storage, kvstg_pool* pool);
void rpWSFreeStructureColumns(shlist* list, kvstg_context* storage);
// Values as the engine takes them: a date-time in the "[SHORTDATE] [TIME]"
// format, a decimal as its text (at most 35 characters), and such a text
// read as a 64-bit integer, signed or not.
std::u16string rpWSDateTimeText(const SHTime* value);
std::u16string rpWSDecimalText(const SHDEC* value);
std::int64_t rpWSTextToInt64(std::u16string_view text);
std::uint64_t rpWSTextToUInt64(std::u16string_view text);
// A result variant as a new item of the column type (in the instance's
// pool); none for a null item or a value that does not fit the type.
void* rpWSVariantToItem(RPInstance* instance, const kvp::Variant* value, std::uint8_t columnType);
// A date-time text of the form "yyyy-mm-ddThh:mm:ss.sssssss+zz:xx" (the
// offset skipped); an empty text gives the value without date and time.
void rpWSParseDateTime(SHTime* out, const char16_t* text);
// The web-service error: the owner's notification 1537, else a message box
// "Web Service Error" with the operation, row, buffer (the primary buffer's
// name when none is given), service, method and error text. The owner's
// answer.
std::int32_t rpNotifyWsError(RPInstance* instance, const char16_t* operation, std::int32_t row,
                             const RPWebService* service, const char16_t* error, const char16_t* buffer = nullptr);
// The web-service runtime of the table's web-service retrieval, made when
// missing; none when the table retrieves otherwise.
RPWSRuntime* rpWSTableRuntime(RPInstance* instance);

// Notification of a web-service error.
inline constexpr std::int32_t RP_NOTIFY_WS_ERROR = 1537;

// The connection a script's web-service connection object gives to a
// report: kept for the engine of its retrieval. 0, or -17 when no runtime
// can be made.
std::int32_t rpWSSetConnection(RPInstance* instance, const void* connection);

// Where a report's SetWSObject hands a web-service source's connection
// object (this layer installs rpWSSetConnection at module start): 0, or
// that layer's failure. The previous one. Without one SetWSObject answers
// -17: the table has no holder for a connection.
using RPWSConnectionSink = std::int32_t (*)(RPInstance* instance, const void* connection);
RPWSConnectionSink rpSetWSConnectionSink(RPWSConnectionSink sink);
