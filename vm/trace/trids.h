#pragma once
// The object identities of a trace: a 32-bit serial number given to an
// instance when the trace first meets it (its creation, or a call or a
// destruction of an instance made before), kept while the instance lives and
// forgotten when its destruction has been recorded. Numbers start at 1 and
// are not given twice in one trace: a trace counts its records in 32 bits, so
// it cannot meet more instances than there are numbers. 0 stands for no
// instance.
#include <cstdint>
#include <unordered_map>

namespace kvvm::trace {

class ObjectIds {
 public:
  // The instance's number, given now when it has none.
  std::uint32_t of(const void* instance);
  // A new number for a new instance at this address.
  std::uint32_t created(const void* instance);
  // The instance's number, forgotten: the address is free again.
  std::uint32_t destroyed(const void* instance);
  std::size_t live() const { return live_.size(); }

 private:
  std::uint32_t next() { return next_++; }
  std::unordered_map<std::uintptr_t, std::uint32_t> live_;
  std::uint32_t next_ = 1;
};

}  // namespace kvvm::trace
