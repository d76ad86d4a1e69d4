#pragma once
// The images of the records that the binary form stores beside the
// instance, band and object header of rpimage.h: the class part of each
// object kind, the font, pen, brush and background blocks, the edit-style
// records of columns, the ink block and the rich-text settings.
#include <cstdint>

#include "engine/definition/rpimage.h"

// The whole record of an object kind (header and class part), and the bytes
// its C++ record takes; none and 0 for a kind the binary form cannot store.
const RPImageLayout* rpObjectImage(std::int16_t kind, std::uint32_t* memorySize);

extern const RPImageLayout rpFontImage;       // RPFontRecord, 60 bytes
extern const RPImageLayout rpInkBlockImage;   // RPInkBlock, 20 bytes
extern const RPImageLayout rpRichTextImage;   // RPRichTextSettings, 58 bytes
// The tree attributes of a tree report and their records.
extern const RPImageLayout rpTreeAttrsImage;    // RPTreeAttrs, 44 bytes
extern const RPImageLayout rpTreeLevelImage;    // RPTreeLevel, 32 bytes
extern const RPImageLayout rpTreeOptionsImage;  // RPTreeOptions, 32 bytes
// The htmltable and htmlgen groups (htmlgen's self link is a link block of
// its own, its run-time record is not stored).
extern const RPImageLayout rpHtmlTableImage;  // RPHtmlTableRecord, 28 bytes
extern const RPImageLayout rpHtmlGenImage;    // RPHtmlGenRecord, 104 bytes
// The companion-file groups of XHTML pages: jsgen and xsltgen, cssgen and
// xmlgen (with their flag), xhtmlgen.
extern const RPImageLayout rpWebFileGenImage;      // RPWebFileGenRecord, 12 bytes
extern const RPImageLayout rpWebFileGenFlagImage;  // RPWebFileGenFlagRecord, 16 bytes
extern const RPImageLayout rpXhtmlGenImage;        // RPXhtmlGenRecord, 12 bytes
// The three-dimensional page view settings.
extern const RPImageLayout rpViewport3DImage;  // RPViewport3DRecord, 96 bytes

// The edit-style record of a style (the style bits of a column's edit
// style word); none for a style without one.
const RPImageLayout* rpEditStyleImage(std::uint32_t style, std::uint32_t* memorySize);
