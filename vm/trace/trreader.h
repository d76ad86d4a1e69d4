#pragma once
// The trace-file reader: a finished trace file record by record, its group
// and library tables, and the names of the groups, classes and routines its
// records number (the trace group map).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/objmgr/objapi.h"
#include "vm/trace/trfile.h"

namespace kvvm::trace {

// One activity record as read.
struct Activity {
  std::uint64_t timer = 0;
  std::uint32_t kind = 0;
  std::uint32_t category = 0;
  std::uint16_t groupId = 0;    // routines and objects
  std::uint16_t classWord = 0;  // routines and objects
  std::uint16_t routine = 0;    // routines
  std::uint32_t identity = 0;   // routines and objects
  std::uint32_t word = 0;       // the line number or the SQL operation code
  std::int32_t value = 0;       // the user event's argument or the error's severity
  std::u16string text;          // message or label
  bool hasLabel = false;        // a "Begin" entry

  bool is_create() const { return kind == kActObjectCreate; }
  // The node class's script class name ("TraceRoutine" ...).
  const char* class_name() const;
};

struct GroupEntry {
  std::uint16_t id = 0;
  std::u16string name;
  std::uint32_t time = 0;
};

// The names behind the numbers of a trace, by the file's group ids; 0xFFFF
// gives the empty text (and "<unknown>" for routines).
class TraceNames {
 public:
  virtual ~TraceNames() = default;
  virtual std::u16string library_name(std::uint16_t group) = 0;
  virtual std::u16string group_name(std::uint16_t group) = 0;
  virtual std::u16string class_name(std::uint16_t group, std::uint16_t classWord) = 0;
  // The class name, after the group's name and "`" when the group is not
  // "_typedef" and its name differs from the class's.
  std::u16string qualified_class_name(std::uint16_t group, std::uint16_t classWord);
  // The routine's name as its class records it; an event's leading "+" is
  // left out when asked.
  virtual std::u16string routine_name(std::uint16_t group, std::uint16_t classWord, std::uint16_t routine,
                                      bool skipMarker) = 0;
  // The name without "+", the arguments in brackets and the return type.
  virtual std::u16string routine_display_name(std::uint16_t group, std::uint16_t classWord,
                                              std::uint16_t routine) = 0;
};

class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // 1, or 5 (no name, cannot open), 9 (already open), 11 (not a finished
  // trace file of this version, or its tables are not where and what the
  // header says).
  std::int32_t open(const char16_t* fileName);
  std::int32_t close();  // 8 when none is open
  std::int32_t reset();  // back to the first record; 8 when none is open
  bool is_open() const { return stream_ != nullptr; }

  // The next record, or none at the group table, at the end of the file, at
  // a kind outside 1 to 10, at a record cut short, at one that runs into the
  // group table and at one that names a group id at or above the slot count.
  std::optional<Activity> read_activity();
  // The last read found no record where one should be: the records do not
  // end exactly at the group table.
  bool damaged() const { return damaged_; }

  std::vector<GroupEntry> groups();
  std::vector<std::u16string> libraries();

  // Builds the trace group map for the calling session: 1, or negative.
  std::int32_t build_group_map(ob_this* caller);
  TraceNames* names() { return names_.get(); }
  // The map the reader uses from now on (tests).
  void set_names(std::unique_ptr<TraceNames> names) { names_ = std::move(names); }

  // "%s %s %016LX" and the kind's fields.
  std::u16string describe(const Activity& a);

  const Header& header() const { return header_; }
  const std::u16string& file_name() const { return fileName_; }
  std::int32_t last_error = kSuccess;

 private:
  // The records' bytes [at, at + n) in the read-ahead block, read on from the
  // file in large blocks; none when the records end before them.
  const std::uint8_t* view(std::uint64_t at, std::uint64_t n);

  std::FILE* stream_ = nullptr;
  std::u16string fileName_;
  Header header_;
  bool damaged_ = false;
  std::unique_ptr<TraceNames> names_;
  // The records are read from a block of the file of our own, where each
  // field was a call of the stream (with its lock) and each record asked the
  // stream for its position twice.
  std::uint64_t position_ = 0;  // of the next record
  std::vector<std::uint8_t> ahead_;
  std::uint64_t aheadAt_ = 0;  // the file's offset of ahead_[0]
};

// The library file for a library of a trace: the recorded name when that
// file exists; else, when both names hold a "\", the trace file's folder
// joined with the library's file name when that exists; else none.
std::optional<std::u16string> locate_library(const std::u16string& traceFile, const std::u16string& library);

}  // namespace kvvm::trace
