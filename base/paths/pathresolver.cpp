/*
 * Turns path text into a list of components, resolves "." and ".." on that list and writes it back
 * with the configured separator and root. Each query parses its arguments afresh; the
 * well-formedness and absoluteness checks stop after parsing, the others go on as far as they
 * need. Names, folders and converted paths share one result text, so a later one replaces the
 * earlier. Exceptions are caught at the public methods and become 0 or null. Objects live in a
 * KvHeap block and have to go back through the release function.
 */
#include "base/paths/pathresolver.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/heap/kvheap.h"

namespace {

// The leading entries of parts are the prefix: "X:" for a drive, server and share for a network
// path. drive and network exclude each other, and both imply absolute.
struct ParsedPath {
  bool absolute = false;
  bool drive = false;
  bool network = false;
  bool ends_with_name = false;
  bool drive_dropped = false;  // "X:" without a separator: taken as relative
  std::vector<std::u16string> parts;

  // Number of prefix entries that ".." must not remove: C:\a has parts {C:, a} and 1 fixed,
  // \\srv\sh\a has 2.
  std::size_t fixed() const { return drive ? 1 : network ? 2 : 0; }
};

bool is_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Characters that may stand in a component.
bool name_char(char16_t c) {
  if (c < 32) return false;
  switch (c) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
      return false;
    default:
      return true;
  }
}

// Works on the end only, so "a. ." becomes "a" while inner blanks and dots stay. A text of nothing
// else ends up empty, which callers have to rule out.
void trim_blanks_and_dots(std::u16string& s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'.')) s.pop_back();
}

class Resolver final : public PathResolver {
 public:
  // The base is stored unparsed, so an unusable one shows only when an operation falls back on it.
  // An empty separator set, unlike null, means that no character separates.
  Resolver(const char16_t* base, bool case_sensitive, const char16_t* separators, const char16_t* output,
           bool all_absolute, const char16_t* root)
      : base_(base ? base : u""),
        separators_(separators ? separators : u"\\/"),
        output_(output ? output : u""),
        root_(root ? root : u""),
        case_sensitive_(case_sensitive),
        all_absolute_(all_absolute) {}

  std::int32_t IsValid(const char16_t* path) override {
    try {
      ParsedPath p;
      return parse(path, &p) && normalize(&p) ? 1 : 0;
    } catch (...) {
      return 0;
    }
  }

  std::int32_t Normalize(const char16_t* path, char16_t* destination) override {
    if (!destination) return 0;
    try {
      ParsedPath p;
      if (!parse(path, &p) || !normalize(&p)) return 0;
      // The whole text is built before the destination is touched, so a failure leaves the buffer
      // as it was, and path may even point into it. result_ is not used, so earlier results stay
      // valid.
      const std::u16string w = write(p);
      w.copy(destination, w.size());
      destination[w.size()] = 0;
      return 1;
    } catch (...) {
      return 0;
    }
  }

  std::int32_t IsWellFormed(const char16_t* path) override {
    try {
      ParsedPath p;
      return parse(path, &p) ? 1 : 0;
    } catch (...) {
      return 0;
    }
  }

  std::int32_t IsAbsolute(const char16_t* path) override {
    // Answered before parsing, so with this flag even null or malformed text counts as absolute.
    if (all_absolute_) return 1;
    try {
      ParsedPath p;
      return parse(path, &p) && p.absolute ? 1 : 0;
    } catch (...) {
      return 0;
    }
  }

  const char16_t* SetBase(const char16_t* path) override {
    // The separate null test is needed because IsAbsolute accepts null when all paths count as
    // absolute.
    if (!IsAbsolute(path) || !path) return nullptr;
    try {
      base_ = path;
      return base_.c_str();
    } catch (...) {
      return nullptr;
    }
  }

  // No normalising takes place, so C:\a\.. yields "..". A path that ends in a separator has no
  // name and gives null.
  const char16_t* GetFileName(const char16_t* path) override {
    try {
      ParsedPath p;
      if (!parse(path, &p) || !p.ends_with_name || p.parts.size() <= p.fixed()) return nullptr;
      result_ = p.parts.back();
      return result_.c_str();
    } catch (...) {
      return nullptr;
    }
  }

  const char16_t* GetDirectory(const char16_t* path) override {
    try {
      ParsedPath p;
      if (!parse(path, &p) || !p.ends_with_name || p.parts.size() <= p.fixed()) return nullptr;
      // For a bare name such as f.txt no part remains, and the result is an empty text, not null.
      p.parts.pop_back();
      result_ = write(p);
      return result_.c_str();
    } catch (...) {
      return nullptr;
    }
  }

  const char16_t* GetBase() override { return base_.c_str(); }

  std::int32_t IsWithin(const char16_t* path, const char16_t* base) override {
    try {
      ParsedPath p, b;
      if (!parse(path, &p) || !parse(base ? base : base_.c_str(), &b)) return 0;
      if (!p.absolute || !b.absolute || !normalize(&p) || !normalize(&b)) return 0;
      if (p.drive != b.drive || p.network != b.network) return 0;
      // The path needs at least one component more than the base, so a folder is not within
      // itself. Comparing whole components keeps C:\ab out of C:\a.
      if (p.parts.size() <= b.parts.size()) return 0;
      for (std::size_t i = 0; i < b.parts.size(); ++i) {
        if (!equal(p.parts[i], b.parts[i])) return 0;
      }
      return 1;
    } catch (...) {
      return 0;
    }
  }

  const char16_t* MakeRelative(const char16_t* path, const char16_t* base) override {
    try {
      ParsedPath p, b;
      if (!parse(path, &p) || !parse(base ? base : base_.c_str(), &b)) return nullptr;
      if (!p.absolute || !b.absolute || !normalize(&p) || !normalize(&b)) return nullptr;
      if (p.drive != b.drive || p.network != b.network) return nullptr;
      const std::size_t fixed = p.fixed();
      // Another drive, server or share cannot be reached with "..", so there is no relative form.
      for (std::size_t i = 0; i < fixed; ++i) {
        if (!equal(p.parts[i], b.parts[i])) return nullptr;
      }
      std::size_t i = fixed;
      while (i < p.parts.size() && i < b.parts.size() && equal(p.parts[i], b.parts[i])) ++i;
      ParsedPath r;
      // The base counts as a folder: each component beyond the common ones costs one "..". From
      // C:\a\d to C:\a\b\c.txt the common part is C:\a, d gives one "..", then b and c.txt follow.
      // Equal paths give an empty text.
      for (std::size_t k = i; k < b.parts.size(); ++k) r.parts.push_back(u"..");
      for (std::size_t k = i; k < p.parts.size(); ++k) r.parts.push_back(p.parts[k]);
      if (!normalize(&r)) return nullptr;
      result_ = write(r);
      return result_.c_str();
    } catch (...) {
      return nullptr;
    }
  }

  const char16_t* MakeAbsolute(const char16_t* path, const char16_t* base) override {
    try {
      ParsedPath p, b;
      if (!parse(base ? base : base_.c_str(), &b) || !b.absolute) return nullptr;
      // A path with a drive but no separator is refused too, since its drive may differ from the
      // base's. With all_absolute_ every path that parses counts as absolute, so this returns
      // null.
      if (!parse(path, &p) || p.absolute || p.drive || p.drive_dropped) return nullptr;
      // b keeps its prefix and takes over the path's components, so a ".." in the path can cancel
      // names of the base: ..\..\x on C:\a\b\c leaves C:, a, x.
      for (auto& c : p.parts) b.parts.push_back(std::move(c));
      if (!normalize(&b)) return nullptr;
      result_ = write(b);
      return result_.c_str();
    } catch (...) {
      return nullptr;
    }
  }

 private:
  bool is_sep(char16_t c) const { return separators_.find(c) != std::u16string::npos; }

  bool equal(const std::u16string& a, const std::u16string& b) const {
    if (case_sensitive_) return a == b;
    UErrorCode err = U_ZERO_ERROR;
    // Full case folding may match texts of different length, for example "ß" and "ss", so sizes
    // must not be compared beforehand.
    return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                            U_FOLD_CASE_DEFAULT, &err) == 0;
  }

  bool parse(const char16_t* path, ParsedPath* out) const {
    if (!path) return false;
    const std::u16string_view s(path);
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n && s[i] == u' ') ++i;
    if (i == n) return false;
    // Filled apart from *out, which therefore changes only when the parse succeeds.
    ParsedPath p;
    p.absolute = all_absolute_;
    // Only a drive followed by a separator becomes a prefix; for C:name the letter and colon are
    // skipped and parsing goes on with "name".
    if (i + 1 < n && is_letter(s[i]) && s[i + 1] == u':') {
      if (i + 2 < n && is_sep(s[i + 2])) {
        p.parts.emplace_back(s.substr(i, 2));
        p.drive = true;
        p.absolute = true;
        i += 3;
      } else {
        p.drive_dropped = true;
        i += 2;
      }
    } else if (i + 1 < n && is_sep(s[i]) && is_sep(s[i + 1])) {
      i += 2;
      const std::size_t server = i;
      while (i < n && !is_sep(s[i]) && s[i] != u' ') ++i;
      if (i == server || i == n || !is_sep(s[i])) return false;
      p.parts.emplace_back(s.substr(server, i - server));
      ++i;
      const std::size_t share = i;
      while (i < n && !is_sep(s[i])) ++i;
      std::u16string sh(s.substr(share, i - share));
      trim_blanks_and_dots(sh);
      if (sh.empty()) return false;
      p.parts.push_back(std::move(sh));
      p.network = true;
      p.absolute = true;
      if (i < n) ++i;
    } else if (is_sep(s[i])) {
      p.absolute = true;
      ++i;
    }
    for (;;) {
      while (i < n && s[i] == u' ') ++i;
      const std::size_t b = i;
      while (i < n && name_char(s[i]) && !is_sep(s[i])) ++i;
      // This also happens after a closing or doubled separator. The parse still succeeds, with
      // ends_with_name left false.
      if (i == b) break;  // nothing readable: the parse ends here
      std::u16string c(s.substr(b, i - b));
      // Leading blanks are gone, so such a component starts with a dot and its second character
      // decides: "..." becomes "..", while ". ." becomes ".".
      if (c.find_first_not_of(u". ") == std::u16string::npos) {
        c = c.size() >= 2 && c[1] == u'.' ? u".." : u".";
      } else {
        trim_blanks_and_dots(c);
      }
      p.parts.push_back(std::move(c));
      if (i == n) {
        p.ends_with_name = true;
        break;
      }
      // A component may stop only at a separator or the end, so a*b is refused. A backslash
      // outside the configured set is refused the same way.
      if (!is_sep(s[i])) return false;
      ++i;
    }
    *out = std::move(p);
    return true;
  }

  // A ".." removes the name before it and is kept when there is none, so a\..\..\b becomes ..\b.
  // Components are moved out on the way, so after a false return the path must not be used again.
  static bool normalize(ParsedPath* p) {
    const std::size_t fixed = p->fixed();
    std::vector<std::u16string> out(p->parts.begin(), p->parts.begin() + static_cast<std::ptrdiff_t>(fixed));
    for (std::size_t i = fixed; i < p->parts.size(); ++i) {
      std::u16string& c = p->parts[i];
      if (c == u".") continue;
      if (c == u"..") {
        if (out.size() > fixed && out.back() != u"..") {
          out.pop_back();
          continue;
        }
      }
      out.push_back(std::move(c));
    }
    // A kept ".." can only stand in front of all names, so looking at the first entry after the
    // prefix is enough.
    if (p->absolute && out.size() > fixed && out[fixed] == u"..") return false;
    p->parts = std::move(out);
    return true;
  }

  std::u16string write(const ParsedPath& p) const {
    std::u16string w;
    if (p.drive) {
      w = p.parts[0];
    } else if (p.network) {
      w = output_ + output_ + p.parts[0] + output_ + p.parts[1];
    }
    // The root text follows the prefix and takes the place of the first separator: C: plus / plus
    // a/b. Without components C:/ remains.
    if (p.absolute) w += root_;
    for (std::size_t i = p.fixed(); i < p.parts.size(); ++i) {
      if (i > p.fixed()) w += output_;
      w += p.parts[i];
    }
    return w;
  }

  std::u16string base_;
  std::u16string result_;
  std::u16string separators_;
  std::u16string output_;
  std::u16string root_;
  bool case_sensitive_;
  bool all_absolute_;
};

}  // namespace

extern "C" {

PathResolver* CreatePathResolver(const char16_t* base, std::int32_t caseSensitive, const char16_t* separators,
                                 const char16_t* outputSeparator, std::int32_t allAbsolute, const char16_t* root) {
  // The object is built inside a KvHeap block, so if the constructor throws, the block has to be
  // freed by hand.
  void* block = KvHeap_malloc(sizeof(Resolver));
  if (!block) return nullptr;
  try {
    return new (block) Resolver(base, (caseSensitive & 0xFF) != 0, separators, outputSeparator,
                                (allAbsolute & 0xFF) != 0, root);
  } catch (...) {
    KvHeap_free(block);
    return nullptr;
  }
}

// The interface's destructor is protected and not virtual, so the pointer is cast back to Resolver
// before the destructor runs and the block is freed.
void ReleasePathResovler(PathResolver* resolver) {
  if (!resolver) return;
  auto* r = static_cast<Resolver*>(resolver);
  r->~Resolver();
  KvHeap_free(r);
}

}  // extern "C"
