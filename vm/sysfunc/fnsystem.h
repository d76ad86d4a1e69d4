#pragma once
// The global functions that reach the application, the environment, the user
// and the operating system: the application's command line and times, the
// environment record, message boxes and beeps, colours, starting programs and
// sending and posting window messages; and the timers, the idle event, yield
// and sleep.
#include <cstdint>
#include <string_view>

#include "base/seams/seams.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

extern "C" {

KVVM_API std::int32_t fnCommandParm(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCPU(ob_this* s, std::uint32_t argCount);
// Fills the environment object held by the variable (fields in the order of
// kvvm::sysfunc::EnvField); 1, -1 when the variable holds no object.
KVVM_API std::int32_t fnGetEnvironment(ob_this* s, std::uint32_t argCount);
// Title, text [, icon [, button [, default]]]: the number of the chosen button
// counted from the left, -1 when no box could be shown (one is already up on
// this thread, or a window holds the mouse capture).
KVVM_API std::int32_t fnMessageBox(ob_this* s, std::uint32_t argCount);
// At most 10 beeps.
KVVM_API std::int32_t fnBeep(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnRgb(ob_this* s, std::uint32_t argCount);
// Starts a command line without waiting and never through a shell: the
// program and its arguments come from the line by the Windows command-line
// rules. 1 when the process started, -1 when not.
KVVM_API std::int32_t fnRun(ob_this* s, std::uint32_t argCount);
// Window, message, word parameter, long parameter (a long or a text). A text
// travels as the address of a copy: for Send the copy lives for the call; for
// Post it is kept for the rest of the process (one copy per distinct text),
// since the receiver handles the message after Post has returned.
KVVM_API std::int32_t fnPost(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnSend(ob_this* s, std::uint32_t argCount);
// Assigns an empty text to the result variable and answers -1: scripts are
// not run from text.
KVVM_API std::int32_t fnDoScript(ob_this* s, std::uint32_t argCount);

// Tests and operations on values: null for a null argument unless told.
// IsDate / IsTime: whether the date parser takes the text as a date / time.
KVVM_API std::int32_t fnIsDate(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnIsTime(ob_this* s, std::uint32_t argCount);
// A text that is not empty and reads as a number.
KVVM_API std::int32_t fnIsNumber(ob_this* s, std::uint32_t argCount);
// The null bit of the value; never null.
KVVM_API std::int32_t fnIsNull(ob_this* s, std::uint32_t argCount);
// Whether the value refers to an object instance.
KVVM_API std::int32_t fnIsValid(ob_this* s, std::uint32_t argCount);
// Releases the variable's value (an array keeps its shape, emptied) and
// marks it null: 1, -1 when no variable was passed.
KVVM_API std::int32_t fnSetNull(ob_this* s, std::uint32_t argCount);
// 0 for any value.
KVVM_API std::int32_t fnSizeOf(ob_this* s, std::uint32_t argCount);
// Array [, dimension from 1]: the bound of that dimension; -1 for a value
// that is no array or a dimension it lacks. An unbounded array runs from 1
// to its item count.
KVVM_API std::int32_t fnLowerBound(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnUpperBound(ob_this* s, std::uint32_t argCount);

// The application object (null when the task has none).
KVVM_API std::int32_t fnGetApplication(ob_this* s, std::uint32_t argCount);
// Asks for a new start of the application: the task's windows close with
// the halt flag and the run lifecycle creates the application again. 1.
KVVM_API std::int32_t fnRestart(ob_this* s, std::uint32_t argCount);
// Colour variable [, long array of custom colours]: the colour dialog owned
// by the task's frame window. 1 after OK (the colour and all 16 custom
// colours written back), 0 after Cancel, -1 when no dialog was shown or an
// argument is null.
KVVM_API std::int32_t fnChooseColor(ob_this* s, std::uint32_t argCount);
// [text]: the clipboard's text before the call; a text replaces it. A null
// text gives null and leaves the clipboard alone.
KVVM_API std::int32_t fnClipboardSys(ob_this* s, std::uint32_t argCount);
// Whether the key is down as of the last input message.
KVVM_API std::int32_t fnKeyDown(ob_this* s, std::uint32_t argCount);
// A pointer value or the name of a pointer: sets the cursor and answers the
// value set by the call before (arrow at first; 0 after a name or a null).
KVVM_API std::int32_t fnSetPointer(ob_this* s, std::uint32_t argCount);
// Calls the error hook and fires the application's SystemError event. 1.
KVVM_API std::int32_t fnSignalError(ob_this* s, std::uint32_t argCount);
// Number, text: raises a user error (SignalErrorMsg) or only fills the Error
// object (PopulateError). 1; null arguments do nothing.
KVVM_API std::int32_t fnSignalErrorMsg(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnPopulateError(ob_this* s, std::uint32_t argCount);
// The create routine of RuntimeError objects: stores the script location
// into the receiver's objectname, class, routinename and line.
KVVM_API std::int32_t fnRuntimeErrorCreate(ob_this* s, std::uint32_t argCount);

// The version of the native-extension interface this machine offers.
KVVM_API std::uint32_t KVX_GetVersion();

// Timer(seconds [, window]): starts (non-zero) or stops (0 or less) the
// window's timer 1; -1 without a target window.
KVVM_API std::int32_t fnTimer(ob_this* s, std::uint32_t argCount);
// Idle(seconds): arms (above 0) or stops the application's Idle event.
KVVM_API std::int32_t fnIdle(ob_this* s, std::uint32_t argCount);
// The idle timer's procedure (window, message, timer id, tick count): fires
// the application's Idle event when the task of the timer has seen no input
// for its idle period, and starts the count again.
KVVM_API void FN_EvtTimerWnd(kvp::HWND window, std::uint32_t message, std::uintptr_t timer, std::uint32_t tick);
KVVM_API std::int32_t fnYield(ob_this* s, std::uint32_t argCount);
// Sleep(seconds): 1 after blocking that long; 0 or fewer seconds do not block,
// and counts beyond 32 bits of milliseconds are clamped. On the window
// manager's virtual clock the clock is moved on instead of blocking.
KVVM_API std::int32_t fnSleep(ob_this* s, std::uint32_t argCount);

}  // extern "C"

namespace kvvm::sysfunc {

// Fields of the environment object.
enum EnvField : std::uint32_t {
  kEnvKvType = 0,
  kEnvKvMajor,
  kEnvKvMinor,
  kEnvKvFixes,
  kEnvKvBuild,
  kEnvOsType,
  kEnvOsMajor,
  kEnvOsMinor,
  kEnvOsFixes,
  kEnvCpuType,
  kEnvWin16,
  kEnvMachineCode,
  kEnvScreenWidth,
  kEnvScreenHeight,
  kEnvNumberOfColors,
  kEnvLanguage,
  kEnvCharset,
  kEnvFieldCount
};

// The languageid value of a language name (compared without case):
// languageenglish (9) for a name it does not know.
std::int16_t language_id(std::u16string_view name);

// The message-box thread: the id of the thread now showing a box, 0 when none.
std::uint32_t message_box_thread();

// What the timer functions ask of others. The default fires the Idle event
// of the application object by its class event id (FN_TriggerVtableEvent);
// tests record it.
// X(entry, type, default, kind); the defaults are fntimer.cpp's.
#define KV_FN_TIMER_SEAMS(X)                                                                                         \
  X(fire_event, std::uint32_t(ob_this* s, void* object, std::uint16_t eventId), fire_vtable_event, KV_SEAM_REAL)

struct TimerSeams {
  KV_FN_TIMER_SEAMS(KV_SEAM_MEMBER)
};
const TimerSeams* install_timer_seams(const TimerSeams* table);  // null restores the default

// The idle table's size, and the entries now taken.
constexpr std::uint32_t kIdleEntries = 32;
std::uint32_t idle_entries_taken();

}  // namespace kvvm::sysfunc
