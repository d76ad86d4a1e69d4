// The binary form as the storage savers and loaders reach it: the "object"
// stream of a report storage holds the container of rpbin.h.
#include <vector>

#include "engine/definition/binary/rpbin.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "platform/storage/storage.h"

namespace {

class RPBinaryForm final : public RPBinaryFormService {
 public:
  std::int32_t Save(RPInstance* instance, RPStream* stream) override {
    if (!instance || !stream) return 0;
    const std::vector<std::uint8_t> image = rpBinSaveToImage(instance);
    if (image.empty() || image.size() > 0x7FFFFFFF) return 0;
    std::uint32_t done = 0;
    const auto n = static_cast<std::uint32_t>(image.size());
    return kvp::SUCCEEDED(stream->Write(image.data(), n, &done)) && done == n ? 1 : 0;
  }

  RPInstance* Load(RPStream* stream, ob_this* host) override {
    if (!stream) return nullptr;
    std::vector<std::uint8_t> image;
    std::uint8_t chunk[16384];
    for (;;) {
      std::uint32_t done = 0;
      if (kvp::FAILED(stream->Read(chunk, sizeof chunk, &done))) return nullptr;
      if (done > sizeof chunk) return nullptr;
      image.insert(image.end(), chunk, chunk + done);
      if (done < sizeof chunk) break;
    }
    return rpBinLoadFromImage(image.data(), image.size(), host);
  }
};

RPBinaryForm g_form;

// The engine's storages use the real form from the start.
struct Installer {
  Installer() { rpSetBinaryFormService(&g_form); }
} g_installer;

}  // namespace
