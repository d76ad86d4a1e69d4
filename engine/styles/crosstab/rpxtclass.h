#pragma once
// The report object of a crosstab report: the style hooks that tell which
// result column carries which value and header, replace "@" names in texts
// and fetch the source rows on their own. The class is made for every
// report of the crosstab style once this module is part of the engine.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/definition/rpobject.h"

class RPCrosstabReport final : public RPCrosstabRP {
 public:
  using RPCrosstabRP::RPCrosstabRP;
  // The kept source table and its temporary storage go with the report.
  ~RPCrosstabReport() override;
  // The crosstab of the source rows just retrieved into the current table,
  // made in the result table, which becomes the current one again.
  void CalcData(RPDataTable* result) override;
  using RPCrosstabRP::CalcData;
  // Frees the instance's current table entirely (its rows first).
  void FreeTable() override;
  // Frees the rows of the current table's primary buffer.
  void ReleaseRows() override;
  // Installs the result table. With discard the current table is freed;
  // otherwise it is kept as the source table, its rows saved into the
  // report's temporary storage (entry "data", or for a crosstab nested in a
  // composite report "crossnest_<master row + 1>_<object>" with the row's
  // qualified name and path) and then released.
  void InstallResultTable(RPDataTable* table, std::int32_t discard) override;
  // The result column (of the instance's current table) was made for the
  // 1-based value; false for column 0 or value 0.
  std::int32_t MatchColumn(std::int16_t column, std::int16_t valueIndex) override;
  // It also carries the header text at the level.
  std::int32_t MatchColumnHeader(std::int16_t column, std::int16_t valueIndex, std::int16_t level,
                                 const char16_t* text) override;
  // A copy of the text (in the instance's pool) with each "@" name replaced
  // by the value; the text itself when it has no "@".
  char16_t* ExpandValueName(const char16_t* value, const char16_t* text) override;
  // A new source table filled with the rows of the report's SELECT, or none.
  RPDataTable* RetrieveSource() override;
  // A Modify of a template object reaches its clones: the clone takes the
  // template's look again (from the first clone on, shareFrom being the
  // first). Without a clone, every clone of the template, in the order they
  // were made.
  void ModifyGob(RPGob* clone, RPObjectDef* templ, RPGob* shareFrom) override;
  // The progress text (at most 255 characters) is the instance's current
  // message while the owner is told (notification 2338), where the owner
  // takes that notification.
  void GetStyleMessage(const char16_t* text) override;

  // The crosstab source record: made by the first keeping install.
  bool hasSourceRecord = false;
  RPDataTable* sourceTable = nullptr;
  char16_t* storageName = nullptr;  // the temporary storage file, made on first save
  std::int16_t sourceFlag = 0;
  std::uint32_t crosstabFlags = 0;  // RP_CROSSTAB_*
  // The entry name of the last save (for the storage's readers).
  std::u16string savedEntry;
  // The objects the last dynamic build made, each with its template.
  std::vector<std::pair<const RPObjectDef*, RPObjectDef*>> clones;
  // Before the template goes: every clone still in the report takes copies
  // of its own of the values it borrowed from the template.
  void ReleaseBorrowed();
  // The crosstab whose hidden source instance this report's instance is
  // (CrosstabSetSource); none for any other report.
  RPInstance* sourceOf = nullptr;

 private:
  RPDataTable* installing_ = nullptr;  // the table an install is putting in place
};

// RPCrosstabReport::crosstabFlags: a later calculation of a report whose
// generated objects share the hidden source instance's expressions; a
// dynamic build is running.
inline constexpr std::uint32_t RP_CROSSTAB_RECALCULATED = 0x8;
inline constexpr std::uint32_t RP_CROSSTAB_BUILDING = 0x8000;
// The crosstab is being re-defined from new lists; its saved source rows
// are being read back for the new definition.
inline constexpr std::uint32_t RP_CROSSTAB_REDEFINING = 0x10000;
inline constexpr std::uint32_t RP_CROSSTAB_LOADING_SOURCE = 0x20000;

// Makes source the crosstab's hidden source instance. A source whose window
// ends before the crosstab goes (the thread's windows ended first) leaves
// the crosstab as it goes: the clones take copies of what they borrowed
// from it, and the crosstab holds no source any more.
void CrosstabSetSource(RPInstance* instance, RPInstance* source);

// The entry name under which the instance's source rows are saved: "data",
// or "crossnest_<master row + 1>_<object>[_<name>][_<path>]" when the outer
// report's storage services list the instance among a row's nested reports.
std::u16string CrosstabSourceEntryName(RPInstance* instance);

inline constexpr std::int32_t RP_NOTIFY_MESSAGE_TEXT = 2338;

// The calculation the report's CalcData runs (the crosstab definitions'
// module installs it); gives the previous one. Without one a retrieval
// installs the result table empty and reports the crosstab as failed.
using CrosstabCalculator = std::int32_t (*)(RPInstance* instance, RPDataTable* result);
CrosstabCalculator CrosstabSetCalculator(CrosstabCalculator calculator);
// What a clone takes again from its template on a Modify (installed with the
// dynamic build); without it clones keep what they had.
using CrosstabCloneModifier = void (*)(RPInstance* instance, RPObjectDef* clone, const RPObjectDef* templ);
CrosstabCloneModifier CrosstabSetCloneModifier(CrosstabCloneModifier modifier);
// What a clone does before the template it borrows values from goes
// (installed with the dynamic build, whose clones borrow): it takes copies
// of its own. Without it no clone borrows anything.
using CrosstabBorrowReleaser = void (*)(RPInstance* instance, RPObjectDef* clone);
CrosstabBorrowReleaser CrosstabSetBorrowReleaser(CrosstabBorrowReleaser releaser);

// Sends the progress message (168 columns, 169 rows, 170 populating, 171
// building) through the report's style hook; false when the owner destroyed
// the instance meanwhile (it must not be used again).
bool CrosstabProgress(RPInstance* instance, std::int32_t messageId);
