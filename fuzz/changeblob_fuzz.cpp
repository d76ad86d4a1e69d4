// Change blobs: applying any bytes to a data store of every column type
// never breaks it, and a blob the store writes afterwards applies whole to
// a fresh store.
#include <cstdint>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rpservices.h"
#include "fuzz/fuzz_support.h"

namespace {

const char16_t kTyped[] =
    u"release 12;\n"
    u"table(column=(type=char(10) name=c dbname=\"c\") column=(type=number name=n dbname=\"n\") "
    u"column=(type=datetime name=dt dbname=\"dt\") column=(type=date name=d dbname=\"d\") "
    u"column=(type=time name=tm dbname=\"tm\") column=(type=timestamp name=ts dbname=\"ts\") "
    u"column=(type=decimal(2) name=m dbname=\"m\") column=(type=real name=f dbname=\"f\") "
    u"column=(type=long name=l dbname=\"l\") column=(type=ulong name=u dbname=\"u\") "
    u"retrieve=\"select c from t\")";

// A completed window-less store, destroyed with its storage.
struct Store {
  RPInstance* r = nullptr;
  Store() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(kTyped, error, nullptr, 0);
    if (!r || !r->report || r->report->Init() != 1) kvfuzz::broken("the fixture report does not complete");
  }
  ~Store() { r->report->Destroy(); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fuzzed definitions name web services: no proxy is generated, which
  // would read their description locations, files and addresses alike.
  static const RPWebServiceProxyStep kept = rpSetWebServiceProxyStep([](RPCompileContext*) {});
  (void)kept;
  if (size > (1u << 20)) return 0;
  static const bool started = [] {
    rpSetDataStoreHWndBehavior(0);
    return true;
  }();
  (void)started;
  Store target;
  if (target.r->report->SetChanges(data, static_cast<std::int32_t>(size), nullptr) != 0) return 0;
  std::uint8_t* written = nullptr;
  std::int32_t rows = 0;
  const std::int32_t length = target.r->report->GetChanges(&written, nullptr, &rows);
  if (length < 0) return 0;
  Store fresh;
  const std::int32_t applied = fresh.r->report->SetChanges(written, length, nullptr);
  kvstg_fee(target.r->storage, written);
  if (applied != 0) kvfuzz::broken("a blob the store wrote does not apply to a fresh store");
  return 0;
}
