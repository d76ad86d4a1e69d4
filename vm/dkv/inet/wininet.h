#pragma once
// The internet functions that the Internet service binds by name from
// "WININET.DLL" (on this system the library libwininet.so beside the
// virtual machine, made from wininet.cpp): their types, flags and the
// record a URL is split into. Texts are UTF-16; the functions keep the
// calling forms and the meaning of their arguments.
#include <cstdint>
#include <string>

namespace kvinet {

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using HINTERNET = void*;
using INTERNET_PORT = std::uint16_t;

inline constexpr DWORD ICU_DECODE = 0x10000000;
inline constexpr DWORD ICU_ESCAPE = 0x80000000;
inline constexpr DWORD ICU_BROWSER_MODE = 0x02000000;
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;  // an opened URL's redirect is handed out as is
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;
// Errors the functions leave as the thread's last error.
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12040;  // an "https" answer redirects to "http"
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;  // the certificate is for another host
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;           // no trusted authority issued it
inline constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;  // too many redirects, or one to no fetchable URL
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;

// A URL split into its parts; each text is written into the caller's
// buffer of the given length (in characters, the terminator included) and
// the length becomes the part's length.
struct URL_COMPONENTSW {
  DWORD dwStructSize;
  char16_t* lpszScheme;
  DWORD dwSchemeLength;
  std::int32_t nScheme;
  char16_t* lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  char16_t* lpszUserName;
  DWORD dwUserNameLength;
  char16_t* lpszPassword;
  DWORD dwPasswordLength;
  char16_t* lpszUrlPath;
  DWORD dwUrlPathLength;
  char16_t* lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

using InternetCanonicalizeUrlW_t = BOOL (*)(const char16_t* url, char16_t* buffer, DWORD* length, DWORD flags);
using InternetCrackUrlW_t = BOOL (*)(const char16_t* url, DWORD length, DWORD flags, URL_COMPONENTSW* parts);
using InternetOpenW_t = HINTERNET (*)(const char16_t* agent, DWORD access, const char16_t* proxy,
                                      const char16_t* bypass, DWORD flags);
using InternetOpenUrlW_t = HINTERNET (*)(HINTERNET session, const char16_t* url, const char16_t* headers,
                                         DWORD headersLength, DWORD flags, std::uintptr_t context);
using InternetConnectW_t = HINTERNET (*)(HINTERNET session, const char16_t* server, INTERNET_PORT port,
                                         const char16_t* user, const char16_t* password, DWORD service, DWORD flags,
                                         std::uintptr_t context);
using HttpOpenRequestW_t = HINTERNET (*)(HINTERNET connection, const char16_t* verb, const char16_t* object,
                                         const char16_t* version, const char16_t* referrer,
                                         const char16_t** acceptTypes, DWORD flags, std::uintptr_t context);
using HttpSendRequestW_t = BOOL (*)(HINTERNET request, const char16_t* headers, DWORD headersLength,
                                    void* optional, DWORD optionalLength);
using InternetReadFile_t = BOOL (*)(HINTERNET handle, void* buffer, DWORD toRead, DWORD* read);
using InternetCloseHandle_t = BOOL (*)(HINTERNET handle);

// A server's whole answer (status line, headers, body) read apart: the
// status, the Location header and the body, cut at a stated Content-Length.
// False for an answer that is no HTTP response, one whose Content-Length is
// no number (or two different ones) and one whose body falls short of the
// stated length. Inside the library only.
struct Response {
  int status = 0;
  bool sized = false;  // a Content-Length was stated
  std::string location;
  std::string body;
};
bool read_response(const std::string& answer, Response* out);
// The body alone, as read_response gives it.
bool response_body(const std::string& answer, std::string* body);

}  // namespace kvinet
