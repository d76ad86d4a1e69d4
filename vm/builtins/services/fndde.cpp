// DDE: the records of registrations and conversations, the reply waits, the
// handlers of the WM_DDE_ messages and the server and client built-ins.
#include "vm/builtins/services/fndde.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "base/render/ctldata.h"
#include "base/strings/kvstgstr.h"
#include "platform/ole/ole.h"
#include "platform/text/text.h"
#include "platform/ui/input.h"
#include "platform/user/bridge.h"
#include "platform/user/dde.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fntask.h"

namespace usr = kvp::usr;
namespace gm = kvp::gmem;

namespace kvvm::services {
namespace {

using namespace kvvm::sysfunc;

// Carries DDE conversations between windows for script code, as server and as client.
// Registrations and conversations hang on each window's CTLDATA record, while the task state holds
// the message being handled, its partner and the answer to give. An incoming message is checked,
// entered in the task state, offered to the script as an event and then acknowledged with the
// answer the script left. Client calls post a message and pump the queue in wait() until the
// partner answers or time runs out. Those waits dispatch other messages, so records fetched before
// one must be looked up again after it.
constexpr std::uintptr_t kWaitTimer = 4369;
// Upper bound of the messages a wait takes off the queue. The DDE messages lie below WM_USER, so
// they are included, while higher application messages stay queued until the wait is over.
constexpr std::uint32_t kLastWaitMessage = 1024;  // WM_USER
constexpr std::uint16_t kPositive = 0x8000;
// Bits in the first word of a data, poke or advise block: the receiver should acknowledge, the
// receiver frees the block after accepting it, and the data answers a request.
constexpr std::uint16_t kAckRequested = 0x8000, kRelease = 0x2000, kResponse = 0x1000;
constexpr std::uint16_t CF_TEXT = 1, CF_UNICODETEXT = 13;
constexpr std::int32_t kErrNullObject = 20502;
constexpr std::size_t kAtomChars = 255;

// One application and topic that a window serves. The texts and the list belong to this record and
// go with it in free_server. A null items list means that check_request accepts whatever item is
// named.
struct FnDdeServer {
  char16_t* application;
  char16_t* topic;
  shlist* items;
};

// One conversation as seen from the window that lists it, used on both the server and the client
// side. The items are the ones under a hot link; the list is null while there are none.
struct FnDdeConversation {
  kvp::HWND partner;
  char16_t* application;
  char16_t* topic;
  shlist* items;
};

// Process-wide initiate state (the thread of the DDE built-ins only).
bool g_initiating = false;
// The window that acknowledged the current broadcast. It is set in FN_DdeOnAck, and while it is
// set initiate() declines, so the remaining windows of this process do not answer the same
// broadcast.
kvp::HWND g_answering = nullptr;
// True when the answering window in this process already had a conversation with the client.
// end_one_shot then leaves that conversation open, because the one-shot call did not create it.
bool g_existed = false;

void d_fire(kvp::HWND window, std::uint16_t token) { FN_TriggerWndEvent(window, 0, 0, token); }
constexpr DdeSeams kDefaults = {KV_FN_DDE_SEAMS(KV_SEAM_DEFAULT)};
const DdeSeams* g_seams = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::services::DdeSeams", KV_FN_DDE_SEAMS, *g_seams, kDefaults);

// ---- Texts, atoms and lists ----

std::u16string_view text_view(const char16_t* t) { return t ? std::u16string_view(t) : std::u16string_view(); }

// Compares names without regard to case, unit by unit. Mapping does not change the length here, so
// texts of different length are unequal at once.
bool same(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // Equal units need no case mapping: the locale's mapping is asked only
  // where the texts differ (a name compared with itself asks nothing).
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && kvp::text::char_lower(a[i]) != kvp::text::char_lower(b[i])) return false;
  return true;
}

// The atom's name; nullopt for a zero atom or one without a name.
std::optional<std::u16string> atom_text(std::uintptr_t atom) {
  if (!atom || atom > 0xFFFF) return std::nullopt;
  std::u16string name = usr::global_atom_name(static_cast<kvp::ATOM>(atom));
  if (name.empty()) return std::nullopt;
  // Global atom names hold at most 255 characters, so the cut only guards the bound.
  if (name.size() > kAtomChars) name.resize(kAtomChars);
  return name;
}

void delete_atom(std::uintptr_t atom) {
  // Only atoms from 0xC000 up are string atoms with a reference count. Smaller values are integer
  // atoms, and zero means no atom, so both are passed over.
  if (atom >= 0xC000 && atom <= 0xFFFF) usr::global_delete_atom(static_cast<kvp::ATOM>(atom));
}

// One more reference to an atom: its name added again.
void atom_add_ref(std::uintptr_t atom) {
  // Adding the same name again yields the same atom with its count raised by one. Each extra
  // reference needs its own delete_atom, here or in the program that receives the atom.
  if (std::optional<std::u16string> name = atom_text(atom)) usr::global_add_atom(name->c_str());
}

// Takes a snapshot of the elements. The list keeps its own walking position, so a loop that
// removes elements, or runs code that walks the same list, needs this copy. The copy holds bare
// pointers, so an element freed during the loop must not be touched afterwards.
template <typename T>
std::vector<T*> items_of(shlist* list) {
  std::vector<T*> out;
  if (!list) return out;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) out.push_back(static_cast<T*>(e));
  return out;
}

// The first element of the list that answers the test, walking the list in
// place: the test only reads, so no snapshot of the elements is needed.
template <typename T, typename Test>
T* first_of(shlist* list, Test test) {
  if (!list) return nullptr;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list))
    if (test(static_cast<T*>(e))) return static_cast<T*>(e);
  return nullptr;
}

// Creates the list at the first element. On false the element was not taken over and the caller
// still has to free it.
bool append(kvstg_context* storage, shlist** list, void* element) {
  if (!*list) *list = shlist_new(storage, nullptr);
  return *list && shlist_insert(*list, element) != 0;
}

// Takes the element off the list; an emptied list is deleted.
bool remove(shlist** list, void* element) {
  if (!*list) return false;
  bool found = false;
  for (void* e = shlist_get_first(*list); e; e = shlist_get_next(*list)) {
    if (e == element) {
      // shlist_remove works on the element the walk has reached, which is why the element is found
      // by walking and the loop ends right after the removal.
      shlist_remove(*list);
      found = true;
      break;
    }
  }
  // Callers rely on null standing for an empty list: fnStopHotLink sees in it that the last item
  // is gone, and fnStartServerDDE sees that the window has no registration. The element itself is
  // not freed.
  if (shlist_get_count(*list) == 0) {
    shlist_delete(*list);
    *list = nullptr;
  }
  return found;
}

char16_t* copy_text(kvstg_context* storage, std::u16string_view text) {
  // A view need not end in a zero, so the text is first copied into a string that does.
  const std::u16string t(text);
  return kvstg_strdup(storage, t.c_str(), nullptr);
}

char16_t* find_item(shlist* items, std::u16string_view name) {
  return first_of<char16_t>(items, [&](char16_t* t) { return same(text_view(t), name); });
}

void free_items(kvstg_context* storage, shlist** items) {
  for (char16_t* t : items_of<char16_t>(*items)) kvstg_fee(storage, t);
  if (*items) shlist_delete(*items);
  *items = nullptr;
}

// Frees the record with its texts but does not unlink it. The caller first takes it off the
// window's list, or deletes the whole list afterwards as FN_DdeFreeLists does.
void free_conversation(kvstg_context* storage, FnDdeConversation* c) {
  free_items(storage, &c->items);
  kvstg_fee(storage, c->topic);
  kvstg_fee(storage, c->application);
  kvstg_fee(storage, c);
}

void free_server(kvstg_context* storage, FnDdeServer* srv) {
  free_items(storage, &srv->items);
  kvstg_fee(storage, srv->topic);
  kvstg_fee(storage, srv->application);
  kvstg_fee(storage, srv);
}

// Finds a conversation by the partner's window alone. This is how an incoming message, which
// carries only the sender's handle, is matched with its application and topic.
FnDdeConversation* conversation_with(CTLDATA* r, kvp::HWND partner) {
  if (!r) return nullptr;
  return first_of<FnDdeConversation>(r->ddeClientList, [&](FnDdeConversation* c) { return c->partner == partner; });
}

FnDdeConversation* conversation_for(CTLDATA* r, std::u16string_view app, std::u16string_view topic) {
  if (!r) return nullptr;
  return first_of<FnDdeConversation>(r->ddeClientList, [&](FnDdeConversation* c) {
    return same(text_view(c->application), app) && same(text_view(c->topic), topic);
  });
}

// Compares addresses without reading through c. It can therefore be asked about a record that may
// have been freed while a wait was dispatching messages, and it must be asked before such a record
// is used.
bool listed(CTLDATA* r, FnDdeConversation* c) {
  if (!r) return false;
  return first_of<FnDdeConversation>(r->ddeClientList, [&](FnDdeConversation* e) { return e == c; }) != nullptr;
}

FnDdeServer* registration(CTLDATA* r, std::u16string_view app, std::u16string_view topic) {
  if (!r) return nullptr;
  return first_of<FnDdeServer>(r->ddeServerList, [&](FnDdeServer* srv) {
    return same(text_view(srv->application), app) && same(text_view(srv->topic), topic);
  });
}

// ---- Blocks on the wire ----

// A data block: flags, format, the zero-terminated text. UTF-16 text takes
// (characters x 2 + 8) bytes, multi-byte text (bytes x 2 + 8).
kvp::HGLOBAL text_block(std::uint16_t flags, bool unicode, std::u16string_view text, std::size_t header = 4) {
  // Builds the block for data, poke and execute messages. With the default header the text follows
  // two words, flags and format; with header 0, as for a command, the text starts at once and
  // neither word is written. For example, "ab" in UTF-16 takes 12 bytes: 4 of header, 4 of text
  // and 4 left zero. The caller owns the block until the message is posted.
  std::string bytes;
  std::size_t size;
  if (unicode) {
    size = text.size() * 2 + 8;
  } else {
    bytes = to_multibyte(text).value_or(std::string());
    size = bytes.size() * 2 + 8;
  }
  if (size < header + 2) size = header + 2;
  // The zero fill supplies the terminator, since only the characters themselves are copied below.
  kvp::HGLOBAL h = gm::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_DDESHARE | kvp::GMEM_ZEROINIT, size);
  auto* p = h ? static_cast<std::uint8_t*>(gm::global_lock(h)) : nullptr;
  if (!p) {
    if (h) gm::global_free(h);
    return nullptr;
  }
  if (header == 4) {
    const std::uint16_t format = unicode ? CF_UNICODETEXT : CF_TEXT;
    std::memcpy(p, &flags, 2);
    std::memcpy(p + 2, &format, 2);
  }
  if (unicode) {
    std::memcpy(p + header, text.data(), text.size() * 2);
  } else {
    std::memcpy(p + header, bytes.data(), bytes.size());
  }
  gm::global_unlock(h);
  return h;
}

// The text of a locked block after `offset` bytes, bounded by the block.
std::u16string block_text(kvp::HGLOBAL h, const std::uint8_t* p, std::size_t offset, bool unicode) {
  const std::size_t size = gm::global_size(h);
  if (!p || size <= offset) return {};
  // The view covers everything from the offset to the block's end, so the conversion is bounded by
  // the block size as well.
  if (!unicode) return from_multibyte(std::string_view(reinterpret_cast<const char*>(p + offset), size - offset));
  // The text up to its zero (or the block's end), copied at once.
  const std::size_t units = (size - offset) / 2;
  // Counts units up to the first zero. In a 12-byte block read from offset 4 there are 4 units;
  // with "ab" the third is zero and n stops at 2. Units are copied out because the offset need not
  // be aligned for direct access.
  std::size_t n = 0;
  for (char16_t c; n < units; ++n) {
    std::memcpy(&c, p + offset + n * 2, 2);
    if (!c) break;
  }
  std::u16string out(n, u'\0');
  std::memcpy(out.data(), p + offset, n * 2);
  return out;
}

// Copies the bytes, so p + offset need not be aligned. The caller must know that the block reaches
// two bytes past the offset.
std::uint16_t word_at(const std::uint8_t* p, std::size_t offset) {
  std::uint16_t v;
  std::memcpy(&v, p + offset, 2);
  return v;
}

// The two values of a DDE message's lParam: a request and an unadvise carry
// the format and the item atom in its two words, the others are packed.
void split(std::uint32_t message, kvp::LPARAM lParam, std::uintptr_t* low, std::uintptr_t* high) {
  if (message == kvp::WM_DDE_REQUEST || message == kvp::WM_DDE_UNADVISE) {
    *low = kvp::loword(static_cast<std::uintptr_t>(lParam));
    *high = kvp::hiword(static_cast<std::uintptr_t>(lParam));
    return;
  }
  // For the packed messages low is a block handle or a status and high is the item atom. Unpacking
  // leaves the packed value in place, so the same lParam can be split several times until
  // free_dde_lparam releases it.
  usr::unpack_dde_lparam(message, lParam, low, high);
}

// ---- Task state ----

FnTaskState* task_of(ob_this* s) { return s ? s->windowState : nullptr; }

// True only between enter() and leave(). The message number is not cleared by leave(), so
// built-ins must ask this before they trust ddeMessage.
bool handling(const FnTaskState* t) { return t && t->ddePartner && t->ddeParam; }

// Posts an answer with from as its sender. The value is the item atom being handed back or, for an
// execute, the command block; the receiver of the answer then releases it.
void post_ack(kvp::HWND to, kvp::HWND from, std::uint16_t status, std::uintptr_t value) {
  usr::post_message(to, kvp::WM_DDE_ACK, reinterpret_cast<kvp::WPARAM>(from),
                    usr::pack_dde_lparam(kvp::WM_DDE_ACK, status, value));
}

kvp::WPARAM wparam_of(kvp::HWND w) { return reinterpret_cast<kvp::WPARAM>(w); }

// ---- The waits ----

enum class Wait { Ack, Execute, Data };

// Pumps the queue until the partner answers, the window goes, the program quits or the time is up.
// It returns 1 for a positive answer or arrived data, 2 when the partner ended the conversation
// instead of answering an execute, and 0 otherwise. Messages that are not part of the answer are
// dispatched as usual, so script events can run in here and window records can disappear.
std::int32_t wait(FnTaskState* t, Wait kind, kvp::HWND partner, usr::Message* out) {
  if (!t) return 0;
  kvp::HWND w = t->currentWindow;
  const std::uint32_t timeout = t->ddeTimeout;
  kvp::HCURSOR previous = usr::set_cursor(usr::load_stock_cursor(kvp::IDC_WAIT));
  // The timer puts a message in the queue when the time is up. Without it wait_message would sleep
  // on in a quiet queue and the tick check at the foot of the loop would not be reached.
  if (w) usr::set_timer(w, kWaitTimer, timeout, nullptr);
  const std::uint32_t start = usr::get_tick_count();
  if (out) *out = usr::Message{};
  const kvp::WPARAM who = wparam_of(partner);
  std::int32_t result = 0;
  for (bool done = false; !done;) {
    usr::Message m{};
    if (!usr::peek_message(&m, nullptr, 0, kLastWaitMessage, kvp::PM_REMOVE)) {
      usr::wait_message();
    } else if (m.message == kvp::WM_QUIT) {
      // The quit was taken off the queue by the peek, so it is posted again for the outer message
      // loop, and the wait ends without an answer.
      usr::post_quit_message(0);
      if (out) *out = m;
      done = true;
    } else if (m.message == kvp::WM_TIMER && m.hwnd == w && m.wParam == kWaitTimer) {
      // The wait's own wake-up.
    } else if (m.message == kvp::WM_DDE_TERMINATE && m.wParam == who && kind != Wait::Data) {
      result = kind == Wait::Execute ? 2 : 1;
      if (kind == Wait::Ack) t->ddeAck = 1;
      done = true;
    } else if (m.message == kvp::WM_DDE_ACK && m.wParam == who) {
      std::uintptr_t status = 0, value = 0;
      usr::unpack_dde_lparam(kvp::WM_DDE_ACK, m.lParam, &status, &value);
      // The packed value is released once both halves are read. A caller that gets this message
      // through out can use its message number but not its lParam.
      usr::free_dde_lparam(kvp::WM_DDE_ACK, m.lParam);
      // An acknowledgement in place of data means that the request was refused. The result stays
      // 0, and the copied message lets get_remote tell a refusal from a timeout.
      if (kind == Wait::Data) {
        delete_atom(value);
        if (out) *out = m;
      } else if (kind == Wait::Execute) {
        if (status) {
          result = 1;
        } else {
          // A refused command comes back with its block, and the block is freed here. After a
          // positive answer the caller frees it, so the two must not both do so.
          gm::global_free(reinterpret_cast<kvp::HGLOBAL>(value));
        }
      } else {
        // The answer returns the item atom that this side added when it posted its message, so the
        // reference is dropped whether the answer is positive or not.
        delete_atom(value);
        if (status) {
          result = 1;
          t->ddeAck = 1;
        }
      }
      done = true;
    } else if (m.message == kvp::WM_DDE_DATA && m.wParam == who && kind == Wait::Data) {
      // The data message is handed over untouched: its packed lParam, block and item atom are now
      // the caller's to release.
      if (out) *out = m;
      result = 1;
      done = true;
    } else {
      usr::translate_message(&m);
      usr::dispatch_message(&m);
      // Dispatching may have destroyed the waiting window. No answer can reach it then, so the
      // wait ends with 0.
      if ((m.message == kvp::WM_DESTROY && m.hwnd == w) || (w && !usr::is_window(w))) done = true;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 milliseconds. The test also ends the wait when a steady flow of other messages keeps the
    // queue busy.
    if (!done && usr::get_tick_count() - start > timeout) done = true;
  }
  if (w && usr::is_window(w)) usr::kill_timer(w, kWaitTimer);
  usr::set_cursor(previous);
  return result;
}

// ---- Incoming messages ----

// Checks an advise, unadvise, request or poke: false when it is not
// answered (a refusal has been posted, or the item has no name).
bool check_request(kvp::HWND w, std::uint32_t message, kvp::HWND partner, kvp::LPARAM lParam) {
  std::uintptr_t low = 0, item = 0;
  split(message, lParam, &low, &item);
  const std::optional<std::u16string> name = atom_text(item);
  if (!name) return false;
  CTLDATA* r = FN_GetCtlData(w);
  FnTaskState* t = FN_WndGetRuntime(w);
  if (!r || !t) return false;
  t->ddeReceiver = w;
  // A refusal is an acknowledgement with status 0. It carries the item atom back, so the client
  // can drop its reference.
  const auto refuse = [&] {
    post_ack(partner, w, 0, item);
    return false;
  };
  FnDdeConversation* c = conversation_with(r, partner);
  if (!c) return refuse();
  FnDdeServer* srv = registration(r, text_view(c->application), text_view(c->topic));
  if (!srv) return refuse();
  // A registration without items lets every item name through; one with items accepts only those
  // listed, without regard to case.
  if (srv->items && !find_item(srv->items, *name)) return refuse();
  std::uintptr_t format = low;
  if (message == kvp::WM_DDE_ADVISE || message == kvp::WM_DDE_POKE) {
    // Advise and poke carry a block instead of a format, and the format is the block's second
    // word. A block that cannot be locked or is shorter than 4 bytes gives format 0, which is
    // refused below. Requests carry the format directly in low.
    auto h = reinterpret_cast<kvp::HGLOBAL>(low);
    const auto* p = static_cast<const std::uint8_t*>(gm::global_lock(h));
    format = p && gm::global_size(h) >= 4 ? word_at(p, 2) : 0;
    if (p) gm::global_unlock(h);
  }
  // Only the two text formats are served. An unadvise is let through with any format, since
  // fnStopHotLink sends 0 there.
  if (message != kvp::WM_DDE_UNADVISE && format != CF_TEXT && format != CF_UNICODETEXT) return refuse();
  return true;
}

// Opens the span in which the script's event can ask about the message. The answer starts out
// positive, so an event that does not call fnRespondRemote accepts the message.
void enter(FnTaskState* t, kvp::HWND w, std::uint32_t message, kvp::HWND partner, kvp::LPARAM lParam) {
  t->ddePartner = partner;
  t->ddeParam = lParam;
  t->ddeMessage = message;
  t->ddeReceiver = w;
  t->ddeAck = 1;
}

// Clearing partner and parameter makes handling() false. A built-in called after the event then
// answers -1 and does not read a released lParam.
void leave(FnTaskState* t) {
  t->ddePartner = nullptr;
  t->ddeParam = 0;
}

// The items advised in the receiving window's conversations with the
// current partner, after a positive advise or unadvise.
void update_advise(FnTaskState* t) {
  std::uintptr_t low = 0, item = 0;
  split(t->ddeMessage, t->ddeParam, &low, &item);
  const std::u16string name = atom_text(item).value_or(std::u16string());
  CTLDATA* r = FN_GetCtlData(t->ddeReceiver);
  ob_this* s = FN_WndGetTaskContext(t->ddeReceiver);
  // A refusal leaves the list of advised items as it was.
  if (!r || !s || t->ddeAck <= 0) return;
  for (FnDdeConversation* c : items_of<FnDdeConversation>(r->ddeClientList)) {
    if (c->partner != t->ddePartner) continue;
    if (t->ddeMessage == kvp::WM_DDE_ADVISE) {
      // An item that is already advised is not added twice, so a single unadvise is enough to
      // remove it.
      if (name.empty() || find_item(c->items, name)) continue;
      if (char16_t* copy = copy_text(s->storage, name)) {
        if (!append(s->storage, &c->items, copy)) kvstg_fee(s->storage, copy);
      }
    } else if (char16_t* old = find_item(c->items, name)) {
      remove(&c->items, old);
      kvstg_fee(s->storage, old);
    }
  }
}

// Acknowledges a data or poke message being handled: a poke always, data
// when it asked for it; a released block is freed after a positive answer.
// The item atom of data that wants no answer is this side's to delete.
void ack_data(FnTaskState* t) {
  std::uintptr_t low = 0, item = 0;
  split(t->ddeMessage, t->ddeParam, &low, &item);
  auto h = reinterpret_cast<kvp::HGLOBAL>(low);
  const auto* p = h ? static_cast<const std::uint8_t*>(gm::global_lock(h)) : nullptr;
  // Without a block there are no flags to read, so nothing is acknowledged and no atom is deleted.
  if (!p) return;
  const std::uint16_t flags = gm::global_size(h) >= 2 ? word_at(p, 0) : 0;
  gm::global_unlock(h);
  const bool release = (flags & kRelease) != 0;
  // A posted answer carries the item atom back to the sender, so it must not be deleted here as
  // well; delete_atom belongs to the branch without an answer.
  const bool answer = t->ddeMessage == kvp::WM_DDE_POKE || (flags & kAckRequested);
  if (answer) {
    post_ack(t->ddePartner, t->ddeReceiver, t->ddeAck > 0 ? kPositive : 0, item);
  } else {
    delete_atom(item);
  }
  // The block passes to this side only if the sender set the release bit and the answer is
  // positive. A refused block remains the sender's, and set_remote frees it on that understanding.
  if (release && t->ddeAck > 0) gm::global_free(h);
}

// The common path of the server and client messages: check, enter, event, answer, leave. Messages
// a client sends to a server are checked against the registration first, and a refused one does
// not reach the script. Data and execute go to the event without that check.
void on_message(kvp::HWND w, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam, std::uint16_t token) {
  auto partner = reinterpret_cast<kvp::HWND>(wParam);
  const bool checked = message == kvp::WM_DDE_ADVISE || message == kvp::WM_DDE_UNADVISE ||
                       message == kvp::WM_DDE_REQUEST || message == kvp::WM_DDE_POKE;
  if (checked && !check_request(w, message, partner, lParam)) return;
  FnTaskState* t = FN_WndGetRuntime(w);
  if (!t) return;
  enter(t, w, message, partner, lParam);
  g_seams->fire(w, token);
  // The event runs script code, which may close the window, so the task state is fetched again
  // before the answer is read from it.
  t = FN_WndGetRuntime(w);
  if (!t) return;  // the window went during its event
  // Read after the event, because fnRespondRemote changes ddeAck while the event runs. Any value
  // above zero is sent as 0x8000, otherwise 0.
  const std::uint16_t status = t->ddeAck > 0 ? kPositive : 0;
  std::uintptr_t low = 0, item = 0;
  split(message, lParam, &low, &item);
  switch (message) {
    case kvp::WM_DDE_ADVISE:
    case kvp::WM_DDE_UNADVISE:
      // The list of items changes before the acknowledgement is posted, so it is current by the
      // time the client can react.
      if (status) update_advise(t);
      post_ack(partner, w, status, item);
      break;
    case kvp::WM_DDE_POKE:
    case kvp::WM_DDE_DATA: ack_data(t); break;
    // For an execute lParam is the command block itself. It goes back with the answer, and the
    // sender frees it in either case.
    case kvp::WM_DDE_EXECUTE: post_ack(partner, w, status, static_cast<std::uintptr_t>(lParam)); break;
    case kvp::WM_DDE_REQUEST:
      // The client's reference to the item is used up; the data, if any,
      // carries a reference of its own.
      delete_atom(item);
      break;
    default: break;
  }
  leave(t);
}

// An initiate for the window, or through it for its child windows and
// sheets: true when a registration answered.
bool initiate(kvp::HWND w, kvp::HWND client, kvp::LPARAM lParam, const std::u16string& app,
              const std::u16string& topic) {
  if (g_answering) return false;
  CTLDATA* r = FN_GetCtlData(w);
  FnTaskState* t = FN_WndGetRuntime(w);
  ob_this* s = FN_WndGetTaskContext(w);
  if (!r || !t || !s) return false;
  // The window's own registration is tried before its children. Names are compared without regard
  // to case.
  if (registration(r, app, topic)) {
    t->ddeReceiver = w;
    // A client that asks again for a conversation it already has is acknowledged without a second
    // record. The flag then keeps a one-shot call from ending the older conversation.
    if (conversation_with(r, client)) {
      g_existed = true;
    } else {
      g_existed = false;
      auto* c = static_cast<FnDdeConversation*>(kvstg_alc(s->storage, sizeof(FnDdeConversation), nullptr));
      if (c) {
        *c = FnDdeConversation{client, copy_text(s->storage, app), copy_text(s->storage, topic), nullptr};
        if (!append(s->storage, &r->ddeClientList, c)) free_conversation(s->storage, c);
      }
    }
    const std::uintptr_t appAtom = kvp::loword(static_cast<std::uintptr_t>(lParam));
    const std::uintptr_t topicAtom = kvp::hiword(static_cast<std::uintptr_t>(lParam));
    // The acknowledgement carries one reference to each atom, which the client deletes in
    // FN_DdeOnAck. The references behind the broadcast stay with the sender, which deletes them
    // when the broadcast returns.
    atom_add_ref(appAtom);
    atom_add_ref(topicAtom);
    // The answer is sent and not posted, so it arrives while the client is still inside its
    // broadcast and g_initiating is still true.
    usr::send_message(client, kvp::WM_DDE_ACK, wparam_of(w), kvp::make_lparam(static_cast<std::int32_t>(appAtom),
                                                                               static_cast<std::int32_t>(topicAtom)));
    return true;
  }
  std::int32_t n = 0;
  kvp::HWND* children = FN_WndListWindows(s, w, &n);
  bool answered = false;
  // Children are asked in turn, each going through its own children the same way, and the search
  // stops at the first that answers. The array of windows is freed here afterwards.
  for (std::int32_t i = 0; i < n && !answered; ++i) {
    const std::int32_t kind = FN_WndKind(FN_GetCtlData(children[i]));
    if (kind == 1 || kind == 5) answered = initiate(children[i], client, lParam, app, topic);
  }
  if (children) kvstg_fee(s->storage, children);
  return answered;
}

// ---- Opening and ending conversations (client side) ----

// Broadcasts an initiate for the client window: the answering server, or
// null when none answered.
kvp::HWND open_conversation(kvp::HWND client, std::u16string_view app, std::u16string_view topic) {
  const std::u16string a(app), t(topic);
  const kvp::ATOM appAtom = usr::global_add_atom(a.c_str());
  const kvp::ATOM topicAtom = usr::global_add_atom(t.c_str());
  // The flag tells FN_DdeOnAck that an acknowledgement is now an answer to this broadcast. It is
  // valid only while the synchronous send below runs, so it is set just before and cleared right
  // after.
  g_initiating = true;
  g_answering = nullptr;
  g_existed = false;  // a server of another program makes a new conversation
  usr::send_message(kvp::HWND_BROADCAST, kvp::WM_DDE_INITIATE, wparam_of(client),
                    kvp::make_lparam(appAtom, topicAtom));
  g_initiating = false;
  // Drops the two references added above; the ones that came with an acknowledgement were already
  // dropped in FN_DdeOnAck.
  usr::global_delete_atom(appAtom);
  usr::global_delete_atom(topicAtom);
  kvp::HWND server = g_answering;
  g_answering = nullptr;
  return server;
}

// Ends a one-shot conversation: false when the partner did not answer the
// terminate.
bool end_one_shot(FnTaskState* t, kvp::HWND client, kvp::HWND server, bool opened) {
  // A conversation on a channel, or one that existed before the call, is left open and counts as
  // ended well.
  if (!opened || g_existed) return true;
  usr::post_message(server, kvp::WM_DDE_TERMINATE, wparam_of(client), 0);
  return FN_DdeWaitAck(t, server) != 0;
}

// ---- Argument helpers ----

struct Args {
  ob_this* s;
  std::uint32_t count;
};

std::int32_t long_result(ob_this* s, std::int32_t v) {
  return_long(s, v);
  return 1;
}

// 0 when null, 2 when true (CF_TEXT first), 1 when false.
std::int32_t ansi_from(ob_this* s, const OT_DATA_NODE* v) {
  // Three-valued on purpose: 0 leaves the choice of format to the server's window in first_format,
  // while 1 and 2 force which format is tried first.
  if (!v || ot_is_null(v)) return 0;
  return ot_get_long_value(s, v) ? 2 : 1;
}

bool is_long(const OT_DATA_NODE* v) { return v && (v->type == OT_LONG || v->type == OT_ULONG); }
bool is_text(const OT_DATA_NODE* v) { return v && v->type == OT_STRING; }

kvp::HWND handle_of(ob_this* s, const OT_DATA_NODE* v) {
  // Script code holds window handles as 32-bit longs. Going through the unsigned type keeps a
  // handle with its top bit set from being sign-extended: -2147483648 becomes 0x80000000 and not
  // 0xFFFFFFFF80000000.
  return reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(ot_get_long_value(s, v))));
}

std::u16string text_arg(ob_this* s, const OT_DATA_NODE* v) {
  const char16_t* t = text_of(s, v);
  return t ? std::u16string(t) : std::u16string();
}

// Runs a global handler for the receiver of a window method.
std::int32_t for_receiver(ob_this* s, std::uint32_t argCount, std::int32_t (*handler)(ob_this*, std::uint32_t)) {
  // The global handlers work on the task's current window, so a method call makes its receiver's
  // window current for the length of the call. Without a task state or a window record the handler
  // runs with the current window unchanged.
  FnTaskState* t = task_of(s);
  auto* self = static_cast<OB_OBJECT*>(s->currentInstance);
  CTLDATA* r = self ? FN_GetCtlDataFromObject(s, self) : nullptr;
  if (!t || !r) return handler(s, argCount);
  const kvp::HWND previous = t->currentWindow;
  t->currentWindow = r->hwnd;
  const std::int32_t answer = handler(s, argCount);
  // Handlers may pump messages in wait(), so the task state is looked up again before the old
  // window is put back.
  if (FnTaskState* again = task_of(s)) again->currentWindow = previous;
  return answer;
}

// ---- Client operations ----

struct Target {
  kvp::HWND client = nullptr;
  kvp::HWND server = nullptr;
  bool opened = false;  // a one-shot form opened the conversation
};

// Opens a one-shot conversation, or takes the channel: false when no server
// answered.
bool reach(Target& to, const std::u16string* app, const std::u16string* topic) {
  // A null application means that the caller already has a channel in to.server. Otherwise topic
  // must be given too, since it is read without a test.
  if (!app) return true;
  to.server = open_conversation(to.client, *app, *topic);
  to.opened = true;
  return to.server != nullptr;
}

// Answers 1 when the command was accepted, -1 when no server was reached, -2 when it could not be
// posted, was refused or went unanswered, and -3 when a one-shot partner did not answer the
// terminate.
std::int32_t exec_remote(ob_this* s, FnTaskState* t, Target to, const std::u16string& command,
                         const std::u16string* app, const std::u16string* topic) {
  if (!reach(to, app, topic)) return int_result(s, -1);
  t->ddeAck = 1;
  const bool unicode = usr::is_window_unicode(to.server) && usr::is_window_unicode(to.client);
  // A command block has no header, hence header 0. It holds UTF-16 only when both windows are
  // Unicode; otherwise the text is multi-byte.
  kvp::HGLOBAL block = text_block(0, unicode, command, 0);
  if (!block || !usr::post_message(to.server, kvp::WM_DDE_EXECUTE, wparam_of(to.client),
                                   reinterpret_cast<kvp::LPARAM>(block))) {
    if (block) gm::global_free(block);
    end_one_shot(t, to.client, to.server, to.opened);
    return int_result(s, -2);
  }
  const std::int32_t answer = FN_DdeWaitExecuteAck(t, to.server);
  // The block is not freed on this path: a refusal has already returned it to wait(), which freed
  // it there.
  if (answer == 0) {
    end_one_shot(t, to.client, to.server, to.opened);
    return int_result(s, -2);
  }
  gm::global_free(block);
  // The partner ended the conversation instead of acknowledging. That counts as success, and a
  // one-shot form only posts its own terminate without waiting for another reply.
  if (answer == 2) {
    if (to.opened && !g_existed) usr::post_message(to.server, kvp::WM_DDE_TERMINATE, wparam_of(to.client), 0);
    return int_result(s, 1);
  }
  if (!end_one_shot(t, to.client, to.server, to.opened)) return int_result(s, -3);
  return int_result(s, t->ddeAck > 0 ? 1 : -2);
}

std::uint16_t first_format(std::int32_t ansi, kvp::HWND server) {
  if (ansi == 2) return CF_TEXT;
  if (ansi == 1) return CF_UNICODETEXT;
  return usr::is_window_unicode(server) ? CF_UNICODETEXT : CF_TEXT;
}

std::uint16_t other(std::uint16_t format) { return format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT; }

// Requests the item in the preferred format and, if the server refuses, once more in the other.
// The text goes into the target variable before the data message is acknowledged, because the
// acknowledgement may free the block. Returns 1, -1 when nothing could be reached or posted, -2
// for no data and -3 for an unanswered terminate.
std::int32_t get_remote(ob_this* s, FnTaskState* t, Target to, const std::u16string& item, const Variable& target,
                        const std::u16string* app, const std::u16string* topic, std::int32_t ansi) {
  if (!reach(to, app, topic)) return int_result(s, -1);
  std::uint16_t format = first_format(ansi, to.server);
  usr::Message data{};
  bool got = false;
  for (int attempt = 0; attempt < 2 && !got; ++attempt) {
    // Each attempt adds its own reference, since a refusal in wait() uses one up. When the post
    // fails nobody received it, so it is deleted here.
    const kvp::ATOM atom = usr::global_add_atom(item.c_str());
    if (!usr::post_message(to.server, kvp::WM_DDE_REQUEST, wparam_of(to.client), kvp::make_lparam(format, atom))) {
      usr::global_delete_atom(atom);
      end_one_shot(t, to.client, to.server, to.opened);
      return int_result(s, -1);
    }
    usr::Message m{};
    got = FN_DdeWaitData(t, to.server, &m) == 1;
    if (got) {
      // Only a refusal on the first attempt leads to a second one. After a timeout or a quit the
      // message number is not an acknowledgement, and the call ends with -2.
      data = m;
    } else if (m.message == kvp::WM_DDE_ACK && attempt == 0) {
      format = other(format);  // refused: the other format
    } else {
      end_one_shot(t, to.client, to.server, to.opened);
      return int_result(s, -2);
    }
  }
  if (!got) {
    end_one_shot(t, to.client, to.server, to.opened);
    return int_result(s, -2);
  }
  t->ddeAck = 1;
  std::uintptr_t low = 0, atom = 0;
  usr::unpack_dde_lparam(kvp::WM_DDE_DATA, data.lParam, &low, &atom);
  auto h = reinterpret_cast<kvp::HGLOBAL>(low);
  if (const auto* p = h ? static_cast<const std::uint8_t*>(gm::global_lock(h)) : nullptr) {
    // The text starts after the 4 bytes of flags and format. It is read in the format last
    // requested, not in the one written in the block.
    assign_text(s, target, block_text(h, p, 4, format != CF_TEXT));
    gm::global_unlock(h);
  }
  // The data message is acknowledged (or its atom released) as any other.
  enter(t, data.hwnd, kvp::WM_DDE_DATA, to.server, data.lParam);
  t->ddeAck = 1;
  ack_data(t);
  leave(t);
  // The packed value is released last, because ack_data splits it again through the task state.
  usr::free_dde_lparam(kvp::WM_DDE_DATA, data.lParam);
  if (!end_one_shot(t, to.client, to.server, to.opened)) return int_result(s, -3);
  return int_result(s, t->ddeAck > 0 ? 1 : -2);
}

// Pokes the value in the preferred format and, without a positive answer, once more in the other.
// The block carries the release bit, so a server that accepts it frees it. Returns 1, -1 when
// nothing could be reached or posted, -2 when both attempts failed and -3 for an unanswered
// terminate.
std::int32_t set_remote(ob_this* s, FnTaskState* t, Target to, const std::u16string& item, const std::u16string& value,
                        const std::u16string* app, const std::u16string* topic, std::int32_t ansi) {
  if (!reach(to, app, topic)) return int_result(s, -1);
  std::uint16_t format = first_format(ansi, to.server);
  bool done = false;
  for (int attempt = 0; attempt < 2 && !done; ++attempt) {
    t->ddeAck = 1;
    // Atom and block are made anew for each attempt: the acknowledgement uses up the atom, and the
    // block's text depends on the format.
    const kvp::ATOM atom = usr::global_add_atom(item.c_str());
    kvp::HGLOBAL block = text_block(kRelease, format == CF_UNICODETEXT, value);
    if (!block || !usr::post_message(to.server, kvp::WM_DDE_POKE, wparam_of(to.client),
                                     usr::pack_dde_lparam(kvp::WM_DDE_POKE, reinterpret_cast<std::uintptr_t>(block), atom))) {
      if (block) gm::global_free(block);
      usr::global_delete_atom(atom);
      end_one_shot(t, to.client, to.server, to.opened);
      return int_result(s, -1);
    }
    done = FN_DdeWaitAck(t, to.server) != 0;
    // A refused or unanswered block stays ours.
    if (!done) gm::global_free(block);
    if (!done && attempt == 1) {
      end_one_shot(t, to.client, to.server, to.opened);
      return int_result(s, -2);
    }
    format = other(format);
  }
  if (!end_one_shot(t, to.client, to.server, to.opened)) return int_result(s, -3);
  return int_result(s, t->ddeAck > 0 ? 1 : -2);
}

// The client-side forms of GetRemote and SetRemote after the item (and the
// value): a channel with an optional window and ANSI flag, or an
// application and topic with an optional ANSI flag.
struct RemoteForm {
  bool null = false;
  bool named = false;
  std::u16string app, topic;
  kvp::HWND channel = nullptr, window = nullptr;
  std::int32_t ansi = 0;
};

// Takes the arguments after the item and its target or value, in order; rest is how many there
// are. A text first means application and topic, anything else is a channel. A null in a place
// that matters sets null, and the caller then returns null without contacting a server.
RemoteForm remote_form(ob_this* s, std::uint32_t rest) {
  RemoteForm f;
  bool isNull = false;
  OT_DATA_NODE* third = any_arg(s, &isNull);
  if (!third || isNull) {
    f.null = true;
    return f;
  }
  if (is_text(third)) {
    f.named = true;
    f.app = text_arg(s, third);
    bool topicNull = false;
    OT_DATA_NODE* topic = any_arg(s, &topicNull);
    if (!topic || topicNull) f.null = true;
    if (topic && !topicNull) f.topic = text_arg(s, topic);
    if (rest >= 3) {
      bool n = false;
      f.ansi = ansi_from(s, any_arg(s, &n));
    }
    return f;
  }
  f.channel = handle_of(s, third);
  // With two arguments the type of the second decides. A long is a window, and any other type is
  // the ANSI flag, so a channel followed by true gives ansi 2, CF_TEXT first. A null flag counts
  // as not given, while a null window makes the whole call null.
  if (rest == 2) {
    bool n = false;
    OT_DATA_NODE* fourth = any_arg(s, &n);
    if (is_long(fourth)) {
      if (n) f.null = true;
      else f.window = handle_of(s, fourth);
    } else {
      f.ansi = ansi_from(s, n ? nullptr : fourth);
    }
  } else if (rest >= 3) {
    bool n = false;
    OT_DATA_NODE* fourth = any_arg(s, &n);
    if (!fourth || n) f.null = true;
    else f.window = handle_of(s, fourth);
    bool n5 = false;
    f.ansi = ansi_from(s, any_arg(s, &n5));
  }
  return f;
}

}  // namespace

std::int32_t FN_DdeWaitAck(FnTaskState* task, kvp::HWND partner) { return wait(task, Wait::Ack, partner, nullptr); }
std::int32_t FN_DdeWaitExecuteAck(FnTaskState* task, kvp::HWND partner) {
  return wait(task, Wait::Execute, partner, nullptr);
}
// On 1 the message in out still owns its packed lParam, and the caller must acknowledge and free
// it. On 0 out holds the refusal or the quit that ended the wait, or an empty message after a
// timeout.
std::int32_t FN_DdeWaitData(FnTaskState* task, kvp::HWND partner, usr::Message* out) {
  return wait(task, Wait::Data, partner, out);
}

const DdeSeams& dde_seams() { return *g_seams; }
// Passing null brings the defaults back. The previous table is returned so that the caller can
// restore it, and the installed one must outlive its use because only the pointer is kept.
const DdeSeams* install_dde_seams(const DdeSeams* seams) {
  const DdeSeams* previous = g_seams;
  g_seams = seams ? seams : &kDefaults;
  return previous;
}

}  // namespace kvvm::services

using namespace kvvm::services;
using namespace kvvm::sysfunc;

extern "C" {

// ---- Handlers of the window procedure ----

void FN_DdeOnInitiate(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if (g_answering) return;
  const std::optional<std::u16string> app = atom_text(kvp::loword(static_cast<std::uintptr_t>(lParam)));
  const std::optional<std::u16string> topic = atom_text(kvp::hiword(static_cast<std::uintptr_t>(lParam)));
  if (!app || !topic) return;  // a wildcard is not answered
  initiate(window, reinterpret_cast<kvp::HWND>(wParam), lParam, *app, *topic);
}

void FN_DdeOnTerminate(kvp::HWND window, kvp::WPARAM wParam) {
  auto partner = reinterpret_cast<kvp::HWND>(wParam);
  CTLDATA* r = FN_GetCtlData(window);
  ob_this* s = FN_WndGetTaskContext(window);
  FnDdeConversation* c = conversation_with(r, partner);
  if (!c || !s) return;
  // The record goes before the reply is posted. A further terminate from the same partner then
  // finds no conversation and is not answered, so two windows cannot keep answering each other.
  remove(&r->ddeClientList, c);
  free_conversation(s->storage, c);
  usr::post_message(partner, kvp::WM_DDE_TERMINATE, wparam_of(window), 0);
}

void FN_DdeOnAdvise(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  on_message(w, m, wp, lp, FN_EVT_ddeadvise);
  // The packed lParam is released after on_message has returned by whichever path, since the event
  // and the acknowledgement both still split it. Unadvise, request and execute do not use a packed
  // lParam and so have no such call.
  usr::free_dde_lparam(m, lp);
}
void FN_DdeOnUnadvise(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  on_message(w, m, wp, lp, FN_EVT_ddeunadvise);
}
void FN_DdeOnRequest(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  on_message(w, m, wp, lp, FN_EVT_dderequest);
}
void FN_DdeOnPoke(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  on_message(w, m, wp, lp, FN_EVT_ddepoke);
  usr::free_dde_lparam(m, lp);
}
void FN_DdeOnExecute(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  on_message(w, m, wp, lp, FN_EVT_ddeexecute);
}
void FN_DdeOnData(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  on_message(w, m, wp, lp, FN_EVT_ddedata);
  usr::free_dde_lparam(m, lp);
}

void FN_DdeOnAck(kvp::HWND, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if (g_initiating) {
    // Remembers the answering server for open_conversation. The two atoms in this lParam are the
    // references the server added for its answer, and they are deleted here.
    g_answering = reinterpret_cast<kvp::HWND>(wParam);
    delete_atom(kvp::loword(static_cast<std::uintptr_t>(lParam)));
    delete_atom(kvp::hiword(static_cast<std::uintptr_t>(lParam)));
    return;
  }
  // An acknowledgement outside every wait.
  std::uintptr_t status = 0, value = 0;
  usr::unpack_dde_lparam(kvp::WM_DDE_ACK, lParam, &status, &value);
  delete_atom(value);
  usr::free_dde_lparam(kvp::WM_DDE_ACK, lParam);
}

void FN_DdeTerminateAll(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  FnTaskState* t = FN_WndGetRuntime(window);
  if (!r || !t) return;
  for (FnDdeConversation* c : items_of<FnDdeConversation>(r->ddeClientList)) {
    const kvp::HWND partner = c->partner;
    usr::post_message(partner, kvp::WM_DDE_TERMINATE, wparam_of(window), 0);
    // The wait takes the partner's answering terminate off the queue itself, so FN_DdeOnTerminate
    // does not run for that one and the record stays listed until FN_DdeFreeLists.
    FN_DdeWaitAck(t, partner);
  }
}

void FN_DdeFreeLists(ob_this* session, CTLDATA* record) {
  if (!session || !record) return;
  for (FnDdeServer* srv : items_of<FnDdeServer>(record->ddeServerList)) free_server(session->storage, srv);
  for (FnDdeConversation* c : items_of<FnDdeConversation>(record->ddeClientList)) free_conversation(session->storage, c);
  for (shlist** list : {&record->ddeServerList, &record->ddeClientList}) {
    if (*list) shlist_delete(*list);
    *list = nullptr;
  }
}

// ---- Server built-ins ----

std::int32_t fnStartServerDDE(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"StartServerDDE")) return 0;
  FnTaskState* t = task_of(s);
  bool isNull = false;
  OT_DATA_NODE* first = any_arg(s, &isNull);
  if (!first || isNull) return null_result(s);
  CTLDATA* r = nullptr;
  std::u16string app;
  std::uint32_t used = 1;
  if (is_text(first)) {
    app = text_arg(s, first);
    r = t ? FN_WndListFind(s, t->currentWindow) : nullptr;
  } else {
    r = FN_GetCtlDataFromObject(s, ot_ptr<OB_OBJECT>(first));
    bool appNull = false;
    const char16_t* a = string_arg(s, &appNull);
    ++used;
    if (appNull) return null_result(s);
    app = text_view(a);
  }
  bool topicNull = false;
  const char16_t* tp = string_arg(s, &topicNull);
  ++used;
  if (topicNull) return null_result(s);
  const std::u16string topic(text_view(tp));
  std::vector<std::u16string> items;
  for (; used < argCount; ++used) {
    bool itemNull = false;
    const char16_t* item = string_arg(s, &itemNull);
    // The first null item ends the list; the items before it are kept and the call goes on.
    if (itemNull) break;
    items.emplace_back(text_view(item));
  }
  if (!r) {
    raise(s, kErrNullObject);
    return int_result(s, -10);
  }
  // A window takes one registration at most, so a second start is refused even under other names.
  if (r->ddeServerList) return int_result(s, -1);
  std::int32_t n = 0;
  kvp::HWND* windows = FN_WndListWindows(s, nullptr, &n);
  bool exists = false;
  // The same application and topic must not be served by two listed windows, or the window reached
  // first would decide who answers an initiate.
  for (std::int32_t i = 0; i < n && !exists; ++i) exists = registration(FN_GetCtlData(windows[i]), app, topic) != nullptr;
  if (windows) kvstg_fee(s->storage, windows);
  if (exists) return int_result(s, -1);
  auto* srv = static_cast<FnDdeServer*>(kvstg_alc(s->storage, sizeof(FnDdeServer), nullptr));
  if (!srv) return int_result(s, -1);
  *srv = FnDdeServer{copy_text(s->storage, app), copy_text(s->storage, topic), nullptr};
  for (const std::u16string& item : items) {
    char16_t* copy = copy_text(s->storage, item);
    if (copy && !append(s->storage, &srv->items, copy)) kvstg_fee(s->storage, copy);
  }
  if (!append(s->storage, &r->ddeServerList, srv)) {
    free_server(s->storage, srv);
    return int_result(s, -1);
  }
  // Clients of other processes reach only published windows: a server's
  // window answers their initiates from now on.
  if (r->hwnd) usr::publish_window(r->hwnd);
  return int_result(s, 1);
}

std::int32_t fnStopServerDDE(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"StopServerDDE")) return 0;
  FnTaskState* t = task_of(s);
  bool isNull = false;
  OT_DATA_NODE* first = any_arg(s, &isNull);
  if (!first || isNull) return null_result(s);
  CTLDATA* r = nullptr;
  std::u16string app;
  if (is_text(first)) {
    app = text_arg(s, first);
    r = t ? FN_WndListFind(s, t->currentWindow) : nullptr;
  } else {
    r = FN_GetCtlDataFromObject(s, ot_ptr<OB_OBJECT>(first));
    bool appNull = false;
    const char16_t* a = string_arg(s, &appNull);
    if (appNull) return null_result(s);
    app = text_view(a);
  }
  bool topicNull = false;
  const char16_t* tp = string_arg(s, &topicNull);
  if (topicNull) return null_result(s);
  const std::u16string topic(text_view(tp));
  if (!r) {
    raise(s, kErrNullObject);
    return int_result(s, -10);
  }
  // fnStartServerDDE gives a window a single registration, so the first element is the one to
  // remove.
  FnDdeServer* srv = items_of<FnDdeServer>(r->ddeServerList).empty() ? nullptr : items_of<FnDdeServer>(r->ddeServerList)[0];
  if (!srv) return int_result(s, -1);
  remove(&r->ddeServerList, srv);
  free_server(s->storage, srv);
  const kvp::HWND w = r->hwnd;
  for (FnDdeConversation* c : items_of<FnDdeConversation>(r->ddeClientList)) {
    // The list test comes first, before c is read: the wait for an earlier partner dispatches
    // messages, and a terminate among them may have freed this record.
    if (!listed(r, c) || !same(text_view(c->application), app) || !same(text_view(c->topic), topic)) continue;
    usr::post_message(c->partner, kvp::WM_DDE_TERMINATE, wparam_of(w), 0);
    if (!FN_DdeWaitAck(t, c->partner)) return int_result(s, -3);
    // If the window's record went or was replaced during the wait, its lists are gone too, and
    // nothing is left to end.
    if (FN_GetCtlData(w) != r) return int_result(s, 1);
    // Freed only if it was still in the list, because the wait may already have led to its
    // removal.
    if (remove(&r->ddeClientList, c)) free_conversation(s->storage, c);
  }
  return int_result(s, 1);
}

std::int32_t fnRespondRemote(ob_this* s, std::uint32_t) {
  FnTaskState* t = task_of(s);
  bool isNull = false;
  OT_DATA_NODE* v = any_arg(s, &isNull);
  if (!handling(t) || t->ddeMessage == kvp::WM_DDE_INITIATE || t->ddeMessage == kvp::WM_DDE_TERMINATE ||
      t->ddeMessage == kvp::WM_DDE_ACK)
    return int_result(s, -1);
  if (!v || isNull) return null_result(s);
  // Only records the answer. on_message reads it once the event has returned and turns it into the
  // status of the acknowledgement.
  t->ddeAck = ot_get_long_value(s, v) ? 1 : 0;
  return int_result(s, 1);
}

std::int32_t fnGetCommandDDE(ob_this* s, std::uint32_t) {
  FnTaskState* t = task_of(s);
  const Variable v = variable_arg(s);
  if (!handling(t) || t->ddeMessage != kvp::WM_DDE_EXECUTE) return int_result(s, -1);
  if (!v.record) return null_result(s);
  auto h = reinterpret_cast<kvp::HGLOBAL>(t->ddeParam);
  const auto* p = static_cast<const std::uint8_t*>(gm::global_lock(h));
  if (!p) return null_result(s);
  // A command block has no flags or format, so the text starts at offset 0, and the partner's
  // window decides how its bytes are read.
  assign_text(s, v, block_text(h, p, 0, usr::is_window_unicode(t->ddePartner)));
  gm::global_unlock(h);
  return int_result(s, 1);
}

std::int32_t fnGetCommandDDEOrigin(ob_this* s, std::uint32_t) {
  FnTaskState* t = task_of(s);
  const Variable v = variable_arg(s);
  if (!handling(t) || t->ddeMessage != kvp::WM_DDE_EXECUTE) return int_result(s, -1);
  if (!v.record) return null_result(s);
  // An execute carries no names, so the application comes from the conversation with the sender.
  // Without a recorded conversation the answer is -1.
  FnDdeConversation* c = conversation_with(FN_GetCtlData(t->ddeReceiver), t->ddePartner);
  if (!c) return int_result(s, -1);
  assign_text(s, v, text_view(c->application));
  return int_result(s, 1);
}

std::int32_t fnGetDataDDE(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"GetDataDDE")) return 0;
  FnTaskState* t = task_of(s);
  const Variable v = variable_arg(s);
  if (!handling(t) || (t->ddeMessage != kvp::WM_DDE_DATA && t->ddeMessage != kvp::WM_DDE_POKE))
    return int_result(s, -1);
  if (!v.record) return null_result(s);
  std::uintptr_t low = 0, item = 0;
  split(t->ddeMessage, t->ddeParam, &low, &item);
  if (!atom_text(item)) return int_result(s, -1);
  auto h = reinterpret_cast<kvp::HGLOBAL>(low);
  const auto* p = static_cast<const std::uint8_t*>(gm::global_lock(h));
  if (!p || gm::global_size(h) < 4) {
    if (p) gm::global_unlock(h);
    return null_result(s);
  }
  // Here the block's own format word decides how the text is read. The size check above makes sure
  // that the 4 header bytes exist.
  assign_text(s, v, block_text(h, p, 4, word_at(p, 2) != CF_TEXT));
  gm::global_unlock(h);
  return int_result(s, 1);
}

std::int32_t fnGetDataDDEOrigin(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"GetDataDDEOrigin")) return 0;
  FnTaskState* t = task_of(s);
  // The initializers of one declaration run from left to right, so the three arguments are taken
  // in their written order.
  const Variable app = variable_arg(s), topic = variable_arg(s), item = variable_arg(s);
  // An execute has a command block where the other messages have an item atom, so splitting it
  // would give no item name.
  if (!handling(t) || t->ddeMessage == kvp::WM_DDE_EXECUTE) return int_result(s, -1);
  std::uintptr_t low = 0, atom = 0;
  split(t->ddeMessage, t->ddeParam, &low, &atom);
  const std::optional<std::u16string> name = atom_text(atom);
  if (!name) return int_result(s, -1);
  if (!app.record || !topic.record || !item.record) return null_result(s);
  FnDdeConversation* c = conversation_with(FN_GetCtlData(t->ddeReceiver), t->ddePartner);
  if (!c) return int_result(s, -1);
  assign_text(s, app, text_view(c->application));
  assign_text(s, topic, text_view(c->topic));
  assign_text(s, item, *name);
  return int_result(s, 1);
}

// With one argument it sends data to the partner of the message being handled. With four, the
// data, application, topic and item, it sends to each conversation of the current window that has
// the item advised. Two or three arguments give -1.
std::int32_t fnSetDataDDE(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"SetDataDDE")) return 0;
  FnTaskState* t = task_of(s);
  if (argCount == 2 || argCount == 3) return int_result(s, -1);
  if (argCount >= 4) {
    std::u16string texts[4];
    bool anyNull = false;
    for (std::u16string& text : texts) {
      bool isNull = false;
      const char16_t* v = string_arg(s, &isNull);
      anyNull |= isNull;
      text = text_view(v);
    }
    if (anyNull) return null_result(s);
    CTLDATA* r = t ? FN_WndListFind(s, t->currentWindow) : nullptr;
    if (!r) {
      raise(s, kErrNullObject);
      return int_result(s, -10);
    }
    bool posted = false;
    for (FnDdeConversation* c : items_of<FnDdeConversation>(r->ddeClientList)) {
      if (!same(text_view(c->application), texts[1]) || !same(text_view(c->topic), texts[2]) ||
          !find_item(c->items, texts[3]))
        continue;
      const kvp::ATOM atom = usr::global_add_atom(texts[3].c_str());
      // Each partner gets a block and an atom reference of its own. The release bit makes the
      // receiver free the block after accepting it, so one block cannot serve two partners.
      kvp::HGLOBAL block = text_block(kRelease, usr::is_window_unicode(c->partner), texts[0]);
      if (block && usr::post_message(c->partner, kvp::WM_DDE_DATA, wparam_of(r->hwnd),
                                     usr::pack_dde_lparam(kvp::WM_DDE_DATA, reinterpret_cast<std::uintptr_t>(block), atom))) {
        posted = true;
      } else {
        if (block) gm::global_free(block);
        usr::global_delete_atom(atom);
      }
    }
    // t is valid here, since r was found through it. One successful post is enough for the result
    // 1.
    if (posted) t->ddeAck = 1;
    return int_result(s, posted ? 1 : -1);
  }
  bool isNull = false;
  const char16_t* data = string_arg(s, &isNull);
  if (!handling(t)) return int_result(s, -1);
  std::uintptr_t low = 0, item = 0;
  split(t->ddeMessage, t->ddeParam, &low, &item);
  if (!item) return int_result(s, -1);
  if (isNull) return null_result(s);
  // The data message needs its own reference to the item. The one that came with the message being
  // handled is used up by on_message after the event.
  atom_add_ref(item);
  const bool request = t->ddeMessage == kvp::WM_DDE_REQUEST;
  // A request names the format it wants, and CF_TEXT is answered as multi-byte text. In the other
  // cases the data goes out as UTF-16.
  const bool unicode = !(request && low == CF_TEXT);
  kvp::HGLOBAL block = text_block(static_cast<std::uint16_t>(kRelease | (request ? kResponse : 0)), unicode, text_view(data));
  if (block && usr::post_message(t->ddePartner, kvp::WM_DDE_DATA, wparam_of(t->ddeReceiver),
                                 usr::pack_dde_lparam(kvp::WM_DDE_DATA, reinterpret_cast<std::uintptr_t>(block), item)))
    return int_result(s, 1);
  if (block) gm::global_free(block);
  delete_atom(item);
  return int_result(s, -1);
}

// ---- Client built-ins ----

std::int32_t fnOpenChannel(ob_this* s, std::uint32_t argCount) {
  FnTaskState* t = task_of(s);
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* app = string_arg(s, &n1);
  const char16_t* topic = string_arg(s, &n2);
  OT_DATA_NODE* window = argCount >= 3 ? any_arg(s, &n3) : nullptr;
  // Null arguments give a null long, because the result here is a window handle and not a status
  // integer.
  if (n1 || n2 || n3) {
    return_null(s, OT_LONG);
    return 1;
  }
  const kvp::HWND client = window ? handle_of(s, window) : (t ? t->currentWindow : nullptr);
  const kvp::HWND server = open_conversation(client, text_view(app), text_view(topic));
  // The channel is the server's window handle cut to 32 bits, which handle_of widens again in
  // later calls; -1 means that no server answered.
  return long_result(s, server ? static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(server)) : -1);
}

std::int32_t fnCloseChannel(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"CloseChannel")) return 0;
  FnTaskState* t = task_of(s);
  bool n1 = false, n2 = false;
  OT_DATA_NODE* channel = any_arg(s, &n1);
  OT_DATA_NODE* window = argCount >= 2 ? any_arg(s, &n2) : nullptr;
  if (!channel || n1 || n2) return null_result(s);
  const kvp::HWND client = window ? handle_of(s, window) : (t ? t->currentWindow : nullptr);
  const kvp::HWND server = handle_of(s, channel);
  usr::post_message(server, kvp::WM_DDE_TERMINATE, wparam_of(client), 0);
  // The partner's own terminate is the expected reply, and wait() counts it as an acknowledgement.
  // Without one in time the result is -3.
  if (!FN_DdeWaitAck(t, server)) return int_result(s, -3);
  return int_result(s, t->ddeAck > 0 ? 1 : -2);
}

std::int32_t fnExecRemote(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"ExecRemote")) return 0;
  FnTaskState* t = task_of(s);
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* command = string_arg(s, &n1);
  OT_DATA_NODE* second = any_arg(s, &n2);
  OT_DATA_NODE* third = argCount >= 3 ? any_arg(s, &n3) : nullptr;
  if (n1 || !second || n2 || n3) return null_result(s);
  Target to;
  // The current window is the client unless a channel call names another as its third argument. In
  // the one-shot form the third argument is the topic instead.
  to.client = t ? t->currentWindow : nullptr;
  if (is_text(second)) {
    const std::u16string app = text_arg(s, second), topic = third ? text_arg(s, third) : std::u16string();
    return exec_remote(s, t, to, std::u16string(text_view(command)), &app, &topic);
  }
  to.server = handle_of(s, second);
  if (third) to.client = handle_of(s, third);
  return exec_remote(s, t, to, std::u16string(text_view(command)), nullptr, nullptr);
}

std::int32_t fnGetRemote(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"GetRemote")) return 0;
  FnTaskState* t = task_of(s);
  bool n1 = false;
  const char16_t* item = string_arg(s, &n1);
  const Variable target = variable_arg(s);
  // The first two arguments are already taken, so remote_form gets the count of the rest: a call
  // with four arguments passes 2.
  const RemoteForm f = remote_form(s, argCount > 2 ? argCount - 2 : 0);
  if (n1 || !target.record || f.null) return null_result(s);
  Target to;
  to.client = f.window ? f.window : (t ? t->currentWindow : nullptr);
  to.server = f.channel;
  // Null pointers in place of application and topic tell reach() to use the channel in to.server
  // and not to open a conversation.
  return get_remote(s, t, to, std::u16string(text_view(item)), target, f.named ? &f.app : nullptr,
                    f.named ? &f.topic : nullptr, f.ansi);
}

std::int32_t fnSetRemote(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"SetRemote")) return 0;
  FnTaskState* t = task_of(s);
  bool n1 = false, n2 = false;
  const char16_t* item = string_arg(s, &n1);
  const char16_t* value = string_arg(s, &n2);
  const RemoteForm f = remote_form(s, argCount > 2 ? argCount - 2 : 0);
  if (n1 || n2 || f.null) return null_result(s);
  Target to;
  to.client = f.window ? f.window : (t ? t->currentWindow : nullptr);
  to.server = f.channel;
  return set_remote(s, t, to, std::u16string(text_view(item)), std::u16string(text_view(value)),
                    f.named ? &f.app : nullptr, f.named ? &f.topic : nullptr, f.ansi);
}

std::int32_t fnStartHotLink(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"StartHotLink")) return 0;
  FnTaskState* t = task_of(s);
  bool n1 = false, n2 = false, n3 = false, n4 = false;
  const char16_t* item = string_arg(s, &n1);
  const char16_t* app = string_arg(s, &n2);
  const char16_t* topic = string_arg(s, &n3);
  OT_DATA_NODE* ansiArg = argCount >= 4 ? any_arg(s, &n4) : nullptr;
  if (n1 || n2 || n3) return null_result(s);
  CTLDATA* r = t ? FN_WndListFind(s, t->currentWindow) : nullptr;
  if (!r) {
    raise(s, kErrNullObject);
    return int_result(s, -10);
  }
  const kvp::HWND client = r->hwnd;
  FnDdeConversation* c = conversation_for(r, text_view(app), text_view(topic));
  kvp::HWND server = nullptr;
  if (c) {
    // An item that is already linked is refused with -1 before anything is sent. A known
    // conversation with other items is reused and needs no broadcast.
    if (find_item(c->items, text_view(item))) return int_result(s, -1);
    server = c->partner;
  } else {
    server = open_conversation(client, text_view(app), text_view(topic));
    if (!server) return int_result(s, -1);
  }
  const std::int32_t ansi = ansi_from(s, n4 ? nullptr : ansiArg);
  std::uint16_t format = (!usr::is_window_unicode(server) || ansi == 2) ? CF_TEXT : CF_UNICODETEXT;
  bool done = false;
  const std::u16string name(text_view(item));
  for (int attempt = 0; attempt < 2 && !done; ++attempt) {
    const kvp::ATOM atom = usr::global_add_atom(name.c_str());
    kvp::HGLOBAL block = gm::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_DDESHARE | kvp::GMEM_ZEROINIT, 6);
    if (auto* p = block ? static_cast<std::uint8_t*>(gm::global_lock(block)) : nullptr) {
      // The advise options ask the server's data messages to be acknowledged, which ack_data does
      // when they arrive.
      const std::uint16_t flags = kAckRequested;
      std::memcpy(p, &flags, 2);
      std::memcpy(p + 2, &format, 2);
      gm::global_unlock(block);
    }
    if (!block || !usr::post_message(server, kvp::WM_DDE_ADVISE, wparam_of(client),
                                     usr::pack_dde_lparam(kvp::WM_DDE_ADVISE, reinterpret_cast<std::uintptr_t>(block), atom))) {
      if (block) gm::global_free(block);
      usr::global_delete_atom(atom);
      return int_result(s, -1);
    }
    done = FN_DdeWaitAck(t, server) != 0;
    // The options block stays with the client.
    gm::global_free(block);
    if (!done && attempt == 1) {
      // The conversation is ended only if this call opened it; an existing one may still carry
      // other items.
      if (!c) {
        usr::post_message(server, kvp::WM_DDE_TERMINATE, wparam_of(client), 0);
        FN_DdeWaitAck(t, server);
      }
      return int_result(s, -2);
    }
    format = other(format);
  }
  // The waits dispatched messages, so the window record and the conversation are looked up again
  // and the earlier pointers are not used. If the window is gone there is nothing left to record.
  r = FN_WndListFind(s, client);
  if (!r) return int_result(s, 1);
  c = conversation_for(r, text_view(app), text_view(topic));
  // A conversation is recorded only after the server accepted the advise, so a refused link leaves
  // no entry behind.
  if (!c) {
    c = static_cast<FnDdeConversation*>(kvstg_alc(s->storage, sizeof(FnDdeConversation), nullptr));
    if (!c) return int_result(s, -1);
    *c = FnDdeConversation{server, copy_text(s->storage, text_view(app)), copy_text(s->storage, text_view(topic)), nullptr};
    if (!append(s->storage, &r->ddeClientList, c)) {
      free_conversation(s->storage, c);
      return int_result(s, -1);
    }
  }
  if (!find_item(c->items, name)) {
    char16_t* copy = copy_text(s->storage, name);
    if (copy && !append(s->storage, &c->items, copy)) kvstg_fee(s->storage, copy);
  }
  return int_result(s, 1);
}

std::int32_t fnStopHotLink(ob_this* s, std::uint32_t) {
  FnTaskState* t = task_of(s);
  bool n1 = false, n2 = false, n3 = false;
  const char16_t* item = string_arg(s, &n1);
  const char16_t* app = string_arg(s, &n2);
  const char16_t* topic = string_arg(s, &n3);
  if (n1 || n2 || n3) return null_result(s);
  CTLDATA* r = t ? FN_WndListFind(s, t->currentWindow) : nullptr;
  if (!r) {
    raise(s, kErrNullObject);
    return int_result(s, -10);
  }
  const kvp::HWND client = r->hwnd;
  FnDdeConversation* c = conversation_for(r, text_view(app), text_view(topic));
  char16_t* advised = c ? find_item(c->items, text_view(item)) : nullptr;
  if (!advised) return int_result(s, -1);
  // The item comes off the list before the server is told, so it stays removed even when the
  // unadvise goes unanswered and the result is -2.
  remove(&c->items, advised);
  kvstg_fee(s->storage, advised);
  const kvp::HWND server = c->partner;
  // Noted before the waits, since c may be freed while they run. A conversation left without items
  // is ended below.
  const bool last = c->items == nullptr;
  const kvp::ATOM atom = usr::global_add_atom(std::u16string(text_view(item)).c_str());
  usr::post_message(server, kvp::WM_DDE_UNADVISE, wparam_of(client), kvp::make_lparam(0, atom));
  if (!FN_DdeWaitAck(t, server)) return int_result(s, -2);
  if (last) {
    usr::post_message(server, kvp::WM_DDE_TERMINATE, wparam_of(client), 0);
    if (!FN_DdeWaitAck(t, server)) return int_result(s, -3);
  }
  r = FN_WndListFind(s, client);
  // listed() comes before c->items is read, because c may have been freed during the waits. The
  // items are checked again in case an event linked a new one meanwhile.
  if (r && listed(r, c) && !c->items) {
    remove(&r->ddeClientList, c);
    free_conversation(s->storage, c);
  }
  return int_result(s, 1);
}

// ---- The window methods act for their receiver ----
#define KV_DDE_WINDOW_FORM(global)                                                                              \
  std::int32_t fnw##global(ob_this* s, std::uint32_t argCount) { return for_receiver(s, argCount, fn##global); }
// Each line defines the method form of a global built-in, which runs the same handler through
// for_receiver with the receiver's window as the current one.
KV_DDE_WINDOW_FORM(StartServerDDE)
KV_DDE_WINDOW_FORM(StopServerDDE)
KV_DDE_WINDOW_FORM(RespondRemote)
KV_DDE_WINDOW_FORM(GetCommandDDE)
KV_DDE_WINDOW_FORM(GetCommandDDEOrigin)
KV_DDE_WINDOW_FORM(GetDataDDE)
KV_DDE_WINDOW_FORM(GetDataDDEOrigin)
KV_DDE_WINDOW_FORM(SetDataDDE)
KV_DDE_WINDOW_FORM(OpenChannel)
KV_DDE_WINDOW_FORM(CloseChannel)
KV_DDE_WINDOW_FORM(ExecRemote)
KV_DDE_WINDOW_FORM(GetRemote)
KV_DDE_WINDOW_FORM(SetRemote)
KV_DDE_WINDOW_FORM(StartHotLink)
KV_DDE_WINDOW_FORM(StopHotLink)
#undef KV_DDE_WINDOW_FORM

}  // extern "C"
