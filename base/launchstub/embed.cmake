# Writes the launcher stub's image, stripped of its symbols, as a C++ source
# that registers it among kvshared's binary resources (type 256, id 305).
#   cmake -DINPUT=<launcher> -DSTRIP=<strip program or empty> -DWORK=<scratch file> -DOUTPUT=<source> -P embed.cmake
if(NOT INPUT OR NOT OUTPUT OR NOT WORK)
  message(FATAL_ERROR "embed.cmake needs INPUT, WORK and OUTPUT")
endif()
file(COPY_FILE ${INPUT} ${WORK})
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-all ${WORK} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not strip ${WORK}")
  endif()
endif()
file(READ ${WORK} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}.new
"// Generated from the launcher program by base/launchstub/embed.cmake: do not edit.
#include <cstddef>

#include \"base/os/os.h\"
#include \"platform/res/resources.h\"

namespace {
alignas(16) const unsigned char kStubImage[${size}] = {
  ${bytes}
};
const kvp::res::BinaryEntry kStubResources[] = {
    {kvshared::os::kStubResourceType, kvshared::os::kStubResourceId, kStubImage, sizeof kStubImage},
};
}  // namespace

KVP_RESOURCE_TABLES(nullptr, 0, kStubResources, 1)
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
