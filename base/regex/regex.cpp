// Compiler and matcher of the small regular-expression language.
#include "base/regex/kvregex.h"

#include <cstddef>
#include <cstring>
#include <unordered_set>

#include "base/strings/kvtext.h"

namespace {

using Unit = std::uint16_t;

// The program being written; every unit is checked against the capacity.
struct Program {
  Unit* units;
  std::int32_t capacity;
  std::int32_t length = 0;

  bool put(Unit u) {
#ifdef KV_FUZZ_BROKEN_LENGTH_CHECK
    // The fuzz pass's proof build: the check lets one unit past the end.
    if (length > capacity) return false;
#else
    if (length >= capacity) return false;
#endif
    units[length++] = u;
    return true;
  }
};

// Writes one class-body unit. The body marks ranges with the unit 10, so a
// literal 10 (a line feed) is written as the range 10..10.
bool put_body_unit(Program& prog, Unit u) {
  if (u == SHREG_RANGE) return prog.put(SHREG_RANGE) && prog.put(u) && prog.put(u);
  return prog.put(u);
}

// Compiles "[...]" from the unit after "[". Returns SHREG_OK with *next past
// the "]", or an error code.
std::int32_t compile_class(Program& prog, const char16_t* pattern, std::size_t i, std::size_t* next) {
  Unit kind = SHREG_CLASS;
  if (pattern[i] == u'^') {
    kind = SHREG_NCLASS;
    ++i;
  }
  const std::int32_t start = prog.length;
  if (!prog.put(kind) || !prog.put(0)) return SHREG_E_SPACE;
  std::int32_t prevStart = -1;  // where the previous plain body unit begins
  Unit prev = 0;
  for (;;) {
    const char16_t c = pattern[i];
    if (c == 0) return SHREG_E_CLASS;
    if (c == u']') {
      ++i;
      break;
    }
    Unit u;
    if (c == u'\\') {
      if (pattern[i + 1] == 0) return SHREG_E_CLASS;
      u = pattern[i + 1];
      i += 2;
    } else if (c == u'-' && prevStart >= 0 && pattern[i + 1] != u']' && pattern[i + 1] != 0) {
      Unit last;
      if (pattern[i + 1] == u'\\') {
        if (pattern[i + 2] == 0) return SHREG_E_CLASS;
        last = pattern[i + 2];
        i += 3;
      } else {
        last = pattern[i + 1];
        i += 2;
      }
      prog.length = prevStart;  // the previous unit becomes the range
      if (!prog.put(SHREG_RANGE) || !prog.put(prev) || !prog.put(last)) return SHREG_E_SPACE;
      prevStart = -1;
      continue;
    } else {
      u = c;
      ++i;
    }
    prevStart = prog.length;
    prev = u;
    if (!put_body_unit(prog, u)) return SHREG_E_SPACE;
  }
  const std::int32_t body = prog.length - start - 2;
  if (body >= 255) return SHREG_E_BIGCLASS;
  prog.units[start + 1] = static_cast<Unit>(body + 1);
  *next = i;
  return SHREG_OK;
}

// Units of the item at it (a literal, an anchor, ".", a class).
std::size_t item_length(const Unit* it) {
  switch (it[0]) {
    case SHREG_LITERAL:
      return 2;
    case SHREG_CLASS:
    case SHREG_NCLASS:
      return static_cast<std::size_t>(it[1]) + 1;
    default:
      return 1;
  }
}

// Whether the item that a repetition wraps is a double-byte pair: two
// literals (a wrapped single literal has the 11 as its third unit).
bool is_pair(const Unit* it) { return it[0] == SHREG_LITERAL && it[2] == SHREG_LITERAL; }

// Units of the item that a repetition wraps.
std::size_t wrapped_length(const Unit* it) { return is_pair(it) ? 4 : item_length(it); }

bool in_class(const Unit* body, std::size_t n, char16_t ch) {
  for (std::size_t i = 0; i < n;) {
    if (body[i] == SHREG_RANGE && i + 2 < n) {
      if (ch >= body[i + 1] && ch <= body[i + 2]) return true;
      i += 3;
    } else {
      if (body[i] == ch) return true;
      ++i;
    }
  }
  return false;
}

// Whether the single-unit item at it matches the unit ch; the terminator never does.
bool match_one(const Unit* it, char16_t ch) {
  if (ch == 0) return false;
  switch (it[0]) {
    case SHREG_LITERAL:
      return ch == it[1];
    case SHREG_ANY:
      return true;
    case SHREG_CLASS:
    case SHREG_NCLASS: {
      const bool in = it[1] > 0 && in_class(it + 2, static_cast<std::size_t>(it[1]) - 1, ch);
      return it[0] == SHREG_CLASS ? in : !in;
    }
    default:
      return false;
  }
}

// Whether the wrapped item at it matches at text position q: the units it
// takes (1, or 2 for a double-byte pair), 0 when it does not match.
std::ptrdiff_t match_wrapped(const Unit* it, const char16_t* text, std::ptrdiff_t q) {
  if (!match_one(it, text[q])) return 0;
  if (!is_pair(it)) return 1;
  return match_one(it + 2, text[q + 1]) ? 2 : 0;
}

// One match call: the program, the text, and the places (program unit, text
// position) already known not to match. A program has no groups, so whether
// it matches from a place depends on that place alone; remembering the
// failures keeps patterns with many repetitions (".*a.*b.*c...") from
// trying the same places over and over, which grows exponentially.
struct Matcher {
  const Unit* program;
  const char16_t* text;
  std::unordered_set<std::uint64_t> failed;

  std::uint64_t place(const Unit* prog, std::ptrdiff_t p) const {
    return (static_cast<std::uint64_t>(prog - program) << 32) | static_cast<std::uint64_t>(p);
  }
};

// Matches the program at text position p; returns the end of the match or -1.
std::ptrdiff_t run(Matcher& m, const Unit* prog, std::ptrdiff_t p) {
  const char16_t* text = m.text;
  for (;;) {
    switch (prog[0]) {
      case SHREG_STOP:
        return p;
      case SHREG_BEGIN:
        if (p != 0) return -1;
        ++prog;
        break;
      case SHREG_END:
        if (text[p] != 0) return -1;
        ++prog;
        break;
      case SHREG_LITERAL:
      case SHREG_ANY:
      case SHREG_CLASS:
      case SHREG_NCLASS:
        if (!match_one(prog, text[p])) return -1;
        ++p;
        prog += item_length(prog);
        break;
      case SHREG_STAR:
      case SHREG_PLUS:
      case SHREG_QUEST: {
        const Unit op = prog[0];
        const Unit* item = prog + 1;
        const Unit* rest = item + wrapped_length(item) + 1;  // past the item's 11
        // A double-byte pair is one item of two units: the repetition steps
        // over it, and backs off, two units at a time.
        const std::ptrdiff_t width = is_pair(item) ? 2 : 1;
        std::ptrdiff_t q = p;
        if (op == SHREG_PLUS) {
          if (!match_wrapped(item, text, q)) return -1;
          q += width;
        }
        const std::ptrdiff_t from = q;
        if (op == SHREG_QUEST) {
          if (match_wrapped(item, text, q)) q += width;
        } else {
          while (match_wrapped(item, text, q)) q += width;
        }
        for (std::ptrdiff_t k = q;; k -= width) {
          const std::uint64_t at = m.place(rest, k);
          if (!m.failed.count(at)) {
            const std::ptrdiff_t r = run(m, rest, k);
            if (r >= 0) return r;
            m.failed.insert(at);
          }
          if (k == from) return -1;
        }
      }
      default:
        return -1;  // not a program unit
    }
  }
}

}  // namespace

extern "C" {

KVSHARED_API std::int32_t shregExprCmpl(std::uint16_t* program, const char16_t* pattern, std::int32_t capacity) {
  Program prog{program, program ? capacity : 0};
  if (!pattern) pattern = u"";
  std::int32_t last = -1;  // where the last item begins
  Unit lastKind = 0;       // its code; 0 before the first
  std::size_t i = 0;
  // Lead and trail bytes of the ANSI code page; none on a single-byte one.
  const kvshared::text::DoubleByteSets& bytes = kvshared::text::ansi_double_byte_sets();
  while (pattern[i] != 0) {
    const char16_t c = pattern[i];
    const std::int32_t at = prog.length;
    // A lead byte followed by a trail byte is a double-byte character: two
    // literals, the second unit without any special meaning; a repetition
    // after it wraps the pair.
    if (bytes.lead.test(c & 0xFF) && pattern[i + 1] != 0 && bytes.trail.test(pattern[i + 1] & 0xFF)) {
      if (!prog.put(SHREG_LITERAL) || !prog.put(c) || !prog.put(SHREG_LITERAL) || !prog.put(pattern[i + 1]))
        return SHREG_E_SPACE;
      lastKind = SHREG_LITERAL;
      last = at;
      i += 2;
      continue;
    }
    switch (c) {
      case u'*':
      case u'+':
      case u'?': {
        if (lastKind == 0 || lastKind == SHREG_BEGIN || lastKind == SHREG_END || lastKind == SHREG_STAR ||
            lastKind == SHREG_PLUS || lastKind == SHREG_QUEST)
          return SHREG_E_REPEAT;
        if (prog.length + 2 > prog.capacity) return SHREG_E_SPACE;
        const Unit op = c == u'*' ? SHREG_STAR : (c == u'+' ? SHREG_PLUS : SHREG_QUEST);
        std::memmove(program + last + 1, program + last, static_cast<std::size_t>(prog.length - last) * sizeof(Unit));
        program[last] = op;
        ++prog.length;
        prog.put(SHREG_STOP);
        lastKind = op;
        ++i;
        continue;
      }
      case u'^':
        if (!prog.put(SHREG_BEGIN)) return SHREG_E_SPACE;
        lastKind = SHREG_BEGIN;
        ++i;
        break;
      case u'$':
        if (!prog.put(SHREG_END)) return SHREG_E_SPACE;
        lastKind = SHREG_END;
        ++i;
        break;
      case u'.':
        if (!prog.put(SHREG_ANY)) return SHREG_E_SPACE;
        lastKind = SHREG_ANY;
        ++i;
        break;
      case u'[': {
        const std::int32_t rc = compile_class(prog, pattern, i + 1, &i);
        if (rc != SHREG_OK) return rc;
        lastKind = SHREG_CLASS;
        break;
      }
      case u'\\': {
        // A backslash ending the pattern stands for itself.
        const char16_t lit = pattern[i + 1] != 0 ? pattern[i + 1] : u'\\';
        if (!prog.put(SHREG_LITERAL) || !prog.put(lit)) return SHREG_E_SPACE;
        lastKind = SHREG_LITERAL;
        i += pattern[i + 1] != 0 ? 2 : 1;
        break;
      }
      default:
        if (!prog.put(SHREG_LITERAL) || !prog.put(c)) return SHREG_E_SPACE;
        lastKind = SHREG_LITERAL;
        ++i;
        break;
    }
    last = at;
  }
  if (!prog.put(SHREG_STOP) || !prog.put(0)) return SHREG_E_SPACE;
  return SHREG_OK;
}

KVSHARED_API std::int32_t shregExprMatch(const char16_t* text, const std::uint16_t* program) {
  if (!text || !program) return 0;
  std::int32_t count = 0;
  std::ptrdiff_t pos = 0;
  Matcher m{program, text, {}};
  while (text[pos] != 0) {
    const std::ptrdiff_t end = run(m, program, pos);
    if (end < 0) {
      ++pos;
      continue;
    }
    ++count;
    if (end == pos) break;
    pos = end;
  }
  return count;
}

KVSHARED_API std::int32_t shregExprCmplW(std::uint16_t*, const char16_t*, std::int32_t) { return 0; }
KVSHARED_API std::int32_t shregExprMatchW(const char16_t*, const std::uint16_t*) { return 0; }

}  // extern "C"
