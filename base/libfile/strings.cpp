// String table of the library manager.
#include "platform/res/resources.h"

namespace {
const kvp::res::StringEntry kStrings[] = {
    {21300, u"Library Manager"},
    {21301, u"Fatal disk error. Retry?"},
    {21302, u"Out of space on disk. Retry?"},
};
}  // namespace

KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)
