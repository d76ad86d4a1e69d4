#pragma once
// A report as a picture: all its rows, from the first to the last, drawn by
// the report's paint service into a recording device context instead of
// its window: an enhanced metafile, a Windows metafile picture in global
// memory (for the clipboard and OLE), or a file of either kind (save-as
// types 13 and 21).
#include <cstdint>

#include "engine/export.h"
#include "platform/gdi/types.h"
#include "platform/ole/ole.h"

class RPRowpane;
struct RPInstance;

// The metafile picture of rpMetaFile: the anisotropic mapping mode, the
// size in 0.01 mm and the Windows metafile.
struct RPMetaFilePict {
  std::int32_t mapMode;
  std::int32_t width;
  std::int32_t height;
  void* metafile;
};
static_assert(sizeof(RPMetaFilePict) == 24, "mapping mode, width, height, metafile handle");

// The size of the report's picture in screen pixels: its width and 8, and
// its bands and rows (a graph object that sizes to the display gives the
// height); width and height both given (non-zero) are taken instead.
void rpMetafilePictureSize(RPInstance* instance, std::int32_t* width, std::int32_t* height);

// The report of a control window drawn into an enhanced metafile (the
// caller deletes it); none for a window without a report or a picture
// whose larger side exceeds 32767 pixels. The second argument is not read.
kvp::HENHMETAFILE rpEnhMetaFile(kvp::HWND window, std::int32_t unused, std::int32_t width, std::int32_t height);
// The same as a metafile picture in movable global memory (the caller owns
// the memory and the metafile); none for no picture.
KVPANE_EXTERN_C kvp::HGLOBAL rpMetaFile(kvp::HWND window, std::int32_t unused, std::int32_t width,
                                        std::int32_t height);
// Save-as types 13 (a Windows metafile file with the placeable header) and
// 21 (an enhanced metafile file): the primary buffer's row count, -1 when
// no picture could be made or the file could not be written (no file is
// left then). A report without a window is drawn from a hidden copy.
std::int32_t rpSaveAsMetafile(RPRowpane* report, const char16_t* file, std::int32_t type);
