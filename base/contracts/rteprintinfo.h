#pragma once
// The print record that the engine and the rich-text control exchange: the
// engine fills it from a report's print settings and takes some of them
// back; the control fills it for its own print runs. Natural alignment,
// pointers 8 bytes; the first 62 bytes of a 32-bit build's record are the
// engine's part, 66 the control's.
//
// parity carries the control's meaning: 1 odd pages, 2 even pages (0 all).
#include <cstddef>
#include <cstdint>

// Packed to 4 so that the record ends at 84 bytes; every field still lies
// at its natural offset.
#pragma pack(push, 4)
struct RTC_PrintSpec {
  const char16_t* pageRange;     // 0
  const char16_t* documentName;  // 8
  const char16_t* printerName;   // 16: the device part of the printer setting
  const char16_t* port;          // 24
  std::int32_t marginLeft;       // 32
  std::int32_t marginRight;      // 36
  std::int32_t marginTop;        // 40
  std::int32_t marginBottom;     // 44
  std::int16_t copies;           // 48
  std::int16_t parity;           // 50
  std::int16_t paperSize;        // 52
  std::int16_t paperSource;      // 54
  std::int16_t orientation;      // 56
  std::int32_t collate;          // 60
  std::int32_t callerJob;        // 64: the engine's printing-more flag
  std::int32_t further1;         // 68: not written by the engine; the control's no-progress argument
  std::int32_t prompt;           // 72: the engine's print.prompt; the control's further word 2
  std::int32_t noProgress;       // 76: the engine's "user prompts not allowed"
  std::int32_t showPrintDialog;  // 80: the control's only
};
#pragma pack(pop)
using RPRtePrintInfo = RTC_PrintSpec;

static_assert(offsetof(RTC_PrintSpec, pageRange) == 0);
static_assert(offsetof(RTC_PrintSpec, documentName) == 8);
static_assert(offsetof(RTC_PrintSpec, printerName) == 16);
static_assert(offsetof(RTC_PrintSpec, port) == 24);
static_assert(offsetof(RTC_PrintSpec, marginLeft) == 32);
static_assert(offsetof(RTC_PrintSpec, marginRight) == 36);
static_assert(offsetof(RTC_PrintSpec, marginTop) == 40);
static_assert(offsetof(RTC_PrintSpec, marginBottom) == 44);
static_assert(offsetof(RTC_PrintSpec, copies) == 48);
static_assert(offsetof(RTC_PrintSpec, parity) == 50);
static_assert(offsetof(RTC_PrintSpec, paperSize) == 52);
static_assert(offsetof(RTC_PrintSpec, paperSource) == 54);
static_assert(offsetof(RTC_PrintSpec, orientation) == 56);
static_assert(offsetof(RTC_PrintSpec, collate) == 60);
static_assert(offsetof(RTC_PrintSpec, callerJob) == 64);
static_assert(offsetof(RTC_PrintSpec, further1) == 68);
static_assert(offsetof(RTC_PrintSpec, prompt) == 72);
static_assert(offsetof(RTC_PrintSpec, noProgress) == 76);
static_assert(offsetof(RTC_PrintSpec, showPrintDialog) == 80);
static_assert(sizeof(RTC_PrintSpec) == 84);
