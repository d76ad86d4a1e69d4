#pragma once
// The debug trace: numbered trace classes written as indented UTF-16 lines to
// a file, standard output or standard error, echoed to the console (standard
// error) while class 1 is set, and handed to a "System Debug Log" registered
// with the process's log manager.
//
// A process has one current context and one set of line buffers: the trace is
// used by one thread at a time, the thread of the current session.
//
// Formats of _sh_dbg_out are printf-style UTF-16: c d i u x X o (32-bit
// numbers unless sized with h, l, ll, I32 or I64), s (a UTF-16 text; S and hs
// 8-bit), p (a pointer), e E f F g G (doubles), %% (a percent sign). "%I"
// takes no argument and stands for 12 + 2 x depth blanks, the column of the
// text under the class header. A line feed in the format that is not already
// preceded by a carriage return becomes carriage return and line feed.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"

extern "C" {

// Classes with a fixed meaning; every other number is the caller's own.
constexpr std::int32_t SH_DBG_ALWAYS = 0;     // on whenever the trace is active
constexpr std::int32_t SH_DBG_CONSOLE = 1;    // echo to the console, not a class of its own
constexpr std::int32_t SH_DBG_REOPEN = -1;    // reopen a held-open output after each line
constexpr std::int32_t SH_DBG_MAX_CLASSES = 50;

// Values of ShDbgContext::stream.
constexpr std::int32_t SH_DBG_FILE = 0;
constexpr std::int32_t SH_DBG_STDOUT = 1;
constexpr std::int32_t SH_DBG_STDERR = 2;

// The trace context, a block of the storage context given to sh_dbg_init.
struct ShDbgContext {
  kvstg_context* storage;  // the context of this block, the path and the class list
  std::int32_t active;     // on, and at least one class in the list
  std::int32_t on;         // set by sh_dbg_on, cleared by sh_dbg_off
  char16_t* path;          // the output path (a copy), or null
  std::int32_t handle;     // the open handle (a platform file handle), -1 when closed
  std::int32_t stream;     // SH_DBG_FILE, or the standard stream the handle is
  std::int32_t openCount;  // outstanding opens of the output
  std::int32_t firstOpen;  // 1 until the output was opened once (that open truncates)
  std::int32_t* classes;   // SH_DBG_MAX_CLASSES numbers, sorted, no duplicates; null until the first set
  std::int32_t count;      // classes in the list
  std::int32_t depth;      // indentation depth
  std::int32_t header;     // 1: lines start with "(class)" in 12 characters
  std::int32_t indent;     // 1: lines are indented by 2 x depth blanks
  std::int32_t console;    // 1: written pieces are echoed to the console
};

KVSHARED_API ShDbgContext* sh_dbg_init(kvstg_context* storage);
KVSHARED_API void sh_dbg_term(ShDbgContext* context);
KVSHARED_API ShDbgContext* sh_dbg_this(void);
KVSHARED_API ShDbgContext* sh_dbg_set_this(ShDbgContext* context);

// "stdout" and "stderr" name the standard streams, which count as open from
// then on and are never closed; any other text is a file path ("nul" is the
// null device). Non-zero.
KVSHARED_API std::int32_t sh_dbg_outfile(ShDbgContext* context, const char16_t* path);

// 1 when the class is enabled afterwards, 0 when 50 classes are already set.
KVSHARED_API std::int32_t sh_dbg_set(ShDbgContext* context, std::int32_t traceClass);
// 1 when the class was set (class 0: always 1; class 1: always 0).
KVSHARED_API std::int32_t sh_dbg_del(ShDbgContext* context, std::int32_t traceClass);
KVSHARED_API ShDbgContext* sh_dbg_on(ShDbgContext* context);
KVSHARED_API ShDbgContext* sh_dbg_off(ShDbgContext* context);
// 1 when the current context or the registered "System Debug Log" wants the
// class (the context argument is not consulted).
KVSHARED_API std::int32_t sh_dbg_query(ShDbgContext* context, std::int32_t traceClass);

// Writes one line of the class: 1, or 0 when the output could not be opened
// or a piece could not be written.
KVSHARED_API std::int32_t _sh_dbg_out(std::int32_t traceClass, const char16_t* format, ...);

// "Entering name" and a deeper indentation; "Leaving name" at the depth that
// sh_dbg_enter had before it. Results as _sh_dbg_out.
KVSHARED_API std::int32_t sh_dbg_enter(ShDbgContext* context, std::int32_t traceClass, const char16_t* name);
KVSHARED_API std::int32_t sh_dbg_leave(ShDbgContext* context, std::int32_t traceClass, const char16_t* name);
KVSHARED_API void sh_dbg_start_indent(ShDbgContext* context);
KVSHARED_API void sh_dbg_end_indent(ShDbgContext* context);

KVSHARED_API std::int32_t sh_dbg_header(ShDbgContext* context, std::int32_t flag);
KVSHARED_API std::int32_t sh_dbg_indent(ShDbgContext* context, std::int32_t flag);
KVSHARED_API std::int32_t sh_dbg_is_hdr_on(ShDbgContext* context);
KVSHARED_API std::int32_t sh_dbg_is_indent_on(ShDbgContext* context);

// Holds the output open across lines (1, or 0 when it cannot be opened) and
// lets it go again (1).
KVSHARED_API std::int32_t sh_dbg_open(ShDbgContext* context);
KVSHARED_API std::int32_t sh_dbg_close(ShDbgContext* context);

// The console is the process's standard error; its lock may be taken again by
// the thread that holds it.
KVSHARED_API void sh_dbg_console_init(void);
KVSHARED_API void sh_dbg_console_out(const char16_t* text);
KVSHARED_API void sh_dbg_console_lock(void);
KVSHARED_API void sh_dbg_console_unlock(void);

// Takes the output path from the first line of a file (UTF-8, or UTF-16LE
// after its byte-order mark) and switches tracing on: 1; 1 without a change
// when the file holds fewer than 40 bytes; 0 when it cannot be read.
KVSHARED_API std::int32_t sh_dbg_read_input(ShDbgContext* context, const char16_t* path);

}  // extern "C"
