#pragma once
// The in-place editors of a report: the table of editor windows that the
// report keeps, how a column's editor is chosen, made, shared and let go,
// moving the current cell with its editor, placing the editor over the
// cell while painting, and the text between item and editor; beside it the
// column edit styles' code tables and drop-down searches.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/definition/rpobject.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

class RPGob;
struct RPColumnDef;
struct EMC;

// Bits of RPInstance::stateFlags the editors use.
inline constexpr std::uint32_t RP_STATE_SETTING_TEXT = 0x80000;     // the engine sets the editor text
inline constexpr std::uint32_t RP_STATE_DROPDOWN_BY_KEY = 0x400000;  // a drop-down was opened from the keyboard
inline constexpr std::uint32_t RP_STATE_EDITOR_HIDDEN = 0x10000000;
inline constexpr std::uint32_t RP_STATE_HAS_FOCUS = 1u << 24;  // the control or its editor has the focus
inline constexpr std::uint32_t RP_STATE_MOUSE_CAPTURED = 1u << 25;
// The engine itself activates keyboard layouts: the input-language changes
// that follow are not the user's.
inline constexpr std::uint32_t RP_STATE_SWITCHING_LAYOUT = 1u << 29;

// The rich-text control's messages.
enum : std::uint32_t {
  RP_RT_AUTOSELECT_OFF = 3022, RP_RT_AUTOSELECT_ON = 3023, RP_RT_GETRICH = 3048, RP_RT_GETRICHLENGTH = 3049,
  RP_RT_OPTION = 3070, RP_RT_DRAW = 3139, RP_RT_SETTEXT = 3140, RP_RT_SETTEXT_MEASURE = 3141, RP_RT_CLEAR = 3143,
  RP_RT_WRAPWIDTH = 3156, RP_RT_PLAINLENGTH = 3158, RP_RT_PLAINTEXT = 3159, RP_RT_ZOOM = 3164,
};
// Options of RP_RT_OPTION (the value is the last parameter).
enum : std::uint32_t { RP_RT_OPT_BACKCOLOR = 3082, RP_RT_OPT_READONLY = 3087, RP_RT_OPT_REFRESH = 3134,
                       RP_RT_OPT_VSCROLL = 3157 };

// Text in and out of a rich-text window: the background colour; the text
// with the options of the column's edit-style word; the rich text back.
void rpRichSetBackColor(kvp::HWND window, std::uint32_t color);
void rpRichSetText(kvp::HWND window, const char16_t* text, std::uint32_t word);
std::u16string rpRichGetText(kvp::HWND window);
// The editor moved over a rectangle with a height; the wrap width follows.
void rpMoveRichTextEditor(kvp::HWND window, kvp::HDC dc, const kvp::gdi::Rect& rect, std::int32_t height);

// The rich-text window of a column's editor, a child of the control window
// (none when no rich-text control can be made; the column is then edited
// as a plain edit). Without a maker none can be made.
using RPRichTextWindowMaker = kvp::HWND (*)(kvp::HWND parent, std::uint32_t background);
RPRichTextWindowMaker rpSetRichTextWindowMaker(RPRichTextWindowMaker maker);

// The hosted ink edit control of an ink column as the editor uses it: its
// state, recognition, text and properties (by name, a number or a text).
class IRPInkEditObject {
 public:
  virtual ~IRPInkEditObject() = default;
  virtual bool HasRecognizer() = 0;
  virtual std::int32_t Status() = 0;  // 0: neither collecting nor recognising ink
  virtual void Recognize() = 0;
  virtual void PutText(const char16_t* text) = 0;
  virtual void PutTextColor(std::uint32_t color) = 0;
  virtual void PutTextAlignment(std::int32_t alignment) = 0;
  virtual void PutProperty(const char16_t* name, std::int32_t value, const char16_t* text) = 0;
};

// Made inside the control window; none when it cannot be made (no
// handwriting components on the system). The maker (none: no ink control
// can be made) gives the object and its edit window.
// One editor window of the table.
struct RPEditorEntry {
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  kvp::HWND edit = nullptr;       // the window that takes the text
  kvp::HWND dropDown = nullptr;   // list of a drop-down list
  RPInstance* child = nullptr;    // child report of a drop-down report
  kvp::WNDPROC previous = nullptr;
  std::uint32_t word = 0;         // the column's edit-style word at creation
  std::int16_t percent = 0;
  kvp::HBRUSH brush = nullptr;
  std::uint32_t color = 0;        // RGB of the background
  std::int16_t users = 0;         // 0: free
  std::u16string stored;          // the text of a window-less instance
  bool hasStored = false;
  IRPInkEditObject* ink = nullptr;  // the hosted ink object
  kvp::HWND richText = nullptr;   // the rich-text window (also the edit window)
  EMC* mask = nullptr;            // the edit mask of a window-less instance
  // The entry's own copy of the font it was last placed with: the paint
  // caches may let their handles go between paints, the editor keeps this
  // one until the entry is let go.
  kvp::HFONT font = nullptr;
  // The child report of a drop-down report is read again at its next
  // retrieval of drop-down reports, though it holds rows.
  bool retrieveAgain = false;
};

using RPInkControlMaker = IRPInkEditObject* (*)(kvp::HWND parent, kvp::HWND* editWindow);
// The procedure installed on an ink column's edit window (the control
// layer brings it).
kvp::WNDPROC rpSetInkEditProc(kvp::WNDPROC procedure);
// The factoid an ink control is given for a column's text: "DEFAULT" for
// none, each "+" a "|" from three characters on.
std::u16string rpInkFactoid(const char16_t* factoid);
// Ink options of a column's ink record.
inline constexpr std::uint16_t RP_INK_PENDING = 0x10;
RPInkControlMaker rpSetInkControlMaker(RPInkControlMaker maker);

// The report of a drop-down report column, loaded by name for an instance
// (its report file, then its libraries); none loads nothing, and the
// column then has no child report. The previous loader.
using RPDropDownLoader = RPInstance* (*)(RPInstance* context, const char16_t* name);
RPDropDownLoader rpSetDropDownLoader(RPDropDownLoader loader);
// 1 when a library of the instance's list is a folder library (".kvlx").
std::int32_t rpHasFolderLibrary(RPInstance* instance);
// The whole UTF-16 text of a file as a pool copy (two zero bytes after it),
// or none when it cannot be opened, sized or read completely.
char16_t* rpReadTextFile(RPInstance* instance, const char16_t* file);
// The report named in the first folder library that holds its ".srr" file,
// compiled (as release 12 when no "release" comes before "rowpane").
RPInstance* rpCompileFromFolderLibrary(RPInstance* instance, const char16_t* name);
// Whether an instance is the child report of a drop-down report column.
bool rpIsDropDownChild(const RPInstance* instance);

// The procedure installed on plain, edit-mask and drop-down edit parts (the
// control layer brings it); none leaves them with their class procedure.
kvp::WNDPROC rpSetEditSubclassProc(kvp::WNDPROC procedure);

class RPEditStyleService final : public IRPEditorService, public IRPInkEditService {
 public:
  explicit RPEditStyleService(RPRowpane* report) : report(report) {}
  ~RPEditStyleService() override;

  // IRPEditorService
  void MoveToCell(std::int32_t row, std::int32_t entry, std::int32_t flag) override;
  void SetText() override;
  void PutText(const char16_t* text) override;
  void* EditWindow() const override { return current; }
  std::int32_t EnterMakesNewLine() override;
  void SetCurrentCell(std::int32_t row, std::int32_t entry, std::int32_t notify, std::int32_t rowChange,
                      std::int32_t oldRow, std::int32_t focus) override;
  char16_t* GetEditorText() override;
  std::int32_t GetTextLength() override;
  void HideEditor() override;
  void CreateEditor() override;
  void CreateColumnEditor(RPGob* column, std::int32_t recreate) override;
  void PlaceEditor(RPPaintContext* context) override;
  void SetTextLimit(std::int32_t limit) override;
  void InvalidateCellFrame(std::int32_t row, std::int32_t entry) override;
  void FillDropDownList(RPCodeTable* table, void* list, std::int32_t entry) override;
  // IRPInkEditService
  void InkEditSetup(RPGob* column) override;
  void ApplyInkProperties(void* window, RPGob* column) override;
  // The current ink column's editor takes the column's settings again (its
  // background colour for the row when that changed): 0 without entries or
  // column, 1 otherwise.
  std::int32_t UpdateInkEdit(std::int32_t column, std::int32_t unused, std::int32_t row);

  // F4, Alt+Up, Alt+Down open or close the current drop-down: 1 handled.
  std::int32_t ToggleDropDownKey(std::uint32_t key);
  // A click at a client point on the calendar button of the current
  // edit-mask cell drops its calendar down.
  void ClickCalendarButton(std::int32_t x, std::int32_t y) override;
  // Up and Down in a closed drop-down step its selection: 0 done, 1 not a
  // drop-down.
  std::int32_t StepDropDownSelection(std::uint32_t key);
  // The entry of a text chosen in the current drop-down list: 1, 0 none.
  std::int32_t SelectListEntry(const char16_t* text);
  // The current editor's window and entry agree with the current column.
  void SyncCurrentEditor();
  void SelectAll();
  // Redraw of the current editor (an ink editor's container) and, but for
  // a rich-text editor, of its child windows switched on or off; switched
  // on, each of them is repainted. The editor's changed flag stays.
  void SetEditorRedraw(bool on);
  // The editor text of the engine (not typing) put into the current editor.
  void SetEditorText(const char16_t* text);
  // Every column lets its editor go (the windows with it); none is current.
  void ReleaseEditors();

  // The query-mode editors made in the control window: the query editor,
  // the query-sort static and its list of "Ascending", "Descending" and
  // "(not sorted)", the static showing the last. The static's answer to
  // its text, 0 without a control window.
  std::intptr_t CreateQueryEditors(void* module);
  // In query mode the query editor edits the criteria of every column.
  bool UsesQueryEditor() const;
  // The query-mode editor of the current cell: the query-sort static on
  // the sort row of query sort, else the query editor.
  kvp::HWND QueryWindow() const;

  // The table and the current editor (for the edit subclass and tests).
  std::vector<RPEditorEntry> entries;
  kvp::HWND queryEdit = nullptr;
  kvp::HWND querySortStatic = nullptr;
  kvp::HWND querySortList = nullptr;
  kvp::HWND current = nullptr;
  std::int16_t currentEntry = -1;
  kvp::gdi::Rect last{-1, -1, -1, -1};
  kvp::HFONT queryFont = nullptr;  // the query-mode editors' own font
  bool inkConfiguring = false;  // an ink editor takes its column's settings
  std::vector<kvp::HWND> redrawHeld;  // the editor's children whose redraw is off
  RPRowpane* report;

 private:
  RPInstance* Instance() const { return report ? report->instance : nullptr; }
  void ResetCurrent();
  void Leave(RPColumnDef* d, std::uint32_t newWord);
  void MakeWindows(RPInstance* r, RPColumnDef* d, std::int16_t index, const char16_t* text);
  void SwitchTo(std::int16_t index);
  RPColumnDef* CurrentColumn(std::int32_t* row = nullptr) const;
  RPEditorEntry* EntryOf(const RPColumnDef* d);
  void HideWindow(kvp::HWND w);
  // The column's font selected into the paint context (outside painting,
  // into a context of the control window): its line height, 0 without a
  // font. With `held`, the font is copied into it for the windows given.
  std::int32_t SelectColumnFont(RPColumnDef* d, RPPaintContext* context, kvp::HFONT* held,
                                std::initializer_list<kvp::HWND> users);
  // The height a drop-down report's child window opens with.
  std::int32_t DropDownReportHeight(const RPColumnDef* d, const RPEditorEntry& e, std::int32_t lineHeight) const;
  bool CreateRichTextEditor(RPColumnDef* d);
  void ConfigureInk(RPInstance* r, RPColumnDef* d, RPEditorEntry& e, bool shared);
  void MakeDropDownChild(RPInstance* r, RPColumnDef* d, RPEditorEntry& e);
  // A drop-down report's child set aside while its column's editor is made again.
  RPInstance* keptChild = nullptr;
  kvp::HWND keptWindow = nullptr;
};

// The edit styles of the columns: code tables, display and data values,
// and the searches of drop-down reports.
class RPColumnEditStyles final : public IRPEditStyleService {
 public:
  explicit RPColumnEditStyles(RPRowpane* report) : report(report) {}
  RPCodeTable* BuildCodeTable(std::int32_t column) override;
  RPCodeTable* SetCodeTablePair(RPCodeTable* table, std::int32_t index, const char16_t* text,
                                std::int32_t side) override;
  char16_t* DisplayToData(char16_t* display, std::int32_t column) override;
  std::int32_t FormatColumnValue(char16_t* buffer, std::int32_t row, std::int32_t column) override;
  std::int32_t FindDropDownRow(const char16_t* value, RPGob* column, std::int32_t side) override;
  // The 1-based child row of the first value equal to the text (compared by
  // the column's type; none: a null item), 0 none.
  std::int32_t ScanDropDownRows(RPInstance* child, const char16_t* value, std::int32_t column);
  char16_t* GetDropDownDataText(RPGob* column, std::int32_t row, std::int32_t* isNull) override;
  char16_t* DropDownDisplayToData(RPGob* column, char16_t* display) override;
  std::int32_t GetDropDownDisplayText(char16_t* buffer, std::int32_t row, RPGob* column,
                                      std::int32_t format) override;
  std::int32_t SearchDropDownAsTyped(void* childWindow, const char16_t* typed) override;
  std::int32_t FindDropDownPrefix(void* childWindow, char16_t* text) override;
  std::int32_t IsDropDownNamed(const char16_t* name) override;
  void RetrieveDropDownReports(RPGob* column) override;
  RPInstance* DropDownChild(RPGob* column) override;

  RPRowpane* report;
};

// The code table of a values list ("display<tab>data" pairs split at "/",
// "//" one "/", each pair cut at 511 characters) in the instance's pool;
// an empty table for no list. A datetime column's data texts match the
// same moment written otherwise (a date without a time is midnight).
RPCodeTable* rpMakeCodeTable(RPInstance* instance, const char16_t* values);
// The first pair whose display (side 0) or data text (side 1) equals the
// text; for a datetime column data texts compare as moments. -1 none.
std::int32_t rpCodeTableFind(RPInstance* instance, const RPCodeTable* table, const char16_t* text, int side,
                             std::uint8_t type);
// The expression that finds the rows of a drop-down report whose display
// column begins with a typed text: match(upper(name), '^TEXT') with every
// character of the text that the pattern or the expression would read as
// an operator escaped, so that the text is searched as written.
std::u16string rpDropDownMatchExpression(const char16_t* column, bool charColumn, const char16_t* typed);

// Keyboard layouts and input-method states per column (kept in the current
// cell's column object); editor is the current cell's editor window, whose
// input-method context is read and set.
// The editor got the focus: on a column's first visit the default layout
// when the profile's "useDefaultKeyboardLayout" of "Row Pane" is yes (a
// right-to-left column: the right-to-left language, else the default), and
// the column keeps what is active then with the input method's open status
// and modes; later visits put the column's back.
void rpEditorLayoutOnFocus(RPInstance* instance, kvp::HWND editor);
// The user chose another layout in the current column's editor.
void rpEditorLayoutChanged(RPInstance* instance, void* layout, kvp::HWND editor);
// The input method told the editor of a change (its WM_IME_NOTIFY code):
// the column keeps the new open status or modes. A mode change that the
// engine's own restore caused is posted to the editor again and kept when
// it arrives.
void rpEditorImeNotify(RPInstance* instance, kvp::HWND editor, kvp::WPARAM code, kvp::LPARAM lp);
// The user moved to the current cell: with more than one layout installed,
// the column's layout and input-method state come back (a right-to-left
// column not visited yet remembers the right-to-left language when it can
// be activated).
void rpEditorLayoutOnMove(RPInstance* instance, kvp::HWND editor);
// The keyboard language follows the current column's reading order.
void rpEditorKeyboardLanguage(RPInstance* instance);

// The editor services of the report's slots from now on (the library's
// entry installs them).
void rpInstallEditors();
