#include "platform/file/filedlg.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kvp::dlg {

namespace {
std::mutex g_lock;
FileDialogResponder g_responder;
std::vector<FileDialogRecord> g_log;
std::uint32_t g_extended_error = 0;
constexpr std::size_t kLogLimit = 1000;
std::atomic<FileDialogRunner> g_runner{nullptr};
std::atomic<bool> g_real{false};

std::u16string bounded(const char16_t* s, std::size_t max) {
  if (!s) return {};
  std::size_t n = 0;
  while (n < max && s[n]) ++n;
  return std::u16string(s, n);
}

std::u16string text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

std::vector<std::u16string> split_filter(const char16_t* filter) {
  std::vector<std::u16string> out;
  if (!filter) return out;
  while (*filter) {
    std::u16string part(filter);
    filter += part.size() + 1;
    out.push_back(std::move(part));
  }
  return out;
}

std::size_t name_start(const std::u16string& path) {
  const std::size_t sep = path.find_last_of(u"\\/");
  if (sep != std::u16string::npos) return sep + 1;
  if (path.size() >= 2 && path[1] == u':') return 2;
  return 0;
}

// Writes the answer into the record; false when it does not fit.
bool write_answer(OpenFileName* ofn, const FileDialogAnswer& answer) {
  std::u16string out;
  std::uint16_t offset = 0;
  std::uint16_t extension = 0;
  const std::u16string& first = answer.paths.front();
  const std::size_t start = name_start(first);
  if (answer.paths.size() > 1 && (ofn->flags & OFN_ALLOWMULTISELECT)) {
    std::u16string folder = first.substr(0, start);
    if (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/') && folder[folder.size() - 2] != u':')
      folder.pop_back();
    out = folder;
    out += u'\0';
    offset = static_cast<std::uint16_t>(out.size());
    for (const auto& p : answer.paths) {
      out += p.substr(name_start(p));
      out += u'\0';
    }
  } else {
    out = first;
    offset = static_cast<std::uint16_t>(start);
    const std::size_t dot = first.rfind(u'.');
    if (dot != std::u16string::npos && dot >= start) extension = static_cast<std::uint16_t>(dot + 1);
  }
  out += u'\0';
  if (out.size() > ofn->max_file) {
    if (ofn->max_file >= 1) ofn->file[0] = static_cast<char16_t>(out.size() > 0xFFFF ? 0xFFFF : out.size());
    return false;
  }
  std::copy(out.begin(), out.end(), ofn->file);
  ofn->file_offset = offset;
  ofn->file_extension = extension;
  if (ofn->file_title && ofn->max_file_title > 0) {
    std::u16string title = first.substr(start);
    if (title.size() >= ofn->max_file_title) title.resize(ofn->max_file_title - 1);
    std::copy(title.begin(), title.end(), ofn->file_title);
    ofn->file_title[title.size()] = 0;
  }
  if (answer.filter_index) ofn->filter_index = answer.filter_index;
  return true;
}

std::int32_t show(FileDialogKind kind, OpenFileName* ofn) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_extended_error = 0;
  }
  if (!ofn || !ofn->file || ofn->max_file == 0) return 0;
  FileDialogRecord rec{kind,
                       ofn->owner,
                       text(ofn->title),
                       text(ofn->initial_dir),
                       bounded(ofn->file, ofn->max_file),
                       split_filter(ofn->filter),
                       ofn->filter_index,
                       ofn->flags};
  FileDialogResponder responder;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    responder = g_responder;
    if (g_log.size() >= kLogLimit) g_log.erase(g_log.begin());
    g_log.push_back(rec);
  }
  FileDialogRunner runner = g_runner.load();
  if (runner && (g_real || (ofn->flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE)))) return runner(kind, ofn, rec, responder);
  FileDialogAnswer answer;
  if (responder) answer = responder(rec);
  if (!answer.ok || answer.paths.empty()) return 0;
  if (!write_answer(ofn, answer)) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_extended_error = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  return 1;
}
}  // namespace

void set_file_dialog_runner(FileDialogRunner runner) { g_runner = runner; }
void set_real_file_dialogs(bool real) { g_real = real; }

bool write_file_dialog_answer(OpenFileName* ofn, const FileDialogAnswer& answer) {
  if (!ofn || !ofn->file || answer.paths.empty()) return false;
  if (write_answer(ofn, answer)) return true;
  set_extended_error(FNERR_BUFFERTOOSMALL);
  return false;
}

void set_extended_error(std::uint32_t error) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_extended_error = error;
}

std::int32_t get_open_file_name(OpenFileName* ofn) { return show(FileDialogKind::open, ofn); }
std::int32_t get_save_file_name(OpenFileName* ofn) { return show(FileDialogKind::save, ofn); }

std::uint32_t extended_error() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_extended_error;
}

FileDialogResponder set_file_dialog_responder(FileDialogResponder responder) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::swap(g_responder, responder);
  return responder;
}

std::vector<FileDialogRecord> file_dialog_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_log;
}

void clear_file_dialog_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.clear();
}

}  // namespace kvp::dlg
