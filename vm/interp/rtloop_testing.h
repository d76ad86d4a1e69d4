#pragma once
// For tests that run routines both ways: the translated or the plain loop for
// a scope, and the library builder's routine and local records.
#include <string>
#include <utility>
#include <vector>

#include "tools/libbuilder/group.h"
#include "vm/interp/rtsteps.h"

namespace rttest {

// The loop translated or plain for a scope; the setting before comes back after.
class RunLoopScope {
 public:
  explicit RunLoopScope(bool translated) : before_(kvvm::rt::translated_runs()) {
    kvvm::rt::set_translated_runs(translated);
  }
  ~RunLoopScope() { kvvm::rt::set_translated_runs(before_); }
  RunLoopScope(const RunLoopScope&) = delete;
  RunLoopScope& operator=(const RunLoopScope&) = delete;

 private:
  bool before_;
};

// A routine answering a long, assembled from code.
inline kvbuild::Routine routine(const char16_t* name, std::string code, std::vector<kvbuild::Local> locals = {}) {
  kvbuild::Routine r;
  r.name = name;
  r.return_type = u"long";
  r.assembly = std::move(code);
  r.locals = std::move(locals);
  return r;
}

inline kvbuild::Local local(const char16_t* name, const char16_t* type = u"long") {
  kvbuild::Local l;
  l.name = name;
  l.type = type;
  return l;
}

}  // namespace rttest
