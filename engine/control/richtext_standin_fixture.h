// Tests of the engine's own rich-text stand-in: while one of these lives,
// the rich-text control's library is not found, so rich-text cells take the
// stand-in whether or not the shipped library lies beside the program.
#pragma once

#include <optional>

#include "platform/dl/dl.h"

struct RichTextStandIn {
  RichTextStandIn() { kvp::dl::set_library_double(u"kvrichtext.dll", "/nonexistent/libkvrichtext.so"); }
  ~RichTextStandIn() { kvp::dl::set_library_double(u"kvrichtext.dll", std::nullopt); }
  RichTextStandIn(const RichTextStandIn&) = delete;
  RichTextStandIn& operator=(const RichTextStandIn&) = delete;
};
