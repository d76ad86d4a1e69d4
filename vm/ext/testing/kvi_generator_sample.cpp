// A generator module for the tests: its factory makes a generator named
// after the first word of the class identifier, and refuses the identifier
// whose first word is 0xDEAD.
#include <cstdio>
#include <string>

#include "vm/ext/component/kvi.h"

namespace {

// The name, as a string of the module's own (it links nothing of the runtime).
class Name final : public IKVIString {
 public:
  explicit Name(std::u16string text) : text_(std::move(text)) {}
  KVIRESULT queryInterface(const KVIID&, void**) override { return KVI_FAIL; }
  std::uint32_t addRef() override { return ++refs_; }
  // The count starts at 1 for whoever made the object, so one release without an addRef deletes
  // it. The new count is copied first because refs_ is gone after the delete.
  std::uint32_t release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // The pointer is lent, not copied: it holds only as long as this object does. The text can't
  // change under it, as append and insert refuse.
  KVIRESULT getText(const char16_t** out) override {
    *out = text_.c_str();
    return KVI_OK;
  }
  // Counts UTF-16 units without the closing zero.
  KVIRESULT getLength(std::int32_t* out) override {
    *out = static_cast<std::int32_t>(text_.size());
    return KVI_OK;
  }
  KVIRESULT charAt(std::int32_t, char16_t*) override { return KVI_FAIL; }
  KVIRESULT append(IKVIString*) override { return KVI_FAIL; }
  KVIRESULT insert(std::int32_t, IKVIString*) override { return KVI_FAIL; }
  KVIRESULT substring(std::int32_t, std::int32_t, IKVIString**) override { return KVI_FAIL; }
  KVIRESULT copy(IKVIString**) override { return KVI_FAIL; }
  // Even an empty text is not null.
  KVIRESULT isNull(std::int32_t* out) override {
    *out = 0;
    return KVI_OK;
  }
  KVIRESULT compare(IKVIString*, std::int32_t*) override { return KVI_FAIL; }
  // Deletes at once, whatever the count says.
  void deleteThis() override { delete this; }

 private:
  std::u16string text_;
  std::uint32_t refs_ = 1;
};

class Generator final : public IKVIGenerator {
 public:
  explicit Generator(std::uint32_t word) : word_(word) {}
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    // On refusal the out pointer is left as it was, so callers must go by the result.
    if (!(iid == IID_IKVIGenerator || iid == IID_IKVIUnknown)) return KVI_FAIL;
    // The pointer handed out carries a reference of its own, which the caller must release.
    addRef();
    *out = static_cast<IKVIGenerator*>(this);
    return KVI_OK;
  }
  std::uint32_t addRef() override { return ++refs_; }
  std::uint32_t release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  KVIRESULT reserved3() override { return KVI_OK; }
  KVIRESULT getName(IKVIString** out) override {
    // The longest name is 10 characters, 8 hex digits and the closing zero, 19 in all.
    char text[32];
    // Upper-case hex without leading zeros: a first word of 0x00001A2B gives "Generator 1A2B".
    std::snprintf(text, sizeof text, "Generator %X", static_cast<unsigned>(word_));
    // The name is plain ASCII, so widening it character by character below is a correct
    // conversion.
    const std::string s(text);
    *out = new Name(std::u16string(s.begin(), s.end()));
    return KVI_OK;
  }

 private:
  std::uint32_t word_;
  std::uint32_t refs_ = 1;
};

class Factory final : public IKVIGeneratorFactory {
 public:
  KVIRESULT queryInterface(const KVIID&, void**) override { return KVI_FAIL; }
  std::uint32_t addRef() override { return ++refs_; }
  std::uint32_t release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  KVIRESULT createGenerator(const KVCLSID& id, IKVIGenerator** out) override {
    // The refusal the tests can provoke; nothing is made and the out pointer is not written.
    if (id.Data1 == 0xDEAD) return KVI_FAIL;
    *out = new Generator(id.Data1);
    return KVI_OK;
  }

 private:
  std::uint32_t refs_ = 1;
};

}  // namespace

// Each call makes a new factory whose single reference belongs to the caller. C linkage and
// default visibility let a loader find the entry by its plain name.
extern "C" __attribute__((visibility("default"))) KVIRESULT CreateKVIGeneratorFactory(IKVIGeneratorFactory** out) {
  *out = new Factory;
  return KVI_OK;
}
