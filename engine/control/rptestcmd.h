#pragma once
// The test command file "omqarpi.ini" of the report control (private
// message 1362, RPRowpaneCtrl::RunTestCommand) and its two 8-bit
// companions for test tools.
//
// Sections and keys: "Describe" "Command" (a Describe request), "Item"
// "Row" and "Column" (1-based), "Save" "Filename", "Type" (the save-as type
// less one) and "Headings" (non-zero: with column headers), "Output"
// "Filename" (the file that receives the answer: FF FE, then the answer in
// UTF-16LE without a terminator, made new each time).
#include <cstdint>

#include "engine/definition/rprecords.h"

// The instance of a report control window, none for any other window.
RPInstance* rpTestInstanceOfWindow(void* window);
// Saves like the Save command: the save result, -1 for a window that is no
// report window or an absent name.
std::int32_t rpTestSaveAs8Bit(void* window, const char* file, std::int32_t typeLessOne, std::int32_t headings);
// The item's unformatted text (at most 511 characters) as a new 8-bit text
// that the caller frees with free(); a blank for row or column 0 or for a
// window that is no report window.
char* rpTestItemText8Bit(void* window, std::int32_t row, std::int32_t column);
