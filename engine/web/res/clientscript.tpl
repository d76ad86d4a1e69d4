//////////////////////////////////////////////////////////////////////////////
// The client-script template of the engine: the script that generated
// pages carry, cut into named sections.
//
// Directives: a section starts with "#s" and its name and ends at "#es";
// "#ifdef" FLAG on a line of its own keeps the lines up to "#endif" only
// when the flag is set; "#if" FLAG keeps the text up to "#eif". "$$" is a
// dollar sign and "$#" a number sign.
//
// Arguments: N control name, M share-data master, R row, C column, G object
// name, I row offset, A B D E S strings of the section, 0 to 4 numbers,
// 5 to 9 true or false.
//
// Nothing outside the sections is ever copied into an output.
//////////////////////////////////////////////////////////////////////////////

// ---------------------------------------------------------------- element attributes

#s CellControlId  ID="$N_$R_$C"#es
#s DDRPCellControlId  ID="$N_$R_$C_ddrp"#es
#s InputEvents  onFocus="{$N.itemGainFocus($R,$C,this,$1,$2);}" onBlur="{$N.itemLoseFocus(this);}" onChange="{$N.itemChanged($R,$C,this.value);}"#es
#s InputEventsEdit  onFocus="{$N.itemGainFocus($R,$C,this,$1,$2);}" onBlur="{$N.itemLoseFocus(this);}" onChange="{$N.itemChanged($R,$C,this.value);}" onkeypress="{return $N.itemKeyPress($R,$C,this,$0);}"#es
#s InputEventsWithAcceptText  onFocus="{$N.itemGainFocus($R,$C,this,$1,$2);}" onBlur="{$N.AcceptText();}"#es
#s InputEventsDDRPText  onFocus="{$N.itemGainFocus($R,$C,this,$1,$2);}" onClick="{$N.setDDRPVisible($R,$C,true);}" onkeydown="{return $N.inputKeyDown($R,$C,event);}"#es
#s InputEventsDDRPTextIE6  onFocus="{$N.itemGainFocus($R,$C,this,$1,$2);}" onClick="{$N.setDDRPVisible($R,$C,true);}" onkeydown="{return $N.inputKeyDown($R,$C);}"#es
#s InputEventsDDRP  onClick="{$N.ddrpClicked(this,event);}"#es
#s DropDownRPFrame  (function () { var f = document.getElementById("$N_$G_frame"), d = document.getElementById("$N_$G_ddrp"); if (f && d) { f.style.width = d.style.width; f.style.height = d.style.height; } })();#es
#s InputEventsRadio  onClick="{$N.itemClicked($R,$C,'$G',$1,$2);$N.itemChanged($R,$C,this.value);}"#es
#s InputEventsCheckbox  onClick="{$N.itemClicked($R,$C,'$G',$1,$2);$N.checkboxChanged($R,$C,this,$S);}"#es
#s InputEventsCalendar  onClick="{$N.showCalendar($R,$C,this);}"#es
#s TextEvents  onClick="{$N.itemClicked(#if XMLWEB{../@row+$I}#eif#if NOTXMLWEB$R#eif,$C,'$G',$1,$2);}"#es
#s TextEventsSort  onClick="{$N.itemClicked($R,$C,'$G',$1,$2);$N.sortByHeader('$A','$S');}"#es
#s AnchorEvents  onClick="{return $N.itemClicked($R,$C,'$G',$1,$2);}"#es
#s ImgEvents  onClick="{$N.itemClicked($R,$C,'$G',$1,$2);}"#es
#s ButtonEvents  onClick="{$N.buttonPress($R,'$G','$A');}"#es
#s DetailBandButtonEvents  onClick="{$N.buttonPress($R,'$G','$A');}"#es
#s ImageButtonEvents  onClick="{$N.buttonPress($R,'$G','$A');return false;}"#es
#s CSPagingButtonEvents  onClick="{$N.clientSidePaging('$A');}"#es
#s TVCollapseIconEvents  onClick="{$N.Collapse($R,this);}"#es
#s TVExpandIconEvents  onClick="{$N.Expand($R,this);}"#es
#s ComputeEvents  onClick="{$N.itemClicked($R,$C,'$G',$1,$2);}"#es
#s RegionEvents  onClick="{$N.itemClicked(#if XMLWEB{@row+$I}#eif#if NOTXMLWEB$R#eif,-1,'$G',$1,$2);}"#if XMLEVENTS row="$R"#eif#es
#s ReadOnlyRadioEvents  onClick="{return false;}"#es
#s ReadOnlyCheckboxEvents  onClick="{return false;}"#es
#s DoubleClickedEvent  onDblClick="{$N.itemDoubleClicked($R,$C,'$G',$1,$2);}"#es
#s RButtonDownEvent  onMouseDown="{if (event.button == 2) $N.itemRButtonDown($R,$C,'$G',$1,$2);}"#es

// ---------------------------------------------------------------- statements of the page

#s ControlCreation
// create our control object
var $N = null;
$N = new HTRP_RowpaneClass("$N");

#es

#s ControlState
#ifdef CLIENTSCRIPTABLE
// save state for scripting functions
$N.rowCount = $0;
$N.deletedCount = $1;
$N.filteredCount = $2;
$N.modifiedCount = $3;
$N.sortString = "$A";
$N.bStylePositioning = $B;
#endif
$N.b4GLWeb = $5;
$N.rowsPerDetail = $4;
$N.pagingMode = $D;
$N.bHasRowFocusIndicator = $6;
$N.selectedRowColor = "$S";
$N.bSelectNodeByMouse = $7;
#es

#s ControlInfo
$N.processing = $0;
$N.renderFormat = $1;
$N.printPreview = $5;
#es

#s RowFocusIndicator
$N.rowFocusIndicatorX = $0;
$N.rowFocusIndicatorY = $1;
$N.bRowFocusRect = $5;
#es

#s ControlCompletion
$N.firstRow = $0;
$N.lastRow = $1 - 1;
$N.bSingleRow = ($N.firstRow == $N.lastRow);
#ifdef DYNAMICEVENTHOOK
$N.hookElementsEvent();
#endif
#if NOT4GLWEB$N.dataForm = document.$N_dataForm;#eif
#es

#s FormFieldAssign
#if NOT4GLWEB $N.submitForm = document.$N_submitForm;#eif
#if NOT4GLWEB $N.contextField = document.$N_submitForm.$N_context;#eif
#if NOT4GLWEB $N.actionField = document.$N_submitForm.$N_action;#eif
#es

#s NestedFormFieldAssign
#if NOT4GLWEB $N.submitForm = document.$A_submitForm;#eif
#if NOT4GLWEB $N.contextFiled = document.$A_submitForm.$A_context;#eif
#if NOT4GLWEB $N.actionFiled = document.$A_submitForm.$A_action;#eif
#es

#s NSLayerFormCtrl
$N.registerLayerForm($4);
#es

#s AssignContext
$N.context = "$A";
#es

#s ShareData
$N.share($M);
#es

#s QueryModeOn
$N.bQueryMode = true;
#es

#s QuerySortOn
$N.bQuerySort = true;
#es

#s RowCreation $N.rows[$R] = new HTRP_RowClass( #es
#s RowInfoCreation $N.rowInfos[$R] = new HTRP_RowInfoClass(#es
#s RowInfoCreationWithKey $N.rowInfos[$R] = new HTRP_RowInfoClass($N.rows[$R].key#es
#s ClientSideRowCreation $N.rowCreation = "$N.rows[] = new HTRP_RowClass( #es
#s ColumnCreation $N.columns[$C] = new HTRP_ColumnClass( #es

#s DefineColumnGob
$N.gobs.$G = new HTRP_ColumnGob("$G", $C, $0, $1, $5, $6, $7, $8, $S, $D, $E, $N.columns[$C]);
#es

#s DefineComputeGob
$N.gobs.$G = new HTRP_ComputeGob("$G", $1, $2, $B, $S, $D);
#es

#s DependentColumn
$N.columns[$C].dependents.push(new HTRP_DependColumn($N.gobs.$G));
#es

#s DependentCompute
$N.columns[$C].dependents.push(new HTRP_DependCompute($N.gobs.$G));
#es

#s ColumnClassDisplayAndDataValues
$N.gobs.$G.codeTable[$0] = ["$D", "$E"];
#es

#s CodeTableFunctions
$N.gobs.$G.showDisplayValue = RP_ShowCodeTableDisplayValue;
$N.gobs.$G.isValidValue = $D;
#es

#s EditmaskFunctions
$N.gobs.$G.bEditMask = true;
$N.gobs.$G.maskCode = "$S";
$N.RegisterEditMask($C, $E);
#es

#s IntlDateFormats
var RP_SHORT_DATE_FORMAT = "$A";
var RP_LONG_DATE_FORMAT = "$B";
var RP_TIME_FORMAT = "$D";
#es

#s IntlNumberFormats
var RP_POSITIVE_CURRENCY_FORMAT = "$A";
var RP_NEGATIVE_CURRENCY_FORMAT = "$B";
var RP_DECIMAL_CHAR = "$D";
var RP_THOUSANDS_CHAR = "$E";
#es

#s ExprFunction
function $S(exprCtx)
{
    var result;
$B
    return result;
}
#es

// ---------------------------------------------------------------- the transform of an XML web page
// The page's rows are rebuilt in the browser from the data ($B: its address,
// or the data itself in the inline forms) by the style sheet ($A) into the
// division named after the page ($D); $0 is the number of tree levels. A
// host that takes the transform call itself gets the script alone.

#s TransformMozilla
<div id="$D_xmlweb"></div>
<script language="JavaScript">
(function () { var target = document.getElementById("$D_xmlweb"); if (!target || typeof(XSLTProcessor) == "undefined") return; var load = function (url) { var request = new XMLHttpRequest(); request.open("GET", url, false); request.send(null); return request.responseXML; }; var xsl = load("$A"), xml = load("$B"); target.treeLevels = $0; if (typeof(XMLRP_RendererClass) != "undefined") { target.renderer = new XMLRP_RendererClass("$D_xmlweb", xml, xsl, "$D", $0); target.renderer.transform(); return; } var processor = new XSLTProcessor(); processor.importStylesheet(xsl); target.appendChild(processor.transformToFragment(xml, document)); })();
</script>
#es

#s TransformInlineMozilla
<div id="$D_xmlweb"></div>
<script language="JavaScript">
(function () { var target = document.getElementById("$D_xmlweb"); if (!target || typeof(XSLTProcessor) == "undefined") return; var request = new XMLHttpRequest(); request.open("GET", "$A", false); request.send(null); var xsl = request.responseXML, xml = new DOMParser().parseFromString("$B", "text/xml"); target.treeLevels = $0; if (typeof(XMLRP_RendererClass) != "undefined") { target.renderer = new XMLRP_RendererClass("$D_xmlweb", xml, xsl, "$D", $0); target.renderer.transform(); return; } var processor = new XSLTProcessor(); processor.importStylesheet(xsl); target.appendChild(processor.transformToFragment(xml, document)); })();
</script>
#es

#s TransformMSXML25
<div id="$D_xmlweb"></div>
<script language="JavaScript">
(function () { var target = document.getElementById("$D_xmlweb"); if (!target) return; var xml = new ActiveXObject("Microsoft.XMLDOM"), xsl = new ActiveXObject("Microsoft.XMLDOM"); xml.async = false; xsl.async = false; xml.load("$B"); xsl.load("$A"); target.treeLevels = $0; target.innerHTML = xml.transformNode(xsl); })();
</script>
#es

#s TransformMSXML40
<div id="$D_xmlweb"></div>
<script language="JavaScript">
(function () { var target = document.getElementById("$D_xmlweb"); if (!target) return; var xml = new ActiveXObject("Msxml2.DOMDocument.4.0"), xsl = new ActiveXObject("Msxml2.DOMDocument.4.0"); xml.async = false; xsl.async = false; xml.load("$B"); xsl.load("$A"); target.treeLevels = $0; target.innerHTML = xml.transformNode(xsl); })();
</script>
#es

#s TransformInlineMSXML40
<div id="$D_xmlweb"></div>
<script language="JavaScript">
(function () { var target = document.getElementById("$D_xmlweb"); if (!target) return; var xml = new ActiveXObject("Msxml2.DOMDocument.4.0"), xsl = new ActiveXObject("Msxml2.DOMDocument.4.0"); xml.async = false; xsl.async = false; xml.loadXML("$B"); xsl.load("$A"); target.treeLevels = $0; target.innerHTML = xml.transformNode(xsl); })();
</script>
#es

// ---------------------------------------------------------------- the client library

#s CommonClassHeader
//////////////////////////////////////////////////////////////////////////////
// Generated code: do not alter it. The file is written anew by the engine.
//////////////////////////////////////////////////////////////////////////////
#es

#s CommonClass
var RP_DAY_NAMES = new Array(7);
var RP_MONTH_NAMES = new Array(12);
#ifdef INPUTFORM
RP_DAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
RP_MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
#endif
var RP_ITEMSTATUS_NOCHANGE = 0;
var RP_ITEMSTATUS_MODIFIED = 1;
var RP_ITEMSTATUS_NEW = 2;
var RP_ITEMSTATUS_NEW_MODIFIED = 3;
var RP_PAGING_POSTBACK = 0;
var RP_PAGING_CALLBACK = 1;
var RP_PAGING_XMLCLIENTSIDE = 2;
var RP_DDRP_SELECTED_COLOR = "blue";
var RP_DDRP_NORMAL_COLOR = "white";

function escapeString(text)
{
    var out = "";
    text = String(text);
    for (var i = 0; i < text.length; i++) {
        var c = text.charAt(i);
        if (c == "~" || c == "\"" || c == "\\" || c == "(" || c == ")") out += "~";
        out += c;
    }
    return out;
}

function convertToRGB(color)
{
    var n = Number(color) & 0xFFFFFF;
    var hex = "0123456789abcdef";
    var out = "$#";
    var parts = [n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF];
    for (var i = 0; i < 3; i++) out += hex.charAt(parts[i] >> 4) + hex.charAt(parts[i] & 15);
    return out;
}

function _evtDefault() { return true; }

function RP_getfunctionName(f)
{
    var s = String(f);
    var start = s.indexOf("function") + 8;
    var end = s.indexOf("(");
    return start < 8 || end < start ? "" : RP_Trim(s.substring(start, end));
}

#ifdef JAVASCRIPT40
function RP_parseIsSpace(c) { return /\s/.test(c); }
function RP_parseIsDigit(c) { return /[0-9]/.test(c); }
function RP_parseIsAlpha(c) { return /[A-Za-z]/.test(c); }
#endif
#ifdef NOTJAVASCRIPT40
function RP_parseIsSpace(c) { return c == " " || c == "\t" || c == "\r" || c == "\n"; }
function RP_parseIsDigit(c) { return c >= "0" && c <= "9"; }
function RP_parseIsAlpha(c) { return (c >= "a" && c <= "z") || (c >= "A" && c <= "Z"); }
#endif

function RP_Trim(text)
{
    if (text == null) return null;
    var s = String(text);
    var a = 0, b = s.length;
    while (a < b && RP_parseIsSpace(s.charAt(a))) a++;
    while (b > a && RP_parseIsSpace(s.charAt(b - 1))) b--;
    return s.substring(a, b);
}

function RP_Round(value, places)
{
    if (value == null || places == null) return null;
    var f = Math.pow(10, places);
    return Math.round(value * f) / f;
}

function RP_IsNumber(text)
{
    if (text == null) return false;
    var s = RP_Trim(String(text));
    return s.length > 0 && !isNaN(Number(s));
}

function RP_IsNonNegativeNumber(text) { return RP_IsNumber(text) && Number(text) >= 0; }

function RP_IsValidDisplayOrDataValue(table, value)
{
    for (var i = 0; table != null && i < table.length; i += 2)
        if (table[i] == value || table[i + 1] == value) return true;
    return false;
}

function RP_ToDecimalPoint(text, decimalChar) { return decimalChar == null || decimalChar == "." ? text : String(text).split(decimalChar).join("."); }
function RP_FromDecimalPoint(text, decimalChar) { return decimalChar == null || decimalChar == "." ? text : String(text).split(".").join(decimalChar); }
function RP_RemoveGroupChar(text, groupChar) { return groupChar == null || groupChar == "" ? text : String(text).split(groupChar).join(""); }
// Display formats: the colours a format names and its keys in brackets.
var RP_FORMAT_COLORS = {BLACK: 0, BLUE: 16711680, CYAN: 16776960, GREEN: 65280, MAGENTA: 16711935, RED: 255,
                        WHITE: 16777215, YELLOW: 65535};
// The key in brackets that opens at i: its text and the place of "]";
// null when the bracket does not close.
function RP_FormatKey(f, i)
{
    var close = f.indexOf("]", i + 1);
    return close < 0 ? null : {key: f.substring(i + 1, close), close: close};
}
// The digits of a colour key (digits or a colour name); "" for a key that
// is no colour, null for digits mixed with other characters.
function RP_FormatColor(key)
{
    if (key.length > 0 && key.charAt(0) >= "0" && key.charAt(0) <= "9") return /^[0-9]+$$/.test(key) ? key : null;
    if (key.length > 19) return "";
    var name = key.toUpperCase();
    return RP_FORMAT_COLORS.hasOwnProperty(name) ? String(RP_FORMAT_COLORS[name]) : "";
}
// A compiled format is an array of numbers: below 32 a code, else the code
// of a character to write.
function RP_FormatPutText(codes, text) { for (var i = 0; i < text.length; i++) codes.push(text.charCodeAt(i)); }
// The locale's characters as the page wrote them, or the defaults.
function RP_DecimalChar() { return typeof RP_DECIMAL_CHAR == "string" ? RP_DECIMAL_CHAR : "."; }
function RP_ThousandsChar() { return typeof RP_THOUSANDS_CHAR == "string" ? RP_THOUSANDS_CHAR : ","; }

function isalpha(c) { return RP_parseIsAlpha(c); }
function isdigit(c) { return RP_parseIsDigit(c); }
function isalnum(c) { return RP_parseIsAlpha(c) || RP_parseIsDigit(c); }

// What a translated expression reads: the client object, the row (from 0)
// and the text being edited.
function HTRP_exprContextClass(rowpane, row, currentText)
{
    this.rp = rowpane;
    this.row = row;
    this.currentText = currentText == null ? null : currentText;
}

// Slot 0 of a row: its state and the values as the page received them.
function HTRP_Col0Class(status, original) { this.state = status; this.original = original; }

// A text as the page context writes it: an apostrophe, a double quote and a
// tilde behind a tilde, line breaks as "~n" and "~r".
function HTRP_contextString(text)
{
    var out = "";
    text = String(text);
    for (var i = 0; i < text.length; i++) {
        var c = text.charAt(i);
        if (c == "\n") out += "~n";
        else if (c == "\r") out += "~r";
        else if (c == "'" || c == "\"" || c == "~") out += "~" + c;
        else out += c;
    }
    return out;
}
// One item of a context value list: the column, then 1 for null or 0 and the value.
function HTRP_contextItem(column, value)
{
    if (value == null) return "(" + column + " 1 )";
    if (value === true) value = "1";
    else if (value === false) value = "0";
    return "(" + column + " 0 '" + HTRP_contextString(value) + "')";
}

// A row of the page: an array of its values by column number from 1, slot 0
// its state; its key (the context's key list) and status beside.
function HTRP_RowClass(key, status)
{
    var row = new Array(arguments.length > 2 ? arguments.length - 1 : 1);
    for (var i = 2; i < arguments.length; i++) row[i - 1] = arguments[i];
    var original = row.slice(0);
    original[0] = null;
    row[0] = new HTRP_Col0Class(status, original);
    row.key = key;
    row.status = status;
    row.values = row;
    row.original = original;
    row.itemStatus = new Array(row.length);
    for (var j = 0; j < row.length; j++) row.itemStatus[j] = RP_ITEMSTATUS_NOCHANGE;
    row.selected = false;
    row.isNew = HTRP_rowIsNew;
    row.isModified = HTRP_rowIsModified;
    row.changeText = HTRP_rowChangeText;
    return row;
}
function HTRP_rowIsNew() { return this.status == RP_ITEMSTATUS_NEW || this.status == RP_ITEMSTATUS_NEW_MODIFIED; }
function HTRP_rowIsModified()
{
    for (var i = 1; i < this.itemStatus.length; i++) if (this.itemStatus[i] != RP_ITEMSTATUS_NOCHANGE) return true;
    return false;
}
// What the browser changed in the row, as a change action of the context.
function HTRP_rowChangeText(rowNumber)
{
    if (!this.isModified()) return "";
    var items = "";
    for (var i = 1; i < this.length; i++)
        if (this.itemStatus[i] != RP_ITEMSTATUS_NOCHANGE) items += HTRP_contextItem(i, this[i]);
    return "(ModifyRow " + rowNumber + " " + this.key + " (" + items + "))";
}

function HTRP_RowInfoClass(key, rowId, originalBackground, selected)
{
    this.key = key;
    this.rowId = rowId;
    this.originalBackground = originalBackground == null ? null : originalBackground;
    this.selected = selected == 1;
}

// A data column: its name, the parse and type-check functions of its type,
// its validation and message functions, and the object that shows it.
function HTRP_ColumnClass(name, parse, check, validate, message, reserved, display)
{
    this.name = name;
    this.parse = parse;
    this.check = check;
    this.validate = validate;
    this.validateMsg = message;
    this.display = display;
    this.dependents = new Array();
}

// A column object of the page: where it stands, its edit options and its
// formats (display format, edit format or mask), over its client column.
function HTRP_ColumnGob(name, column, rowInDetail, region, required, nilIsNull, focusRect, calendar, format,
                        displayFormat, editFormat, columnObject)
{
    this.name = name;
    this.column = column;
    this.rowInDetail = rowInDetail;
    this.region = region;
    this.bRequired = required;
    this.bNilIsNull = nilIsNull;
    this.bFocusRect = focusRect;
    this.bCalendar = calendar;
    this.format = format;
    this.displayFormat = displayFormat;
    this.editFormat = editFormat;
    this.columnObject = columnObject;
    this.codeTable = new Array();
}
HTRP_ColumnGob.prototype.bColumnGob = true;
// The code table as display and data values in turn.
HTRP_ColumnGob.prototype.codeTableValues = function() {
    var out = new Array();
    for (var i = 0; i < this.codeTable.length; i++) if (this.codeTable[i] != null) out.push(this.codeTable[i][0], this.codeTable[i][1]);
    return out;
};
// The display text of a value among a drop-down's choices ([display, data]
// pairs): the display of the first choice whose data is the value, else the
// value's text.
function HTRP_choiceText(choices, value)
{
    if (value == null) return "";
    var text = String(value);
    for (var i = 0; i < choices.length; i++) if (choices[i] != null && String(choices[i][1]) == text) return String(choices[i][0]);
    return text;
}
// The display text of a value: by the code table or the drop-down's
// choices, else by the display format.
HTRP_ColumnGob.prototype.displayText = function(value) {
    if (this.showDisplayValue != null) return this.showDisplayValue(this.codeTableValues(), value);
    if (this.choices != null) return HTRP_choiceText(this.choices, value);
    if (value == null) return "";
    return this.format != null && this.displayFormat != null ? this.format(value, this.displayFormat) : HTRP_plainText(value);
};
// The text of a value while it is edited: by the edit format, else as it
// stands (a number with the locale's decimal character).
HTRP_ColumnGob.prototype.editText = function(value) {
    if (this.showDisplayValue != null) return this.showDisplayValue(this.codeTableValues(), value);
    if (this.choices != null) return HTRP_choiceText(this.choices, value);
    if (value == null) return "";
    if (this.format != null && this.editFormat != null && !this.bEditMask) return this.format(value, this.editFormat);
    if (typeof(value) != "number" && this.format != null && this.displayFormat != null) return this.format(value, this.displayFormat);
    return HTRP_plainText(value);
};
// The data value of an edited text: a code table's display value stands
// for its data value.
HTRP_ColumnGob.prototype.dataText = function(text) {
    if (text == null || this.codeTable.length == 0) return text;
    for (var i = 0; i < this.codeTable.length; i++) if (this.codeTable[i] != null && this.codeTable[i][0] == text) return this.codeTable[i][1];
    return text;
};
function HTRP_plainText(value)
{
    if (typeof(value) == "number") return RP_FromDecimalPoint(String(value), RP_DecimalChar());
    return String(value);
}
// A computed field: its client function, and the format of its value.
function HTRP_ComputeGob(name, region, level, compute, format, displayFormat)
{
    this.name = name;
    this.region = region;
    this.level = level;
    this.computeFunction = compute;
    this.format = format;
    this.displayFormat = displayFormat;
}
HTRP_ComputeGob.prototype.compute = function(exprCtx) { return this.computeFunction == null ? null : this.computeFunction(exprCtx); };
HTRP_ComputeGob.prototype.displayText = function(exprCtx) {
    var value = this.compute(exprCtx);
    if (value == null) return "";
    return this.format != null && this.displayFormat != null ? this.format(value, this.displayFormat) : String(value);
};
// What follows a column's value: a computed field shows its new display
// text in its fields of the row, and the page's ComputeChanged or
// ColumnChanged event hears it.
function HTRP_DependCompute(gob) { this.gob = gob; }
HTRP_DependCompute.prototype.update = function(rowpane, row) {
    var text = this.gob.displayText(new HTRP_exprContextClass(rowpane, row, null));
    HTRP_showComputeText(rowpane, this.gob.name + "_" + row, text);
    if (typeof(rowpane.ComputeChanged) == "function") rowpane.ComputeChanged(row + 1, this.gob.name, text);
    return text;
};
// The text of a computed field in the elements of that name: the value of a
// text field, the text of a cell. Another page object's fields may have
// the same names, and a page object's form holds only its own.
function HTRP_showComputeText(rowpane, name, text)
{
    if (typeof(document) == "undefined" || !document.getElementsByName) return;
    var fields = document.getElementsByName(name);
    for (var i = 0; i < fields.length; i++) {
        var e = fields[i], tag = String(e.tagName).toUpperCase();
        if (tag == "INPUT" || tag == "TEXTAREA" || tag == "SELECT" || tag == "BUTTON") {
            if (rowpane.dataForm != null && e.form != null && e.form != rowpane.dataForm) continue;
            if (tag == "TEXTAREA" || (tag == "INPUT" && (e.type == "text" || e.type == "" || e.type == null))) e.value = text;
        } else if (tag != "IMG") {
            e.textContent = text;
        }
    }
}
function HTRP_DependColumn(gob) { this.gob = gob; }
HTRP_DependColumn.prototype.update = function(rowpane, row) {
    var r = rowpane.rows[row];
    var text = this.gob.displayText(r == null ? null : r[this.gob.column]);
    if (typeof(rowpane.ColumnChanged) == "function") rowpane.ColumnChanged(row + 1, this.gob.name, text);
    return text;
};

#ifdef INPUTFORM
// The column object that shows a column, or null. A drop-down written as a
// box of choices shows the display value of its item: the page's choices
// array of the object becomes the object's.
function HTRP_columnGob(column)
{
    for (var name in this.gobs) {
        var gob = this.gobs[name];
        // Each page object's script defines the classes anew: a column object
        // made under an earlier definition is known by its mark.
        if (gob == null || !gob.bColumnGob || gob.column != column) continue;
        if (gob.choices == null) gob.choices = this[gob.name + "_options"] instanceof Array ? this[gob.name + "_options"] : null;
        return gob;
    }
    return null;
}
// An element whose text is edited (not a check box, radio button or list).
function HTRP_isTextElement(element)
{
    if (element == null || typeof(element.value) != "string") return false;
    var tag = String(element.tagName).toUpperCase();
    if (tag == "TEXTAREA") return true;
    return tag == "INPUT" && (element.type == "text" || element.type == "" || element.type == null);
}
// The focus shows the value in its edit format, and a masked field takes
// only the keys its mask allows.
function HTRP_itemGainFocus(row, column, element, region, level)
{
    // A field whose value was refused takes the focus back.
    if (this.refusedElement != null && element != this.refusedElement) return this.keepFocus(true);
    // Another field's drop-down box or calendar closes.
    if (this.ddrpOpen != null && (this.ddrpRow != row || this.ddrpColumn != column))
        this.setDDRPVisible(this.ddrpRow, this.ddrpColumn, false);
    if (this.calendar != null && (this.calendarRow != row || this.calendarColumn != column)) {
        RP_HideCalendar(this.name);
        this.calendar = null;
    }
    this.currentRow = row;
    this.currentColumn = column;
    this.currentElement = element;
    if (this.bHasRowFocusIndicator && this.showRowFocusIndicator) this.showRowFocusIndicator(row);
    var gob = this.columnGob(column), r = this.rows[row];
    if (HTRP_isTextElement(element)) {
        // A refused text stays for the user to mend.
        if (gob != null && r != null && element != this.refusedElement) element.value = gob.editText(r[column]);
        element.rpShown = element == this.refusedElement ? null : element.value;
        var mask = this.editMasks[column];
        if (mask != null && !element.rpMaskHooked && element.addEventListener) {
            var type = gob != null && gob.maskCode != null ? Number(String(gob.maskCode).charAt(0)) : 1;
            element.rpMaskHooked = true;
            element.addEventListener("keypress", function(e) {
                if (e.ctrlKey || e.altKey || e.metaKey) return;
                if (!RP_EditKeyPressed(element, mask, e.key, type)) e.preventDefault();
            }, false);
        }
    }
    return true;
}
// Leaving a field shows the value in its display format again, unless the
// value was refused.
function HTRP_itemLoseFocus(element)
{
    if (element != null && element == this.refusedElement) {
        this.keepFocus();
        return true;
    }
    if (element != null && element == this.currentElement && HTRP_isTextElement(element)) {
        var gob = this.columnGob(this.currentColumn), r = this.rows[this.currentRow];
        if (gob != null && r != null) element.value = gob.displayText(r[this.currentColumn]);
    }
    this.currentElement = null;
    return true;
}
function HTRP_acceptText()
{
    var element = this.currentElement;
    if (element == null) return 1;
    var r = this.rows[this.currentRow];
    if (r == null) return 1;
    // The text the focus showed is the stored value; a read-only field (a
    // drop-down box's) shows what was chosen, not typed.
    if (element.readOnly || (element.rpShown != null && element.value == element.rpShown)) return 1;
    var now = element.value === "" ? null : element.value;
    if (String(r.values[this.currentColumn]) == String(now)) return 1;
    return this.itemChanged(this.currentRow, this.currentColumn, element.value);
}
// The value of an edited text by the column's type: null when the text is
// not one; undefined when the column reads no type.
function HTRP_parseItem(c, text)
{
    if (c == null || (c.parse == null && c.check == null)) return undefined;
    if (c.parse == null) return c.check(text) ? text : null;
    var value = c.parse(text);
    if (value == null || (typeof(value) == "number" && isNaN(value))) return null;
    if (typeof(value) == "number" && c.check != null && !c.check(value)) return null;
    return value;
}
// quiet: a script's change, which shows no message and moves no focus.
function HTRP_itemChanged(row, column, value, quiet)
{
    var r = this.rows[row];
    if (r == null) return -1;
    var c = this.columns[column], gob = this.columnGob(column);
    if (value === "") value = null;
    if (gob != null && value != null) value = gob.dataText(value);
    var text = value;
    if (value == null && gob != null && gob.bRequired)
        return this.itemError(row, column, text, quiet, true) == 2 ? this.storeItem(row, column, null) : -1;
    if (c != null && value != null) {
        var parsed = HTRP_parseItem(c, value);
        if (parsed === null) return this.itemError(row, column, text, quiet, false) == 2 ? this.storeItem(row, column, text) : -1;
        if (parsed !== undefined) value = parsed;
    }
    if (gob != null && value != null && gob.isValidValue != null && !gob.isValidValue(gob.codeTableValues(), text))
        return this.itemError(row, column, text, quiet, false) == 2 ? this.storeItem(row, column, value) : -1;
    // The rule reads the row with the new value in it.
    var old = r[column];
    r[column] = value;
    if (c != null && c.validate != null && c.validate(new HTRP_exprContextClass(this, row, text)) == false) {
        r[column] = old;
        return this.itemError(row, column, text, quiet, false) == 2 ? this.storeItem(row, column, value) : -1;
    }
    return this.storeItem(row, column, value);
}
// An accepted value: the row and its state, then what depends on it, on
// this page object and on every other that shows the same rows.
function HTRP_storeItem(row, column, value)
{
    var r = this.rows[row];
    r[column] = value;
    if (this.refusedElement != null && this.currentRow == row && this.currentColumn == column) this.refusedElement = null;
    r.itemStatus[column] = RP_ITEMSTATUS_MODIFIED;
    if (r.status == RP_ITEMSTATUS_NOCHANGE) r.status = RP_ITEMSTATUS_MODIFIED;
    else if (r.status == RP_ITEMSTATUS_NEW) r.status = RP_ITEMSTATUS_NEW_MODIFIED;
    r[0].state = r.status;
    var owner = this.master != null ? this.master : this, group = [owner].concat(owner.sharers);
    for (var k = 0; k < group.length; k++) {
        var p = group[k], c = p.columns[column];
        if (c != null)
            for (var i = 0; i < c.dependents.length; i++) c.dependents[i].update(p, row);
        if (p.showItem != null) p.showItem(row, column);
    }
    return 1;
}
// The controls of an item show its value, unless one is being edited (a
// read-only field with the focus, a drop-down box's, is not): a text field
// its display text, a list its entry, radio buttons the one of the value.
function HTRP_showItem(row, column)
{
    var gob = this.columnGob(column), r = this.rows[row];
    if (gob == null || r == null || typeof(document) == "undefined" || !document.getElementsByName) return;
    var value = r[column];
    var fields = document.getElementsByName(gob.name + "_" + row);
    for (var i = 0; i < fields.length; i++) {
        var e = fields[i];
        // Another page object's fields may have the same names.
        if (this.dataForm != null && e.form != null && e.form != this.dataForm) continue;
        if (e == this.currentElement && !e.readOnly) continue;
        if (HTRP_isTextElement(e)) e.value = gob.displayText(value);
        else if (String(e.tagName).toUpperCase() == "SELECT") e.value = value == null ? "" : String(value);
    }
    var radios = document.getElementsByName(this.name + "_" + gob.name + "_" + row);
    for (var j = 0; j < radios.length; j++) radios[j].checked = value != null && radios[j].value == String(value);
}
// A value the column refuses. The page's ItemError event answers: 0 (or no
// event) the message is shown and the focus stays in the field, 1 refused
// without a message, 2 the value is taken, 3 refused without a message and
// the focus may move.
function HTRP_itemError(row, column, value, quiet, required)
{
    var answer = typeof(this.ItemError) == "function" ? Number(this.ItemError(row + 1, column, value)) : 0;
    if (answer == 2) return 2;
    if (quiet) return -1;
    if (!(answer >= 1 && answer <= 3)) {
        var message = null, c = this.columns[column];
        if (c != null && c.validateMsg != null) message = c.validateMsg(new HTRP_exprContextClass(this, row, value));
        if (message == null || message === "") {
            var shown = value == null ? "null!" : String(value).substring(0, 80);
            message = required ? "Value required for this item." : "Item '" + shown + "' does not pass the validation test.";
        }
        if (typeof(alert) != "undefined") alert(message);
    }
    var element = this.currentElement;
    if (answer != 3 && element != null && this.currentRow == row && this.currentColumn == column) {
        this.refusedElement = element;
        this.keepFocus();
    }
    return -1;
}
// The refused field gets the focus back: now, from the field that took it,
// or once the move that left it is over. The later one may run after the
// user has mended the value and gone on (a busy machine runs it after the
// next clicks and keys): it takes the focus back only while the value is
// still refused.
function HTRP_keepFocus(now)
{
    var element = this.refusedElement, page = this;
    if (element == null || !element.focus) return true;
    if (now) element.focus();
    else if (typeof(setTimeout) != "undefined")
        setTimeout(function() {
            if (page.refusedElement == element && document.activeElement != element) element.focus();
        }, 0);
    return true;
}
// Upper or lower case as the column's edit style asks (case type 1 upper, 2 lower).
function HTRP_itemKeyPress(row, column, element, caseType)
{
    if (caseType == 1) element.value = String(element.value).toUpperCase();
    else if (caseType == 2) element.value = String(element.value).toLowerCase();
    return true;
}
// The calendar of a date field opens below the field at the month of the
// field's date (today's when it has none), that day marked; the page has
// one, in a box over the page's calendar frame.
function HTRP_showCalendar(row, column, element)
{
    this.itemGainFocus(row, column, element, -1, -1);
    var frame = document.getElementById(this.name + "_calFrame");
    if (frame == null) return true;
    frame.style.display = "block";
    if (typeof(RP_NewCalendar) == "undefined" || !document.createElement || !document.body) return true;
    var r = this.rows[row], value = r == null ? null : r[column];
    var date = value != null && value.year != null ? new RP_DateClass(value.year, value.month, value.day) : null;
    this.calendar = RP_NewCalendar(this.name, date);
    this.calendarRow = row;
    this.calendarColumn = column;
    this.calendarElement = element;
    var box = document.getElementById(this.name + "_calendar");
    if (box == null) {
        box = document.createElement("DIV");
        box.id = this.name + "_calendar";
        box.style.position = "absolute";
        box.style.zIndex = 32767;
        box.style.border = "1px solid black";
        document.body.appendChild(box);
    }
    if (element != null && element.getBoundingClientRect) {
        var at = element.getBoundingClientRect();
        box.style.left = frame.style.left = (at.left + window.pageXOffset) + "px";
        box.style.top = frame.style.top = (at.bottom + window.pageYOffset) + "px";
    }
    box.style.display = "block";
    this.renderCalendar();
    return true;
}
// The calendar's month drawn anew, and its frame as large as it.
function HTRP_renderCalendar()
{
    var box = document.getElementById(this.name + "_calendar"), frame = document.getElementById(this.name + "_calFrame");
    if (box == null || this.calendar == null) return;
    box.innerHTML = RP_RenderCalendar(this.calendar);
    if (frame != null && box.offsetWidth > 0) {
        frame.style.width = box.offsetWidth + "px";
        frame.style.height = box.offsetHeight + "px";
    }
}
// The calendar shows the month before (-1) or after (1).
function HTRP_calendarMonth(step)
{
    if (this.calendar == null) return false;
    if (step < 0) this.calendar.priorMonth();
    else this.calendar.nextMonth();
    this.renderCalendar();
    return false;
}
// A day clicked in the calendar: its date (with the time of day a
// datetime had) goes to the row, as typed, and shows in the field; the
// calendar closes.
function HTRP_calendarDay(day)
{
    var c = this.calendar;
    if (c == null) return false;
    var row = this.calendarRow, column = this.calendarColumn, element = this.calendarElement;
    RP_HideCalendar(this.name);
    this.calendar = null;
    // A datetime keeps its time of day.
    var r0 = this.rows[row], old = r0 == null ? null : r0[column];
    var date = new RP_DateClass(c.date.year, c.date.month, day);
    var text = old != null && old.time != null ? date.toString() + " " + old.time.toString() : date.toString();
    if (this.itemChanged(row, column, text) == 1 && element != null) {
        var gob = this.columnGob(column), r = this.rows[row];
        element.value = gob != null && r != null ? gob.editText(r[column]) : date.toString();
        element.rpShown = element.value;
    }
    return false;
}
// The keys of a drop-down box's cell: the arrows open the box and move the
// marked choice, Enter takes it, Escape closes the box. The key is the
// handler's event, or the window's where the page's handler gives none.
function HTRP_inputKeyDown(row, column, event)
{
    var e = event != null ? event : typeof(window) != "undefined" ? window.event : null;
    var key = e == null ? null : e.key != null ? e.key : e.keyCode == 40 ? "ArrowDown" : e.keyCode == 38 ? "ArrowUp" :
              e.keyCode == 13 ? "Enter" : e.keyCode == 27 ? "Escape" : null;
    var open = this.ddrpOpen != null && this.ddrpRow == row && this.ddrpColumn == column;
    if (key == "ArrowDown" || key == "ArrowUp") {
        if (!open) this.setDDRPVisible(row, column, true);
        else this.markDDRPChoice(this.ddrpMarked + (key == "ArrowDown" ? 1 : -1));
        return false;
    }
    if (open && key == "Enter") { this.takeDDRPChoice(this.ddrpMarked); return false; }
    if (open && key == "Escape") { this.setDDRPVisible(row, column, false); return false; }
    return true;
}
// The choice of a drop-down box's row that was clicked: the row of the
// box's page (its band's id ends in "_detail_" and the row from 0) is the
// choice of the same place in the choices array.
function HTRP_ddrpClicked(box, event)
{
    var element = event == null ? null : event.target != null ? event.target : event.srcElement;
    for (; element != null && element != box; element = element.parentNode) {
        var found = element.id ? /_detail_([0-9]+)$$/.exec(element.id) : null;
        if (found) return this.takeDDRPChoice(Number(found[1]));
    }
    return true;
}
// The choices of a column's drop-down, or null.
function HTRP_ddrpChoices(column)
{
    var gob = this.columnGob(column);
    return gob != null && gob.choices != null ? gob.choices : null;
}
// The open box's choice at an index: its data value goes to the row, and the box closes.
function HTRP_takeDDRPChoice(index)
{
    var choices = this.ddrpChoices(this.ddrpColumn);
    if (this.ddrpOpen == null || choices == null || !(index >= 0 && index < choices.length) || choices[index] == null) return true;
    var row = this.ddrpRow, column = this.ddrpColumn;
    this.setDDRPVisible(row, column, false);
    this.setDDRPItem(row, column, choices[index][1]);
    return true;
}
// The rows of the open box in the marked colour or the plain one.
function HTRP_markDDRPChoice(index)
{
    var box = this.ddrpOpen, choices = this.ddrpChoices(this.ddrpColumn);
    if (box == null || choices == null || !box.getElementsByTagName) return;
    this.ddrpMarked = Math.max(0, Math.min(choices.length - 1, index));
    var all = box.getElementsByTagName("*");
    for (var i = 0; i < all.length; i++) {
        var found = all[i].id ? /_detail_([0-9]+)$$/.exec(all[i].id) : null;
        if (found) all[i].style.backgroundColor = Number(found[1]) == this.ddrpMarked ? RP_DDRP_SELECTED_COLOR : RP_DDRP_NORMAL_COLOR;
    }
}
// A check box carries the on or the off value.
function HTRP_checkboxChanged(row, column, element, onValue, offValue)
{
    if (onValue != null) element.value = element.checked ? onValue : offValue;
    return this.itemChanged(row, column, element.checked || onValue != null ? element.value : "");
}
function HTRP_getChanges()
{
    var text = "";
    for (var i = 0; i < this.rows.length; i++) if (this.rows[i] != null) text += this.rows[i].changeText(i);
    return text;
}
function HTRP_addDDRPOptions(select, table)
{
    for (var i = 0; i + 1 < table.length; i += 2) {
        var o = document.createElement("OPTION");
        o.text = table[i];
        o.value = table[i + 1];
        select.options.add(o);
    }
}
// A drop-down box opens below the cell of its row with the choice of the
// item marked (one box is open at a time), and closes.
function HTRP_setDDRPVisible(row, column, show)
{
    // The box is named by the column object that shows the column.
    var c = this.columns[column];
    var frame = document.getElementById(this.name + "_" + (c != null && c.display != null ? c.display : column) + "_ddrp");
    if (frame == null) return;
    if (!show) {
        frame.style.display = "none";
        if (this.ddrpOpen == frame) this.ddrpOpen = null;
        return;
    }
    if (this.ddrpOpen != null && this.ddrpOpen != frame) this.ddrpOpen.style.display = "none";
    this.ddrpOpen = frame;
    this.ddrpRow = row;
    this.ddrpColumn = column;
    var cell = document.getElementById(this.name + "_" + row + "_" + column);
    if (cell != null && cell.getBoundingClientRect && typeof(window) != "undefined") {
        var at = cell.getBoundingClientRect();
        frame.style.left = (at.left + window.pageXOffset) + "px";
        frame.style.top = (at.bottom + window.pageYOffset) + "px";
    }
    frame.style.display = "block";
    var choices = this.ddrpChoices(column), r = this.rows[row], marked = 0;
    for (var i = 0; choices != null && r != null && i < choices.length; i++)
        if (choices[i] != null && r[column] != null && String(choices[i][1]) == String(r[column])) { marked = i; break; }
    this.markDDRPChoice(marked);
}
function HTRP_setDDRPItem(row, column, value) { return this.itemChanged(row, column, value); }
function HTRP_RegisterEditMask(column, mask) { this.editMasks[column] = mask; }
// Whether a typed character fits the mask (type: the column's validation
// type, 2 and 6 numbers, 3 to 5 dates and times, else text). Keys that
// type nothing always pass.
function RP_EditKeyPressed(element, mask, key, type)
{
    if (key == null || key.length != 1 || mask == null) return true;
    mask = String(mask);
    if (type == 2 || type == 6) {
        if (RP_parseIsDigit(key) || key == "-" || key == "+") return true;
        if (key == RP_ThousandsChar().charAt(0)) return true;
        return type == 6 && key == RP_DecimalChar().charAt(0);
    }
    if (type >= 3 && type <= 5) {
        if (RP_parseIsDigit(key)) return true;
        if (!RP_parseIsAlpha(key)) return mask.indexOf(key) >= 0;
        return mask.toUpperCase().indexOf("AM/PM") >= 0 && "aApPmM".indexOf(key) >= 0;
    }
    var at = element != null && typeof(element.selectionStart) == "number" ? element.selectionStart : 0;
    if (at >= mask.length) return false;
    var m = mask.charAt(at);
    if (m == "$#") return RP_parseIsDigit(key);
    if (m == "a") return isalnum(key);
    if (m == "!" || m == "^") return RP_parseIsAlpha(key);
    if (m == "x") return true;
    return key == m;
}
function RP_HideCalendar(name)
{
    var frame = document.getElementById(name + "_calFrame"), box = document.getElementById(name + "_calendar");
    if (frame != null) frame.style.display = "none";
    if (box != null) box.style.display = "none";
}
#endif

#ifdef QUERYMODERENDERING
function RPQRYTokenizer(text) { this.text = String(text); this.position = 0; }
RPQRYTokenizer.prototype.next = function() {
    while (this.position < this.text.length && RP_parseIsSpace(this.text.charAt(this.position))) this.position++;
    if (this.position >= this.text.length) return null;
    var start = this.position;
    var c = this.text.charAt(this.position);
    if ("<>=!".indexOf(c) >= 0) {
        while (this.position < this.text.length && "<>=!".indexOf(this.text.charAt(this.position)) >= 0) this.position++;
    } else {
        while (this.position < this.text.length && !RP_parseIsSpace(this.text.charAt(this.position)) && "<>=!".indexOf(this.text.charAt(this.position)) < 0) this.position++;
    }
    return this.text.substring(start, this.position);
};
function RPQRY_IsOperator(token) { return token == "=" || token == "<" || token == ">" || token == "<=" || token == ">=" || token == "<>" || token == "!="; }
function HTRP_validateQueryCriterion(text)
{
    var t = new RPQRYTokenizer(text);
    var token = t.next();
    if (token != null && RPQRY_IsOperator(token)) token = t.next();
    return token != null;
}
#endif

#ifdef CLIENTEVENTS
function HTRP_eventImplemented(name) { return typeof(this[name]) == "function"; }
function HTRP_itemClicked(row, column, name, region, level)
{
    if (row >= 0 && this.bHasRowFocusIndicator && this.showRowFocusIndicator) this.showRowFocusIndicator(row);
    this.clickedRow = row;
    this.clickedColumn = column;
    return this.eventImplemented("Clicked") ? this.Clicked(row, name, region, level) : true;
}
function HTRP_itemDoubleClicked(row, column, name, region, level)
{
    return this.eventImplemented("DoubleClicked") ? this.DoubleClicked(row, name, region, level) : true;
}
function HTRP_itemRButtonDown(row, column, name, region, level)
{
    return this.eventImplemented("RButtonDown") ? this.RButtonDown(row, name, region, level) : true;
}
#endif

#ifdef CLIENTCALLBACK
function HTRP_callbackHandler(text) { this.lastCallback = text; }
function HTRP_htmlCallbackHandler(text)
{
    var div = document.getElementById(this.name);
    if (div != null) div.innerHTML = text;
}
// The reply to a callback of an XML-web page is the rows' data, their row
// script in a CDATA section of its root: the script runs and the page's
// rows are built again from the data.
function HTRP_xhtmlCallbackHandler(text)
{
    var renderer = this.xmlRenderer != null ? this.xmlRenderer() : null;
    if (renderer == null || typeof(DOMParser) == "undefined") { this.htmlCallbackHandler(text); return; }
    var xml = new DOMParser().parseFromString(text, "text/xml");
    var root = xml.documentElement;
    if (root == null || root.getElementsByTagName("parsererror").length > 0) return;
    var script = "";
    for (var node = root.firstChild; node != null;) {
        var next = node.nextSibling;
        if (node.nodeType == 4) { script += node.data; root.removeChild(node); }
        node = next;
    }
    // The row script opens by closing the comment its script element opens.
    if (/^\s*\*\//.test(script)) script = "/*" + script;
    if (script != "") (new Function(script))();
    renderer.setData(xml);
}
function HTRP_ddrpCallbackHandler(text)
{
    var div = document.getElementById(this.name + "_ddrp_rows");
    if (div != null) div.innerHTML = text;
}
// Paging by callback: the submit form's fields, filled as for a post-back,
// go to the form's address in the background, and the reply replaces the
// rows shown; the page itself stays. A reply that is not a success leaves
// the rows as they were and its status in callbackStatus.
function HTRP_callbackPaging(action)
{
    if (this.submitForm == null || typeof(XMLHttpRequest) == "undefined") return this.performAction(action);
    if (this.bCallbackPending || this.bSubmitted) return false;
    if (!this.fillActionFields(action)) return false;
    var fields = [];
    for (var i = 0; i < this.submitForm.elements.length; ++i) {
        var field = this.submitForm.elements[i];
        if (field.name) fields.push(encodeURIComponent(field.name) + "=" + encodeURIComponent(field.value));
    }
    var self = this, request = new XMLHttpRequest();
    request.open("POST", this.submitForm.action, true);
    request.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    request.onreadystatechange = function () {
        if (request.readyState != 4) return;
        self.bCallbackPending = false;
        self.callbackStatus = request.status;
        if (request.status == 200) self.xhtmlCallbackHandler(request.responseText);
    };
    this.bCallbackPending = true;
    request.send(fields.join("&"));
    return true;
}
#endif

// The context the server wrote, then a group of what happened since: the
// browser's changes and the action's own items.
function HTRP_GetFullContext()
{
    var extra = "";
    if (this.actionRow >= 0) extra += "(ROW " + this.actionRow + ")";
    if (this.currentRow >= 0) extra += "(CURRENTROW " + this.currentRow + ")";
    if (this.currentColumn >= 0) extra += "(CURRENTCOL " + this.currentColumn + ")";
    if (this.actionArgument != null) extra += "(SORTSTRING '" + HTRP_contextString(this.actionArgument) + "')";
    return (this.context == null ? "" : this.context) + "(" + this.getChanges() + extra + ")";
}
// The submit form's action and context fields for an action; false when
// the edit under way is not accepted.
function HTRP_fillActionFields(action)
{
    if (this.AcceptText != null && this.AcceptText() < 0) return false;
    // A nested report's fields come under the names its section gives them.
    var actionField = this.actionField != null ? this.actionField : this.actionFiled;
    var contextField = this.contextField != null ? this.contextField : this.contextFiled;
    if (actionField != null) actionField.value = action;
    if (contextField != null) contextField.value = this.GetFullContext();
    return true;
}
function HTRP_performAction(action)
{
    if (this.submitForm == null || this.bSubmitted) return false;
    if (!this.fillActionFields(action)) return false;
    this.bSubmitted = true;
    this.submitForm.submit();
    return true;
}
function HTRP_buttonPress(row, name, action)
{
    this.actionRow = row;
    if (this.eventImplemented != null && this.eventImplemented("ButtonClicking") && this.ButtonClicking(row, name) == 1) return false;
    if (this.pagingMode == RP_PAGING_XMLCLIENTSIDE && HTRP_isPagingAction(action)) return this.clientSidePaging(action);
    if (this.pagingMode == RP_PAGING_CALLBACK && this.callbackPaging != null && HTRP_isPagingAction(action))
        return this.callbackPaging(action);
    return this.performAction(action);
}
function HTRP_registerLayerForm(index) { this.layerForms[index] = index; }
// A header's sort: in the browser when the page's rows are built there
// (name: the data element of the column, type "text" or "number"), else
// the server sorts by the column.
function HTRP_sortByHeader(name, type)
{
    var renderer = this.xmlRenderer != null ? this.xmlRenderer() : null;
    if (renderer != null && type != null && renderer.sort(name, type)) return true;
    var prefix = this.name + "_";
    this.actionArgument = (name.indexOf(prefix) == 0 ? name.substring(prefix.length) : name) + " A";
    return this.performAction("Sort");
}
// Paging through rows that the page holds: the browser shows the page, the
// server is asked for nothing.
function HTRP_clientSidePaging(action)
{
    var renderer = this.pagingMode == RP_PAGING_XMLCLIENTSIDE && this.xmlRenderer != null ? this.xmlRenderer() : null;
    if (renderer != null && renderer.page(action)) return true;
    return this.performAction(action);
}
function HTRP_isPagingAction(action)
{
    return action == "PageFirst" || action == "PagePrior" || action == "PageNext" || action == "PageLast";
}

#ifdef ROWFOCUSINDICATOR
// The indicator moves to the row's band: the picture at its offsets from
// the band's corner, or the focus rectangle's four sides round the band.
function HTRP_showRowFocusIndicator(row)
{
    var band = document.getElementById(this.name + "_detail_" + row);
    if (band == null) return;
    var left = band.offsetLeft, top = band.offsetTop, width = band.offsetWidth, height = band.offsetHeight;
    var mark = document.getElementById(this.name + "_rowfocusindicator_wrapper");
    if (mark != null) {
        mark.style.left = (left + Math.max(0, Number(this.rowFocusIndicatorX) || 0)) + "px";
        mark.style.top = (top + Math.max(0, Number(this.rowFocusIndicatorY) || 0)) + "px";
        mark.style.visibility = "visible";
    }
    var sides = {left: [left, top, 0, height], top: [left, top, width, 0], right: [left + width, top, 0, height],
                 bottom: [left, top + height, width, 0]};
    for (var side in sides) {
        var e = document.getElementById(this.name + "_rowfocusindicator_" + side);
        if (e == null) continue;
        e.style.left = sides[side][0] + "px";
        e.style.top = sides[side][1] + "px";
        e.style.width = sides[side][2] + "px";
        e.style.height = sides[side][3] + "px";
        e.style.visibility = "visible";
    }
}
#endif

#ifdef DYNAMICEVENTHOOK
function HTRP_initElement(element) { element.rowpane = this; }
function HTRP_hookElementsEvent()
{
    var all = document.getElementsByTagName("*");
    for (var i = 0; i < all.length; i++) if (all[i].getAttribute && all[i].getAttribute("rowno") != null) this.initElement(all[i]);
}
function HTRP_unhookElementsEvent()
{
    var all = document.getElementsByTagName("*");
    for (var i = 0; i < all.length; i++) if (all[i].rowpane == this) all[i].rowpane = null;
}
#endif

#ifdef CLIENTSCRIPTABLE
function HTRP_DeletedCount() { return this.deletedCount; }
function HTRP_DeleteRow(row) { this.actionRow = row - 1; return this.performAction("DeleteRow"); }
function HTRP_GetClickedColumn() { return this.clickedColumn; }
function HTRP_GetClickedRow() { return this.clickedRow + 1; }
function HTRP_GetColumn() { return this.currentColumn; }
function HTRP_GetNextModified(row)
{
    for (var i = row; i < this.rows.length; i++) if (this.rows[i] != null && this.rows[i].isModified()) return i + 1;
    return 0;
}
function HTRP_GetRow() { return this.currentRow + 1; }
function HTRP_GetItem(row, column) { var r = this.rows[row - 1]; return r == null ? null : r.values[column]; }
function HTRP_GetItemStatus(row, column) { var r = this.rows[row - 1]; return r == null ? -1 : r.itemStatus[column]; }
function HTRP_InsertRow(row) { this.actionRow = row - 1; return this.performAction("InsertRow"); }
function HTRP_ModifiedCount() { var n = 0; for (var i = 0; i < this.rows.length; i++) if (this.rows[i] != null && this.rows[i].isModified()) n++; return n; }
function HTRP_Retrieve() { return this.performAction("Retrieve"); }
function HTRP_RowCount() { return this.rowCount; }
function HTRP_ScrollFirstPage() { return this.clientSidePaging("PageFirst"); }
function HTRP_ScrollLastPage() { return this.clientSidePaging("PageLast"); }
function HTRP_ScrollNextPage() { return this.clientSidePaging("PageNext"); }
function HTRP_ScrollPriorPage() { return this.clientSidePaging("PagePrior"); }
function HTRP_SetScroll(row) { this.actionRow = row - 1; return true; }
function HTRP_SelectRow(row, select) { var r = this.rows[row - 1]; if (r == null) return -1; r.selected = select; return 1; }
function HTRP_IsRowSelected(row) { var r = this.rows[row - 1]; return r != null && r.selected; }
function HTRP_SetItem(row, column, value) { return this.itemChanged(row - 1, column, value, true); }
function HTRP_SetColumn(column) { this.currentColumn = column; return 1; }
function HTRP_SetRow(row) { this.currentRow = row - 1; return 1; }
function HTRP_SetSort(text) { this.sortString = text; return 1; }
function HTRP_Sort() { this.actionArgument = this.sortString; return this.performAction("Sort"); }
function HTRP_Update() { return this.performAction("Update"); }
function HTRP_ExpandAll() { return this.performAction("ExpandAll"); }
function HTRP_CollapseAll() { return this.performAction("CollapseAll"); }
function HTRP_ExpandLevel(level) { return this.performAction("ExpandLevel"); }
function HTRP_CollapseLevel(level) { return this.performAction("CollapseLevel"); }
function HTRP_SelectTreeNode(row) { this.currentRow = row - 1; return 1; }
#endif

// A tree node's toggle icon: on an XML-web page the node opens or closes
// in the browser, elsewhere the server does it.
function HTRP_Collapse(row, icon) {
    var renderer = icon != null && this.xmlRenderer != null ? this.xmlRenderer() : null;
    if (renderer != null && renderer.toggle(icon.id, false)) return 1;
    return this.performAction("Collapse");
}
function HTRP_Expand(row, icon) {
    var renderer = icon != null && this.xmlRenderer != null ? this.xmlRenderer() : null;
    if (renderer != null && renderer.toggle(icon.id, true)) return 1;
    return this.performAction("Expand");
}

#ifdef SHAREDATARENDERING
// A page that names no master keeps its own rows: the rest of its script
// (its context among it) still runs.
function HTRP_share(master)
{
    if (master == null || master == this) return;
    // The master of a page object that shares another's rows is that one.
    if (master.master != null) master = master.master;
    this.master = master;
    master.sharers.push(this);
    this.rows = master.rows;
}
function HTRP_refreshSharedRowpanes() { for (var i = 0; i < this.sharers.length; i++) this.sharers[i].rows = this.rows; }
// The choices of a drop-down report of a page object (rowpane: the page
// object, options: its choices array, the data and display columns of the
// child, the name and number of the page object's column). Shared with the
// page object whose rows the child shows, the choices are that one's rows,
// kept equal to them as they change.
function HTRP_DDRPClass(rowpane, options, dataColumn, displayColumn, name, column)
{
    this.rowpane = rowpane;
    this.options = options instanceof Array ? options : new Array();
    this.dataColumn = dataColumn;
    this.displayColumn = displayColumn;
    this.name = name;
    this.column = column;
    this.selected = -1;
    this.master = null;
    this.columns = new Array();
}
HTRP_DDRPClass.prototype.share = function(master) {
    if (master == null || master.sharers == null) return;
    if (master.master != null) master = master.master;
    this.master = master;
    master.sharers.push(this);
    this.refresh();
};
// The choices made anew from the rows, and the column's fields shown by them.
HTRP_DDRPClass.prototype.refresh = function() {
    var rows = this.master == null ? null : this.master.rows;
    if (rows == null) return;
    this.options.length = 0;
    for (var i = 0; i < rows.length; i++) {
        var r = rows[i];
        if (r == null) continue;
        var shown = r[this.displayColumn], value = r[this.dataColumn];
        this.options.push([shown == null ? "" : String(shown), value == null ? "" : String(value)]);
    }
    var p = this.rowpane;
    if (p != null && p.showItem != null && p.rows != null)
        for (var j = 0; j < p.rows.length; j++) if (p.rows[j] != null) p.showItem(j, this.column);
};
// A value of the shared rows changed.
HTRP_DDRPClass.prototype.showItem = function(row, column) {
    if (column == this.dataColumn || column == this.displayColumn) this.refresh();
};
#endif

#ifdef XMLWEB
// The rows of an XML-web page as the browser shows them: the data, the
// style sheet that turns it into the page's rows, and the division that
// shows them. Paging rewrites the row range of the sheet's detail apply
// (its second apply-templates), sorting its first sort; the division is
// then built again from the data.
var XMLRP_XSL = "http://www.w3.org/1999/XSL/Transform";
function XMLRP_RendererClass(name, xml, xsl, pagingName, count)
{
    this.name = name;
    this.xml = xml;
    this.xsl = xsl;
    this.pagingName = pagingName;
    this.count = count;
}
XMLRP_RendererClass.prototype.transform = function() {
    var div = document.getElementById(this.name);
    if (div == null || typeof(XSLTProcessor) == "undefined" || this.xml == null || this.xsl == null) return false;
    var processor = new XSLTProcessor();
    processor.importStylesheet(this.xsl);
    var rows = processor.transformToFragment(this.xml, document);
    while (div.firstChild != null) div.removeChild(div.firstChild);
    div.appendChild(rows);
    return true;
};
// The first and last data row that the sheet shows; null when the sheet
// shows every row.
XMLRP_RendererClass.prototype.rowRange = function() {
    var applies = this.xsl.getElementsByTagNameNS(XMLRP_XSL, "apply-templates");
    var select = applies.length > 1 ? applies[1].getAttribute("select") : null;
    var found = select == null ? null : /@row >= (-?[0-9]+) and @row <= (-?[0-9]+)/.exec(select);
    return found == null ? null : {apply: applies[1], first: Number(found[1]), last: Number(found[2])};
};
// The row of the data's last detail (the pattern of new rows, row -1, is
// none of them).
XMLRP_RendererClass.prototype.lastRow = function() {
    var details = this.xml.getElementsByTagName("detail"), last = -1;
    for (var i = 0; i < details.length; i++) last = Math.max(last, Number(details[i].getAttribute("row")));
    return last;
};
// PageFirst, PagePrior, PageNext or PageLast: false when the sheet is not
// paged or the action is none of these.
XMLRP_RendererClass.prototype.page = function(action) {
    var range = this.rowRange();
    if (range == null) return false;
    var size = range.last - range.first + 1, first = range.first, last = this.lastRow();
    if (action == "PageFirst") first = 0;
    else if (action == "PagePrior") first = Math.max(0, first - size);
    else if (action == "PageNext") { if (first + size <= last) first += size; }
    else if (action == "PageLast") first = last < 0 ? 0 : Math.floor(last / size) * size;
    else return false;
    range.apply.setAttribute("select", "*[not(self::band_header or self::band_footer)][@row >= " + first +
                             " and @row <= " + (first + size - 1) + "]");
    return this.transform();
};
// Sorts by a data element: ascending, or descending when the rows are
// already sorted by it that way.
XMLRP_RendererClass.prototype.sort = function(select, type) {
    var sorts = this.xsl.getElementsByTagNameNS(XMLRP_XSL, "sort");
    if (sorts.length == 0) return false;
    var sort = sorts[0];
    var order = sort.getAttribute("select") == select && sort.getAttribute("order") == "ascending" ? "descending"
                                                                                                   : "ascending";
    sort.setAttribute("select", select);
    sort.setAttribute("data-type", type);
    sort.setAttribute("order", order);
    return this.transform();
};
// Opens (or closes) the tree node whose toggle icon has the id (the
// page's name, "_plusicon" or "_minusicon" and the node's level, "_" and
// its row): the template of the node's band calls the icons of the other
// state and shows (or no longer shows) the node's lower levels, which
// the band's data holds. False when the sheet has no such node.
XMLRP_RendererClass.prototype.toggle = function(id, open) {
    var found = /_(plus|minus)icon([0-9]+)_([0-9]+)$$/.exec(id);
    if (found == null) return false;
    var level = found[2], band = "band_" + found[3] + "_" + level;
    var templates = this.xsl.getElementsByTagNameNS(XMLRP_XSL, "template");
    for (var i = 0; i < templates.length; i++) {
        var t = templates[i];
        if (t.getAttribute("match") != band) continue;
        var calls = t.getElementsByTagNameNS(XMLRP_XSL, "call-template");
        if (calls.length > 0) calls[0].setAttribute("name", (open ? "minu" : "plus") + level);
        var lower = null;
        for (var c = t.lastChild; c != null && lower == null; c = c.previousSibling)
            if (c.nodeType == 1 && c.namespaceURI == XMLRP_XSL && c.localName == "apply-templates") lower = c;
        if (open && lower == null) {
            lower = this.xsl.createElementNS(XMLRP_XSL, "xsl:apply-templates");
            lower.setAttribute("select", "*[starts-with(name(),'band') or self::detail]");
            t.appendChild(lower);
        } else if (!open && lower != null) {
            t.removeChild(lower);
        }
        return this.transform();
    }
    return false;
};
// New rows from the server: its data takes the place of the old.
XMLRP_RendererClass.prototype.setData = function(xml) {
    this.xml = xml;
    return this.transform();
};
#endif

function HTRP_RowpaneClass(name)
{
    this.name = name;
    this.rows = new Array();
    this.rowInfos = new Array();
    this.columns = new Array();
    this.editMasks = new Array();
    this.sharers = new Array();
    this.layerForms = new Array();
    this.gobs = new Object();
    this.rowHeight = 0;
    this.pageCount = 1;
    this.currPage = 1;
    this.filteredCount = 0;
    this.modifiedCount = 0;
    this.sortString = "";
    this.actionArgument = null;
    this.bSubmitted = false;
    this.bQueryMode = false;
    this.bQuerySort = false;
    this.rowCount = 0;
    this.deletedCount = 0;
    this.currentRow = -1;
    this.currentColumn = -1;
    this.clickedRow = -1;
    this.clickedColumn = -1;
    this.actionRow = -1;
    this.context = "";
    this.submitForm = null;
    this.actionField = null;
    this.contextField = null;
    this.GetFullContext = HTRP_GetFullContext;
    this.performAction = HTRP_performAction;
    this.fillActionFields = HTRP_fillActionFields;
    this.buttonPress = HTRP_buttonPress;
    this.registerLayerForm = HTRP_registerLayerForm;
    this.sortByHeader = HTRP_sortByHeader;
    this.clientSidePaging = HTRP_clientSidePaging;
    this.Collapse = HTRP_Collapse;
    this.Expand = HTRP_Expand;
#ifdef XMLWEB
    this.xmlRenderer = function () {
        var div = document.getElementById(this.name + "_xmlweb");
        return div == null || div.renderer == null ? null : div.renderer;
    };
#endif
    this.getChanges = function() { return ""; };
#ifdef INPUTFORM
    this.itemGainFocus = HTRP_itemGainFocus;
    this.itemLoseFocus = HTRP_itemLoseFocus;
    this.AcceptText = HTRP_acceptText;
    this.itemChanged = HTRP_itemChanged;
    this.itemError = HTRP_itemError;
    this.storeItem = HTRP_storeItem;
    this.showItem = HTRP_showItem;
    this.columnGob = HTRP_columnGob;
    this.keepFocus = HTRP_keepFocus;
    this.refusedElement = null;
    this.itemKeyPress = HTRP_itemKeyPress;
    this.showCalendar = HTRP_showCalendar;
    this.renderCalendar = HTRP_renderCalendar;
    this.calendarMonth = HTRP_calendarMonth;
    this.calendarDay = HTRP_calendarDay;
    this.inputKeyDown = HTRP_inputKeyDown;
    this.ddrpClicked = HTRP_ddrpClicked;
    this.checkboxChanged = HTRP_checkboxChanged;
    this.getChanges = HTRP_getChanges;
    this.setDDRPVisible = HTRP_setDDRPVisible;
    this.setDDRPItem = HTRP_setDDRPItem;
    this.ddrpChoices = HTRP_ddrpChoices;
    this.takeDDRPChoice = HTRP_takeDDRPChoice;
    this.markDDRPChoice = HTRP_markDDRPChoice;
    this.ddrpOpen = null;
    this.ddrpMarked = 0;
    this.RegisterEditMask = HTRP_RegisterEditMask;
#endif
    // Without client events a click, double click or right button changes nothing.
    this.itemClicked = this.itemDoubleClicked = this.itemRButtonDown = function () { return true; };
#ifdef CLIENTEVENTS
    this.eventImplemented = HTRP_eventImplemented;
    this.itemClicked = HTRP_itemClicked;
    this.itemDoubleClicked = HTRP_itemDoubleClicked;
    this.itemRButtonDown = HTRP_itemRButtonDown;
#endif
#ifdef CLIENTCALLBACK
    this.callbackHandler = HTRP_callbackHandler;
    this.htmlCallbackHandler = HTRP_htmlCallbackHandler;
    this.xhtmlCallbackHandler = HTRP_xhtmlCallbackHandler;
    this.ddrpCallbackHandler = HTRP_ddrpCallbackHandler;
    this.callbackPaging = HTRP_callbackPaging;
#endif
#ifdef ROWFOCUSINDICATOR
    this.showRowFocusIndicator = HTRP_showRowFocusIndicator;
#endif
#ifdef DYNAMICEVENTHOOK
    this.initElement = HTRP_initElement;
    this.hookElementsEvent = HTRP_hookElementsEvent;
    this.unhookElementsEvent = HTRP_unhookElementsEvent;
#endif
#ifdef CLIENTSCRIPTABLE
    this.DeletedCount = HTRP_DeletedCount;
    this.DeleteRow = HTRP_DeleteRow;
    this.GetClickedColumn = HTRP_GetClickedColumn;
    this.GetClickedRow = HTRP_GetClickedRow;
    this.GetColumn = HTRP_GetColumn;
    this.GetNextModified = HTRP_GetNextModified;
    this.GetRow = HTRP_GetRow;
    this.GetItem = HTRP_GetItem;
    this.GetItemStatus = HTRP_GetItemStatus;
    this.InsertRow = HTRP_InsertRow;
    this.ModifiedCount = HTRP_ModifiedCount;
    this.Retrieve = HTRP_Retrieve;
    this.RowCount = HTRP_RowCount;
    this.ScrollFirstPage = HTRP_ScrollFirstPage;
    this.ScrollLastPage = HTRP_ScrollLastPage;
    this.ScrollNextPage = HTRP_ScrollNextPage;
    this.ScrollPriorPage = HTRP_ScrollPriorPage;
    this.SetScroll = HTRP_SetScroll;
    this.SelectRow = HTRP_SelectRow;
    this.IsRowSelected = HTRP_IsRowSelected;
    this.SetItem = HTRP_SetItem;
    this.SetColumn = HTRP_SetColumn;
    this.SetRow = HTRP_SetRow;
    this.SetSort = HTRP_SetSort;
    this.Sort = HTRP_Sort;
    this.Update = HTRP_Update;
    this.ExpandAll = HTRP_ExpandAll;
    this.CollapseAll = HTRP_CollapseAll;
    this.ExpandLevel = HTRP_ExpandLevel;
    this.CollapseLevel = HTRP_CollapseLevel;
    this.SelectTreeNode = HTRP_SelectTreeNode;
#endif
#ifdef SHAREDATARENDERING
    this.share = HTRP_share;
    this.refreshSharedRowpanes = HTRP_refreshSharedRowpanes;
#endif
}
#es

#s RP_ShowCodeTableDisplayValue
function RP_ShowCodeTableDisplayValue(formatString, value)
{
    if (value == null) return "";
    var text = String(value);
    for (var i = 0; formatString != null && i + 1 < formatString.length; i += 2)
        if (String(formatString[i + 1]) == text) return formatString[i];
    return text;
}
#es

#s DatetimeManagement
var RP_DAYS_IN_MONTH = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
var RPCAL_BACKGROUND = "white";
var RPCAL_SELECTED = "navy";
var RPCAL_TODAY = "red";

function RP_IsLeapYear(year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
function RP_DaysInMonth(year, month) { return month == 1 && RP_IsLeapYear(year) ? 29 : RP_DAYS_IN_MONTH[month]; }
// The date of a year, a month from 1 and a day; none for a day the month
// does not have.
function RP_DateOfParts(year, month, day)
{
    if (year == null || month == null || day == null) return null;
    if (year < 1 || year > 32000 || month < 1 || month > 12 || day < 1 || day > 31) return null;
    year = Math.trunc(year); month = Math.trunc(month); day = Math.trunc(day);
    if (day > RP_DaysInMonth(year, month - 1)) return null;
    return new RP_DateClass(year - 1900, month - 1, day);
}

// Dates keep the year counted from 1900 and the month counted from 0.
function RP_MakeJSDate(year, month, day, hour, minute, second)
{
    var d = new Date(2000, 0, 1, hour || 0, minute || 0, second || 0);
    d.setFullYear(year + 1900, month, day);
    return d;
}
function RP_DateClass(year, month, day) { this.year = year; this.month = month; this.mon = month; this.day = day; }
RP_DateClass.prototype.toJSDate = function() { return RP_MakeJSDate(this.year, this.month, this.day); };
RP_DateClass.prototype.toString = function() { return RP_Pad(this.year + 1900, 4) + "-" + RP_Pad(this.month + 1, 2) + "-" + RP_Pad(this.day, 2); };
function RP_TimeClass(hour, minute, second, microsecond)
{
    this.hour = hour; this.minute = minute; this.min = minute; this.second = second; this.sec = second;
    this.microsecond = microsecond || 0;
}
RP_TimeClass.prototype.toString = function() { return RP_Pad(this.hour, 2) + ":" + RP_Pad(this.minute, 2) + ":" + RP_Pad(this.second, 2); };
function RP_DatetimeClass(year, month, day, hour, minute, second, microsecond)
{
    this.date = new RP_DateClass(year, month, day);
    this.time = new RP_TimeClass(hour, minute, second, microsecond);
    this.year = year; this.month = month; this.mon = month; this.day = day;
    this.hour = hour; this.minute = minute; this.min = minute; this.second = second; this.sec = second;
}
RP_DatetimeClass.prototype.toJSDate = function() {
    return RP_MakeJSDate(this.date.year, this.date.month, this.date.day, this.time.hour, this.time.minute, this.time.second);
};
RP_DatetimeClass.prototype.toString = function() { return this.date.toString() + " " + this.time.toString(); };
// The datetime of a date (or datetime) and a time (none: midnight).
function RP_DatetimeOf(date, time)
{
    if (date == null) return null;
    var d = date.date != null ? date.date : date;
    var t = time == null ? new RP_TimeClass(0, 0, 0, 0) : (time.time != null ? time.time : time);
    return new RP_DatetimeClass(d.year, d.month, d.day, t.hour, t.minute, t.second, t.microsecond);
}
function RP_DatetimeClass2(jsDate)
{
    return new RP_DatetimeClass(jsDate.getFullYear() - 1900, jsDate.getMonth(), jsDate.getDate(),
                                jsDate.getHours(), jsDate.getMinutes(), jsDate.getSeconds(), 0);
}
function RP_Pad(n, width) { var s = String(n); while (s.length < width) s = "0" + s; return s; }

// The order in which typed dates give their fields, from the locale's
// short date: 1 day first, 2 year first, 0 month first.
function RP_DateOrder()
{
    var f = typeof RP_SHORT_DATE_FORMAT == "string" ? RP_SHORT_DATE_FORMAT : "m/d/yy";
    var m = /[dmy]/i.exec(f), c = m == null ? "m" : m[0].toLowerCase();
    return c == "d" ? 1 : c == "y" ? 2 : 0;
}
var RP_MONTH_WORDS = ["january", "february", "march", "april", "may", "june", "july", "august", "september",
                      "october", "november", "december"];
// Typed input read as the server reads it: a date (kind 2), a time (3) or
// a datetime (1), field by field in the locale's order (a first field of
// four digits is the year), with month names, AM and PM; null for a text
// the server refuses.
function RP_ParseDatetimeText(text, kind)
{
    if (text == null) return null;
    var s = String(text), roles = ["m", "d", "y", "h", "n", "s", "f"], filled = [], value = [0, 0, 0, 0, 0, 0, 0];
    var order = function(o) {
        var r = o == 1 ? ["d", "m", "y"] : o == 2 ? ["y", "m", "d"] : ["m", "d", "y"];
        roles[0] = r[0]; roles[1] = r[1]; roles[2] = r[2];
    };
    var slot = function(r) { return roles.indexOf(r); };
    var has = function(r) { return filled[slot(r)] == true; };
    var get = function(r) { return value[slot(r)]; };
    var put = function(r, v) { value[slot(r)] = v; filled[slot(r)] = true; };
    var isDigit = function(c) { return c >= "0" && c <= "9" && c.length == 1; };
    var isLetter = function(c) { return /^[a-zA-Z]$$/.test(c); };
    order(RP_DateOrder());
    var next = kind == 3 ? 3 : 0, last = kind == 2 ? 2 : 6, i = 0;
    while (i < s.length) {
        var c = s.charAt(i), two = s.substr(i, 2).toUpperCase();
        if (" \t\r\n\v\f".indexOf(c) >= 0) { i++; continue; }
        if (two == "AM") {
            if (!has("h")) return null;
            if (get("h") == 12) put("h", 0);
            else if (get("h") == 0 && !(has("n") && get("n") > 0)) return null;
            i += 2; next = last;
            continue;
        }
        if (two == "PM") {
            if (!has("h")) return null;
            i += 2;
            if (get("h") != 12) {
                if (get("h") + 12 > 23) return null;
                put("h", get("h") + 12); next = last;
            }
            continue;
        }
        if (next > last) return null;
        if ("-/,.:T".indexOf(c) >= 0) {
            if (next == 0 || !filled[next - 1]) return null;
            i++;
            continue;
        }
        var digit = isDigit(c);
        if (!digit && (!isLetter(c) || roles[next] != "m")) return null;
        var start = i;
        while (i < s.length && (digit ? isDigit(s.charAt(i)) : isLetter(s.charAt(i)))) {
            if (i - start == 19) return null;
            i++;
        }
        var token = s.substring(start, i), n = token.length;
        if (n == 19 && i < s.length) return null;
        if (digit) {
            var v = Number(token);
            if (next == 0 && n == 4) order(2);
            var at = next++, role = roles[at];
            if (role == "m" && (v < 1 || v > 12)) return null;
            if (role == "y") { if (n == 2) v = v < 50 ? 2000 + v : 1900 + v; else if (n != 4 || v == 0) return null; }
            if (role == "d" && (v < 1 || v > 31)) return null;
            if ((role == "h" && v > 23) || ((role == "n" || role == "s") && v > 59)) return null;
            if (role == "f") { if (v > 999999) return null; if (n < 6) v *= [1, 100000, 10000, 1000, 100, 10][n]; }
            value[at] = v; filled[at] = true;
        } else {
            var word = token.toLowerCase(), month = -1;
            for (var k = 0; k < 12 && month < 0; k++)
                if (word == RP_MONTH_WORDS[k] || word == RP_MONTH_WORDS[k].substring(0, 3)) month = k + 1;
            if (month < 0) return null;
            value[next] = month; filled[next] = true; next++;
            if (n == 3 && s.charAt(i) == "." && word != "may") i++;
        }
    }
    if (kind == 3 ? !has("h") : !has("y") || !has("m") || !has("d")) return null;
    var year = get("y"), mon = get("m"), day = get("d");
    if (kind != 3 && day > RP_DaysInMonth(year, mon - 1)) return null;
    if (year > 9999) return null;
    if (kind == 2) return new RP_DateClass(year - 1900, mon - 1, day);
    if (kind == 3) return new RP_TimeClass(get("h"), get("n"), get("s"), get("f"));
    return new RP_DatetimeClass(year - 1900, mon - 1, day, get("h"), get("n"), get("s"), get("f"));
}
function RP_DateParse(text) { return RP_ParseDatetimeText(text, 2); }
function RP_TimeParse(text) { return RP_ParseDatetimeText(text, 3); }
function RP_DatetimeParse(text) { return RP_ParseDatetimeText(text, 1); }
function RP_IsDate(text) { return RP_DateParse(text) != null; }
function RP_IsDatetime(text) { return RP_DatetimeParse(text) != null; }
function RP_IsTime(text) { return RP_TimeParse(text) != null; }
function RP_Now() { var d = new Date(); return new RP_TimeClass(d.getHours(), d.getMinutes(), d.getSeconds(), 0); }
function RP_Today() { var d = new Date(); return new RP_DateClass(d.getFullYear() - 1900, d.getMonth(), d.getDate()); }
function RP_DayOfYear(date) { var n = date.day; for (var m = 0; m < date.month; m++) n += RP_DaysInMonth(date.year + 1900, m); return n; }
function RP_DaysBetween(a, b) { return Math.round((b.toJSDate() - a.toJSDate()) / 86400000); }

// A calendar of the page object of the name: the month of the date shown
// (today's without one), the date itself marked.
function RP_NewCalendar(name, date)
{
    var c = new RP_Calendar(name, date == null ? RP_Today() : date);
    c.marked = date;
    return c;
}
function RP_Calendar(name, date) { this.name = name; this.date = date; this.marked = null; }
RP_Calendar.prototype.nextMonth = function() {
    var m = this.date.month + 1, y = this.date.year;
    if (m > 11) { m = 0; y++; }
    this.date = new RP_DateClass(y, m, Math.min(this.date.day, RP_DaysInMonth(y + 1900, m)));
};
RP_Calendar.prototype.priorMonth = function() {
    var m = this.date.month - 1, y = this.date.year;
    if (m < 0) { m = 11; y--; }
    this.date = new RP_DateClass(y, m, Math.min(this.date.day, RP_DaysInMonth(y + 1900, m)));
};
// The month of a calendar as a table: the month and year between the
// buttons to the month before and after, the days' names, and the days by
// weeks from Sunday, each of which its page object takes when clicked; the
// marked date and today stand out.
function RP_RenderCalendar(calendar)
{
    var year = calendar.date.year, month = calendar.date.month, owner = calendar.name;
    var first = RP_MakeJSDate(year, month, 1).getDay();
    var days = RP_DaysInMonth(year + 1900, month);
    var today = RP_Today(), marked = calendar.marked;
    var monthName = RP_MONTH_NAMES[month] != null ? RP_MONTH_NAMES[month] : String(month + 1);
    var button = function(id, step, text) {
        return "<td id=\"" + owner + id + "\" style=\"cursor:pointer\" onclick=\"return " + owner + ".calendarMonth(" + step +
               ");\">" + text + "</td>";
    };
    var html = "<table style=\"background-color:" + RPCAL_BACKGROUND + ";font-size:12px;text-align:center\"><tr>" +
               button("_calPrior", -1, "&lt;") + "<td colspan=\"5\" id=\"" + owner + "_calMonth\">" + monthName + " " +
               (year + 1900) + "</td>" + button("_calNext", 1, "&gt;") + "</tr><tr>";
    for (var w = 0; w < 7; w++) html += "<th>" + (RP_DAY_NAMES[w] != null ? String(RP_DAY_NAMES[w]).substring(0, 2) : "") + "</th>";
    html += "</tr><tr>";
    for (var i = 0; i < first; i++) html += "<td></td>";
    for (var d = 1; d <= days; d++) {
        if ((first + d - 1) % 7 == 0 && d > 1) html += "</tr><tr>";
        var style = "cursor:pointer";
        if (marked != null && marked.year == year && marked.month == month && marked.day == d)
            style += ";color:white;background-color:" + RPCAL_SELECTED;
        else if (today.year == year && today.month == month && today.day == d) style += ";color:" + RPCAL_TODAY;
        html += "<td id=\"" + owner + "_calDay" + d + "\" style=\"" + style + "\" onclick=\"return " + owner +
                ".calendarDay(" + d + ");\">" + d + "</td>";
    }
    return html + "</tr></table>";
}
#es

#s RP_FormatDate
// Date format codes: months 1 to 4 (m to mmmm), days 5 to 8, years 9 and
// 10 (yy, yyyy), hours 11 and 12 (24-hour clock) and 13 and 14 (12-hour
// clock), minutes 15 and 16, seconds 17 and 18, 19 to 22 the half-day
// (AM/PM, am/pm, A/P, a/p), 23 colour 24, 25 [CURRENT], 26 n the first n
// digits of the microseconds; sections marked 29 (value), 30 (null) and
// 31, each closed by 28.
var RPFMT_MONTH = 1;
var RPFMT_MONTH2 = 2;
var RPFMT_MONTHNAME_SHORT = 3;
var RPFMT_MONTHNAME = 4;
var RPFMT_DAY = 5;
var RPFMT_DAY2 = 6;
var RPFMT_DAYNAME_SHORT = 7;
var RPFMT_DAYNAME = 8;
var RPFMT_YEAR2 = 9;
var RPFMT_YEAR4 = 10;
var RPFMT_HOUR = 11;
var RPFMT_HOUR2 = 12;
var RPFMT_HOUR12 = 13;
var RPFMT_HOUR12_2 = 14;
var RPFMT_MINUTE = 15;
var RPFMT_MINUTE2 = 16;
var RPFMT_SECOND = 17;
var RPFMT_SECOND2 = 18;
var RPFMT_AMPM = 19;
var RPFMT_COLOR = 23;
var RPFMT_COLOR_END = 24;
var RPFMT_CURRENT = 25;
var RPFMT_FRACTION = 26;
var RPFMT_END = 28;
var RPFMT_MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                         "October", "November", "December"];
var RPFMT_DAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

function RP_DateEncodingClass(code, text) { this.code = code; this.text = text; }

// A date format compiled into its codes; codes null when the format does
// not compile. The locale's short date, long date and time stand for
// [SHORTDATE] (and [GENERAL]), [LONGDATE] and [TIME].
function RP_DateFormatClass(format)
{
    this.codes = RP_CompileDateFormat(String(format), false);
}
function RP_CompileDateFormat(mask, nested)
{
    if (mask.length == 0) return null;
    var out = [29], sections = 1, twelve = false, hourOpen = false, i = 0;
    var runLength = function(i) {
        var c = mask.charAt(i).toLowerCase(), n = 0;
        while (i + n < mask.length && mask.charAt(i + n).toLowerCase() == c) n++;
        return n;
    };
    while (i < mask.length) {
        var c = mask.charAt(i), n;
        switch (c.toLowerCase()) {
        case "m":
            n = runLength(i);
            if (hourOpen || (i + 3 < mask.length && mask.charAt(i + 3).toLowerCase() == "s")) {
                if (n > 2) return null;
                out.push(n == 1 ? RPFMT_MINUTE : RPFMT_MINUTE2);
                hourOpen = false;
            } else {
                if (n > 4) return null;
                out.push(RPFMT_MONTH + n - 1);
            }
            i += n;
            break;
        case "d":
            n = runLength(i);
            if (n > 4) return null;
            out.push(RPFMT_DAY + n - 1); i += n;
            break;
        case "y":
            n = runLength(i);
            if (n != 2 && n != 4) return null;
            out.push(n == 2 ? RPFMT_YEAR2 : RPFMT_YEAR4); i += n;
            break;
        case "h":
            n = runLength(i);
            if (n > 2) return null;
            out.push((twelve ? RPFMT_HOUR12 : RPFMT_HOUR) + n - 1);
            hourOpen = true; i += n;
            break;
        case "s":
            n = runLength(i);
            if (n > 2) return null;
            out.push(n == 1 ? RPFMT_SECOND : RPFMT_SECOND2); i += n;
            break;
        case "f":
            n = runLength(i);
            if (n > 6) return null;
            out.push(RPFMT_FRACTION, n); i += n;
            break;
        case "a":
            var parts = ["AM/PM", "am/pm", "A/P", "a/p"], code = 0;
            for (var k = 0; k < parts.length && code == 0; k++)
                if (mask.substr(i, parts[k].length) == parts[k]) { code = RPFMT_AMPM + k; n = parts[k].length; }
            if (code == 0) return null;
            out.push(code);
            // Every hour so far is on the 12-hour clock.
            for (var k = 0; k < out.length; k++) {
                if (out[k] == RPFMT_FRACTION) k++;
                else if (out[k] == RPFMT_HOUR || out[k] == RPFMT_HOUR2) out[k] += 2;
            }
            twelve = true; hourOpen = false; i += n;
            break;
        case "\\":
            if (i + 1 >= mask.length) return null;
            out.push(mask.charCodeAt(i + 1)); i += 2;
            break;
        case "'":
            for (i++; ; i++) {
                if (i >= mask.length) return null;
                if (mask.charAt(i) == "'") {
                    if (mask.charAt(i + 1) == "'") { out.push(39); i++; continue; }
                    i++;
                    break;
                }
                out.push(mask.charCodeAt(i));
            }
            break;
        case "\"":
            for (i++; ; i++) {
                if (i >= mask.length) return null;
                if (mask.charAt(i) == "\"") { i++; break; }
                out.push(mask.charCodeAt(i));
            }
            break;
        case "[":
            var key = RP_FormatKey(mask, i);
            if (key == null) return null;
            var color = RP_FormatColor(key.key), name = key.key.toUpperCase();
            if (color == null) return null;
            if (color != "") { out.push(RPFMT_COLOR); RP_FormatPutText(out, color); out.push(RPFMT_COLOR_END); }
            else if (key.key.length > 19) return null;
            else if (name == "CURRENT") out.push(RPFMT_CURRENT);
            else {
                var inner = null;
                if (name == "SHORTDATE" || name == "GENERAL")
                    inner = typeof RP_SHORT_DATE_FORMAT == "string" && RP_SHORT_DATE_FORMAT.length > 0 ? RP_SHORT_DATE_FORMAT : "m/d/yy";
                else if (name == "LONGDATE")
                    inner = typeof RP_LONG_DATE_FORMAT == "string" && RP_LONG_DATE_FORMAT.length > 0 ? RP_LONG_DATE_FORMAT : "mmmm d, yyyy";
                else if (name == "TIME")
                    inner = typeof RP_TIME_FORMAT == "string" && RP_TIME_FORMAT.length > 0 ? RP_TIME_FORMAT : "hh:mm:ss";
                if (inner == null || nested) return null;
                var codes = RP_CompileDateFormat(inner, true);
                if (codes == null) return null;
                for (var k = 1; k < codes.length - 1; k++) out.push(codes[k]);
            }
            i = key.close + 1;
            break;
        case ";":
            out.push(RPFMT_END); i++;
            if (i >= mask.length || sections == 3) return null;
            sections++;
            out.push(28 + sections);
            hourOpen = false;
            break;
        default:
            out.push(mask.charCodeAt(i)); i++;
            break;
        }
    }
    out.push(RPFMT_END);
    return out;
}

function RP_FormatPad(n, width) { var s = String(n); while (s.length < width) s = "0" + s; return s; }
// The text of a date, time or datetime through a date format (the null
// section for null); question marks where the value has no date or time.
function RP_FormatDate(value, format)
{
    if (format == null) return value == null ? "" : String(value);
    var codes = RP_CompileDateFormat(String(format), false);
    if (codes == null) return "";
    var marker = value == null ? 30 : 29, p = 0;
    for (; p < codes.length && codes[p] != marker; p++) if (codes[p] == RPFMT_FRACTION) p++;
    if (p >= codes.length) return "";
    var d = value == null ? null : value.date != null ? value.date : value.year != null ? value : null;
    var t = value == null ? null : value.time != null ? value.time : value.hour != null ? value : null;
    var names = function(table, fallback, k) { return table && typeof table[k] == "string" ? table[k] : fallback[k]; };
    var monthNames = typeof RP_MONTH_NAMES != "undefined" ? RP_MONTH_NAMES : null;
    var dayNames = typeof RP_DAY_NAMES != "undefined" ? RP_DAY_NAMES : null;
    var out = "";
    for (p++; p < codes.length && codes[p] != RPFMT_END; p++) {
        var u = codes[p];
        var month = d != null && d.month >= 0 && d.month <= 11, day = d != null && d.day >= 1 && d.day <= 31;
        var hour12 = t == null ? 0 : t.hour == 0 ? 12 : t.hour > 12 && t.hour <= 23 ? t.hour - 12 : t.hour;
        switch (u) {
        case RPFMT_MONTH: case RPFMT_MONTH2: out += month ? RP_FormatPad(d.month + 1, u == RPFMT_MONTH2 ? 2 : 1) : "??"; break;
        case RPFMT_MONTHNAME_SHORT: out += month ? names(monthNames, RPFMT_MONTH_NAMES, d.month).substring(0, 3) : "??"; break;
        case RPFMT_MONTHNAME: out += month ? names(monthNames, RPFMT_MONTH_NAMES, d.month) : "???"; break;
        case RPFMT_DAY: case RPFMT_DAY2: out += day ? RP_FormatPad(d.day, u == RPFMT_DAY2 ? 2 : 1) : "??"; break;
        case RPFMT_DAYNAME_SHORT: case RPFMT_DAYNAME:
            if (month && day) {
                var w = RP_MakeJSDate(d.year, d.month, d.day).getDay(), name = names(dayNames, RPFMT_DAY_NAMES, w);
                out += u == RPFMT_DAYNAME_SHORT ? name.substring(0, 3) : name;
            } else {
                out += u == RPFMT_DAYNAME_SHORT ? "???" : "??";
            }
            break;
        case RPFMT_YEAR2: out += d != null ? RP_FormatPad((((d.year + 1900) % 100) + 100) % 100, 2) : "??"; break;
        case RPFMT_YEAR4:
            if (d == null) out += "????";
            else out += (d.year + 1900 < 0 ? "-" : "") + RP_FormatPad(Math.abs(d.year + 1900), 4);
            break;
        case RPFMT_HOUR: case RPFMT_HOUR2: out += t != null ? RP_FormatPad(t.hour, u == RPFMT_HOUR2 ? 2 : 1) : "??"; break;
        case RPFMT_HOUR12: case RPFMT_HOUR12_2: out += t != null ? RP_FormatPad(hour12, u == RPFMT_HOUR12_2 ? 2 : 1) : "??"; break;
        case RPFMT_MINUTE: case RPFMT_MINUTE2: out += t != null ? RP_FormatPad(t.minute, u == RPFMT_MINUTE2 ? 2 : 1) : "??"; break;
        case RPFMT_SECOND: case RPFMT_SECOND2: out += t != null ? RP_FormatPad(t.second, u == RPFMT_SECOND2 ? 2 : 1) : "??"; break;
        case 19: case 20: case 21: case 22:
            var k = u - 19;
            if (t == null) out += k < 2 ? "??" : "?";
            else out += (t.hour < 12 || t.hour > 23 ? ["AM", "am", "A", "a"] : ["PM", "pm", "P", "p"])[k];
            break;
        case RPFMT_COLOR:
            while (p + 1 < codes.length && codes[p + 1] != RPFMT_COLOR_END) p++;
            p++;
            break;
        case RPFMT_CURRENT:
            var now = RP_DatetimeClass2(new Date());
            d = now.date; t = now.time;
            break;
        case RPFMT_FRACTION:
            var n = Math.min(codes[++p], 6);
            if (t == null) { for (var q = 0; q < n; q++) out += "?"; break; }
            out += RP_FormatPad(Math.min(Math.max(t.microsecond || 0, 0), 999999), 6).substring(0, n);
            break;
        default:
            out += String.fromCharCode(u);
            break;
        }
    }
    return out;
}
#es

#s NumberManagement
// Whether a text is a number as the server reads typed input: blanks, an
// optional sign, digits (the thousands character counts as one), a decimal
// part, an exponent of at most three digits and value 308, blanks.
function RP_IsValidReal(text, point, group)
{
    if (text == null) return false;
    var s = String(text), state = 1, digits = 0, expDigits = 0, expValue = 0;
    var isDigit = function(c) { return c >= "0" && c <= "9" && c.length == 1; };
    var isSpace = function(c) { return /^\s$$/.test(c); };
    for (var i = 0; i < s.length; i++) {
        var c = s.charAt(i), next = s.charAt(i + 1);
        var exponent = function() {
            expDigits = 0; expValue = 0;
            if ((next == "-" || next == "+") && isDigit(s.charAt(i + 2))) { i++; return true; }
            return isDigit(next);
        };
        if (state == 1) {
            if ((c == "-" || c == "+") && (isDigit(next) || next == point)) state = 2;
            else if (isDigit(c)) { digits++; state = 2; }
            else if (c == point) state = 3;
            else if (!isSpace(c)) return false;
        } else if (state == 2) {
            if (isDigit(c) || c == group) digits++;
            else if (c == "e" || c == "E") { if (!exponent()) return false; state = 4; }
            else if (c == point) state = 3;
            else if (isSpace(c)) state = 5;
            else return false;
        } else if (state == 3) {
            if (isDigit(c)) digits++;
            else if (c == "e" || c == "E") { if (!exponent()) return false; state = 4; }
            else if (isSpace(c)) state = 5;
            else return false;
        } else if (state == 4) {
            if (isDigit(c)) { if (expDigits == 3) return false; expDigits++; expValue = expValue * 10 + Number(c); }
            else if (isSpace(c)) state = 5;
            else return false;
        } else if (!isSpace(c)) {
            return false;
        }
    }
    return digits > 0 && (expDigits == 0 || expValue <= 308);
}
// The text without thousands characters and with "." for the decimal
// character.
function RP_NormalizeReal(text, point, group)
{
    var out = "";
    for (var i = 0; i < text.length; i++) {
        var c = text.charAt(i);
        if (c != group) out += c == point ? "." : c;
    }
    return out;
}
// The number a text starts with (after blanks), 0 when it starts with none.
function RP_LeadingNumber(text)
{
    var m = /^\s*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?/.exec(text);
    if (m == null) return 0;
    var v = Number(m[0]);
    if (isNaN(v)) v = Number(m[0].replace(/[eE].*$$/, ""));
    return isNaN(v) ? 0 : v;
}
// A text as the expressions' NUMBER (kind 0: the number it starts with, 0
// for none), REAL (1: 0 unless the whole text is a number), LONG (2: no
// fraction or exponent, 0 beyond 32 bits) and INTEGER (3: 0 beyond 16 bits)
// read it; null for null.
function RP_TextToNumber(text, kind)
{
    if (text == null) return null;
    var s = String(text), point = RP_DecimalChar().charAt(0), group = RP_ThousandsChar().charAt(0);
    if (kind != 0 && !RP_IsValidReal(s, point, group)) return 0;
    s = RP_NormalizeReal(s, point, group);
    if (kind < 2) return RP_LeadingNumber(s);
    if (/[.eE]/.test(s)) return null;
    var v = RP_LeadingNumber(s);
    if (v > 2147483647 || v < -2147483648) return 0;
    return kind == 3 && (v > 32767 || v < -32768) ? 0 : v;
}
// Typed input: a number as the server reads it (the page's decimal and
// thousands characters unless given), null for any other text.
function RP_ParseFloatString(text, decimalChar, groupChar)
{
    if (text == null) return null;
    var point = decimalChar == null ? RP_DecimalChar().charAt(0) : decimalChar;
    var group = groupChar == null ? RP_ThousandsChar().charAt(0) : groupChar;
    if (!RP_IsValidReal(text, point, group)) return null;
    return Number(RP_Trim(RP_NormalizeReal(String(text), point, group)));
}
// Typed input for a whole number: a number without fraction or exponent.
function RP_ParseIntString(text, groupChar)
{
    if (text == null) return null;
    var point = RP_DecimalChar().charAt(0), group = groupChar == null ? RP_ThousandsChar().charAt(0) : groupChar;
    if (!RP_IsValidReal(text, point, group)) return null;
    var s = RP_Trim(RP_NormalizeReal(String(text), point, group));
    return /[.eE]/.test(s) ? null : Number(s);
}
function RP_FloatParse(text) { return RP_ParseFloatString(text); }
function RP_IntParse(text) { return RP_ParseIntString(text); }
function RP_NumberMaskParse(mask)
{
    var decimals = 0, point = String(mask).indexOf(".");
    if (point >= 0) for (var i = point + 1; i < mask.length && (mask.charAt(i) == "0" || mask.charAt(i) == "$#"); i++) decimals++;
    return decimals;
}
#es

#s RP_FormatNumber
function RP_NumberEncodingClass(codes, positions) { this.codes = codes; this.positions = positions; }
function RP_NumberClass(value) { this.value = value; }

// The locale's currency formats as the page wrote them (their separators
// already the locale's), back in the syntax of a format: the digits with
// "," and ".", every other character quoted.
function RP_CurrencyFormat(localized, fallback)
{
    var f = typeof localized == "string" && localized.length > 0 ? localized : fallback;
    var thousands = RP_ThousandsChar(), point = RP_DecimalChar();
    var out = "", literal = "";
    for (var i = 0; i < f.length; i++) {
        var c = f.charAt(i);
        if (thousands.length > 0 && c == thousands.charAt(0)) c = ",";
        else if (point.length > 0 && c == point.charAt(0)) c = ".";
        var digits = c == "$#" || c == "0" || ((c == "," || c == ".") && /[$#0]/.test(f.charAt(i + 1)) && /[$#0]/.test(f.charAt(i - 1)));
        if (digits) {
            if (literal.length > 0) out += "'" + literal + "'";
            literal = "";
            out += c;
        } else {
            literal += c;
        }
    }
    return literal.length > 0 ? out + "'" + literal + "'" : out;
}
// The currency symbol: what the positive currency format holds besides
// its digits, separators and blanks.
function RP_CurrencySymbol()
{
    var f = typeof RP_POSITIVE_CURRENCY_FORMAT == "string" ? RP_POSITIVE_CURRENCY_FORMAT : "$$";
    var thousands = RP_ThousandsChar().charAt(0), point = RP_DecimalChar().charAt(0), out = "";
    for (var i = 0; i < f.length; i++) {
        var c = f.charAt(i);
        if (c != "$#" && c != "0" && c != " " && c != thousands && c != point) out += c;
    }
    return out.length > 0 ? out : "$$";
}

// A numeric format compiled: sections marked 27 (positive), 28 (negative),
// 29 (zero), 30 (null) and 31, each marker, kind, count, items, 18. The
// kinds: 17 number, 15 percentage, 16 scientific, 14 text (placeholders
// filled digit by digit). Items: 5 and 6 integer digits with and without
// separators (zeros + 1, hashes + 1; with positions, 5 is followed by the
// separators' places), 7 fraction digits, 9 decimal character, 10 colour
// 11, 12 [ENGLISH], 13 [GENERAL], 19 to 22 the scientific items and 2 and 3
// the exponent's sign, 23 placeholders of a text section. Null for a
// format that does not compile.
function RP_NumberFormatClass(format, positions)
{
    this.codes = RP_CompileNumberFormat(String(format), positions);
    this.encoding = new RP_NumberEncodingClass(this.codes, positions);
}
function RP_CompileNumberFormat(mask, positions)
{
    if (mask.length == 0) return null;
    var text = mask, symbol = RP_CurrencySymbol(), thousands = RP_ThousandsChar();
    var whole = mask.toUpperCase() == "[CURRENCY]";
    var out = [], section = 0, start = 0, textSection = false, digitItems = false, point = false, placeholders = 0;
    function isPlaceholder(c) { return c == "$#" || c == "0"; }
    function placeholderAt(i) { return i < text.length && isPlaceholder(text.charAt(i)); }
    function exponentAt(i) {
        var c = text.charAt(i), s = text.charAt(i + 1);
        return (c == "E" || c == "e") && (s == "+" || s == "-") && placeholderAt(i + 2);
    }
    function currencyAt(i) {
        if (symbol.length > 0 && text.substr(i, symbol.length) == symbol) return symbol.length;
        return text.charAt(i) == "$$" ? 1 : 0;
    }
    function isTextSection(i) {
        var first = i;
        while (i < text.length && text.charAt(i) != ";") {
            var c = text.charAt(i), n;
            if ("$#0.% ()+:".indexOf(c) >= 0) i++;
            else if (c == "," && placeholderAt(i + 1)) i++;
            else if (exponentAt(i)) i += 2;
            else if ((n = currencyAt(i)) > 0) i += n;
            else if (c == "-" && i == first && section == 1) i++;
            else if (c == "'") { i++; while (i < text.length && text.charAt(i) != "'") i++; i++; }
            else if (c == "[") { while (i < text.length && text.charAt(i) != "]") i++; i++; }
            else if (c == "\\") i += 2;
            else return true;
        }
        return false;
    }
    function begin(index) {
        section = index; start = out.length;
        out.push(27 + index, 17, 1);
        digitItems = false; point = false; placeholders = 0; textSection = false;
    }
    function end() { out[start + 2] = placeholders + 1; out.push(18); }
    function run(i, code) {
        var zeros = 0, hashes = 0;
        for (; placeholderAt(i); i++) if (text.charAt(i) == "0") zeros++; else hashes++;
        out.push(code, zeros + 1, hashes + 1);
        placeholders += zeros + hashes; digitItems = true;
        return i;
    }
    function integerRun(i) {
        var from = i, zeros = 0, hashes = 0, commas = 0;
        for (; i < text.length; i++) {
            var c = text.charAt(i);
            if (c == "$#") hashes++;
            else if (c == "0") zeros++;
            else if (c == "," && placeholderAt(i + 1)) commas++;
            else break;
        }
        out.push(commas ? 5 : 6);
        if (commas && positions) {
            var total = zeros + hashes, irregular = false, before = 0, previous = -1, firstComma = -1, second = -1, places = [];
            for (var k = from; k < i; k++) {
                if (text.charAt(k) != ",") { before++; continue; }
                if (previous >= 0 && before - previous != 3) irregular = true;
                if (firstComma < 0) firstComma = before; else if (second < 0) second = before;
                previous = before;
                places.push(before + 1);
            }
            if (total - previous != 3) irregular = true;
            if (commas >= 2 && irregular) { out.push(commas + 1); for (var p = 0; p < places.length; p++) out.push(places[p]); out.push(second - firstComma + 1); }
            else out.push(1);
        }
        out.push(zeros + 1, hashes + 1);
        placeholders += zeros + hashes; digitItems = true;
        return i;
    }
    function toTextSection() {
        for (var p = start + 3; p < out.length;) {
            if (out[p] >= 32) p++;
            else if (out[p] == 6) { out[p] = 23; p += 3; }
            else return false;
        }
        out[start + 1] = 14; textSection = true;
        return true;
    }
    function toScientific() {
        for (var p = start + 3; p < out.length;) {
            var u = out[p];
            if (u == 5) { out[p] = 19; p += 1 + (positions ? (out[p + 1] <= 1 ? 1 : out[p + 1] + 1) : 0) + 2; }
            else if (u == 6 || u == 7) { out[p] = u == 6 ? 20 : 21; p += 3; }
            else if (u == 10) { while (p < out.length && out[p] != 11) p++; p++; }
            else p++;
        }
        out[start + 1] = 16;
    }
    function currencyText() {
        var positive = RP_CurrencyFormat(typeof RP_POSITIVE_CURRENCY_FORMAT == "string" ? RP_POSITIVE_CURRENCY_FORMAT : null, "$$$#,$#$#0.00");
        var negative = RP_CurrencyFormat(typeof RP_NEGATIVE_CURRENCY_FORMAT == "string" ? RP_NEGATIVE_CURRENCY_FORMAT : null, "($$$#,$#$#0.00)");
        if (section == 1) return negative;
        return whole && section == 0 ? positive + ";" + negative : positive;
    }
    begin(0);
    if (isTextSection(0)) { textSection = true; out[start + 1] = 14; }
    var i = 0;
    while (i < text.length) {
        var c = text.charAt(i), n;
        if (c == ";") {
            end(); i++;
            if (i >= text.length || section + 1 == 5) return null;
            begin(section + 1);
            if (isTextSection(i)) { textSection = true; out[start + 1] = 14; }
            continue;
        }
        if (textSection) {
            if (isPlaceholder(c)) { out.push(23, 2, 1); placeholders++; }
            else if (c == ",") RP_FormatPutText(out, thousands);
            else if (c == ".") out.push(9);
            else if (c == "\\") { if (i + 1 >= text.length) return null; out.push(text.charCodeAt(++i)); }
            else out.push(text.charCodeAt(i));
            i++;
            continue;
        }
        if (isPlaceholder(c)) {
            if (digitItems) { if (!toTextSection()) return null; }
            else i = integerRun(i);
            continue;
        }
        if (c == ".") {
            if (point) return null;
            point = true; out.push(9); i++;
            if (placeholderAt(i)) i = run(i, 7);
            continue;
        }
        if (c == "%") {
            if (out[start + 1] != 17) return null;
            out.push(37); out[start + 1] = 15; i++;
            continue;
        }
        if (c == "\\") {
            if (i + 1 >= text.length) return null;
            out.push(text.charCodeAt(i + 1)); i += 2;
            continue;
        }
        if (c == "'") {
            for (i++; ; i++) {
                if (i >= text.length) return null;
                if (text.charAt(i) == "'") break;
                out.push(text.charCodeAt(i));
            }
            i++;
            continue;
        }
        if (c == "[") {
            var k = RP_FormatKey(text, i);
            if (k == null) return null;
            var color = RP_FormatColor(k.key), name = k.key.toUpperCase();
            if (color == null) return null;
            if (color != "") { out.push(10); RP_FormatPutText(out, color); out.push(11); }
            else if (k.key.length > 19) return null;
            else if (name == "ENGLISH") out.push(12);
            else if (name == "GENERAL") out.push(13);
            else if (name == "CURRENCY") {
                if (section >= 3) return null;
                // The locale's currency format stands in for the key and is read next.
                text = text.substring(0, i) + currencyText() + text.substring(k.close + 1);
                continue;
            }
            else return null;
            i = k.close + 1;
            continue;
        }
        if (exponentAt(i)) {
            if (out[start + 1] != 17) return null;
            out.push(text.charCodeAt(i), text.charAt(i + 1) == "+" ? 2 : 3);
            toScientific();
            i = run(i + 2, 22);
            continue;
        }
        if ((n = currencyAt(i)) > 0) { RP_FormatPutText(out, text.substr(i, n)); i += n; continue; }
        if (" ()+:-".indexOf(c) >= 0) { out.push(text.charCodeAt(i)); i++; continue; }
        // A character a number does not know: the section shows digits one
        // by one, and the character is read again as text.
        if (!toTextSection()) return null;
    }
    end();
    return out;
}

// The unit after the item at p.
function RP_NumberNextItem(codes, p, positions)
{
    var u = codes[p++];
    if (u == 5 || u == 19) return p + (positions ? (codes[p] <= 1 ? 1 : codes[p] + 1) : 0) + 2;
    if (u == 6 || u == 7 || u == 20 || u == 21 || u == 22 || u == 23) return p + 2;
    if (u == 10) { while (p < codes.length && codes[p] != 11) p++; return p + 1; }
    return p;
}
function RP_NumberCounts(codes, p, positions)
{
    var u = codes[p++], list = null;
    if (positions && (u == 5 || u == 19)) { if (codes[p] > 1) list = p; p += codes[p] <= 1 ? 1 : codes[p] + 1; }
    return {zeros: Math.max(codes[p] - 1, 0), hashes: Math.max(codes[p + 1] - 1, 0), list: list};
}
// The digits of a number: its decimal exponent (digits before the point)
// and its significant digits.
function RP_DigitRecord(exp, digits) { this.exp = exp; this.digits = digits; }
RP_DigitRecord.prototype.at = function(k) { return k >= 0 && k < this.digits.length ? this.digits.charAt(k) : "0"; };
RP_DigitRecord.prototype.roundTo = function(k) {
    if (k < 0 || this.digits.length <= k) return;
    var up = this.digits.charAt(k) >= "5", d = this.digits.substring(0, k).split("");
    if (up) {
        var i = k - 1;
        for (; i >= 0; i--) { if (d[i] != "9") { d[i] = String.fromCharCode(d[i].charCodeAt(0) + 1); break; } d[i] = "0"; }
        if (i < 0) { d = ["1"]; this.exp++; }
    }
    this.digits = d.join("");
};
RP_DigitRecord.prototype.stripZeros = function() {
    this.digits = this.digits.replace(/0+$$/, "");
    if (this.digits.length == 0) this.exp = 0;
};
function RP_DigitsOf(x, fraction, round)
{
    if (round) {
        var p = Math.pow(10, fraction), s = x * p;
        if (isFinite(s) && isFinite(p)) {
            s += x < 0 ? -1e-13 : 1e-13;
            s = s < 0 ? -Math.round(-s) : Math.round(s);
            x = s / p;
        }
    }
    x = Math.abs(x);
    var r = new RP_DigitRecord(0, "");
    if (x == 0 || !isFinite(x)) return r;
    var e = x.toExponential(15), at = e.indexOf("e");
    r.digits = e.substring(0, at).replace(".", "");
    r.exp = Number(e.substring(at + 1)) + 1;
    if (r.digits.length == 16) {
        var a = r.digits.charAt(14), b = r.digits.charAt(15);
        if ((a == "9" && b == "9") || (a == "0" && b == "1")) r.roundTo(15);
    }
    r.stripZeros();
    return r;
}

// The text of a number through a numeric format: the section for its sign
// (the null section for null), the locale's decimal and thousands
// characters. With positions the separators stand where the format puts
// them.
function RP_FormatNumber(value, format, positions)
{
    if (format == null) return value == null ? "" : String(value);
    var codes = RP_CompileNumberFormat(String(format), positions);
    if (codes == null) return "";
    var v = value == null ? 0 : Number(value);
    var sign = v > 0 ? 1 : v < 0 ? -1 : 0;
    var marker = value == null ? 30 : sign > 0 ? 27 : sign < 0 ? 28 : 29;
    var findSection = function(m) {
        for (var p = 0; p < codes.length;) {
            if (codes[p] == m) return p;
            p += 3;
            while (p < codes.length && codes[p] != 18) p = RP_NumberNextItem(codes, p, positions);
            p++;
        }
        return -1;
    };
    var at = findSection(marker), pending = false;
    if (at < 0) {
        if (value == null) return "";
        marker = 27;
        at = findSection(27);
        if (at < 0) return "";
        pending = sign < 0;
    }
    var kind = codes[at + 1], items = at + 3;
    var fractionItem = -1, general = false, textPoint = false, textInteger = 0, textFraction = 0, sciInteger = 0, sciFraction = 0;
    for (var p = items; p < codes.length && codes[p] != 18; p = RP_NumberNextItem(codes, p, positions)) {
        var u = codes[p], c;
        if (u == 7) { if (fractionItem < 0) { c = RP_NumberCounts(codes, p, positions); fractionItem = c.zeros + c.hashes; } }
        else if (u == 19 || u == 20) { c = RP_NumberCounts(codes, p, positions); sciInteger += c.zeros + c.hashes; }
        else if (u == 21) { c = RP_NumberCounts(codes, p, positions); sciFraction += c.zeros + c.hashes; }
        else if (u == 13) general = true;
        else if (u == 9) textPoint = true;
        else if (u == 23) { c = RP_NumberCounts(codes, p, positions); if (textPoint) textFraction += c.zeros + c.hashes; else textInteger += c.zeros + c.hashes; }
    }
    var scientific = kind == 16 || general, zeroSection = marker == 29 && sign == 0;
    var fraction = kind == 14 ? (textPoint ? textFraction : 0) : fractionItem > 0 ? fractionItem : 0;
    var r = zeroSection ? new RP_DigitRecord(0, "") : RP_DigitsOf(kind == 15 ? v * 100 : v, fraction, !scientific);
    if (kind == 16 && sciInteger + sciFraction > 0) r.roundTo(sciInteger + sciFraction);

    var point = RP_DecimalChar(), thousands = RP_ThousandsChar(), grouping = 3, out = "";
    var minus = function() { if (pending) out += "-"; pending = false; };
    var lastNonZero = function() { var k = r.digits.length - 1; while (k >= 0 && r.digits.charAt(k) == "0") k--; return k; };
    var separatorAt = function(n, count, list) {
        if (list == null) return grouping > 0 && n % grouping == 0;
        var commas = codes[list] - 1;
        for (var i = 0; i < commas; i++) if (n == count - (codes[list + 1 + i] - 1)) return true;
        var first = count - (codes[list + 1] - 1), distance = codes[list + commas + 1] - 1;
        return n >= count && distance > 0 && n > first && (n - first) % distance == 0;
    };
    var grouped = function(length, count, list, group, digit) {
        for (var k = 0; k < length; k++) {
            out += digit(k);
            var n = length - 1 - k;
            if (group && n > 0 && separatorAt(n, count, list)) out += thousands;
        }
    };
    var intDigits = r.exp > 0 ? r.exp : 0;
    var textLength = Math.max(intDigits, textInteger), textExtra = textLength - textInteger, cursor = 0;
    var firstRun = true, pointWritten = false, sciExp = r.digits.length == 0 ? 0 : r.exp - sciInteger;
    var textRun = function(count) {
        minus();
        var pad = textLength - intDigits;
        for (var k = 0; k < count; k++, cursor++)
            out += cursor < textLength ? (cursor < pad ? "0" : r.at(cursor - pad)) : r.at(r.exp + cursor - textLength);
    };
    for (var p = items; p < codes.length && codes[p] != 18; p = RP_NumberNextItem(codes, p, positions)) {
        var u = codes[p], c;
        switch (u) {
        case 5: case 6:
            minus();
            c = RP_NumberCounts(codes, p, positions);
            var length = Math.max(intDigits, c.zeros), pad = length - intDigits;
            grouped(length, c.zeros + c.hashes, c.list, u == 5, function(k) { return k < pad ? "0" : r.at(k - pad); });
            break;
        case 9:
            if (kind == 14 && !pointWritten && cursor < textLength) textRun(textLength - cursor);
            minus();
            pointWritten = true;
            out += point;
            break;
        case 7:
            minus();
            c = RP_NumberCounts(codes, p, positions);
            var last = lastNonZero() - r.exp;
            for (var k = 0; k < c.zeros; k++) out += r.at(r.exp + k);
            for (var k = c.zeros; k < c.zeros + c.hashes && k <= last; k++) out += r.at(r.exp + k);
            break;
        case 10: case 12:
            break;
        case 13:
            pending = false;
            if (zeroSection || r.digits.length == 0) { out += "0"; break; }
            if (sign < 0) out += "-";
            if (r.exp >= -4 && r.exp <= 16) {
                if (r.exp <= 0) { out += "0" + point; for (var k = 0; k < -r.exp; k++) out += "0"; out += r.digits; }
                else {
                    for (var k = 0; k < r.exp; k++) out += r.at(k);
                    if (r.digits.length > r.exp) out += point + r.digits.substring(r.exp);
                }
            } else {
                out += r.digits.charAt(0) + point + (r.digits.length > 1 ? r.digits.substring(1) : "0");
                out += "E" + (r.exp - 1 < 0 ? "-" : "+") + Math.abs(r.exp - 1);
            }
            break;
        case 23:
            c = RP_NumberCounts(codes, p, positions);
            var count = c.zeros + c.hashes;
            if (!pointWritten && firstRun) { count += textExtra; firstRun = false; }
            textRun(count);
            break;
        case 19: case 20:
            minus();
            c = RP_NumberCounts(codes, p, positions);
            grouped(c.zeros + c.hashes, c.zeros + c.hashes, c.list, u == 19, function(k) { return r.at(k); });
            break;
        case 21:
            minus();
            c = RP_NumberCounts(codes, p, positions);
            var lastSci = lastNonZero() - sciInteger;
            for (var k = 0; k < c.zeros; k++) out += r.at(sciInteger + k);
            for (var k = c.zeros; k < c.zeros + c.hashes && k <= lastSci; k++) out += r.at(sciInteger + k);
            break;
        case 2: out += sciExp < 0 ? "-" : "+"; break;
        case 3: if (sciExp < 0) out += "-"; break;
        case 22:
            c = RP_NumberCounts(codes, p, positions);
            var e = String(Math.abs(sciExp));
            while (e.length < c.zeros) e = "0" + e;
            out += e;
            break;
        default:
            out += String.fromCharCode(u);
            break;
        }
    }
    return out;
}
#es

#s StringManagement
function RP_StringParse(text) { return text == null ? null : String(text); }
function RP_IsString(text) { return text != null; }
function RP_StringMaskParse(mask)
{
    var count = 0;
    for (var i = 0; i < mask.length; i++) if ("!^$#a".indexOf(mask.charAt(i)) >= 0) count++;
    return count;
}
#es

#s RP_FormatString
function RP_StringEncodingClass(code, literal) { this.code = code; this.literal = literal; }
// A string format compiled: sections marked 29 (value), 30 (null) and 31,
// each closed by 5; 1 stands for the value's next character ("@"), 2 for
// the whole value ([GENERAL]), 3 colour 4. Codes null when the format does
// not compile; an empty format has no section.
function RP_StringFormatClass(format)
{
    var mask = String(format), out = [], sections = 1, i = 0;
    this.codes = null;
    if (mask.length > 0) out.push(29);
    while (i < mask.length) {
        var c = mask.charAt(i);
        if (c == "@") { out.push(1); i++; }
        else if (c == ";") {
            out.push(5);
            if (sections == 3) return;
            sections++;
            out.push(28 + sections); i++;
        } else if (c == "'") {
            for (i++; i < mask.length && mask.charAt(i) != "'"; i++) out.push(mask.charCodeAt(i));
            if (i < mask.length) i++;
        } else if (c == "\\") {
            if (i + 1 < mask.length) out.push(mask.charCodeAt(i + 1));
            i += 2;
        } else if (c == "[") {
            var key = RP_FormatKey(mask, i);
            if (key == null) return;
            var color = RP_FormatColor(key.key);
            if (color == null) return;
            if (color != "") { out.push(3); RP_FormatPutText(out, color); out.push(4); }
            else if (key.key.length <= 19 && key.key.toUpperCase() == "GENERAL") out.push(2);
            else return;
            i = key.close + 1;
        } else {
            out.push(mask.charCodeAt(i)); i++;
        }
    }
    out.push(5);
    this.codes = out;
}
function RP_StringClass(value) { this.value = value; }
// The text of a value through a string format: the null section for
// null; without the section a value stands as it is.
function RP_FormatString(value, format)
{
    var text = value == null ? "" : String(value);
    var codes = format == null ? null : new RP_StringFormatClass(format).codes;
    var marker = value == null ? 30 : 29, p = codes == null ? -1 : codes.indexOf(marker);
    if (p < 0) return value == null ? "" : text;
    var out = "", k = 0;
    for (p++; p < codes.length && codes[p] != 5; p++) {
        var u = codes[p];
        if (u == 1) out += k < text.length ? text.charAt(k++) : " ";
        else if (u == 2) out += text;
        else if (u == 3) { while (p + 1 < codes.length && codes[p + 1] != 4) p++; p++; }
        else out += String.fromCharCode(u);
    }
    return out;
}
#es

#s RP_LeftTrim
function RP_LeftTrim(text)
{
    if (text == null) return null;
    var s = String(text), i = 0;
    while (i < s.length && RP_parseIsSpace(s.charAt(i))) i++;
    return s.substring(i);
}
#es

#s RP_RightTrim
function RP_RightTrim(text)
{
    if (text == null) return null;
    var s = String(text), i = s.length;
    while (i > 0 && RP_parseIsSpace(s.charAt(i - 1))) i--;
    return s.substring(0, i);
}
#es

#s RP_DaysAfter
function RP_DaysAfter(a, b)
{
    if (a == null || b == null) return null;
    return RP_DaysBetween(a.date != null ? a.date : a, b.date != null ? b.date : b);
}
#es

#s RP_SecondsAfter
function RP_SecondsAfter(a, b)
{
    if (a == null || b == null) return null;
    return (b.hour - a.hour) * 3600 + (b.minute - a.minute) * 60 + (b.second - a.second);
}
#es

#s RP_Fact
function RP_Fact(n)
{
    if (n == null || n != Math.floor(n) || n < 1 || n >= 171) return null;
    var f = 1;
    for (var i = 2; i <= n; i++) f *= i;
    return f;
}
#es

#s RP_LogTen
function RP_LogTen(n) { return n == null || n <= 0 ? null : Math.log(n) / Math.LN10; }
#es

#s RP_Sign
function RP_Sign(n) { return n == null ? null : n > 0 ? 1 : n < 0 ? -1 : 0; }
#es

#s RP_Truncate
function RP_Truncate(n, places)
{
    if (n == null || places == null) return null;
    var f = Math.pow(10, places);
    return (n < 0 ? Math.ceil(n * f) : Math.floor(n * f)) / f;
}
#es

#s RP_Between
function RP_Between(value, low, high) { return value == null || low == null || high == null ? null : value >= low && value <= high; }
#es

#s RP_BetweenByFunc
function RP_BetweenByFunc(value, low, high, compare)
{
    if (value == null || low == null || high == null) return null;
    return compare(value, low) >= 0 && compare(value, high) <= 0;
}
#es

#s RP_In
// RP_In(value, v1, v2, ...), or RP_In(value, [v1, v2, ...]).
function RP_In(value)
{
    if (value == null) return null;
    var list = arguments.length == 2 && arguments[1] instanceof Array ? arguments[1] : Array.prototype.slice.call(arguments, 1);
    for (var i = 0; i < list.length; i++) if (list[i] == value) return true;
    return false;
}
#es

#s RP_InByFunc
// RP_InByFunc(value, compare, v1, v2, ...), or RP_InByFunc(value, [v1, ...], compare).
function RP_InByFunc(value, compare)
{
    if (value == null) return null;
    var list;
    if (compare instanceof Array) { list = compare; compare = arguments[2]; }
    else list = Array.prototype.slice.call(arguments, 2);
    for (var i = 0; i < list.length; i++) if (list[i] != null && compare(value, list[i]) == 0) return true;
    return false;
}
#es

#s RP_ConvertLike
function RP_ConvertLike(pattern)
{
    var out = "^";
    for (var i = 0; i < pattern.length; i++) {
        var c = pattern.charAt(i);
        if (c == "%") out += ".*";
        else if (c == "_") out += ".";
        else if ("\\^$$.|?*+()[]{}".indexOf(c) >= 0) out += "\\" + c;
        else out += c;
    }
    return new RegExp(out + "$$");
}
#es

#s RP_Fill
function RP_Fill(text, length)
{
    if (text == null || length == null) return null;
    var s = String(text), out = "";
    if (s.length == 0) return "";
    while (out.length < length) out += s;
    return out.substring(0, length);
}
#es

#s RP_Mid
function RP_Mid(text, start, length)
{
    if (text == null || start == null) return null;
    if (start < 1) return "";
    return length == null ? String(text).substring(start - 1) : String(text).substr(start - 1, Math.max(length, 0));
}
#es

#s RP_Replace
function RP_Replace(text, start, count, other)
{
    if (text == null || start == null || count == null || other == null) return null;
    var s = String(text);
    return s.substring(0, start - 1) + other + s.substring(start - 1 + count);
}
#es

#s RP_Right
function RP_Right(text, count)
{
    if (text == null || count == null) return null;
    var s = String(text);
    return count >= s.length ? s : s.substring(s.length - count);
}
#es

#s RP_Space
function RP_Space(count)
{
    if (count == null) return null;
    // At least one blank, at most as many as a text holds.
    var n = Math.max(Math.trunc(count), 1);
    if (n > 32000) return null;
    var out = "";
    for (var i = 0; i < n; i++) out += " ";
    return out;
}
#es

#s RP_WordCap
function RP_WordCap(text)
{
    if (text == null) return null;
    var s = String(text).toLowerCase(), out = "", start = true;
    for (var i = 0; i < s.length; i++) {
        var c = s.charAt(i);
        out += start ? c.toUpperCase() : c;
        start = RP_parseIsSpace(c);
    }
    return out;
}
#es

#s RP_DatetimeToDate
function RP_DatetimeToDate(value) { return value == null ? null : value.date; }
#es

#s RP_DatetimeToTime
function RP_DatetimeToTime(value) { return value == null ? null : value.time; }
#es

#s RP_RelativeDate
function RP_RelativeDate(date, days)
{
    if (date == null || days == null) return null;
    var d = RP_MakeJSDate(date.year, date.month, date.day + days);
    return new RP_DateClass(d.getFullYear() - 1900, d.getMonth(), d.getDate());
}
#es

#s RP_RelativeTime
function RP_RelativeTime(time, seconds)
{
    if (time == null || seconds == null) return null;
    // None beyond the day.
    var total = time.hour * 3600 + time.minute * 60 + time.second + Math.trunc(seconds);
    if (total < 0 || total >= 86400) return null;
    return new RP_TimeClass(Math.floor(total / 3600), Math.floor(total / 60) % 60, total % 60, 0);
}
#es

#s RP_DatetimeCompare
// Dates count as midnight.
function RP_DatetimeCompare(a, b)
{
    var da = a.date != null ? a.date : a, db = b.date != null ? b.date : b;
    var ta = a.time != null ? a.time : a, tb = b.time != null ? b.time : b;
    var x = [da.year, da.month, da.day, ta.hour || 0, ta.minute || 0, ta.second || 0];
    var y = [db.year, db.month, db.day, tb.hour || 0, tb.minute || 0, tb.second || 0];
    for (var i = 0; i < 6; i++) if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}
#es

#s RP_DateCompare
function RP_DateCompare(a, b)
{
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    return a.day == b.day ? 0 : a.day < b.day ? -1 : 1;
}
#es

#s RP_TimeCompare
function RP_TimeCompare(a, b)
{
    var x = a.hour * 3600 + a.minute * 60 + a.second, y = b.hour * 3600 + b.minute * 60 + b.second;
    return x == y ? 0 : x < y ? -1 : 1;
}
#es

#s RP_DayNumber
function RP_DayNumber(date) { return date == null ? null : date.toJSDate().getDay() + 1; }
#es

#s RP_DayName
function RP_DayName(date) { return date == null ? null : RP_DAY_NAMES[date.toJSDate().getDay()]; }
#es
