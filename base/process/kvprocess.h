#pragma once
// Child processes, the service test and the process-wide handler of
// unexpected exceptions.
#include <cstdint>

#include "base/export.h"
#include "platform/sync/guard.h"
#include "platform/sync/sync.h"

struct kvstg_context;

// The handler of unexpected exceptions, one per process.
class KVExceptionHandler {
 public:
  // Sends a message to the server log (context service 3): with exception
  // information "KV INTERNAL EXCEPTION on: Thread : <id>, Address : 0x<address>,
  // Type : <type>. <message>", without it the message itself; the message is
  // cut to its first 100 characters.
  virtual void ReportMessage(kvp::ExceptionPointers* info, const char16_t* message) = 0;
  virtual void Finish(kvp::ExceptionPointers* info) = 0;
  // Writes a minidump: 0 after writing it (its name in fileName), 2 when the
  // platform has no debug-help library, 3 when the file cannot be made.
  virtual std::int32_t WriteDump(kvp::ExceptionPointers* info, char16_t* fileName, std::uint32_t capacity) = 0;
  virtual void Break() = 0;
  virtual void DumpAndAbort(kvp::ExceptionPointers* info) = 0;
  virtual void Exit(std::int32_t status) = 0;

 protected:
  ~KVExceptionHandler() = default;
};

extern "C" {

// Starts a child process; 1 when it was started, else 0. The command line is
// split into arguments by the Windows rules; the program is the application
// name or, without one, the first argument. A program named without a folder
// is looked for only in the folders of PATH. Standard input, output and error
// may come from files (an error file named like the output file shares its
// handle; with keepExisting an output file is appended to, else made anew).
// With wait set the call returns when the child has ended and *exitCode holds
// its exit code; else *exitCode is 0. *process (may be null) receives a handle
// to wait for, which the caller closes; *processId (may be null) the child's id.
// The child runs in a process group of its own; showCommand has no effect.
KVSHARED_API std::int32_t KV_SpawnProcess(const char16_t* applicationName, const char16_t* commandLine,
                                          std::uint32_t* exitCode, std::int32_t showCommand, std::int32_t wait,
                                          const char16_t* currentFolder, const char16_t* stdinFile,
                                          const char16_t* stdoutFile, const char16_t* stderrFile,
                                          std::int32_t keepExisting, std::int32_t inheritHandles,
                                          kvp::HANDLE* process, std::uint32_t* processId);

// 1 when the process counts as a service (started by the service manager
// without a terminal, or so set for the platform), else 0. Computed once.
KVSHARED_API std::int32_t KV_RunAsNTService(kvstg_context* context);

// Reports an unexpected exception: an optional minidump (when the environment
// variable "KvDumpOnUnExpectedException" is "true", "yes" or "y"), the
// exception message and the outcome of the dump.
KVSHARED_API void KV_HandleException(kvp::ExceptionPointers* info, const char16_t* message);
KVSHARED_API KVExceptionHandler* KV_GetExceptionHandler(void);

}  // extern "C"
