#pragma once
// Vector DCs: drawing that goes to PDF or PostScript pages through cairo,
// in device units of the given resolution, with the paper's size and the
// printable area's offsets. The spooler's printer DCs wrap them.
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp {

constexpr int SP_ERROR = -1;

namespace gdi {

enum class VectorKind { Pdf = 1, PostScript = 2 };

struct VectorDevice {
  VectorKind kind = VectorKind::Pdf;
  std::int32_t dpiX = 600;
  std::int32_t dpiY = 600;
  // The paper (PHYSICALWIDTH, PHYSICALHEIGHT) and the printable area's
  // offset on it (PHYSICALOFFSETX, PHYSICALOFFSETY), in device units.
  std::int32_t paperWidth = 5100;
  std::int32_t paperHeight = 6600;
  std::int32_t offsetX = 0;
  std::int32_t offsetY = 0;
  // HORZRES and VERTRES; 0 takes the paper less the offsets on both sides.
  std::int32_t printableWidth = 0;
  std::int32_t printableHeight = 0;
  std::int32_t bitsPixel = 24;
  // The file a document goes to unless the document names its own.
  std::u16string output;
};

struct DocInfo {
  std::int32_t cbSize;
  const char16_t* lpszDocName;
  const char16_t* lpszOutput;
  const char16_t* lpszDatatype;
  std::uint32_t fwType;
};

KVP_API HDC create_vector_dc(const VectorDevice& device);
// New settings for the pages that follow (paper size, orientation).
KVP_API bool reset_vector_dc(HDC hdc, const VectorDevice& device);
// A job number above 0, or SP_ERROR (no output file, or it cannot be made).
KVP_API int start_doc(HDC hdc, const DocInfo* info);
KVP_API int start_page(HDC hdc);
KVP_API int end_page(HDC hdc);
KVP_API int end_doc(HDC hdc);
// Ends the document and removes what was written.
KVP_API int abort_doc(HDC hdc);
// Pages ended so far in the open or last document.
KVP_API int vector_page_count(HDC hdc);

}  // namespace gdi
}  // namespace kvp
