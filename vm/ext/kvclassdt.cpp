// Class descriptions of extension libraries and their conversion into
// compiled library entries through generated script source.
#include "vm/ext/kvclassdt.h"

#include <string>

#include "base/libfile/lmi.h"
#include "platform/text/text.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/obinterface.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ext {

namespace {

bool same_nocase(std::u16string_view a, std::u16string_view b) {
  return kvp::text::lstrcmpi(std::u16string(a).c_str(), std::u16string(b).c_str()) == 0;
}

std::uint16_t passing_mode(std::uint16_t passing) { return passing <= 3 ? passing : 0; }

// The text with each "%s" replaced by the next argument.
std::u16string format(std::u16string_view pattern, std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The text as a string literal of the script language, with its quotes and
// escapes; empty without a session to build it in.
std::u16string string_literal(ob_this* context, std::u16string_view text) {
  if (!context) return {};
  OB_TEXT_BUILDER builder{nullptr, 0, 0, context};
  const std::u16string given(text);
  ob_gen_string_literal(&builder, given.c_str());
  std::u16string literal = builder.text ? std::u16string(builder.text, static_cast<std::size_t>(builder.used)) : u"";
  if (builder.text) kvstg_fee(context->storage, builder.text);
  return literal;
}

}  // namespace

void ObQsppRoutine::addArgument(std::u16string_view argumentName, std::u16string_view typeName,
                                std::uint16_t passing) {
  arguments.push_back({std::u16string(argumentName), std::u16string(typeName), 0xFFFF, passing_mode(passing), false, {}});
}

void ObQsppRoutine::addUnboundedArrayArgument(std::u16string_view argumentName, std::u16string_view typeName,
                                              std::uint16_t passing) {
  arguments.push_back({std::u16string(argumentName), std::u16string(typeName), 0xFFFF, passing_mode(passing), true, {}});
}

void ObQsppRoutine::addBoundedArrayArgument(std::u16string_view argumentName, std::u16string_view typeName,
                                            std::int32_t dimensions, const std::int32_t* bounds,
                                            std::uint16_t passing) {
  ObQsppArgument a{std::u16string(argumentName), std::u16string(typeName), 0xFFFF, passing_mode(passing), true, {}};
  if (bounds && dimensions > 0) a.bounds.assign(bounds, bounds + 2 * dimensions);
  arguments.push_back(std::move(a));
}

ObQsppClassDT::ObQsppClassDT(std::u16string name, std::u16string ancestorName)
    : name_(std::move(name)), ancestor_(std::move(ancestorName)) {
  entryName_ = name_ + (isFunctionObject() ? u".fun" : u".udo");
}

bool ObQsppClassDT::isFunctionObject() const { return same_nocase(ancestor_, u"function_object"); }

bool ObQsppClassDT::isGlobalFunctions() const {
  return same_nocase(name_, u"__globalFuncClass___") && same_nocase(ancestor_, u"__globalFuncClass___Super____");
}

ObQsppRoutine* ObQsppClassDT::addRoutine(std::u16string_view routineName, bool isEvent,
                                         std::u16string_view returnTypeName) {
  if (isEvent) {
    for (const ObQsppRoutine& r : routines_) {
      if (same_nocase(r.name, routineName)) return nullptr;
    }
  }
  ObQsppRoutine r;
  r.name = routineName;
  r.event = isEvent;
  r.returnTypeName = returnTypeName;
  routines_.push_back(std::move(r));
  return &routines_.back();
}

ObQsppRoutineText* ObQsppClassDT::addRoutineText(bool isEvent, std::u16string_view routineName,
                                                 std::u16string_view declaration) {
  if (isEvent) {
    for (const ObQsppRoutineText& t : texts_) {
      if (same_nocase(t.name, routineName)) return nullptr;
    }
  }
  texts_.push_back({isEvent, std::u16string(routineName), std::u16string(declaration)});
  return &texts_.back();
}

bool ObQsppClassDT::hasRoutine(std::u16string_view routineName) const {
  for (const ObQsppRoutine& r : routines_) {
    if (r.name == routineName) return true;
  }
  return false;
}

std::u16string ObQsppClassDT::conversionSource(ob_this* context, std::u16string_view extensionFileName) const {
  // The file name is a string literal: a quote or a tilde in it (as in a
  // short name) is escaped, so that it reads back as the name.
  const std::u16string library = string_literal(context, extensionFileName);
  if (isFunctionObject()) {
    const std::u16string declaration = texts_.empty() ? std::u16string() : texts_.front().declaration;
    return format(u"global type %s from function_object native %s\nend type\n\n", {name_, library}) +
           format(u"forward prototypes\nglobal function %s\nend prototypes\n\n", {declaration});
  }
  std::u16string s = format(u"forward\nglobal type %s from %s\nend type\nend forward\n\n", {name_, ancestor_});
  s += format(u"global type %s from %s native %s\n", {name_, ancestor_, library});
  for (const ObQsppRoutineText& t : texts_) {
    if (t.event) s += format(u"event type %s\n", {t.declaration});
  }
  s += u"end type\n\n";
  s += format(u"global %s %s\n\n", {name_, name_});
  s += u"forward prototypes\n";
  for (const ObQsppRoutineText& t : texts_) {
    if (!t.event) s += format(u"public function %s\n", {t.declaration});
  }
  s += u"end prototypes\n\n";
  s += format(u"on %s.create\ncall super::create\nTriggerEvent( this, \"constructor\" )\nend on\n\n", {name_});
  s += format(u"on %s.destroy\nTriggerEvent( this, \"destructor\" )\ncall super::destroy\nend on\n\n", {name_});
  return s;
}

std::int32_t ObQsppClassDT::convert(ob_this* context, const char16_t* targetLibrary,
                                    const char16_t* extensionFileName) const {
  if (!context || !targetLibrary) return OB_E_FAIL;
  const std::u16string source = conversionSource(context, extensionFileName ? extensionFileName : u"");
  char16_t* sourceName = ob_get_source_entry_name(context, entryName_.c_str());
  if (!sourceName) return OB_E_FAIL;
  const std::u16string sourceEntry = sourceName;
  ob_free_memory(context, sourceName);

  LmiLibrary* library = LMI_OpenLibrary(context->storage, targetLibrary, LMI_MODE_WRITE, 0);
  if (!library) return OB_E_FAIL;
  bool written = false;
  if (LMI_OpenEntry(library, sourceEntry.c_str(), LMI_MODE_WRITE, nullptr) == 0) {
    written = LMI_WriteEntry(library, source.data(), static_cast<std::uint32_t>(source.size() * 2)) >= 0;
    written = LMI_CloseEntry(library) >= 0 && written;
  }
  LMI_CloseLibrary(library);
  if (!written) return OB_E_FAIL;

  library = LMI_OpenLibrary(context->storage, targetLibrary, LMI_MODE_WRITE, 0);
  if (!library) return OB_E_FAIL;
  LMI_DeleteEntry(library, entryName_.c_str());
  LMI_CloseLibrary(library);
  const auto rc = ob_compile_lib_entry_3_pass(context, targetLibrary, entryName_.c_str());
  return rc == 0 ? OB_E_FAIL : 0;
}

}  // namespace kvvm::ext
