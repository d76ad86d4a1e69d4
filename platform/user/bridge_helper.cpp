// A partner process for the tests of the bridge: it publishes a window that
// answers copy data and DDE like a simple server, or sends copy data to a
// window whose handle it is given, and reports what it received on stdout.
//
//   kvp_bridge_helper serve <folder> <class> <application> <topic>
//   kvp_bridge_helper copydata <folder> <window handle in hex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/user/bridge.h"
#include "platform/user/dde.h"
#include "platform/user/user.h"

using namespace kvp;
using namespace kvp::usr;

namespace {

// Two modes share one entry point. Serving registers a class, publishes one window and runs a
// message loop, so requests reach the window procedure on the main thread, and a line goes to
// stdout for most of what arrives. The two names here are set before the window exists, because a
// DDE initiate may come in as soon as it is published. The copydata mode has no window: it sends
// three records and tells through its exit code which answer was wrong.
std::u16string g_app, g_topic;

// Lowers only A to Z, so KVAPP matches KvApp while letters outside ASCII must be equal as they
// stand.
std::u16string fold(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return s;
}

void report(const char* what, std::uint32_t value) {
  std::printf("%s %u\n", what, value);
  // Stdout is normally a pipe here and so fully buffered; without the flush a reader would see
  // nothing until the process ends.
  std::fflush(stdout);
}

// Builds a DDE data block: two bytes of flags (low byte first), two of format, then the text. For
// "value of x" that is 4 + 11 * 2 = 26 bytes. The zeroed allocation supplies the high format byte
// and the terminator, which are not written below. The caller owns the block.
HGLOBAL text_block(std::uint16_t flags, const std::u16string& text) {
  const std::size_t bytes = 4 + (text.size() + 1) * sizeof(char16_t);
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, bytes);
  auto* p = static_cast<std::uint8_t*>(gmem::global_lock(h));
  p[0] = static_cast<std::uint8_t>(flags & 0xFF);
  p[1] = static_cast<std::uint8_t>(flags >> 8);
  p[2] = 13;  // CF_UNICODETEXT
  std::memcpy(p + 4, text.c_str(), text.size() * sizeof(char16_t));
  gmem::global_unlock(h);
  return h;
}

LRESULT proc(HWND self, std::uint32_t m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const CopyDataStruct*>(lp);
      report("copydata", static_cast<std::uint32_t>(cds->dwData));
      // The answer depends on both fields: 10 bytes with code 2 give 2010.
      return static_cast<LRESULT>(cds->cbData + 1000 * cds->dwData);
    }
    case WM_USER + 1:  // a stuck window
      kernel::sleep_ms(3000);
      return 1;
    case WM_DDE_INITIATE: {
      const std::u16string app = global_atom_name(static_cast<ATOM>(loword(lp)));
      const std::u16string topic = global_atom_name(static_cast<ATOM>(hiword(lp)));
      // A conversation for another application or topic gets no acknowledgement at all, not a
      // negative one.
      if (fold(app) != fold(g_app) || fold(topic) != fold(g_topic)) return 0;
      // These references travel with the acknowledgement, and its receiver deletes them. The atoms
      // that came in lp stay the initiator's to delete.
      const ATOM a = global_add_atom(g_app.c_str()), t = global_add_atom(g_topic.c_str());
      // Sent rather than posted, so the client has the acknowledgement before its own initiate
      // returns.
      send_message(reinterpret_cast<HWND>(wp), WM_DDE_ACK, reinterpret_cast<WPARAM>(self), make_lparam(a, t));
      report("initiate", 1);
      return 0;
    }
    case WM_DDE_REQUEST: {
      const auto item = static_cast<ATOM>(hiword(static_cast<std::uintptr_t>(lp)));
      report("request", 1);
      if (global_atom_name(item) != u"x") {
        // Status 0 is a negative acknowledgement. The item atom from the request goes back in the
        // reply, so it is not deleted here.
        post_message(reinterpret_cast<HWND>(wp), WM_DDE_ACK, reinterpret_cast<WPARAM>(self),
                     pack_dde_lparam(WM_DDE_ACK, 0, item));
        return 0;
      }
      // The data block is given away (release bit) as a response to a request.
      HGLOBAL data = text_block(0x2000 | 0x1000, u"value of x");
      if (!post_message(reinterpret_cast<HWND>(wp), WM_DDE_DATA, reinterpret_cast<WPARAM>(self),
                        pack_dde_lparam(WM_DDE_DATA, reinterpret_cast<std::uintptr_t>(data), item))) {
        // A failed post leaves the block with this process, so it has to be freed here or the
        // count printed at the end would not be 0.
        gmem::global_free(data);
      }
      return 0;
    }
    case WM_DDE_EXECUTE: {
      auto* text = static_cast<const char16_t*>(gmem::global_lock(reinterpret_cast<HGLOBAL>(lp)));
      // Counts characters up to the terminator, so the sender's block must end in one.
      report("execute", text ? static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)) : 0);
      gmem::global_unlock(reinterpret_cast<HGLOBAL>(lp));
      // The block is not freed here: its handle goes back in the acknowledgement, and the sender
      // frees its block after that.
      post_message(reinterpret_cast<HWND>(wp), WM_DDE_ACK, reinterpret_cast<WPARAM>(self),
                   pack_dde_lparam(WM_DDE_ACK, 0x8000, static_cast<std::uintptr_t>(lp)));
      return 0;
    }
    case WM_DDE_POKE:
    case WM_DDE_ADVISE: {
      std::uintptr_t block = 0, item = 0;
      unpack_dde_lparam(m, lp, &block, &item);
      report(m == WM_DDE_POKE ? "poke" : "advise", 1);
      // Unlike an execute block, this one is freed here, and only the item is named in the
      // acknowledgement.
      gmem::global_free(reinterpret_cast<HGLOBAL>(block));
      post_message(reinterpret_cast<HWND>(wp), WM_DDE_ACK, reinterpret_cast<WPARAM>(self),
                   pack_dde_lparam(WM_DDE_ACK, 0x8000, item));
      return 0;
    }
    case WM_DDE_TERMINATE:
      report("terminate", 1);
      // Answers a terminate with a terminate but keeps the window, so another conversation can
      // begin. Only destroying the window ends the loop in serve().
      post_message(reinterpret_cast<HWND>(wp), WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(self), 0);
      return 0;
    case WM_DESTROY:
      post_quit_message(0);
      return 0;
    default: return def_window_proc(self, m, wp, lp);
  }
}

std::u16string wide(const char* s) { return text::from_utf8(s); }

int serve(const char* cls) {
  WindowClass wc{};
  wc.proc = proc;
  const std::u16string name = wide(cls);
  wc.className = name.c_str();
  if (!register_class(wc)) return 10;
  HWND w = create_window(0, name.c_str(), u"Helper", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Publishing comes before the "ready" line, since whoever reads that line may look for the
  // window at once.
  if (!w || !publish_window(w)) return 11;
  std::printf("ready %x %u\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(w)), kernel::current_process_id());
  std::fflush(stdout);
  Message msg{};
  while (get_message(&msg, nullptr, 0, 0) > 0) dispatch_message(&msg);
  // Counted after the loop has ended, so a block that some message left behind shows up as more
  // than 0.
  report("blocks", static_cast<std::uint32_t>(gmem::global_block_count()));
  return 0;
}

// Returns 0 when all three answers fit, else the number of the first record that got a wrong one.
// A failed send answers 0, which fits none of them.
int copydata(const char* handle) {
  HWND target = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoul(handle, nullptr, 16)));
  const char hello[] = "h\xC3\xA9llo";  // "héllo" in UTF-8: 6 bytes
  const std::int32_t two[2] = {-7, 123456789};
  // The size is 6 and leaves out the array's terminator, so the expected answer is 106.
  CopyDataStruct a{4, 6, const_cast<char*>(hello)};
  CopyDataStruct b{3, sizeof two, const_cast<std::int32_t*>(two)};
  // An empty record with a null block must still arrive and be answered with 100.
  CopyDataStruct c{5, 0, nullptr};
  // The receiver answers the size plus 100.
  if (send_message(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&a)) != 106) return 1;
  if (send_message(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&b)) != 108) return 2;
  if (send_message(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&c)) != 100) return 3;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  // Set before either mode runs, because publishing and sending both need the folder that the
  // partner uses.
  set_bridge_folder(wide(argv[2]));
  const std::string mode = argv[1];
  if (mode == "serve" && argc == 6) {
    g_app = wide(argv[4]);
    g_topic = wide(argv[5]);
    return serve(argv[3]);
  }
  if (mode == "copydata" && argc == 4) return copydata(argv[3]);
  return 64;
}
