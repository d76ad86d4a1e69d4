// The rich-text control's writes into the report: items set from input
// fields, with the owner's item-changed notification, and the script
// objects of the notification arguments.
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpaccept.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/styles/richtext/rprichtextrp.h"

// ---------------------------------------------------------------- notifications and items

std::int32_t rpRteSetNotifyArgObject(RPInstance* r, std::int32_t index, void* first, std::int16_t column) {
  // The slot count comes from the array itself, so an index equal to it is already refused with 0.
  constexpr auto kSlots = static_cast<std::int32_t>(sizeof(RPInstance::notifyArgs) / sizeof(std::intptr_t));
  if (!r || index < 0 || index >= kSlots) return 0;
  // A column with no definition in the list leaves the slot and heldObject as they were, and the
  // answer is still 1.
  if (RPObjectDef* d = rpRichTextColumnDef(first, column)) {
    rpctl::SetScriptObject(r, d, index);
    r->heldObject = reinterpret_cast<void*>(r->notifyArgs[index]);
  }
  return 1;
}

// The text is converted first, then offered to the owner, and stored only if the owner lets it
// pass. The row is 1-based here and 0-based in the buffer: row 1 is index 0, and row 0 fails the
// index check.
std::int32_t rpRteUpdateInputField(RPInstance* r, std::int32_t row, std::int16_t column, const char16_t* text,
                                   void* first, std::int32_t notify, std::int32_t clear) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column) || !t->primaryBuffer) return 0;
  const std::int32_t index = row - 1;
  if (!t->primaryBuffer->IsValidIndex(index)) return 0;
  if (clear) t->primaryBuffer->ReplaceItem(index, column, nullptr);
  std::int32_t status = 1;
  char16_t* copy = text ? kvstg_strdup(r->storage, text, r->pool) : nullptr;
  void* value = tblSetItemFromText(r, copy, index, column, nullptr, &status, 0);
  // The conversion can end the instance. After that nothing reached through r may be touched, so
  // the value is not freed either.
  if (!rpLiveContains(r)) return 0;
  const auto drop = [&] {
    if (value) tblFreeItem(r, column, RP_STORAGE_MEMORY, value);
  };
  if (notify && first) {
    RPObjectDef* d = rpRichTextColumnDef(first, column);
    if (d) {
      // A local copy keeps the text that args points to valid while the owner's code runs.
      const std::u16string kept = text ? text : u"";
      RPNotifyArgs args;
      args.word[1] = row;
      args.word[3] = reinterpret_cast<std::intptr_t>(kept.c_str());
      args.word[4] = column;
      args.message = kept;
      rpctl::SetScriptObject(r, d, 2);
      args.word[2] = r->notifyArgs[2];
      r->heldObject = reinterpret_cast<void*>(r->notifyArgs[2]);
      const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_ITEM_CHANGED, &args);
      if (!rpLiveContains(r)) return 0;
      // Answer 0 goes on to store the value. Answer 1 drops it and reports 0; any other answer
      // drops it and reports 1.
      if (answer != 0) {
        drop();
        return answer == 1 ? 0 : 1;
      }
    }
  }
  if (!value) return 1;
  // A stored value belongs to the buffer; a refused one is still held here and has to be freed.
  if (!t->primaryBuffer->ReplaceItem(index, column, value)) {
    drop();
    return 1;
  }
  tblRedrawRow(r, index);
  return status;
}

