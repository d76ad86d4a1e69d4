// The axes of a graph: their settings with the defaults by kind, copies,
// and their fixed range as texts, date-times and typed values.
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"

#include <algorithm>
#include <cmath>

namespace {

// Axes of these types keep their range in the minValue and maxValue objects, while number axes
// work from the doubles minVal and maxVal.
bool is_datetime_type(std::int32_t type) { return type == BGR_DATETIME || type == BGR_DATE || type == BGR_TIME; }

// Is a greater than b? (a value of another kind never is)
bool above(BGRValue* a, BGRValue* b) { return a && b && a->Compare(b) == 1; }

// Display attributes that show through (background transparent), with the
// axis's style.
BGRDisplayAttr* transparent_copy(BGROwner owner, const BGRDisplayAttr& source, BGRCanvas* canvas) {
  auto* a = bgrNew<BGRDisplayAttr>(owner, source, nullptr);
  if (!a) return nullptr;
  // A source without a style gets colour 0 and a mid-grey shade.
  const std::uint32_t color = source.style ? source.style->color->Value() : 0;
  const std::uint32_t shade = source.style ? source.style->shadeColor->Value() : 0x7F7F7F;
  if (a->SetStyle(canvas, color, BGR_TRANSPARENT, shade, 0) != 0) {
    bgrDelete(a);
    return nullptr;
  }
  return a;
}

}  // namespace

// ok is set only after the style, both attribute sets and the label exist and Reset has run, so an
// early return marks a failed construction.
BGRAxis::BGRAxis(BGROwner owner, BGRGraph* g, std::int32_t k) : BGRElement(owner), graph(g), kind(k) {
  if (!g || !g->graphAttr) return;
  if (SetStyle(g->canvas, g->GetColor(BGR_COLOR), g->GetColor(BGR_BKCOLOR), g->GetColor(BGR_SHADECOLOR), 0) != 0) return;
  // Values and label get separate attribute copies, because the destructor frees the label's set
  // together with the label and SetSettings changes the two independently.
  valueAttr = transparent_copy(owner, *g->graphAttr, g->canvas);
  BGRDisplayAttr* labelAttr = transparent_copy(owner, *g->graphAttr, g->canvas);
  label = labelAttr ? bgrNew<BGRStringValue>(owner, labelAttr, u"") : nullptr;
  if (!valueAttr || !label) return;
  Reset();
  ok = true;
}

// Plain settings are copied, but attributes, label and range values are made anew for this axis.
// Sharing the pointers would let two destructors delete the same objects.
BGRAxis::BGRAxis(BGROwner owner, BGRGraph* g, BGRAxis& s) : BGRElement(owner), graph(g), kind(s.kind) {
  if (!g) return;
  if (s.style && SetStyle(g->canvas, s.GetColor(BGR_COLOR), s.GetColor(BGR_BKCOLOR), s.GetColor(BGR_SHADECOLOR),
                          s.style->fill) != 0)
    return;
  autoScale = s.autoScale;
  minVal = s.minVal;
  maxVal = s.maxVal;
  majorStep = s.majorStep;
  minorStep = s.minorStep;
  roundTo = s.roundTo;
  majorDivs = s.majorDivs;
  minorDivs = s.minorDivs;
  valueType = s.valueType;
  scaleType = s.scaleType;
  frame = s.frame;
  primaryLine = s.primaryLine;
  secondaryLine = s.secondaryLine;
  majorGridLine = s.majorGridLine;
  minorGridLine = s.minorGridLine;
  dropLines = s.dropLines;
  originLine = s.originLine;
  majorTic = s.majorTic;
  minorTic = s.minorTic;
  shadeBackEdge = s.shadeBackEdge;
  dataType = s.dataType;
  labelEveryN = s.labelEveryN;
  roundToUnit = s.roundToUnit;
  if (s.valueAttr) valueAttr = transparent_copy(owner, *s.valueAttr, g->canvas);
  BGRDisplayAttr* from = s.label ? s.label->Attributes() : nullptr;
  BGRDisplayAttr* labelAttr = from ? transparent_copy(owner, *from, g->canvas) : nullptr;
  const char16_t* text = nullptr;
  if (s.label) s.label->GetText(&text);
  label = labelAttr ? bgrNew<BGRStringValue>(owner, labelAttr, text) : nullptr;
  minValue = bgrRemakeValue(s.minValue, owner, valueAttr);
  maxValue = bgrRemakeValue(s.maxValue, owner, valueAttr);
  // A range value that the source lacks is no failure, but one that it has and that could not be
  // remade is.
  ok = valueAttr && label && (!s.minValue || minValue) && (!s.maxValue || maxValue);
}

BGRAxis::~BGRAxis() {
  bgrDelete(tickLabel);
  bgrDelete(tickCursor);
  if (label) {
    // The label's attributes are fetched before the label goes and deleted after it, since the
    // pointer can be read only while the label exists.
    BGRDisplayAttr* a = label->Attributes();
    bgrDelete(label);
    bgrDelete(a);
  }
  bgrDelete(minValue);
  bgrDelete(maxValue);
  // Comes last because the tick and range values were made with these attributes.
  if (ownsValueAttr) bgrDelete(valueAttr);
}

// Makes an empty value of the axis's type and lets it parse the text. Text that does not parse, or
// an axis of another type such as string, gives nullptr. The caller owns the result.
BGRValue* BGRAxis::ValueFromText(const char16_t* text) {
  BGRValue* v = nullptr;
  if (dataType == BGR_NUMBER) {
    v = bgrNew<BGRNumberValue>(Owner(), valueAttr, 0.0);
  } else if (is_datetime_type(dataType)) {
    const SHTime none = bgrNoDateTime();
    v = bgrNew<BGRDateTimeValue>(Owner(), valueAttr, &none);
  }
  if (v && v->SetText(text) != 0) {
    bgrDelete(v);
    v = nullptr;
  }
  return v;
}

BGRValue* BGRAxis::DateTimeValue(const SHTime& value) {
  return bgrNew<BGRDateTimeValue>(Owner(), valueAttr, &value);
}

// Returns 0 when set, 1 when the data type takes no range, -1 for text that does not parse and -2
// when the minimum would not lie below the maximum. The old minimum is replaced only after these
// checks, so a refusal leaves the range as it was.
std::int32_t BGRAxis::SetMinFromText(const char16_t* text) {
  if (dataType == BGR_NUMBER) {
    double d = 0;
    if (bgrTextToDouble(text, &d) != 0) return -1;
    if (d >= maxVal) return -2;
    minVal = d;
    return 0;
  }
  if (!is_datetime_type(dataType)) return 1;
  BGRValue* v = ValueFromText(text);
  if (!v) return -1;
  // Without a maximum, any minimum that parsed is taken. A maximum that cannot be compared with
  // the new value counts as not above it, which gives -2.
  if (maxValue && !above(maxValue, v)) {
    bgrDelete(v);
    return -2;
  }
  bgrDelete(minValue);
  minValue = v;
  return 0;
}

std::int32_t BGRAxis::SetMaxFromText(const char16_t* text) {
  if (dataType == BGR_NUMBER) {
    double d = 0;
    if (bgrTextToDouble(text, &d) != 0) return -1;
    // Equal ends are refused: with a minimum of 0, the text "0" gives -2.
    if (d <= minVal) return -2;
    maxVal = d;
    return 0;
  }
  if (!is_datetime_type(dataType)) return 1;
  BGRValue* v = ValueFromText(text);
  if (!v) return -1;
  if (minValue && !above(v, minValue)) {
    bgrDelete(v);
    return -2;
  }
  bgrDelete(maxValue);
  maxValue = v;
  return 0;
}

std::int32_t BGRAxis::SetMinDateTime(const SHTime& value) {
  BGRValue* v = DateTimeValue(value);
  if (!v) return -2;
  if (maxValue && !above(maxValue, v)) {
    bgrDelete(v);
    return -3;
  }
  bgrDelete(minValue);
  minValue = v;
  return 0;
}

std::int32_t BGRAxis::SetMaxDateTime(const SHTime& value) {
  // The maximum can be set only after a minimum, whereas SetMinDateTime also works on an axis that
  // has neither.
  if (!minValue) return -1;
  BGRValue* v = DateTimeValue(value);
  if (!v) return -3;
  if (!above(v, minValue)) {
    bgrDelete(v);
    return -4;
  }
  bgrDelete(maxValue);
  maxValue = v;
  return 0;
}

// Takes a new pair when the maximum is above the minimum (else both go and
// the old pair stays): 0, or -1 / -2 for a value that was not made, -3.
std::int32_t BGRAxis::TakePair(BGRValue* low, BGRValue* high) {
  // Both values belong to this method from the call on: they are either stored or deleted, so
  // callers must not delete them afterwards. When both are null the result is -1.
  if (!low || !high) {
    bgrDelete(low);
    bgrDelete(high);
    return low ? -2 : -1;
  }
  if (!above(high, low)) {
    bgrDelete(low);
    bgrDelete(high);
    return -3;
  }
  bgrDelete(minValue);
  bgrDelete(maxValue);
  minValue = low;
  maxValue = high;
  return 0;
}

std::int32_t BGRAxis::SetMinMaxDateTime(const SHTime& minimum, const SHTime& maximum) {
  return TakePair(DateTimeValue(minimum), DateTimeValue(maximum));
}

std::int32_t BGRAxis::SetMinMaxFromTexts(const char16_t* minimum, const char16_t* maximum) {
  // -1 stands for an axis type without a range as well as for a minimum that does not parse; -2
  // and -3 come from TakePair.
  if (dataType != BGR_NUMBER && !is_datetime_type(dataType)) return -1;
  BGRValue* low = ValueFromText(minimum);
  if (!low) return -1;
  const std::int32_t result = TakePair(low, ValueFromText(maximum));
  // Number axes are scaled and stepped by the doubles, so these must follow the new value objects.
  if (result == 0 && dataType == BGR_NUMBER) {
    minValue->GetNumber(&minVal);
    maxValue->GetNumber(&maxVal);
  }
  return result;
}

// Series axes, and category axes outside scatter charts, only need a starting label, which is
// copied into minValue for FirstTick. The others are scaled from low and high by their data type.
// With automatic scaling, a missing low or high gives 1 and the old range stays.
std::int32_t BGRAxis::ScaleByDataType(BGRValue* low, BGRValue* high) {
  if (autoScale) {
    if (!low || !high) return 1;
    bgrDelete(minValue);
    bgrDelete(maxValue);
    minValue = maxValue = nullptr;
  }
  BGRValue* first = nullptr;
  if (kind == BGR_AXIS_SERIES) {
    BGRSeries* s = graph ? graph->Series(1) : nullptr;
    if (!s) return -2;
    first = s->label;
  } else if (kind == BGR_AXIS_CATEGORY && graph && graph->baseKind != BGR_KIND_SCATTER) {
    if (!graph->categories) return -3;
    first = graph->categories->Get(1);
    if (!first) return -4;
  } else if (dataType == BGR_NUMBER) {
    return AutoScaleNumber(low, high);
  } else if (is_datetime_type(dataType)) {
    return AutoScaleDateTime(low, high);
  } else {
    return -1;
  }
  // A copy is needed because minValue is deleted by the axis, while the label still belongs to the
  // series or the category list.
  BGRValue* copy = bgrRemakeValue(first, Owner(), valueAttr);
  if (!copy) return -1;
  bgrDelete(minValue);
  minValue = copy;
  return 0;
}

// Type 0 asks for the default of the axis kind. Returns 0 after a change, 1 when the type stays
// the same and -1 when the kind or chart cannot take it. A change resets graph data through
// ResetData and drops the range values.
std::int32_t BGRAxis::SetDataType(std::int32_t t) {
  if (t == dataType) return 1;
  const bool scatter = graph->baseKind == BGR_KIND_SCATTER;
  if (kind == BGR_AXIS_SERIES) {
    if (t == 0) t = BGR_STRING;
    if (t != BGR_STRING) return -1;
    // Compared again because 0 has by now been replaced by a real type, which may be the one
    // already set; without this the data would be reset for nothing.
    if (t == dataType) return 1;
    graph->ResetData(1);
  } else if (kind == BGR_AXIS_CATEGORY) {
    if (t == 0) t = scatter ? BGR_NUMBER : BGR_STRING;
    // Scatter charts place points by their x values, so strings are refused there. The range test
    // relies on the type codes running from BGR_STRING to BGR_TIME.
    if ((scatter && t == BGR_STRING) || t < BGR_STRING || t > BGR_TIME) return -1;
    if (t == dataType) return 1;
    graph->ResetData(2);
  } else {
    if (t == 0) t = BGR_NUMBER;
    if (t == BGR_STRING || t < BGR_STRING || t > BGR_TIME) return -1;
    if ((graph->baseKind == BGR_KIND_PIE || graph->stacked) && t != BGR_NUMBER) return -1;
    if (t == dataType) return 1;
    graph->ResetData(3);
  }
  dataType = t;
  // These defaults are units that SetRoundToUnit accepts for the same type.
  roundToUnit = t == BGR_STRING ? 9 : t == BGR_NUMBER ? 8 : 0;
  // Range values of the old type do not fit the new one.
  bgrDelete(minValue);
  bgrDelete(maxValue);
  minValue = maxValue = nullptr;
  if (valueAttr) {
    const char16_t* format = valueAttr->Format();
    // Setting bit 0x20 folds ASCII letters to lower case, so 'T' (0x54) equals 't' (0x74). The
    // final comparison fails when one text is only the beginning of the other.
    const auto same = [](const char16_t* a, const char16_t* b) {
      for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20)) return false;
      return *a == *b;
    };
    // A general format becomes [TIME] on a change to a time axis. Formats other than these two
    // names are kept but set again, so that they are tied to the new type.
    if (t == BGR_TIME && format && same(format, u"[general]"))
      valueAttr->SetFormat(u"[TIME]", t);
    else if (format && same(format, u"[time]"))
      valueAttr->SetFormat(bgrDefaultFormat(), t);
    else if (format)
      valueAttr->SetFormat(format, t);
  }
  graph->Touch();
  return 0;
}

// ---------------------------------------------------------------- the tick walk

bool BGRAxis::Numeric() const {
  // Tells the tick walk whether to step by arithmetic on the scale; the remaining axes walk
  // through labels or calendar units.
  return dataType == BGR_NUMBER && (kind == BGR_AXIS_VALUE || (kind == BGR_AXIS_CATEGORY && graph->baseKind == BGR_KIND_SCATTER));
}

// The cursor's value is written to the anchor's column first, and the label is then read from
// labelColumn. The order matters where the label is computed from that value. On failure the
// previous tickLabel stays.
std::int32_t BGRAxis::ReadLabel() {
  void* anchor = graph->anchor;
  const std::int16_t at = graph->AnchorColumn(valueColumn);
  if (tickCursor && at) tickCursor->WriteItem(anchor, 1, at);
  BGRValue* label = nullptr;
  if (bgrValueFromItem(this, valueAttr, anchor, 1, labelColumn, &label) != 0 || !label) return -1;
  bgrDelete(tickLabel);
  tickLabel = label;
  return 0;
}

// Starts a walk and must succeed before NextTick or PreviousTick is used, since it makes the
// cursor they move. Returns -2 without an anchor and -1 when there is no usable start or label.
std::int32_t BGRAxis::FirstTick() {
  bgrDelete(tickCursor);
  tickCursor = nullptr;
  if (Numeric()) {
    // Written as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(majorStep > 0) || maxVal <= minVal) return -1;
    // The walk starts at zero when the range contains it, so ticks fall on multiples of the step:
    // -40..60 starts at 0, 20..80 at 20 and -80..-20 at -20. Ticks below the start are reached
    // with PreviousTick.
    const double start = minVal > 0 ? minVal : maxVal < 0 ? maxVal : 0.0;
    tickCursor = bgrNew<BGRNumberValue>(Owner(), valueAttr, start);
  } else {
    if (!minValue) return -1;
    tickCursor = bgrRemakeValue(minValue, Owner(), valueAttr);
  }
  if (!tickCursor) return -1;
  if (!graph->anchor) return -2;
  tickIndex = 1;
  valueColumn = static_cast<std::int16_t>(5 + kind);
  labelColumn = graph->computeColumns[4 + kind];
  if (kind == BGR_AXIS_SERIES) {
    // The anchor has to stand on the first series before ReadLabel reads from it.
    if (graph->AnchorSetSeries(1) != 0) return -1;
  } else if (kind == BGR_AXIS_CATEGORY && graph->baseKind != BGR_KIND_SCATTER) {
    if (graph->AnchorSetCategory(1) != 0) return -1;
  }
  return ReadLabel();
}

// Moves the cursor one major step up or down, measured on the scale and converted back. Beyond the
// end of the range it returns false and leaves the cursor where it was.
bool BGRAxis::Step(double sign) {
  double now = 0;
  tickCursor->GetNumber(&now);
  double t = ToScale(now) + sign * majorStep;
  t = std::floor(t * 10000000) * 0.0001;  // thousandths of the scale
  // Snaps a result that is almost a whole thousandth, so that repeated steps do not drift. A
  // position of 0.7999999999 becomes 799.9999 thousandths, is raised to 800 and ends up as 0.8.
  const double f = t - std::trunc(t);
  if (std::fabs(f) > 0.9985)
    t = t >= 0 ? std::ceil(t) : std::floor(t);
  else if (std::fabs(f) > 0 && std::fabs(f) < 0.0015)
    t = std::trunc(t);
  const double v = FromScale(t * 0.001);
  if (sign > 0) {
    // The tolerance is relative, so rounding does not lose the last tick: with a maximum of 100,
    // 100.0005 passes and 100.01 does not. Below zero the difference is reversed because dividing
    // by a negative maximum flips its sign.
    if (maxVal >= 0 ? (maxVal - v) / maxVal < -0.00001 : (v - maxVal) / maxVal < -0.00001) return false;
  } else {
    // With a minimum of zero the walk starts at zero, so nothing lies below; leaving here also
    // avoids dividing by zero.
    if (minVal == 0) return false;
    if (!(minVal >= 0 ? (v - minVal) / minVal >= -0.00001 : (minVal - v) / minVal >= -0.00001)) return false;
  }
  tickCursor->SetNumber(v);
  return true;
}

// Returns 0 while there is another tick. The anchor is moved along with the cursor for series and
// categories, so that ReadLabel reads the row of the new tick.
std::int32_t BGRAxis::NextTick() {
  if (!tickCursor) return -1;
  if (!graph->anchor) return -2;
  ++tickIndex;
  if (kind == BGR_AXIS_SERIES) {
    BGRSeries* s = graph->Series(tickIndex);
    if (!s || !s->label) return -1;
    graph->AnchorSetSeries(tickIndex);
    // The replacement is made before the old cursor is deleted, so a failure does not leave a
    // dangling pointer.
    BGRValue* v = bgrRemakeValue(s->label, Owner(), valueAttr);
    if (!v) return -1;
    bgrDelete(tickCursor);
    tickCursor = v;
  } else if (kind == BGR_AXIS_CATEGORY && graph->baseKind != BGR_KIND_SCATTER) {
    BGRValue* c = graph->categories->Get(tickIndex);
    if (!c) return -1;
    graph->AnchorSetCategory(tickIndex);
    BGRValue* v = bgrRemakeValue(c, Owner(), valueAttr);
    if (!v) return -1;
    bgrDelete(tickCursor);
    tickCursor = v;
  } else if (Numeric()) {
    if (!Step(1)) return -1;
  } else {
    auto* d = static_cast<BGRDateTimeValue*>(tickCursor);
    // Calendar steps are whole numbers, so a majorStep of 2.7 moves by 2 units.
    const auto n = static_cast<std::int32_t>(majorStep);
    switch (calendarUnit) {
      case 1: d->AddYears(n); break;
      case 2: d->AddMonths(n); break;
      case 3: d->AddDays(n); break;
      case 4: d->AddHours(n); break;
      case 5: d->AddMinutes(n); break;
      case 6: d->AddSeconds(n); break;
      case 7: d->AddMicroseconds(n); break;
      default: return -1;
    }
    // The cursor has already moved past the maximum at this point, so another walk has to begin
    // with FirstTick.
    if (!maxValue || d->Compare(maxValue) == 1) return -1;
  }
  return ReadLabel();
}

// Works only on axes that step by numbers; the others get a negative code at once, which ends the
// downward loop in MeasureLabels.
std::int32_t BGRAxis::PreviousTick() {
  if (!tickCursor) return -2;
  if (dataType != BGR_NUMBER) return -3;
  if (kind == BGR_AXIS_CATEGORY && graph->baseKind != BGR_KIND_SCATTER) return -4;
  if (!graph->anchor) return -5;
  if (!Step(-1)) return -1;
  return ReadLabel();
}

// Width and height are maximised separately and may come from different labels. Returns 1 with
// both at zero when primaryLine is 5, and otherwise 0, even if no tick could be made.
std::int32_t BGRAxis::MeasureLabels(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t* widest, std::int32_t* tallest) {
  std::int32_t w = 0, h = 0;
  const auto done = [&](std::int32_t result) {
    if (widest) *widest = w;
    if (tallest) *tallest = h;
    return result;
  };
  if (primaryLine == 5) return done(1);
  const auto measure = [&] {
    char16_t text[256];
    std::int32_t length = 0;
    // A label that cannot be formatted or measured is left out without ending the walk.
    if (!tickLabel || tickLabel->Format(text, 256, &length) != 0) return;
    std::int32_t tw = 0, th = 0;
    if (valueAttr->MeasureText(attrDc, drawDc, text, &tw, &th) != 0) return;
    w = std::max(w, tw);
    h = std::max(h, th);
  };
  if (FirstTick() != 0) return done(0);
  do measure();
  while (NextTick() == 0);
  // The second walk restarts and goes down without measuring the start again: for -40..60 in steps
  // of 20, the first covers 0, 20, 40, 60 and this one -20 and -40.
  if (FirstTick() == 0)
    while (PreviousTick() == 0) measure();
  return done(0);
}

// The graph's mode decides the kind of part; in a flat graph the z of both ends is dropped.
// Returns nullptr if the part cannot be made.
BGRPartObject* BGRAxis::MakeLinePart(const BGRPoint3& from, const BGRPoint3& to, std::int32_t depth,
                                     std::int32_t lineType, std::int32_t colorSelector) {
  BGRDrawnPart* part = nullptr;
  if (graph->threeD) {
    auto* line = bgrNew<BGRLine3DPart>(Owner(), graph->canvas, this);
    if (line) {
      line->from = from;
      line->to = to;
      line->lineType = lineType;
    }
    part = line;
  } else {
    auto* line = bgrNew<BGRLinePart>(Owner(), graph->canvas, this);
    if (line) {
      line->from = {from.x, from.y};
      line->to = {to.x, to.y};
      line->lineType = lineType;
    }
    part = line;
  }
  if (!part) return nullptr;
  part->depth = depth;
  part->colorSelector = colorSelector;
  part->hitCodes[0] = part->hitCodes[1] = ClickedKind();
  return part;
}

// A null pointer keeps the current value of that end, and both ends are checked before either is
// stored. On 0..100, a new minimum of 150 alone gives -1 and changes nothing.
std::int32_t BGRAxis::SetRange(const double* minimum, const double* maximum) {
  if (dataType != BGR_NUMBER) return 1;
  const double low = minimum ? *minimum : minVal, high = maximum ? *maximum : maxVal;
  // The negated test refuses NaN as well as equal or reversed ends.
  if (!(low < high)) return -1;
  minVal = low;
  maxVal = high;
  graph->Touch();
  return 0;
}

std::int32_t BGRAxis::SetRoundToText(const char16_t* text) {
  double d = 0;
  const std::int32_t r = bgrTextToDouble(text, &d);
  if (r != 0) return r;
  roundTo = d;
  graph->Touch();
  return 0;
}

// Restores the settings by axis kind but leaves style, attributes and label text alone. A value
// axis ends up as a number axis from 0 to 100 with its origin line on.
std::int32_t BGRAxis::Reset() {
  if (kind < BGR_AXIS_SERIES || kind > BGR_AXIS_VALUE) return -1;
  minVal = maxVal = majorStep = minorStep = roundTo = 0;
  autoScale = 1;
  majorDivs = minorDivs = divisions = 0;
  valueType = scaleType = frame = primaryLine = 0;
  // 5 stands for no line, so grid, drop and origin lines start switched off.
  secondaryLine = majorGridLine = minorGridLine = dropLines = originLine = 5;
  majorTic = 2;
  minorTic = 0;
  shadeBackEdge = kind == BGR_AXIS_CATEGORY ? 1 : 0;
  dataType = BGR_STRING;
  bgrDelete(minValue);
  bgrDelete(maxValue);
  minValue = maxValue = nullptr;
  labelEveryN = 0;
  roundToUnit = 0;
  if (kind == BGR_AXIS_VALUE) {
    dataType = BGR_NUMBER;
    maxVal = 100;
    originLine = 0;
  }
  return 0;
}

bool BGRAxis::RangeText(bool maximum, char16_t* buffer, std::int32_t size) {
  if (!buffer || size < 1) return false;
  buffer[0] = 0;
  std::int32_t length = 0;
  if (dataType == BGR_NUMBER) {
    // The number goes through a temporary value with the axis's attributes, so the text follows
    // the axis's number format.
    BGRNumberValue v(Owner(), valueAttr, maximum ? maxVal : minVal);
    return v.Format(buffer, size, &length) == 0;
  }
  if (!is_datetime_type(dataType)) return false;
  BGRValue* v = maximum ? maxValue : minValue;
  // A date-time axis without a range value still succeeds and gives an empty text.
  if (v && v->Format(buffer, size, &length) != 0) buffer[0] = 0;
  return true;
}

bool BGRGraph::AcceptDataType(std::int32_t axis, std::int32_t t) {
  BGRAxis* a = bgrAxis(this, axis);
  if (!a) return false;
  if (axis == BGR_AXIS_SERIES) return t == BGR_STRING;
  if (axis == BGR_AXIS_CATEGORY) {
    if (baseKind == BGR_KIND_SCATTER && t == BGR_STRING) return false;
  } else {
    if (t == BGR_STRING) return false;
    if ((baseKind == BGR_KIND_PIE || stacked) && t != BGR_NUMBER) return false;
  }
  // The current type is accepted even when allowTypeChange is off, because nothing has to change.
  if (t == a->dataType) return true;
  if (!allowTypeChange || t < BGR_STRING || t > BGR_TIME) return false;
  return a->SetDataType(t) == 0;
}

bool BGRGraph::AcceptDataTypes(std::int32_t categoryType, std::int32_t valueType) {
  if (categoryType == axes[BGR_AXIS_CATEGORY]->dataType && valueType == axes[BGR_AXIS_VALUE]->dataType) return true;
  // The category axis goes first; if its type is refused, the value axis is not touched.
  return AcceptDataType(BGR_AXIS_CATEGORY, categoryType) && AcceptDataType(BGR_AXIS_VALUE, valueType);
}

std::int32_t BGRAxis::SetRoundToUnit(std::int32_t unit) {
  // Unit 0 is accepted for any data type. The others depend on it: dates take 1 to 3, times 4 to 7
  // and date-times 1 to 7, matching the calendar units in NextTick.
  bool ok = unit == 0;
  if (!ok) {
    switch (dataType) {
      case BGR_STRING: ok = unit == 9; break;
      case BGR_NUMBER: ok = unit == 8; break;
      case BGR_DATETIME: ok = unit >= 1 && unit <= 7; break;
      case BGR_DATE: ok = unit >= 1 && unit <= 3; break;
      case BGR_TIME: ok = unit >= 4 && unit <= 7; break;
      default: break;
    }
  }
  if (!ok) return -1;
  roundToUnit = unit;
  return 0;
}

// The range is reported only when it is fixed, and only in the fields that suit the data type; the
// others are zero. Under automatic scaling the computed range is thus not passed off as a setting.
std::int32_t BGRAxis::GetSettings(BGRAxisBlock* b) {
  if (!b) return -1;
  const bool fixed = !autoScale;
  label->GetText(&b->label);
  b->autoScale = autoScale;
  b->minVal = fixed && dataType == BGR_NUMBER ? minVal : 0.0;
  b->maxVal = fixed && dataType == BGR_NUMBER ? maxVal : 0.0;
  b->roundTo = roundTo;
  b->majorDivs = majorDivs;
  b->minorDivs = minorDivs;
  b->valueType = valueType;
  b->scaleType = scaleType;
  b->frame = frame;
  b->primaryLine = primaryLine;
  b->secondaryLine = secondaryLine;
  b->majorGridLine = majorGridLine;
  b->minorGridLine = minorGridLine;
  b->dropLines = dropLines;
  b->originLine = originLine;
  b->majorTic = majorTic;
  b->minorTic = minorTic;
  b->shadeBackEdge = shadeBackEdge;
  valueAttr->GetBlock(&b->values);
  label->Attributes()->GetBlock(&b->labelAttr);
  b->dataType = dataType;
  b->roundToUnit = roundToUnit;
  b->labelEveryN = labelEveryN;
  b->minimum = SHTime{};
  b->maximum = SHTime{};
  if (fixed && is_datetime_type(dataType)) {
    if (minValue) minValue->GetDateTime(&b->minimum);
    if (maxValue) maxValue->GetDateTime(&b->maximum);
  }
  return 0;
}

std::int32_t BGRAxis::SetSettings(const BGRAxisBlock* b) {
  if (!b) return -1;
  minVal = maxVal = 0.0;
  autoScale = b->autoScale;
  bgrDelete(minValue);
  bgrDelete(maxValue);
  minValue = maxValue = nullptr;
  // Worked out from the block because the axis still has its old type here; type 0 means numeric
  // where SetDataType would choose numbers.
  const bool numeric = b->dataType == BGR_NUMBER ||
                       (b->dataType == 0 && (kind == BGR_AXIS_VALUE ||
                                             (kind == BGR_AXIS_CATEGORY && graph->baseKind == BGR_KIND_SCATTER)));
  if (!autoScale && numeric && b->minVal < b->maxVal) {
    minVal = b->minVal;
    maxVal = b->maxVal;
  }
  roundTo = b->roundTo;
  labelEveryN = b->labelEveryN;
  majorDivs = b->majorDivs;
  minorDivs = b->minorDivs;
  valueType = b->valueType;
  scaleType = b->scaleType;
  frame = b->frame;
  primaryLine = b->primaryLine;
  secondaryLine = b->secondaryLine;
  majorGridLine = b->majorGridLine;
  minorGridLine = b->minorGridLine;
  dropLines = b->dropLines;
  originLine = b->originLine;
  majorTic = b->majorTic;
  minorTic = b->minorTic;
  shadeBackEdge = b->shadeBackEdge;
  // The type must come before the unit and the date-time range: SetDataType deletes the range
  // values and resets roundToUnit, and SetRoundToUnit checks against the type now in force.
  SetDataType(b->dataType);
  SetRoundToUnit(b->roundToUnit);
  // The range values are made for the type the axis now has.
  if (!autoScale && is_datetime_type(b->dataType)) SetMinMaxDateTime(b->minimum, b->maximum);
  label->SetText(b->label ? b->label : u"");
  // Attributes that the axis does not own are copied before the block is written into them, so the
  // change does not reach others that use them. From then on the destructor frees the copy.
  if (!ownsValueAttr && valueAttr) {
    BGRDisplayAttr* own = transparent_copy(Owner(), *valueAttr, graph->canvas);
    if (own) {
      valueAttr = own;
      ownsValueAttr = 1;
    }
  }
  if (valueAttr) valueAttr->SetBlock(&b->values, dataType);
  label->Attributes()->SetBlock(&b->labelAttr, BGR_STRING);
  graph->Touch();
  return 0;
}

// ---------------------------------------------------------------- by axis code

BGRAxis* bgrAxis(BGRGraph* g, std::int32_t axis) { return g && axis >= 0 && axis <= 2 ? g->axes[axis] : nullptr; }

// Defines a setter and a getter for one field. The cast narrows the value to the field's own type.
// The getter's -1 for an unknown axis looks the same as a stored -1.
#define BGR_AXIS_DEFINE(Name, field)                                                      \
  std::int32_t BGR_SetAxis##Name(BGRGraph* graph, std::int32_t axis, std::int32_t value) { \
    BGRAxis* a = bgrAxis(graph, axis);                                                    \
    if (!a) return -1;                                                                    \
    graph->Touch();                                                                       \
    a->field = static_cast<decltype(a->field)>(value);                                    \
    return 0;                                                                             \
  }                                                                                       \
  std::int32_t BGR_GetAxis##Name(BGRGraph* graph, std::int32_t axis) {                    \
    BGRAxis* a = bgrAxis(graph, axis);                                                    \
    return a ? a->field : -1;                                                             \
  }
// Applies the definition above to the entries of the settings list, so a field added there gets
// both functions.
BGR_AXIS_PLAIN_SETTINGS(BGR_AXIS_DEFINE)
#undef BGR_AXIS_DEFINE

std::int32_t BGR_SetAxisLabelEveryN(BGRGraph* graph, std::int32_t axis, std::int16_t count) {
  BGRAxis* a = bgrAxis(graph, axis);
  if (!a) return -1;
  // Unlike the setters from the macro, this one does not call Touch on the graph.
  a->labelEveryN = count;
  return 0;
}

std::int32_t BGR_GetAxisLabelEveryN(BGRGraph* graph, std::int32_t axis, std::int16_t* out) {
  BGRAxis* a = bgrAxis(graph, axis);
  // The count goes out through a pointer, which leaves the return value free to report an unknown
  // axis.
  if (!a || !out) return -1;
  *out = a->labelEveryN;
  return 0;
}

double BGR_GetAxisMaxVal(BGRGraph* graph, std::int32_t axis) {
  BGRAxis* a = bgrAxis(graph, axis);
  // 0.0 for an unknown axis cannot be told from a real maximum of zero. On date-time axes the
  // range is held in maxValue, not here.
  return a ? a->maxVal : 0.0;
}

double BGR_GetAxisMinVal(BGRGraph* graph, std::int32_t axis) {
  BGRAxis* a = bgrAxis(graph, axis);
  return a ? a->minVal : 0.0;
}

std::int32_t bgrSetAxisDataType(BGRGraph* graph, std::int32_t axis, std::int32_t type) {
  // A null graph passes this test and gets -2 from the axis lookup, so -1 here means that type
  // changes are switched off.
  if (graph && !graph->allowTypeChange) return -1;
  BGRAxis* a = bgrAxis(graph, axis);
  if (!a) return -2;
  // SetDataType's own codes are passed on: 1 for an unchanged type, and -1 also for one that the
  // axis cannot take.
  return a->SetDataType(type);
}

std::int32_t bgrGetAxisDataType(BGRGraph* graph, std::int32_t axis, std::int32_t* out) {
  BGRAxis* a = bgrAxis(graph, axis);
  if (!a || !out) return -1;
  *out = a->dataType;
  return 0;
}
