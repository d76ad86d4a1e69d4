// PostScript to PDF: finds Ghostscript's console program through the
// registry keys its installers write, in a "gs" folder beside the
// application or the engine library, or on the search path, and runs it
// with the PDF-writing device.
//
// The program runs with one argument per option and file (names are never
// pasted into a command line), GS_LIB is set in the child's environment
// only, the exit code decides the result, and the PostScript file is removed
// only after a successful conversion.
#include "base/print/ps2pdf.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/values/values.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/ui/input.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The console program's name here.
constexpr const char* kProgram = "gs";

struct Found {
  std::string program;
  std::optional<std::string> gsLib;  // none: GS_LIB is removed for the child
};

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T** out() { return &p; }
};

Ref<ISH_String> str(const char16_t* s) {
  Ref<ISH_String> r;
  CreateString(s, r.out());
  return r;
}

std::optional<std::u16string> string_value(ISH_Registry* key, const char16_t* name) {
  Ref<ISH_String> n = str(name);
  Ref<ISH_String> text;
  if (!n.p || key->GetStringValue(n.p, text.out()) < 0 || !text.p) return std::nullopt;
  const char16_t* t = nullptr;
  if (text.p->GetText(&t) < 0 || !t) return std::nullopt;
  return std::u16string(t);
}

bool is_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The registry: the first Ghostscript key that exists, its first subkey,
// GS_DLL's folder and GS_LIB. False when no key could be read.
bool from_registry(std::optional<Found>* found) {
  // A 64-bit process has one registry view here.
  const kvp::REGSAM access = kvp::KEY_READ;
  for (const char16_t* keyName : {u"SOFTWARE\\AFPL Ghostscript", u"SOFTWARE\\GPL Ghostscript",
                                  u"SOFTWARE\\GNU Ghostscript"}) {
    Ref<ISH_String> name = str(keyName);
    Ref<ISH_Registry> key;
    if (!name.p || KV_CreateNTRegistry(kvp::HKEY_LOCAL_MACHINE, name.p, access, key.out()) < 0 || !key.p) continue;
    Ref<ISH_String> version;
    Ref<ISH_Registry> sub;
    if (key.p->EnumKey(0, version.out()) < 0 || !version.p || key.p->OpenKey(version.p, access, sub.out()) < 0 || !sub.p)
      return false;
    std::optional<std::u16string> dll = string_value(sub.p, u"GS_DLL");
    std::optional<std::u16string> lib = string_value(sub.p, u"GS_LIB");
    if (dll) {
      std::size_t sep = dll->find_last_of(u"\\/");
      if (sep != std::u16string::npos) {
        std::u16string folder = dll->substr(0, sep + 1);
        std::optional<std::string> host = kvp::file::host_path(folder);
        if (host) {
          std::string program = (fs::path(*host) / kProgram).string();
          if (is_file(program)) {
            Found f{program, std::nullopt};
            // A list of folders: the platform's ";" becomes ":".
            if (lib) {
              std::string l = kvp::text::to_utf8(*lib);
              std::replace(l.begin(), l.end(), ';', ':');
              f.gsLib = l;
            }
            *found = f;
          }
        }
      }
    }
    return true;
  }
  return false;
}

// A "gs" folder under a base folder: gs/gs7.05, gs/gs7.06, then the first
// gs/gs?.?? there is.
std::optional<Found> beside(const fs::path& base, bool withResource) {
  std::error_code ec;
  fs::path gs = base / "gs";
  if (!fs::is_directory(gs, ec)) return std::nullopt;
  auto make = [&](const std::string& version, bool resource) -> std::optional<Found> {
    fs::path bin = gs / version / "bin" / kProgram;
    if (!is_file(bin.string())) return std::nullopt;
    std::string lib = (gs / version / "lib").string() + ":" + (gs / "fonts").string();
    if (resource) lib += ":" + (gs / version / "Resource").string();
    return Found{bin.string(), lib};
  };
  for (const char* v : {"gs7.05", "gs7.06"})
    if (auto f = make(v, false)) return f;
  std::vector<std::string> versions;
  for (const auto& e : fs::directory_iterator(gs, ec)) {
    std::string n = e.path().filename().string();
    // gs?.??
    if (n.size() == 6 && n.compare(0, 2, "gs") == 0 && n[3] == '.' && e.is_directory(ec)) versions.push_back(n);
  }
  std::sort(versions.begin(), versions.end());
  for (const auto& v : versions) {
    auto f = make(v, withResource);
    if (f) return f;
  }
  return std::nullopt;
}

std::optional<std::string> on_path() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string p = path;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    // Only absolute folders: an empty or relative entry would mean the
    // current folder.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = (fs::path(dir) / kProgram).string();
      if (is_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<Found> find_ghostscript() {
  std::optional<Found> found;
  bool registryRead = from_registry(&found);
  if (found) return found;
  // Beside the application (its executable's folder, not the current one).
  if (std::optional<std::string> app = kvp::file::host_path(kvp::file::application_folder())) {
    if (auto f = beside(fs::path(*app), true)) return f;
  }
  // Beside the engine library that is loaded.
  for (const char16_t* engine : {u"kvpanex.dll", u"kvpane.dll"}) {
    if (kvp::HMODULE m = kvp::dl::loaded_module(engine)) {
      fs::path folder = fs::path(kvp::dl::module_file(m)).parent_path();
      if (auto f = beside(folder, false)) return f;
      break;
    }
  }
  // The search path: after a registry read, as the platform does; and also
  // when no registry key exists, since Linux has none for Ghostscript.
  (void)registryRead;
  if (auto p = on_path()) return Found{*p, std::nullopt};
  return std::nullopt;
}

// Ghostscript reads "%" in the output name as a page-number field.
std::string escape_percent(const std::string& s) {
  std::string r;
  for (char c : s) {
    r.push_back(c);
    if (c == '%') r.push_back('%');
  }
  return r;
}

// A file argument that begins with "-" would be read as an option.
std::string as_file_argument(const std::string& s) { return (!s.empty() && s[0] == '-') ? "./" + s : s; }

int run(const Found& gs, const std::string& ps, const std::string& pdf) {
  std::vector<std::string> args = {gs.program,
                                   "-q",
                                   "-dNOPAUSE",
                                   "-dBATCH",
                                   "-dSAFER",
                                   "-sDEVICE=pdfwrite",
                                   "-sOutputFile=" + escape_percent(pdf),
                                   // .setpdfwrite where the Ghostscript still has it
                                   "-c",
                                   "/.setpdfwrite where { pop .setpdfwrite } if",
                                   "-f",
                                   as_file_argument(ps)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::string_view(*e).rfind("GS_LIB=", 0) != 0) env.emplace_back(*e);
  if (gs.gsLib) env.push_back("GS_LIB=" + *gs.gsLib);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No console of its own: its output goes nowhere; no handles are inherited
  // beyond the standard three.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, gs.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::int32_t KV_ConvertPS2PDF(const char16_t* postScript, const char16_t* pdf, std::uint32_t flags) {
  if (!postScript || !postScript[0]) return -1;
  std::u16string psName = postScript;
  std::u16string pdfName;
  if (pdf && pdf[0]) {
    pdfName = pdf;
  } else {
    // Only a "." of the file's own name counts, not one of its folders.
    std::size_t sep = psName.find_last_of(u"\\/");
    std::size_t dot = psName.rfind(u'.');
    if (dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep)) return -1;
    pdfName = psName.substr(0, dot + 1) + u"pdf";
  }
  std::optional<std::string> ps = kvp::file::host_path(psName), out = kvp::file::host_path(pdfName);
  if (!ps || !out) return -1;

  kvp::HCURSOR previous = nullptr;
  if (flags & 0x1) previous = kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
  std::int32_t result = -1;
  if (std::optional<Found> gs = find_ghostscript()) {
    std::error_code ec;
    bool existed = fs::exists(*out, ec);
    int code = run(*gs, *ps, *out);
    if (code == 0 && fs::is_regular_file(*out, ec)) {
      result = 1;
    } else if (!existed) {
      fs::remove(*out, ec);  // what a failed run left
    }
  }
  if (flags & 0x1) kvp::usr::set_cursor(previous);
  if (result == 1 && (flags & 0x2)) {
    std::error_code ec;
    fs::remove(*ps, ec);
  }
  return result;
}
