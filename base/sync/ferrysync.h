#pragma once
// Synchronisation client objects: the properties of the script language's
// synchronisation objects, kept for the virtual machine, saved to and loaded
// from the current user's registry, and turned into the command line of the
// synchronisation agent "ferryagent.exe", which the ODBC interface library
// runs.
//
// Texts are zero-terminated UTF-16 heap blocks owned by the object, except
// the key path, the Ferrylink password and the authentication parameters,
// which the caller sets and owns. Operations report problems in the message
// text and answer 1 (success) or -1 (failure); none shows a message.
//
// The agent needs its passwords on its command line. The built line is never
// written to a trace, log or message; password copies and built lines are
// wiped before they are freed; a value that would go between quotation marks
// on the line and holds a quotation mark itself is refused, and backslashes
// before a closing quotation mark are doubled, so that a value cannot end its
// quoted part early under the command-line splitting rules. A program path
// without a folder is run from the folders of PATH only.
#include <cstddef>
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"

// Message texts of kvshared's string table.
inline constexpr std::uint32_t KV_STR_SYNC_REVISION = 1451;      // "Error reading ObjectRevision value."
inline constexpr std::uint32_t KV_STR_SYNC_DATASOURCE = 1452;    // "Datasource property is required."
inline constexpr std::uint32_t KV_STR_SYNC_PUBLICATION = 1453;   // "Publication property is required."
inline constexpr std::uint32_t KV_STR_SYNC_FYUSER = 1454;        // "FyUser property is required."
inline constexpr std::uint32_t KV_STR_SYNC_NOAGENT = 1455;       // "WARNING: Unable to determine path ..."
inline constexpr std::uint32_t KV_STR_SYNC_VERSION = 1456;       // "FYServerVersion must be specified."
inline constexpr std::uint32_t KV_STR_SYNC_QUOTE = 1457;         // "%s property must not contain ..."

class KVSHARED_API CKV_SyncBase {
 public:
  // Writes the thirteen common values below HKEY_CURRENT_USER\keyPath\subkey.
  virtual std::int32_t SaveToRegistry(const char16_t* keyPath, const char16_t* subkey);
  // Reads the values that are there from HKEY_CURRENT_USER\path; the others
  // leave their fields as they are.
  virtual std::int32_t LoadFromRegistry(const char16_t* path);
  // -100 here; the derived objects read the stored revision.
  virtual std::int32_t GetObjectRevision(std::int32_t* out);
  virtual const char16_t* GetFyUser();
  virtual std::int32_t SetFyUser(const char16_t* text);
  virtual const char16_t* GetHost();
  virtual std::int32_t SetHost(const char16_t* text);
  virtual const char16_t* GetPort();
  virtual std::int32_t SetPort(const char16_t* text);
  virtual const char16_t* GetPublication();
  virtual std::int32_t SetPublication(const char16_t* text);
  virtual const char16_t* GetLogFileName();
  virtual std::int32_t SetLogFileName(const char16_t* text);
  virtual const char16_t* GetLoggingOptions();
  virtual std::int32_t SetLoggingOptions(const char16_t* text);
  virtual const char16_t* GetAdditionalOptions();
  virtual std::int32_t SetAdditionalOptions(const char16_t* text);
  virtual const char16_t* GetExtendedOptions();
  virtual std::int32_t SetExtendedOptions(const char16_t* text);
  // append 0: the message becomes text; 1: text goes after a CR LF (or is
  // the whole message when it was empty).
  virtual std::int32_t AppendMessage(const char16_t* text, std::int32_t append);
  virtual std::int32_t SetNewFypass(const char16_t* text);
  virtual const char16_t* GetMessage();
  virtual ~CKV_SyncBase();

  // The fields, in their order. Set by the caller and owned by it:
  const char16_t* keyPath = nullptr;  // the object's key below HKEY_CURRENT_USER
  std::uint32_t reserved1 = 0;
  std::int32_t serverVersion = 10;    // of the embedded database whose agent is used (8 to 12)
  const char16_t* fyPassword = nullptr;
  const char16_t* authParameters = nullptr;
  std::int32_t useWindow = 0;
  std::int32_t useLogFile = 0;
  std::int32_t processOption = 0;     // 0 both directions, 1 download only, 2 upload only
  std::int32_t objectRevision = 1;
  std::uint8_t reserved2 = 0;
  // Owned by the object:
  char16_t* fyUser = nullptr;
  char16_t* host = nullptr;
  char16_t* port = nullptr;
  char16_t* publication = nullptr;    // names separated by commas
  char16_t* logFileName = nullptr;
  char16_t* loggingOptions = nullptr;
  char16_t* additionalOptions = nullptr;
  char16_t* extendedOptions = nullptr;
  char16_t* message = nullptr;
  char16_t* newFyPassword = nullptr;
  std::uint32_t messageCapacity = 1000;  // characters
  void* module = nullptr;                // the module whose string table holds the messages

  // Objects live in the shared heap (null when it is exhausted).
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block);

 protected:
  CKV_SyncBase();

 private:
  CKV_SyncBase(const CKV_SyncBase&) = delete;
  CKV_SyncBase& operator=(const CKV_SyncBase&) = delete;
};

// The Ferrylink synchronisation object.
class KVSHARED_API CKV_FySync : public CKV_SyncBase {
 public:
  CKV_FySync();
  // The revision stored under keyPath\Ferrylink.
  std::int32_t GetObjectRevision(std::int32_t* out) override;
  ~CKV_FySync() override;

  virtual std::int32_t SaveSettings();
  virtual std::int32_t LoadSettings();
  // The agent's command line from the properties; out receives it (owned by
  // the object) on success.
  virtual std::int32_t BuildCommandLine(const char16_t** out, std::int32_t ping);
  virtual const char16_t* GetDbUser();
  virtual std::int32_t SetDbUser(const char16_t* text);
  virtual const char16_t* GetDataSource();
  virtual std::int32_t SetDataSource(const char16_t* text);
  virtual const char16_t* GetDbPassword();
  virtual std::int32_t SetDbPassword(const char16_t* text);
  virtual const char16_t* GetDbKey();
  virtual std::int32_t SetDbKey(const char16_t* text);
  virtual const char16_t* GetWindowClass();
  virtual std::int32_t GetAgentPath(const char16_t** out);
  virtual const char16_t* GetArguments();
  virtual std::int32_t SetWindowHandle(std::uint32_t handle);
  virtual std::int32_t SetCommandLine(const char16_t* text);
  virtual std::int32_t SetArguments(const char16_t* text);
  // The agent's path by the server version, from the embedded database's
  // "Location" entry; the bare program name after a warning when there is none.
  virtual std::int32_t FindAgentPath(const char16_t** out);

  char16_t* dbUser = nullptr;
  char16_t* dataSource = nullptr;
  char16_t* dbPassword = nullptr;
  char16_t* dbKey = nullptr;
  char16_t* commandLine = nullptr;  // the last command line built
  char16_t* programPath = nullptr;
  char16_t* windowClass = nullptr;
  char16_t* arguments = nullptr;    // the command line without the program path
};

// The Featherbase synchronisation object.
class KVSHARED_API CKV_FbSync : public CKV_SyncBase {
 public:
  CKV_FbSync();
  // The revision stored under keyPath\Featherbase.
  std::int32_t GetObjectRevision(std::int32_t* out) override;
  ~CKV_FbSync() override;

  virtual std::int32_t SaveSettings();
  virtual std::int32_t LoadSettings();
  virtual const char16_t* GetText();

  char16_t* text = nullptr;  // set by nothing in kvshared; freed with the object
};

extern "C" {

// A new object; null and E_FAIL when it cannot be allocated.
KVSHARED_API kvp::HRESULT CKV_FySync_Factory(CKV_FySync** out);
KVSHARED_API kvp::HRESULT CKV_FbSync_Factory(CKV_FbSync** out);
// Destroys the object (null does nothing); 0.
KVSHARED_API std::int32_t CKV_FySync_Destroy(CKV_FySync* object);
KVSHARED_API std::int32_t CKV_FbSync_Destroy(CKV_FbSync* object);

}  // extern "C"
