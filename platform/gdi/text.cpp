// Fonts and text: the font configuration, face mapping, metrics from the
// font files, extents and text output through pango.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/gdi/draw_internal.h"
#include "platform/gdi/metafile_internal.h"
#include "platform/gdi/text.h"
#include "platform/gdi/text_internal.h"
#include "platform/kernel/kernel.h"

namespace kvp::gdi {
namespace detail {

namespace {

// The configuration is compiled in as text, so engine() can load it from memory without reading a
// configuration file from disk.
const char kFontsConf[] =
#include "fonts_conf.inc"
    ;

// Vertical and horizontal metrics of one face in its own design units. text_font scales them by em
// / upem. The initial values stay in force when no file is matched or opened, so later divisions
// by upem still have a usable number.
struct FaceInfo {
  bool valid = false;
  double upem = 2048;
  double winAscent = 1854, winDescent = 434;
  double hheaAscent = 1854, hheaDescent = -434, lineGap = 67;
  double avgWidth = 1176, maxAdvance = 4096;
  bool fixed = false;
};

using LayoutKey = std::tuple<std::string, std::int32_t, int, std::int64_t>;

// What the engine keeps for a font: the layout reused for its lines and its
// description.
struct LineFont {
  // Both pointers are owned by the entry in Engine::fonts and are released together when line_font
  // empties that map. Copies of this struct don't hold references of their own.
  PangoLayout* layout = nullptr;
  PangoFontDescription* desc = nullptr;
  bool decorated = false;  // underlined or struck out
};

// Everything that can change the device advances of a text. Stretch belongs here because shape
// rounds after stretching. The two symbol flags are needed because marlett, wingdings and plain
// DejaVu Sans resolve to the same family and so can share one line font, while their texts are
// mapped to different glyphs. Character extra and justification are left out, since they are added
// after the lookup.
struct MeasureKey {
  const LineFont* font = nullptr;
  double stretch = 1;
  bool marlett = false, wingdings = false;
  std::u16string text;
  bool operator==(const MeasureKey& o) const {
    return font == o.font && stretch == o.stretch && marlett == o.marlett && wingdings == o.wingdings && text == o.text;
  }
};
// Mixes the same five fields that operator== compares, so equal keys hash alike. A field added to
// MeasureKey must go into the equality; leaving it out of the hash would just cost collisions.
struct MeasureHash {
  std::size_t operator()(const MeasureKey& k) const {
    std::size_t h = std::hash<std::u16string>()(k.text);
    h ^= std::hash<const void*>()(k.font) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= std::hash<double>()(k.stretch) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h ^ (k.marlett ? 1u : 0u) ^ (k.wingdings ? 2u : 0u);
  }
};
// At most so many measured lines of at most so many units each are kept.
constexpr std::size_t kMeasuredLines = 1024;
// Longer texts are shaped afresh on each measurement, which bounds the memory that the cache can
// take.
constexpr std::size_t kMeasuredUnits = 256;

// A shaped line of text; the caller holds the engine lock. Either the runs
// of the font's layout, which the engine keeps and reuses, or runs of its own
// for plain left-to-right text.
struct Shaped {
  // Borrowed from the line font, not owned. When it is set the glyphs live in the layout's first
  // line and runs stays empty.
  PangoLayout* layout = nullptr;
  std::vector<PangoGlyphItem> runs;  // without a layout, in visual order
  std::string utf8;
  // Maps each byte of utf8 to the UTF-16 unit it came from, with one more entry at the end holding
  // the unit count. Pango reports clusters as byte offsets, while callers count in UTF-16 units.
  std::vector<std::int32_t> unitOfByte;
  std::vector<std::int32_t> advances;  // device pixels per UTF-16 unit
  std::int32_t width = 0;
  // Room for the work on the line, kept from one line to the next.
  std::vector<std::int64_t> units, want;
  // Points into the glyph arrays of the current runs, so the entries are valid just until the line
  // is shaped again.
  std::vector<PangoGlyphInfo*> last;
  std::vector<std::int32_t> logical, placed;

  Shaped() = default;
  // Copying is disabled because the runs own their items and glyph strings; a copy would free them
  // twice.
  Shaped(const Shaped&) = delete;
  Shaped& operator=(const Shaped&) = delete;
  ~Shaped() { release_runs(); }
  // Frees the runs shape_plain made. The runs of a layout belong to pango and are never put in
  // this vector.
  void release_runs() {
    for (PangoGlyphItem& r : runs) {
      pango_item_free(r.item);
      pango_glyph_string_free(r.glyphs);
    }
    runs.clear();
  }
  // Calls fn with each run of the line (as drawn, left to right).
  template <class Fn>
  void each_run(Fn fn) {
    if (!layout) {
      for (PangoGlyphItem& r : runs) fn(r);
      return;
    }
    if (PangoLayoutLine* line = pango_layout_get_line(layout, 0)) {
      for (GSList* r = line->runs; r; r = r->next) fn(*static_cast<PangoGlyphItem*>(r->data));
    }
  }
};

// State shared by the text functions. The mutex guards the caches, the pango contexts and the one
// reused line. It isn't recursive, so code that holds it must not call text_font or text_advances,
// which take it themselves.
struct Engine {
  std::mutex m;
  FcConfig* fc = nullptr;
  PangoFontMap* map = nullptr;
  PangoContext* ctx = nullptr;  // left to right
  PangoContext* rtl = nullptr;  // right to left
  // Lines of plain left-to-right text are itemized and shaped here without a
  // layout; its font description is the last such line's.
  PangoContext* plain = nullptr;
  PangoAttrList* noAttrs = nullptr;
  // Compared by address to skip setting the same description again. It must be reset whenever the
  // fonts map is emptied, because a new entry could be given the old address.
  const LineFont* plainFont = nullptr;
  std::map<LayoutKey, LineFont> fonts;
  // Lines measured before: the advances shape gave a text with a line font
  // (and the font's stretch and symbol mapping), kept to measure it again. A
  // control measures a text to fit it and then draws it, measuring it once
  // more. Emptied with the line fonts, whose addresses they name.
  std::unordered_map<MeasureKey, std::vector<std::int32_t>, MeasureHash> measured;
  // Reused to save allocations. Its contents hold just for the time the lock is kept, and the next
  // call of shape overwrites them.
  Shaped line;  // the line being measured or drawn
  FT_Library ft = nullptr;
  // Entries are never erased, and map nodes don't move, so the references face_info returns stay
  // valid after the lock is released.
  std::map<std::string, FaceInfo> faces;
};

// Builds the engine on the first call; initialisation of a function-local static is thread-safe.
// The object is never deleted, so it outlives other static objects that might still draw while the
// process ends.
Engine& engine() {
  static Engine* e = [] {
    auto* en = new Engine();
    en->fc = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(en->fc, reinterpret_cast<const FcChar8*>(kFontsConf), FcTrue);
    FcConfigBuildFonts(en->fc);
    // The configuration is made current before the font map exists, so pango
    // and cairo never load the user's.
    FcConfigSetCurrent(en->fc);
    en->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    en->ctx = pango_font_map_create_context(en->map);
    cairo_font_options_t* o = cairo_font_options_create();
    // Outlines are left unhinted, while hinted metrics and rounded positions keep glyph advances
    // on whole pixels.
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(en->ctx, o);
    cairo_font_options_destroy(o);
    pango_context_set_round_glyph_positions(en->ctx, TRUE);
    en->rtl = pango_font_map_create_context(en->map);
    cairo_font_options_t* o2 = cairo_font_options_create();
    cairo_font_options_set_hint_style(o2, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o2, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_antialias(o2, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(en->rtl, o2);
    cairo_font_options_destroy(o2);
    pango_context_set_round_glyph_positions(en->rtl, TRUE);
    pango_context_set_base_dir(en->ctx, PANGO_DIRECTION_LTR);
    pango_context_set_base_dir(en->rtl, PANGO_DIRECTION_RTL);
    en->plain = pango_font_map_create_context(en->map);
    // The plain context copies the options of the left-to-right one. They must stay the same, or a
    // text would get other widths on the short path than through a layout.
    pango_cairo_context_set_font_options(en->plain, pango_cairo_context_get_font_options(en->ctx));
    pango_context_set_round_glyph_positions(en->plain, TRUE);
    pango_context_set_base_dir(en->plain, PANGO_DIRECTION_LTR);
    en->noAttrs = pango_attr_list_new();
    FT_Init_FreeType(&en->ft);
    return en;
  }();
  return *e;
}

// Folds ASCII letters and drops trailing spaces, so "Arial " and "ARIAL" both give "arial". It
// reads at most LF_FACESIZE units, so a name array without a terminator doesn't run over.
std::u16string lower(const char16_t* s) {
  std::u16string out;
  for (int i = 0; s[i] && i < LF_FACESIZE; ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    out.push_back(c);
  }
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

// name is the folded form that lower() yields. A table entry with capitals or a trailing space
// would never match.
struct FaceMap {
  const char16_t* name;
  const char* family;
  std::uint8_t pitchFamily;
};

// Marlett and wingdings have a family that supplies ordinary Unicode symbols; map_symbols
// translates their codes to those before shaping.
constexpr FaceMap kFaces[] = {
    {u"arial", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"helv", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"helvetica", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"ms sans serif", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"microsoft sans serif", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"tahoma", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"ms shell dlg", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"ms shell dlg 2", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"system", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"liberation sans", "Liberation Sans", FF_SWISS | VARIABLE_PITCH},
    {u"times new roman", "Liberation Serif", FF_ROMAN | VARIABLE_PITCH},
    {u"times", "Liberation Serif", FF_ROMAN | VARIABLE_PITCH},
    {u"liberation serif", "Liberation Serif", FF_ROMAN | VARIABLE_PITCH},
    {u"courier new", "Liberation Mono", FF_MODERN | FIXED_PITCH},
    {u"courier", "Liberation Mono", FF_MODERN | FIXED_PITCH},
    {u"lucida console", "Liberation Mono", FF_MODERN | FIXED_PITCH},
    {u"fixedsys", "Liberation Mono", FF_MODERN | FIXED_PITCH},
    {u"terminal", "Liberation Mono", FF_MODERN | FIXED_PITCH},
    {u"liberation mono", "Liberation Mono", FF_MODERN | FIXED_PITCH},
    {u"dejavu sans", "DejaVu Sans", FF_SWISS | VARIABLE_PITCH},
    {u"wingdings", "DejaVu Sans", FF_DECORATIVE | VARIABLE_PITCH},
    {u"marlett", "DejaVu Sans", FF_DECORATIVE | VARIABLE_PITCH},
};

const FaceMap* find_face(const std::u16string& name) {
  for (const FaceMap& f : kFaces) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Picks the family in three steps: a known name goes through the table, an empty name is decided
// by the pitch and family bits, and an unknown name gets DejaVu Sans. The outputs pitchFamily and
// wingdings are set on each of these paths.
std::string resolve_family(const LogFont& lf, std::uint8_t& pitchFamily, bool& wingdings) {
  const std::u16string name = lower(lf.lfFaceName);
  wingdings = name == u"wingdings";
  if (const FaceMap* f = find_face(name)) {
    pitchFamily = f->pitchFamily;
    return f->family;
  }
  if (name.empty()) {
    // The high four bits hold the family and the low two the pitch. For example FF_DONTCARE with
    // FIXED_PITCH fails the roman test, passes the second and gives Liberation Mono.
    const std::uint8_t family = lf.lfPitchAndFamily & 0xF0, pitch = lf.lfPitchAndFamily & 0x03;
    if (family == FF_ROMAN) {
      pitchFamily = FF_ROMAN | VARIABLE_PITCH;
      return "Liberation Serif";
    }
    if (family == FF_MODERN || pitch == FIXED_PITCH) {
      pitchFamily = FF_MODERN | FIXED_PITCH;
      return "Liberation Mono";
    }
    pitchFamily = FF_SWISS | VARIABLE_PITCH;
    return "Liberation Sans";
  }
  pitchFamily = FF_SWISS | VARIABLE_PITCH;
  return "DejaVu Sans";
}

// Metrics of the face file that fontconfig picks for the family and style.
// The caller holds the engine lock.
const FaceInfo& face_info(Engine& e, const std::string& family, std::int32_t weight, bool italic) {
  // Weights collapse to two classes, as in the pattern below: 500 and 400 share the "400" entry,
  // 600 and 900 the "700" entry.
  const std::string key = family + "|" + std::to_string(weight >= 600 ? 700 : 400) + (italic ? "|i" : "|r");
  auto it = e.faces.find(key);
  if (it != e.faces.end()) return it->second;
  FaceInfo info;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // FcFontMatch expects a pattern that has been through both substitutions; they apply the
  // configuration's rules and fill in the properties left unset.
  FcConfigSubstitute(e.fc, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(e.fc, pat, &res);
  FcChar8* file = nullptr;
  int index = 0;
  // The string belongs to match, so match may be destroyed only after the face file has been
  // opened.
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FT_Face face = nullptr;
    if (FT_New_Face(e.ft, reinterpret_cast<const char*>(file), index, &face) == 0) {
      info.valid = true;
      // A face that isn't scalable reports 0 units per em; the fallback keeps text_font from
      // dividing by zero.
      info.upem = face->units_per_EM ? face->units_per_EM : 2048;
      info.fixed = FT_IS_FIXED_WIDTH(face);
      if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        info.winAscent = os2->usWinAscent;
        info.winDescent = os2->usWinDescent;
        info.avgWidth = os2->xAvgCharWidth;
      }
      if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        info.hheaAscent = hhea->Ascender;
        info.hheaDescent = hhea->Descender;
        info.lineGap = hhea->Line_Gap;
        info.maxAdvance = hhea->advance_Width_Max;
      }
      // Just the numbers are kept. The face opened here is separate from those pango uses for
      // shaping and drawing.
      FT_Done_Face(face);
    }
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  // A failed lookup is cached too, with the default numbers, so it isn't repeated for each text.
  return e.faces.emplace(key, info).first->second;
}

// UTF-16 to UTF-8 with the UTF-16 index of each byte.
void to_utf8(std::u16string_view s, std::string& out, std::vector<std::int32_t>& unitOfByte) {
  out.clear();
  unitOfByte.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t c = s[i];
    const auto unit = static_cast<std::int32_t>(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    } else if (c == 0) {
      c = 0x20;  // a NUL inside the counted text draws as a space
    }
    // The mask looks at the low 16 bits, so it catches the last two code points of each plane, for
    // example U+FFFF and U+1FFFE.
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) c = 0xFFFD;  // noncharacters, which cairo refuses
    char buf[4];
    int n;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (c >> 18));
      buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    out.append(buf, static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) unitOfByte.push_back(unit);
  }
  // The closing entry lets the byte offset just past the text be looked up; it yields the unit
  // count, which the bounds checks in shape and set_advances then reject.
  unitOfByte.push_back(static_cast<std::int32_t>(s.size()));
}

// The glyphs of the menu and caption-button face by its letters.
char16_t marlett_glyph(char16_t c) {
  switch (c) {
    case u'0': return 0x2582;  // minimise
    case u'1': return 0x25A1;  // maximise
    case u'2': return 0x25A3;  // restore
    case u'3': return 0x25C2;  // arrows: left, right, up, down
    case u'4':
    case u'8': return 0x25B8;
    case u'5': return 0x25B4;
    case u'6': return 0x25BE;
    case u'a': return 0x2713;  // check mark
    case u'h': return 0x2022;  // radio bullet
    case u'i': return 0x25CF;
    case u'r': return 0x2715;  // close
    default: return c;
  }
}

// Replaces unit for unit and never changes the length. shape depends on this: indices found in the
// mapped text are used for advances of the original one.
std::u16string map_symbols(const TextFont& f, std::u16string_view s) {
  std::u16string out(s);
  if (f.marlett) {
    for (char16_t& c : out) c = marlett_glyph(c);
    return out;
  }
  if (!f.wingdings) return out;
  for (char16_t& c : out) {
    // Symbol fonts are also addressed through the private range F000 to F0FF, so F0FC and 00FC
    // both mean the same glyph. Codes other than the two below pass through unchanged.
    const char16_t k = (c >= 0xF000 && c <= 0xF0FF) ? static_cast<char16_t>(c - 0xF000) : c;
    if (k == 0xF2) c = 0x21E9;
    if (k == 0xFC) c = 0x2714;
  }
  return out;
}

// Returns the cached layout and description for a font, making them at first use. The map's nodes
// don't move, so the reference and its address stay valid until the map is emptied here. Colour,
// angle and stretch aren't part of the key because they are applied outside the layout.
const LineFont& line_font(Engine& e, const TextFont& f, bool rtl) {
  const LayoutKey key{f.family, f.weight, (f.italic ? 1 : 0) | (f.underline ? 2 : 0) | (f.strike ? 4 : 0) | (rtl ? 8 : 0),
                      static_cast<std::int64_t>(std::llround(f.em * 1024))};
  auto it = e.fonts.find(key);
  if (it != e.fonts.end()) return it->second;
  // The cache is emptied as a whole when 64 fonts are held. The measured lines and plainFont name
  // line fonts by address, so they must go in the same step.
  if (e.fonts.size() >= 64) {
    for (auto& [k, lf] : e.fonts) {
      g_object_unref(lf.layout);
      pango_font_description_free(lf.desc);
    }
    e.fonts.clear();
    e.measured.clear();
    e.plainFont = nullptr;
  }
  PangoContext* ctx = rtl ? e.rtl : e.ctx;
  LineFont lf;
  lf.layout = pango_layout_new(ctx);
  lf.desc = pango_font_description_new();
  pango_font_description_set_family(lf.desc, f.family.c_str());
  pango_font_description_set_weight(lf.desc, static_cast<PangoWeight>(std::clamp(f.weight ? f.weight : 400, 100, 1000)));
  pango_font_description_set_style(lf.desc, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // An absolute size is in device units and not subject to pango's resolution, which suits an em
  // that text_font has already scaled to device pixels.
  pango_font_description_set_absolute_size(lf.desc, std::max(1.0, f.em) * PANGO_SCALE);
  pango_layout_set_font_description(lf.layout, lf.desc);
  pango_layout_set_single_paragraph_mode(lf.layout, TRUE);
  // The direction comes from the context, that is from the caller's rtl flag, and not from the
  // first strong letter in the text.
  pango_layout_set_auto_dir(lf.layout, FALSE);
  // Kerning and ligatures are off through the font configuration.
  lf.decorated = f.underline || f.strike;
  if (lf.decorated) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (f.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (f.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(lf.layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return e.fonts.emplace(key, lf).first->second;
}

// Text that a layout would give exactly as itemizing and shaping it does: no
// controls, tabs, line or paragraph separators, soft hyphens, zero-width or
// direction marks, and nothing of the right-to-left scripts.
bool plain_text(std::u16string_view s) {
  for (const char16_t c : s) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x0590 && c < 0x0900) ||
        (c >= 0x2000 && c < 0x2070) || c >= 0xFB1D) {
      return false;
    }
  }
  return true;
}

// Itemizes and shapes a plain line with the font; false (and no runs) when an
// item is not left to right, which the layout's reordering must handle.
bool shape_plain(Engine& e, const LineFont& lf, Shaped& out) {
  // The context is shared by the plain lines, so its description must be that of lf before
  // itemizing. Consecutive lines in one font skip the call.
  if (e.plainFont != &lf) {
    pango_context_set_font_description(e.plain, lf.desc);
    e.plainFont = &lf;
  }
  const int length = static_cast<int>(out.utf8.size());
  GList* items = pango_itemize(e.plain, out.utf8.c_str(), 0, length, e.noAttrs, nullptr);
  bool ltr = true;
  // The levels are checked before any run is made, so that a refused line leaves out.runs empty
  // and the caller can go over to the layout.
  for (GList* i = items; i; i = i->next) ltr = ltr && static_cast<PangoItem*>(i->data)->analysis.level == 0;
  for (GList* i = items; i; i = i->next) {
    auto* item = static_cast<PangoItem*>(i->data);
    if (!ltr) {
      pango_item_free(item);
      continue;
    }
    PangoGlyphItem run{};
    // The run takes ownership of the item; Shaped::release_runs frees it. For that reason the list
    // below is freed without its contents.
    run.item = item;
    run.glyphs = pango_glyph_string_new();
    pango_shape_item(item, out.utf8.c_str(), length, nullptr, run.glyphs, PANGO_SHAPE_ROUND_POSITIONS);
    out.runs.push_back(run);
  }
  g_list_free(items);
  return ltr;
}

// Turns a text into glyph runs and one device advance per UTF-16 unit. The short path through
// shape_plain is tried for undecorated left-to-right text, and the font's layout takes the rest.
// The caller must hold the engine lock, and the result stays good until the next call with the
// same Shaped.
void shape(Engine& e, const TextFont& f, std::u16string_view text, bool rtl, Shaped& out) {
  if (f.marlett || f.wingdings) {
    to_utf8(map_symbols(f, text), out.utf8, out.unitOfByte);
  } else {
    to_utf8(text, out.utf8, out.unitOfByte);
  }
  const LineFont& lf = line_font(e, f, rtl);
  // The old runs go before the new ones are appended, and the old layout pointer is dropped
  // because line_font may just have freed that layout.
  out.release_runs();
  out.layout = nullptr;
  // The order of the tests matters: shape_plain comes last because it adds runs to out when it
  // succeeds.
  if (rtl || lf.decorated || !plain_text(text) || !shape_plain(e, lf, out)) {
    out.layout = lf.layout;
    // Setting the text discards the previous line, along with the glyph widths that set_advances
    // may have changed in it.
    pango_layout_set_text(lf.layout, out.utf8.c_str(), static_cast<int>(out.utf8.size()));
  }
  out.advances.assign(text.size(), 0);
  std::vector<std::int64_t>& raw = out.units;
  raw.assign(text.size() + 1, 0);
  // Sums the glyph widths per cluster in pango units. A cluster's width goes to its first UTF-16
  // unit and its other units keep 0, so "e" followed by a combining accent in one cluster gives
  // the advances {width, 0}.
  out.each_run([&](PangoGlyphItem& run) {
    for (int i = 0; i < run.glyphs->num_glyphs; ++i) {
      // log_clusters counts from the start of the item, so the item's offset is added to get a
      // byte position in the complete text.
      const int byte = run.item->offset + run.glyphs->log_clusters[i];
      const std::int32_t unit = byte >= 0 && static_cast<std::size_t>(byte) < out.unitOfByte.size()
                                    ? out.unitOfByte[static_cast<std::size_t>(byte)]
                                    : 0;
      if (static_cast<std::size_t>(unit) < text.size()) raw[static_cast<std::size_t>(unit)] += run.glyphs->glyphs[i].geometry.width;
    }
  });
  out.width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each unit is rounded on its own and the width is the sum of the rounded values, so the width
    // agrees with the advances. A glyph of 7 pixels, 7168 units, at stretch 0.5 gives 3.5 and is
    // rounded to 4.
    out.advances[i] = static_cast<std::int32_t>(std::lround(static_cast<double>(raw[i]) * f.stretch / PANGO_SCALE));
    out.width += out.advances[i];
  }
}

// Draws the line with its baseline origin at the current point.
void show_line(cairo_t* cr, Shaped& s) {
  if (s.layout) {
    pango_cairo_show_layout_line(cr, pango_layout_get_line(s.layout, 0));
    return;
  }
  double x0 = 0, y0 = 0;
  cairo_get_current_point(cr, &x0, &y0);
  std::int64_t x = 0;
  for (PangoGlyphItem& r : s.runs) {
    // Showing a glyph item isn't relied on to move the current point, so each run is placed
    // explicitly from the summed widths before it. They include the changes made by set_advances.
    cairo_move_to(cr, x0 + static_cast<double>(x) / PANGO_SCALE, y0);
    pango_cairo_show_glyph_item(cr, s.utf8.c_str(), &r);
    x += pango_glyph_string_get_width(r.glyphs);
  }
}

// Gives every cluster the wanted advance (device pixels) by widening its
// last glyph.
void set_advances(Shaped& s, const std::vector<std::int32_t>& wanted, double stretch) {
  std::vector<std::int64_t>& have = s.units;
  have.assign(wanted.size(), 0);
  std::vector<PangoGlyphInfo*>& last = s.last;
  last.assign(wanted.size(), nullptr);
  s.each_run([&](PangoGlyphItem& run) {
    for (int i = 0; i < run.glyphs->num_glyphs; ++i) {
      const int byte = run.item->offset + run.glyphs->log_clusters[i];
      if (byte < 0 || static_cast<std::size_t>(byte) >= s.unitOfByte.size()) continue;
      const auto unit = static_cast<std::size_t>(s.unitOfByte[static_cast<std::size_t>(byte)]);
      if (unit >= wanted.size()) continue;
      have[unit] += run.glyphs->glyphs[i].geometry.width;
      // A cluster may have several glyphs, say a letter and its marks. The last one visited wins,
      // so extra room comes after the cluster and not between its parts.
      last[unit] = &run.glyphs->glyphs[i];
    }
  });
  // Units without a glyph of their own (later halves of a cluster) give their
  // advance to the cluster's first unit.
  std::vector<std::int64_t>& want = s.want;
  want.assign(wanted.size(), 0);
  std::size_t owner = 0;
  for (std::size_t u = 0; u < wanted.size(); ++u) {
    if (last[u]) owner = u;
    // The drawing is scaled by stretch later, so the target is divided by it here. An advance of
    // 10 pixels at stretch 0.5 becomes 20480 units, which the scaling brings back to 10 pixels.
    want[owner] += static_cast<std::int64_t>(std::llround(static_cast<double>(wanted[u]) * PANGO_SCALE / stretch));
  }
  // A glyph's width stays within what pango's units can hold.
  constexpr std::int64_t kLimit = std::int64_t{1} << 29;
  for (std::size_t u = 0; u < wanted.size(); ++u) {
    if (!last[u]) continue;
    const std::int64_t w = std::clamp<std::int64_t>(last[u]->geometry.width + (want[u] - have[u]), -kLimit, kLimit);
    last[u]->geometry.width = static_cast<int>(w);
  }
}

}  // namespace

// Turns the selected font and the DC's transform into device-pixel metrics. It fails just when no
// font is selected. It takes the engine lock for its own duration, so callers that lock the engine
// must call it first.
bool text_font(const DC& dc, TextFont& out) {
  const Font* font = dc.st.font.get();
  if (!font) return false;
  const LogFont& lf = font->lf;
  out = TextFont();
  out.family = resolve_family(lf, out.pitchFamily, out.wingdings);
  out.marlett = lower(lf.lfFaceName) == u"marlett";
  out.weight = lf.lfWeight ? lf.lfWeight : 400;
  out.italic = lf.lfItalic != 0;
  out.underline = lf.lfUnderline != 0;
  out.strike = lf.lfStrikeOut != 0;
  out.antialias = lf.lfQuality != NONANTIALIASED_QUALITY;
  const Matrix m = dc.transform();
  out.scaleX = std::hypot(m.a, m.b);
  out.scaleY = std::hypot(m.c, m.d);
  // A transform that collapses an axis would give a scale of 0, by which the logical metrics are
  // later divided.
  if (out.scaleX == 0) out.scaleX = 1;
  if (out.scaleY == 0) out.scaleY = 1;
  Engine& e = engine();
  std::lock_guard<std::mutex> g(e.m);
  const FaceInfo& fi = face_info(e, out.family, out.weight, out.italic);
  out.fixed = fi.fixed;
  const double cellUnits = fi.winAscent + fi.winDescent;
  double h = lf.lfHeight * out.scaleY;
  if (lf.lfHeight == 0) h = 16 * dc.caps.logPixelsY / 96.0;
  // A negative height asks for the em itself, a positive one for the cell. With 2048 units per em
  // and a cell of 1854 + 434 = 2288 units, height -13 gives an em of 13, and height 16 gives 16 *
  // 2048 / 2288 = 14.32.
  out.em = h < 0 ? -h : h * fi.upem / cellUnits;
  out.em = std::clamp(out.em, 1.0, 16384.0);
  const double k = out.em / fi.upem;
  if (lf.lfHeight > 0) {
    // A cell height is kept exactly, split in the face's proportions.
    const auto cell = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(h)));
    out.ascent = static_cast<std::int32_t>(std::lround(cell * fi.winAscent / cellUnits));
    // Taking the remainder makes the two parts add up to the cell. For height 16 the ascent is
    // round(16 * 1854 / 2288) = 13 and the descent 3; rounding each alone could be off by one.
    out.descent = cell - out.ascent;
  } else {
    // Rounding up keeps the face's full extent inside the cell. The small subtraction stops
    // floating-point noise from lifting an exact whole number to the next one. An em of 13 gives
    // 11.77 and 2.75, so 12 and 3.
    out.ascent = static_cast<std::int32_t>(std::ceil(fi.winAscent * k - 1e-6));
    out.descent = static_cast<std::int32_t>(std::ceil(fi.winDescent * k - 1e-6));
  }
  out.internalLeading = std::max(0, out.ascent + out.descent - static_cast<std::int32_t>(std::lround(out.em)));
  // hheaDescent is negative below the baseline, so subtracting it adds its size. The line gap is
  // reduced by what the win metrics already cover beyond the hhea ones, and the clamp below keeps
  // the result from going negative.
  const double gap = fi.lineGap - (cellUnits - (fi.hheaAscent - fi.hheaDescent));
  out.externalLeading = std::max(0, static_cast<std::int32_t>(std::lround(gap * k)));
  out.aveWidth = static_cast<std::int32_t>(std::lround(fi.avgWidth * k));
  out.maxWidth = static_cast<std::int32_t>(std::lround(fi.maxAdvance * k));
  if (lf.lfWidth != 0 && fi.avgWidth > 0) {
    // A width narrows or widens the glyphs: the average character width
    // becomes the width asked for.
    const double wanted = std::abs(static_cast<double>(lf.lfWidth)) * out.scaleX;
    // FreeType refuses sizes past 65535 pixels a side, and a scaled font it
    // refuses is never freed: the stretched width stays at the height's cap.
    out.stretch = std::clamp(wanted / (fi.avgWidth * k), 0.05, std::min(20.0, 16384.0 / out.em));
    out.aveWidth = static_cast<std::int32_t>(std::lround(wanted));
    out.maxWidth = static_cast<std::int32_t>(std::lround(fi.maxAdvance * k * out.stretch));
  }
  // Escapement in tenths of a degree, counter-clockwise.
  out.angle = lf.lfEscapement * M_PI / 1800.0;
  return true;
}

namespace {

// Character extra on every character, justification on the break characters.
void adjust_advances(const DC& dc, std::u16string_view text, std::vector<std::int32_t>& out) {
  int breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The second half of a surrogate pair is skipped, so one character gets the extra once.
    if (text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0) continue;
    out[i] += dc.st.charExtra;
    if (text[i] == u' ' && dc.st.breakCount > 0) {
      // The remainder is spread one unit at a time over the first breaks. An extra of 7 over 3
      // spaces gives 3, 2 and 2, which sums to 7 again.
      const int extra = dc.st.breakExtra / dc.st.breakCount + (breaks < dc.st.breakExtra % dc.st.breakCount ? 1 : 0);
      out[i] += extra;
      ++breaks;
    }
  }
}

// Converts device pixels back to logical units before the DC's spacing is added, because charExtra
// and breakExtra are kept in logical units.
void logical_advances(const DC& dc, const TextFont& f, std::u16string_view text,
                      const std::vector<std::int32_t>& device, std::vector<std::int32_t>& out) {
  out.assign(text.size(), 0);
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<std::int32_t>(std::lround(device[i] / f.scaleX));
  adjust_advances(dc, text, out);
}

void logical_advances(const DC& dc, const TextFont& f, std::u16string_view text, const Shaped& s,
                      std::vector<std::int32_t>& out) {
  logical_advances(dc, f, text, s.advances, out);
}

}  // namespace

// Gives one logical advance per UTF-16 unit, through the cache for short texts. The cached values
// are in device pixels and free of the DC's spacing settings, so a change of character extra needs
// no invalidation. It shapes left to right.
void text_advances(const DC& dc, const TextFont& f, std::u16string_view text, std::vector<std::int32_t>& out) {
  out.assign(text.size(), 0);
  if (text.empty()) return;
  Engine& e = engine();
  std::lock_guard<std::mutex> g(e.m);
  if (text.size() > kMeasuredUnits) {
    shape(e, f, text, false, e.line);
    logical_advances(dc, f, text, e.line, out);
    return;
  }
  // The line font shape would use names the entry: the same font and text
  // shape to the same advances.
  MeasureKey key{&line_font(e, f, false), f.stretch, f.marlett, f.wingdings, std::u16string(text)};
  auto it = e.measured.find(key);
  if (it == e.measured.end()) {
    shape(e, f, text, false, e.line);
    // Shaping may have made a line font and let the others go.
    key.font = &line_font(e, f, false);
    // Clearing invalidates the iterator from the lookup, which is then replaced by the one emplace
    // returns.
    if (e.measured.size() >= kMeasuredLines) e.measured.clear();
    it = e.measured.emplace(std::move(key), e.line.advances).first;
  }
  logical_advances(dc, f, text, it->second, out);
}

}  // namespace detail

using namespace detail;

HFONT create_font_indirect(const LogFont* font) {
  if (!font) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_shared<Font>();
  f->lf = *font;
  // The name is later read as a terminated string, for instance by get_text_face, so the last unit
  // is forced to 0 here.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return add_object(f);
}

HFONT create_font(std::int32_t height, std::int32_t width, std::int32_t escapement, std::int32_t orientation,
                  std::int32_t weight, std::uint32_t italic, std::uint32_t underline, std::uint32_t strikeOut,
                  std::uint32_t charSet, std::uint32_t outPrecision, std::uint32_t clipPrecision, std::uint32_t quality,
                  std::uint32_t pitchAndFamily, const char16_t* face) {
  LogFont lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<std::uint8_t>(italic);
  lf.lfUnderline = static_cast<std::uint8_t>(underline);
  lf.lfStrikeOut = static_cast<std::uint8_t>(strikeOut);
  lf.lfCharSet = static_cast<std::uint8_t>(charSet);
  lf.lfOutPrecision = static_cast<std::uint8_t>(outPrecision);
  lf.lfClipPrecision = static_cast<std::uint8_t>(clipPrecision);
  lf.lfQuality = static_cast<std::uint8_t>(quality);
  lf.lfPitchAndFamily = static_cast<std::uint8_t>(pitchAndFamily);
  // lf started out as zeros and the loop leaves the last unit alone, so the name is terminated. A
  // null face leaves it empty, and resolve_family then goes by the pitch and family bits.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return create_font_indirect(&lf);
}

namespace {
// Converts the device metrics to logical units by dividing by the scales.
void fill_metrics(const TextFont& f, const LogFont& lf, TextMetric& tm, std::int32_t dpi) {
  auto ly = [&](std::int32_t v) { return static_cast<std::int32_t>(std::lround(v / f.scaleY)); };
  auto lx = [&](std::int32_t v) { return static_cast<std::int32_t>(std::lround(v / f.scaleX)); };
  tm = TextMetric{};
  tm.tmAscent = ly(f.ascent);
  tm.tmDescent = ly(f.descent);
  // The height is the sum of the rounded parts, not a rounding of the sum, so ascent and descent
  // always add up to it.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = ly(f.internalLeading);
  tm.tmExternalLeading = ly(f.externalLeading);
  tm.tmAveCharWidth = lx(f.aveWidth);
  tm.tmMaxCharWidth = lx(f.maxWidth);
  tm.tmWeight = f.weight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = dpi;
  tm.tmDigitizedAspectY = dpi;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = f.italic ? 1 : 0;
  tm.tmUnderlined = f.underline ? 1 : 0;
  tm.tmStruckOut = f.strike ? 1 : 0;
  // The fixed-pitch bit has inverted sense in this API: it is set for variable-width faces. The
  // pitch comes from the opened face, the family bits from the table.
  tm.tmPitchAndFamily = static_cast<std::uint8_t>((f.pitchFamily & 0xF0) | (f.fixed ? 0 : TMPF_FIXED_PITCH) |
                                                  TMPF_VECTOR | TMPF_TRUETYPE);
  tm.tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
  if (f.wingdings || f.marlett) tm.tmCharSet = SYMBOL_CHARSET;
}

std::u16string_view counted(const char16_t* text, int count) {
  if (!text) return {};
  // A negative count means the text is terminated by a NUL and its length is found by scanning.
  if (count < 0) return std::u16string_view(text);
  return std::u16string_view(text, static_cast<std::size_t>(count));
}
}  // namespace

bool get_text_metrics(HDC hdc, TextMetric* out) {
  auto dc = dc_of(hdc);
  TextFont f;
  if (!dc || !out || !text_font(*dc, f)) return false;
  fill_metrics(f, dc->st.font->lf, *out, dc->caps.logPixelsY);
  return true;
}

std::u16string resolved_face(const LogFont& font) {
  std::uint8_t pf;
  bool w;
  return text::from_utf8(resolve_family(font, pf, w));
}

// With no buffer it answers the room needed including the terminator, and with a buffer the number
// of units copied without it. For "Arial" that is 6 without a buffer, and with count 5 it stores
// "Aria" and answers 4.
int get_text_face(HDC hdc, int count, char16_t* out) {
  auto dc = dc_of(hdc);
  if (!dc || !dc->st.font) return 0;
  std::u16string face(dc->st.font->lf.lfFaceName);
  if (face.empty()) face = resolved_face(dc->st.font->lf);
  if (!out) return static_cast<int>(face.size()) + 1;
  if (count <= 0) return 0;
  const auto n = std::min<std::size_t>(face.size(), static_cast<std::size_t>(count - 1));
  std::copy_n(face.begin(), n, out);
  out[n] = 0;
  return static_cast<int>(n);
}

bool get_text_extent_point32(HDC hdc, const char16_t* text, int count, Size* out) {
  auto dc = dc_of(hdc);
  TextFont f;
  if (!dc || !out || (!text && count > 0) || !text_font(*dc, f)) return false;
  std::vector<std::int32_t> adv;
  text_advances(*dc, f, counted(text, count), adv);
  std::int32_t w = 0;
  for (std::int32_t a : adv) w += a;
  out->cx = w;
  // Rounds ascent and descent apart, as fill_metrics does, so that cy equals tmHeight.
  out->cy = static_cast<std::int32_t>(std::lround(f.ascent / f.scaleY)) + static_cast<std::int32_t>(std::lround(f.descent / f.scaleY));
  return true;
}

bool get_text_extent_point(HDC hdc, const char16_t* text, int count, Size* out) {
  return get_text_extent_point32(hdc, text, count, out);
}

// Measures the pieces between tabs and moves to the next stop after each. The answer packs the
// height in the high 16 bits and the width in the low 16.
std::uint32_t get_tabbed_text_extent(HDC hdc, const char16_t* text, int count, int tabCount,
                                     const std::int32_t* tabStops) {
  if (!text && count > 0) return 0;
  const std::u16string_view s = counted(text, count);
  TextMetric tm{};
  if (!get_text_metrics(hdc, &tm)) return 0;
  // One positive stop is a repeating interval; several are explicit positions; with none, the
  // interval is eight average characters.
  const std::int32_t every = tabCount == 1 && tabStops && tabStops[0] > 0 ? tabStops[0] : 8 * tm.tmAveCharWidth;
  std::int32_t x = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t tab = s.find(u'\t', from);
    const std::u16string_view piece = s.substr(from, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - from);
    Size size{};
    if (!piece.empty() && !get_text_extent_point32(hdc, piece.data(), static_cast<int>(piece.size()), &size)) return 0;
    x += size.cx;
    if (tab == std::u16string_view::npos) break;
    std::int32_t next = -1;
    for (int i = 0; tabCount > 1 && tabStops && i < tabCount; ++i) {
      // A stop has to lie beyond the current position, so a tab at a stop moves on to the
      // following one.
      if (tabStops[i] > x) {
        next = tabStops[i];
        break;
      }
    }
    // Past the last explicit stop the regular interval takes over. With an interval of 56 and x =
    // 60 the next stop is (60 / 56 + 1) * 56 = 112. An interval of 0 leaves x where it is.
    if (next < 0) next = every > 0 ? (x / every + 1) * every : x;
    x = next;
    from = tab + 1;
  }
  return (static_cast<std::uint32_t>(tm.tmHeight & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF);
}

// Fills dx with running totals, one per UTF-16 unit of the text, including those past maxExtent,
// so dx needs room for the full count. The extent also covers the complete text.
bool get_text_extent_ex_point(HDC hdc, const char16_t* text, int count, int maxExtent, int* fit, int* dx, Size* out) {
  auto dc = dc_of(hdc);
  TextFont f;
  if (!dc || (!text && count > 0) || !text_font(*dc, f)) return false;
  std::vector<std::int32_t> adv;
  const std::u16string_view s = counted(text, count);
  text_advances(*dc, f, s, adv);
  std::int32_t w = 0;
  int fits = 0;
  bool stopped = false;
  for (std::size_t i = 0; i < adv.size(); ++i) {
    w += adv[i];
    if (dx) dx[i] = w;
    // Once a unit goes over the limit the count is frozen, so later zero or negative advances
    // can't raise it again. Advances of 5, 5 and 5 with a limit of 12 give a fit of 2 and totals
    // 5, 10 and 15.
    if (!stopped && w <= maxExtent) {
      fits = static_cast<int>(i) + 1;
    } else {
      stopped = true;
    }
  }
  if (fit) *fit = fits;
  if (out) {
    out->cx = w;
    out->cy = static_cast<std::int32_t>(std::lround(f.ascent / f.scaleY)) + static_cast<std::int32_t>(std::lround(f.descent / f.scaleY));
  }
  return true;
}

bool get_char_width32(HDC hdc, std::uint32_t first, std::uint32_t last, std::int32_t* widths) {
  auto dc = dc_of(hdc);
  TextFont f;
  if (!dc || !widths || last < first || last - first > 0x10000 || !text_font(*dc, f)) return false;
  for (std::uint32_t c = first; c <= last; ++c) {
    std::u16string s;
    if (c >= 0x10000) {
      // Code points past 0xFFFF are measured as a surrogate pair. shape puts the pair's width on
      // its first unit, so adv[0] is the complete width.
      s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      s.push_back(static_cast<char16_t>(c));
    }
    std::vector<std::int32_t> adv;
    const int extra = dc->st.charExtra;
    // text_advances reads the extra from the DC, so it is set to 0 for the call and put back right
    // after, giving widths without the extra.
    dc->st.charExtra = 0;
    text_advances(*dc, f, s, adv);
    dc->st.charExtra = extra;
    widths[c - first] = adv.empty() ? 0 : adv[0];
  }
  return true;
}

int set_text_character_extra(HDC hdc, int extra) {
  auto dc = dc_of(hdc);
  // The smallest int marks failure, since 0 is an ordinary extra.
  if (!dc) return static_cast<int>(0x80000000u);
  return std::exchange(dc->st.charExtra, extra);
}

int get_text_character_extra(HDC hdc) {
  auto dc = dc_of(hdc);
  return dc ? dc->st.charExtra : static_cast<int>(0x80000000u);
}

bool set_text_justification(HDC hdc, int extra, int count) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  // A count of 0 or less turns justification off and clears both values, so adjust_advances never
  // sees a leftover extra or divides by 0.
  dc->st.breakExtra = count > 0 ? extra : 0;
  dc->st.breakCount = count > 0 ? count : 0;
  return true;
}

namespace {

// The text box of a line (baseline origin at 0, 0, before rotation).
struct Placed {
  double x, y;  // device position of the baseline origin
  double cos, sin;
  std::int32_t width;
};

// Appends the four turned corners as one closed outline. At a quarter turn, cos 0 and sin 1, the
// point (10, 0) lands 10 pixels above the origin, so the text runs upwards.
void rotate_box(const Placed& p, double x0, double y0, double x1, double y1, Figure& f) {
  f.xy.reserve(f.xy.size() + 8);
  f.begin();
  const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    // Counter-clockwise on a y-down surface: x' = x cos + y sin, y' = -x sin + y cos.
    f.add(p.x + xs[i] * p.cos + ys[i] * p.sin, p.y - xs[i] * p.sin + ys[i] * p.cos);
  }
  f.close();
}

// Draws the glyphs into an 8-bit coverage mask and blends the text colour through it into the
// bitmap. p and clipTo are in the DC's device coordinates; adding dc.origin turns them into bitmap
// coordinates, in which b and clip are kept.
void render_raster(DC& dc, const TextFont& f, Shaped& s, const Placed& p, const RectSet* clipTo) {
  if (!dc.raster() || !dc.bitmap) return;
  // The mask covers the line with room for overhangs.
  Figure box;
  rotate_box(p, -f.em, -(f.ascent + f.em / 2), s.width + f.em, f.descent + f.em / 2, box);
  Rect b = box.bounds(2);
  b.left += dc.origin.x;
  b.right += dc.origin.x;
  b.top += dc.origin.y;
  b.bottom += dc.origin.y;
  b.left = std::max(b.left, 0);
  b.top = std::max(b.top, 0);
  b.right = std::min(b.right, dc.bitmap->width);
  b.bottom = std::min(b.bottom, dc.bitmap->height);
  if (b.right <= b.left || b.bottom <= b.top) return;
  RectSet clip = dc.drawable();
  if (clipTo) {
    RectSet c = *clipTo;
    c.offset(dc.origin.x, dc.origin.y);
    clip = clip.intersect(c);
  }
  if (!clip.intersects(b)) return;
  // Only what the clip lets through is drawn: the mask shrinks to it, with the
  // glyphs at the same whole-pixel offsets.
  const Rect open = clip.bounds();
  b.left = std::max(b.left, open.left);
  b.top = std::max(b.top, open.top);
  b.right = std::min(b.right, open.right);
  b.bottom = std::min(b.bottom, open.bottom);
  // A surface of cairo's own, which it knows to be clear: glyphs go straight
  // into it.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, b.right - b.left, b.bottom - b.top);
  cairo_t* cr = cairo_create(mask);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, f.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
  cairo_set_antialias(cr, f.antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // The baseline origin is placed relative to the mask's corner. Its position was rounded by
  // ext_text_out, so shrinking the mask doesn't shift the glyphs by fractions of a pixel.
  cairo_translate(cr, p.x + dc.origin.x - b.left, p.y + dc.origin.y - b.top);
  // Cairo turns clockwise on a y-down surface for positive angles, hence the minus. The scale is
  // set after the rotation so that the stretch runs along the baseline, also for turned text.
  if (f.angle != 0) cairo_rotate(cr, -f.angle);
  if (f.stretch != 1) cairo_scale(cr, f.stretch, 1);
  cairo_move_to(cr, 0, 0);
  show_line(cr, s);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(mask);
  std::uint8_t* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  // Turns the mask into pure on and off values, so no partly covered pixel mixes the text colour
  // with the background.
  if (!f.antialias) {
    for (int y = 0; y < b.bottom - b.top; ++y)
      for (int x = 0; x < b.right - b.left; ++x) data[y * stride + x] = data[y * stride + x] >= 128 ? 255 : 0;
  }
  SurfaceUse use(dc.bitmap, true);
  const std::uint32_t color = to_pixel(resolve_color(dc, dc.st.textColor));
  if (dc.bitmap->mono) {
    Paint paint;
    paint.color = color;
    composite_mask(raster_of(*dc.bitmap), data, stride, b, clip, paint, R2_COPYPEN);
  } else {
    composite_mask_solid(raster_of(*dc.bitmap), data, stride, b, clip, color);
  }
  cairo_surface_destroy(mask);
}

// Sends the glyphs to the DC's cairo context without a mask. The clip is set before the
// translation and rotation, so the rectangle stays upright in device coordinates.
void render_vector(DC& dc, const TextFont& f, Shaped& s, const Placed& p, const Rect* clipTo) {
  cairo_t* cr = vector_cairo(dc);
  if (!cr) return;
  if (clipTo) {
    cairo_rectangle(cr, clipTo->left, clipTo->top, clipTo->right - clipTo->left, clipTo->bottom - clipTo->top);
    cairo_clip(cr);
  }
  const COLORREF c = resolve_color(dc, dc.st.textColor);
  cairo_set_source_rgb(cr, get_r(c) / 255.0, get_g(c) / 255.0, get_b(c) / 255.0);
  cairo_translate(cr, p.x, p.y);
  if (f.angle != 0) cairo_rotate(cr, -f.angle);
  if (f.stretch != 1) cairo_scale(cr, f.stretch, 1);
  cairo_move_to(cr, 0, 0);
  show_line(cr, s);
  vector_release(dc, cr);
}

}  // namespace

// Draws one line: it shapes the text, settles the advances, finds the baseline origin, then either
// records the call or paints background and glyphs. An empty text still fills an opaque rectangle.
bool ext_text_out(HDC hdc, std::int32_t x, std::int32_t y, std::uint32_t options, const Rect* rect,
                  const char16_t* text, std::uint32_t count, const std::int32_t* dx) {
  auto dc = dc_of(hdc);
  TextFont f;
  // text_font takes and releases the engine lock, so it has to run before the lock is taken below.
  if (!dc || (!text && count > 0) || !text_font(*dc, f)) return false;
  const std::u16string_view str(text ? text : u"", text ? count : 0);
  if (dc->logging) log_call(*dc, "ExtTextOut %d %d %u \"%s\"", x, y, options, text::to_utf8(str).c_str());
  const Matrix m = dc->transform();
  const bool updateCp = (dc->st.textAlign & TA_UPDATECP) != 0;
  Point ref = updateCp ? dc->st.cur : Point{x, y};
  // The line is shaped once; the advances in logical units are the caller's
  // or the font's.
  Engine& e = engine();
  // Held to the end of the call, because s, adv and wanted all live in the engine's shared line.
  std::lock_guard<std::mutex> g(e.m);
  Shaped& s = e.line;
  shape(e, f, str, (options & ETO_RTLREADING) != 0 || (dc->st.textAlign & TA_RTLREADING) != 0, s);
  std::vector<std::int32_t>& adv = s.logical;
  if (dx) {
    adv.resize(str.size());
    // With ETO_PDY the caller's array holds x and y pairs, and the x of each is used. Given
    // advances replace the font's, so character extra and justification don't apply to them.
    for (std::size_t i = 0; i < str.size(); ++i) adv[i] = (options & ETO_PDY) ? dx[2 * i] : dx[i];
  } else {
    logical_advances(*dc, f, str, s, adv);
  }
  std::int64_t widthL = 0;
  for (std::int32_t a : adv) widthL += a;
  // Device geometry.
  const double cs = std::cos(f.angle), sn = std::sin(f.angle);
  double ox, oy;
  m.map(ref.x, ref.y, ox, oy);
  const double widthD = static_cast<double>(widthL) * f.scaleX;
  double along = 0, across = 0;  // offsets of the baseline origin from the reference point
  // TA_CENTER contains the bit of TA_RIGHT, so the masked value is compared as a whole; testing
  // the bit alone would take centred text for right-aligned. The vertical test below is the same
  // kind, with TA_BOTTOM inside TA_BASELINE.
  const std::uint32_t h = dc->st.textAlign & (TA_CENTER | TA_RIGHT);
  if (h == TA_CENTER) {
    along = -widthD / 2;
  } else if (h == TA_RIGHT) {
    along = -widthD;
  }
  const std::uint32_t v = dc->st.textAlign & TA_BASELINE;
  if (v == TA_TOP) {
    across = f.ascent;
  } else if (v == TA_BOTTOM) {
    across = -f.descent;
  }
  Placed p;
  p.cos = cs;
  p.sin = sn;
  // along runs on the baseline and across is perpendicular to it, both turned by the angle. With
  // top alignment and an ascent of 13, the origin is 13 pixels below the reference point when
  // unturned, and 13 to the right of it at a quarter turn.
  p.x = std::round(ox + along * cs + across * sn);
  p.y = std::round(oy - along * sn + across * cs);
  p.width = clamp_i32(std::round(widthD));
  if (updateCp) {
    const double w = static_cast<double>(widthL);
    // The current point moves by the logical width in the direction of the alignment and stays for
    // centred text. It is updated before the recording branch, so recording and drawing leave the
    // same state.
    dc->st.cur.x = h == TA_RIGHT ? clamp_i32(ref.x - w) : (h == TA_CENTER ? ref.x : clamp_i32(ref.x + w));
  }
  Rect deviceRect{0, 0, 0, 0};
  if (rect) deviceRect = device_rect(*dc, rect->left, rect->top, rect->right, rect->bottom);
  // The text box, for the recorder and an opaque background without a rectangle.
  Figure cell;
  // Built on first use, since many calls need neither the bounds nor the fill.
  auto textBox = [&]() -> const Figure& {
    if (cell.empty()) rotate_box(p, 0, -f.ascent, widthD, f.descent, cell);
    return cell;
  };
  if (Recorder* rec = recorder(*dc)) {
    Rect b = textBox().bounds(0);
    if (rect && (options & ETO_OPAQUE)) {
      b.left = std::min(b.left, deviceRect.left);
      b.top = std::min(b.top, deviceRect.top);
      b.right = std::max(b.right, deviceRect.right);
      b.bottom = std::max(b.bottom, deviceRect.bottom);
    }
    // The recorder gets the final logical advances, one number per unit, so ETO_PDY is taken out
    // of the options to match. Nothing is painted on this path.
    record_text(*rec, x, y, options & ~ETO_PDY, rect, std::u16string(str), adv, dc->st.graphicsMode, b);
    return true;
  }
  Brush bk;
  bk.color = resolve_color(*dc, dc->st.bkColor);
  // The rectangle is filled whatever the background mode is. When it was filled, the text box
  // isn't filled again below.
  if (rect && (options & ETO_OPAQUE)) fill_device_area(*dc, RectSet(deviceRect), bk, R2_COPYPEN);
  if (str.empty()) return true;
  if (dc->st.bkMode == OPAQUE && !(rect && (options & ETO_OPAQUE))) {
    fill_figure(*dc, textBox(), WINDING, &bk, R2_COPYPEN);
  }
  // Place every character at its advance (device pixels, accumulated).
  std::vector<std::int32_t>& wanted = s.placed;
  wanted.assign(str.size(), 0);
  double acc = 0;
  std::int32_t placed = 0;
  for (std::size_t i = 0; i < str.size(); ++i) {
    acc += adv[i] * f.scaleX;
    // Rounds the running total and not each advance, so errors don't add up. Three advances of 2.5
    // pixels give totals 3, 5 and 8 and so the steps 3, 2 and 3; rounded singly they would take 9
    // pixels.
    const std::int32_t next = clamp_i32(std::round(acc));
    wanted[i] = clamp_i32(static_cast<double>(next) - placed);
    placed = next;
  }
  // Must come after shaping and before either renderer, which read the glyph widths from s.
  set_advances(s, wanted, f.stretch);
  // render_raster sizes its mask from this width, so it has to be the placed width and not the one
  // shape computed.
  s.width = placed;
  const bool clipped = rect && (options & ETO_CLIPPED);
  if (dc->kind == DcKind::Vector) {
    render_vector(*dc, f, s, p, clipped ? &deviceRect : nullptr);
  } else if (clipped) {
    const RectSet clipSet(deviceRect);
    render_raster(*dc, f, s, p, &clipSet);
  } else {
    render_raster(*dc, f, s, p, nullptr);
  }
  return true;
}

bool text_out(HDC hdc, std::int32_t x, std::int32_t y, const char16_t* text, int count) {
  // A negative count is refused here; the unsigned cast below would turn it into a huge length.
  if (count < 0) return false;
  return ext_text_out(hdc, x, y, 0, nullptr, text, static_cast<std::uint32_t>(count), nullptr);
}

namespace {
// cap counts the terminator and must be at least 1. Longer names are cut to cap - 1 units.
void copy_name(char16_t* out, std::size_t cap, const std::u16string& s) {
  const std::size_t n = std::min(s.size(), cap - 1);
  std::copy_n(s.begin(), n, out);
  out[n] = 0;
}
}  // namespace

// Calls proc for each matching family and style and stops as soon as it returns 0. The result is
// proc's last answer, or 1 when nothing matched. The structures live on this stack frame, so proc
// must copy what it wants to keep.
int enum_font_families_ex(HDC hdc, const LogFont* font, FontEnumProc proc, std::intptr_t lParam, std::uint32_t) {
  auto dc = dc_of(hdc);
  if (!dc || !font || !proc) return 0;
  static const char16_t* kFamilies[] = {u"Arial",           u"Courier New",     u"Lucida Console", u"MS Sans Serif",
                                        u"Tahoma",          u"Times New Roman", u"Wingdings",      u"Liberation Sans",
                                        u"Liberation Serif", u"Liberation Mono", u"DejaVu Sans"};
  const std::u16string want = lower(font->lfFaceName);
  if (font->lfCharSet != DEFAULT_CHARSET && font->lfCharSet != ANSI_CHARSET && font->lfCharSet != SYMBOL_CHARSET) return 1;
  int answer = 1;
  for (const char16_t* fam : kFamilies) {
    std::u16string name(fam);
    std::u16string low = lower(fam);
    if (!want.empty() && low != want) continue;
    const bool wing = low == u"wingdings";
    if (font->lfCharSet == SYMBOL_CHARSET && !wing) continue;
    static const struct {
      std::int32_t weight;
      bool italic;
      const char16_t* style;
    } kStyles[] = {{400, false, u"Regular"}, {700, false, u"Bold"}, {400, true, u"Italic"}, {700, true, u"Bold Italic"}};
    // Without a name each family is reported once, in its regular style; with a name its four
    // styles are reported.
    const int styles = want.empty() ? 1 : 4;
    for (int k = 0; k < styles; ++k) {
      EnumLogFontEx elf{};
      elf.elfLogFont.lfHeight = 16;
      elf.elfLogFont.lfWeight = kStyles[k].weight;
      elf.elfLogFont.lfItalic = kStyles[k].italic ? 1 : 0;
      elf.elfLogFont.lfCharSet = wing ? SYMBOL_CHARSET : ANSI_CHARSET;
      elf.elfLogFont.lfOutPrecision = 3;
      elf.elfLogFont.lfClipPrecision = 2;
      elf.elfLogFont.lfQuality = 1;
      copy_name(elf.elfLogFont.lfFaceName, LF_FACESIZE, name);
      std::uint8_t pf = 0;
      bool w = false;
      resolve_family(elf.elfLogFont, pf, w);
      elf.elfLogFont.lfPitchAndFamily = pf;
      copy_name(elf.elfFullName, 64, k == 0 ? name : name + u" " + kStyles[k].style);
      copy_name(elf.elfStyle, 32, kStyles[k].style);
      copy_name(elf.elfScript, 32, wing ? u"Symbol" : u"Western");
      // Metrics at the reference height.
      auto tmp = std::make_shared<DC>();
      tmp->caps = dc->caps;
      tmp->st.font = std::make_shared<Font>();
      tmp->st.font->lf = elf.elfLogFont;
      TextFont tf;
      NewTextMetricEx ntm{};
      if (text_font(*tmp, tf)) fill_metrics(tf, elf.elfLogFont, ntm.tm, dc->caps.logPixelsY);
      ntm.ntmSizeEM = 2048;
      ntm.ntmCellHeight = 2288;
      ntm.ntmAvgWidth = static_cast<std::uint32_t>(ntm.tm.tmAveCharWidth);
      // No engine lock is held here, since text_font has released it, so proc may itself call the
      // text functions.
      answer = proc(&elf.elfLogFont, &ntm.tm, TRUETYPE_FONTTYPE, lParam);
      if (answer == 0) return 0;
    }
  }
  return answer;
}

}  // namespace kvp::gdi
