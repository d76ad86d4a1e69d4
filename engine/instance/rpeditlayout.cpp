// Keyboard layouts that follow the current column of a report's editors.
#include <string>

#include "base/render/winutil.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/table/rpdatatable.h"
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

// Set while the engine puts a column's input-method modes back, so that the
// editor does not take the notifications of that restore for the user's.
bool g_restoringIme = false;

// The editor's input-method context for the duration of a scope.
class ImeContext {
 public:
  explicit ImeContext(kvp::HWND editor) : editor_(editor), context_(editor ? usr::imm_get_context(editor) : nullptr) {}
  ~ImeContext() {
    if (context_) usr::imm_release_context(editor_, context_);
  }
  ImeContext(const ImeContext&) = delete;
  ImeContext& operator=(const ImeContext&) = delete;
  usr::HIMC get() const { return context_; }

 private:
  kvp::HWND editor_;
  usr::HIMC context_;
};

// The input method's open status and modes as the column keeps them.
void read_ime(RPColumnGob* c, kvp::HWND editor) {
  ImeContext context(editor);
  if (!context.get()) return;
  c->imeOpen = usr::imm_get_open_status(context.get()) ? 1 : 0;
  usr::imm_get_conversion_status(context.get(), &c->imeConversion, &c->imeSentence);
}

void remember(RPColumnGob* c, kvp::HWND editor) {
  c->keyboardLayout = usr::get_keyboard_layout(0);
  c->imeOpen = 1;
  read_ime(c, editor);
}

// The column's layout, and the input method's open status (only when it
// differs) and modes as the column left them.
void restore(RPColumnGob* c, kvp::HWND editor) {
  activate(c->keyboardLayout);
  ImeContext context(editor);
  if (!context.get()) return;
  const bool open = c->imeOpen != 0;
  if (usr::imm_get_open_status(context.get()) != open) usr::imm_set_open_status(context.get(), open);
  g_restoringIme = true;
  usr::imm_set_conversion_status(context.get(), c->imeConversion, c->imeSentence);
  g_restoringIme = false;
}

}  // namespace

void rpEditorLayoutOnFocus(RPInstance* r, kvp::HWND editor) {
  RPColumnGob* c = current_column(r);
  if (!c) return;
  Switching switching(r);
  if (c->keyboardLayout) {
    restore(c, editor);
    return;
  }
  if (right_to_left(c)) {
    right_to_left_language();
  } else if (profile_wants_default()) {
    activate_default();
  }
  remember(c, editor);
}

void rpEditorLayoutChanged(RPInstance* r, void* layout, kvp::HWND editor) {
  if (RPColumnGob* c = current_column(r)) {
    c->keyboardLayout = layout;
    c->imeOpen = 1;
    read_ime(c, editor);
  }
}

void rpEditorImeNotify(RPInstance* r, kvp::HWND editor, kvp::WPARAM code, kvp::LPARAM lp) {
  RPColumnGob* c = current_column(r);
  if (!c) return;
  if (code == usr::IMN_SETOPENSTATUS) {
    ImeContext context(editor);
    if (context.get()) c->imeOpen = usr::imm_get_open_status(context.get()) ? 1 : 0;
  } else if (code == usr::IMN_SETCONVERSIONMODE || code == usr::IMN_SETSENTENCEMODE) {
    if (g_restoringIme) {
      // Heard again once the restore is over.
      usr::post_message(editor, usr::WM_IME_NOTIFY, code, lp);
      return;
    }
    ImeContext context(editor);
    if (context.get()) usr::imm_get_conversion_status(context.get(), &c->imeConversion, &c->imeSentence);
  }
}

void rpEditorLayoutOnMove(RPInstance* r, kvp::HWND editor) {
  RPColumnGob* c = current_column(r);
  if (!c || usr::get_keyboard_layout_list(0, nullptr) <= 1) return;
  Switching switching(r);
  if (c->keyboardLayout) {
    restore(c, editor);
  } else if (right_to_left(c) && shSetKeyboardLanguage(2, 0)) {
    remember(c, editor);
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
