// The external-functions object: the parts of the engine that kvvm's
// window layer and built-ins, and kvrichtext, reach besides the report
// operations, by position.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/dbi/dbi.h"
#include "base/format/shformat.h"
#include "base/heap/kvheap.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "base/runtime_env/runtime_env.h"
#include "base/services/services.h"
#include "base/strings/kvstgstr.h"
#include "engine/api/apiseams.h"
#include "engine/api/rpflat.h"
#include "engine/api/rpinfosession.h"
#include "engine/api/rpobjstore.h"
#include "engine/api/rpsemantic_impl.h"
#include "engine/api/rptables.h"
#include "engine/binary/rpbin.h"
#include "engine/control/rpolestate.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/storage/rpownstorage.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpexpr.h"
#include "engine/graph/bgroperations.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "engine/styles/crosstab/rpxtbuild.h"
#include "engine/styles/richtext/rprichtextoptions.h"
#include "engine/styles/syntaxgen/rpdefaultargs.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/clock/clock.h"
#include "platform/user/user.h"

#pragma weak rpOleGetControlInfo
#pragma weak rpOleIPactivate
#pragma weak rpOleDeactivate
#pragma weak rpOleIPResize

namespace {

using namespace rpsem;
using X = IKV_RP_ExternalFunctions*;
using Inst = RPInstance*;
using Win = void*;
using Text = const char16_t*;
using I32 = std::int32_t;
using I16 = std::int16_t;

RPApiSeams& api() { return rpApiSeams(); }

// An operation whose engine side is not built: the seam says so (and
// answers its failure); the operation did not run.
I32 pending(const char* name) {
  api().Pending(name);
  return 0;
}

// Writes through an optional result pointer. Callers may pass null for a result they do not want,
// and the entry still does its work.
template <typename T>
void out(T* p, T v) {
  if (p) *p = v;
}
// The length getters: -5 without a report.
template <typename T, typename F>
I32 length_of(Inst i, T* length, F&& call) {
  // Two signals report a missing report: the return value 0 and the length -5. The cast to T
  // narrows the length to what the entry declares, 16 bits for many getters and 32 for the item
  // and text lengths.
  RPRowpane* r = report_of(i);
  if (!r) {
    out(length, static_cast<T>(-5));
    return 0;
  }
  out(length, static_cast<T>(call(r)));
  return 1;
}

// The first two are bits of the instance's style word, the other three bits of its hostFlags. They
// are tested and changed bit by bit, because the same words carry other settings.
constexpr std::uint32_t kStyleRightToLeft = 0x800;
constexpr std::uint32_t kStyleChild = 0x10;
constexpr std::uint32_t kModeQuery = 0x2;
constexpr std::uint32_t kModeEditChanged = 1u << 27;
constexpr std::uint32_t kModeHidden = 1u << 30;

// ---------------------------------------------------------------- 0 to 59

IKV_RP_ExternalFunctions* DeletingDestructor(X self, I32 flag) {
  // Only bit 0 asks for the memory to be released. It goes back to KvHeap because
  // CreateExternalFunctions took it from there. With the bit set, the returned pointer is only a
  // value and must not be followed.
  if (flag & 1) KvHeap_free(self);
  return self;
}
I32 Destroy(X self) {
  // Goes through the object's own table, so the release is the one that belongs to the table the
  // object carries. A null object is accepted and also answers 1.
  if (self) self->vtbl->DeletingDestructor(self, 1);
  return 1;
}
I32 CreateWindowEx(X, std::uint32_t exStyle, void* reserved, Text title, std::uint32_t style, I32 x, I32 y, I32 width,
                   I32 height, Win parent, I32 id, void* reserved2, Inst i, Win* window) {
  // The entry answers 1 whatever came of the creation; a caller learns of a failure from the
  // window it gets back. LoadLibrary, LoadFile and Compile report their instance in the same way.
  out(window, rpCreateWindowEx(exStyle, reserved, title, style, x, y, width, height, parent, id, reserved2, i));
  return 1;
}
I32 CreateWindow(X, void* reserved, Text title, std::uint32_t style, I32 x, I32 y, I32 width, I32 height, Win parent,
                 I32 id, void* reserved2, Inst i, Win* window) {
  out(window, rpCreateWindow(reserved, title, style, x, y, width, height, parent, id, reserved2, i));
  return 1;
}
I32 CreateObjectStorage(X, Inst i, void* control, ob_this* session, void** storage) {
  if (!report_of(i) || !storage) return 0;
  *storage = rpNewObjectStorage(i, control, session);
  return 1;
}
I32 LoadData(X, Inst i, void* image) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->LoadDataFromStorage(static_cast<kvp::IStorage*>(image));
  return 1;
}
I32 SetNotifyFunc(X, Inst i, void* callback) {
  if (!i) return 0;
  i->notifyFunc = reinterpret_cast<RPNotifyCallback>(callback);
  return 1;
}
I32 LoadLibrary(X, const char16_t* const* libraries, I32 count, Text name, ob_this* host, Inst* made) {
  out(made, rpLoadLibrary(libraries, count, name, host));
  return 1;
}
I32 LoadFile(X, Text file, ob_this* host, Inst* made) {
  out(made, rpLoadFile(file, host));
  return 1;
}
I32 Compile(X, Text syntax, char16_t* error, ob_this* session, I32 flags, Inst* made) {
  out(made, rpCompile(syntax, error, session, flags));
  return 1;
}
// A window report needs its live window; a window-less one its tag.
I32 IsValid(X, Inst i, Win window, I32* flag) {
  if (!flag) return 0;
  // The order of the tests matters: the tag is read only after the list of live instances has
  // confirmed the pointer, so a stale pointer is turned down without being followed.
  bool valid = i && rpLiveContains(i) && std::memcmp(i->tag, "krp", 4) == 0;
  // The window must exist and must also lead back to this very instance; a live window that now
  // belongs to another report makes the answer 0.
  if (valid && window) valid = kvp::usr::is_window(static_cast<kvp::HWND>(window)) && instance_of_window(window) == i;
  *flag = valid ? 1 : 0;
  return 1;
}
// The engine call answers 0 for success and the entry answers 1 for it, so the result is turned
// round here. SetLibrary, SetStyleByWindow and DragObjectCreate do the same, while SaveLibrary
// takes any nonzero answer as success.
I32 SetRC(X, Win window, Inst i, I32 code) { return rpSetRC(window, code, i) == 0 ? 1 : 0; }
I32 DestroyInstance(X, Inst i) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->Destroy();
  return 1;
}
I32 SetEventFlags(X, Win window, Inst i, std::uint32_t first, std::uint32_t second) {
  rpSetEventFlags(window, first, second, i);
  return 1;
}
I32 SetLibrary(X, Inst i, const char16_t* const* libraries, I32 count) {
  return rpSetLibrary(i, libraries, count) == 0 ? 1 : 0;
}
I32 Free(X, Inst i) {
  rpFree(i);
  return 1;
}
I32 SaveLibrary(X, Inst i, Text library, Text entry) { return rpSaveLibrary(i, library, entry) != 0 ? 1 : 0; }
// The block comes from the instance's storage context and pool, so it has to go back through
// FreeMem or FreeMemByWindow for the same instance, which use that same context.
I32 Alloc(X, Inst i, std::uint32_t size, void** block) {
  if (!i || !block) return 0;
  *block = kvstg_alc(i->storage, size, i->pool);
  return 1;
}
I32 AllocByWindow(X self, Win window, std::uint32_t size, void** block) {
  // The window is turned into its instance and the call continues through the table entry. A
  // window without an instance thus arrives as a null instance, which Alloc refuses with 0.
  return self->vtbl->Alloc(self, instance_of_window(window), size, block);
}
I32 FreeMem(X, Inst i, void* block) {
  // A null instance or block is passed over and still answers 1, so callers can release without
  // testing first.
  if (i && block) kvstg_fee(i->storage, block);
  return 1;
}
I32 FreeMemByWindow(X self, Win window, void* block) {
  return self->vtbl->FreeMem(self, instance_of_window(window), block);
}
I32 FreeOnHeap(X, void* context, void* block) {
  if (context && block) kvstg_fee(static_cast<kvstg_context*>(context), block);
  return 1;
}
I32 SyntaxFromDesc(X, kvstg_context* storage, kvstg_pool* pool, RPSyntaxDesc* desc, Text retrieve,
                   const RPSyntaxArgList* args, Text options, char16_t* error, char16_t** syntax) {
  char16_t* made = rpSyntaxFromDesc(storage, pool, desc, retrieve, args, options, error);
  out(syntax, made);
  return made ? 1 : 0;
}
// The request block's own storage context holds both the text and the
// error buffer (256 units, emptied by the generation), which the caller
// frees there. The presentation text is the style option string; the SQL
// road has no other text input, so the option text is not read.
I32 SyntaxFromSQLEx(X, KvDbRequest* request, Text sql, Text presentation, Text, char16_t** error,
                    char16_t** syntax) {
  // Both results are emptied before the first test, so each early return leaves null pointers
  // behind and not whatever the caller's variables held.
  out(syntax, static_cast<char16_t*>(nullptr));
  out(error, static_cast<char16_t*>(nullptr));
  if (!request || !request->storage) return 0;
  auto* record = static_cast<char16_t*>(kvstg_alc(request->storage, 256 * sizeof(char16_t), nullptr));
  if (!record) return 0;
  record[0] = 0;
  char16_t* made = api().SyntaxFromSQL(request->storage, nullptr, request, sql, nullptr, presentation, record);
  out(syntax, made);
  if (error) {
    *error = record;
  } else {
    // Without an error pointer the caller has no way to reach the buffer, so it is released here.
    kvstg_fee(request->storage, record);
  }
  return made ? 1 : 0;
}
I32 SyntaxFromSQL(X, kvstg_context* storage, kvstg_pool* pool, KvDbRequest* transaction, Text statement,
                  const RPSyntaxArgList* args, Text options, char16_t* error, char16_t** syntax) {
  char16_t* made = api().SyntaxFromSQL(storage, pool, transaction, statement, args, options, error);
  out(syntax, made);
  return made ? 1 : 0;
}
I32 SetStyleByWindow(X, Win window, I32 style) {
  Inst i = instance_of_window(window);
  if (!i || !i->control) return 0;
  return rpStyleChange(window, style) == 0 ? 1 : 0;
}
I32 InfoResourceNames(X, void* storage, void* pool, void* library, void* entry, Res* result) {
  shlist* names = rpInfoResourceNames(static_cast<kvstg_context*>(storage), static_cast<kvstg_pool*>(pool),
                                      static_cast<const char16_t*>(library), static_cast<const char16_t*>(entry));
  // The list pointer travels in the integer result, and the caller has to cast it back to a
  // shlist. Its memory belongs to the storage context and pool passed in.
  out(result, reinterpret_cast<Res>(names));
  return 1;
}
// The script object and row of the object under a client point of the
// report's window.
I32 DragObjectCreate(X, Win window, I32 x, I32 y, void** object, I32* row) {
  return rpDragObjectCreate(window, x, y, object, row) == 0 ? 1 : 0;
}
I32 DragObjectDestroy(X, Win window, void* object) {
  rpDragObjectDestroy(window, object);
  return 1;
}
I32 DefaultArgs(X, kvstg_context* storage, Text text, KvDbRequest* transaction, const RPSyntaxArgList* args, I16* status,
                char16_t** result) {
  out(result, rpDefaultArgs(storage, text, transaction, args, status));
  return 1;
}
I32 FreeBlock(X, void* context, void* block) {
  if (block && context) kvstg_fee(static_cast<kvstg_context*>(context), block);
  return 1;
}
// The in-place state of OLE objects, when the OLE objects are linked (they
// always are in the shipped library).
I32 GetOleControlInfo(X, Win window, void** record) {
  // The function is a weak symbol: its address is null when nothing linked defines it, and calling
  // it then would jump to address zero. The three entries that follow make the same test for their
  // own function.
  if (!rpOleGetControlInfo) return pending("GetOleControlInfo");
  out<void*>(record, rpOleGetControlInfo(window));
  return 1;
}
I32 OleIPActivate(X, void* window, void* activated) {
  if (!rpOleIPactivate) return pending("OleIPActivate");
  // The interface passes the flag in a pointer-sized argument; it is a number and is never
  // followed as a pointer.
  rpOleIPactivate(window, static_cast<I32>(reinterpret_cast<std::intptr_t>(activated)));
  return 1;
}
I32 OleDeactivate(X, void* window, void* noRetry, void* windowToClose, Res* result) {
  if (!rpOleDeactivate) return pending("OleDeactivate");
  const I32 done = rpOleDeactivate(window, static_cast<I32>(reinterpret_cast<std::intptr_t>(noRetry)), windowToClose);
  if (result) *result = done;
  return 1;
}
I32 OleIPResize(X, void* window) {
  if (!rpOleIPResize) return pending("OleIPResize");
  rpOleIPResize(window);
  return 1;
}
I32 GetNotifyArgs(X, Win window, Inst i, void** address) {
  // A window that is given but has no instance ends the call. With a null window the lookup rests
  // on the instance argument alone.
  if (window && !instance_of_window(window)) return 0;
  std::intptr_t* area = rpGetNotifyArgs(window, i);
  if (!area || !address) return 0;
  *address = area;
  return 1;
}
I32 GetColumnNumber(X, Inst i, Text name, I16* column) {
  RPRowpane* r = report_of(i);
  // Without a report the column is 0 and the entry still answers 1, so callers have to look at the
  // number itself.
  out(column, static_cast<I16>(r ? r->GetColumnNumber(name) : 0));
  return 1;
}
I32 GetDBErrorLength(X, Inst i, I16* length) {
  return length_of(i, length, [](RPRowpane* r) { return r->GetDBErrorLength(); });
}
I32 GetColumnFormatLength(X, Inst i, I32 column, I16* length) {
  return length_of(i, length, [&](RPRowpane* r) { return r->GetColumnFormatLength(column); });
}
I32 GetColumnType(X, Inst i, I32 column, I32* type) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // The type is cut to 16 bits and then widened with its sign, so a negative code in the low half
  // arrives as a negative 32-bit number.
  out(type, static_cast<I32>(static_cast<I16>(r->GetColumnType(column))));
  return 1;
}
// Measures an item by having its text made, counting it and releasing it. Form 2 asks for the
// formatted text, form 1 with a column above 1000 for the allocating string read, and anything
// else for the plain value. So form 1 on column 12 takes the same road as form 0.
I32 item_length(Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length, int form) {
  RPRowpane* r = report_of(i);
  if (!r) {
    out(length, -5);
    return 0;
  }
  char16_t* text = nullptr;
  std::int32_t textLength = 0;
  std::int32_t answer = 0;
  if (form == 2) answer = api().GetItemFormatted(r, row, column, &text, buffer, original, 0, &textLength);
  else if (form == 1 && column > 1000) answer = api().GetItemStringAlloc(r, row, column, &text, 0, buffer, original);
  else answer = api().GetItemValue(r, row, column, &text, buffer, original, 0, &textLength, 0);
  // The sign has to be judged on the low 16 bits, since that is where the engine's answer is taken
  // from.
  answer = static_cast<I16>(answer);
  std::int32_t n = 0;
  while (text && text[n]) ++n;
  // A negative answer takes the place of the length, so the caller finds the error code there;
  // with any other answer it finds the number of units before the terminator, and 0 when no text
  // was made.
  out(length, answer >= 0 ? n : answer);
  // The text may be there even when the answer is negative, so its release depends on the pointer
  // and not on the answer.
  if (text) kvstg_fee(i->storage, text);
  return answer;
}
I32 GetItemLength(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length) {
  return length_of(i, length, [&](RPRowpane*) { return rpGetItemLength(i->window, row, column, buffer, original); });
}
I32 GetItemLengthByWindow(X self, Win window, I32 row, I32 column, I32 buffer, I32 original, I32* length) {
  RPRowpane* r = nullptr;
  // r starts as null and stays a usable null if the lookup finds no report; GetItemLength then
  // gets a null instance and reports -5.
  rpGetRowpaneOfWindow(window, &r);
  return self->vtbl->GetItemLength(self, r ? r->instance : nullptr, row, column, buffer, original, length);
}
I32 GetItemStringLength(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length) {
  return item_length(i, row, column, buffer, original, length, 0);
}
I32 GetItemStringLengthByWindow(X self, Win window, I32 row, I32 column, I32 buffer, I32 original, I32* length) {
  return self->vtbl->GetItemStringLength(self, instance_of_window(window), row, column, buffer, original, length);
}
I32 GetItemUnformattedStringLength(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length) {
  return item_length(i, row, column, buffer, original, length, 1);
}
I32 GetItemFormattedStringLength(X, Inst i, I32 row, I32 column, I32 buffer, I32 original, I32* length) {
  return item_length(i, row, column, buffer, original, length, 2);
}
I32 GetTextLength(X, Inst i, I32* length) {
  return length_of(i, length, [](RPRowpane* r) { return r->GetCurrentTextLength(); });
}
I32 GetTransVendorLength(X, Inst i, I16* n) { return length_of(i, n, [](RPRowpane* r) { return r->GetDBvendorLength(); }); }
I32 GetTransLogidLength(X, Inst i, I16* n) { return length_of(i, n, [](RPRowpane* r) { return r->GetDBlogidLength(); }); }
I32 GetTransLogpassLength(X, Inst i, I16* n) {
  return length_of(i, n, [](RPRowpane* r) { return r->GetDBlogpassLength(); });
}
I32 GetTransServerLength(X, Inst i, I16* n) { return length_of(i, n, [](RPRowpane* r) { return r->GetDBserverLength(); }); }
I32 GetTransDatabaseLength(X, Inst i, I16* n) {
  return length_of(i, n, [](RPRowpane* r) { return r->GetDBdatabaseLength(); });
}
I32 GetTransUseridLength(X, Inst i, I16* n) { return length_of(i, n, [](RPRowpane* r) { return r->GetDBuseridLength(); }); }
I32 GetTransDatabasepassLength(X, Inst i, I16* n) {
  return length_of(i, n, [](RPRowpane* r) { return r->GetDBdatabasepassLength(); });
}
I32 GetTransParmLength(X, Inst i, I16* n) { return length_of(i, n, [](RPRowpane* r) { return r->GetDBparmLength(); }); }
I32 GetValidateLength(X, Inst i, I32 column, I16* n) {
  return length_of(i, n, [&](RPRowpane* r) { return r->GetColumnValidationLength(column); });
}
I32 GetValueLength(X, Inst i, I32 column, I32 index, I16* n) {
  return length_of(i, n, [&](RPRowpane* r) { return r->GetColumnValueLength(column, index); });
}
I32 InitInstance(X, Inst i) {
  RPRowpane* r = report_of(i);
  return r && r->Init() == 1 ? 1 : 0;
}
std::intptr_t SendMessage(X, Inst i, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  return i && i->window ? rpSendMessage(i->window, message, wParam, lParam) : 0;
}
std::intptr_t PostMessageEx(X self, Inst i, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Continues through the table's SendMessage entry with the same arguments, so the answer is that
  // call's answer, and 0 without a window.
  return self->vtbl->SendMessage(self, i, message, wParam, lParam);
}

// ---------------------------------------------------------------- 60 to 87

I32 SetDataStoreHWndBehavior(X, I32 behaviour, I32* previous) {
  const std::int32_t before = rpSetDataStoreHWndBehavior(behaviour);
  out(previous, before);
  return 1;
}

// The entries of a library as one text: the report names separated by a
// tab, or in the extended form one line each (CR LF between) of the name,
// a tab, the modification time, a tab and the comment with CR, LF and tab
// made blanks.
struct Listing {
  std::u16string text;
  const char16_t* dateMask;
  const char16_t* timeMask;
};
std::u16string base_name(const char16_t* name) {
  std::u16string n(name ? name : u"");
  // Cuts at the first dot, not the last: "sales.rpo" gives "sales" and "sales.old.rpo" gives
  // "sales" too.
  const std::size_t dot = n.find(u'.');
  return dot == std::u16string::npos ? n : n.substr(0, dot);
}
std::u16string format_with(const char16_t* compiled, const SHTime& t) {
  char16_t text[64] = {};
  // The limit of 63 units in a zeroed buffer of 64 leaves the last unit as terminator.
  shformatDateTime(text, 63, compiled, &t, SHFMT_REQUEST_VALUE);
  return text;
}
// Taking the array by reference fixes its size at 64 units, the number given to the compiler of
// the mask. The pointer returned is the caller's own array, so it lives as long as that array
// does.
const char16_t* compiled_mask(const char16_t* mask, char16_t (&into)[64]) {
  shformatCmplDateTimeMask(into, mask, 64);
  return into;
}
SHTime local_time(std::int32_t seconds) {
  kvp::SYSTEMTIME st{};
  kvp::clock::to_local_time(seconds, 0, &st);
  SHTime t{};
  // SHTime counts years from 1900 and months from 0, where SYSTEMTIME has the full year and months
  // from 1: March 2024 becomes year 124, month 2.
  t.year = static_cast<std::int16_t>(st.wYear - 1900);
  t.month = static_cast<std::uint8_t>(st.wMonth - 1);
  t.day = static_cast<std::uint8_t>(st.wDay);
  t.hour = static_cast<std::uint8_t>(st.wHour);
  t.minute = static_cast<std::uint8_t>(st.wMinute);
  t.second = static_cast<std::uint8_t>(st.wSecond);
  return t;
}
bool ends_with_kvl(const char16_t* file) {
  std::u16string f(file);
  // Looks for the last dot, so a dot in a folder or earlier in the name does no harm, and folds
  // only A to Z: "a.b.KVL" counts, "kvl" without a dot does not.
  const std::size_t dot = f.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  std::u16string ext = f.substr(dot + 1);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext == u"kvl";
}
// 0 when the library cannot be opened, else 1 with the list.
I32 list_entries(Text library, bool extended, std::u16string* text) {
  kvstg_context* context = kvstg_begin(0);
  LmiLibrary* lib = context ? LMI_OpenLibrary(context, library, LMI_MODE_READ, 0x2000) : nullptr;
  if (!lib) {
    // The context may be there although the library is not, so this early return has to end it as
    // well.
    if (context) kvstg_end(context);
    return 0;
  }
  Listing listing;
  static char16_t dateMask[64], timeMask[64];
  // The initialiser of a function static runs once, so the two masks are compiled on the first
  // call and only read afterwards. They must be static too, since later calls use what the first
  // one left in them.
  static const bool compiled = (compiled_mask(u"mm/dd/yyyy", dateMask), compiled_mask(u"hh:mm:ss", timeMask), true);
  (void)compiled;
  listing.dateMask = dateMask;
  listing.timeMask = timeMask;
  if (!extended) {
    // The callback has no captures, because it is passed as a plain function pointer; the Listing
    // reaches it through the untyped argument.
    LMI_ListEntries(lib, u".rpo", [](LmiEntryInfo* e, void* a) -> std::int32_t {
      auto* l = static_cast<Listing*>(a);
      // The separator goes in front of each entry except the first, so the text neither begins nor
      // ends with one. The test is on the whole text gathered so far.
      if (!l->text.empty()) l->text += u'\t';
      l->text += base_name(e->name);
      return 0;
    }, &listing);
  } else {
    // Libraries with the extension kvl are searched for .srr entries and all others for .rpo. The
    // short form above asks for .rpo in either case.
    const char16_t* pattern = ends_with_kvl(library) ? u".+\\.srr$" : u".+\\.rpo$";
    LMI_ListEntriesExtended(lib, pattern, [](LmiEntryInfoExtended* e, void* a) -> std::int32_t {
      auto* l = static_cast<Listing*>(a);
      if (!l->text.empty()) l->text += u"\r\n";
      l->text += base_name(e->name);
      const SHTime t = local_time(e->time);
      l->text += u'\t' + format_with(l->dateMask, t) + u' ' + format_with(l->timeMask, t) + u'\t';
      // Breaks and tabs separate entries and fields in this text, so one left inside a comment
      // would split its entry for whoever parses the list.
      for (const char16_t* c = e->comment; *c; ++c) l->text += (*c == u'\r' || *c == u'\n' || *c == u'\t') ? u' ' : *c;
      return 0;
    }, &listing);
  }
  // The library was opened in this context, so it is closed first and the context ended after it.
  LMI_CloseLibrary(lib);
  kvstg_end(context);
  *text = std::move(listing.text);
  return 1;
}
I32 list_length(Text library, I32* length, bool extended) {
  // Missing arguments answer 1 with nothing written; 0 is kept for a library that cannot be
  // opened.
  if (!library || !length) return 1;
  std::u16string text;
  if (!list_entries(library, extended, &text)) return 0;
  *length = static_cast<I32>(text.size());
  return 1;
}
I32 list_copy(Text library, char16_t* buffer, I32 size, bool extended) {
  if (!library || !buffer || size < 1) return 1;
  std::u16string text;
  if (!list_entries(library, extended, &text)) return 0;
  // One unit is held back for the terminator, and a longer list is cut without an error. The text
  // "a", tab, "b" has length 3 and needs size 4; with size 3 the caller gets "a" and the tab.
  // Since the length entries leave the terminator out, callers add 1 to what they report.
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return 1;
}
I32 ListLibraryEntries(X, Text library, I32* length) { return list_length(library, length, false); }
I32 ListLibraryEntriesEx(X, Text library, char16_t* text, I32 size) { return list_copy(library, text, size, false); }
I32 ListLibraryEntriesByPattern(X, Text library, I32* length) { return list_length(library, length, true); }
I32 ListLibraryEntriesByPatternEx(X, Text library, char16_t* text, I32 size) {
  return list_copy(library, text, size, true);
}
I32 GetCurrentObjectHandle(X, Inst i, void** handle) {
  RPRowpane* r = report_of(i);
  if (!r || !handle) return 0;
  *handle = r->GetCurrentObjectHandle();
  return 1;
}
I32 PrepareCreateParams(X, Inst i, RPCreateParams* params) {
  if (!params) return 0;
  params->className = u"kvrp120";
  // The bits are added and not or-ed, so the block is expected to arrive without them.
  params->style += 0x1000;
  params->reserved[0] = params->reserved[1] = 0;
  if (!i) return 1;
  if (i->processing == RP_STYLE_RICHTEXT) {
    // A rich-text report leaves here with only the class name, the first style bit and the cleared
    // reserved fields; the direction and parameter steps below do not apply to it.
    params->className = u"KVRICHTEXT120RP";
    return 1;
  }
  if (params->style & 1) params->style += 0x100000;
  params->style += 0x6000000;
  if (params->style & kStyleRightToLeft) {
    // Processing 8 and 9 show right-to-left through another extended bit than the rest, and the
    // 0x7000 group is removed for them so that the two do not work together. SetRightToLeft makes
    // the same distinction on a live window.
    if (i->processing == 8 || i->processing == 9) params->exStyle = (params->exStyle | 0x400000) & ~0x7000u;
    else params->exStyle |= 0x7000;
  }
  // A parameter the caller has set stays; only an empty one is filled with the instance.
  if (!params->param) params->param = i;
  return 1;
}
// The control's option block of a rich-text report, for a host that makes
// the control itself.
I32 GetRichTextOptions(X, Inst i, RPRichTextOptions* options) {
  if (!i || i->processing != RP_STYLE_RICHTEXT || !options) return 0;
  *options = rpRichTextOptions(i);
  return 1;
}
// The window that the rich-text control made becomes the instance's
// control window and the instance is completed for it; the control is
// told 3106, 3104 and (when the definition carried rows) 3051.
I32 AttachRichTextWindow(X, Inst i, Win window) {
  RPRowpane* r = report_of(i);
  if (!r || i->processing != RP_STYLE_RICHTEXT || !window) return 0;
  // The instance gets its window before the objects are made and the control is created, so that
  // both find it already in place.
  i->window = window;
  r->CreateExportObjects();
  kvp::usr::set_window_long_ptr(static_cast<kvp::HWND>(window), 0, reinterpret_cast<std::intptr_t>(i));
  // A control object that is already attached is kept, so a second call does not replace it.
  if (!i->control) i->control = api().CreateControlObject(i, window);
  // The rows are loaded before the messages go out, and their count decides whether the last
  // message is sent at all.
  const std::int32_t rows = r->LoadDefinitionRows();
  api().SendWindowMessage(window, 3106, 0, 0);
  api().SendWindowMessage(window, 3104, 0, 0);
  if (rows > 0) api().SendWindowMessage(window, 3051, 0, 0);
  return 1;
}
I32 LoadDataStorage(X, Inst i, void* storage) {
  if (!i) return 0;
  rpLoadDataStorage(static_cast<kvp::IStorage*>(storage), i, 1);
  return 1;
}
// Processing styles by the interface's codes.
I32 GetProcessingStyle(X, Inst i, I32* code) {
  if (!i || !code) return 0;
  // Several rows per detail outrank the style and give 7, except for processing 2. Otherwise the
  // table decides: processing 0 gives 1, 2 gives 6, 8 gives 10, and anything outside 0 to 9 gives
  // 0.
  if (i->rowsPerDetail > 1 && i->processing != 2) {
    *code = 7;
    return 1;
  }
  static constexpr std::int32_t kCodes[10] = {1, 2, 6, 4, 8, 9, 0, 0, 10, 11};
  *code = i->processing >= 0 && i->processing <= 9 ? kCodes[i->processing] : 0;
  return 1;
}
I32 HandleScrollMessage(X, Inst i) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->HandleScrollMessage(1325, 0);
  return 1;
}
I32 SetReportShortValue(X, Inst i, I32 value) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // Only the low 16 bits are stored: 70000 becomes 4464.
  r->runtimeWord2[0] = static_cast<std::int16_t>(value);
  return 1;
}
I32 SetCalendarNames(X, Inst i, const char16_t* const* months1, const char16_t* const* months2,
                     const char16_t* const* days1, const char16_t* const* days2) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  return r->SetNameLists(months1, months2, days1, days2) ? 1 : 0;
}
// The function hands set_culture its own address. That takes a named function of this exact
// signature, which the table entry below, with its extra object argument, does not have.
std::int32_t culture_ex_again(RPInstance* i, const char16_t* culture) {
  return set_culture(i, culture, 1, &culture_ex_again);
}
I32 SetCultureFormatEx(X, Inst i, Text culture) { return set_culture(i, culture, 1, &culture_ex_again); }
I32 IsNestedOrChild(X, Inst i, I32* code) {
  if (!i || !code) return 0;
  *code = (i->style & kStyleChild) ? 1 : (i->optionFlags & RP_OPTION_NESTED_SCOPE) ? 2 : 0;
  return 1;
}
I32 SetRightToLeft(X, Inst i, I32 flag) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // Only the low byte of the flag counts, so 0x100 means off and 1 means on.
  const bool on = (flag & 0xFF) != 0;
  // The direction is kept in three places that have to agree: the instance's style, the extended
  // style of a live window, and bit 0x10 of the objects' definitions. Without a window the first
  // and last are still changed, and PrepareCreateParams can apply the direction when a window is
  // made, if the caller puts this style in its block.
  if (on) i->style |= kStyleRightToLeft;
  else i->style &= ~kStyleRightToLeft;
  if (i->window) {
    const auto w = static_cast<kvp::HWND>(i->window);
    std::uint32_t ex = static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_EXSTYLE));
    const bool grid = i->processing == 8 || i->processing == 9;
    if (on) ex = grid ? ((ex | 0x400000) & ~0x7000u) : (ex | 0x7000);
    else ex = grid ? (ex & ~0x400000u) : (ex & ~0x7000u);
    kvp::usr::set_window_long(w, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(ex));
    // The window's extended style is written first and the style change announced after it, so the
    // control already sees the new direction.
    rpStyleChange(i->window, static_cast<std::int32_t>(i->style));
  }
  bool mark = on;
  r->ForEachObjectOfKind(&mark, [](RPGob* g, void* context) -> std::int32_t {
    if (!g->definition) return 0;
    if (*static_cast<const bool*>(context)) g->definition->flags |= 0x10;
    else g->definition->flags &= static_cast<std::uint16_t>(~0x10u);
    return 0;
  }, 0);
  return 1;
}
I32 GetStyleWord(X, Inst i, std::uint32_t* word) {
  if (!i || !word) return 0;
  *word = i->style;
  return 1;
}
I32 SetStyleWord(X, Inst i, std::uint32_t word) {
  if (!i) return 0;
  i->style = word;
  return 1;
}
I32 GraphHasCache(X, Inst i, Text name, I32* flag, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  RPGob* g = r->FindObjectByName(name);
  if (!g || !g->definition || g->definition->kind != RP_GOB_GRAPH) {
    // A name that is unknown or belongs to something other than a graph gives -5 with the flag
    // untouched; the entry itself has still run and answers 1.
    put(result, -5);
    return 1;
  }
  out(flag, r->FindGraphByName(name) ? 1 : 0);
  put(result, 0);
  return 1;
}
I32 HasRetrieveArgs(X, Inst i, I32* flag) {
  if (!i || !flag) return 0;
  *flag = i->dataTable && i->dataTable->arguments && i->dataTable->arguments->count ? 1 : 0;
  return 1;
}
std::u16string fraction_of(const std::u16string& t) {
  const std::size_t dot = t.find(u'.');
  return dot == std::u16string::npos ? std::u16string() : t.substr(dot + 1);
}
// Both texts are taken by value because they are folded in place. Only A to Z are folded, enough
// for an exponent letter in a number.
bool same_text(std::u16string a, std::u16string b) {
  auto lower = [](std::u16string& s) {
    for (char16_t& c : s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  };
  lower(a);
  lower(b);
  return a == b;
}
// Converts the text to a decimal and back and compares the two. When they differ, only the part
// after the point decides: if "1.50" comes back as "1.5", then "50" against "5" gives 0, while
// "01.5" coming back as "1.5" passes because both fractions are "5". The decimal is filled in
// either case.
I32 IsDecimalString(X, Text text, SHDEC* decimal, I32* flag) {
  if (!text || !decimal) return 0;
  // A text that does not convert is a normal answer, flag 0, and not a failed call.
  if (!shAsciiToDec(decimal, text)) {
    out(flag, 0);
    return 1;
  }
  char16_t back[80] = {};
  I32 valid = 1;
  if (shDecToAscii(back, decimal)) {
    const std::u16string given(text), written(back);
    if (!same_text(given, written)) {
      const std::u16string a = fraction_of(given), b = fraction_of(written);
      if (a != b) valid = 0;
    }
  }
  out(flag, valid);
  return 1;
}
I32 CompareDecimalString(X, const SHDEC* decimal, char16_t* text, I32* flag) {
  if (!decimal || !text) return 0;
  // Writes the decimal's text into the caller's buffer and sets the flag to 1 when that worked;
  // otherwise the flag is left as it was. No size is passed, so the caller must give a buffer that
  // holds the longest decimal.
  if (shDecToAscii(text, decimal)) out(flag, 1);
  return 1;
}
I32 GetStorageMode(X, Inst i, I32* mode) {
  if (!report_of(i)) {
    out(mode, -13);
    return 0;
  }
  out(mode, i->dataTable ? static_cast<I32>(i->dataTable->storageMode) : 0);
  return 1;
}
// The report painted into the caller's device context, laid out for the
// rectangle's size; the graphs it drew are not kept.
I32 PaintToDC(X, Inst i, void* dc, const std::int32_t* rect) {
  RPRowpane* r = report_of(i);
  if (!r || !dc || !rect || !i->control) return 0;
  const kvp::gdi::Rect area{rect[0], rect[1], rect[2], rect[3]};
  // The paint size is lent to the instance for this one call and the former values are kept for
  // afterwards, so painting into another device does not change later layouts.
  const std::int16_t width = i->paintToWidth, height = i->paintToHeight;
  // The fields have 16 bits, so a width of 40000 is held at 32767 and a reversed rectangle counts
  // as 0 instead of becoming negative.
  i->paintToWidth = static_cast<std::int16_t>(std::clamp(area.right - area.left, 0, 32767));
  i->paintToHeight = static_cast<std::int16_t>(std::clamp(area.bottom - area.top, 0, 32767));
  static_cast<IRPRowpaneCtrl*>(i->control)->Paint(static_cast<kvp::HDC>(dc), &area);
  // The instance is looked up again before it is touched, since it may have gone away during the
  // paint; then there is nothing left to restore.
  if (!rpLiveContains(i)) return 1;
  i->paintToWidth = width;
  i->paintToHeight = height;
  r->DestroyGraphCaches(0);
  return 1;
}
// The value the web-context reader is called with.
I32 SetHTMLContextValue(X, Inst i, std::intptr_t value) {
  if (!report_of(i)) return 0;
  i->hostCallbackData = reinterpret_cast<void*>(value);
  return 1;
}
I32 GetColumnCount(X, Inst i, I16* count, Res* result) {
  if (!report_of(i)) return missing(result);
  // Column numbers begin at 1 and the table's count includes position 0, so a count of 5 means
  // four columns. A missing table or a count of 0 gives 0 and not -1.
  out(count, static_cast<I16>(i->dataTable && i->dataTable->columnCount ? i->dataTable->columnCount - 1 : 0));
  put(result, 0);
  return 1;
}
I32 GetColumnObject(X, Inst i, I32 column, void** object) {
  RPRowpane* r = report_of(i);
  if (!r || !object) return 0;
  RPDataTable* t = i->dataTable;
  // A number out of range answers 1 and leaves the object as it was, so callers should set it to
  // null beforehand.
  if (!t || column < 1 || column >= t->columnCount) return 1;
  // Carries the wanted number into the callback and the hit out of it, because a callback without
  // captures can reach nothing else.
  struct Find {
    I32 column;
    RPGob* found;
  } find{column, nullptr};
  r->ForEachObjectOfKind(&find, [](RPGob* g, void* context) -> std::int32_t {
    auto* f = static_cast<Find*>(context);
    if (g->definition && static_cast<RPColumnDef*>(g->definition)->column == f->column) {
      f->found = g;
      return 1;
    }
    return 0;
  }, RP_GOB_COLUMN);
  if (find.found) *object = find.found->definition;
  return 1;
}

// ---------------------------------------------------------------- 88 to 150

I32 ExpressionDialog(X, Inst i, Win parent, I32 first, I32 second, char16_t** expression, Res* result) {
  if (!report_of(i)) return 0;
  // The dialog is a prompt the caller asked for, so the bit that forbids prompts is lifted while
  // it is open and put back only if it was set before.
  const bool blocked = (i->optionFlags & RP_OPTION_NOUSERPROMPT) != 0;
  i->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  const auto dialog = rpFlatControl().expressionDialog;
  const std::int32_t answer = i->control && dialog ? dialog(i->control, parent, first, expression, second) : 0;
  if (blocked) i->optionFlags |= RP_OPTION_NOUSERPROMPT;
  // A positive answer counts as success and gives 0. A refusal, a missing control and a missing
  // dialog all give -9.
  put(result, static_cast<I16>(answer) > 0 ? 0 : -9);
  return 1;
}
I32 GetRowsState(X, Inst i, std::uint8_t** blob, I32* length, Res* result) {
  if (!blob || !length) {
    put(result, -5);
    return 0;
  }
  *blob = nullptr;
  *length = 0;
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  kvp::IStorage* storage = nullptr;
  // The rows are first written to a temporary storage in memory and then turned into one block.
  // The block comes from the instance's storage and pool, so it outlives the temporary storage
  // released below.
  if (kvp::FAILED(rpStgCreateInMemory(nullptr, 0, 0, &storage)) || !storage) {
    put(result, -8);
    return 0;
  }
  const I16 written = static_cast<I16>(r->WriteDataStreams(storage, 1));
  put(result, written);
  // The block is made only after a complete write. In the other case the result carries the
  // write's code, and blob and length stay null and 0.
  if (written == 0) {
    std::uint32_t size = 0;
    *blob = static_cast<std::uint8_t*>(rpStgSaveToMemory(storage, i->storage, i->pool, &size));
    *length = *blob ? static_cast<I32>(size) : 0;
    // Replaces the 0 already put as result, because the write worked but no block could be made of
    // it.
    if (!*blob) put(result, -8);
  }
  storage->Release();
  return 1;
}
I32 LoadDataStorageEx(X, Inst i, const std::uint8_t* blob, I32 length, Res* result) {
  if (!blob || length <= 0) {
    put(result, -1);
    return 0;
  }
  if (!report_of(i)) return 0;
  kvp::IStorage* storage = nullptr;
  if (kvp::FAILED(rpStgOpenFromMemory(blob, static_cast<std::uint32_t>(length), nullptr, 32, nullptr, 0, &storage)) ||
      !storage) {
    put(result, -1);
    return 0;
  }
  // The result is the load's own answer, while the return value says only that the block could be
  // opened. The storage is released in either case.
  put(result, rpLoadDataStorage(storage, i, 1));
  storage->Release();
  return 1;
}
// The two option bytes become seven words: bits 0 to 3 of the first, bits
// 0 and 1 of the second, and 1.
I32 GenJSFile(X, Text file, std::uint8_t first, std::uint8_t second, Res* result) {
  if (!file) {
    put(result, -1);
    return 0;
  }
  // With first = 5 and second = 2 the words are 1, 0, 1, 0, 0, 1, 1.
  const std::int32_t words[7] = {first & 1, (first >> 1) & 1, (first >> 2) & 1, (first >> 3) & 1,
                                 second & 1, (second >> 1) & 1, 1};
  const std::int32_t answer = api().GenJSFile(file, words);
  // Three outcomes are told apart: 0 for any answer from 0 up, -2 for exactly 0x80000000, and -3
  // for the other negative ones.
  put(result, answer >= 0 ? 0 : static_cast<std::uint32_t>(answer) == 0x80000000u ? -2 : -3);
  return 1;
}
I32 SetHiddenFlag(X, Inst i, I32 flag) {
  if (!i) return 0;
  // Any nonzero value sets the bit, unlike SetEditChangedFlag, where only 1 does.
  if (flag) i->hostFlags |= kModeHidden;
  else i->hostFlags &= ~kModeHidden;
  return 1;
}
I32 SetRunningInNormalServer(X) {
  KVROI_SetRunningInNormalServer();
  return 1;
}
// Every graph object without a graph builds it once.
I32 PrepareGraphs(X, Inst i) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->ForEachObjectOfKind(r, [](RPGob* o, void* report) -> std::int32_t {
    // An object of graph kind need not offer the graph interface; the cast gives null for one that
    // does not, and it is passed over.
    if (auto* graph = dynamic_cast<IRPGraphObject*>(o)) graph->EngineGraph(static_cast<RPRowpane*>(report), true);
    return 0;
  }, RP_GOB_GRAPH);
  return 1;
}
I32 SetReportOption(X, Inst i, I32 value) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->runtimeWord[0] = value;
  return 1;
}
I32 IsShared(X, Inst i, I32* flag) {
  // A table takes part in sharing from either side: it borrows from an owner or has sharers of its
  // own. IsNotShared is the exact opposite, and both answer 0 without writing the flag when there
  // is no data table.
  if (!i || !flag || !i->dataTable) return 0;
  *flag = i->dataTable->shareOwner || i->dataTable->sharers ? 1 : 0;
  return 1;
}
I32 IsNotShared(X, Inst i, I32* flag) {
  if (!i || !flag || !i->dataTable) return 0;
  *flag = i->dataTable->shareOwner || i->dataTable->sharers ? 0 : 1;
  return 1;
}
I32 SetReportObjectLink(X, Inst i, std::intptr_t value) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->hostValue = reinterpret_cast<void*>(value);
  return 1;
}
I32 SetWebContextReader(X, Inst i, void* callback) {
  if (!i) return 0;
  i->hostCallback[0] = reinterpret_cast<RPHostCallback>(callback);
  return 1;
}
I32 SetExpressionHostCallback(X, Inst i, void* callback) {
  if (!i) return 0;
  i->hostCallback[1] = reinterpret_cast<RPHostCallback>(callback);
  return 1;
}
I32 SetExpressionHostCallbackChecked(X self, Inst i, void* callback) {
  // Adds the test for a report that the plain entry leaves out, then continues through the table,
  // so the callback is stored in one place only.
  if (!report_of(i)) return 0;
  return self->vtbl->SetExpressionHostCallback(self, i, callback);
}
// The functions' templates, a tab between them.
std::u16string function_list(I32 kind) {
  kvstg_context* context = kvstg_begin(0);
  shlist* list = shlist_new(context, nullptr);
  std::int16_t count = 0;
  // A negative kind is asked for as 0. The count has to be passed but is not used, since the list
  // itself is walked.
  rpInfoFunctions(context, nullptr, kind < 0 ? 0 : kind, &count, list);
  std::u16string text;
  for (void* p = shlist_get_first(list); p; p = shlist_get_next(list)) {
    if (!text.empty()) text += u'\t';
    text += static_cast<const char16_t*>(p);
  }
  // The list was made in this context, so its texts have to be copied into the string before the
  // context ends.
  kvstg_end(context);
  return text;
}
I32 InfoFunctions(X, I32 kind, I32* length) {
  if (!length) return 0;
  *length = static_cast<I32>(function_list(kind).size());
  return 1;
}
I32 InfoFunctionsEx(X, I32 kind, char16_t* text, I32 size) {
  if (!text || size < 1) return 0;
  const std::u16string all = function_list(kind);
  // Whole names only: stop before one that would leave no room.
  std::size_t n = 0;
  while (n < all.size()) {
    // The search starts one past n because n stands on the tab that ended the last name taken. For
    // "ab", tab, "cd" and size 5, the first end is 2 and fits; the next is 5, which leaves no room
    // for the terminator, so "ab" is returned. Size 6 takes both names.
    std::size_t end = all.find(u'\t', n + 1);
    if (end == std::u16string::npos) end = all.size();
    if (end >= static_cast<std::size_t>(size)) break;
    n = end;
  }
  std::memcpy(text, all.data(), n * sizeof(char16_t));
  text[n] = 0;
  return 1;
}
// Compiles the expression for the kind its selector names (any type for
// others) in the report's compile context: valid 1, or 0 and the compile's
// message within the caller's size.
I32 ValidateExpression(X, Inst i, Text expression, I32 selector, I32* valid, char16_t* error, I32 size) {
  if (!report_of(i) || !expression || !valid) return 0;
  static constexpr std::int16_t kKinds[] = {34, 36, 35, 299, 37, 38, 43, 6, 5, 182, 42};
  const std::int16_t kind = selector >= 0 && selector <= 10 ? kKinds[selector] : RP_KIND_ANYTYPE;
  // A crosstab checks against its source's own table, in a context of its
  // own for the call.
  const auto* source = i->processing == RP_STYLE_CROSSTAB ? static_cast<RPInstance*>(i->crosstabSource) : nullptr;
  // Made only for a crosstab whose source has a data table; in other cases own stays null and the
  // report's context serves.
  RPExprCompileContext* own =
      source && source->dataTable ? rpExprCreateTableContextFor(i, source->dataTable, nullptr) : nullptr;
  // The report's context is created on first need and stays on the instance for later calls, so it
  // is not destroyed here. Only the context made for this call is destroyed at the end.
  if (!own && !i->exprContext) i->exprContext = rpExprCreateContext(i);
  RPExprCompileContext* env = own ? own : i->exprContext;
  char16_t message[RP_EXPR_ERROR_SIZE + 8] = {};
  RPAttrValue* compiled =
      env ? rpExprCompile(env, expression, kind, selector == 36 || selector == 38 ? 1 : 0, message) : nullptr;
  *valid = compiled ? 1 : 0;
  if (compiled) {
    // Only the verdict is wanted, so the compiled form is released at once. The caller's error
    // buffer is not written when the expression is valid.
    rpExprFree(i, compiled);
  } else if (error && size > 0) {
    I32 n = 0;
    // Stops one short of the size so that the terminator fits: with size 4 a longer message is cut
    // to three units.
    for (; n < size - 1 && message[n]; ++n) error[n] = message[n];
    error[n] = 0;
  }
  if (own) rpExprDestroyContext(own);
  return 1;
}
I32 VerifyFilter(X, Inst i, Text filter, I32* valid, char16_t* error, I32 size) {
  if (!report_of(i) || !filter || !valid) return 0;
  // A context over the data table's columns with the report's names.
  RPExprCompileContext* env = rpExprCreateTableContextFor(i, i->dataTable, nullptr);
  *valid = 0;
  if (!env) return 1;
  // The context only points to the caller's text, which is good enough because it is destroyed
  // before the entry returns.
  env->text = filter;
  *valid = rpInfoVerifyFilter(env) ? 1 : 0;
  // The message lives inside the context, so it is copied out before the context is destroyed
  // below.
  if (!*valid && error && size > 0) {
    I32 n = 0;
    for (; n < size - 1 && env->error[n]; ++n) error[n] = env->error[n];
    error[n] = 0;
  }
  rpExprDestroyContext(env);
  return 1;
}
I32 BuildRetrieveArgs(X, Inst i, const char16_t* const* texts, I32 count, RPRetrieveArgs** block) {
  if (!i || !texts || !block || count < 1) return 0;
  // The dialog side registers its functions in a service table, and an empty position means that
  // it is not there. The entry then reports itself as pending rather than calling through null.
  const auto build = rpDialogServices().argumentsFromTexts;
  if (!build) return pending("BuildRetrieveArgs");
  *block = build(i, texts, count);
  return 1;
}
I32 FreeRetrieveArgs(X, Inst i, RPRetrieveArgs* block) {
  if (!i) return 0;
  if (!block) return 1;
  const auto release = rpDialogServices().freeArguments;
  if (!release) return pending("FreeRetrieveArgs");
  release(i, block);
  return 1;
}
I32 GetNestedInstance(X, Inst i, Text name, I32 row, Inst* nested, Win* window) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  RPInstance* n = r->GetNestedInstance(name, row);
  if (!n) return 0;
  out(nested, n);
  out(window, n->window);
  // Takes the nested report out of its owner's scope while the caller works with it. ReleaseNested
  // sets the bit again, so the two calls belong together.
  n->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
  return 1;
}
I32 GetChildByName(X, Inst i, Text name, void** child, Inst* instance) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  RPInstance* found = api().GetObjectIdByName(r, name);
  // A name that is not found still answers 1, with null in both results. Both carry the same
  // pointer, once untyped and once as an instance.
  out(child, static_cast<void*>(found));
  out(instance, found);
  return 1;
}
// The nested instance of a master row (from 1) goes back to the run time,
// which keeps it out of the owner's scope again.
I32 ReleaseNested(X, I32, Inst nested, I32 row) {
  if (!nested) return 0;
  nested->optionFlags |= RP_OPTION_NESTED_SCOPE;
  // The caller counts rows from 1 and the run time from 0, so row 1 is released as 0.
  rpNestedRuntime().Release(nullptr, nullptr, row - 1, nested);
  return 1;
}
// A list of texts as an array of text pointers on the instance's pool; false
// when the pool has no room.
bool pool_texts(RPInstance* i, const std::vector<std::u16string>& list, const char16_t*** out, I32* count) {
  if (out) *out = nullptr;
  // The count is set even if no array is asked for, so a caller can ask for the number alone. An
  // empty list is a success with a null array.
  if (count) *count = static_cast<I32>(list.size());
  if (!out || list.empty()) return true;
  auto** array = static_cast<const char16_t**>(
      kvstg_alc(i->storage, static_cast<std::uint32_t>(list.size() * sizeof(char16_t*)), i->pool));
  if (!array) return false;
  for (std::size_t n = 0; n < list.size(); ++n) {
    // The terminator is counted in, so "ab" takes 3 units or 6 bytes.
    const std::size_t bytes = (list[n].size() + 1) * sizeof(char16_t);
    auto* text = static_cast<char16_t*>(kvstg_alc(i->storage, static_cast<std::uint32_t>(bytes), i->pool));
    if (!text) return false;
    std::memcpy(text, list[n].c_str(), bytes);
    array[n] = text;
  }
  *out = array;
  return true;
}
I32 GetCrosstabDefinition(X, Inst i, const char16_t*** l1, I32* n1, const char16_t*** l2, I32* n2,
                          const char16_t*** l3, I32* n3, const char16_t*** l4, I32* n4, Res* result) {
  if (!i) return 0;
  CrosstabDefinitionTexts texts;
  I32 answer = api().CrosstabDefinition(i, &texts);
  // Lists are handed out only for a positive answer; otherwise the callers' pointers and counts
  // stay untouched. The chain ends at the first list that finds no room, and the result becomes -1
  // although earlier lists may already be filled.
  if (answer > 0 &&
      !(pool_texts(i, texts.sourceColumns, l1, n1) && pool_texts(i, texts.rows, l2, n2) &&
        pool_texts(i, texts.columns, l3, n3) && pool_texts(i, texts.values, l4, n4)))
    answer = -1;
  put(result, answer);
  return 1;
}
I32 SetSQLRewriteCallback(X, Inst i, void* callback) {
  if (!i) return 0;
  i->sqlRewrite = reinterpret_cast<RPSqlRewriteCallback>(callback);
  return 1;
}
I32 CanChangeQueryMode(X, Inst i, I32* flag) {
  RPRowpane* r = report_of(i);
  if (!r || !flag) return 0;
  *flag = r->CanChangeQueryMode();
  return 1;
}
// The criteria report's syntax over the SELECT given first, in the font
// given second.
I32 BuildCriteriaReport(X, Inst i, void* source, void* font, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  const auto build = rpDialogServices().criteriaReport;
  if (!build) return pending("BuildCriteriaReport");
  // The syntax comes back as a pointer inside the integer result, which the caller casts back to
  // text.
  put(result, reinterpret_cast<Res>(build(r, static_cast<const char16_t*>(source), static_cast<kvp::HFONT>(font))));
  return 1;
}
I32 CopyCriteria(X, Inst i, Inst criteria) {
  if (!i || !criteria) return 0;
  const auto copy = rpDialogServices().copyCriteria;
  return copy ? copy(i, criteria) : pending("CopyCriteria");
}
I32 CopyQuerySettings(X, Inst i, Inst criteria) {
  if (!i || !criteria) return 0;
  const auto keep = rpDialogServices().keepCriteria;
  return keep ? keep(i, criteria) : pending("CopyQuerySettings");
}
I32 IsQueryMode(X, Inst i, I32* flag) {
  if (!i || !flag) return 0;
  *flag = (i->hostFlags & kModeQuery) ? 1 : 0;
  return 1;
}
I32 SetItemText(X, Inst i, I32 row, I32 column, Text text, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r || !r->table) return 0;
  // The table takes the column before the row, the reverse of this entry's order.
  put(result, r->table->SetItemText(text, column, row, 0));
  return 1;
}
// The criterion comes as row (from 0), column (from 1) and text.
I32 SetQueryCriteria(X, Inst i, void* row, void* column, void* text, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // Row and column arrive as numbers in pointer-sized arguments, and the report wants text,
  // column, row, so the three are turned round on the way.
  const std::int32_t answer = r->SetQueryCriteria(static_cast<const char16_t*>(text),
                                                  static_cast<I32>(reinterpret_cast<std::intptr_t>(column)),
                                                  static_cast<I32>(reinterpret_cast<std::intptr_t>(row)));
  put(result, static_cast<I16>(answer));
  return 1;
}
// Columns whose edit style is a drop-down report with a child report.
template <typename F>
std::int32_t each_child_report(Inst i, F&& visit) {
  std::int32_t n = 0;
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  struct Walk {
    F* visit;
    std::int32_t* n;
    RPRowpane* report;
  } walk{&visit, &n, r};
  r->ForEachObjectOfKind(&walk, [](RPGob* g, void* context) -> std::int32_t {
    auto* w = static_cast<Walk*>(context);
    auto* d = static_cast<RPColumnDef*>(g->definition);
    if (!d || !(d->editStyle & 0x10) || !d->name) return 0;
    RPInstance* child = w->report->GetObjectIdByName(d->name);
    if (!child) return 0;
    (*w->visit)(*w->n, child, d->name);
    ++*w->n;
    return 0;
  }, RP_GOB_COLUMN);
  return n;
}
I32 CountChildReports(X, Inst i, I16* count) {
  if (!report_of(i)) return 0;
  // Counts with a visitor that does nothing. The two listing entries make the same walk, so this
  // count gives the capacity they need, and position k means the same column in both lists.
  out(count, static_cast<I16>(each_child_report(i, [](std::int32_t, RPInstance*, const char16_t*) {})));
  return 1;
}
// At most capacity entries are written.
I32 ListChildReports(X, Inst i, Inst* instances, I32 capacity) {
  if (!report_of(i)) return 0;
  each_child_report(i, [&](std::int32_t k, RPInstance* child, const char16_t*) {
    if (instances && k < capacity) instances[k] = child;
  });
  return 1;
}
I32 HasGraphObject(X, Inst i) {
  RPRowpane* r = report_of(i);
  if (!r || i->processing != RP_STYLE_CROSSTAB) return 0;
  // The return value is the answer itself, so 0 can mean no graph, no report or a report that is
  // not a crosstab.
  return r->CountObjects(RP_GOB_GRAPH) > 0 ? 1 : 0;
}
I32 ListChildReportColumns(X, Inst i, const char16_t** names, I32 capacity) {
  if (!report_of(i)) return 0;
  each_child_report(i, [&](std::int32_t k, RPInstance*, const char16_t* name) {
    // The pointer is the column definition's own name and not a copy, so the caller must not
    // release it or use it after the definition is gone.
    if (names && k < capacity) names[k] = name;
  });
  return 1;
}
I32 GetWebValue(X, Inst i, std::intptr_t* value) {
  if (!i || !value) return 0;
  *value = i->web.value;
  return 1;
}
I32 SetWebValue(X, Inst i, std::intptr_t value) {
  if (!i) return 0;
  i->web.value = value;
  return 1;
}
// The graph part under a point of the graph object: its code (0 when the
// hit test finds none), series and data point.
I32 GetClickedGraphObject(X, Inst i, Text name, I32 x, I32 y, I32* series, I32* point, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  auto* graph = static_cast<BGRGraph*>(api().FindGraph(r, name));
  if (!graph) {
    put(result, -14);
    return 1;
  }
  kvp::gdi::Point at{x, y};
  std::int32_t code = 0, s = 0, item = 0;
  // When the hit test fails, all three values are cleared together, so none is left half set.
  if (kvengine::bgr::ops().GetClickedObject(graph, &at, &code, &s, &item) < 0) code = s = item = 0;
  out(series, s);
  out(point, item);
  put(result, code);
  return 1;
}
// The group of a "header.N" or "trailer.N" name (N from 1, outermost
// first), or none; trailer tells which of the two the name asks for.
const RPGroupDef* group_of_band_name(const RPInstance* i, const std::u16string& band, bool* trailer) {
  // A search from the right that may only match at position 0 is a test for the beginning of the
  // text.
  const bool header = band.rfind(u"header.", 0) == 0;
  *trailer = band.rfind(u"trailer.", 0) == 0;
  if (!header && !*trailer) return nullptr;
  const std::u16string digits = band.substr(header ? 7 : 8);
  // At most five digits are taken, so the number stays at or below 99999 and the sum below cannot
  // overflow.
  if (digits.empty() || digits.size() > 5) return nullptr;
  std::int32_t n = 0;
  for (char16_t d : digits) {
    if (d < u'0' || d > u'9') return nullptr;
    n = n * 10 + (d - u'0');
  }
  const RPGroupDef* g = i->groups;
  // "header.1" takes no step and gives the first group, "header.2" takes one. A number past the
  // last group ends on null, and 0 is refused below.
  for (std::int32_t k = 1; g && k < n; ++k) g = g->next;
  return n >= 1 ? g : nullptr;
}
// A band's height, or the detail height of a row (from 0), in report
// units; a group's header or trailer is the one its row's group record
// gives when the band sizes itself. Other names give 0.
I32 GetBandHeightForRow(X, Inst i, Text name, I32 row, I32* height) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  out(height, 0);
  if (!name) return 1;
  const std::u16string band(name);
  bool trailer = false;
  if (const RPGroupDef* g = group_of_band_name(i, band, &trailer)) {
    // The group's height is looked up for the given row because two instances of the same group
    // header can differ in height.
    out(height, trailer ? rpGroupTrailerHeightForRow(i, g, row) : rpGroupHeaderHeightForRow(i, g, row));
    return 1;
  }
  const RPBandDef* named = band == u"header" ? i->header : band == u"footer" ? i->footer
                           : band == u"summary" ? i->summary : nullptr;
  // Band heights are already in report units, but a row's height comes in pixels and has to be
  // converted.
  if (named) out(height, named->height);
  else if (band == u"detail") out(height, rpPixelsToUnitsY(i, r->GetRowHeight(row)));
  return 1;
}
I32 GetRowHeightEx(X, Inst i, I32 row, I32* height) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  out(height, r->GetRowHeightEx(row));
  return 1;
}
// 1 when the detail band and the two bands after it in the instance's
// band record (summary and background) hold no objects.
I32 HasNoDetailObjects(X, Inst i, I32* flag) {
  if (!report_of(i)) return 0;
  // A band that does not exist counts as empty, and one with either end of its object list set
  // does not.
  const auto empty = [](const RPBandDef* b) { return !b || (!b->firstObject && !b->lastObject); };
  out(flag, empty(i->detail) && empty(i->summary) && empty(i->background) ? 1 : 0);
  return 1;
}
// The web-generation context's list: ascending, each number once.
std::int32_t* web_item(RPWebGenContext& web, I32 number) {
  // Gives the first position whose number is not smaller, which is the match if there is one and
  // otherwise the place to insert. It may be one past the end, so callers compare with the end
  // before they read it.
  return std::lower_bound(web.items, web.items + web.itemCount, number);
}
I32 RemoveWebItem(X, Inst i, I32 number) {
  if (!i) return 0;
  RPWebGenContext& web = i->web;
  std::int32_t* at = web_item(web, number);
  if (at != web.items + web.itemCount && *at == number) {
    std::copy(at + 1, web.items + web.itemCount, at);
    --web.itemCount;
  }
  return 1;
}
// 0 when the list cannot grow.
I32 AddWebItem(X, Inst i, I32 number) {
  if (!i) return 0;
  RPWebGenContext& web = i->web;
  std::int32_t* at = web_item(web, number);
  if (at != web.items + web.itemCount && *at == number) return 1;
  // The position is kept as an index because growing replaces the array and would leave the
  // pointer in the old one.
  const std::ptrdiff_t index = at - web.items;
  if (web.itemCount == web.itemCapacity) {
    const std::int32_t capacity = web.itemCapacity ? web.itemCapacity * 2 : 16;
    auto* grown = static_cast<std::int32_t*>(
        kvstg_alc(i->storage, static_cast<std::uint32_t>(capacity * sizeof(std::int32_t)), i->pool));
    // The old array is still in place here, so a failed allocation leaves the list as it was.
    if (!grown) return 0;
    if (web.items) {
      std::copy(web.items, web.items + web.itemCount, grown);
      kvstg_fee(i->storage, web.items);
    }
    web.items = grown;
    web.itemCapacity = capacity;
  }
  // Opens a gap by moving the tail up from its end, so nothing is overwritten before it is moved.
  // Adding 5 to 3, 7 gives index 1, then 3, 7, 7 and finally 3, 5, 7.
  std::copy_backward(web.items + index, web.items + web.itemCount, web.items + web.itemCount + 1);
  web.items[index] = number;
  ++web.itemCount;
  return 1;
}
I32 SetWebString(X, Inst i, Text text) {
  if (!i) return 0;
  if (i->web.text) kvstg_fee(i->storage, i->web.text);
  // An empty text is stored as null, so readers need to know only one form of "no text".
  i->web.text = text && *text ? kvstg_strdup(i->storage, text, i->pool) : nullptr;
  return 1;
}
// Whether the header of the given group level (from 1) that belongs to the
// row (from 0) is in the web-generation context's list.
I32 IsGroupItemListed(X, Inst i, I32 row, I32 level, I32* flag) {
  RPRowpane* r = report_of(i);
  if (!r || !flag) return 0;
  // The same numbers are used here as AddWebItem stores, so the row's header is listed only if
  // exactly its number was added. A number of 0 or below is no header and never counts as listed.
  const std::int32_t number = r->GroupHeaderNumber(row, level);
  const std::int32_t* at = web_item(i->web, number);
  *flag = number > 0 && at != i->web.items + i->web.itemCount && *at == number ? 1 : 0;
  return 1;
}
// One more than the level of the report's innermost group: the number of
// group levels.
I32 GetLastRecordIndex(X, Inst i, I32* index) {
  if (!report_of(i) || !index) return 0;
  const RPGroupDef* last = i->groups;
  while (last && last->next) last = last->next;
  *index = last ? last->level + 1 : 0;
  return 1;
}
// The report renderer's value for the argument: the HTML of the nested
// report whose object the argument names, in the instance's pool (0 when
// none was made).
I32 GetRendererValue(X, Inst i, std::intptr_t argument, std::intptr_t* value) {
  RPRowpane* r = report_of(i);
  if (!r || !value) return 0;
  IRPRenderService* renderer = rpFindService<IRPRenderService>(r);
  if (!renderer) return 0;
  *value = reinterpret_cast<std::intptr_t>(
      renderer->GetNestedReportHTML(i->storage, i->pool, reinterpret_cast<const char16_t*>(argument)));
  return 1;
}
I32 SetEditChangedFlag(X, Inst i, I32 flag) {
  if (!i) return 0;
  // Only the value 1 sets the bit; any other value, 2 included, clears it.
  if (flag == 1) i->hostFlags |= kModeEditChanged;
  else i->hostFlags &= ~kModeEditChanged;
  return 1;
}
I32 GetEditChangedFlag(X, Inst i, I32* flag) {
  if (!i || !flag) return 0;
  *flag = (i->hostFlags & kModeEditChanged) ? 1 : 0;
  return 1;
}
// Reserved positions: nothing is done.
I32 Reserved138(X) { return 0; }
I32 Reserved139(X) { return 0; }
I32 Reserved140(X) { return 0; }
I32 Reserved141(X) { return 0; }
I32 Reserved142(X) { return 0; }
I32 Reserved143(X) { return 0; }
I32 SetRuntimeEnvironment(X, I32 environment) {
  KV_RT_SetEnvironment(environment);
  return 1;
}
I32 AppendEmptyRows(X, Inst i, I32 buffer, I32 count) {
  if (!report_of(i)) return 0;
  RPDataTable* t = i->dataTable;
  // Only the delete and filter buffers are served. For any other buffer b stays null, and the
  // entry answers 1 with nothing done.
  RPDataBuffer* b = t && (buffer == RP_BUFFER_DELETE || buffer == RP_BUFFER_FILTER) ? t->BufferById(buffer) : nullptr;
  if (!b || count <= 0) return 1;
  if (!b->rows && b->CreateRowArray() != 0) return 1;
  // Grows by at least 100 rows: from capacity 50 to a count of 60 it asks for 100 more and not 10,
  // while a count of 400 asks for 350.
  if (b->capacity < count && !b->Grow(std::max(count - b->capacity, 100))) return 1;
  const std::uint16_t status = buffer == RP_BUFFER_DELETE ? RP_ROW_NEW | RP_ROW_EXCLUDED : RP_ROW_NEW;
  // The count is the total wanted and not the number to add: a buffer of 5 rows with count 8 gets
  // three. Each row is reset and marked before rowCount takes it in, so a failed reset ends the
  // loop with only finished rows counted.
  while (b->rowCount < count && tblResetRow(i, b->rows, b->rowCount)) {
    b->Header(b->rowCount)->status |= status;
    ++b->rowCount;
  }
  // The row set has changed, so the table's positions are marked as out of date.
  t->flags |= RP_TABLE_POSITIONS_STALE;
  return 1;
}
I32 GetDataSourceKind(X, Inst i, I32* kind) {
  // The default is written before the tests, so the caller has a usable 1 even when the entry
  // answers 0. Kinds 2 to 5 pass through and the rest become 1.
  out(kind, 1);
  if (!i || !i->dataTable) return 0;
  const std::int32_t k = i->dataTable->sourceKind;
  out(kind, k >= 2 && k <= 5 ? k : 1);
  return 1;
}
I32 ResetReportFlag(X, Inst i) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->runtimeWord[1] = 0;
  return 1;
}
I32 GetReportFlag(X, Inst i, I32* flag) {
  RPRowpane* r = report_of(i);
  if (!r || !flag) return 0;
  *flag = r->runtimeWord[1] ? 1 : 0;
  return 1;
}
// Without a control object nothing is stored: 0.
I32 SetCtrlOption(X, Inst i, std::intptr_t value) {
  if (!i || !i->control) return 0;
  static_cast<IRPRowpaneCtrl*>(i->control)->SetChildTrackMode(static_cast<std::int32_t>(value));
  return 1;
}
I32 DisableRichTextEditing(X, Inst i) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  r->SetFlag(RP_REPORT_RICHTEXT_BLOCKED, 1);
  return 1;
}

}  // namespace


namespace {
// The macro turns each name of the list into the address of the function of that name above.
// Callers reach the entries by position, so the order of that list is the interface: a name moved
// or inserted in the middle would send existing callers to the wrong function.
const IKV_RP_ExternalFunctionsVtbl kExternalTable = {
#define RP_EXT_ENTRY(name) &name,
    RP_EXTERNAL_ENTRIES(RP_EXT_ENTRY)
#undef RP_EXT_ENTRY
};
}  // namespace

const IKV_RP_ExternalFunctionsVtbl& rpExternalTable() { return kExternalTable; }

IKV_RP_ExternalFunctions* CreateExternalFunctions() {
  // No constructor runs: the block comes raw from the heap and the table pointer is the one thing
  // set. The caller owns the object and gives it back through Destroy, which reaches KvHeap_free.
  // Null is returned when there is no memory.
  auto* object = static_cast<IKV_RP_ExternalFunctions*>(KvHeap_malloc(sizeof(IKV_RP_ExternalFunctions)));
  if (!object) return nullptr;
  object->vtbl = &kExternalTable;
  return object;
}
