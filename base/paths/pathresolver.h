#pragma once
// The path resolver: parses paths of a configurable syntax, normalises "."
// and "..", makes paths absolute against a base or relative to one, splits
// off names and folders and tells whether one path lies inside another.
//
// Text results point into the object's result text and stay valid until the
// next operation that returns a text, or the release. A base of null means
// the object's own base folder.
#include <cstdint>

#include "base/export.h"

class PathResolver {
 public:
  virtual std::int32_t IsValid(const char16_t* path) = 0;
  // The destination needs room for the normalised path: at most the path's
  // length times the output separator's, plus the root text, plus one.
  virtual std::int32_t Normalize(const char16_t* path, char16_t* destination) = 0;
  virtual std::int32_t IsWellFormed(const char16_t* path) = 0;
  virtual std::int32_t IsAbsolute(const char16_t* path) = 0;
  virtual const char16_t* SetBase(const char16_t* path) = 0;
  virtual const char16_t* GetFileName(const char16_t* path) = 0;
  virtual const char16_t* GetDirectory(const char16_t* path) = 0;
  virtual const char16_t* GetBase() = 0;
  virtual std::int32_t IsWithin(const char16_t* path, const char16_t* base) = 0;
  virtual const char16_t* MakeRelative(const char16_t* path, const char16_t* base) = 0;
  virtual const char16_t* MakeAbsolute(const char16_t* path, const char16_t* base) = 0;

 protected:
  ~PathResolver() = default;
};

extern "C" {

// The flags count by their low byte. Null texts count as empty, except a
// null separator set, which is slash and backslash.
KVSHARED_API PathResolver* CreatePathResolver(const char16_t* base, std::int32_t caseSensitive,
                                              const char16_t* separators, const char16_t* outputSeparator,
                                              std::int32_t allAbsolute, const char16_t* root);
KVSHARED_API void ReleasePathResovler(PathResolver* resolver);

}  // extern "C"
