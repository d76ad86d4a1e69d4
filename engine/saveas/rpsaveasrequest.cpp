/*
 * Turns a save call's arguments into a request, then decides whether it can proceed as given or
 * must ask the user through the instance's control. Complete returns 1 once type and destination
 * are settled, 0 when prompting is barred, impossible or yields nothing.
 */
#include "engine/saveas/rpsaveasrequest.h"

#include "engine/instance/rpctrlif.h"

RPSaveAsRequest::RPSaveAsRequest(RPInstance* owner, const char16_t* name, std::int32_t asked,
                                 std::int32_t textEncoding)
    : RPSaveAsDialogRequest{} {
  instance = owner;
  type = asked;
  encoding = textEncoding;
  if (asked == RP_SAVEAS_FIRST_LIST) {
    listA = 1;
    type = 0;
  } else if (asked == RP_SAVEAS_SECOND_LIST) {
    listB = 1;
    type = 0;
  } else if (asked < 0) {
    // A negative type asks for headers: -3 becomes type 3 with the header option set.
    options |= RP_SAVEAS_HEADERS;
    type = -asked;
  }
  // Stops one unit short of the buffer's end, so a long name is cut and the terminator keeps its
  // place.
  for (std::int32_t i = 0; name && name[i] && i < RP_SAVEAS_DIALOG_FILE_UNITS - 1; ++i) file[i] = name[i];
}

std::int32_t RPSaveAsRequest::Complete() {
  if (type == RP_SAVEAS_CLIPBOARD) return 1;
  if (type != 0 && file[0]) return 1;
  if (!instance || (instance->optionFlags & RP_OPTION_NOUSERPROMPT)) return 0;
  // Type 0 reaches here even with a name given, so the dialog starts from text with headers.
  if (type == 0) {
    type = RP_SAVEAS_TEXT;
    options = RP_SAVEAS_HEADERS;
  }
  if (!instance->control) return 0;
  return AskFileName();
}

std::int32_t RPSaveAsRequest::AskFileName() {
  auto* control = instance ? static_cast<IRPRowpaneCtrl*>(instance->control) : nullptr;
  return control && control->SaveAsDialog(this) != 0 ? 1 : 0;
}

std::uint32_t SaveAsTypeToFileType(std::int32_t type) {
  switch (type) {
    case RP_SAVEAS_EXCEL: return 1;
    case RP_SAVEAS_CLIPBOARD: return 15;
    case RP_SAVEAS_EXCEL5: return 11;
    case RP_SAVEAS_XML: return 12;
    case RP_SAVEAS_EXCEL8: return 13;
    // Types outside the CSV to SQL range that have no case above become 2.
    default: return type >= RP_SAVEAS_CSV && type <= RP_SAVEAS_SQL ? static_cast<std::uint32_t>(type) : 2;
  }
}
