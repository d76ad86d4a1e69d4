#pragma once
// A small embeddable object for the tests of containers: "KVTest.Drawing",
// a registered in-process class whose objects fill their rectangle with one
// colour, keep a text in the stream "Contents" of their storage, activate
// in place and report what their container asked of them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/gdi/types.h"

namespace kvp::testing {

// {6B1E0A10-5C3D-4E1F-9A2B-0C1D2E3F4A01}
inline constexpr CLSID CLSID_TestDrawing = {0x6B1E0A10, 0x5C3D, 0x4E1F,
                                            {0x9A, 0x2B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x01}};
inline constexpr const char16_t* kTestDrawingProgId = u"KVTest.Drawing";
// The colour a drawing fills its rectangle with.
inline constexpr COLORREF kTestDrawingColour = 0x00FF8000;  // RGB(0, 128, 255)
// Its verbs 0 and 1, as EnumVerbs gives them (with the hide verb, -3, after them).
inline constexpr const char16_t* kTestDrawingVerbs[] = {u"&Edit", u"&Open"};
// Its natural extent: 2540 x 1270 HIMETRIC, 96 x 48 pixels at 96 dpi.
inline constexpr std::int32_t kTestDrawingWidth = 2540, kTestDrawingHeight = 1270;

// What the drawings were asked, in order ("DoVerb -5", "Close 1", "Release"...).
struct TestDrawingLog {
  std::vector<std::string> calls;
  int alive = 0;       // objects alive
  bool activateWhenVisible = false;  // new objects report OLEMISC_ACTIVATEWHENVISIBLE
  bool refuseInPlace = false;        // in-place deactivation answers E_FAIL
  std::int32_t acceleratorKey = 0;   // a key press the active object takes for itself
  std::uint32_t extraMisc = 0;       // more OLEMISC bits of new objects
  bool control = false;              // new objects answer IOleControl
  std::uint32_t controlFlags = 0;    // the CONTROLINFO flags they report
  void* controlAccel = nullptr;      // and their mnemonics' accelerator table
  std::uint16_t controlAccelCount = 0;
  std::size_t count(const std::string& call) const;
};
TestDrawingLog& test_drawing_log();

// Registers the class object and the ProgID (HKEY_CLASSES_ROOT) of the class;
// revokes the class object.
void register_test_drawing();
void revoke_test_drawing();

// The text of a drawing (its IUnknown), set by the tests.
void set_test_drawing_text(IUnknown* object, const std::u16string& text);
std::u16string test_drawing_text(IUnknown* object);

}  // namespace kvp::testing
