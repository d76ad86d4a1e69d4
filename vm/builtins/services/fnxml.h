#pragma once
// The global functions XMLParseFile and XMLParseString: a document, named
// or given as text, is read by the SAX parser of the XML service, with a
// validation scheme (valschemetype, default valauto) and up to three parse
// options (booleans, default false). A parse error is reported in a message
// box, or in a string variable passed by reference when one is given that
// is not null. The result is a long: 0 read without error, -1 the service
// failed or the document did not parse, -2 an argument was refused; null
// for a null first argument. XMLParseFile is refused in a secured session.
#include <cstdint>

#include "vm/export.h"

struct ob_this;

// The system type number of the enumeration valschemetype.
inline constexpr std::uint16_t kValSchemeType = 0x4060;

extern "C" {
KVVM_API std::int32_t fnXMLParseFile(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnXMLParseString(ob_this* s, std::uint32_t argCount);
}  // extern "C"

namespace kvvm::services {

enum class XmlSource { File, Text };

// The shared routine of the two handlers: the result above, with *firstNull
// set when the first argument was null.
std::int32_t fnXMLParse(ob_this* s, std::uint32_t argCount, XmlSource kind, bool* firstNull);

}  // namespace kvvm::services
