#pragma once
// The in-place state of a report's OLE objects, kept by the engine in the
// instance and read and filled by the window layer (through external
// function 31): which object of which report is active in place, the
// window that the window layer lends it, the menu values handed between
// the window layer and the OLE layer, and the frame mode. Natural layout;
// the window layer's view of the record is checked against these offsets.
#include <cstddef>
#include <cstdint>

struct RPInstance;
struct RPOleDef;

struct RPOleState {
  RPInstance* instance;       // the instance whose object is active in place
  void* reportWindow;         // that instance's window
  void* inPlaceWindow;        // lent by the window layer on notification 2342
  RPOleDef* activeObject;     // none when nothing is active
  void* activeControl;        // the active object's control
  std::int32_t menuCount;     // filled by the window layer on notification 2344
  void* menuEntries;          // given by the OLE layer before notification 2345
  std::int16_t frameMode;     // filled by the window layer on notification 2352
  std::uint8_t reserved[14];
};

inline constexpr std::size_t RP_OLESTATE_INPLACE_WINDOW = offsetof(RPOleState, inPlaceWindow);
inline constexpr std::size_t RP_OLESTATE_MENU_COUNT = offsetof(RPOleState, menuCount);
inline constexpr std::size_t RP_OLESTATE_MENU_ENTRIES = offsetof(RPOleState, menuEntries);
inline constexpr std::size_t RP_OLESTATE_FRAME_MODE = offsetof(RPOleState, frameMode);
static_assert(RP_OLESTATE_INPLACE_WINDOW == 16 && RP_OLESTATE_MENU_COUNT == 40 && RP_OLESTATE_MENU_ENTRIES == 48 &&
              RP_OLESTATE_FRAME_MODE == 56);
