#include "vm/trace/trids.h"

namespace kvvm::trace {

std::uint32_t ObjectIds::of(const void* instance) {
  if (!instance) return 0;
  const auto [it, added] = live_.try_emplace(reinterpret_cast<std::uintptr_t>(instance), 0);
  if (added) it->second = next();
  return it->second;
}

std::uint32_t ObjectIds::created(const void* instance) {
  if (!instance) return 0;
  // An entry left at this address belongs to an instance whose destruction
  // was not recorded; the new instance is another object.
  return live_[reinterpret_cast<std::uintptr_t>(instance)] = next();
}

std::uint32_t ObjectIds::destroyed(const void* instance) {
  if (!instance) return 0;
  const auto it = live_.find(reinterpret_cast<std::uintptr_t>(instance));
  if (it == live_.end()) return next();  // met for the first time as it goes
  const std::uint32_t id = it->second;
  live_.erase(it);
  return id;
}

}  // namespace kvvm::trace
