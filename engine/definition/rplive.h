#pragma once
// Which instance records are alive, the armed operations that a destroyed
// instance unwinds to, and the one routine through which a notification
// leaves the engine for the instance's owner (its owner window or, for a
// window-less data store, its callback).
#include <cstdint>
#include <unordered_set>

#include "engine/definition/rprecords.h"
#include "engine/export.h"

// ---------------------------------------------------------------- script objects

// The script object of a report object (a column by number) for the
// owner's notification; the engine's interface layer installs the maker.
// Without one, or without an object, no object goes with the notification.
using RPScriptObjectMaker = void* (*)(RPInstance* instance, RPObjectDef* object, std::int16_t column);
RPScriptObjectMaker rpSetScriptObjectMaker(RPScriptObjectMaker maker);
void* rpMakeScriptObject(RPInstance* instance, RPObjectDef* object, std::int16_t column);

// ---------------------------------------------------------------- liveness

// An instance becomes live when it is completed (as a window or as a data
// store) and stops being live when it is destroyed; its memory is not read
// to find out.
void rpLiveAdd(const RPInstance* instance);
void rpLiveRemove(const RPInstance* instance);
bool rpLiveContains(const RPInstance* instance);
// True once the instance was destroyed (and not completed or made again
// since).
bool rpLiveRetired(const RPInstance* instance);
// The addresses of destroyed records, per thread. A header's variable, so
// that the makers of records reach it without linking the registry.
inline thread_local std::unordered_set<const RPInstance*> rpRetiredRecords;
// A record just made (compiled or loaded) is not the destroyed one whose
// memory it may have been given: the makers of records call this.
inline void rpLiveMade(const RPInstance* instance) { rpRetiredRecords.erase(instance); }

// Style bits of RPInstance::style.
inline constexpr std::uint32_t RP_CSTYLE_HSCROLL = 0x1;
inline constexpr std::uint32_t RP_CSTYLE_ROWFOCUS = 0x4;
inline constexpr std::uint32_t RP_CSTYLE_CHILD = 0x10;
inline constexpr std::uint32_t RP_CSTYLE_LIBRARY_ENTRY = 0x80;
inline constexpr std::uint32_t RP_CSTYLE_DATASTORE = 0x400;
inline constexpr std::uint32_t RP_CSTYLE_RTL = 0x800;
inline constexpr std::uint32_t RP_CSTYLE_HOLDER = 0x1000;
inline constexpr std::uint32_t RP_CSTYLE_OWNER_PROPERTY = 0x80000000u;

// A nested instance: a report shown in a row of another report (option bit
// 0x1000000, the bit the instance services read too). The compiler's
// RP_OPTION_NESTED (0x2000000) says instead that the report's rows own
// nested reports.
inline bool rpIsNestedInstance(const RPInstance* instance) {
  return instance && (instance->optionFlags & RP_OPTION_NESTED_SCOPE) != 0;
}

// Whether the instance may still be used: a window-less data store while
// it is live; any other instance while the window passed names a window.
std::int32_t rpInstanceIsValid(const RPInstance* instance, void* window);

// ---------------------------------------------------------------- armed operations

// The innermost operation of an instance that may send notifications. The
// notification sender unwinds to it (by throwing RPInstanceGone, which
// never leaves the engine) when the owner destroyed the instance; the
// operation then answers -1. On the way out the previous operation is put
// back, unless the instance is gone.
struct RPInstanceGone {
  std::int32_t code;
};

class RPArmedCall {
 public:
  explicit RPArmedCall(RPInstance* instance);
  ~RPArmedCall();
  RPArmedCall(const RPArmedCall&) = delete;
  RPArmedCall& operator=(const RPArmedCall&) = delete;

 private:
  RPInstance* instance_;
  RPArmedCall* previous_;
};

// Runs an operation armed: its result, or -1 when the instance was
// destroyed during a notification the operation sent.
template <typename F>
std::int32_t rpArmed(RPInstance* instance, F&& operation) {
  try {
    RPArmedCall armed(instance);
    return operation();
  } catch (const RPInstanceGone&) {
    return -1;
  }
}

// Validates the instance for an armed call-in: false (the caller answers
// -1) when it may not be used.
bool rpCheckInstance(RPInstance* instance, void* window);

// ---------------------------------------------------------------- notifications

// Event flags: bit n of the owner's flag word 1 or 2.
inline bool rpEventWanted(const RPInstance* instance, int word, int bit) {
  return instance && (instance->eventFlags[word - 1] & (1u << bit)) != 0;
}

// Sends the notification that the instance's argument area holds: the
// owner's answer (0 when nobody answered or nobody was there). When the
// owner destroyed the instance: unwinds to the armed operation, or gives
// -1 when none is armed (*gone is set either way, when given).
std::int32_t rpDeliverNotification(RPInstance* instance, std::int16_t code, bool unwind, bool* gone);

// The owner's answer while it handles a notification: stored into the
// instance given, else the window's instance; -5 without one.
KVPANE_EXTERN_C std::int32_t rpSetRC(void* window, std::int32_t answer, RPInstance* instance);
// The argument area (slot 0) of the window's instance, else of the instance
// given; none without one.
KVPANE_EXTERN_C std::intptr_t* rpGetNotifyArgs(void* window, RPInstance* instance);
// The notification callback of a data store (nothing is stored without a
// live instance): 0.
KVPANE_EXTERN_C std::int32_t DS_SetNotifyFunc(RPInstance* instance, RPNotifyCallback callback);

// The instance that a report window holds (its extra bytes), or none.
RPInstance* rpInstanceOfWindow(void* window);
