// URL texts to dictionaries and back.
#include "base/url/url.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::E_OUTOFMEMORY;
using kvp::HRESULT;
using kvp::S_OK;

// Part kinds, which choose the escaping rules.
enum class Kind { kService = 1, kUser, kPassword, kHost, kPort, kPath, kName, kValue };

constexpr std::uint32_t kDictionarySize = 21;

// Keys that build writes at fixed places and therefore skips in its query loop. They have to match
// the names that parse hands to add_part.
const char16_t* const kReserved[] = {u"service", u"user", u"password", u"host", u"port", u"path"};

bool is_query(Kind k) { return k == Kind::kName || k == Kind::kValue; }

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Percent escapes and the kind's own replacements. A "%" without two
// hexadecimal digits after it stays as it is.
std::u16string decode(std::u16string_view s, Kind kind) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Both digits must lie inside the text: in "a%2" the "%" at index 1 fails 3 < 3 and is copied
    // as it is.
    if (c == u'%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // An escape yields one unit, so "%41" gives 4 * 16 + 1 = 65, "A". The continue skips the
        // replacements below: "%2B" in a query stays "+" and does not become a space.
        out.push_back(static_cast<char16_t>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    if (kind == Kind::kPath && c == u'|') {
      c = u':';
    } else if (kind == Kind::kPath && c == u'/') {
      c = u'\\';
    } else if (is_query(kind) && c == u'+') {
      c = u' ';
    }
    out.push_back(c);
  }
  return out;
}

// Units that every part escapes.
bool always_escaped(char16_t c) {
  // "/" and "+" are absent here because their treatment depends on the kind, which encode_into
  // decides. The ranges leave out "_" (95) and units from 255 up.
  return c <= 32 || c == u'"' || c == u'#' || c == u'%' || c == u'&' || (c >= 58 && c <= 64) ||
         (c >= 91 && c <= 94) || c == 96 || (c >= 123 && c <= 254);
}

void encode_into(std::u16string& out, std::u16string_view s, Kind kind) {
  static const char16_t kHex[] = u"0123456789abcdef";
  for (char16_t c : s) {
    // The replacements must come before the escape test, which also matches ":" and "\". A path
    // "c:\a" thus becomes "c|/a" and not "c%3A%5Ca"; a real "|" is escaped as "%7C", so decode can
    // tell the two apart.
    if (kind == Kind::kPath && c == u':') {
      out.push_back(u'|');
    } else if (kind == Kind::kPath && c == u'\\') {
      out.push_back(u'/');
    } else if (is_query(kind) && c == u' ') {
      out.push_back(u'+');
    } else if (always_escaped(c) || (c == u'/' && kind >= Kind::kUser && kind <= Kind::kPort) ||
               (c == u'+' && is_query(kind))) {
      out.push_back(u'%');
      out.push_back(kHex[(c >> 4) & 0xF]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

// End of the run of units from pos up to the first of the stop units.
std::size_t span(std::u16string_view t, std::size_t pos, std::u16string_view stops) {
  while (pos < t.size() && stops.find(t[pos]) == std::u16string_view::npos) ++pos;
  return pos;
}

bool at(std::u16string_view t, std::size_t pos, char16_t c) { return pos < t.size() && t[pos] == c; }

// Adds the decoded part under the name; an allocation failure leaves it out.
void add_part(ISH_StringDictionary* d, std::u16string_view name, std::u16string_view raw, Kind kind) {
  std::u16string key(name);
  std::u16string value = decode(raw, kind);
  ISH_String* k = nullptr;
  ISH_String* v = nullptr;
  if (CreateString(key.c_str(), &k) >= 0 && CreateString(value.c_str(), &v) >= 0) d->Add(k, v);
  if (k) k->Release();
  if (v) v->Release();
}

// Moves pos through the text from left to right, each part starting where the last one stopped.
// After the service, "bob:pw@srv:21/a/b?x=1" gives user "bob", password "pw", host "srv", port
// "21", path "a\b" and the value "1" under "x".
HRESULT parse(std::u16string_view t, ISH_StringDictionary* d) {
  constexpr std::u16string_view kPartStops = u":/@?&";
  constexpr std::u16string_view kQueryStops = u"=&?";

  std::size_t end = span(t, 0, kPartStops);
  // The sole failure: a text needs a non-empty run before its first ":", so "abc", ":x" and
  // "a/b:c" are refused.
  if (end == 0 || !at(t, end, u':')) return E_FAIL;
  add_part(d, u"service", t.substr(0, end), Kind::kService);
  std::size_t pos = end + 1;
  if (t.substr(pos, 2) == u"//") pos += 2;

  // User information, when an "@" comes before any "/", "?" or "&".
  std::size_t info = span(t, pos, u"/@?&");
  if (info > pos && at(t, info, u'@')) {
    end = span(t, pos, kPartStops);
    add_part(d, u"user", t.substr(pos, end - pos), Kind::kUser);
    if (at(t, end, u':')) {
      std::size_t p = end + 1;
      end = span(t, p, kPartStops);
      if (end > p) add_part(d, u"password", t.substr(p, end - p), Kind::kPassword);
    }
    // Counted from info, not from end: in "a:b:c@srv" the password stops at the second ":", yet
    // the host still begins after the "@".
    pos = info + 1;
  }

  end = span(t, pos, kPartStops);
  // An empty host is left out: with "///c|/a" after the service, the path follows at once and
  // becomes "c:\a".
  if (end > pos) add_part(d, u"host", t.substr(pos, end - pos), Kind::kHost);
  pos = end;
  if (at(t, pos, u':')) {
    ++pos;
    end = span(t, pos, kPartStops);
    if (end > pos) add_part(d, u"port", t.substr(pos, end - pos), Kind::kPort);
    pos = end;
  }

  if (at(t, pos, u'/')) {
    ++pos;
    end = span(t, pos, u":@?&");
    // The leading "/" is dropped here and put back by build. Unlike host and port, an empty path
    // is still added.
    add_part(d, u"path", t.substr(pos, end - pos), Kind::kPath);
    pos = end;
  }

  while (at(t, pos, u'?') || at(t, pos, u'&')) {
    std::size_t nameStart = pos + 1;
    std::size_t nameEnd = span(t, nameStart, kQueryStops);
    if (nameEnd == nameStart) {
      pos = nameStart;
      continue;
    }
    std::u16string_view value;
    pos = nameEnd;
    if (at(t, pos, u'=')) {
      ++pos;
      end = span(t, pos, kQueryStops);
      value = t.substr(pos, end - pos);
      pos = end;
    }
    // The name is decoded here because add_part decodes only the value and uses the name as given.
    std::u16string name = decode(t.substr(nameStart, nameEnd - nameStart), Kind::kName);
    add_part(d, name, value, Kind::kValue);
  }
  return S_OK;
}

// Releases one reference at the end of the scope.
struct Release {
  kvp::IUnknown* p;
  ~Release() {
    if (p) p->Release();
  }
};

// The text of a string value, or null when the value is absent, no string or
// has no text.
const char16_t* string_text(kvp::IUnknown* value, ISH_String** held) {
  *held = nullptr;
  if (!value) return nullptr;
  ISH_String* s = nullptr;
  if (value->QueryInterface(IID_ISH_String, reinterpret_cast<void**>(&s)) < 0 || !s) return nullptr;
  *held = s;
  const char16_t* t = nullptr;
  // *held is set before GetText, so the caller has a reference to release even when the result is
  // null.
  if (s->GetText(&t) < 0) return nullptr;
  return t;
}

// Looks a reserved part up; false when it is not present.
bool lookup_part(ISH_StringDictionary* d, const char16_t* name, std::u16string* text) {
  kvp::IUnknown* v = nullptr;
  if (d->LookupText(name, &v) < 0) return false;
  Release valueGuard{v};
  ISH_String* held = nullptr;
  const char16_t* t = string_text(v, &held);
  Release textGuard{held};
  // The text is copied while both guards still hold their references; on false, *text keeps its
  // old content.
  if (t) *text = t;
  return t != nullptr;
}

// The elements of an enumerator, each holding one reference until the end.
class Elements {
 public:
  Elements() = default;
  Elements(const Elements&) = delete;
  Elements& operator=(const Elements&) = delete;
  ~Elements() {
    for (kvp::IUnknown* p : items_) {
      if (p) p->Release();
    }
  }
  // Takes every remaining element of the enumerator and releases it.
  void take(ISH_EnumUnknown* e) {
    items_.reserve(16);
    kvp::IUnknown* v = nullptr;
    while (e->Next(1, &v, nullptr) == S_OK) {
      try {
        items_.push_back(v);
      } catch (...) {
        // Until push_back succeeds the vector does not own v, so a failure releases it by hand;
        // the destructor takes care of the elements stored before.
        if (v) v->Release();
        e->Release();
        throw;
      }
    }
    e->Release();
  }
  std::size_t size() const { return items_.size(); }
  kvp::IUnknown* operator[](std::size_t i) const { return items_[i]; }

 private:
  std::vector<kvp::IUnknown*> items_;
};


std::u16string build(ISH_StringDictionary* d) {
  std::u16string out, part, more;
  if (lookup_part(d, u"service", &part)) encode_into(out, part, Kind::kService);
  // Written even without a service. Further down, a password appears only with a user and a port
  // only with a host.
  out += u"://";
  if (lookup_part(d, u"user", &part)) {
    encode_into(out, part, Kind::kUser);
    if (lookup_part(d, u"password", &more)) {
      out += u':';
      encode_into(out, more, Kind::kPassword);
    }
    out += u'@';
  }
  if (lookup_part(d, u"host", &part)) {
    encode_into(out, part, Kind::kHost);
    if (lookup_part(d, u"port", &more)) {
      out += u':';
      encode_into(out, more, Kind::kPort);
    }
  }
  if (lookup_part(d, u"path", &part)) {
    out += u'/';
    encode_into(out, part, Kind::kPath);
  }

  // Keys and values come in the same entry order, so a repeated name keeps
  // each of its values.
  Elements keys, values;
  ISH_EnumUnknown* e = nullptr;
  if (d->GetKeys(&e) >= 0 && e) keys.take(e);
  // take has released the enumerator, so the old pointer must not be reused if GetValues fails.
  e = nullptr;
  if (d->GetValues(&e) >= 0 && e) values.take(e);
  bool paired = keys.size() == values.size();
  bool first = true;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ISH_String* heldKey = nullptr;
    const char16_t* key = string_text(keys[i], &heldKey);
    Release keyGuard{heldKey};
    if (!key) continue;
    bool reserved = false;
    for (const char16_t* r : kReserved) reserved = reserved || std::u16string_view(key) == r;
    if (reserved) continue;
    out += first ? u'?' : u'&';
    first = false;
    encode_into(out, key, Kind::kName);
    kvp::IUnknown* v = nullptr;
    // Equal sizes allow pairing by index; otherwise the value is looked up by name, and repeated
    // names are no longer told apart.
    if (paired) {
      v = values[i];
      // valueGuard releases v below while values keeps its own reference, so the borrowed element
      // needs one more.
      if (v) v->AddRef();
    } else {
      d->LookupText(key, &v);
    }
    Release valueGuard{v};
    ISH_String* heldValue = nullptr;
    const char16_t* value = string_text(v, &heldValue);
    Release textGuard{heldValue};
    // A name without a value is written bare, as parse reads "x" and "x=" alike.
    if (value && *value) {
      out += u'=';
      encode_into(out, value, Kind::kValue);
    }
  }
  return out;
}

}  // namespace

extern "C" {

KVSHARED_API kvp::HRESULT StringDictionaryFromURL(ISH_String* url, ISH_StringDictionary** out) {
  if (!out) return E_INVALIDARG;
  const char16_t* text = nullptr;
  if (!url || url->GetText(&text) < 0 || !text) return E_FAIL;
  ISH_StringDictionary* d = nullptr;
  HRESULT hr = CreateStringDictionaryWithSize(kDictionarySize, &d);
  if (hr < 0) return hr;
  try {
    hr = parse(text, d);
  } catch (const std::bad_alloc&) {
    hr = S_OK;  // allocation failures leave parts out
  }
  // Reached with a failure only when parse refuses the text; *out is then left as it was.
  if (hr < 0) {
    d->Release();
    return hr;
  }
  *out = d;
  return S_OK;
}

KVSHARED_API kvp::HRESULT URLFromStringDictionary(ISH_StringDictionary* dictionary, ISH_String** out) {
  if (!dictionary || !out) return E_INVALIDARG;
  // Running out of memory is turned into a result code, so bad_alloc does not cross the C
  // interface.
  try {
    std::u16string text = build(dictionary);
    return CreateString(text.c_str(), out);
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
}

}  // extern "C"
