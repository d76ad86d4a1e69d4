#pragma once
// Log objects: a debug log that writes indented lines to a text file, an
// event log that reports to the system log, and the process-wide log manager
// in which logs are registered by name. The debug trace sends its lines to the
// log registered as "System Debug Log".
//
// COM-style objects: heap objects with atomic reference counts; names and
// texts are string value objects borrowed by the callee (null reads as "").
#include <atomic>
#include <cstdint>

#include "base/export.h"
#include "base/values/values.h"
#include "platform/com/com.h"

// {F67C609A-0247-11D3-A2CD-00C04F7947BF}
inline constexpr kvp::IID IID_IKV_Log = {0xF67C609A, 0x0247, 0x11D3, {0xA2, 0xCD, 0x00, 0xC0, 0x4F, 0x79, 0x47, 0xBF}};
// {C5D0758E-03D8-11D3-A2CD-00C04F7947BF}
inline constexpr kvp::IID IID_IKV_LogManager = {0xC5D0758E, 0x03D8, 0x11D3,
                                                {0xA2, 0xCD, 0x00, 0xC0, 0x4F, 0x79, 0x47, 0xBF}};

// The name under which the debug trace looks its log up.
inline constexpr char16_t kSystemDebugLogName[] = u"System Debug Log";

class IKV_Log : public kvp::IUnknown {
 public:
  // Writes when the class is enabled; the result of IsClassEnabled. text is
  // carried for the event log only.
  virtual kvp::HRESULT Write(std::int32_t traceClass, ISH_String* kind, ISH_String* name, ISH_String* text,
                             ISH_String* message) = 0;
  virtual kvp::HRESULT StartIndent() = 0;
  virtual kvp::HRESULT EndIndent() = 0;
  // oldDepth may be null.
  virtual kvp::HRESULT SetIndent(std::int32_t depth, std::int32_t* oldDepth) = 0;
  virtual kvp::HRESULT EnableClass(std::int32_t traceClass) = 0;
  virtual kvp::HRESULT DisableClass(std::int32_t traceClass) = 0;
  // E_INVALIDARG without enabled; S_OK with 1 or 0.
  virtual kvp::HRESULT IsClassEnabled(std::int32_t traceClass, std::int32_t* enabled) = 0;
  virtual kvp::HRESULT DisableAllClasses() = 0;

 protected:
  ~IKV_Log() = default;
};

// Logs by name; names are compared exactly (case counts).
class IKV_LogManager : public kvp::IUnknown {
 public:
  // The manager holds a reference; a log already registered under the name
  // is replaced.
  virtual kvp::HRESULT AddLog(ISH_String* name, IKV_Log* log) = 0;
  virtual kvp::HRESULT RemoveLog(ISH_String* name) = 0;
  // S_OK with a reference the caller releases, or E_FAIL (and null).
  virtual kvp::HRESULT GetLog(ISH_String* name, IKV_Log** log) = 0;

 protected:
  ~IKV_LogManager() = default;
};

extern "C" {

// Creates (or empties) the file at path: S_OK with *log; E_FAIL when the file
// cannot be created or memory runs out.
KVSHARED_API kvp::HRESULT CreateDebugLog(const char16_t* path, IKV_Log** log);
// An event log reporting under the source name: S_OK with *log; E_FAIL for a
// null or empty name or when memory runs out.
KVSHARED_API kvp::HRESULT CreateNTEventLog(const char16_t* sourceName, IKV_Log** log);
// A new manager that also becomes the process's current one: S_OK with *manager.
KVSHARED_API kvp::HRESULT CreateLogManager(IKV_LogManager** manager);
// The current manager, created on first use; no reference is added.
KVSHARED_API kvp::HRESULT GetGlobalLM(IKV_LogManager** manager);

}  // extern "C"

namespace kvshared::logs {

// Where event logs report: the system log (syslog) while no file is set; with
// a host path, each event is appended to that file as one UTF-8 line
// "source<TAB>type<TAB>category<TAB>id<TAB>s1<TAB>s2<TAB>s3<TAB>s4<TAB>s5"
// (tabs, carriage returns and line feeds inside the strings become blanks).
// An empty path goes back to the system log.
void set_event_sink_file(const char* hostPath);

// The registrations of logs, one word that any thread reads without a lock:
// the low half counts the log managers that hold a log, the high half moves
// with every registration, removal and change of the current manager. While
// no manager holds a log none can be looked up, so a check that reads the
// word (acquire) need look no further; a thread that keeps what its last
// look-up found looks again once the word is not the one it read then. Each
// change is made (release) after the manager's own, so that a thread that
// reads the new word finds the change in the manager. It fills a cache
// line of its own, which the threads that read it share with nothing
// written.
struct alignas(64) Registrations {
  std::atomic<std::uint64_t> word{0};
};
KVSHARED_API extern Registrations g_registrations;
inline std::uint64_t registrations() { return g_registrations.word.load(std::memory_order_acquire); }
inline bool any_registered(std::uint64_t word) { return (word & 0xFFFFFFFFu) != 0; }

}  // namespace kvshared::logs
