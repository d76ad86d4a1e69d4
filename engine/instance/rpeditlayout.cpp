// Keyboard layouts that follow the current column of a report's editors.
#include <string>

#include "base/render/winutil.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/instance/rpeditor.h"
#include "platform/profile/profile.h"
#include "platform/user/input.h"

namespace usr = kvp::usr;

namespace {

RPColumnGob* current_column(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return nullptr;
  return dynamic_cast<RPColumnGob*>(t->tabOrder[t->currentColumn]);
}

bool right_to_left(const RPColumnGob* c) { return c->Def() && (c->Def()->flags & 16) != 0; }

// Set while the engine activates layouts.
class Switching {
 public:
  explicit Switching(RPInstance* r) : r_(r) { r_->stateFlags |= RP_STATE_SWITCHING_LAYOUT; }
  ~Switching() { r_->stateFlags &= ~RP_STATE_SWITCHING_LAYOUT; }
  Switching(const Switching&) = delete;
  Switching& operator=(const Switching&) = delete;

 private:
  RPInstance* r_;
};

void activate(void* layout) {
  // A null layout would step to the previous one.
  if (layout) usr::activate_keyboard_layout(static_cast<usr::HKL>(layout), 0);
}

void activate_default() { activate(reinterpret_cast<void*>(GetDefaultKeyboardLayout())); }

// The right-to-left language, else (outside a terminal-services session)
// the default layout.
void right_to_left_language() {
  if (!shSetKeyboardLanguage(2, 0) && !shIsTerminalServiceClientSession()) activate_default();
}

bool profile_wants_default() {
  char16_t value[9] = {};
  kvp::profile::get_profile_string(u"Row Pane", u"useDefaultKeyboardLayout", u"NO", value, 8);
  std::u16string v(value);
  for (char16_t& c : v)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return v == u"YES";
}

void remember(RPColumnGob* c) {
  c->keyboardLayout = usr::get_keyboard_layout(0);
  c->imeOpen = 1;
}

}  // namespace

void rpEditorLayoutOnFocus(RPInstance* r) {
  RPColumnGob* c = current_column(r);
  if (!c) return;
  Switching switching(r);
  if (c->keyboardLayout) {
    activate(c->keyboardLayout);
    return;
  }
  if (right_to_left(c)) {
    right_to_left_language();
  } else if (profile_wants_default()) {
    activate_default();
  }
  remember(c);
}

void rpEditorLayoutChanged(RPInstance* r, void* layout) {
  if (RPColumnGob* c = current_column(r)) {
    c->keyboardLayout = layout;
    c->imeOpen = 1;
  }
}

void rpEditorLayoutOnMove(RPInstance* r) {
  RPColumnGob* c = current_column(r);
  if (!c || usr::get_keyboard_layout_list(0, nullptr) <= 1) return;
  Switching switching(r);
  if (c->keyboardLayout) {
    activate(c->keyboardLayout);
  } else if (right_to_left(c) && shSetKeyboardLanguage(2, 0)) {
    remember(c);
  }
}

void rpEditorKeyboardLanguage(RPInstance* r) {
  RPColumnGob* c = current_column(r);
  if (!c) return;
  Switching switching(r);
  if (right_to_left(c)) {
    right_to_left_language();
  } else {
    shSetKeyboardLanguage(1, 0);
  }
}
