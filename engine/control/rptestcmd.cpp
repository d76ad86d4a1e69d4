// The test command file of the control: a test tool writes a command into
// "omqarpi.ini", sends the control private message 1362 with its number
// and reads the answer, a UTF-16LE text after its byte-order mark, from the
// output file the command file names.
#include "engine/control/rptestcmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/contracts/rpinterfaces.h"
#include "base/files/osfile.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "platform/profile/profile.h"

namespace {

constexpr char16_t kFile[] = u"omqarpi.ini";
constexpr std::uint32_t kTextUnits = 512;  // 511 characters and the terminator
constexpr std::int32_t kItemUnits = 512;
constexpr std::int32_t kUnicodeLE = 8;

// A missing key comes back as an empty text, which is what the callers test for; a longer value is
// cut to 511 characters.
std::u16string read_text(const char16_t* section, const char16_t* key) {
  char16_t buffer[kTextUnits] = {};
  kvp::profile::get_private_profile_string(section, key, u"", buffer, kTextUnits, kFile);
  return buffer;
}
// A missing key reads as 0, so an absent Row or Column cannot be told from one set to 0.
std::int32_t read_int(const char16_t* section, const char16_t* key) {
  return kvp::profile::get_private_profile_int(section, key, 0, kFile);
}

// Writes the byte-order mark and the answer into a new file: 0, or -1.
std::int32_t write_answer(RPInstance* r, const std::u16string& name, const std::u16string& answer) {
  OS_FILE file{};
  if (!osFileOpenNew(r->storage, r->pool, &file, name.c_str(), 0)) return -1;
  static constexpr std::uint8_t kMark[] = {0xFF, 0xFE};
  std::string bytes(reinterpret_cast<const char*>(kMark), sizeof kMark);
  // Low byte first, whatever the byte order of the machine: u'A' becomes 41 00.
  for (char16_t c : answer) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  const auto count = static_cast<std::uint32_t>(bytes.size());
  if (osFileWrite(&file, bytes.data(), count) != count) {
    osFileClose(&file, 0);
    return -1;
  }
  // A close that fails counts as a failed answer too, even though every byte was accepted by the
  // write.
  return osFileClose(&file, 1) ? 0 : -1;
}

// The save of the Save command: the file, the type (negative: with column
// headers) and the encoding Unicode LE. A name that does not fit the
// save-as request is refused (-1) rather than cut.
std::int32_t save(RPRowpane* report, const std::u16string& file, std::int32_t type) {
  RPSaveAsBlock request{};
  // The comparison is >= because one unit has to stay free: the copy below adds no terminator and
  // relies on the zeroed request for it.
  if (file.size() >= static_cast<std::size_t>(RP_SAVEAS_NAME_UNITS)) return -1;
  std::copy(file.begin(), file.end(), request.file);
  request.type = type;
  request.options = kUnicodeLE;
  return report->SaveAs(&request);
}

// One is added before the sign is set, so the lowest type can carry headings as well: 0 gives 1,
// or -1 with headings, and 1 gives 2 or -2.
std::int32_t save_type(std::int32_t typeLessOne, std::int32_t headings) {
  const std::int32_t type = typeLessOne + 1;
  return headings ? -type : type;
}

}  // namespace

// Both report and control must be present, which lets the callers below use r->report without a
// check of their own.
RPInstance* rpTestInstanceOfWindow(void* window) {
  auto* w = static_cast<kvp::HWND>(window);
  if (!w || !kvp::usr::is_window(w)) return nullptr;
  RPInstance* r = rpInstanceOfWindow(w);
  return r && r->report && r->control ? r : nullptr;
}

// Each command fills answer or returns its own negative code; only a command that gets through
// reaches the output file, so after a failure an older answer file is still there unchanged.
std::int32_t RPRowpaneCtrl::RunTestCommand(std::int32_t command) {
  RPInstance* r = Instance();
  if (!r || !report) return -1;
  // The platform may keep the file: its current contents are read.
  kvp::profile::write_private_profile_string(nullptr, nullptr, nullptr, kFile);

  std::u16string answer;
  switch (command) {
    case 1: {
      const std::u16string request = read_text(u"Describe", u"Command");
      if (request.empty()) return -5;
      // No text from the request is not an error: answer stays empty and the file gets the mark
      // alone. The text is copied before it goes back to the instance's storage.
      if (char16_t* text = rpDescribeRequest(report, request.c_str())) {
        answer = text;
        kvstg_fee(r->storage, text);
      }
      break;
    }
    case 2: {
      const std::int32_t row = read_int(u"Item", u"Row");
      const std::int32_t column = read_int(u"Item", u"Column");
      if (!row || !column) return -5;
      char16_t item[kItemUnits] = {};
      char16_t* target = item;
      std::int32_t length = 0;
      const std::int32_t result =
          report->GetItemValue(row, column, &target, RP_BUFFER_PRIMARY, 0, kItemUnits, &length, 0);
      if (result < 0) return result;
      item[kItemUnits - 1] = u'\0';
      answer = item;
      break;
    }
    case 3: {
      const std::u16string file = read_text(u"Save", u"Filename");
      if (file.empty()) return -1;
      // A result of 0 or more is not passed on: the command then returns the outcome of writing
      // the answer, here an empty one.
      const std::int32_t result = save(report, file, save_type(read_int(u"Save", u"Type"), read_int(u"Save", u"Headings")));
      if (result < 0) return result;
      break;
    }
    default: break;
  }
  // Read only after the command has run, so a save without an output name has already been made
  // when -1 is returned.
  const std::u16string output = read_text(u"Output", u"Filename");
  if (output.empty()) return -1;
  return write_answer(r, output, answer);
}

std::int32_t rpTestSaveAs8Bit(void* window, const char* file, std::int32_t typeLessOne, std::int32_t headings) {
  RPInstance* r = rpTestInstanceOfWindow(window);
  if (!r || !file) return -1;
  char16_t* name = kvstg_ansitostrdup(r->storage, file, r->pool);
  if (!name) return -1;
  const std::u16string text(name);
  kvstg_fee(r->storage, name);
  // Unlike command 3, the save result goes back as it is, positive values included.
  return save(r->report, text, save_type(typeLessOne, headings));
}

char* rpTestItemText8Bit(void* window, std::int32_t row, std::int32_t column) {
  auto blank = [] {
    char* text = static_cast<char*>(std::malloc(2));
    if (text) std::memcpy(text, " ", 2);
    return text;
  };
  RPInstance* r = rpTestInstanceOfWindow(window);
  if (!r || !row || !column) return blank();
  char16_t item[kItemUnits] = {};
  char16_t* target = item;
  std::int32_t length = 0;
  // The result is not looked at: item starts zeroed, so a call that writes nothing into it yields
  // an empty text, not the blank.
  r->report->GetItemValue(row, column, &target, RP_BUFFER_PRIMARY, 0, kItemUnits, &length, 0);
  item[kItemUnits - 1] = u'\0';
  char* converted = kvstg_strtoansidup(r->storage, item, r->pool);
  if (!converted) return nullptr;
  const std::size_t size = std::strlen(converted) + 1;
  // Copied once more because the caller releases the text with free(), while converted belongs to
  // the instance's storage and goes back through kvstg_fee.
  char* text = static_cast<char*>(std::malloc(size));
  if (text) std::memcpy(text, converted, size);
  kvstg_fee(r->storage, converted);
  return text;
}
