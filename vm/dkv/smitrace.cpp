// The transport's trace: options, lines, hex dumps and the log file.
#include <cstring>
#include <string>

#include "base/trace/shdbg.h"
#include "platform/file/file.h"
#include "vm/dkv/smi.h"
#include "vm/dkv/smiinternal.h"

namespace kvvm::smi {
namespace {

using namespace detail;

// One class option. The name is compared without case, and the bits are added when the item's
// number is not 0. Bits of several items are joined, so "SmiCalls=1,RefCount=7" turns on both
// classes.
struct TraceOption {
  const char16_t* name;
  std::uint32_t bits;
};
// Matched in this order; "Log" and "ActivityLog" name files instead.
constexpr TraceOption kOptions[] = {
    {u"Memory", TRACE_MEMORY},
    {u"Connection", TRACE_CONNECTION},
    {u"ObjectLife", TRACE_OBJECTLIFE},
    {u"ObjectCalls", TRACE_OBJECTCALLS},
    {u"RefCount", TRACE_REFCOUNT},
    {u"SmiCalls", TRACE_SMICALLS},
    {u"SmiProperties", TRACE_PROPERTIES},
    {u"DumpArgs", TRACE_DUMPARGS},
    {u"SendCount", TRACE_SENDCOUNT},
    {u"RecvCount", TRACE_RECVCOUNT},
    {u"SendData", TRACE_SENDDATA},
    {u"RecvData", TRACE_RECVDATA},
    {u"DriverErrors", TRACE_DRIVERERRORS},
    {u"ExtendedErrors", TRACE_EXTENDEDERRORS},
    {u"Console", TRACE_CONSOLE},
    {u"WebKv", TRACE_WEBKV},
    {u"Level", 0x1001Eu},
    {u"All", 0xFFF8FFFFu},
};

// A decimal or "0x" hexadecimal number; false for anything else.
bool parse_number(const std::u16string& text, std::uint32_t* out) {
  // The prefix counts only when something follows it. "0x1F" gives 1 * 16 + 15 = 31, while a bare
  // "0x" is read as decimal and fails at the x.
  std::size_t i = 0;
  unsigned base = 10;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  std::uint32_t n = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    unsigned digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    n = n * base + digit;
  }
  *out = n;
  return true;
}

// An empty name opens nothing, and a failed create gives the same -1, which CloseFiles and Write
// take as "no log". CREATE_ALWAYS empties a file that already exists.
std::int32_t create_log(const std::u16string& name) {
  if (name.empty()) return -1;
  const kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  return f == kvp::INVALID_HANDLE_VALUE ? -1 : f;
}

}  // namespace

Trace* Trace::Create() { return new (std::nothrow) Trace(); }

Trace::~Trace() { CloseFiles(); }

void Trace::CountChanged(bool added, std::uint32_t count) { CountLine(u"SMI_TRACE", this, added, count); }

void Trace::CountLine(const char16_t* name, const void* object, bool added, std::uint32_t count) {
  TraceMessage(TRACE_REFCOUNT, added ? 26300 : 26301, name, object, count);
}

// Both handles go back to -1, so a second call does nothing; SetOptions and the destructor can
// each call it.
void Trace::CloseFiles() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (log_ >= 0) kvp::file::close_handle(log_);
  if (activity_ >= 0) kvp::file::close_handle(activity_);
  log_ = activity_ = -1;
}

// Replaces what the previous options set. A fault in the text gives E_FAIL, yet the items before
// it take effect: "Memory=1,SmiCalls" enables Memory and fails.
HRESULT Trace::SetOptions(const char16_t* text) {
  CloseFiles();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  logName_.clear();
  activityName_.clear();
  // Kept whole even when a fault is found, because GetOptions returns the text as it was set.
  options_ = text != nullptr ? text : u"";
  std::uint32_t classes = 0;
  const bool ok = parse_options(options_, [&](const std::u16string& name, const std::u16string& value, bool quoted) {
    const bool log = same_name(name, u"Log");
    if (log || same_name(name, u"ActivityLog")) {
      if (!quoted) return false;
      (log ? logName_ : activityName_) = value;
      return true;
    }
    std::uint32_t n = 0;
    // The reverse of the rule for file names: a class takes a bare number, so Memory='1' ends the
    // parse.
    if (quoted || !parse_number(value, &n)) return false;
    for (const TraceOption& o : kOptions)
      if (same_name(name, o.name)) {
        // A 0 adds nothing and takes nothing back; "Memory=1,Memory=0" leaves Memory on.
        if (n != 0) classes |= o.bits;
        break;
      }
    // A name outside the table is passed over as long as its value is a number.
    return true;
  });
  classes_.store(classes, std::memory_order_relaxed);
  if ((classes & TRACE_CONSOLE) != 0) sh_dbg_console_init();
  // Opened after the parse, so a repeated Log item creates just the last file named. A file that
  // cannot be created leaves the result as it is, since that reports on the text alone.
  log_ = create_log(logName_);
  activity_ = create_log(activityName_);
  return ok ? 0 : kvp::E_FAIL;
}

// The pointer leads into the stored text, so it is good only until the next SetOptions.
const char16_t* Trace::GetOptions() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return options_.c_str();
}

void Trace::Write(std::u16string_view text) {
  if (text.empty()) return;
  // The copy supplies the ending zero that a view need not have. The console gets the text even
  // when no log file is open.
  if (IsEnabled(TRACE_CONSOLE)) sh_dbg_console_out(std::u16string(text).c_str());
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (log_ < 0) return;
  // UTF-16, low byte first, whatever the host's order.
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // The character 0x0416 goes out as the bytes 16 04.
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  std::uint32_t done = 0;
  kvp::file::write_file(log_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
}

void Trace::WriteIndentation() {
  const std::int32_t levels = indentation_.load(std::memory_order_relaxed);
  if (levels > 0) Write(std::u16string(2 * static_cast<std::size_t>(levels), u' '));
}

void Trace::TraceText(std::uint32_t classes, const char16_t* format, const ErrorArg* args, std::size_t count) {
  if (!IsEnabled(classes) || format == nullptr) return;
  const std::u16string line = fill(format, args, args + count);
  // Held over both writes, so no other thread's line lands between the indentation and its text.
  // Write locks again on the same thread, which is why the mutex is recursive.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  WriteIndentation();
  Write(line);
}

void Trace::WriteMessage(std::uint32_t id, std::initializer_list<ErrorArg> args) {
  std::u16string format;
  // An id without a text still leaves a line that names the id, so the call is not lost from the
  // trace.
  const std::u16string line =
      message_text(id, format)
          ? fill(format, args)
          : fill(u"************* Could not find trace message (%d) *****************\n", {id});
  std::lock_guard<std::recursive_mutex> hold(lock_);
  WriteIndentation();
  Write(line);
}

void Trace::HexDump(std::uint32_t classes, const void* data, std::uint32_t size) {
  if (!IsEnabled(classes)) return;
  // Read once, so that the unlock at the end matches the lock even if the options change during
  // the dump.
  const bool console = IsEnabled(TRACE_CONSOLE);
  if (console) sh_dbg_console_lock();
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    WriteIndentation();
    Write(fill(u"\r\nHexdump 0x%lx for %u bytes\r\n", {data, size}));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::uint32_t row = 0; row < size; row += 16) {
      const std::uint32_t n = size - row < 16 ? size - row : 16;
      WriteIndentation();
      std::u16string shown;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[row + i];
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
        shown += plain ? static_cast<char16_t>(b) : u'.';
      }
      // A short row is padded to 16 characters to keep the hex column in place: 20 bytes make a
      // full row and one of 4 characters and 12 spaces.
      shown.append(16 - n, u' ');
      Write(shown);
      for (std::uint32_t i = 0; i < n; ++i) Write(fill(u" %02.2x", {static_cast<std::uint32_t>(bytes[row + i])}));
      Write(u"\r\n");
    }
  }
  if (console) sh_dbg_console_unlock();
}

// Indent and Outdent belong in pairs with the same classes; for a disabled class neither moves the
// level.
void Trace::Indent(std::uint32_t classes) {
  if (IsEnabled(classes)) ++indentation_;
}

void Trace::Outdent(std::uint32_t classes) {
  // The test against 0 covers a class enabled between the two calls, whose Indent was not counted.
  if (IsEnabled(classes) && indentation_.load() > 0) --indentation_;
}

}  // namespace kvvm::smi
