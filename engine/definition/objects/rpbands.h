#pragma once
// Band and group statements of the definition syntax, band references and
// band names, the band and group writers, and Describe and Modify of band
// and group attributes.
//
// Band and group Describe and Modify answer below 0 when the keyword is not
// theirs, 0 when it is but the request fails, above 0 when done.
#include <cstdint>

#include "engine/definition/rpcompile.h"
#include "engine/definition/rpsyntax.h"

// Statement parsers (after the keyword and "("; the ")" is left to the
// driver): 0 or a failure code.
std::int16_t rpParseDetailBand(RPCompileContext* context);
std::int16_t rpParseFooterBand(RPCompileContext* context);
std::int16_t rpParseSummaryBand(RPCompileContext* context);
std::int16_t rpParseHeaderBand(RPCompileContext* context, std::int32_t headerNumber);
std::int16_t rpParseGroup(RPCompileContext* context);
// The by-list "(" items ")": an array of count expressions in the
// instance's pool, or none (with count 0) on error.
RPAttrValue** rpParseGroupBy(RPCompileContext* context, std::int16_t* count);

// Enters the band and group parsers in the compiler's statement table.
void rpInstallBandStatements();
// The instance's rich-text settings, made (zeroed) when first asked; none
// when no block is had.
RPRichTextSettings* rpRichTextSettingsOf(RPInstance* instance);

// The value of a band attribute: the band definition, or none with the
// error flag set.
RPBandDef* rpParseBandRef(RPCompileContext* context, std::int16_t* error);

// The band's name as Describe answers it (forWriter: as the object writer
// writes it, "header.%d" even for a tree report). False when the band is
// found nowhere; out holds at least 32 characters.
bool rpBandNameText(const RPInstance* instance, const RPBandDef* band, bool forWriter, char16_t* out);

// The band statement: the header chain, summary, footer and detail use it
// with their type names.
void rpWriteBandSyntax(RPRequestContext* writer, const RPBandDef* band, const char16_t* typeName);
// Band attributes of the detail, footer, header and summary bands.
std::int16_t rpBandDescribe(RPRequestContext* context, RPBandDef* band, std::int16_t kind, const char16_t* path);
std::int16_t rpBandModify(RPRequestContext* context, RPBandDef* band, std::int16_t kind, const char16_t* path);

// "group(level=... by=(" with the 1-based level, then the rest.
void rpWriteGroupStart(RPRequestContext* writer, const RPGroupDef* group, std::int32_t level);
void rpWriteGroupRest(RPRequestContext* writer, const RPGroupDef* group);
std::int16_t rpGroupDescribe(RPRequestContext* context, RPGroupDef* group, const char16_t* path);
std::int16_t rpGroupModify(RPRequestContext* context, RPGroupDef* group, const char16_t* path);

// Band keyword tables (sorted).
extern const RPKeyword rpBandKeywords[4];
extern const RPKeyword rpBandBackgroundKeywords[12];
extern const RPKeyword rpGroupKeywords[12];
extern const RPKeyword rpGroupBackgroundKeywords[13];

// The group records of the rows, as the instance keeps them: the header or
// trailer height of a group level from the record of the nearest row at or
// before the row that carries one. The base has no records.
class RPGroupRowHeights {
 public:
  virtual ~RPGroupRowHeights() = default;
  virtual bool RowGroupHeight(RPInstance* instance, std::int32_t row, std::int16_t level, bool trailer,
                              std::int32_t* height) {
    (void)instance; (void)row; (void)level; (void)trailer; (void)height;
    return false;
  }
};
// Installs the source (none restores the base); answers the previous one.
RPGroupRowHeights* rpSetGroupRowHeights(RPGroupRowHeights* source);

// The height of the group's header or trailer band for a row: from the
// row's group record when the band sizes itself and the row is not
// negative, else the definition's height.
std::int32_t rpGroupHeaderHeightForRow(RPInstance* instance, const RPGroupDef* group, std::int32_t row);
std::int32_t rpGroupTrailerHeightForRow(RPInstance* instance, const RPGroupDef* group, std::int32_t row);
