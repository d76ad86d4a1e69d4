// A stand-in of the HTML Help module, loaded by name in its place: records
// every request as one line and answers a window for the commands it knows.
#include <cstdint>
#include <mutex>
#include <string>

#include "vm/sysfunc/fnhelp.h"

namespace {

// Keeps a text log of help requests that a test can read back and empty. HtmlHelpW builds its line
// from its arguments before taking the lock and holds the lock only to append, so lines from
// several threads stay whole. The reading and clearing functions take the same lock.
std::mutex g_lock;
std::string g_log;

// A null text gives an empty string, and each UTF-16 unit from 0x80 up becomes one question mark,
// so the log stays plain ASCII.
std::string narrow(const char16_t* t) {
  std::string out;
  for (; t && *t; ++t) out += *t < 0x80 ? static_cast<char>(*t) : '?';
  return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) kvp::HWND HtmlHelpW(kvp::HWND owner, const char16_t* file,
                                                          std::uint32_t command, std::uintptr_t data) {
  std::string line = "file=" + (file ? narrow(file) : std::string("<none>")) + " command=" + std::to_string(command);
  bool known = true;
  if (command == kvvm::sysfunc::kHhHelpContext) {
    line += " id=" + std::to_string(data);
  } else if (command == kvvm::sysfunc::kHhKeywordLookup) {
    // The command decides what data means: a number for some, the address of a structure for this
    // one and the popup.
    const auto* k = reinterpret_cast<const kvvm::sysfunc::HhKeywordLink*>(data);
    line += " keywords=" + narrow(k->keywords) + " indexonfail=" + std::to_string(k->indexOnFail) +
            " size=" + std::to_string(k->cbStruct);
  } else if (command == kvvm::sysfunc::kHhDisplayTextPopup) {
    const auto* p = reinterpret_cast<const kvvm::sysfunc::HhPopup*>(data);
    line += " id=" + std::to_string(p->stringId) + " text=" + (p->text ? narrow(p->text) : std::string("<none>")) +
            " at=" + std::to_string(p->x) + "," + std::to_string(p->y);
  } else if (command == kvvm::sysfunc::kHhDisplayTopic) {
    line += " data=" + std::to_string(data);
  } else {
    // An unknown command is still logged, but the caller gets a null window.
    known = false;
  }
  (void)owner;
  std::lock_guard<std::mutex> hold(g_lock);
  g_log += line + "\n";
  return known ? reinterpret_cast<kvp::HWND>(std::uintptr_t{0x5150}) : nullptr;
}

__attribute__((visibility("default"))) const char* hhctrl_standin_log() {
  // The caller reads this copy after the lock is released; it outlasts a clear but is overwritten
  // by the next call.
  static std::string copy;
  std::lock_guard<std::mutex> hold(g_lock);
  copy = g_log;
  return copy.c_str();
}

__attribute__((visibility("default"))) void hhctrl_standin_clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
}

}  // extern "C"
