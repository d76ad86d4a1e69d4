// The trace group map: the groups of a trace file, by the file's group ids,
// with the names of their libraries, classes and routines.
#include <map>

#include "vm/objmgr/obinternal.h"
#include "vm/trace/trreader.h"

namespace kvvm::trace {

namespace {

constexpr std::int32_t kLibraryMissing = -1;

class TraceGroupMap final : public TraceNames {
 public:
  TraceGroupMap(ob_this* caller, std::vector<GroupEntry> groups) : caller_(caller) {
    for (GroupEntry& g : groups) groups_[g.id] = std::move(g.name);
  }

  std::u16string library_name(std::uint16_t group) override {
    (void)mapped(group);
    return {};
  }
  std::u16string group_name(std::uint16_t group) override {
    const auto it = groups_.find(group);
    return group == kPseudoGroup || it == groups_.end() ? std::u16string() : it->second;
  }
  std::u16string class_name(std::uint16_t group, std::uint16_t) override {
    (void)mapped(group);
    return {};
  }
  std::u16string routine_name(std::uint16_t group, std::uint16_t, std::uint16_t, bool) override {
    (void)mapped(group);
    return u"<unknown>";
  }
  std::u16string routine_display_name(std::uint16_t group, std::uint16_t, std::uint16_t) override {
    (void)mapped(group);
    return u"<unknown>";
  }

 private:
  // The analysis session's id of a file group: none while the map has no
  // session to load the traced application's groups into, which the debug
  // trace says once per group.
  bool mapped(std::uint16_t group) {
    if (group == kPseudoGroup) return false;
    const auto it = groups_.find(group);
    if (it == groups_.end()) return false;
    if (reported_.emplace(group, true).second) {
      OB_TRACE(caller_, 0, u"TraceGroupMapGroup::GetGroupId, Could not find group '%s'\n", it->second.c_str());
    }
    return false;
  }

  ob_this* caller_;
  std::map<std::uint16_t, std::u16string> groups_;
  std::map<std::uint16_t, bool> reported_;
};

}  // namespace

std::int32_t TraceFile::build_group_map(ob_this* caller) {
  if (!stream_) return kLibraryMissing;
  for (const std::u16string& library : libraries()) {
    if (!locate_library(fileName_, library)) return kLibraryMissing;
  }
  names_ = std::make_unique<TraceGroupMap>(caller, groups());
  return kSuccess;
}

}  // namespace kvvm::trace
