/*
 * Converts records between their in-memory structs and a packed little-endian image, driven by
 * tables that pair an image offset with a struct member. Storing and loading walk the same table,
 * so one entry settles both directions, and a Block entry makes them recurse into a nested table.
 * Pointers cannot go into an image: callbacks given by the caller turn them into 32-bit numbers
 * and back, while run-time members are left zero. Numbers can also be read or set in a live record
 * by their image offset, without any image being built.
 */
#include "engine/definition/rpimage.h"

#include <cstddef>
#include <cstring>

#include "engine/definition/rprecords.h"

namespace {

// The image width is taken from the member's own size, so changing the type of a member changes
// the image as well and can make the entry run into its neighbour.
#define RP_NUM(S, m, off, name) \
  RPImageField { off, sizeof(S::m), offsetof(S, m), sizeof(S::m), RPFieldKind::Number, name, nullptr }
// A reference takes 4 bytes in the image whatever the size of a pointer is; the member size is
// that of the pointer. On a 64-bit build that is 4 against 8, which is why the two sizes are kept
// apart.
#define RP_REF(S, m, off, kind, name) \
  RPImageField { off, 4, offsetof(S, m), sizeof(S::m), RPFieldKind::kind, name, nullptr }
// Describes element i of an array of pointers as a field of its own. The member offset is that of
// the array plus i pointers, so with 8-byte pointers element 3 lies 24 bytes into the array, while
// its place in the image is given by hand.
#define RP_AT(S, m, i, off, kind, name)                                                                   \
  RPImageField {                                                                                          \
    off, 4, static_cast<std::uint16_t>(offsetof(S, m) + (i) * sizeof(void*)), sizeof(void*), RPFieldKind::kind, \
        name, nullptr                                                                                     \
  }
// The width in the image is given by hand, because a handle or pointer in memory may be larger
// than the room it has there. Storing leaves that room zero and loading clears the whole member.
#define RP_RUN(S, m, off, width, name) \
  RPImageField { off, width, offsetof(S, m), sizeof(S::m), RPFieldKind::Runtime, name, nullptr }

// The image is packed without padding: brushMode fills bytes 0 and 1 and color starts at 2, where
// the compiler would normally align a 4-byte member to 4. The struct can therefore not be copied
// in one piece, and members go through the table one by one.
constexpr RPImageField kBackground[] = {
    RP_NUM(RPBackgroundBlock, brushMode, 0, "brushmode"),
    RP_NUM(RPBackgroundBlock, color, 2, "color"),
    RP_NUM(RPBackgroundBlock, transparency, 6, "transparency"),
    RP_NUM(RPBackgroundBlock, gradientColor, 8, "gradient.color"),
    RP_NUM(RPBackgroundBlock, gradientTransparency, 12, "gradient.transparency"),
    RP_NUM(RPBackgroundBlock, gradientAngle, 14, "gradient.angle"),
    RP_NUM(RPBackgroundBlock, gradientRepetitionMode, 16, "gradient.repetition.mode"),
    RP_NUM(RPBackgroundBlock, gradientRepetitionCount, 18, "gradient.repetition.count"),
    RP_NUM(RPBackgroundBlock, gradientRepetitionLength, 22, "gradient.repetition.length"),
    RP_NUM(RPBackgroundBlock, gradientFocus, 26, "gradient.focus"),
    RP_NUM(RPBackgroundBlock, gradientScale, 28, "gradient.scale"),
    RP_NUM(RPBackgroundBlock, gradientSpread, 30, "gradient.spread"),
    RP_REF(RPBackgroundBlock, pictureFile, 32, Text, "picture.file"),
    RP_NUM(RPBackgroundBlock, pictureMode, 36, "picture.mode"),
    RP_NUM(RPBackgroundBlock, pictureScaleX, 38, "picture.scale.x"),
    RP_NUM(RPBackgroundBlock, pictureScaleY, 40, "picture.scale.y"),
    RP_NUM(RPBackgroundBlock, pictureClipLeft, 42, "picture.clip.left"),
    RP_NUM(RPBackgroundBlock, pictureClipRight, 44, "picture.clip.right"),
    RP_NUM(RPBackgroundBlock, pictureClipTop, 46, "picture.clip.top"),
    RP_NUM(RPBackgroundBlock, pictureClipBottom, 48, "picture.clip.bottom"),
    RP_NUM(RPBackgroundBlock, pictureBlur, 50, "picture.blur"),
    RP_NUM(RPBackgroundBlock, pictureTransparency, 52, "picture.transparency"),
    RP_RUN(RPBackgroundBlock, image, 54, 4, "image"),
};

}  // namespace

// The size is the end of the last field, 54 + 4 = 58. The width of the Block entry in kInstance
// must agree with it, since that width is what the nested load is given as its size.
const RPImageLayout rpBackgroundImage{kBackground, sizeof kBackground / sizeof kBackground[0], 58};

namespace {

// Offsets are places in the image, not in RPInstance, whose members may lie elsewhere. Stretches
// that no entry covers, such as bytes 20 to 27, are stored as zero and ignored on load. The
// background block takes 58 bytes from 164, so it ends at 222, where the next entry starts; a
// longer block would overwrite the fields after it.
constexpr RPImageField kInstance[] = {
    {0, 4, offsetof(RPInstance, tag), 4, RPFieldKind::Bytes, "tag", nullptr},
    RP_RUN(RPInstance, storage, 4, 4, "storage"),
    RP_RUN(RPInstance, pool, 8, 4, "pool"),
    RP_RUN(RPInstance, host, 12, 4, "host"),
    RP_RUN(RPInstance, window, 16, 4, "window"),
    RP_REF(RPInstance, dataTable, 28, Record, "data table"),
    RP_REF(RPInstance, header, 32, Record, "header band"),
    RP_REF(RPInstance, footer, 36, Record, "footer band"),
    RP_REF(RPInstance, detail, 40, Record, "detail band"),
    RP_REF(RPInstance, summary, 44, Record, "summary band"),
    RP_REF(RPInstance, background, 48, Record, "background band"),
    RP_REF(RPInstance, foreground, 52, Record, "foreground band"),
    RP_REF(RPInstance, groups, 56, Record, "groups"),
    RP_NUM(RPInstance, groupHeaderHeight, 60, "group header height"),
    RP_RUN(RPInstance, field96, 96, 4, "field 96"),
    RP_NUM(RPInstance, charWidth, 128, "character width"),
    RP_NUM(RPInstance, charHeight, 130, "character height"),
    RP_NUM(RPInstance, dpiX, 132, "horizontal pixels per inch"),
    RP_NUM(RPInstance, dpiX2, 134, "horizontal pixels per inch"),
    RP_NUM(RPInstance, dpiY, 136, "vertical pixels per inch"),
    RP_NUM(RPInstance, dpiY2, 138, "vertical pixels per inch"),
    RP_NUM(RPInstance, word148, 148, "word 148"),
    {164, 58, offsetof(RPInstance, back), sizeof(RPBackgroundBlock), RPFieldKind::Block, "background", &rpBackgroundImage},
    RP_NUM(RPInstance, dataStoreWidth, 222, "datastorewidth"),
    RP_NUM(RPInstance, dataStoreHeight, 224, "datastoreheight"),
    RP_NUM(RPInstance, word258, 258, "word 258"),
    RP_RUN(RPInstance, field314, 314, 4, "field 314"),
    RP_NUM(RPInstance, word322, 322, "word 322"),
    RP_NUM(RPInstance, units, 324, "units"),
    RP_RUN(RPInstance, session, 354, 4, "session"),
    RP_RUN(RPInstance, block358, 358, 4, "block 358"),
    RP_REF(RPInstance, exprList, 362, Record, "expression list"),
    RP_REF(RPInstance, wordList366, 366, Record, "word list 366"),
    RP_REF(RPInstance, exprArray370, 370, Record, "expression array 370"),
    RP_REF(RPInstance, wordList374, 374, Record, "word list 374"),
    RP_REF(RPInstance, chain382, 382, Record, "chain 382"),
    RP_REF(RPInstance, chain386, 386, Record, "chain 386"),
    RP_NUM(RPInstance, timerInterval, 390, "timer_interval"),
    RP_RUN(RPInstance, nameTable, 402, 4, "name table"),
    RP_REF(RPInstance, sparseNames, 426, Text, "sparse"),
    RP_RUN(RPInstance, sparseArray, 430, 4, "sparse array"),
    RP_RUN(RPInstance, sparseCount, 434, 2, "sparse count"),
    RP_NUM(RPInstance, processing, 438, "processing"),
    RP_NUM(RPInstance, word440, 440, "word 440"),
    RP_RUN(RPInstance, objectList, 442, 4, "object list"),
    RP_NUM(RPInstance, gridColor, 446, "grid.color"),
    RP_RUN(RPInstance, field450, 450, 4, "field 450"),
    RP_REF(RPInstance, printDocumentName, 454, Text, "print.documentname"),
    RP_REF(RPInstance, printerName, 458, Text, "print.printername"),
    RP_REF(RPInstance, printFileName, 462, Text, "print.filename"),
    RP_REF(RPInstance, printPageRange, 466, Text, "print.page.range"),
    RP_NUM(RPInstance, marginLeft, 470, "print.margin.left"),
    RP_NUM(RPInstance, marginRight, 474, "print.margin.right"),
    RP_NUM(RPInstance, marginTop, 478, "print.margin.top"),
    RP_NUM(RPInstance, marginBottom, 482, "print.margin.bottom"),
    RP_NUM(RPInstance, printColumnsWidth, 486, "print.columns.width"),
    RP_NUM(RPInstance, printOrientation, 490, "print.orientation"),
    RP_NUM(RPInstance, printPaperSize, 492, "print.paper.size"),
    RP_NUM(RPInstance, printPaperSource, 494, "print.paper.source"),
    RP_NUM(RPInstance, printCopies, 496, "print.copies"),
    RP_NUM(RPInstance, printQuality, 498, "print.quality"),
    RP_NUM(RPInstance, printColor, 500, "print.color"),
    RP_NUM(RPInstance, printDuplex, 502, "print.duplex"),
    RP_NUM(RPInstance, printScale, 504, "print.scale"),
    RP_NUM(RPInstance, printColumns, 506, "print.columns"),
    RP_NUM(RPInstance, printRangeInclude, 508, "print.page.rangeinclude"),
    RP_REF(RPInstance, text514, 514, Text, "text 514"),
    RP_REF(RPInstance, printerInUse, 518, Text, "printer in use"),
    RP_RUN(RPInstance, field522, 522, 4, "field 522"),
    RP_NUM(RPInstance, printFlags, 534, "print flags"),
    RP_REF(RPInstance, labelName, 546, Text, "label.name"),
    RP_NUM(RPInstance, labelWidth, 550, "label.width"),
    RP_NUM(RPInstance, labelHeight, 552, "label.height"),
    RP_NUM(RPInstance, labelRows, 554, "label.rows"),
    RP_NUM(RPInstance, labelRowsSpacing, 556, "label.rows.spacing"),
    RP_NUM(RPInstance, labelColumns, 558, "label.columns"),
    RP_NUM(RPInstance, labelColumnsSpacing, 560, "label.columns.spacing"),
    RP_NUM(RPInstance, labelTopDown, 562, "label.topdown"),
    RP_NUM(RPInstance, labelSheet, 564, "label.sheet"),
    RP_NUM(RPInstance, labelShape, 566, "label.shape"),
    RP_NUM(RPInstance, labelEllipseHeight, 568, "label.ellipse_height"),
    RP_NUM(RPInstance, labelEllipseWidth, 570, "label.ellipse_width"),
    RP_NUM(RPInstance, rowsPerDetail, 574, "rows_per_detail"),
    RP_REF(RPInstance, pointer, 578, Expr, "pointer"),
    RP_NUM(RPInstance, zoom, 582, "zoom"),
    RP_NUM(RPInstance, previewZoom, 608, "print.preview.zoom"),
    RP_NUM(RPInstance, objectCounter, 616, "object counter"),
    RP_NUM(RPInstance, gridLines, 620, "grid.lines"),
    RP_REF(RPInstance, messageTitle, 626, Text, "message.title"),
    // The help texts are set by requests at run time; the image does not
    // carry them.
    RP_RUN(RPInstance, helpFile, 634, 4, "help.file"),
    RP_RUN(RPInstance, helpTypeId, 638, 4, "help.typeid"),
    RP_RUN(RPInstance, helpSetFilter, 642, 4, "help.typeid.setfilter"),
    RP_RUN(RPInstance, helpSaveAs, 646, 4, "help.typeid.saveas"),
    RP_RUN(RPInstance, helpRetrieveArgument, 650, 4, "help.typeid.retrieve.argument"),
    RP_RUN(RPInstance, helpImportFile, 654, 4, "help.typeid.importfile"),
    RP_RUN(RPInstance, helpSetSort, 658, 4, "help.typeid.setsort"),
    RP_RUN(RPInstance, helpRetrieveCriteria, 662, 4, "help.typeid.retrieve.criteria"),
    RP_RUN(RPInstance, helpSetSortExpr, 666, 4, "help.typeid.setsortexpr"),
    RP_RUN(RPInstance, helpSetCrosstab, 670, 4, "help.typeid.setcrosstab"),
    RP_NUM(RPInstance, helpCommand, 686, "help.command"),
    RP_NUM(RPInstance, fontBias, 738, "font.bias"),
    RP_NUM(RPInstance, rowResize, 744, "row.resize"),
    RP_RUN(RPInstance, field754, 754, 4, "field 754"),
    RP_RUN(RPInstance, crosstabSource, 778, 4, "crosstab source"),
    RP_REF(RPInstance, richText, 798, Record, "rich-text settings"),
    RP_REF(RPInstance, chain802, 802, Record, "chain 802"),
    RP_RUN(RPInstance, field842, 842, 4, "field 842"),
    RP_REF(RPInstance, htmlTable, 894, Record, "html table"),
    RP_REF(RPInstance, htmlGen, 906, Record, "html generation"),
    RP_REF(RPInstance, xhtmlGen, 910, Record, "xhtml generation"),
    RP_REF(RPInstance, cssGen, 914, Record, "css generation"),
    RP_REF(RPInstance, xmlGen, 918, Record, "xml generation"),
    RP_REF(RPInstance, xsltGen, 922, Record, "xslt generation"),
    RP_REF(RPInstance, jsGen, 926, Record, "script generation"),
    RP_REF(RPInstance, exportTemplates, 930, Record, "export templates"),
    RP_REF(RPInstance, importTemplates, 934, Record, "import templates"),
    RP_REF(RPInstance, text938, 938, Text, "text 938"),
    RP_NUM(RPInstance, stateFlags, 942, "state flags"),
    RP_NUM(RPInstance, optionFlags, 950, "option flags"),
    RP_NUM(RPInstance, displayFlags, 958, "display flags"),
    RP_RUN(RPInstance, field974, 974, 4, "field 974"),
    RP_RUN(RPInstance, paintService, 998, 4, "paint service"),
    RP_NUM(RPInstance, previousZoom, 1010, "previous zoom"),
    RP_RUN(RPInstance, field1014, 1014, 4, "field 1014"),
    RP_NUM(RPInstance, customPageWidth, 1022, "print.custompage.width"),
    RP_NUM(RPInstance, customPageLength, 1026, "print.custompage.length"),
    RP_RUN(RPInstance, report, 1030, 4, "report object"),
    RP_RUN(RPInstance, control, 1034, 4, "control object"),
    RP_REF(RPInstance, tree, 1042, Record, "tree"),
    RP_NUM(RPInstance, word1054, 1054, "word 1054"),
    RP_REF(RPInstance, viewport, 1058, Record, "3-D viewport"),
};

// The background values of a band are expressions, unlike the plain numbers of RPBackgroundBlock.
// Value i stands at 12 + 4 * i, so the last one, 11, is at 56 and ends at 60. The order of the
// array has to match the names given here, as the index is the sole link between them.
constexpr RPImageField kBand[] = {
    RP_REF(RPBandDef, next, 0, Record, "next"),
    RP_REF(RPBandDef, prev, 4, Record, "previous"),
    RP_NUM(RPBandDef, height, 8, "height"),
    RP_AT(RPBandDef, backgroundValues, 0, 12, Expr, "brushmode"),
    RP_AT(RPBandDef, backgroundValues, 1, 16, Expr, "color"),
    RP_AT(RPBandDef, backgroundValues, 2, 20, Expr, "transparency"),
    RP_AT(RPBandDef, backgroundValues, 3, 24, Expr, "gradient.color"),
    RP_AT(RPBandDef, backgroundValues, 4, 28, Expr, "gradient.transparency"),
    RP_AT(RPBandDef, backgroundValues, 5, 32, Expr, "gradient.angle"),
    RP_AT(RPBandDef, backgroundValues, 6, 36, Expr, "gradient.repetition.mode"),
    RP_AT(RPBandDef, backgroundValues, 7, 40, Expr, "gradient.repetition.count"),
    RP_AT(RPBandDef, backgroundValues, 8, 44, Expr, "gradient.repetition.length"),
    RP_AT(RPBandDef, backgroundValues, 9, 48, Expr, "gradient.focus"),
    RP_AT(RPBandDef, backgroundValues, 10, 52, Expr, "gradient.scale"),
    RP_AT(RPBandDef, backgroundValues, 11, 56, Expr, "gradient.spread"),
    RP_REF(RPBandDef, firstObject, 96, Record, "first object"),
    RP_REF(RPBandDef, lastObject, 100, Record, "last object"),
    RP_REF(RPBandDef, pointer, 104, Expr, "pointer"),
    RP_RUN(RPBandDef, rect, 108, 16, "rectangle"),
    RP_NUM(RPBandDef, headerIndex, 124, "header index"),
    RP_NUM(RPBandDef, scrollsVertically, 126, "vertical scrolling"),
    RP_NUM(RPBandDef, scrollsHorizontally, 128, "horizontal scrolling"),
    RP_NUM(RPBandDef, heightAutosize, 130, "height.autosize"),
    RP_RUN(RPBandDef, clip, 132, 4, "clip region"),
    RP_RUN(RPBandDef, clipRight, 136, 4, "right clip region"),
    RP_RUN(RPBandDef, word140, 140, 4, "word 140"),
};

// The tooltip array takes 13 references in a row, element i at 36 + 4 * i, so that element 12 is
// at 84. They share one name, so a callback that must tell them apart has to use the offset.
constexpr RPImageField kObjectHeader[] = {
    RP_REF(RPObjectDef, next, 0, Record, "next"),
    RP_REF(RPObjectDef, prev, 4, Record, "previous"),
    RP_REF(RPObjectDef, name, 8, Text, "name"),
    RP_REF(RPObjectDef, visible, 12, Expr, "visible"),
    RP_REF(RPObjectDef, band, 16, Record, "band"),
    RP_REF(RPObjectDef, tag, 20, Expr, "tag"),
    RP_REF(RPObjectDef, pointer, 24, Expr, "pointer"),
    RP_RUN(RPObjectDef, runtime, 28, 4, "run-time record"),
    RP_NUM(RPObjectDef, kind, 32, "kind"),
    RP_NUM(RPObjectDef, flags, 34, "flags"),
    RP_AT(RPObjectDef, tooltip, 0, 36, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 1, 40, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 2, 44, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 3, 48, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 4, 52, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 5, 56, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 6, 60, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 7, 64, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 8, 68, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 9, 72, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 10, 76, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 11, 80, Expr, "tooltip"),
    RP_AT(RPObjectDef, tooltip, 12, 84, Expr, "tooltip"),
};

#undef RP_NUM
#undef RP_REF
#undef RP_AT
#undef RP_RUN

// Covers numbers of up to 32 bits; with swap set the reader is told that the bytes stand in the
// other order.
std::uint32_t get_le(const std::uint8_t* p, std::uint32_t width, bool swap) {
  return static_cast<std::uint32_t>(rpImageReadUnsigned(p, width, swap));
}

// Shifting the value makes the result the same on any host: 0x1234 with a width of 2 gives the
// bytes 34 12. Bits above the width are dropped, so a negative number keeps its two's complement
// form.
void put_le(std::uint8_t* p, std::uint32_t width, std::uint32_t v) {
  for (std::uint32_t i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The record is addressed by bytes, and memcpy avoids reading through a pointer of the wrong type
// or alignment. A 2-byte or 4-byte member comes back signed, but a 1-byte member unsigned: the
// byte 0xFF gives 255, while the word 0xFFFF gives -1. A size other than 1 or 2 is taken as 4, so
// a numeric member must have one of these three sizes.
std::int64_t read_member(const unsigned char* record, const RPImageField& f) {
  if (f.memberSize == 1) return record[f.member];
  if (f.memberSize == 2) {
    std::int16_t v;
    std::memcpy(&v, record + f.member, 2);
    return v;
  }
  std::int32_t v;
  std::memcpy(&v, record + f.member, 4);
  return v;
}

// The counterpart of read_member with the same three sizes. The value is cut to the member without
// a range check, so 70000 put into a 2-byte member becomes 4464.
void write_member(unsigned char* record, const RPImageField& f, std::int64_t value) {
  if (f.memberSize == 1) {
    record[f.member] = static_cast<unsigned char>(value);
  } else if (f.memberSize == 2) {
    const auto v = static_cast<std::int16_t>(value);
    std::memcpy(record + f.member, &v, 2);
  } else {
    const auto v = static_cast<std::int32_t>(value);
    std::memcpy(record + f.member, &v, 4);
  }
}

// These kinds hold a pointer in the record and a 4-byte number in the image. A new kind of this
// sort must be added here for loading; storing takes it up through its default case.
bool is_reference(RPFieldKind kind) {
  return kind == RPFieldKind::Text || kind == RPFieldKind::Expr || kind == RPFieldKind::Record;
}

}  // namespace

// The sizes come from constants rather than from the last entry, so an image can be longer than
// its described fields. An entry added to a table must still end within that size, as storing
// clears and loading checks just that many bytes.
const RPImageLayout rpInstanceImage{kInstance, sizeof kInstance / sizeof kInstance[0], RP_INSTANCE_IMAGE_SIZE};
const RPImageLayout rpBandImage{kBand, sizeof kBand / sizeof kBand[0], RP_BAND_IMAGE_SIZE};
const RPImageLayout rpObjectHeaderImage{kObjectHeader, sizeof kObjectHeader / sizeof kObjectHeader[0],
                                        RP_OBJECT_HEADER_IMAGE_SIZE};

// Finds the field that starts exactly at the offset; an offset into the middle of a number gives
// null. The member offset of a field inside a block counts from the block's struct, so base
// receives the distance from the outer record to that struct, or 0 for a field of the record
// itself. Callers must add it before they use the member. base may be null, and it is left alone
// when nothing is found.
const RPImageField* rpImageField(const RPImageLayout& layout, std::uint32_t offset, std::uint32_t* base) {
  for (std::uint16_t i = 0; i < layout.count; ++i) {
    const RPImageField& f = layout.fields[i];
    // The block test comes before the comparison of offsets, so the start of a block gives its
    // first inner field and not the Block entry. In the instance layout, 164 finds brushmode of
    // the background. Likewise 166 is searched as 166 - 164 = 2 and finds color, with base set to
    // the place of back in RPInstance.
    if (f.kind == RPFieldKind::Block && offset >= f.offset && offset < f.offset + f.width) {
      std::uint32_t inner = 0;
      const RPImageField* found = rpImageField(*f.block, offset - f.offset, &inner);
      if (found && base) *base = f.member + inner;
      // An offset within a block belongs to it alone, so a miss inside ends the search with null.
      return found;
    }
    if (f.offset == offset) {
      if (base) *base = 0;
      return &f;
    }
  }
  return nullptr;
}

// Refuses an offset where no field starts, a field that is not a number, and a null record or
// value; *value is then unchanged. A block's inner numbers can be reached by their offset in the
// outer image.
bool rpImageGetNumber(const RPImageLayout& layout, const void* record, std::uint32_t offset, std::int64_t* value) {
  std::uint32_t base = 0;
  const RPImageField* f = rpImageField(layout, offset, &base);
  if (!f || f->kind != RPFieldKind::Number || !record || !value) return false;
  *value = read_member(static_cast<const unsigned char*>(record) + base, *f);
  return true;
}

// Changes the live record and no image. The kind check keeps a number from being written over a
// pointer or a run-time member. The value is cut to the member's size by write_member, and true
// does not tell whether it fitted.
bool rpImageSetNumber(const RPImageLayout& layout, void* record, std::uint32_t offset, std::int64_t value) {
  std::uint32_t base = 0;
  const RPImageField* f = rpImageField(layout, offset, &base);
  if (!f || f->kind != RPFieldKind::Number || !record) return false;
  write_member(static_cast<unsigned char*>(record) + base, *f, value);
  return true;
}

// The image must have room for layout.size bytes, which the caller has to ensure since no length
// is passed. The writer gets the field along with the pointer, so it can tell a text from an
// expression or a record by the field's kind.
void rpImageStore(const RPImageLayout& layout, const void* record, std::uint8_t* image, RPImageRefWriter writer,
                  void* context) {
  const auto* r = static_cast<const unsigned char*>(record);
  // Clearing first gives zeros to the gaps between the fields and to the run-time fields, which
  // the loop skips. No stray memory contents or addresses get into the image.
  std::memset(image, 0, layout.size);
  for (std::uint16_t i = 0; i < layout.count; ++i) {
    const RPImageField& f = layout.fields[i];
    std::uint8_t* at = image + f.offset;
    switch (f.kind) {
      case RPFieldKind::Number:
        put_le(at, f.width, static_cast<std::uint32_t>(read_member(r, f)));
        break;
      case RPFieldKind::Bytes:
        std::memcpy(at, r + f.member, f.width);
        break;
      case RPFieldKind::Block:
        // The nested call clears its own stretch again before filling it. That does no harm as
        // long as the block's layout is no longer than the entry's width and no earlier entry lies
        // within it.
        rpImageStore(*f.block, r + f.member, at, writer, context);
        break;
      case RPFieldKind::Runtime:
        break;
      // The remaining kinds are references. The pointer is copied out bytewise, as its type varies
      // from field to field. Zero stands for a null pointer, and also for any pointer when no
      // writer is given, so a writer must not use 0 as the number of something real.
      default: {
        void* pointer;
        std::memcpy(&pointer, r + f.member, sizeof pointer);
        put_le(at, 4, pointer && writer ? writer(context, f, pointer) : 0);
        break;
      }
    }
  }
}

// Fills just the described members; others in the record keep their contents. Pointers already
// there are overwritten and not freed, so the record should own nothing in those members yet.
bool rpImageLoad(const RPImageLayout& layout, const std::uint8_t* image, std::uint32_t size, void* record, bool swap,
                 RPImageRefReader reader, void* context) {
  // Checked before anything is written, so a refused image leaves the record untouched. A longer
  // image is accepted and its tail ignored.
  if (!image || !record || size < layout.size) return false;
  auto* r = static_cast<unsigned char*>(record);
  for (std::uint16_t i = 0; i < layout.count; ++i) {
    const RPImageField& f = layout.fields[i];
    const std::uint8_t* at = image + f.offset;
    if (f.kind == RPFieldKind::Number) {
      const std::uint32_t v = get_le(at, f.width, swap);
      // A 2-byte number is sign-extended, so 0xFFFF arrives as -1 and not as 65535, in agreement
      // with read_member.
      write_member(r, f, f.width == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v));
    } else if (f.kind == RPFieldKind::Bytes) {
      // Bytes are copied as they stand, and swap does not apply to them.
      std::memcpy(r + f.member, at, f.width);
    } else if (f.kind == RPFieldKind::Block) {
      // The result is not looked at, so the entry's width must be at least the size of the nested
      // layout; a smaller one would leave the block unfilled while the load still succeeds.
      rpImageLoad(*f.block, at, f.width, r + f.member, swap, reader, context);
    } else if (f.kind == RPFieldKind::Runtime) {
      // Whatever the image holds in this place is ignored. The member is cleared in its full
      // in-memory size, which may exceed the width in the image, so that no half of a pointer
      // stays behind.
      std::memset(r + f.member, 0, f.memberSize);
    } else if (is_reference(f.kind)) {
      // Mirrors the storing side: number 0 becomes null without a call of the reader, and so does
      // any number when no reader is given. A null from the reader is stored as it is and does not
      // make the load fail.
      const std::uint32_t number = get_le(at, 4, swap);
      void* pointer = number && reader ? reader(context, f, number) : nullptr;
      std::memcpy(r + f.member, &pointer, sizeof pointer);
    }
  }
  return true;
}
