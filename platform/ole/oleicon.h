#pragma once
// Icon pictures of OLE objects: a Windows metafile picture (a global memory
// block holding a MetafilePict) that draws an icon with its label below it.
// After the icon's two bitmap records (mask, then colour) comes the comment
// "IconOnly" (a player that stops there draws the icon alone), then the
// label, then two comments: the icon's source file and its index there in
// decimal digits. Texts in the metafile are 8-bit (Latin-1, '?' for any
// other character).
#include <cstdint>

#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/gdi/wmf.h"
#include "platform/ole/ole.h"

namespace kvp::ole {

constexpr HRESULT MK_E_INVALIDEXTENSION = static_cast<HRESULT>(0x800401E6u);

// The block behind an icon picture's handle.
struct MetafilePict {
  std::int32_t mm;    // MM_ANISOTROPIC
  std::int32_t xExt;  // size in HIMETRIC units
  std::int32_t yExt;
  HMETAFILE hMF;
};

// The picture of an icon and a label (null for none), with the source file
// (null for none) and index kept in it. Null when the icon cannot be read.
KVP_API HGLOBAL ole_metafile_pict_from_icon_and_label(HICON icon, const char16_t* label, const char16_t* sourceFile,
                                                      std::uint32_t index);

// The icon picture of a class: the icon its "DefaultIcon" key names ("file,
// index"), else the default application icon; labelled with the label
// given, else (useTypeAsLabel) with the class's short type name ("AuxUserType\3",
// else its display name), else "Document".
KVP_API HGLOBAL ole_get_icon_of_class(const CLSID& clsid, const char16_t* label, bool useTypeAsLabel);

// The class of a file: the class of a compound file's root storage, else the
// class whose programmatic id the file's extension names. MK_E_INVALIDEXTENSION
// when neither gives one, STG_E_FILENOTFOUND for a missing file.
KVP_API HRESULT get_class_file(const char16_t* file, CLSID* out);

// The icon picture of a file: its class's icon when the class is known, else
// the icon of its extension's file type ("DefaultIcon"), else the default
// application icon; labelled with the file's name without its folder when
// useFileAsLabel, else without a label.
KVP_API HGLOBAL ole_get_icon_of_file(const char16_t* file, bool useFileAsLabel);

}  // namespace kvp::ole
