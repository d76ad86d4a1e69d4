#include "payment/pipeline/tbsettings.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace tillbridge {
namespace {

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The value of key in [section] of the ini file; empty when absent.
std::string ini_value(const std::string& path, std::string_view section, std::string_view key) {
  std::ifstream in(path);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[') {
      inside = text.back() == ']' && equal_nocase(trim(std::string_view(text).substr(1, text.size() - 2)), section);
      continue;
    }
    const auto eq = text.find('=');
    if (inside && eq != std::string::npos && equal_nocase(trim(std::string_view(text).substr(0, eq)), key))
      return trim(std::string_view(text).substr(eq + 1));
  }
  return {};
}

std::string setting(const Settings& s, const char* env, std::string_view section, std::string_view key) {
  if (const char* v = std::getenv(env); v && *v) return trim(v);
  return s.ini_path.empty() ? std::string() : ini_value(s.ini_path, section, key);
}

bool valid_host(std::string_view h) {
  const auto colon = h.find(':');
  const std::string_view name = h.substr(0, colon);
  if (name.empty() || name.size() > 253 || name.front() == '-' || name.front() == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  if (colon == std::string_view::npos) return true;
  const std::string_view port = h.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  std::int32_t n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535;
}

}  // namespace

std::string Settings::host(Host which, bool test) const {
  static constexpr const char* kEnv[2][2] = {{"TILLBRIDGE_CARDDATA", "TILLBRIDGE_CARDDATA_TEST"},
                                             {"TILLBRIDGE_BACKOFFICE", "TILLBRIDGE_BACKOFFICE_TEST"}};
  static constexpr const char* kKey[2][2] = {{"CardData", "CardDataTest"}, {"BackOffice", "BackOfficeTest"}};
  const int w = which == Host::CardData ? 0 : 1, t = test ? 1 : 0;
  std::string h = setting(*this, kEnv[w][t], "Hosts", kKey[w][t]);
  return valid_host(h) ? h : std::string();
}

std::int32_t Settings::timeout_seconds() const {
  const std::string v = setting(*this, "TILLBRIDGE_TIMEOUT_SECONDS", "Client", "TimeoutSeconds");
  if (v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos) return kDefaultTimeoutSeconds;
  const std::int32_t n = std::atoi(v.c_str());
  return n >= 1 && n < kDefaultTimeoutSeconds ? n : kDefaultTimeoutSeconds;
}

Settings current_settings() {
  Settings s;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&current_settings), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    s.ini_path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/tillbridge.ini";
  }
  return s;
}

}  // namespace tillbridge
