// Text in a rectangle: the line breaker, ellipses, tabs and "&" prefixes.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/draw_internal.h"
#include "platform/gdi/text.h"
#include "platform/gdi/text_internal.h"

namespace kvp::gdi {

using namespace detail;

namespace {

// Measures text for the line breaker, the ellipsis code and the drawing loop alike, so that what
// is measured matches what is drawn. It holds plain pointers to the DC and font and must not
// outlive them.
struct Layout {
  const DC* dc;
  const TextFont* font;
  bool expandTabs;
  std::int32_t tabWidth;

  // Width of a piece of text laid out from position 0 (tabs to their stops).
  std::int32_t width(std::u16string_view s) const {
    std::vector<std::int32_t> adv;
    advances(s, adv);
    std::int32_t w = 0;
    for (std::int32_t a : adv) w += a;
    return w;
  }

  // Advances with tabs expanded to the next stop.
  void advances(std::u16string_view s, std::vector<std::int32_t>& adv) const {
    text_advances(*dc, *font, s, adv);
    // A tab width of zero or less leaves here, which also keeps the modulo below from dividing by
    // zero.
    if (!expandTabs || tabWidth <= 0) return;
    std::int32_t x = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // A tab ends at the next multiple of tabWidth: with 48, a tab at x = 60 gets 48 - 12 = 36
      // and ends at 96. A tab already on a stop gets a full 48.
      if (s[i] == u'\t') adv[i] = tabWidth - (x % tabWidth);
      x += adv[i];
    }
  }
};

bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

// Removes "&" prefixes: "&&" stands for "&", "&x" underlines x.
std::u16string strip_prefixes(std::u16string_view s, std::int32_t& underline) {
  std::u16string out;
  // -1 means nothing is underlined. When several prefixes occur the last one wins: "Save &As &&
  // &Quit" becomes "Save As & Quit" with underline 10, the Q.
  underline = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 < s.size() && s[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
        continue;
      }
      // The index counts characters of the stripped output, not of s. A lone "&" at the very end
      // is dropped and leaves underline as it was.
      if (i + 1 < s.size()) underline = static_cast<std::int32_t>(out.size());
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

struct Line {
  std::u16string text;
  std::int32_t underline = -1;  // index in text
  bool hard = false;
};

// Breaks one hard line into lines of at most width w (a word that is wider
// than a line alone is broken between characters).
void wrap(const Layout& lay, std::u16string_view s, std::int32_t w, std::vector<std::u16string>& out) {
  // An empty line still yields one empty piece, so blank lines keep their height in the layout.
  if (s.empty()) {
    out.emplace_back();
    return;
  }
  std::vector<std::int32_t> adv;
  lay.advances(s, adv);
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t i = start;
    std::int32_t x = 0;
    // With advances of 1 and w = 4, "aa bb" stops at the last b, lastBreak is 2, and the pieces
    // are "aa" and "bb".
    std::size_t lastBreak = std::u16string::npos;  // end of the last word that fits
    while (i < s.size()) {
      if (is_space(s[i])) {
        // The break is set before the run of blanks. Blanks are never tested against w, so they
        // may hang past the edge; they are trimmed off the piece later.
        lastBreak = i;
        while (i < s.size() && is_space(s[i])) {
          x += adv[i];
          ++i;
        }
        continue;
      }
      // The i > start test lets the first character through however wide it is, so a piece is
      // never empty because w is too small and the outer loop moves on.
      if (x + adv[i] > w && i > start) break;
      x += adv[i];
      ++i;
    }
    std::size_t end;
    if (i >= s.size()) {
      end = s.size();
    } else if (lastBreak != std::u16string::npos && lastBreak > start) {
      // A break at start itself is not taken: the piece would be empty, and a leading tab, which
      // the skip after the piece does not pass over, would hold the loop in place.
      end = lastBreak;
    } else {
      end = std::max(i, start + 1);  // the word is broken
    }
    std::size_t trim = end;
    while (trim > start && is_space(s[trim - 1])) --trim;
    out.emplace_back(s.substr(start, trim - start));
    start = end;
    while (start < s.size() && s[start] == u' ') ++start;
  }
}

// Shortens a line to fit w with "..." at its end, after its last whole word,
// or in the middle of a path.
std::u16string ellipsize(const Layout& lay, const std::u16string& s, std::int32_t w, std::uint32_t format) {
  if (lay.width(s) <= w) return s;
  const std::u16string dots = u"...";
  if (format & DT_PATH_ELLIPSIS) {
    // The tail from the last separator on is kept whole and the part before it shrinks from its
    // right end. At one unit a character and w = 14, "C:\dir\file.txt" becomes "C:...\file.txt".
    // The result can still be wider than w when the tail alone does not fit. A line without a
    // separator, or with its only one at index 0, goes on to the other cuts.
    const std::size_t slash = s.find_last_of(u"\\/");
    if (slash != std::u16string::npos && slash > 0) {
      const std::u16string tail = s.substr(slash);
      for (std::size_t k = slash; k-- > 0;) {
        const std::u16string t = s.substr(0, k) + dots + tail;
        if (lay.width(t) <= w) return t;
      }
      return dots + tail;
    }
  }
  if (format & DT_WORD_ELLIPSIS) {
    for (std::size_t k = s.size(); k > 0; --k) {
      // Cuts are tried only at the end of the text or just before a blank. If no such cut fits,
      // the loop below cuts between characters.
      if (k < s.size() && !is_space(s[k])) continue;
      std::size_t e = k;
      while (e > 0 && is_space(s[e - 1])) --e;
      const std::u16string t = s.substr(0, e) + dots;
      if (lay.width(t) <= w) return t;
    }
  }
  for (std::size_t k = s.size(); k-- > 0;) {
    const std::u16string t = s.substr(0, k) + dots;
    if (lay.width(t) <= w) return t;
  }
  // Even the bare dots may be wider than w; they are returned all the same.
  return dots;
}

}  // namespace

// Works in stages: split into hard lines, strip prefixes, wrap, shorten, measure, then either
// report the size or draw. Returns 0 when the DC, rectangle, text or font cannot be used; null
// text is accepted only with count 0, and a negative count means zero-terminated text.
int draw_text_ex(HDC hdc, char16_t* text, int count, Rect* rect, std::uint32_t format, DrawTextParams* params) {
  auto dc = dc_of(hdc);
  TextFont font;
  if (!dc || !rect || (!text && count != 0) || !text_font(*dc, font)) return 0;
  const std::u16string_view input = !text ? std::u16string_view() : count < 0 ? std::u16string_view(text)
                                                                                : std::u16string_view(text, static_cast<std::size_t>(count));
  // DT_TABSTOP takes the bits that other flags would use.
  const std::int32_t tabStop = static_cast<std::int32_t>((format >> 8) & 0xFF);
  if (format & DT_TABSTOP) format &= ~0xFF00u;
  TextMetric tm;
  get_text_metrics(hdc, &tm);
  const std::int32_t lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  std::int32_t tabChars = (format & DT_TABSTOP) ? tabStop : 8;
  std::int32_t leftMargin = 0, rightMargin = 0;
  if (params) {
    if (params->iTabLength > 0) tabChars = params->iTabLength;
    leftMargin = params->iLeftMargin;
    rightMargin = params->iRightMargin;
    params->uiLengthDrawn = 0;
  }
  // Both factors are raised to at least 1, so the tab width stays positive. A positive iTabLength
  // in params has already overridden the length from the format.
  Layout lay{dc.get(), &font, (format & DT_EXPANDTABS) != 0, std::max(1, tabChars) * std::max(1, tm.tmAveCharWidth)};
  const bool prefixes = !(format & DT_NOPREFIX);
  const std::int32_t avail = std::max(0, rect->right - rect->left - leftMargin - rightMargin);

  // Hard lines, then wrapped lines.
  std::vector<std::u16string> hard;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : input) {
      // Line ends vanish without a blank in their place: "a\r\nb" becomes "ab".
      if (c != u'\r' && c != u'\n') one.push_back(c);
    }
    hard.push_back(one);
  } else {
    std::u16string cur;
    for (std::size_t i = 0; i < input.size(); ++i) {
      const char16_t c = input[i];
      if (c == u'\r' || c == u'\n') {
        hard.push_back(cur);
        cur.clear();
        // A CR LF pair counts as one break, while a lone CR or LF also breaks.
        if (c == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') ++i;
        continue;
      }
      cur.push_back(c);
    }
    hard.push_back(cur);
  }
  std::vector<Line> lines;
  for (const std::u16string& h : hard) {
    std::int32_t ul = -1;
    // Prefixes go before wrapping and measuring, so "&" takes no width. Each hard line can have
    // its own underlined character.
    const std::u16string shown = prefixes ? strip_prefixes(h, ul) : h;
    std::vector<std::u16string> pieces;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
      wrap(lay, shown, avail, pieces);
    } else {
      pieces.push_back(shown);
    }
    // Wrapping drops blanks between pieces, so each piece is searched for from the end of the one
    // before. For "ab cd" with ul = 3, "cd" is found at 3 and its underline becomes 0.
    std::int32_t offset = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      Line line;
      line.text = pieces[k];
      line.hard = k + 1 == pieces.size();
      // The underlined character keeps its place within its piece.
      const std::size_t at = shown.find(pieces[k], static_cast<std::size_t>(offset));
      if (at != std::u16string::npos) offset = static_cast<std::int32_t>(at);
      if (ul >= offset && ul < offset + static_cast<std::int32_t>(pieces[k].size())) line.underline = ul - offset;
      offset += static_cast<std::int32_t>(pieces[k].size());
      lines.push_back(std::move(line));
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    for (Line& l : lines) {
      const std::u16string e = ellipsize(lay, l.text, avail, format);
      if (e != l.text) {
        // With the dots at the end, they begin at size - 3. An underline there or beyond has lost
        // its character: for "Filename" cut to "Fil..." indexes from 3 on are cleared.
        if (l.underline >= static_cast<std::int32_t>(e.size()) - 3) l.underline = -1;
        l.text = e;
      }
    }
    // Only a positive count tells how large the buffer is, so text passed as zero-terminated is
    // not rewritten. This happens before the DT_CALCRECT return, so measuring can change the text
    // too.
    if ((format & DT_MODIFYSTRING) && text && count > 0 && lines.size() == 1) {
      // The caller's buffer holds count characters; nothing is written past them.
      const std::u16string& e = lines[0].text;
      const std::size_t n = std::min<std::size_t>(e.size(), static_cast<std::size_t>(count));
      std::copy_n(e.begin(), n, text);
      // The terminator is written only if the new text is shorter than count; at equal length
      // there is no room for it.
      if (n < static_cast<std::size_t>(count)) text[n] = 0;
    }
  }

  // Measured after shortening, so alignment and the DT_CALCRECT width go by the text as it will
  // appear.
  std::int32_t widest = 0;
  std::vector<std::int32_t> widths;
  for (const Line& l : lines) {
    widths.push_back(lay.width(l.text));
    widest = std::max(widest, widths.back());
  }
  const auto n = static_cast<std::int32_t>(lines.size());
  const std::int32_t total = n * lineHeight;
  std::int32_t top = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    } else if (format & DT_BOTTOM) {
      top = rect->bottom - lineHeight;
    }
  }
  // For vertically placed single lines the result runs from the rectangle's top to the text's
  // bottom: height 100 and line height 20 give 40 + 20 = 60 when centred, 100 at the bottom.
  const int result = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? top - rect->top + total : total;
  if (params) params->uiLengthDrawn = static_cast<std::uint32_t>(input.size());
  // Returns before the DC's state is touched. Only the right and bottom edges of the rectangle
  // change.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + leftMargin + widest + rightMargin;
    rect->bottom = rect->top + total;
    return result;
  }

  // Drawing: top-left aligned output, clipped to the rectangle unless asked not to.
  const std::uint32_t savedAlign = dc->st.textAlign;
  dc->st.textAlign = (format & DT_RTLREADING) ? TA_RTLREADING : 0;
  const bool clip = !(format & DT_NOCLIP);
  const COLORREF textColor = resolve_color(*dc, dc->st.textColor);
  for (std::int32_t k = 0; k < n; ++k) {
    const Line& l = lines[static_cast<std::size_t>(k)];
    const std::int32_t w = widths[static_cast<std::size_t>(k)];
    std::int32_t x = rect->left + leftMargin;
    if (format & DT_CENTER) {
      // A line wider than avail gives a negative half and hangs over equally on both sides: avail
      // 100 and w 120 shift it by -10.
      x = rect->left + leftMargin + (avail - w) / 2;
    } else if (format & DT_RIGHT) {
      x = rect->right - rightMargin - w;
    }
    const std::int32_t y = top + k * lineHeight;
    std::vector<std::int32_t> adv;
    lay.advances(l.text, adv);
    if (!(format & DT_PREFIXONLY)) {
      // Text between tabs is drawn piece by piece at its stops.
      std::size_t s = 0;
      std::int32_t px = x;
      // The loop also runs with s at the end, which covers an empty line and one ending in a tab;
      // the break below then leaves it.
      while (s <= l.text.size()) {
        std::size_t e = s;
        std::int32_t segW = 0;
        while (e < l.text.size() && !(lay.expandTabs && l.text[e] == u'\t')) segW += adv[e++];
        if (e > s) {
          std::vector<std::int32_t> dx(adv.begin() + static_cast<std::ptrdiff_t>(s), adv.begin() + static_cast<std::ptrdiff_t>(e));
          // Passing the measured advances makes the output land where the layout placed it, rather
          // than where a fresh measurement might.
          ext_text_out(hdc, px, y, clip ? ETO_CLIPPED : 0, rect, l.text.data() + s, static_cast<std::uint32_t>(e - s),
                       dx.data());
        }
        px += segW;
        if (e >= l.text.size()) break;
        // The tab itself is not drawn; its advance only moves px to the stop. With stops at 48 and
        // "a" 6 wide, "a\tb" draws "b" at x + 6 + 42.
        px += adv[e];
        s = e + 1;
      }
    }
    if (l.underline >= 0 && !(format & DT_HIDEPREFIX) && static_cast<std::size_t>(l.underline) < adv.size()) {
      std::int32_t ux = x;
      for (std::int32_t i = 0; i < l.underline; ++i) ux += adv[static_cast<std::size_t>(i)];
      // One pixel row below the baseline: y = 100 and an ascent of 12 fill row 113, as the bottom
      // edge is left out.
      const Rect u{ux, y + tm.tmAscent + 1, ux + adv[static_cast<std::size_t>(l.underline)], y + tm.tmAscent + 2};
      // fill_rect takes no clipping rectangle, so the underline is cut to rect by hand, and
      // skipped if nothing is left.
      const Rect drawn = clip ? Rect{std::max(u.left, rect->left), std::max(u.top, rect->top), std::min(u.right, rect->right),
                                     std::min(u.bottom, rect->bottom)}
                              : u;
      if (drawn.right > drawn.left && drawn.bottom > drawn.top) {
        HBRUSH b = create_solid_brush(textColor);
        fill_rect(hdc, &drawn, b);
        delete_object(b);
      }
    }
  }
  dc->st.textAlign = savedAlign;
  return result;
}

// Passing null params means no margins and the default tab length. The rectangle is still written
// under DT_CALCRECT.
int draw_text(HDC hdc, const char16_t* text, int count, Rect* rect, std::uint32_t format) {
  // Without DT_MODIFYSTRING the text is only read.
  return draw_text_ex(hdc, const_cast<char16_t*>(text), count, rect, format & ~DT_MODIFYSTRING, nullptr);
}

}  // namespace kvp::gdi
