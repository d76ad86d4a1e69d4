// The binary form as the storage savers and loaders reach it: the "object"
// stream of a report storage holds the container of rpbin.h.
#include "engine/binary/rpbin.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "platform/storage/storage.h"

namespace {

class RPBinaryForm final : public RPBinaryFormService {
 public:
  std::int32_t Save(RPInstance* instance, RPStream* stream) override {
    if (!instance || !stream) return 0;
    RPBinWriteContext context(instance);
    return rpBinSaveInstance(&context, instance) ? rpBinWriteStream(&context, stream) : 0;
  }

  RPInstance* Load(RPStream* stream, ob_this* host) override {
    RPBinReadContext context;
    if (!rpBinReadStream(&context, stream)) return nullptr;
    RPInstance* made = rpBinLoadInstance(&context, 1, host);
    if (made && made->report) made->report->Prepare();
    return made;
  }
};

RPBinaryForm g_form;

// The engine's storages use the real form from the start.
struct Installer {
  Installer() { rpSetBinaryFormService(&g_form); }
} g_installer;

}  // namespace
