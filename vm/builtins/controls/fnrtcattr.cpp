// RichTextEdit's attributes: while the control has a window each accessor
// reads or writes the setting through the rich-text library's RTC_Attr_
// export; before, a write goes to the object's stored attribute (which the
// window layer hands the control when it makes the window) and a read
// answers the empty value.
#include <cstdint>
#include <string_view>

#include "vm/builtins/controls/fnctlframe.h"
#include "vm/builtins/controls/fnrichtext.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"
#include "vm/window/fnhelper.h"

using kvvm::ctl::Call;
using kvp::HWND;

namespace {

// The type decides how a setter reads its argument, what a getter answers, how the object's field
// is written, and whether the library is given the address of a number or of a text pointer.
enum class Type { Boolean, Integer, Long, Text };

// One attribute: the library's export (none: the attribute lives in the
// object alone), its type, its stored attribute (-1: none) and, for the
// margins, the selector the export takes.
struct Attr {
  const char* exportName;
  Type type;
  std::int32_t stored;
  // Zero means that the export takes no selector, so a real selector must not be zero.
  std::int32_t margin;
};

// Text values read back hold at most this many characters.
constexpr std::size_t kTextRoom = 255;

// The library's value words are 32-bit; texts go by their address.
using ValueFn = std::int32_t (*)(HWND, void*, std::int32_t);
using MarginFn = std::int32_t (*)(HWND, void*, std::int32_t, std::int32_t);

// Passes the value by address: write 0 has the library fill it, write 1 has the library take it.
// *found tells a missing export from a library answer that happens to be -1, since both return -1.
std::int32_t call_library(const Attr& a, HWND w, void* value, std::int32_t write, bool* found) {
  *found = false;
  if (!a.exportName) return -1;
  void* f = kvvm::fn::rich_text_export(a.exportName);
  if (!f) return -1;
  *found = true;
  // The selector goes before the write flag, so the margin export needs its own signature. Reading
  // the left margin calls f(w, value, 2, 0), while an ordinary attribute calls f(w, value, 0).
  if (a.margin) return reinterpret_cast<MarginFn>(f)(w, value, a.margin, write);
  return reinterpret_cast<ValueFn>(f)(w, value, write);
}

// Gives a null answer the attribute's own type.
std::uint16_t ot_type(Type t) {
  switch (t) {
    case Type::Boolean: return OT_BOOLEAN;
    case Type::Integer: return OT_INTEGER;
    case Type::Long: return OT_LONG;
    default: return OT_STRING;
  }
}

// The number 0 and the null text set here are the empty answer, and they stand when there is no
// window, no library or no export. The stored attribute is not consulted, so a value written
// before the window exists is not read back here.
std::int32_t get(ob_this* s, const Attr& a) {
  Call c(s);
  if (c.null()) return c.null_result(ot_type(a.type));
  const HWND w = c.window();
  std::int32_t number = 0;
  const char16_t* text = nullptr;
  if (w && kvvm::fn::rich_text_module()) {
    bool found = false;
    // For a text the library gets the address of the pointer and sets it to its own text; the
    // other types are written into the 32-bit number. The returned status is not used.
    call_library(a, w, a.type == Type::Text ? static_cast<void*>(&text) : &number, 0, &found);
  }
  switch (a.type) {
    case Type::Boolean: return c.bool_result(number != 0);
    case Type::Integer: return c.integer_result(number);
    case Type::Long: return c.long_result(number);
    default: {
      // A string_view must not be built from a null pointer, so a text that was not delivered
      // becomes an empty view.
      std::u16string_view v = text ? std::u16string_view(text) : std::u16string_view();
      // Only the first 255 characters are answered: a text of 300 loses its last 45, and a shorter
      // one passes whole.
      return c.text_result(v.substr(0, kTextRoom));
    }
  }
}

// Writes the object's own field. The caller must have checked that a.stored is not negative,
// because it is cast to an unsigned index here.
void store(ob_this* s, OB_OBJECT* o, const Attr& a, std::int32_t number, const char16_t* text) {
  OT_DATA_NODE v{};
  switch (a.type) {
    case Type::Boolean:
    // Booleans and integers share a 16-bit field, so a number outside that range wraps: 40000 is
    // stored as -25536.
    case Type::Integer: ob_set_int_field(s, o, static_cast<std::uint32_t>(a.stored), static_cast<std::int16_t>(number)); return;
    case Type::Long: ob_set_long_field(s, o, static_cast<std::uint32_t>(a.stored), number); return;
    case Type::Text: {
      // The field receives a duplicate instead of the argument's own pointer, and a null text is
      // stored as an empty one. If no duplicate can be made, the field keeps its former value.
      char16_t* copy = kvvm::ot::dup_string(s, text ? text : u"");
      if (!copy) return;
      v = OT_DATA_NODE{ot_word(copy), OT_STORE_POINTER, OT_STRING};
      ob_set_field(s, o, static_cast<std::uint32_t>(a.stored), &v);
      return;
    }
  }
}

// With a window the library takes the value and its status is the answer; without one the value
// goes to the object's field. paperOrientation changes only the answer of a call made without a
// window.
std::int32_t set(ob_this* s, const Attr& a, bool paperOrientation) {
  Call c(s);
  // Taken before the argument is read, because c.null() afterwards also reports a null argument
  // and could no longer tell the two apart.
  const bool receiverNull = c.null();
  std::int32_t number = 0;
  const char16_t* text = nullptr;
  // The argument is read even when the receiver is null, and by the attribute's type: a Long goes
  // through along(), while Boolean and Integer share integer().
  if (a.type == Type::Text) text = c.text();
  else if (a.type == Type::Long) number = c.along();
  else number = c.integer();
  const HWND w = receiverNull ? nullptr : c.window();
  if (!w) {
    // An attribute without a stored field (-1) has nowhere to keep the value yet, so a write
    // before the window exists is dropped.
    if (!receiverNull && a.stored >= 0) store(s, c.self(), a, number, text);
    if (paperOrientation && !receiverNull) return c.integer_result(-1);
    // A setter without a window normally answers no value at all; the 1 is the handler's own
    // return code, not a result for the script.
    ot_no_return_val(s);
    return 1;
  }
  // The receiver cannot be null once there is a window, so this is a null argument. The null is an
  // integer whatever the attribute's type, because a setter answers a status and not the value.
  if (c.null()) return c.null_result(OT_INTEGER);
  // Attributes that the library does not keep answer 0 once there is a window.
  if (!a.exportName) return c.integer_result(0);
  // Stays -1 when the library or the export is missing; otherwise the export's own status replaces
  // it.
  std::int32_t result = -1;
  if (kvvm::fn::rich_text_module()) {
    bool found = false;
    const char16_t* value = text;
    const std::int32_t answer = call_library(a, w, a.type == Type::Text ? static_cast<void*>(&value) : &number, 1, &found);
    if (found) result = answer;
  }
  return c.integer_result(result);
}

// The third value is the index of the object's field, so it must agree with the object's attribute
// layout; a wrong index would write to another attribute.
constexpr Attr kPointer{"RTC_Attr_Pointer", Type::Text, 22, 0};
constexpr Attr kHScrollBar{"RTC_Attr_HScrollBar", Type::Boolean, 23, 0};
constexpr Attr kVScrollBar{"RTC_Attr_VScrollBar", Type::Boolean, 24, 0};
constexpr Attr kBackColor{"RTC_Attr_BackColor", Type::Long, 25, 0};
constexpr Attr kModified{"RTC_Attr_Modified", Type::Boolean, 26, 0};
constexpr Attr kWordWrap{"RTC_Attr_WordWrap", Type::Boolean, 27, 0};
constexpr Attr kPictureFrame{"RTC_Attr_PictureFrame", Type::Boolean, 28, 0};
// Without an export the attribute reads as false even when there is a window, and a write then
// answers 0 and changes nothing. Only a write before the window exists reaches field 29.
constexpr Attr kReturnsVisible{nullptr, Type::Boolean, 29, 0};
constexpr Attr kSpacesVisible{nullptr, Type::Boolean, 30, 0};
constexpr Attr kTabsVisible{nullptr, Type::Boolean, 31, 0};
// With an export but no stored field, the attribute can be set only while the control has a
// window.
constexpr Attr kControlCharsVisible{"RTC_Attr_ControlCharsVisible", Type::Boolean, -1, 0};
constexpr Attr kInputFieldBackColor{"RTC_Attr_InputFieldBackColor", Type::Long, 32, 0};
constexpr Attr kInputFieldsVisible{"RTC_Attr_InputFieldsVisible", Type::Boolean, 33, 0};
constexpr Attr kSelectStart{"RTC_Attr_SelectStart", Type::Long, -1, 0};
constexpr Attr kSelectLength{"RTC_Attr_SelectLength", Type::Long, -1, 0};
constexpr Attr kInputFieldNamesVisible{"RTC_Attr_InputFieldNamesVisible", Type::Boolean, 34, 0};
constexpr Attr kRulerBar{"RTC_Attr_RulerBar", Type::Boolean, 35, 0};
constexpr Attr kTabBar{nullptr, Type::Boolean, 36, 0};
constexpr Attr kStatusBar{"RTC_Attr_StatusBar", Type::Boolean, -1, 0};
constexpr Attr kToolBar{"RTC_Attr_ToolBar", Type::Boolean, 37, 0};
constexpr Attr kHeaderFooter{"RTC_Attr_HeaderFooter", Type::Boolean, 38, 0};
constexpr Attr kPopMenu{"RTC_Attr_PopMenu", Type::Boolean, 39, 0};
constexpr Attr kUndoDepth{"RTC_Attr_UndoDepth", Type::Integer, 40, 0};
// The four margins share one export and differ by selector: 2 left, 3 top, 1 right, 4 bottom. The
// stored fields run 41 to 44 in another order, so neither number can be derived from the other.
constexpr Attr kMarginLeft{"RTC_Attr_Margin", Type::Long, 41, 2};
constexpr Attr kMarginTop{"RTC_Attr_Margin", Type::Long, 42, 3};
constexpr Attr kMarginRight{"RTC_Attr_Margin", Type::Long, 43, 1};
constexpr Attr kMarginBottom{"RTC_Attr_Margin", Type::Long, 44, 4};
constexpr Attr kDocumentName{"RTC_Attr_DocumentName", Type::Text, 45, 0};
// The attribute's name and the export's differ here: DisplayOnly is kept by the library as
// ReadOnly.
constexpr Attr kDisplayOnly{"RTC_Attr_ReadOnly", Type::Boolean, 46, 0};
// The one attribute whose setter is expanded with orientation true, so a write without a window
// answers -1; no field stores the value either.
constexpr Attr kPaperOrientation{"RTC_Attr_PaperOrientation", Type::Integer, -1, 0};
constexpr Attr kPaperWidth{"RTC_Attr_PaperWidth", Type::Long, -1, 0};
constexpr Attr kPaperHeight{"RTC_Attr_PaperHeight", Type::Long, -1, 0};

}  // namespace

// Makes the getter and setter of one attribute. The name is pasted into both function names, while
// attr picks the table entry, so the two may differ: SelectLen uses kSelectLength. Both ignore the
// argument count.
#define KV_RTC_ATTR(name, attr, orientation)                                                  \
  std::int32_t rtc_attr##name##Get(ob_this* s, std::uint32_t) { return get(s, attr); }        \
  std::int32_t rtc_attr##name##Set(ob_this* s, std::uint32_t) { return set(s, attr, orientation); }

extern "C" {
// A new attribute needs both a table entry above and a line here; the entry alone yields no
// accessor.
KV_RTC_ATTR(Pointer, kPointer, false)
KV_RTC_ATTR(HScrollBar, kHScrollBar, false)
KV_RTC_ATTR(VScrollBar, kVScrollBar, false)
KV_RTC_ATTR(BackColor, kBackColor, false)
KV_RTC_ATTR(Modified, kModified, false)
KV_RTC_ATTR(WordWrap, kWordWrap, false)
KV_RTC_ATTR(PictureFrame, kPictureFrame, false)
KV_RTC_ATTR(ReturnsVisible, kReturnsVisible, false)
KV_RTC_ATTR(SpacesVisible, kSpacesVisible, false)
KV_RTC_ATTR(TabsVisible, kTabsVisible, false)
KV_RTC_ATTR(ControlCharsVisible, kControlCharsVisible, false)
KV_RTC_ATTR(InputFieldBackColor, kInputFieldBackColor, false)
KV_RTC_ATTR(InputFieldsVisible, kInputFieldsVisible, false)
KV_RTC_ATTR(SelectStart, kSelectStart, false)
KV_RTC_ATTR(SelectLen, kSelectLength, false)
KV_RTC_ATTR(InputFieldNamesVisible, kInputFieldNamesVisible, false)
KV_RTC_ATTR(RulerBar, kRulerBar, false)
KV_RTC_ATTR(TabBar, kTabBar, false)
KV_RTC_ATTR(StatusBar, kStatusBar, false)
KV_RTC_ATTR(ToolBar, kToolBar, false)
KV_RTC_ATTR(HeaderFooter, kHeaderFooter, false)
KV_RTC_ATTR(PopMenu, kPopMenu, false)
KV_RTC_ATTR(UndoDepth, kUndoDepth, false)
KV_RTC_ATTR(MarginLeft, kMarginLeft, false)
KV_RTC_ATTR(MarginTop, kMarginTop, false)
KV_RTC_ATTR(MarginRight, kMarginRight, false)
KV_RTC_ATTR(MarginBottom, kMarginBottom, false)
KV_RTC_ATTR(DocumentName, kDocumentName, false)
KV_RTC_ATTR(DisplayOnly, kDisplayOnly, false)
KV_RTC_ATTR(PaperOrientation, kPaperOrientation, true)
KV_RTC_ATTR(PaperWidth, kPaperWidth, false)
KV_RTC_ATTR(PaperHeight, kPaperHeight, false)
}  // extern "C"
