// A file that a save makes under a temporary name beside its target and
// moves over the target only once the whole save has succeeded.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/saveas/saveas.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

// A save that fails keeps an existing file as it was and leaves no part of a
// file behind. The temporary name is the target's with a dotted suffix, so
// that a writer takes the same table or sheet name from it (a file's own
// name up to its first dot), and a writer that writes the file's whole name
// (the DIF title) is told the target's for the time of the save.
class RPReplacedFile {
 public:
  explicit RPReplacedFile(const char16_t* target) : target_(target ? target : u"") {
    if (target_.empty()) return;
    static std::atomic<std::uint32_t> next{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%x-%x.kvtmp", kvp::kernel::current_process_id(), next.fetch_add(1) + 1);
    for (const char* c = suffix; *c; ++c) temporary_.push_back(static_cast<char16_t>(*c));
    temporary_.insert(0, target_);
    osSaveReplacing(temporary_.c_str(), target_.c_str());
  }
  RPReplacedFile(const RPReplacedFile&) = delete;
  RPReplacedFile& operator=(const RPReplacedFile&) = delete;
  ~RPReplacedFile() {
    if (temporary_.empty()) return;
    osSaveReplacing(temporary_.c_str(), nullptr);
    if (!replaced_) kvp::file::delete_file(temporary_);
  }
  // The name the writer is given: the temporary one, or null for no file.
  const char16_t* Name() const { return temporary_.empty() ? nullptr : temporary_.c_str(); }
  // A read-only target is not replaced, as it could not be opened either.
  bool Writable() const {
    const std::uint32_t a = kvp::file::file_attributes(target_);
    return a == kvp::INVALID_FILE_ATTRIBUTES || !(a & kvp::FILE_ATTRIBUTE_READONLY);
  }
  bool Replace() {
    replaced_ = !temporary_.empty() &&
                kvp::file::move_file_ex(temporary_, target_, kvp::file::MOVEFILE_REPLACE_EXISTING);
    return replaced_;
  }

 private:
  std::u16string target_;
  std::u16string temporary_;
  bool replaced_ = false;
};
