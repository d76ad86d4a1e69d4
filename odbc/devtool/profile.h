#pragma once
// The database-profile pages of the development tool: seven dialog pages of
// the interface's resources and the 61 controls on them, each with the
// connection-parameter keyword it edits, a kind for the host, a default text
// and, for values the host cannot build alone, a handler.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/export.h"
#include "platform/user/user.h"

struct OdbProfileHost;

// The host's context: values are allocated in its storage.
struct OdbProfileHostContext {
  kvstg_context* storage;
  kvstg_pool* pool;
  const char16_t* catalogOwner;  // shown by the catalog-owner control at its set-up
};

struct OdbProfileControl {
  std::int32_t page;  // the page's dialog id
  std::int32_t id;
  char16_t keyword[30];
  std::int32_t kind;  // how the host treats the control
  char16_t defaultText[40];
  char16_t* value;  // in the host's storage; null while the control holds its default
  std::int32_t (*handler)(std::int32_t request, OdbProfileHost* host);
  std::int32_t reserved;
};

struct OdbProfilePage {
  std::int32_t dialog;
  std::int32_t magic;  // 547 on every page, passed to the host unchanged
  std::int32_t count;
  std::int32_t firstId;
  OdbProfileControl* entries;
};

// The record the host passes with every call.
struct OdbProfileHost {
  std::int32_t index;  // a control index (requests 0 to 2) or a page index (3)
  std::int32_t answer1;
  std::int32_t answer2;
  kvp::HWND dialog;
  OdbProfileHostContext* context;
  std::int32_t firstId;
  std::int32_t count;
  OdbProfileControl* entries;  // the host's array; for request 5 the one entry to complete
};

// Requests: 0 set up, 1 show the stored value, 2 take the control's state
// back (the handler's answers); 3 describe a page; 4 the title string id;
// 5 complete an entry by keyword; 6 the interface's name string id.
KVODB_EXTERN_C std::int32_t ProfileControlInfo(std::int32_t request, OdbProfileHost* host);

namespace kvodb {
// One item of a connect string: its keyword and value, braces taken off
// ("}}" inside braces is one "}"), and the item as written.
struct OdbConnectItem {
  std::u16string keyword, value, text;
};
std::vector<OdbConnectItem> odb_connect_items(std::u16string_view text);
// A value between braces, its "}" doubled, so that no value ends its item
// early or adds items of its own; an empty value stays empty.
std::u16string odb_braced(std::u16string_view value);
// The pages in their order.
const OdbProfilePage* odb_profile_pages(std::int32_t* count);
}  // namespace kvodb
