// The current user, administrator rights, the credentials prompt and the
// debug value viewer; the texts of the accessibility error boxes.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/heap/kvheap.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace {

// Pairs each string id with its text. This file looks up only the first two; the death test
// compares both word for word, so a change of wording must be made there too.
const kvp::res::StringEntry kStrings[] = {
    {KV_STR_ELEVATION_NEEDED,
     u"You have requested an operation that requires elevated privileges.\nYou must run under an Administrator "
     u"account in order to complete this process."},
    {KV_STR_OPERATION_ERROR, u"Operation Error"},
    {KV_STR_ACC_TITLE, u"Kyvanestrand Accessibility Error"},
    {KV_STR_ACC_SERVICE, u"Error initializing Accessibility Service."},
    {KV_STR_ACC_LIBRARY,
     u"Error loading library.\nPlease check whether Kyvanestrand Accessibility library can be located in the path."},
    {KV_STR_ACC_ROWPANE, u"Error loading Kyvanestrand Rowpane Accessibility object."},
    {KV_STR_ACC_PROPSERVER, u"Error loading Kyvanestrand GraphicObject Accessibility PropServer object."},
    {KV_STR_ACC_MEMORY, u"Out of Memory. Error loading Accessibility object."},
    {KV_STR_ACC_PROPSERVICES,
     u"Error creating Accessibility PropServer.\nPossible reason: OLEACC not registered. Run regsvr32 oleacc.dll."},
};

}  // namespace

// The count is computed from the array, so a new entry needs no change here.
KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)

namespace {

// In UTF-16 units without the terminator, so the largest copy is 257 units, or 514 bytes.
constexpr std::size_t kMaxUserName = 256;

// Uses its own address to find the module that contains this code, so the strings come from here
// whichever binary makes the call.
kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

std::u16string own_string(std::uint32_t id) {
  return std::u16string(kvp::res::find_string(own_module(), id));
}

// Falls back to the user id in digits when there is no entry or its name is empty: id 1234 without
// an entry gives "1234".
std::u16string effective_user_name() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit, hence the default size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small. It doubles until it reaches 1 MiB, six times from
  // 16384, and the call is then tried once more. The entry's strings point into the buffer, which
  // must live until the name is converted.
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found && found->pw_name && *found->pw_name) return kvp::text::from_utf8(found->pw_name);
  std::string number = std::to_string(uid);
  return std::u16string(number.begin(), number.end());
}

}  // namespace

extern "C" {

// The caller owns the result and frees it with KvHeap_free; null means the allocation failed.
char16_t* KV_GetCurrentUser(void) {
  std::u16string name = effective_user_name();
  if (name.size() > kMaxUserName) name.resize(kMaxUserName);
  // Bytes, not characters: "alice" takes (5 + 1) * 2 = 12, terminator included.
  auto* copy = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((name.size() + 1) * 2)));
  if (!copy) return nullptr;
  std::memcpy(copy, name.c_str(), (name.size() + 1) * 2);
  return copy;
}

// Read afresh on each call, so a change of effective user shows at once.
std::int32_t KV_IsUserAdmin(void) { return ::geteuid() == 0 ? 1 : 0; }

// The arguments are ignored: the result depends only on the effective user, and the box shows
// fixed texts without an owner window.
kvp::HRESULT KV_PromptForCredentials(std::int32_t, const char16_t*, const char16_t*, const char16_t*, void*) {
  if (KV_IsUserAdmin()) return kvp::S_OK;
  // Whether or not a prompt was asked for: no dialog can give the process the
  // rights it runs without.
  kvp::usr::message_box(nullptr, own_string(KV_STR_ELEVATION_NEEDED), own_string(KV_STR_OPERATION_ERROR),
                        kvp::MB_OK | kvp::MB_ICONERROR);
  return kvp::E_FAIL;
}

// The debug viewer's functions take their calls and do nothing; the dialog procedure answers 0 to
// every message.
void DBGVW_AddINT(const char16_t*, std::int32_t) {}
void DBGVW_AddLPTSTR(const char16_t*, const char16_t*) {}
void DBGVW_Remove(const char16_t*) {}
void DBGVW_Show(kvp::HWND) {}
std::intptr_t DBGVW_DlgProc(kvp::HWND, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

}  // extern "C"
