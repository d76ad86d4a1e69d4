#pragma once
// What PAGE() (and PAGEABS()) and PAGECOUNT() give while an XSL-FO document
// is made (RP_DISPLAY_XSLFO): marks that the XSL-FO writer alone turns into
// its page-number and page-count elements. U+FFFF is no character, so no
// report data carries the marks, and every "<" and "&" of a text is written
// as a character.

inline constexpr char16_t RP_XSLFO_PAGE_NUMBER_MARK[] = u"\uFFFFpage-number\uFFFF";
inline constexpr char16_t RP_XSLFO_PAGE_COUNT_MARK[] = u"\uFFFFpage-count\uFFFF";
