// A server's answers to the internet library (status line, headers and
// body, cut at a stated length) and URLs split into their parts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/kernel/kernel.h"
#include "vm/dkv/inet/wininet.h"

extern "C" kvinet::BOOL InternetCrackUrlW(const char16_t* url, kvinet::DWORD length, kvinet::DWORD flags,
                                          kvinet::URL_COMPONENTSW* parts);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  std::string body;
  // The body is the tail of the answer.
  if (kvinet::response_body(answer, &body) && body.size() > answer.size()) std::abort();
  const std::u16string url = kvp::text::from_utf8(answer);
  std::u16string parts[6];
  for (std::u16string& p : parts) p.assign(url.size() + 2, u'\0');
  kvinet::URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszScheme = parts[0].data();
  c.dwSchemeLength = static_cast<kvinet::DWORD>(parts[0].size());
  c.lpszHostName = parts[1].data();
  c.dwHostNameLength = static_cast<kvinet::DWORD>(parts[1].size());
  c.lpszUserName = parts[2].data();
  c.dwUserNameLength = static_cast<kvinet::DWORD>(parts[2].size());
  c.lpszPassword = parts[3].data();
  c.dwPasswordLength = static_cast<kvinet::DWORD>(parts[3].size());
  c.lpszUrlPath = parts[4].data();
  c.dwUrlPathLength = static_cast<kvinet::DWORD>(parts[4].size());
  c.lpszExtraInfo = parts[5].data();
  c.dwExtraInfoLength = static_cast<kvinet::DWORD>(parts[5].size());
  InternetCrackUrlW(url.c_str(), 0, 0, &c);
  return 0;
}
