// An XML document in UTF-16 little-endian: a root element named after the
// file, one element per row, one element per cell named after its column.
//
// Element names are made valid: every character that an XML name cannot
// hold becomes '_', and a name that cannot begin with its first character
// gets '_' before it. In texts '&', '<', '>' and the quote character are
// written as entities, and CR as a character reference, so that every text
// reads back as it was given.
#include <cstring>

#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"
#include "base/saveas/xmltext.h"

namespace kvshared::saveas {
namespace {

constexpr std::size_t kNameRoom = 100;  // units with the terminator

struct XmlWriter {
  OS_FILETYPE base;
  char16_t root[kNameRoom];
  char16_t row[kNameRoom];
};

XmlWriter* self(OS_FILETYPE* writer) { return reinterpret_cast<XmlWriter*>(writer); }

// ':' is left out: a name with a prefix would need a namespace.
bool name_start(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool name_char(char32_t c) {
  return name_start(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}


// At most max units, not splitting a surrogate pair.
std::u16string_view cut(std::u16string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t n = max;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

void copy_name(char16_t* to, std::u16string_view name) {
  std::memcpy(to, name.data(), name.size() * sizeof(char16_t));
  to[name.size()] = 0;
}

void escaped(std::u16string* out, std::u16string_view text) {
  for (char16_t c : text) {
    switch (c) {
      case u'"': out->append(u"&quot;"); break;
      case u'<': out->append(u"&lt;"); break;
      case u'>': out->append(u"&gt;"); break;
      case u'&': out->append(u"&amp;"); break;
      case u'\r': out->append(u"&#13;"); break;
      default: out->push_back(c);
    }
  }
}

bool write_le(OS_SAVE* save, std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) put16(&bytes, c);
  return write_bytes(save, bytes);
}

OS_SAVE* xml_begin(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                   std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  XmlWriter* w = self(writer);
  OS_SAVE* save = osSaveBegin(context, pool, fileName, rowCount, columnCount, flags, encoding);
  if (!save) return nullptr;
  std::u16string_view own = view(fileName);
  const std::size_t slash = own.find_last_of(u"\\/:");
  if (slash != std::u16string_view::npos) own = own.substr(slash + 1);
  own = cut(own, kNameRoom - 1);
  own = own.substr(0, own.find(u'.'));
  std::u16string root(own);
  for (char16_t& c : root)
    if (c == u' ') c = u'_';
  root = std::u16string(cut(xml_name(root), kNameRoom - 1));
  copy_name(w->root, root);
  copy_name(w->row, std::u16string(cut(root, kNameRoom - 4)) + u"_row");

  const bool ok = write_bytes(save, "\xFF\xFE", 2) &&
                  write_le(save, u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<" + root + u">\r\n");
  if (!ok) return fail_begin(save);
  return save;
}

std::int32_t xml_column(OS_FILETYPE*, OS_SAVE* save, const char16_t* name, std::int32_t width, std::int32_t kind) {
  const std::u16string_view given = view(name);
  const std::u16string element = given == u"(None)" ? std::u16string(u"column") : xml_name(given);
  if (!store_column(save, element.c_str(), width, static_cast<std::uint8_t>(kind))) return 0;
  next_column(save, false);
  return 1;
}

std::int32_t xml_value(OS_FILETYPE* writer, OS_SAVE* save, const void* value) {
  XmlWriter* w = self(writer);
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  if (!number_writable(col->kind, value) ||
      (col->kind == OS_SAVE_TEXT && value && !osXmlHoldsText(view(static_cast<const char16_t*>(value))))) {
    next_value(save);
    return 0;
  }
  std::u16string text;
  if (save->columnIndex == 0) text.append(u"\t<").append(w->row).append(u">\r\n");
  text.append(u"\t\t<").append(col->name).append(u">");
  if (value) {
    if (col->kind == OS_SAVE_TEXT) escaped(&text, view(static_cast<const char16_t*>(value)));
    else escaped(&text, format_value(save, col->kind, value));
  }
  text.append(u"</").append(col->name).append(u">\r\n");
  if (save->columnIndex + 1 >= save->columnCount) text.append(u"\t</").append(w->row).append(u">\r\n");
  const bool ok = write_le(save, text);
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t xml_end(OS_FILETYPE* writer, OS_SAVE* save) {
  const bool written = write_le(save, u"</" + std::u16string(self(writer)->root) + u">\r\n");
  const bool closed = osFileClose(&save->output.file, written ? 1 : 0) != 0;
  osSaveEnd(save);
  return written && closed ? 1 : 0;
}

const OS_FILETYPE_OPS kXmlOps = {xml_begin, xml_column, xml_value, xml_end};

}  // namespace

std::u16string xml_name(std::u16string_view text) {
  std::u16string out;
  bool first = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    std::size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    if (first && !name_start(c)) out.push_back(u'_');
    first = false;
    if (name_char(c)) out.append(text.substr(i, units));
    else out.push_back(u'_');
    i += units - 1;
  }
  if (out.empty()) out = u"_";
  return out;
}

OS_FILETYPE* new_xml_writer() {
  auto* w = static_cast<XmlWriter*>(KvHeap_malloc(sizeof(XmlWriter)));
  if (!w) return nullptr;
  w->base.ops = &kXmlOps;
  w->root[0] = 0;
  w->row[0] = 0;
  return &w->base;
}

}  // namespace kvshared::saveas
