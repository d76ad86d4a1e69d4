// Describe and Modify of the column object: its own attributes, its edit
// styles with the live editors they reach, and the attributes kept in its
// data column.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumnattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"

using namespace rpcolumn;
using R = RPAttrRole;


namespace {

// Sent to the report window after a change of a rich-text field.
constexpr std::uint32_t kRichTextFieldChanged = 3106;

bool bit(std::uint32_t word, int n) { return (word >> n) & 1u; }
std::uint32_t style_of(const RPColumnDef* d) { return d->editStyle & RP_EDIT_STYLE_MASK; }

RPColumnInfo* info_of(RPInstance* r, std::int16_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  return t && t->columns && t->IsValidColumn(column) ? &t->columns[column] : nullptr;
}

void put_text_or(RPRequestContext* c, const char16_t* text, const char16_t* otherwise) {
  rpSynPutText(c, text ? text : otherwise);
}

void put_escaped(RPRequestContext* c, const char16_t* text) {
  char16_t* escaped = rpSynEscape(c, text);
  rpSynPutText(c, escaped ? escaped : u"");
  if (escaped) kvstg_fee(c->storage, escaped);
}

// A string token as a new text in the instance's pool; none when there is none.
char16_t* read_string(RPRequestContext* c) { return rpParseString(c); }

char16_t* read_name_or_string(RPRequestContext* c) {
  sh_token* t = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!t) t = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!t) return nullptr;
  RPInstance* r = c->instance;
  char16_t* copy = kvstg_strdup(r->storage, t->text, r->pool);
  rpReleaseToken(c, t);
  return copy;
}

void replace_text(RPInstance* r, char16_t*& slot, char16_t* text) {
  if (slot) kvstg_fee(r->storage, slot);
  slot = text;
}

void lower(char16_t* text) {
  for (char16_t* p = text; p && *p; ++p) *p = kvstg_ansitolower(*p);
}

// The edit-mask kind of a data column type.
std::int32_t mask_kind(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_NUMBER:
    case RP_TYPE_REAL:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: return 2;
    case RP_TYPE_DATETIME: return 5;
    case RP_TYPE_DATE: return 3;
    case RP_TYPE_TIME: return 4;
    case RP_TYPE_DECIMAL: return 6;
    default: return 1;
  }
}

// The column object of the current tab position, if any.
RPColumnDef* current_column(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return nullptr;
  RPGob* o = t->tabOrder[t->currentColumn];
  return o && o->definition && o->definition->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(o->definition)
                                                                      : nullptr;
}

std::int32_t tab_position_of(RPInstance* r, const RPColumnDef* d) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  for (std::int32_t i = 0; t && t->tabOrder && i < t->tabObjectCount; ++i) {
    if (t->tabOrder[i] && t->tabOrder[i]->definition == d) return i;
  }
  return -1;
}

// Tab order sorted again by tab sequence (stable for equal ones).
void sort_tab_order(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder) return;
  auto sequence = [](RPGob* o) -> std::int32_t {
    return o && o->definition && o->definition->kind == RP_GOB_COLUMN
               ? static_cast<RPColumnDef*>(o->definition)->tabSequence
               : RP_COLUMN_NO_TAB;
  };
  for (std::int32_t i = 1; i < t->tabObjectCount; ++i) {
    RPGob* o = t->tabOrder[i];
    std::int32_t j = i;
    for (; j > 0 && sequence(t->tabOrder[j - 1]) > sequence(o); --j) t->tabOrder[j] = t->tabOrder[j - 1];
    t->tabOrder[j] = o;
  }
}

void repaint(RPRequestContext* c, RPColumnDef* d) {
  if (d) rpEngineServices().RefreshGob(c->instance, d);
}

}  // namespace

// ---------------------------------------------------------------- edit-style changes

namespace {

void free_record_of(RPRequestContext* c, RPColumnDef* d) {
  RPInstance* r = c->instance;
  if (!d->styleRecord) return;
  switch (style_of(d)) {
    case RP_EDIT_EDIT: rpReleaseExpr(c, static_cast<RPEditRecord*>(d->styleRecord)->format); break;
    case RP_EDIT_EDITMASK: {
      auto* e = static_cast<RPEditMaskRecord*>(d->styleRecord);
      rpReleaseExpr(c, e->mask);
      replace_text(r, e->spinRange, nullptr);
      break;
    }
    case RP_EDIT_DDRP: {
      auto* e = static_cast<RPDdrpRecord*>(d->styleRecord);
      replace_text(r, e->name, nullptr);
      replace_text(r, e->displayColumn, nullptr);
      replace_text(r, e->dataColumn, nullptr);
      break;
    }
    case RP_EDIT_CHECKBOX: {
      auto* e = static_cast<RPCheckboxRecord*>(d->styleRecord);
      for (char16_t** t : {&e->text, &e->on, &e->off, &e->other}) replace_text(r, *t, nullptr);
      break;
    }
    case RP_EDIT_INKEDIT: replace_text(r, static_cast<RPInkEditRecord*>(d->styleRecord)->factoid, nullptr); break;
    default: break;
  }
  kvstg_fee(r->storage, d->styleRecord);
  d->styleRecord = nullptr;
}

}  // namespace

// The column takes the bare style code: the old style's record and options
// are gone, the new style's record is made empty.
void rpColumnSetEditStyle(RPRequestContext* c, RPColumnDef* d, std::uint32_t code) {
  RPInstance* r = c->instance;
  free_record_of(c, d);
  d->editStyle = code;
  if (const std::uint32_t size = rpEditStyleRecordSize(code)) {
    d->styleRecord = kvstg_alc(r->storage, size, r->pool);
    if (d->styleRecord) std::memset(d->styleRecord, 0, size);
  }
  if (code == RP_EDIT_RADIOBUTTONS && d->limit < 1) d->limit = 1;
}

static void ensure_style(RPRequestContext* c, RPColumnDef* d, std::uint32_t code) {
  if (style_of(d) != code) rpColumnSetEditStyle(c, d, code);
}

// A yes/no word sets or clears the bits, the column switched to the style
// first. 0 done, 1 the word did not read (nothing changed).
std::int16_t rpColumnSetStyleOption(RPRequestContext* c, RPColumnDef* d, std::uint32_t code, std::uint32_t bits) {
  std::int16_t error = 0;
  const std::int16_t on = rpParseKeyword(c, &error);
  if (error) return 1;
  ensure_style(c, d, code);
  d->editStyle = on ? d->editStyle | bits : d->editStyle & ~bits;
  rpNoteColumnEditor(c, d);
  return 0;
}

std::int16_t rpColumnSetLimit(RPRequestContext* c, RPColumnDef* d) {
  std::int32_t n = 0;
  if (!rpParseSignedLong(c, &n)) return 1;
  d->limit = static_cast<std::int16_t>(n);
  const RPColumnDef* current = current_column(c->instance);
  if (current && current->column == d->column) rpColumnEditors().SetEditLimit(c->instance, n);
  return 0;
}

namespace {

std::int32_t* ink_number(RPInkBlock* k, std::uint8_t slot, std::int32_t* scratch) {
  switch (slot) {
    case I_COLOR: return &k->color;
    case I_HEIGHT: return &k->height;
    case I_WIDTH: return &k->width;
    default: {
      const std::int16_t v = slot == I_PENTIP ? k->penTip : slot == I_TRANSPARENCY ? k->transparency : k->rasterOperation;
      *scratch = v;
      return scratch;
    }
  }
}

void store_ink_number(RPInkBlock* k, std::uint8_t slot, std::int32_t n) {
  switch (slot) {
    case I_COLOR: k->color = n; break;
    case I_HEIGHT: k->height = n; break;
    case I_WIDTH: k->width = n; break;
    case I_PENTIP: k->penTip = static_cast<std::int16_t>(n); break;
    case I_TRANSPARENCY: k->transparency = static_cast<std::int16_t>(n); break;
    default: k->rasterOperation = static_cast<std::int16_t>(n); break;
  }
}

const char16_t* code_table_text(RPInstance* r, const RPColumnDef* d) {
  const RPColumnInfo* info = info_of(r, d->column);
  return info ? info->values : nullptr;
}

void live_set_spin(RPRequestContext* c, RPColumnDef* d, void* window) {
  const auto* e = static_cast<const RPEditMaskRecord*>(d->styleRecord);
  rpColumnEditors().SetSpin(window, e ? e->spinIncrement : 1, e ? e->spinRange : nullptr,
                            code_table_text(c->instance, d), d->editStyle);
}

// Modify of an edit-style or pen attribute after the "=": 0 done, 1 failed.
std::int16_t modify_style(RPRequestContext* c, RPColumnDef* d, const StyleAttr& a) {
  RPInstance* r = c->instance;
  RPColumnEditors& editors = rpColumnEditors();
  const std::uint32_t code = a.family == F_NONE ? 0 : kFamilyCode[a.family];
  const bool hadSpin = bit(d->editStyle, 29), hadCalendar = bit(d->editStyle, 25);
  const bool wasEditMask = style_of(d) == RP_EDIT_EDITMASK;
  void* window = style_of(d) == RP_EDIT_EDITMASK ? editors.EditMaskWindow(r, d) : nullptr;
  std::int16_t error = 0;
  switch (a.kind) {
    case Kind::Refused: return 1;
    case Kind::Status: {
      // Accepted and left as it is; its value is passed over.
      std::int32_t ignored = 0;
      rpParseSignedLong(c, &ignored);
      return 0;
    }
    case Kind::Option:
    case Kind::ValidateCode:
    case Kind::RichRequired: {
      std::uint32_t bits = 1u << a.bit;
      if (a.kind == Kind::RichRequired) bits |= 1u << 19;
      const std::int16_t failed = rpColumnSetStyleOption(c, d, code, bits);
      // useellipsis and useformat report no failure.
      if (failed) return a.marks ? 1 : 0;
      if (a.family == F_EDITMASK && window) {
        if (a.bit == 30) {
          editors.SetAutoskip(window, bit(d->editStyle, 30));
          editors.ShowEditor(r, r->dataTable ? r->dataTable->currentRow : 0, tab_position_of(r, d));
        } else if (a.bit == 27) {
          if (!hadSpin) {
            d->editStyle |= 1u << 29;
            editors.CreateSpin(window);
          }
          live_set_spin(c, d, window);
        } else if (a.bit == 25) {
          const bool calendar = bit(d->editStyle, 25);
          if (bit(d->editStyle, 29)) {
            editors.DestroySpin(window);
            d->editStyle &= ~(1u << 29);
          }
          if (calendar && !hadCalendar) editors.CreateBuddy(window);
          if (!calendar && hadCalendar) editors.DestroyBuddy(window);
        } else if (a.bit == 29) {
          const bool spin = bit(d->editStyle, 29);
          if (bit(d->editStyle, 25)) {
            editors.DestroyBuddy(window);
            d->editStyle &= ~(1u << 25);
          }
          if (spin && !hadSpin) {
            editors.CreateSpin(window);
            editors.SetSpin(window, 1, nullptr, code_table_text(r, d), d->editStyle);
          }
          if (!spin && hadSpin) editors.DestroySpin(window);
        }
      } else if (a.family == F_EDITMASK) {
        // Spin and the calendar exclude each other without a live control too.
        if (a.bit == 25 && bit(d->editStyle, 25)) d->editStyle &= ~(1u << 29);
        if (a.bit == 29 && bit(d->editStyle, 29)) d->editStyle &= ~(1u << 25);
      }
      return 0;
    }
    case Kind::Case: {
      ensure_style(c, d, code);
      const bool digits = a.family == F_EDIT || a.family == F_INKEDIT;
      sh_token* t = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
      if (!t) t = shtoken(c->tokenizer, SHTOKEN_STRING);
      if (!t && digits) t = shtoken(c->tokenizer, SHTOKEN_INTEGER);
      if (!t) return 1;
      static const RPKeyword kWords[6] = {{u"0", 0, 1}, {u"1", 1, 1}, {u"2", 2, 1},
                                          {u"ANY", 0, 1}, {u"LOWER", 2, 1}, {u"UPPER", 1, 1}};
      const std::uint16_t word = rpKeywordSearch(t->text, digits ? kWords : kWords + 3, digits ? 6 : 3);
      rpReleaseToken(c, t);
      if (word == RP_KEYWORD_NONE) return 1;
      d->editStyle &= ~((1u << a.bit) | (1u << a.extra));
      if (word == 1) d->editStyle |= 1u << a.bit;
      if (word == 2) d->editStyle |= 1u << a.extra;
      rpNoteColumnEditor(c, d);
      return 0;
    }
    case Kind::Limit: return rpColumnSetLimit(c, d);
    case Kind::Ime: {
      std::int32_t n = 0;
      if (!rpParseSignedLong(c, &n)) return 1;
      ensure_style(c, d, code);
      d->imeMode = static_cast<std::int16_t>(n);
      rpNoteColumnEditor(c, d);
      return 0;
    }
    case Kind::EditFormat: {
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_FORMAT);
      if (error || !node) return 1;
      if (const RPColumnInfo* info = info_of(r, d->column)) node->dataType = info->type;
      ensure_style(c, d, code);
      auto* e = static_cast<RPEditRecord*>(d->styleRecord);
      if (!e) {
        rpReleaseExpr(c, node);
        return 1;
      }
      rpReplaceGobValue(c, d, &e->format, node);
      rpNoteColumnEditor(c, d);
      return 0;
    }
    case Kind::Focus: {
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 1;
      ensure_style(c, d, code);
      if (!d->styleRecord) return 1;
      std::int16_t* focus = code == RP_EDIT_EDIT       ? &static_cast<RPEditRecord*>(d->styleRecord)->focusRectangle
                            : code == RP_EDIT_RICHEDIT ? &static_cast<RPRichEditRecord*>(d->styleRecord)->focusRectangle
                                                       : &static_cast<RPEditMaskRecord*>(d->styleRecord)->focusRectangle;
      *focus = on ? 1 : 0;
      if (code != RP_EDIT_EDITMASK) rpNoteColumnEditor(c, d);
      return 0;
    }
    case Kind::Text: {
      char16_t* text = a.family == F_CHECKBOX ? read_string(c) : read_name_or_string(c);
      if (!text) return 1;
      ensure_style(c, d, code);
      if (!d->styleRecord) {
        kvstg_fee(r->storage, text);
        return 1;
      }
      switch (a.extra) {
        case T_CB_TEXT: replace_text(r, static_cast<RPCheckboxRecord*>(d->styleRecord)->text, text); break;
        case T_CB_ON: replace_text(r, static_cast<RPCheckboxRecord*>(d->styleRecord)->on, text); break;
        case T_CB_OFF: replace_text(r, static_cast<RPCheckboxRecord*>(d->styleRecord)->off, text); break;
        case T_CB_OTHER:
          replace_text(r, static_cast<RPCheckboxRecord*>(d->styleRecord)->other, text);
          d->editStyle |= 1u << 30;
          break;
        case T_DD_NAME: replace_text(r, static_cast<RPDdrpRecord*>(d->styleRecord)->name, text); break;
        case T_DD_DISPLAY:
          lower(text);
          replace_text(r, static_cast<RPDdrpRecord*>(d->styleRecord)->displayColumn, text);
          break;
        case T_DD_DATA:
          lower(text);
          replace_text(r, static_cast<RPDdrpRecord*>(d->styleRecord)->dataColumn, text);
          break;
        default: replace_text(r, static_cast<RPInkEditRecord*>(d->styleRecord)->factoid, text); break;
      }
      if (a.extra != T_FACTOID) rpNoteColumnEditor(c, d);
      return 0;
    }
    case Kind::Number: {
      std::int32_t n = 0;
      if (!rpParseSignedLong(c, &n)) return 1;
      if (a.family == F_INKEDIT) {
        // Kept in an inkedit record only; another style's record is not
        // written into.
        auto* e = style_of(d) == RP_EDIT_INKEDIT ? static_cast<RPInkEditRecord*>(d->styleRecord) : nullptr;
        if (!e) return 1;
        if (a.extra == N_RECOGNITION) {
          if (e->recognitionTimer != n) e->recognitionTimer = n, rpNoteColumnEditor(c, d);
        } else {
          std::int16_t& field = a.extra == N_INKMODE ? e->inkMode : e->zoomFactor;
          if (field != n) field = static_cast<std::int16_t>(n), rpNoteColumnEditor(c, d);
        }
        return 0;
      }
      const bool switched = style_of(d) != code;
      ensure_style(c, d, code);
      if (!d->styleRecord) return 1;
      if (a.family == F_DDRP) {
        auto* e = static_cast<RPDdrpRecord*>(d->styleRecord);
        if (a.extra == N_DD_LINES) {
          e->lines = static_cast<std::int16_t>(n);
          rpNoteColumnEditor(c, d);
        } else {
          e->percentWidth = static_cast<std::int16_t>(n);
          if (switched) rpNoteColumnEditor(c, d);
          else editors.SetDropDownPercentWidth(r, d, e->percentWidth);
        }
        return 0;
      }
      auto* e = static_cast<RPEditMaskRecord*>(d->styleRecord);
      e->spinIncrement = static_cast<std::int16_t>(n);
      if (window) {
        if (!hadSpin) d->editStyle |= 1u << 29, editors.CreateSpin(window);
        live_set_spin(c, d, window);
      }
      return 0;
    }
    case Kind::Color: {
      std::int32_t n = 0;
      if (!rpParseSignedLong(c, &n)) return 1;
      auto* e = style_of(d) == RP_EDIT_EDITMASK ? static_cast<RPEditMaskRecord*>(d->styleRecord) : nullptr;
      if (!e) return 1;
      std::int32_t* colors[5] = {&e->textColor, &e->titleTextColor, &e->trailingTextColor, &e->backColor,
                                 &e->titleBackColor};
      if (*colors[a.extra] != n) {
        *colors[a.extra] = n;
        if (window) editors.SetCalendarColor(window, n, a.extra);
        rpNoteColumnEditor(c, d);
      }
      return 0;
    }
    case Kind::RecordFlag: {
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error || style_of(d) != code || !d->styleRecord) return 1;
      std::uint16_t& flags = code == RP_EDIT_EDITMASK ? static_cast<RPEditMaskRecord*>(d->styleRecord)->flags
                                                      : static_cast<RPInkEditRecord*>(d->styleRecord)->flags;
      flags = static_cast<std::uint16_t>(on ? flags | (1u << a.bit) : flags & ~(1u << a.bit));
      if (code == RP_EDIT_EDITMASK && window) editors.SetDropAlign(window, on ? 1 : 0);
      if (!(code == RP_EDIT_INKEDIT && a.bit == 3)) rpNoteColumnEditor(c, d);
      return 0;
    }
    case Kind::Mask: {
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_TEXT);
      if (error || !node) return 1;
      if (window) {
        char16_t* saved = wasEditMask ? editors.FmtGetData(r, window) : nullptr;
        const RPColumnInfo* info = info_of(r, d->column);
        char16_t* shown = node->expr ? rpEngineServices().EvalText(r, node) : nullptr;
        const char16_t* mask = shown ? shown : (node->constant.text ? node->constant.text : node->text);
        const std::int32_t accepted = editors.FmtSetMask(window, mask, mask_kind(info ? info->type : std::uint8_t{RP_TYPE_CHAR}));
        if (shown) kvstg_fee(r->storage, shown);
        if (!accepted) {
          if (saved) kvstg_fee(r->storage, saved);
          rpReleaseExpr(c, node);
          return 1;
        }
        if (saved) {
          editors.FmtSetDataString(window, saved);
          kvstg_fee(r->storage, saved);
        }
      }
      ensure_style(c, d, code);
      auto* e = static_cast<RPEditMaskRecord*>(d->styleRecord);
      if (!e) {
        rpReleaseExpr(c, node);
        return 1;
      }
      rpReplaceGobValue(c, d, &e->mask, node);
      rpNoteColumnEditor(c, d);
      return 0;
    }
    case Kind::SpinRange: {
      char16_t* text = read_string(c);
      if (!text) return 1;
      ensure_style(c, d, code);
      auto* e = static_cast<RPEditMaskRecord*>(d->styleRecord);
      if (!e) {
        kvstg_fee(r->storage, text);
        return 1;
      }
      replace_text(r, e->spinRange, text);
      window = rpColumnEditors().EditMaskWindow(r, d);
      if (window) {
        if (!hadSpin) d->editStyle |= 1u << 29, editors.CreateSpin(window);
        live_set_spin(c, d, window);
      }
      return 0;
    }
    case Kind::EditName: {
      char16_t* text = read_string(c);
      if (!text) return 1;
      replace_text(r, d->editName, text);
      return 0;
    }
    case Kind::InkFlag:
    case Kind::InkNumber: {
      std::int32_t n = 0;
      std::int16_t on = 0;
      if (a.kind == Kind::InkFlag) {
        on = rpParseKeyword(c, &error);
        if (error) return 1;
      } else if (!rpParseSignedLong(c, &n)) {
        return 1;
      }
      if (!d->ink) {
        d->ink = static_cast<RPInkBlock*>(kvstg_alc(r->storage, sizeof(RPInkBlock), r->pool));
        if (!d->ink) return 1;
        std::memset(static_cast<void*>(d->ink), 0, sizeof(RPInkBlock));
      }
      if (a.kind == Kind::InkFlag) {
        d->ink->flags = static_cast<std::uint16_t>(on ? d->ink->flags | (1u << a.bit) : d->ink->flags & ~(1u << a.bit));
        rpNoteColumnEditor(c, d);
        return 0;
      }
      std::int32_t scratch = 0;
      if (*ink_number(d->ink, a.extra, &scratch) != n) {
        store_ink_number(d->ink, a.extra, n);
        rpNoteColumnEditor(c, d);
      }
      return 0;
    }
  }
  return 1;
}

bool keeps_crosstab(const StyleAttr& a) {
  switch (a.kind) {
    case Kind::Color:
    case Kind::Status:
    case Kind::InkNumber: return false;
    case Kind::Number: return a.family != F_INKEDIT;
    case Kind::Option: return a.id != 78 && a.id != 102 && a.id != 101;
    default: return true;
  }
}

// ---------------------------------------------------------------- edit-style answers

void describe_style(RPRequestContext* c, const RPColumnDef* d, const StyleAttr& a) {
  if (!d) {
    rpSynPutText(c, u"?");
    return;
  }
  RPInstance* r = c->instance;
  const std::uint32_t code = a.family == F_NONE ? 0 : kFamilyCode[a.family];
  const bool own = style_of(d) == code && (!rpEditStyleRecordSize(code) || d->styleRecord);
  const std::uint32_t s = d->editStyle;
  switch (a.kind) {
    case Kind::Option:
      // useellipsis and useformat answer the bit whatever the style.
      if (own || !a.marks) {
        rpSynPutYesNo(c, bit(s, a.bit));
        return;
      }
      break;
    case Kind::ValidateCode:
      if (own) return rpSynPutYesNo(c, bit(s, 22));
      break;
    case Kind::RichRequired:
      if (own) return rpSynPutYesNo(c, bit(s, 24) || bit(s, 19));
      break;
    case Kind::Case:
      if (own) return rpSynPutText(c, bit(s, a.bit) ? u"upper" : bit(s, a.extra) ? u"lower" : u"any");
      break;
    case Kind::Limit: return rpSynPutLong(c, d->limit);
    case Kind::Ime:
      if (own) return rpSynPutLong(c, d->imeMode);
      break;
    case Kind::EditFormat:
      if (own) return rpSynPutConstant(c, static_cast<const RPEditRecord*>(d->styleRecord)->format, u"?");
      break;
    case Kind::Focus:
      if (own) {
        const std::int16_t focus =
            code == RP_EDIT_EDIT       ? static_cast<const RPEditRecord*>(d->styleRecord)->focusRectangle
            : code == RP_EDIT_RICHEDIT ? static_cast<const RPRichEditRecord*>(d->styleRecord)->focusRectangle
                                       : static_cast<const RPEditMaskRecord*>(d->styleRecord)->focusRectangle;
        return rpSynPutYesNo(c, focus);
      }
      break;
    case Kind::Text: {
      if (a.extra == T_FACTOID) {
        const auto* e = own ? static_cast<const RPInkEditRecord*>(d->styleRecord) : nullptr;
        if (e && e->factoid) return put_escaped(c, e->factoid);
        return rpSynPutText(c, u"DEFAULT");
      }
      if (!own) break;
      const char16_t* text = nullptr;
      if (a.family == F_CHECKBOX) {
        const auto* e = static_cast<const RPCheckboxRecord*>(d->styleRecord);
        text = a.extra == T_CB_TEXT ? e->text : a.extra == T_CB_ON ? e->on : a.extra == T_CB_OFF ? e->off : e->other;
      } else {
        const auto* e = static_cast<const RPDdrpRecord*>(d->styleRecord);
        text = a.extra == T_DD_NAME ? e->name : a.extra == T_DD_DISPLAY ? e->displayColumn : e->dataColumn;
      }
      return put_text_or(c, text, u"?");
    }
    case Kind::Number:
      if (own) {
        std::int32_t n = 0;
        if (a.family == F_DDRP) {
          const auto* e = static_cast<const RPDdrpRecord*>(d->styleRecord);
          n = a.extra == N_DD_LINES ? e->lines : e->percentWidth;
        } else if (a.family == F_EDITMASK) {
          n = static_cast<const RPEditMaskRecord*>(d->styleRecord)->spinIncrement;
        } else {
          const auto* e = static_cast<const RPInkEditRecord*>(d->styleRecord);
          n = a.extra == N_RECOGNITION ? e->recognitionTimer : a.extra == N_INKMODE ? e->inkMode : e->zoomFactor;
        }
        return rpSynPutLong(c, n);
      }
      break;
    case Kind::Color:
      if (own && bit(s, 25)) {
        const auto* e = static_cast<const RPEditMaskRecord*>(d->styleRecord);
        const std::int32_t colors[5] = {e->textColor, e->titleTextColor, e->trailingTextColor, e->backColor,
                                        e->titleBackColor};
        return rpSynPutLong(c, colors[a.extra]);
      }
      break;
    case Kind::RecordFlag:
      if (own && (code != RP_EDIT_EDITMASK || bit(s, 25))) {
        const std::uint16_t flags = code == RP_EDIT_EDITMASK ? static_cast<const RPEditMaskRecord*>(d->styleRecord)->flags
                                                             : static_cast<const RPInkEditRecord*>(d->styleRecord)->flags;
        return rpSynPutYesNo(c, (flags >> a.bit) & 1u);
      }
      break;
    case Kind::Mask:
      if (own) return rpSynPutConstant(c, static_cast<const RPEditMaskRecord*>(d->styleRecord)->mask, u"?");
      break;
    case Kind::SpinRange:
      if (own && static_cast<const RPEditMaskRecord*>(d->styleRecord)->spinRange)
        return put_escaped(c, static_cast<const RPEditMaskRecord*>(d->styleRecord)->spinRange);
      break;
    case Kind::Status: {
      const RPColumnDef* current = current_column(r);
      return rpSynPutLong(c, current == d ? rpColumnEditors().InkEditStatus(r, d) : 0);
    }
    case Kind::EditName: return put_text_or(c, d->editName, u"?");
    case Kind::InkFlag:
      if (d->ink) return rpSynPutYesNo(c, (d->ink->flags >> a.bit) & 1u);
      break;
    case Kind::InkNumber:
      if (d->ink) {
        std::int32_t scratch = 0;
        return rpSynPutLong(c, *ink_number(d->ink, a.extra, &scratch));
      }
      break;
    case Kind::Refused: break;
  }
  rpSynPutText(c, u"?");
}

// ---------------------------------------------------------------- data-column attributes

bool is_data_column_attr(std::uint16_t id) {
  switch (id) {
    case K_BINARYHEX: case K_COLTYPE: case K_COMPUTE: case K_CRITERIA_DIALOG: case K_DBALIAS: case K_DBNAME:
    case K_IDENTITY: case K_INITIAL: case K_KEY: case K_UPDATE: case K_UPDATEWHERECLAUSE: case K_VALIDATION:
    case K_VALIDATIONMSG: case K_VALUES: return true;
    default: return false;
  }
}

void describe_coltype(RPRequestContext* c, const RPColumnInfo& info) {
  char text[40];
  switch (info.type) {
    case RP_TYPE_CHAR:
      std::snprintf(text, sizeof text, "char(%ld)", static_cast<long>(info.itemLength > 0 ? info.itemLength - 1 : 0));
      break;
    case RP_TYPE_DECIMAL: std::snprintf(text, sizeof text, "decimal(%d)", info.decimals); break;
    case RP_TYPE_NUMBER: std::snprintf(text, sizeof text, "number"); break;
    case RP_TYPE_DATETIME: std::snprintf(text, sizeof text, "datetime"); break;
    case RP_TYPE_DATE: std::snprintf(text, sizeof text, "date"); break;
    case RP_TYPE_TIME: std::snprintf(text, sizeof text, "time"); break;
    case RP_TYPE_TIMESTAMP: std::snprintf(text, sizeof text, "timestamp"); break;
    case RP_TYPE_BLOB: std::snprintf(text, sizeof text, "blob"); break;
    case RP_TYPE_REAL: std::snprintf(text, sizeof text, "real"); break;
    case RP_TYPE_LONG: std::snprintf(text, sizeof text, "long"); break;
    case RP_TYPE_ULONG: std::snprintf(text, sizeof text, "ulong"); break;
    default: std::snprintf(text, sizeof text, "?"); break;
  }
  rpSynPutText(c, std::u16string(text, text + std::strlen(text)).c_str());
}

std::int16_t describe_data_column(RPRequestContext* c, std::int16_t column, std::uint16_t id) {
  const RPColumnInfo* info = info_of(c->instance, column);
  if (!info) return 1;
  switch (id) {
    case K_BINARYHEX: rpSynPutYesNo(c, info->flags1 & RP_COLUMN_BINARYHEX); return 0;
    case K_COLTYPE: describe_coltype(c, *info); return 0;
    case K_COMPUTE:
      if (info->computeExpr) {
        rpSynPutConstant(c, info->computeExpr, u"?");
      } else {
        put_text_or(c, info->compute, u"?");
      }
      return 0;
    case K_CRITERIA_DIALOG: rpSynPutYesNo(c, info->flags2 & RP_COLUMN_CRITERIA); return 0;
    case K_DBALIAS: put_text_or(c, info->dbAlias, u"?"); return 0;
    case K_DBNAME: put_text_or(c, info->dbName, u"?"); return 0;
    case K_IDENTITY: rpSynPutYesNo(c, info->flags2 & RP_COLUMN_IDENTITY); return 0;
    case K_INITIAL: put_text_or(c, info->initial, u"null"); return 0;
    case K_KEY: rpSynPutYesNo(c, info->flags2 & RP_COLUMN_KEY); return 0;
    case K_UPDATE: rpSynPutYesNo(c, info->flags2 & RP_COLUMN_UPDATE); return 0;
    case K_UPDATEWHERECLAUSE: rpSynPutYesNo(c, !(info->flags2 & RP_COLUMN_NOWHERECLAUSE)); return 0;
    case K_VALIDATION: rpSynPutConstant(c, info->validation, u"?"); return 0;
    case K_VALIDATIONMSG: rpSynPutConstant(c, info->validationMsg, u"?"); return 0;
    case K_VALUES: {
      char16_t* text = rpSynPutCodeTable(c, column);
      rpSynPutText(c, text ? text : u"?");
      if (text) {
        RPInstance* owner = c->receiving ? c->receiving : c->instance;
        kvstg_fee(owner->storage, text);
      }
      return 0;
    }
    default: return 1;
  }
}

void set_flag2(RPColumnInfo& info, std::uint8_t b, bool on) {
  info.flags2 = static_cast<std::uint8_t>(on ? info.flags2 | b : info.flags2 & ~b);
}

std::int16_t modify_data_column(RPRequestContext* c, RPColumnDef* d, std::int16_t column, std::uint16_t id) {
  RPInstance* r = c->instance;
  RPDataTable* t = r->dataTable;
  RPColumnInfo* info = info_of(r, column);
  if (!info) return 1;
  std::int16_t error = 0;
  switch (id) {
    case K_DBALIAS:
    case K_DBNAME:
    case K_INITIAL: {
      if (id == K_DBALIAS && !d) return 1;
      char16_t* text = read_string(c);
      if (!text) return 1;
      replace_text(r, id == K_DBALIAS ? info->dbAlias : id == K_DBNAME ? info->dbName : info->initial, text);
      return 0;
    }
    case K_IDENTITY:
    case K_UPDATE:
    case K_KEY:
    case K_UPDATEWHERECLAUSE:
    case K_CRITERIA_DIALOG: {
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 1;
      switch (id) {
        case K_IDENTITY: set_flag2(*info, RP_COLUMN_IDENTITY, on); break;
        case K_UPDATE: set_flag2(*info, RP_COLUMN_UPDATE, on); break;
        case K_KEY:
          set_flag2(*info, RP_COLUMN_KEY, on);
          rpRebuildKeyColumnList(r);
          break;
        case K_UPDATEWHERECLAUSE: set_flag2(*info, RP_COLUMN_NOWHERECLAUSE, !on); break;
        default: {
          set_flag2(*info, RP_COLUMN_CRITERIA, on);
          bool any = false;
          for (std::uint16_t i = 1; i < t->columnCount; ++i) any = any || (t->columns[i].flags2 & RP_COLUMN_CRITERIA);
          set_flag2(t->columns[0], RP_COLUMN_CRITERIA, any);
          repaint(c, d);
          break;
        }
      }
      return 0;
    }
    case K_VALIDATION: {
      char16_t* text = read_string(c);
      if (!text) return 1;
      if (!*text) {
        kvstg_fee(r->storage, text);
        rpReleaseExpr(c, info->validation);
        info->validation = nullptr;
        return 0;
      }
      char16_t message[RP_EXPR_ERROR_SIZE] = {};
      RPAttrValue* node = rpExprCompile(r->exprContext, text, RP_KIND_ANYTYPE, 0, message);
      kvstg_fee(r->storage, text);
      if (!node || node->kind != RP_KIND_YESNO) {
        if (message[0]) rpSetRequestError(c, message);
        if (node) rpReleaseExpr(c, node);
        return 1;
      }
      rpReleaseExpr(c, info->validation);
      info->validation = node;
      return 0;
    }
    case K_VALIDATIONMSG: {
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_TEXT);
      if (error || !node) return 1;
      if (node->kind != RP_KIND_TEXT) {
        rpReleaseExpr(c, node);
        return 1;
      }
      rpReleaseExpr(c, info->validationMsg);
      info->validationMsg = node->text && *node->text ? node : nullptr;
      if (!info->validationMsg) rpReleaseExpr(c, node);
      return 0;
    }
    case K_VALUES: {
      char16_t* text = read_string(c);
      if (!text) return 1;
      replace_text(r, info->values, text);
      rpFreeCodeTable(r, info->codeTable);
      info->codeTable = rpBuildCodeTable(r, info->values);
      if (d) {
        RPColumnEditors& editors = rpColumnEditors();
        const std::uint32_t editor = editors.EditorStyle(r, d);
        if (editor == RP_EDIT_DDLB) editors.FillDropDownList(r, d);
        if (editor == RP_EDIT_EDITMASK && info->codeTable && info->codeTable->count && d->styleRecord) {
          if (void* window = editors.EditMaskWindow(r, d)) live_set_spin(c, d, window);
        }
      }
      repaint(c, d);
      return 0;
    }
    default: return 1;
  }
}

void put_attribute_lists(RPRequestContext* c) {
  rpSynPutAttrList(c, rpColumnKeywords, RP_COLUMN_KEYWORD_COUNT, 1, nullptr);
  rpSynPutAttrList(c, rpGroupBackgroundKeywords, 13, 0, u"background.");
  rpSynPutAttrList(c, rpTooltipKeywords, 13, 0, nullptr);
  rpSynPutAttrList(c, rpFontKeywords, 12, 0, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- Describe

std::int16_t RPColumnGob::Describe(RPRequestContext* c, const char16_t* path) { return DescribeAttr(c, path, -1); }
std::int16_t RPColumnGob::Modify(RPRequestContext* c, const char16_t* path) { return ModifyAttr(c, path, -1); }

std::int16_t RPColumnGob::DescribeAttr(RPRequestContext* c, const char16_t* path, std::int16_t column) {
  RPColumnDef* d = Def();
  RPInstance* r = c->instance;
  if (!r) return 1;
  if (d) {
    const std::int16_t group = rpGroupsDescribe(c, Groups(), path);
    if (group >= 0) return group > 0 ? 0 : 1;
  }
  const std::uint16_t id = rpKeywordSearch(path, rpColumnKeywords, RP_COLUMN_KEYWORD_COUNT);
  if (id == RP_KEYWORD_NONE) return 1;
  const std::int16_t n = d ? d->column : column;
  if (is_data_column_attr(id)) return describe_data_column(c, n, id);
  if (id == K_EDIT_STYLE) {
    rpSynPutText(c, d ? rpEditStyleName(d->editStyle) : u"?");
    return 0;
  }
  if (const StyleAttr* a = FindStyleAttr(id)) {
    if (a->kind == Kind::Refused) return 1;
    describe_style(c, d, *a);
    return 0;
  }
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  switch (id) {
    case K_ROW_IN_DETAIL:
    case K_CROSSTAB_REPEAT: return 1;
    case K_ATTRIBUTES: put_attribute_lists(c); return 0;
    case K_TYPE: rpSynPutText(c, u"column"); return 0;
    case K_ID: rpSynPutLong(c, n); return 0;
    case K_NAME: {
      const RPColumnInfo* info = info_of(r, n);
      rpSynPutText(c, d && d->name ? d->name : info && info->name ? info->name : u"?");
      return 0;
    }
    case K_VISIBLE:
      if (!d) return rpSynPutText(c, u"0"), 0;
      rpSynPutConstant(c, d->visible, u"1");
      return 0;
    case K_ACCESSIBLEROLE:
      if (!d) return rpSynPutText(c, u"0"), 0;
      rpSynPutLong(c, d->accessibleRole);
      return 0;
    case K_CRITERIA_OVERRIDE_EDIT:
    case K_CRITERIA_REQUIRED:
    case K_USEINTERNALLEADING: {
      if (!d) return rpSynPutText(c, u""), 0;
      const std::uint16_t b = id == K_CRITERIA_REQUIRED    ? RP_COLFLAG_CRITERIA_REQUIRED
                              : id == K_USEINTERNALLEADING ? RP_COLFLAG_INTERNAL_LEADING
                                                           : RP_COLFLAG_OVERRIDE_EDIT;
      rpSynPutYesNo(c, d->columnFlags & b);
      return 0;
    }
    case K_LINEREMOVE:
    case K_MULTILINE:
    case K_WIDTH_AUTOSIZE:
      if (!richText) return 1;
      break;
    default: break;
  }
  if (!d) {
    rpSynPutText(c, u"?");
    return 0;
  }
  switch (id) {
    case K_ACCELERATOR: {
      const char16_t one[2] = {d->accelerator, 0};
      rpSynPutText(c, d->accelerator ? one : u"?");
      return 0;
    }
    case K_BITMAPNAME: rpSynPutYesNo(c, d->columnFlags & RP_COLFLAG_BITMAPNAME); return 0;
    case K_RIGHTTOLEFT: rpSynPutLong(c, (d->flags & RP_GOB_RIGHTTOLEFT) ? 1 : 0); return 0;
    case K_LINEREMOVE: rpSynPutYesNo(c, d->columnFlags & RP_COLFLAG_LINEREMOVE); return 0;
    case K_MULTILINE: rpSynPutYesNo(c, d->columnFlags & RP_COLFLAG_MULTILINE); return 0;
    case K_WIDTH_AUTOSIZE: rpSynPutLong(c, (d->flags & RP_GOB_WIDTH_AUTOSIZE) ? 1 : 0); return 0;
    case K_PROTECT: rpSynPutConstant(c, d->protect, u"0"); return 0;
    case K_TABSEQUENCE: rpSynPutLong(c, d->tabSequence == RP_COLUMN_NO_TAB ? 0 : d->tabSequence); return 0;
    case K_FORMAT: rpSynPutConstant(c, d->format, u"?"); return 0;
    default: break;
  }
  const RPAttrRole role = rpGobRole(rpColumnClass, path);
  if (role == R::None) return 1;
  return rpDescribeGobAttr(c, rpColumnClass, d, Fields(), role);
}

// ---------------------------------------------------------------- Modify

std::int16_t RPColumnGob::ModifyAttr(RPRequestContext* c, const char16_t* path, std::int16_t column) {
  RPColumnDef* d = Def();
  RPInstance* r = c->instance;
  if (!r) return 1;
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  if (d && !richText) {
    const std::int16_t group = rpGroupsModify(c, Groups(), path);
    if (font) d->font = font->record;
    if (group >= 0) return group > 0 ? 0 : 1;
  }
  const std::uint16_t id = rpKeywordSearch(path, rpColumnKeywords, RP_COLUMN_KEYWORD_COUNT);
  if (id == RP_KEYWORD_NONE) return 1;
  switch (id) {
    case K_ATTRIBUTES: case K_BAND: case K_COLTYPE: case K_COMPUTE: case K_CROSSTAB_REPEAT: case K_EDIT_STYLE:
    case K_ID: case K_NAME: case K_ROW_IN_DETAIL: case K_TYPE: case K_BINARYHEX: return 1;
    default: break;
  }
  const bool dataColumn = is_data_column_attr(id);
  if (!d && !dataColumn) return 1;
  if (!rpAcceptEqualsSign(c)) return 1;
  const std::int16_t n = d ? d->column : column;
  std::int16_t result = 1;
  if (dataColumn) {
    result = modify_data_column(c, d, n, id);
  } else if (const StyleAttr* a = FindStyleAttr(id)) {
    result = modify_style(c, d, *a);
    if (result == 0) {
      if (c->crosstab && keeps_crosstab(*a)) c->followUp.noCrosstabRebuild = 1;
      if (!richText) repaint(c, d);
    }
  } else {
    result = ModifyOwn(c, id, path);
  }
  if (result == 0 && richText) rpScreen().SendControl(r, kRichTextFieldChanged, 0, 0);
  return result;
}

std::int16_t RPColumnGob::ModifyOwn(RPRequestContext* c, std::uint16_t id, const char16_t* path) {
  RPColumnDef* d = Def();
  RPInstance* r = c->instance;
  RPRequestFollowUp& follow = c->followUp;
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  std::int16_t error = 0;
  auto set_column_flag = [&](std::uint16_t b) -> std::int16_t {
    const std::int16_t on = rpParseKeyword(c, &error);
    if (error) return 1;
    d->columnFlags = static_cast<std::uint16_t>(on ? d->columnFlags | b : d->columnFlags & ~b);
    if (!richText) repaint(c, d);
    return 0;
  };
  switch (id) {
    case K_ACCELERATOR: {
      char16_t* text = read_string(c);
      if (!text) return 1;
      d->accelerator = text[0];
      kvstg_fee(r->storage, text);
      return 0;
    }
    case K_BITMAPNAME: return set_column_flag(RP_COLFLAG_BITMAPNAME);
    case K_CRITERIA_OVERRIDE_EDIT: return set_column_flag(RP_COLFLAG_OVERRIDE_EDIT);
    case K_CRITERIA_REQUIRED: return set_column_flag(RP_COLFLAG_CRITERIA_REQUIRED);
    case K_USEINTERNALLEADING: return set_column_flag(RP_COLFLAG_INTERNAL_LEADING);
    case K_LINEREMOVE:
    case K_MULTILINE:
      if (!richText) return 1;
      return set_column_flag(id == K_LINEREMOVE ? RP_COLFLAG_LINEREMOVE : RP_COLFLAG_MULTILINE);
    case K_WIDTH_AUTOSIZE: {
      std::int32_t v = 0;
      if (!richText || !rpParseSignedLong(c, &v)) return 1;
      d->flags = static_cast<std::uint16_t>(v ? d->flags | RP_GOB_WIDTH_AUTOSIZE : d->flags & ~RP_GOB_WIDTH_AUTOSIZE);
      if (v) r->cursorTracking = 1;
      return 0;
    }
    case K_RIGHTTOLEFT: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v)) return 1;
      d->flags = static_cast<std::uint16_t>(v ? d->flags | RP_GOB_RIGHTTOLEFT : d->flags & ~RP_GOB_RIGHTTOLEFT);
      repaint(c, d);
      rpColumnEditors().CreateEditor(r, d);
      return 0;
    }
    case K_TABSEQUENCE: {
      if (r->processing == RP_STYLE_CROSSTAB) return 1;
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v)) return 0;
      const RPColumnInfo* info = info_of(r, d->column);
      d->tabSequence = static_cast<std::int16_t>(v == 0 || (info && info->compute) ? RP_COLUMN_NO_TAB : v);
      if (!richText) sort_tab_order(r);
      return 0;
    }
    case K_PROTECT: {
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_NUMATTR);
      if (error || !node) return 1;
      if (richText) {
        rpReleaseExpr(c, d->protect);
        d->protect = node;
        return 0;
      }
      rpReplaceGobValue(c, d, &d->protect, node);
      RPDataTable* t = r->dataTable;
      const RPColumnDef* current = current_column(r);
      RPColumnEditors& editors = rpColumnEditors();
      if (current == d) {
        editors.ShowEditor(r, t->currentRow, t->currentColumn);
      } else if (!current && d->tabSequence != RP_COLUMN_NO_TAB) {
        editors.ShowEditor(r, 0, tab_position_of(r, d));
      }
      return 0;
    }
    case K_FORMAT: {
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_FORMAT);
      if (error || !node) return 1;
      if (const RPColumnInfo* info = info_of(r, d->column)) node->dataType = info->type;
      if (c->crosstab) follow.noCrosstabRebuild = 1;
      if (richText) {
        rpReleaseExpr(c, d->format);
        d->format = node;
      } else {
        rpReplaceGobValue(c, d, &d->format, node);
      }
      return 0;
    }
    default: break;
  }
  const RPAttrRole role = rpGobRole(rpColumnClass, path);
  if (role == R::None) return 1;
  const std::int16_t result = rpModifyGobAttr(c, rpColumnClass, d, Fields(), role);
  if (result) return result;
  switch (role) {
    case R::Alignment: rpNoteColumnEditor(c, d); break;
    case R::Height:
      if (d->band && d->band->heightAutosize) follow.relayout = 1;
      break;
    case R::X:
      if (r->HasObjectList()) {
        if (d->band == r->detail) {
          follow.gridRefresh = 1;
        } else {
          follow.gridColumnList = 1;
        }
      }
      break;
    case R::Width:
      if (r->HasObjectList()) follow.objectListRefresh = 1;
      if (d->flags & RP_GOB_HEIGHT_AUTOSIZE) follow.relayout = 1;
      break;
    case R::Visible: {
      RPDataTable* t = r->dataTable;
      if (current_column(r) == d && t && !rpEngineServices().EvalLong(r, d->visible)) {
        std::int32_t next = -1;
        if (t->tabOrder && t->tabObjectCount > 0) {
          if (t->tabOrder[0] && t->tabOrder[0]->definition != d) {
            next = 0;
          } else if (t->columnCount > 1 && t->tabObjectCount > 1) {
            next = 1;
          }
        }
        rpColumnEditors().ShowEditor(r, t->currentRow, next);
      }
      break;
    }
    default: break;
  }
  return 0;
}
