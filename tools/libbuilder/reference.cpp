/*
 * Writes the reference as Markdown tables by appending to one string, section after section. The
 * opcode and operand tables come from the builder's own lists, the function and enumeration tables
 * from the catalogue passed in. Argument and return types go through one helper that falls back
 * from a name to the bare word, so a type that the catalogue does not know still fills its cell.
 */
#include "tools/libbuilder/reference.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tools/libbuilder/assembler.h"
#include "tools/libbuilder/opcodes.h"
#include "tools/libbuilder/records.h"

namespace kvbuild {
namespace {

// A type word as the text form names it: a simple type, a system class, or
// the word itself.
std::string type_text(const SystemCatalog& catalog, std::uint16_t word) {
  // Simple codes lie below 22 and are named without the catalogue. A word that neither lookup
  // knows comes out in hexadecimal, for example 22 as 0x0016.
  if (word < kSimpleTypeCount) return utf8_of(simple_type_name(word));
  if (const SystemClass* c = catalog.by_word(word)) return utf8_of(c->name);
  return utf8_of(type_word_text(word));
}

std::string arguments_text(const SystemCatalog& catalog, const SystemPrototype& p) {
  std::string out = "(";
  for (std::size_t i = 0; i < p.arg_types.size(); ++i) {
    if (i) out += ", ";
    // Modes and names may be shorter than the type list: a missing mode counts as 0, which writes
    // no prefix, and a missing or empty name leaves the type alone. Two arguments can read (ref
    // integer a, string).
    const std::uint8_t mode = i < p.arg_modes.size() ? p.arg_modes[i] : 0;
    if (mode == 1) out += "ref ";
    if (mode == 2) out += "varargs ";
    if (mode == 3) out += "readonly ";
    out += type_text(catalog, p.arg_types[i]);
    if (i < p.arg_names.size() && !p.arg_names[i].empty()) out += " " + utf8_of(p.arg_names[i]);
  }
  return out + ")";
}

}  // namespace

std::string text_form_reference(const SystemCatalog& catalog) {
  std::string out =
      "# The builder's text form: reference\n\n"
      "Made by `kvbuild catalog` from the builder's opcode table and the system catalogue.\n\n"
      "## Opcodes\n\n"
      "Each instruction is its opcode word and its operand words (op1, op2, ...). The stack effect is the change "
      "in the depth of the expression stack.\n\n"
      "| number | opcode | operand words | stack effect |\n|---|---|---|---|\n";
  for (const OpcodeInfo& row : opcode_table()) {
    out += "| " + std::to_string(row.number) + " | " + row.name + " | " + std::to_string(row.operands) + " | " +
           stack_effect_text(row.number) + " |\n";
  }
  out += "\n## Operand kinds\n\n"
         "A constant operand fills two operand words (a reference into a constant pool), a name operand one.\n\n"
         "| kind | words | what it stands for |\n|---|---|---|\n";
  for (const OperandKind& k : operand_kinds()) {
    std::string meaning = k.meaning;
    std::string escaped;
    // A bare bar would end the table cell, so it is written with a backslash before it.
    for (char c : meaning) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
    out += std::string("| `") + k.kind + ":` | " + (k.constant ? "2" : "1") + " | " + escaped + " |\n";
  }
  out += "\n## Global functions\n\n"
         "Called by id: `SM_PUSH_FUNC_CLASS ID class:systemfunctions`, the arguments pushed before it, then "
         "`SM_CLASS_CALL ID COUNT 0`.\n\n"
         "| id | function | arguments | returns |\n|---|---|---|---|\n";
  // Without this class the section keeps its heading and gets no rows.
  if (const SystemClass* functions = catalog.by_name(u"systemfunctions")) {
    const std::vector<SystemPrototype> vtable = catalog.vtable(functions->word);
    for (std::size_t id = 0; id < vtable.size(); ++id) {
      const SystemPrototype& p = vtable[id];
      // The id is the position in the vtable, so events and unnamed slots are left out without
      // renumbering the rest: if slot 1 is an event, the rows go from 0 to 2.
      if (p.name.empty() || p.event) continue;
      out += "| " + std::to_string(id) + " | " + utf8_of(p.name) + " | " + arguments_text(catalog, p) + " | " +
             type_text(catalog, p.return_type) + " |\n";
    }
  }
  out += "\n## Enumerations\n\n"
         "An item's value is what `item:NAME` gives.\n\n"
         "| enumeration | items (value) |\n|---|---|\n";
  for (const SystemClass& c : catalog.classes) {
    if (!c.enumeration) continue;
    std::string items;
    for (const auto& [name, value] : c.items) {
      // The separator goes in before an item once the list has text, so there is no comma at the
      // end.
      if (!items.empty()) items += ", ";
      items += utf8_of(name) + " (" + std::to_string(value) + ")";
    }
    out += "| " + utf8_of(c.name) + " | " + items + " |\n";
  }
  return out;
}

}  // namespace kvbuild
