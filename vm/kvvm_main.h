#pragma once
// The run entries of an application executable: the launcher calls
// FN_RunExecutable with its module handle and the text after the program
// name; hosts may call FN_RunExecutableEx with the same values as a block.
// The run itself is the window layer's (vm/window/fnrun.h).
#include "vm/window/fnrun.h"
