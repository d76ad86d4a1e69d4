#pragma once
// Importing the classes of a native extension library: the library's
// description text (KVX_GetDescription) is read into class descriptions,
// which are then converted into compiled classes of the context's library,
// so that scripts can be compiled against them, or built as classes of the
// session at run time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "vm/export.h"
#include "vm/ext/kvclassdt.h"
#include "vm/ext/kvqspp.h"
#include "vm/objmgr/objapi.h"

namespace kvvm::ext {

// What the description parser fills: the class descriptions, in the order
// of the text, and what their conversion needs.
class OBExtensionDescriptionBuilder final : public ObQsppDescriptionSink {
 public:
  OBExtensionDescriptionBuilder(ob_this* context, std::u16string extensionPath, std::u16string targetLibrary)
      : extensionPath_(std::move(extensionPath)), targetLibrary_(std::move(targetLibrary)), context_(context) {}

  void* declareClassForRuntime(const char16_t* name, const char16_t* ancestorName) override;
  void* declareClassForConversion(const char16_t* name, const char16_t* ancestorName) override;
  void* addRoutineForRuntime(void* cls, const char16_t* name, std::int32_t kind,
                             const char16_t* returnTypeName) override;
  void* addRoutineForConversion(void* cls, std::int32_t kind, const char16_t* name,
                                const char16_t* declarationText) override;
  void addArgument(void* routine, const char16_t* name, const char16_t* typeName, std::int32_t passing) override;
  void addUnboundedArrayArgument(void* routine, const char16_t* name, const char16_t* typeName,
                                 std::int32_t passing) override;
  void addBoundedArrayArgument(void* routine, const char16_t* name, const char16_t* typeName,
                               std::int32_t dimensions, const std::int32_t* bounds, std::int32_t passing) override;
  std::int32_t bindEventToken(void* routine, const char16_t* tokenName) override;

  const std::vector<std::unique_ptr<ObQsppClassDT>>& classes() const { return classes_; }
  const std::u16string& extension_path() const { return extensionPath_; }
  const std::u16string& target_library() const { return targetLibrary_; }
  ob_this* context() const { return context_; }

 private:
  ObQsppClassDT* make_class(const char16_t* name, const char16_t* ancestorName);

  std::vector<std::unique_ptr<ObQsppClassDT>> classes_;
  std::u16string extensionPath_;
  std::u16string targetLibrary_;
  ob_this* context_;
};

// Results of describing an extension library.
enum : std::int32_t {
  kDescribeDone = 0,
  kDescribeNoLibrary = 1,
  kDescribeNoDescription = 2,
  kDescribeUnreadable = 3,
  kDescribeClassFailed = 4,
};

// The description text of a loaded extension library, as UTF-16 (8-bit
// text converted): false when it has no KVX_GetDescription.
bool extension_description(kvp::HMODULE module, std::u16string* text);

}  // namespace kvvm::ext

extern "C" {
// Describes the extension library and compiles each of its classes into the
// first library of the context's library list (libraryName is not used):
// 0 done, 1 the library cannot be loaded, 2 it has no description, 3 the
// description cannot be read, 4 a class could not be compiled; E_FAIL
// without a context or path.
KVVM_API std::int32_t ob_convert_kvx_to_native_groups(ob_this* context, const char16_t* libraryName,
                                                      const char16_t* extensionPath);
// Loads the extension library's classes for this session at run time: the
// description is read in full, each class is built as a group in memory
// (each global function as a group of its own), registered for libraryName
// (the extension's path when none is given) and found by name from then
// on. 0, or E_FAIL with none of the classes left in the session.
KVVM_API std::int32_t ob_load_kvx_runtime(ob_this* context, const char16_t* libraryName,
                                          const char16_t* extensionPath);
// The import tool: builds or extends a compiled library from extension
// libraries named on a command line (argument 0 unused; "+" first extends
// the target of the next argument instead of replacing it; the others may
// hold wildcards); each class is built as a group and saved without source.
// 1 when at least one extension library was added, else 0.
KVVM_API std::int32_t ob_save_dll_to_kvd(std::int32_t argc, const char16_t* const* argv);
}
