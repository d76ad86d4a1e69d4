// Progress bars, animations and track bars.
#include "platform/user/controls/controls.h"
#include "vm/builtins/controls/fnbars.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnowner.h"

using kvvm::ctl::Call;

namespace {

constexpr std::uint32_t kProgressSetRange = kvp::WM_USER + 1;
constexpr std::uint32_t kProgressAdvance = kvp::WM_USER + 3;
constexpr std::uint32_t kProgressStep = kvp::WM_USER + 5;

// Two 16-bit halves, lo in the low word: pack(3, 8) is 0x00080003. Higher bits are cut, so -1
// becomes 0xFFFF and pack(0, -1) is 0xFFFF0000.
kvp::LPARAM pack(std::int32_t lo, std::int32_t hi) {
  return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(lo) & 0xFFFF) | ((static_cast<std::uint32_t>(hi) & 0xFFFF) << 16));
}

FN_PROGRESS_CREATE* kept(CTLDATA* r) { return r ? static_cast<FN_PROGRESS_CREATE*>(r->createData) : nullptr; }

// The animation's child window, which takes every animation message.
kvp::HWND animation_child(CTLDATA* r) {
  if (!r || !r->runData) return nullptr;
  return reinterpret_cast<kvp::HWND>(static_cast<const std::uintptr_t*>(r->runData)[FN_ANIMRUN_WINDOW]);
}

// Shared by play and seek, which check the ranges first. A repeat of -1 goes out as 0xFFFFFFFF,
// which the control takes as endless.
std::int32_t play(ob_this* s, std::int32_t from, std::int32_t to, std::int32_t repeat) {
  Call c(s);
  const kvp::HWND child = animation_child(c.record());
  if (!child) return c.integer_result(-1);
  const kvp::LRESULT ok = kvp::usr::send_message(child, kvp::ACM_PLAY, static_cast<std::uint32_t>(repeat), pack(from, to));
  return c.integer_result(ok ? 1 : -1);
}

}  // namespace

extern "C" {

// Changes the bar's own range only. The kept minimum and maximum stay, and fnPRStepIt goes on
// wrapping by them.
std::int32_t fnPRSetRange(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t start = c.integer();
  const std::int32_t end = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  c.send(kProgressSetRange, 0, pack(start, end));
  return c.integer_result(1);
}

std::int32_t fnPRStepIt(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  FN_PROGRESS_CREATE* k = kept(r);
  if (!k) return c.integer_result(-1);
  // The bar steps by itself; the kept position is worked out separately below. With 0 to 100,
  // position 95 and step 10, the sum 105 exceeds 100 and becomes 5; with position 5 and step -10,
  // -5 becomes 95.
  c.send(kProgressStep);
  std::int32_t next = k->position + k->setStep;
  if (k->minPosition != 0) {
    // Wrapping by the maximum alone would leave the range: the bar's own
    // position after the step is the one kept.
    next = static_cast<std::int32_t>(c.send(kvp::PBM_GETPOS));
  } else if (next > k->maxPosition) {
    next -= k->maxPosition;
  } else if (next < k->minPosition) {
    next += k->maxPosition;
  }
  k->position = next;
  ob_set_int_field(s, c.self(), kvvm::ctl::kProgressPosition, static_cast<std::int16_t>(next));
  return c.integer_result(1);
}

// Adds to the kept position without wrapping it, and leaves the object's position field as it was.
std::int32_t fnPROffsetPos(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t increment = c.integer();
  if (c.null()) return c.null_result();
  FN_PROGRESS_CREATE* k = kept(c.record());
  if (!k) return c.integer_result(-1);
  c.send(kProgressAdvance, static_cast<kvp::WPARAM>(static_cast<kvp::LPARAM>(increment)));
  k->position += increment;
  return c.integer_result(1);
}

std::int32_t fnPlayAnimation(ob_this* s, std::uint32_t argc) {
  if (argc != 3) return kvvm::sysfunc::int_result(s, -1);
  bool n1 = false, n2 = false, n3 = false;
  const std::int32_t from = kvvm::sysfunc::long_arg(s, &n1);
  const std::int32_t to = kvvm::sysfunc::long_arg(s, &n2);
  const std::int32_t repeat = kvvm::sysfunc::long_arg(s, &n3);
  // A frame has to fit the 16 bits that pack() gives it. An end of -1 means the last frame. A null
  // argument answers -1 here, not null.
  if (n1 || n2 || n3 || from < 0 || from >= 65536 || to < -1 || to >= 65536 || repeat < -1 || repeat >= 65536)
    return kvvm::sysfunc::int_result(s, -1);
  return play(s, from, to, repeat);
}

std::int32_t fnSeekAnimation(ob_this* s, std::uint32_t argc) {
  if (argc != 1) return kvvm::sysfunc::int_result(s, -1);
  bool null = false;
  const std::int32_t frame = kvvm::sysfunc::long_arg(s, &null);
  if (null || frame < 0 || frame > 65535) return kvvm::sysfunc::int_result(s, -1);
  // Seeking plays a single frame once: frame 7 is sent as from 7 to 7.
  return play(s, frame, frame, 1);
}

std::int32_t fnStopAnimation(ob_this* s, std::uint32_t) {
  Call c(s);
  const kvp::HWND child = animation_child(c.record());
  return c.integer_result(child && kvp::usr::send_message(child, kvp::ACM_STOP, 0, 0) ? 1 : -1);
}

std::int32_t fnTRSetSelectionRange(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t start = c.integer();
  const std::int32_t end = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  // The 1 asks the track bar to redraw with the new selection.
  c.send(kvp::TBM_SETSEL, 1, pack(start, end));
  return c.integer_result(1);
}

}  // extern "C"
