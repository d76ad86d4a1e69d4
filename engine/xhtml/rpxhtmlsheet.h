#pragma once
// The style sheet of a page as CSS text: the CSS document of rule elements
// written one rule a line (selectors joined by ",", then the declarations
// in braces), in UTF-8, to a file that is split in two above its size
// limit, or as a text for a style element.
#include <cstdint>
#include <string>

#include "engine/definition/rprecords.h"
#include "engine/saveas/xml/rpxml.h"

// The size above which a style sheet file is split in two.
inline constexpr std::int64_t RP_CSS_SPLIT_SIZE = 180224;

// The CSS text of the document in UTF-8, each rule ended by the line end;
// false when a document operation failed (what was written stays).
bool rpWriteStyleSheet(RPXML* css, const char* lineEnd, std::string* out);

class RPStyleSheetWriter {
 public:
  explicit RPStyleSheetWriter(RPInstance*) {}

  // The whole style sheet as UTF-16 text (line feeds): 0, or E_FAIL with
  // errorId.
  kvp::HRESULT WriteToText(RPXML* css, std::u16string* out);
  // The style sheet into the first file (CR LF line ends); a file above the
  // limit is split at the first line end after a third of it, the rest going
  // to the second file, which secondWritten then tells.
  kvp::HRESULT WriteToFile(RPXML* css, const char16_t* path, const char16_t* secondPath,
                           std::int32_t* secondWritten);
  // 0 split, 1 nothing to split (the second file stays empty), E_FAIL. Both
  // parts are written to temporary files first and replace the two files
  // only when both are written: a failure leaves the first file whole.
  kvp::HRESULT SplitFile(std::int64_t position, const char16_t* path, const char16_t* secondPath);

  std::int32_t errorId = 0;
};
