#include "engine/definition/objects/rpcolumngob.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumnattrs.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpunits.h"

using namespace rpcolumn;
using R = RPAttrRole;

const RPKeyword rpColumnKeywords[182] = {
    {u"ACCELERATOR", 103, 1},
    {u"ACCENT", 16, 0},
    {u"ACCESSIBLEDESCRIPTION", 0, 1},
    {u"ACCESSIBLENAME", 1, 1},
    {u"ACCESSIBLEROLE", 2, 1},
    {u"ALIGNMENT", 20, 1},
    {u"ATTRIBUTES", 3, 1},
    {u"BAND", 22, 1},
    {u"BINARYHEX", 180, 1},
    {u"BITMAPNAME", 17, 1},
    {u"BORDER", 16, 1},
    {u"CHECKBOX.3D", 28, 1},
    {u"CHECKBOX.LEFTTEXT", 23, 1},
    {u"CHECKBOX.OFF", 24, 1},
    {u"CHECKBOX.ON", 25, 1},
    {u"CHECKBOX.OTHER", 26, 1},
    {u"CHECKBOX.SCALE", 30, 1},
    {u"CHECKBOX.TEXT", 27, 1},
    {u"CHECKBOX.THREED", 29, 1},
    {u"COLOR", 4, 1},
    {u"COLTYPE", 130, 1},
    {u"COMPUTE", 5, 1},
    {u"CRITERIA.DIALOG", 129, 1},
    {u"CRITERIA.OVERRIDE_EDIT", 112, 1},
    {u"CRITERIA.REQUIRED", 111, 1},
    {u"CROSSTAB.REPEAT", 116, 0},
    {u"DBALIAS", 120, 1},
    {u"DBNAME", 119, 1},
    {u"DDLB.ALLOWEDIT", 48, 1},
    {u"DDLB.AUTOHSCROLL", 52, 1},
    {u"DDLB.CASE", 49, 1},
    {u"DDLB.IMEMODE", 53, 1},
    {u"DDLB.LIMIT", 54, 1},
    {u"DDLB.NILISNULL", 50, 1},
    {u"DDLB.REQUIRED", 55, 1},
    {u"DDLB.SHOWLIST", 51, 1},
    {u"DDLB.SORTED", 56, 1},
    {u"DDLB.USEASBORDER", 58, 1},
    {u"DDLB.VSCROLLBAR", 57, 1},
    {u"DDRP.ALLOWEDIT", 31, 1},
    {u"DDRP.AUTOHSCROLL", 32, 1},
    {u"DDRP.AUTORETRIEVE", 61, 1},
    {u"DDRP.CASE", 33, 1},
    {u"DDRP.DATACOLUMN", 34, 1},
    {u"DDRP.DISPLAYCOLUMN", 35, 1},
    {u"DDRP.HSCROLLBAR", 36, 1},
    {u"DDRP.HSPLITSCROLL", 37, 1},
    {u"DDRP.IMEMODE", 38, 1},
    {u"DDRP.LIMIT", 39, 1},
    {u"DDRP.LINES", 40, 1},
    {u"DDRP.NAME", 41, 1},
    {u"DDRP.NILISNULL", 42, 1},
    {u"DDRP.PERCENTWIDTH", 43, 1},
    {u"DDRP.REQUIRED", 44, 1},
    {u"DDRP.SHOWLIST", 45, 1},
    {u"DDRP.USEASBORDER", 46, 1},
    {u"DDRP.VSCROLLBAR", 47, 1},
    {u"EDIT.AUTOHSCROLL", 60, 1},
    {u"EDIT.AUTOSELECT", 59, 1},
    {u"EDIT.AUTOVSCROLL", 62, 1},
    {u"EDIT.CASE", 63, 1},
    {u"EDIT.CODETABLE", 64, 1},
    {u"EDIT.DISPLAYONLY", 65, 1},
    {u"EDIT.FOCUSRECTANGLE", 67, 1},
    {u"EDIT.FORMAT", 66, 1},
    {u"EDIT.HSCROLLBAR", 74, 1},
    {u"EDIT.IMEMODE", 68, 1},
    {u"EDIT.LIMIT", 69, 1},
    {u"EDIT.NAME", 77, 1},
    {u"EDIT.NILISNULL", 70, 1},
    {u"EDIT.PASSWORD", 72, 1},
    {u"EDIT.REQUIRED", 73, 1},
    {u"EDIT.STYLE", 71, 1},
    {u"EDIT.USEELLIPSIS", 78, 1},
    {u"EDIT.VALIDATECODE", 75, 1},
    {u"EDIT.VSCROLLBAR", 76, 1},
    {u"EDITMASK.AUTOSKIP", 87, 1},
    {u"EDITMASK.CODETABLE", 90, 1},
    {u"EDITMASK.DDCAL_ALIGNRIGHT", 92, 1},
    {u"EDITMASK.DDCAL_BACKCOLOR", 93, 1},
    {u"EDITMASK.DDCAL_TEXTCOLOR", 94, 1},
    {u"EDITMASK.DDCAL_TITLEBACKCOLOR", 95, 1},
    {u"EDITMASK.DDCAL_TITLETEXTCOLOR", 96, 1},
    {u"EDITMASK.DDCAL_TRAILINGTEXTCOLOR", 97, 1},
    {u"EDITMASK.DDCALENDAR", 91, 1},
    {u"EDITMASK.FOCUSRECTANGLE", 86, 1},
    {u"EDITMASK.IMEMODE", 85, 1},
    {u"EDITMASK.MASK", 84, 1},
    {u"EDITMASK.READONLY", 89, 1},
    {u"EDITMASK.REQUIRED", 88, 1},
    {u"EDITMASK.SPIN", 98, 1},
    {u"EDITMASK.SPININCR", 99, 1},
    {u"EDITMASK.SPINRANGE", 100, 1},
    {u"EDITMASK.USEELLIPSIS", 102, 1},
    {u"EDITMASK.USEFORMAT", 101, 1},
    {u"FORMAT", 15, 1},
    {u"HEIGHT", 10, 1},
    {u"HEIGHT.AUTOSIZE", 11, 1},
    {u"HEIGHT.HASMINHEIGHT", 12, 0},
    {u"HIDESNAKED", 115, 0},
    {u"HTML.APPENDEDHTML", 135, 1},
    {u"HTML.LINK", 131, 1},
    {u"HTML.LINKARGS", 133, 1},
    {u"HTML.LINKTARGET", 132, 1},
    {u"HTML.VALUEISHTML", 134, 1},
    {u"ID", 6, 1},
    {u"IDENTITY", 121, 1},
    {u"INITIAL", 122, 1},
    {u"INK.ANTIALIASED", 137, 1},
    {u"INK.COLOR", 138, 1},
    {u"INK.FITTOCURVE", 139, 1},
    {u"INK.HEIGHT", 141, 1},
    {u"INK.IGNOREPRESSURE", 140, 1},
    {u"INK.PENTIP", 143, 1},
    {u"INK.RASTEROPERATION", 145, 1},
    {u"INK.TRANSPARENCY", 144, 1},
    {u"INK.WIDTH", 142, 1},
    {u"INKEDIT.AUTOHSCROLL", 155, 1},
    {u"INKEDIT.AUTOSELECT", 154, 1},
    {u"INKEDIT.AUTOVSCROLL", 156, 1},
    {u"INKEDIT.CASE", 157, 1},
    {u"INKEDIT.CODETABLE", 158, 1},
    {u"INKEDIT.DISPLAYONLY", 159, 1},
    {u"INKEDIT.EDITBAR", 146, 1},
    {u"INKEDIT.FACTOID", 147, 1},
    {u"INKEDIT.FOCUSRECTANGLE", 161, 1},
    {u"INKEDIT.FORMAT", 160, 1},
    {u"INKEDIT.HSCROLLBAR", 167, 1},
    {u"INKEDIT.IMEMODE", 162, 1},
    {u"INKEDIT.INKMODE", 148, 1},
    {u"INKEDIT.INSERTASTEXT", 149, 1},
    {u"INKEDIT.LIMIT", 163, 1},
    {u"INKEDIT.NILISNULL", 164, 1},
    {u"INKEDIT.PASSWORD", 165, 1},
    {u"INKEDIT.RECOGNITIONTIMER", 151, 1},
    {u"INKEDIT.REQUIRED", 166, 1},
    {u"INKEDIT.STATUS", 150, 1},
    {u"INKEDIT.USEMOUSEFORINPUT", 152, 1},
    {u"INKEDIT.VALIDATECODE", 168, 1},
    {u"INKEDIT.VSCROLLBAR", 169, 1},
    {u"INKEDIT.ZOOMFACTOR", 153, 1},
    {u"KEY", 123, 1},
    {u"LINEREMOVE", 117, 1},
    {u"MOVEABLE", 106, 1},
    {u"MULTILINE", 118, 1},
    {u"NAME", 21, 1},
    {u"POINTER", 18, 1},
    {u"PROTECT", 107, 1},
    {u"RADIOBUTTONS.3D", 81, 1},
    {u"RADIOBUTTONS.COLUMNS", 79, 1},
    {u"RADIOBUTTONS.LEFTTEXT", 80, 1},
    {u"RADIOBUTTONS.SCALE", 83, 1},
    {u"RADIOBUTTONS.THREED", 82, 1},
    {u"RESIZEABLE", 108, 1},
    {u"RICHEDIT.AUTOHSCROLL", 171, 1},
    {u"RICHEDIT.AUTOSELECT", 170, 1},
    {u"RICHEDIT.AUTOVSCROLL", 172, 1},
    {u"RICHEDIT.DISPLAYONLY", 173, 1},
    {u"RICHEDIT.FOCUSRECTANGLE", 174, 1},
    {u"RICHEDIT.HSCROLLBAR", 178, 1},
    {u"RICHEDIT.LIMIT", 175, 1},
    {u"RICHEDIT.NILISNULL", 176, 1},
    {u"RICHEDIT.REQUIRED", 177, 1},
    {u"RICHEDIT.VSCROLLBAR", 179, 1},
    {u"RIGHTTOLEFT", 109, 1},
    {u"ROW_IN_DETAIL", 7, 1},
    {u"SLIDELEFT", 113, 1},
    {u"SLIDEUP", 114, 1},
    {u"TABSEQUENCE", 19, 1},
    {u"TAG", 104, 1},
    {u"TYPE", 105, 1},
    {u"UPDATE", 124, 1},
    {u"UPDATEWHERECLAUSE", 125, 1},
    {u"USEINTERNALLEADING", 136, 1},
    {u"VALIDATION", 126, 1},
    {u"VALIDATIONMSG", 127, 1},
    {u"VALUES", 128, 1},
    {u"VISIBLE", 110, 1},
    {u"WIDTH", 13, 1},
    {u"WIDTH.AUTOSIZE", 14, 1},
    {u"X", 8, 1},
    {u"Y", 9, 1},
};

namespace rpcolumn {

namespace {

using K = Kind;
// id, word, family, kind, bit, extra, default yes, marks its family, tested against excluding families.
constexpr StyleAttr kStyleAttrs[] = {
    // edit
    {60, u"edit.autohscroll", F_EDIT, K::Option, 27, 0, false, true, true},
    {59, u"edit.autoselect", F_EDIT, K::Option, 29, 0, true, true, true},
    {62, u"edit.autovscroll", F_EDIT, K::Option, 26, 0, false, true, true},
    {63, u"edit.case", F_EDIT, K::Case, 31, 30, false, true, true},
    {64, u"edit.codetable", F_EDIT, K::Option, 23, 0, false, true, true},
    {65, u"edit.displayonly", F_EDIT, K::Option, 21, 0, false, true, true},
    {67, u"edit.focusrectangle", F_EDIT, K::Focus, 0, 0, true, true, true},
    {66, u"edit.format", F_EDIT, K::EditFormat, 0, 0, false, true, true},
    {74, u"edit.hscrollbar", F_EDIT, K::Option, 25, 0, false, true, true},
    {68, u"edit.imemode", F_EDIT, K::Ime, 0, 0, false, true, true},
    {69, u"edit.limit", F_EDIT, K::Limit, 0, 0, false, true, true},
    {77, u"edit.name", F_EDIT, K::EditName, 0, 0, false, false, false},
    {70, u"edit.nilisnull", F_EDIT, K::Option, 20, 0, false, true, true},
    {72, u"edit.password", F_EDIT, K::Option, 28, 0, false, true, true},
    {73, u"edit.required", F_EDIT, K::Option, 19, 0, false, true, true},
    {71, u"edit.style", F_EDIT, K::Refused, 0, 0, false, false, false},
    {78, u"edit.useellipsis", F_EDIT, K::Option, 18, 0, false, false, false},
    {75, u"edit.validatecode", F_EDIT, K::ValidateCode, 22, 0, false, true, true},
    {76, u"edit.vscrollbar", F_EDIT, K::Option, 24, 0, false, true, true},
    // ddlb
    {48, u"ddlb.allowedit", F_DDLB, K::Option, 30, 0, false, true, true},
    {52, u"ddlb.autohscroll", F_DDLB, K::Option, 29, 0, false, true, true},
    {49, u"ddlb.case", F_DDLB, K::Case, 25, 24, false, true, true},
    {53, u"ddlb.imemode", F_DDLB, K::Ime, 0, 0, false, true, true},
    {54, u"ddlb.limit", F_DDLB, K::Limit, 0, 0, false, true, true},
    {50, u"ddlb.nilisnull", F_DDLB, K::Option, 23, 0, false, true, true},
    {55, u"ddlb.required", F_DDLB, K::Option, 22, 0, false, true, true},
    {51, u"ddlb.showlist", F_DDLB, K::Option, 27, 0, false, true, true},
    {56, u"ddlb.sorted", F_DDLB, K::Option, 31, 0, false, true, true},
    {58, u"ddlb.useasborder", F_DDLB, K::Option, 26, 0, false, true, true},
    {57, u"ddlb.vscrollbar", F_DDLB, K::Option, 28, 0, false, true, true},
    // checkbox
    {23, u"checkbox.lefttext", F_CHECKBOX, K::Option, 31, 0, false, true, true},
    {28, u"checkbox.3d", F_CHECKBOX, K::Option, 29, 0, false, true, true},
    {29, u"checkbox.threed", F_CHECKBOX, K::Option, 29, 0, false, true, true},
    {30, u"checkbox.scale", F_CHECKBOX, K::Option, 28, 0, true, true, true},
    {27, u"checkbox.text", F_CHECKBOX, K::Text, 0, T_CB_TEXT, false, true, true},
    {25, u"checkbox.on", F_CHECKBOX, K::Text, 0, T_CB_ON, false, true, true},
    {24, u"checkbox.off", F_CHECKBOX, K::Text, 0, T_CB_OFF, false, true, true},
    {26, u"checkbox.other", F_CHECKBOX, K::Text, 30, T_CB_OTHER, false, true, true},
    // radiobuttons
    {79, u"radiobuttons.columns", F_RADIO, K::Limit, 0, 0, false, true, true},
    {80, u"radiobuttons.lefttext", F_RADIO, K::Option, 31, 0, false, true, true},
    {81, u"radiobuttons.3d", F_RADIO, K::Option, 30, 0, false, true, true},
    {82, u"radiobuttons.threed", F_RADIO, K::Option, 30, 0, false, true, true},
    {83, u"radiobuttons.scale", F_RADIO, K::Option, 29, 0, true, true, true},
    // ddrp
    {31, u"ddrp.allowedit", F_DDRP, K::Option, 31, 0, false, true, true},
    {32, u"ddrp.autohscroll", F_DDRP, K::Option, 30, 0, false, true, true},
    {61, u"ddrp.autoretrieve", F_DDRP, K::Option, 20, 0, true, true, true},
    {33, u"ddrp.case", F_DDRP, K::Case, 27, 26, false, true, true},
    {34, u"ddrp.datacolumn", F_DDRP, K::Text, 0, T_DD_DATA, false, true, true},
    {35, u"ddrp.displaycolumn", F_DDRP, K::Text, 0, T_DD_DISPLAY, false, true, true},
    {36, u"ddrp.hscrollbar", F_DDRP, K::Option, 25, 0, false, true, true},
    {37, u"ddrp.hsplitscroll", F_DDRP, K::Option, 24, 0, false, true, true},
    {38, u"ddrp.imemode", F_DDRP, K::Ime, 0, 0, false, true, true},
    {39, u"ddrp.limit", F_DDRP, K::Limit, 0, 0, false, true, true},
    {40, u"ddrp.lines", F_DDRP, K::Number, 0, N_DD_LINES, false, true, true},
    {41, u"ddrp.name", F_DDRP, K::Text, 0, T_DD_NAME, false, true, true},
    {42, u"ddrp.nilisnull", F_DDRP, K::Option, 23, 0, false, true, true},
    {43, u"ddrp.percentwidth", F_DDRP, K::Number, 0, N_DD_PERCENT, false, true, true},
    {44, u"ddrp.required", F_DDRP, K::Option, 22, 0, false, true, true},
    {45, u"ddrp.showlist", F_DDRP, K::Option, 28, 0, false, true, true},
    {46, u"ddrp.useasborder", F_DDRP, K::Option, 21, 0, true, true, true},
    {47, u"ddrp.vscrollbar", F_DDRP, K::Option, 29, 0, false, true, true},
    // editmask
    {87, u"editmask.autoskip", F_EDITMASK, K::Option, 30, 0, false, true, true},
    {90, u"editmask.codetable", F_EDITMASK, K::Option, 27, 0, false, true, true},
    {92, u"editmask.ddcal_alignright", F_EDITMASK, K::RecordFlag, 0, 0, false, true, true},
    {93, u"editmask.ddcal_backcolor", F_EDITMASK, K::Color, 0, 3, false, true, false},
    {94, u"editmask.ddcal_textcolor", F_EDITMASK, K::Color, 0, 0, false, true, false},
    {95, u"editmask.ddcal_titlebackcolor", F_EDITMASK, K::Color, 0, 4, false, true, false},
    {96, u"editmask.ddcal_titletextcolor", F_EDITMASK, K::Color, 0, 1, false, true, false},
    {97, u"editmask.ddcal_trailingtextcolor", F_EDITMASK, K::Color, 0, 2, false, true, false},
    {91, u"editmask.ddcalendar", F_EDITMASK, K::Option, 25, 0, false, true, true},
    {86, u"editmask.focusrectangle", F_EDITMASK, K::Focus, 0, 0, true, true, true},
    {85, u"editmask.imemode", F_EDITMASK, K::Ime, 0, 0, false, true, true},
    {84, u"editmask.mask", F_EDITMASK, K::Mask, 0, 0, false, true, true},
    {89, u"editmask.readonly", F_EDITMASK, K::Option, 28, 0, false, true, true},
    {88, u"editmask.required", F_EDITMASK, K::Option, 31, 0, false, true, true},
    {98, u"editmask.spin", F_EDITMASK, K::Option, 29, 0, false, true, true},
    {99, u"editmask.spinincr", F_EDITMASK, K::Number, 0, N_SPININCR, false, true, false},
    {100, u"editmask.spinrange", F_EDITMASK, K::SpinRange, 0, 0, false, true, false},
    {102, u"editmask.useellipsis", F_EDITMASK, K::Option, 24, 0, false, false, false},
    {101, u"editmask.useformat", F_EDITMASK, K::Option, 26, 0, false, false, false},
    // inkedit
    {155, u"inkedit.autohscroll", F_INKEDIT, K::Option, 27, 0, false, true, true},
    {154, u"inkedit.autoselect", F_INKEDIT, K::Option, 29, 0, true, true, true},
    {156, u"inkedit.autovscroll", F_INKEDIT, K::Option, 26, 0, false, true, true},
    {157, u"inkedit.case", F_INKEDIT, K::Case, 31, 30, false, true, true},
    {158, u"inkedit.codetable", F_INKEDIT, K::Refused, 0, 0, false, false, false},
    {159, u"inkedit.displayonly", F_INKEDIT, K::Option, 21, 0, false, true, true},
    {146, u"inkedit.editbar", F_INKEDIT, K::RecordFlag, 0, 0, false, true, true},
    {147, u"inkedit.factoid", F_INKEDIT, K::Text, 0, T_FACTOID, false, true, true},
    {161, u"inkedit.focusrectangle", F_INKEDIT, K::RecordFlag, 3, 0, true, true, true},
    {160, u"inkedit.format", F_INKEDIT, K::Refused, 0, 0, false, false, false},
    {167, u"inkedit.hscrollbar", F_INKEDIT, K::Option, 25, 0, false, true, true},
    {162, u"inkedit.imemode", F_INKEDIT, K::Ime, 0, 0, false, true, true},
    {148, u"inkedit.inkmode", F_INKEDIT, K::Number, 0, N_INKMODE, false, true, true},
    {149, u"inkedit.insertastext", F_INKEDIT, K::RecordFlag, 1, 0, true, true, true},
    {163, u"inkedit.limit", F_INKEDIT, K::Limit, 0, 0, false, true, true},
    {164, u"inkedit.nilisnull", F_INKEDIT, K::Option, 20, 0, false, true, true},
    {165, u"inkedit.password", F_INKEDIT, K::Refused, 0, 0, false, false, false},
    {151, u"inkedit.recognitiontimer", F_INKEDIT, K::Number, 0, N_RECOGNITION, false, true, true},
    {166, u"inkedit.required", F_INKEDIT, K::Option, 19, 0, false, true, true},
    {150, u"inkedit.status", F_INKEDIT, K::Status, 0, 0, false, true, false},
    {152, u"inkedit.usemouseforinput", F_INKEDIT, K::RecordFlag, 2, 0, false, true, true},
    {168, u"inkedit.validatecode", F_INKEDIT, K::Refused, 0, 0, false, false, false},
    {169, u"inkedit.vscrollbar", F_INKEDIT, K::Option, 24, 0, false, true, true},
    {153, u"inkedit.zoomfactor", F_INKEDIT, K::Number, 0, N_ZOOM, false, true, true},
    // richedit
    {171, u"richedit.autohscroll", F_RICHEDIT, K::Option, 30, 0, false, true, true},
    {170, u"richedit.autoselect", F_RICHEDIT, K::Option, 31, 0, true, true, true},
    {172, u"richedit.autovscroll", F_RICHEDIT, K::Option, 29, 0, false, true, true},
    {173, u"richedit.displayonly", F_RICHEDIT, K::Option, 26, 0, false, true, true},
    {174, u"richedit.focusrectangle", F_RICHEDIT, K::Focus, 0, 0, true, true, true},
    {178, u"richedit.hscrollbar", F_RICHEDIT, K::Option, 28, 0, false, true, true},
    {175, u"richedit.limit", F_RICHEDIT, K::Limit, 0, 0, false, true, true},
    {176, u"richedit.nilisnull", F_RICHEDIT, K::Option, 25, 0, false, true, true},
    {177, u"richedit.required", F_RICHEDIT, K::RichRequired, 24, 0, false, true, true},
    {179, u"richedit.vscrollbar", F_RICHEDIT, K::Option, 27, 0, false, true, true},
    // the pen block
    {137, u"ink.antialiased", F_NONE, K::InkFlag, 0, 0, true, false, false},
    {138, u"ink.color", F_NONE, K::InkNumber, 0, I_COLOR, false, false, false},
    {139, u"ink.fittocurve", F_NONE, K::InkFlag, 1, 0, false, false, false},
    {141, u"ink.height", F_NONE, K::InkNumber, 0, I_HEIGHT, false, false, false},
    {140, u"ink.ignorepressure", F_NONE, K::InkFlag, 2, 0, false, false, false},
    {143, u"ink.pentip", F_NONE, K::InkNumber, 0, I_PENTIP, false, false, false},
    {145, u"ink.rasteroperation", F_NONE, K::InkNumber, 0, I_RASTEROP, false, false, false},
    {144, u"ink.transparency", F_NONE, K::InkNumber, 0, I_TRANSPARENCY, false, false, false},
    {142, u"ink.width", F_NONE, K::InkNumber, 0, I_WIDTH, false, false, false},
};

}  // namespace

const StyleAttr* FindStyleAttr(std::uint16_t id) {
  for (const StyleAttr& a : kStyleAttrs) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

}  // namespace rpcolumn

namespace {

// Roles of the keywords that the object classes share; the others are the
// column's own.
constexpr RPAttrRole role_of_id(std::uint16_t id) {
  switch (id) {
    case K_ACCESSIBLEDESCRIPTION: return R::AccessibleDescription;
    case K_ACCESSIBLENAME: return R::AccessibleName;
    case K_ACCESSIBLEROLE: return R::AccessibleRole;
    case K_ATTRIBUTES: return R::Attributes;
    case K_COLOR: return R::Color;
    case K_X: return R::X;
    case K_Y: return R::Y;
    case K_HEIGHT: return R::Height;
    case K_HEIGHT_AUTOSIZE: return R::HeightAutosize;
    case K_HEIGHT_HASMINHEIGHT: return R::HasMinHeight;
    case K_WIDTH: return R::Width;
    case K_WIDTH_AUTOSIZE: return R::WidthAutosize;
    case K_FORMAT: return R::Format;
    case K_BORDER: return R::Border;
    case K_POINTER: return R::Pointer;
    case K_ALIGNMENT: return R::Alignment;
    case K_NAME: return R::Name;
    case K_BAND: return R::Band;
    case K_TAG: return R::Tag;
    case K_TYPE: return R::Type;
    case K_MOVEABLE: return R::Moveable;
    case K_RESIZEABLE: return R::Resizeable;
    case K_VISIBLE: return R::Visible;
    case K_SLIDELEFT: return R::SlideLeft;
    case K_SLIDEUP: return R::SlideUp;
    case K_HIDESNAKED: return R::Hidesnaked;
    case K_CROSSTAB_REPEAT: return R::CrosstabRepeat;
    case K_LINEREMOVE: return R::LineRemove;
    case K_MULTILINE: return R::Multiline;
    case K_HTML_LINK: return R::HtmlLink;
    case K_HTML_LINKTARGET: return R::HtmlLinkTarget;
    case K_HTML_LINKARGS: return R::HtmlLinkArgs;
    case K_HTML_VALUEISHTML: return R::HtmlValueIsHtml;
    case K_HTML_APPENDEDHTML: return R::HtmlAppendedHtml;
    default: return R::None;
  }
}

struct RoleTable {
  RPAttrRole roles[181];
  constexpr RoleTable() : roles{} {
    for (std::uint16_t i = 0; i < 181; ++i) roles[i] = role_of_id(i);
  }
};
constexpr RoleTable kRoles{};

}  // namespace

const RPGobClass rpColumnClass{u"column", rpColumnKeywords, RP_COLUMN_KEYWORD_COUNT, kRoles.roles, 181, true};

namespace {

bool bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

char16_t* dup(RPInstance* r, const char16_t* text) { return kvstg_strdup(r->storage, text ? text : u"", r->pool); }
void free_text(RPInstance* r, char16_t*& text) {
  if (text) kvstg_fee(r->storage, text);
  text = nullptr;
}

// ---------------------------------------------------------------- parse state

struct StyleParse {
  std::uint8_t marked = 0;  // family codes seen
  std::uint32_t set[F_COUNT] = {};
  std::uint32_t given[F_COUNT] = {};
  std::int32_t limit[F_COUNT] = {0, 0, 0, 1, 0, 0, 0, 0};
  std::int32_t ime[F_COUNT] = {};
  RPAttrValue* editFormat = nullptr;
  std::int16_t focus[F_COUNT] = {1, 0, 0, 0, 0, 1, 0, 1};
  char16_t* texts[8] = {};
  std::int32_t numbers[6] = {100, 0, 0, 0, 0, 1};
  std::int32_t colors[5] = {RP_DDCAL_TEXTCOLOR, RP_DDCAL_TITLETEXTCOLOR, RP_DDCAL_TRAILINGTEXTCOLOR,
                            RP_DDCAL_BACKCOLOR, RP_DDCAL_TITLEBACKCOLOR};
  std::uint16_t maskFlags = 0;
  std::uint16_t inkEditFlags = RP_INKEDIT_FOCUSRECT | RP_INKEDIT_INSERTASTEXT;
  RPAttrValue* mask = nullptr;
  char16_t* spinRange = nullptr;
  char16_t* editName = nullptr;
  bool hasInk = false;
  RPInkBlock ink{0, 0, 0, 0, 0, 0, RP_INK_ANTIALIASED};
};

struct ColumnParse {
  std::int32_t id = 0;
  bool idGiven = false;
  std::int32_t rowInDetail = 0;
  std::int32_t tab = RP_COLUMN_NO_TAB;
  bool bitmapName = false;
  char16_t accelerator = 0;
  std::uint16_t columnFlags = 0;
  std::uint16_t extraFlags = 0;  // header flags the class reads itself
  RPAttrValue* protect = nullptr;
  StyleParse style;
};

// The families that exclude an attribute.
std::uint8_t excluding(const StyleAttr& a) {
  if (!a.excluded || a.family == F_NONE) return 0;
  const std::uint8_t own = static_cast<std::uint8_t>(kFamilyCode[a.family]);
  if (a.kind == Kind::Ime) return RP_EDIT_RADIOBUTTONS | RP_EDIT_CHECKBOX;
  switch (a.family) {
    case F_RADIO:
    case F_EDITMASK: {
      const std::uint8_t other = a.family == F_RADIO ? RP_EDIT_EDITMASK : RP_EDIT_RADIOBUTTONS;
      return RP_EDIT_EDIT | RP_EDIT_DDLB | RP_EDIT_CHECKBOX | RP_EDIT_DDRP | other;
    }
    case F_RICHEDIT: return static_cast<std::uint8_t>(0xFF & ~own);
    default: return static_cast<std::uint8_t>(0xFF & ~own & ~RP_EDIT_RICHEDIT);
  }
}

// A name or a quoted string, as it stands.
char16_t* read_name_or_string(RPParseHead* c) {
  sh_token* t = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!t) t = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!t) return nullptr;
  char16_t* copy = dup(c->instance, t->text);
  rpReleaseToken(c, t);
  return copy;
}

// any, upper or lower (digits 0, 1, 2 too when digits is set): 0, 1, 2;
// -1 for anything else.
std::int32_t read_case(RPParseHead* c, bool digits) {
  sh_token* t = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!t) t = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!t && digits) t = shtoken(c->tokenizer, SHTOKEN_INTEGER);
  if (!t) return -1;
  static const RPKeyword kWords[6] = {{u"0", 0, 1}, {u"1", 1, 1}, {u"2", 2, 1},
                                      {u"ANY", 0, 1}, {u"LOWER", 2, 1}, {u"UPPER", 1, 1}};
  const std::uint16_t id = rpKeywordSearch(t->text, digits ? kWords : kWords + 3, digits ? 6 : 3);
  rpReleaseToken(c, t);
  return id == RP_KEYWORD_NONE ? -1 : id;
}

std::int16_t parse_style_attr(RPCompileContext* c, const StyleAttr& a, ColumnParse* p) {
  StyleParse& s = p->style;
  RPInstance* r = c->instance;
  if (a.kind == Kind::Refused) return 1;
  if (s.marked & excluding(a)) return 1;
  if (a.marks) s.marked |= static_cast<std::uint8_t>(kFamilyCode[a.family]);
  std::int16_t error = 0;
  const int f = a.family;
  switch (a.kind) {
    case Kind::Option:
    case Kind::ValidateCode:
    case Kind::RichRequired: {
      const std::int16_t on = rpParseBool(c, &error);
      if (error) return 1;
      std::uint32_t bits = 1u << a.bit;
      if (a.kind == Kind::ValidateCode && on) bits |= 1u << 23;
      if (a.kind == Kind::RichRequired) bits |= 1u << 19;
      s.given[f] |= bits;
      s.set[f] = on ? s.set[f] | bits : s.set[f] & ~bits;
      return 0;
    }
    case Kind::Case: {
      const std::int32_t word = read_case(c, false);
      if (word < 0) return 1;
      const std::uint32_t both = (1u << a.bit) | (1u << a.extra);
      s.given[f] |= both;
      s.set[f] &= ~both;
      if (word == 1) s.set[f] |= 1u << a.bit;
      if (word == 2) s.set[f] |= 1u << a.extra;
      return 0;
    }
    case Kind::Limit:
    case Kind::Ime: {
      std::int32_t n = 0;
      if (rpParseLong(c, &n)) return 1;
      (a.kind == Kind::Limit ? s.limit : s.ime)[f] = n;
      return 0;
    }
    case Kind::EditFormat: {
      if (!p->idGiven) return 1;
      RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_FORMAT);
      if (error || !node) return 1;
      rpFreeExpr(c, s.editFormat);
      s.editFormat = node;
      return 0;
    }
    case Kind::Focus: {
      const std::int16_t on = rpParseBool(c, &error);
      if (error) return 1;
      s.focus[f] = on ? 1 : 0;
      return 0;
    }
    case Kind::Text: {
      char16_t* text = a.family == F_DDRP ? read_name_or_string(c) : rpParseString(c);
      if (!text) return 1;
      free_text(r, s.texts[a.extra]);
      s.texts[a.extra] = text;
      if (a.extra == T_CB_OTHER) s.set[f] |= 1u << 30;
      return 0;
    }
    case Kind::Number: {
      std::int32_t n = 0;
      if (rpParseLong(c, &n)) return 1;
      s.numbers[a.extra] = n;
      return 0;
    }
    case Kind::Color: {
      std::int32_t n = 0;
      if (rpParseLong(c, &n)) return 1;
      s.colors[a.extra] = n;
      return 0;
    }
    case Kind::RecordFlag: {
      const std::int16_t on = rpParseBool(c, &error);
      if (error) return 1;
      std::uint16_t& flags = a.family == F_EDITMASK ? s.maskFlags : s.inkEditFlags;
      flags = static_cast<std::uint16_t>(on ? flags | (1u << a.bit) : flags & ~(1u << a.bit));
      return 0;
    }
    case Kind::Mask: {
      RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_TEXT);
      if (error || !node) return 1;
      node = rpShareConstExpr(c, node);
      rpFreeExpr(c, s.mask);
      s.mask = node;
      return 0;
    }
    case Kind::SpinRange:
    case Kind::EditName: {
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      char16_t*& slot = a.kind == Kind::SpinRange ? s.spinRange : s.editName;
      free_text(r, slot);
      slot = text;
      return 0;
    }
    case Kind::Status: {
      std::int32_t ignored = 0;
      return rpParseLong(c, &ignored);
    }
    case Kind::InkFlag: {
      const std::int16_t on = rpParseBool(c, &error);
      if (error) return 1;
      s.hasInk = true;
      s.ink.flags = static_cast<std::uint16_t>(on ? s.ink.flags | (1u << a.bit) : s.ink.flags & ~(1u << a.bit));
      return 0;
    }
    case Kind::InkNumber: {
      std::int32_t n = 0;
      if (rpParseLong(c, &n)) return 1;
      s.hasInk = true;
      switch (a.extra) {
        case I_COLOR: s.ink.color = n; break;
        case I_HEIGHT: s.ink.height = n; break;
        case I_WIDTH: s.ink.width = n; break;
        case I_PENTIP: s.ink.penTip = static_cast<std::int16_t>(n); break;
        case I_TRANSPARENCY: s.ink.transparency = static_cast<std::int16_t>(n & 0xFF); break;
        default: s.ink.rasterOperation = static_cast<std::int16_t>(n & 0xFF); break;
      }
      return 0;
    }
    case Kind::Refused: return 1;
  }
  return 1;
}

// The column's own keywords (after the "=").
std::int16_t parse_own(RPCompileContext* c, std::uint16_t id, void* state) {
  auto* p = static_cast<ColumnParse*>(state);
  if (const StyleAttr* a = FindStyleAttr(id)) return parse_style_attr(c, *a, p);
  std::int16_t error = 0;
  switch (id) {
    case K_ACCELERATOR: {
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      const bool one = text[0] && !text[1];
      p->accelerator = text[0];
      kvstg_fee(c->instance->storage, text);
      return one ? 0 : 1;
    }
    case K_BITMAPNAME: {
      const std::int16_t on = rpParseBool(c, &error);
      if (error) return 1;
      p->bitmapName = on != 0;
      return 0;
    }
    case K_CRITERIA_OVERRIDE_EDIT:
    case K_CRITERIA_REQUIRED: {
      const std::int16_t on = rpParseBool(c, &error);
      if (error) return 1;
      const std::uint16_t b = id == K_CRITERIA_REQUIRED ? RP_COLFLAG_CRITERIA_REQUIRED : RP_COLFLAG_OVERRIDE_EDIT;
      p->columnFlags = static_cast<std::uint16_t>(on ? p->columnFlags | b : p->columnFlags & ~b);
      return 0;
    }
    case K_ID:
      if (rpParseLong(c, &p->id)) return 1;
      p->idGiven = true;
      return 0;
    case K_ROW_IN_DETAIL: {
      std::int32_t n = 0;
      if (rpParseLong(c, &n) || n < 1 || n - 1 > c->instance->rowsPerDetail) return 1;
      p->rowInDetail = n - 1;
      return 0;
    }
    case K_TABSEQUENCE:
      return rpParseLong(c, &p->tab);
    case K_RIGHTTOLEFT: {
      std::int32_t n = 0;
      if (rpParseLong(c, &n)) return 1;
      p->extraFlags = static_cast<std::uint16_t>(n ? p->extraFlags | RP_GOB_RIGHTTOLEFT
                                                   : p->extraFlags & ~RP_GOB_RIGHTTOLEFT);
      return 0;
    }
    case K_PROTECT: {
      RPAttrValue* node = rpParseExpression(c, &error, RP_KIND_NUMATTR);
      if (error || !node) return 1;
      node = rpShareConstExpr(c, node);
      rpFreeExpr(c, p->protect);
      p->protect = node;
      return 0;
    }
    default:
      // compute, the data-column keywords of the table section, and
      // useinternalleading are not read here.
      return 1;
  }
}

void free_style_parse(RPCompileContext* c, StyleParse& s) {
  RPInstance* r = c->instance;
  rpFreeExpr(c, s.editFormat);
  rpFreeExpr(c, s.mask);
  s.editFormat = s.mask = nullptr;
  for (char16_t*& t : s.texts) free_text(r, t);
  free_text(r, s.spinRange);
  free_text(r, s.editName);
}

std::uint32_t chosen_style(std::uint8_t marked) {
  for (std::uint32_t code : {RP_EDIT_RADIOBUTTONS, RP_EDIT_DDLB, RP_EDIT_CHECKBOX, RP_EDIT_DDRP, RP_EDIT_EDITMASK,
                             RP_EDIT_INKEDIT, RP_EDIT_RICHEDIT}) {
    if (marked & code) return code;
  }
  return RP_EDIT_EDIT;
}

int family_of(std::uint32_t style) {
  for (int f = 0; f < F_COUNT; ++f) {
    if (kFamilyCode[f] == (style & RP_EDIT_STYLE_MASK)) return f;
  }
  return F_EDIT;
}

void* new_block(RPInstance* r, std::uint32_t size) {
  void* block = kvstg_alc(r->storage, size, r->pool);
  if (block) std::memset(block, 0, size);
  return block;
}

}  // namespace

std::uint32_t rpEditStyleRecordSize(std::uint32_t style) {
  switch (style & RP_EDIT_STYLE_MASK) {
    case RP_EDIT_EDIT: return sizeof(RPEditRecord);
    case RP_EDIT_RICHEDIT: return sizeof(RPRichEditRecord);
    case RP_EDIT_CHECKBOX: return sizeof(RPCheckboxRecord);
    case RP_EDIT_INKEDIT: return sizeof(RPInkEditRecord);
    case RP_EDIT_DDRP: return sizeof(RPDdrpRecord);
    case RP_EDIT_EDITMASK: return sizeof(RPEditMaskRecord);
    default: return 0;
  }
}

const char16_t* rpEditStyleName(std::uint32_t style) {
  switch (style & RP_EDIT_STYLE_MASK) {
    case RP_EDIT_DDLB: return u"ddlb";
    case RP_EDIT_CHECKBOX: return u"checkbox";
    case RP_EDIT_RADIOBUTTONS: return u"radiobuttons";
    case RP_EDIT_DDRP: return u"ddrp";
    case RP_EDIT_EDITMASK: return u"editmask";
    case RP_EDIT_INKEDIT: return u"inkedit";
    case RP_EDIT_RICHEDIT: return u"richtext";
    default: return u"edit";
  }
}

char16_t* rpColumnCheckboxValues(RPInstance* r, const char16_t* text, const char16_t* on, const char16_t* off,
                                 const char16_t* other) {
  std::u16string out;
  auto add = [&out](const char16_t* part) {
    for (const char16_t* p = part; p && *p; ++p) {
      out += *p;
      if (*p == u'/') out += u'/';
    }
  };
  auto entry = [&](const char16_t* value) {
    add(text);
    out += u'\t';
    add(value);
  };
  entry(on);
  out += u'/';
  entry(off);
  if (other) {
    out += u'/';
    entry(other);
  }
  return dup(r, out.c_str());
}

namespace {

// The style word, limit, input-method mode and record of the chosen style;
// false when the check box or drop-down report is incomplete or the pool
// refuses.
bool build_style(RPCompileContext* c, StyleParse& s, RPColumnDef* d) {
  RPInstance* r = c->instance;
  const std::uint32_t style = chosen_style(s.marked);
  const int f = family_of(style);
  std::uint32_t word = style;
  for (const StyleAttr& a : kStyleAttrs) {
    if (a.family != f || a.kind == Kind::Case || a.kind == Kind::Text) continue;
    if (a.kind != Kind::Option && a.kind != Kind::ValidateCode && a.kind != Kind::RichRequired) continue;
    const std::uint32_t b = 1u << a.bit;
    if (!(s.given[f] & b) && a.defaultYes) word |= b;
  }
  word |= s.set[f] & ~static_cast<std::uint32_t>(RP_EDIT_STYLE_MASK);
  // edit.useellipsis is kept only by the edit style.
  if (style != RP_EDIT_EDIT) word &= ~RP_EDIT_USEELLIPSIS;
  if (style == RP_EDIT_CHECKBOX && s.texts[T_CB_OTHER]) word |= 1u << 30;
  auto capped = [](std::int32_t n) { return static_cast<std::int16_t>(n > 32000 ? 32000 : n); };
  d->limit = style == RP_EDIT_CHECKBOX ? 0 : capped(style == RP_EDIT_EDITMASK ? s.numbers[N_SPININCR] : s.limit[f]);
  d->imeMode = style == RP_EDIT_RADIOBUTTONS || style == RP_EDIT_CHECKBOX ? 0 : static_cast<std::int16_t>(s.ime[f]);
  d->editStyle = word;
  d->editName = s.editName;
  s.editName = nullptr;

  if (style == RP_EDIT_CHECKBOX && (!s.texts[T_CB_TEXT] || !s.texts[T_CB_ON] || !s.texts[T_CB_OFF])) return false;
  if (style == RP_EDIT_DDRP && (!s.texts[T_DD_NAME] || !s.texts[T_DD_DISPLAY] || !s.texts[T_DD_DATA])) return false;
  const std::uint32_t size = rpEditStyleRecordSize(style);
  if (!size) return true;
  void* block = new_block(r, size);
  if (!block) return false;
  d->styleRecord = block;
  auto take = [&s](int slot) {
    char16_t* t = s.texts[slot];
    s.texts[slot] = nullptr;
    return t;
  };
  switch (style) {
    case RP_EDIT_EDIT: {
      auto* e = static_cast<RPEditRecord*>(block);
      e->format = s.editFormat;
      s.editFormat = nullptr;
      e->focusRectangle = s.focus[F_EDIT];
      break;
    }
    case RP_EDIT_RICHEDIT: static_cast<RPRichEditRecord*>(block)->focusRectangle = s.focus[F_RICHEDIT]; break;
    case RP_EDIT_CHECKBOX: {
      auto* e = static_cast<RPCheckboxRecord*>(block);
      e->text = take(T_CB_TEXT);
      e->on = take(T_CB_ON);
      e->off = take(T_CB_OFF);
      e->other = take(T_CB_OTHER);
      break;
    }
    case RP_EDIT_DDRP: {
      auto* e = static_cast<RPDdrpRecord*>(block);
      e->name = take(T_DD_NAME);
      e->displayColumn = take(T_DD_DISPLAY);
      e->dataColumn = take(T_DD_DATA);
      e->percentWidth = static_cast<std::int16_t>(s.numbers[N_DD_PERCENT]);
      e->lines = static_cast<std::int16_t>(s.numbers[N_DD_LINES] > 32000 ? 0 : s.numbers[N_DD_LINES]);
      break;
    }
    case RP_EDIT_EDITMASK: {
      auto* e = static_cast<RPEditMaskRecord*>(block);
      e->mask = s.mask;
      s.mask = nullptr;
      e->spinRange = s.spinRange;
      s.spinRange = nullptr;
      e->focusRectangle = s.focus[F_EDITMASK];
      e->spinIncrement = static_cast<std::int16_t>(s.numbers[N_SPININCR]);
      e->textColor = s.colors[0];
      e->titleTextColor = s.colors[1];
      e->trailingTextColor = s.colors[2];
      e->backColor = s.colors[3];
      e->titleBackColor = s.colors[4];
      e->flags = s.maskFlags;
      break;
    }
    case RP_EDIT_INKEDIT: {
      auto* e = static_cast<RPInkEditRecord*>(block);
      e->factoid = take(T_FACTOID);
      e->recognitionTimer = s.numbers[N_RECOGNITION];
      e->inkMode = static_cast<std::int16_t>(s.numbers[N_INKMODE]);
      e->zoomFactor = static_cast<std::int16_t>(s.numbers[N_ZOOM]);
      e->flags = s.inkEditFlags;
      break;
    }
    default: break;
  }
  return true;
}

// What the column takes from its data column once the table exists: the
// number check, the name, the back pointer, the formats' column type, the
// tab sequence, bitmapname and a check box's code table. 0, or 1 when the
// number is not a column of the table.
std::int16_t bind_to_table(RPCompileContext* c, RPColumnDef* d) {
  RPInstance* r = c->instance;
  RPDataTable* t = r->dataTable;
  if (!t || !t->columns || !t->IsValidColumn(d->column)) return 1;
  RPColumnInfo& info = t->columns[d->column];
  if (!d->name && info.name) {
    d->name = kvstg_strdup(r->storage, info.name, r->pool);
    if (d->name && d->band && r->nameTable && !r->report) shhash_insert(r->nameTable, d);
    if (d->name && !d->band && r->richText) {
      if (r->nameTable) shhash_insert(r->nameTable, d);
      ++r->richTextNamedFields;
    }
  }
  if (!info.object) info.object = d;
  if (d->format) {
    d->format->dataType = info.type;
    d->format = rpShareConstExpr(c, d->format);
  } else {
    d->format = rpDefaultDisplayFormat(c, info.type);
  }
  if ((d->editStyle & RP_EDIT_STYLE_MASK) == RP_EDIT_EDIT && d->styleRecord) {
    auto* e = static_cast<RPEditRecord*>(d->styleRecord);
    if (e->format) {
      e->format->dataType = info.type;
      e->format = rpShareConstExpr(c, e->format);
    }
  }
  if (d->tabSequence == 0 || info.compute) d->tabSequence = RP_COLUMN_NO_TAB;
  if (info.compute && info.computeExpr && info.computeExpr->kind == RP_KIND_BITMAP)
    d->columnFlags |= RP_COLFLAG_BITMAPNAME;
  if ((d->editStyle & RP_EDIT_STYLE_MASK) == RP_EDIT_CHECKBOX && d->styleRecord) {
    const auto* e = static_cast<const RPCheckboxRecord*>(d->styleRecord);
    char16_t* values = rpColumnCheckboxValues(r, e->text, e->on, e->off,
                                              (d->editStyle & (1u << 30)) ? e->other : nullptr);
    if (!values) return 1;
    if (info.values) kvstg_fee(r->storage, info.values);
    info.values = values;
  }
  return 0;
}

std::int16_t bind_awaiting(RPCompileContext* c, void* item) { return bind_to_table(c, static_cast<RPColumnDef*>(item)); }

}  // namespace

std::int16_t rpParseColumn(RPCompileContext* c, RPColumnDef** out) {
  if (out) *out = nullptr;
  RPInstance* r = c->instance;
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  RPGobParse g{};
  ColumnParse p;
  auto fail = [&]() -> std::int16_t {
    rpFreeGobParse(c, &g);
    free_style_parse(c, p.style);
    rpFreeExpr(c, p.protect);
    return 1;
  };
  if (rpParseGobAttrs(c, rpColumnClass, &g, parse_own, &p)) return fail();
  if (!p.idGiven || p.id < 1 || p.id > 0x7FFF) return fail();
  if (r->dataTable && !r->dataTable->IsValidColumn(p.id)) return fail();
  if (!richText && (!g.x || !g.y || !g.height || !g.width)) return fail();
  RPBandDef* band = g.band ? g.band : r->detail;
  std::int16_t error = 0;
  RPHtmlLinkBlock* html = rpTakeHtmlBlock(c, &g, &error);
  auto* d = static_cast<RPColumnDef*>(new_block(r, sizeof(RPColumnDef)));
  if (error || !d) {
    rpFreeHtmlLinkBlock(c, &html);
    if (d) kvstg_fee(r->storage, d);
    return fail();
  }
  d->font = rpTakeFontRecord(c, &g);
  rpFillGobHeader(c, &g, d, RP_GOB_COLUMN);
  d->flags = static_cast<std::uint16_t>(d->flags | p.extraFlags);
  d->background = g.background;
  d->color = g.color;
  d->effects[0] = g.effects[0];
  d->effects[1] = g.effects[1];
  d->x = g.x;
  d->y = g.y;
  d->height = g.height;
  d->width = g.width;
  d->alignment = g.alignment;
  d->border = g.border;
  d->format = g.format;
  d->protect = p.protect;
  d->rowInDetail = p.rowInDetail;
  d->column = static_cast<std::int16_t>(p.id);
  d->tabSequence = static_cast<std::int16_t>(p.tab < -32768 || p.tab > 32767 ? RP_COLUMN_NO_TAB : p.tab);
  d->accelerator = p.accelerator;
  d->html = html;
  d->htmlValueIsHtml = g.htmlValueIsHtml;
  d->htmlAppendedHtml = g.htmlAppendedHtml;
  d->editorSlot = -1;
  d->columnFlags = p.columnFlags;
  if (g.crosstabRepeat) d->columnFlags |= RP_COLFLAG_CROSSTAB_REPEAT;
  if (g.lineRemove) d->columnFlags |= RP_COLFLAG_LINEREMOVE;
  if (g.multiline) d->columnFlags |= RP_COLFLAG_MULTILINE;
  if (p.bitmapName) d->columnFlags |= RP_COLFLAG_BITMAPNAME;
  if (p.style.hasInk) {
    d->ink = static_cast<RPInkBlock*>(new_block(r, sizeof(RPInkBlock)));
    if (d->ink) *d->ink = p.style.ink;
  }
  d->accessibleName = g.accessibleName;
  d->accessibleDescription = g.accessibleDescription;
  d->accessibleRole = g.accessibleRole;
  // The parse state's values now belong to the record.
  g = RPGobParse{};
  p.protect = nullptr;

  std::int16_t result = 0;
  if (richText) {
    RPRichTextSettings* s = rpRichTextSettingsOf(r);
    if (!s) result = 1;
    if (s) {
      RPObjectDef* last = s->firstColumn;
      while (last && last->next) last = last->next;
      d->prev = last;
      if (last) {
        last->next = d;
      } else {
        s->firstColumn = d;
      }
      if (d->name) {
        ++r->richTextNamedFields;
        if (r->nameTable) shhash_insert(r->nameTable, d);
      }
    }
  } else {
    result = rpAppendObjectDef(c, band, d, rpRightEdge(d->x, d->width), d->border);
  }
  if (!result && !build_style(c, p.style, d)) result = 1;
  free_style_parse(c, p.style);
  if (result) return 1;
  if (r->dataTable) {
    if (bind_to_table(c, d)) return 1;
  } else if (!rpAwaitTable(c, bind_awaiting, d)) {
    return 1;
  }
  if (out) *out = d;
  return 0;
}

// ---------------------------------------------------------------- writer

namespace {

void put(RPRequestContext* w, const char16_t* text) { rpGobPut(w, text); }

void putf(RPRequestContext* w, const char* format, long value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  put(w, std::u16string(text, text + std::strlen(text)).c_str());
}

void put_word(RPRequestContext* w, const char16_t* word, const char* tail, long value) {
  put(w, word);
  putf(w, tail, value);
}

void put_yes_no(RPRequestContext* w, const char16_t* word, bool on) {
  put(w, word);
  put(w, on ? u"=yes " : u"=no ");
}

void put_escaped(RPRequestContext* w, const char16_t* word, const char16_t* text) {
  char16_t* escaped = rpSynEscape(w, text);
  put(w, word);
  put(w, u"=\"");
  put(w, escaped ? escaped : u"");
  put(w, u"\" ");
  if (escaped) kvstg_fee(w->storage, escaped);
}

// A name as written: bare when it reads back as a name token, else quoted.
void put_name(RPRequestContext* w, const char16_t* word, const char16_t* name) {
  // A name token starts with a letter; a dot goes on with it only before a
  // letter or digit.
  const auto letter = [](char16_t ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'); };
  const auto digit = [](char16_t ch) { return ch >= u'0' && ch <= u'9'; };
  bool bare = name && letter(*name);
  for (const char16_t* p = name; bare && *p; ++p) {
    const char16_t ch = *p;
    bare = letter(ch) || digit(ch) || ch == u'_' || ch == u'$' || ch == u'#' ||
           (ch == u'.' && (letter(p[1]) || digit(p[1])));
  }
  if (!bare) {
    put_escaped(w, word, name);
    return;
  }
  put(w, word);
  put(w, u"=");
  put(w, name);
  put(w, u" ");
}

void put_option(RPRequestContext* w, std::uint16_t id, std::uint32_t word) {
  const StyleAttr* a = FindStyleAttr(id);
  if (a) put_yes_no(w, a->word, bit(word, a->bit));
}

void put_options(RPRequestContext* w, std::uint32_t word, std::initializer_list<std::uint16_t> ids) {
  for (std::uint16_t id : ids) put_option(w, id, word);
}

void put_case(RPRequestContext* w, const char16_t* word, std::uint32_t style, int upper, int lower, bool always) {
  const char16_t* value = bit(style, upper) ? u"upper" : bit(style, lower) ? u"lower" : nullptr;
  if (!value && !always) return;
  put(w, word);
  put(w, u"=");
  put(w, value ? value : u"any");
  put(w, u" ");
}

void write_edit_style(RPRequestContext* w, const RPColumnDef* d) {
  const std::uint32_t s = d->editStyle;
  const long limit = d->limit;
  const long ime = d->imeMode;
  switch (s & RP_EDIT_STYLE_MASK) {
    case RP_EDIT_EDIT: {
      const auto* e = static_cast<const RPEditRecord*>(d->styleRecord);
      if (e) rpSynPutQuoted(w, e->format, u"edit.format");
      if (e && !e->focusRectangle) put(w, u"edit.focusrectangle=no ");
      put_options(w, s, {60, 59, 62});
      put_case(w, u"edit.case", s, 31, 30, true);
      put_options(w, s, {64, 65, 74});
      put_word(w, u"edit.imemode", "=%ld ", ime);
      put_word(w, u"edit.limit", "=%ld ", limit);
      put_options(w, s, {72, 76, 75, 70, 73, 78});
      break;
    }
    case RP_EDIT_RICHEDIT: {
      const auto* e = static_cast<const RPRichEditRecord*>(d->styleRecord);
      if (e && !e->focusRectangle) put(w, u"richedit.focusrectangle=no ");
      put_options(w, s, {171, 170, 172, 173, 178});
      put_word(w, u"richedit.limit", "=%ld ", limit);
      put_options(w, s, {179, 176});
      put_yes_no(w, u"richedit.required", bit(s, 24) || bit(s, 19));
      break;
    }
    case RP_EDIT_INKEDIT: {
      const auto* e = static_cast<const RPInkEditRecord*>(d->styleRecord);
      if (e && !(e->flags & RP_INKEDIT_FOCUSRECT)) put(w, u"inkedit.focusrectangle=no ");
      put_options(w, s, {154, 159, 167});
      put_word(w, u"inkedit.imemode", "=%ld ", ime);
      put_word(w, u"inkedit.limit", "=%ld ", limit);
      put_options(w, s, {169, 164, 166});
      if (e) {
        // Escaped like every other text, so that a double quote reads back.
        if (e->factoid) put_escaped(w, u"inkedit.Factoid", e->factoid);
        put_yes_no(w, u"inkedit.usemouseforinput", e->flags & RP_INKEDIT_USEMOUSE);
        put_yes_no(w, u"inkedit.insertastext", e->flags & RP_INKEDIT_INSERTASTEXT);
        put_word(w, u"inkedit.recognitiontimer", "=%ld ", e->recognitionTimer);
        put_word(w, u"inkedit.inkmode", "=%ld ", e->inkMode);
      }
      break;
    }
    case RP_EDIT_DDLB:
      put_options(w, s, {48, 52});
      put_word(w, u"ddlb.imemode", "=%ld ", ime);
      put_word(w, u"ddlb.limit", "=%ld ", limit);
      put_options(w, s, {51, 56, 58, 57});
      put_case(w, u"ddlb.case", s, 25, 24, false);
      put_options(w, s, {50, 55});
      break;
    case RP_EDIT_CHECKBOX: {
      const auto* e = static_cast<const RPCheckboxRecord*>(d->styleRecord);
      if (!e) break;
      put_options(w, s, {23, 30, 29});
      put_escaped(w, u"checkbox.text", e->text);
      put_escaped(w, u"checkbox.on", e->on);
      put_escaped(w, u"checkbox.off", e->off);
      if (bit(s, 30) && e->other) put_escaped(w, u"checkbox.other", e->other);
      break;
    }
    case RP_EDIT_RADIOBUTTONS:
      put_word(w, u"radiobuttons.columns", "=%ld ", limit);
      put_options(w, s, {80, 83, 82});
      break;
    case RP_EDIT_DDRP: {
      const auto* e = static_cast<const RPDdrpRecord*>(d->styleRecord);
      put_options(w, s, {31, 32, 61, 46});
      put_case(w, u"ddrp.case", s, 27, 26, false);
      if (e && e->dataColumn) put_name(w, u"ddrp.datacolumn", e->dataColumn);
      if (e && e->displayColumn) put_name(w, u"ddrp.displaycolumn", e->displayColumn);
      put_options(w, s, {36, 37});
      put_word(w, u"ddrp.imemode", "=%ld ", ime);
      put_word(w, u"ddrp.limit", "=%ld ", limit);
      if (e && e->name) put_name(w, u"ddrp.name", e->name);
      put_option(w, 42, s);
      if (e) put_word(w, u"ddrp.percentwidth", "=%ld ", e->percentWidth);
      if (e && e->lines) put_word(w, u"ddrp.lines", "=%ld ", e->lines);
      put_options(w, s, {44, 45, 47});
      break;
    }
    case RP_EDIT_EDITMASK: {
      const auto* e = static_cast<const RPEditMaskRecord*>(d->styleRecord);
      put_yes_no(w, u"editmask.focusrectangle", !e || e->focusRectangle);
      put_options(w, s, {87, 88, 89, 90, 91});
      if (e && bit(s, 25)) {
        if (e->flags & 1) put(w, u"editmask.ddcal_alignright=yes ");
        const struct {
          const char16_t* word;
          std::int32_t value, standard;
        } colors[5] = {{u"editmask.ddcal_textcolor", e->textColor, RP_DDCAL_TEXTCOLOR},
                       {u"editmask.ddcal_backcolor", e->backColor, RP_DDCAL_BACKCOLOR},
                       {u"editmask.ddcal_titletextcolor", e->titleTextColor, RP_DDCAL_TITLETEXTCOLOR},
                       {u"editmask.ddcal_titlebackcolor", e->titleBackColor, RP_DDCAL_TITLEBACKCOLOR},
                       {u"editmask.ddcal_trailingtextcolor", e->trailingTextColor, RP_DDCAL_TRAILINGTEXTCOLOR}};
        for (const auto& color : colors) {
          if (color.value != color.standard) put_word(w, color.word, "=%ld ", color.value);
        }
      }
      put_options(w, s, {98, 101});
      if (e) {
        put_word(w, u"editmask.spinincr", "=%ld ", e->spinIncrement);
        if (bit(s, 29) && e->spinRange) put_escaped(w, u"editmask.spinrange", e->spinRange);
        rpSynPutQuoted(w, e->mask, u"editmask.mask");
      }
      put_word(w, u"editmask.imemode", "=%ld ", ime);
      put_option(w, 102, s);
      break;
    }
    default: break;
  }
  if (const RPInkBlock* k = d->ink) {
    put_yes_no(w, u"ink.ignorepressure", k->flags & RP_INK_IGNOREPRESSURE);
    put_yes_no(w, u"ink.fittocurve", k->flags & RP_INK_FITTOCURVE);
    put_yes_no(w, u"ink.antialiased", k->flags & RP_INK_ANTIALIASED);
    put_word(w, u"ink.color", "=%ld ", k->color);
    put_word(w, u"ink.width", "=%ld ", k->width);
    put_word(w, u"ink.height", "=%ld ", k->height);
    put_word(w, u"ink.pentip", "=%ld ", k->penTip);
    put_word(w, u"ink.transparency", "=%ld ", k->transparency);
    put_word(w, u"ink.rasteroperation", "=%ld ", k->rasterOperation);
  }
}

// The number under which the table writer wrote the data column.
std::int32_t written_number(const RPInstance* r, const RPColumnDef* d) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->columns || !t->IsValidColumn(d->column)) return 0;
  return t->columns[d->column].id;
}

}  // namespace

void RPColumnGob::WriteSyntax(RPRequestContext* w) {
  const RPColumnDef* d = Def();
  if (!d) return;
  const RPInstance* r = w->instance;
  const std::int32_t number = written_number(r, d);
  if (number < 1) return;
  put(w, u"column(");
  rpWriteCommonAttrs(w, d);
  putf(w, "id=%ld ", number);
  if (r->rowsPerDetail != 1) putf(w, "row_in_detail=%ld ", static_cast<long>(d->rowInDetail) + 1);
  rpSynPutPlace(w, d->x, d->y, d->height, d->width);
  rpSynPutQuoted(w, d->color, u"color");
  rpSynPutQuoted(w, d->border, u"border");
  rpSynPutQuoted(w, d->alignment, u"alignment");
  rpSynPutQuoted(w, d->format, u"format");
  rpSynPutQuoted(w, d->protect, u"protect");
  if (d->columnFlags & RP_COLFLAG_BITMAPNAME) put(w, u"bitmapname=yes ");
  if (d->accelerator) {
    const char16_t one[2] = {d->accelerator, 0};
    put_escaped(w, u"accelerator", one);
  }
  rpWriteHtmlLink(w, d->html);
  rpSynPutQuoted(w, d->htmlValueIsHtml, u"html.valueishtml");
  rpSynPutQuoted(w, d->htmlAppendedHtml, u"html.appendedhtml");
  if (d->editName) put_escaped(w, u"edit.name", d->editName);
  write_edit_style(w, d);
  put_yes_no(w, u"criteria.required", d->columnFlags & RP_COLFLAG_CRITERIA_REQUIRED);
  put_yes_no(w, u"criteria.override_edit", d->columnFlags & RP_COLFLAG_OVERRIDE_EDIT);
  put_yes_no(w, u"crosstab.repeat", d->columnFlags & RP_COLFLAG_CROSSTAB_REPEAT);
  // Written so that copies keep them.
  if (d->flags & RP_GOB_HASMINHEIGHT) put(w, u"height.hasminheight=yes ");
  if (d->flags & RP_GOB_WIDTH_AUTOSIZE) put(w, u"width.autosize=yes ");
  if (background) background->WriteSyntax(w);
  if (effects) effects->WriteSyntax(w);
  if (tooltip) tooltip->WriteSyntax(w);
  if (font) font->WriteSyntax(w);
  putf(w, "tabsequence=%ld ", d->tabSequence == RP_COLUMN_NO_TAB ? 0L : static_cast<long>(d->tabSequence));
  rpSynPutQuoted(w, d->accessibleDescription, u"accessibledescription");
  rpSynPutQuoted(w, d->accessibleName, u"accessiblename");
  if (d->accessibleRole) putf(w, "accessiblerole=%ld ", static_cast<long>(d->accessibleRole));
  put(w, u")\r\n");
}

void rpWriteRichTextColumns(RPRequestContext* w, const RPInstance* r) {
  if (!r || !r->richText) return;
  for (const RPObjectDef* o = r->richText->firstColumn; o; o = o->next) {
    if (o->kind != RP_GOB_COLUMN) continue;
    const auto* d = static_cast<const RPColumnDef*>(o);
    const std::int32_t number = written_number(r, d);
    if (number < 1) continue;
    putf(w, "column(id=%ld ", number);
    rpSynPutQuoted(w, d->width, u"width");
    rpSynPutQuoted(w, d->alignment, u"alignment");
    rpSynPutQuoted(w, d->format, u"format");
    rpSynPutQuoted(w, d->visible, u"visible");
    putf(w, "tabsequence=%ld ", d->tabSequence == RP_COLUMN_NO_TAB ? 0L : static_cast<long>(d->tabSequence));
    put_yes_no(w, u"lineremove", d->columnFlags & RP_COLFLAG_LINEREMOVE);
    put_yes_no(w, u"multiline", d->columnFlags & RP_COLFLAG_MULTILINE);
    put_yes_no(w, u"width.autosize", d->flags & RP_GOB_WIDTH_AUTOSIZE);
    put(w, u")\r\n");
  }
}

// ---------------------------------------------------------------- the object

RPColumnGob::RPColumnGob(RPColumnDef* d) : RPGob(d) {
  if (!d) return;
  tooltip = new RPTooltip(d, d->tooltip);
  background = new RPBackground(d, &d->background.mode, d->background.values);
  font = new RPFont(d, d->font);
  effects = new RPEffects(d, d->effects);
}

RPColumnGob::~RPColumnGob() {
  delete background;
  delete font;
  delete effects;
}

RPGobFields RPColumnGob::Fields() const {
  RPColumnDef* d = Def();
  return RPGobFields{&d->x,         &d->y,         &d->width,   &d->height,           &d->color,
                     &d->alignment, &d->border,    nullptr,     &d->html,             &d->htmlValueIsHtml,
                     &d->htmlAppendedHtml, &d->accessibleName, &d->accessibleDescription, &d->accessibleRole};
}

namespace {

// Frees what the style keeps in its record, and the record.
template <typename FreeExpr>
void free_style_record(RPInstance* r, RPColumnDef* d, FreeExpr free_expr) {
  if (!r || !d->styleRecord) return;
  switch (d->editStyle & RP_EDIT_STYLE_MASK) {
    case RP_EDIT_EDIT: free_expr(static_cast<RPEditRecord*>(d->styleRecord)->format); break;
    case RP_EDIT_INKEDIT: free_text(r, static_cast<RPInkEditRecord*>(d->styleRecord)->factoid); break;
    case RP_EDIT_EDITMASK: {
      auto* e = static_cast<RPEditMaskRecord*>(d->styleRecord);
      free_expr(e->mask);
      free_text(r, e->spinRange);
      break;
    }
    case RP_EDIT_DDRP: {
      auto* e = static_cast<RPDdrpRecord*>(d->styleRecord);
      free_text(r, e->name);
      free_text(r, e->displayColumn);
      free_text(r, e->dataColumn);
      break;
    }
    case RP_EDIT_CHECKBOX: {
      auto* e = static_cast<RPCheckboxRecord*>(d->styleRecord);
      for (char16_t** t : {&e->text, &e->on, &e->off, &e->other}) free_text(r, *t);
      break;
    }
    default: break;
  }
  kvstg_fee(r->storage, d->styleRecord);
  d->styleRecord = nullptr;
}

void free_style_record(RPRequestContext* c, RPColumnDef* d) {
  free_style_record(c ? c->instance : nullptr, d, [c](RPAttrValue* v) { rpReleaseExpr(c, v); });
}

void release(RPRequestContext* c, std::initializer_list<RPAttrValue**> values) {
  for (RPAttrValue** v : values) {
    rpReleaseExpr(c, *v);
    *v = nullptr;
  }
}

// Takes the object out of the data table's tab order.
void leave_tab_order(RPInstance* r, RPColumnDef* d) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder) return;
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < t->tabObjectCount; ++i) {
    RPGob* o = t->tabOrder[i];
    if (o && o->definition == d) {
      if (t->currentColumn == i) t->currentColumn = -1;
      continue;
    }
    t->tabOrder[kept++] = o;
  }
  for (std::int32_t i = kept; i < t->tabObjectCount; ++i) t->tabOrder[i] = nullptr;
  t->tabObjectCount = static_cast<std::int16_t>(kept);
}

}  // namespace

void RPColumnGob::Destroy(RPRequestContext* c) {
  RPColumnDef* d = Def();
  if (!d) return;
  RPInstance* r = c ? c->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (d->column) {
    leave_tab_order(r, d);
    d->tabSequence = RP_COLUMN_NO_TAB;
    if (t && t->columns && t->IsValidColumn(d->column) && t->columns[d->column].object == d)
      t->columns[d->column].object = nullptr;
  }
  RPGob::Destroy(c);
  rpFreeGobGroupValues(c, d, d->font, &d->background, d->effects);
  release(c, {&d->color, &d->x, &d->y, &d->height, &d->width, &d->alignment, &d->border, &d->format,
              &d->protect, &d->htmlValueIsHtml, &d->htmlAppendedHtml, &d->accessibleName,
              &d->accessibleDescription});
  free_style_record(c, d);
  if (r && d->ink) kvstg_fee(r->storage, d->ink);
  d->ink = nullptr;
  if (r && d->editName) free_text(r, d->editName);
  rpFreeHtmlLinkBlock(c ? &c->compile : nullptr, &d->html);
  FreeDefinition(c);
}

void RPColumnGob::RecompileExpressions(RPInstance* r) {
  RPColumnDef* d = Def();
  if (!d || !r) return;
  RPEngineServices& s = rpEngineServices();
  s.UnregisterDependencies(r, d);
  RPGob::RecompileExpressions(r);
  for (RPAttrValue** v : {&d->color, &d->x, &d->y, &d->height, &d->width, &d->alignment, &d->border, &d->format})
    rpRecompileExpr(r, v, 1, nullptr);
  const RPDataTable* t = r->dataTable;
  if (d->format && t && t->IsValidColumn(d->column)) d->format->dataType = t->columns[d->column].type;
  rpRecompileGobGroupValues(r, d, d->font, &d->background, d->effects);
  s.RegisterDependencies(r, d);
}

void RPColumnGob::FreeExpressions(RPRequestContext* c) {
  RPColumnDef* d = Def();
  if (!d) return;
  rpFreeGobGroupValues(c, d, d->font, &d->background, d->effects);
  release(c, {&d->color, &d->alignment, &d->border, &d->format, &d->htmlValueIsHtml});
  rpFreeHtmlLinkBlock(c ? &c->compile : nullptr, &d->html);
  RPInstance* r = c ? c->instance : nullptr;
  if (r && d->ink) kvstg_fee(r->storage, d->ink);
  d->ink = nullptr;
  free_style_record(c, d);
}

std::int32_t RPColumnGob::GetX(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->x) : 0; }
std::int32_t RPColumnGob::GetY(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->y) : 0; }
std::int32_t RPColumnGob::GetWidth(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->width) : 0; }
std::int32_t RPColumnGob::GetHeight(RPInstance* r) { return Def() ? rpAttrEval(r, Def()->height) : 0; }
std::int16_t RPColumnGob::GetBorder(RPInstance* r) {
  return Def() ? static_cast<std::int16_t>(rpAttrEval(r, Def()->border)) : 0;
}
std::int32_t RPColumnGob::GetDesignX(RPInstance* r) { return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->x)) : 0; }
std::int32_t RPColumnGob::GetDesignWidth(RPInstance* r) {
  return Def() ? rpUnitsToPixelsX(r, rpAttrConstant(Def()->width)) : 0;
}

void RPColumnGob::InvalidateAttributes() {
  if (RPColumnDef* d = Def()) rpMarkGobForEvaluation({d->x, d->y, d->height, d->width}, d->font);
}

void RPColumnGob::BindAttributeBlock() {
  if (font && Def()) font->record = Def()->font;
}

std::int32_t RPColumnGob::NeededHeight(RPInstance* r) {
  RPColumnDef* d = Def();
  if (!d || !r) return 0;
  // A rich-text field is measured by the rich-text editor of the control,
  // which this report does not have.
  if ((d->editStyle & RP_EDIT_STYLE_MASK) == RP_EDIT_RICHEDIT) return 0;
  const std::int32_t width = rpAttrEval(r, d->width);
  std::uint32_t format = rpAlignmentTextFormat(rpAttrEval(r, d->alignment));
  if (d->columnFlags & RP_COLFLAG_INTERNAL_LEADING) format |= 0x0200;
  std::int32_t spacing = 0;
  if (r->report) {
    if (const RPGob* shown = r->report->FindGob(d)) spacing = shown->PreviewOffset(r, GetY(r));
  }
  std::int32_t needed = 0;
  char16_t* text = rpGetItemText(r, r->evaluationRow + d->rowInDetail, this);
  if (!rpIsBlankText(text)) {
    std::u16string shown = text;
    if (r->displayFlags & RP_DISPLAY_REPLACE_TAB) {
      std::u16string expanded;
      for (char16_t ch : shown) expanded += ch == u'\t' ? std::u16string(u"    ") : std::u16string(1, ch);
      shown.swap(expanded);
    }
    needed = rpScreen().MeasureTextHeight(r, d->font, shown.c_str(), width, format, spacing);
  }
  if (text) kvstg_fee(r->storage, text);
  if (d->flags & RP_GOB_HASMINHEIGHT) needed = std::max(needed, rpAttrEval(r, d->height));
  return needed;
}

std::int32_t RPColumnGob::GetTextAreaWidth(RPInstance* r) {
  RPColumnDef* d = Def();
  if (!d || !r) return 0;
  const std::int32_t alignment = rpAttrEval(r, d->alignment);
  if (alignment >= 1 && alignment <= 3) return GetWidth(r);
  const std::int32_t row = r->evaluationRow + d->rowInDetail;
  if (!r->dataTable || row >= r->dataTable->BufferRowCount(0)) return GetWidth(r);
  const std::uint32_t style = d->editStyle & RP_EDIT_STYLE_MASK;
  if (style == RP_EDIT_CHECKBOX || style == RP_EDIT_RADIOBUTTONS) return GetDesignWidth(r);
  char16_t* text = rpGetItemText(r, row, this);
  const std::int32_t width = text ? rpScreen().MeasureTextWidth(r, d->font, text) : 0;
  if (text) kvstg_fee(r->storage, text);
  return width;
}

// ---------------------------------------------------------------- code tables, keys, editors

RPCodeTable* rpBuildCodeTable(RPInstance* r, const char16_t* text) {
  if (!r || !text || !*text) return nullptr;
  // Entries split at single "/"; "//" stands for one "/".
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  std::u16string display, data;
  bool inData = false;
  auto finish = [&]() {
    if (!display.empty() || inData) entries.emplace_back(display, inData ? data : display);
    display.clear();
    data.clear();
    inData = false;
  };
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'/') {
      if (p[1] == u'/') {
        (inData ? data : display) += u'/';
        ++p;
        continue;
      }
      finish();
      continue;
    }
    if (*p == u'\t' && !inData) {
      inData = true;
      continue;
    }
    (inData ? data : display) += *p;
  }
  finish();
  if (entries.empty() || entries.size() > 0xFFFF) return nullptr;
  auto* table = static_cast<RPCodeTable*>(new_block(r, sizeof(RPCodeTable)));
  if (!table) return nullptr;
  table->entries = static_cast<RPCodeTableEntry*>(
      new_block(r, static_cast<std::uint32_t>(entries.size() * sizeof(RPCodeTableEntry))));
  if (!table->entries) {
    kvstg_fee(r->storage, table);
    return nullptr;
  }
  table->count = static_cast<std::uint16_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    table->entries[i].display = dup(r, entries[i].first.c_str());
    table->entries[i].data = dup(r, entries[i].second.c_str());
  }
  return table;
}

void rpFreeCodeTable(RPInstance* r, RPCodeTable* table) {
  if (!r || !table) return;
  for (std::uint16_t i = 0; table->entries && i < table->count; ++i) {
    free_text(r, table->entries[i].display);
    free_text(r, table->entries[i].data);
  }
  if (table->entries) kvstg_fee(r->storage, table->entries);
  kvstg_fee(r->storage, table);
}

void rpRebuildKeyColumnList(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  if (t->keyColumns) {
    if (t->keyColumns->columns) kvstg_fee(r->storage, t->keyColumns->columns);
    kvstg_fee(r->storage, t->keyColumns);
    t->keyColumns = nullptr;
  }
  std::vector<std::int16_t> keys;
  for (std::uint16_t i = 1; t->columns && i < t->columnCount; ++i) {
    if ((t->columns[i].flags2 & RP_COLUMN_KEY) && !t->columns[i].compute) keys.push_back(static_cast<std::int16_t>(i));
  }
  if (keys.empty()) return;
  auto* list = static_cast<RPKeyList*>(new_block(r, sizeof(RPKeyList)));
  if (!list) return;
  list->columns = static_cast<std::int16_t*>(new_block(r, static_cast<std::uint32_t>(keys.size() * 2)));
  if (!list->columns) {
    kvstg_fee(r->storage, list);
    return;
  }
  list->count = static_cast<std::uint16_t>(keys.size());
  std::memcpy(list->columns, keys.data(), keys.size() * 2);
  t->keyColumns = list;
}

void rpNoteColumnEditor(RPRequestContext* c, RPColumnDef* d) {
  if (!c || !d) return;
  shlist*& list = c->followUp.editors;
  if (!list) list = shlist_new(c->storage, c->pool);
  if (!list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    if (e == d) return;
  }
  shlist_insert(list, d);
}

// ---------------------------------------------------------------- computed data columns

namespace {

// A column over an expression data column becomes a compute object in its
// place; the column definition is freed.
RPObjectDef* column_to_compute(RPCompileContext* c, RPObjectDef* object, RPAttrValue* expression) {
  if (!object || object->kind != RP_GOB_COLUMN || !expression) return nullptr;
  auto* d = static_cast<RPColumnDef*>(object);
  RPInstance* r = c->instance;
  auto* e = static_cast<RPComputeDef*>(new_block(r, sizeof(RPComputeDef)));
  if (!e) return nullptr;
  static_cast<RPObjectDef&>(*e) = static_cast<RPObjectDef&>(*d);
  e->kind = RP_GOB_COMPUTE;
  e->font = d->font;
  e->background = d->background;
  e->color = d->color;
  e->effects[0] = d->effects[0];
  e->effects[1] = d->effects[1];
  e->x = d->x;
  e->y = d->y;
  e->height = d->height;
  e->width = d->width;
  e->format = d->format;
  e->expression = expression;
  e->alignment = d->alignment;
  e->border = d->border;
  e->html = d->html;
  e->htmlValueIsHtml = d->htmlValueIsHtml;
  e->htmlAppendedHtml = d->htmlAppendedHtml;
  e->accessibleName = d->accessibleName;
  e->accessibleDescription = d->accessibleDescription;
  e->accessibleRole = d->accessibleRole;
  e->crosstabRepeat = (d->columnFlags & RP_COLFLAG_CROSSTAB_REPEAT) ? 1 : 0;
  if (r->objectCounter < 32000) e->number = ++r->objectCounter;
  // The new definition takes the column's place in its band.
  if (RPBandDef* band = d->band) {
    if (e->prev) {
      e->prev->next = e;
    } else {
      band->firstObject = e;
    }
    if (e->next) {
      e->next->prev = e;
    } else {
      band->lastObject = e;
    }
  }
  if (e->name && r->nameTable) {
    for (void* found = shhash_search(r->nameTable, e->name); found; found = shhash_searchNext(r->nameTable, e->name)) {
      if (found == d) {
        shhash_remove(r->nameTable);
        break;
      }
    }
    shhash_insert(r->nameTable, e);
  }
  // Its display format follows the expression's result kind.
  if (e->format && c->kindAdjust) {
    RPAttrValue* own = rpExprCompile(c->exprEnv, e->format->text, RP_KIND_FORMAT, 1, nullptr);
    if (own) {
      rpFreeExpr(c, e->format);
      e->format = own;
      auto* adjust = static_cast<RPKindAdjust*>(kvstg_alc(c->storage, sizeof(RPKindAdjust), c->pool));
      if (adjust) {
        adjust->expression = &e->expression;
        adjust->dataType = &e->format->dataType;
        shlist_insert(c->kindAdjust, adjust);
      }
    }
  }
  // What only the column kept.
  free_style_record(r, d, [c](RPAttrValue* v) { rpFreeExpr(c, v); });
  rpFreeExpr(c, d->protect);
  if (d->ink) kvstg_fee(r->storage, d->ink);
  if (d->editName) kvstg_fee(r->storage, d->editName);
  kvstg_fee(r->storage, d);
  return e;
}

void renumber(RPBandDef* band, std::int16_t from, std::int16_t to) {
  for (RPObjectDef* o = band ? band->firstObject : nullptr; o; o = o->next) {
    if (o->kind == RP_GOB_COLUMN && static_cast<RPColumnDef*>(o)->column == from)
      static_cast<RPColumnDef*>(o)->column = to;
  }
}

void column_moved(RPInstance* r, std::int16_t from, std::int16_t to) {
  if (!r) return;
  for (RPBandDef* b : {r->background, r->detail, r->footer, r->summary, r->foreground}) renumber(b, from, to);
  for (RPBandDef* b = r->header; b; b = b->next) renumber(b, from, to);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    renumber(g->headerBand, from, to);
    renumber(g->trailerBand, from, to);
  }
  if (r->richText) {
    for (RPObjectDef* o = r->richText->firstColumn; o; o = o->next) {
      if (o->kind == RP_GOB_COLUMN && static_cast<RPColumnDef*>(o)->column == from)
        static_cast<RPColumnDef*>(o)->column = to;
    }
  }
}

std::int16_t describe_data_column(RPRequestContext* c, const char16_t* path, std::int16_t column) {
  RPColumnGob bare(nullptr);
  return bare.DescribeAttr(c, path, column);
}

std::int16_t modify_data_column(RPRequestContext* c, const char16_t* path, std::int16_t column) {
  RPColumnGob bare(nullptr);
  return bare.ModifyAttr(c, path, column);
}

std::int16_t st_column(RPCompileContext* c, std::int32_t) { return rpParseColumn(c, nullptr); }
RPGob* make_column(RPObjectDef* d) { return new RPColumnGob(static_cast<RPColumnDef*>(d)); }

struct Registrar {
  Registrar() { rpInstallColumnStatement(); }
} g_registrar;

}  // namespace

void rpInstallColumnStatement() {
  rpSetStatementEntry(RP_STMT_COLUMN, RPStatementEntry{st_column, 0});
  rpObjectHooks().makers[RP_GOB_COLUMN] = make_column;
  rpObjectHooks().columnToCompute = column_to_compute;
  rpObjectHooks().columnMoved = column_moved;
  rpObjectHooks().columnDescribe = describe_data_column;
  rpObjectHooks().columnModify = modify_data_column;
}
