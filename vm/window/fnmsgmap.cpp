// The message and notification maps: one sorted table of (map, key, event)
// rows read from fnmsgmap.inc, and the window-message map as a direct array.
#include "vm/window/fnmsgmap.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Turns window messages, messages sent by scripts and control notification codes into system event
// numbers. The rows are sorted at compile time by map and key for a binary search, while plain
// window messages index an array built from the same rows. The public functions pick the map from
// the control kind and answer FN_SYSEVT_NONE when nothing matches. The tables are constants, so
// lookups need no set-up and no order of calls.
enum Map : std::uint8_t {
  MSG,
  CUSTOM,
  SENT_BUTTON,
  SENT_DROPDOWN,
  SENT_EDIT,
  SENT_LISTBOX,
  SENT_ROWPANE,
  CMD_1,
  CMD_2,
  CMD_3,
  CMD_4,
  CMD_5,
  CMD_6,
  CMD_7,
  CMD_9,
  CMD_10,
  CMD_11,
  CMD_12,
  CMD_13,
  CMD_14,
  CMD_15,
  CMD_16,
  CMD_17,
  CMD_18,
  CMD_19,
  NOTIFY_10,
  NOTIFY_12,
  NOTIFY_13,
  kNoMap,
};

// The key is signed because notification codes can be negative, such as -551 for a tab's selection
// change.
struct Row {
  Map map;
  std::int32_t key;
  std::uint16_t event;
};

constexpr Row kRows[] = {
#define KV_MAP(map, key, word) {map, key, FN_EVT_##word},
#include "vm/window/fnmsgmap.inc"
#undef KV_MAP
};

// Leaves the event out, so a probe with event 0 equals the row it looks for. Sorting and searching
// must both use this order.
constexpr bool less(const Row& a, const Row& b) { return a.map != b.map ? a.map < b.map : a.key < b.key; }

constexpr auto kSorted = [] {
  std::array<Row, std::size(kRows)> rows{};
  std::copy(std::begin(kRows), std::end(kRows), rows.begin());
  std::sort(rows.begin(), rows.end(), less);
  return rows;
}();

// Equal keys are neighbours after sorting, and neither is less than the other, so a repeated (map,
// key) pair stops the build.
constexpr bool keys_unique() {
  for (std::size_t i = 1; i < kSorted.size(); ++i) {
    if (!less(kSorted[i - 1], kSorted[i])) return false;
  }
  return true;
}
static_assert(keys_unique(), "one row per key of a map");

constexpr std::uint32_t kMessages = 1024;
constexpr auto kByMessage = [] {
  std::array<std::uint16_t, kMessages> events{};
  events.fill(FN_SYSEVT_NONE);
  for (const Row& r : kRows) {
    // A MSG key outside 0 to 1023 would index past the array, which a constant expression does not
    // allow, so it fails to compile.
    if (r.map == MSG) events[static_cast<std::uint32_t>(r.key)] = r.event;
  }
  return events;
}();

std::uint16_t find(Map map, std::int32_t key) {
  const Row probe{map, key, 0};
  const auto* it = std::lower_bound(kSorted.begin(), kSorted.end(), probe, less);
  // The search stops at the first row not below the probe, which may be another key, the next map
  // or the end.
  return it != kSorted.end() && it->map == map && it->key == key ? it->event : FN_SYSEVT_NONE;
}

// The WM_COMMAND map of a kind, and whether the button map comes first.
Map command_map(std::int32_t kind, bool* buttonsFirst) {
  static constexpr Map kByKind[20] = {kNoMap, CMD_1,  CMD_2,  CMD_3,  CMD_4,  CMD_5,  CMD_6,
                                      CMD_7,  kNoMap, CMD_9,  CMD_10, CMD_11, CMD_12, CMD_13,
                                      CMD_14, CMD_15, CMD_16, CMD_17, CMD_18, CMD_19};
  *buttonsFirst = kind == 9 || (kind >= 15 && kind <= 19 && kind != 16);
  return kind >= 0 && kind < 20 ? kByKind[kind] : kNoMap;
}

}  // namespace

extern "C" {

std::uint16_t FN_SysEvtFromMsg(std::uint32_t message) {
  return message < kMessages ? kByMessage[message] : FN_SYSEVT_NONE;
}

}  // extern "C"

std::uint16_t FN_SysEvtFromCustom(std::uint32_t message) {
  // Larger values would turn negative in the cast, 0xFFFFFFFF into -1, and could meet a negative
  // key.
  return message <= 0x7FFFFFFFu ? find(CUSTOM, static_cast<std::int32_t>(message)) : FN_SYSEVT_NONE;
}

std::uint16_t FN_SysEvtFromSent(std::int32_t kind, std::uint32_t message) {
  Map map = kNoMap;
  switch (kind) {
    case 1: map = SENT_BUTTON; break;
    case 2: map = SENT_ROWPANE; break;
    case 3: map = SENT_DROPDOWN; break;
    case 4: map = SENT_EDIT; break;
    case 5: map = SENT_LISTBOX; break;
    default: return FN_SYSEVT_NONE;
  }
  return message <= 0x7FFFFFFFu ? find(map, static_cast<std::int32_t>(message)) : FN_SYSEVT_NONE;
}

std::uint16_t FN_SysEvtFromCommand(std::int32_t kind, std::int32_t code) {
  bool buttonsFirst = false;
  const Map map = command_map(kind, &buttonsFirst);
  if (buttonsFirst) {
    // A code held by both maps gives the button's event: kind 15 asks CMD_1 and only then CMD_15,
    // while kind 16 asks CMD_16 alone.
    const std::uint16_t event = find(CMD_1, code);
    if (event != FN_SYSEVT_NONE) return event;
  }
  return map == kNoMap ? FN_SYSEVT_NONE : find(map, code);
}

std::uint16_t FN_SysEvtFromNotify(std::int32_t kind, std::int32_t code) {
  switch (kind) {
    case 10: {
      // The tab control's own notifications, then the drag codes.
      const std::uint16_t event = find(NOTIFY_10, code);
      return event != FN_SYSEVT_NONE ? event : find(CMD_10, code);
    }
    case 12: return find(NOTIFY_12, code);
    case 13: return find(NOTIFY_13, code);
    // These kinds have no notification map of their own and share the command lookup, button map
    // included where it applies.
    case 15: case 16: case 17: case 18: case 19: return FN_SysEvtFromCommand(kind, code);
    default: return FN_SYSEVT_NONE;  // 7 goes through the user object's class; the rest have none
  }
}
