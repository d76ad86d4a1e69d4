#include "engine/graph/bgrdisplay.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/format/shformat.h"
#include "platform/profile/profile.h"
#include "platform/res/resources.h"

namespace {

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
    kvp::res::load_string(bgrModule(), 5192, d.font.lfFaceName, kvp::gdi::LF_FACESIZE);
    char16_t face[65] = {};
    if (kvp::profile::get_profile_string(u"Graph", u"FontName", u"", face, 65) > 0) {
      std::memset(d.font.lfFaceName, 0, sizeof d.font.lfFaceName);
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
  if (now && type == formatType && std::u16string_view(now) == std::u16string_view(format)) return 1;
  char16_t out[kCompiledUnits];
  if (compile(format, type, out) != SHFORMAT_OK) return -2;
  if (!store) return 0;
  if (!format_) format_ = bgrNew<BGRString>(Owner());
  if (!format_) return -2;
  format_->Set(format);
  formatType = type;
  if (!compiled_) compiled_ = static_cast<char16_t*>(bgrAlloc(kCompiledUnits * sizeof(char16_t), Owner()));
  if (compiled_) std::memcpy(compiled_, out, sizeof out);
  compiledOk_ = compiled_ != nullptr;
  return 0;
}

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
      if (*p != u'~' || !p[1]) {
        out[n++] = *p++;
        continue;
      }
      const char16_t c = *++p;
      std::uint32_t code = 0;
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
          digits(16, 2, [](char16_t d) { return d >= u'0' && d <= u'9' ? d - u'0' : d >= u'A' && d <= u'F' ? d - u'A' + 10 : -1; });
          break;
        case u'o': case u'O':
          ++p;
          digits(8, 3, [](char16_t d) { return d >= u'0' && d <= u'7' ? d - u'0' : -1; });
          break;
        default:
          if (c >= u'0' && c <= u'9') {
            digits(10, 3, [](char16_t d) { return d >= u'0' && d <= u'9' ? d - u'0' : -1; });
          } else {
            out[n++] = c;
            ++p;
            continue;
          }
      }
      out[n++] = static_cast<char16_t>(code % 256);
    }
  }
  out[n] = 0;
  return n;
}

std::int32_t BGRCountLines(const BGRDisplayAttr* attr, const char16_t* text) {
  if (!text || !*text) return 1;
  std::u16string decoded(std::char_traits<char16_t>::length(text) + 1, u'\0');
  const std::int32_t n = BGRDecodeEscapes(attr, decoded.data(), text);
  std::int32_t lines = 1;
  for (std::int32_t i = 0; i < n; ++i) lines += decoded[i] == u'\n';
  return lines;
}
