#include "engine/graph/bgrdisplay.h"

#include <cstring>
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
