#pragma once
// The entry points of the Simple MAPI library, as the mail session calls them.
#include <cstdint>

#include "base/mail/mail.h"

namespace kvshared::mail {

using MapiHandle = std::uintptr_t;   // a session of the mail system
using MapiUiParam = std::uintptr_t;  // the parent window of the mail system's dialogs

using MapiInitializeFn = std::int32_t (*)(void* init);
using MapiUninitializeFn = void (*)();
using MapiLogonFn = std::uint32_t (*)(MapiUiParam ui, char* profile, char* password, std::uint32_t flags,
                                      std::uint32_t reserved, MapiHandle* session);
using MapiLogoffFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, std::uint32_t flags,
                                       std::uint32_t reserved);
using MapiSendMailFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, KvMapiMessage* message,
                                         std::uint32_t flags, std::uint32_t reserved);
using MapiSendDocumentsFn = std::uint32_t (*)(MapiUiParam ui, char* delimiters, char* paths, char* names,
                                              std::uint32_t reserved);
using MapiFindNextFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, char* messageType, char* seedId,
                                         std::uint32_t flags, std::uint32_t reserved, char* foundId);
using MapiReadMailFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, char* id, std::uint32_t flags,
                                         std::uint32_t reserved, KvMapiMessage** message);
using MapiSaveMailFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, KvMapiMessage* message,
                                         std::uint32_t flags, std::uint32_t reserved, char* id);
using MapiDeleteMailFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, char* id, std::uint32_t flags,
                                           std::uint32_t reserved);
using MapiFreeBufferFn = std::uint32_t (*)(void* buffer);
using MapiAddressFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, char* caption, std::uint32_t editFields,
                                        char* labels, std::uint32_t recipientCount, KvMapiRecipient* recipients,
                                        std::uint32_t flags, std::uint32_t reserved, std::uint32_t* newCount,
                                        KvMapiRecipient** newRecipients);
using MapiDetailsFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, KvMapiRecipient* recipient,
                                        std::uint32_t flags, std::uint32_t reserved);
using MapiResolveNameFn = std::uint32_t (*)(MapiHandle session, MapiUiParam ui, char* name, std::uint32_t flags,
                                            std::uint32_t reserved, KvMapiRecipient** recipient);

// Result codes the session gives itself.
inline constexpr std::uint32_t MAPI_SUCCESS = 0;
inline constexpr std::uint32_t MAPI_USER_ABORT = 1;
inline constexpr std::uint32_t MAPI_E_FAILURE = 2;
inline constexpr std::uint32_t MAPI_E_INSUFFICIENT_MEMORY = 5;

}  // namespace kvshared::mail
