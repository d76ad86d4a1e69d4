// The template expander.
#include "base/template/template.h"

#include <unicode/uchar.h>

#include <new>

#include "base/heap/kvheap.h"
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

std::size_t length_of(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

class Expansion {
 public:
  Expansion(const char16_t* text, sh_stringbuffer* out, SH_TEMPLATE_ARGS* args)
      : t_(text), n_(length_of(text)), out_(out), args_(args ? args : &g_no_args) {}

  std::size_t size() const { return n_; }

  // Expands from position i to the end of the text or a stop directive.
  void run(std::size_t i) {
    while (i < n_) {
      const char16_t c = t_[i];
      switch (c) {
        case u'\n':
          line_break();
          ++i;
          break;
        case u'\r':
          line_break();
          ++i;
          if (i < n_ && t_[i] == u'\n') ++i;
          break;
        case u'$': {
          if (i + 1 >= n_) return;
          const char16_t a = t_[i + 1];
          i += 2;
          if (a == u'$' || a == u'#') {
            sh_stringbuffer_appendchar(out_, a);
          } else if (const char16_t* arg = args_->GetArg(a)) {
            sh_stringbuffer_appendstring(out_, arg);
          }
          break;
        }
        case u'#':
          if (!directive(&i)) return;
          break;
        default:
          sh_stringbuffer_appendchar(out_, c);
          ++i;
      }
    }
  }

  // Past the letters, digits and "_" of a name at i.
  std::size_t skip_name(std::size_t i) const {
    while (i < n_ && is_name_char(t_[i])) ++i;
    return i;
  }

 private:
  char16_t at(std::size_t i) const { return i < n_ ? t_[i] : 0; }

  void line_break() {
    sh_stringbuffer_appendchar(out_, u'\r');
    sh_stringbuffer_appendchar(out_, u'\n');
  }

  // Past the rest of the line and its line break (CR, LF or CR LF).
  std::size_t drop_line(std::size_t i) const {
    while (i < n_ && t_[i] != u'\r' && t_[i] != u'\n') ++i;
    if (i < n_ && t_[i] == u'\r') {
      ++i;
      if (i < n_ && t_[i] == u'\n') ++i;
    } else if (i < n_) {
      ++i;
    }
    return i;
  }

  // Just after the first occurrence of marker at or after i; the end when
  // there is none.
  std::size_t skip_past(std::size_t i, std::u16string_view marker) const {
    const std::u16string_view rest(t_ + i, n_ - i);
    const std::size_t k = rest.find(marker);
    return k == std::u16string_view::npos ? n_ : i + k + marker.size();
  }

  std::size_t advance(std::size_t i, std::size_t k) const { return i + k < n_ ? i + k : n_; }

  // Handles the directive at *i; false when it stops the expansion.
  bool directive(std::size_t* i) {
    const std::size_t p = *i;
    const char16_t c1 = at(p + 1);
    const char16_t c2 = at(p + 2);
    if (c1 == u's') {
      *i = drop_line(p);
    } else if (c1 == u'e' && c2 == u's') {
      return false;
    } else if (c1 == u'i' && at(p + 3) != u'd') {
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
      sh_stringbuffer_appendchar(out_, u'#');
      *i = p + 1;
    }
    return true;
  }

  const char16_t* t_;
  std::size_t n_;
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
    const std::size_t n = e.size();
    const std::size_t m = length_of(section);
    for (std::size_t i = 0; i + 3 + m <= n; ++i) {
      if (text[i] != u'#' || text[i + 1] != u's') continue;
      const std::size_t name = i + 3;
      if (!same_without_case(text + name, section, m)) continue;
      // The name in the template must end where the wanted one does.
      if (name + m < n && is_name_char(text[name + m])) continue;
      const std::size_t body = e.skip_name(name);
      if (body < n) e.run(body);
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
