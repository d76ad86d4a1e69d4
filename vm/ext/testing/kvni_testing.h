#pragma once
// For the extension tests: routines, arguments and fields of the classes
// their groups build.
#include <string>
#include <utility>
#include <vector>

#include "tools/libbuilder/group.h"

namespace kvnitest {

inline kvbuild::Arg arg(const char16_t* type, std::uint8_t mode = 0) {
  kvbuild::Arg a;
  a.type = type;
  a.mode = mode;
  return a;
}

// A routine with arguments named a0, a1 ...
inline kvbuild::Routine routine(const char16_t* name, std::vector<kvbuild::Arg> args, const char16_t* ret) {
  kvbuild::Routine r;
  r.name = name;
  r.args = std::move(args);
  for (std::size_t i = 0; i < r.args.size(); ++i) r.args[i].name = std::u16string(u"a") + static_cast<char16_t>(u'0' + i);
  r.return_type = ret;
  return r;
}

// A native-extension method (routine kind 6) of the library.
inline kvbuild::Routine native(const char16_t* name, std::vector<kvbuild::Arg> args, const char16_t* ret,
                               const char16_t* library, bool event = false) {
  kvbuild::Routine r = routine(name, std::move(args), ret);
  r.event = event;
  r.kind = 6;
  r.library = library;
  r.has_routine = false;
  return r;
}

inline kvbuild::Field field(const char16_t* name, const char16_t* type) {
  kvbuild::Field f;
  f.name = name;
  f.type = type;
  return f;
}

}  // namespace kvnitest
