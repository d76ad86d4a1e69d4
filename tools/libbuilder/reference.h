#pragma once
// The reference of the text form, made from what the builder reads: the
// opcode table (number, operand words, stack effect), the kinds of constant
// and name operands, the global functions of the system catalogue by id with
// their argument and return types, and the enumerations with their values.
// "kvbuild catalog" prints it, so that it is never written by hand.
#include <string>

#include "tools/libbuilder/group.h"

namespace kvbuild {

// The reference as Markdown.
std::string text_form_reference(const SystemCatalog& catalog = SystemCatalog::standard());

}  // namespace kvbuild
