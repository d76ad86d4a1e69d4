// kvrc: compiles a resource script into a C++ source that registers the
// resources with the module it is linked into.
//
//   kvrc SCRIPT OUTPUT.cpp
//
// The script holds, in any order:
//   STRINGTABLE BEGIN id "text" ... END
//   id DIALOG x, y, cx, cy   or   id DIALOGEX x, y, cx, cy [, helpid]
//     [STYLE expr] [EXSTYLE expr] [CAPTION "text"] [FONT points, "face" [, weight, italic, charset]]
//     [CLASS "name"] [MENU id]
//   BEGIN controls END
//   id MENU BEGIN MENUITEM "text", id [, flags] | MENUITEM SEPARATOR | POPUP "text" BEGIN ... END END
//   id BITMAP "file.bmp"                 (the file without its 14-byte file header)
//   id TYPE "file"  or  id TYPE BEGIN values END   (typed data: TYPE a number or a name such as TEMPLATE;
//                                                    values are numbers (16-bit), numbers with L (32-bit) and "strings")
//   id VERSIONINFO [FILEVERSION a,b,c,d] [PRODUCTVERSION a,b,c,d] [FILEFLAGSMASK n] [FILEFLAGS n] [FILEOS n]
//     [FILETYPE n] [FILESUBTYPE n]
//   BEGIN BLOCK "key" BEGIN ... END | VALUE "key", "text" | VALUE "key", number, ... END
//     (the version block; it also goes into the module's ELF section ".kvp_version", where the
//      version functions read it from the file without loading it)
// Icon images (ICON, type 3) and icon groups (type 14) also go into the ELF section ".kvp_icons", each
// as a record: "KVIC", the type, the id and the byte count (32-bit little-endian), the bytes and
// zeros to a multiple of 4; the shell's icon extraction reads them from the file without loading it.
// Ids are numbers or names; "#12" is 12. Controls:
//   LTEXT|RTEXT|CTEXT|PUSHBUTTON|DEFPUSHBUTTON|CHECKBOX|AUTOCHECKBOX|RADIOBUTTON|AUTORADIOBUTTON|GROUPBOX
//       "text", id, x, y, cx, cy [, style [, exstyle]]
//   EDITTEXT|LISTBOX|COMBOBOX|SCROLLBAR id, x, y, cx, cy [, style [, exstyle]]
//   CONTROL "text", id, "class", style, x, y, cx, cy [, exstyle]
// Style expressions join names and numbers with "|" and take names away with "NOT".
// Comments run from "//" or ";" to the end of the line. Files are read relative to the script.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Symbols ---------------------------------------------------------------------------------------
const std::map<std::string, std::uint32_t>& symbols() {
  static const std::map<std::string, std::uint32_t> m = {
      {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000u}, {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000},
      {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
      {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000},
      {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000},
      {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
      {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
      {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8}, {"WS_EX_TRANSPARENT", 0x20},
      {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200},
      {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000},
      {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8}, {"DS_NOFAILCREATE", 0x10},
      {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400},
      {"DS_CENTER", 0x800}, {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
      {"ES_LEFT", 0}, {"ES_CENTER", 1}, {"ES_RIGHT", 2}, {"ES_MULTILINE", 4}, {"ES_UPPERCASE", 8}, {"ES_LOWERCASE", 0x10},
      {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80}, {"ES_NOHIDESEL", 0x100},
      {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
      {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2}, {"BS_AUTOCHECKBOX", 3}, {"BS_RADIOBUTTON", 4},
      {"BS_3STATE", 5}, {"BS_AUTO3STATE", 6}, {"BS_GROUPBOX", 7}, {"BS_AUTORADIOBUTTON", 9}, {"BS_OWNERDRAW", 0xB},
      {"BS_LEFTTEXT", 0x20}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000},
      {"SS_LEFT", 0}, {"SS_CENTER", 1}, {"SS_RIGHT", 2}, {"SS_ICON", 3}, {"SS_BLACKRECT", 4}, {"SS_GRAYRECT", 5},
      {"SS_WHITERECT", 6}, {"SS_BLACKFRAME", 7}, {"SS_GRAYFRAME", 8}, {"SS_WHITEFRAME", 9}, {"SS_SIMPLE", 0xB},
      {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD}, {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10},
      {"SS_ETCHEDFRAME", 0x12}, {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200},
      {"SS_SUNKEN", 0x1000},
      {"LBS_NOTIFY", 1}, {"LBS_SORT", 2}, {"LBS_NOREDRAW", 4}, {"LBS_MULTIPLESEL", 8}, {"LBS_OWNERDRAWFIXED", 0x10},
      {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40}, {"LBS_USETABSTOPS", 0x80},
      {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200}, {"LBS_WANTKEYBOARDINPUT", 0x400},
      {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000}, {"LBS_NOSEL", 0x4000},
      {"LBS_STANDARD", 0x00A00003},
      {"CBS_SIMPLE", 1}, {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_OWNERDRAWFIXED", 0x10},
      {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200},
      {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800}, {"CBS_UPPERCASE", 0x2000},
      {"CBS_LOWERCASE", 0x4000},
      {"SBS_HORZ", 0}, {"SBS_VERT", 1},
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7},
      {"IDC_STATIC", 0xFFFFFFFFu},
      {"MF_GRAYED", 0x1}, {"MF_DISABLED", 0x2}, {"MF_CHECKED", 0x8}, {"MF_MENUBARBREAK", 0x20}, {"MF_MENUBREAK", 0x40},
      {"GRAYED", 0x1}, {"INACTIVE", 0x2}, {"CHECKED", 0x8}, {"MENUBARBREAK", 0x20}, {"MENUBREAK", 0x40},
  };
  return m;
}

const std::map<std::string, std::uint32_t>& type_numbers() {
  static const std::map<std::string, std::uint32_t> m = {
      {"CURSOR", 1}, {"BITMAP", 2}, {"ICON", 3}, {"MENU", 4}, {"DIALOG", 5}, {"STRING", 6}, {"RCDATA", 10},
  };
  return m;
}

// ---- Tokens -------------------------------------------------------------------------------------------
struct Token {
  enum Kind { End, Word, Number, String, Punct } kind = End;
  std::string text;
  std::uint32_t value = 0;
  bool isLong = false;
  std::u16string str;
  int line = 0;
};

std::u16string utf8_to_16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n > 1 && i + n <= s.size()) {
      c &= (0x7F >> n);
      for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    } else if (n > 1) {
      c = 0xFFFD;
      n = 1;
    }
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

class Lexer {
 public:
  explicit Lexer(std::string src) : s_(std::move(src)) {}
  Token next() {
    skip();
    Token t;
    t.line = line_;
    if (at_ >= s_.size()) return t;
    char c = s_[at_];
    if (c == '"') {
      ++at_;
      std::string raw;
      while (at_ < s_.size()) {
        char d = s_[at_++];
        if (d == '"') {
          if (at_ < s_.size() && s_[at_] == '"') {
            raw.push_back('"');
            ++at_;
            continue;
          }
          break;
        }
        if (d == '\\' && at_ < s_.size()) {
          char e = s_[at_++];
          switch (e) {
            case 'n': raw.push_back('\n'); break;
            case 'r': raw.push_back('\r'); break;
            case 't': raw.push_back('\t'); break;
            case '0': raw.push_back('\0'); break;
            case '\\': raw.push_back('\\'); break;
            case '"': raw.push_back('"'); break;
            default: raw.push_back('\\'); raw.push_back(e); break;
          }
          continue;
        }
        if (d == '\n') ++line_;
        raw.push_back(d);
      }
      t.kind = Token::String;
      t.text = raw;
      t.str = utf8_to_16(raw);
      return t;
    }
    if ((c >= '0' && c <= '9') || (c == '-' && at_ + 1 < s_.size() && isdigit(static_cast<unsigned char>(s_[at_ + 1])))) {
      std::size_t start = at_;
      if (c == '-') ++at_;
      while (at_ < s_.size() && (isalnum(static_cast<unsigned char>(s_[at_])))) ++at_;
      std::string num = s_.substr(start, at_ - start);
      t.kind = Token::Number;
      if (!num.empty() && (num.back() == 'L' || num.back() == 'l')) {
        t.isLong = true;
        num.pop_back();
      }
      bool neg = num[0] == '-';
      std::string digits = neg ? num.substr(1) : num;
      t.value = static_cast<std::uint32_t>(std::stoull(digits, nullptr, digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10));
      if (neg) t.value = static_cast<std::uint32_t>(-static_cast<std::int64_t>(t.value));
      t.text = num;
      return t;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
      std::size_t start = at_;
      while (at_ < s_.size() && (isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_' || s_[at_] == '#')) ++at_;
      t.kind = Token::Word;
      t.text = s_.substr(start, at_ - start);
      return t;
    }
    ++at_;
    t.kind = Token::Punct;
    t.text = std::string(1, c);
    return t;
  }

 private:
  void skip() {
    while (at_ < s_.size()) {
      char c = s_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
      } else if (isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else if (c == ';' || (c == '/' && at_ + 1 < s_.size() && s_[at_ + 1] == '/')) {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else {
        break;
      }
    }
  }
  std::string s_;
  std::size_t at_ = 0;
  int line_ = 1;
};

struct Failure {
  std::string message;
};

// ---- Bytes -------------------------------------------------------------------------------------------
struct Bytes {
  std::vector<std::uint8_t> b;
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void sz(const std::u16string& s) {
    for (char16_t c : s) u16(c);
    u16(0);
  }
  void align4() {
    while (b.size() & 3) b.push_back(0);
  }
};

struct Resource {
  bool typeIsName = false;
  std::uint32_t type = 0;
  std::string typeName;
  bool idIsName = false;
  std::uint32_t id = 0;
  std::string idName;
  std::vector<std::uint8_t> data;
};

struct Compiler {
  Lexer lex;
  Token tok;
  std::string folder;
  std::vector<std::pair<std::uint32_t, std::u16string>> strings;
  std::vector<Resource> resources;

  Compiler(std::string src, std::string dir) : lex(std::move(src)), folder(std::move(dir)) { tok = lex.next(); }

  [[noreturn]] void fail(const std::string& m) { throw Failure{"line " + std::to_string(tok.line) + ": " + m}; }
  void advance() { tok = lex.next(); }
  bool is_word(const char* w) const { return tok.kind == Token::Word && tok.text == w; }
  bool is_punct(char c) const { return tok.kind == Token::Punct && tok.text.size() == 1 && tok.text[0] == c; }
  void expect_punct(char c) {
    if (!is_punct(c)) fail(std::string("expected '") + c + "'");
    advance();
  }
  bool maybe_comma() {
    if (is_punct(',')) {
      advance();
      return true;
    }
    return false;
  }
  void begin() {
    if (is_word("BEGIN") || is_punct('{')) advance();
    else fail("expected BEGIN");
  }
  bool at_end() const { return is_word("END") || is_punct('}'); }

  std::u16string string_lit() {
    if (tok.kind != Token::String) fail("expected a text in quotes");
    std::u16string s = tok.str;
    advance();
    return s;
  }

  std::uint32_t number_or_symbol() {
    if (tok.kind == Token::Number) {
      std::uint32_t v = tok.value;
      advance();
      return v;
    }
    if (tok.kind == Token::Word) {
      auto it = symbols().find(tok.text);
      if (it == symbols().end()) fail("unknown name " + tok.text);
      advance();
      return it->second;
    }
    if (is_punct('-')) {
      advance();
      return static_cast<std::uint32_t>(-static_cast<std::int64_t>(number_or_symbol()));
    }
    if (is_punct('(')) {
      advance();
      std::uint32_t v = expression(0, nullptr);
      expect_punct(')');
      return v;
    }
    fail("expected a number");
  }

  // a | b | NOT c ...; *cleared collects the bits taken away by NOT.
  std::uint32_t expression(std::uint32_t base, std::uint32_t* cleared) {
    std::uint32_t v = base;
    bool first = true;
    for (;;) {
      bool neg = false;
      if (is_word("NOT")) {
        neg = true;
        advance();
      }
      std::uint32_t x = number_or_symbol();
      if (neg) {
        v &= ~x;
        if (cleared) *cleared |= x;
      } else {
        v = first && !base ? x : (v | x);
      }
      first = false;
      if (is_punct('|')) {
        advance();
        continue;
      }
      if (is_punct('+')) {
        advance();
        continue;
      }
      break;
    }
    return v;
  }

  void id_of(Resource& r) {
    if (tok.kind == Token::Number) {
      r.id = tok.value;
    } else if (tok.kind == Token::Word && tok.text.size() > 1 && tok.text[0] == '#') {
      r.id = static_cast<std::uint32_t>(std::stoul(tok.text.substr(1)));
    } else if (tok.kind == Token::Word) {
      auto it = symbols().find(tok.text);
      if (it != symbols().end()) {
        r.id = it->second;
      } else {
        r.idIsName = true;
        r.idName = tok.text;
      }
    } else if (tok.kind == Token::String) {
      r.idIsName = true;
      r.idName = tok.text;
    } else {
      fail("expected a resource id");
    }
    advance();
  }

  std::vector<std::uint8_t> read_file(const std::string& name) {
    std::string path = (!name.empty() && name[0] == '/') ? name : folder + "/" + name;
    std::ifstream f(path, std::ios::binary);
    if (!f) fail("cannot read " + path);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  void string_table() {
    advance();
    begin();
    while (!at_end()) {
      std::uint32_t id = number_or_symbol();
      maybe_comma();
      strings.emplace_back(id, string_lit());
    }
    advance();
  }

  struct Control {
    std::u16string text;
    std::uint16_t textId = 0;
    bool textIsId = false;
    std::uint32_t id = 0;
    std::u16string className;
    std::uint16_t atom = 0;
    std::uint32_t style = 0, exStyle = 0, helpId = 0;
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  };

  void control_rect(Control& c) {
    c.x = static_cast<std::int32_t>(number_or_symbol());
    maybe_comma();
    c.y = static_cast<std::int32_t>(number_or_symbol());
    maybe_comma();
    c.cx = static_cast<std::int32_t>(number_or_symbol());
    maybe_comma();
    c.cy = static_cast<std::int32_t>(number_or_symbol());
  }
  void optional_styles(Control& c, bool extended) {
    if (maybe_comma()) {
      std::uint32_t cleared = 0;
      c.style = expression(c.style, &cleared);
      (void)cleared;
      if (maybe_comma()) {
        c.exStyle = expression(0, nullptr);
        if (extended && maybe_comma()) c.helpId = number_or_symbol();
      }
    }
  }

  Control control(bool extended) {
    Control c;
    std::string kw = tok.text;
    advance();
    const std::uint32_t child = 0x40000000u | 0x10000000u;  // WS_CHILD | WS_VISIBLE
    auto texted = [&](std::uint16_t atom, std::uint32_t style) {
      c.atom = atom;
      c.style = child | style;
      if (tok.kind == Token::String) c.text = string_lit();
      else {
        c.textIsId = true;
        c.textId = static_cast<std::uint16_t>(number_or_symbol());
      }
      maybe_comma();
      c.id = number_or_symbol();
      maybe_comma();
      control_rect(c);
      optional_styles(c, extended);
    };
    auto plain = [&](std::uint16_t atom, std::uint32_t style) {
      c.atom = atom;
      c.style = child | style;
      c.id = number_or_symbol();
      maybe_comma();
      control_rect(c);
      optional_styles(c, extended);
    };
    const std::uint32_t TAB = 0x10000, GROUP = 0x20000, BORDER = 0x800000;
    if (kw == "LTEXT") texted(0x82, 0x0 | GROUP);
    else if (kw == "RTEXT") texted(0x82, 0x2 | GROUP);
    else if (kw == "CTEXT") texted(0x82, 0x1 | GROUP);
    else if (kw == "PUSHBUTTON") texted(0x80, 0x0 | TAB);
    else if (kw == "DEFPUSHBUTTON") texted(0x80, 0x1 | TAB);
    else if (kw == "CHECKBOX") texted(0x80, 0x2 | TAB);
    else if (kw == "AUTOCHECKBOX") texted(0x80, 0x3 | TAB);
    else if (kw == "RADIOBUTTON") texted(0x80, 0x4);
    else if (kw == "AUTORADIOBUTTON") texted(0x80, 0x9);
    else if (kw == "GROUPBOX") texted(0x80, 0x7);
    else if (kw == "EDITTEXT") plain(0x81, 0x80 | TAB | BORDER);
    else if (kw == "LISTBOX") plain(0x83, 0x1 | BORDER);
    else if (kw == "COMBOBOX") plain(0x85, 0);
    else if (kw == "SCROLLBAR") plain(0x84, 0);
    else if (kw == "CONTROL") {
      if (tok.kind == Token::String) c.text = string_lit();
      else {
        c.textIsId = true;
        c.textId = static_cast<std::uint16_t>(number_or_symbol());
      }
      maybe_comma();
      c.id = number_or_symbol();
      maybe_comma();
      std::u16string cls = string_lit();
      static const std::map<std::u16string, std::uint16_t> atoms = {
          {u"button", 0x80}, {u"edit", 0x81}, {u"static", 0x82}, {u"listbox", 0x83}, {u"scrollbar", 0x84},
          {u"combobox", 0x85}};
      std::u16string lower = cls;
      for (auto& ch : lower)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
      if (auto it = atoms.find(lower); it != atoms.end()) c.atom = it->second;
      else c.className = cls;
      maybe_comma();
      c.style = expression(child, nullptr);
      maybe_comma();
      control_rect(c);
      if (maybe_comma()) {
        c.exStyle = expression(0, nullptr);
        if (extended && maybe_comma()) c.helpId = number_or_symbol();
      }
    } else {
      fail("unknown control " + kw);
    }
    return c;
  }

  void dialog(Resource r, bool extended) {
    advance();
    std::int32_t x = static_cast<std::int32_t>(number_or_symbol());
    maybe_comma();
    std::int32_t y = static_cast<std::int32_t>(number_or_symbol());
    maybe_comma();
    std::int32_t cx = static_cast<std::int32_t>(number_or_symbol());
    maybe_comma();
    std::int32_t cy = static_cast<std::int32_t>(number_or_symbol());
    std::uint32_t helpId = 0;
    if (extended && maybe_comma()) helpId = number_or_symbol();
    std::uint32_t style = 0x80000000u | 0x00C00000u | 0x00080000u;  // WS_POPUP | WS_CAPTION | WS_SYSMENU
    std::uint32_t exStyle = 0;
    std::u16string caption, face, cls;
    std::uint16_t points = 0, weight = 0;
    std::uint8_t italic = 0, charset = 1;
    bool font = false;
    std::uint32_t menu = 0;
    bool hasMenu = false;
    for (;;) {
      if (is_word("STYLE")) {
        advance();
        style = expression(0, nullptr);
      } else if (is_word("EXSTYLE")) {
        advance();
        exStyle = expression(0, nullptr);
      } else if (is_word("CAPTION")) {
        advance();
        caption = string_lit();
      } else if (is_word("CLASS")) {
        advance();
        cls = string_lit();
      } else if (is_word("MENU")) {
        advance();
        menu = number_or_symbol();
        hasMenu = true;
      } else if (is_word("FONT")) {
        advance();
        font = true;
        points = static_cast<std::uint16_t>(number_or_symbol());
        maybe_comma();
        face = string_lit();
        if (maybe_comma()) {
          weight = static_cast<std::uint16_t>(number_or_symbol());
          if (maybe_comma()) italic = static_cast<std::uint8_t>(number_or_symbol());
          if (maybe_comma()) charset = static_cast<std::uint8_t>(number_or_symbol());
        }
      } else {
        break;
      }
    }
    if (font) style |= 0x40;  // DS_SETFONT
    std::vector<Control> controls;
    begin();
    while (!at_end()) {
      if (tok.kind != Token::Word) fail("expected a control");
      controls.push_back(control(extended));
    }
    advance();
    Bytes b;
    if (extended) {
      b.u16(1);
      b.u16(0xFFFF);
      b.u32(helpId);
      b.u32(exStyle);
      b.u32(style);
    } else {
      b.u32(style);
      b.u32(exStyle);
    }
    b.u16(static_cast<std::uint32_t>(controls.size()));
    b.u16(static_cast<std::uint32_t>(x));
    b.u16(static_cast<std::uint32_t>(y));
    b.u16(static_cast<std::uint32_t>(cx));
    b.u16(static_cast<std::uint32_t>(cy));
    if (hasMenu) {
      b.u16(0xFFFF);
      b.u16(menu);
    } else {
      b.u16(0);
    }
    if (cls.empty()) b.u16(0);
    else b.sz(cls);
    b.sz(caption);
    if (font) {
      b.u16(points);
      if (extended) {
        b.u16(weight);
        b.u8(italic);
        b.u8(charset);
      }
      b.sz(face);
    }
    for (const auto& c : controls) {
      b.align4();
      if (extended) {
        b.u32(c.helpId);
        b.u32(c.exStyle);
        b.u32(c.style);
      } else {
        b.u32(c.style);
        b.u32(c.exStyle);
      }
      b.u16(static_cast<std::uint32_t>(c.x));
      b.u16(static_cast<std::uint32_t>(c.y));
      b.u16(static_cast<std::uint32_t>(c.cx));
      b.u16(static_cast<std::uint32_t>(c.cy));
      if (extended) b.u32(c.id);
      else b.u16(c.id & 0xFFFF);
      if (c.atom) {
        b.u16(0xFFFF);
        b.u16(c.atom);
      } else {
        b.sz(c.className);
      }
      if (c.textIsId) {
        b.u16(0xFFFF);
        b.u16(c.textId);
      } else {
        b.sz(c.text);
      }
      b.u16(0);
    }
    r.type = 5;
    r.data = std::move(b.b);
    resources.push_back(std::move(r));
  }

  void menu_items(Bytes& b) {
    begin();
    struct Item {
      std::uint16_t flags;
      std::uint16_t id;
      bool popup;
      std::u16string text;
      std::vector<std::uint8_t> sub;
    };
    std::vector<Item> items;
    while (!at_end()) {
      if (is_word("MENUITEM")) {
        advance();
        Item it{0, 0, false, {}, {}};
        if (is_word("SEPARATOR")) {
          advance();
        } else {
          it.text = string_lit();
          maybe_comma();
          it.id = static_cast<std::uint16_t>(number_or_symbol());
          while (maybe_comma()) it.flags = static_cast<std::uint16_t>(it.flags | expression(0, nullptr));
        }
        items.push_back(std::move(it));
      } else if (is_word("POPUP")) {
        advance();
        Item it{0x10, 0, true, string_lit(), {}};
        while (maybe_comma()) it.flags = static_cast<std::uint16_t>(it.flags | expression(0, nullptr));
        Bytes sub;
        menu_items(sub);
        it.sub = std::move(sub.b);
        items.push_back(std::move(it));
      } else {
        fail("expected MENUITEM or POPUP");
      }
    }
    advance();
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto& it = items[i];
      std::uint16_t flags = it.flags;
      if (i + 1 == items.size()) flags = static_cast<std::uint16_t>(flags | 0x80);  // MF_END
      b.u16(flags);
      if (!it.popup) b.u16(it.id);
      b.sz(it.text);
      b.b.insert(b.b.end(), it.sub.begin(), it.sub.end());
    }
  }

  void menu(Resource r) {
    advance();
    Bytes b;
    b.u16(0);
    b.u16(0);
    menu_items(b);
    r.type = 4;
    r.data = std::move(b.b);
    resources.push_back(std::move(r));
  }

  void typed(Resource r) {
    if (tok.kind == Token::Number) {
      r.type = tok.value;
    } else {
      auto it = type_numbers().find(tok.text);
      if (it != type_numbers().end()) {
        r.type = it->second;
      } else {
        r.typeIsName = true;
        r.typeName = tok.text;
      }
    }
    bool bitmap = !r.typeIsName && r.type == 2;
    advance();
    if (tok.kind == Token::String) {
      std::vector<std::uint8_t> data = read_file(tok.text);
      advance();
      if (bitmap) {
        // A .bmp file: the resource keeps what follows the file header.
        if (data.size() < 14 || data[0] != 'B' || data[1] != 'M') fail("not a .bmp file");
        data.erase(data.begin(), data.begin() + 14);
      }
      r.data = std::move(data);
    } else {
      begin();
      Bytes b;
      while (!at_end()) {
        if (tok.kind == Token::String) {
          for (char16_t c : tok.str) b.u16(c);
          advance();
        } else if (tok.kind == Token::Number) {
          if (tok.isLong) b.u32(tok.value);
          else b.u16(tok.value);
          advance();
        } else {
          b.u16(number_or_symbol());
        }
        maybe_comma();
      }
      advance();
      r.data = std::move(b.b);
    }
    resources.push_back(std::move(r));
  }

  // One node of a version block: length, value length (characters for a
  // text), type, key, value and children, each part on a 32-bit boundary.
  static std::vector<std::uint8_t> version_node(const std::u16string& key, const Bytes& value, std::uint16_t valueLength,
                                                bool text, const std::vector<std::uint8_t>& children) {
    Bytes b;
    b.u16(0);
    b.u16(valueLength);
    b.u16(text ? 1 : 0);
    b.sz(key);
    b.align4();
    b.b.insert(b.b.end(), value.b.begin(), value.b.end());
    if (!children.empty()) {
      b.align4();
      b.b.insert(b.b.end(), children.begin(), children.end());
    }
    if (b.b.size() > 0xFFFF) throw Failure{"version block too large"};
    b.b[0] = static_cast<std::uint8_t>(b.b.size());
    b.b[1] = static_cast<std::uint8_t>(b.b.size() >> 8);
    return b.b;
  }

  // The children of a BLOCK (or of the whole resource), through END.
  std::vector<std::uint8_t> version_children() {
    begin();
    Bytes out;
    while (!at_end()) {
      std::vector<std::uint8_t> node;
      if (is_word("BLOCK")) {
        advance();
        const std::u16string key = string_lit();
        node = version_node(key, {}, 0, true, version_children());
      } else if (is_word("VALUE")) {
        advance();
        const std::u16string key = string_lit();
        Bytes value;
        bool text = false;
        std::uint32_t units = 0;
        while (maybe_comma()) {
          if (tok.kind == Token::String) {
            text = true;
            for (char16_t c : tok.str) value.u16(c);
            units += static_cast<std::uint32_t>(tok.str.size());
            advance();
          } else if (tok.kind == Token::Number && tok.isLong) {
            value.u32(tok.value);
            advance();
          } else {
            value.u16(number_or_symbol());
          }
        }
        if (text) value.u16(0);
        node = version_node(key, value, static_cast<std::uint16_t>(text ? units + 1 : value.b.size()), text, {});
      } else {
        fail("expected BLOCK or VALUE");
      }
      out.align4();
      out.b.insert(out.b.end(), node.begin(), node.end());
    }
    advance();
    return out.b;
  }

  void versioninfo(Resource r) {
    advance();
    r.type = 16;
    std::uint32_t fixed[13] = {0xFEEF04BDu, 0x00010000u};
    auto version = [&](int at) {
      std::uint32_t part[4] = {};
      for (int i = 0; i < 4; ++i) {
        if (i && !maybe_comma()) break;
        part[i] = number_or_symbol() & 0xFFFF;
      }
      fixed[at] = part[0] << 16 | part[1];
      fixed[at + 1] = part[2] << 16 | part[3];
    };
    const std::pair<const char*, int> words[] = {{"FILEFLAGSMASK", 6}, {"FILEFLAGS", 7}, {"FILEOS", 8},
                                                 {"FILETYPE", 9},      {"FILESUBTYPE", 10}};
    while (!is_word("BEGIN") && !is_punct('{')) {
      if (is_word("FILEVERSION")) {
        advance();
        version(2);
        continue;
      }
      if (is_word("PRODUCTVERSION")) {
        advance();
        version(4);
        continue;
      }
      bool known = false;
      for (const auto& [word, at] : words) {
        if (!is_word(word)) continue;
        advance();
        fixed[at] = number_or_symbol();
        known = true;
        break;
      }
      if (!known) fail("expected a VERSIONINFO statement or BEGIN");
    }
    Bytes value;
    for (std::uint32_t v : fixed) value.u32(v);
    const std::vector<std::uint8_t> children = version_children();
    r.data = version_node(u"VS_VERSION_INFO", value, static_cast<std::uint16_t>(value.b.size()), false, children);
    resources.push_back(std::move(r));
  }

  void run() {
    while (tok.kind != Token::End) {
      if (is_word("STRINGTABLE")) {
        string_table();
        continue;
      }
      Resource r;
      id_of(r);
      if (tok.kind != Token::Word && tok.kind != Token::Number) fail("expected a resource type");
      if (is_word("DIALOG")) dialog(std::move(r), false);
      else if (is_word("DIALOGEX")) dialog(std::move(r), true);
      else if (is_word("MENU")) menu(std::move(r));
      else if (is_word("VERSIONINFO")) versioninfo(std::move(r));
      else typed(std::move(r));
    }
  }
};

std::string cpp_u16(const std::u16string& s) {
  std::ostringstream o;
  o << "u\"";
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') o << static_cast<char>(c);
    else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x%04X\" u\"", static_cast<unsigned>(c));
      o << buf;
    }
  }
  o << "\"";
  return o.str();
}

// An icon image or icon group with a number for its id: kept in the icon section too.
bool icon_record(const Resource& r) { return !r.typeIsName && !r.idIsName && (r.type == 3 || r.type == 14); }

std::string write_output(const Compiler& c) {
  std::ostringstream o;
  o << "// Made by kvrc from a resource script; do not edit.\n";
  o << "#include <cstddef>\n#include \"platform/res/resources.h\"\n\nnamespace {\n";
  for (std::size_t i = 0; i < c.resources.size(); ++i) {
    const auto& r = c.resources[i];
    o << "alignas(4) const unsigned char kvrc_data" << i << "[]";
    // The version block is also kept where the version functions find it in the
    // file, and icons where the icon extraction finds them, each behind its record head.
    if (!r.typeIsName && r.type == 16) o << " __attribute__((section(\".kvp_version\"), used))";
    const bool icon = icon_record(r);
    if (icon) o << " __attribute__((section(\".kvp_icons\"), used))";
    o << " = {";
    std::vector<std::uint8_t> bytes;
    if (icon) {
      for (char m : {'K', 'V', 'I', 'C'}) bytes.push_back(static_cast<std::uint8_t>(m));
      for (std::uint32_t v : {r.type, r.id, static_cast<std::uint32_t>(r.data.size())})
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    if (icon) bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      if (k % 16 == 0) o << "\n  ";
      o << static_cast<unsigned>(bytes[k]) << ",";
    }
    if (bytes.empty()) o << "0";
    o << "\n};\n";
  }
  o << "const ::kvp::res::StringEntry kvrc_strings[] = {\n";
  for (const auto& [id, text] : c.strings) o << "  {" << id << "u, " << cpp_u16(text) << "},\n";
  if (c.strings.empty()) o << "  {0u, nullptr},\n";
  o << "};\n";
  std::size_t numbered = 0, named = 0;
  o << "const ::kvp::res::BinaryEntry kvrc_binaries[] = {\n";
  for (std::size_t i = 0; i < c.resources.size(); ++i) {
    const auto& r = c.resources[i];
    if (r.typeIsName || r.idIsName) continue;
    ++numbered;
    o << "  {" << r.type << "u, " << r.id << "u, kvrc_data" << i << (icon_record(r) ? " + 16" : "") << ", "
      << r.data.size() << "},\n";
  }
  if (!numbered) o << "  {0u, 0u, nullptr, 0},\n";
  o << "};\n";
  o << "const ::kvp::res::NamedEntry kvrc_named[] = {\n";
  for (std::size_t i = 0; i < c.resources.size(); ++i) {
    const auto& r = c.resources[i];
    if (!r.typeIsName && !r.idIsName) continue;
    ++named;
    o << "  {" << (r.typeIsName ? cpp_u16(utf8_to_16(r.typeName)) : "nullptr") << ", " << r.type << "u, "
      << (r.idIsName ? cpp_u16(utf8_to_16(r.idName)) : "nullptr") << ", " << r.id << "u, kvrc_data" << i << ", "
      << r.data.size() << "},\n";
  }
  if (!named) o << "  {nullptr, 0u, nullptr, 0u, nullptr, 0},\n";
  o << "};\n}  // namespace\n\n";
  o << "KVP_RESOURCE_TABLES(kvrc_strings, " << c.strings.size() << ", kvrc_binaries, " << numbered << ")\n";
  o << "KVP_NAMED_RESOURCE_TABLE(kvrc_named, " << named << ")\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kvrc SCRIPT OUTPUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "kvrc: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string script = argv[1];
  std::string folder = script.find('/') == std::string::npos ? "." : script.substr(0, script.rfind('/'));
  try {
    Compiler c(std::move(src), folder);
    c.run();
    std::string out = write_output(c);
    std::ofstream f(argv[2], std::ios::binary | std::ios::trunc);
    f << out;
    if (!f) {
      std::cerr << "kvrc: cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const Failure& e) {
    std::cerr << argv[1] << ": " << e.message << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
