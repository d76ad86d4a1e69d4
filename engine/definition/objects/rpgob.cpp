/*
 * Carries the slide, flag, name and band attributes of graphic objects through definition text,
 * Describe and Modify, and links finished definitions into their band's object list. Slide-up
 * words take one path, read_slide_word, whether they come from a definition or from a Modify.
 * Right edges likewise meet in widen, which can raise the report width but never lowers it. The
 * frame width is a single variable for the whole process, so a change to it affects all later
 * border calculations.
 */
#include "engine/definition/objects/rpgob.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/util/rpunits.h"

namespace {

std::int32_t g_frameWidth = 4;

// The answer buffer grows in the storage of the receiving instance if there is one, else of the
// current instance, else of the request itself.
void put(RPRequestContext* w, const char16_t* text) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

// A missing node writes nothing, so an attribute that was not stated stays out of the text. The
// escaped copy belongs to this function and is freed after the append.
void put_quoted_text(RPRequestContext* w, const char16_t* name, const RPAttrValue* node) {
  if (!node) return;
  char16_t* escaped = rpSynEscape(w, node->text);
  put(w, name);
  put(w, u"=\"");
  put(w, escaped ? escaped : u"");
  put(w, u"\" ");
  if (escaped) kvstg_fee(w->storage, escaped);
}


// Entries stay in ascending order of their uppercase text. Four words share id 0, so every way of
// saying "off" gives the same answer.
const RPKeyword kSlideWords[6] = {
    {u"0", 0, 1}, {u"ALLABOVE", 2, 1}, {u"DIRECTLYABOVE", 1, 1}, {u"FALSE", 0, 1}, {u"NO", 0, 1}, {u"OFF", 0, 1},
};

// The slide-up word of the next token: 0 none, 1 directly above, 2 all
// above; -1 for anything else.
std::int32_t read_slide_word(RPParseHead* c) {
  // The word may come bare, as a number or in quotes. The integer try is what lets 0 through; 1 is
  // also read as a token but has no entry, so it ends as -1.
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) w = shtoken(c->tokenizer, SHTOKEN_INTEGER);
  if (!w) w = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!w) return -1;
  const std::uint16_t id = rpKeywordSearch(w->text, kSlideWords, 6);
  rpReleaseToken(c, w);
  return id == RP_KEYWORD_NONE ? -1 : id;
}

// Returns true only if the report grew. Objects sized to the display are left out, since their
// edge must not set the width.
bool widen(RPInstance* r, const RPObjectDef* d, std::int32_t right, const RPAttrValue* border) {
  if (!r || !d || (d->flags & RP_GOB_SIZETODISPLAY)) return false;
  // The sum is made in 64 bits and clamped, because right may already sit at the 32-bit limit.
  // With pixel units, right 100 and border code 1 give 100 + 4 = 104.
  right = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      static_cast<std::int64_t>(right) + rpBorderPixelsToUnits(r, rpBorderThickness(rpAttrConstant(border))),
      INT32_MIN, INT32_MAX));
  if (right <= r->reportWidth) return false;
  r->reportWidth = right;
  return true;
}

}  // namespace

std::int16_t rpParseSlideUp(RPParseHead* c, std::int16_t* allAbove, std::int16_t* directlyAbove) {
  const std::int32_t word = read_slide_word(c);
  // The outputs are written only after a valid word, so a caller's values survive an error.
  if (word < 0) return 1;
  *allAbove = word == 2;
  *directlyAbove = word == 1;
  return 0;
}

std::int32_t rpBorderThickness(std::int32_t code) {
  switch (code) {
    case 1: return 4;
    case 2: return 1;
    case 3: return g_frameWidth;
    case 5:
    case 6: return 2;
    default: return 0;
  }
}

std::int32_t rpSetFrameWidth(std::int32_t pixels) {
  const std::int32_t old = g_frameWidth;
  g_frameWidth = pixels;
  return old;
}

std::int32_t rpBorderPixelsToUnits(const RPInstance* r, std::int32_t pixels) {
  // Zero pixels skip the conversion, and without an instance there is no unit to convert to.
  return r && pixels ? rpPixelsToUnitsX(r, pixels) : 0;
}

// Links the definition by pointer without copying it, so it must stay allocated as long as the
// band lists it. A null band also records a syntax error; a null definition just returns 1.
std::int16_t rpAppendObjectDef(RPCompileContext* c, RPBandDef* band, RPObjectDef* d, std::int32_t rightEdge,
                               const RPAttrValue* border) {
  if (!band) {
    rpSyntaxError(c, 1);
    return 1;
  }
  if (!d) return 1;
  RPInstance* r = c->instance;
  RPObjectDef* before = nullptr;
  // In the label style, the first style-made object marks the insertion point. Style object S
  // followed by user objects A and B therefore ends as A, B, S, with A and B in the order they
  // were stated.
  if (r->processing == RP_STYLE_LABEL && !(d->flags & RP_GOB_STYLE_OWN)) {
    for (RPObjectDef* o = band->firstObject; o; o = o->next) {
      if (o->flags & RP_GOB_STYLE_OWN) {
        before = o;
        break;
      }
    }
  }
  if (before) {
    d->next = before;
    d->prev = before->prev;
    if (before->prev) {
      before->prev->next = d;
    } else {
      band->firstObject = d;
    }
    // lastObject needs no update here, because the new object always has a successor.
    before->prev = d;
  } else {
    d->next = nullptr;
    d->prev = band->lastObject;
    if (band->lastObject) {
      band->lastObject->next = d;
    } else {
      band->firstObject = d;
    }
    band->lastObject = d;
  }
  widen(r, d, rightEdge, border);
  d->band = band;
  c->lastMade = d;
  if (!r->report) {
    // While compiling, a named definition enters the name table at once;
    // its expressions are bound when the compile ends.
    if (d->name && r->nameTable) shhash_insert(r->nameTable, d);
  } else {
    // A definition made by a request is bound to the report at once, with
    // its attribute dependencies.
    rpEngineServices().BindObject(r, d);
  }
  return 0;
}

std::int32_t rpRightEdge(const RPAttrValue* x, const RPAttrValue* width) {
  // Adding in 64 bits keeps a huge width from wrapping to a negative edge: 2147483647 + 10 stays
  // at 2147483647.
  const std::int64_t edge = static_cast<std::int64_t>(rpAttrConstant(x)) + rpAttrConstant(width);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(edge, INT32_MIN, INT32_MAX));
}

bool rpWidenReport(RPRequestContext* c, const RPObjectDef* d, const RPAttrValue* x, const RPAttrValue* width,
                   const RPAttrValue* border) {
  return widen(c->instance, d, rpRightEdge(x, width), border);
}

// The ends of a line may be stated in either order, so the larger one counts: x1 150 and x2 50
// give the edge 150.
bool rpWidenReportLine(RPRequestContext* c, const RPObjectDef* d, const RPAttrValue* x1, const RPAttrValue* x2) {
  const std::int32_t a = rpAttrConstant(x1);
  const std::int32_t b = rpAttrConstant(x2);
  return widen(c->instance, d, a > b ? a : b, nullptr);
}

// Each attribute written ends with a blank, so the next can follow without a separator. Clear
// flags are omitted rather than written as 0.
void rpWriteCommonAttrs(RPRequestContext* w, const RPObjectDef* d) {
  if (!d) return;
  if (d->name) {
    put(w, u"name=");
    put(w, d->name);
    put(w, u" ");
  }
  put_quoted_text(w, u"visible", d->visible);
  put_quoted_text(w, u"pointer", d->pointer);
  put_quoted_text(w, u"tag", d->tag);
  const std::uint16_t f = d->flags;
  if (f & RP_GOB_MOVEABLE) put(w, u"moveable=1 ");
  if (f & RP_GOB_SIZETODISPLAY) put(w, u"sizetodisplay=1 ");
  if (f & RP_GOB_RESIZEABLE) put(w, u"resizeable=1 ");
  if (f & RP_GOB_RIGHTTOLEFT) put(w, u"righttoleft=1 ");
  if (f & RP_GOB_SLIDELEFT) put(w, u"slideleft=yes ");
  if (f & RP_GOB_HEIGHT_AUTOSIZE) put(w, u"height.autosize=yes ");
  if (f & RP_GOB_HIDESNAKED) put(w, u"hidesnaked=1 ");
  // If both slide bits are set, allabove wins and a single slideup is written.
  if (f & RP_GOB_SLIDE_ALLABOVE) {
    put(w, u"slideup=allabove ");
  } else if (f & RP_GOB_SLIDE_DIRECTLYABOVE) {
    put(w, u"slideup=directlyabove ");
  }
  char16_t name[32];
  if (rpBandNameText(w->instance, d->band, true, name)) {
    put(w, u"band=");
    put(w, name);
    put(w, u" ");
  }
}

std::int16_t rpDescribeBandName(RPRequestContext* c, const RPObjectDef* d) {
  char16_t name[32];
  // A null definition or a band without a name text is answered with "?" and still counts as done.
  rpSynPutText(c, d && rpBandNameText(c->instance, d->band, false, name) ? name : u"?");
  return 0;
}

std::int16_t rpDescribeSlideUp(RPRequestContext* c, const RPObjectDef* d) {
  if (!d) {
    rpSynPutText(c, u"?");
  } else if (d->flags & RP_GOB_SLIDE_ALLABOVE) {
    rpSynPutText(c, u"allabove");
  } else if (d->flags & RP_GOB_SLIDE_DIRECTLYABOVE) {
    rpSynPutText(c, u"directlyabove");
  } else {
    rpSynPutText(c, u"no");
  }
  return 0;
}

std::int16_t rpDescribeSlideLeft(RPRequestContext* c, const RPObjectDef* d) {
  if (!d) {
    rpSynPutText(c, u"?");
  } else {
    rpSynPutYesNo(c, d->flags & RP_GOB_SLIDELEFT);
  }
  return 0;
}

// The word is read before the flags are touched, so an unknown word leaves the old setting. Both
// bits are then cleared, which makes "off" work and keeps the two from being set together.
std::int16_t rpModifySlideUp(RPRequestContext* c, RPObjectDef* d) {
  if (!d) return 1;
  const std::int32_t word = read_slide_word(c);
  if (word < 0) return 1;
  d->flags &= static_cast<std::uint16_t>(~(RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE));
  if (word == 2) d->flags |= RP_GOB_SLIDE_ALLABOVE;
  if (word == 1) d->flags |= RP_GOB_SLIDE_DIRECTLYABOVE;
  return 0;
}

std::int16_t rpModifySlideLeft(RPRequestContext* c, RPObjectDef* d) {
  if (!d) return 1;
  std::int16_t error = 0;
  // A bad value returns before the flag changes.
  const std::int16_t on = rpParseKeyword(c, &error);
  if (error) return 1;
  if (on) {
    d->flags |= RP_GOB_SLIDELEFT;
  } else {
    d->flags &= static_cast<std::uint16_t>(~RP_GOB_SLIDELEFT);
  }
  return 0;
}

// The first character outside the four blanks ends the scan with false; a null pointer never
// enters the loop.
bool rpIsBlankText(const char16_t* text) {
  for (; text && *text; ++text) {
    if (*text != u' ' && *text != u'\t' && *text != u'\r' && *text != u'\n') return false;
  }
  return true;
}
