#pragma once
// Tests of generated web pages: a shell command's output, and the page's
// scripts run under node as a browser runs them, with a document that holds
// the page's submit form ("<name>_submitForm" with its action and context
// fields) and data form, then a scenario; what the scenario prints.
#include <cstdio>
#include <fstream>
#include <string>

// The command's output and error output; "(failed)" appended when it
// exits with a failure.
inline std::string kvShellOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    if (::pclose(p) != 0) out += "(failed)";
  }
  return out;
}

// scripts: the file of the page's scripts in document order ending with
// "var PAGE_CONTROLS = [...]"; the run file is written beside it. The
// scenario sees f (the submit form) and fire(name, event, value), which
// runs a control's handler with this.value (and this.checked) = value.
inline std::string kvRunPageScripts(const std::string& scripts, const std::string& name,
                                    const std::string& scenario) {
  const std::string run = scripts + ".run.js";
  std::ofstream(run) << "globalThis.submitted = 0;\n"
      "function field() { return { value: '' }; }\n"
      "var submitForm = { " << name << "_action: field(), " << name << "_context: field(),\n"
      "  submit: function() { submitted++; } };\n"
      "globalThis.document = { " << name << "_submitForm: submitForm, " << name << "_dataForm: {},\n"
      "  getElementById: function() { return null; }, getElementsByTagName: function() { return []; } };\n"
      // As a browser runs them: in the global scope, where handlers find them.
      "(0, eval)(require('fs').readFileSync('" << scripts << "', 'utf8'));\n"
      "var f = document." << name << "_submitForm;\n"
      "function fire(control, event, value) {\n"
      "  var c = PAGE_CONTROLS.filter(function(x) { return x.name == control; })[0];\n"
      "  return new Function(c[event]).call({ value: value, checked: value });\n"
      "}\n"
      << scenario << "\n";
  return kvShellOutput("/usr/bin/node " + run);
}
