/*
 * Writes selected sections of the client-script template to a file as UTF-8, and answers which
 * selectable group a section name belongs to. One table of groups serves both jobs, so the number
 * the lookup returns is also the index of the option word that switches that group on. The writer
 * opens the file first, then builds an empty report only to have the arguments and the writer that
 * section expansion needs, and expands and writes one section at a time. The first failure stops
 * further output, and the file is closed before a partial one is deleted.
 */
#include "engine/web/rpjsfile.h"

#include <iterator>
#include <string_view>
#include <memory>
#include <string>

#include "engine/definition/rprecords.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwebargs.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kCannotOpen = static_cast<std::int32_t>(0x80000000u);

// The sections of each group, in the order they are written.
constexpr const char16_t* kCommon[] = {u"CommonClass", u"RP_ShowCodeTableDisplayValue", u"RP_Between",
                                       u"RP_BetweenByFunc", u"RP_In", u"RP_InByFunc"};
constexpr const char16_t* kDate[] = {u"DatetimeManagement", u"RP_FormatDate", u"RP_DaysAfter", u"RP_SecondsAfter",
                                     u"RP_DatetimeToDate", u"RP_DatetimeToTime", u"RP_RelativeDate",
                                     u"RP_RelativeTime", u"RP_DatetimeCompare", u"RP_DateCompare", u"RP_TimeCompare",
                                     u"RP_DayNumber", u"RP_DayName"};
constexpr const char16_t* kNumber[] = {u"NumberManagement", u"RP_FormatNumber", u"RP_Fact", u"RP_Sign",
                                       u"RP_Truncate"};
constexpr const char16_t* kString[] = {u"StringManagement", u"RP_FormatString", u"RP_LeftTrim", u"RP_RightTrim",
                                       u"RP_ConvertLike", u"RP_Fill", u"RP_Mid", u"RP_Replace", u"RP_Right",
                                       u"RP_Space", u"RP_WordCap"};

// The groups by number, each in the order it is written.
struct Group {
  const char16_t* const* names;
  std::size_t count;
};
constexpr Group kGroups[] = {{kCommon, std::size(kCommon)}, {kDate, std::size(kDate)},
                             {kNumber, std::size(kNumber)}, {kString, std::size(kString)}};

}  // namespace

std::int32_t rpClientLibraryGroup(const char16_t* section) {
  if (!section) return -1;
  const std::u16string_view name(section);
  // The 4 has to match the number of entries in kGroups; rpGenJSFile uses the same bound, and its
  // four group switches sit in front of the other options.
  for (std::int32_t g = 0; g < 4; ++g)
    for (std::size_t i = 0; i < kGroups[g].count; ++i)
      if (name == kGroups[g].names[i]) return g;
  return -1;
}

std::int32_t rpGenJSFile(const char16_t* file, const std::int32_t* options) {
  if (!file || !file[0]) return kFailed;
  // The multibyte name must fit 260 bytes with its terminator.
  if (kvp::text::to_utf8(file).size() >= 260) return kCannotOpen;
  const kvp::HFILE out =
      kvp::file::create_file(file, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  if (out == kvp::INVALID_HANDLE_VALUE) return kCannotOpen;
  const char16_t* text = rpClientScriptTemplate();
  if (!text) {
    kvp::file::close_handle(out);
    return kFailed;
  }

  // An empty report: no htmlgen, processing style 0.
  auto instance = std::make_unique<RPInstance>();
  instance->tag[0] = 'k';
  instance->tag[1] = 'r';
  instance->tag[2] = 'p';
  RPHTMLGenArgs settings(instance.get());
  settings.xmlWeb = settings.inputForm = settings.rowFocusIndicator = settings.dynamicEventHook = 1;
  settings.clientCallbackable = settings.shareDataRendering = settings.queryModeRendering = 1;
  const std::int32_t none[7] = {};
  // A null options pointer reads as seven zeros, so only the header section is written.
  const std::int32_t* o = options ? options : none;
  settings.clientEvents = o[4];
  settings.clientScriptable = o[5];
  settings.scriptLevel4 = o[6];
  RPHTMLTemplateArgs args(&settings);
  args.Reset(-1, -1, nullptr);

  // Every write is checked: a file that was not written whole is removed.
  bool written = true;
  auto write = [&](const char16_t* section) {
    // Once a write has failed the remaining calls do nothing, so no later success can hide the
    // failure.
    if (!written) return;
    sh_stringbuffer buffer{};
    settings.writer->ExpandTemplateSection(text, section, &args, &buffer);
    const std::string bytes = kvp::text::to_utf8(rpBufferText(&buffer));
    sh_stringbuffer_delete(&buffer);
    std::uint32_t done = 0;
    // A section that expands to nothing counts as written without a call to the file layer.
    written = bytes.empty() ||
              kvp::file::write_file(out, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  };
  write(u"CommonClassHeader");
  for (std::int32_t g = 0; g < 4; ++g)
    if (o[g] == 1)
      for (std::size_t i = 0; i < kGroups[g].count; ++i) write(kGroups[g].names[i]);
  // The close stands first in the expression so that it also runs after a failed write; a failing
  // close makes the result a failure too.
  written = kvp::file::close_handle(out) && written;
  if (written) return 0;
  kvp::file::delete_file(file);
  return kFailed;
}
