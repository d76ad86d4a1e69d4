// String table of kvshared's locale module.
#include "base/locale/string_table.h"

namespace {

// Code elsewhere relies on the order. The month words are alphabetical, abbreviation before full
// name, so MAY stands twice. The display names are in calendar order, months from January and days
// from Sunday, which makes an id the first of its block plus a zero-based index: December is 746 +
// 11 = 757.
const kvp::res::StringEntry kStrings[] = {
    {700, u"APR"},      {701, u"APRIL"},    {702, u"AUG"},       {703, u"AUGUST"},   {704, u"DEC"},
    {705, u"DECEMBER"}, {706, u"FEB"},      {707, u"FEBRUARY"},  {708, u"JAN"},      {709, u"JANUARY"},
    {720, u"JUL"},      {721, u"JULY"},     {722, u"JUN"},       {723, u"JUNE"},     {724, u"MAR"},
    {725, u"MARCH"},    {726, u"MAY"},      {727, u"MAY"},       {728, u"NOV"},      {729, u"NOVEMBER"},
    {730, u"OCT"},      {731, u"OCTOBER"},  {732, u"SEP"},       {733, u"SEPTEMBER"},

    {734, u"Jan"},      {735, u"Feb"},      {736, u"Mar"},       {737, u"Apr"},      {738, u"May"},
    {739, u"Jun"},      {740, u"Jul"},      {741, u"Aug"},       {742, u"Sep"},      {743, u"Oct"},
    {744, u"Nov"},      {745, u"Dec"},

    {746, u"January"},  {747, u"February"}, {748, u"March"},     {749, u"April"},    {750, u"May"},
    {751, u"June"},     {752, u"July"},     {753, u"August"},    {754, u"September"}, {755, u"October"},
    {756, u"November"}, {757, u"December"},

    {758, u"Sun"},      {759, u"Mon"},      {760, u"Tue"},       {761, u"Wed"},      {762, u"Thu"},
    {763, u"Fri"},      {764, u"Sat"},

    {765, u"Sunday"},   {766, u"Monday"},   {767, u"Tuesday"},   {768, u"Wednesday"}, {769, u"Thursday"},
    {770, u"Friday"},   {771, u"Saturday"},

    // Month abbreviations of the date masks of the edit mask.
    {800, u"JAN"},      {801, u"FEB"},      {802, u"MAR"},       {803, u"APR"},      {804, u"MAY"},
    {805, u"JUN"},      {806, u"JUL"},      {807, u"AUG"},       {808, u"SEP"},      {809, u"OCT"},
    {810, u"NOV"},      {811, u"DEC"},
};

}  // namespace

// The count comes from the array, so a new entry needs no change here. The second table is passed
// as empty.
KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)

namespace kvshared::locale {

// The span takes its length from the array and stays valid while the module is loaded.
std::span<const kvp::res::StringEntry> string_table() { return kStrings; }

kvp::HMODULE string_table_module() {
  // The function's own address identifies the module that contains this code, which need not be
  // the main program when the code is linked into a shared library.
  return kvp::kernel::module_of(reinterpret_cast<const void*>(&string_table_module));
}

}  // namespace kvshared::locale
