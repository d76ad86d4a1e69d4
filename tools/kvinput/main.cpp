// kvinput: sends records of input to a running application over the test
// input channel (platform/user/testinput.h), for tests that drive it as a
// user would. The application runs with KVP_TEST_INPUT=1 and the same
// XDG_RUNTIME_DIR (the bridge folder).
//
//   kvinput [--wait SECONDS] TITLE RECORD...
//
// TITLE names the application's top-level window; each RECORD is one line
// of the channel ("click X Y", "type TEXT", "key VK", "answer N"). The window is looked
// for until it is there or SECONDS (10 by default, a number written with a
// point) have passed. Exit status:
// 0 the records were queued, 1 no window of that title, 2 the records were
// refused, 3 bad usage.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/user/bridge.h"
#include "platform/user/testinput.h"
#include "platform/user/user.h"

int main(int argc, char** argv) {
  using namespace kvp;
  int i = 1;
  double wait = 10;
  bool usage = false;
  if (i + 1 < argc && std::string(argv[i]) == "--wait") {
    // Seconds with a point, whatever the locale; anything else is bad usage.
    const std::string seconds = argv[i + 1];
    const auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), wait);
    usage = ec != std::errc() || end != seconds.data() + seconds.size() || !(wait >= 0) || wait > 86400;
    i += 2;
  }
  if (usage || argc - i < 2) {
    std::fprintf(stderr, "usage: kvinput [--wait SECONDS] TITLE RECORD...\n");
    return 3;
  }
  const char* name = argv[i++];
  const std::u16string title = text::from_utf8(name);
  std::string records;
  for (; i < argc; ++i) records += std::string(argv[i]) + "\n";
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(wait * 1000));
  HWND target = nullptr;
  while (!(target = usr::find_window(nullptr, title.c_str())) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!target) {
    std::fprintf(stderr, "kvinput: no window \"%s\"\n", name);
    return 1;
  }
  usr::CopyDataStruct block{usr::kTestInputTag, static_cast<std::uint32_t>(records.size()), records.data()};
  const LRESULT queued = usr::send_message(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block));
  if (queued != 1) {
    std::fprintf(stderr, "kvinput: the records were refused\n");
    return 2;
  }
  return 0;
}
