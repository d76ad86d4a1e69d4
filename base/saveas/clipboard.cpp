// Tab-separated text built in memory and put on the clipboard as Unicode
// text when the save ends.
#include <cstring>

#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"
#include "platform/clipboard/clipboard.h"

namespace kvshared::saveas {
namespace {

constexpr std::uint32_t kMinGrowth = 4000;  // bytes

// The window that owns the clipboard while the text goes on it. The headless
// window layer has no active window to offer yet, so the clipboard is opened
// without one.
kvp::HWND active_window() { return nullptr; }

bool append(OS_SAVE* save, std::u16string_view text) {
  OS_SAVECLIP& clip = save->output.clip;
  if (text.empty()) return true;
  if (text.size() > 0x0FFFFFFF) return false;
  const auto units = static_cast<std::uint32_t>(text.size());
  if (2ull * units >= static_cast<std::uint64_t>(clip.capacity) - 2ull * clip.length) {
    const std::uint64_t growth = 8ull * units < kMinGrowth ? kMinGrowth : 8ull * units;
    const std::uint64_t capacity = clip.capacity + growth;
    if (capacity > 0x7FFFFFFF) return false;
    void* block = clip.text ? kvstg_realc(save->context, clip.text, static_cast<std::uint32_t>(capacity), save->pool)
                            : kvstg_alc(save->context, static_cast<std::uint32_t>(capacity), save->pool);
    if (!block) return false;
    clip.text = static_cast<char16_t*>(block);
    clip.capacity = static_cast<std::uint32_t>(capacity);
  }
  std::memcpy(clip.text + clip.length, text.data(), text.size() * sizeof(char16_t));
  clip.length += units;
  clip.text[clip.length] = 0;
  return true;
}

// Puts the text on the clipboard (nothing but an empty clipboard when there
// is no text); false when the clipboard cannot be opened or take the text.
bool publish(const OS_SAVECLIP& clip) {
  kvp::HGLOBAL block = nullptr;
  if (clip.length > 0) {
    const std::size_t bytes = 2 * static_cast<std::size_t>(clip.length) + 2;
    block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_DDESHARE, bytes);
    if (!block) return false;
    void* to = kvp::gmem::global_lock(block);
    if (!to) {
      kvp::gmem::global_free(block);
      return false;
    }
    std::memcpy(to, clip.text, bytes);
    kvp::gmem::global_unlock(block);
  }
  if (!kvp::clip::open_clipboard(active_window())) {
    if (block) kvp::gmem::global_free(block);
    return false;
  }
  bool ok = kvp::clip::empty_clipboard();
  if (ok && block) ok = kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, block) != nullptr;
  if (!ok && block) kvp::gmem::global_free(block);  // the clipboard did not take it
  kvp::clip::close_clipboard();
  return ok;
}

OS_SAVE* clip_begin(OS_FILETYPE*, kvstg_context* context, kvstg_pool* pool, const char16_t*, std::int32_t rowCount,
                    std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  return osSaveBegin(context, pool, nullptr, rowCount, columnCount, flags, encoding);
}

std::int32_t clip_column(OS_FILETYPE*, OS_SAVE* save, const char16_t* name, std::int32_t width, std::int32_t kind) {
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) {
    std::u16string piece;
    delimited_column(save, name, false, &piece);
    ok = append(save, piece);
  }
  next_column(save, false);
  return ok ? 1 : 0;
}

std::int32_t clip_value(OS_FILETYPE*, OS_SAVE* save, const void* value) {
  if (!current_column(save)) return 0;
  std::u16string piece;
  const bool ok = delimited_value(save, value, false, &piece) && append(save, piece);
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t clip_end(OS_FILETYPE*, OS_SAVE* save) {
  OS_SAVECLIP& clip = save->output.clip;
  const bool ok = publish(clip);
  if (clip.text) kvstg_fee(save->context, clip.text);
  clip = {};
  osSaveEnd(save);
  return ok ? 1 : 0;
}

const OS_FILETYPE_OPS kClipboardOps = {clip_begin, clip_column, clip_value, clip_end};

}  // namespace

OS_FILETYPE* new_clipboard_writer() {
  auto* w = static_cast<OS_FILETYPE*>(KvHeap_malloc(sizeof(OS_FILETYPE)));
  if (!w) return nullptr;
  w->ops = &kClipboardOps;
  return w;
}

}  // namespace kvshared::saveas
