// The debug log, the event log and the log manager.
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "base/heap/kvheap.h"
#include "base/logs/kvlog.h"
#include "base/strings/kvtext.h"
#include "base/trace/shdbg.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace {

using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::E_NOINTERFACE;
using kvp::E_NOTIMPL;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::IUnknown;
using kvp::REFIID;
using kvp::S_OK;

// Builds an object in a block of the KvHeap; null when there is no block. Such an object has to go
// through heap_delete, because plain delete would hand the block to a different heap.
template <class T, class... Args>
T* heap_new(Args&&... args) noexcept {
  void* block = KvHeap_malloc(static_cast<std::uint32_t>(sizeof(T)));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void heap_delete(T* object) noexcept {
  object->~T();
  KvHeap_free(object);
}

// The text of a borrowed string; "" for null.
std::u16string_view text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  std::uint32_t size = 0;
  // A failing call or a size of 0 reads as empty. The size counts the terminator, hence the size -
  // 1 below. The view borrows the string's memory and must not outlive it.
  if (!s || s->GetText(&t) < 0 || !t || s->GetSize(&size) < 0 || size == 0) return {};
  return std::u16string_view(t, size - 1);
}

std::u16string decimal(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// 8-bit text in the ANSI code page; a character it lacks becomes "?".
std::string to_8bit(std::u16string_view text) {
  // The usual case converts the text in one go; the loop below runs when some character has no
  // counterpart in the code page.
  if (auto all = kvshared::text::to_ansi(text)) return *all;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    // A surrogate pair is converted as one character, so an unmappable one yields a single "?" and
    // not two.
    if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      n = 2;
    }
    if (auto one = kvshared::text::to_ansi(text.substr(i, n))) {
      out += *one;
    } else {
      out += '?';
    }
    i += n;
  }
  return out;
}

// The set of enabled classes of a log, keyed by class number.
class ClassSet {
 public:
  // A failed creation leaves set_ null; made() lets the creating function find out.
  ClassSet() { CreateUlongDictionaryWithSize(16, &set_); }
  ~ClassSet() {
    if (set_) set_->Release();
  }
  bool made() const { return set_ != nullptr; }

  HRESULT enable(std::int32_t cls) {
    if (!set_) return E_POINTER;
    // Enabling a class twice keeps a single mark.
    if (contains(cls)) return S_OK;
    ISH_String* mark = nullptr;
    HRESULT hr = CreateString(u"", &mark);
    if (hr < 0) return hr;
    // The cast maps a negative class to a large key, -1 to 4294967295; disable and contains cast
    // the same way, so the three agree.
    hr = set_->Add(static_cast<std::uint32_t>(cls), mark);
    // Our reference is given up whether or not the mark could be added.
    mark->Release();
    return hr;
  }
  HRESULT disable(std::int32_t cls) {
    if (!set_) return E_POINTER;
    // The result is dropped, so disabling a class that is not enabled also succeeds.
    set_->RemoveAll(static_cast<std::uint32_t>(cls));
    return S_OK;
  }
  HRESULT clear() { return set_ ? set_->Clear() : E_POINTER; }
  HRESULT query(std::int32_t cls, std::int32_t* enabled) {
    if (!enabled) return E_INVALIDARG;
    *enabled = contains(cls) ? 1 : 0;
    return S_OK;
  }

 private:
  bool contains(std::int32_t cls) {
    if (!set_) return false;
    IUnknown* value = nullptr;
    if (set_->Lookup(static_cast<std::uint32_t>(cls), &value) < 0 || !value) return false;
    // Lookup hands out a reference, and just the presence of the mark matters here.
    value->Release();
    return true;
  }

  ISH_UlongDictionary* set_ = nullptr;
};

// The shared counting and identity of both logs.
class LogBase : public IKV_Log {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(
        iid, out, refs_,
        {{&kvp::IID_IUnknown, static_cast<IKV_Log*>(this)}, {&IID_IKV_Log, static_cast<IKV_Log*>(this)}}, E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  HRESULT DisableAllClasses() override { return classes_.clear(); }
  HRESULT IsClassEnabled(std::int32_t cls, std::int32_t* enabled) override { return classes_.query(cls, enabled); }

 protected:
  // Not virtual, so a log must not be deleted through this base; the final classes implement
  // Release themselves, where the full type is known.
  ~LogBase() = default;
  kvp::RefCount refs_;
  ClassSet classes_;
};

// ---- Debug log -------------------------------------------------------------

class DebugLog final : public LogBase {
 public:
  // The log takes over the file handle and closes it in its destructor.
  explicit DebugLog(kvp::HFILE file) : file_(file) {}
  ~DebugLog() {
    if (file_ != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(file_);
  }
  bool ready() const { return classes_.made(); }

  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  // Without a message, class 3 at depth 1 with kind "BEGINNING" and name "Load" writes a tab, "(3)
  // BEGINNING | Load" and a line end. A message is added directly after the name and has to bring
  // its own separator and line feed.
  HRESULT Write(std::int32_t cls, ISH_String* kind, ISH_String* name, ISH_String*, ISH_String* message) override {
    std::int32_t enabled = 0;
    const HRESULT hr = IsClassEnabled(cls, &enabled);
    if (hr < 0 || !enabled) return hr;
    // Unmatched EndIndent calls can take the depth below zero; it then counts as 0, as a negative
    // number would turn into a huge length.
    const std::size_t depth = static_cast<std::size_t>(std::max(depth_, 0));

    std::u16string line(depth, u'\t');
    line += u'(';
    line += decimal(cls);
    line += u") ";
    line += text_of(kind);
    line += u" | ";
    line += text_of(name);
    if (message) {
      for (char16_t c : text_of(message)) {
        // Carriage returns are dropped because one is put before each line feed below; otherwise
        // "\r\n" would reach the file as "\r\r\n".
        if (c != u'\r') line += c;
      }
    } else {
      line += u'\n';
    }
    // Text mode: every line feed reaches the file as carriage return and line feed.
    std::string bytes;
    for (char c : to_8bit(line)) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
    if (file_ != kvp::INVALID_HANDLE_VALUE) {
      std::uint32_t done = 0;
      kvp::file::write_file(file_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    }

    if (console_) {
      // The console indents by three blanks per level where the file uses one tab.
      std::u16string echo(3 * depth, u' ');
      if (message) {
        echo += text_of(message);
      } else {
        // Without a message the line marks the start or end of something; a kind other than
        // "BEGINNING" reads as the end.
        echo += text_of(kind) == u"BEGINNING" ? u"Entering " : u"Leaving ";
        echo += text_of(name);
        echo += u"\r\n";
      }
      sh_dbg_console_out(echo.c_str());
    }
    // The result is that of the class check; a failed file write does not show in it.
    return hr;
  }
  HRESULT StartIndent() override {
    ++depth_;
    return S_OK;
  }
  HRESULT EndIndent() override {
    --depth_;
    return S_OK;
  }
  HRESULT SetIndent(std::int32_t depth, std::int32_t* oldDepth) override {
    // The old depth is handed out before it is replaced, so that a caller can restore it later.
    if (oldDepth) *oldDepth = depth_;
    depth_ = depth;
    return S_OK;
  }
  HRESULT EnableClass(std::int32_t cls) override {
    const HRESULT hr = classes_.enable(cls);
    // The console class is also kept as a flag, which Write tests without another look-up. It
    // changes after the set has accepted the change.
    if (hr >= 0 && cls == SH_DBG_CONSOLE) console_ = 1;
    return hr;
  }
  HRESULT DisableClass(std::int32_t cls) override {
    const HRESULT hr = classes_.disable(cls);
    if (hr >= 0 && cls == SH_DBG_CONSOLE) console_ = 0;
    return hr;
  }

 private:
  kvp::HFILE file_;
  std::int32_t depth_ = 0;
  std::int32_t console_ = 0;
};

// ---- Event log -------------------------------------------------------------

std::mutex g_sink_lock;
std::string g_sink_file;  // empty: the system log

std::string sink_field(std::u16string_view text) {
  std::string s = kvp::text::to_utf8(text);
  // Tabs separate the fields and a line feed ends the event, so neither may occur inside one.
  // Working on bytes is correct, since UTF-8 never uses these values within a longer character.
  // "a\r\nb" becomes "a", two blanks and "b".
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
  return s;
}

class EventLog final : public LogBase {
 public:
  explicit EventLog(std::u16string_view source) : source_(source) {}

  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT Write(std::int32_t cls, ISH_String* kind, ISH_String* name, ISH_String* text,
                ISH_String* message) override {
    std::int32_t enabled = 0;
    const HRESULT hr = IsClassEnabled(cls, &enabled);
    if (hr < 0 || !enabled) return hr;
    constexpr int kInformation = 4;
    constexpr int kCategory = 0;
    // The views borrow the caller's strings, which is enough because they are used up before the
    // call returns.
    const std::u16string_view strings[5] = {u"Halcyra Event Logger", text_of(kind), text_of(name), text_of(text),
                                            text_of(message)};
    // Held over the choice of the sink and the writing, so events of several threads do not mix
    // and the file name cannot change halfway.
    std::lock_guard<std::mutex> guard(g_sink_lock);
    if (!g_sink_file.empty()) {
      // The class number serves as the event id: source "App" and class 7 start the line with
      // "App", 4, 0 and 7, separated by tabs.
      std::string line = sink_field(source_) + '\t' + std::to_string(kInformation) + '\t' +
                         std::to_string(kCategory) + '\t' + std::to_string(cls);
      for (const auto& s : strings) line += '\t' + sink_field(s);
      line += '\n';
      // Opened for appending and closed again for each event. If the file cannot be opened, the
      // event is dropped and the result stays the same.
      if (std::FILE* f = std::fopen(g_sink_file.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
      }
    } else {
      std::string line = sink_field(source_) + '[' + std::to_string(cls) + "]:";
      for (const auto& s : strings) line += " | " + sink_field(s);
      // The line is passed as an argument and not as the format, so percent signs in a message are
      // not interpreted.
      syslog(LOG_USER | LOG_INFO, "%s", line.c_str());
    }
    return hr;
  }
  // Events carry no indentation, so the three indent calls are refused and SetIndent leaves
  // oldDepth untouched.
  HRESULT StartIndent() override { return E_NOTIMPL; }
  HRESULT EndIndent() override { return E_NOTIMPL; }
  HRESULT SetIndent(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT EnableClass(std::int32_t cls) override { return classes_.enable(cls); }
  HRESULT DisableClass(std::int32_t cls) override { return classes_.disable(cls); }
  bool ready() const { return classes_.made(); }

 private:
  std::u16string source_;
};

// ---- Log manager -----------------------------------------------------------

// A change of the registrations: the count of managers holding a log moved
// by held (-1, 0 or 1), the serial by one.
void registrations_changed(std::int32_t held) {
  // With held -1 the sum is 0xFFFFFFFF. Added to a low half of 1 it carries into the high half:
  // the count becomes 0 and the serial still rises by one. This needs a count of at least 1, so -1
  // may come just from a manager that was counted before.
  const std::uint64_t change = (std::uint64_t{1} << 32) + static_cast<std::uint64_t>(std::int64_t{held});
  kvshared::logs::g_registrations.word.fetch_add(change, std::memory_order_release);
}

class LogManager final : public IKV_LogManager {
 public:
  // Takes over the caller's reference to the dictionary; the destructor releases it.
  explicit LogManager(ISH_StringDictionary* logs) : logs_(logs) {}
  ~LogManager() {
    logs_->Release();
    // A manager that goes away while it holds logs takes itself out of the count.
    if (holds_) registrations_changed(-1);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<IKV_LogManager*>(this)},
                            {&IID_IKV_LogManager, static_cast<IKV_LogManager*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT AddLog(ISH_String* name, IKV_Log* log) override {
    if (!name || !log) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    // Removing first keeps a single log under the name. If the Add then fails, the earlier log is
    // gone as well.
    logs_->RemoveAll(name);
    const HRESULT hr = logs_->Add(name, log);
    // Called after a failed Add too, because the removal may already have changed the dictionary.
    noted();
    return hr;
  }
  HRESULT RemoveLog(ISH_String* name) override {
    if (!name) return S_OK;
    std::lock_guard<std::mutex> guard(lock_);
    logs_->RemoveAll(name);
    noted();
    return S_OK;
  }
  HRESULT GetLog(ISH_String* name, IKV_Log** log) override {
    if (!log) return E_INVALIDARG;
    *log = nullptr;
    if (!name) return E_INVALIDARG;
    IUnknown* found = nullptr;
    // The reference that Lookup returns is passed on to the caller, so none is added here.
    const HRESULT hr = logs_->Lookup(name, &found);
    // A look-up that succeeds without an object is turned into E_FAIL, so that S_OK comes with a
    // log.
    if (hr < 0 || !found) return hr < 0 ? hr : E_FAIL;
    // Only logs are ever entered.
    *log = static_cast<IKV_Log*>(found);
    return S_OK;
  }

 private:
  // The registrations learn of a change of the dictionary (under lock_).
  void noted() {
    std::int32_t empty = 1;
    // If the dictionary cannot say whether it is empty, it counts as holding a log; readers then
    // look once too often instead of missing one.
    const bool holds = logs_->IsEmpty(&empty) < 0 || !empty;
    // The first log of a manager gives 1, a second or a replacement 0, and the removal of the last
    // one -1. A 0 still moves the serial, which makes threads drop a log they had looked up.
    registrations_changed(holds == holds_ ? 0 : holds ? 1 : -1);
    holds_ = holds;
  }

  kvp::RefCount refs_;
  ISH_StringDictionary* logs_;
  std::mutex lock_;     // over a change of logs_ and holds_
  bool holds_ = false;  // counted in the registrations as a manager holding a log
};

HRESULT make_manager(IKV_LogManager** out) {
  *out = nullptr;
  ISH_StringDictionary* logs = nullptr;
  if (CreateStringDictionaryWithSize(8, &logs) < 0) return E_FAIL;
  LogManager* m = heap_new<LogManager>(logs);
  if (!m) {
    // No manager took over the dictionary, so its reference is released here.
    logs->Release();
    return E_FAIL;
  }
  *out = m;
  return S_OK;
}

// The current manager; it holds a reference of its own.
std::atomic<IKV_LogManager*> g_manager{nullptr};

}  // namespace

namespace kvshared::logs {

Registrations g_registrations;

void set_event_sink_file(const char* hostPath) {
  std::lock_guard<std::mutex> guard(g_sink_lock);
  g_sink_file = hostPath ? hostPath : "";
}

}  // namespace kvshared::logs

extern "C" {

HRESULT CreateDebugLog(const char16_t* path, IKV_Log** log) {
  if (!log) return E_INVALIDARG;
  *log = nullptr;
  if (!path || !*path) return E_FAIL;
  // Others may read the file while the log is open, and an existing file is emptied.
  const kvp::HFILE file = kvp::file::create_file(path, kvp::GENERIC_WRITE, kvp::FILE_SHARE_READ, kvp::CREATE_ALWAYS,
                                                 kvp::FILE_ATTRIBUTE_NORMAL);
  if (file == kvp::INVALID_HANDLE_VALUE) return E_FAIL;
  DebugLog* l = heap_new<DebugLog>(file);
  if (!l) {
    // No log owns the handle yet. From here on releasing the log closes it, as in the next failure
    // case.
    kvp::file::close_handle(file);
    return E_FAIL;
  }
  if (!l->ready()) {
    l->Release();
    return E_FAIL;
  }
  *log = l;
  return S_OK;
}

HRESULT CreateNTEventLog(const char16_t* sourceName, IKV_Log** log) {
  if (!log) return E_INVALIDARG;
  *log = nullptr;
  if (!sourceName || !*sourceName) return E_FAIL;
  // The log copies the name into a string of its own, so the caller's buffer may go away
  // afterwards.
  EventLog* l = heap_new<EventLog>(std::u16string_view(sourceName));
  if (!l) return E_FAIL;
  if (!l->ready()) {
    l->Release();
    return E_FAIL;
  }
  *log = l;
  return S_OK;
}

HRESULT CreateLogManager(IKV_LogManager** manager) {
  if (!manager) return E_INVALIDARG;
  IKV_LogManager* m = nullptr;
  // The new manager is made first, so a failure leaves the current one in place.
  if (make_manager(&m) < 0) {
    *manager = nullptr;
    return E_FAIL;
  }
  m->AddRef();  // the current manager's own reference
  // The old manager loses the process's reference but lives on while others hold one.
  if (IKV_LogManager* old = g_manager.exchange(m)) old->Release();
  // The number of managers holding logs is unchanged, but the serial has to move so that look-ups
  // made through the old manager are repeated. It follows the exchange, so a thread that sees the
  // new word finds the new manager.
  registrations_changed(0);
  *manager = m;
  return S_OK;
}

HRESULT GetGlobalLM(IKV_LogManager** manager) {
  if (!manager) return E_INVALIDARG;
  // Acquire makes sure that a manager made by another thread is seen fully built.
  IKV_LogManager* m = g_manager.load(std::memory_order_acquire);
  if (!m) {
    IKV_LogManager* made = nullptr;
    if (make_manager(&made) < 0) {
      *manager = nullptr;
      return E_FAIL;
    }
    // When the exchange works, the process keeps the one reference from make_manager and the
    // caller just borrows the pointer. When it fails, m receives the manager that is already
    // there. The registrations need no change, since an empty manager replaces none.
    if (g_manager.compare_exchange_strong(m, made)) {
      m = made;
    } else {
      made->Release();  // another thread was first
    }
  }
  *manager = m;
  return S_OK;
}

}  // extern "C"
