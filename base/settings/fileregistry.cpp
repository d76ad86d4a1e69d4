// The file store: a tree of keys kept in memory, loaded from and saved to a
// text settings file.
//
//   Save Format v3.0(19990112)
//   @begin Key
//    Text "value";
//    Number -5;
//   @begin-binary Data 3;
//   0a0b0c
//   @end-binary;
//   @end;
//
// A save writes the whole file into a temporary file beside it and renames
// that over the old one, so a failed save leaves the old file whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/settings/settings_files.h"
#include "base/settings/settings_support.h"
#include "base/settings/settings_text.h"

// The blob object comes with its own module; until it is linked in, binary
// values cannot be stored.
extern "C" __attribute__((weak)) kvp::HRESULT CreateBlobFromBytes(const std::uint8_t* bytes, std::uint32_t size,
                                                                  ISH_Blob** out);

namespace kvshared::settings {
namespace {

namespace tf = text_format;

constexpr const char16_t* kNewVersion = u"3.0(19990112)";
constexpr std::uint32_t kDictionarySize = 101;
constexpr std::uint32_t kNoCase = 1;
constexpr std::uint32_t kBytesPerLine = 32;

// Holds one reference.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* q) : p(q) {}
  ~Ref() {
    if (p) p->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

Ref<ISH_String> make_string(std::u16string_view text) {
  ISH_String* s = nullptr;
  if (new_string(text, &s) < 0) s = nullptr;
  return Ref<ISH_String>(s);
}

// The host file system's view of a store's file: the one place where its
// Windows-style name becomes a host path.
std::optional<std::string> host_name(const char16_t* fileName) { return files::host_path(fileName); }

// ---- Values ----------------------------------------------------------------

class RegistryLong final : public IUnknown {
 public:
  explicit RegistryLong(std::int32_t value) noexcept : value_(value) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(
        iid, out, refs_,
        {{&kvp::IID_IUnknown, static_cast<IUnknown*>(this)}, {&IID_ISH_RegistryLong, static_cast<IUnknown*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  std::int32_t value() const noexcept { return value_; }

 private:
  std::int32_t value_;
  kvp::RefCount refs_;
};

// The interface a value answers, with a reference; null when it has none.
template <class T>
Ref<T> as(IUnknown* value, REFIID iid) {
  void* p = nullptr;
  if (!value || value->QueryInterface(iid, &p) < 0) p = nullptr;
  return Ref<T>(static_cast<T*>(p));
}

// ---- Nodes -------------------------------------------------------------------

class FileNode final : public ISH_Registry, public ISH_RegistryFile {
 public:
  explicit FileNode(FileNode* parent) noexcept : parent_(parent) {}
  ~FileNode() {
    // Keys that callers still hold outlive this one: cut them loose.
    for_each_child([](FileNode* child) { child->parent_ = nullptr; });
    if (subkeys_) subkeys_->Release();
    if (values_) values_->Release();
    if (fileName_) fileName_->Release();
    if (version_) version_->Release();
  }

  static HRESULT create(FileNode* parent, FileNode** out) noexcept {
    *out = nullptr;
    FileNode* n = heap_new<FileNode>(parent);
    if (!n) return E_OUTOFMEMORY;
    HRESULT hr = CreateStringDictionaryWithFlags(kDictionarySize, kNoCase, &n->subkeys_);
    if (hr >= 0) hr = CreateStringDictionaryWithFlags(kDictionarySize, kNoCase, &n->values_);
    if (hr < 0) {
      n->Release();
      return hr;
    }
    *out = n;
    return S_OK;
  }

  // Root set-up by the factory.
  HRESULT open(const char16_t* fileName, REGSAM access) noexcept {
    if (CreateString(fileName, &fileName_) < 0 || CreateString(kNewVersion, &version_) < 0) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    const std::optional<std::string> host = host_name(fileName);
    struct stat st;
    if (!host) {
      hr = E_FAIL;
    } else if (::stat(host->c_str(), &st) == 0) {
      hr = load(*host);  // an existing file is always read, whatever the access
    } else if ((errno == ENOENT || errno == ENOTDIR) && access != kvp::KEY_READ) {
      changed_ = 1;  // a new store: its first save creates the file
    } else {
      hr = E_FAIL;
    }
    access_ = kvp::KEY_ALL_ACCESS;
    return hr;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_Registry*>(this)},
                            {&IID_ISH_Registry, static_cast<ISH_Registry*>(this)},
                            {&IID_ISH_RegistryFile, static_cast<ISH_RegistryFile*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    std::uint32_t left = refs_.release();
    if (left == 0) {
      if (!parent_ && changed_ && fileName_) save();
      heap_delete(this);
    }
    return left;
  }

  // ---- ISH_Registry ----

  // Every key carries all rights, whatever the caller asks for.
  HRESULT CreateKey(ISH_String* name, REGSAM, ISH_Registry** out) override {
    if (!(access_ & kvp::KEY_CREATE_SUB_KEY)) return E_ACCESSDENIED;
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    FileNode* child = nullptr;
    HRESULT hr = create_key(n, &child);
    *out = child;
    return hr;
  }

  HRESULT OpenKey(ISH_String* name, REGSAM, ISH_Registry** out) override {
    if (!(access_ & kvp::KEY_ENUMERATE_SUB_KEYS)) return E_ACCESSDENIED;
    const char16_t* n = text_of(name);
    if (!n || !out) return E_POINTER;
    FileNode* node = open_key(n);
    if (!node) return E_FAIL;
    node->AddRef();
    *out = node;
    return S_OK;
  }

  HRESULT DeleteKey(ISH_String* name) override {
    if (!(access_ & kvp::KEY_CREATE_SUB_KEY)) return E_ACCESSDENIED;
    const char16_t* n = text_of(name);
    if (!n) return E_POINTER;
    return delete_key(n);
  }

  HRESULT EnumKey(std::uint32_t index, ISH_String** out) override {
    if (!(access_ & kvp::KEY_ENUMERATE_SUB_KEYS)) return E_ACCESSDENIED;
    if (!out) return E_POINTER;
    return nth_name(subkeys_, index, out);
  }

  HRESULT EnumStringValue(std::uint32_t index, ISH_String** name, ISH_String** text) override {
    if (!(access_ & kvp::KEY_QUERY_VALUE)) return E_ACCESSDENIED;
    if (!name || !text) return E_POINTER;
    HRESULT hr = nth_name(values_, index, name);
    if (hr < 0) return hr;
    return GetStringValue(*name, text);
  }

  HRESULT EnumValue(std::uint32_t index, ISH_String** name, std::uint32_t* type, void* data,
                    std::uint32_t* length) override {
    if (!(access_ & kvp::KEY_QUERY_VALUE)) return E_ACCESSDENIED;
    if (!name) return E_POINTER;
    HRESULT hr = nth_name(values_, index, name);
    if (hr < 0) return hr;
    return GetValue(*name, type, data, length);
  }

  HRESULT SetStringValue(ISH_String* name, ISH_String* text) override {
    if (!(access_ & kvp::KEY_SET_VALUE)) return E_ACCESSDENIED;
    if (!text_of(name) || !text_of(text)) return E_POINTER;
    mark_changed();
    values_->RemoveAll(name);
    return values_->Add(name, text);
  }

  HRESULT SetLongValue(ISH_String* name, std::int32_t value) override {
    if (!(access_ & kvp::KEY_SET_VALUE)) return E_ACCESSDENIED;
    if (!text_of(name)) return E_POINTER;
    mark_changed();
    values_->RemoveAll(name);
    return add_long(name, value);
  }

  HRESULT SetValue(ISH_String* name, std::uint32_t type, const void* data, std::uint32_t length) override {
    if (!(access_ & kvp::KEY_SET_VALUE)) return E_ACCESSDENIED;
    if (!text_of(name) || (!data && length)) return E_POINTER;
    mark_changed();
    values_->RemoveAll(name);
    switch (type) {
      case kvp::REG_SZ: {
        // The text ends at its terminator or at the end of the data.
        ISH_String* s = nullptr;
        HRESULT hr = new_string_from_data(data, length, &s);
        if (hr < 0) return hr;
        hr = values_->Add(name, s);
        s->Release();
        return hr;
      }
      case kvp::REG_DWORD: {
        if (length < 4) return E_FAIL;
        std::int32_t v;
        std::memcpy(&v, data, sizeof v);
        return add_long(name, v);
      }
      case kvp::REG_BINARY: {
        if (!CreateBlobFromBytes) return E_NOTIMPL;
        static const std::uint8_t kNone = 0;
        ISH_Blob* b = nullptr;
        HRESULT hr = CreateBlobFromBytes(length ? static_cast<const std::uint8_t*>(data) : &kNone, length, &b);
        if (hr < 0) return hr;
        hr = values_->Add(name, b);
        b->Release();
        return hr;
      }
      default:
        return E_FAIL;
    }
  }

  HRESULT GetStringValue(ISH_String* name, ISH_String** out) override {
    if (!(access_ & kvp::KEY_QUERY_VALUE)) return E_ACCESSDENIED;
    if (!text_of(name) || !out) return E_POINTER;
    Ref<IUnknown> v(lookup_value(text_of(name)));
    if (!v) return SHREG_E_NOTFOUND;
    Ref<ISH_String> s = as<ISH_String>(v.p, IID_ISH_String);
    if (!s) return SHREG_E_WRONGTYPE;
    *out = s.p;
    s.p = nullptr;
    return S_OK;
  }

  HRESULT GetLongValue(ISH_String* name, std::int32_t* out) override {
    if (!(access_ & kvp::KEY_QUERY_VALUE)) return E_ACCESSDENIED;
    if (!text_of(name) || !out) return E_POINTER;
    Ref<IUnknown> v(lookup_value(text_of(name)));
    if (!v) return SHREG_E_NOTFOUND;
    Ref<RegistryLong> l = as<RegistryLong>(v.p, IID_ISH_RegistryLong);
    if (!l) return SHREG_E_NOTANUMBER;
    *out = l->value();
    return S_OK;
  }

  HRESULT GetValue(ISH_String* name, std::uint32_t* type, void* data, std::uint32_t* length) override {
    if (!(access_ & kvp::KEY_QUERY_VALUE)) return E_ACCESSDENIED;
    if (!text_of(name) || !length) return E_POINTER;
    Ref<IUnknown> v(lookup_value(text_of(name)));
    if (!v) return SHREG_E_NOTFOUND;
    std::uint32_t kind = 0, size = 0;
    const void* bytes = nullptr;
    std::int32_t number = 0;
    if (Ref<ISH_String> s = as<ISH_String>(v.p, IID_ISH_String)) {
      const char16_t* t = text_of(s.p);
      const std::uint64_t units = values::text_length(t) + 1;
      if (units * 2 > 0xFFFFFFFFu) return E_OUTOFMEMORY;
      kind = kvp::REG_SZ;
      size = static_cast<std::uint32_t>(units * 2);
      bytes = t;
      return hand_out(kind, bytes, size, type, data, length);
    }
    if (Ref<RegistryLong> l = as<RegistryLong>(v.p, IID_ISH_RegistryLong)) {
      number = l->value();
      return hand_out(kvp::REG_DWORD, &number, sizeof number, type, data, length);
    }
    if (Ref<ISH_Blob> b = as<ISH_Blob>(v.p, IID_ISH_Blob)) {
      std::uint8_t* p = nullptr;
      if (b->GetSize(&size) < 0 || b->GetData(&p) < 0) return E_FAIL;
      return hand_out(kvp::REG_BINARY, p, size, type, data, length);
    }
    return SHREG_E_WRONGTYPE;
  }

  HRESULT DeleteValue(ISH_String* name) override {
    if (!(access_ & kvp::KEY_SET_VALUE)) return E_ACCESSDENIED;
    if (!text_of(name)) return E_POINTER;
    mark_changed();
    return values_->RemoveAll(name) >= 0 ? S_OK : SHREG_E_NOTFOUND;
  }

  // ---- ISH_RegistryFile ----

  HRESULT Save() override {
    FileNode* r = root();
    if (r != this) return r->Save();
    if (!changed_) return S_OK;
    return save();
  }

  HRESULT GetVersion(ISH_String** out) override {
    if (!out) return E_POINTER;
    FileNode* r = root();
    if (!r->version_) return E_FAIL;
    r->version_->AddRef();
    *out = r->version_;
    return S_OK;
  }

 private:
  FileNode* root() noexcept {
    FileNode* n = this;
    while (n->parent_) n = n->parent_;
    return n;
  }
  void mark_changed() noexcept { root()->changed_ = 1; }

  static FileNode* node_of(IUnknown* unknown) noexcept {
    return static_cast<FileNode*>(static_cast<ISH_Registry*>(unknown));
  }

  template <class F>
  void for_each_child(F f) {
    if (!subkeys_) return;
    ISH_EnumUnknown* e = nullptr;
    if (subkeys_->GetValues(&e) < 0) return;
    IUnknown* u = nullptr;
    while (e->Next(1, &u, nullptr) == S_OK) {
      f(node_of(u));
      u->Release();
    }
    e->Release();
  }

  // The child of that name, without a reference of the caller's; null when absent.
  FileNode* child(std::u16string_view name) {
    const std::u16string key(name);
    IUnknown* u = nullptr;
    if (subkeys_->LookupText(key.c_str(), &u) < 0) return nullptr;
    u->Release();  // the dictionary keeps it alive
    return node_of(u);
  }

  IUnknown* lookup_value(const char16_t* name) {
    IUnknown* u = nullptr;
    if (values_->LookupText(name, &u) < 0) return nullptr;
    return u;
  }

  static void split(std::u16string_view path, std::u16string_view* first, std::u16string_view* rest, bool* more) {
    const std::size_t at = path.find(u'\\');
    *more = at != std::u16string_view::npos;
    *first = path.substr(0, at);
    *rest = *more ? path.substr(at + 1) : std::u16string_view();
  }

  // The key at the path, created where missing; the caller gets a reference.
  HRESULT create_key(std::u16string_view path, FileNode** out) {
    *out = nullptr;
    std::u16string_view first, rest;
    bool more = false;
    split(path, &first, &rest, &more);
    FileNode* c = child(first);
    if (!c) {
      FileNode* made = nullptr;
      HRESULT hr = create(this, &made);
      if (hr < 0) return hr;
      made->access_ = access_;
      Ref<ISH_String> key = make_string(first);
      hr = key ? subkeys_->Add(key.p, static_cast<ISH_Registry*>(made)) : E_OUTOFMEMORY;
      made->Release();
      if (hr < 0) return E_FAIL;
      mark_changed();
      c = made;
    }
    if (more) return c->create_key(rest, out);
    c->AddRef();
    *out = c;
    return S_OK;
  }

  FileNode* open_key(std::u16string_view path) {
    std::u16string_view first, rest;
    bool more = false;
    split(path, &first, &rest, &more);
    FileNode* c = child(first);
    if (!c || !more) return c;
    return c->open_key(rest);
  }

  HRESULT delete_key(std::u16string_view path) {
    std::u16string_view first, rest;
    bool more = false;
    split(path, &first, &rest, &more);
    if (more) {
      FileNode* c = child(first);
      return c ? c->delete_key(rest) : E_FAIL;
    }
    mark_changed();
    if (FileNode* c = child(first)) c->parent_ = nullptr;  // a caller may still hold it
    Ref<ISH_String> key = make_string(first);
    return key ? subkeys_->RemoveAll(key.p) : E_OUTOFMEMORY;
  }

  // The index-th key of a dictionary, in the order of its key enumerator.
  static HRESULT nth_name(ISH_StringDictionary* d, std::uint32_t index, ISH_String** out) {
    ISH_EnumUnknown* e = nullptr;
    HRESULT hr = d->GetKeys(&e);
    if (hr < 0) return hr;
    IUnknown* u = nullptr;
    if (index) e->Skip(index);
    hr = e->Next(1, &u, nullptr);
    e->Release();
    if (hr != S_OK || !u) return SHREG_E_NOMOREITEMS;
    Ref<IUnknown> key(u);
    Ref<ISH_String> s = as<ISH_String>(u, IID_ISH_String);
    if (!s) return E_FAIL;
    *out = s.p;
    s.p = nullptr;
    return S_OK;
  }

  HRESULT add_long(ISH_String* name, std::int32_t value) {
    RegistryLong* l = heap_new<RegistryLong>(value);
    if (!l) return E_OUTOFMEMORY;
    HRESULT hr = values_->Add(name, l);
    l->Release();
    return hr;
  }

  // Copies a value into the caller's buffer; a null buffer asks for the size.
  static HRESULT hand_out(std::uint32_t kind, const void* bytes, std::uint32_t size, std::uint32_t* type, void* data,
                          std::uint32_t* length) {
    if (data) {
      if (*length < size) return SHREG_E_MOREDATA;
      if (size) std::memcpy(data, bytes, size);
    }
    *length = size;
    if (type) *type = kind;
    return S_OK;
  }

  // Value helpers over plain texts, for the loader and the build-folder rule.
  void set_text(std::u16string_view name, std::u16string_view text) {
    Ref<ISH_String> n = make_string(name), t = make_string(text);
    if (n && t) SetStringValue(n.p, t.p);
  }
  void set_long(std::u16string_view name, std::int32_t value) {
    if (Ref<ISH_String> n = make_string(name)) SetLongValue(n.p, value);
  }
  void set_binary(std::u16string_view name, const std::vector<std::uint8_t>& bytes) {
    if (Ref<ISH_String> n = make_string(name)) {
      SetValue(n.p, kvp::REG_BINARY, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
  }
  std::optional<std::u16string> text_value(const char16_t* name) {
    Ref<IUnknown> v(lookup_value(name));
    Ref<ISH_String> s = as<ISH_String>(v.p, IID_ISH_String);
    if (!s) return std::nullopt;
    return std::u16string(text_of(s.p));
  }

  // ---- The build-folder rule ----

  // In a web project the copy folder of the build order is kept relative to
  // the file's folder on disk and absolute in memory. Converting it is no
  // change of the settings.
  void apply_copy_dir(bool relative) {
    if (!fileName_) return;
    const std::optional<std::u16string> type = text_value(u"Type");
    if (!type || (*type != u"web" && *type != u"jspweb")) return;
    FileNode* build = child(u"Build");
    if (!build) return;
    const std::optional<std::u16string> order = build->text_value(u"Order");
    if (!order) return;
    FileNode* target = build->open_key(*order);
    if (!target) return;
    const std::optional<std::u16string> copyDir = target->text_value(u"CopyDir");
    if (!copyDir) return;
    const std::u16string name = text_of(fileName_);
    const std::u16string folder = files::folder_of(files::full_path(name).value_or(name));
    const std::uint32_t keep = changed_;
    target->set_text(u"CopyDir",
                     relative ? files::relative_name(*copyDir, folder) : files::absolute_name(*copyDir, folder));
    changed_ = keep;
  }

  // ---- Loading ----

  HRESULT load(const std::string& host) {
    std::string bytes;
    {
      std::FILE* f = std::fopen(host.c_str(), "rb");
      if (!f) return E_FAIL;
      char buf[8192];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      const bool bad = std::ferror(f) != 0;
      std::fclose(f);
      if (bad) return E_FAIL;
    }
    // Lines as the runtime's text mode gives them: CR LF is one line end.
    std::vector<std::u16string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find('\n', at);
      const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
      if (end == std::string::npos) end = bytes.size();
      if (end > at && bytes[end - 1] == '\r' && end < bytes.size()) --end;
      lines.push_back(tf::from_ansi_line(std::string_view(bytes).substr(at, end - at)));
      at = next;
    }
    if (lines.empty() || !read_header(lines[0])) return E_FAIL;

    FileNode* current = this;
    for (std::size_t i = 1; i < lines.size(); ++i) current = load_line(current, lines, &i);
    changed_ = 0;
    apply_copy_dir(false);
    return S_OK;
  }

  // "Save Format v%u.%u(%u)", blanks standing for any white space.
  bool read_header(std::u16string_view line) {
    tf::Cursor c{line, 0};
    auto literal = [&c](std::u16string_view text) {
      for (char16_t ch : text) {
        if (ch == u' ') {
          tf::skip_white(c);
        } else if (c.peek() == ch && !c.at_end()) {
          ++c.pos;
        } else {
          return false;
        }
      }
      return true;
    };
    auto number = [&c](std::uint32_t* v) {
      tf::skip_white(c);
      bool negative = false;
      if (c.peek() == u'+' || c.peek() == u'-') negative = c.line[c.pos++] == u'-';
      const std::size_t start = c.pos;
      std::uint32_t n = 0;
      while (!c.at_end() && c.peek() >= u'0' && c.peek() <= u'9') n = n * 10 + (c.line[c.pos++] - u'0');
      *v = negative ? 0u - n : n;
      return c.pos > start;
    };
    std::uint32_t major = 0, minor = 0, build = 0;
    if (!literal(u"Save Format v") || !number(&major) || !literal(u".") || !number(&minor) || !literal(u"(") ||
        !number(&build)) {
      return false;
    }
    const std::u16string version = format_version(major, minor, build);
    ISH_String* v = nullptr;
    if (new_string(version, &v) < 0) return false;
    if (version_) version_->Release();
    version_ = v;
    return true;
  }

  static std::u16string format_version(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    auto digits = [](std::uint32_t n) {
      std::u16string s;
      do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
      } while (n);
      return s;
    };
    return digits(major) + u"." + digits(minor) + u"(" + digits(build) + u")";
  }

  // One line of the file at *i; a binary block takes the lines up to its end
  // marker and leaves *i at the last of them. Returns the current key.
  FileNode* load_line(FileNode* current, const std::vector<std::u16string>& lines, std::size_t* i) {
    tf::Cursor c{lines[*i], 0};
    tf::skip_white(c);
    if (c.at_end()) return current;
    const std::u16string_view rest = c.rest();
    std::size_t token = 0;
    while (token < rest.size() && !tf::is_delimiter(rest[token])) ++token;
    auto keyword = [&](std::u16string_view k) { return rest.starts_with(k) && token <= k.size(); };

    if (keyword(u"@begin-binary")) {
      c.pos += 13;
      tf::skip_white(c);
      const std::u16string name = tf::read_token(c);
      tf::skip_white(c);
      std::optional<std::uint64_t> count;
      for (int v; !c.at_end() && (v = hex_digit(c.peek())) >= 0; ++c.pos) {
        count = std::min<std::uint64_t>(count.value_or(0) * 16 + static_cast<std::uint64_t>(v), 0x100000000ull);
      }
      std::vector<std::uint8_t> bytes;
      while (++*i < lines.size()) {
        tf::Cursor d{lines[*i], 0};
        tf::skip_white(d);
        for (std::uint32_t k = 0; k < kBytesPerLine && d.pos + 1 < d.line.size(); ++k) {
          const int hi = hex_digit(d.line[d.pos]), lo = hex_digit(d.line[d.pos + 1]);
          if (hi < 0 || lo < 0) break;
          if (!count || bytes.size() < *count) bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
          d.pos += 2;
        }
        // Files of older writers end the last data line with the marker itself.
        tf::skip_white(d);
        if (d.rest().starts_with(u"@end-binary")) break;
      }
      current->set_binary(name, bytes);
      return current;
    }
    if (keyword(u"@begin-code")) return current;
    if (keyword(u"@begin")) {
      c.pos += 6;
      tf::skip_white(c);
      const std::u16string name = tf::read_token(c);
      FileNode* made = nullptr;
      if (current->create_key(name, &made) < 0 || !made) return current;
      made->Release();  // its parent's dictionary holds it
      return made;
    }
    if (keyword(u"@end")) return current->parent_ ? current->parent_ : current;

    if (c.peek() != u'"' && tf::is_delimiter(c.peek())) return current;
    const std::u16string name = tf::read_token(c);
    tf::skip_white(c);
    if (c.peek() == u'"') {
      current->set_text(name, tf::read_quoted(c));
    } else if (!c.at_end() && (c.peek() == u'-' || (c.peek() >= u'0' && c.peek() <= u'9'))) {
      const bool negative = c.peek() == u'-';
      if (negative) ++c.pos;
      std::uint32_t v = 0;
      while (!c.at_end() && c.peek() >= u'0' && c.peek() <= u'9') v = v * 10 + (c.line[c.pos++] - u'0');
      current->set_long(name, static_cast<std::int32_t>(negative ? 0u - v : v));
    }
    return current;
  }

  static int hex_digit(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // ---- Saving ----

  void write_content(std::u16string& out, std::uint32_t depth) {
    static const char16_t kHex[] = u"0123456789abcdef";
    const std::u16string indent(depth, u' ');
    each_entry(subkeys_, [&](ISH_String* name, IUnknown* value) {
      out += indent;
      out += u"@begin ";
      tf::append_name(out, text_of(name));
      out += u"\n";
      node_of(value)->write_content(out, depth + 1);
      out += indent;
      out += u"@end;\n";
    });
    each_entry(values_, [&](ISH_String* name, IUnknown* value) {
      if (Ref<ISH_String> s = as<ISH_String>(value, IID_ISH_String)) {
        out += indent;
        tf::append_name(out, text_of(name));
        out += u' ';
        tf::append_quoted(out, text_of(s.p));
        out += u";\n";
      } else if (Ref<RegistryLong> l = as<RegistryLong>(value, IID_ISH_RegistryLong)) {
        out += indent;
        tf::append_name(out, text_of(name));
        out += u' ';
        out += long_text(l->value());
        out += u";\n";
      } else if (Ref<ISH_Blob> b = as<ISH_Blob>(value, IID_ISH_Blob)) {
        std::uint32_t size = 0;
        std::uint8_t* p = nullptr;
        if (b->GetSize(&size) < 0 || b->GetData(&p) < 0 || (size && !p)) return;
        out += u"@begin-binary ";
        tf::append_name(out, text_of(name));
        out += u' ';
        std::u16string count;
        std::uint32_t n = size;
        do {
          count.insert(count.begin(), kHex[n & 0xF]);
          n >>= 4;
        } while (n);
        out += count;
        out += u";\n";
        for (std::uint32_t k = 0; k < size; ++k) {
          out += kHex[p[k] >> 4];
          out += kHex[p[k] & 0xF];
          if ((k + 1) % kBytesPerLine == 0 || k + 1 == size) out += u'\n';
        }
        out += u"@end-binary;\n";
      }
    });
  }

  // Calls f(name, value) for every entry, in the order of the key enumerator.
  template <class F>
  static void each_entry(ISH_StringDictionary* d, F f) {
    ISH_EnumUnknown* e = nullptr;
    if (d->GetKeys(&e) < 0) return;
    IUnknown* u = nullptr;
    while (e->Next(1, &u, nullptr) == S_OK) {
      Ref<IUnknown> key(u);
      Ref<ISH_String> name = as<ISH_String>(u, IID_ISH_String);
      if (!name) continue;
      IUnknown* value = nullptr;
      if (d->Lookup(name.p, &value) < 0) continue;
      Ref<IUnknown> held(value);
      f(name.p, value);
    }
    e->Release();
  }

  HRESULT save() {
    if (!fileName_ || !version_) return E_FAIL;  // a key cut loose from its root
    apply_copy_dir(true);
    std::u16string text = u"Save Format v";
    text += text_of(version_);
    text += u"\n";
    write_content(text, 0);
    apply_copy_dir(false);

    // Lines end with CR LF on disk.
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find(u'\n', at);
      bytes += tf::to_ansi_line(std::u16string_view(text).substr(at, end - at));
      bytes += "\r\n";
      at = end + 1;
    }
    const std::optional<std::string> host = host_name(text_of(fileName_));
    if (!host || !replace_file(*host, bytes)) {
      trace(0, u"Settings file not saved: " + std::u16string(text_of(fileName_)));
      return E_FAIL;
    }
    changed_ = 0;
    return S_OK;
  }

  // Writes the bytes to a new file beside the old one and renames it over
  // the old one; on any failure the old file stays as it was.
  static bool replace_file(const std::string& host, const std::string& bytes) {
    std::string temp = host + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<std::size_t>(n);
    }
    struct stat old;
    mode_t mode;
    if (::stat(host.c_str(), &old) == 0) {
      mode = old.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (ok) ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), host.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
  }

  kvp::RefCount refs_;
  ISH_String* fileName_ = nullptr;  // root only
  ISH_String* version_ = nullptr;   // root only
  ISH_StringDictionary* subkeys_ = nullptr;
  ISH_StringDictionary* values_ = nullptr;
  FileNode* parent_;  // no reference held
  REGSAM access_ = kvp::KEY_ALL_ACCESS;
  std::uint32_t changed_ = 0;
};

}  // namespace
}  // namespace kvshared::settings

using kvshared::settings::FileNode;

extern "C" KVSHARED_API kvp::HRESULT KV_CreateFileRegistry(const char16_t* fileName, kvp::REGSAM access,
                                                           ISH_Registry** out) {
  if (!fileName || !out) return kvp::E_POINTER;
  FileNode* root = nullptr;
  kvp::HRESULT hr = FileNode::create(nullptr, &root);
  if (hr < 0) return kvp::E_OUTOFMEMORY;
  hr = root->open(fileName, access);
  if (hr >= 0) {
    void* p = nullptr;
    hr = root->QueryInterface(IID_ISH_Registry, &p);
    if (hr >= 0) *out = static_cast<ISH_Registry*>(p);
  }
  root->Release();
  return hr;
}
