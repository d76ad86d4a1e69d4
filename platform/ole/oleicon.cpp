// Icon pictures of OLE objects, written as 16-bit metafiles.
#include "platform/ole/oleicon.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/gdi/wmf.h"
#include "platform/ole/oleobject.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/storage/storage.h"

namespace kvp::ole {
namespace {

constexpr std::uint16_t kSetBkMode = 0x0102, kSetTextColor = 0x0209, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C,
                        kSelectObject = 0x012D, kDeleteObject = 0x01F0, kCreateFont = 0x02FB, kEscape = 0x0626,
                        kExtTextOut = 0x0A32, kDibStretchBlt = 0x0B41;
constexpr std::uint16_t kComment = 15;
// The two raster operations work as a pair: the first combines the mask with the background by
// AND, the second combines the colours with the result by XOR.
constexpr std::uint32_t kSrcAnd = 0x008800C6, kSrcInvert = 0x00660046;
constexpr std::int32_t kLabelGap = 2;  // between the icon and the label
// A negative height asks GDI for a character height of 11 units, without the internal leading that
// a positive cell height would include.
constexpr std::int32_t kFontHeight = -11;
constexpr std::int32_t kHimetricPerInch = 2540, kPixelsPerInch = 96;

// Records of a 16-bit metafile, written in order.
class MetafileWriter {
 public:
  void record(std::uint16_t function, const std::vector<std::uint16_t>& words,
              const std::vector<std::uint8_t>& tail = {}) {
    // Record sizes count 16-bit words, so an odd tail rounds up. The 3 below covers the size field
    // (two words) and the function number. The comment "IconOnly" has two parameter words and
    // eight bytes, which gives 3 + 2 + 4 = 9.
    const std::size_t tailWords = (tail.size() + 1) / 2;
    const std::uint32_t size = static_cast<std::uint32_t>(3 + words.size() + tailWords);
    put32(size);
    put16(function);
    for (std::uint16_t w : words) put16(w);
    bytes_.insert(bytes_.end(), tail.begin(), tail.end());
    // The padding byte keeps the next record on a word boundary. Lengths stored inside a record,
    // such as that of a comment, still count the bytes without it.
    if (tail.size() % 2) bytes_.push_back(0);
    // The header states the largest record, from which a player can size its buffer.
    maxRecord_ = std::max(maxRecord_, size);
  }
  void comment(const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    record(kEscape, {kComment, static_cast<std::uint16_t>(data.size())}, data);
  }
  HMETAFILE finish(std::uint16_t objects) {
    // A record with function 0 and no parameters ends the metafile, so it has to be written last,
    // and finish is called once after every other record. Its size of three words is also the
    // starting value of maxRecord_.
    record(0, {});
    std::vector<std::uint8_t> all;
    // The total is in words and includes the 18-byte header and the end record, so it can be
    // computed only now. A metafile with nothing but the end record has (18 + 6) / 2 = 12.
    const std::uint32_t words = static_cast<std::uint32_t>((18 + bytes_.size()) / 2);
    const std::uint16_t header[] = {1, 9, 0x0300};
    for (std::uint16_t w : header) add16(&all, w);
    add16(&all, static_cast<std::uint16_t>(words & 0xFFFF));
    add16(&all, static_cast<std::uint16_t>(words >> 16));
    add16(&all, objects);
    add16(&all, static_cast<std::uint16_t>(maxRecord_ & 0xFFFF));
    add16(&all, static_cast<std::uint16_t>(maxRecord_ >> 16));
    add16(&all, 0);
    all.insert(all.end(), bytes_.begin(), bytes_.end());
    return gdi::set_meta_file_bits_ex(static_cast<std::uint32_t>(all.size()), all.data());
  }

 private:
  static void add16(std::vector<std::uint8_t>* v, std::uint16_t w) {
    // The low byte goes first, as the metafile format requires, whatever the byte order of the
    // host.
    v->push_back(static_cast<std::uint8_t>(w));
    v->push_back(static_cast<std::uint8_t>(w >> 8));
  }
  void put16(std::uint16_t w) { add16(&bytes_, w); }
  void put32(std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v & 0xFFFF));
    put16(static_cast<std::uint16_t>(v >> 16));
  }
  std::vector<std::uint8_t> bytes_;
  std::uint32_t maxRecord_ = 3;
};

// Keeping the low 16 bits preserves a small negative number in two's complement: -11 becomes
// 0xFFF5.
std::uint16_t w16(std::int32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }

// 8-bit text of the records.
std::string narrow(const char16_t* text) {
  // A null text gives an empty string. The loop works on UTF-16 units, so a character stored as a
  // surrogate pair becomes two question marks.
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x100 ? static_cast<char>(*text) : '?');
  return out;
}

// A bitmap as a packed device-independent bitmap of the depth (1 or 24).
std::vector<std::uint8_t> packed_dib(HBITMAP bitmap, std::uint16_t bits, std::int32_t* width, std::int32_t* height) {
  gdi::BitmapDesc desc{};
  // An empty result is the failure signal, and width and height are then left as they were. A
  // missing bitmap takes this path too.
  if (!bitmap || !gdi::get_object(bitmap, sizeof desc, &desc) || desc.bmWidth <= 0 || desc.bmHeight <= 0) return {};
  // A 1-bit bitmap needs a table of two colours between header and pixels; at 24 bits each pixel
  // carries its own colour and there is no table.
  const std::uint32_t colours = bits == 1 ? 2 : 0;
  // Rows are padded to 32 bits. A row of 16 pixels takes 48 bytes at 24 bits and 4 bytes at 1 bit,
  // of which 2 are padding.
  const std::uint32_t stride = static_cast<std::uint32_t>((desc.bmWidth * bits + 31) / 32 * 4);
  const std::uint32_t image = stride * static_cast<std::uint32_t>(desc.bmHeight);
  // The buffer is made of 32-bit words so that the header can be accessed in place with proper
  // alignment; the + 3 rounds the byte count up to whole words.
  std::vector<std::uint32_t> aligned((sizeof(gdi::BitmapInfoHeader) + 4 * colours + image + 3) / 4, 0);
  auto* info = reinterpret_cast<gdi::BitmapInfo*>(aligned.data());
  info->bmiHeader.biSize = sizeof(gdi::BitmapInfoHeader);
  info->bmiHeader.biWidth = desc.bmWidth;
  info->bmiHeader.biHeight = desc.bmHeight;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biSizeImage = image;
  info->bmiHeader.biClrUsed = colours;
  // In a packed bitmap the pixels follow the colour table directly, with no offset stored
  // anywhere, so this sum must agree with biClrUsed.
  auto* pixels = reinterpret_cast<std::uint8_t*>(aligned.data()) + sizeof(gdi::BitmapInfoHeader) + 4 * colours;
  HDC screen = gdi::get_dc(nullptr);
  const int lines =
      gdi::get_dib_bits(screen, bitmap, 0, static_cast<std::uint32_t>(desc.bmHeight), pixels, info, DIB_RGB_COLORS);
  gdi::release_dc(nullptr, screen);
  if (lines <= 0) return {};
  // get_dib_bits may have rewritten the header; the depth and table stay ours.
  info->bmiHeader.biBitCount = bits;
  info->bmiHeader.biClrUsed = colours;
  *width = desc.bmWidth;
  *height = desc.bmHeight;
  const auto* begin = reinterpret_cast<const std::uint8_t*>(aligned.data());
  // The copy ends at the exact byte count, so the rounding of the aligned buffer does not reach
  // the record.
  return std::vector<std::uint8_t>(begin, begin + sizeof(gdi::BitmapInfoHeader) + 4 * colours + image);
}

std::u16string read_text(HKEY root, const std::u16string& key, const char16_t* name) {
  HKEY k{};
  // A missing key, a missing value, a failed read and a value of another type all come back as an
  // empty string, which callers take as "not registered".
  if (reg::open_key(root, key.c_str(), 0, KEY_READ, &k) != 0) return {};
  char16_t buffer[260] = {};
  // One character of the zeroed buffer is withheld from the query, so the text is terminated even
  // if the stored value is not. This leaves room for 259 characters.
  std::uint32_t type = 0, size = sizeof(buffer) - sizeof(char16_t);
  const bool ok = reg::query_value(k, name, &type, buffer, &size) == 0 && type == REG_SZ;
  reg::close_key(k);
  return ok ? std::u16string(buffer) : std::u16string();
}

// The icon a "DefaultIcon" value names ("file,index"), with its source.
HICON icon_of_entry(const std::u16string& entry, std::u16string* file, std::uint32_t* index) {
  if (entry.empty()) return nullptr;
  // Searching from the end lets the path itself contain commas. "C:\red.ico,0" splits into
  // "C:\red.ico" and 0; without a comma the whole entry is the path and the index is 0.
  const std::size_t comma = entry.rfind(u',');
  *file = entry.substr(0, comma);
  *index = 0;
  if (comma != std::u16string::npos) {
    for (std::size_t i = comma + 1; i < entry.size(); ++i)
      if (entry[i] >= u'0' && entry[i] <= u'9') *index = *index * 10 + static_cast<std::uint32_t>(entry[i] - u'0');
  }
  // The file and index are filled in even when no icon can be extracted, so callers look at the
  // returned icon before they use the file.
  return shell::extract_icon(nullptr, file->c_str(), *index);
}

// Builds the picture and, when own is true, destroys the icon afterwards whether or not that
// worked. The caller must not use such an icon again.
HGLOBAL picture_of(HICON icon, const char16_t* label, const std::u16string& file, std::uint32_t index, bool own) {
  // The stock application icon is shared by the system and must not be destroyed, hence own is
  // cleared together with the substitution.
  if (!icon) icon = gdi::load_icon(nullptr, gdi::make_int_resource(IDI_APPLICATION)), own = false;
  HGLOBAL picture = ole_metafile_pict_from_icon_and_label(icon, label, file.empty() ? nullptr : file.c_str(), index);
  if (own) gdi::destroy_icon(icon);
  return picture;
}

}  // namespace

HGLOBAL ole_metafile_pict_from_icon_and_label(HICON icon, const char16_t* label, const char16_t* sourceFile,
                                              std::uint32_t index) {
  gdi::IconInfo info{};
  // The icon information comes with two bitmaps that now belong to this function. They are deleted
  // right after the conversion, ahead of the check for empty results, so that no return path leaks
  // them.
  if (!icon || !gdi::get_icon_info(icon, &info)) return nullptr;
  std::int32_t w = 0, h = 0, mw = 0, mh = 0;
  const std::vector<std::uint8_t> mask = packed_dib(info.hbmMask, 1, &mw, &mh);
  const std::vector<std::uint8_t> colour = packed_dib(info.hbmColor, 24, &w, &h);
  if (info.hbmMask) gdi::delete_object(info.hbmMask);
  if (info.hbmColor) gdi::delete_object(info.hbmColor);
  if (mask.empty() || colour.empty()) return nullptr;

  // The label's size in the screen's default font of that height.
  const std::string text = narrow(label);
  const std::u16string wide(text.begin(), text.end());
  gdi::Size extent{};
  // Without a label the extent stays zero and the picture is exactly as large as the icon.
  if (!text.empty()) {
    HDC screen = gdi::get_dc(nullptr);
    HFONT font = gdi::create_font(kFontHeight, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"MS Sans Serif");
    HGDIOBJ old = font ? gdi::select_object(screen, font) : nullptr;
    gdi::get_text_extent_point32(screen, wide.c_str(), static_cast<int>(wide.size()), &extent);
    // The font has to leave the device context before it is deleted, because GDI does not delete
    // an object that is still selected.
    if (old) gdi::select_object(screen, old);
    if (font) gdi::delete_object(font);
    gdi::release_dc(nullptr, screen);
  }
  // The wider of icon and label sets the width, and the icon is centred in it. A 16 by 16 icon
  // over a label of 80 by 13 gives width 80, height 16 + 2 + 13 = 31 and iconX 32.
  const std::int32_t width = std::max(w, extent.cx);
  const std::int32_t height = h + (text.empty() ? 0 : kLabelGap + extent.cy);
  const std::int32_t iconX = (width - w) / 2;

  MetafileWriter mf;
  mf.record(kSetWindowOrg, {0, 0});
  // Metafile records list parameters in the reverse order of the GDI call, so height comes before
  // width here and y before x in the records below.
  mf.record(kSetWindowExt, {w16(height), w16(width)});
  // Reading the words backwards gives the destination x, y, width and height, the source x, y,
  // width and height, and the raster operation. Both bitmaps are stretched to the colour bitmap's
  // size, so the mask lands exactly under it.
  const auto blt = [&](std::uint32_t rop, const std::vector<std::uint8_t>& dib, std::int32_t bw, std::int32_t bh) {
    mf.record(kDibStretchBlt,
              {w16(static_cast<std::int32_t>(rop & 0xFFFF)), w16(static_cast<std::int32_t>(rop >> 16)), w16(bh),
               w16(bw), 0, 0, w16(h), w16(w), 0, w16(iconX)},
              dib);
  };
  // The mask must be drawn first. It blackens the pixels the icon covers and leaves the others
  // alone, and the XOR then puts the colours on black; the other order would mask the colours
  // themselves.
  blt(kSrcAnd, mask, mw, mh);
  blt(kSrcInvert, colour, w, h);
  mf.comment("IconOnly");
  std::uint16_t objects = 0;
  if (!text.empty()) {
    // LOGFONT of 16-bit words: height, width, escapement, orientation, weight,
    // then the bytes and the face name.
    std::vector<std::uint8_t> face(32, 0);
    const char name[] = "MS Sans Serif";
    // The terminator is not copied, as the rest of the 32-byte field is already zero.
    std::memcpy(face.data(), name, sizeof name - 1);
    std::vector<std::uint8_t> font = {0, 0, 0, 0, 0, 0, 0, 0x22};  // italic .. pitch and family
    font.insert(font.end(), face.begin(), face.end());
    mf.record(kCreateFont, {w16(kFontHeight), 0, 0, 0, 400}, font);
    // A player gives created objects the lowest free slot. The font is the only object, so it is
    // number 0 here and in the delete record, and the header's object count becomes 1.
    mf.record(kSelectObject, {0});
    mf.record(kSetBkMode, {1});  // transparent
    mf.record(kSetTextColor, {0, 0});
    std::vector<std::uint8_t> chars(text.begin(), text.end());
    // The options word is 0, so no clipping rectangle stands between the parameters and the
    // characters. A label wider than the icon starts at x = 0.
    mf.record(kExtTextOut,
              {w16(h + kLabelGap), w16((width - extent.cx) / 2), w16(static_cast<std::int32_t>(chars.size())), 0},
              chars);
    mf.record(kDeleteObject, {0});
    objects = 1;
  }
  // This comment is written even when there is no source file, with length 0, so a reader finds
  // the index in the same position every time.
  mf.comment(narrow(sourceFile));
  mf.comment(std::to_string(index));
  HMETAFILE metafile = mf.finish(objects);
  if (!metafile) return nullptr;
  // The picture owns two things, the block and the metafile inside it. Until the handle is
  // returned, each failure path has to free both.
  HGLOBAL block = gmem::global_alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(MetafilePict));
  auto* pict = block ? static_cast<MetafilePict*>(gmem::global_lock(block)) : nullptr;
  if (!pict) {
    if (block) gmem::global_free(block);
    gdi::delete_meta_file(metafile);
    return nullptr;
  }
  pict->mm = MM_ANISOTROPIC;
  // Multiplying before dividing keeps the precision: 16 pixels give 40640 / 96 = 423, whereas 2540
  // / 96 taken first would truncate to 26 and give 416.
  pict->xExt = width * kHimetricPerInch / kPixelsPerInch;
  pict->yExt = height * kHimetricPerInch / kPixelsPerInch;
  pict->hMF = metafile;
  gmem::global_unlock(block);
  return block;
}

HGLOBAL ole_get_icon_of_class(const CLSID& clsid, const char16_t* label, bool useTypeAsLabel) {
  const std::u16string key = u"CLSID\\" + guid_to_string(clsid);
  std::u16string file;
  std::uint32_t index = 0;
  HICON icon = icon_of_entry(read_text(HKEY_CLASSES_ROOT, key + u"\\DefaultIcon", nullptr), &file, &index);
  std::u16string text = label ? std::u16string(label) : std::u16string();
  // Only a null label leads to the type name or "Document". An empty one is kept and yields a
  // picture without text, which ole_get_icon_of_file depends on.
  if (!label) {
    if (useTypeAsLabel) text = read_text(HKEY_CLASSES_ROOT, key + u"\\AuxUserType\\3", nullptr);
    if (useTypeAsLabel && text.empty()) text = read_text(HKEY_CLASSES_ROOT, key, nullptr);
    if (text.empty()) text = u"Document";
  }
  // When the class's own icon could not be loaded, its file is not recorded, since the picture
  // then shows the stock icon.
  return picture_of(icon, text.c_str(), icon ? file : std::u16string(), index, icon != nullptr);
}

HRESULT get_class_file(const char16_t* file, CLSID* out) {
  if (!file || !out) return E_INVALIDARG;
  *out = CLSID{};
  const HRESULT kind = stg::is_storage_file(file);
  if (kind == S_OK) {
    IStorage* storage = nullptr;
    HRESULT hr = stg::open_storage(file, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage);
    if (SUCCEEDED(hr)) {
      hr = read_class_stg(storage, out);
      storage->Release();
      // A storage that cannot be opened, or whose class is null, does not end the search; the
      // extension is tried next.
      if (SUCCEEDED(hr) && *out != CLSID{}) return S_OK;
    }
  } else if (kind == STG_E_FILENOTFOUND) {
    // Only a missing file stops here. Any other answer, such as a file that is not a storage, goes
    // on to the extension.
    return kind;
  }
  const std::u16string name(file);
  const std::size_t dot = name.rfind(u'.');
  const std::size_t slash = name.find_last_of(u"\\/");
  // A dot before the last separator belongs to a folder. In "C:\a.b\file" the dot is at 4 and the
  // slash at 6, so the file has no extension.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return MK_E_INVALIDEXTENSION;
  // The dot stays in the text because extensions are registered with it, as in ".sketch".
  const std::u16string type = read_text(HKEY_CLASSES_ROOT, name.substr(dot), nullptr);
  if (type.empty() || FAILED(com::clsid_from_prog_id(type.c_str(), out))) return MK_E_INVALIDEXTENSION;
  return S_OK;
}

HGLOBAL ole_get_icon_of_file(const char16_t* file, bool useFileAsLabel) {
  if (!file) return nullptr;
  const std::u16string name(file);
  const std::size_t slash = name.find_last_of(u"\\/");
  // With no separator the whole name is the label; otherwise it starts one past the last
  // separator.
  const std::u16string label = useFileAsLabel ? name.substr(slash == std::u16string::npos ? 0 : slash + 1) : u"";
  CLSID clsid{};
  // The label pointer is never null here, so the class function uses it as it is, even when empty,
  // and the last argument makes no difference.
  if (SUCCEEDED(get_class_file(file, &clsid))) return ole_get_icon_of_class(clsid, label.c_str(), false);
  std::u16string source;
  std::uint32_t index = 0;
  HICON icon = nullptr;
  const std::size_t dot = name.rfind(u'.');
  // Reached when no class was found, including for a missing file, so the extension alone can
  // still provide an icon through its file type.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
    const std::u16string type = read_text(HKEY_CLASSES_ROOT, name.substr(dot), nullptr);
    if (!type.empty())
      icon = icon_of_entry(read_text(HKEY_CLASSES_ROOT, type + u"\\DefaultIcon", nullptr), &source, &index);
  }
  return picture_of(icon, label.c_str(), icon ? source : std::u16string(), index, icon != nullptr);
}

}  // namespace kvp::ole
