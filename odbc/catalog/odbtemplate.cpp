// The template language of the generated statements: the tokenizer, and the
// messages and built-in templates of the string table.
#include <cstring>

#include "odbc/catalog/odbcat.h"
#include "platform/res/resources.h"

namespace kvodb {
namespace {

const kvp::res::StringEntry kStrings[] = {
    {kStrCreateTable, u"CREATE TABLE &TableOwner.&TableName (::ColumnElement[, ::ColumnElement]...)"},
    {kStrColumnElement, u"&ColumnName &DataType &Null&NotNull"},
    {kMsgInternal, u"An internal processing error has occurred. Report it immediately."},
    {kMsgPattern, u"The following syntax pattern provided in the %s file is incorrect:  "},
    {kMsgNotSupported, u"The following DDL command is not supported:  "},
    {kStrDefault, u"DEFAULT &default"},
    {kStrCreateIndex, u"CREATE &UNIQUE INDEX &IndexName ON &TableOwner.&TableName (::ColumnIndex[, ::ColumnIndex]...)"},
    {kStrColumnIndex, u"&ColumnName"},
    {kMsgBadKeyColumn, u"The key names a column that its table does not have."},
    {kMsgBadStyleName, u"An edit style needs a name of 1 to 30 characters."},
    {kMsgNoViews, u"The database does not currently support retrieval of view information."},
    {kMsgNoColumns, u"Table \"%s\" has no columns; possible invalid table format."},
    {kStrPrimary, u"primary"},
    {kMsgNoCatalog, u"Catalog tables could not be created and are not available for use."},
};

}  // namespace
}  // namespace kvodb

KVP_RESOURCE_TABLES(kvodb::kStrings, sizeof kvodb::kStrings / sizeof kvodb::kStrings[0], nullptr, 0)

namespace kvodb {
namespace {

bool ident(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'#' || c == u'$';
}
bool space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool word_stop(char16_t c) {
  return space(c) || c == u'.' || c == u',' || c == u'&' || c == u'(' || c == u')' || c == u':';
}

class Tokenizer {
 public:
  Tokenizer(KvDbRequest* r, std::u16string_view s) : r_(r), s_(s) {}

  // Null when rejected.
  shlist* run() {
    shlist* list = shlist_new(r_->storage, r_->pool);
    if (!list) return nullptr;
    std::int16_t previous = 0;
    for (;;) {
      skip();
      if (i_ >= s_.size()) return list;
      OdbTemplateToken t{};
      std::size_t start = i_;
      Step step = read(t, previous);
      if (step == Step::Stop) return list;
      if (step == Step::Reject || i_ == start) {
        odb_free_tokens(r_, list);
        return nullptr;
      }
      auto* copy = static_cast<OdbTemplateToken*>(kvstg_alc(r_->storage, sizeof(OdbTemplateToken), r_->pool));
      if (!copy) {
        odb_free_tokens(r_, list);
        return nullptr;
      }
      *copy = t;
      shlist_insert(list, copy);
      previous = t.kind;
    }
  }

 private:
  enum class Step { Token, Stop, Reject };

  void skip() {
    while (i_ < s_.size() && space(s_[i_])) ++i_;
  }
  char16_t at(std::size_t k) const { return k < s_.size() ? s_[k] : 0; }
  bool starts(std::size_t k, std::u16string_view w) const {
    return k <= s_.size() && s_.substr(k, w.size()) == w;
  }

  static bool set_text(OdbTemplateToken& t, std::u16string_view text) {
    if (text.size() >= kTokenText) return false;  // tokens over 255 characters are refused
    std::memcpy(t.text, text.data(), text.size() * 2);
    t.text[text.size()] = 0;
    return true;
  }

  // "]", blanks and "..." after the repeated name.
  bool close_group() {
    skip();
    if (at(i_) != u']') return false;
    ++i_;
    skip();
    if (!starts(i_, u"...")) return false;
    i_ += 3;
    return true;
  }

  Step read(OdbTemplateToken& t, std::int16_t previous) {
    const char16_t c = s_[i_];
    if (c == u'/' && at(i_ + 1) == u'*') {
      std::size_t end = s_.find(u"*/", i_ + 2);
      if (end == std::u16string_view::npos) return Step::Stop;  // an unfinished comment is dropped
      t.kind = kTokComment;
      if (!set_text(t, s_.substr(i_, end + 2 - i_))) return Step::Reject;
      i_ = end + 2;
      t.blankFollows = at(i_) == u' ';
      return Step::Token;
    }
    if (c == u'\'') {
      std::size_t j = i_ + 1;
      for (;;) {
        if (j >= s_.size()) return Step::Stop;  // an unfinished string is dropped
        if (s_[j] == u'\'') {
          if (at(j + 1) == u'\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      t.kind = kTokQuoted;
      if (!set_text(t, s_.substr(i_, j + 1 - i_))) return Step::Reject;
      i_ = j + 1;
      t.blankFollows = at(i_) == u' ';
      return Step::Token;
    }
    if (c == u'&') {
      std::size_t j = i_ + 1;
      while (j < s_.size() && ident(s_[j])) ++j;
      t.kind = kTokPlaceholder;
      std::u16string_view name = s_.substr(i_, j - i_);
      if (!set_text(t, name)) return Step::Reject;
      i_ = j;
      if (at(i_) == u'[') {
        ++i_;
        skip();
        if (i_ >= s_.size()) return Step::Reject;
        t.separator = s_[i_++];
        skip();
        std::size_t k = i_;
        if (at(k) != u'&') return Step::Reject;
        ++k;
        while (k < s_.size() && ident(s_[k])) ++k;
        if (!equals_nocase(s_.substr(i_, k - i_), name)) return Step::Reject;
        i_ = k;
        if (!close_group()) return Step::Reject;
        t.repeat = 1;
      }
      t.blankFollows = space(at(i_));
      return Step::Token;
    }
    if (c == u':' && at(i_ + 1) == u':') {
      std::size_t j = i_ + 2;
      while (j < s_.size() && ident(s_[j])) ++j;
      t.kind = kTokElement;
      std::u16string_view name = s_.substr(i_ + 2, j - i_ - 2);
      if (!set_text(t, name)) return Step::Reject;
      t.blankFollows = at(j) == u' ';
      i_ = j;
      std::size_t k = j;
      while (k < s_.size() && space(s_[k])) ++k;
      if (at(k) != u'[') return Step::Token;
      ++k;
      while (k < s_.size() && space(s_[k])) ++k;
      std::u16string repeated = u"::" + std::u16string(name);
      if (starts(k, repeated) && !ident(at(k + repeated.size()))) {
        t.separator = u' ';
      } else {
        if (k >= s_.size()) return Step::Reject;
        t.separator = s_[k++];
        while (k < s_.size() && space(s_[k])) ++k;
        if (!starts(k, repeated) || ident(at(k + repeated.size()))) return Step::Reject;
      }
      i_ = k + repeated.size();
      if (!close_group()) return Step::Reject;
      t.repeat = 1;
      return Step::Token;
    }
    if (c == u'.') {
      t.kind = previous == kTokPlaceholder ? kTokDot : kTokWord;
      set_text(t, u".");
      ++i_;
      t.blankFollows = space(at(i_));
      return Step::Token;
    }
    if (c == u',' || c == u'(' || c == u')' || c == u'"' || c == u':') {
      // A lone ":" is a word of its own, so the tokenizer always advances.
      t.kind = kTokWord;
      set_text(t, s_.substr(i_, 1));
      ++i_;
      t.blankFollows = space(at(i_));
      return Step::Token;
    }
    std::size_t j = i_ + 1;
    while (j < s_.size() && !word_stop(s_[j])) ++j;
    t.kind = kTokWord;
    if (!set_text(t, s_.substr(i_, j - i_))) return Step::Reject;
    i_ = j;
    t.blankFollows = space(at(i_));
    return Step::Token;
  }

  KvDbRequest* r_;
  std::u16string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

shlist* odb_tokenize_template(KvDbRequest* r, std::u16string_view text) { return Tokenizer(r, text).run(); }

void odb_free_tokens(KvDbRequest* r, shlist* tokens) {
  if (!tokens) return;
  for (void* e = shlist_get_first(tokens); e; e = shlist_get_next(tokens)) kvstg_fee(r->storage, e);
  shlist_delete(tokens);
}

}  // namespace kvodb
