// DDE over the platform's messages, atoms and global blocks: script windows
// as servers (raw partner windows send to them and log what comes back) and
// as clients (against scripted partner servers, a server window of the same
// task, and the platform's helper server in another process). Waits run on
// the virtual clock, moved on by a ticker message that the waits dispatch.
#include "vm/builtins/services/fndde.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/render/ctldata.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/user/bridge.h"
#include "platform/user/dde.h"
#include "platform/user/driver.h"
#include "platform/user/timer.h"
#include "vm/builtins/windows/fnwin_testing.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnevtseams.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/window/fnwindowwnd.h"

namespace {

using namespace kvvm::services;
namespace usr = kvp::usr;
namespace gm = kvp::gmem;
using kvp::HWND;
using kvp::LPARAM;
using kvp::WPARAM;

// Parameters are kept raw, just as they arrived, so a test can later unpack them, free the block
// and delete the atom they carry. The helpers set message to 0 once they have consumed an
// acknowledgement.
struct Logged {
  HWND to;
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
};

// What a partner window does with the messages it receives.
struct PartnerScript {
  bool silent = false;                     // answers nothing
  bool refuseUnicode = false;              // a request for CF_UNICODETEXT gets a negative answer
  bool terminateOnExecute = false;         // ends the conversation instead of acknowledging
  std::u16string value = u"forty-two";     // the text of a request's data
  // make_block counts these bytes in the block size. With 1, the UTF-16 text "7.5" gives 4 + 6 + 1
  // = 11 bytes, so the text is followed by half a character and no full terminator.
  std::size_t zeros = 2;                   // the bytes of zero after it in the block
};

std::vector<Logged> g_log;
// Keyed by event token; a handler runs inside the DDE message being handled, so it can call the
// built-ins that are valid only there.
std::map<std::uint16_t, std::function<void()>> g_events;
std::vector<std::uint16_t> g_fired;
// Read by every partner window, so changing it between calls changes how existing conversations
// are answered too.
PartnerScript g_partner;
std::u16string g_partnerApp = u"Stock", g_partnerTopic = u"Prices";

// The token is recorded before the handler runs, so an event without a handler still counts as
// fired.
void fake_fire(HWND, std::uint16_t token) {
  g_fired.push_back(token);
  auto it = g_events.find(token);
  if (it != g_events.end()) it->second();
}
constexpr DdeSeams kFakes{fake_fire};

// The wParam carries the milliseconds to advance. It must be posted, not sent, so that the clock
// moves only when a wait dispatches it.
constexpr std::uint32_t kTick = kvp::WM_USER;  // moves the virtual clock past any time-out

// Builds a DDE block: two bytes of flags, two of format, then the payload at offset 4. The
// zero-filled allocation supplies the terminator, so u"17" in UTF-16 takes 4 + 4 + 2 = 10 bytes.
// The caller owns the handle until it passes it on.
kvp::HGLOBAL make_block(std::uint16_t flags, std::uint16_t format, const std::string& bytes, std::size_t zeros = 2) {
  kvp::HGLOBAL h = gm::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_DDESHARE | kvp::GMEM_ZEROINIT, bytes.size() + 4 + zeros);
  auto* p = static_cast<std::uint8_t*>(gm::global_lock(h));
  std::memcpy(p, &flags, 2);
  std::memcpy(p + 2, &format, 2);
  std::memcpy(p + 4, bytes.data(), bytes.size());
  gm::global_unlock(h);
  return h;
}
// Copies by length and not up to a zero, so a text with an embedded zero keeps the characters
// behind it.
std::string utf16_bytes(const std::u16string& t) { return std::string(reinterpret_cast<const char*>(t.data()), t.size() * 2); }

// Reads up to the first zero character, so the block must be terminated. The default offset skips
// the flags and format; a handle that can't be locked reads as an empty string.
std::u16string block_text(kvp::HGLOBAL h, std::size_t offset = 4) {
  const auto* p = static_cast<const char16_t*>(gm::global_lock(h));
  std::u16string out = p ? std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(p) + offset)) : u"";
  gm::global_unlock(h);
  return out;
}

// Plays the other side of a conversation, as server or client. Replies are posted, except the
// answer to an initiate, which is sent because the initiating side expects it before its own send
// returns.
kvp::LRESULT partner_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kTick) {
    usr::driver::advance_clock(static_cast<std::uint32_t>(wp));
    return 0;
  }
  // Initiate and execute are the first and last of the consecutive DDE message numbers, so this
  // one test covers the whole family.
  if (m < kvp::WM_DDE_INITIATE || m > kvp::WM_DDE_EXECUTE) return usr::def_window_proc(w, m, wp, lp);
  // Logged before the silent check, so tests can still count what an unresponsive partner was
  // asked.
  g_log.push_back({w, m, wp, lp});
  auto client = reinterpret_cast<HWND>(wp);
  if (g_partner.silent) return 0;
  switch (m) {
    case kvp::WM_DDE_INITIATE: {
      // This comparison is case-sensitive, unlike the name matching the tests expect from the
      // runtime. A partner asked for other names stays quiet and the initiate goes unanswered.
      if (usr::global_atom_name(kvp::loword(lp)) != g_partnerApp || usr::global_atom_name(kvp::hiword(lp)) != g_partnerTopic)
        return 0;
      // Global atoms are reference counted. The acknowledgement gets references of its own,
      // separate from those in the initiate, which its sender still deletes.
      const kvp::ATOM a = usr::global_add_atom(g_partnerApp.c_str()), t = usr::global_add_atom(g_partnerTopic.c_str());
      usr::send_message(client, kvp::WM_DDE_ACK, reinterpret_cast<WPARAM>(w), kvp::make_lparam(a, t));
      return 0;
    }
    case kvp::WM_DDE_REQUEST: {
      const std::uintptr_t format = kvp::loword(lp), item = kvp::hiword(lp);
      if (format == 13 && g_partner.refuseUnicode) {
        // Status 0 is the negative answer. The request's item atom travels back in it, so no new
        // reference is added here.
        usr::post_message(client, kvp::WM_DDE_ACK, reinterpret_cast<WPARAM>(w), usr::pack_dde_lparam(kvp::WM_DDE_ACK, 0, item));
        return 0;
      }
      // Outside format 13 each character is narrowed to one byte, which is right only for the
      // ASCII texts these tests use.
      const std::string bytes = format == 13 ? utf16_bytes(g_partner.value) : std::string(g_partner.value.begin(), g_partner.value.end());
      kvp::HGLOBAL data = make_block(0x2000 | 0x1000, static_cast<std::uint16_t>(format), bytes, g_partner.zeros);
      usr::post_message(client, kvp::WM_DDE_DATA, reinterpret_cast<WPARAM>(w),
                        usr::pack_dde_lparam(kvp::WM_DDE_DATA, reinterpret_cast<std::uintptr_t>(data), item));
      return 0;
    }
    case kvp::WM_DDE_EXECUTE:
      if (g_partner.terminateOnExecute) {
        usr::post_message(client, kvp::WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(w), 0);
      } else {
        // An execute has no item; its lParam is the command block's handle, which goes back
        // unchanged so the sender can identify and free it.
        usr::post_message(client, kvp::WM_DDE_ACK, reinterpret_cast<WPARAM>(w),
                          usr::pack_dde_lparam(kvp::WM_DDE_ACK, 0x8000, static_cast<std::uintptr_t>(lp)));
      }
      return 0;
    case kvp::WM_DDE_ADVISE:
    case kvp::WM_DDE_UNADVISE:
    case kvp::WM_DDE_POKE: {
      // An unadvise holds its format and item directly in the lParam, so the high word is the
      // item. Advise and poke use a packed lParam, and unpacking replaces both values.
      std::uintptr_t block = 0, item = kvp::hiword(static_cast<std::uintptr_t>(lp));
      if (m != kvp::WM_DDE_UNADVISE) usr::unpack_dde_lparam(m, lp, &block, &item);
      if (m == kvp::WM_DDE_POKE) gm::global_free(reinterpret_cast<kvp::HGLOBAL>(block));
      usr::post_message(client, kvp::WM_DDE_ACK, reinterpret_cast<WPARAM>(w), usr::pack_dde_lparam(kvp::WM_DDE_ACK, 0x8000, item));
      return 0;
    }
    case kvp::WM_DDE_TERMINATE:
      // A terminate is answered with a terminate, which lets the side that ended the conversation
      // finish its wait.
      usr::post_message(client, kvp::WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(w), 0);
      return 0;
    default: return 0;
  }
}

// A runtime window: the DDE messages go to the runtime's handlers.
kvp::LRESULT runtime_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Zero is returned for each DDE message because the outcome travels in messages of its own,
  // which the handlers send or post, and not in the return value.
  switch (m) {
    case kvp::WM_DDE_INITIATE: FN_DdeOnInitiate(w, wp, lp); return 0;
    case kvp::WM_DDE_TERMINATE: FN_DdeOnTerminate(w, wp); return 0;
    case kvp::WM_DDE_ADVISE: FN_DdeOnAdvise(w, m, wp, lp); return 0;
    case kvp::WM_DDE_UNADVISE: FN_DdeOnUnadvise(w, m, wp, lp); return 0;
    case kvp::WM_DDE_ACK: FN_DdeOnAck(w, wp, lp); return 0;
    case kvp::WM_DDE_DATA: FN_DdeOnData(w, m, wp, lp); return 0;
    case kvp::WM_DDE_REQUEST: FN_DdeOnRequest(w, m, wp, lp); return 0;
    case kvp::WM_DDE_POKE: FN_DdeOnPoke(w, m, wp, lp); return 0;
    case kvp::WM_DDE_EXECUTE: FN_DdeOnExecute(w, m, wp, lp); return 0;
    default: return usr::def_window_proc(w, m, wp, lp);
  }
}

// Gives each test a server window, fake event firing and its own bridge folder. The atom and block
// counts taken at the start are the baseline that tests compare with at the end to find a leaked
// reference or block.
class Dde : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    // Window classes belong to the process, so the static initialiser registers them once, for the
    // first test that runs, and not again for later ones.
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = runtime_proc;
      wc.className = u"KvDdeRuntime";
      usr::register_class(wc);
      wc.proc = partner_proc;
      wc.className = u"KvDdePartner";
      usr::register_class(wc);
      return true;
    }();
    (void)registered;
    g_log.clear();
    g_events.clear();
    g_fired.clear();
    g_partner = PartnerScript{};
    previous_ = install_dde_seams(&kFakes);
    // A bridge folder of our own: broadcasts reach no other test's windows.
    char tmpl[] = "/tmp/kv_dde_XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so the template has to be a writable
    // array and is read back as the folder's name.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    usr::set_bridge_folder(std::u16string(dir_.begin(), dir_.end()));
    usr::driver::set_virtual_clock(true, 1000);
    task_.ddeTimeout = 20000;
    // The baselines are taken before the server window exists, so anything a window holds in atoms
    // or blocks counts against them.
    atoms_ = usr::global_atom_count();
    blocks_ = gm::global_block_count();
    server_ = window(&object(FN_CLASS_WINDOW), FN_KIND_MAIN, nullptr, FN_CLASS_WINDOW, u"KvDdeRuntime");
    task_.currentWindow = server_;
  }
  void TearDown() override {
    // Draining comes first, while the partner windows, the fake seams and the virtual clock are
    // still there for any message left in the queue.
    drain();
    for (HWND p : partners_) usr::destroy_window(p);
    usr::driver::set_virtual_clock(false, 0);
    install_dde_seams(previous_);
    WinTest::TearDown();
    // The bridge is pointed away from the folder before the folder is deleted.
    usr::set_bridge_folder(u"");
    std::filesystem::remove_all(dir_);
  }
  // The fixture keeps the handle and destroys the window at teardown, so tests don't have to.
  HWND partner() {
    HWND p = usr::create_window(0, u"KvDdePartner", u"", kvp::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    partners_.push_back(p);
    return p;
  }
  HWND runtime_window(std::int32_t kind = FN_KIND_MAIN, HWND parent = nullptr) {
    return window(&object(FN_CLASS_WINDOW), kind, parent, FN_CLASS_WINDOW, u"KvDdeRuntime");
  }
  // Takes messages for all windows of the thread, including those posted while others are
  // dispatched, and returns only when the queue is empty.
  static void drain() {
    usr::Message m{};
    while (usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) usr::dispatch_message(&m);
  }
  // The next wait times out after its first pass.
  void expire_next_wait(HWND any) { usr::post_message(any, kTick, task_.ddeTimeout + 1, 0); }
  // An acknowledgement already consumed by initiate or last_ack shows up here as 0, not as its
  // message number.
  std::vector<std::uint32_t> messages_to(HWND w) const {
    std::vector<std::uint32_t> out;
    for (const Logged& l : g_log)
      if (l.to == w) out.push_back(l.message);
    return out;
  }
  // Sends an initiate from the partner to the window; the answering window, or null.
  HWND initiate(HWND to, HWND from, const char16_t* app, const char16_t* topic) {
    // A null name becomes atom 0, which in an initiate is the wildcard for any application or
    // topic.
    const kvp::ATOM a = app ? usr::global_add_atom(app) : 0, t = topic ? usr::global_add_atom(topic) : 0;
    // The send is synchronous, so an answer is in the log when it returns, and only entries from
    // this position on can belong to it.
    const std::size_t before = g_log.size();
    usr::send_message(to, kvp::WM_DDE_INITIATE, reinterpret_cast<WPARAM>(from), kvp::make_lparam(a, t));
    HWND answer = nullptr;
    for (std::size_t i = before; i < g_log.size(); ++i) {
      if (g_log[i].to == from && g_log[i].message == kvp::WM_DDE_ACK) {
        answer = reinterpret_cast<HWND>(g_log[i].wParam);
        // The acknowledgement's two atoms belong to its receiver. Without these deletions the atom
        // count would never get back to the baseline.
        usr::global_delete_atom(kvp::loword(g_log[i].lParam));
        usr::global_delete_atom(kvp::hiword(g_log[i].lParam));
        // Otherwise last_ack could mistake this answer to the initiate for the answer to a later
        // message.
        g_log[i].message = 0;  // taken
      }
    }
    // The initiate's own atoms stay with its sender, whatever the answer was.
    if (a) usr::global_delete_atom(a);
    if (t) usr::global_delete_atom(t);
    return answer;
  }
  // The status of the last acknowledgement the partner received, and frees its atom; -1 when none.
  std::int32_t last_ack(HWND to) {
    // Both the message under test and its answer may still be queued, so they are dispatched
    // before the log is searched from its newest entry.
    drain();
    for (auto it = g_log.rbegin(); it != g_log.rend(); ++it) {
      if (it->to != to || it->message != kvp::WM_DDE_ACK) continue;
      std::uintptr_t status = 0, value = 0;
      usr::unpack_dde_lparam(kvp::WM_DDE_ACK, it->lParam, &status, &value);
      // String atoms start at 0xC000, so an acknowledgement that carries 0 has nothing to delete.
      if (value >= 0xC000) usr::global_delete_atom(static_cast<kvp::ATOM>(value));
      it->message = 0;  // taken
      return static_cast<std::int32_t>(status);
    }
    return -1;
  }
  std::int32_t start_server(std::vector<OT_DATA_NODE> args) {
    call(fnStartServerDDE, std::move(args));
    return int_value();
  }
  // Posts a message as the partner would and dispatches it. A request puts the format straight
  // into the lParam, while the others carry a block handle and need the packed form. The item atom
  // goes with the message and isn't deleted here.
  void post(HWND to, HWND from, std::uint32_t m, std::uintptr_t low, const char16_t* item) {
    const kvp::ATOM a = item ? usr::global_add_atom(item) : 0;
    const LPARAM lp = m == kvp::WM_DDE_REQUEST ? kvp::make_lparam(static_cast<std::int32_t>(low), a)
                                               : usr::pack_dde_lparam(m, low, a);
    usr::post_message(to, m, reinterpret_cast<WPARAM>(from), lp);
    drain();
  }

  // A built-in called from an event, perhaps while another built-in waits:
  // its arguments are its own. The result record; the arguments stay
  // readable in nestedArgs_.back().
  OT_DATA_NODE nested(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    // A deque doesn't move its elements on push_back, so the argument pointers given to the state
    // by an outer nested call remain valid when another is added.
    nestedArgs_.push_back(std::move(args));
    std::vector<OT_DATA_NODE>& a = nestedArgs_.back();
    nestedGroups_.emplace_back(a.size() + 1, 0);
    ot_set_arglist(s_, a.empty() ? nullptr : a.data(), nestedGroups_.back().data());
    // A call record of its own keeps this result out of the return slot of the built-in that is
    // still waiting further up the stack.
    kvvm::ot::push_call_record(s_, nullptr);
    h(s_, static_cast<std::uint32_t>(a.size()));
    // Copied before the pop, because the slot belongs to the record that is about to go.
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return r;
  }
  // Null maps to -999, a value none of the checks expect. The low 16 bits are sign-extended, so a
  // stored 0xFFFF reads as -1.
  static std::int32_t number(const OT_DATA_NODE& r) { return ot_is_null(&r) ? -999 : static_cast<std::int16_t>(r.value); }

  HWND server_ = nullptr;
  std::string dir_;
  std::deque<std::vector<OT_DATA_NODE>> nestedArgs_;
  std::deque<std::vector<std::uint16_t>> nestedGroups_;
  std::vector<HWND> partners_;
  std::uint32_t atoms_ = 0;
  std::size_t blocks_ = 0;
  const DdeSeams* previous_ = nullptr;
};

TEST_F(Dde, InitiatesAreAnsweredByTheRegistrationOnly) {
  EXPECT_EQ(start_server({str(u"Orders"), str(u"Open")}), 1);
  EXPECT_EQ(start_server({str(u"orders"), str(u"OPEN")}), -1);  // the same window again
  HWND other = runtime_window();
  task_.currentWindow = other;
  EXPECT_EQ(start_server({str(u"ORDERS"), str(u"open")}), -1);  // another window of the task: names case-free
  task_.currentWindow = server_;
  // A null argument gives a null result, which differs from the -1 of a duplicate registration.
  call(fnStartServerDDE, {null(OT_STRING), str(u"Open")});
  EXPECT_TRUE(is_null());

  HWND c = partner();
  EXPECT_EQ(initiate(server_, c, u"ORDERS", u"open"), server_);
  EXPECT_EQ(initiate(server_, c, nullptr, u"Open"), nullptr);    // a wildcard
  EXPECT_EQ(initiate(server_, c, u"Orders", nullptr), nullptr);
  EXPECT_EQ(initiate(server_, c, u"Orders", u"Closed"), nullptr);
  // A registration on a sheet answers through its frame; a popup's does not.
  HWND frame = runtime_window(FN_KIND_FRAME);
  HWND sheet = runtime_window(FN_KIND_SHEET, frame);
  HWND popup = runtime_window(FN_KIND_POPUP, frame);
  // Both windows have the same frame as parent and register in the same way, so only their kind
  // can explain the different answers below.
  for (auto [w, app] : {std::pair{sheet, u"Sheet"}, std::pair{popup, u"Popup"}}) {
    task_.currentWindow = w;
    EXPECT_EQ(start_server({str(app), str(u"T")}), 1);
  }
  EXPECT_EQ(initiate(frame, c, u"Sheet", u"T"), sheet);
  EXPECT_EQ(initiate(frame, c, u"Popup", u"T"), nullptr);
  // Registrations and answered initiates must hold no global atoms once the exchange is over.
  EXPECT_EQ(usr::global_atom_count(), atoms_);
}

TEST_F(Dde, RequestsPokesAndAdvisesAreCheckedBeforeTheirEvents) {
  // The arguments after the topic form the item list; requests and pokes for other items are
  // turned down.
  ASSERT_EQ(start_server({str(u"Orders"), str(u"Open"), str(u"total"), str(u"count")}), 1);
  HWND c = partner();
  ASSERT_EQ(initiate(server_, c, u"Orders", u"Open"), server_);
  // With one argument, SetDataDDE supplies the data for the request being handled, so it must be
  // called from within the event.
  g_events[FN_EVT_dderequest] = [&] { EXPECT_EQ(number(nested(fnSetDataDDE, {str(u"17")})), 1); };
  struct Case {
    std::uint32_t message;
    std::uintptr_t format;
    const char16_t* item;
    std::int32_t ack;  // -1: no answer at all
    bool fired;
  } cases[] = {
      {kvp::WM_DDE_REQUEST, 13, u"TOTAL", -1, true},     // answered by the event's data
      {kvp::WM_DDE_REQUEST, 13, u"other", 0, false},     // not in the item list
      {kvp::WM_DDE_REQUEST, 2, u"total", 0, false},      // a format other than 1 or 13
      {kvp::WM_DDE_REQUEST, 13, nullptr, -1, false},     // no item: no answer
      {kvp::WM_DDE_POKE, 13, u"count", 0x8000, true},
      {kvp::WM_DDE_POKE, 8, u"count", 0, false},
      {kvp::WM_DDE_ADVISE, 1, u"count", 0x8000, true},
      {kvp::WM_DDE_ADVISE, 1, nullptr, -1, false},
  };
  for (const Case& k : cases) {
    // Cleared for each case, so an event from the previous row can't satisfy this one.
    g_fired.clear();
    std::uintptr_t low = k.format;
    // A request carries the format number itself, while poke and advise carry a block with the
    // format in its second word. For those two, low therefore becomes a handle that the test must
    // free.
    if (k.message != kvp::WM_DDE_REQUEST) low = reinterpret_cast<std::uintptr_t>(make_block(0, static_cast<std::uint16_t>(k.format), utf16_bytes(u"9")));
    post(server_, c, k.message, low, k.item);
    EXPECT_EQ(last_ack(c), k.ack) << k.message << " " << (k.item ? "item" : "none");
    EXPECT_EQ(!g_fired.empty(), k.fired) << k.message;
    if (k.message != kvp::WM_DDE_REQUEST && k.ack <= 0) gm::global_free(reinterpret_cast<kvp::HGLOBAL>(low));
    // An accepted block without the release bit stays the sender's.
    if (k.message != kvp::WM_DDE_REQUEST && k.ack > 0) gm::global_free(reinterpret_cast<kvp::HGLOBAL>(low));
  }
  // The request's data: UTF-16, a response, released to the partner.
  bool sawData = false;
  for (Logged& l : g_log) {
    if (l.to != c || l.message != kvp::WM_DDE_DATA) continue;
    std::uintptr_t block = 0, item = 0;
    usr::unpack_dde_lparam(kvp::WM_DDE_DATA, l.lParam, &block, &item);
    EXPECT_EQ(block_text(reinterpret_cast<kvp::HGLOBAL>(block)), u"17");
    gm::global_free(reinterpret_cast<kvp::HGLOBAL>(block));
    usr::global_delete_atom(static_cast<kvp::ATOM>(item));
    sawData = true;
  }
  EXPECT_TRUE(sawData);
  // The advised item is in the conversation: hot-link data reaches the partner.
  call(fnSetDataDDE, {str(u"5"), str(u"orders"), str(u"open"), str(u"COUNT")});
  // The conversation was advised for "count"; the call passes "COUNT" and still finds it, since
  // items match without regard to case.
  EXPECT_EQ(int_value(), 1);
  call(fnSetDataDDE, {str(u"5"), str(u"orders"), str(u"open"), str(u"total")});
  // Being in the server's item list isn't enough: without an advise from the partner there is
  // nobody to send the item to.
  EXPECT_EQ(int_value(), -1);  // not advised
  // An application alone, or an application and topic without an item, doesn't identify a hot
  // link, so both shorter forms give -1 out here.
  call(fnSetDataDDE, {str(u"5"), str(u"orders")});
  EXPECT_EQ(int_value(), -1);
  call(fnSetDataDDE, {str(u"5"), str(u"orders"), str(u"open")});
  EXPECT_EQ(int_value(), -1);
  drain();
  for (Logged& l : g_log) {
    if (l.to != c || l.message != kvp::WM_DDE_DATA) continue;
    std::uintptr_t block = 0, item = 0;
    usr::unpack_dde_lparam(kvp::WM_DDE_DATA, l.lParam, &block, &item);
    gm::global_free(reinterpret_cast<kvp::HGLOBAL>(block));
    usr::global_delete_atom(static_cast<kvp::ATOM>(item));
  }
  EXPECT_EQ(gm::global_block_count(), blocks_);
}

TEST_F(Dde, RespondRemoteDecidesTheAcknowledgement) {
  ASSERT_EQ(start_server({str(u"Orders"), str(u"Open")}), 1);
  HWND c = partner();
  ASSERT_EQ(initiate(server_, c, u"Orders", u"Open"), server_);
  std::u16string command;
  g_events[FN_EVT_ddeexecute] = [&] {
    EXPECT_EQ(number(nested(fnGetCommandDDE, {str(u"")})), 1);
    // Read at once, because the next nested call adds another element and back() would then be
    // that call's arguments.
    command = ot_ptr<const char16_t>(&nestedArgs_.back()[0]);
    EXPECT_EQ(number(nested(fnGetDataDDE, {str(u"")})), -1);  // no data during an execute
    // This turns the acknowledgement from positive to status 0, which the partner sees below.
    EXPECT_EQ(number(nested(fnRespondRemote, {boolean(false)})), 1);
  };
  // An execute block is bare text without the four-byte header. Eight bytes hold the four
  // characters of "[go]" and the zeroed rest of the 16 terminates them.
  kvp::HGLOBAL cmd = gm::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_DDESHARE | kvp::GMEM_ZEROINIT, 16);
  std::memcpy(gm::global_lock(cmd), u"[go]", 8);
  gm::global_unlock(cmd);
  usr::post_message(server_, kvp::WM_DDE_EXECUTE, reinterpret_cast<WPARAM>(c), reinterpret_cast<LPARAM>(cmd));
  // last_ack drains the queue first, so the posted execute and its event run inside this call;
  // command is filled only afterwards.
  EXPECT_EQ(last_ack(c), 0);
  EXPECT_EQ(command, u"[go]");
  // The command block remains the sender's, and it may be freed only after the acknowledgement has
  // arrived.
  gm::global_free(cmd);
  // Outside a DDE message RespondRemote has nothing to answer.
  call(fnRespondRemote, {boolean(true)});
  EXPECT_EQ(int_value(), -1);
  call(fnGetCommandDDE, {str(u"")});
  EXPECT_EQ(int_value(), -1);
}

TEST_F(Dde, TerminatesAndStoppingTheServer) {
  ASSERT_EQ(start_server({str(u"Orders"), str(u"Open")}), 1);
  HWND stranger = partner();
  usr::post_message(server_, kvp::WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(stranger), 0);
  drain();
  EXPECT_TRUE(messages_to(stranger).empty());  // no conversation: no answer

  HWND c = partner();
  ASSERT_EQ(initiate(server_, c, u"Orders", u"Open"), server_);
  g_partner.silent = true;
  // The partner won't answer the terminate, so this tick, dispatched by the stop call's own wait,
  // is what ends that wait.
  expire_next_wait(c);
  call(fnStopServerDDE, {str(u"Orders"), str(u"Open")});
  // -3 reports that a partner failed to answer in time, though the registration has still been
  // removed.
  EXPECT_EQ(int_value(), -3);
  EXPECT_EQ(FN_GetCtlData(server_)->ddeServerList, nullptr);  // the registration is gone
  EXPECT_NE(FN_GetCtlData(server_)->ddeClientList, nullptr);  // the conversation stays
  EXPECT_EQ(initiate(server_, partner(), u"Orders", u"Open"), nullptr);
  call(fnStopServerDDE, {str(u"Orders"), str(u"Open")});
  EXPECT_EQ(int_value(), -1);

  // The partner's own terminate ends the conversation and is answered.
  g_partner.silent = false;
  // The conversation left over from the time-out must still be found by its partner window, which
  // is why its record was kept.
  usr::post_message(server_, kvp::WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(c), 0);
  drain();
  EXPECT_EQ(messages_to(c).back(), kvp::WM_DDE_TERMINATE);
  EXPECT_EQ(FN_GetCtlData(server_)->ddeClientList, nullptr);
}

TEST_F(Dde, TheTimeOutBoundsEveryWait) {
  // A time-out of 0 ends a wait after its first pass.
  HWND c = partner();
  g_partner.silent = true;
  task_.ddeTimeout = 0;
  // One millisecond is already more than a time-out of 0, so a single tick is enough.
  usr::post_message(c, kTick, 1, 0);
  EXPECT_EQ(FN_DdeWaitAck(&task_, c), 0);
  // A partner's positive answer ends the wait at once.
  task_.ddeTimeout = 20000;
  // The acknowledgement is posted to the runtime window with the partner as sender. The wait
  // dispatches it to that window's handler, which passes the outcome back to the wait.
  usr::post_message(server_, kvp::WM_DDE_ACK, reinterpret_cast<WPARAM>(c), usr::pack_dde_lparam(kvp::WM_DDE_ACK, 0x8000, 0));
  EXPECT_EQ(FN_DdeWaitAck(&task_, c), 1);
  usr::post_message(server_, kvp::WM_DDE_ACK, reinterpret_cast<WPARAM>(c), usr::pack_dde_lparam(kvp::WM_DDE_ACK, 0, 0));
  // A negative answer gives the same 0 as the time-out above, so the result alone doesn't tell the
  // two apart.
  EXPECT_EQ(FN_DdeWaitAck(&task_, c), 0);
}

TEST_F(Dde, ClientOperationsAgainstAScriptedServer) {
  HWND srv = partner();
  (void)srv;
  // Nobody serves the application: -1 at once, without a wait.
  call(fnOpenChannel, {str(u"Nobody"), str(u"Home")});
  EXPECT_EQ(long_value(), -1);
  call(fnOpenChannel, {str(u"Stock"), str(u"Prices")});
  // The channel number is the server window's handle cut to 32 bits.
  EXPECT_EQ(long_value(), static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(srv)));

  // A server that refuses CF_UNICODETEXT is asked again for CF_TEXT.
  g_partner.refuseUnicode = true;
  OT_DATA_NODE target = str(u"");
  call(fnGetRemote, {str(u"price"), target, str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), 1);
  // The built-in writes into its by-reference argument, so the text is read from the fixture's
  // argument list and not from the local target.
  EXPECT_EQ(fntest::narrow(ot_ptr<const char16_t>(&args_[1])), "forty-two");
  std::vector<std::uintptr_t> formats;
  for (const Logged& l : g_log)
    if (l.message == kvp::WM_DDE_REQUEST) formats.push_back(kvp::loword(l.lParam));
  // Exactly two requests in this order show that the second format is tried only after the first
  // was refused.
  EXPECT_EQ(formats, (std::vector<std::uintptr_t>{13, 1}));

  // The data's text ends at its zero, or at the end of a block without one
  // (an odd last byte is no character).
  g_partner.refuseUnicode = false;
  struct Text {
    std::u16string sent;
    std::size_t zeros;
    const char* read;
  } texts[] = {{u"7.5", 1, "7.5"}, {std::u16string(u"12\0junk", 7), 2, "12"}, {u"", 2, ""}};
  for (const Text& k : texts) {
    g_partner.value = k.sent;
    g_partner.zeros = k.zeros;
    call(fnGetRemote, {str(u"price"), str(u"x"), str(u"Stock"), str(u"Prices")});
    EXPECT_EQ(int_value(), 1) << k.read;
    EXPECT_EQ(fntest::narrow(ot_ptr<const char16_t>(&args_[1])), k.read);
  }
  g_partner.value = u"forty-two";
  g_partner.zeros = 2;

  // An execute whose server ends the conversation instead of answering: 1.
  g_partner.terminateOnExecute = true;
  call(fnExecRemote, {str(u"[buy]"), str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), 1);
  g_partner.terminateOnExecute = false;
  call(fnExecRemote, {str(u"[buy]"), str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), 1);

  // A silent server: -2 after one time-out, without a second request.
  drain();
  g_log.clear();
  g_partner = PartnerScript{};
  g_partner.silent = true;
  expire_next_wait(srv);
  // The third argument is a channel number in place of the application and topic, so the call goes
  // straight to that window without an initiate.
  call(fnGetRemote, {str(u"price"), str(u""), lng(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(srv)))});
  EXPECT_EQ(int_value(), -2);
  drain();
  // The single entry also shows that a call on a given channel doesn't terminate it, even after a
  // time-out.
  EXPECT_EQ(messages_to(srv), std::vector<std::uint32_t>{kvp::WM_DDE_REQUEST});
  EXPECT_EQ(gm::global_block_count(), blocks_);
}

TEST_F(Dde, HotLinksKeepOneConversation) {
  HWND srv = partner();
  call(fnStartHotLink, {str(u"price"), str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), 1);
  // The names differ only in case, so this counts as the same link and must not advise a second
  // time.
  call(fnStartHotLink, {str(u"PRICE"), str(u"stock"), str(u"prices")});
  EXPECT_EQ(int_value(), -1);  // already linked
  call(fnStartHotLink, {str(u"volume"), str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), 1);
  std::int32_t initiates = 0;
  for (const Logged& l : g_log) initiates += l.message == kvp::WM_DDE_INITIATE;
  EXPECT_EQ(initiates, 1);  // the second item reused the conversation

  g_log.clear();
  call(fnStopHotLink, {str(u"volume"), str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), 1);
  // The other item is still linked, so the conversation must go on without a terminate.
  EXPECT_EQ(messages_to(srv), std::vector<std::uint32_t>{kvp::WM_DDE_UNADVISE});
  g_log.clear();
  call(fnStopHotLink, {str(u"price"), str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), 1);
  // With the last item gone the conversation has no use, so the unadvise is followed by the
  // terminate.
  EXPECT_EQ(messages_to(srv), (std::vector<std::uint32_t>{kvp::WM_DDE_UNADVISE, kvp::WM_DDE_TERMINATE}));
  EXPECT_EQ(FN_GetCtlData(server_)->ddeClientList, nullptr);
  call(fnStopHotLink, {str(u"price"), str(u"Stock"), str(u"Prices")});
  EXPECT_EQ(int_value(), -1);
  drain();
  EXPECT_EQ(usr::global_atom_count(), atoms_);
  EXPECT_EQ(gm::global_block_count(), blocks_);
}

TEST_F(Dde, AServerOfTheSameTaskAnswersAClient) {
  HWND serving = runtime_window();
  task_.currentWindow = serving;
  ASSERT_EQ(start_server({str(u"Orders"), str(u"Open")}), 1);
  // Client and server share one thread, so this event runs while fnGetRemote waits and dispatches.
  // It has to use nested, because call would overwrite the arguments and result of the waiting
  // built-in.
  g_events[FN_EVT_dderequest] = [&] { nested(fnSetDataDDE, {str(u"seven")}); };
  std::u16string seen;
  g_events[FN_EVT_ddepoke] = [&] {
    EXPECT_EQ(number(nested(fnGetDataDDE, {str(u"")})), 1);
    seen = ot_ptr<const char16_t>(&nestedArgs_.back()[0]);
  };
  // Client built-ins act for the current window, so switching it back makes server_ the client and
  // leaves serving as the server.
  task_.currentWindow = server_;  // the client
  OT_DATA_NODE target = str(u"");
  call(fnGetRemote, {str(u"total"), target, str(u"orders"), str(u"open")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(fntest::narrow(ot_ptr<const char16_t>(&args_[1])), "seven");
  call(fnSetRemote, {str(u"total"), str(u"8"), str(u"orders"), str(u"open")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(seen, u"8");
  drain();
  EXPECT_EQ(FN_GetCtlData(serving)->ddeClientList, nullptr);  // the one-shot conversations ended
  EXPECT_EQ(usr::global_atom_count(), atoms_);
  EXPECT_EQ(gm::global_block_count(), blocks_);
}

TEST_F(Dde, TheWindowLayerHandsItsDdeMessagesToTheseHandlers) {
  ASSERT_EQ(start_server({str(u"Orders"), str(u"Open")}), 1);
  HWND c = partner();
  const kvp::ATOM a = usr::global_add_atom(u"Orders"), t = usr::global_add_atom(u"Open");
  // Calls the window layer's default seam directly, bypassing runtime_proc, to prove that the seam
  // itself reaches the same handlers.
  kvvm::fn::default_evt_seams().dde_message(server_, kvp::WM_DDE_INITIATE, reinterpret_cast<WPARAM>(c),
                                            kvp::make_lparam(a, t));
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.back().message, kvp::WM_DDE_ACK);
  EXPECT_EQ(reinterpret_cast<HWND>(g_log.back().wParam), server_);
  // Each atom has two references to give back: the one added above for the initiate and the one
  // that came with the acknowledgement, which this test never passed through the initiate helper.
  usr::global_delete_atom(a);
  usr::global_delete_atom(t);
  usr::global_delete_atom(a);
  usr::global_delete_atom(t);
  // The close routine ends the window's conversations; the records stay
  // until the record goes.
  g_log.clear();
  kvvm::fn::default_wnd_seams().dde_terminate_all(s_, server_);
  // The log is read without a drain, so the terminate must have reached the partner by the time
  // the routine returns.
  EXPECT_EQ(messages_to(c), std::vector<std::uint32_t>{kvp::WM_DDE_TERMINATE});
  EXPECT_NE(FN_GetCtlData(server_)->ddeClientList, nullptr);
  EXPECT_EQ(usr::global_atom_count(), atoms_);
}

class DdeSecured : public fntest::SecuredTest {};

TEST_F(DdeSecured, AllButOpenChannelStopHotLinkAndTheEventReadersAreRefused) {
  s_->secureModeFlags = 0x20;  // any bit
  const std::pair<fntest::Handler, const char16_t*> refused[] = {
      {fnStartServerDDE, u"StartServerDDE"}, {fnStopServerDDE, u"StopServerDDE"},
      {fnGetDataDDE, u"GetDataDDE"},         {fnGetDataDDEOrigin, u"GetDataDDEOrigin"},
      {fnSetDataDDE, u"SetDataDDE"},         {fnExecRemote, u"ExecRemote"},
      {fnCloseChannel, u"CloseChannel"},     {fnGetRemote, u"GetRemote"},
      {fnSetRemote, u"SetRemote"},           {fnStartHotLink, u"StartHotLink"}};
  // The name goes along with the handler so that the refusal can be checked against the right
  // function.
  for (const auto& [h, name] : refused) expect_refused(h, name);
}

TEST_F(Dde, OpenChannelAndStopHotLinkRunInASecuredSession) {
  s_->secureModeFlags = 0x20;
  // With nobody serving the application the call runs and gives its ordinary -1, which shows that
  // it wasn't refused.
  EXPECT_EQ(call(fnOpenChannel, {str(u"Nobody"), str(u"Home")}), 1);
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(call(fnStopHotLink, {str(u"x"), str(u"Nobody"), str(u"Home")}), 1);
  EXPECT_EQ(int_value(), -1);  // no such link
  s_->secureModeFlags = 0;
}

// The platform's helper server in another process, its output on a pipe.
struct HelperServer {
  pid_t pid = -1;
  int out = -1;
  std::string text;
  bool start(const std::string& folder) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the pipe's write end, and the read end, of no use to it,
    // is closed there.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> all{KV_BRIDGE_HELPER, "serve", folder, "KvDdeHelper", "KvApp", "KvTopic"};
    // The pointers refer to the strings in all, which therefore must not change until the spawn
    // has returned. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its copy of the write end; otherwise the pipe would never report its end
    // after the child exits.
    close(fds[1]);
    out = fds[0];
    return rc == 0;
  }
  // Reads its output until the text appears (10 seconds at most).
  bool wait_for(const std::string& what) {
    // The text accumulates over calls, so something printed earlier is found at once. Each pass
    // polls for up to 10 milliseconds, and 1000 passes make up the limit.
    for (int i = 0; i < 1000 && text.find(what) == std::string::npos; ++i) {
      pollfd p{out, POLLIN, 10};
      if (poll(&p, 1, 10) > 0) {
        char buf[1024];
        // poll has reported the pipe as ready, so this read doesn't block.
        const ssize_t n = read(out, buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
      }
    }
    return text.find(what) != std::string::npos;
  }
  ~HelperServer() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      // Collects the killed child so that it doesn't remain as a zombie.
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
};

class DdeAcrossProcesses : public Dde {
 protected:
  void SetUp() override {
    Dde::SetUp();
    // The other process answers in real time, and nothing here posts ticks, so the waits need the
    // real clock.
    usr::driver::set_virtual_clock(false, 0);
    // The window has to be visible through the bridge folder for the other process to send its
    // answers to it.
    ASSERT_TRUE(usr::publish_window(server_));
    task_.ddeTimeout = 10000;
  }
  void TearDown() override {
    // Withdrawn before the base teardown, which resets the bridge folder and deletes it.
    usr::unpublish_window(server_);
    Dde::TearDown();
  }
};

TEST_F(DdeAcrossProcesses, GetRemoteAndExecRemoteReachAServerOfAnotherProgram) {
  HelperServer helper;
  ASSERT_TRUE(helper.start(dir_));
  // An initiate sent before the helper is ready would find no server and fail at once instead of
  // waiting.
  ASSERT_TRUE(helper.wait_for("ready")) << helper.text;
  const std::uint32_t atoms = usr::global_atom_count();
  OT_DATA_NODE target = str(u"");
  // The helper answers in UTF-16: asked for it first (ANSI false).
  call(fnGetRemote, {str(u"x"), target, str(u"KvApp"), str(u"KvTopic"), boolean(false)});
  EXPECT_EQ(int_value(), 1);
  // The message part is evaluated only on failure; the comma expression then gives the helper time
  // to print its request line before its output is shown.
  EXPECT_EQ(fntest::narrow(ot_ptr<const char16_t>(&args_[1])), "value of x") << (helper.wait_for("request"), helper.text);
  call(fnExecRemote, {str(u"[open]"), str(u"kvapp"), str(u"kvtopic")});
  EXPECT_EQ(int_value(), 1);
  // The acknowledgement can arrive before the helper's output does, so the text is waited for and
  // not just looked up.
  EXPECT_TRUE(helper.wait_for("execute ")) << helper.text;
  EXPECT_EQ(usr::global_atom_count(), atoms);
  EXPECT_EQ(gm::global_block_count(), blocks_);
}

}  // namespace
