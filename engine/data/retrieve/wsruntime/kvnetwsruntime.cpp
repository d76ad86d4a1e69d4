// The web-service runtime library: its export "GetWSEngine" makes an engine
// that calls one method of a web service with SOAP 1.1 over HTTP POST.
// The method comes from a method definition (wsnet.h) that names the
// operation, its namespace and action, its parameters with their types, the
// return value and the structures; the parameters set through the engine's
// slots become the request's elements, and the reply's elements become the
// variants (and rows of variants) that the result slots hand out. A SOAP
// fault, an HTTP error, a refused connection or a time-out fails the invoke
// and becomes the engine's last error text.
//
// The time-out (slot 73) is in seconds; 0 or less means 100 seconds. The
// user name and password go as basic authentication, a client certificate
// (a PEM file with its key) to an "https" server, the calls through the
// proxy server when one is named; Windows-integrated and other
// authentication modes are refused with a last error text that says so.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "engine/data/retrieve/rpwebservice.h"
#include "engine/data/retrieve/wsruntime/wsnet.h"
#include "platform/com/runtime.h"
#include "platform/file/file.h"
#include "platform/ole/ole.h"

#define KVWS_API extern "C" __attribute__((visibility("default")))

namespace {

using kvws::attribute_of;

constexpr int kDefaultTimeoutSeconds = 100;
constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";

std::string utf8(const char16_t* text) { return text ? kvp::text::to_utf8(text) : std::string(); }

struct Param {
  std::string name, type, dir;
  bool array = false;
  bool set = false;
  bool nil = false;
  std::vector<std::string> values;  // as they go into the request
};

struct Field {
  std::string type, name;
};

struct Engine : KVWSEngine {
  std::u16string error;
  std::string assembly, className, definition;
  std::string method, ns, action, url;
  std::vector<Param> params;
  Param result;
  bool hasReturn = false;
  std::vector<std::pair<std::string, std::vector<Field>>> structures;
  std::string endpoint, user, password, certificate;
  std::optional<kvws::HttpProxy> proxy;
  int timeout = 0;
  xmlDocPtr reply = nullptr;  // the last call's answer
  xmlNodePtr response = nullptr;

  ~Engine() { DropReply(); }
  void DropReply() {
    if (reply) xmlFreeDoc(reply);
    reply = nullptr;
    response = nullptr;
  }
  std::int32_t Fail(const std::string& text) {
    error = kvp::text::from_utf8(text);
    return -1;
  }
  Param* At(std::int32_t index) {
    if (index == -1) return hasReturn ? &result : nullptr;
    return index >= 0 && static_cast<std::size_t>(index) < params.size() ? &params[static_cast<std::size_t>(index)]
                                                                         : nullptr;
  }
};

Engine* self(KVWSEngine* e) { return static_cast<Engine*>(e); }

// ---------------------------------------------------------------- types

// A type name without the nullable form and without the array's brackets.
std::string element_type(std::string type, bool* array = nullptr) {
  bool isArray = false;
  if (type.size() > 2 && type.compare(type.size() - 2, 2, "[]") == 0) {
    isArray = true;
    type.resize(type.size() - 2);
  }
  constexpr std::string_view kNullable = "System.Nullable`1[";
  if (type.rfind(kNullable, 0) == 0 && type.back() == ']')
    type = type.substr(kNullable.size(), type.size() - kNullable.size() - 1);
  if (array) *array = isArray;
  return type;
}

const std::vector<Field>* structure_of(Engine* e, const std::string& type) {
  std::string name = element_type(type);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
  for (const auto& [structName, fields] : e->structures)
    if (structName == name) return &fields;
  return nullptr;
}

std::string content(const xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

bool is_nil(const xmlNode* node) {
  xmlChar* nil =
      xmlGetNsProp(node, reinterpret_cast<const xmlChar*>("nil"), reinterpret_cast<const xmlChar*>(kSchemaInstanceNs));
  const bool out = nil && (std::strcmp(reinterpret_cast<const char*>(nil), "true") == 0 ||
                           std::strcmp(reinterpret_cast<const char*>(nil), "1") == 0);
  xmlFree(nil);
  return out;
}

// A number of the schema's float and double types read whatever the
// process's locale: blanks around it, an optional sign, digits with a point
// and an exponent, or INF, -INF and NaN. A text that is no number reads as 0,
// one beyond the type's range as an infinity or 0.
template <typename T>
T real_of(const std::string& text) {
  std::size_t b = 0, e = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  const std::string_view t(text.data() + b, e - b);
  if (t == "INF" || t == "+INF") return std::numeric_limits<T>::infinity();
  if (t == "-INF") return -std::numeric_limits<T>::infinity();
  if (t == "NaN") return std::numeric_limits<T>::quiet_NaN();
  const bool minus = !t.empty() && t[0] == '-';
  const std::size_t from = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // The digits alone (no second sign, no "inf" or "nan" words of the C reader).
  if (from >= t.size() || !(t[from] == '.' || (t[from] >= '0' && t[from] <= '9'))) return 0;
  T value = 0;
  const auto [end, ec] = std::from_chars(t.data() + from, t.data() + t.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large, or too small: which, by the exponent's sign.
    const std::size_t exponent = t.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < t.size() && t[exponent + 1] == '-';
    value = tiny ? T(0) : std::numeric_limits<T>::infinity();
  } else if (ec != std::errc()) {
    return 0;
  }
  return minus ? -value : value;
}

// The variant of one value of the type (a missing element is empty, a nil
// one null). 64-bit integers, decimals and date-times come as their text.
kvp::Variant variant_of(const std::string& typeName, const xmlNode* node) {
  kvp::Variant v{};
  if (!node) return v;
  if (is_nil(node)) {
    v.vt = kvp::VT_NULL;
    return v;
  }
  const std::string type = element_type(typeName);
  const std::string text = content(node);
  const long long whole = std::strtoll(text.c_str(), nullptr, 10);
  if (type == "System.Boolean") {
    v.vt = kvp::VT_BOOL;
    v.boolVal = text == "true" || text == "1" ? static_cast<std::int16_t>(-1) : 0;
  } else if (type == "System.Byte") {
    v.vt = kvp::VT_UI1;
    v.bVal = static_cast<std::uint8_t>(whole);
  } else if (type == "System.SByte") {
    v.vt = kvp::VT_I1;
    v.bVal = static_cast<std::uint8_t>(whole);
  } else if (type == "System.Int16") {
    v.vt = kvp::VT_I2;
    v.iVal = static_cast<std::int16_t>(whole);
  } else if (type == "System.UInt16") {
    v.vt = kvp::VT_UI2;
    v.iVal = static_cast<std::int16_t>(whole);
  } else if (type == "System.Int32") {
    v.vt = kvp::VT_I4;
    v.lVal = static_cast<std::int32_t>(whole);
  } else if (type == "System.UInt32") {
    v.vt = kvp::VT_UI4;
    v.lVal = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtoull(text.c_str(), nullptr, 10)));
  } else if (type == "System.Single") {
    v.vt = kvp::VT_R4;
    v.fltVal = real_of<float>(text);
  } else if (type == "System.Double" || type == "System.TimeSpan") {
    v.vt = kvp::VT_R8;
    v.dblVal = real_of<double>(text);
  } else {
    v.vt = kvp::VT_BSTR;
    const std::u16string wide = kvp::text::from_utf8(text);
    v.bstrVal = kvp::ole::sys_alloc_string_len(wide.c_str(), static_cast<std::uint32_t>(wide.size()));
  }
  return v;
}

std::vector<const xmlNode*> children(const xmlNode* node) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

const xmlNode* child_named(const xmlNode* node, const std::string& name) {
  for (const xmlNode* c : children(node))
    if (name == reinterpret_cast<const char*>(c->name)) return c;
  return nullptr;
}

// The reply's element of a parameter (the return value: its name, else the
// first element that names no parameter).
const xmlNode* value_node(Engine* e, std::int32_t index) {
  Param* p = e->At(index);
  if (!p || !e->response) return nullptr;
  if (const xmlNode* n = child_named(e->response, p->name)) return n;
  if (index != -1) return nullptr;
  for (const xmlNode* c : children(e->response)) {
    bool named = false;
    for (const Param& q : e->params) named |= q.name == reinterpret_cast<const char*>(c->name);
    if (!named) return c;
  }
  return nullptr;
}

// The fields of a structure's element, in the structure's order.
std::vector<kvp::Variant> fields_of(const std::vector<Field>& fields, const xmlNode* node) {
  std::vector<kvp::Variant> out;
  for (const Field& f : fields) out.push_back(variant_of(f.type, child_named(node, f.name)));
  return out;
}

// ---------------------------------------------------------------- slots

std::int32_t created(KVWSEngine*) { return 0; }
std::int32_t release(KVWSEngine* e) {
  delete self(e);
  return 0;
}

std::int32_t set_assembly(KVWSEngine* e, const char16_t* text) {
  self(e)->assembly = utf8(text);
  return 0;
}
std::int32_t set_class(KVWSEngine* e, const char16_t* text) {
  self(e)->className = utf8(text);
  return 0;
}

// Reads the method definition.
std::int32_t set_method(KVWSEngine* engine, const char16_t* text) {
  Engine* e = self(engine);
  const std::string definition = utf8(text);
  const std::vector<std::string> heads = kvws::elements_of(definition, "<method ");
  if (heads.empty() || attribute_of(heads[0], "name").empty()) return e->Fail("The method definition names no method");
  e->definition = definition;
  e->method = attribute_of(heads[0], "name");
  e->ns = attribute_of(heads[0], "ns");
  e->action = attribute_of(heads[0], "action");
  e->url = attribute_of(heads[0], "url");
  e->params.clear();
  const auto param = [](const std::string& element) {
    Param p;
    p.name = attribute_of(element, "name");
    p.type = attribute_of(element, "type");
    p.dir = attribute_of(element, "dir");
    p.array = attribute_of(element, "ArrayDim") == "1";
    return p;
  };
  for (const std::string& element : kvws::elements_of(definition, "<param ")) e->params.push_back(param(element));
  const std::vector<std::string> returns = kvws::elements_of(definition, "<return ");
  e->hasReturn = !returns.empty();
  e->result = e->hasReturn ? param(returns[0]) : Param{};
  e->structures.clear();
  for (const std::string& element : kvws::elements_of(definition, "<struct ")) {
    std::vector<Field> fields;
    const std::string all = attribute_of(element, "fields");
    for (std::size_t at = 0; at < all.size();) {
      std::size_t comma = all.find(',', at);
      if (comma == std::string::npos) comma = all.size();
      const std::string entry = all.substr(at, comma - at);
      const std::size_t blank = entry.find(' ');
      if (blank != std::string::npos) fields.push_back({entry.substr(0, blank), entry.substr(blank + 1)});
      at = comma + 1;
    }
    e->structures.emplace_back(attribute_of(element, "name"), std::move(fields));
  }
  return 0;
}

std::int32_t last_error(KVWSEngine* e, char16_t* out) {
  const std::u16string& text = self(e)->error;
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return static_cast<std::int32_t>(text.size());
}

// A parameter's value set from its text form.
std::int32_t put(KVWSEngine* e, std::int32_t index, std::vector<std::string> values, bool nil = false) {
  Param* p = self(e)->At(index);
  if (!p || index < 0) return self(e)->Fail("No parameter " + std::to_string(index) + " in " + self(e)->method);
  p->set = true;
  p->nil = nil;
  p->values = std::move(values);
  return 0;
}

// A number in the form of the schema's float and double types, whatever the
// process's locale: the shortest digits that read back as the value, with a
// point; INF, -INF and NaN for the values that are no number.
template <typename T>
std::string number_text(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char text[40];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
  } else {
    return std::to_string(static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(value));
  }
}

template <typename T>
std::int32_t set_number(KVWSEngine* e, std::int32_t index, T value) {
  return put(e, index, {number_text(value)});
}
std::int32_t set_bool(KVWSEngine* e, std::int32_t index, std::uint8_t value) {
  return put(e, index, {value ? "true" : "false"});
}
std::int32_t set_text(KVWSEngine* e, std::int32_t index, const char16_t* value) {
  return put(e, index, {utf8(value)}, value == nullptr);
}

// An array parameter: its elements laid out by the type code.
std::int32_t set_array(KVWSEngine* e, std::int32_t index, const void* data, std::int32_t code, std::int32_t count) {
  std::vector<std::string> values;
  for (std::int32_t i = 0; data && i < count; ++i) {
    switch (code) {
      case 0:
      case 12:
        values.push_back(number_text(static_cast<const std::uint8_t*>(data)[i]));
        break;
      case 1:
        values.push_back(number_text(static_cast<const std::int8_t*>(data)[i]));
        break;
      case 2:
        values.push_back(number_text(static_cast<const std::int16_t*>(data)[i]));
        break;
      case 3:
        values.push_back(number_text(static_cast<const std::uint16_t*>(data)[i]));
        break;
      case 4:
        values.push_back(number_text(static_cast<const std::int32_t*>(data)[i]));
        break;
      case 5:
        values.push_back(number_text(static_cast<const std::uint32_t*>(data)[i]));
        break;
      case 6:
        values.push_back(number_text(static_cast<const std::int64_t*>(data)[i]));
        break;
      case 7:
        values.push_back(number_text(static_cast<const std::uint64_t*>(data)[i]));
        break;
      case 8:
        values.push_back(number_text(static_cast<const float*>(data)[i]));
        break;
      case 9:
        values.push_back(number_text(static_cast<const double*>(data)[i]));
        break;
      case 10:
      case 11:
      case 13:
      case 15:
        values.push_back(utf8(static_cast<const char16_t* const*>(data)[i]));
        break;
      default:
        return self(e)->Fail("Arrays of type code " + std::to_string(code) + " are not supported");
    }
  }
  if (code == 12)
    for (std::string& v : values) v = v == "0" ? "false" : "true";
  return put(e, index, std::move(values));
}

std::int32_t set_endpoint(KVWSEngine* e, const char16_t* text) {
  self(e)->endpoint = utf8(text);
  return 0;
}
std::int32_t set_credentials(KVWSEngine* e, const char16_t* user, const char16_t* password) {
  self(e)->user = utf8(user);
  self(e)->password = utf8(password);
  return 0;
}
std::int32_t set_timeout(KVWSEngine* e, std::int32_t seconds) {
  self(e)->timeout = seconds;
  return 0;
}
// Basic authentication (from the user name and password) only.
std::int32_t set_authentication(KVWSEngine* e, const char16_t* mode, const char16_t*, std::uint8_t windows) {
  if (windows) return self(e)->Fail("Windows-integrated authentication is not supported by this runtime");
  std::string m = utf8(mode);
  for (char& c : m) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (!m.empty() && m != "basic" && m != "none" && m != "anonymous")
    return self(e)->Fail("The authentication mode " + utf8(mode) + " is not supported by this runtime");
  return 0;
}
// The proxy server the calls go through (none without a host name); its
// port is 80 when given as "0".
std::int32_t set_proxy(KVWSEngine* e, const char16_t*, const char16_t* host, const char16_t* port, const char16_t*,
                       const char16_t* user, const char16_t* password) {
  Engine* self_ = self(e);
  self_->proxy.reset();
  if (!host || !*host) return 0;
  kvws::HttpProxy proxy;
  proxy.host = utf8(host);
  const std::string digits = utf8(port);
  if (!digits.empty() && digits != "0") proxy.port = digits;
  proxy.user = utf8(user);
  proxy.password = utf8(password);
  self_->proxy = proxy;
  return 0;
}
std::int32_t set_folder(KVWSEngine*, const char16_t*) { return 0; }
// A PEM file with the certificate and its key, named as a host path or in
// Windows form; offered to "https" servers.
std::int32_t set_certificate(KVWSEngine* e, const char16_t* file) {
  self(e)->certificate.clear();
  if (!file || !*file) return 0;
  const std::u16string_view name(file);
  const bool windows = name.find(u'\\') != std::u16string_view::npos || (name.size() > 1 && name[1] == u':');
  const std::optional<std::string> host = windows ? kvp::file::host_path(name) : std::optional<std::string>(utf8(file));
  if (!host) return self(e)->Fail("No such client certificate file: " + utf8(file));
  self(e)->certificate = *host;
  return 0;
}

// The request's element of one parameter.
std::string request_element(const Param& p) {
  const std::string name = kvws::xml_escape(p.name);
  if (p.nil) return "<" + name + " xsi:nil=\"true\"/>";
  if (!p.array) return "<" + name + ">" + kvws::xml_escape(p.values.empty() ? "" : p.values[0]) + "</" + name + ">";
  std::string item(kvws::schema_of(element_type(p.type)));
  if (item.empty()) item = "item";
  std::string out = "<" + name + ">";
  for (const std::string& v : p.values) out += "<" + item + ">" + kvws::xml_escape(v) + "</" + item + ">";
  return out + "</" + name + ">";
}

std::int32_t invoke(KVWSEngine* engine) {
  Engine* e = self(engine);
  e->DropReply();
  if (e->method.empty()) return e->Fail("No method is set");
  const std::string endpoint = e->endpoint.empty() ? e->url : e->endpoint;
  if (endpoint.empty()) return e->Fail("No endpoint is set for " + e->method);
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
      "<soap:Body><" +
      kvws::xml_escape(e->method);
  if (!e->ns.empty()) body += " xmlns=\"" + kvws::xml_escape(e->ns) + "\"";
  body += ">";
  for (const Param& p : e->params)
    if (p.set && p.dir != "out") body += request_element(p);
  body += "</" + kvws::xml_escape(e->method) + "></soap:Body></soap:Envelope>";
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "text/xml; charset=utf-8"},
      {"SOAPAction", "\"" + (e->action.empty() ? e->ns + e->method : e->action) + "\""}};
  if (!e->user.empty()) headers.emplace_back("Authorization", "Basic " + kvws::base64(e->user + ":" + e->password));
  kvws::HttpReply reply;
  std::string error;
  const int seconds = e->timeout > 0 ? e->timeout : kDefaultTimeoutSeconds;
  if (kvws::http_request("POST", endpoint, headers, body, seconds * 1000, &reply, &error, e->certificate,
                         e->proxy ? &*e->proxy : nullptr) != kvws::KVWS_HTTP_OK)
    return e->Fail(error);
  return kvws::take_soap_answer(e, reply, endpoint);
}

std::int32_t param_type(KVWSEngine* e, std::int32_t index, char16_t* out) {
  Param* p = self(e)->At(index);
  const std::u16string type = kvp::text::from_utf8(p ? p->type : std::string());
  if (out) std::memcpy(out, type.c_str(), (type.size() + 1) * sizeof(char16_t));
  return static_cast<std::int32_t>(type.size());
}

std::int32_t param_value(KVWSEngine* engine, kvp::Variant* out, std::int32_t index) {
  Engine* e = self(engine);
  Param* p = e->At(index);
  *out = p ? variant_of(p->type, value_node(e, index)) : kvp::Variant{};
  return 0;
}

// An array's values, or a single structure's fields.
std::int32_t param_values(KVWSEngine* engine, std::int32_t index, kvp::Variant* out) {
  Engine* e = self(engine);
  Param* p = e->At(index);
  if (!p) return 0;
  const xmlNode* node = value_node(e, index);
  std::vector<kvp::Variant> values;
  bool array = false;
  const std::string type = element_type(p->type, &array);
  if (const std::vector<Field>* fields = structure_of(e, p->type); fields && !array) {
    if (node) values = fields_of(*fields, node);
  } else {
    for (const xmlNode* c : children(node)) values.push_back(variant_of(type, c));
  }
  const auto n = static_cast<std::int32_t>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (out)
      out[i] = values[i];
    else
      kvp::com::variant_clear(&values[i]);
  }
  return n;
}

// The rows of an array of structures, each a vector of its fields.
std::int32_t struct_rows(KVWSEngine* engine, std::int32_t index, std::int32_t, KVWSRowEntry* rows) {
  Engine* e = self(engine);
  Param* p = e->At(index);
  const std::vector<Field>* fields = p ? structure_of(e, p->type) : nullptr;
  if (!fields) return 0;
  const std::vector<const xmlNode*> items = children(value_node(e, index));
  for (std::size_t i = 0; rows && i < items.size(); ++i) {
    std::vector<kvp::Variant> values = fields_of(*fields, items[i]);
    if (rows[i].fields) kvp::com::safe_array_destroy(rows[i].fields);
    rows[i].fields = kvp::com::safe_array_create_vector(kvp::VT_VARIANT, 0, static_cast<std::uint32_t>(values.size()));
    for (std::int32_t f = 0; f < static_cast<std::int32_t>(values.size()); ++f) {
      kvp::com::safe_array_put_element(rows[i].fields, &f, &values[static_cast<std::size_t>(f)]);
      kvp::com::variant_clear(&values[static_cast<std::size_t>(f)]);
    }
  }
  return static_cast<std::int32_t>(items.size());
}

void* const* slot_table() {
  static void* slots[RP_WS_SLOT_COUNT] = {};
  static const bool filled = [] {
    slots[RP_WS_SLOT_CREATED] = reinterpret_cast<void*>(created);
    slots[RP_WS_SLOT_RELEASE] = reinterpret_cast<void*>(release);
    slots[RP_WS_SLOT_ASSEMBLY] = reinterpret_cast<void*>(set_assembly);
    slots[RP_WS_SLOT_CLASS] = reinterpret_cast<void*>(set_class);
    slots[RP_WS_SLOT_METHOD] = reinterpret_cast<void*>(set_method);
    slots[RP_WS_SLOT_LAST_ERROR] = reinterpret_cast<void*>(last_error);
    slots[RP_WS_SLOT_PARAM_U8] = reinterpret_cast<void*>(set_number<std::uint8_t>);
    slots[RP_WS_SLOT_PARAM_I8] = reinterpret_cast<void*>(set_number<std::int8_t>);
    slots[RP_WS_SLOT_PARAM_I16] = reinterpret_cast<void*>(set_number<std::int16_t>);
    slots[RP_WS_SLOT_PARAM_U16] = reinterpret_cast<void*>(set_number<std::uint16_t>);
    slots[RP_WS_SLOT_PARAM_I32] = reinterpret_cast<void*>(set_number<std::int32_t>);
    slots[RP_WS_SLOT_PARAM_U32] = reinterpret_cast<void*>(set_number<std::uint32_t>);
    slots[RP_WS_SLOT_PARAM_I64] = reinterpret_cast<void*>(set_number<std::int64_t>);
    slots[RP_WS_SLOT_PARAM_U64] = reinterpret_cast<void*>(set_number<std::uint64_t>);
    slots[RP_WS_SLOT_PARAM_FLOAT] = reinterpret_cast<void*>(set_number<float>);
    slots[RP_WS_SLOT_PARAM_DOUBLE] = reinterpret_cast<void*>(set_number<double>);
    slots[RP_WS_SLOT_PARAM_BOOL] = reinterpret_cast<void*>(set_bool);
    slots[RP_WS_SLOT_PARAM_TEXT] = reinterpret_cast<void*>(set_text);
    slots[RP_WS_SLOT_PARAM_DECIMAL] = reinterpret_cast<void*>(set_text);
    slots[RP_WS_SLOT_PARAM_DATETIME] = reinterpret_cast<void*>(set_text);
    slots[RP_WS_SLOT_PARAM_ARRAY] = reinterpret_cast<void*>(set_array);
    slots[RP_WS_SLOT_STRUCT_ROWS] = reinterpret_cast<void*>(struct_rows);
    slots[RP_WS_SLOT_INVOKE] = reinterpret_cast<void*>(invoke);
    slots[RP_WS_SLOT_CREDENTIALS] = reinterpret_cast<void*>(set_credentials);
    slots[RP_WS_SLOT_PROXY] = reinterpret_cast<void*>(set_proxy);
    slots[RP_WS_SLOT_TIMEOUT] = reinterpret_cast<void*>(set_timeout);
    slots[RP_WS_SLOT_ENDPOINT] = reinterpret_cast<void*>(set_endpoint);
    slots[RP_WS_SLOT_TARGET_FOLDER] = reinterpret_cast<void*>(set_folder);
    slots[RP_WS_SLOT_AUTHENTICATION] = reinterpret_cast<void*>(set_authentication);
    slots[RP_WS_SLOT_CERTIFICATE] = reinterpret_cast<void*>(set_certificate);
    slots[RP_WS_SLOT_PARAM_TYPE] = reinterpret_cast<void*>(param_type);
    slots[RP_WS_SLOT_PARAM_VALUE] = reinterpret_cast<void*>(param_value);
    slots[RP_WS_SLOT_PARAM_VALUES] = reinterpret_cast<void*>(param_values);
    return true;
  }();
  (void)filled;
  return slots;
}

}  // namespace

std::int32_t kvws::take_soap_answer(KVWSEngine* engine, const HttpReply& reply, const std::string& endpoint) {
  Engine* e = self(engine);
  e->DropReply();
  // The answer: an envelope whose body holds the response or a fault.
  e->reply = xmlReadMemory(reply.body.data(), static_cast<int>(reply.body.size()), "reply.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const xmlNode* root = e->reply ? xmlDocGetRootElement(e->reply) : nullptr;
  const bool envelope =
      root && root->ns && std::strcmp(reinterpret_cast<const char*>(root->ns->href), kEnvelopeNs) == 0;
  const xmlNode* soapBody = envelope ? child_named(root, "Body") : nullptr;
  const std::vector<const xmlNode*> inBody = children(soapBody);
  const xmlNode* first = inBody.empty() ? nullptr : inBody[0];
  if (first && std::strcmp(reinterpret_cast<const char*>(first->name), "Fault") == 0) {
    const xmlNode* code = child_named(first, "faultcode");
    const xmlNode* text = child_named(first, "faultstring");
    std::string message = "SOAP fault";
    if (code) message += " " + content(code);
    if (text) message += ": " + content(text);
    e->DropReply();
    return e->Fail(message);
  }
  if (reply.status < 200 || reply.status > 299) {
    e->DropReply();
    return e->Fail("HTTP " + std::to_string(reply.status) + " " + reply.reason + " from " + endpoint);
  }
  if (!first) {
    e->DropReply();
    return e->Fail("The answer of " + endpoint + " is not a SOAP envelope");
  }
  e->response = const_cast<xmlNode*>(first);
  return 0;
}

KVWS_API KVWSEngine* GetWSEngine() {
  auto* e = new Engine();
  e->slots = slot_table();
  return e;
}
