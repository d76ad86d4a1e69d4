#include "tools/libbuilder/assembler.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <span>

namespace kvbuild {
namespace {

enum : std::uint16_t {
  kReturn = 0,
  kJumpTrue = 2,
  kJumpFalse = 3,
  kJump = 4,
  kPushTry = 485,
  kGosub = 489,
  kReturnSub = 490,
};

struct Token {
  std::string text;
  bool quoted = false;  // the token ends in a string literal (already decoded into `literal`)
  std::u16string literal;
};

bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Splits one line into tokens; false with a reason on a bad string literal.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& why) {
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      ++i;
      continue;
    }
    if (c == ';' || c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
    Token t;
    while (i < line.size()) {
      c = line[i];
      if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == ';') break;
      if (c == '"') {
        std::string raw;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          char d = line[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          if (d == '\\' && i < line.size()) {
            char e = line[i++];
            switch (e) {
              case 'n': raw += '\n'; break;
              case 'r': raw += '\r'; break;
              case 't': raw += '\t'; break;
              case '0': raw += '\0'; break;
              default: raw += e; break;
            }
            continue;
          }
          raw += d;
        }
        if (!closed) {
          why = "unterminated string";
          return false;
        }
        t.quoted = true;
        t.literal = utf16_of(raw);
        continue;
      }
      t.text += c;
      ++i;
    }
    out.push_back(std::move(t));
  }
  return true;
}

std::optional<std::int64_t> parse_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size() || v > 0xFFFFFFFFull) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string at_line(std::size_t n, const std::string& why) { return "line " + std::to_string(n) + ": " + why; }

}  // namespace

std::u16string utf16_of(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    bool bad = false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (bad) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf8_of(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

namespace {

constexpr OperandKind kOperandKinds[] = {
    {"str", true, "str:\"text\": a text of the routine's own pool"},
    {"dbl", true, "dbl:1.5: a double of the routine's own pool"},
    {"i64", true, "i64:7: a 64-bit integer of the routine's own pool"},
    {"gstr", true, "gstr:\"text\": a text of the group's pool"},
    {"gdbl", true, "gdbl:1.5: a double of the group's pool"},
    {"gi64", true, "gi64:7: a 64-bit integer of the group's pool"},
    {"sql", true, "sql:NAME: the record of the group's embedded SQL statement NAME"},
    {"gcall", true,
     "gcall:\"routine\", gcall:\"class.routine\", gcall:\"class.routine(long,string)\": the call constant of an "
     "object call, the argument types picking the overload (else the first of the name); a system class's method "
     "by name or by its number (gcall:\"rpobject.#22\")"},
    {"gfield", true, "gfield:\"field\", gfield:\"class.field\": a field reference (the field's name and its index "
                     "in the class's instance image)"},
    {"gcreate", true, "gcreate:\"class\": what an object creation names (the class's name and class word)"},
    {"class", false, "class:NAME: the class word of a class of the group, a system class or another group's class"},
    {"local", false, "local:NAME: an argument or local of the routine"},
    {"shared", false, "shared:NAME: a shared variable of the group"},
    {"global", false, "global:NAME: a global variable, by its global symbol (global:message)"},
    {"module", false, "module:NAME: a routine-name entry of the class, or a global function of another group"},
    {"vt", false, "vt:NAME, vt:\"class.method(types)\": the routine number of a routine of the class, of another "
                  "group's class or of a system class"},
    {"item", false, "item:NAME: the value of an item of a system enumeration"},
};

const OperandKind* operand_kind(std::string_view kind) {
  for (const OperandKind& k : kOperandKinds) {
    if (kind == k.kind) return &k;
  }
  return nullptr;
}

constexpr std::uint16_t kPushFuncClass = 444;

}  // namespace

std::span<const OperandKind> operand_kinds() { return kOperandKinds; }

std::optional<Assembled> assemble(std::string_view text, AsmResolver* resolver, std::string* error,
                                  std::size_t* error_line) {
  auto fail = [&](std::size_t n, const std::string& why) -> std::optional<Assembled> {
    if (error) *error = at_line(n, why);
    if (error_line) *error_line = n;
    return std::nullopt;
  };
  // The class that the last SM_PUSH_FUNC_CLASS pushed: what a class call calls.
  std::optional<std::uint16_t> function_class;

  Assembled out;
  std::map<std::string, std::uint32_t> labels;
  struct Fixup {
    std::size_t word;
    std::string label;
    std::size_t line;
  };
  std::vector<Fixup> fixups;
  // The line of a .line directive, waiting for the next instruction.
  bool has_pending_line = false;
  std::uint16_t pending_line = 0;

  std::size_t line_no = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_no;

    std::vector<Token> tokens;
    std::string why;
    if (!tokenize(line, tokens, why)) return fail(line_no, why);
    std::size_t t = 0;
    // Labels.
    while (t < tokens.size() && !tokens[t].quoted && tokens[t].text.size() > 1 && tokens[t].text.back() == ':' &&
           is_ident_start(tokens[t].text[0])) {
      std::string name = tokens[t].text.substr(0, tokens[t].text.size() - 1);
      for (char c : name) {
        if (!is_ident(c)) return fail(line_no, "bad label \"" + name + "\"");
      }
      if (!labels.emplace(name, static_cast<std::uint32_t>(out.code.size() * 2)).second) {
        return fail(line_no, "label \"" + name + "\" defined twice");
      }
      ++t;
    }
    if (t == tokens.size()) {
      if (start > text.size()) break;
      continue;
    }
    if (tokens[t].text == ".line") {
      if (t + 2 != tokens.size()) return fail(line_no, ".line takes one number");
      auto v = parse_integer(tokens[t + 1].text);
      if (!v || *v < 0 || *v > 0xFFFF) return fail(line_no, "bad line number");
      pending_line = static_cast<std::uint16_t>(*v);
      has_pending_line = true;
      continue;
    }
    std::string mnemonic = upper(tokens[t].text);
    if (mnemonic.rfind("SM_", 0) != 0) mnemonic = "SM_" + mnemonic;
    auto opcode = opcode_by_name(mnemonic);
    if (!opcode) return fail(line_no, "unknown opcode \"" + tokens[t].text + "\"");
    const OpcodeInfo* info = opcode_info(*opcode);

    Instruction ins;
    ins.offset = static_cast<std::uint32_t>(out.code.size() * 2);
    ins.opcode = *opcode;
    if (ins.offset > 0xFFFF) return fail(line_no, "code longer than 65535 bytes");
    if (has_pending_line) {
      out.lines.push_back({pending_line, static_cast<std::uint16_t>(ins.offset)});
      has_pending_line = false;
    }
    std::vector<std::uint16_t> words;
    std::vector<std::pair<std::size_t, std::string>> local_fixups;  // operand index, label
    for (++t; t < tokens.size(); ++t) {
      const Token& tok = tokens[t];
      std::string_view s = tok.text;
      std::size_t colon = s.find(':');
      if (colon != std::string_view::npos && colon > 0) {
        std::string kind(s.substr(0, colon));
        std::u16string arg = tok.quoted ? tok.literal : utf16_of(s.substr(colon + 1));
        if (tok.quoted && colon + 1 != s.size()) return fail(line_no, "text after " + kind + ": before the quote");
        if (!resolver) return fail(line_no, kind + ": operands need a group to resolve them");
        const OperandKind* known = operand_kind(kind);
        if (known && known->constant) {
          auto ref = resolver->constant(kind, arg);
          if (!ref) {
            const std::string why = resolver->refusal();
            return fail(line_no, !why.empty() ? why : "cannot make the constant " + std::string(s) + utf8_of(arg));
          }
          words.push_back(static_cast<std::uint16_t>(*ref));
          words.push_back(static_cast<std::uint16_t>(*ref >> 16));
        } else if (known) {
          auto v = resolver->name(kind, arg);
          if (!v) {
            const std::string why = resolver->refusal();
            return fail(line_no, !why.empty() ? why : "unknown " + kind + " \"" + utf8_of(arg) + "\"");
          }
          words.push_back(*v);
        } else {
          return fail(line_no, "unknown operand kind \"" + kind + "\"");
        }
        continue;
      }
      if (tok.quoted) return fail(line_no, "a string needs a kind (str: or gstr:)");
      bool wide = !s.empty() && (s.back() == 'L' || s.back() == 'l') &&
                  (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '+');
      std::string_view digits = wide ? s.substr(0, s.size() - 1) : s;
      if (auto v = parse_integer(digits)) {
        if (wide) {
          if (*v < -2147483648LL || *v > 0xFFFFFFFFLL) return fail(line_no, "32-bit operand out of range");
          auto u = static_cast<std::uint32_t>(*v);
          words.push_back(static_cast<std::uint16_t>(u));
          words.push_back(static_cast<std::uint16_t>(u >> 16));
        } else {
          if (*v < -32768 || *v > 0xFFFF) return fail(line_no, "operand " + std::string(s) + " does not fit a word");
          words.push_back(static_cast<std::uint16_t>(*v));
        }
        continue;
      }
      if (is_ident_start(s[0])) {
        for (char c : s) {
          if (!is_ident(c)) return fail(line_no, "bad operand \"" + std::string(s) + "\"");
        }
        local_fixups.emplace_back(words.size(), std::string(s));
        words.push_back(0);
        continue;
      }
      return fail(line_no, "bad operand \"" + std::string(s) + "\"");
    }
    if (words.size() != info->operands) {
      return fail(line_no, std::string(info->name) + " takes " + std::to_string(info->operands) + " operand word(s), " +
                               std::to_string(words.size()) + " given");
    }
    if (resolver) {
      const std::string refused = resolver->check_call(ins.opcode, words, function_class);
      if (!refused.empty()) return fail(line_no, refused);
    }
    if (ins.opcode == kPushFuncClass) function_class = words[1];
    std::size_t base = out.code.size() + 1;
    for (auto& [index, label] : local_fixups) fixups.push_back({base + index, label, line_no});
    out.code.push_back(ins.opcode);
    out.code.insert(out.code.end(), words.begin(), words.end());
    ins.operands = std::move(words);
    out.instructions.push_back(std::move(ins));
    if (start > text.size()) break;
  }
  // A ".line" after the last instruction begins no instruction and is dropped.
  for (const Fixup& f : fixups) {
    auto it = labels.find(f.label);
    if (it == labels.end()) return fail(f.line, "undefined label \"" + f.label + "\"");
    if (it->second > 0xFFFF) return fail(f.line, "label beyond 65535 bytes");
    out.code[f.word] = static_cast<std::uint16_t>(it->second);
  }
  // Give the instruction list the resolved words.
  std::size_t w = 0;
  for (Instruction& ins : out.instructions) {
    ++w;
    for (std::uint16_t& op : ins.operands) op = out.code[w++];
  }
  return out;
}

std::optional<std::vector<Instruction>> disassemble(std::span<const std::uint16_t> code, std::string* error) {
  std::vector<Instruction> out;
  std::size_t i = 0;
  while (i < code.size()) {
    const OpcodeInfo* info = opcode_info(code[i]);
    if (!info) {
      if (error) *error = "word " + std::to_string(code[i]) + " at offset " + std::to_string(i * 2) + " is no opcode";
      return std::nullopt;
    }
    if (i + 1 + info->operands > code.size()) {
      if (error) *error = std::string(info->name) + " at offset " + std::to_string(i * 2) + " runs past the end";
      return std::nullopt;
    }
    Instruction ins;
    ins.offset = static_cast<std::uint32_t>(i * 2);
    ins.opcode = code[i];
    ins.operands.assign(code.begin() + static_cast<std::ptrdiff_t>(i + 1),
                        code.begin() + static_cast<std::ptrdiff_t>(i + 1 + info->operands));
    out.push_back(std::move(ins));
    i += 1 + info->operands;
  }
  return out;
}

std::string format_instruction(const Instruction& ins) {
  const OpcodeInfo* info = opcode_info(ins.opcode);
  std::string s = info ? info->name : "?" + std::to_string(ins.opcode);
  for (std::size_t k = 0; k < ins.operands.size(); ++k) {
    s += k == 0 ? " " : ", ";
    s += std::to_string(ins.operands[k]);
  }
  return s;
}

std::string disassembly_text(std::span<const std::uint16_t> code, std::span<const LineEntry> lines) {
  std::string error;
  auto list = disassemble(code, &error);
  if (!list) return "; " + error + "\n";
  std::string out;
  for (const Instruction& ins : *list) {
    for (const LineEntry& l : lines) {
      if (l.offset == ins.offset) out += ".line " + std::to_string(l.line) + "\n";
    }
    out += format_instruction(ins) + "  ; @" + std::to_string(ins.offset) + "\n";
  }
  return out;
}

StackCheck check_stack(std::span<const std::uint16_t> code) {
  StackCheck result;
  std::string error;
  auto list = disassemble(code, &error);
  if (!list) {
    result.error = error;
    return result;
  }
  std::map<std::uint32_t, std::size_t> at;  // byte offset -> instruction index
  for (std::size_t i = 0; i < list->size(); ++i) at[(*list)[i].offset] = i;
  const std::uint32_t end = static_cast<std::uint32_t>(code.size() * 2);

  std::vector<int> depth(list->size(), -1);
  std::vector<std::size_t> work;
  int max_depth = 0;
  auto fail = [&](const std::string& why) {
    result.ok = false;
    result.error = why;
    return result;
  };
  // Reaching an offset with a depth: false with a reason when it cannot be.
  auto reach = [&](std::uint32_t offset, int d, const Instruction& from, std::string& why) {
    if (offset == end) {
      if (d != 0) {
        why = "depth " + std::to_string(d) + " at the end of the code (from " + format_instruction(from) + " @" +
              std::to_string(from.offset) + ")";
        return false;
      }
      return true;
    }
    auto it = at.find(offset);
    if (it == at.end()) {
      why = format_instruction(from) + " @" + std::to_string(from.offset) + " goes to " + std::to_string(offset) +
            ", which is not an instruction";
      return false;
    }
    int& known = depth[it->second];
    if (known < 0) {
      known = d;
      work.push_back(it->second);
    } else if (known != d) {
      why = "depth " + std::to_string(known) + " and " + std::to_string(d) + " meet at @" + std::to_string(offset);
      return false;
    }
    return true;
  };

  if (list->empty()) {
    result.ok = true;
    return result;
  }
  depth[0] = 0;
  work.push_back(0);
  std::string why;
  while (!work.empty()) {
    std::size_t i = work.back();
    work.pop_back();
    const Instruction& ins = (*list)[i];
    int d = depth[i];
    std::vector<std::uint16_t> words{ins.opcode};
    words.insert(words.end(), ins.operands.begin(), ins.operands.end());
    auto effect = real_stack_effect(words);
    if (!effect) return fail(format_instruction(ins) + " @" + std::to_string(ins.offset) + " has no stack effect");
    int after = d + *effect;
    if (after < 0) {
      return fail(format_instruction(ins) + " @" + std::to_string(ins.offset) + " takes the depth below 0");
    }
    if (after > max_depth) max_depth = after;
    std::uint32_t next = ins.offset + 2 + 2 * static_cast<std::uint32_t>(ins.operands.size());
    switch (ins.opcode) {
      case kReturn:
        if (after != 0) {
          return fail("depth " + std::to_string(after) + " at SM_RETURN @" + std::to_string(ins.offset));
        }
        break;
      case kReturnSub:
        break;
      case kJump:
        if (!reach(ins.operands[0], after, ins, why)) return fail(why);
        break;
      case kJumpTrue:
      case kJumpFalse:
      case kGosub:
        if (!reach(ins.operands[0], after, ins, why) || !reach(next, after, ins, why)) return fail(why);
        break;
      case kPushTry:
        if (!reach(ins.operands[0], after, ins, why) || !reach(ins.operands[1], after, ins, why) ||
            !reach(next, after, ins, why)) {
          return fail(why);
        }
        break;
      default:
        if (!reach(next, after, ins, why)) return fail(why);
        break;
    }
  }
  result.ok = true;
  result.max_depth = static_cast<std::uint16_t>(max_depth);
  return result;
}

}  // namespace kvbuild
