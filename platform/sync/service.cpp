/*
 * Gathers how the process was started into a StartFacts and then decides from those facts alone,
 * so the decision gives the same answer for the same facts.
 */
#include "platform/sync/service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvp::service {

namespace {

bool has_controlling_terminal() {
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  // Opening /dev/tty fails when the process has no controlling terminal.
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool parent_is_manager() {
  const pid_t parent = ::getppid();
  if (parent == 1) return true;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(parent));
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char name[32] = {};
  const bool read = std::fgets(name, sizeof name, f) != nullptr;
  std::fclose(f);
  // fgets keeps the line end, so the name is compared with its newline.
  return read && std::strcmp(name, "systemd\n") == 0;
}

}  // namespace

StartFacts start_facts() {
  StartFacts f{};
  f.terminal = has_controlling_terminal();
  f.parent_is_manager = parent_is_manager();
  const char* id = std::getenv("INVOCATION_ID");
  f.invocation_id = id && *id;
  if (const char* s = std::getenv("KVP_SERVICE")) {
    // With any other value the setting stays empty and the gathered facts decide.
    if (std::strcmp(s, "1") == 0) f.setting = true;
    if (std::strcmp(s, "0") == 0) f.setting = false;
  }
  return f;
}

bool counts_as_service(const StartFacts& f) {
  if (f.setting) return *f.setting;
  return !f.terminal && (f.parent_is_manager || f.invocation_id);
}

bool started_as_service() { return counts_as_service(start_facts()); }

}  // namespace kvp::service
