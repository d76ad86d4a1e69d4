// The template expander.
#include "base/template/template.h"

#include <unicode/uchar.h>

#include <new>

#include "base/heap/kvheap.h"
#include "base/strbuf/strbuf.h"
#include "base/strings/kvtext.h"

namespace {

// The arguments used when the caller gives none.
class NoArgs final : public SH_TEMPLATE_ARGS {
 public:
  std::int32_t IsFlagSet(const char16_t*) override { return 0; }
  const char16_t* GetArg(char16_t) override { return nullptr; }
};

NoArgs g_no_args;

bool is_name_char(char16_t c) { return c == u'_' || u_isalnum(c); }

// The template is read up to its terminating zero and never past it, so an
// expansion costs what its section holds, not what the whole template does.
class Expansion {
 public:
  Expansion(const char16_t* text, sh_stringbuffer* out, SH_TEMPLATE_ARGS* args)
      : t_(text), out_(out), args_(args ? args : &g_no_args) {}

  // Expands from position i to the end of the text or a stop directive.
  // Plain text goes to the buffer a run at a time.
  void run(std::size_t i) {
    for (;;) {
      const std::size_t plain = i;
      char16_t c = t_[i];
      while (c != 0 && c != u'\n' && c != u'\r' && c != u'$' && c != u'#') c = t_[++i];
      put(plain, i);
      switch (c) {
        case 0:
          return;
        case u'\n':
          line_break();
          ++i;
          break;
        case u'\r':
          line_break();
          ++i;
          if (t_[i] == u'\n') ++i;
          break;
        case u'$': {
          const char16_t a = t_[i + 1];
          if (a == 0) return;
          i += 2;
          if (a == u'$' || a == u'#') {
            append(&t_[i - 1], 1);
          } else if (const char16_t* arg = args_->GetArg(a)) {
            sh_stringbuffer_appendstring(out_, arg);
          }
          break;
        }
        default:  // '#'
          if (!directive(&i)) return;
      }
    }
  }

  // Where the section that goes on at i ends: its "#es" or the template's end.
  std::size_t section_end(std::size_t i) const {
    for (; t_[i]; ++i)
      if (t_[i] == u'#' && t_[i + 1] == u'e' && t_[i + 2] == u's') break;
    return i;
  }

  // Past the letters, digits and "_" of a name at i.
  std::size_t skip_name(std::size_t i) const {
    while (is_name_char(t_[i])) ++i;
    return i;
  }

 private:
  void append(const char16_t* text, std::size_t n) {
    kvshared::strbuf::append_text(out_, text, static_cast<std::uint32_t>(n));
  }

  // The template's characters from..to, when there are any.
  void put(std::size_t from, std::size_t to) {
    if (to > from) append(t_ + from, to - from);
  }

  void line_break() { append(u"\r\n", 2); }

  // Past the rest of the line and its line break (CR, LF or CR LF).
  std::size_t drop_line(std::size_t i) const {
    while (t_[i] && t_[i] != u'\r' && t_[i] != u'\n') ++i;
    if (t_[i] == u'\r') {
      ++i;
      if (t_[i] == u'\n') ++i;
    } else if (t_[i]) {
      ++i;
    }
    return i;
  }

  // Just after the first occurrence of marker at or after i; the end when
  // there is none.
  std::size_t skip_past(std::size_t i, std::u16string_view marker) const {
    for (; t_[i]; ++i) {
      if (t_[i] != marker[0]) continue;
      std::size_t k = 1;
      while (k < marker.size() && t_[i + k] == marker[k]) ++k;
      if (k == marker.size()) return i + k;
    }
    return i;
  }

  // k characters on from i, or the end when the text is shorter.
  std::size_t advance(std::size_t i, std::size_t k) const {
    for (; k > 0 && t_[i]; --k) ++i;
    return i;
  }

  // Handles the directive at *i; false when it stops the expansion.
  bool directive(std::size_t* i) {
    const std::size_t p = *i;
    const char16_t c1 = t_[p + 1];
    const char16_t c2 = c1 ? t_[p + 2] : 0;
    const char16_t c3 = c2 ? t_[p + 3] : 0;
    if (c1 == u's') {
      *i = drop_line(p);
    } else if (c1 == u'e' && c2 == u's') {
      return false;
    } else if (c1 == u'i' && c3 != u'd') {
      const std::size_t name = advance(p, 4);
      if (args_->IsFlagSet(t_ + name))
        *i = skip_name(name);
      else
        *i = skip_past(name, u"#eif");
    } else if (c1 == u'e' && c2 == u'i') {
      *i = advance(p, 4);
    } else if (c1 == u'i') {
      const std::size_t name = advance(p, 7);
      if (args_->IsFlagSet(t_ + name))
        *i = drop_line(name);
      else
        *i = drop_line(skip_past(name, u"#endif"));
    } else if (c1 == u'e' && c2 == u'n') {
      *i = drop_line(p);
    } else {
      // No directive: the "#" is copied.
      append(t_ + p, 1);
      *i = p + 1;
    }
    return true;
  }

  const char16_t* t_;
  sh_stringbuffer* out_;
  SH_TEMPLATE_ARGS* args_;
};

bool same_without_case(const char16_t* a, const char16_t* b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (kvshared::text::to_lower(a[k]) != kvshared::text::to_lower(b[k])) return false;
  return true;
}

class Expander final : public SH_TEMPLATE_EXPANDER_IFC {
 public:
  void Destroy(std::uint32_t flags) override {
    this->~Expander();
    if (flags & 1u) KvHeap_free(this);
  }

  void ExpandText(const char16_t* text, sh_stringbuffer* out, SH_TEMPLATE_ARGS* args) override {
    if (!text || !out) return;
    Expansion(text, out, args).run(0);
  }

  void ExpandSection(const char16_t* text, const char16_t* section, sh_stringbuffer* out,
                     SH_TEMPLATE_ARGS* args) override {
    if (!text || !section || !out) return;
    Expansion e(text, out, args);
    std::size_t m = 0;
    while (section[m]) ++m;
    for (std::size_t i = 0; text[i]; ++i) {
      // A header is "#s", one character and the name.
      if (text[i] != u'#' || text[i + 1] != u's' || text[i + 2] == 0) continue;
      const std::size_t name = i + 3;
      // Stops at the template's end: no character of a name is zero.
      if (!same_without_case(text + name, section, m)) continue;
      // The name in the template must end where the wanted one does.
      if (is_name_char(text[name + m])) continue;
      const std::size_t body = e.skip_name(name);
      if (!text[body]) return;
      // One growth of the buffer for about the whole section, not many.
      kvshared::strbuf::reserve(out, static_cast<std::uint32_t>(e.section_end(body) - body));
      e.run(body);
      return;
    }
  }
};

}  // namespace

extern "C" {

SH_TEMPLATE_EXPANDER_IFC* shCreateTemplateExpander(void) {
  void* block = KvHeap_malloc(sizeof(Expander));
  if (!block) return nullptr;
  return new (block) Expander;
}

void shDestroyTemplateExpander(SH_TEMPLATE_EXPANDER_IFC* expander) {
  if (expander) expander->Destroy(1);
}

}  // extern "C"
