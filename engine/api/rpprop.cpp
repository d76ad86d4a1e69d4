/*
 * Turns a script value into value text, then joins that text into a request and hands it to
 * rpModifyApply. The second step inserts the text exactly as given, so any quoting has to be done
 * by the first. Neither step keeps state between calls.
 */
#include "engine/api/rpprop.h"

#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpsyntax.h"

namespace {

std::u16string decimal(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Only text is lowercased, so word must be given in lower case. Both must end together: yesterday
// does not match yes.
bool same_word(const char16_t* text, const char16_t* word) {
  for (; *text && *word; ++text, ++word)
    if (kvstg_ansitolower(*text) != *word) return false;
  return !*text && !*word;
}

}  // namespace

std::int32_t rpPropValueText(const RPPropValue& v, std::u16string* out) {
  if (!out) return -3;
  switch (v.kind) {
    case RPPropValue::Integer: *out = decimal(static_cast<std::int16_t>(v.number)); return 0;
    case RPPropValue::Long: *out = decimal(v.number); return 0;
    case RPPropValue::Boolean: *out = v.number ? u"TRUE" : u"FALSE"; return 0;
    case RPPropValue::String: break;
    default: return -3;
  }
  if (!v.text) {
    *out = u"\"\"";
    return 0;
  }
  // An empty string fails all three tests and comes out of the loop below as two bare quotes.
  if (same_word(v.text, u"yes") || same_word(v.text, u"no") || v.text[0] == u'"') {
    *out = v.text;
    return 0;
  }
  out->assign(1, u'"');
  for (const char16_t* p = v.text; *p; ++p) {
    if (rpSyntaxNeedsTilde(*p)) out->push_back(u'~');
    out->push_back(*p);
  }
  out->push_back(u'"');
  return 0;
}

std::int32_t rpPropModifyAttribute(RPInstance* r, const char16_t* name, const char16_t* attribute,
                                   const char16_t* subscripts, const std::u16string& valueText, char16_t** error) {
  // Cleared before the checks, so an early -4 leaves the caller no stale pointer to free.
  if (error) *error = nullptr;
  if (!r || !r->report || !name || !attribute) return -4;
  std::u16string request = name;
  request += u'.';
  request += attribute;
  if (subscripts) request += subscripts;
  request += u" = ";
  request += valueText;
  char16_t* text = rpModifyApply(r->report, request.c_str());
  if (!text) return 0;
  if (error) *error = text;
  else kvstg_fee(r->storage, text);
  return -4;
}
