#pragma once
// The test input channel: input from outside the process, for tests that
// drive a running application as a user would. It is on only while the
// environment has KVP_TEST_INPUT=1; then every top-level window is published
// on the bridge, and a WM_COPYDATA sent to one of them from another process
// with dwData kTestInputTag is not given to the window: its block, records
// of input one a line (UTF-8), is queued for the window's thread, which
// replays one record each time it finds its queue idle, through the driver:
//
//   click X Y     the left button pressed and let go at (X, Y), pixels of
//                 the window's client area
//   type TEXT     each UTF-16 unit of TEXT typed (the rest of the line)
//   key VK        the virtual key VK (a decimal number) pressed and let go
//   answer N      a message box the thread shows takes the answer of its Nth
//                 button (1 to 9, as they stand from the left) instead of its
//                 default one: the answers are left for the boxes in their
//                 order, each box taking the first one left, so an answer
//                 goes before the record whose handling shows its box
//
// The send answers 1 when every record read, 0 (and nothing is queued) when
// one did not.
#include <cstdint>
#include <string_view>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp::usr {

constexpr std::uintptr_t kTestInputTag = 0x4B565449;  // "KVTI"

KVP_API bool test_input_on();
// Reads the records and queues them for the thread of the window, which is
// woken; false, with nothing queued, for a record that does not read.
KVP_API bool queue_test_input(HWND window, std::string_view records);
// Replays the calling thread's next record; false when it has none.
KVP_API bool replay_test_input();
// The first button (1 to 9) that answer records left for the calling
// thread's message boxes, taken; 0 when none is left.
KVP_API std::int32_t take_test_answer();
// The records still queued for the calling thread.
KVP_API std::size_t test_input_pending();

}  // namespace kvp::usr
