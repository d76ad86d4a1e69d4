/*
 * Maps each report setting to one bit in one of the instance's flag words, so that reading and
 * writing a setting share one table. The getter and the setter look the setting up, find the
 * address of its word, then test or change just that bit. A setting whose word lies in the data
 * table reads as false and ignores writes while the instance has no data table.
 */
#include "engine/definition/rprecords.h"

namespace {

enum class Word : std::uint8_t { Print, State, Option, Display, Table };

struct SettingBit {
  Word word;
  std::uint32_t mask;
};

// Indexed directly by the numeric value of RPSetting, so the entries must stay in the order of the
// enumerators; an entry moved here alone would make a setting touch another one's bit.
constexpr SettingBit kSettings[] = {
    {Word::Print, RP_PRINT_CLIPTEXT},
    {Word::Print, RP_PRINT_OVERRIDEPRINTJOB},
    {Word::Print, RP_PRINT_CANUSEDEFAULTPRINTER},
    {Word::State, RP_STATE_SYNTAX_MODIFIED},
    {Word::State, RP_STATE_PRINT_PREVIEW},
    {Word::State, RP_STATE_QUERYMODE},
    {Word::Option, RP_OPTION_NESTED},
    {Word::Option, RP_OPTION_NESTED_SCOPE},
    {Word::Option, RP_OPTION_PRINT_COLLATE},
    {Word::Option, RP_OPTION_NOUSERPROMPT},
    {Word::Display, RP_DISPLAY_PRINT_BUTTONS},
    {Word::Display, RP_DISPLAY_PREVIEW_BUTTONS},
    {Word::Display, RP_DISPLAY_PREVIEW_OUTLINE},
    {Word::Display, RP_DISPLAY_PRINT_BACKGROUND},
    {Word::Display, RP_DISPLAY_PREVIEW_BACKGROUND},
    {Word::Display, RP_DISPLAY_HIDEGRAYLINE},
    {Word::Display, RP_DISPLAY_SCROLLBYPAGE},
    {Word::Table, RP_TABLE_RETRIEVE_ASNEEDED},
    {Word::Table, RP_TABLE_UPDATEKEYINPLACE},
};

std::uint32_t* word_of(RPInstance* instance, Word word) {
  switch (word) {
    case Word::Print: return &instance->printFlags;
    case Word::State: return &instance->stateFlags;
    case Word::Option: return &instance->optionFlags;
    case Word::Display: return &instance->displayFlags;
    case Word::Table: return instance->dataTable ? &instance->dataTable->flags : nullptr;
  }
  return nullptr;
}

}  // namespace

bool rpGetSetting(const RPInstance* instance, RPSetting setting) {
  if (!instance) return false;
  const SettingBit& bit = kSettings[static_cast<int>(setting)];
  // The cast only lets one lookup serve both callers; the word is read here and not written.
  const std::uint32_t* word = word_of(const_cast<RPInstance*>(instance), bit.word);
  return word && (*word & bit.mask) != 0;
}

void rpSetSetting(RPInstance* instance, RPSetting setting, bool on) {
  if (!instance) return;
  const SettingBit& bit = kSettings[static_cast<int>(setting)];
  std::uint32_t* word = word_of(instance, bit.word);
  if (!word) return;
  if (on) {
    *word |= bit.mask;
  } else {
    *word &= ~bit.mask;
  }
}
