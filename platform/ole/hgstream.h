#pragma once
// A stream over a movable global memory block (CreateStreamOnHGlobal): its
// size is the block's at the start, and writing past the end grows the
// block. A null block makes a new, empty one. With deleteOnRelease the
// stream frees the block with its last clone.
#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/ole/ole.h"

namespace kvp {
class IStream;
namespace ole {

KVP_API HRESULT create_stream_on_hglobal(HGLOBAL block, bool deleteOnRelease, IStream** out);

}  // namespace ole
}  // namespace kvp
