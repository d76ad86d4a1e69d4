#pragma once
// The two forms of a result set and the adapters between them: the COM form
// IKV_ResultSet, which "ResultSet" script objects and the Rowpane engine use,
// and the native form, which extension code implements (IKV_NativeResultSet)
// or reads (IKV_ResultSetAccessor). Each adapter is made with one reference,
// the maker's; the last release frees it and releases the set it wraps.
#include "base/contracts/resultset.h"
#include "vm/ext/kvni.h"

namespace kvvm::ext {

// A COM result set over a native one (one reference added to that).
IKV_ResultSet* new_result_set_adapter(IKV_NativeResultSet* native);
// A native accessor over a COM result set (one reference added to that).
IKV_ResultSetAccessor* new_result_set_accessor(IKV_ResultSet* set);

}  // namespace kvvm::ext
