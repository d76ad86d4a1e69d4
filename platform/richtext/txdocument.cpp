// The stand-in component's document model and its RTF, HTML and plain-text
// forms.
#include "platform/richtext/txdocument.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace kvp::tx {

namespace {
const CharFormat kDefault{};

// The units 0x80..0x9F of code page 1252, where it differs from Latin-1;
// 0 where the code page has no character.
constexpr char16_t k1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::int32_t clamp_to(std::int32_t v, std::int32_t lo, std::int32_t hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

char16_t from_cp1252(unsigned char c) {
  if (c < 0x80 || c >= 0xA0) return c;
  return k1252[c - 0x80] ? k1252[c - 0x80] : u'?';
}

char to_cp1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (k1252[i] == c && c != 0) return static_cast<char>(0x80 + i);
  return '?';
}

const CharFormat& Document::format_at(std::int32_t position) const {
  if (formats_.empty()) return kDefault;
  return formats_[static_cast<std::size_t>(clamp_to(position, 0, length() - 1))];
}

void Document::clear() {
  text_.clear();
  formats_.clear();
  fields_.clear();
}

void Document::replace(std::int32_t start, std::int32_t count, std::u16string_view text, const CharFormat& format) {
  start = clamp_to(start, 0, length());
  count = clamp_to(count, 0, length() - start);
  const std::int32_t end = start + count;
  const auto added = static_cast<std::int32_t>(text.size());
  std::vector<InputField> kept;
  for (InputField f : fields_) {
    const std::int32_t fend = f.start + f.length;
    if (count > 0 && f.start >= start && fend <= end) continue;  // wholly removed
    if (f.start >= end) {
      f.start += added - count;
    } else if (fend > start) {
      // the edit lies inside the field or overlaps its edge: the field grows
      // or shrinks by the difference
      const std::int32_t inside = std::min(fend, end) - std::max(f.start, start);
      f.length = std::max(0, f.length + added - inside);
      if (start < f.start) f.start = start;
    }
    kept.push_back(f);
  }
  fields_ = std::move(kept);
  text_.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(count), text);
  formats_.erase(formats_.begin() + start, formats_.begin() + end);
  formats_.insert(formats_.begin() + start, text.size(), format);
}

void Document::insert(std::int32_t position, const Document& other) {
  position = clamp_to(position, 0, length());
  replace(position, 0, other.text_, kDefault);
  std::copy(other.formats_.begin(), other.formats_.end(), formats_.begin() + position);
  for (InputField f : other.fields_) {
    f.start += position;
    if (field(f.id)) f.id = next_field_id();
    fields_.push_back(f);
  }
  std::sort(fields_.begin(), fields_.end(), [](const InputField& a, const InputField& b) { return a.start < b.start; });
}

Document Document::slice(std::int32_t start, std::int32_t count) const {
  start = clamp_to(start, 0, length());
  count = clamp_to(count, 0, length() - start);
  Document d;
  d.text_ = text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
  d.formats_.assign(formats_.begin() + start, formats_.begin() + start + count);
  for (InputField f : fields_)
    if (f.start >= start && f.start + f.length <= start + count && (f.length > 0 || f.start < start + count)) {
      f.start -= start;
      d.fields_.push_back(f);
    }
  d.marginLeft = marginLeft;
  d.marginTop = marginTop;
  d.marginRight = marginRight;
  d.marginBottom = marginBottom;
  return d;
}

void Document::set_format(std::int32_t start, std::int32_t count, const CharFormat& format) {
  start = clamp_to(start, 0, length());
  count = clamp_to(count, 0, length() - start);
  std::fill(formats_.begin() + start, formats_.begin() + start + count, format);
}

std::int32_t Document::line_count() const {
  return 1 + static_cast<std::int32_t>(std::count(text_.begin(), text_.end(), u'\n'));
}

std::int32_t Document::line_start(std::int32_t line) const {
  if (line <= 0) return 0;
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < length(); ++i)
    if (text_[static_cast<std::size_t>(i)] == u'\n' && ++seen == line) return i + 1;
  return length();
}

std::int32_t Document::line_of(std::int32_t position) const {
  position = clamp_to(position, 0, length());
  return static_cast<std::int32_t>(std::count(text_.begin(), text_.begin() + position, u'\n'));
}

InputField* Document::field(std::int16_t id) {
  for (InputField& f : fields_)
    if (f.id == id) return &f;
  return nullptr;
}

InputField* Document::field_at(std::int32_t position) {
  for (InputField& f : fields_)
    if (position >= f.start && position < f.start + std::max(f.length, 1)) return &f;
  return nullptr;
}

std::int16_t Document::next_field_id() const {
  std::int16_t id = 0;
  for (const InputField& f : fields_) id = std::max(id, f.id);
  return static_cast<std::int16_t>(id + 1);
}

void Document::set_field_text(InputField& f, std::u16string_view text) {
  const CharFormat format = format_at(f.start);
  const std::int16_t id = f.id;
  const std::int32_t start = f.start, count = f.length;
  // take the field out while its text is replaced, so that it is not dropped
  InputField copy = f;
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const InputField& x) { return x.id == id; }),
                fields_.end());
  replace(start, count, text, format);
  copy.length = static_cast<std::int32_t>(text.size());
  fields_.push_back(copy);
  std::sort(fields_.begin(), fields_.end(), [](const InputField& a, const InputField& b) { return a.start < b.start; });
}

// ------------------------------------------------------------------ RTF out

namespace {

struct Tables {
  std::vector<std::u16string> fonts;
  std::vector<std::uint32_t> colors;
  int font(const std::u16string& f) {
    auto it = std::find(fonts.begin(), fonts.end(), f);
    if (it != fonts.end()) return static_cast<int>(it - fonts.begin());
    fonts.push_back(f);
    return static_cast<int>(fonts.size() - 1);
  }
  int color(std::uint32_t c) {
    auto it = std::find(colors.begin(), colors.end(), c);
    if (it != colors.end()) return static_cast<int>(it - colors.begin()) + 1;
    colors.push_back(c);
    return static_cast<int>(colors.size());
  }
};

void put_text(std::string& out, char16_t c) {
  if (c == u'\\' || c == u'{' || c == u'}') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c == u'\t') {
    out += "\\tab ";
  } else if (c < 0x20) {
    // other control characters are not kept
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
  }
}

std::string format_words(Tables& t, const CharFormat& f) {
  std::string s = "\\plain\\f" + std::to_string(t.font(f.font)) + "\\fs" + std::to_string(f.size * 2);
  if (f.bold) s += "\\b";
  if (f.italic) s += "\\i";
  if (f.underline) s += "\\ul";
  if (f.strike) s += "\\strike";
  if (f.color != 0) s += "\\cf" + std::to_string(t.color(f.color));
  if (f.background != 0xFFFFFFFFu) s += "\\highlight" + std::to_string(t.color(f.background));
  return s + " ";
}

void put_body(std::string& out, Tables& t, const Document& d) {
  std::int32_t i = 0;
  const std::int32_t n = d.length();
  std::optional<CharFormat> current;
  auto put_char = [&](std::int32_t k) {
    // a paragraph mark carries its format too
    if (!current || !(*current == d.formats()[static_cast<std::size_t>(k)])) {
      current = d.formats()[static_cast<std::size_t>(k)];
      out += format_words(t, *current);
    }
    const char16_t c = d.text()[static_cast<std::size_t>(k)];
    if (c == u'\n') out += "\\par\n";
    else put_text(out, c);
  };
  // The fields in document order; of those at one place the empty ones come
  // first, so that every field that starts there is written.
  std::vector<const InputField*> order;
  for (const InputField& f : d.fields())
    if (f.length >= 0) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const InputField* a, const InputField* b) {
    return a->start != b->start ? a->start < b->start : (a->length > 0) < (b->length > 0);
  });
  std::size_t next = 0;
  while (i <= n) {
    while (next < order.size() && order[next]->start < i) ++next;  // inside a field written before
    if (next < order.size() && order[next]->start == i) {
      const InputField* f = order[next++];
      out += "{\\*\\txfield\\txfid" + std::to_string(f->id) + "\\txftype" + std::to_string(f->type) + "{\\*\\txfdata ";
      for (char16_t c : f->data) put_text(out, c);
      out += "}";
      current.reset();
      // a field may hold paragraph marks
      for (std::int32_t k = f->start; k < f->start + f->length && k < n; ++k) put_char(k);
      out += "}";
      current.reset();
      i = f->start + f->length;
      continue;
    }
    if (i == n) break;
    put_char(i);
    ++i;
  }
  out += "\\par ";
}

}  // namespace

std::string write_rtf(const Pages& pages, const Document& body) {
  Tables t;
  std::string content;
  // a header or footer is written when it holds text or a field (an empty
  // input field may be all it holds)
  if (pages.header.length() > 0 || !pages.header.fields().empty()) {
    content += "{\\header ";
    put_body(content, t, pages.header);
    content += "}\n";
  }
  if (pages.footer.length() > 0 || !pages.footer.fields().empty()) {
    content += "{\\footer ";
    put_body(content, t, pages.footer);
    content += "}\n";
  }
  put_body(content, t, body);
  t.font(kDefault.font);
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  for (std::size_t k = 0; k < t.fonts.size(); ++k) {
    out += "{\\f" + std::to_string(k) + " ";
    for (char16_t c : t.fonts[k]) put_text(out, c);
    out += ";}";
  }
  out += "}{\\colortbl;";
  for (std::uint32_t c : t.colors)
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
           std::to_string((c >> 16) & 0xFF) + ";";
  out += "}\n\\margl" + std::to_string(body.marginLeft) + "\\margr" + std::to_string(body.marginRight) + "\\margt" +
         std::to_string(body.marginTop) + "\\margb" + std::to_string(body.marginBottom) + "\n";
  return out + content + "}";
}

// ------------------------------------------------------------------- RTF in

namespace {

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The characters that RTF may write as control words.
char16_t symbol_of(std::u16string_view w) {
  static constexpr struct {
    std::u16string_view word;
    char16_t c;
  } kSymbols[] = {{u"emdash", 0x2014},    {u"endash", 0x2013},    {u"emspace", 0x2003}, {u"enspace", 0x2002},
                  {u"qmspace", 0x2005},   {u"bullet", 0x2022},    {u"lquote", 0x2018},  {u"rquote", 0x2019},
                  {u"ldblquote", 0x201C}, {u"rdblquote", 0x201D}, {u"zwj", 0x200D},     {u"zwnj", 0x200C}};
  for (const auto& s : kSymbols)
    if (s.word == w) return s.c;
  return 0;
}

class RtfReader {
 public:
  explicit RtfReader(std::u16string_view s) : s_(s) {}

  std::optional<Pages> run() {
    if (s_.substr(0, 5) != u"{\\rtf") return std::nullopt;
    State root;
    stack_.push_back(root);
    std::size_t i = 0;
    int depth = 0;
    while (i < s_.size()) {
      const char16_t c = s_[i];
      if (c == u'{') {
        stack_.push_back(stack_.back());
        stack_.back().fieldDepth = -1;
        stack_.back().star = false;
        ++depth;
        ++i;
      } else if (c == u'}') {
        end_group();
        --depth;
        ++i;
        if (depth == 0) break;
      } else if (c == u'\\') {
        i = control(i + 1);
      } else if (c == u'\r' || c == u'\n') {
        ++i;
      } else {
        text(c);
        ++i;
      }
    }
    if (depth != 0) return std::nullopt;
    for (int k = 0; k < 3; ++k) {
      Document* d = k == 0 ? &pages_.body : k == 1 ? &pages_.header : &pages_.footer;
      std::int32_t n = d->length();
      if (n > 0 && d->text()[static_cast<std::size_t>(n - 1)] == u'\n') d->replace(n - 1, 1, u"", CharFormat{});
      // the fields take their places once the text is complete, so that an
      // empty one stays before the text that follows it
      n = d->length();
      for (InputField f : done_[k]) {
        f.start = std::clamp(f.start, 0, n);
        f.length = std::clamp(f.length, 0, n - f.start);
        d->fields().push_back(f);
      }
      std::stable_sort(d->fields().begin(), d->fields().end(),
                       [](const InputField& a, const InputField& b) { return a.start < b.start; });
    }
    for (Document* d : {&pages_.header, &pages_.footer}) {
      d->marginLeft = margins_[0];
      d->marginRight = margins_[1];
      d->marginTop = margins_[2];
      d->marginBottom = margins_[3];
    }
    pages_.body.marginLeft = margins_[0];
    pages_.body.marginRight = margins_[1];
    pages_.body.marginTop = margins_[2];
    pages_.body.marginBottom = margins_[3];
    return std::move(pages_);
  }

 private:
  enum class Dest { Body, Header, Footer, FontTable, ColorTable, Skip, FieldData };
  struct State {
    Dest dest = Dest::Body;
    CharFormat format;
    int fontIndex = 0;
    int uc = 1;
    bool star = false;
    int fieldDepth = -1;  // index in fieldStack_ of the field this group opened
  };

  // 0 the body, 1 the header, 2 the footer: where text goes now
  int part() const {
    switch (stack_.back().dest) {
      case Dest::Header: return 1;
      case Dest::Footer: return 2;
      default: return 0;
    }
  }
  Document& target() {
    switch (stack_.back().dest) {
      case Dest::Header: return pages_.header;
      case Dest::Footer: return pages_.footer;
      default: return pages_.body;
    }
  }

  void text(char16_t c) {
    State& st = stack_.back();
    switch (st.dest) {
      case Dest::FontTable:
        // a semicolon ends a font's name, in a group of its own or not
        if (c == u';') {
          if (!fontName_.empty()) fonts_[st.fontIndex] = fontName_;
          fontName_.clear();
        } else {
          fontName_ += c;
        }
        return;
      case Dest::ColorTable:
        if (c == u';') {
          colors_.push_back(static_cast<std::uint32_t>(red_ | green_ << 8 | blue_ << 16));
          red_ = green_ = blue_ = 0;
        }
        return;
      case Dest::Skip: return;
      case Dest::FieldData:
        if (!fields_.empty()) fields_.back().data += c;
        return;
      default: break;
    }
    Document& d = target();
    CharFormat f = st.format;
    d.replace(d.length(), 0, std::u16string_view(&c, 1), f);
  }

  void end_group() {
    State st = stack_.back();
    if (st.dest == Dest::FontTable && !fontName_.empty()) {
      fonts_[st.fontIndex] = fontName_;  // a name without its semicolon
      fontName_.clear();
    }
    if (st.fieldDepth >= 0 && static_cast<std::size_t>(st.fieldDepth) < fields_.size()) {
      InputField f = fields_[static_cast<std::size_t>(st.fieldDepth)];
      std::vector<InputField>& done = done_[part()];
      f.length = target().length() - f.start;
      auto taken = [&](std::int16_t id) {
        return std::any_of(done.begin(), done.end(), [&](const InputField& x) { return x.id == id; });
      };
      if (f.id <= 0 || taken(f.id)) {
        std::int16_t id = 0;
        for (const InputField& x : done) id = std::max(id, x.id);
        f.id = static_cast<std::int16_t>(id + 1);
      }
      done.push_back(f);
    }
    if (stack_.size() > 1) stack_.pop_back();
  }

  std::size_t control(std::size_t i) {
    if (i >= s_.size()) return i;
    const char16_t c = s_[i];
    if (c == u'\\' || c == u'{' || c == u'}') {
      text(c);
      return i + 1;
    }
    if (c == u'*') {
      stack_.back().star = true;
      return i + 1;
    }
    if (c == u'~') {
      text(0xA0);
      return i + 1;
    }
    if (c == u'_') {
      text(0x2011);  // the non-breaking hyphen
      return i + 1;
    }
    if (c == u'\'') {
      unsigned v = 0;
      int k = 0;
      for (; k < 2 && i + 1 + k < s_.size(); ++k) {
        const char16_t h = s_[i + 1 + static_cast<std::size_t>(k)];
        unsigned d = h >= u'0' && h <= u'9' ? h - u'0' : h >= u'a' && h <= u'f' ? h - u'a' + 10 : h >= u'A' && h <= u'F' ? h - u'A' + 10 : 16;
        if (d == 16) break;
        v = v * 16 + d;
      }
      // a character of a double-byte code page is two escapes in a row
      bytes_ += static_cast<char>(v);
      const std::size_t next = i + 1 + static_cast<std::size_t>(k);
      if (next + 1 >= s_.size() || s_[next] != u'\\' || s_[next + 1] != u'\'') flush_bytes();
      return next;
    }
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return i + 1;  // other control symbols
    std::size_t j = i;
    while (j < s_.size() && ((s_[j] >= u'a' && s_[j] <= u'z') || (s_[j] >= u'A' && s_[j] <= u'Z'))) ++j;
    std::u16string word(s_.substr(i, j - i));
    bool has = false;
    long long value = 0;
    bool negative = false;
    if (j < s_.size() && s_[j] == u'-') {
      negative = true;
      ++j;
    }
    while (j < s_.size() && s_[j] >= u'0' && s_[j] <= u'9') {
      has = true;
      value = std::min<long long>(value * 10 + (s_[j] - u'0'), 1LL << 40);
      ++j;
    }
    if (negative) value = -value;
    if (j < s_.size() && s_[j] == u' ') ++j;
    return apply(word, has, static_cast<std::int32_t>(std::max<long long>(std::min<long long>(value, INT32_MAX), INT32_MIN)), j);
  }

  // The escaped bytes so far as characters of the document's code page.
  void flush_bytes() {
    std::string bytes;
    bytes.swap(bytes_);
    if (bytes.empty()) return;
    std::u16string out;
    bool converted = false;
    if (codepage_ != 1252) {
      UErrorCode status = U_ZERO_ERROR;
      UConverter* cnv = ucnv_open(("windows-" + std::to_string(codepage_)).c_str(), &status);
      if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        cnv = ucnv_open(("cp" + std::to_string(codepage_)).c_str(), &status);
      }
      if (U_SUCCESS(status)) {
        out.resize(bytes.size() + 1);
        const std::int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<std::int32_t>(out.size()), bytes.data(),
                                             static_cast<std::int32_t>(bytes.size()), &status);
        converted = U_SUCCESS(status) && n >= 0 && static_cast<std::size_t>(n) < out.size();
        out.resize(converted ? static_cast<std::size_t>(n) : 0);
      }
      if (cnv) ucnv_close(cnv);
    }
    // code page 1252, and a code page without a converter
    if (!converted)
      for (char b : bytes) out += from_cp1252(static_cast<unsigned char>(b));
    for (char16_t c : out) text(c);
  }

  std::size_t apply(const std::u16string& w, bool has, std::int32_t v, std::size_t next) {
    // binary data (of a picture, say) follows: its bytes are no RTF
    if (w == u"bin") return has && v > 0 ? std::min(next + static_cast<std::size_t>(v), s_.size()) : next;
    State& st = stack_.back();
    const bool on = !has || v != 0;
    if (w == u"ansicpg") codepage_ = has && v > 0 ? v : 1252;
    else if (w == u"fonttbl") st.dest = Dest::FontTable;
    else if (w == u"colortbl") st.dest = Dest::ColorTable;
    else if (w == u"header") st.dest = Dest::Header;
    else if (w == u"footer") st.dest = Dest::Footer;
    else if (w == u"txfield" && st.star) {
      InputField f;
      f.start = target().length();
      fields_.push_back(f);
      st.fieldDepth = static_cast<int>(fields_.size() - 1);
      st.star = false;
    } else if (w == u"txfid" && !fields_.empty()) fields_.back().id = static_cast<std::int16_t>(v);
    else if (w == u"txftype" && !fields_.empty()) fields_.back().type = static_cast<std::int16_t>(v);
    else if (w == u"txfdata" && st.star) {
      st.dest = Dest::FieldData;
      st.star = false;  // the data may hold \u escapes and other words
    } else if (st.star || w == u"stylesheet" || w == u"info" || w == u"pict" || w == u"object") st.dest = Dest::Skip;
    else if (w == u"f") {
      if (st.dest == Dest::FontTable) st.fontIndex = v;
      else if (const auto it = fonts_.find(v); it != fonts_.end()) st.format.font = it->second;
    } else if (w == u"red") red_ = v & 0xFF;
    else if (w == u"green") green_ = v & 0xFF;
    else if (w == u"blue") blue_ = v & 0xFF;
    else if (w == u"plain") st.format = CharFormat{};
    else if (w == u"fs") st.format.size = std::max(1, v / 2);
    else if (w == u"b") st.format.bold = on;
    else if (w == u"i") st.format.italic = on;
    else if (w == u"ul") st.format.underline = on;
    else if (w == u"ulnone") st.format.underline = false;
    else if (w == u"strike") st.format.strike = on;
    // colour 0 of the table is the automatic one
    else if (w == u"cf") st.format.color = v >= 1 && static_cast<std::size_t>(v) < colors_.size() ? colors_[static_cast<std::size_t>(v)] : 0;
    else if (w == u"highlight" || w == u"cb")
      st.format.background = v >= 1 && static_cast<std::size_t>(v) < colors_.size() ? colors_[static_cast<std::size_t>(v)] : 0xFFFFFFFFu;
    else if (w == u"par" || w == u"line") text(u'\n');
    else if (const char16_t symbol = symbol_of(w)) text(symbol);
    // the component keeps no tables: a cell's end reads as a tab and a row's
    // end as a paragraph mark (in place of its last cell's tab)
    else if (w == u"cell" || w == u"nestcell") {
      text(u'\t');
      cellEnd_ = {part(), target().length()};
    } else if (w == u"row" || w == u"nestrow") {
      Document& d = target();
      if (cellEnd_ == std::pair<int, std::int32_t>{part(), d.length()} && d.length() > 0) {
        const CharFormat f = d.format_at(d.length() - 1);
        d.replace(d.length() - 1, 1, u"\n", f);
      } else {
        text(u'\n');
      }
      cellEnd_ = {-1, 0};
    }
    else if (w == u"tab") text(u'\t');
    else if (w == u"uc") st.uc = std::max(0, v);
    else if (w == u"u") {
      text(static_cast<char16_t>(v));
      // skip the fallback characters: an escaped byte, a control word or a
      // control symbol counts as one, line breaks of the file as none
      for (int k = 0; k < st.uc && next < s_.size();) {
        const char16_t f = s_[next];
        if (f == u'{' || f == u'}') break;
        if (f == u'\r' || f == u'\n') {
          ++next;
          continue;
        }
        ++k;
        if (f != u'\\' || next + 1 >= s_.size()) {
          ++next;
        } else if (s_[next + 1] == u'\'') {
          next = std::min(next + 4, s_.size());
        } else if (!is_letter(s_[next + 1])) {
          next += 2;
        } else {
          next += 1;
          while (next < s_.size() && is_letter(s_[next])) ++next;
          if (next < s_.size() && s_[next] == u'-') ++next;
          while (next < s_.size() && s_[next] >= u'0' && s_[next] <= u'9') ++next;
          if (next < s_.size() && s_[next] == u' ') ++next;
        }
      }
    } else if (w == u"margl") margins_[0] = v;
    else if (w == u"margr") margins_[1] = v;
    else if (w == u"margt") margins_[2] = v;
    else if (w == u"margb") margins_[3] = v;
    return next;
  }

  std::u16string_view s_;
  std::vector<State> stack_;
  Pages pages_;
  std::map<std::int32_t, std::u16string> fonts_;  // by font number, which may be any
  std::vector<std::uint32_t> colors_;
  std::vector<InputField> fields_;
  std::vector<InputField> done_[3];  // fields whose group has ended, by part
  std::pair<int, std::int32_t> cellEnd_{-1, 0};  // the part and place behind the last cell's tab
  std::u16string fontName_;
  int red_ = 0, green_ = 0, blue_ = 0;
  std::int32_t margins_[4] = {1440, 1440, 1440, 1440};
  std::int32_t codepage_ = 1252;
  std::string bytes_;  // escaped bytes of a character not yet complete
};

void put_html_char(std::u16string& out, char16_t c) {
  switch (c) {
    case u'<': out += u"&lt;"; break;
    case u'>': out += u"&gt;"; break;
    case u'&': out += u"&amp;"; break;
    case u'"': out += u"&quot;"; break;
    default: out += c;
  }
}

std::u16string color_text(std::uint32_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return std::u16string(buf, buf + 7);
}

}  // namespace

std::optional<Pages> read_rtf(std::u16string_view text) { return RtfReader(text).run(); }

std::u16string write_html(const Document& d) {
  std::u16string out = u"<html><head></head><body><p>";
  std::optional<CharFormat> open;
  auto close = [&]() {
    if (open) out += u"</span>";
    open.reset();
  };
  for (std::int32_t i = 0; i < d.length(); ++i) {
    const char16_t c = d.text()[static_cast<std::size_t>(i)];
    if (c == u'\n') {
      close();
      out += u"</p><p>";
      continue;
    }
    const CharFormat& f = d.formats()[static_cast<std::size_t>(i)];
    if (!open || !(*open == f)) {
      close();
      const std::string size = std::to_string(f.size);
      // the font's name comes from the document (an RTF font table, say):
      // it is escaped, so that it cannot end the attribute
      out += u"<span style=\"font-family:";
      for (char16_t c : f.font) put_html_char(out, c);
      out += u";font-size:" + std::u16string(size.begin(), size.end()) + u"pt";
      if (f.bold) out += u";font-weight:bold";
      if (f.italic) out += u";font-style:italic";
      if (f.underline || f.strike) out += f.underline ? u";text-decoration:underline" : u";text-decoration:line-through";
      if (f.color) out += u";color:" + color_text(f.color);
      out += u"\">";
      open = f;
    }
    put_html_char(out, c);
  }
  close();
  return out + u"</p></body></html>";
}

Document read_plain(std::u16string_view text, const CharFormat& format) {
  std::u16string t;
  t.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      t += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (text[i] != 0) {
      t += text[i];
    }
  }
  Document d;
  d.replace(0, 0, t, format);
  return d;
}

Document read_html(std::u16string_view text, const CharFormat& format) {
  std::u16string t;
  std::size_t i = 0;
  bool started = false;
  while (i < text.size()) {
    if (text[i] == u'<') {
      const std::size_t e = text.find(u'>', i);
      if (e == std::u16string_view::npos) break;
      std::u16string tag(text.substr(i + 1, e - i - 1));
      for (char16_t& c : tag) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      if ((tag == u"/p" || tag.rfind(u"br", 0) == 0 || tag == u"/tr") && started) t += u'\n';
      if (tag.rfind(u"body", 0) == 0) started = true;
      i = e + 1;
    } else if (text[i] == u'&') {
      const std::size_t e = text.find(u';', i);
      const std::u16string_view ent = e == std::u16string_view::npos ? u"" : text.substr(i + 1, e - i - 1);
      t += ent == u"lt" ? u'<' : ent == u"gt" ? u'>' : ent == u"quot" ? u'"' : ent == u"nbsp" ? char16_t(0xA0) : u'&';
      i = e == std::u16string_view::npos ? text.size() : e + 1;
    } else {
      if (text[i] != u'\r' && text[i] != u'\n') t += text[i];
      ++i;
    }
  }
  while (!t.empty() && t.back() == u'\n') t.pop_back();
  return read_plain(t, format);
}

}  // namespace kvp::tx
