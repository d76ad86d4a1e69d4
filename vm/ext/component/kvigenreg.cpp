// The registry of code generators: generator classes recorded under the
// machine's key of the product, made through their modules' factories and
// listed by the project kind they write code for.
#include <atomic>
#include <cwchar>
#include <new>
#include <string>

#include "base/settings/settings.h"
#include "base/values/values.h"
#include "platform/dl/dl.h"
#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"
#include "vm/ext/component/obptrlist.h"

namespace {

using kvvm::ext::kvi::answer;
using kvvm::ext::kvi::hand_out;

// Records generator classes in the registry and turns those records back into live generators. A
// class has a key below CLSID, named by its identifier's text, whose InProcServer32 value holds
// the module path and whose KVObjectType value holds the project kind in decimal. Registration
// writes the path first and then makes the generator through createGenerator, so a record is
// completed only for a module that yields a named generator. Enumeration walks the keys, tries to
// make a generator for those of the wanted kind and moves each reference into an enumerator, which
// releases them at its end.
constexpr const char16_t* kProductKey = u"Software\\Halcyra\\Kyvanestrand\\12.0";

// One reference to a settings object or string, released when it goes.
template <typename T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
  T** out() { return &p; }
};

// Returns the holder it was given, so that a caller can test ->p in the same expression; a null p
// means no string was made.
Held<ISH_String>* text_of(const std::u16string& s, Held<ISH_String>* into) {
  CreateString(s.c_str(), into->out());
  return into;
}

std::u16string id_text(const KVCLSID& id) {
  IKVIString* s = nullptr;
  std::u16string out;
  if (KVUtil_StringForKVCLSID(&id, &s) == KVI_OK && s) {
    const char16_t* t = nullptr;
    // The text is copied here, while s is still held, because t belongs to the string object.
    if (s->getText(&t) == KVI_OK && t) out = t;
    s->release();
  }
  return out;
}

// The key of the path under the machine's root, or null.
ISH_Registry* machine_key(const std::u16string& path, kvp::REGSAM access) {
  Held<ISH_String> name;
  ISH_Registry* key = nullptr;
  if (!text_of(path, &name)->p) return nullptr;
  if (kvp::FAILED(KV_CreateNTRegistry(kvp::HKEY_LOCAL_MACHINE, name.p, access, &key))) return nullptr;
  return key;
}

// A missing value, a failed read and an empty text all come back as the empty string, so callers
// cannot tell them apart.
std::u16string read_text(ISH_Registry* key, const char16_t* valueName) {
  Held<ISH_String> name, value;
  if (!text_of(valueName, &name)->p || kvp::FAILED(key->GetStringValue(name.p, value.out())) || !value.p) return {};
  const char16_t* t = nullptr;
  value.p->GetText(&t);
  return t ? t : u"";
}

bool write_text(ISH_Registry* key, const char16_t* valueName, const std::u16string& text) {
  Held<ISH_String> name, value;
  return text_of(valueName, &name)->p && text_of(text, &value)->p &&
         kvp::SUCCEEDED(key->SetStringValue(name.p, value.p));
}

// Makes the generator of a module: its factory's generator for the class
// identifier; the module stays loaded when one is made.
IKVIGenerator* generator_of(const std::u16string& modulePath, const KVCLSID& id) {
  if (modulePath.empty()) return nullptr;
  kvp::HMODULE module = kvp::dl::load_library(modulePath);
  if (!module) return nullptr;
  auto make = reinterpret_cast<CreateKVIGeneratorFactoryFn>(
      kvp::dl::get_proc_address(module, "CreateKVIGeneratorFactory"));
  IKVIGeneratorFactory* factory = nullptr;
  IKVIGenerator* made = nullptr;
  if (make && make(&factory) == KVI_OK && factory) {
    if (factory->createGenerator(id, &made) != KVI_OK) made = nullptr;
    // The factory goes before the module can be unloaded, as its release runs code of that module.
    factory->release();
  }
  // A generator's code lives in the module, so the module is unloaded only when none was made.
  if (!made) kvp::dl::free_library(module);
  return made;
}

// Holds one reference for each listed generator. The one cursor is shared by all who hold the
// enumerator, and the plain count keeps it to one thread at a time.
class GeneratorEnumerator final : public IKVIGeneratorEnumerator, kvvm::ext::kvi::Counted {
 public:
  explicit GeneratorEnumerator(std::int32_t objectType) : objectType_(objectType) {}
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIGeneratorEnumerator, static_cast<IKVIGeneratorEnumerator*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }
  KVIRESULT first(IKVIGenerator** out) override {
    cursor_ = 0;
    return at(out);
  }
  // The cursor starts at -1, so a next without a first gives entry 0. With two entries, first
  // gives 0, next gives 1, and a further next moves the cursor to 2 and fails with *out null.
  KVIRESULT next(IKVIGenerator** out) override {
    ++cursor_;
    return at(out);
  }
  KVIRESULT count(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = list_.count();
    return KVI_OK;
  }
  // Takes the generator's reference.
  void append(IKVIGenerator* generator) {
    // A generator the list could not take is released here, or its reference would be lost.
    if (list_.append(generator) < 0) generator->release();
  }
  std::int32_t object_type() const { return objectType_; }

 private:
  ~GeneratorEnumerator() {
    for (std::int32_t i = 0; i < list_.count(); ++i) static_cast<IKVIGenerator*>(list_.at(i))->release();
  }
  KVIRESULT at(IKVIGenerator** out) {
    if (!out) return KVI_FAIL;
    *out = cursor_ < list_.count() ? static_cast<IKVIGenerator*>(list_.at(cursor_)) : nullptr;
    if (!*out) return KVI_FAIL;
    (*out)->addRef();
    return KVI_OK;
  }
  std::int32_t objectType_;
  std::int32_t cursor_ = -1;
  ObPtrArray list_;
};

class GeneratorRegistry final : public IKVIGeneratorRegistry, kvvm::ext::kvi::AtomicCounted {
 public:
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIGeneratorRegistry, static_cast<IKVIGeneratorRegistry*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT registerGenerator(const KVCLSID& id, std::int32_t objectType, IKVIString* modulePath) override {
    const char16_t* path = nullptr;
    const std::u16string idText = id_text(id);
    if (!modulePath || modulePath->getText(&path) != KVI_OK || !path || idText.empty()) return KVI_FAIL;
    ISH_Registry* key = machine_key(std::u16string(kProductKey) + u"\\CLSID\\" + idText, kvp::KEY_ALL_ACCESS);
    if (!key) return KVI_FAIL;  // nowhere to record it
    KVIRESULT rc = write_text(key, u"InProcServer32", path) ? KVI_OK : KVI_FAIL;
    if (rc == KVI_OK) {
      IKVIGenerator* generator = nullptr;
      IKVIString* name = nullptr;
      const char16_t* text = nullptr;
      // createGenerator reads the module path back from the registry, so InProcServer32 must
      // already be written. The checks stop at the first failure: a module that gives no generator
      // or no name leaves the path recorded, and nothing is written after it.
      rc = createGenerator(id, &generator) == KVI_OK && generator->getName(&name) == KVI_OK && name &&
                   name->getText(&text) == KVI_OK && write_text(key, u"", text ? text : u"")
               ? KVI_OK
               : KVI_FAIL;
      if (name) name->release();
      if (generator) generator->release();
    }
    // The digits are plain ASCII, so each char widens to one char16_t: 7 becomes "7", the form
    // that enumeration compares with.
    const std::string type = std::to_string(objectType);
    if (rc == KVI_OK) {
      const bool written = write_text(key, u"URL", u"project://?action=new&guid=" + idText) &&
                           write_text(key, u"KVObjectType", std::u16string(type.begin(), type.end())) &&
                           write_text(key, u"DefaultIcon", std::u16string(path) + u",0") &&
                           write_text(key, u"ProjectTool", u" ");
      if (!written) rc = KVI_FAIL;
    }
    key->Release();
    return rc;
  }

  // Fails when the generators' key cannot be opened or the generator's key not deleted.
  KVIRESULT unregisterGenerator(const KVCLSID& id) override {
    const std::u16string idText = id_text(id);
    if (idText.empty()) return KVI_FAIL;
    Held<ISH_Registry> key;
    // The parent key is opened, since DeleteKey takes the name of a key below it.
    key.p = machine_key(std::u16string(kProductKey) + u"\\CLSID", kvp::KEY_ALL_ACCESS);
    Held<ISH_String> name;
    if (!key.p || !text_of(idText, &name)->p) return KVI_FAIL;
    return kvp::SUCCEEDED(key.p->DeleteKey(name.p)) ? KVI_OK : KVI_FAIL;
  }

  KVIRESULT enumerateGenerators(std::int32_t objectType, IKVIGeneratorEnumerator** out) override {
    if (!out) return KVI_FAIL;
    auto* made = new (std::nothrow) GeneratorEnumerator(objectType);
    if (!made) {
      *out = nullptr;
      return KVI_FAIL;
    }
    // When the classes key cannot be opened, the list stays empty and the call still answers
    // KVI_OK.
    if (ISH_Registry* classes = machine_key(std::u16string(kProductKey) + u"\\CLSID", kvp::KEY_READ)) {
      for (std::uint32_t i = 0;; ++i) {
        // The holders live inside the loop, so every pass, also one left by continue or break,
        // releases its name and key.
        Held<ISH_String> name;
        if (kvp::FAILED(classes->EnumKey(i, name.out())) || !name.p) break;
        Held<ISH_Registry> key;
        if (kvp::FAILED(classes->OpenKey(name.p, kvp::KEY_READ, key.out())) || !key.p) continue;
        const std::u16string type = read_text(key.p, u"KVObjectType");
        const std::string mine = std::to_string(objectType);
        // Kinds are compared as text and before any module is loaded: for kind 7 only "7" matches,
        // and a key of kind 9 or without a kind costs no load.
        if (type != std::u16string(mine.begin(), mine.end())) continue;
        IKVIString* idText = nullptr;
        const char16_t* t = nullptr;
        name.p->GetText(&t);
        KVCLSID id{};
        const bool parsed = CreateKVIString(t, &idText) == KVI_OK && KVUtil_KVCLSIDForString(idText, &id) == KVI_OK;
        if (idText) idText->release();
        if (!parsed) continue;
        if (IKVIGenerator* g = generator_of(read_text(key.p, u"InProcServer32"), id)) made->append(g);
      }
      classes->Release();
    }
    return hand_out(static_cast<IKVIGeneratorEnumerator*>(made), out);
  }

  KVIRESULT createGenerator(const KVCLSID& id, IKVIGenerator** out) override {
    if (!out) return KVI_FAIL;
    *out = nullptr;
    const std::u16string idText = id_text(id);
    ISH_Registry* key = idText.empty() ? nullptr
                                       : machine_key(std::u16string(kProductKey) + u"\\CLSID\\" + idText,
                                                     kvp::KEY_READ);
    if (!key) return KVI_FAIL;
    const std::u16string path = read_text(key, u"InProcServer32");
    key->Release();
    *out = generator_of(path, id);
    return *out ? KVI_OK : KVI_FAIL;
  }

 private:
};

}  // namespace

extern "C" KVIRESULT CreateKVIGeneratorRegistry(IKVIGeneratorRegistry** out) {
  if (!out) return KVI_FAIL;
  // When the allocation fails, hand_out gets null, sets *out to null and answers KVI_FAIL.
  return hand_out(static_cast<IKVIGeneratorRegistry*>(new (std::nothrow) GeneratorRegistry()), out);
}
