#pragma once
// The template expander: copies a UTF-16 template into a string buffer,
// replacing "$" arguments, keeping or dropping conditional blocks by flags,
// and expanding one named section of a larger template.
//
// Syntax:
//   $c        the caller's argument c ($$ is "$", $# is "#")
//   #s name   a section header (the line is dropped)
//   #es       ends the expansion (the end of a section)
//   #if F ... #eif         kept when F is set (the rest of the #if line is
//                          expanded), skipped to the #eif otherwise
//   #ifdef F ... #endif    lines kept when F is set, skipped otherwise
// Every line end becomes CR LF. Blocks of one kind do not nest.
#include <cstdint>

#include "base/export.h"
#include "base/strbuf/strbuf.h"

// The caller's arguments.
class SH_TEMPLATE_ARGS {
 public:
  // Non-zero when the flag is set. name points at the flag's first character
  // inside the template; the rest of the template follows it.
  virtual std::int32_t IsFlagSet(const char16_t* name) = 0;
  // The zero-terminated text of an argument, or null for none.
  virtual const char16_t* GetArg(char16_t argument) = 0;

 protected:
  ~SH_TEMPLATE_ARGS() = default;
};

class SH_TEMPLATE_EXPANDER_IFC {
 public:
  // Ends the expander; with bit 0 of flags set it also frees it.
  virtual void Destroy(std::uint32_t flags) = 0;
  // Expands the whole template. Nothing happens for a null text or buffer.
  virtual void ExpandText(const char16_t* text, sh_stringbuffer* out, SH_TEMPLATE_ARGS* args) = 0;
  // Expands the section of that name (compared without case); nothing for a
  // null argument or a section that is not there.
  virtual void ExpandSection(const char16_t* text, const char16_t* section, sh_stringbuffer* out,
                             SH_TEMPLATE_ARGS* args) = 0;

 protected:
  ~SH_TEMPLATE_EXPANDER_IFC() = default;
};

extern "C" {

// A new expander, or null when the heap has no room.
KVSHARED_API SH_TEMPLATE_EXPANDER_IFC* shCreateTemplateExpander(void);
// Destroys an expander; null is ignored.
KVSHARED_API void shDestroyTemplateExpander(SH_TEMPLATE_EXPANDER_IFC* expander);

}  // extern "C"
