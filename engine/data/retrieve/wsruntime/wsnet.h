#pragma once
// What the web-service runtime library and the proxy-generation library
// share: requests over HTTP with a deadline, the web service's type names
// and their schema names, and the texts of a method definition.
//
// A method definition, as the proxy generation writes it and the runtime
// reads it, is one element per piece:
//   <method name='GetPeople' ns='http://ws.example/' action='http://ws.example/GetPeople' url='http://...'>
//   <param name='n' type='System.Int32'> (ArrayDim='1' for an array, dir='inout' or dir='out')
//   <return name='GetPeopleResult' type='Ns.Person[]' ArrayDim='1'>
//   <struct name='Person' fields='System.String name,System.Int32 age'>
//   </method>
// Parameters are numbered in the order of their elements, from 0.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct KVWSEngine;

namespace kvws {

struct HttpReply {
  int status = 0;
  std::string reason;
  std::string body;
};

enum : int {
  KVWS_HTTP_OK = 0,
  KVWS_HTTP_FAILED = -1,     // no connection, a refused or malformed exchange (the error says which)
  KVWS_HTTP_TIMED_OUT = -2,  // no whole answer before the deadline
};

// One request to an "http:" or "https:" URL, the connection closed after
// it; every step waits at most until the deadline of timeoutMs from the
// start. Over "https" the server's certificate must be one that the
// trusted authorities (the system's, or those SSL_CERT_FILE and
// SSL_CERT_DIR name) vouch for, issued to the URL's host. The reply is read
// whole (status, reason and body, a chunked body joined).
// A proxy server the requests go through: "http" requests are sent to it,
// "https" ones through a tunnel it opens (CONNECT); a user name makes basic
// proxy authentication.
struct HttpProxy {
  std::string host, port = "80", user, password;
};

// A client certificate (a PEM file holding the certificate and its key) is
// shown to an "https" server that asks for one.
int http_request(std::string_view method, std::string_view url,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                 int timeoutMs, HttpReply* reply, std::string* error, const std::string& clientCertificate = {},
                 const HttpProxy* proxy = nullptr);

// A whole answer as read from the connection split into status, reason
// and body (a chunked body joined, a body cut at its stated length); false
// with the error when it is no HTTP answer.
bool parse_http_answer(const std::string& answer, HttpReply* reply, std::string* error);

// Reads a whole file, or fetches an "http:" or "https:" URL with GET: the
// text, or false with the error. "file:" URLs and plain paths are files.
bool read_location(const std::string& location, int timeoutMs, std::string* text, std::string* error);

// The schema name of a type name ("System.Int32" gives "int"), the type
// name of a schema name (without its prefix), empty when not known.
std::string_view schema_of(std::string_view type);
std::string_view type_of_schema(std::string_view schema);

// Text for XML content and attribute values.
std::string xml_escape(std::string_view text);

// The value of the attribute name='...' of an element text, empty when it
// has none; every element of a definition that begins with the opening.
std::string attribute_of(std::string_view element, std::string_view name);
std::vector<std::string> elements_of(std::string_view definition, std::string_view opening);

// The runtime engine's reading of a call's answer from the endpoint: the
// response kept for the result slots, or a fault or HTTP error as its
// last error text (0, or -1).
std::int32_t take_soap_answer(KVWSEngine* engine, const HttpReply& reply, const std::string& endpoint);

// Base 64 of bytes, for basic authentication.
std::string base64(std::string_view bytes);

}  // namespace kvws
