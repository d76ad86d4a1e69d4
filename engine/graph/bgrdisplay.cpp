/*
 * Holds how a graph text looks and turns that into measured, placed and drawn text. A new
 * attribute starts from defaults read once from resources and the profile, and keeps its format
 * both as text and as a mask compiled when needed. The measuring methods decode tilde escapes, add
 * up character widths and feed the placing, cutting and fitting methods, some of which write back
 * into the font. BeginText and EndText bracket the drawing itself and share one global text state.
 * Measuring can reuse a per-thread cache between bgrBeginMeasuring and bgrEndMeasuring.
 */
#include "engine/graph/bgrdisplay.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/format/shformat.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/profile/profile.h"
#include "platform/res/resources.h"

namespace {

// ready is set only after everything is loaded. Clearing it makes the next use rebuild the whole
// record in place, so references handed out earlier stay valid but see new contents.
struct TextDefaults {
  bool ready = false;
  kvp::gdi::LogFont font{};
  char16_t format[32] = {};
};

TextDefaults& defaults() {
  static TextDefaults d;
  if (!d.ready) {
    d = TextDefaults{};
    d.font.lfWeight = 400;
    d.font.lfOutPrecision = 3;
    d.font.lfClipPrecision = 48;
    d.font.lfQuality = 2;
    d.font.lfPitchAndFamily = 38;
    // The resource supplies the face name first, and a non-empty profile value then replaces it.
    kvp::res::load_string(bgrModule(), 5192, d.font.lfFaceName, kvp::gdi::LF_FACESIZE);
    char16_t face[65] = {};
    if (kvp::profile::get_profile_string(u"Graph", u"FontName", u"", face, 65) > 0) {
      std::memset(d.font.lfFaceName, 0, sizeof d.font.lfFaceName);
      // The profile buffer is longer than a face name, so the copy stops at LF_FACESIZE - 1 units.
      // The cleared array before it supplies the terminator and leaves no rest of the resource
      // name behind a shorter one.
      for (int i = 0; i < kvp::gdi::LF_FACESIZE - 1 && face[i]; ++i) d.font.lfFaceName[i] = face[i];
    }
    kvp::res::load_string(bgrModule(), 5191, d.format, 32);
    d.ready = true;
  }
  return d;
}

// Compiles a format for a data type (0 and 1 string, 2 number, 3 to 5 date
// and time) into out; SHFORMAT_OK when it compiles.
int compile(const char16_t* format, std::int32_t type, char16_t* out) {
  if (type == 2) return shformatCmplNumericMask(out, format, BGRDisplayAttr::kCompiledUnits);
  if (type >= 3 && type <= 5) return shformatCmplDateTimeMask(out, format, BGRDisplayAttr::kCompiledUnits);
  return shformatCmplStringMask(out, format, BGRDisplayAttr::kCompiledUnits);
}

}  // namespace

const kvp::gdi::LogFont& bgrDefaultFont() { return defaults().font; }
const char16_t* bgrDefaultFormat() { return defaults().format; }
void bgrResetTextDefaults() { defaults().ready = false; }

BGRDisplayAttr::BGRDisplayAttr(BGROwner owner) : BGRElement(owner) {
  font = bgrDefaultFont();
  format_ = bgrNew<BGRString>(owner, bgrDefaultFormat());
  expression_ = bgrNew<BGRString>(owner, u"");
}

BGRDisplayAttr::BGRDisplayAttr(BGROwner owner, const BGRDisplayAttr& source) : BGRElement(owner, source) {
  CopyFrom(source);
}

BGRDisplayAttr::BGRDisplayAttr(BGROwner owner, const BGRDisplayAttr& source, BGRColorSet* style)
    : BGRElement(owner, style) {
  CopyFrom(source);
}

// Runs only from the copying constructors, where the string pointers are still null, so nothing
// has to be released first. The copy gets strings of its own and no compiled mask; CompiledFormat
// makes one on first use.
void BGRDisplayAttr::CopyFrom(const BGRDisplayAttr& s) {
  horizontalAlignment = s.horizontalAlignment;
  verticalAlignment = s.verticalAlignment;
  autosize = s.autosize;
  font = s.font;
  formatType = s.formatType;
  textColor = s.textColor;
  format_ = bgrNew<BGRString>(Owner(), s.Format());
  expression_ = bgrNew<BGRString>(Owner(), s.expression_ ? s.expression_->Raw() : u"");
}

BGRDisplayAttr::~BGRDisplayAttr() {
  bgrDelete(format_);
  bgrDelete(expression_);
  if (compiled_) kvstg_fee(storage, compiled_);
}

std::int32_t BGRDisplayAttr::CheckFormat(const char16_t* format, std::int32_t type) {
  if (!format) return 0;
  char16_t out[kCompiledUnits];
  return compile(format, type, out) == SHFORMAT_OK ? 1 : 0;
}

std::int32_t BGRDisplayAttr::SetFormat(const char16_t* format, std::int32_t type, bool store) {
  if (!format) return -1;
  const char16_t* now = Format();
  // Equal text and type return before any compiling, also with store false. A result of 1
  // therefore does not prove that the text compiles, for example when the format came from the
  // defaults or a copy.
  if (now && type == formatType && std::u16string_view(now) == std::u16string_view(format)) return 1;
  // Compiling goes into a local buffer first, so a text that fails leaves the stored format, type
  // and mask as they were.
  char16_t out[kCompiledUnits];
  if (compile(format, type, out) != SHFORMAT_OK) return -2;
  if (!store) return 0;
  if (!format_) format_ = bgrNew<BGRString>(Owner());
  if (!format_) return -2;
  format_->Set(format);
  formatType = type;
  if (!compiled_) compiled_ = static_cast<char16_t*>(bgrAlloc(kCompiledUnits * sizeof(char16_t), Owner()));
  if (compiled_) std::memcpy(compiled_, out, sizeof out);
  // Without memory for the mask the new format still counts as stored; the flag stays false and
  // CompiledFormat tries the allocation again.
  compiledOk_ = compiled_ != nullptr;
  return 0;
}

// formatType is read only while no good mask is kept, so change the type through SetFormat, not by
// assigning the field. After a failed compile the flag stays false and each later call compiles
// again. The pointer belongs to the attribute, and the next stored format overwrites its contents.
const char16_t* BGRDisplayAttr::CompiledFormat() {
  if (compiledOk_) return compiled_;
  const char16_t* text = Format();
  if (!text) return nullptr;
  if (!compiled_) compiled_ = static_cast<char16_t*>(bgrAlloc(kCompiledUnits * sizeof(char16_t), Owner()));
  if (!compiled_) return nullptr;
  compiledOk_ = compile(text, formatType, compiled_) == SHFORMAT_OK;
  return compiledOk_ ? compiled_ : nullptr;
}

std::int32_t BGRDecodeEscapes(const BGRDisplayAttr*, char16_t* out, const char16_t* in) {
  if (!out) return 0;
  std::int32_t n = 0;
  if (in) {
    for (const char16_t* p = in; *p;) {
      // A tilde at the very end has nothing to escape and is copied as itself.
      if (*p != u'~' || !p[1]) {
        out[n++] = *p++;
        continue;
      }
      const char16_t c = *++p;
      std::uint32_t code = 0;
      // Reads at most the given number of digits and stops early at the first unit that is not
      // one, leaving p on it. For ~h41 this gives 4 * 16 + 1 = 65, the letter A.
      auto digits = [&](std::uint32_t base, int most, auto value) {
        for (int i = 0; i < most && *p; ++i, ++p) {
          const int v = value(*p);
          if (v < 0) break;
          code = code * base + static_cast<std::uint32_t>(v);
        }
      };
      switch (c) {
        case u'n': case u'N': code = 10; ++p; break;
        case u't': case u'T': code = 9; ++p; break;
        case u'r': case u'R': code = 13; ++p; break;
        case u'b': case u'B': code = 8; ++p; break;
        case u'f': case u'F': case u'v': case u'V': code = 11; ++p; break;
        case u'h': case u'H':
          ++p;
          // Lower-case a to f do not count as digits here, so ~h4a gives code 4 followed by a
          // plain a.
          digits(16, 2, [](char16_t d) { return d >= u'0' && d <= u'9' ? d - u'0' : d >= u'A' && d <= u'F' ? d - u'A' + 10 : -1; });
          break;
        case u'o': case u'O':
          ++p;
          digits(8, 3, [](char16_t d) { return d >= u'0' && d <= u'7' ? d - u'0' : -1; });
          break;
        default:
          if (c >= u'0' && c <= u'9') {
            // Unlike the lettered cases, p is not advanced first, because c is itself the first
            // digit.
            digits(10, 3, [](char16_t d) { return d >= u'0' && d <= u'9' ? d - u'0' : -1; });
          } else {
            out[n++] = c;
            ++p;
            continue;
          }
      }
      // Codes wrap at 256, so ~300 gives 44, a comma. ~h or ~o without a digit gives code 0, so
      // the decoded text can hold a zero unit before its end; callers must go by the returned
      // length.
      out[n++] = static_cast<char16_t>(code % 256);
    }
  }
  out[n] = 0;
  return n;
}

std::int32_t BGRCountLines(const BGRDisplayAttr* attr, const char16_t* text) {
  if (!text || !*text) return 1;
  // The extra unit is for the terminator that the decoder writes itself. Counting after decoding
  // means that ~n, ~10 and a plain line feed all start a new line.
  std::u16string decoded(std::char_traits<char16_t>::length(text) + 1, u'\0');
  const std::int32_t n = BGRDecodeEscapes(attr, decoded.data(), text);
  std::int32_t lines = 1;
  for (std::int32_t i = 0; i < n; ++i) lines += decoded[i] == u'\n';
  return lines;
}

std::int32_t BGRDisplayAttr::SetExpression(const char16_t* text) {
  if (!expression_) expression_ = bgrNew<BGRString>(Owner());
  if (!expression_) return -1;
  expression_->Set(text ? text : u"");
  return 0;
}

std::int32_t BGRDisplayAttr::GetBlock(BGRDisplayAttrBlock* b) const {
  if (!b) return -1;
  b->alignment = horizontalAlignment;
  b->autosize = autosize;
  b->font = font;
  // Only the caller's copy loses its height; the attribute keeps the one it measures and draws
  // with.
  if (autosize) b->font.lfHeight = 0;
  b->format = Format();
  b->expression = Expression();
  auto* self = const_cast<BGRDisplayAttr*>(this);
  b->color = style ? self->GetColor(BGR_COLOR) : 0;
  b->bkColor = style ? self->GetColor(BGR_BKCOLOR) : 0;
  b->fill = static_cast<std::int16_t>(style ? style->fill : 0);
  return 0;
}

std::int32_t BGRDisplayAttr::SetBlock(const BGRDisplayAttrBlock* b, std::int32_t type) {
  if (!b) return -1;
  horizontalAlignment = b->alignment == 1 || b->alignment == 2 ? b->alignment : 0;
  autosize = b->autosize;
  font = b->font;
  // The result is not passed on: a format that does not compile for the type leaves the former
  // format and type in force, and the block still returns 0. Without a format the type is not
  // used.
  if (b->format) SetFormat(b->format, type, true);
  // A record that comes back from GetBlock unchanged points at the attribute's own text. The
  // comparison then skips the call, so the string is not set from its own buffer.
  if (b->expression && std::u16string_view(b->expression) != std::u16string_view(Expression()))
    SetExpression(b->expression);
  SetColor(BGR_COLOR, b->color);
  SetColor(BGR_BKCOLOR, b->bkColor);
  SetFill(b->fill);
  return 0;
}

// ---------------------------------------------------------------- measuring

namespace {

constexpr double kRadiansPerDegree = 0.01745328888888889;

// The font of an attribute selected into a device context for a while.
class SelectedFont {
 public:
  SelectedFont(kvp::HDC dc, const kvp::gdi::LogFont& font) : dc_(dc) {
    font_ = kvp::gdi::create_font_indirect(&font);
    if (font_) old_ = kvp::gdi::select_object(dc_, font_);
  }
  // The former font goes back first, because GDI objects must not be deleted while they are
  // selected into a context.
  ~SelectedFont() {
    if (old_) kvp::gdi::select_object(dc_, old_);
    if (font_) kvp::gdi::delete_object(font_);
  }
  bool ok() const { return font_ && old_; }

 private:
  kvp::HDC dc_;
  kvp::HFONT font_ = nullptr;
  kvp::HGDIOBJ old_ = nullptr;
};

// While a paint runs, the character widths and metrics of the last font
// measured in a context are kept: a paint measures many texts in few fonts.
struct MeasureCache {
  // depth counts nested begin calls. The kept values are used only while it is above 0 and valid
  // is set, and they belong to exactly one pair of context and font.
  std::int32_t depth = 0;
  bool valid = false;
  kvp::HDC dc = nullptr;
  kvp::gdi::LogFont font{};
  std::int32_t widths[256] = {};
  kvp::gdi::TextMetric tm{};
};
thread_local MeasureCache g_measure;

// Compares all bytes, including any after the end of the face name. Two equal fonts that differ
// there merely miss the cache and are measured again.
bool same_font(const kvp::gdi::LogFont& a, const kvp::gdi::LogFont& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The widths of characters 0 to 255 and the metrics of a font in a context:
// false when the font cannot be selected (-1) or measured (-2, in *error).
bool font_measures(kvp::HDC dc, const kvp::gdi::LogFont& font, std::int32_t* widths, kvp::gdi::TextMetric* tm,
                   std::int32_t* error) {
  MeasureCache& c = g_measure;
  if (c.depth > 0 && c.valid && c.dc == dc && same_font(c.font, font)) {
    std::memcpy(widths, c.widths, sizeof c.widths);
    *tm = c.tm;
    return true;
  }
  SelectedFont selected(dc, font);
  if (!selected.ok()) {
    *error = -1;
    return false;
  }
  if (!kvp::gdi::get_char_width32(dc, 0, 255, widths) || !kvp::gdi::get_text_metrics(dc, tm)) {
    *error = -2;
    return false;
  }
  // Only a complete measurement is kept, so a failure leaves the former entry usable for its own
  // font.
  if (c.depth > 0) {
    c.valid = true;
    c.dc = dc;
    c.font = font;
    std::memcpy(c.widths, widths, sizeof c.widths);
    c.tm = *tm;
  }
  return true;
}

std::int32_t normalised(std::int32_t escapement) {
  // The remainder takes the sign of the escapement, so -2700 stays -2700 here and becomes 900
  // below.
  const std::int32_t r = escapement % 3600;
  return r < 0 ? r + 3600 : r;
}

std::u16string decoded(const BGRDisplayAttr* attr, const char16_t* text) {
  std::u16string out(std::char_traits<char16_t>::length(text) + 1, u'\0');
  out.resize(static_cast<std::size_t>(BGRDecodeEscapes(attr, out.data(), text)));
  return out;
}

// The one text being drawn: what BeginText changed in the drawing context.
struct TextState {
  kvp::HDC dc;
  kvp::HFONT font;
  kvp::HGDIOBJ oldFont;
  int oldMode;  // 0: the mode was not changed
  kvp::COLORREF oldText;
  kvp::COLORREF oldBk;
  std::uint32_t oldAlign;
};
// g_text is either null or points to this one slot, and that alone tells whether a text is open.
// Nothing is allocated for a text.
TextState g_textSlot;
TextState* g_text = nullptr;

}  // namespace

// Includes the external leading. A failure gives 0, which makes LineOffset leave the point where
// it is.
std::int32_t BGRDisplayAttr::LineHeight(kvp::HDC attrDc, kvp::HDC) {
  SelectedFont selected(attrDc, font);
  kvp::gdi::TextMetric tm{};
  if (!selected.ok() || !kvp::gdi::get_text_metrics(attrDc, &tm)) return 0;
  return tm.tmHeight + tm.tmExternalLeading;
}

std::int32_t BGRDisplayAttr::MeasureText(kvp::HDC attrDc, kvp::HDC, const char16_t* text, std::int32_t* width,
                                         std::int32_t* height) {
  if (!text || !*text) {
    if (width) *width = 0;
    if (height) *height = 0;
    return 1;
  }
  std::int32_t widths[256] = {};
  kvp::gdi::TextMetric tm{};
  std::int32_t error = 0;
  if (!font_measures(attrDc, font, widths, &tm, &error)) return error;
  std::int32_t widest = 0, line = 0, lines = 1;
  // Each line feed closes a line, so a trailing one adds an empty line to the height. Returns take
  // no width. Masking with 0xFF keeps the index inside the 256 measured widths.
  for (char16_t c : decoded(this, text)) {
    if (c == u'\n') {
      widest = std::max(widest, line);
      line = 0;
      ++lines;
    } else if (c != u'\r') {
      line += widths[c & 0xFF];
    }
  }
  widest = std::max(widest, line);
  if (width) *width = widest;
  if (height) *height = (tm.tmHeight + tm.tmExternalLeading) * lines;
  return 0;
}

std::int32_t BGRDisplayAttr::MeasureRotated(kvp::HDC attrDc, kvp::HDC drawDc, const char16_t* text,
                                            std::int32_t* width, std::int32_t* height) {
  // The normalised escapement and the precision are written into the attribute's font and stay
  // there after the call, so later measuring and drawing use them too.
  const std::int32_t e = normalised(font.lfEscapement);
  font.lfEscapement = e;
  font.lfOutPrecision = static_cast<std::uint8_t>(e ? 7 : 0);  // rotated text needs outline fonts
  std::int32_t w = 0, h = 0;
  const std::int32_t result = MeasureText(attrDc, drawDc, text, &w, &h);
  if (result != 0) {
    if (result == 1) {
      if (width) *width = 0;
      if (height) *height = 0;
    }
    return result;
  }
  // Quarter turns swap the sides exactly instead of going through the rounded sums below; 0 and
  // 1800 leave them alone.
  if (e == 900 || e == 2700) std::swap(w, h);
  if (e != 0 && e != 900 && e != 1800 && e != 2700) {
    // Each side of the new box is the sum of the projections of the text's width and height. At
    // 450 a text of 100 x 20 gives 71 + 14 = 85 for both sides.
    const double a = e * 0.1 * kRadiansPerDegree, b = a + 90 * kRadiansPerDegree;
    const auto part = [](double v) { return static_cast<std::int32_t>(std::fabs(v) + 0.5); };
    const std::int32_t rw = part(std::cos(a) * w) + part(std::cos(b) * h);
    const std::int32_t rh = part(std::sin(a) * w) + part(std::sin(b) * h);
    w = rw;
    h = rh;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

std::int32_t BGRDisplayAttr::PlaceText(kvp::HDC attrDc, kvp::HDC drawDc, const char16_t* text, std::int32_t bw,
                                       std::int32_t bh, std::int32_t* x, std::int32_t* y) {
  if (!x || !y) return -2;
  std::int32_t w = 0, h = 0;
  const std::int32_t measured = MeasureText(attrDc, drawDc, text, &w, &h);
  if (measured == 1) return 1;
  if (measured != 0) return -2;
  std::int32_t dx;
  if (horizontalAlignment == 0) {
    dx = -(w / 2);
    *x += 1;
  } else if (horizontalAlignment == 2) {
    dx = w / 2;
    *x += bw - 1;
  } else {
    dx = 0;
    *x += bw / 2;
  }
  // dy leads from the reference point to the middle of the text, and y ends at the box's middle
  // plus 1 minus dy. Drawn from the bottom in a box at y 20 of height 40, a text 24 high has dy
  // -12 and lands at 20 + 20 + 1 + 12 = 53.
  std::int32_t dy = verticalAlignment == 1 ? -(h / 2) : h / 2;
  if (font.lfEscapement) {
    const double a = font.lfEscapement * 0.1 * kRadiansPerDegree;
    *x += static_cast<std::int16_t>(static_cast<std::int32_t>(dx * std::cos(a) - dy * std::sin(a)));
    dy = static_cast<std::int16_t>(static_cast<std::int32_t>(dx * std::sin(a) + dy * std::cos(a)));
  }
  *y += bh / 2 + 1 - dy;
  return 0;
}

std::int32_t BGRDisplayAttr::LineOffset(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t lines, std::int32_t* x,
                                        std::int32_t* y) {
  if (lines < 1 || !x || !y) return -1;
  const std::int32_t d = LineHeight(attrDc, drawDc) * (lines - 1);
  if (!font.lfEscapement) {
    *y += d;
    return 0;
  }
  // Adding 270 degrees turns the writing direction into the direction of the next line. With
  // escapement 900 the text runs upwards and the next line lies to its right. y is subtracted
  // because it grows downwards while the angle turns counterclockwise.
  const double a = (font.lfEscapement * 0.1 + 270) * kRadiansPerDegree;
  *x += static_cast<std::int32_t>(std::cos(a) * d);
  *y -= static_cast<std::int32_t>(std::sin(a) * d);
  return 0;
}

std::int32_t BGRDisplayAttr::RotatedSpan(double angle, std::int32_t px, std::int32_t py, std::int32_t bw,
                                         std::int32_t bh) {
  // The length is the shorter way forward to an edge plus the shorter way back. At 45 degrees
  // through the middle of a 100 x 100 box each way is 50 / 0.7071, cut to 70, which gives 140. The
  // thresholds keep a sine or cosine near zero from being a divisor.
  const double c = std::cos(angle), s = std::sin(angle);
  const auto length = [](double v) { return std::abs(static_cast<std::int32_t>(v)); };
  std::int32_t f1, b1, f2, b2;
  if (std::fabs(c) <= 0.00001) {
    f1 = bw - px;
    b1 = px;
  } else {
    f1 = length((bw - px) / c);
    b1 = length(px / c);
  }
  if (std::fabs(s) <= 0.00001) {
    f2 = py;
    b2 = bh - py;
  } else {
    f2 = length(py / s);
    b2 = length((bh - py) / s);
  }
  return std::min(f1, f2) + std::min(b1, b2);
}

std::int32_t BGRDisplayAttr::AvailableWidth(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t x, std::int32_t y,
                                            std::int32_t boxX, std::int32_t boxY, std::int32_t bw, std::int32_t bh) {
  const std::int32_t e = normalised(font.lfEscapement);
  font.lfEscapement = e;
  if (e == 0 || e == 1800) return bw;
  if (e == 900 || e == 2700) return bh;
  const double a = e * 0.1 * kRadiansPerDegree;
  // A slanted line of text has a top and a bottom edge that meet the box at different places. The
  // span is taken at the reference point and again one line height further on, and the shorter one
  // counts. The point itself plays no part at the right angles handled above.
  std::int32_t x2 = x, y2 = y;
  LineOffset(attrDc, drawDc, 2, &x2, &y2);
  return std::min(RotatedSpan(a, x - boxX, y - boxY, bw, bh), RotatedSpan(a, x2 - boxX, y2 - boxY, bw, bh));
}

std::int32_t BGRDisplayAttr::TruncateToFit(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t x, std::int32_t y,
                                           std::int32_t boxX, std::int32_t boxY, std::int32_t bw, std::int32_t bh,
                                           char16_t* text) {
  if (!text) return -1;
  if (bw < 1 || bh < 1) {
    *text = 0;
    return 0;
  }
  std::int32_t widths[256] = {};
  {
    // The block ends the selection before AvailableWidth runs, which may select the font again
    // through LineHeight.
    SelectedFont selected(attrDc, font);
    if (!selected.ok()) return -2;
    if (!kvp::gdi::get_char_width32(attrDc, 0, 255, widths)) return -3;
  }
  // text is both input and output, so it is decoded into a copy before being overwritten. The
  // result holds no escapes; decoding it again would misread a tilde that came from ~~.
  const std::u16string plain = decoded(this, text);
  const std::int32_t room = AvailableWidth(attrDc, drawDc, x, y, boxX, boxY, bw, bh);
  std::int32_t n = 0, used = 0;
  for (char16_t c : plain) {
    if (room < 1 || c == u'\n' || c == u'\r') break;
    // The width is added before the test, so a character that fits only partly is dropped: with
    // widths of 10 and room for 25, two are kept.
    used += widths[c & 0xFF];
    if (used > room) break;
    text[n++] = c;
  }
  text[n] = 0;
  return 0;
}

std::int32_t BGRDisplayAttr::FitFontToBox(kvp::HDC attrDc, kvp::HDC drawDc, const char16_t* text, std::int32_t bw,
                                          std::int32_t bh) {
  if (!autosize) return -1;
  if (bw < 1 || bh < 1) return -2;
  std::int32_t w = 0, h = 0;
  if (MeasureRotated(attrDc, drawDc, text, &w, &h) != 0 || w < 1 || h < 1) return -3;
  const std::int32_t lines = BGRCountLines(this, text);
  // The tighter direction decides: a 100 x 20 text in a 50 x 30 box gives 0.5. For several lines a
  // factor below 0.5 is multiplied by their number, so 0.4 with two lines becomes 0.8 and a height
  // of 20 becomes 16.
  double f = std::min(static_cast<double>(bw) / w, static_cast<double>(bh) / h);
  if (lines > 1 && f < 0.5) f *= lines;
  // The factor is relative to the height just measured, so repeated calls build on each other. A
  // height of 0 stays 0; set a real one before fitting.
  font.lfHeight = static_cast<std::int16_t>(font.lfHeight * f);
  return 0;
}

std::int32_t BGRDisplayAttr::BeginText(kvp::HDC, kvp::HDC dc, std::int32_t horizontal, std::int32_t vertical,
                                       bool keepOrientation) {
  // A text still open is closed first, in its own context; otherwise its font and former settings
  // would be lost when the slot is overwritten.
  if (g_text) EndText(nullptr, g_text->dc);
  g_textSlot = TextState{dc, nullptr, nullptr, 0, 0, 0, 0};
  g_text = &g_textSlot;
  const std::uint32_t bk = style ? GetColor(BGR_BKCOLOR) : 0;
  if (bk & BGR_TRANSPARENT) g_text->oldMode = kvp::gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  if (!keepOrientation) font.lfOrientation = font.lfEscapement;
  g_text->font = kvp::gdi::create_font_indirect(&font);
  if (g_text->font) g_text->oldFont = kvp::gdi::select_object(dc, g_text->font);
  // An override whose low 24 bits are 0 counts as none, so black cannot be forced this way and the
  // style's colour is used.
  const std::uint32_t color = (textColor & 0xFFFFFF) ? textColor : (style ? GetColor(BGR_COLOR) : 0);
  g_text->oldText = kvp::gdi::set_text_color(dc, color & 0xFFFFFF);
  g_text->oldBk = kvp::gdi::set_bk_color(dc, bk & 0xFFFFFF);
  if (horizontal == 88) horizontal = horizontalAlignment;
  if (vertical == 88) vertical = verticalAlignment;
  // Horizontal values other than 0 to 2 are passed on as alignment flags as they are.
  std::uint32_t align = horizontal == 0   ? kvp::TA_LEFT
                        : horizontal == 1 ? kvp::TA_CENTER
                        : horizontal == 2 ? kvp::TA_RIGHT
                                          : static_cast<std::uint32_t>(horizontal);
  align |= vertical == 1 ? kvp::TA_BOTTOM : vertical == 2 ? kvp::TA_BASELINE : kvp::TA_TOP;
  g_text->oldAlign = kvp::gdi::set_text_align(dc, align);
  // Even with -1 the colours and alignment have been changed and the text is open, so EndText is
  // still needed.
  return g_text->font ? 0 : -1;
}

std::int32_t BGRDisplayAttr::EndText(kvp::HDC, kvp::HDC) {
  if (!g_text) return 1;
  // Works on the context remembered by BeginText, whatever the caller passes.
  kvp::HDC dc = g_text->dc;
  if (g_text->oldMode) kvp::gdi::set_bk_mode(dc, g_text->oldMode);
  kvp::gdi::set_text_color(dc, g_text->oldText);
  kvp::gdi::set_bk_color(dc, g_text->oldBk);
  kvp::gdi::set_text_align(dc, g_text->oldAlign);
  // The former font must be selected again before the text's own font can be deleted.
  if (g_text->oldFont) kvp::gdi::select_object(dc, g_text->oldFont);
  if (g_text->font) kvp::gdi::delete_object(g_text->font);
  g_text = nullptr;
  return 0;
}

void bgrBeginMeasuring() {
  // Only the outermost begin drops the kept values; nested brackets go on sharing them.
  if (g_measure.depth++ == 0) g_measure.valid = false;
}

void bgrEndMeasuring() {
  // An end without a begin is ignored, so depth never falls below 0. Dropping the entry with the
  // last end keeps a later paint from matching a context handle that has been given out anew.
  if (g_measure.depth > 0 && --g_measure.depth == 0) g_measure.valid = false;
}
