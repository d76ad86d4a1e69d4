// A stand-in synchronisation client for the launcher's tests. It writes the
// arguments it got to the file named by KV_SYNC_ARGS_FILE (when set), makes
// its own window of the " -wc " class, and runs the steps of its " -script "
// option against the window named by " -wh ":
//   t<kind>:<text>      a text notification of that kind
//   big<kind>:<bytes>   a text of that many bytes ("x")
//   i<kind>:<a>,<b>     one or two integers
//   b101:<n1>,<n2>      kind 101 with texts of n1 and n2 characters ("a", "b")
//   wait                handle messages until the window is closed (exit 9),
//                       20 seconds at most
//   exit:<code>         end with that code
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/user/bridge.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace {

kvp::HWND gLauncher = nullptr;
kvp::HWND gOwn = nullptr;

void send(std::uintptr_t kind, const void* data, std::uint32_t bytes) {
  kvp::usr::CopyDataStruct cds{kind, bytes, const_cast<void*>(data)};
  kvp::usr::send_message(gLauncher, kvp::WM_COPYDATA, reinterpret_cast<kvp::WPARAM>(gOwn),
                         reinterpret_cast<kvp::LPARAM>(&cds));
}

kvp::LRESULT proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CLOSE || m == kvp::WM_TIMER) {
    kvp::usr::destroy_window(w);
    return 0;
  }
  if (m == kvp::WM_DESTROY) {
    kvp::usr::post_quit_message(9);
    return 0;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
  std::string cls, script;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-wh" && i + 1 < argc) gLauncher = reinterpret_cast<kvp::HWND>(std::strtoull(argv[++i], nullptr, 16));
    else if (a == "-wc" && i + 1 < argc) cls = argv[++i];
    else if (a == "-script" && i + 1 < argc) script = argv[++i];
  }
  if (const char* file = std::getenv("KV_SYNC_ARGS_FILE")) {
    std::ofstream out(file);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  }
  if (!gLauncher) return 2;
  const std::u16string wideClass(cls.begin(), cls.end());
  kvp::usr::WindowClass wc{};
  wc.proc = proc;
  wc.className = wideClass.c_str();
  if (!cls.empty() && kvp::usr::register_class(wc)) {
    gOwn = kvp::usr::create_window(0, wideClass.c_str(), u"client", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                   nullptr, nullptr, nullptr);
    kvp::usr::publish_window(gOwn);
  }
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find(';', at);
    if (end == std::string::npos) end = script.size();
    const std::string step = script.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = step.find(':');
    const std::string head = step.substr(0, colon), arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (head == "wait") {
      kvp::usr::set_timer(gOwn, 1, 20000, nullptr);  // never wait for ever
      kvp::usr::Message m{};
      while (kvp::usr::get_message(&m, nullptr, 0, 0) > 0) kvp::usr::dispatch_message(&m);
      return 9;
    }
    if (head == "exit") return std::atoi(arg.c_str());
    if (head.rfind("big", 0) == 0) {
      const std::string text(static_cast<std::size_t>(std::atoi(arg.c_str())), 'x');
      send(std::strtoul(head.c_str() + 3, nullptr, 10), text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
    } else if (head[0] == 't') {
      send(std::strtoul(head.c_str() + 1, nullptr, 10), arg.c_str(), static_cast<std::uint32_t>(arg.size() + 1));
    } else if (head[0] == 'i') {
      std::int32_t v[2] = {std::atoi(arg.c_str()), 0};
      const std::size_t comma = arg.find(',');
      if (comma != std::string::npos) v[1] = std::atoi(arg.c_str() + comma + 1);
      send(std::strtoul(head.c_str() + 1, nullptr, 10), v, comma == std::string::npos ? 4 : 8);
    } else if (head == "b101") {
      std::vector<char> payload(384, '\0');
      const int n1 = std::atoi(arg.c_str()), n2 = std::atoi(arg.c_str() + arg.find(',') + 1);
      std::memset(payload.data(), 'a', static_cast<std::size_t>(n1 < 128 ? n1 : 128));
      std::memset(payload.data() + 128, 'b', static_cast<std::size_t>(n2 < 256 ? n2 : 256));
      send(101, payload.data(), static_cast<std::uint32_t>(payload.size()));
    }
  }
  return 0;
}
