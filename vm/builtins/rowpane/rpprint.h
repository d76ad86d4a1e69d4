#pragma once
// Whether the runtime is hosted as a server component without a user
// interface (then Print shows neither dialog). The default asks the shared
// library's context service; tests install their own answer.
namespace kvvm::rp {

using ServerContext = bool (*)();
bool server_context();
// Installs the query (null restores the default); the previous one.
ServerContext install_server_context(ServerContext query);

}  // namespace kvvm::rp
