/*
 * Declares the event codes, object ids and record type of a log that notify_win_event fills,
 * win_event_log returns by value as a snapshot, and clear_win_event_log empties. A test clears the
 * log, acts, and then compares the records it gets with the ones it expects. The log is shared, so
 * without the clearing the records of earlier work come first.
 */
#pragma once
// Accessibility notifications. Nobody listens here: every notification goes
// into a log, in the order of the calls, that tests read and clear.
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp {

constexpr std::uint32_t EVENT_OBJECT_CREATE = 0x8000;
constexpr std::uint32_t EVENT_OBJECT_DESTROY = 0x8001;
constexpr std::uint32_t EVENT_OBJECT_SHOW = 0x8002;
constexpr std::uint32_t EVENT_OBJECT_HIDE = 0x8003;
constexpr std::uint32_t EVENT_OBJECT_REORDER = 0x8004;
constexpr std::uint32_t EVENT_OBJECT_FOCUS = 0x8005;
constexpr std::uint32_t EVENT_OBJECT_SELECTION = 0x8006;
constexpr std::uint32_t EVENT_OBJECT_SELECTIONADD = 0x8007;
constexpr std::uint32_t EVENT_OBJECT_SELECTIONREMOVE = 0x8008;
constexpr std::uint32_t EVENT_OBJECT_SELECTIONWITHIN = 0x8009;
constexpr std::uint32_t EVENT_OBJECT_STATECHANGE = 0x800A;
constexpr std::uint32_t EVENT_OBJECT_LOCATIONCHANGE = 0x800B;
constexpr std::uint32_t EVENT_OBJECT_NAMECHANGE = 0x800C;
constexpr std::uint32_t EVENT_OBJECT_DESCRIPTIONCHANGE = 0x800D;
constexpr std::uint32_t EVENT_OBJECT_VALUECHANGE = 0x800E;

// An object id names the part of the window that an event is about: zero is the window itself and
// its standard parts are negative, so the field has to stay signed.
constexpr std::int32_t OBJID_WINDOW = 0;
constexpr std::int32_t OBJID_SYSMENU = -1;
constexpr std::int32_t OBJID_TITLEBAR = -2;
constexpr std::int32_t OBJID_MENU = -3;
constexpr std::int32_t OBJID_CLIENT = -4;
constexpr std::int32_t OBJID_VSCROLL = -5;
constexpr std::int32_t OBJID_HSCROLL = -6;
constexpr std::int32_t OBJID_CARET = -8;
constexpr std::int32_t CHILDID_SELF = 0;

namespace usr {

struct WinEvent {
  std::uint32_t event;
  HWND window;
  std::int32_t objectId;
  std::int32_t childId;
  // Compares all four fields, so an expected record must name the same window handle too.
  bool operator==(const WinEvent& o) const = default;
};

KVP_API void notify_win_event(std::uint32_t event, HWND window, std::int32_t objectId, std::int32_t childId);
// The notifications so far (the most recent 10000), oldest first.
KVP_API std::vector<WinEvent> win_event_log();
KVP_API void clear_win_event_log();

}  // namespace usr
}  // namespace kvp
