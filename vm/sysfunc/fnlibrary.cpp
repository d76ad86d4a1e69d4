// Library files (create, delete, export an entry's source) and the library
// list of a running application.
#include "vm/sysfunc/fnlibrary.h"

#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/libfile/lmi.h"
#include "base/libsession/libsession.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/text/text.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sysfunc/fnformat.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

// The window layer binds the report engine, which installs the import's
// functions; not every program that links the system functions has it.
__attribute__((weak)) void FN_EngineLoad();

namespace kvvm::sysfunc {

namespace {

// Beyond the ASCII blanks this counts the ideographic space (0x3000) and the no-break space
// (0xA0).
bool trailing_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000 || c == 0xA0; }

// The names of a comma-separated list: leading blanks and trailing white
// space dropped, empty pieces skipped; as many as the text holds.
std::vector<std::u16string> list_names(std::u16string_view text) {
  std::vector<std::u16string> names;
  std::size_t at = 0;
  // The bound is inclusive so that the piece after the last comma is visited too; at then becomes
  // size + 1 and the loop ends. " a.kvd ,,b.kvd" gives "a.kvd" and "b.kvd", and an empty text
  // gives no names.
  while (at <= text.size()) {
    std::size_t comma = text.find(u',', at);
    if (comma == std::u16string_view::npos) comma = text.size();
    std::u16string_view piece = text.substr(at, comma - at);
    while (!piece.empty() && piece.front() == u' ') piece.remove_prefix(1);
    while (!piece.empty() && trailing_blank(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) names.emplace_back(piece);
    at = comma + 1;
  }
  return names;
}

// The pointers borrow the strings' own storage: names must outlive the result and must not be
// changed, grown or moved while it is in use.
std::vector<const char16_t*> pointers(const std::vector<std::u16string>& names) {
  std::vector<const char16_t*> out;
  out.reserve(names.size());
  for (const std::u16string& n : names) out.push_back(n.c_str());
  return out;
}

// The application's executable in the system's form.
std::u16string executable_of(ob_this* s) {
  const FnTaskState* task = kvvm::fn::task_state(s);
  // A task with its own executable module is asked first; otherwise the running process's
  // executable is taken. If the path cannot be converted, the host form is returned unchanged.
  const std::u16string host = task && task->exeInstance ? kvp::kernel::module_path(task->exeInstance)
                                                        : kvp::kernel::executable_path();
  return kvp::file::from_host_path(kvp::text::to_utf8(host)).value_or(host);
}


// The entry holding an object's source by the export type: ".sr" and the
// type's letter (none for another value).
std::u16string source_entry(std::u16string_view object, std::int32_t type) {
  // The type is an index from 0 into these letters: type 1 turns "d_list" into "d_list.srr", while
  // type 12 leaves "d_list.sr".
  static constexpr char16_t kLetters[] = u"arfmpjqsuw";
  std::u16string name(object);
  name += u".sr";
  if (type >= 0 && type <= 9) name += kLetters[type];
  return name;
}

// The whole text of an entry, cut after its last whole character; nothing
// when the library or the entry does not open.
std::optional<std::u16string> entry_text(kvstg_context* storage, const char16_t* library, const std::u16string& entry) {
  LmiLibrary* lib = LMI_OpenLibrary(storage, library, LMI_MODE_READ, 0);
  if (!lib) return std::nullopt;
  std::optional<std::u16string> text;
  LmiEntryInfo info{};
  if (LMI_EntryInformation(lib, entry.c_str(), &info) == LMI_OK &&
      LMI_OpenEntry(lib, entry.c_str(), LMI_MODE_READ, nullptr) == LMI_OK) {
    // The buffer takes the size the library reports and is then cut to what was really read; an
    // error or an empty entry leaves it empty, which is still a result and not "nothing".
    std::string bytes(info.size, '\0');
    const std::int32_t got = info.size ? LMI_ReadEntry(lib, bytes.data(), info.size) : 0;
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // Halving drops an odd last byte: 7 bytes give 3 characters. The bytes are copied rather than
    // cast because the byte buffer holds no char16_t objects.
    text.emplace(bytes.size() / 2, u'\0');
    if (!text->empty()) std::memcpy(text->data(), bytes.data(), text->size() * 2);
    LMI_CloseEntry(lib);
  }
  // Reached whether or not the entry opened; the entry itself is closed above only if its open
  // succeeded.
  LMI_CloseLibrary(lib);
  return text;
}

// The listing of a Unicode library: one line per entry of the type,
// "name<TAB>date time<TAB>comment<TAB>" and the type name with typeColumn,
// then a line feed. Nothing when the library does not open.
struct Listing {
  // Grows by one line with each entry accepted by FN_LibraryEntryList, which receives this struct
  // as its untyped context.
  std::u16string text;
  bool compiled = false;
  bool typeColumn = false;
  bool eightBit = false;  // records of the outside manager
};

// Extensions stand without their dot. The compiled one may be null, so it must be tested before it
// is compared.
struct ObjectType {
  const char16_t* name;
  const char16_t* source;
  const char16_t* compiled;
};
// Pipeline, Project and Query carry the same extension in both columns, and Proxy has no compiled
// one. No extension belongs to two types, so a lookup finds at most one row.
constexpr ObjectType kTypes[] = {
    {u"Application", u"sra", u"apl"}, {u"Rowpane", u"srr", u"rpo"},   {u"Function", u"srf", u"fun"},
    {u"Menu", u"srm", u"men"},        {u"Structure", u"srs", u"str"}, {u"UserObject", u"sru", u"udo"},
    {u"Window", u"srw", u"win"},      {u"Pipeline", u"srp", u"srp"},  {u"Project", u"srj", u"srj"},
    {u"Query", u"srq", u"srq"},       {u"Proxy", u"srx", nullptr}};

// Folds ASCII letters only. The final test demands that both texts end together, so "sr" does not
// equal "sru". b must be a terminated text, not null.
bool same_nocase(std::u16string_view a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + 32 : a[i];
    const char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? b[i] + 32 : b[i];
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

// Here the types count from 1, while source_entry counts from 0 over the same order of letters:
// type 2 gives ".+\.srr$" here, or ".+\.rpo$" for a compiled library. The two tables must stay in
// step with each other.
std::u16string listing_pattern(std::int32_t type, bool compiled) {
  static constexpr const char16_t* kSource[] = {u"a$", u"r$", u"f$", u"m$", u"p$", u"j$", u"q$", u"s$", u"u$", u"w$"};
  static constexpr const char16_t* kCompiled[] = {u".+\\.apl$", u".+\\.rpo$", u".+\\.fun$", u".+\\.men$",
                                                  u".+\\.srp$", u".+\\.srj$", u".+\\.srq$", u".+\\.str$",
                                                  u".+\\.udo$", u".+\\.win$"};
  const bool known = type >= 1 && type <= 10;
  if (compiled) return known ? kCompiled[type - 1] : u".+\\.sr.*";
  return known ? std::u16string(u".+\\.sr") + kSource[type - 1] : u".*";
}

// Looks at the part after the last dot, in any case; a name without a dot counts as a source
// library.
bool is_compiled_library(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  const std::u16string_view ext = name.substr(dot + 1);
  return same_nocase(ext, u"exe") || same_nocase(ext, u"kvd");
}

Listing new_listing(const char16_t* library, bool typeColumn) {
  Listing listing;
  listing.compiled = is_compiled_library(view(library));
  listing.typeColumn = typeColumn;
  return listing;
}

std::optional<std::u16string> library_listing(ob_this* s, const char16_t* library, std::int32_t type, bool typeColumn) {
  LmiLibrary* lib = LMI_OpenLibrary(s->storage, library, LMI_MODE_READ, 0);
  if (!lib) return std::nullopt;
  Listing listing = new_listing(library, typeColumn);
  const std::u16string pattern = listing_pattern(type, listing.compiled);
  // The callback gets the address of the local listing, so it is complete only once this call has
  // returned. A library that opens but has no matching entry gives an empty text, not nullopt.
  LMI_ListEntriesExtended(lib, pattern.c_str(), FN_LibraryEntryList, &listing);
  LMI_CloseLibrary(lib);
  return listing.text;
}

// The listing of an 8-bit library through the outside manager, loaded for
// this listing alone. Nothing when the manager or the library is missing.
std::optional<std::u16string> ansi_listing(const char16_t* library, std::int32_t type) {
  // The outside manager takes 8-bit texts, so a name that cannot be converted ends the listing
  // before the module is loaded.
  const std::optional<std::string> name = to_multibyte(view(library));
  if (!name) return std::nullopt;
  kvp::HMODULE module = kvp::dl::load_library(u"kvmgr120.dll");
  if (!module) return std::nullopt;
  std::optional<std::u16string> text;
  IKvLibMgr* manager = nullptr;
  if (auto factory = reinterpret_cast<KvLibMgrFactory>(kvp::dl::get_proc_address(module, "KV_LibMgrFactory"))) {
    factory(&manager, 9);
  }
  if (manager) {
    if (void* lib = manager->OpenLibrary(name->c_str(), 1)) {
      Listing listing = new_listing(library, false);
      // Tells the shared callback to read each record as a KvMgrEntry; without it the record would
      // be taken for the Unicode layout.
      listing.eightBit = true;
      const std::optional<std::string> pattern = to_multibyte(listing_pattern(type, listing.compiled));
      if (pattern) manager->ListEntries(lib, pattern->c_str(), FN_LibraryEntryList, &listing);
      manager->CloseLibrary(lib);
      // Set only once the library has opened, so nullopt still means that the manager or the
      // library was missing.
      text = std::move(listing.text);
    }
    manager->Release();
  }
  // The order of release matters: library, then manager, then module, because the manager's code
  // lives in the module. The text is the program's own copy and outlives it.
  kvp::dl::free_library(module);
  return text;
}

ImportEngine g_importEngine{};
constexpr ImportEngine kNoImportEngine{};
KV_SEAM_REGISTER(g_importRegistration, "kvvm::sysfunc::ImportEngine", KV_IMPORT_ENGINE, g_importEngine,
                 kNoImportEngine);
ImportEngine& installed_import_engine() { return g_importEngine; }

}  // namespace

// Answers a copy of the table, so a caller that holds one does not see a later set_import_engine.
ImportEngine import_engine() { return installed_import_engine(); }

// The former table is handed back so that a caller can put it in place again afterwards.
ImportEngine set_import_engine(ImportEngine engine) {
  const ImportEngine previous = installed_import_engine();
  installed_import_engine() = engine;
  return previous;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

// LibraryCreate(library [, comments]).
std::int32_t fnLibraryCreate(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"LibraryCreate")) return 0;
  bool n1 = false, n2 = false;
  const char16_t* library = string_arg(s, &n1);
  const char16_t* comments = argCount >= 2 ? string_arg(s, &n2) : nullptr;
  // A null argument is no failure: the call answers 1 with a null integer as its result, and the
  // library is not touched.
  if (n1 || n2) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  return int_result(s, LMI_CreateLibrary(s->storage, library, comments) == LMI_OK ? 1 : -1);
}

// LibraryDelete(library [, object, objecttype]): the library, or the
// object's compiled and source entries (a Rowpane object whatever the type).
std::int32_t fnLibraryDelete(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"LibraryDelete")) return 0;
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* library = string_arg(s, &n1);
  // The object counts only when all three arguments are given; with fewer, object stays null and
  // the whole library is deleted below.
  const char16_t* object = argCount >= 3 ? string_arg(s, &n2) : nullptr;
  // The type is read only to learn whether it is null; its value is dropped.
  if (argCount >= 3) int_arg(s, &n3);
  if (n1 || n2 || n3) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  if (!object) return int_result(s, LMI_DeleteLibrary(s->storage, library) == LMI_OK ? 1 : -1);
  LmiLibrary* lib = LMI_OpenLibrary(s->storage, library, LMI_MODE_WRITE, 0);
  if (!lib) return int_result(s, -1);
  const std::u16string name(view(object));
  // The compiled entry goes first. If that deletion fails, the source entry is not tried and
  // stays, and the result is -1; it is also -1 when only the source entry is missing.
  const bool done = LMI_DeleteEntry(lib, (name + u".rpo").c_str()) == LMI_OK &&
                    LMI_DeleteEntry(lib, (name + u".srr").c_str()) == LMI_OK;
  LMI_CloseLibrary(lib);
  return int_result(s, done ? 1 : -1);
}

// LibraryExport(library, object, exporttype): the source entry's text, or
// the empty string.
std::int32_t fnLibraryExport(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"LibraryExport")) return 0;
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* library = string_arg(s, &n1);
  const char16_t* object = string_arg(s, &n2);
  const std::int32_t type = int_arg(s, &n3);
  if (n1 || n2 || n3) {
    return_null(s, OT_STRING);
    return 1;
  }
  const std::optional<std::u16string> text = entry_text(s->storage, library, source_entry(view(object), type));
  // Going through c_str ends the text at its first zero character, and an entry that did not open
  // gives the same empty string as an empty one.
  return_text(s, text ? view(text->c_str()) : std::u16string_view());
  return 1;
}

// Called once for each entry by either manager, with a Listing as context. Every path answers 1,
// for skipped entries as well as listed ones.
std::int32_t FN_LibraryEntryList(LmiEntryInfoExtended* entry, void* context) {
  auto* listing = static_cast<Listing*>(context);
  if (!entry || !listing) return 1;
  std::u16string ownName, comment;
  std::int64_t seconds = 0;
  if (listing->eightBit) {
    // The parameter's type holds only for the Unicode manager; with eightBit the same pointer
    // leads to a record of another layout, so no field may be read before this choice.
    const auto* record = reinterpret_cast<const KvMgrEntry*>(entry);
    if (!record->name) return 1;
    ownName = from_multibyte(record->name);
    // The comment is a fixed array that may be filled to its end without a terminator, so its
    // length is bounded by the array's size.
    comment = from_multibyte(std::string_view(record->comment, strnlen(record->comment, sizeof record->comment)));
    seconds = record->time;
  } else {
    if (!entry->name) return 1;
    ownName = view(entry->name);
    comment = entry->comment;
    seconds = entry->time;
  }
  const std::u16string_view name = ownName;
  // The first dot divides name and extension, so "d_list.srr" gives "d_list" and "srr", while
  // "a.b.srr" gives the extension "b.srr", matches no type and is skipped.
  const std::size_t dot = name.find(u'.');
  if (dot == std::u16string_view::npos) return 1;
  const std::u16string_view ext = name.substr(dot + 1);
  // In a source library only extensions starting with "sr" are listed, so a compiled "d_list.rpo"
  // beside its source does not appear; a compiled library may show both kinds.
  if (!listing->compiled && !(ext.size() >= 2 && (ext[0] == u's' || ext[0] == u'S') && (ext[1] == u'r' || ext[1] == u'R')))
    return 1;
  const ObjectType* found = nullptr;
  for (const ObjectType& t : kTypes)
    if (same_nocase(ext, t.source) || (t.compiled && same_nocase(ext, t.compiled))) found = &t;
  if (!found) return 1;
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  SHTime t{};
  // The entry's time is shown in local time. The C library counts years from 1900 and months from
  // 0, so 121 and 6 become 2021 and 7.
  shdtBuildTime(&t, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0);
  t.microseconds = -1;
  // Tabs and line ends separate the listing's columns and lines, so one left inside a comment
  // would shift every column after it.
  for (char16_t& c : comment)
    if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
  listing->text.append(name.substr(0, dot));
  listing->text += u'\t';
  listing->text += format_time(t, false, u"[GENERAL]");
  listing->text += u' ';
  listing->text += format_time(t, false, u"hh:mm:ss");
  listing->text += u'\t';
  listing->text += comment;
  // This tab is written even when no type name follows, so each line has the same number of
  // separators.
  listing->text += u'\t';
  if (listing->typeColumn) listing->text += found->name;
  listing->text += u'\n';
  return 1;
}

// LibraryDirectory, LibraryDirectoryEx and fnListAnsiLibraryEntries
// (library, dirtype): which manager lists the library, and whether the
// lines carry the type name.
enum class Lister { ByFormat, UnicodeWithTypes, Outside };

// The common body of the three listing functions below, which differ only in the lister they pass.
static std::int32_t directory(ob_this* s, Lister lister) {
  if (refused_secured(s, u"LibraryDirectory")) return 0;
  bool n1 = false, n2 = false;
  const char16_t* library = string_arg(s, &n1);
  const std::int32_t type = int_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_STRING);
    return 1;
  }
  // ByFormat asks the library for its kind, and the answer 1 sends it to the outside manager; the
  // other two listers are fixed and do not ask. Type names appear only for UnicodeWithTypes.
  const bool outside =
      lister == Lister::Outside || (lister == Lister::ByFormat && LMI_GetKVLBinaryType(s->storage, library) == 1);
  const std::optional<std::u16string> text =
      outside ? ansi_listing(library, type) : library_listing(s, library, type, lister == Lister::UnicodeWithTypes);
  // A library that cannot be opened and one without matching entries both give an empty text; the
  // script cannot tell them apart.
  return_text(s, text ? *text : std::u16string());
  return 1;
}

std::int32_t fnLibraryDirectory(ob_this* s, std::uint32_t) { return directory(s, Lister::ByFormat); }
std::int32_t fnLibraryDirectoryEx(ob_this* s, std::uint32_t) { return directory(s, Lister::UnicodeWithTypes); }
std::int32_t fnListAnsiLibraryEntries(ob_this* s, std::uint32_t) { return directory(s, Lister::Outside); }

std::int32_t fnGetKVLBinaryType(ob_this* s, std::uint32_t) {
  bool null = false;
  const char16_t* library = string_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  const std::int32_t type = LMI_GetKVLBinaryType(s->storage, library);
  // Passes on only the two known kinds, 0 and 1; any other answer becomes -1.
  return int_result(s, type == 0 || type == 1 ? type : -1);
}

// LibraryImport(library, object, importtype, syntax, ref errors [, comments]):
// a Rowpane definition compiled by the report engine, its source written as
// "object.srr" and the compiled object saved as "object.rpo".
std::int32_t fnLibraryImport(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"LibraryImport")) return 0;
  bool n1 = false, n2 = false, n3 = false, n4 = false, n5 = false;
  const char16_t* library = string_arg(s, &n1);
  const char16_t* object = string_arg(s, &n2);
  const std::int32_t type = int_arg(s, &n3);
  const char16_t* syntax = string_arg(s, &n4);
  // Arguments are taken in the order of the script's call, so this reference must be read between
  // syntax and comments.
  const Variable errors = variable_arg(s);
  const char16_t* comments = argCount >= 6 ? string_arg(s, &n5) : nullptr;
  if (n1 || n2 || n3 || n4 || n5) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  // Every ending after the null test goes through here, so the errors variable is always brought
  // up to date: at most 255 characters, or emptied when there is nothing to tell. A variable that
  // is not a string is left alone.
  auto finish = [&](std::int32_t result, std::u16string_view why) {
    if (is_string(errors)) assign_text(s, errors, why.substr(0, 255));
    return int_result(s, result);
  };
  if (view(object).find(u' ') != std::u16string_view::npos) return finish(-1, u"Invalid entry name");
  // Only import type 0 is accepted; others fail with an empty error text.
  if (type != 0) return finish(-1, u"");
  // The function is a weak symbol whose address is null in a program without the window layer, so
  // it must be tested before the call. It runs only while no compiler is installed.
  if (!import_engine().compile && FN_EngineLoad) FN_EngineLoad();
  // Fetched after the load above, since a copy taken earlier would still lack the functions.
  const ImportEngine engine = import_engine();
  if (!engine.compile || !engine.save_library || !engine.free)
    return finish(-1, u"The report engine's compiler is not available");
  std::u16string compileErrors;
  // From here on the compiled object belongs to this function. No return may be added before
  // engine.free below, or it would leak.
  void* compiled = engine.compile(s, syntax, &compileErrors);
  if (!compiled) return finish(-1, compileErrors);

  const std::u16string name(view(object));
  const std::u16string source = name + u".srr", target = name + u".rpo";
  bool written = false;
  if (LmiLibrary* lib = LMI_OpenLibrary(s->storage, library, LMI_MODE_READWRITE, 0)) {
    if (LMI_OpenEntry(lib, source.c_str(), LMI_MODE_WRITE, comments ? comments : u"") == LMI_OK) {
      const std::size_t bytes = view(syntax).size() * 2;
      // The size test must come first: LMI_WriteEntry reports its count as a signed 32-bit number,
      // so a larger text could not be compared with it. The terminator is not written: three
      // characters make 6 bytes.
      written = bytes <= 0x7FFFFFFFu &&
                LMI_WriteEntry(lib, syntax, static_cast<std::uint32_t>(bytes)) == static_cast<std::int32_t>(bytes);
      // The close stands on the left so that it runs even after a failed write; a failed close
      // also counts as not written.
      written = LMI_CloseEntry(lib) == LMI_OK && written;
    }
    LMI_CloseLibrary(lib);
  }
  std::int32_t result = -1;
  if (written) {
    // The engine opens the library by name, after this function has closed its own handle. It is
    // asked only when the source was fully written.
    if (engine.save_library(compiled, library, target.c_str()) == 1) result = 1;
    // These two calls follow even when the save failed, because the source entry has already
    // changed the library.
    LMI_RemoveLibraryHashEntry(s, library);
    LMI_CheckForEntrySearchable(s, target.c_str());
  }
  engine.free(compiled);
  return finish(result, u"");
}

// SetLibraryList(list): the executable, then the names of the list.
std::int32_t fnSetLibraryList(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"SetLibraryList")) return 0;
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  if (ob_get_mode(s) != OB_MODE_RUNTIME) return int_result(s, -1);
  // The executable takes the first place whatever the script's list holds, so an empty list still
  // sets one library.
  std::vector<std::u16string> names{executable_of(s)};
  for (std::u16string& n : list_names(view(text))) names.push_back(std::move(n));
  // Taken only after the last push_back, since growing names would leave these pointers dangling.
  const std::vector<const char16_t*> list = pointers(names);
  const auto count = static_cast<std::uint32_t>(list.size());
  const std::int32_t valid = ob_validate_liblist(s, list.data(), count);
  // A list that does not pass is reported with the validator's own answer, and the current list
  // stays as it was.
  if (valid <= 0) return int_result(s, valid);
  return int_result(s, ob_set_liblist(s, list.data(), count, 0));
}

std::int32_t fnGetLibraryList(ob_this* s, std::uint32_t) {
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(s, &count);
  std::u16string joined;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i) joined += u',';
    joined += view(names[i]);
  }
  // The array is released through the session only after its names have been joined. A null array
  // with count 0 gives an empty text.
  if (names) ob_free_memory(s, names);
  return_text(s, joined);
  return 1;
}

// AddToLibraryList(list): names not yet in the list are appended.
std::int32_t fnAddToLibraryList(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"AddToLibraryList ")) return 0;
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  std::int32_t result = -1;
  if (ob_get_mode(s) == OB_MODE_RUNTIME) {
    const std::vector<std::u16string> names = list_names(view(text));
    const std::vector<const char16_t*> list = pointers(names);
    // An empty list gives -2 without asking the object manager, and any answer of it other than 1
    // also becomes -2; -1 is kept for a session that is not in run-time mode.
    result = list.empty() ? -2 : ob_add_liblist(s, list.data(), static_cast<std::uint32_t>(list.size())) == 1 ? 1 : -2;
  }
  return_int(s, result);
  // Runs after the result is set and whatever that result is, so also when nothing was added.
  LMI_SynchronizeLibraryList(s);
  return 1;
}

}  // extern "C"
