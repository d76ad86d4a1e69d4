/*
 * Breaks text into lines and paints them on a device context, along two separate paths. The
 * horizontal one, shWinDrawText, asks next_text_line for one line at a time, passes that line's
 * next position and hard flag into the following call, and adds up y while it draws or only
 * measures. The rotated one, shDrawText, first collects line starts and lengths, may go round
 * again with a smaller font, and then places the lines by sine and cosine. Both read one
 * process-wide settings object, filled on first use.
 */
#include "base/render/drawtext.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/install/install.h"
#include "base/render/fonts.h"

namespace gdi = kvp::gdi;

namespace {

bool is_separator(char16_t c) {
  return c == 0x20 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
// The range takes in U+3000, which is also a separator. The breaker tests for ideographs first, so
// a wide space after a word opens a segment of its own.
bool is_ideograph(char16_t c) { return c >= 0x2E80 && c <= 0x9FBF; }
bool is_hard_break(char16_t c) { return c == u'\r' || c == u'\n'; }

// The settings of kv.ini, read once: -1 until then.
struct Modes {
  std::once_flag once;
  int wrapUp = 0;
  int escapement = 0;
  bool forced = false;
};
Modes& modes() {
  static Modes m;
  // The buffer holds one character and its terminator, so a setting is a single digit; anything
  // but 0 to 9 counts as 0.
  std::call_once(m.once, [] {
    if (m.forced) return;
    char16_t buffer[2] = {};
    OS_UtilGetProfStr(u"Row Pane", u"RPWRAPUPMODE", u"0", buffer, 2);
    m.wrapUp = buffer[0] >= u'0' && buffer[0] <= u'9' ? buffer[0] - u'0' : 0;
    buffer[0] = 0;
    OS_UtilGetProfStr(u"KV", u"KVESCAPEMENTMODE", u"0", buffer, 2);
    m.escapement = buffer[0] >= u'0' && buffer[0] <= u'9' ? buffer[0] - u'0' : 0;
  });
  return m;
}

bool is_metafile(kvp::HDC dc) {
  const std::uint32_t type = gdi::get_object_type(dc);
  return type == kvp::OBJ_METADC || type == kvp::OBJ_ENHMETADC;
}

gdi::Size extent(kvp::HDC dc, const char16_t* text, std::int32_t count) {
  gdi::Size s{};
  if (count > 0) {
    gdi::get_text_extent_point32(dc, text, count, &s);
  } else {
    gdi::TextMetric tm{};
    gdi::get_text_metrics(dc, &tm);
    s.cy = tm.tmHeight;
  }
  return s;
}

// The fraction of a pixel carried from line to line.
class LineFraction {
 public:
  explicit LineFraction(double step) : step_(step) {}
  // Hands out whole pixels once the sum reaches half a pixel either way and keeps the remainder,
  // so long texts do not drift. With a step of 0.25 the second call reaches 0.5, answers 1 and
  // leaves -0.5; the next extra pixel comes on the sixth call.
  int next() {
    if (step_ == 0) return 0;
    sum_ += step_;
    int d = 0;
    if (sum_ > 0) {
      while (sum_ >= 0.5) {
        sum_ -= 1;
        ++d;
      }
    } else {
      while (sum_ <= -0.5) {
        sum_ += 1;
        --d;
      }
    }
    return d;
  }

 private:
  double step_;
  double sum_ = 0;
};

}  // namespace

namespace kvshared::render {

void set_text_modes(int wrapUp, int escapement) {
  // Going through modes() makes the one reading of the settings happen now; a later one would
  // overwrite these values.
  Modes& m = modes();
  m.wrapUp = wrapUp;
  m.escapement = escapement;
}

// Keeps no state: the caller passes the last line's next as pos and its hard as prevHard. After a
// hard line, next still points at the break, so this call steps over one CR, LF or CR LF pair. In
// "ab\r\n\r\ncd" the lines start at 0, 4 and 6, and the second is blank.
TextLine next_text_line(std::u16string_view text, std::size_t pos, bool first, bool prevHard, std::int32_t width,
                        std::int32_t used, const TextMeasure& measure) {
  const std::size_t n = text.size();
  if (!first) {
    if (prevHard) {
      if (pos < n && text[pos] == u'\r') {
        ++pos;
        if (pos < n && text[pos] == u'\n') ++pos;
      } else if (pos < n && text[pos] == u'\n') {
        ++pos;
      }
    } else {
      while (pos < n && text[pos] == u' ') ++pos;
    }
  }
  TextLine line;
  line.start = pos;
  std::size_t end = pos, scan = pos, lastSegment = pos;
  int segments = 0;
  // Each pass weighs one segment: a word with the separator that ends it, or an ideograph with any
  // letters after it. At 10 pixels a character and width 75, "aaa bbb ccc" measures 30, 70 and
  // 110, so the third segment is refused and end stays at 8.
  while (scan < n) {
    if (is_hard_break(text[scan])) {
      line.hard = true;
      break;
    }
    std::size_t next = scan;
    bool endsWithSeparator = false;
    while (next < n) {
      const char16_t c = text[next];
      if (is_hard_break(c) || (is_ideograph(c) && next > scan)) break;
      ++next;
      if (is_separator(c)) {
        endsWithSeparator = true;
        break;
      }
    }
    // The line so far, without the separator that ends it.
    const std::size_t upto = endsWithSeparator && next < n ? next - 1 : next;
    const std::int32_t w = measure(text.data() + pos, static_cast<std::int32_t>(upto - pos));
    const bool fits = w <= width - used;
    // The first segment is taken even when it is too wide, so that the line moves forward.
    if (!fits && segments > 0) break;
    ++segments;
    lastSegment = scan;
    end = next;
    scan = next;
    if (!fits) break;
  }
  // The loop did not count the separator in front of the break. With it, "aaa bbb " before a line
  // feed takes 80 of 75 pixels, so the last segment goes back: the line is "aaa", ends softly, and
  // the next starts at 4.
  if (line.hard && segments >= 2 && measure(text.data() + pos, static_cast<std::int32_t>(end - pos)) > width) {
    end = lastSegment;
    scan = lastSegment;
    line.hard = false;
  }
  line.blank = segments == 0 && line.hard;
  line.next = line.hard ? scan : end;
  while (end > pos && text[end - 1] == u' ') --end;
  line.end = end;
  for (std::size_t i = pos; i < end; ++i) line.spaces += text[i] == u' ' ? 1 : 0;
  return line;
}

}  // namespace kvshared::render

extern "C" {

std::int32_t shWinDrawText(kvp::HDC dc, const char16_t* text, std::int32_t, gdi::Rect* rect, std::uint32_t flags,
                           kvp::HRGN clip, kvp::HDC reference, double referenceWidth, double extraLineSpacing) {
  if (!dc || !text || !rect) return 0;
  const bool wrapUp = modes().wrapUp != 0;
  const std::u16string_view t(text);
  const std::size_t n = t.size();
  const bool measureOnly = (flags & SHWDT_MEASURE) != 0;
  // This width governs the line breaking only; alignment, cutting and justification go by rect.
  const std::int32_t width = reference ? static_cast<std::int32_t>(referenceWidth) : rect->right - rect->left;
  const std::int32_t rectWidth = rect->right - rect->left;
  // The limit is tested where a line starts, so a line beginning one pixel above the bottom is
  // still drawn and counted in full.
  const std::int32_t bottom = (flags & (SHWDT_NOBOTTOM | SHWDT_MEASURE)) || rect->bottom < 0 ? INT_MAX : rect->bottom;
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  const std::int32_t fixed =
      flags & SHWDT_FIXEDSTEP ? static_cast<std::int32_t>((tm.tmHeight - tm.tmInternalLeading) * 1.2 + 0.5) : 0;

  const int saved = gdi::save_dc(dc);
  const int savedRef = reference ? gdi::save_dc(reference) : 0;
  // Text extents include justification, so a setting left on the reference DC would move the
  // breaks.
  if (reference) gdi::set_text_justification(reference, 0, 0);
  bool clipped = false;
  if (clip && !(flags & (SHWDT_NOBOTTOM | SHWDT_MEASURE)) && !is_metafile(dc)) {
    kvp::HRGN r = gdi::create_rect_rgn(rect->left, rect->top, rect->right, rect->bottom);
    gdi::combine_rgn(r, r, clip, kvp::RGN_AND);
    // GDI selects a copy of the region, so r can be deleted at once.
    gdi::select_clip_rgn(dc, r);
    gdi::delete_object(r);
    clipped = true;
  }
  kvp::HDC breaker = reference ? reference : dc;
  const kvshared::render::TextMeasure measure = [breaker](const char16_t* p, std::int32_t count) {
    return count > 0 ? extent(breaker, p, count).cx : 0;
  };
  const gdi::Size space = extent(dc, u" ", 1);

  std::int32_t y = rect->top;
  std::int32_t carry = 0;
  LineFraction fraction(extraLineSpacing);
  bool first = true, prevHard = false;
  std::size_t pos = 0;
  while (pos < n && y < bottom) {
    const kvshared::render::TextLine line =
        kvshared::render::next_text_line(t, pos, first, prevHard, width, wrapUp ? carry : 0, measure);
    first = false;
    // pos may stay put here, as next points at the break itself; prevHard makes the next call step
    // over it.
    if (line.blank) {
      y += (fixed ? fixed : space.cy) + fraction.next();
      pos = line.next;
      prevHard = true;
      continue;
    }
    if (line.end == line.start) {
      // Only blanks: nothing to draw; a row of them moves on by one character.
      if (line.next <= pos) {
        pos = line.start + 1;
      } else {
        pos = line.next;
      }
      prevHard = line.hard;
      if (line.next >= n && !line.hard) break;
      continue;
    }
    const char16_t* p = text + line.start;
    const auto length = static_cast<std::int32_t>(line.end - line.start);
    const gdi::Size size = extent(dc, p, length);
    std::int32_t x = rect->left;
    const bool left = !(flags & (SHWDT_CENTER | SHWDT_RIGHT));
    if (flags & SHWDT_RIGHT) {
      x = rect->right - size.cx;
    } else if (flags & SHWDT_CENTER) {
      x = rect->left + (rectWidth - size.cx) / 2;
    }
    if (x < rect->left) x = rect->left;
    const std::int32_t lineHeight = fixed ? fixed : size.cy + tm.tmExternalLeading + fraction.next();
    int rows = 1;
    if (wrapUp && size.cx > rectWidth) {
      // Cut by characters: at least one on each row, so the cutting ends.
      std::int32_t at = 0;
      rows = 0;
      while (at < length) {
        int fit = 0;
        gdi::Size rest{};
        // fit is the number of characters that fit, while rest is the extent of the whole
        // remainder; on the last row rest.cx is therefore the width to carry.
        gdi::get_text_extent_ex_point(dc, p + at, length - at, rectWidth, &fit, nullptr, &rest);
        if (fit < 1) fit = 1;
        const std::int32_t rowY = y + rows * (fixed ? fixed : lineHeight);
        if (fit >= length - at) {
          if (!measureOnly) gdi::text_out(dc, x, rowY, p + at, length - at);
          carry = rest.cx;
          ++rows;
          break;
        }
        if (!measureOnly) gdi::text_out(dc, x, rowY, p + at, fit);
        at += fit;
        ++rows;
      }
    } else if (wrapUp && carry > 0 && carry + space.cx + size.cx > rectWidth) {
      // Not beside the carried row: the line starts again on the next row.
      carry = 0;
      y += lineHeight;
      continue;
    } else {
      const std::int32_t drawX = wrapUp && carry > 0 ? x + space.cx + carry : x;
      if (!measureOnly) {
        // Only lines with a soft end and text after them are stretched: 10 spare pixels over 2
        // spaces widen each by 5. The setting is cleared after drawing because later extents would
        // include it.
        const bool justify = (flags & SHWDT_JUSTIFY) && left && !line.hard && line.next < n && line.spaces > 0;
        if (justify) gdi::set_text_justification(dc, rect->right - x - size.cx, line.spaces);
        gdi::text_out(dc, drawX, y, p, length);
        if (justify) gdi::set_text_justification(dc, 0, 0);
      }
      carry = 0;
    }
    pos = line.next;
    prevHard = line.hard;
    if (rows > 1) {
      const bool ended = pos >= n;
      // Without a fixed step, y stops at the last row of a cut word when text follows, so the next
      // line can share that row: 3 rows advance 2 heights, or 3 at the end of the text.
      y += fixed ? (rows - 1) * fixed : (ended ? rows - 1 : rows - 2) * lineHeight + lineHeight;
    } else {
      y += lineHeight;
    }
  }
  gdi::restore_dc(dc, saved);
  if (reference) gdi::restore_dc(reference, savedRef);
  // The restore brought back the clip region from before the call; this leaves the caller's clip
  // selected instead.
  if (clipped) gdi::select_clip_rgn(dc, clip);
  return y - rect->top;
}

std::int32_t shDrawText(kvp::HDC dc, const char16_t* text, gdi::Rect* rect, gdi::LogFont* font, std::uint32_t flags,
                        kvp::HDC measure) {
  // Tested before the other pointers, so an empty text answers 1 even without a DC.
  if (!text || !text[0]) return 1;
  if (!dc || !rect || !font) return 0;
  if (!measure) measure = dc;
  const bool mode = modes().escapement != 0;
  // lfEscapement counts tenths of a degree. fmod keeps the sign: 3900 becomes 30 and -4500 becomes
  // -90.
  double angle = font->lfEscapement * 0.1;
  if (!mode) angle = std::fmod(angle, 360.0);
  const double a = angle * 0.01745331111111111;
  const std::uint32_t oldAlign = gdi::get_text_align(dc);
  std::uint32_t align = !mode && angle >= -180 && angle < 0 ? kvp::TA_BOTTOM : kvp::TA_TOP;
  if (flags & 4) {
    align |= kvp::TA_CENTER;
  } else if (flags & 8) {
    align |= kvp::TA_RIGHT;
  }
  gdi::set_text_align(dc, align);

  const std::u16string_view t(text);
  const std::size_t n = t.size();
  std::int32_t feeds = 0;
  for (char16_t c : t) feeds += c == u'\n' ? 1 : 0;
  const std::int32_t rectWidth = rect->right - rect->left;
  const std::int32_t rectHeight = std::abs(rect->bottom - rect->top);
  const bool metafile = is_metafile(dc);
  gdi::TextMetric tm{};
  std::int32_t slots = 0;
  std::vector<std::size_t> starts, lengths;
  for (;;) {
    gdi::get_text_metrics(measure, &tm);
    if (tm.tmHeight <= 0) break;
    // A rectangle 100 high with lines of 16 gives 7 slots; more line feeds give more. The tables
    // have one entry beyond that, and emit reports overflow when they are full.
    slots = std::max(rectHeight / tm.tmHeight + 1, feeds + 1);
    starts.assign(static_cast<std::size_t>(slots) + 1, 0);
    lengths.assign(static_cast<std::size_t>(slots) + 1, 0);
    std::size_t lines = 0;
    bool overflow = false;
    std::size_t start = 0, breakAt = std::string::npos;
    const auto measured = [&](std::size_t from, std::size_t count) {
      return count > 0 ? extent(measure, text + from, static_cast<std::int32_t>(count)).cx : 0;
    };
    const auto emit = [&](std::size_t from, std::size_t to) {
      if (lines >= starts.size()) {
        overflow = true;
        return;
      }
      starts[lines] = from;
      lengths[lines] = to - from;
      ++lines;
    };
    std::size_t i = 0;
    while (i < n && !overflow) {
      const char16_t c = t[i];
      if (c == u'\r' || c == u'\n') {
        emit(start, i);
        if (c == u'\r' && i + 1 < n && t[i + 1] == u'\n') ++i;
        start = ++i;
        breakAt = std::string::npos;
        continue;
      }
      if (c == u' ') {
        if (measured(start, i - start) <= rectWidth) {
          breakAt = i;  // the line may end before this blank
        } else if (breakAt != std::string::npos) {
          emit(start, breakAt);
          start = breakAt + 1;
          breakAt = std::string::npos;
          continue;  // look at this blank again on the new line
        } else {
          overflow = true;  // a word wider than the rectangle
          break;
        }
      }
      ++i;
    }
    if (!overflow && start < n) {
      if (measured(start, n - start - 1) > rectWidth && breakAt != std::string::npos) {
        emit(start, breakAt);
        if (!overflow) emit(breakAt + 1, n);
      } else {
        emit(start, n);
      }
    }
    // Moves lfHeight one step towards zero in the caller's own structure and breaks the text
    // again, while the height is above 6. The font that was selected in dc is deleted and the new
    // one stays selected, so the caller must not go on using its old handle. Where shrinking is
    // not allowed, the lines found so far are drawn.
    if (overflow && (flags & 0x1000) && std::abs(font->lfHeight) > 6 && !metafile) {
      font->lfHeight += font->lfHeight > 0 ? -1 : 1;
      kvp::HFONT smaller = shCreateFontIndirect(font);
      if (!smaller) break;
      kvp::HGDIOBJ old = gdi::select_object(dc, smaller);
      if (old) gdi::delete_object(old);
      continue;
    }
    // Draw the lines found, rotated about the centre.
    const std::int32_t X = flags & 4 ? (rect->left + rect->right) / 2 : flags & 8 ? rect->right : rect->left;
    const std::int32_t H = flags & 0x40 ? (rect->left + rect->right) / 2 : flags & 0x100 ? rect->right : rect->left;
    const std::int32_t V = flags & 0x400 ? (rect->top + rect->bottom) / 2 : flags & 0x200 ? rect->bottom : rect->top;
    const double ca = std::cos(a), sa = std::sin(a);
    for (std::size_t k = 0; k < lines; ++k) {
      const std::int32_t Yk = rect->top + static_cast<std::int32_t>(k) * tm.tmHeight;
      // Turns the anchor about (H, V), with y growing downwards. For X = H = 60, V = 100 and a
      // line at 116, 30 degrees give x 68 and y 113.
      const auto x = static_cast<std::int32_t>(H + (X - H) * ca + (Yk - V) * sa);
      const auto y = static_cast<std::int32_t>(V - (X - H) * sa + (Yk - V) * ca);
      gdi::text_out(dc, x, y, text + starts[k], static_cast<std::int32_t>(lengths[k]));
    }
    break;
  }
  gdi::set_text_align(dc, oldAlign);
  return slots;
}

}  // extern "C"
