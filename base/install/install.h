#pragma once
// Where the runtime finds its installation and its initialisation (ini)
// file, and the profile functions over that file.
//
// The product key, "Software\Halcyra\<product>\12.0" (for a product whose
// name holds "Rowpane": "Software\Halcyra\RowpaneDesigner\3.0"), is computed
// on first use and kept for the process. The ini file is named by the host
// program's short name ("kv.ini" for a deployed application): beside the
// executable for a deployed application that has one there, otherwise in the
// folder that the user's "InitPath" value names (by default the host
// program's folder). Its path is computed once and kept until it is cleared
// (OS_UtilPutInitPath) or replaced (FDCC_New_INI_Installed).
//
// All paths are Windows paths (platform/file/file.h); capacities count
// UTF-16 units with the terminator.
#include <cstdint>

#include "base/export.h"

extern "C" {

// The special folder of a CSIDL value, optionally with the product's own
// subfolder "Halcyra\<product> 12.0" (made first when create is non-zero).
// The length of the path, 0 when it is not known or not there.
KVSHARED_API std::int32_t FDCC_Get_CSIDL_Path(std::int32_t folder, char16_t* buffer, std::int32_t size,
                                              std::int32_t withProductFolder, std::int32_t create);

// "Location" of the product key under HKEY_LOCAL_MACHINE ("\Shared" below it
// for mode 2). Mode 0: without a trailing '\'; negative: as stored; 1: with
// "\<product> 12.0"; 2: with "\Kyvanestrand"; other positive modes: with a
// trailing '\'. The length placed in the buffer, 0 when not found.
KVSHARED_API std::int32_t FDCC_Get_Install_Location(char16_t* buffer, std::int32_t capacity, std::int32_t mode);
// A value of the product key under HKEY_CURRENT_USER: its length, 0 when
// not found. product (may be null) names the product when the key is not
// known yet.
KVSHARED_API std::int32_t FDCC_Get_Registry_Entry(const char16_t* name, char16_t* buffer, std::int32_t capacity,
                                                  const char16_t* product);
// Sets the value (non-empty text) or deletes it (null or empty text): 1 when
// done, else 0.
KVSHARED_API std::int32_t FDCC_Create_Registry_Entry(const char16_t* name, const char16_t* text);
// Makes path the ini file of the process: 1.
KVSHARED_API std::int32_t FDCC_New_INI_Installed(const char16_t* path);

KVSHARED_API char16_t* OS_UtilGetInitPath(char16_t* buffer, std::int32_t capacity, const char16_t* fileName);
// Stores folder as "InitPath" after checking that its ini file exists and can
// be written and read back: 1, or 0 when refused (the old value stays).
KVSHARED_API std::int32_t OS_UtilPutInitPath(const char16_t* folder);
KVSHARED_API char16_t* UtilIniFile(char16_t* buffer, std::int32_t capacity, std::int32_t forWriting);

KVSHARED_API std::int32_t OS_UtilGetProfInt(const char16_t* section, const char16_t* key, std::int32_t defaultValue);
KVSHARED_API std::int32_t OS_UtilGetProfStr(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                                            char16_t* buffer, std::int32_t size);
KVSHARED_API std::int32_t OS_UtilPutProfStr(const char16_t* section, const char16_t* key, const char16_t* text);

// The shared ini file named by key "sharedIni" of section "kv" of the ini file.
KVSHARED_API std::int32_t OS_NetworkSharedProfileAccessible();
KVSHARED_API std::int32_t OS_NetworkGetProfInt(const char16_t* section, const char16_t* key, std::int32_t defaultValue);
KVSHARED_API std::int32_t OS_NetworkGetProfStr(const char16_t* section, const char16_t* key,
                                               const char16_t* defaultText, char16_t* buffer, std::int32_t size);
KVSHARED_API std::int32_t OS_NetworkPutProfStr(const char16_t* section, const char16_t* key, const char16_t* text);

}  // extern "C"
