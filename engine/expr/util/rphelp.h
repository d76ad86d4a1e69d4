#pragma once
// Help of the built-in dialogs: the help that the report's owner configured
// for the instance (its help file, default topic and help kind), opened in
// the compiled-HTML viewer for ".chm", ".htm" and ".html" files and in the
// older help viewer otherwise.
#include <cstdint>

#include "engine/definition/rprecords.h"

// Commands of the compiled-HTML viewer.
inline constexpr std::uint32_t RP_HH_DISPLAY_TOPIC = 0;
inline constexpr std::uint32_t RP_HH_KEYWORD_LOOKUP = 13;
inline constexpr std::uint32_t RP_HH_HELP_CONTEXT = 15;

// The keyword record of RP_HH_KEYWORD_LOOKUP.
struct RPHelpKeywordLink {
  std::int32_t size;  // 32
  std::int32_t reserved;
  const char16_t* keywords;
  const char16_t* url;
  const char16_t* messageText;
  const char16_t* messageTitle;
  const char16_t* window;
  std::int32_t indexOnFail;
};

// The compiled-HTML viewer's entry "HtmlHelpW" of "hhctrl.ocx".
using RPHtmlHelpEntry = void* (*)(void* owner, const char16_t* file, std::uint32_t command, std::uintptr_t data);

// The answer of the help call: 1 once the compiled-HTML viewer was called,
// the older viewer's answer otherwise, 0 without a help file or when the
// compiled-HTML viewer cannot be reached. No message is shown.
std::int32_t rpShowHelp(RPInstance* instance, const char16_t* topic);

// Tests: the entry used instead of the library's (none: the library's).
void rpSetHtmlHelpEntry(RPHtmlHelpEntry entry);
