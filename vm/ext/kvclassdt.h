#pragma once
// The description of one class of a native extension library, as its
// description text declares it: the class and its ancestor, the routines
// with their arguments (read in full, for building), and each routine's
// declaration as written (for conversion). Conversion turns the class into
// script source, writes it into a source entry of a library and compiles the
// class's entry from it; run-time building makes the class a group of the
// session directly in memory.
//
// Names are kept in lower case, as the description parser hands them over.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

namespace kvvm::ext {

struct ObQsppArgument {
  std::u16string name;
  std::u16string typeName;
  std::uint16_t type = 0xFFFF;  // resolved when a group is built
  std::uint16_t passing = 0;    // 0 by value, 1 by reference, 3 read-only
  bool array = false;
  // The bounds of a bounded array, a pair (lower, upper) per dimension; empty
  // for an unbounded one.
  std::vector<std::int32_t> bounds;
};

struct ObQsppRoutine {
  std::u16string name;
  bool event = false;
  std::u16string returnTypeName;
  std::uint16_t returnType = 0xFFFF;
  std::uint16_t eventNumber = 0xFFFF;  // the system event, when the routine stands for one
  std::vector<ObQsppArgument> arguments;

  void addArgument(std::u16string_view argumentName, std::u16string_view typeName, std::uint16_t passing);
  void addUnboundedArrayArgument(std::u16string_view argumentName, std::u16string_view typeName,
                                 std::uint16_t passing);
  void addBoundedArrayArgument(std::u16string_view argumentName, std::u16string_view typeName,
                               std::int32_t dimensions, const std::int32_t* bounds, std::uint16_t passing);
  void setEventNumber(std::uint16_t number) { eventNumber = number; }
};

struct ObQsppRoutineText {
  bool event = false;
  std::u16string name;
  std::u16string declaration;  // the rest of the description line after the keyword
};

class ObQsppClassDT {
 public:
  ObQsppClassDT(std::u16string name, std::u16string ancestorName);
  virtual ~ObQsppClassDT() = default;
  ObQsppClassDT(const ObQsppClassDT&) = delete;
  ObQsppClassDT& operator=(const ObQsppClassDT&) = delete;

  virtual const std::u16string& ancestorName() const { return ancestor_; }
  virtual bool isVisual() const { return false; }

  const std::u16string& name() const { return name_; }
  // The class name with ".fun" for a global function's class
  // (ancestor "function_object"), else with ".udo".
  const std::u16string& entryName() const { return entryName_; }
  bool isFunctionObject() const;
  // The class that gathers the description's global functions.
  bool isGlobalFunctions() const;
  const std::vector<ObQsppRoutine>& routines() const { return routines_; }
  const std::vector<ObQsppRoutineText>& routineTexts() const { return texts_; }

  // Null for an event whose name (without regard to case) the class has already.
  ObQsppRoutine* addRoutine(std::u16string_view routineName, bool isEvent, std::u16string_view returnTypeName);
  // Null for an event whose name the class has already among its declarations.
  ObQsppRoutineText* addRoutineText(bool isEvent, std::u16string_view routineName, std::u16string_view declaration);
  // Whether a routine of exactly that name was added.
  bool hasRoutine(std::u16string_view routineName) const;

  // The script source of the class, naming the extension library that
  // implements its routines; built in the session's storage.
  std::u16string conversionSource(ob_this* context, std::u16string_view extensionFileName) const;
  // Writes the source entry into the target library, deletes the compiled
  // entry and compiles it anew: 0, or E_FAIL.
  std::int32_t convert(ob_this* context, const char16_t* targetLibrary, const char16_t* extensionFileName) const;

  // Builds the class as a group of the session in memory, registered for the
  // library under the entry name; its routines (and the create and destroy
  // events every class has) are methods of the extension library. 0 with
  // the group, or E_FAIL with nothing of it left in the session.
  std::int32_t buildAtRuntime(ob_this* context, const char16_t* library, const char16_t* extensionFileName);
  // The class of the global functions: one group per function, named after
  // it (entry "<name>.fun"), appended to groups. 0, or E_FAIL at the first
  // function that fails (the groups already appended stay).
  std::int32_t buildGlobalFunctions(ob_this* context, const char16_t* library, const char16_t* extensionFileName,
                                    std::vector<OB_GROUP_DATA*>* groups);
  // The group built at run time and the class's number there.
  OB_GROUP_DATA* group() const { return group_; }
  std::uint16_t classNumber() const { return classNumber_; }

 private:
  std::u16string name_;
  std::u16string ancestor_;
  std::u16string entryName_;
  std::vector<ObQsppRoutine> routines_;
  std::vector<ObQsppRoutineText> texts_;
  OB_GROUP_DATA* group_ = nullptr;
  std::uint16_t classNumber_ = OB_NO_CLASS;
};

// A class derived from "userobject".
class ObQsppVisualClassDT final : public ObQsppClassDT {
 public:
  using ObQsppClassDT::ObQsppClassDT;
  bool isVisual() const override { return true; }
};

// Groups built at run time pass to the session for good, or are dropped
// from it (nothing of them stays).
void keep_built_groups(ob_this* context, const char16_t* library, const std::vector<OB_GROUP_DATA*>& groups);
void drop_built_groups(ob_this* context, const std::vector<OB_GROUP_DATA*>& groups);

// Writes the text (UTF-8) to standard output.
void console_print(const std::u16string& text);

}  // namespace kvvm::ext
