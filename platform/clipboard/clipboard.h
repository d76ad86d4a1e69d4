#pragma once
// The clipboard of the process: one store of data handles by format, opened
// by one thread at a time. Data are movable global memory blocks
// (platform/ole/ole.h); a block put on the clipboard belongs to it from then
// on and is freed when the clipboard is emptied or the format is replaced.
//
// The store lives in this process only; nothing is exchanged with other
// programs. Tests read it back through the same functions.
//
// Text is offered in both forms: CF_TEXT (code page 1252) is made from
// CF_UNICODETEXT and the other way round, and CF_DIB from CF_BITMAP (a
// bitmap handle, deleted with the clipboard's contents) and back. A null
// handle promises the format: the owner gets WM_RENDERFORMAT when it is
// asked for (and may then set it without opening the clipboard), and
// WM_RENDERALLFORMATS when it is destroyed while it still owes formats.
// Emptying the clipboard sends WM_DESTROYCLIPBOARD to the owner.
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/ole/ole.h"

namespace kvp {

using HWND = void*;

// Standard formats.
constexpr std::uint32_t CF_TEXT = 1;
constexpr std::uint32_t CF_BITMAP = 2;
constexpr std::uint32_t CF_OEMTEXT = 7;
constexpr std::uint32_t CF_DIB = 8;
constexpr std::uint32_t CF_UNICODETEXT = 13;
// A list of files (platform/shell/shell.h: a DROPFILES block).
constexpr std::uint32_t CF_HDROP = 15;
// A packed bitmap with a header of the fifth version (124 bytes).
constexpr std::uint32_t CF_DIBV5 = 17;

// Set as the last error (platform/file/file.h) by the calls that need the
// clipboard open on the calling thread.
inline constexpr std::uint32_t ERROR_CLIPBOARD_NOT_OPEN = 1418;

namespace clip {

// Opens the clipboard for the calling thread with the given owner window
// (null for none). Fails with ERROR_ACCESS_DENIED as the last error while another thread, or
// the same thread under another owner, holds it open; opening it again under
// the same owner succeeds.
KVP_API bool open_clipboard(HWND owner);
// Closes it; false when the calling thread does not hold it open.
KVP_API bool close_clipboard();
// Frees every block on the clipboard and makes the opening window its owner.
// False when the calling thread does not hold it open.
KVP_API bool empty_clipboard();
// Puts a block on the clipboard in the given format, freeing the block that
// the format held before. The handle on success; null (and the block stays
// the caller's) when the clipboard is not open on this thread, the format is
// 0 or the handle is not a live global memory block.
KVP_API HGLOBAL set_clipboard_data(std::uint32_t format, HGLOBAL data);
// The block of a format, still owned by the clipboard; null when the
// clipboard is not open on this thread or holds nothing in that format.
KVP_API HGLOBAL get_clipboard_data(std::uint32_t format);
KVP_API bool is_clipboard_format_available(std::uint32_t format);
KVP_API std::int32_t count_clipboard_formats();
// The owner set by the last empty_clipboard, and the window that holds the
// clipboard open (null when it is closed or opened without a window).
KVP_API HWND get_clipboard_owner();
KVP_API HWND get_open_clipboard_window();

// Formats registered by name, on the atoms of registered messages
// (0xC000..0xFFFF); 0 for an empty name.
KVP_API std::uint32_t register_clipboard_format(const char16_t* name);
KVP_API std::u16string get_clipboard_format_name(std::uint32_t format);
// The format after `format` (0 starts), 0 after the last; only while open.
KVP_API std::uint32_t enum_clipboard_formats(std::uint32_t format);
// The window layer tells of a window going (WM_RENDERALLFORMATS to an owner
// that still owes formats).
KVP_API void window_destroying(HWND window);

}  // namespace clip
}  // namespace kvp
