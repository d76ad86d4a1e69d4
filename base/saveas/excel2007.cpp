// Excel 2007 workbooks through the export library "KVRPExcel12Interop120.dll",
// which lies outside this library: the writer loads it by name and drives it
// cell by cell through its nine exports. Rows and columns count from 1 there.
// The library reports failures by throwing; every call into it is guarded
// here, so nothing it throws goes further.
#include <cmath>
#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "base/saveas/excel_internal.h"
#include "platform/dl/dl.h"

namespace kvshared::saveas {
namespace {

constexpr std::int32_t kMaxRows = 999999;
constexpr std::size_t kMaxText = 32767;  // characters

using TestEnvironmentFn = std::uint8_t (*)();
using CreateWorkBookFn = void (*)(const char16_t* file, std::int32_t mode);
using SaveFn = void (*)();
using SetStringValueFn = void (*)(std::int32_t row, std::int32_t column, const char16_t* text);
using SetNumValueFn = void (*)(std::int32_t row, std::int32_t column, double value);
using SetDateValueFn = void (*)(std::int32_t row, std::int32_t column, std::int32_t year, std::int32_t month,
                                std::int32_t day);
using SetDateTimeValueFn = void (*)(std::int32_t row, std::int32_t column, std::int32_t year, std::int32_t month,
                                    std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second);
using SetTimeValueFn = void (*)(std::int32_t row, std::int32_t column, std::int32_t hour, std::int32_t minute,
                                std::int32_t second);
using DestroyWorkBookFn = void (*)();

struct Excel2007 {
  OS_FILETYPE base;
  OS_SAVE* save;
  std::int32_t mode;
  kvp::HMODULE module;
  TestEnvironmentFn testEnvironment;
  CreateWorkBookFn createWorkBook;
  SaveFn saveWorkBook;
  SetStringValueFn setString;
  SetNumValueFn setNumber;
  SetDateValueFn setDate;
  SetDateTimeValueFn setDateTime;
  SetTimeValueFn setTime;
  DestroyWorkBookFn destroyWorkBook;
};

Excel2007* self_of(OS_FILETYPE* w) { return reinterpret_cast<Excel2007*>(w); }

// Runs a call into the library; false when it threw.
template <class F>
bool guarded(F&& call) {
  try {
    call();
    return true;
  } catch (...) {
    return false;
  }
}

template <class T>
bool bind(kvp::HMODULE module, const char* name, T* out) {
  *out = reinterpret_cast<T>(kvp::dl::get_proc_address(module, name));
  return *out != nullptr;
}

OS_SAVE* excel2007_begin(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                         std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags,
                         std::uint32_t encoding) {
  Excel2007* w = self_of(writer);
  if (rowCount > kMaxRows) return nullptr;
  if (!w->module) w->module = kvp::dl::load_library(u"KVRPExcel12Interop120.dll");
  if (!w->module) return nullptr;
  if (!bind(w->module, "TestEnviormentInfo", &w->testEnvironment)) return nullptr;
  std::uint8_t usable = 0;
  if (!guarded([&] { usable = w->testEnvironment(); }) || !usable) return nullptr;
  // Every entry point must be there before any is called.
  if (!bind(w->module, "CreateWorkBook", &w->createWorkBook) || !bind(w->module, "Save", &w->saveWorkBook) ||
      !bind(w->module, "SetStringValue", &w->setString) || !bind(w->module, "SetNumValue", &w->setNumber) ||
      !bind(w->module, "SetDateValue", &w->setDate) || !bind(w->module, "SetDateTimeValue", &w->setDateTime) ||
      !bind(w->module, "SetTimeValue", &w->setTime) || !bind(w->module, "DestoryWorkBook", &w->destroyWorkBook))
    return nullptr;
  OS_SAVE* save = InitDataExporter(context, pool, fileName, rowCount, columnCount, flags, encoding, nullptr);
  if (!save) return nullptr;
  save->fileKind = w->mode == 0 ? 16 : 17;
  const std::u16string name = fileName ? fileName : u"";
  if (!guarded([&] { w->createWorkBook(name.c_str(), w->mode); })) {
    guarded([&] { w->destroyWorkBook(); });
    osSaveEnd(save);
    return nullptr;
  }
  w->save = save;
  return save;
}

// A text cut to the longest text a cell holds.
std::u16string cell_text(std::u16string_view text) { return std::u16string(text.substr(0, kMaxText)); }

std::int32_t excel2007_column(OS_FILETYPE* writer, OS_SAVE* save, const char16_t* name, std::int32_t width,
                              std::int32_t kind) {
  Excel2007* w = self_of(writer);
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) {
    const std::int32_t column = save->columnIndex + 1;
    const std::u16string text = cell_text(view(name));
    ok = guarded([&] { w->setString(1, column, text.c_str()); });
  }
  next_column(save, true);
  return ok ? 1 : 0;
}

std::int32_t excel2007_value(OS_FILETYPE* writer, OS_SAVE* save, const void* value) {
  Excel2007* w = self_of(writer);
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  const std::int32_t row = save->rowCounter + 1;
  const std::int32_t column = save->columnIndex + 1;
  bool ok = true;
  if (value) {
    switch (col->kind) {
      case OS_SAVE_TEXT: {
        const std::u16string_view text = view(static_cast<const char16_t*>(value));
        if (text.empty()) break;
        const std::u16string cut = cell_text(text);
        ok = guarded([&] { w->setString(row, column, cut.c_str()); });
        break;
      }
      case OS_SAVE_NUMBER: {
        // An infinity or not a number has no cell value: the library would
        // write a word that makes readers refuse the whole workbook.
        const double d = *static_cast<const double*>(value);
        ok = std::isfinite(d) && guarded([&] { w->setNumber(row, column, d); });
        break;
      }
      case OS_SAVE_DECIMAL: {
        const double d = decimal_value(*static_cast<const SHDEC*>(value));
        ok = guarded([&] { w->setNumber(row, column, d); });
        break;
      }
      case OS_SAVE_DATE:
      case OS_SAVE_DATETIME:
      case OS_SAVE_TIME: {
        const auto* t = static_cast<const SHTime*>(value);
        if (col->kind != OS_SAVE_TIME && !excel_serial(col->kind, *t)) {
          // Before the first serial day a date is text, as in the other
          // workbooks: the readers take no day before it.
          const std::u16string date = format_date(save, col->kind, t);
          ok = guarded([&] { w->setString(row, column, date.c_str()); });
          break;
        }
        kvp::SYSTEMTIME st{};
        shdtBuildSystemTimeFromSHTime(&st, t);
        // Milliseconds and microseconds do not go to the library.
        if (col->kind == OS_SAVE_DATE)
          ok = guarded([&] { w->setDate(row, column, st.wYear, st.wMonth, st.wDay); });
        else if (col->kind == OS_SAVE_DATETIME)
          ok = guarded([&] {
            w->setDateTime(row, column, st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
          });
        else
          ok = guarded([&] { w->setTime(row, column, st.wHour, st.wMinute, st.wSecond); });
        break;
      }
      default: break;
    }
  }
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t excel2007_end(OS_FILETYPE* writer, OS_SAVE* save) {
  Excel2007* w = self_of(writer);
  // A workbook that the library could not save is a failed save.
  const bool saved = guarded([&] { w->saveWorkBook(); });
  guarded([&] { w->destroyWorkBook(); });
  osSaveEnd(save);
  w->save = nullptr;
  return saved ? 1 : 0;  // the library stays loaded
}

const OS_FILETYPE_OPS kExcel2007Ops = {excel2007_begin, excel2007_column, excel2007_value, excel2007_end};

}  // namespace

OS_FILETYPE* new_excel2007_writer(std::int32_t mode) {
  auto* w = static_cast<Excel2007*>(KvHeap_malloc(sizeof(Excel2007)));
  if (!w) return nullptr;
  std::memset(static_cast<void*>(w), 0, sizeof(Excel2007));
  w->base.ops = &kExcel2007Ops;
  w->mode = mode;
  return &w->base;
}

}  // namespace kvshared::saveas
