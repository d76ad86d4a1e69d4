#pragma once
// The profiling model: per-routine, per-line and per-call hit counts and
// times of a trace file. Times are signed tick counts of the trace's timer;
// seconds() converts them with the file's ticks per second.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/objmgr/objapi.h"
#include "vm/trace/trmodel.h"

namespace kvvm::trace {

// Routine kinds (the script enumeration profileroutinekind).
enum : std::int32_t {
  kRoutineFunction = 1,
  kRoutineEvent = 2,  // derived: a function whose name begins with "+"
  kRoutineEsql = 3,
  kRoutineRoot = 4,
  kRoutineGarbageCollection = 5,
  kRoutineObjectCreation = 6,
  kRoutineObjectDestruction = 7,
};

struct Figures {
  std::int32_t hits = 0;
  std::int64_t self = 0;
  std::int64_t total = 0;
  std::int64_t minSelf = std::numeric_limits<std::int64_t>::max();
  std::int64_t maxSelf = 0;
  std::int64_t minTotal = std::numeric_limits<std::int64_t>::max();
  std::int64_t maxTotal = 0;
  void add(std::int64_t elapsed, std::int64_t child);
};

// p(x, base): x * 100000 / base in whole numbers, times 0.001; 0 for a base of 0.
double percent(std::int64_t x, std::int64_t base);

struct ProfileRoutine;
struct ProfileClass;
struct ProfGroup;
struct ProfileLine;

struct ProfileCall : Figures {
  ProfileLine* callingLine = nullptr;  // none for a merged copy
  ProfileRoutine* calledRoutine = nullptr;
  ProfileRoutine* mergedCaller = nullptr;  // the calling routine of a merged copy
  bool merged = false;
  std::int64_t outermostTotal = 0;
  double percentCallerTotal = 0, percentCalleeSelf = 0, percentCalleeTotal = 0;
  ProfileRoutine* calling_routine() const;
};

struct ProfileLine : Figures {
  std::uint32_t number = 0;
  ProfileRoutine* routine = nullptr;
  std::vector<ProfileCall*> outgoing;
  double percentSelf = 0, percentTotal = 0;
};

struct ProfileRoutine : Figures {
  std::int32_t kind = kRoutineFunction;
  std::uint16_t number = 0;  // the routine number, or the SQL operation code
  ProfileClass* cls = nullptr;
  std::vector<ProfileCall*> incoming, outgoing;
  std::vector<std::unique_ptr<ProfileLine>> lines;  // by line number
  bool hasLines = false;
  std::uint32_t depth = 0;
  double percentSelf = 0, percentTotal = 0;
  // The merged call lists, built on first request (none: no merge happened).
  bool mergedBuilt = false;
  std::vector<ProfileCall*> mergedOutgoing;
  bool incomingBuilt = false;
  std::vector<ProfileCall*> mergedIncoming;

  ProfileLine* line(std::uint32_t n);
};

struct ProfileClass {
  std::uint16_t classWord = 0xFFFF;
  ProfGroup* group = nullptr;  // none for the SQL class
  std::vector<ProfileRoutine*> routines;  // by routine number
  ProfileRoutine* createRoutine = nullptr;
  ProfileRoutine* destroyRoutine = nullptr;
};

struct ProfGroup {
  std::uint16_t id = 0;
  std::u16string name;
  std::uint32_t time = 0;
  std::vector<std::unique_ptr<ProfileClass>> classes;  // by class number, gaps empty
};

class Profiling : public TraceModel {
 public:
  // 15 without a name, 13 when built, reader failures, 25 when the libraries
  // cannot be found; else 1.
  std::int32_t build(ob_this* s, Progress progress = {});
  std::int32_t destroy();  // 12 when not built

  const std::vector<ProfileRoutine*>& routines() const { return routineList_; }
  std::vector<ProfileClass*> classes() const;
  ProfileRoutine* system_routine() const { return system_; }

  // Names of routines and classes.
  std::u16string routine_name(const ProfileRoutine* r);
  bool is_event(const ProfileRoutine* r);
  std::int32_t routine_kind(const ProfileRoutine* r);  // kind 1 with a "+" name gives 2
  std::u16string class_name(const ProfileClass* c);
  std::u16string library_name(const ProfileClass* c);

  // The call lists; with aggregate the merged lists where a merge happened.
  const std::vector<ProfileCall*>& outgoing_calls(ProfileRoutine* r, bool aggregate);
  const std::vector<ProfileCall*>& incoming_calls(ProfileRoutine* r, bool aggregate);

 private:
  void advance();
  // An activation whose exit is awaited while the model is built.
  struct Activation {
    ProfileRoutine* routine;
    ProfileLine* callingLine;
    std::uint64_t entryTimer, lineStart;
    ProfileLine* current;      // the line running now
    std::int64_t childTotal;   // the activations nested in it so far
    std::int64_t lineChild;    // those nested in the current line
  };
  // The activation's total time, or -1 when it or one inside it is broken.
  std::int64_t accumulate(const Activity& entry, ProfileLine* callingLine);
  ProfileRoutine* routine_for(const Activity& a);
  ProfileRoutine* make_routine(std::int32_t kind, std::uint16_t number, ProfileClass* cls, bool listed);
  ProfileClass* class_for(std::uint16_t group, std::uint16_t classWord);
  ProfileCall* call_for(ProfileLine* from, ProfileRoutine* to);
  void finish(ProfileRoutine* r, std::int64_t modelTotal);
  bool build_merged_outgoing(ProfileRoutine* r);

  std::vector<std::unique_ptr<ProfGroup>> groups_;  // by the file's group id, gaps empty
  std::vector<std::unique_ptr<ProfileRoutine>> owned_;
  std::vector<std::unique_ptr<ProfileCall>> calls_;
  std::vector<ProfileRoutine*> routineList_;
  ProfileRoutine* system_ = nullptr;
  ProfileRoutine* unnamedRoot_ = nullptr;
  ProfileRoutine* gc_ = nullptr;
  std::unique_ptr<ProfileClass> esqlClass_;
  std::vector<Activation> activations_;
};

}  // namespace kvvm::trace
