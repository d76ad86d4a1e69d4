// String table of kvshared's operating-system layer.
#include "platform/res/resources.h"

namespace {
const kvp::res::StringEntry kStrings[] = {
    {107, u"Release %d.%d"},
    {108, u"This feature is currently not supported on this platform"},
};
}  // namespace

KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)
