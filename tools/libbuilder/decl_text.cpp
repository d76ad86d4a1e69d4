/*
 * Parses a line-based declaration text into Group objects. parse_declarations() splits the text at
 * newlines and hands each line to Parser::line(), which cuts it into tokens and picks a handler by
 * the first word. Order gives the context: classes, variables and statements go to the last group,
 * fields and routines to the last class, and local, code and script lines to the last routine, so
 * a parent must be declared before its parts. Errors leave through fail(), which ends the parse at
 * the first bad line.
 */
#include "tools/libbuilder/decl_text.h"

#include <charconv>
#include <cstdint>
#include <map>

namespace kvbuild {
namespace {

// The text holds a string's contents without its quotes, so quoted is what tells the value
// "redeclare" from the bare option word.
struct Tok {
  std::string text;
  bool quoted = false;
};

// Reads all of s as a decimal or 0x number with an optional minus, or gives null. The magnitude
// may go up to 0xFFFFFFFF, so callers that store fewer bits check their own range. "-0x10" gives
// -16; "0x" is refused, because with no digit after it the base stays 10 and the x is left over.
std::optional<long long> number(const std::string& s) {
  std::string_view v = s;
  bool negative = !v.empty() && v[0] == '-';
  if (negative) v.remove_prefix(1);
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  unsigned long long n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || n > 0xFFFFFFFFull) return std::nullopt;
  return negative ? -static_cast<long long>(n) : static_cast<long long>(n);
}

struct ParseError {
  std::string what;
};

// Throws to parse_declarations(), the one place that catches it and adds the file name and line
// number.
[[noreturn]] void fail(std::string what) { throw ParseError{std::move(what)}; }

// Blanks separate tokens, parentheses, commas and = are tokens of their own, and # ends the line
// unless it is inside quotes. Square brackets are ordinary characters, so an array type with a
// comma or blanks comes out in several tokens, which type_of() joins again.
std::vector<Tok> tokens_of(std::string_view line) {
  std::vector<Tok> out;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '(' || c == ')' || c == ',' || c == '=') {
      out.push_back({std::string(1, c), false});
      ++i;
    } else if (c == '"') {
      std::string s;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character as it is, apart from n, r and t, so an escaped
        // quote does not close the string.
        if (d == '\\' && i < line.size()) {
          char e = line[i++];
          s += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
          continue;
        }
        s += d;
      }
      if (!closed) fail("unterminated string");
      out.push_back({s, true});
    } else {
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '(' &&
             line[j] != ')' && line[j] != ',' && line[j] != '=' && line[j] != '"' && line[j] != '#') {
        ++j;
      }
      out.push_back({std::string(line.substr(i, j - i)), false});
      i = j;
    }
  }
  return out;
}

// The text after the first word of a line, as it stands.
std::string rest_of(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  // Just one blank after the first word is dropped, so the indentation of source, code and script
  // lines survives.
  if (i < line.size()) ++i;
  std::string s(line.substr(i));
  while (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// A type with its array bounds, as the text writes it over the tokens
// [from, to): "long", "long[]" (unbounded), "long[3]", "long[1 to 3]",
// "long[2, 0 to 4]".
struct TypeText {
  std::u16string type;
  std::optional<ArrayBounds> array;
};

TypeText type_of(const std::vector<Tok>& t, std::size_t from, std::size_t to) {
  std::string text;
  // The tokens "long[2", ",", "0", "to" and "4]" become "long[2 , 0 to 4]", from which the loop
  // below takes the dimensions 1 to 2 and 0 to 4.
  for (std::size_t i = from; i < to; ++i) text += (i > from ? " " : "") + t[i].text;
  const std::size_t open = text.find('[');
  if (open == std::string::npos) {
    if (to - from != 1) fail("bad type \"" + text + "\"");
    return {utf16_of(text), std::nullopt};
  }
  if (open == 0 || text.back() != ']' || text.find('[', open + 1) != std::string::npos) {
    fail("bad array type \"" + text + "\"");
  }
  TypeText out{utf16_of(text.substr(0, open)), ArrayBounds{}};
  const std::string inside = text.substr(open + 1, text.size() - open - 2);
  auto bound = [&](const std::string& word) {
    auto n = number(word);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) fail("bad array bound \"" + word + "\"");
    return static_cast<std::int32_t>(*n);
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = inside.find(',', start);
    const std::size_t length = comma == std::string::npos ? std::string::npos : comma - start;
    std::vector<Tok> words = tokens_of(inside.substr(start, length));
    if (words.empty()) {
      // Empty brackets are the one form without a dimension; an empty part beside a comma, as in
      // "long[1,]", is an error.
      if (comma != std::string::npos || start != 0) fail("an empty dimension in \"" + text + "\"");
      out.array->bounded = false;
      break;
    }
    std::pair<std::int32_t, std::int32_t> dim;
    if (words.size() == 1) {
      // A single number is the upper bound, and the lower one is 1.
      dim = {1, bound(words[0].text)};
    } else if (words.size() == 3 && words[1].text == "to") {
      dim = {bound(words[0].text), bound(words[2].text)};
    } else {
      fail("bad dimension in \"" + text + "\"");
    }
    if (dim.first > dim.second) fail("a dimension of \"" + text + "\" ends before it starts");
    out.array->dims.push_back(dim);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::uint16_t object_type_of(const std::string& word) {
  static const std::map<std::string, std::uint16_t> kinds = {
      {"function", kObjFunction}, {"structure", kObjStructure}, {"userobject", kObjUserObject},
      {"application", kObjApplication}, {"window", kObjWindow},   {"rowpane", kObjRowpane},
      {"menu", kObjMenu},         {"proxy", kObjProxy},           {"grp", 0}};
  auto it = kinds.find(word);
  if (it != kinds.end()) return it->second;
  auto n = number(word);
  if (!n || *n < 0 || *n > 0xFFFF) fail("unknown object type \"" + word + "\"");
  return static_cast<std::uint16_t>(*n);
}

// Keeps the place in the declarations from one line to the next. The current group and routine are
// the last elements of their lists, while the current class is held as a pointer to what
// Group::add_class() returned. line_no must be set before line() is called, since groups, classes,
// fields, routines and assembly lines record it.
class Parser {
 public:
  std::vector<Group> groups;
  std::string file;         // the source's name, for the build's messages
  std::uint32_t line_no = 0;  // the line being read

  void line(std::string_view raw) {
    std::vector<Tok> t = tokens_of(raw);
    if (t.empty()) return;
    const std::string& head = t[0].text;
    // Handled before current_group() is asked for, since this is the one declaration that needs no
    // group before it.
    if (head == "group") return group(t);
    Group& g = current_group();
    if (head == "class") return cls(g, t);
    if (head == "enum") return enumeration(g, t);
    if (head == "shared" || head == "global") {
      if (t.size() < 3) fail(head + " takes a name and a type");
      TypeText type = type_of(t, 2, t.size());
      g.variables.push_back({utf16_of(t[1].text), type.type, head == "global", std::nullopt, 0, 0, type.array});
      return;
    }
    if (head == "sql") return statement(g, t);
    if (head == "source") {
      append_line(current_class().source, rest_of(raw));
      return;
    }
    if (head == "field") return field(t);
    if (head == "function" || head == "event") return routine(t, head == "event");
    if (head == "local") {
      if (t.size() < 3) fail("local takes a name and a type");
      TypeText type = type_of(t, 2, t.size());
      current_routine().locals.push_back({utf16_of(t[1].text), type.type, std::nullopt, 0, type.array});
      return;
    }
    if (head == "code") {
      Routine& r = current_routine();
      r.assembly += rest_of(raw);
      r.assembly += '\n';
      // One entry per assembly line: line k of the assembly came from declaration line
      // assembly_lines[k - 1].
      r.assembly_lines.push_back(line_no);
      return;
    }
    if (head == "script") {
      append_line(current_routine().script, rest_of(raw));
      return;
    }
    fail("unknown declaration \"" + head + "\"");
  }

 private:
  static void append_line(std::u16string& text, const std::string& line) {
    if (!text.empty()) text += u"\r\n";
    text += utf16_of(line);
  }

  Group& current_group() {
    if (groups.empty()) fail("no group declared yet");
    return groups.back();
  }
  Class& current_class() {
    current_group();
    // The pointer counts only in the group it was set in, so a new group needs its own class line
    // before any field or routine.
    if (!last_class_ || last_class_group_ != groups.size()) fail("no class declared yet in this group");
    return *last_class_;
  }
  Routine& current_routine() {
    Class& c = current_class();
    if (c.routines.empty()) fail("no routine declared yet in this class");
    return c.routines.back();
  }

  void group(const std::vector<Tok>& t) {
    if (t.size() < 3) fail("group takes a name and an object type");
    Group g;
    g.name = utf16_of(t[1].text);
    g.object_type = object_type_of(t[2].text);
    g.source_file = file;
    g.line = line_no;
    for (std::size_t i = 3; i < t.size(); i += 2) {
      if (i + 1 >= t.size()) fail("\"" + t[i].text + "\" needs a value");
      auto n = number(t[i + 1].text);
      if (!n || *n < 0) fail("bad number \"" + t[i + 1].text + "\"");
      auto v = static_cast<std::uint32_t>(*n);
      if (t[i].text == "time") {
        g.change_time = v;
      } else if (t[i].text == "stamp") {
        g.second_stamp = v;
      } else if (t[i].text == "flags") {
        g.flags = static_cast<std::uint16_t>(v);
      } else if (t[i].text == "version") {
        g.version = v;
      } else {
        fail("unknown group option \"" + t[i].text + "\"");
      }
    }
    groups.push_back(std::move(g));
    // push_back can move the groups, and the new one has no class yet, so the old pointer no
    // longer applies.
    last_class_ = nullptr;
  }

  void statement(Group& g, const std::vector<Tok>& t) {
    if (t.size() < 3 || t[1].quoted || !t[2].quoted) fail("sql takes a name and a quoted text");
    const std::u16string name = utf16_of(t[1].text);
    // Checked up front, since emplace() at the end would keep the first statement and drop this
    // one.
    if (g.statements.count(name)) fail("statement \"" + t[1].text + "\" is declared twice");
    SqlStatement st;
    st.text = utf16_of(t[2].text);
    // A cursor or a procedure declares a variable of its name; "dynamic"
    // declares it over a dynamic staging area, whose prepared text it runs.
    std::u16string type;
    for (std::size_t i = 3; i < t.size(); i += 2) {
      if (t[i].text == "dynamic") {
        st.dynamic = true;
        // This option has no value, so the step back turns the loop's += 2 into a move of one
        // token.
        --i;
        continue;
      }
      if (i + 1 >= t.size()) fail("\"" + t[i].text + "\" needs a value");
      if (t[i].text == "into") {
        auto n = number(t[i + 1].text);
        if (!n || *n < 1 || *n > 255) fail("bad target count \"" + t[i + 1].text + "\"");
        st.into.assign(static_cast<std::size_t>(*n), 2);  // each target's packet is the statement's
        st.columns = static_cast<std::uint16_t>(*n);
      } else if (t[i].text == "indicator") {
        // The targets (counted from 1) that an indicator variable follows.
        if (st.into.empty()) fail("\"indicator\" follows \"into N\"");
        std::size_t k = i + 1;
        // Takes numbers until another word comes. "into 3 indicator 1 3" leaves {3, 2, 3} in
        // st.into: bit 0 is set for the first and the last target.
        for (; k < t.size() && !t[k].quoted && number(t[k].text); ++k) {
          const long long target = *number(t[k].text);
          if (target < 1 || target > static_cast<long long>(st.into.size()))
            fail("no target " + t[k].text + " for an indicator");
          if (st.into[static_cast<std::size_t>(target - 1)] & 1) fail("target " + t[k].text + " has two indicators");
          st.into[static_cast<std::size_t>(target - 1)] |= 1;
        }
        if (k == i + 1) fail("\"indicator\" needs a target number");
        // k is the first token not taken, and the loop's += 2 leads back to it.
        i = k - 2;
      } else if (t[i].text == "cursor" || t[i].text == "procedure") {
        if (!st.name.empty()) fail("a statement declares one cursor or procedure");
        st.name = utf16_of(t[i + 1].text);
        type = t[i].text == "cursor" ? u"cursor" : u"dbproc";
      } else {
        fail("unknown sql option \"" + t[i].text + "\"");
      }
    }
    if (st.dynamic && st.name.empty()) fail("\"dynamic\" declares a cursor or a procedure");
    if (!st.name.empty()) {
      // Without "dynamic" the text must be there, with it the quoted text must be empty; targets
      // are refused in both cases.
      if (!st.into.empty() || st.text.empty() != st.dynamic)
        fail((st.dynamic ? "a dynamic " : "a ") + utf8_of(type) + " takes " + (st.dynamic ? "no" : "a") +
             " text and no into");
      // The identity tells this declaration from a cursor of the same name
      // in another group: a hash of the group's and the cursor's names.
      std::uint32_t h = 2166136261u;
      // A hash in the manner of FNV-1a with one step per UTF-16 unit. c | 0x20 makes upper and
      // lower case ASCII letters hash alike, so group names W_Main and w_main give the same
      // identity for one cursor name.
      for (char16_t c : g.name + u":" + st.name) h = (h ^ (c | 0x20)) * 16777619u;
      st.identity = h ? h : 1;
      Variable v;
      v.name = st.name;
      v.type = type;
      v.statement = name;
      g.variables.push_back(std::move(v));
    }
    // A declared cursor or procedure has no targets, so it never counts as inner.
    st.inner = !st.into.empty() && !st.text.empty();
    g.statements.emplace(name, std::move(st));
  }

  void cls(Group& g, const std::vector<Tok>& t) {
    if (t.size() < 2) fail("class takes a name");
    std::u16string ancestor, within;
    bool autoinstantiate = false;
    for (std::size_t i = 2; i < t.size(); ++i) {
      if (t[i].text == "from" && i + 1 < t.size()) {
        ancestor = utf16_of(t[++i].text);
      } else if (t[i].text == "within" && i + 1 < t.size()) {
        within = utf16_of(t[++i].text);
      } else if (t[i].text == "autoinstantiate") {
        autoinstantiate = true;
      } else {
        fail("unknown class option \"" + t[i].text + "\"");
      }
    }
    Class& c = g.add_class(utf16_of(t[1].text), ancestor, within);
    c.autoinstantiate = autoinstantiate;
    c.line = line_no;
    last_class_ = &c;
    last_class_group_ = groups.size();
  }

  void enumeration(Group& g, const std::vector<Tok>& t) {
    if (t.size() < 2) fail("enum takes a name");
    std::vector<EnumItem> items;
    for (std::size_t i = 2; i < t.size(); ++i) {
      EnumItem item(utf16_of(t[i].text));
      // An item gets a value here when "=" and a number follow, which must fit 16 signed bits. In
      // "a = 3 b" the extra step of 2 moves past the 3, and b is read next.
      if (i + 2 < t.size() && t[i + 1].text == "=") {
        auto n = number(t[i + 2].text);
        if (!n || *n < -32768 || *n > 32767) fail("bad item value \"" + t[i + 2].text + "\"");
        item.value = static_cast<std::int16_t>(*n);
        i += 2;
      }
      items.push_back(item);
    }
    g.add_enum(utf16_of(t[1].text), std::move(items));
  }

  void field(const std::vector<Tok>& t) {
    if (t.size() < 3) fail("field takes a name and a type");
    Field f;
    f.name = utf16_of(t[1].text);
    f.line = line_no;
    // "redeclare" last: the field of an ancestor (a system class's too)
    // that takes this type and value in this class.
    std::size_t size = t.size();
    // A quoted "redeclare" is a value, and as the third of three tokens the word is the type, so
    // neither sets the flag.
    if (size > 3 && !t[size - 1].quoted && t[size - 1].text == "redeclare") {
      f.flags |= 0x0008;
      --size;
    }
    std::size_t end = 2;
    while (end < size && t[end].text != "=") ++end;
    // For "field count long = 5 redeclare" size is now 5 and end is 3: the type is the token
    // before the =, and exactly one value token must follow.
    TypeText type = type_of(t, 2, end);
    f.type = type.type;
    f.array = type.array;
    if (end < size) {
      if (f.array) fail("an array field takes no initial value");
      if (end + 2 != size) fail("field takes \"= VALUE\" after its type");
      const Tok& value = t[end + 1];
      if (value.quoted) {
        f.text = utf16_of(value.text);
      } else {
        auto n = number(value.text);
        if (!n) fail("bad initial value \"" + value.text + "\"");
        // A negative value is kept as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
        f.value = static_cast<std::uint32_t>(*n);
      }
    }
    current_class().fields.push_back(f);
  }

  void routine(const std::vector<Tok>& t, bool event) {
    if (t.size() < 2) fail("a routine takes a name");
    Routine r;
    r.name = utf16_of(t[1].text);
    r.event = event;
    r.line = line_no;
    std::size_t i = 2;
    while (i < t.size() && t[i].text != "(") {
      if (t[i].text == "returns" && i + 1 < t.size()) {
        r.return_type = utf16_of(t[i + 1].text);
        i += 2;
      } else if (t[i].text == "id" && i + 1 < t.size()) {
        auto n = number(t[i + 1].text);
        if (!n || *n < 0 || *n > 0xFFFF) fail("bad event id");
        r.event_id = static_cast<std::uint16_t>(*n);
        i += 2;
      } else {
        fail("unexpected \"" + t[i].text + "\" before the arguments");
      }
    }
    if (i == t.size()) fail("the argument list \"( ... )\" is missing");
    ++i;
    while (i < t.size() && t[i].text != ")") {
      Arg a;
      if (t[i].text == "ref" || t[i].text == "readonly" || t[i].text == "varargs") {
        a.mode = t[i].text == "ref" ? 1 : t[i].text == "readonly" ? 3 : 2;
        ++i;
      }
      if (i + 1 >= t.size()) fail("an argument takes a type and a name");
      a.type = utf16_of(t[i].text);
      a.name = utf16_of(t[i + 1].text);
      i += 2;
      r.args.push_back(a);
      // An argument is two tokens after its optional mode word, so the comma between arguments may
      // be left out.
      if (i < t.size() && t[i].text == ",") ++i;
    }
    if (i == t.size()) fail("\")\" is missing");
    for (++i; i < t.size(); ++i) {
      if (t[i].text == "global") {
        r.global_function = true;
      } else if (t[i].text == "noroutine") {
        r.has_routine = false;
      } else if (t[i].text == "external" && !event) {
        // An external function: an entry point of a library, found by its
        // alias text (an entry name, then ";" and options such as "ansi")
        // or by the routine's name.
        if (i + 1 >= t.size() || t[i + 1].text.empty()) fail("\"external\" takes a library name");
        r.kind = 2;
        r.has_routine = false;
        // Kind 2 is also what admits the alias option, so "alias" has to come after "external".
        r.library = utf16_of(t[++i].text);
      } else if (t[i].text == "alias" && r.kind == 2) {
        if (i + 1 >= t.size() || t[i + 1].text.empty()) fail("\"alias\" takes a text");
        r.alias = utf16_of(t[++i].text);
      } else {
        fail("unknown routine option \"" + t[i].text + "\"");
      }
    }
    current_class().routines.push_back(std::move(r));
  }

  Class* last_class_ = nullptr;
  std::size_t last_class_group_ = 0;
};

}  // namespace

// Gives the groups in the order of the text, or null at the first error, without the groups read
// up to then. The message has the form "name:line: reason", and error may be null.
std::optional<std::vector<Group>> parse_declarations(std::string_view text, std::string_view name,
                                                     std::string* error) {
  Parser p;
  p.file = std::string(name);
  std::size_t start = 0;
  try {
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      // Raised before the line is parsed, so numbers start at 1 and blank and comment lines count
      // too.
      ++p.line_no;
      p.line(text.substr(start, end - start));
      start = end + 1;
    }
  } catch (const ParseError& e) {
    if (error) *error = std::string(name) + ":" + std::to_string(p.line_no) + ": " + e.what;
    return std::nullopt;
  }
  return std::move(p.groups);
}

}  // namespace kvbuild
