#pragma once
// Path helpers on UTF-16 texts for the library manager and the settings
// store: the folder of a path, relative and absolute forms of paths and of
// ";"-separated path lists, creating missing folders, and creating a file
// with the folders it needs. Beside them, the accessibility entry points,
// bound late from the platform's accessibility library.
//
// Text results are new heap blocks, released with KvHeap_free.
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"
#include "platform/file/file.h"
#include "platform/ui/msgbox.h"

extern "C" {

KVSHARED_API char16_t* KV_GetPath(const char16_t* path);
KVSHARED_API char16_t* KV_GetRelativeName(const char16_t* path, const char16_t* base);
KVSHARED_API char16_t* KV_GetAbsoluteName(const char16_t* path, const char16_t* base);
KVSHARED_API std::int32_t KV_BuildRelativeDirectory(const char16_t* relative, const char16_t* base);
KVSHARED_API kvp::HFILE KV_CreateFileWithPath(const char16_t* path, std::int32_t overwrite);

KVSHARED_API kvp::HRESULT KV_AccessibleObjectFromWindow(kvp::HWND window, std::uint32_t objectId, kvp::REFIID iid,
                                                        void** out);
KVSHARED_API kvp::HRESULT KV_CreateStdAccessibleObject(kvp::HWND window, std::int32_t objectId, kvp::REFIID iid,
                                                       void** out);
KVSHARED_API std::intptr_t KV_LresultFromObject(kvp::REFIID iid, std::uintptr_t wparam, kvp::IUnknown* object);

}  // extern "C"

namespace kvshared::paths {
// Forgets the accessibility binding, so that the next call binds again.
void reset_accessibility_binding();
}  // namespace kvshared::paths
