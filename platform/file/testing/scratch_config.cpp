// Linked into every test program: the program runs with a configuration
// folder of its own (kvp::testing::ScratchConfigHome), made as it loads,
// before any test, and removed as it exits.
#include "platform/file/testing/scratch_folder.h"

namespace {
const kvp::testing::ScratchConfigHome g_configHome;
}  // namespace
