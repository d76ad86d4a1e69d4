#pragma once
// Tests of generated web pages: a shell command's output, and the page's
// scripts run under node as a browser runs them, with a document that holds
// the page's submit form ("<name>_submitForm" with its action and context
// fields) and data form, then a scenario; what the scenario prints. Pages
// loaded in a headless browser, with what it reports. Needs KV_WEB_SOURCE.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// What a headless browser made of a page (engine/web/cdp_pipe.py): its
// uncaught exceptions, console errors, resources that did not load and the
// texts of the dialogs it opened, and one answer per step (a text as it is, anything else as JSON; "! TEXT"
// when the step threw).
struct KvBrowserPage {
  std::string file;
  std::vector<std::string> exceptions, console, network, answers, dialogs;
};
struct KvBrowserRun {
  bool ran = false;  // false when the browser did not answer
  std::vector<KvBrowserPage> pages;
  std::string output;  // every line, for messages
};

// Runs the steps in one browser: "@load FILE" loads a page file, "@click"
// clicks every link and control of the page, "@zoom PERCENT" zooms the
// window, any other step is a script expression evaluated in the page. A
// run in which the browser did not answer or a page did not load (a
// browser started on a busy machine may find no network for a while) is
// made again, up to ATTEMPTS runs in all.
inline KvBrowserRun kvRunInBrowser(const std::vector<std::string>& steps, int attempts = 3) {
  auto quoted = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string command = "/usr/bin/python3 " KV_WEB_SOURCE "/cdp_pipe.py";
  for (const std::string& s : steps) command += " " + quoted(s);
  KvBrowserRun run;
  for (int attempt = 0; attempt < attempts && !run.ran; ++attempt) {
    run.output = kvShellOutput(command);
    run.ran = run.output.find("(failed)") == std::string::npos;
  }
  std::size_t at = 0;
  while (at < run.output.size()) {
    std::size_t end = run.output.find('\n', at);
    if (end == std::string::npos) end = run.output.size();
    const std::string line = run.output.substr(at, end - at);
    at = end + 1;
    const std::size_t blank = line.find(' ');
    const std::string kind = line.substr(0, blank), rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (kind == "page") run.pages.push_back({rest, {}, {}, {}, {}, {}});
    if (run.pages.empty()) continue;
    KvBrowserPage& p = run.pages.back();
    if (kind == "exception") p.exceptions.push_back(rest);
    else if (kind == "console") p.console.push_back(rest);
    else if (kind == "network") p.network.push_back(rest);
    else if (kind == "dialog") p.dialogs.push_back(rest);
    else if (kind == "=") p.answers.push_back(rest);
    else if (kind == "!") p.answers.push_back(line);
  }
  return run;
}
