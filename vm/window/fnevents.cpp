// The table of the system events: every event a window, control or
// non-visual object can have, by its fixed number, with its argument shape
// and its declaration, all read from fnevents.inc.
#include "base/seams/seams.h"
#include "vm/window/fnevents.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "base/render/winutil.h"
#include "vm/typedef/tdtrigevent.h"

extern "C" KVVM_API __attribute__((weak)) std::uint16_t td_system_type(const char16_t* name);

namespace {

// Type codes of the arguments. System types are numbered by the catalogue;
// the table names them by an index into kSystemTypes, marked by bit 15.
enum : std::uint16_t {
  T_I = 1,
  T_L = 2,
  T_S = 6,
  T_B = 7,
  T_UI = 9,
  T_UL = 10,
  T_DT = 14,
  T_CH = 18,
  kSystemType = 0x8000,
  T_DRAGOBJECT = kSystemType,
  T_RPOBJECT,
  T_KEYCODE,
  T_RPBUFFER,
  T_SQLPREVIEWFUNCTION,
  T_SQLPREVIEWTYPE,
  T_DBNOTIFICATION,
  T_SQLFUNCTION,
};
constexpr const char16_t* kSystemTypes[] = {u"dragobject",     u"rpobject",       u"keycode",        u"rpbuffer",
                                            u"sqlpreviewfunction", u"sqlpreviewtype", u"dbnotification", u"sqlfunction"};
constexpr std::uint32_t P_V = 0, P_R = 1;
constexpr std::uint16_t kLong = T_L;  // the return type of every event

struct Arg {
  std::uint16_t type;
  std::uint32_t passing;
  const char16_t* name;
};
struct Event {
  std::uint16_t number;
  const char16_t* name;  // null for a number that names no event
  std::uint8_t shape;
  std::uint8_t count;
};

#define KV_STRIP(...) __VA_ARGS__

constexpr Arg kArgs[] = {
#define KV_ARG(type, passing, name) {T_##type, P_##passing, u"" #name},
#define KV_EVENT(number, word, shape, args) KV_STRIP args
#define KV_UNUSED(number)
#include "vm/window/fnevents.inc"
#undef KV_ARG
#undef KV_EVENT
#undef KV_UNUSED
};

constexpr Event kEvents[] = {
#define KV_ARG(type, passing, name) +1
#define KV_EVENT(number, word, shape, args) {number, u"kvm_" #word, shape, 0 KV_STRIP args},
#define KV_UNUSED(number) {number, nullptr, 0, 0},
#include "vm/window/fnevents.inc"
#undef KV_ARG
#undef KV_EVENT
#undef KV_UNUSED
};

constexpr bool rows_in_order() {
  for (std::uint32_t i = 0; i < std::size(kEvents); ++i) {
    if (kEvents[i].number != i || kEvents[i].shape > 49) return false;
  }
  return true;
}
static_assert(std::size(kEvents) == FN_SYSEVT_COUNT, "one row per event number");
static_assert(rows_in_order(), "rows in number order, shapes 0 to 49");

// The index of each event's first argument record.
constexpr std::array<std::uint16_t, FN_SYSEVT_COUNT> kFirstArg = [] {
  std::array<std::uint16_t, FN_SYSEVT_COUNT> first{};
  std::uint32_t next = 0;
  for (std::uint32_t i = 0; i < FN_SYSEVT_COUNT; ++i) {
    first[i] = static_cast<std::uint16_t>(next);
    next += kEvents[i].count;
  }
  return first;
}();
static_assert(kFirstArg.back() + kEvents[FN_SYSEVT_COUNT - 1].count == std::size(kArgs));

int fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }
bool folded_less(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const int x = fold(*a), y = fold(*b);
    if (x != y) return x < y;
    if (!*a) return false;
  }
}

// The named events sorted by name in the order of shBinSrchi.
struct SortedIndex {
  std::array<SHBINSRCHENTRY, FN_SYSEVT_COUNT> entry{};
  std::int32_t count = 0;
  SortedIndex() {
    for (const Event& e : kEvents) {
      if (e.name) entry[count++] = {e.name, e.number};
    }
    std::sort(entry.begin(), entry.begin() + count,
              [](const SHBINSRCHENTRY& a, const SHBINSRCHENTRY& b) { return folded_less(a.key, b.key); });
  }
};
const SortedIndex& sorted() {
  static const SortedIndex index;
  return index;
}

// The catalogue's type numbers, in kvvm's generated dispatch table; where
// that is not linked no system type is known.
std::uint16_t from_catalogue(const char16_t* name) { return td_system_type ? td_system_type(name) : 0; }
std::atomic<kvvm::fn::SystemTypeLookup> g_systemType{from_catalogue};

const Event* event_of(std::uint32_t number) {
  return number < FN_SYSEVT_COUNT && kEvents[number].name ? &kEvents[number] : nullptr;
}

}  // namespace

namespace kvvm::fn {

SystemTypeLookup install_system_type_lookup(SystemTypeLookup lookup) {
  return g_systemType.exchange(lookup ? lookup : from_catalogue);
}

KV_SEAM_REGISTER_ONE(g_lookupRegistration, "kvvm::fn::install_system_type_lookup", "lookup",
                     g_systemType.load() == &from_catalogue,
                     KV_SEAM_WEAK(td_system_type, "the generated table of system types is not in the program"));

}  // namespace kvvm::fn

std::uint32_t FN_SysEvtShape(std::uint32_t number) {
  const Event* e = event_of(number);
  return e ? e->shape : 0;
}

extern "C" {

std::int32_t FN_SysEvtCount() { return FN_SYSEVT_COUNT; }

const char16_t* FN_SysEvtName(std::uint32_t number) {
  const Event* e = event_of(number);
  return e ? e->name : u"";
}

const char16_t* FN_SysEvtNameSorted(std::uint32_t position) {
  const SortedIndex& index = sorted();
  return position < static_cast<std::uint32_t>(index.count) ? index.entry[position].key : u"";
}

std::int32_t FN_SysEvtSrch(const char16_t* name) {
  if (!name) return -1;
  const SortedIndex& index = sorted();
  return shBinSrchi(name, index.entry.data(), index.count);
}

std::int32_t FN_LookupEventDecl(std::uint32_t number, std::uint32_t* count, std::uint16_t* type,
                                std::uint32_t* passing, const char16_t** name, std::int32_t index) {
  const Event* e = event_of(number);
  if (!e) return 0;
  if (index < 0) {
    if (count) *count = e->count;
    if (type) *type = kLong;
    return 1;
  }
  if (static_cast<std::uint32_t>(index) >= e->count) return 0;
  const Arg& a = kArgs[kFirstArg[number] + index];
  std::uint16_t code = a.type;
  if (code & kSystemType) {
    code = g_systemType.load(std::memory_order_acquire)(kSystemTypes[code & ~kSystemType]);
    if (!code) return 0;
  }
  if (type) *type = code;
  if (passing) *passing = a.passing;
  if (name) *name = a.name;
  return 1;
}

}  // extern "C"
