// kvtlbdump FILE: prints the type library FILE as sorted text, one line per
// library, type, implemented type, function, parameter and variable.
#include <cstdio>

#include "platform/com/typelib/typelib.h"
#include "platform/kernel/kernel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvtlbdump FILE\n");
    return 2;
  }
  kvp::ITypeLib* lib = nullptr;
  const kvp::HRESULT hr = kvp::com::load_type_lib(kvp::text::from_utf8(argv[1]).c_str(), &lib);
  if (kvp::FAILED(hr)) {
    std::fprintf(stderr, "kvtlbdump: %s cannot be read (0x%08X)\n", argv[1], static_cast<unsigned>(hr));
    return 1;
  }
  std::fputs(kvp::com::type_lib_text(lib).c_str(), stdout);
  lib->Release();
  return 0;
}
