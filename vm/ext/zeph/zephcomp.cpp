// The component record of a hosted component: filled from the server's
// repository through kvzeph120, it names the component class, its
// application and its libraries, and keeps the member descriptors that all
// instances share. Also the entry points through which the server makes
// components and instances.
#include <cstring>
#include <string>

#include "base/extcall/extcall.h"
#include "base/files/osfile.h"
#include "base/heap/kvheap.h"
#include "platform/kernel/kernel.h"
#include "vm/ext/zeph/zephhost.h"
#include "vm/ext/zeph/zephtext.h"

namespace kvvm::zeph {
namespace {

// Must keep the same layout as CKV_Component::Property, two pointers with the name first, because
// readRepository casts the returned array from one type to the other.
struct RepPair {
  char16_t* name;
  char16_t* value;
};
using GetRepInfo = std::int32_t (*)(const char16_t* component, RepPair** properties, std::uint32_t* count);

// An open that fails with error 32 or 80 still counts as present; any other failure means the path
// is missing.
bool exists(const char16_t* path) {
  OS_OPENINFO info{};
  if (osOpenFile(path, &info, OF_EXIST) != -1) return true;
  return info.error == 32 || info.error == 80;
}

// A "$" library lies in the component's own repository folder: a ".." step
// would lead out of it.
bool leaves_its_folder(const char16_t* name) {
  // Only a whole segment equal to ".." counts: "a\..\b" splits into "a", ".." and "b" and answers
  // true, while "..a\b" answers false. Both slash kinds separate segments.
  const std::u16string_view text = name;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = text.size();
    if (text.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

// Skips blanks, takes one optional sign and stops at the first character that is not a digit, so "
// -12x" gives -12 and text without digits gives 0. The text must not be null.
std::int32_t to_int(const char16_t* text) {
  std::int32_t sign = 1, value = 0;
  const char16_t* p = text;
  while (*p == u' ' || *p == u'\t') ++p;
  if (*p == u'-' || *p == u'+') sign = *p++ == u'-' ? -1 : 1;
  for (; *p >= u'0' && *p <= u'9'; ++p) value = value * 10 + (*p - u'0');
  return sign * value;
}

}  // namespace

CKV_Component::CKV_Component() { storage_ = kvstg_begin_nofast(0); }

// Also cleans up after a failed load: library_ is set only as the last step of a successful read,
// so a module that readRepository closed itself is not closed again here.
CKV_Component::~CKV_Component() {
  for (char16_t* l : libraries_) KvHeap_free(l);
  drop_methods();
  drop_properties();
  for (MemberDescriptor*& e : events_) {
    free_descriptor(e);
    e = nullptr;
  }
  free_properties();
  KvHeap_free(componentName_);
  KvHeap_free(packageName_);
  if (library_) os_closelib(static_cast<kvp::HMODULE>(library_));
  if (storage_) kvstg_end(storage_);
}

void CKV_Component::release() { delete this; }

void CKV_Component::free_properties() {
  for (std::uint32_t i = 0; propertyList_ && i < propertyCount_; ++i) {
    KvHeap_free(propertyList_[i].name);
    KvHeap_free(propertyList_[i].value);
  }
  KvHeap_free(propertyList_);
  propertyList_ = nullptr;
  propertyCount_ = 0;
  // Both point into the values just freed, so they must be cleared together with the list.
  applicationName_ = className_ = nullptr;
}

// Null means either that no entry matches or that the first match has a null value; a caller
// cannot tell the two apart.
const char16_t* CKV_Component::property(const char16_t* name) const {
  for (std::uint32_t i = 0; name && i < propertyCount_; ++i) {
    if (propertyList_[i].name && same_no_case(propertyList_[i].name, name)) return propertyList_[i].value;
  }
  return nullptr;
}

// Answers 0 only when class, application name and library files are all there. A failure after the
// properties were fetched leaves them, and libraries already copied, in the component for its
// destructor to free.
std::int32_t CKV_Component::readRepository(const char16_t* componentName) {
  std::int32_t ok = 0, loaded = 0;
  kvp::HMODULE module = os_openlib(u"kvzeph120.dll", &ok, &loaded);
  if (!module) return 1;
  auto get = reinterpret_cast<GetRepInfo>(os_get_funcptr(u"obGetZephRepPropertyInfo", module));
  if (!get) {
    os_closelib(module);
    return 1;
  }
  RepPair* pairs = nullptr;
  std::uint32_t count = 0;
  if (get(componentName, &pairs, &count) < 0) {
    log_line(u"KV Unable to get component information from repository for %s", componentName);
    os_closelib(module);
    return 1;
  }
  // The component owns the array from here on, so the error returns below need not free it. A null
  // array forces the count to 0.
  propertyList_ = reinterpret_cast<Property*>(pairs);
  propertyCount_ = pairs ? count : 0;

  const char16_t* libraryList = nullptr;
  // Stays -1 when the repository has no cookie entry, and then "$" names are not expanded. An
  // entry with a null value gives 0, which does expand them.
  std::int32_t cookie = -1;
  // When a name occurs twice the last entry wins here, unlike property(), which answers the first.
  // An empty library list does not replace an earlier one.
  for (std::uint32_t i = 0; i < propertyCount_; ++i) {
    const char16_t* n = propertyList_[i].name;
    const char16_t* v = propertyList_[i].value;
    if (!n) continue;
    if (same_no_case(n, kPropAppName)) {
      applicationName_ = v;
    } else if (same_no_case(n, kPropClass)) {
      className_ = v;
    } else if (same_no_case(n, kPropMachineCode)) {
      machineCode_ = v && same_no_case(v, u"true");
    } else if (same_no_case(n, kPropCookie)) {
      cookie = v ? to_int(v) : 0;
    } else if (same_no_case(n, kPropLibraryList)) {
      if (v && v[0]) libraryList = v;
    } else if (same_no_case(n, kPropLiveEdit)) {
      liveEdit_ = v && same_no_case(v, u"true");
    } else if (same_no_case(n, kPropDebug)) {
      debug_ = v && same_no_case(v, u"true");
    }
  }

  bool librariesFound = libraryList != nullptr;
  if (librariesFound) {
    std::u16string prefix;
    if (cookie >= 0) {
      if (auto root = kvp::kernel::get_env(u"ZEPHRAN")) prefix = *root;
      std::u16string name = componentName;
      for (char16_t& c : name) {
        if (c == u'/') c = u'\\';
      }
      // With ZEPHRAN set to D:\Z, component "shop/cart" and cookie 7, the prefix is
      // D:\Z\Repository\Component\shop\cart\C7\.
      prefix += u"\\Repository\\Component\\" + name + u"\\C" + to_u16(std::to_string(cookie)) + u"\\";
      if (prefix.size() > 511) prefix.resize(511);
    }
    const std::u16string list = libraryList;
    std::size_t start = 0;
    // Empty pieces are skipped: "a.x;;b.x;" yields just "a.x" and "b.x".
    while (start <= list.size()) {
      std::size_t end = list.find(u';', start);
      if (end == std::u16string::npos) end = list.size();
      if (end > start) {
        if (char16_t* name = heap_copy(list.substr(start, end - start))) {
          libraries_.push_back(name);
        }
      }
      start = end + 1;
    }
    // Taken by reference so that an expanded path replaces the entry in the vector. The folder
    // check comes before the join, and one bad or missing library fails the whole load.
    for (char16_t*& library : libraries_) {
      if (library[0] == u'$' && leaves_its_folder(library + 1)) {
        librariesFound = false;
        break;
      }
      if (cookie >= 0 && library[0] == u'$') {
        char16_t* joined = heap_copy(prefix + (library + 1));
        // The old copy is freed only once the joined one exists, so the vector never holds a freed
        // pointer.
        if (joined) {
          KvHeap_free(library);
          library = joined;
        }
      }
      if (!exists(library)) {
        librariesFound = false;
        break;
      }
    }
  }
  if (!applicationName_ || !className_ || !librariesFound) {
    log_line(u"KV Unable to get component class, application name or librarylist from repository for %s",
             componentName);
    os_closelib(module);
    return 1;
  }
  const std::u16string full = componentName;
  // Splits at the last slash: "shop/eu/cart" gives package "shop/eu" and component "cart". A name
  // without a slash becomes the package, and the component name is empty.
  const std::size_t slash = full.rfind(u'/');
  componentName_ = heap_copy(slash == std::u16string::npos ? u"" : full.substr(slash + 1));
  packageName_ = heap_copy(slash == std::u16string::npos ? full : full.substr(0, slash));
  library_ = module;
  return 0;
}

std::int32_t CKV_Component::load(const char16_t* componentName) {
  struct Call {
    CKV_Component* self;
    const char16_t* name;
  } call{this, componentName};
  // The repository read answers 1 without an exception; the guard's fatal
  // results are the negative ones.
  std::int32_t read = 1;
  // The guard takes a plain function pointer, so the lambda cannot capture and gets its call and
  // its result slot through this struct.
  struct Frame {
    Call* call;
    std::int32_t* read;
  } frame{&call, &read};
  const std::int32_t rc = guarded(
      Op::Load,
      [](void* p, ZephStream*) -> std::int32_t {
        auto* f = static_cast<Frame*>(p);
        *f->read = f->call->self->readRepository(f->call->name);
        return 0;
      },
      &frame, nullptr, this, nullptr);
  return rc < 0 ? 1 : read;
}

// The new object stores a bare pointer to this component, which must therefore outlive its use by
// the object. Answers null when memory runs out.
CKV_Object* CKV_Component::makeObject() {
  auto* object = new (std::nothrow) CKV_Object(this);
  if (log_switch()) {
    if (object) {
      log_line(u"KV_Component::create: created KV_Object for %s", className());
    } else {
      log_line(u"KV_Component::create: failed KV_Object creation '%.120s'", className());
    }
  }
  return object;
}

CKV_Object* CKV_Component::create() {
  struct Frame {
    CKV_Component* self;
    CKV_Object* made;
  } frame{this, nullptr};
  const std::int32_t rc = guarded(
      Op::Create,
      [](void* p, ZephStream*) -> std::int32_t {
        auto* f = static_cast<Frame*>(p);
        f->made = f->self->makeObject();
        // A failed allocation is turned into a negative result, so the guard sees it as a failure
        // of the operation.
        return f->made ? 0 : -1;
      },
      &frame, nullptr, this, nullptr);
  return rc < 0 ? nullptr : frame.made;
}

}  // namespace kvvm::zeph

using kvvm::zeph::CKV_Component;

extern "C" {

CKV_Component* new_KV_Component() { return new (std::nothrow) CKV_Component(); }

// Answers null for a null name, a failed load or lack of memory; each exit after the component is
// made releases it first.
ZephComponentRecord* new_ZephComponent(const char16_t* componentName) {
  if (!componentName) return nullptr;
  CKV_Component* component = new_KV_Component();
  if (!component) return nullptr;
  if (component->load(componentName) != 0) {
    component->release();
    return nullptr;
  }
  auto* record = static_cast<ZephComponentRecord*>(KvHeap_malloc(sizeof(ZephComponentRecord)));
  if (!record) {
    component->release();
    return nullptr;
  }
  // The server calls through this first word and passes the record itself, so both fields must be
  // set before the record is handed out.
  record->createInstance = ZephComponent_createInstance;
  record->component = component;
  return record;
}

}  // extern "C"
