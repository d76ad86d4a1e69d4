#include "engine/data/retrieve/rpwebservice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/contracts/retrieveargs.h"
#include "base/dbi/dbi.h"
#include "base/decimal/shdec.h"
#include "base/format/shformat.h"
#include "base/memory/kvstg.h"
#include "base/runtime_env/runtime_env.h"
#include "base/seams/seams.h"
#include "base/strings/kvtext.h"
#include "engine/data/retrieve/rpcrosstabsource.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/util/rpmsgbox.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/user/user.h"

namespace com = kvp;

namespace {

RPWSConnectionSink g_wsSink = nullptr;
KV_SEAM_REGISTER_ONE(g_wSConnectionSinkRegistration, "rpSetWSConnectionSink", "wSConnectionSink", g_wsSink == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

using Traits = std::char_traits<char16_t>;

using kvshared::text::same_ascii_nocase;

bool starts_no_case(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && same_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

// ---------------------------------------------------------------- the type table

struct WSType {
  std::u16string_view name;
  bool array;  // also as "T[]"
  std::uint8_t column;
  std::int32_t engine;
};

constexpr WSType kTypes[] = {
    {u"System.Boolean", true, RP_TYPE_LONG, 12},   {u"System.Byte", false, RP_TYPE_LONG, 0},
    {u"System.Char", true, RP_TYPE_CHAR, 10},      {u"System.DateTime", true, RP_TYPE_DATETIME, 15},
    {u"System.Decimal", true, RP_TYPE_DECIMAL, 13}, {u"System.Double", true, RP_TYPE_NUMBER, 9},
    {u"System.Int16", true, RP_TYPE_LONG, 2},      {u"System.Int32", true, RP_TYPE_LONG, 4},
    {u"System.Int64", true, RP_TYPE_DECIMAL, 6},   {u"System.SByte", false, RP_TYPE_ULONG, 1},
    {u"System.Single", true, RP_TYPE_REAL, 8},     {u"System.String", true, RP_TYPE_CHAR, 11},
    {u"System.TimeSpan", true, RP_TYPE_NUMBER, 9}, {u"System.UInt16", true, RP_TYPE_ULONG, 3},
    {u"System.UInt32", true, RP_TYPE_ULONG, 5},    {u"System.UInt64", true, RP_TYPE_DECIMAL, 6},
};

// The entry of a type name: plain, as an array "T[]", and either of these
// as the nullable form "System.Nullable`1[T]" (the array's brackets last).
const WSType* find_type(std::u16string_view name) {
  if (name.size() > 63) return nullptr;
  bool array = false;
  if (name.size() > 2 && name.substr(name.size() - 2) == u"[]") {
    array = true;
    name.remove_suffix(2);
  }
  constexpr std::u16string_view kNullable = u"System.Nullable`1[";
  if (starts_no_case(name, kNullable) && name.size() > kNullable.size() && name.back() == u']') {
    name = name.substr(kNullable.size(), name.size() - kNullable.size() - 1);
  }
  for (const WSType& t : kTypes)
    if (same_ascii_nocase(t.name, name) && (!array || t.array)) return &t;
  return nullptr;
}

// ---------------------------------------------------------------- texts of the record

// The entries of the input-parameter text: type name and parameter name.
struct ParamEntry {
  std::u16string type, name;
};

std::vector<ParamEntry> param_entries(const char16_t* text) {
  std::vector<ParamEntry> out;
  std::u16string_view rest(text ? text : u"");
  while (!rest.empty()) {
    const std::size_t comma = rest.find(u',');
    const std::u16string_view entry = rest.substr(0, comma);
    const std::size_t colon = entry.find(u':');
    if (colon == std::u16string_view::npos) break;
    out.push_back({std::u16string(entry.substr(0, colon)), std::u16string(entry.substr(colon + 1))});
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::u16string attribute(std::u16string_view element, std::u16string_view name) {
  const std::size_t at = element.find(name);
  if (at == std::u16string_view::npos) return {};
  const std::u16string_view value = element.substr(at + name.size());
  return std::u16string(value.substr(0, value.find(u'\'')));
}

// ---------------------------------------------------------------- items

template <typename T>
void* new_item(RPInstance* r, const T& value) {
  void* block = kvstg_alc(r->storage, sizeof(T), r->pool);
  if (block) std::memcpy(block, &value, sizeof(T));
  return block;
}

void* text_item(RPInstance* r, const char16_t* text, std::size_t length) {
  auto* out = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((length + 1) * 2), r->pool));
  if (!out) return nullptr;
  Traits::copy(out, text, length);
  out[length] = 0;
  return out;
}

std::u16string bstr_text(const char16_t* b) {
  return b ? std::u16string(b, kvp::ole::sys_string_len(const_cast<char16_t*>(b))) : std::u16string();
}

}  // namespace

std::uint8_t rpWSTypeToColumnType(std::u16string_view name) {
  const WSType* t = find_type(name);
  return t ? t->column : 0;
}

std::int32_t rpWSTypeToEngineType(std::u16string_view name) {
  const WSType* t = find_type(name);
  return t ? t->engine : 0;
}

std::u16string rpWSFindParamElement(std::u16string_view definition, std::int32_t index) {
  const std::u16string_view mark = index < 0 ? u"<return name='" : u"<param name='";
  std::size_t at = definition.find(mark);
  for (std::int32_t i = 0; i < index && at != std::u16string_view::npos; ++i) at = definition.find(mark, at + 1);
  if (at == std::u16string_view::npos) return {};
  const std::size_t end = definition.find(u'>', at);
  return std::u16string(definition.substr(at, end == std::u16string_view::npos ? end : end - at + 1));
}

std::u16string rpWSParamName(std::u16string_view element) { return attribute(element, u"name='").substr(0, 63); }

bool rpWSParamIsArray(std::u16string_view element) {
  const std::size_t at = element.find(u"ArrayDim='");
  return at != std::u16string_view::npos && at + 10 < element.size() && element[at + 10] == u'1';
}

bool rpWSParamIsInOut(std::u16string_view element) {
  const std::size_t at = element.find(u"dir='");
  return at != std::u16string_view::npos && element.substr(at + 5, 5) == u"inout";
}

std::int32_t rpWSFindParamIndex(std::u16string_view name, const char16_t* inputParms) {
  const std::vector<ParamEntry> entries = param_entries(inputParms);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == name) return static_cast<std::int32_t>(i);
  return static_cast<std::int32_t>(entries.size());
}

std::int32_t rpWSFindParamType(std::u16string_view name, const char16_t* inputParms) {
  for (const ParamEntry& e : param_entries(inputParms))
    if (std::u16string_view(e.name).substr(0, name.size()) == name) return rpWSTypeToEngineType(e.type);
  return -1;
}

shlist* rpWSStructureColumns(const RPWebService* service, kvstg_context* storage, kvstg_pool* pool) {
  std::u16string_view text(service && service->structureName ? service->structureName : u"");
  const std::size_t open = text.find(u'(');
  text = open == std::u16string_view::npos ? std::u16string_view() : text.substr(open + 1);
  shlist* list = shlist_new(storage, pool);
  if (!list) return nullptr;
  const auto fail = [&]() -> shlist* {
    rpWSFreeStructureColumns(list, storage);
    return nullptr;
  };
  while (!text.empty()) {
    const std::size_t comma = text.find(u',');
    const std::u16string_view entry = text.substr(0, comma);
    text = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
    const std::size_t blank = entry.find(u' ');
    const std::u16string_view type = entry.substr(0, blank);
    const std::u16string_view name = blank == std::u16string_view::npos ? std::u16string_view() : entry.substr(blank + 1);
    auto* d = static_cast<KvDbColumnDesc*>(kvstg_alc(storage, sizeof(KvDbColumnDesc), pool));
    if (!d) return fail();
    std::memset(static_cast<void*>(d), 0, sizeof(KvDbColumnDesc));
    d->name = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((name.size() + 1) * 2), pool));
    if (d->name) {
      std::copy(name.begin(), name.end(), d->name);
      d->name[name.size()] = 0;
    }
    d->indicatorSize = 4;
    d->length = 80;
    switch (rpWSTypeToColumnType(type)) {
      case RP_TYPE_CHAR: d->length = 64; d->type = 1; break;
      case RP_TYPE_NUMBER: d->type = 3; break;
      case RP_TYPE_DATETIME: d->type = 9; break;
      case RP_TYPE_DATE: d->type = 7; break;
      case RP_TYPE_TIME: d->type = 8; break;
      case RP_TYPE_TIMESTAMP: d->length = 64; d->type = 18; break;
      case RP_TYPE_DECIMAL: d->length = 160; d->scale = 2; d->type = 4; break;
      case RP_TYPE_REAL: d->type = 21; break;
      case RP_TYPE_LONG: d->type = 22; break;
      case RP_TYPE_ULONG: d->type = 20; break;
      default:
        kvstg_fee(storage, d->name);
        kvstg_fee(storage, d);
        return fail();
    }
    shlist_insert(list, d);
  }
  return list;
}

void rpWSFreeStructureColumns(shlist* list, kvstg_context* storage) {
  if (!list) return;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    kvstg_fee(storage, static_cast<KvDbColumnDesc*>(e)->name);
    kvstg_fee(storage, e);
  }
  shlist_delete(list);
}

std::u16string rpWSDateTimeText(const SHTime* t) {
  char16_t out[40] = {};
  shformatDateTime(out, 32, u"[SHORTDATE] [TIME]", t, SHFMT_REQUEST_VALUE);
  return out;
}

std::u16string rpWSDecimalText(const SHDEC* d) {
  char16_t out[64] = {};
  shDecToAscii(out, d);
  return std::u16string(out).substr(0, 35);
}

namespace {
std::string ascii_of(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text)
    if (c < 128) ascii += static_cast<char>(c);
  return ascii;
}
}  // namespace

std::int64_t rpWSTextToInt64(std::u16string_view text) { return std::strtoll(ascii_of(text).c_str(), nullptr, 10); }
std::uint64_t rpWSTextToUInt64(std::u16string_view text) {
  return std::strtoull(ascii_of(text).c_str(), nullptr, 10);
}

std::int32_t rpWSCountListItems(std::u16string_view list) {
  return static_cast<std::int32_t>(std::count(list.begin(), list.end(), u',')) + 1;
}

void rpWSParseDateTime(SHTime* out, const char16_t* text) {
  *out = SHTime{};
  if (!text || !*text) {
    out->year = SHTIME_NO_DATE;
    out->hour = SHTIME_NO_TIME;
    return;
  }
  // Digits by field along the pattern; every other pattern character skips
  // one character of the text.
  constexpr std::u16string_view kPattern = u"yyyy-mm-ddThh:mm:ss.sssssss+zz:xx";
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  std::int32_t* fields[] = {&year, &month, &day, &hour, &minute, &second, &fraction};
  std::size_t field = 0;
  char16_t previous = 0;
  const char16_t* p = text;
  for (std::size_t i = 0; i < kPattern.size() && *p; ++i, ++p) {
    const char16_t c = kPattern[i];
    const bool digit = c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's';
    if (!digit) {
      if (previous == u'y' || previous == u'm' || previous == u'd' || previous == u'h' || previous == u's') ++field;
      previous = c;
      continue;
    }
    previous = c;
    if (field < std::size(fields) && *p >= u'0' && *p <= u'9') *fields[field] = *fields[field] * 10 + (*p - u'0');
  }
  out->year = static_cast<std::int16_t>(year - 1900);
  out->month = static_cast<std::uint8_t>(month > 0 ? month - 1 : 0);
  out->day = static_cast<std::uint8_t>(day);
  out->hour = static_cast<std::uint8_t>(hour);
  out->minute = static_cast<std::uint8_t>(minute);
  out->second = static_cast<std::uint8_t>(second);
  out->microseconds = fraction / 10;
}

void* rpWSVariantToItem(RPInstance* r, const com::Variant* v, std::uint8_t type) {
  if (!r || !v) return nullptr;
  com::Variant value = *v;
  const bool byRef = (v->vt & com::VT_BYREF) != 0;
  const com::VARTYPE vt = static_cast<com::VARTYPE>(v->vt & ~com::VT_BYREF);
  if (byRef) {
    if (!v->byref) return nullptr;
    switch (vt) {
      case com::VT_I2: value.iVal = *v->piVal; break;
      case com::VT_I4: case com::VT_UI4: value.lVal = *v->plVal; break;
      case com::VT_R4: value.fltVal = *static_cast<const float*>(v->byref); break;
      case com::VT_R8: value.dblVal = *v->pdblVal; break;
      case com::VT_BSTR: value.bstrVal = *v->pbstrVal; break;
      case com::VT_BOOL: value.boolVal = *v->pboolVal; break;
      case com::VT_I1: case com::VT_UI1: value.bVal = *static_cast<const std::uint8_t*>(v->byref); break;
      case com::VT_UI2: value.iVal = *v->piVal; break;
      case com::VT_I8: case com::VT_UI8: value.llVal = *static_cast<const std::int64_t*>(v->byref); break;
      default: return nullptr;
    }
  }
  switch (vt) {
    case com::VT_I2:
      if (type == RP_TYPE_LONG) return new_item<std::int32_t>(r, value.iVal);
      break;
    case com::VT_I4:
      if (type == RP_TYPE_LONG || type == RP_TYPE_ULONG) return new_item<std::int32_t>(r, value.lVal);
      break;
    case com::VT_R4:
      if (type == RP_TYPE_REAL) return new_item<float>(r, value.fltVal);
      break;
    case com::VT_R8:
      if (type == RP_TYPE_NUMBER) return new_item<double>(r, value.dblVal);
      break;
    case com::VT_BSTR: {
      const std::u16string text = bstr_text(value.bstrVal);
      if (type == RP_TYPE_CHAR) return text_item(r, text.c_str(), text.size());
      if (type == RP_TYPE_DECIMAL) {
        SHDEC d{};
        return shAsciiToDec(&d, text.c_str()) ? new_item(r, d) : nullptr;
      }
      if (type == RP_TYPE_DATETIME || type == RP_TYPE_DATE || type == RP_TYPE_TIME) {
        SHTime t{};
        rpWSParseDateTime(&t, text.c_str());
        return new_item(r, t);
      }
      break;
    }
    case com::VT_BOOL:
      if (type == RP_TYPE_LONG)
        return new_item<std::int32_t>(r, static_cast<std::uint16_t>(value.boolVal) == 0xFFFFu ? 1 : 0);
      break;
    case com::VT_I1:
      if (type == RP_TYPE_LONG) return new_item<std::int32_t>(r, static_cast<std::int8_t>(value.bVal));
      break;
    case com::VT_UI1:
      if (type == RP_TYPE_ULONG) return new_item<std::uint32_t>(r, value.bVal);
      break;
    case com::VT_UI2:
      if (type == RP_TYPE_ULONG) return new_item<std::uint32_t>(r, static_cast<std::uint16_t>(value.iVal));
      break;
    case com::VT_UI4:
      if (type == RP_TYPE_ULONG) return new_item<std::uint32_t>(r, static_cast<std::uint32_t>(value.lVal));
      break;
    case com::VT_I8:
    case com::VT_UI8:
      // The engine hands 64-bit integers over as their text.
      if (type == RP_TYPE_DECIMAL && !byRef) {
        const std::u16string text = bstr_text(value.bstrVal);
        SHDEC d{};
        return shAsciiToDec(&d, text.c_str()) ? new_item(r, d) : nullptr;
      }
      break;
    default: break;
  }
  return nullptr;
}

// ---------------------------------------------------------------- engine objects

RPWSEngine::~RPWSEngine() {
  if (engine) Call(RP_WS_SLOT_RELEASE);
}

std::int32_t RPWSEngine::EnsureEngine() {
  if (!engineNeeded) return 0;
  if (!module) return -17;
  auto make = reinterpret_cast<KVGetWSEngine>(kvp::dl::get_proc_address(module, "GetWSEngine"));
  engine = make ? make() : nullptr;
  if (!engine) return -1;
  Call(RP_WS_SLOT_CREATED);
  engineNeeded = false;
  return 0;
}

void RPWSEngine::FetchLastError() {
  const std::int32_t length = Call(RP_WS_SLOT_LAST_ERROR, static_cast<char16_t*>(nullptr));
  if (length < 1) {
    lastError.clear();
    return;
  }
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  Call(RP_WS_SLOT_LAST_ERROR, text.data());
  text.resize(Traits::length(text.c_str()));
  lastError = std::move(text);
}

std::int32_t RPWSEngine::SetOnce(std::int32_t slot, const char16_t* text, std::u16string* last) {
  bool* known = slot == RP_WS_SLOT_ASSEMBLY ? &hasAssembly_ : slot == RP_WS_SLOT_CLASS ? &hasClass_ : &hasMethod_;
  const std::u16string value = text ? text : u"";
  if (*known && *last == value) return 0;
  const std::int32_t result = Call(slot, value.c_str());
  if (result != 0) {
    FetchLastError();
    *known = false;
    return result;
  }
  *last = value;
  *known = true;
  return 0;
}

void RPWSEngine::SetTargetFolder() {
  const kvp::HMODULE sys = kvp::dl::loaded_module(u"kvsys120.dll");
  auto target = sys ? reinterpret_cast<const char16_t* (*)()>(kvp::dl::get_proc_address(sys, "KV_UtilGetKVTargetName"))
                    : nullptr;
  if (!target) return;
  const std::u16string_view path(target() ? target() : u"");
  const std::size_t slash = path.rfind(u'\\');
  std::u16string folder;
  if (slash != std::u16string_view::npos) {
    folder = path.substr(0, slash);
  } else {
    const std::size_t colon = path.rfind(u':');
    if (colon != std::u16string_view::npos) folder = path.substr(0, colon + 1);
  }
  Call(RP_WS_SLOT_TARGET_FOLDER, folder.c_str());
}

std::int32_t RPWSEngine::Connect(const RPWebService* service) {
  if (const std::int32_t made = EnsureEngine(); made != 0) return made;
  SetTargetFolder();
  if (const std::int32_t set = SetAssembly(service ? service->assembly : nullptr); set != 0) return set;
  std::u16string name = service && service->nameSpace ? service->nameSpace : u"";
  name += u".";
  if (service && service->className) name += service->className;
  return SetClass(name.c_str());
}

void RPWSEngine::SetConnection(const RPWSConnection& c) {
  const auto take = [](std::u16string* to, const char16_t* from) {
    if (from) *to = from;
  };
  take(&endpoint, c.endpoint);
  windowsAuthentication = c.useWindowsIntegratedAuthentication == 1;
  take(&authenticationMode, c.authenticationMode);
  take(&userDomain, c.userDomain);
  take(&userName, c.userName);
  take(&password, c.password);
  take(&certificateFile, c.clientCertificateFile);
  take(&proxyServer, c.proxyServerHostName);
  proxyPort = c.proxyServerPort;
  take(&proxyUser, c.proxyServerUserName);
  take(&proxyPassword, c.proxyServerPassword);
  timeout = c.timeout;
}

void RPWSEngine::CopySettings(const RPWSEngine& o) {
  endpoint = o.endpoint;
  authenticationMode = o.authenticationMode;
  userDomain = o.userDomain;
  userName = o.userName;
  password = o.password;
  certificateFile = o.certificateFile;
  proxyServer = o.proxyServer;
  proxyUser = o.proxyUser;
  proxyPassword = o.proxyPassword;
  windowsAuthentication = o.windowsAuthentication;
  proxyPort = o.proxyPort;
  timeout = o.timeout;
}

std::int32_t RPWSEngine::ApplyConnection() {
  const std::u16string port = proxyPort ? std::u16string(kvp::text::from_utf8(std::to_string(proxyPort))) : u"0";
  std::int32_t result = Call(RP_WS_SLOT_ENDPOINT, endpoint.c_str());
  if (result == 0) result = Call(RP_WS_SLOT_CREDENTIALS, userName.c_str(), password.c_str());
  if (result == 0)
    result = Call(RP_WS_SLOT_AUTHENTICATION, authenticationMode.c_str(), userDomain.c_str(),
                  static_cast<std::uint8_t>(windowsAuthentication ? 1 : 0));
  if (result == 0) result = Call(RP_WS_SLOT_CERTIFICATE, certificateFile.c_str());
  if (result == 0)
    result = Call(RP_WS_SLOT_PROXY, u"", proxyServer.c_str(), port.c_str(), u"", proxyUser.c_str(),
                  proxyPassword.c_str());
  if (result == 0) result = Call(RP_WS_SLOT_TIMEOUT, timeout);
  if (result != 0) FetchLastError();
  return result;
}

std::int32_t RPWSEngine::Invoke() {
  std::int32_t result = -1;
  try {
    result = Call(RP_WS_SLOT_INVOKE);
  } catch (...) {
    rpDataServices().MessageBox(instance, u"Caught excption", u"WS Execption", kvp::MB_OKCANCEL);
    return -1;
  }
  if (result < 0) FetchLastError();
  return result;
}

RPWSRuntime::RPWSRuntime(RPInstance* r) : instance(r) {
  // The second build's host runs the other runtime.
  module = kvp::dl::load_library(KV_RT_GetEnvironment() == 131072 ? u"rpNetWSRuntime110.dll"
                                                                          : u"kvNetWSRuntime120.dll");
}

RPWSRuntime::~RPWSRuntime() {
  for (RPWSEngine*& e : engines) {
    delete e;
    e = nullptr;
  }
  if (module) kvp::dl::free_library(module);
}

RPWSEngine* RPWSRuntime::NewEngine(std::int32_t slot) {
  if (slot < 0 || slot > 3) return nullptr;
  delete engines[slot];
  engines[slot] = new RPWSEngine(instance, module);
  return engines[slot];
}

RPWSEngine* RPWSRuntime::GetEngine(std::int32_t slot) const { return slot >= 0 && slot <= 3 ? engines[slot] : nullptr; }

// ---------------------------------------------------------------- errors

std::int32_t rpNotifyWsError(RPInstance* r, const char16_t* operation, std::int32_t row, const RPWebService* service,
                             const char16_t* error, const char16_t* buffer) {
  if (!r) return 0;
  RPDataTable* t = r->dataTable;
  if (!buffer) buffer = t && t->primaryBuffer ? t->primaryBuffer->Name() : u"Primary";
  const char16_t* info = service && service->wsdl && *service->wsdl ? service->wsdl
                         : service && service->assembly                ? service->assembly
                                                                       : u"";
  const std::u16string_view infoView(info);
  std::u16string where = starts_no_case(infoView, u"file:") || starts_no_case(infoView, u"http:") ||
                                 starts_no_case(infoView, u"https:")
                             ? std::u16string(infoView)
                             : u"Assembly:" + std::u16string(infoView);
  const std::u16string method = service && service->method ? service->method : u"";
  const std::u16string text = error ? error : u"";
  RPNotifyArgs args;
  args.word[1] = reinterpret_cast<std::intptr_t>(operation);
  args.word[2] = row;
  args.word[3] = reinterpret_cast<std::intptr_t>(buffer);
  args.word[4] = reinterpret_cast<std::intptr_t>(where.c_str());
  args.word[5] = reinterpret_cast<std::intptr_t>(method.c_str());
  args.message = text;
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_WS_ERROR, &args);
  if (rpInstanceLost(r) || answer != 0 || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return answer;
  std::u16string box = u"Operation: " + std::u16string(operation ? operation : u"") + u"\r\n";
  if (row > 0) box += u"Row: " + kvp::text::from_utf8(std::to_string(row)) + u"\r\n";
  box += u"Buffer: " + std::u16string(buffer) + u"\r\n";
  box += u"WS Info: " + where + u"\r\n";
  box += u"Method: " + method + u"\r\n";
  box += u"Error message: " + text;
  rpDataServices().MessageBox(r, box.c_str(), u"Web Service Error",
                              kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION | kvp::MB_OK);
  return answer;
}

// ---------------------------------------------------------------- the strategy

struct RPWSState {
  std::unique_ptr<RPWSRuntime> runtime;
  RPWSEngine* engine = nullptr;
  // The result of the last call, by its shape.
  enum class Shape { None, Value, Values, Structure, Structures } shape = Shape::None;
  com::Variant value{};
  std::vector<com::Variant> values;  // the values, or the structure's fields
  std::vector<KVWSRowEntry> rows;
  std::uint8_t elementType = 0;  // 0: the result is the structure
  bool resultKnown = false;
  std::u16string resultName, resultType;
  bool resultArray = false, resultInOut = false;

  void DropResult() {
    kvp::com::variant_clear(&value);
    for (com::Variant& v : values) kvp::com::variant_clear(&v);
    values.clear();
    for (KVWSRowEntry& e : rows)
      if (e.fields) kvp::com::safe_array_destroy(e.fields);
    rows.clear();
    shape = Shape::None;
  }
  ~RPWSState() { DropResult(); }
};

namespace {

RPWSState* state_of(RPRetrieveWS* self) {
  if (!self->state) self->state = new RPWSState();
  return self->state;
}

// The retrieval's engine object, made with the table's runtime when missing.
RPWSEngine* retrieval_engine(RPRetrieveWS* self, RPInstance* r) {
  RPWSState* s = state_of(self);
  if (!s->runtime) s->runtime = std::make_unique<RPWSRuntime>(r);
  RPWSEngine* e = s->runtime->GetEngine(0);
  return e ? e : s->runtime->NewEngine(0);
}

std::int16_t ws_error(RPRetrieveWS* self, RPInstance* r, const char16_t* operation) {
  RPWSState* s = state_of(self);
  rpNotifyWsError(r, operation, 0, self->service, s->engine ? s->engine->lastError.c_str() : u"");
  return -17;
}

std::int16_t op_connect(RPRetrieveWS* self, RPInstance* r) {
  RPWebService* ws = self->service;
  if (!ws || !ws->assembly) return 0;
  RPWSState* s = state_of(self);
  s->engine = retrieval_engine(self, r);
  return static_cast<std::int16_t>(s->engine->Connect(ws));
}

std::u16string datetime_text(const SHTime* t) { return rpWSDateTimeText(t); }
std::u16string decimal_text(const SHDEC* d) { return rpWSDecimalText(d); }
std::int64_t text_to_int64(const std::u16string& text) { return rpWSTextToInt64(text); }

// Sets parameter p from one retrieval argument: 0, or the engine's failure.
std::int32_t set_parameter(RPWSEngine* e, std::int32_t p, std::int32_t code, const RPRetrieveArg& a) {
  const bool list = a.count != RP_SINGLE_VALUE;
  const std::uint32_t n = list ? a.count : 1;
  void* const* elements = list ? static_cast<void* const*>(a.value) : &a.value;
  const auto element = [&](std::uint32_t i) { return elements ? elements[i] : nullptr; };
  const auto array = [&](const void* data) { return e->Call(RP_WS_SLOT_PARAM_ARRAY, p, data, code, static_cast<std::int32_t>(n)); };
  switch (a.type) {
    case 1: {  // text
      if (!list) return e->Call(RP_WS_SLOT_PARAM_TEXT, p, static_cast<const char16_t*>(a.value));
      std::vector<const char16_t*> pointers(n);
      for (std::uint32_t i = 0; i < n; ++i) pointers[i] = static_cast<const char16_t*>(element(i));
      return array(pointers.data());
    }
    case 2: {  // number
      const auto number = [&](std::uint32_t i) { return element(i) ? *static_cast<const double*>(element(i)) : 0.0; };
      if (!list && !a.value) return 0;
      switch (code) {
        case 0: return e->Call(RP_WS_SLOT_PARAM_U8, p, static_cast<std::uint8_t>(static_cast<std::int64_t>(number(0))));
        case 1: return e->Call(RP_WS_SLOT_PARAM_I8, p, static_cast<std::int8_t>(static_cast<std::int64_t>(number(0))));
        case 2:
        case 3: {
          if (!list) return e->Call(RP_WS_SLOT_PARAM_I16, p, static_cast<std::int16_t>(number(0)));
          std::vector<std::int16_t> v(n);
          for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(number(i));
          return array(v.data());
        }
        case 4:
        case 5: {
          if (!list) return e->Call(RP_WS_SLOT_PARAM_I32, p, static_cast<std::int32_t>(number(0)));
          std::vector<std::int32_t> v(n);
          for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<std::int32_t>(number(i));
          return array(v.data());
        }
        case 8: {
          if (!list) return e->Call(RP_WS_SLOT_PARAM_FLOAT, p, static_cast<float>(number(0)));
          std::vector<float> v(n);
          for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<float>(number(i));
          return array(v.data());
        }
        case 9: {
          if (!list) return e->Call(RP_WS_SLOT_PARAM_DOUBLE, p, number(0));
          std::vector<double> v(n);
          for (std::uint32_t i = 0; i < n; ++i) v[i] = number(i);
          return array(v.data());
        }
        default: return 0;
      }
    }
    case 3:
    case 4:
    case 5: {  // datetime, date, time
      std::vector<std::u16string> held(n);
      std::vector<const char16_t*> pointers(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (element(i)) held[i] = datetime_text(static_cast<const SHTime*>(element(i)));
        pointers[i] = element(i) ? held[i].c_str() : nullptr;
      }
      if (!list) return a.value ? e->Call(RP_WS_SLOT_PARAM_DATETIME, p, pointers[0]) : 0;
      return array(pointers.data());
    }
    case 10: {  // decimal
      std::vector<std::u16string> held(n);
      for (std::uint32_t i = 0; i < n; ++i)
        if (element(i)) held[i] = decimal_text(static_cast<const SHDEC*>(element(i)));
      if (!list && !a.value) return 0;
      if (code == 6) {
        if (!list) return e->Call(RP_WS_SLOT_PARAM_I64, p, text_to_int64(held[0]));
        std::vector<std::int64_t> v(n);
        for (std::uint32_t i = 0; i < n; ++i) v[i] = text_to_int64(held[i]);
        return array(v.data());
      }
      if (code == 13) {
        if (!list) return e->Call(RP_WS_SLOT_PARAM_DECIMAL, p, held[0].c_str());
        std::vector<const char16_t*> pointers(n);
        for (std::uint32_t i = 0; i < n; ++i) pointers[i] = held[i].c_str();
        return array(pointers.data());
      }
      return 0;
    }
    default: return 0;
  }
}

std::int16_t set_parameters(RPRetrieveWS* self, RPInstance* r, const RPRetrieveArgs* args) {
  if (!args) return 0;
  RPWSEngine* e = state_of(self)->engine;
  const std::vector<ParamEntry> entries = param_entries(self->service->inputParms);
  std::size_t p = 0;
  for (std::uint16_t a = 0; a < args->count && p < entries.size(); ++p) {
    if (static_cast<std::int32_t>(p) == self->service->resultSetParm) continue;
    const std::int32_t code = rpWSTypeToEngineType(entries[p].type);
    if (set_parameter(e, static_cast<std::int32_t>(p), code, args->entries[a]) != 0) {
      ws_error(self, r, u"Retrieve");
      return -5;
    }
    ++a;
  }
  return 0;
}

std::int16_t prepare_result(RPRetrieveWS* self) {
  RPWSState* s = state_of(self);
  RPWSEngine* e = s->engine;
  RPWebService* ws = self->service;
  const std::int32_t index = ws->resultSetParm;
  if (!s->resultKnown) {
    const std::int32_t length = e->Call(RP_WS_SLOT_PARAM_TYPE, index, static_cast<char16_t*>(nullptr));
    if (length < 1) return -17;
    std::u16string type(static_cast<std::size_t>(length) + 1, u'\0');
    e->Call(RP_WS_SLOT_PARAM_TYPE, index, type.data());
    type.resize(Traits::length(type.c_str()));
    // A result whose type names the structure is the structure: the name
    // after the first "." against the structure text's beginning, over as
    // many bytes as the name has characters (so "Person[]" matches "Pers").
    const std::size_t dot = type.find(u'.');
    const std::u16string after = dot == std::u16string::npos ? std::u16string() : type.substr(dot + 1);
    const std::u16string_view structure(ws->structureName ? ws->structureName : u"");
    if (!after.empty() && structure.size() * 2 >= after.size() &&
        std::memcmp(structure.data(), after.data(), after.size()) == 0) {
      s->elementType = 0;
    } else {
      s->elementType = rpWSTypeToColumnType(type);
      if (!s->elementType) return -17;
    }
    s->resultType = type;
    const std::u16string element = rpWSFindParamElement(ws->methodDefinition ? ws->methodDefinition : u"", index);
    s->resultName = rpWSParamName(element);
    s->resultArray = rpWSParamIsArray(element);
    s->resultInOut = rpWSParamIsInOut(element);
    s->resultKnown = true;
  }
  if (index == -1 || !(s->resultInOut && s->resultArray)) return 0;
  // An in-out array result starts empty.
  std::int32_t code = -1;
  switch (s->elementType) {
    case RP_TYPE_CHAR: code = 11; break;
    case RP_TYPE_NUMBER: {
      const std::int32_t c = rpWSTypeToEngineType(s->resultType);
      if (c == 0 || c == 1 || c == 2 || c == 3 || c == 4 || c == 5 || c == 8 || c == 9) code = c;
      break;
    }
    case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: code = 15; break;
    case RP_TYPE_DECIMAL: case RP_TYPE_ULONG: code = 13; break;
    case 0: code = 16; break;
    default: break;
  }
  if (code >= 0) e->Call(RP_WS_SLOT_PARAM_ARRAY, index, static_cast<const void*>(nullptr), code, 0);
  return 0;
}

// The call: method, connection, parameters, result, invoke, result taken.
std::int16_t invoke(RPRetrieveWS* self, RPInstance* r, const RPRetrieveArgs* args) {
  RPWSState* s = state_of(self);
  RPWSEngine* e = s->engine;
  RPWebService* ws = self->service;
  if (e->SetMethod(ws->methodDefinition) != 0 || e->ApplyConnection() != 0) return ws_error(self, r, u"Connect");
  if (set_parameters(self, r, args) != 0) return -17;
  if (prepare_result(self) != 0 || e->Invoke() != 0) return ws_error(self, r, u"Retrieve");
  s->DropResult();
  const std::int32_t index = ws->resultSetParm;
  const bool several = s->elementType == 0 && r->dataTable->columnCount > 2;
  const auto take_values = [&] {
    const std::int32_t n = e->Call(RP_WS_SLOT_PARAM_VALUES, index, static_cast<com::Variant*>(nullptr));
    if (n <= 0) return;
    s->values.assign(static_cast<std::size_t>(n), com::Variant{});
    e->Call(RP_WS_SLOT_PARAM_VALUES, index, s->values.data());
  };
  if (several && s->resultArray) {
    s->shape = RPWSState::Shape::Structures;
    const std::int32_t n = e->Call(RP_WS_SLOT_STRUCT_ROWS, index, 16, static_cast<KVWSRowEntry*>(nullptr));
    if (n > 0) {
      s->rows.assign(static_cast<std::size_t>(n), KVWSRowEntry{});
      for (KVWSRowEntry& row : s->rows) row.fields = kvp::com::safe_array_create_vector(com::VT_VARIANT, 0, 1);
      e->Call(RP_WS_SLOT_STRUCT_ROWS, index, 16, s->rows.data());
    }
  } else if (several) {
    s->shape = RPWSState::Shape::Structure;
    take_values();
  } else if (s->resultArray) {
    s->shape = RPWSState::Shape::Values;
    take_values();
  } else {
    s->shape = RPWSState::Shape::Value;
    e->Call(RP_WS_SLOT_PARAM_VALUE, &s->value, index);
  }
  return 0;
}

// One row from the values of its columns (column c from value c - 1); false
// when the row could not be stored.
template <typename Value>
bool put_row(RPInstance* r, std::int32_t columns, Value value_of) {
  RPDataTable* t = r->dataTable;
  RPDataBuffer* b = t->primaryBuffer;
  const std::int32_t index = b->rowCount;
  bool made = false;
  for (std::int32_t c = 1; c < t->columnCount && c <= columns; ++c) {
    com::Variant v{};
    if (!value_of(c - 1, &v)) continue;
    void* item = rpWSVariantToItem(r, &v, t->columns[c].type);
    kvp::com::variant_clear(&v);
    if (b->PutItem(index, c, item) != 1) {
      if (item) kvstg_fee(r->storage, item);
      return false;
    }
    made = true;
  }
  return made || b->PutItem(index, 1, nullptr) == 1;
}

void op_fetch(RPRetrieveWS* self, RPInstance* r, std::int32_t limit, std::int32_t, std::int32_t) {
  RPWSState* s = state_of(self);
  RPDataTable* t = r->dataTable;
  const std::int32_t columns = t->columnCount - 1;
  switch (s->shape) {
    case RPWSState::Shape::Structures: {
      std::int32_t taken = 0;
      for (KVWSRowEntry& row : s->rows) {
        if (taken >= limit) break;
        put_row(r, columns, [&](std::int32_t i, com::Variant* out) {
          return row.fields && kvp::com::safe_array_get_element(row.fields, &i, out) == 0;
        });
        ++taken;
      }
      break;
    }
    case RPWSState::Shape::Structure:
      if (!s->values.empty())
        put_row(r, static_cast<std::int32_t>(s->values.size()), [&](std::int32_t i, com::Variant* out) {
          return kvp::com::variant_copy(out, &s->values[static_cast<std::size_t>(i)]) == 0;
        });
      break;
    case RPWSState::Shape::Values:
      for (com::Variant& v : s->values)
        put_row(r, 1, [&](std::int32_t, com::Variant* out) { return kvp::com::variant_copy(out, &v) == 0; });
      break;
    case RPWSState::Shape::Value:
      put_row(r, 1, [&](std::int32_t, com::Variant* out) { return kvp::com::variant_copy(out, &s->value) == 0; });
      break;
    case RPWSState::Shape::None: break;
  }
  s->DropResult();
}

// The staging list is the structure's fields as described columns.
struct Staging {
  explicit Staging(RPInstance* r) : r(r) {}
  ~Staging() { rpWSFreeStructureColumns(list, r->storage); }
  RPInstance* r;
  shlist* list = nullptr;
};

std::int16_t op_execute(RPRetrieveWS* self, RPInstance* r, void* arguments, std::int32_t repaint,
                        std::int32_t events, std::int32_t rebuild) {
  RPDataTable* t = r->dataTable;
  t->flags &= ~RP_TABLE_CANCEL;
  if (op_connect(self, r) != 0) {
    ws_error(self, r, u"Connect");
    return -17;
  }
  RPWSState* s = state_of(self);
  if (!s->engine) return 0;  // a record without an assembly calls nothing
  // With row events the messages waiting are served before the call and
  // after it; a quit or a cancel asked for meanwhile stops the retrieval.
  const auto pump = [&] {
    const bool quit = rpDataServices().PumpMessages(r);
    if (quit) t->flags |= RP_TABLE_CANCEL;
  };
  if (events) {
    pump();
    if (rpInstanceLost(r)) return 0;
    if (t->flags & RP_TABLE_CANCEL) {
      t->flags &= ~RP_TABLE_CANCEL;
      return 0;
    }
  }
  // A crosstab's rows go into a source table of the result structure's
  // fields, from which the crosstab is made.
  RPCrosstabSource crosstab(self, r, r->processing == 4 && !rebuild);
  Staging staging(r);
  if (crosstab.active) {
    staging.list = rpWSStructureColumns(self->service, r->storage, r->pool);
    if (!crosstab.Begin(staging.list, 1)) return ws_error(self, r, u"Retrieve");
  }
  if (invoke(self, r, static_cast<const RPRetrieveArgs*>(arguments)) != 0) return -17;
  if (events) {
    pump();
    if (rpInstanceLost(r)) return 0;
  }
  if (t->flags & RP_TABLE_CANCEL) {
    s->DropResult();
    t->flags &= ~RP_TABLE_CANCEL;
    return 1;
  }
  const bool asNeeded =
      (t->flags & RP_TABLE_RETRIEVE_ASNEEDED) && !(r->optionFlags & RP_OPTION_NESTED) && !crosstab.active;
  op_fetch(self, r, asNeeded ? rpRetrieveRowsNeeded(r) : 2147483647, repaint, events);
  if (crosstab.active && !crosstab.Calculate()) return 0;  // the owner destroyed the report meanwhile
  t->flags &= ~RP_TABLE_CANCEL;
  return 1;
}

std::int16_t op_report_error(RPRetrieveWS* self, std::int32_t) {
  RPWSState* s = state_of(self);
  rpShowMessageBox(self->instance, s->engine ? s->engine->lastError.c_str() : u"");
  return 0;
}

void op_destroy(RPRetrieveWS* self) {
  delete self->state;
  self->state = nullptr;
}

[[maybe_unused]] const bool g_installed = [] {
  rpRetrieveWSOps = RPRetrieveWSOps{op_destroy, op_connect, op_execute, op_fetch, op_report_error};
  // The report's SetWSObject hands the connection here.
  rpSetWSConnectionSink(rpWSSetConnection);
  return true;
}();

}  // namespace

RPWSRuntime* rpWSTableRuntime(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  auto* self = t && t->tableObject ? dynamic_cast<RPRetrieveWS*>(t->tableObject->strategy.get()) : nullptr;
  if (!self) return nullptr;
  retrieval_engine(self, r);
  return state_of(self)->runtime.get();
}

std::int32_t rpWSSetConnection(RPInstance* r, const void* connection) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  auto* self = t && t->tableObject ? dynamic_cast<RPRetrieveWS*>(t->tableObject->strategy.get()) : nullptr;
  if (!self || !connection) return -17;
  retrieval_engine(self, r)->SetConnection(*static_cast<const RPWSConnection*>(connection));
  return 0;
}

RPWSConnectionSink rpSetWSConnectionSink(RPWSConnectionSink sink) {
  RPWSConnectionSink previous = g_wsSink;
  g_wsSink = sink;
  return previous;
}

std::int32_t RPRowpane::SetWSObject(const void* connection) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || r->dataTable->sourceKind != RP_SOURCE_WEBSERVICE) return -5;
  // The sink keeps the connection; without one the table has no holder for
  // one.
  return g_wsSink ? g_wsSink(r, connection) : -17;
}
