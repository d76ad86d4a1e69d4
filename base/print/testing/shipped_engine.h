#pragma once
// The shipped engine library opened by a test, with the two exports that
// make a report window: a compiled report shown in a child of an owner
// window of a plain class. The library is closed when the test ends but
// stays loaded (RTLD_NODELETE): what it made while it loaded lives in its
// globals until the process ends, as with a library that cannot unload.
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "platform/user/user.h"

struct RPInstance;
struct ob_this;

struct ShippedEngine {
  using Compile = RPInstance* (*)(const char16_t*, char16_t*, ob_this*, std::int32_t);
  using Create = void* (*)(void*, const char16_t*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, void*, std::int32_t, void*, RPInstance*);

  ShippedEngine() = default;
  // Another build of the library.
  explicit ShippedEngine(const char* path) : library(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
  ShippedEngine(const ShippedEngine&) = delete;
  ShippedEngine& operator=(const ShippedEngine&) = delete;
  ~ShippedEngine() {
    if (library) dlclose(library);
  }

  template <class F>
  F get(const char* name) const {
    return library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
  }

  // A new top-level window of the class `className` (registered here with
  // the default procedure), 200 x 100.
  static kvp::HWND Owner(const char16_t* className) {
    kvp::usr::WindowClass wc{};
    wc.proc = kvp::usr::def_window_proc;
    wc.className = className;
    kvp::usr::register_class(wc);
    return kvp::usr::create_window(0, className, u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
  }

  // A 100 x 50 report window of `r`, child 1 of `parent`.
  void* Window(kvp::HWND parent, RPInstance* r) const {
    return create(nullptr, u"", kvp::WS_CHILD, 0, 0, 100, 50, parent, 1, nullptr, r);
  }

  // A report of the library compiled from statements after "release 12;"
  // (none when it does not compile).
  RPInstance* Report(const std::u16string& statements) const {
    char16_t error[300] = {};
    return compile ? compile((u"release 12;\n" + statements).c_str(), error, nullptr, 0) : nullptr;
  }

  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  Compile compile = get<Compile>("rpCompile");
  Create create = get<Create>("rpCreateWindow");
};
