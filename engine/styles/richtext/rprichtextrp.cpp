// The rich-text presentation: its report class, the style's window
// procedure and the operations behind the rich-text control's callbacks.
#include "engine/styles/richtext/rprichtextrp.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/contracts/richtext.h"
#include "base/contracts/rpinterfaces.h"
#include "base/format/shformat.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/buildvariant.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpreportclass.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/expr/rpattr.h"
#include "engine/instance/rpctrlif.h"
#include "engine/styles/richtext/rprichtextoptions.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"

namespace usr = kvp::usr;
using kvp::HWND;

namespace {

// A column with this tab sequence is reported without RP_RTE_FIELD_CAN_BE_CURRENT; any other value
// sets the flag.
constexpr std::int16_t kNoTabStop = 32766;
constexpr std::uint32_t kAddComputedField = 3095;

// The kind is checked before the cast, so callers may pass any object definition or null and get
// null for what is not a column.
RPColumnDef* as_column(void* d) {
  auto* o = static_cast<RPObjectDef*>(d);
  return o && o->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(o) : nullptr;
}
RPComputeDef* as_compute(void* d) {
  auto* o = static_cast<RPObjectDef*>(d);
  return o && o->kind == RP_GOB_COMPUTE ? static_cast<RPComputeDef*>(o) : nullptr;
}

// The control's record of a window (property "RTC", a movable block holding
// its address), or none.
RTCInstance* control_record(HWND window) {
  auto block = static_cast<kvp::HGLOBAL>(usr::get_prop(window, u"RTC"));
  if (!block) return nullptr;
  RTCInstance* record = nullptr;
  // The block is locked only long enough to copy the address out. The record itself stays the
  // control's and is not to be freed by the caller.
  if (void* p = kvp::gmem::global_lock(block)) {
    std::memcpy(&record, p, sizeof record);
    kvp::gmem::global_unlock(block);
  }
  return record;
}

// The display-format copy of a field record: the compiled format of the
// attribute for its type, in the instance's pool; none without a format.
char16_t* format_copy(RPInstance* r, RPAttrValue* format) {
  if (!format) return nullptr;
  const char16_t* compiled = rpEvalFormat(r, format);
  return compiled ? kvstg_strdup(r->storage, compiled, r->pool) : nullptr;
}

// The flags that columns and computed fields have in common. Fixed width is the inverted one: it
// is set when the definition lacks the autosize flag.
std::uint16_t shared_flags(RPInstance* r, RPObjectDef* d, RPAttrValue* alignment, bool lineRemove, bool multiline) {
  std::uint16_t flags = 0;
  if (rpEvalLongAttr(r, d->visible) != 0) flags |= RP_RTE_FIELD_VISIBLE;
  if (rpEvalLongAttr(r, alignment) != 0) flags |= RP_RTE_FIELD_ALIGNED;
  if (lineRemove) flags |= RP_RTE_FIELD_LINEREMOVE;
  if (multiline) flags |= RP_RTE_FIELD_MULTILINE;
  if (!(d->flags & RP_GOB_WIDTH_AUTOSIZE)) flags |= RP_RTE_FIELD_FIXED_WIDTH;
  return flags;
}

bool ident_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Only the text is folded to lower case, and only for A to Z, so the name must be passed in lower
// case: "PageAbs" in the text matches u"pageabs".
bool matches_at(std::u16string_view text, std::size_t at, std::u16string_view name) {
  if (at + name.size() > text.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char16_t c = text[at + k];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != name[k]) return false;
  }
  return true;
}

// The end (one past ")") of a call without arguments of the name at the
// position, or 0.
std::size_t empty_call_end(std::u16string_view text, std::size_t at, std::u16string_view name) {
  // An identifier character just before the name means a longer name, so the "page" in "mypage()"
  // is no match.
  if (!matches_at(text, at, name) || (at > 0 && ident_char(text[at - 1]))) return 0;
  std::size_t k = at + name.size();
  while (k < text.size() && text[k] == u' ') ++k;
  // For "page ( )" at position 0 the bracket is found at 5 and the closing one at 7, which gives
  // 8. "page(1)" gives 0, which cannot be mistaken for an end because a real one lies beyond the
  // name.
  if (k >= text.size() || text[k] != u'(') return 0;
  ++k;
  while (k < text.size() && text[k] == u' ') ++k;
  return k < text.size() && text[k] == u')' ? k + 1 : 0;
}

// kvvm's FN_RTCRPSetInstHandle, bound by name once the virtual machine is
// in the process; none in the build without it.
void tell_window_layer(kvp::HMODULE library) {
  if constexpr (kvengine::kSecondBuild) return;
  // This only looks for a module that is already loaded and never loads one. Without the module or
  // its export the call does nothing.
  const kvp::HMODULE vm = kvp::dl::loaded_module(u"kvvm.dll");
  using SetHandle = void (*)(kvp::HMODULE);
  if (auto set = vm ? reinterpret_cast<SetHandle>(kvp::dl::get_proc_address(vm, "FN_RTCRPSetInstHandle")) : nullptr)
    set(library);
}

RPRowpane* make_rich_text(RPInstance* instance) { return new RPRichTextReport(instance); }

// The control's creation block: the report's options, the document name
// and the scroll bars of the window style. The control shows control
// characters when any of their three kinds is on, and no status bar.
RPRichTextOptions creation_options(const RPInstance* r, std::uint32_t style) {
  RPRichTextOptions o = rpRichTextOptions(r);
  // The horizontal bar can be asked for by the window style bit or by the report's own style bit,
  // the vertical one by the window style bit alone.
  o.hScrollBar = (style & (kvp::WS_HSCROLL | RP_CSTYLE_HSCROLL)) ? 1 : 0;
  o.vScrollBar = (style & kvp::WS_VSCROLL) ? 1 : 0;
  o.documentName = r->printDocumentName;
  o.returnsVisible = o.spacesVisible = 0;
  o.showStatusBar = 0;
  if (r->richText)
    o.controlCharsVisible =
        (r->richText->flags & (RP_RICHTEXT_RETURNS | RP_RICHTEXT_SPACES | RP_RICHTEXT_TABS)) ? 1 : 0;
  return o;
}

// The rich-text report's window: the control made over the style's window
// class, then the instance completed for it and the control told to bind
// its fields (3106, 3104) and, when the definition carried rows, to show
// them (3051).
void* make_window(bool extended, std::uint32_t exStyle, const char16_t* name, std::uint32_t style, std::int32_t x,
                  std::int32_t y, std::int32_t width, std::int32_t height, void* parent, std::int32_t id,
                  RPInstance* r) {
  if (!r || !r->report || (r->optionFlags & 0x80u)) return nullptr;
  // The control's library is loaded once and stays for the process: its
  // windows run its code.
  static const kvp::HMODULE library = kvp::dl::load_library(u"kvrichtext.dll");
  if (!library) return nullptr;
  tell_window_layer(library);
  RPRichTextOptions options = creation_options(r, style);
  auto owner = static_cast<HWND>(parent);
  // A datastore may come without a usable parent; the desktop window then stands in as owner so
  // that the window can still be created.
  if ((style & RP_CSTYLE_DATASTORE) && (!owner || !usr::is_window(owner))) owner = usr::get_desktop_window();
  // The scroll bars travel in the options block instead of the window style. rpRichTextWindowStyle
  // puts the bits back when the style is asked for.
  const std::uint32_t windowStyle = style & ~(kvp::WS_HSCROLL | kvp::WS_VSCROLL);
  // WM_CREATE reaches rprte_WndProc inside this call, which is why the options can be a local.
  // Window long 0 is not set yet, so the procedure finds no instance while the control is being
  // built.
  const HWND w = usr::create_window(extended ? exStyle : 0, u"KVRICHTEXT120RP", name, windowStyle, x, y, width, height,
                                    owner, reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                                    &options);
  if (!w) return nullptr;
  r->window = w;
  r->style = style;
  r->report->CreateExportObjects();
  // From here RichTextInstanceFromWindow can find the instance. This has to come before the
  // messages sent below, whose handling may need it.
  usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(r));
  if (r->dataTable && !r->dataTable->primaryBuffer) rpCreateTableBuffers(r, r->dataTable);
  // A control object that the instance already has is kept; only a missing one is made and
  // attached to the new window.
  if (!r->control) {
    if (IRPRowpaneCtrl* control = rpMakeControlObject()) {
      control->Attach(w, r);
      r->control = control;
    }
  }
  const std::int32_t rows = r->report->LoadDefinitionRows();
  // rpRteFormatColumn sizes its buffer from longestItem. With the minimum of 512 it allocates 513
  // characters, which leaves room for 512 and the terminator.
  if (r->dataTable && r->dataTable->longestItem < 512) r->dataTable->longestItem = 512;
  rpCompleteInstance(r);
  usr::send_message(w, 3106, 0, 0);
  usr::send_message(w, 3104, 0, 0);
  if (rows > 0) usr::send_message(w, 3051, 0, 0);
  return w;
}

}  // namespace

// ---------------------------------------------------------------- the report class

void RPRichTextReport::Prepare() {
  // Each run sets up the name tables and enters every field again, while the graphic objects in
  // the background band are kept from run to run. Columns come before computed fields, and that is
  // also the order in which new objects are created.
  if (!instance) return;
  RPInstance* r = instance;
  MakeNameHashes(r->objectCounter);
  if (!background) background = new RPBackgroundBand(nullptr);
  RPRichTextSettings* s = r->richText;
  if (!s) return;
  // The window may not exist yet. The objects and names are made all the same, and only the
  // registration of computed fields is left out.
  const HWND window = static_cast<HWND>(r->window);
  for (RPObjectDef* first : {s->firstColumn, s->firstCompute}) {
    for (RPObjectDef* d = first; d; d = d->next) {
      if (RPComputeDef* c = as_compute(d); c && window && usr::is_window(window)) {
        // The record lives on the stack and borrows its texts from the definition. That works
        // because send_message returns only after the control has handled the message.
        RPRteComputeInfo field{};
        field.name = c->name;
        field.expression = c->expression ? c->expression->text : nullptr;
        field.format = c->format ? c->format->text : nullptr;
        usr::send_message(window, kAddComputedField, 0, reinterpret_cast<kvp::LPARAM>(&field));
      }
      // A preparation that runs again finds the objects it made before.
      RPGob* object = nullptr;
      // An object is recognised by the address of its definition, not by its name, so fields with
      // equal names still get an object each.
      for (RPGob* o = background->first; o && !object; o = o->next)
        if (o->definition == d) object = o;
      if (!object) object = background->CreateGob(d);
      // The name is entered for a reused object too, because the tables were set up anew at the
      // top of this method.
      AddObjectName(object);
    }
  }
}

void rpInstallRichTextStyle() {
  rpSetRichTextReportMaker(make_rich_text);
  rpSetRichTextWindow(rprte_WndProc, make_window);
}

// ---------------------------------------------------------------- the window

RPInstance* RichTextInstanceFromWindow(HWND window) {
  // The window is checked before its long is read, and the pointer read is looked up among the
  // live instances before it is used, since a window can outlast its instance.
  if (!window || !usr::is_window(window)) return nullptr;
  auto* r = reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(window, 0));
  return r && rpLiveContains(r) ? r : nullptr;
}

// WM_CREATE is the one message that goes to the library's exported procedure. Later ones go
// through the control record that the window carries, and to the default procedure while there is
// no such record.
kvp::LRESULT rprte_WndProc(HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  RPInstance* r = RichTextInstanceFromWindow(window);
  if (message == kvp::WM_CREATE) {
    const kvp::HMODULE library = kvp::dl::load_library(u"kvrichtext.dll");
    if (!library) return -1;
    tell_window_layer(library);
    using ControlProc = kvp::LRESULT (*)(HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM);
    auto proc = reinterpret_cast<ControlProc>(kvp::dl::get_proc_address(library, "RTC_WndProc"));
    // Without the export, or when the control fails to build, -1 goes back to the system, which
    // then gives up creating the window.
    const kvp::LRESULT made = proc ? proc(window, message, wParam, lParam) : -1;
    // This releases only the reference taken above. For a window made by make_window, the
    // reference held there keeps the control's code loaded.
    kvp::dl::free_library(library);
    return made == -1 ? -1 : 0;
  }
  RTCInstance* control = control_record(window);
  if (!control || !control->wndProc) return usr::def_window_proc(window, message, wParam, lParam);
  if (message == kvp::WM_DESTROY) {
    // The control handles the message first, while the instance still exists; the report is ended
    // after that. The instance was looked up at the top and is not used again after Destroy.
    control->wndProc(window, message, wParam, lParam);
    if (r && r->report) r->report->Destroy();
    return usr::def_window_proc(window, message, wParam, lParam);
  }
  return control->wndProc(window, message, wParam, lParam);
}

std::uint32_t rpRichTextWindowStyle(HWND window) {
  auto style = static_cast<std::uint32_t>(usr::get_window_long_ptr(window, kvp::GWL_STYLE));
  RPInstance* r = RichTextInstanceFromWindow(window);
  // A window without a live rich-text instance gets its plain window style back. Otherwise the
  // bars are added from the control record, since make_window took them out of the real style.
  if (!r || r->processing != RP_STYLE_RICHTEXT) return style;
  if (const RTCInstance* control = control_record(window)) {
    if (control->hScrollBar) style |= kvp::WS_HSCROLL;
    if (control->vScrollBar) style |= kvp::WS_VSCROLL;
  }
  return style;
}

// ---------------------------------------------------------------- computed fields

std::u16string rpRichTextPageText(std::u16string_view expression) {
  // One pass from left to right: literals are skipped whole, empty page calls are replaced, and
  // all else is passed one character at a time. In "page ( ) + 1" the call ends at 8, the 12
  // characters of the placeholder take its place, and the scan goes on at 12.
  std::u16string text(expression);
  static constexpr std::u16string_view kPlaceholder = u"'$$PAGENO$$'";
  std::size_t at = 0;
  while (at < text.size()) {
    const char16_t c = text[at];
    if (c == u'\'' || c == u'"') {
      // A string literal is text, whatever it reads like; a tilde takes
      // the character after it into the literal.
      for (++at; at < text.size() && text[at] != c; ++at)
        if (text[at] == u'~') ++at;
      // Steps over the closing quote. An unclosed literal leaves the position at or past the end,
      // so the loop stops and the rest stays as written.
      ++at;
      continue;
    }
    std::size_t end = 0;
    // "pagecount()" begins with "page", but the next character is no bracket, so neither name
    // gives an end and the text stays.
    for (std::u16string_view name : {std::u16string_view(u"pageabs"), std::u16string_view(u"page")})
      if ((end = empty_call_end(text, at, name)) != 0) break;
    if (!end) {
      ++at;
      continue;
    }
    text.replace(at, end - at, kPlaceholder);
    at += kPlaceholder.size();
  }
  return text;
}

// The plain case formats the compute's own expression. With the page flag set and a page call in
// the text, a rewritten copy is compiled and evaluated in its place. The result is null when there
// is no instance, when the object is no compute or when the copy does not compile.
char16_t* rpRteExprCompute(RPInstance* r, void* compute, std::int32_t row, std::int32_t pageFlag) {
  RPComputeDef* c = as_compute(compute);
  if (!r || !c) return nullptr;
  // Both paths below evaluate for this row, so it has to be set before either of them. It is
  // 0-based and stays set after the call.
  r->evaluationRow = row;
  std::int32_t status = 0;
  RPAttrValue* own = c->expression;
  if (pageFlag && own && own->text) {
    const std::u16string text = rpRichTextPageText(own->text);
    // When nothing was replaced the texts are equal, and the expression already compiled serves
    // without another compilation.
    if (text != own->text) {
      RPExprCompileContext* env = r->exprContext;
      // Only a context made here is freed at the end; one that the instance already has is
      // borrowed.
      const bool madeHere = !env;
      if (madeHere) env = rpExprCreateTableContext(r, r->dataTable, nullptr);
      RPAttrValue* paged = env ? rpExprCompile(env, text.c_str(), RP_KIND_TEXT, 0, nullptr) : nullptr;
      char16_t* value = nullptr;
      if (paged) {
        // The compute keeps its own expression: the paged one stands in for
        // this evaluation only.
        c->expression = paged;
        value = rpExprFormatValue(r, c, &status);
        // The own expression goes back before the paged one is freed, so the compute never points
        // to a freed expression.
        c->expression = own;
        rpExprFree(r, paged);
      }
      if (madeHere && env) rpExprFreeContext(r, env);
      return value;
    }
  }
  return rpExprFormatValue(r, c, &status);
}

// ---------------------------------------------------------------- field records

RPObjectDef* rpRichTextColumnDef(void* first, std::int16_t column) {
  for (auto* d = static_cast<RPObjectDef*>(first); d; d = d->next)
    if (RPColumnDef* c = as_column(d); c && c->column == column) return c;
  return nullptr;
}

std::int32_t rpRteHasColumnCompute(RPInstance* r, std::int16_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  return t && t->IsValidColumn(column) && t->columns[column].compute ? 1 : 0;
}

// Fills the control's record for one column. The name is borrowed from the definition, while the
// format is a copy in the instance's pool. Without a format, info->format keeps what the caller
// put there.
void rpRteColumnInfo(RPInstance* r, void* column, RPRteColumnInfo* info) {
  RPColumnDef* c = as_column(column);
  if (!r || !c || !info) return;
  info->name = c->name;
  info->flags = shared_flags(r, c, c->alignment, c->columnFlags & RP_COLFLAG_LINEREMOVE,
                             c->columnFlags & RP_COLFLAG_MULTILINE);
  if (c->tabSequence != kNoTabStop) info->flags |= RP_RTE_FIELD_CAN_BE_CURRENT;
  info->width = static_cast<std::int16_t>(rpEvalLongAttr(r, c->width));
  info->object = c;
  if (char16_t* format = format_copy(r, c->format)) info->format = format;
}

void rpRteComputeInfo(RPInstance* r, void* compute, RPRteComputeInfo* info) {
  RPComputeDef* c = as_compute(compute);
  if (!r || !c || !info) return;
  info->name = c->name;
  // The control gets the source text of the expression, or null when the compute has none.
  info->expression = c->expression ? c->expression->text : nullptr;
  info->flags = shared_flags(r, c, c->alignment, c->lineRemove != 0, c->multiline != 0);
  info->width = static_cast<std::int16_t>(rpEvalLongAttr(r, c->width));
  info->object = c;
  if (char16_t* format = format_copy(r, c->format)) info->format = format;
}

// Formats one item into a new string from the instance's pool. Null means no table, a bad column
// or no memory; a row outside the buffer gives an empty string with status 0.
char16_t* rpRteFormatColumn(RPInstance* r, const char16_t* format, std::int16_t column, std::int32_t row,
                            std::int32_t* status) {
  if (status) *status = 0;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column)) return nullptr;
  // The extra character is for the terminator: a longestItem of 0 still gives a size of 2 and room
  // for one character.
  const std::int32_t size = std::max(t->longestItem, 1) + 1;
  auto* text = static_cast<char16_t*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(size * sizeof(char16_t)), r->pool));
  if (!text) return nullptr;
  text[0] = 0;
  RPDataBuffer* b = t->primaryBuffer;
  if (!b || !b->IsValidIndex(row)) return text;
  void* item = b->GetItem(row, column);
  const std::uint8_t type = t->columns[column].type;
  // A null item is still formatted, with a zero or empty value and the null request, so that the
  // mask can decide what a null shows.
  const int request = item ? SHFMT_REQUEST_VALUE : SHFMT_REQUEST_NULL;
  // A column without a format of its own shows its type's default format.
  const bool text_type = type == RP_TYPE_CHAR || type == RP_TYPE_TIMESTAMP;
  // Set only when this function compiled the default format itself, which is what the release at
  // the end relies on.
  char16_t* fallback = (format && *format) || text_type ? nullptr : rpCompileWebFormat(r, nullptr, type, 0);
  const char16_t* mask = format && *format ? format : fallback ? fallback : u"";
  const int room = size - 1;
  int answer = 0;
  switch (type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP:
      // Text without a mask is copied directly and cut to the room there is; the status stays 0 in
      // that case.
      if (*mask) {
        answer = shformatString(text, room, mask, item ? static_cast<const char16_t*>(item) : u"", request);
      } else if (item) {
        const std::u16string_view value(static_cast<const char16_t*>(item));
        const std::size_t n = std::min<std::size_t>(value.size(), static_cast<std::size_t>(room));
        std::memcpy(text, value.data(), n * sizeof(char16_t));
        text[n] = 0;
      }
      break;
    case RP_TYPE_NUMBER: {
      double v = 0;
      if (item) std::memcpy(&v, item, sizeof v);
      answer = shformatDouble(text, room, mask, v, request);
      break;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      SHTime v{};
      if (item) std::memcpy(&v, item, sizeof v);
      answer = shformatDateTime(text, room, mask, &v, request);
      break;
    }
    case RP_TYPE_DECIMAL: {
      SHDEC v{};
      if (item) std::memcpy(&v, item, sizeof v);
      answer = shformatDecimal(text, room, mask, &v, request);
      break;
    }
    case RP_TYPE_REAL: {
      float v = 0;
      if (item) std::memcpy(&v, item, sizeof v);
      answer = shformatReal(text, room, mask, &v, request);
      break;
    }
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: {
      std::uint32_t bits = 0;
      if (item) std::memcpy(&bits, item, sizeof bits);
      // The same 32 bits read by sign: all bits set is -1 for a long and 4294967295 for an
      // unsigned long. A double holds both exactly.
      const double v = type == RP_TYPE_LONG ? static_cast<double>(static_cast<std::int32_t>(bits))
                                            : static_cast<double>(bits);
      answer = shformatDouble(text, room, mask, v, request);
      break;
    }
    default: break;
  }
  // The item is given back only now, because the text case reads straight from it while
  // formatting.
  if (item) b->FreeItemCopy(row, column, item);
  if (fallback) kvstg_fee(r->storage, fallback);
  if (status) *status = answer;
  return text;
}

const char16_t* rpRteInitialValue(RPInstance* r, std::int16_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  return t && t->IsValidColumn(column) ? t->columns[column].initial : nullptr;
}

// ---------------------------------------------------------------- rows

std::int32_t rpRteInsertRow(RPInstance* r, std::int32_t row) {
  if (!r || !r->report || !r->dataTable) return -1;
  // A table shared from another instance is changed through the owner's report instead of
  // directly. The row asked for is returned here, not the result of the owner's insertion.
  if (RPInstance* owner = r->dataTable->shareOwner; owner && owner != r && owner->report) {
    owner->report->InsertRow(row, 1, 0);
    return row;
  }
  return tblInsertRow(r, row, RP_BUFFER_PRIMARY, 0);
}

std::int32_t rpRteDeleteRow(RPInstance* r, std::int32_t row) {
  if (!r || !r->report || !r->dataTable) return -1;
  // Same detour as for insertion, except that the owner's own result is passed on.
  if (RPInstance* owner = r->dataTable->shareOwner; owner && owner != r && owner->report)
    return owner->report->DeleteRow(row, 1);
  return tblDeleteRow(r, row, RP_BUFFER_PRIMARY);
}

// The answer says that rows were pending when asked, and not how many the continued retrieval
// brought in.
std::int32_t rpRteRetrievePending(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !(t->flags & RP_TABLE_ROWS_PENDING)) return 0;
  tblContinueRetrieve(r, 0);
  return 1;
}

// ---------------------------------------------------------------- printing

void rpRtePrintCleanup(RPInstance* r) {
  if (!r) return;
  // The loop runs over the addresses of the three fields so that each can be cleared after its
  // text is freed. A second call then finds nothing to free.
  for (char16_t** text : {&r->printDriver, &r->printDevice, &r->printPort}) {
    if (*text) kvstg_fee(r->storage, *text);
    *text = nullptr;
  }
}
