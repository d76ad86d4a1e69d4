#pragma once
// Database procedures declared as functions of a transaction object.
#include <cstdint>

#include "vm/sql/rtdb.h"

// One declared argument of a procedure routine: the declared type word at
// byte 8; byte 10 holds the passing mode in bits 1-2 (1 by reference) and
// the declared fraction digits in bits 3-7 (31: not declared).
struct OT_RPC_ARG_DESC {
  std::uint8_t unused[8];
  std::uint16_t type;
  std::uint8_t flags;
  std::uint8_t unused2;
};
static_assert(sizeof(OT_RPC_ARG_DESC) == 12);

constexpr std::uint8_t ot_rpc_arg_flags(std::int32_t mode, std::int32_t digits) {
  return static_cast<std::uint8_t>(((mode & 3) << 1) | ((digits & 31) << 3));
}

// What the call needs of the routine's entry in its group.
struct OT_RPC_ROUTINE {
  std::uint16_t returnType;
  std::uint32_t argCount;
  const OT_RPC_ARG_DESC* args;
};

extern "C" {

// 1 when the call was made or stopped by sqlpreview, 0 when it failed. The
// argument records are converted to the declared types, by-reference ones
// as reference packets; the data of the others is released.
KVVM_API std::int32_t ot_run_rpcfunccall(ob_this* s, void* transaction, void* groupData, std::uint16_t classWord,
                                         const char16_t* routineName, OT_DATA_NODE* args, std::uint32_t count,
                                         const OT_RPC_ROUTINE* routine, const char16_t* alias);

}  // extern "C"
