#pragma once
// Settings of the payment client, read afresh by every operation: the four
// hosts ("host[:port]") and the reply time-out. The file "tillbridge.ini"
// beside the library gives them ([Hosts] CardData, CardDataTest, BackOffice,
// BackOfficeTest; [Client] TimeoutSeconds); the environment variables
// TILLBRIDGE_CARDDATA, TILLBRIDGE_CARDDATA_TEST, TILLBRIDGE_BACKOFFICE,
// TILLBRIDGE_BACKOFFICE_TEST and TILLBRIDGE_TIMEOUT_SECONDS take precedence.
#include <cstdint>
#include <string>

namespace tillbridge {

enum class Host : std::uint8_t { CardData, BackOffice };

inline constexpr std::int32_t kDefaultTimeoutSeconds = 120;

struct Settings {
  // The host of one base, production or test; empty when not set or not of
  // the form host[:port] (letters, digits, '.', '-', a port of 1 to 65535).
  std::string host(Host which, bool test) const;
  // The reply time-out: 120 seconds unless a setting lowers it (1 to 120).
  std::int32_t timeout_seconds() const;

  std::string ini_path;  // the file read when an environment variable is not set
};

// The settings of the library that holds this code.
Settings current_settings();

}  // namespace tillbridge
