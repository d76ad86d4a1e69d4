#pragma once
// The edit-mask context, its data format, the mask classes and the text and
// caret operations through which every mask rule reads and changes the
// text: on a window through the edit's own procedure, windowless on the
// context's own text (with a caret of its own, so rules run without windows).
#include <cstdint>
#include <string>
#include <vector>

#include "base/controls/editmask/editmask.h"

namespace kvshared::editmask {

struct EMDataFormat {
  char16_t decimal;
  char16_t thousands;        // never 0
  char16_t currency[10];     // the symbol with its placement's blank
  std::int32_t currencyLength;
  std::int32_t currencyPlacement;
  std::int32_t currencyDigits;
  std::int32_t negativeCurrency;
  std::int32_t monetaryGrouping;  // 0 or 3
  std::int32_t grouping;          // 0 or 3
  char16_t am[5];
  char16_t pm[5];
  char16_t* culture;         // heap copy of the text of KVE_Set_DataFmt
  std::int32_t set;
};

// The process-wide format (the [intl] section) and the behaviour flags.
const EMDataFormat& process_format();
void load_process_format();
bool auto_complete_dates();
bool allow_exceed_mask_size();

class MaskBase;

// The code table of a mask: (display, data) pairs.
struct CodeTable {
  std::int32_t current = 0;
  struct Entry {
    std::u16string display;
    std::u16string data;
    bool hasData = false;
  };
  std::vector<Entry> entries;
  std::vector<std::size_t> listed;  // entries with a data text, in order
  std::int32_t at = -1;             // the listed entry shown
};
CodeTable* build_code_table(const char16_t* text);
const std::u16string* code_display_of(CodeTable* table, const char16_t* data);
const std::u16string* code_data_of(CodeTable* table, const char16_t* display);

struct MaskSpin;  // the spin of the mask (built with the spin buttons)

}  // namespace kvshared::editmask

struct EMC {
  kvshared::editmask::EMDataFormat format;  // first: KVE_Set_DataFmt may be given the context
  kvstg_context* context;
  kvstg_pool* pool;
  kvp::HWND edit;
  kvp::HWND parent;
  kvp::WNDPROC previous;
  std::intptr_t id;
  kvshared::editmask::MaskBase* mask;
  std::int32_t maskType;
  std::int32_t home;
  std::int32_t savedStart, savedEnd;
  char16_t windowless[255];
  std::int32_t displayOnly;
  std::int32_t autoskip;
  std::int32_t insertNext, overwriteNext;
  std::int32_t dropAlign;
  std::uint32_t calendarColors[5];
  std::int32_t maxLength;
  std::int32_t secondBuild;
  // The caret of a windowless context.
  std::int32_t selStart, selEnd;
};

namespace kvshared::editmask {

const EMDataFormat& format_of(const EMC* c);

// ---- Text and caret operations ----------------------------------------------------

struct Snapshot {
  std::int32_t start = 0, end = 0;
  std::u16string text;
};
Snapshot snapshot(EMC* c);
void set_text(EMC* c, const std::u16string& text);
void set_selection(EMC* c, std::int32_t start, std::int32_t end);
void caret_home(EMC* c);
void press(EMC* c, bool right, std::int32_t times);
// Replaces the selection (the whole text after the start when it is empty)
// by text, caret after it; EN_UPDATE and EN_CHANGE to the parent.
void replace_selection(EMC* c, const std::u16string& text);
void notify(EMC* c, std::uint16_t code);
void beep();
void mark_modified(EMC* c);

// ---- Masks ---------------------------------------------------------------------------

class MaskBase {
 public:
  virtual std::int32_t OnChar(EMC* c, char16_t ch, kvp::LPARAM lParam) = 0;
  virtual std::int32_t OnDelete(EMC* c, kvp::WPARAM wParam, kvp::LPARAM lParam) = 0;
  virtual std::int32_t OnBackspace(EMC* c, kvp::WPARAM wParam, kvp::LPARAM lParam) = 0;
  virtual std::int32_t ClearSelection(EMC* c, char16_t ch, kvp::LPARAM lParam, std::int32_t clear) = 0;
  virtual void Release(EMC* c) = 0;
  virtual void OnMouseUp(EMC* c, kvp::WPARAM wParam, kvp::LPARAM lParam) = 0;
  virtual std::int32_t StepsLeft(EMC* c, std::int32_t backspace) = 0;
  virtual std::int32_t StepsRight(EMC* c) = 0;
  virtual char16_t* FormatData(EMC* c, const void* value) = 0;
  virtual std::int32_t SetDataString(EMC* c, const char16_t* text) = 0;
  virtual std::int32_t SetData(EMC* c, const void* value) = 0;
  virtual char16_t* GetData(EMC* c) = 0;
  virtual void* GetValue(EMC* c) = 0;
  virtual char16_t MaskCharAt(EMC* c, const std::u16string& text, std::int32_t position) = 0;
  virtual std::int32_t ParseMask(EMC* c, const char16_t* mask, std::u16string* out) = 0;
  virtual std::int32_t IsPlaceholder(EMC* c, char16_t ch) = 0;
  virtual std::int32_t IsValidChar(EMC* c, char16_t ch, char16_t maskChar) = 0;
  virtual ~MaskBase() = default;

  const std::u16string& mask() const { return mask_; }
  MaskSpin* spin = nullptr;
  CodeTable* codeTable = nullptr;
  std::int32_t codeTableSpin = 0;
  std::int32_t literal = 0;
  void* calendar = nullptr;

 protected:
  std::u16string mask_;
};

// A mask object of the type, or null for a type outside 1 to 6.
MaskBase* make_mask(EMC* c, std::int32_t type, const char16_t* mask);
// A storage-pool copy of a text.
char16_t* pool_copy(EMC* c, const std::u16string& text);

// The default of string masks: 255 "X".
const std::u16string& default_string_mask();

}  // namespace kvshared::editmask
