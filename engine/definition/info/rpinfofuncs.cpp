#include <cstdio>
#include <string>

#include "base/containers/shlist.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/info/rpinforecords.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

namespace {

// The expression functions an expression editor offers, in order; the
// aggregate ones take the scope in their "%s".
constexpr const char16_t* kTemplates[RP_INFO_FUNCTION_COUNT] = {
    u"abs( x )",
    u"acos( x )",
    u"asc( s )",
    u"ascA( s )",
    u"asin( s )",
    u"atan( s )",
    u"avg( #x for %s )",
    u"bitmap ( s )",
    u"case( x when a then b when c then d... else e)",
    u"ceiling( x )",
    u"char( x )",
    u"charA( x )",
    u"cos( x )",
    u"count( #x for %s )",
    u"crosstabavg( 1 )",
    u"crosstabavgdec( 1 )",
    u"crosstabcount( 1 )",
    u"crosstabmax( 1 )",
    u"crosstabmaxdec( 1 )",
    u"crosstabmin( 1 )",
    u"crosstabmindec( 1 )",
    u"crosstabsum( 1 )",
    u"crosstabsumdec( 1 )",
    u"cumulativePercent( #x for %s )",
    u"cumulativeSum( #x for %s )",
    u"currentRow()",
    u"date( s )",
    u"datetime( s )",
    u"day( d )",
    u"dayname( d )",
    u"daynumber( d )",
    u"daysafter( d, d )",
    u"dec( s )",
    u"describe( s )",
    u"exp( x )",
    u"fact( x )",
    u"fill( s, x )",
    u"fillA( s, x )",
    u"first( #x for %s )",
    u"fontheight( s )",
    u"getrow()",
    u"gettext()",
    u"hour( t )",
    u"if( b, t, f )",
    u"int( x )",
    u"integer( s )",
    u"isDate( s )",
    u"isExpanded( n,n )",
    u"isNull( x )",
    u"isNumber( s )",
    u"isRowModified()",
    u"isRowNew()",
    u"isSelected()",
    u"isTime( s )",
    u"large( #x, #x, n for %s )",
    u"last( #x for %s )",
    u"lastpos( s, s, x )",
    u"left( s, n )",
    u"leftA( s, n )",
    u"leftTrim( s )",
    u"len( s )",
    u"lenA( s )",
    u"log( x )",
    u"logten( x )",
    u"long( s )",
    u"lookupdisplay( #x )",
    u"lower( s )",
    u"match( s, s )",
    u"max( #x for %s )",
    u"median( #x for %s )",
    u"mid( s, start, len )",
    u"midA( s, start, len )",
    u"min( #x for %s )",
    u"minute( t )",
    u"mod( x, y )",
    u"mode( #x for %s )",
    u"month( d )",
    u"now()",
    u"number( s )",
    u"page()",
    u"pageabs()",
    u"pageAcross()",
    u"pageCount()",
    u"pageCountAcross()",
    u"percent( #x for %s)",
    u"pi( x )",
    u"pos( s, s, x )",
    u"posA( s, s, x )",
    u"profileint( s, s, s, x)",
    u"profilestring( s, s, s, s)",
    u"rand( x )",
    u"real( s )",
    u"relativedate( d, x )",
    u"relativetime( t, x )",
    u"replace( s, x, y, s )",
    u"replaceA( s, x, y, s )",
    u"rgb( r, g, b)",
    u"right( s, n )",
    u"rightA( s, n )",
    u"rightTrim( s )",
    u"round( x, x )",
    u"rowcount()",
    u"rowheight()",
    u"second( t )",
    u"secondsafter( t, t )",
    u"sign( x )",
    u"sin( x )",
    u"small( #x, #x, n for %s )",
    u"space( x )",
    u"sqrt( x )",
    u"stdev( #x for %s )",
    u"stdevp( #x for %s )",
    u"string( x, s )",
    u"striprtf( s )",
    u"sum( #x for %s )",
    u"tan( x )",
    u"time( s )",
    u"today()",
    u"trim( s )",
    u"truncate( x, y )",
    u"upper( s )",
    u"var( #x for %s )",
    u"varp( #x for %s )",
    u"wordcap( s )",
    u"year( d )",
};

std::u16string scope_text(std::int32_t scope) {
  if (scope >= 1) {
    const std::string n = "group " + std::to_string(scope);
    return std::u16string(n.begin(), n.end());
  }
  switch (scope) {
    case -2: return u"page";
    case -3: return u"crosstab";
    default: return u"all";
  }
}

}  // namespace

void rpInfoFunctions(kvstg_context* storage, void* listBox, std::int32_t scope, std::int16_t* count, shlist* list) {
  if (!listBox && !list) return;
  const std::u16string where = scope_text(scope);
  for (const char16_t* t : kTemplates) {
    std::u16string text;
    for (const char16_t* p = t; *p; ++p) {
      if (p[0] == u'%' && p[1] == u's') {
        text += where;
        ++p;
      } else {
        text += *p;
      }
    }
    if (text.size() > 255) text.resize(255);  // the texts are made in 256 units
    if (listBox) {  // at index -1: the end of the list
      kvp::usr::send_message(static_cast<kvp::HWND>(listBox), kvp::LB_INSERTSTRING, static_cast<kvp::WPARAM>(-1),
                             reinterpret_cast<kvp::LPARAM>(text.c_str()));
    } else if (char16_t* copy = kvstg_strdup(storage, text.c_str(), nullptr)) {
      shlist_insert(list, copy);
    }
  }
  if (count) *count = RP_INFO_FUNCTION_COUNT;
}
