#pragma once
// A script object for benchmarks whose attributes are plain records, all
// starting as one value.
#include "vm/objmgr/ob_fields_testing.h"

namespace kvbench {

using Fields = ob_testing::FieldRecords<OB_OBJECT>;

}  // namespace kvbench
