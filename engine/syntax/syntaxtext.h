#pragma once
// How a quoted text of the report syntax is written: the characters that
// take a tilde before them. The definition's writer, the property texts and
// the graph's anchor expressions all write by this one rule, so it lies
// below every folder of the engine.

// A character that a quoted text of the syntax writes with a tilde before it.
inline constexpr bool rpSyntaxNeedsTilde(char16_t ch) { return ch == u'"' || ch == u'\\' || ch == u'~'; }
