// The application server's dispatcher library as the harness plays it:
// loaded by the harness as the server loads its own, it gives the
// connection made inside the server the credentials of the calling client.
// Each of ZephGetUserName and ZephGetPassword fills the buffer (cut to its
// size, ended by a zero) and the length, and answers 1000.
// zdispatch_set_credentials sets what they give (empty at first).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#define ZDISPATCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_user;
std::string g_password;

std::int32_t give(const std::string& text, char* buffer, std::int32_t size, std::int32_t* length) {
  if (buffer == nullptr || size <= 0) return 0;
  const std::lock_guard<std::mutex> hold(g_lock);
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  if (length != nullptr) *length = static_cast<std::int32_t>(n);
  return 1000;
}

}  // namespace

ZDISPATCH_EXPORT void zdispatch_set_credentials(const char* user, const char* password) {
  const std::lock_guard<std::mutex> hold(g_lock);
  g_user = user != nullptr ? user : "";
  g_password = password != nullptr ? password : "";
}

ZDISPATCH_EXPORT std::int32_t ZephGetUserName(char* buffer, std::int32_t size, std::int32_t* length) {
  return give(g_user, buffer, size, length);
}

ZDISPATCH_EXPORT std::int32_t ZephGetPassword(char* buffer, std::int32_t size, std::int32_t* length) {
  return give(g_password, buffer, size, length);
}
