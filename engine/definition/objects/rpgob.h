#pragma once
// What every graphic object shares: the flags word of the common header,
// slide-up and slide-left, placing a definition in its band with the report
// width, the common writer, and the band name of an object.
#include <cstdint>

#include "engine/definition/rpsyntax.h"

// Bits of RPObjectDef::flags.
inline constexpr std::uint16_t RP_GOB_HASMINHEIGHT = 1u << 0;
inline constexpr std::uint16_t RP_GOB_RIGHTTOLEFT = 1u << 4;
inline constexpr std::uint16_t RP_GOB_WIDTH_AUTOSIZE = 1u << 5;
inline constexpr std::uint16_t RP_GOB_HIDESNAKED = 1u << 6;
inline constexpr std::uint16_t RP_GOB_SLIDE_DIRECTLYABOVE = 1u << 7;
inline constexpr std::uint16_t RP_GOB_SLIDE_ALLABOVE = 1u << 8;
inline constexpr std::uint16_t RP_GOB_SLIDELEFT = 1u << 9;
inline constexpr std::uint16_t RP_GOB_SIZETODISPLAY = 1u << 10;
inline constexpr std::uint16_t RP_GOB_HEIGHT_AUTOSIZE = 1u << 11;
inline constexpr std::uint16_t RP_GOB_STYLE_OWN = 1u << 12;  // made by the presentation style
inline constexpr std::uint16_t RP_GOB_MOVEABLE = 1u << 13;
inline constexpr std::uint16_t RP_GOB_RESIZEABLE = 1u << 14;

// slideup=: "allabove", "directlyabove", or "no", "false", "off", "0".
// 0 read (the flags set), 1 any other word.
std::int16_t rpParseSlideUp(RPParseHead* context, std::int16_t* allAbove, std::int16_t* directlyAbove);

// Border thickness in pixels of a border style code: 1 shadow box 4, 2 box
// 1, 3 resize the system frame width, 5 lowered and 6 raised 2, others 0.
std::int32_t rpBorderThickness(std::int32_t code);
// The system frame width used for code 3 (4 until set); answers the old one.
std::int32_t rpSetFrameWidth(std::int32_t pixels);
// Pixels converted to the report's unit horizontally.
std::int32_t rpBorderPixelsToUnits(const RPInstance* instance, std::int32_t pixels);

// The right edge of an object, the constants x + width, kept within 32 bits
// (a definition may state any width).
std::int32_t rpRightEdge(const RPAttrValue* x, const RPAttrValue* width);

// Places a finished definition at the end of its band (in the label style,
// before the style's own objects), widens the report by the right edge plus
// the border, and sets the band field. 0, or 1 when there is no band.
std::int16_t rpAppendObjectDef(RPCompileContext* context, RPBandDef* band, RPObjectDef* definition,
                               std::int32_t rightEdge, const RPAttrValue* border = nullptr);
// Modify: the report width grows to the constant x + width (+ border); true
// when it grew.
bool rpWidenReport(RPRequestContext* context, const RPObjectDef* definition, const RPAttrValue* x,
                   const RPAttrValue* width, const RPAttrValue* border);
bool rpWidenReportLine(RPRequestContext* context, const RPObjectDef* definition, const RPAttrValue* x1,
                       const RPAttrValue* x2);

// The common attributes, after the statement keyword and "(".
void rpWriteCommonAttrs(RPRequestContext* writer, const RPObjectDef* definition);

// Describe and Modify support: 0 done, 1 failed. Modify reads the value
// after the "=" that the class has taken.
std::int16_t rpDescribeBandName(RPRequestContext* context, const RPObjectDef* definition);
std::int16_t rpDescribeSlideUp(RPRequestContext* context, const RPObjectDef* definition);
std::int16_t rpDescribeSlideLeft(RPRequestContext* context, const RPObjectDef* definition);
std::int16_t rpModifySlideUp(RPRequestContext* context, RPObjectDef* definition);
std::int16_t rpModifySlideLeft(RPRequestContext* context, RPObjectDef* definition);

// True for none, an empty text or one of blanks, tabs and line ends only.
bool rpIsBlankText(const char16_t* text);
