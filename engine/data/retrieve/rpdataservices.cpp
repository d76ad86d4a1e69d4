#include "engine/data/retrieve/rpdataservices.h"

#include "engine/definition/rprecords.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/rpinstservices.h"
#include "engine/instance/rplive.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"

namespace {

RPDataServices g_default;
RPDataServices* g_services = nullptr;
thread_local bool t_lost = false;

}  // namespace

bool RPDataServices::PumpMessages(RPInstance*) {
  bool quit = false;
  kvp::usr::Message m{};
  while (kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
    if (m.message == kvp::WM_QUIT) {
      quit = true;
      break;
    }
    kvp::usr::translate_message(&m);
    kvp::usr::dispatch_message(&m);
  }
  if (quit) kvp::usr::post_quit_message(0);
  return quit;
}

void* RPDataServices::BeginWait(RPInstance*) {
  return kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
}

void RPDataServices::EndWait(RPInstance*, void* previous) { kvp::usr::set_cursor(previous); }

std::int32_t RPDataServices::MessageBox(RPInstance*, const char16_t* text, const char16_t* title, std::uint32_t style) {
  return kvp::usr::message_box(nullptr, text ? text : u"", title ? title : u"", style);
}

RPDataServices* rpSetDataServices(RPDataServices* services) {
  RPDataServices* previous = g_services;
  g_services = services;
  return previous;
}

bool RPDataServices::QueryTexts(RPInstance* instance, std::u16string* criteria, std::u16string* sort) {
  const RPQueryModeHooks& hooks = rpQueryModeHooks();
  return hooks.queryTexts && hooks.queryTexts(instance, criteria, sort);
}

RPDataServices& rpDataServices() { return g_services ? *g_services : g_default; }

bool RPDataServices::InstanceAlive(RPInstance* instance) {
  // A completed instance is asked as it stands; a record never completed
  // (compiled or loaded only) lives until something destroys it.
  if (rpLiveContains(instance)) return rpInstanceIsValid(instance, instance->window) != 0;
  return !rpLiveRetired(instance);
}

bool rpInstanceLost(RPInstance* instance) {
  if (rpDataServices().InstanceAlive(instance)) return false;
  t_lost = true;
  return true;
}

bool rpInstanceWasLost() { return t_lost; }

bool rpTakeInstanceLost() {
  const bool lost = t_lost;
  t_lost = false;
  return lost;
}

RPWaitCursor::RPWaitCursor(RPInstance* instance) : instance_(instance) {
  if (instance_ && instance_->window) {
    previous_ = rpDataServices().BeginWait(instance_);
    shown_ = true;
  }
}

RPWaitCursor::~RPWaitCursor() {
  if (shown_) rpDataServices().EndWait(instance_, previous_);
}

void RPDataServices::RepaintItem(RPInstance* instance, std::int32_t row, std::int32_t column) {
  if (RPDependNode** list = rpColumnDependents(instance, column)) rpEvalAllObjectAttributes(instance, *list, row);
}
