// The script compiler library of the build tools. Applications built here
// are assembled by kvbuild, which compiles nothing from script source, so
// the library holds only what writing their executables calls: the
// application's resources (icons, version information) added to the stub.
// An assembled application declares none, so none are added; a build that
// hands in a resource list fails, since nothing here could add it. The
// compiler's other entry points are not here: a call to one of them fails
// with the object manager's "Error calling external function" message.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t cm_addResourcesToExe(void* /*storage*/,
                                                                                   const char16_t* executable,
                                                                                   void* compilerData,
                                                                                   std::int32_t kind, void* /*description*/,
                                                                                   void* extra) {
  // Byte-code executables only: the stub of machine-code ones is not built.
  return executable && *executable && kind == 0 && !compilerData && !extra ? 1 : 0;
}
