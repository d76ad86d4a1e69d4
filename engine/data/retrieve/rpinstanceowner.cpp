// The data store's owner over the real sender: the instance's owner window
// or callback, through the live engine's notification routine.
#include <vector>

#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rplive.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;
using kvp::HWND;

// The event flag (word, bit) of the notifications that retrievals and
// updates send; word 0 for those whose sender always sends.
struct CodeFlag {
  std::int32_t code;
  int word;
  int bit;
};
constexpr CodeFlag kDataFlags[] = {
    {RP_NOTIFY_RETRIEVE_START, 1, 0}, {RP_NOTIFY_RETRIEVE_END, 1, 2}, {RP_NOTIFY_RETRIEVE_ROW, 1, 1},
    {RP_NOTIFY_DB_ERROR, 1, 29},      {RP_NOTIFY_SQL_PREVIEW, 2, 29}, {1024, 2, 24},
    {1025, 2, 25},                    {256, 0, 0},                    {512, 1, 19},
};

// The previews that are out, innermost last.
struct Preview {
  const RPInstance* instance;
  const RPNotifyArgs* args;
};
std::vector<Preview> g_previews;

class InstanceOwner final : public RPReportOwner {
 public:
  // The rows' area of a control window: the scroller's body, else the
  // client height; a window-less data store shows no rows.
  std::int32_t RowAreaHeight(RPInstance* r) override {
    if (!rpLiveContains(r) || !r->window || (r->style & RP_CSTYLE_DATASTORE)) return 0;
    if (r->scroll.bodyHeight > 0) return r->scroll.bodyHeight;
    kvp::gdi::Rect client{};
    return usr::get_client_rect(static_cast<HWND>(r->window), &client) ? client.bottom - client.top : 0;
  }
  bool Handles(RPInstance* r, std::int32_t code) override {
    if (!rpLiveContains(r)) return false;
    for (const CodeFlag& f : kDataFlags) {
      if (f.code == code) return f.word == 0 || rpEventWanted(r, f.word, f.bit);
    }
    return true;
  }
  std::int16_t Notify(RPInstance* r, std::int32_t code, RPNotifyArgs* args) override {
    if (!rpLiveContains(r)) return 0;
    // The data path numbers its words from 1; the area from 0.
    for (int i = 0; i < 5; ++i) r->notifyArgs[i] = args ? args->word[i + 1] : 0;
    if (args && code == RP_NOTIFY_DB_ERROR) {
      r->notifyArgs[1] = reinterpret_cast<std::intptr_t>(args->message.c_str());
      r->notifyArgs[2] = reinterpret_cast<std::intptr_t>(args->statement.c_str());
    } else if (args && code == RP_NOTIFY_SQL_PREVIEW) {
      r->notifyArgs[2] = reinterpret_cast<std::intptr_t>(args->statement.c_str());
    }
    // While the preview is out the owner may replace the statement.
    std::u16string* outer = r->pendingStatement;
    const bool preview = args && code == RP_NOTIFY_SQL_PREVIEW;
    if (preview) {
      r->pendingStatement = &args->statement;
      g_previews.push_back({r, args});
    }
    // The data path is left by its own checks of the instance (rpInstanceLost).
    const auto answer =
        static_cast<std::int16_t>(rpDeliverNotification(r, static_cast<std::int16_t>(code), false, nullptr));
    if (preview) g_previews.pop_back();
    if (rpLiveContains(r)) r->pendingStatement = outer;
    return answer;
  }
};

InstanceOwner g_instanceOwner;

}  // namespace

RPReportOwner* rpInstanceOwner() { return &g_instanceOwner; }

const RPNotifyArgs* rpPendingPreview(const RPInstance* instance) {
  for (auto it = g_previews.rbegin(); it != g_previews.rend(); ++it)
    if (it->instance == instance) return it->args;
  return nullptr;
}
