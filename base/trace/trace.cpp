// The debug trace: contexts, the class list, output and the line writer.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "base/printf/wformat.h"
#include "base/logs/kvlog.h"
#include "base/strings/kvstgstr.h"
#include "base/strings/kvtext.h"
#include "base/trace/shdbg.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace {

namespace file = kvp::file;
namespace fmt = kvshared::format;

// Both line buffers reserve at least this many UTF-16 units, so short lines are built without
// regrowing.
constexpr std::size_t kMinBuffer = 80;
// The header field is padded to this width, and "%I" adds the same number of blanks, so
// continuation text lines up under the first line.
constexpr std::int32_t kHeaderWidth = 12;

// Process-wide state: the current context and the two line buffers.
ShDbgContext* g_current = nullptr;
// write_line may overwrite this with the class header because the finished text is already in
// g_line by then.
std::u16string g_format;  // the copied format, also the class header
std::u16string g_line;    // the formatted line

// A null text counts as empty, so a null format gives an empty line.
std::size_t text_length(const char16_t* s) {
  std::size_t n = 0;
  if (s) {
    while (s[n]) ++n;
  }
  return n;
}

// The match is exact and case-sensitive: "STDOUT" is a file path. A null path also yields
// SH_DBG_FILE, so open_output tests for null itself before it asks.
std::int32_t stream_of(const char16_t* path) {
  if (!path) return SH_DBG_FILE;
  const std::u16string_view p(path);
  if (p == u"stdout") return SH_DBG_STDOUT;
  if (p == u"stderr") return SH_DBG_STDERR;
  return SH_DBG_FILE;
}

// Binary search, which relies on the list being sorted. On a miss, at receives the place where the
// number belongs: in {3, 7, 9}, looking for 8 gives false and at = 2, which is where sh_dbg_set
// inserts it.
bool find_class(const ShDbgContext* c, std::int32_t cls, std::int32_t* at) {
  const std::int32_t* begin = c->classes;
  const std::int32_t* end = c->classes + c->count;
  const std::int32_t* it = std::lower_bound(begin, end, cls);
  *at = static_cast<std::int32_t>(it - begin);
  return it != end && *it == cls;
}

// Class 0 needs no entry of its own, but active already requires a non-empty list, so some class
// must have been set.
bool wants(const ShDbgContext* c, std::int32_t cls) {
  if (!c || !c->active) return false;
  if (cls == SH_DBG_ALWAYS) return true;
  if (!c->classes) return false;
  std::int32_t at;
  return find_class(c, cls, &at);
}

// Being switched on with an empty list is not enough. Deleting the last class clears active but
// leaves on, so setting a class later resumes the trace without another sh_dbg_on.
void refresh_active(ShDbgContext* c) { c->active = (c->on && c->count > 0) ? 1 : 0; }

// ---- The registered log ----------------------------------------------------

ISH_String* string_of(const char16_t* text) {
  ISH_String* s = nullptr;
  return CreateString(text, &s) >= 0 ? s : nullptr;
}

// The name of the trace's log, made once for the life of the process.
ISH_String* log_name() {
  // A failed creation is kept as well: later calls get null again and debug_log then reports no
  // log.
  static ISH_String* const name = string_of(kSystemDebugLogName);
  return name;
}

// The registered "System Debug Log" (a reference the caller releases), or null.
IKV_Log* debug_log() {
  // No manager holds a log: there is none to find.
  if (!kvshared::logs::any_registered(kvshared::logs::registrations())) return nullptr;
  IKV_LogManager* manager = nullptr;
  ISH_String* name = log_name();
  if (!name || GetGlobalLM(&manager) < 0 || !manager) return nullptr;
  IKV_Log* log = nullptr;
  if (manager->GetLog(name, &log) < 0) return nullptr;
  return log;
}

// Accepts null, so the result of debug_log can be passed in unchecked.
bool log_wants(IKV_Log* log, std::int32_t cls) {
  std::int32_t enabled = 0;
  return log && log->IsClassEnabled(cls, &enabled) >= 0 && enabled;
}

// A null text or message reaches the log as a null string, not as an empty one. The strings made
// here are released once Write returns.
void log_write(IKV_Log* log, std::int32_t cls, const char16_t* kind, const char16_t* name, const char16_t* text,
               const char16_t* message) {
  ISH_String* k = string_of(kind);
  ISH_String* n = string_of(name);
  ISH_String* t = text ? string_of(text) : nullptr;
  ISH_String* m = message ? string_of(message) : nullptr;
  log->Write(cls, k, n, t, m);
  for (ISH_String* s : {k, n, t, m}) {
    if (s) s->Release();
  }
}

// ---- Output ----------------------------------------------------------------

bool open_output(ShDbgContext* c) {
  // Already open: only the count goes up. While sh_dbg_open holds a file at 1, each line raises
  // the count to 2 and close_output brings it back to 1, so the handle survives.
  if (c->openCount > 0) {
    ++c->openCount;
    return true;
  }
  if (!c->path) return false;
  const std::int32_t stream = stream_of(c->path);
  if (stream != SH_DBG_FILE) {
    c->handle = file::std_handle(stream == SH_DBG_STDOUT ? kvp::STD_OUTPUT_HANDLE : kvp::STD_ERROR_HANDLE);
    c->stream = stream;
    if (c->handle == kvp::INVALID_HANDLE_VALUE) return false;
    c->openCount = 1;
    return true;
  }
  const std::u16string_view path(c->path);
  const std::uint32_t access = kvp::GENERIC_READ | kvp::GENERIC_WRITE;
  const std::uint32_t share = kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE;
  kvp::HFILE h;
  // The first open empties the file. The flag is cleared only after success, so a failed attempt
  // leaves the truncation pending. It belongs to the context, not to the path: a file named later
  // by sh_dbg_outfile is appended to.
  if (c->firstOpen) {
    h = file::create_file(path, access, share, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
    if (h == kvp::INVALID_HANDLE_VALUE) return false;
    c->firstOpen = 0;
  } else {
    // Later opens must keep the earlier lines: an existing file is opened as it is and written
    // from its end, and one that has disappeared in the meantime is created again.
    h = file::create_file(path, access, share, kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
    if (h == kvp::INVALID_HANDLE_VALUE) {
      h = file::create_file(path, access, share, kvp::CREATE_NEW, kvp::FILE_ATTRIBUTE_NORMAL);
    }
    if (h == kvp::INVALID_HANDLE_VALUE) return false;
    // Without the move to the end, new lines would overwrite the start of the file. If it fails,
    // the handle is closed here because openCount is still 0 and nothing else would close it.
    if (file::set_file_pointer(h, 0, kvp::FILE_END) < 0) {
      file::close_handle(h);
      return false;
    }
  }
  c->handle = h;
  c->stream = SH_DBG_FILE;
  c->openCount = 1;
  return true;
}

void close_output(ShDbgContext* c) {
  // Only the last close of a file gives up the handle. At count 0 neither branch applies, so a
  // surplus close does nothing.
  if (c->openCount > 1) {
    --c->openCount;
  } else if (c->openCount == 1 && c->stream == SH_DBG_FILE) {
    file::close_handle(c->handle);
    c->handle = kvp::INVALID_HANDLE_VALUE;
    c->openCount = 0;
  }
  // A standard stream stays open: its count never drops below 1.
}

// Lets go of whatever the context holds open, standard streams included.
void drop_output(ShDbgContext* c) {
  // The count is ignored: nested opens are all forgotten at once. A file handle is closed, a
  // standard stream's handle is merely forgotten.
  if (c->openCount > 0 && c->stream == SH_DBG_FILE && c->handle != kvp::INVALID_HANDLE_VALUE) {
    file::close_handle(c->handle);
  }
  c->handle = kvp::INVALID_HANDLE_VALUE;
  c->stream = SH_DBG_FILE;
  c->openCount = 0;
}

// Writes one piece as UTF-16LE (and to the console when echo is on): false
// when no byte of a non-empty piece was written.
bool write_piece(ShDbgContext* c, std::u16string_view piece) {
  if (piece.empty()) return true;
  // The echo comes before the write, so the console shows the piece even if the output fails. The
  // copy supplies the terminator that a view need not have.
  if (c->console) {
    const std::u16string z(piece);
    sh_dbg_console_out(z.c_str());
  }
  // The low byte goes first whatever the byte order of the machine: 'A' (0x0041) becomes 41 00.
  std::string bytes(piece.size() * 2, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) {
    bytes[2 * i] = static_cast<char>(piece[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(piece[i] >> 8);
  }
  std::uint32_t done = 0;
  const bool ok = file::write_file(c->handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  return ok || done > 0;
}

// Writes header, indentation and text as separate pieces. Class 7 at depth 2 gives "(7)" padded to
// 12 characters, 4 blanks, then the text. A failed piece makes the result 0 but the remaining ones
// are still tried. No line end is added: the text must bring its own.
std::int32_t write_line(ShDbgContext* c, std::int32_t cls, std::u16string_view line) {
  if (!open_output(c)) return 0;
  std::int32_t result = 1;
  if (c->header) {
    std::u16string number;
    fmt::format(number, u"(%d) ", cls);
    g_format.clear();
    fmt::Spec spec;
    spec.left = true;
    spec.width = kHeaderWidth;
    fmt::pad(g_format, number, spec);
    if (!write_piece(c, g_format)) result = 0;
  }
  if (c->indent && c->depth > 0) {
    const std::u16string blanks(2 * static_cast<std::size_t>(c->depth), u' ');
    if (!write_piece(c, blanks)) result = 0;
  }
  if (!write_piece(c, line)) result = 0;
  // Balances open_output above; a file is really closed here unless sh_dbg_open holds it.
  close_output(c);
  return result;
}

// After a line, a held-open output goes to disk when class -1 is set.
void reopen_if_asked(ShDbgContext* c) {
  // After write_line has closed its own open, a count above 0 on a file means that sh_dbg_open is
  // holding it; otherwise the file is closed already and there is nothing to do.
  if (!c || c->openCount <= 0 || !c->active || c->stream != SH_DBG_FILE || !wants(c, SH_DBG_REOPEN)) return;
  file::close_handle(c->handle);
  c->handle = kvp::INVALID_HANDLE_VALUE;
  const kvp::HFILE h = file::create_file(c->path, kvp::GENERIC_READ | kvp::GENERIC_WRITE,
                                         kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE, kvp::OPEN_ALWAYS,
                                         kvp::FILE_ATTRIBUTE_NORMAL);
  if (h == kvp::INVALID_HANDLE_VALUE || file::set_file_pointer(h, 0, kvp::FILE_END) < 0) {
    if (h != kvp::INVALID_HANDLE_VALUE) file::close_handle(h);
    // Nothing is held any more: the next line opens the output afresh.
    c->openCount = 0;
    return;
  }
  // openCount stays as it was, so the closes still owed by the holders keep matching.
  c->handle = h;
}

// ---- Console ---------------------------------------------------------------

struct Console {
  // Recursive because sh_dbg_console_out calls sh_dbg_console_init with the lock held, and because
  // a thread inside sh_dbg_console_lock may go on writing.
  std::recursive_mutex lock;
  kvp::HFILE handle = kvp::INVALID_HANDLE_VALUE;
};

Console& console() {
  static Console record;  // made once, safely against racing threads
  return record;
}

// ---- Formatting ------------------------------------------------------------

// "%I": the text column under the class header at the current depth.
bool indent_hook(void* context, const fmt::Spec& spec, va_list*, std::u16string& out) {
  // Only the bare "%I" is handled here; a specification with a size or another conversion is
  // declined by returning false.
  if (spec.conversion != u'I' || spec.size != fmt::Size::none) return false;
  const auto* c = static_cast<const ShDbgContext*>(context);
  const std::int32_t depth = c ? c->depth : 0;
  // Depth 3 gives 12 + 6 = 18 blanks. A negative depth counts as 0, since a negative length would
  // turn into a huge unsigned one.
  out.append(static_cast<std::size_t>(kHeaderWidth + 2 * std::max(depth, 0)), u' ');
  return true;
}

// When the conversion fails, each byte becomes the character of the same number (0xE9 gives
// U+00E9), so the argument still shows up in the trace.
std::u16string widen_ansi(std::string_view bytes) {
  if (auto s = kvshared::text::from_ansi(bytes)) return *s;
  std::u16string out;
  for (unsigned char b : bytes) out += static_cast<char16_t>(b);
  return out;
}

// The format with every bare line feed made carriage return and line feed.
void copy_format(const char16_t* format) {
  g_format.clear();
  const std::size_t n = text_length(format);
  g_format.reserve(std::max(n + 21, kMinBuffer));
  for (std::size_t i = 0; i < n; ++i) {
    // "a\nb" becomes "a\r\nb", while "a\r\n" stays as it is. The test for i == 0 keeps the look
    // back inside the text. Only the format passes through here: line feeds inside arguments are
    // not changed.
    if (format[i] == u'\n' && (i == 0 || format[i - 1] != u'\r')) g_format += u'\r';
    g_format += format[i];
  }
}

void format_line(const char16_t* format, va_list args) {
  copy_format(format);
  fmt::Options options;
  options.floats = true;
  options.hook = indent_hook;
  // The depth for "%I" comes from the current context, the same one that vout writes to.
  options.hook_context = g_current;
  options.narrow = widen_ansi;
  g_line.clear();
  if (g_line.capacity() < kMinBuffer) g_line.reserve(kMinBuffer);
  fmt::vformat(g_line, g_format.c_str(), args, options);
}

// The shared body of _sh_dbg_out.
std::int32_t vout(std::int32_t cls, const char16_t* format, va_list args) {
  // The context and the registered log are asked independently, and the text is formatted once,
  // only if at least one wants it. The result reflects the context's output alone: it is 1 when
  // nobody wants the class, and a log failure does not show in it.
  IKV_Log* log = debug_log();
  const bool toLog = log_wants(log, cls);
  ShDbgContext* c = g_current;
  const bool toOutput = wants(c, cls);
  std::int32_t result = 1;
  if (toOutput || toLog) {
    format_line(format, args);
    if (toOutput) result = write_line(c, cls, g_line);
    if (toLog) log_write(log, cls, u"DEV_DBG_EVENT", u"SHDEBUG", u"MSG", g_line.c_str());
    reopen_if_asked(c);
  }
  if (log) log->Release();
  return result;
}

// Lets sh_dbg_enter and sh_dbg_leave reach vout when they are given no context; the line then goes
// to the current one, without any change of depth.
std::int32_t out(std::int32_t cls, const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::int32_t r = vout(cls, format, ap);
  va_end(ap);
  return r;
}

// An enter or leave line written to the given context's output.
std::int32_t bracket_line(ShDbgContext* c, std::int32_t cls, const char16_t* verb, const char16_t* name) {
  // Built in a local string rather than through format_line, so g_line is not involved. The text
  // carries its own carriage return and line feed.
  std::u16string line;
  fmt::format(line, u"%s %s\r\n", verb, name ? name : u"");
  const std::int32_t r = write_line(c, cls, line);
  reopen_if_asked(c);
  return r;
}

}  // namespace

extern "C" {

ShDbgContext* sh_dbg_init(kvstg_context* storage) {
  auto* c = static_cast<ShDbgContext*>(kvstg_alc(storage, sizeof(ShDbgContext), nullptr));
  if (!c) return nullptr;
  // Zeroing leaves tracing off, with no path and no classes. The handle needs its own value below
  // because 0 does not mean closed.
  std::memset(c, 0, sizeof *c);
  c->storage = storage;
  c->handle = kvp::INVALID_HANDLE_VALUE;
  c->firstOpen = 1;
  c->header = 1;
  c->indent = 1;
  g_current = c;
  return c;
}

void sh_dbg_term(ShDbgContext* c) {
  // Swapping with an empty string gives the memory back, which clear() need not do. The buffers
  // are shared by the process, so this happens even for a null context; they grow again at the
  // next line.
  std::u16string().swap(g_format);
  std::u16string().swap(g_line);
  if (!c) return;
  drop_output(c);
  if (c->path) kvstg_fee(c->storage, c->path);
  if (c->classes) kvstg_fee(c->storage, c->classes);
  if (g_current == c) g_current = nullptr;
  // The block goes last, because the frees above still read the storage context from it.
  kvstg_fee(c->storage, c);
}

ShDbgContext* sh_dbg_this(void) { return g_current; }

// Null is accepted: with no current context, _sh_dbg_out can reach only the registered log.
ShDbgContext* sh_dbg_set_this(ShDbgContext* c) {
  g_current = c;
  return c;
}

std::int32_t sh_dbg_outfile(ShDbgContext* c, const char16_t* path) {
  if (!c) return 1;
  g_current = c;
  // A file still held open is let go before the output changes.
  drop_output(c);
  if (c->path) {
    kvstg_fee(c->storage, c->path);
    c->path = nullptr;
  }
  // A null path leaves the context without an output; open_output then fails and each wanted line
  // returns 0.
  if (path) c->path = kvstg_strdup(c->storage, path, nullptr);
  const std::int32_t stream = stream_of(c->path);
  if (stream != SH_DBG_FILE) {
    c->stream = stream;
    c->handle = file::std_handle(stream == SH_DBG_STDOUT ? kvp::STD_OUTPUT_HANDLE : kvp::STD_ERROR_HANDLE);
    // This one count stands for the stream itself. close_output never takes it below 1, so lines
    // written later find the stream open.
    c->openCount = 1;
  }
  return 1;
}

std::int32_t sh_dbg_set(ShDbgContext* c, std::int32_t cls) {
  if (!c) return 0;
  g_current = c;
  // The console is a flag and takes none of the 50 places. It does not make the trace active
  // either.
  if (cls == SH_DBG_CONSOLE) {
    c->console = 1;
    return 1;
  }
  if (!c->classes) {
    c->classes = static_cast<std::int32_t*>(
        kvstg_alc(c->storage, SH_DBG_MAX_CLASSES * sizeof(std::int32_t), nullptr));
    if (!c->classes) return 0;
    c->count = 0;
  }
  // Any other class already implies class 0, so it is stored only in an empty list, where it makes
  // the count positive and lets the trace become active.
  if (cls == SH_DBG_ALWAYS && c->count > 0) return 1;
  std::int32_t at;
  if (find_class(c, cls, &at)) return 1;
  if (c->count >= SH_DBG_MAX_CLASSES) return cls == SH_DBG_ALWAYS ? 1 : 0;
  // Opens a gap at the sorted place: adding 7 to {3, 9} gives at = 1 and moves the 9 up one slot.
  // The ranges overlap, hence memmove.
  std::memmove(c->classes + at + 1, c->classes + at, static_cast<std::size_t>(c->count - at) * sizeof(std::int32_t));
  c->classes[at] = cls;
  ++c->count;
  // The list cannot be empty here, so active depends on the switch alone.
  c->active = c->on;
  return 1;
}

std::int32_t sh_dbg_del(ShDbgContext* c, std::int32_t cls) {
  if (!c) return 0;
  g_current = c;
  if (cls == SH_DBG_CONSOLE) {
    c->console = 0;
    return 0;
  }
  std::int32_t at;
  if (!c->classes || !find_class(c, cls, &at)) return cls == SH_DBG_ALWAYS ? 1 : 0;
  // Closes the gap: removing 7 from {3, 7, 9} moves one number down. For the last entry the length
  // is 0.
  std::memmove(c->classes + at, c->classes + at + 1,
               static_cast<std::size_t>(c->count - at - 1) * sizeof(std::int32_t));
  --c->count;
  refresh_active(c);
  return 1;
}

ShDbgContext* sh_dbg_on(ShDbgContext* c) {
  if (!c) return c;
  g_current = c;
  c->on = 1;
  refresh_active(c);
  return c;
}

ShDbgContext* sh_dbg_off(ShDbgContext* c) {
  if (!c) return c;
  g_current = c;
  // The class list is kept, so sh_dbg_on resumes with the same classes.
  c->on = 0;
  c->active = 0;
  return c;
}

std::int32_t sh_dbg_query(ShDbgContext*, std::int32_t cls) {
  // The log is looked up only if the current context does not want the class.
  if (wants(g_current, cls)) return 1;
  IKV_Log* log = debug_log();
  const bool yes = log_wants(log, cls);
  if (log) log->Release();
  return yes ? 1 : 0;
}

std::int32_t _sh_dbg_out(std::int32_t cls, const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::int32_t r = vout(cls, format, ap);
  va_end(ap);
  return r;
}

std::int32_t sh_dbg_enter(ShDbgContext* c, std::int32_t cls, const char16_t* name) {
  if (!c) return out(cls, u"Entering %s\r\n", name ? name : u"");
  std::int32_t result = 1;
  if (wants(g_current, cls)) {
    // The line is written before the depth grows, and sh_dbg_leave shrinks the depth before
    // writing, so the two line up. From depth 1, "Entering" has 2 blanks, lines between them 4,
    // and "Leaving" 2 again. The depth moves only while the class is wanted, so the pair balances
    // only if that answer is the same at both calls.
    result = bracket_line(c, cls, u"Entering", name);
    ++c->depth;
  }
  g_current = c;
  if (IKV_Log* log = debug_log()) {
    if (log_wants(log, cls)) {
      log_write(log, cls, u"BEGINNING", name ? name : u"", nullptr, nullptr);
      log->StartIndent();
    }
    log->Release();
  }
  return result;
}

std::int32_t sh_dbg_leave(ShDbgContext* c, std::int32_t cls, const char16_t* name) {
  if (!c) return out(cls, u"Leaving %s\r\n", name ? name : u"");
  std::int32_t result = 1;
  if (wants(g_current, cls)) {
    --c->depth;
    result = bracket_line(c, cls, u"Leaving", name);
  }
  g_current = c;
  if (IKV_Log* log = debug_log()) {
    if (log_wants(log, cls)) {
      // The log's indentation ends before the END entry, mirroring sh_dbg_enter, which starts it
      // after BEGINNING.
      log->EndIndent();
      log_write(log, cls, u"END", name ? name : u"", nullptr, nullptr);
    }
    log->Release();
  }
  return result;
}

void sh_dbg_start_indent(ShDbgContext* c) {
  // No class is tested here, so the depth changes even while tracing is off. The registered log is
  // indented even for a null context.
  if (c) ++c->depth;
  if (IKV_Log* log = debug_log()) {
    log->StartIndent();
    log->Release();
  }
}

void sh_dbg_end_indent(ShDbgContext* c) {
  if (c) --c->depth;
  if (IKV_Log* log = debug_log()) {
    log->EndIndent();
    log->Release();
  }
}

std::int32_t sh_dbg_header(ShDbgContext* c, std::int32_t flag) {
  // The returned value is the flag just passed in, not the previous setting.
  if (c) c->header = flag;
  return flag;
}

std::int32_t sh_dbg_indent(ShDbgContext* c, std::int32_t flag) {
  if (c) c->indent = flag;
  return flag;
}

std::int32_t sh_dbg_is_hdr_on(ShDbgContext* c) { return c ? c->header : 0; }
std::int32_t sh_dbg_is_indent_on(ShDbgContext* c) { return c ? c->indent : 0; }

std::int32_t sh_dbg_open(ShDbgContext* c) {
  if (!c) return 0;
  g_current = c;
  // Each successful call adds one to the count and needs its own sh_dbg_close before a file is let
  // go.
  return open_output(c) ? 1 : 0;
}

std::int32_t sh_dbg_close(ShDbgContext* c) {
  if (!c) return 1;
  g_current = c;
  close_output(c);
  return 1;
}

// ---- Console ---------------------------------------------------------------

void sh_dbg_console_init(void) {
  Console& con = console();
  std::lock_guard<std::recursive_mutex> guard(con.lock);
  // The console is the process's standard error; Ctrl+C keeps its usual effect.
  if (con.handle == kvp::INVALID_HANDLE_VALUE) con.handle = file::std_handle(kvp::STD_ERROR_HANDLE);
}

// The console receives UTF-8, unlike the output file, which gets UTF-16LE. Errors of this write
// are not reported.
void sh_dbg_console_out(const char16_t* text) {
  if (!text) return;
  Console& con = console();
  std::lock_guard<std::recursive_mutex> guard(con.lock);
  // Fetches the handle on first use; while it is still invalid, each call tries again.
  sh_dbg_console_init();
  if (con.handle == kvp::INVALID_HANDLE_VALUE) return;
  const std::string bytes = kvp::text::to_utf8(std::u16string_view(text, text_length(text)));
  std::uint32_t done = 0;
  file::write_file(con.handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
}

// Keeps other threads' console writes out until the matching unlock, which must come from the same
// thread, once for each lock.
void sh_dbg_console_lock(void) { console().lock.lock(); }
void sh_dbg_console_unlock(void) { console().lock.unlock(); }

// ---- Reading the output path from a file -----------------------------------

std::int32_t sh_dbg_read_input(ShDbgContext* c, const char16_t* path) {
  if (c) g_current = c;
  if (!c || !path) return 0;
  const kvp::HFILE h = file::create_file(path, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE,
                                         kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
  if (h == kvp::INVALID_HANDLE_VALUE) return 0;
  // Enough bytes for a path of 259 UTF-16 units.
  unsigned char bytes[2 * 260];
  std::uint32_t got = 0;
  bool ok = true;
  // One read may deliver fewer bytes than asked for, so reading goes on until the buffer is full
  // or a read returns nothing.
  while (ok && got < sizeof bytes) {
    std::uint32_t done = 0;
    ok = file::read_file(h, bytes + got, static_cast<std::uint32_t>(sizeof bytes) - got, &done);
    if (!ok || done == 0) break;
    got += done;
  }
  file::close_handle(h);
  if (!ok) return 0;
  if (got < 40) return 1;

  std::u16string text;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
    // After the 2 bytes of the mark, 518 bytes remain at most, which is 259 units. An odd last
    // byte is dropped.
    for (std::uint32_t i = 2; i + 1 < got; i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  } else {
    text = kvp::text::from_utf8(std::string_view(reinterpret_cast<const char*>(bytes), got));
  }
  // A blank or tab ends the path just as a line end does, so a path containing blanks is cut at
  // the first one.
  const std::size_t cut = text.find_first_of(u"\r\n \t");
  if (cut != std::u16string::npos) text.resize(cut);
  // UTF-8 input can yield up to 520 characters, so the limit has to be applied here too.
  if (text.size() > 259) text.resize(259);
  sh_dbg_outfile(c, text.c_str());
  // Lines appear only if a class is set as well; with an empty list the context is on but not
  // active.
  sh_dbg_on(c);
  return 1;
}

}  // extern "C"
