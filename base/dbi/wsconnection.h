#pragma once
// The record that a script's web-service connection object hands a report
// (its SetWSObject): the object's fields in their order, texts as the
// object's own strings, natural layout.
#include <cstdint>

struct RPWSConnection {
  const char16_t* endpoint;
  std::int32_t useWindowsIntegratedAuthentication;  // 1: the user's own sign-in
  const char16_t* authenticationMode;
  const char16_t* userDomain;
  const char16_t* userName;
  const char16_t* password;
  const char16_t* clientCertificateFile;
  const char16_t* proxyServerHostName;
  std::uint16_t proxyServerPort;
  const char16_t* proxyServerUserName;
  const char16_t* proxyServerPassword;
  std::int32_t reserved1;
  std::int32_t reserved2;
  std::int32_t timeout;
  std::int32_t reserved4;
};
