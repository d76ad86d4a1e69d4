#pragma once
// The report object of a crosstab report: the style hooks that tell which
// result column carries which value and header, replace "@" names in texts
// and fetch the source rows on their own. The class is made for every
// report of the crosstab style once this module is part of the engine.
#include <cstdint>

#include "engine/definition/rpobject.h"

class RPCrosstabReport final : public RPCrosstabRP {
 public:
  using RPCrosstabRP::RPCrosstabRP;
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
  // The progress text (at most 255 characters) is the instance's current
  // message while the owner is told (notification 2338), where the owner
  // takes that notification.
  void GetStyleMessage(const char16_t* text) override;
};

inline constexpr std::int32_t RP_NOTIFY_MESSAGE_TEXT = 2338;

// Sends the progress message (168 columns, 169 rows, 170 populating, 171
// building) through the report's style hook; false when the owner destroyed
// the instance meanwhile (it must not be used again).
bool CrosstabProgress(RPInstance* instance, std::int32_t messageId);
