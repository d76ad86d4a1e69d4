// Type-library files: the bytes read as a library and, when they are one,
// every type, member and parameter walked through the readers.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/com/typelib/typelib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvp::ITypeLib* lib = nullptr;
  if (kvp::SUCCEEDED(kvp::com::load_type_lib_from_memory(data, size, &lib))) {
    const std::string text = kvp::com::type_lib_text(lib);
    (void)text;
    lib->Release();
  }
  return 0;
}
