#pragma once
// Inside the column class: the ids of its keyword table, and the one table
// of its edit-style and pen attributes that the parser, the writer,
// Describe and Modify all read.
#include <cstdint>

#include "engine/definition/objects/rpcolumngob.h"

// The column's class description for the shared attribute readers.
extern const RPGobClass rpColumnClass;

namespace rpcolumn {

// Ids of the column keyword table.
enum : std::uint16_t {
  K_ACCESSIBLEDESCRIPTION = 0, K_ACCESSIBLENAME = 1, K_ACCESSIBLEROLE = 2, K_ATTRIBUTES = 3, K_COLOR = 4,
  K_COMPUTE = 5, K_ID = 6, K_ROW_IN_DETAIL = 7, K_X = 8, K_Y = 9, K_HEIGHT = 10, K_HEIGHT_AUTOSIZE = 11,
  K_HEIGHT_HASMINHEIGHT = 12, K_WIDTH = 13, K_WIDTH_AUTOSIZE = 14, K_FORMAT = 15, K_BORDER = 16,
  K_BITMAPNAME = 17, K_POINTER = 18, K_TABSEQUENCE = 19, K_ALIGNMENT = 20, K_NAME = 21, K_BAND = 22,
  K_EDIT_STYLE = 71,
  K_ACCELERATOR = 103, K_TAG = 104, K_TYPE = 105, K_MOVEABLE = 106, K_PROTECT = 107, K_RESIZEABLE = 108,
  K_RIGHTTOLEFT = 109, K_VISIBLE = 110, K_CRITERIA_REQUIRED = 111, K_CRITERIA_OVERRIDE_EDIT = 112,
  K_SLIDELEFT = 113, K_SLIDEUP = 114, K_HIDESNAKED = 115, K_CROSSTAB_REPEAT = 116, K_LINEREMOVE = 117,
  K_MULTILINE = 118, K_DBNAME = 119, K_DBALIAS = 120, K_IDENTITY = 121, K_INITIAL = 122, K_KEY = 123,
  K_UPDATE = 124, K_UPDATEWHERECLAUSE = 125, K_VALIDATION = 126, K_VALIDATIONMSG = 127, K_VALUES = 128,
  K_CRITERIA_DIALOG = 129, K_COLTYPE = 130, K_HTML_LINK = 131, K_HTML_LINKTARGET = 132, K_HTML_LINKARGS = 133,
  K_HTML_VALUEISHTML = 134, K_HTML_APPENDEDHTML = 135, K_USEINTERNALLEADING = 136, K_BINARYHEX = 180,
};

// Families of edit-style attributes, in the order of their codes.
enum Family : std::uint8_t {
  F_EDIT, F_DDLB, F_CHECKBOX, F_RADIO, F_DDRP, F_EDITMASK, F_INKEDIT, F_RICHEDIT, F_COUNT, F_NONE = F_COUNT,
};
constexpr std::uint32_t kFamilyCode[F_COUNT] = {RP_EDIT_EDIT,        RP_EDIT_DDLB,     RP_EDIT_CHECKBOX,
                                                RP_EDIT_RADIOBUTTONS, RP_EDIT_DDRP,     RP_EDIT_EDITMASK,
                                                RP_EDIT_INKEDIT,     RP_EDIT_RICHEDIT};

// What an edit-style or pen attribute is.
enum class Kind : std::uint8_t {
  Option,        // a bit of the style word
  Case,          // any / upper / lower: bit is the upper bit, extra the lower bit
  Limit,         // the limit field (radiobuttons.columns too)
  Ime,           // the input-method mode
  EditFormat,    // edit.format
  Focus,         // the focus rectangle of the edit, richedit or editmask record
  Text,          // a text of the record: extra is a TextSlot
  Number,        // a number of the record: extra is a NumberSlot
  Color,         // an editmask calendar colour: extra is the control's colour index
  RecordFlag,    // a bit of the editmask or inkedit record's flags
  Mask,          // editmask.mask
  SpinRange,     // editmask.spinrange
  Status,        // inkedit.status
  EditName,      // edit.name
  ValidateCode,  // edit.validatecode
  RichRequired,  // richedit.required: bits 24 and 19
  Refused,
  InkFlag,       // a bit of the pen block's flags
  InkNumber,     // a number of the pen block: extra is an InkSlot
};

enum TextSlot : std::uint8_t { T_CB_TEXT, T_CB_ON, T_CB_OFF, T_CB_OTHER, T_DD_NAME, T_DD_DISPLAY, T_DD_DATA, T_FACTOID };
enum NumberSlot : std::uint8_t { N_DD_PERCENT, N_DD_LINES, N_SPININCR, N_RECOGNITION, N_INKMODE, N_ZOOM };
enum InkSlot : std::uint8_t { I_COLOR, I_HEIGHT, I_WIDTH, I_PENTIP, I_TRANSPARENCY, I_RASTEROP };

struct StyleAttr {
  std::uint16_t id;
  const char16_t* word;  // as written
  Family family;         // F_NONE for the pen attributes
  Kind kind;
  std::uint8_t bit;
  std::uint8_t extra;
  bool defaultYes;
  bool marks;     // reading it marks its family
  bool excluded;  // the families that exclude its family are tested
};

// The edit-style attribute of an id; none for the other keywords.
const StyleAttr* FindStyleAttr(std::uint16_t id);

}  // namespace rpcolumn
