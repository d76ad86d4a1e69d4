// Texts of the executable builder.
#include "platform/res/resources.h"

namespace {
const kvp::res::StringEntry kStrings[] = {
    {21303, u"Could not find resource file '%s'. Continue?"},
};
}  // namespace

KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)
