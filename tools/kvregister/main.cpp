// kvregister: loads a library of in-process servers and registers them by
// its DllRegisterServer, under the registry of the run (the user's, or the
// one XDG_CONFIG_HOME names).
//
//   kvregister LIBRARY
//
// LIBRARY is a module name as the platform loads it ("kvtestauto.dll").
// Exit status: 0 registered, 1 the library or its entry was not found,
// 2 the registration failed (its result is printed), 3 bad usage.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/com/com.h"
#include "platform/dl/dl.h"

int main(int argc, char** argv) {
  using namespace kvp;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvregister LIBRARY\n");
    return 3;
  }
  const std::string name(argv[1]);
  const std::u16string wide(name.begin(), name.end());
  HMODULE library = dl::load_library(wide);
  auto entry = library ? reinterpret_cast<HRESULT (*)()>(dl::get_proc_address(library, "DllRegisterServer")) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "kvregister: %s has no DllRegisterServer\n", argv[1]);
    return 1;
  }
  const HRESULT hr = entry();
  if (FAILED(hr)) {
    std::fprintf(stderr, "kvregister: %s answered 0x%08X\n", argv[1], static_cast<unsigned>(hr));
    return 2;
  }
  return 0;
}
