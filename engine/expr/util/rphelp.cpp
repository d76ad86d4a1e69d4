// Help of the built-in dialogs.
#include "engine/expr/util/rphelp.h"

#include <string>

#include "engine/definition/util/rphelpers.h"
#include "platform/dl/dl.h"
#include "platform/ui/help.h"

namespace {

RPHtmlHelpEntry g_entry = nullptr;

// The tail must be given in lower case, because only the text is folded: "GUIDE.CHM" matches
// ".chm", but no text could match ".CHM".
bool ends_with(std::u16string_view text, std::u16string_view tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char16_t c = text[text.size() - tail.size() + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != tail[i]) return false;
  }
  return true;
}

// The file part names a compiled-HTML or HTML help file.
bool is_html_help(std::u16string_view file) {
  return (file.size() >= 4 && (ends_with(file, u".chm") || ends_with(file, u".htm"))) ||
         (file.size() >= 5 && ends_with(file, u".html"));
}

// An entry set through rpSetHtmlHelpEntry wins. Otherwise the lookup runs again on each call,
// since the address found is not stored in g_entry. Null means that the module or its export was
// not found.
RPHtmlHelpEntry html_help_entry() {
  if (g_entry) return g_entry;
  kvp::HMODULE module = kvp::dl::loaded_module(u"hhctrl.ocx");
  if (!module) module = kvp::dl::load_library(u"hhctrl.ocx");  // kept loaded
  return module ? reinterpret_cast<RPHtmlHelpEntry>(kvp::dl::get_proc_address(module, "HtmlHelpW")) : nullptr;
}

// A topic given as a number (leading blanks, a sign and digits).
std::uintptr_t topic_number(const char16_t* topic) {
  if (!topic) return 0;
  const char16_t* p = topic;
  while (*p == u' ' || *p == u'\t') ++p;
  bool negative = false;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  std::int64_t value = 0;
  while (*p >= u'0' && *p <= u'9' && value < 0x7FFFFFFF) value = value * 10 + (*p++ - u'0');
  // "-5" becomes 0xFFFFFFFB: the step through an unsigned 32-bit type keeps the sign from filling
  // the upper half of a 64-bit argument. Text without digits gives 0.
  const auto result = static_cast<std::int32_t>(negative ? -value : value);
  return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(result));
}

}  // namespace

void rpSetHtmlHelpEntry(RPHtmlHelpEntry entry) { g_entry = entry; }

std::int32_t rpShowHelp(RPInstance* r, const char16_t* topic) {
  if (!r || !r->helpFile || !r->helpFile[0]) return 0;
  // Only a null topic takes the instance's default; an empty string is passed on as it is.
  if (!topic) topic = r->helpTypeId;
  kvp::HWND owner = rpGetTopLevelParent(static_cast<kvp::HWND>(r->window), false);
  const std::u16string_view whole(r->helpFile);
  // The part before '>' chooses the viewer, so "guide.chm>main" is tested as "guide.chm", while
  // the viewer still gets the whole string. Without a '>' find returns npos and substr keeps
  // everything.
  const std::u16string_view file = whole.substr(0, whole.find(u'>'));
  const std::int16_t kind = r->helpCommand;
  if (is_html_help(file)) {
    RPHtmlHelpEntry entry = html_help_entry();
    if (!entry) return 0;
    if (kind == 1) {
      entry(owner, r->helpFile, RP_HH_HELP_CONTEXT, topic_number(topic));
    } else if (kind == 2) {
      RPHelpKeywordLink link{32, 0, topic, nullptr, nullptr, nullptr, nullptr, 1};
      entry(owner, r->helpFile, RP_HH_KEYWORD_LOOKUP, reinterpret_cast<std::uintptr_t>(&link));
    } else {
      entry(owner, r->helpFile, RP_HH_DISPLAY_TOPIC, 0);
    }
    return 1;
  }
  bool answer;
  if (kind == 1) {
    answer = kvp::usr::win_help(owner, r->helpFile, kvp::HELP_CONTEXT, topic_number(topic));
  } else if (kind == 2) {
    // The topic can still be null here, when the instance has no default either; an empty keyword
    // is passed then.
    answer = kvp::usr::win_help(owner, r->helpFile, kvp::HELP_PARTIALKEY,
                                reinterpret_cast<std::uintptr_t>(topic ? topic : u""));
  } else {
    answer = kvp::usr::win_help(owner, r->helpFile, kvp::HELP_CONTENTS, 0);
  }
  return answer ? 1 : 0;
}
