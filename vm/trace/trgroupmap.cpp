// The trace group map: the groups of a trace file, by the file's group ids,
// loaded into a private analysis session on the trace's library list, which
// names their libraries, classes and routines.
#include <map>

#include "vm/interp/rtcall.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obsearch.h"
#include "vm/reflect/rfsession.h"
#include "vm/trace/trreader.h"
#include "vm/values/otargs.h"

namespace kvvm::trace {

namespace {

constexpr std::int32_t kMapFailed = -1;
constexpr std::u16string_view kTypedefGroup = u"_typedef.grp";
constexpr std::u16string_view kUnknown = u"<unknown>";
constexpr std::uint32_t kAnalysisFlags = 3;

// Groups are loaded lazily: the constructor keeps only the file's ids and names, start() opens the
// session, and mapped() turns a file id into the session's id when it is first needed. start()
// must come before the lookups that go through mapped(), which otherwise find no group.
class TraceGroupMap final : public TraceNames {
 public:
  TraceGroupMap(ob_this* caller, const std::vector<GroupEntry>& groups) : caller_(caller) {
    // A repeated id keeps the last name given, because operator[] reuses its entry.
    for (const GroupEntry& g : groups) groups_[g.id].name = g.name;
  }
  // The session is closed through the caller it was opened with, so the caller must outlive the
  // map.
  ~TraceGroupMap() override {
    if (analysis_.session) kvvm::reflect::close_analysis_session(caller_, analysis_);
  }
  // A copy would close the same analysis session a second time.
  TraceGroupMap(const TraceGroupMap&) = delete;
  TraceGroupMap& operator=(const TraceGroupMap&) = delete;

  // The analysis session on the libraries: false when it cannot be made.
  bool start(const std::vector<std::u16string>& libraries) {
    analysis_ = kvvm::reflect::open_analysis_session(caller_, libraries, OB_MODE_DEVELOPMENT, kAnalysisFlags);
    session_ = analysis_.session;
    return analysis_.shared;
  }

  std::u16string library_name(std::uint16_t group) override {
    const std::uint16_t id = mapped(group);
    // The first test also covers a missing session, for which mapped() answers OB_NO_GROUP, so
    // session_ is not null when its system group is compared.
    if (id == OB_NO_GROUP || id == session_->systemGroupId) return {};
    const char16_t* lib = ob_get_group_lib(session_, id);
    return lib ? lib : u"";
  }
  // Answered from the file's own table, so it works even for a group that cannot be loaded.
  std::u16string group_name(std::uint16_t group) override {
    const auto it = groups_.find(group);
    return group == kPseudoGroup || it == groups_.end() ? std::u16string() : it->second.name;
  }
  std::u16string class_name(std::uint16_t group, std::uint16_t classWord) override {
    const std::uint16_t id = mapped(group);
    if (id == OB_NO_GROUP) return {};
    const char16_t* name = kvvm::rt::call_seams().class_name(session_, id, classWord);
    return name ? name : u"";
  }
  std::u16string routine_name(std::uint16_t group, std::uint16_t classWord, std::uint16_t routine,
                              bool skipMarker) override {
    const std::uint16_t id = mapped(group);
    const char16_t* name =
        id == OB_NO_GROUP ? nullptr : kvvm::rt::call_seams().routine_name(session_, id, classWord, routine, true);
    // Unlike a library or class name, a missing routine name is a visible text, which
    // routine_display_name() compares against to stop early.
    if (!name) return std::u16string(kUnknown);
    std::u16string out(name);
    if (skipMarker && !out.empty() && out[0] == u'+') out.erase(0, 1);
    return out;
  }
  // Builds a signature without parameter names: a Ref long, a string array and variable arguments,
  // returning long, give "of_sum(Ref long, string[], ...) long". A routine without a prototype
  // keeps its bare name.
  std::u16string routine_display_name(std::uint16_t group, std::uint16_t classWord, std::uint16_t routine) override {
    if (classWord == 0xFFFF) return std::u16string(kUnknown);
    std::u16string out = routine_name(group, classWord, routine, true);
    if (out == kUnknown) return out;
    const std::uint16_t id = mapped(group);
    kvvm::rt::Prototype proto;
    if (!kvvm::rt::call_seams().prototype(session_, id, classWord, routine, &proto)) return out;
    out += u"(";
    bool first = true;
    for (const kvvm::rt::Parameter& p : proto.params) {
      if (!first) out += u", ";
      first = false;
      if (p.pass == 3) out += u"ReadOnly ";
      if (p.pass == 1) out += u"Ref ";
      out += type_name(p.groupId, p.type);
      if (p.array) out += u"[]";
    }
    // first is still true when no parameter was written, so variable arguments alone give "(...)"
    // without a comma.
    if (proto.varArgs) out += first ? u"..." : u", ...";
    out += u")";
    kvvm::rt::RoutineEntry e;
    if (kvvm::rt::call_seams().routine_entry(session_, id, classWord, routine, &e) && e.returnType != OT_VOID) {
      out += u" ";
      out += type_name(id, e.returnType);
    }
    return out;
  }

 private:
  struct Entry {
    std::u16string name;
    // OB_NO_GROUP both before the first lookup and after a failed one; tried tells the two apart.
    std::uint16_t mapped = OB_NO_GROUP;
    bool tried = false;
  };

  std::u16string type_name(std::uint16_t groupId, std::uint16_t type) {
    void* data = groupId == OB_NO_GROUP ? nullptr : ob_group_data(session_, groupId);
    const char16_t* name = ot_get_class_name(session_, data, type);
    return name ? name : u"";
  }

  // The analysis session's id of a file group, found and loaded on first use.
  std::uint16_t mapped(std::uint16_t group) {
    if (!session_ || group == kPseudoGroup) return OB_NO_GROUP;
    const auto it = groups_.find(group);
    if (it == groups_.end()) return OB_NO_GROUP;
    Entry& e = it->second;
    if (e.tried) return e.mapped;
    // Set before the search, so that a failing group is searched for and traced once, not for each
    // name asked of it.
    e.tried = true;
    // This group is not searched for in the libraries: it stands for the session's system group.
    if (e.name == kTypedefGroup) return e.mapped = session_->systemGroupId;
    const char16_t* library = ob_grp_srch_in_appl(session_, e.name.c_str());
    if (!library) {
      OB_TRACE(caller_, 0, u"TraceGroupMapGroup::GetGroupId, Could not find group '%s'\n", e.name.c_str());
      return OB_NO_GROUP;
    }
    const std::u16string lib(library);
    OB_GROUP_DATA* data = ob_loader_load_group(session_, lib.c_str(), e.name.c_str(), OB_LOCK_UNLOCKED, 0);
    if (!data) {
      OB_TRACE(caller_, 0, u"TraceGroupMapGroup::GetGroupId, Could not load group '%s'\n", e.name.c_str());
      return OB_NO_GROUP;
    }
    return e.mapped = data->groupId;
  }

  ob_this* caller_;
  kvvm::reflect::AnalysisSession analysis_;
  ob_this* session_ = nullptr;
  std::map<std::uint16_t, Entry> groups_;
};

}  // namespace

// One library that cannot be located fails the whole map. names_ is replaced only at the end, so a
// failure leaves the former names in place, and the unique_ptr closes a session that start() may
// have opened.
std::int32_t TraceFile::build_group_map(ob_this* caller) {
  if (!stream_) return kMapFailed;
  std::vector<std::u16string> found;
  for (const std::u16string& library : libraries()) {
    const std::optional<std::u16string> at = locate_library(fileName_, library);
    if (!at) return kMapFailed;
    found.push_back(*at);
  }
  auto map = std::make_unique<TraceGroupMap>(caller, groups());
  if (!map->start(found)) return kMapFailed;
  names_ = std::move(map);
  return kSuccess;
}

}  // namespace kvvm::trace
