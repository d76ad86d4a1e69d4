#pragma once
// The clipboard of the process: one store of data handles by format, opened
// by one thread at a time. Data are movable global memory blocks
// (platform/ole/ole.h); a block put on the clipboard belongs to it from then
// on and is freed when the clipboard is emptied or the format is replaced.
//
// The store lives in this process only; nothing is exchanged with other
// programs. Tests read it back through the same functions.
#include <cstdint>

#include "platform/export.h"
#include "platform/ole/ole.h"

namespace kvp {

using HWND = void*;

// Standard formats.
constexpr std::uint32_t CF_TEXT = 1;
constexpr std::uint32_t CF_OEMTEXT = 7;
constexpr std::uint32_t CF_UNICODETEXT = 13;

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

}  // namespace clip
}  // namespace kvp
