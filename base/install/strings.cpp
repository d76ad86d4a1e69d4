// Product short names and product names of kvshared's string table.
#include "platform/res/resources.h"

namespace {
const kvp::res::StringEntry kStrings[] = {
    {29, u"kv Kyvanestrand"},
    {30, u"rp RowpaneDesigner"},
    {31, u"qv Quillmark"},
};
}  // namespace

KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)
