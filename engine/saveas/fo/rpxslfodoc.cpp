#include "engine/saveas/fo/rpxslfodoc.h"

// The renderer is not part of this build yet: no document is made.
std::int32_t rpGenerateXSLFO(RPInstance* instance, sh_stringbuffer* output) {
  (void)instance;
  (void)output;
  return -1;
}

std::int32_t rpSaveAsXSLFOFile(RPInstance* instance, const char16_t* file) {
  (void)instance;
  (void)file;
  return -1;
}
