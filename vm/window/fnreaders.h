/*
 * Declares one reader function per kind of control or drawn object through a single macro, so that
 * they share one signature. Each takes the session and the record that it writes into, and returns
 * nothing.
 */
#pragma once
// The kind readers, reached through FN_FieldGetByClass: each fills a record
// whose classId and object are set.
struct ob_this;
struct CTLDATA;

// The macro is undefined again after the list, so it does not reach the files that include this
// one. Changing the signature here changes it for the whole list, and the definitions have to
// follow.
#define FN_READER(name) void name(ob_this* session, CTLDATA* record)
FN_READER(FN_FieldGetWindow);
FN_READER(FN_FieldGetUserObj);
FN_READER(FN_FieldGetCommandButton);
FN_READER(FN_FieldGetPictureButton);
FN_READER(FN_FieldGetCheckBox);
FN_READER(FN_FieldGetRadioButton);
FN_READER(FN_FieldGetStaticText);
FN_READER(FN_FieldGetPictureCtl);
FN_READER(FN_FieldGetGroupBox);
FN_READER(FN_FieldGetDropDownList);
FN_READER(FN_FieldGetListBox);
FN_READER(FN_FieldGetSingleLineEdit);
FN_READER(FN_FieldGetMultiLineEdit);
FN_READER(FN_FieldGetEditMask);
FN_READER(FN_FieldGetHScrollBar);
FN_READER(FN_FieldGetVScrollBar);
FN_READER(FN_FieldGetHTrackBar);
FN_READER(FN_FieldGetVTrackBar);
FN_READER(FN_FieldGetHProgressBar);
FN_READER(FN_FieldGetVProgressBar);
FN_READER(FN_FieldGetListView);
FN_READER(FN_FieldGetTreeView);
FN_READER(FN_FieldGetTab);
FN_READER(FN_FieldGetMdiClient);
FN_READER(FN_FieldGetOleControl);
FN_READER(FN_FieldGetRichTextEdit);
FN_READER(FN_FieldGetMonthCalendar);
FN_READER(FN_FieldGetDatePicker);
FN_READER(FN_FieldGetAnimation);
FN_READER(FN_FieldGetInkEdit);
FN_READER(FN_FieldGetInkPicture);
FN_READER(FN_FieldGetLine);
FN_READER(FN_FieldGetOval);
FN_READER(FN_FieldGetRectangle);
FN_READER(FN_FieldGetRoundRectangle);
FN_READER(FN_FieldGetGraph);
#undef FN_READER
