#pragma once
// The thirteen payment operations as descriptions for the request pipeline:
// base, path, request members in the order they are added, reply members in
// the order they are copied, and the parameter numbers of the exported
// signatures (payment/tillbridge.h) they come from or go to.
#include "payment/pipeline/tbpipeline.h"

namespace tillbridge {

extern const Operation kCharge;
extern const Operation kChargeSimple;
extern const Operation kChargeSimpleLumo;
extern const Operation kCheckTerminalStatus;
extern const Operation kGetTokenDetails;
extern const Operation kTillcardDetails;
extern const Operation kCalculateCommission;
extern const Operation kAuthenticateUser;
extern const Operation kDepositTransactions;
extern const Operation kDepositList;
extern const Operation kTransactionList;
extern const Operation kDepositDetails;
extern const Operation kTransactionDetails;

// Every operation above, in that order.
std::span<const Operation* const> all_operations();

}  // namespace tillbridge
