/*
 * Describes each payment operation as constant data that the request pipeline interprets; nothing
 * here sends or parses anything. A request table says which arguments become JSON members and
 * when, a reply table says where each reply member is written, and an Operation joins the two with
 * a base, a path and a parameter count. Parameter numbers start at 1, and 1 is the test switch.
 * check_description runs before each send and demands that every parameter be used exactly once,
 * so a changed signature means changing the numbers and the count together.
 */
#include "payment/operations/tboperations.h"

#include "payment/tillbridge.h"

namespace tillbridge {
namespace {

// One entry that stands for four parameters. If the number is given, CardNum and ExpDate_YYMM are
// sent and the expiry must not be null; otherwise the token is sent if given; otherwise Track2,
// which must then be present. Mind the argument order, token before track: card(2, 3, 6, 5) reads
// the token from parameter 6 and the track from 5.
constexpr RequestMember card(std::uint8_t number, std::uint8_t expiry, std::uint8_t token, std::uint8_t track) {
  return {"CardNum", number, Send::Card, expiry, token, track};
}
// Send::True takes no argument, so the 0 is no parameter number and the check skips this entry.
constexpr RequestMember kPreventDuplicates{"PreventDuplicates", 0, Send::True};
// Replaces the default text capacity for the members that carry a whole report.
constexpr std::int32_t kReport = TILLBRIDGE_REPORT_CAPACITY;

// For a text argument, IfGiven drops only a null pointer; an empty text is still sent. The table
// uses parameters 2 to 31 and the reply the rest, 32 to 39.
constexpr RequestMember kChargeRequest[] = {
    {"CashcrateToken", 4, Send::Required}, {"Amount", 7, Send::Required}, card(2, 3, 6, 5),
    {"AddData", 8, Send::IfGiven},         {"AuthNum", 9, Send::IfGiven}, {"CavvUcaf", 10, Send::IfGiven},
    {"ClientData", 11, Send::IfGiven},     {"ClubCode", 12, Send::IfGiven}, {"CochavAmount", 13, Send::IfGiven},
    {"CreateToken", 14, Send::IfGiven},    {"CreditCode", 15, Send::IfGiven}, {"CreditTerms", 16, Send::IfGiven},
    {"Currency", 17, Send::IfGiven},       {"Cvv2", 18, Send::IfGiven},   {"Eci", 19, Send::IfGiven},
    {"FirstAmount", 20, Send::IfGiven},    {"Id", 21, Send::IfGiven},     {"NonFirstAmount", 22, Send::IfGiven},
    {"NumOfPayment", 23, Send::IfGiven},   {"ParamJ", 24, Send::IfGiven}, {"SapakMutav", 25, Send::IfGiven},
    {"SapakMutavNo", 26, Send::IfGiven},   {"TransactionAmount", 27, Send::IfGiven},
    {"TransactionCurrency", 28, Send::IfGiven}, {"TransactionType", 29, Send::IfGiven},
    {"UniqNum", 30, Send::IfGiven},        {"UniqueTransactionNumber_SixDigits", 31, Send::IfGiven},
};
// Members are copied in this order, and one that is absent from the reply fails the call, with the
// outputs before it already written. Token here is output 34, not the token argument 6 of the
// request.
constexpr ReplyMember kChargeReply[] = {
    {"Status", 35, Copy::Integer},      {"Token", 34, Copy::Narrow},     {"IntOt", 33, Copy::Wide},
    {"CustomerTransactionId", 32, Copy::Narrow}, {"TerminalName", 36, Copy::Wide},
    {"TerminalNum", 37, Copy::Narrow},  {"Version", 38, Copy::Narrow},   {"SolekSapak", 39, Copy::Narrow},
};

// Amount is Always, so a zero amount is sent, while a zero in an IfNonZero number is left out.
// CreateToken is sent only when true.
constexpr RequestMember kChargeSimpleRequest[] = {
    {"CashcrateToken", 16, Send::Required}, {"Amount", 17, Send::Always}, kPreventDuplicates, card(3, 8, 13, 14),
    {"AuthNum", 2, Send::IfGiven},          {"UniqueNum", 18, Send::IfGiven}, {"CreateToken", 4, Send::IfTrue},
    {"CreditTerms", 5, Send::IfNonZero},    {"Currency", 6, Send::IfNonZero}, {"Cvv2", 7, Send::IfGiven},
    {"FirstAmount", 9, Send::IfNonZero},    {"Id", 10, Send::IfGiven},        {"NumOfPayment", 11, Send::IfNonZero},
    {"ParamJ", 12, Send::IfNonZero},        {"TransactionType", 15, Send::IfNonZero},
};
// Numbered as ChargeSimple's parameters; ChargeSimpleLumo's are three later.
constexpr ReplyMember kChargeSimpleReply[] = {
    {"TransactionDatetime", 54, Copy::Date},
    {"AddData", 19, Copy::Narrow},       {"ApprovalReason", 22, Copy::Narrow}, {"AuthNum", 23, Copy::Narrow},
    {"CardNum", 26, Copy::Narrow},       {"ClubCode", 28, Copy::Narrow},       {"ExpDate_MMYY", 36, Copy::Narrow},
    {"ExtraInformation", 37, Copy::Narrow}, {"FileNum", 38, Copy::Narrow},
    {"CustomerTransactionId", 33, Copy::Narrow}, {"SolekSapak", 46, Copy::Narrow},
    {"TerminalNum", 49, Copy::Narrow},   {"Token", 50, Copy::Narrow},          {"Version", 52, Copy::Narrow},
    {"Amount", 20, Copy::Real},          {"FirstAmount", 39, Copy::Real},      {"NonFirstAmount", 41, Copy::Real},
    {"ApprovalBy", 21, Copy::Integer},   {"CardLabel", 24, Copy::Integer},     {"CardProducer", 27, Copy::Integer},
    {"CochavAmount", 29, Copy::Integer}, {"Code", 30, Copy::Integer},          {"CreditTerms", 31, Copy::Integer},
    {"Currency", 32, Copy::Integer},     {"DefrayelCompany", 34, Copy::Integer}, {"ForeignSign", 40, Copy::Integer},
    {"NumOfPayment", 42, Copy::Integer}, {"ParamJ", 43, Copy::Integer},        {"RegisterNum", 44, Copy::Integer},
    {"SerialNum", 45, Copy::Integer},    {"Status", 47, Copy::Integer},        {"TransactionType", 51, Copy::Integer},
    {"UniqueNum", 53, Copy::Wide},       {"TerminalName", 48, Copy::Wide},     {"CardName", 25, Copy::Wide},
    {"ErrorMessage", 35, Copy::Wide},
};

// The Lumo members take parameters 2 to 4, so every number shared with kChargeSimpleRequest is
// three higher: AuthNum moves from 2 to 5, UniqueNum from 18 to 21. A change to one table usually
// needs the same change in the other.
constexpr RequestMember kChargeSimpleLumoRequest[] = {
    {"CashcrateToken", 19, Send::Required}, {"Amount", 20, Send::Always}, kPreventDuplicates,
    {"LumoUsername", 2, Send::Required},    {"LumoPassword", 3, Send::Required},
    {"LumoCommissionOnBusiness", 4, Send::Always}, card(6, 11, 16, 17),
    {"AuthNum", 5, Send::IfGiven},          {"CreateToken", 7, Send::IfTrue}, {"CreditTerms", 8, Send::IfNonZero},
    {"Currency", 9, Send::IfNonZero},       {"Cvv2", 10, Send::IfGiven},      {"FirstAmount", 12, Send::IfNonZero},
    {"Id", 13, Send::IfGiven},              {"NumOfPayment", 14, Send::IfNonZero}, {"ParamJ", 15, Send::IfNonZero},
    {"TransactionType", 18, Send::IfNonZero}, {"UniqueNum", 21, Send::IfGiven},
};

// Member names are sent exactly as spelled. This one begins with a small letter, so kTokenRequest
// cannot take its place without changing the body.
constexpr RequestMember kTerminalRequest[] = {{"cashcrateToken", 2, Send::Required}};
// Copy::Result makes Status the return value of the call and uses no parameter, hence the 0.
// CasablancaVersion becomes a flag that is true only for the number 5.
constexpr ReplyMember kCheckTerminalStatusReply[] = {
    {"Status", 0, Copy::Result},        {"CasablancaVersion", 18, Copy::IsFive}, {"TerminalName", 3, Copy::Wide},
    {"CreditTerms", 19, Copy::Narrow},  {"Currencies", 20, Copy::Narrow},  {"Version", 7, Copy::Narrow},
    {"AmexSapak", 14, Copy::Narrow},    {"AmexTel", 15, Copy::Narrow},     {"CalSapak", 10, Copy::Narrow},
    {"CalTel", 11, Copy::Narrow},       {"DinersSapak", 12, Copy::Narrow}, {"DinersTel", 13, Copy::Narrow},
    {"IsracardSapak", 8, Copy::Narrow}, {"IsracardTel", 9, Copy::Narrow},  {"LeumiSapak", 16, Copy::Narrow},
    {"LeumiTel", 17, Copy::Narrow},     {"TerminalEndDate", 6, Copy::Narrow}, {"TerminalNum", 4, Copy::Narrow},
    {"TerminalStatus", 5, Copy::Narrow},
};

constexpr RequestMember kTokenDetailsRequest[] = {{"CashcrateToken", 2, Send::Required},
                                                  {"Token", 3, Send::Required}};
// A JSON null in any of these members gives an empty text, not a failure.
constexpr ReplyMember kTokenDetailsReply[] = {
    {"CardholderName", 4, Copy::Wide}, {"CardNumber", 6, Copy::Narrow}, {"CardholderId", 5, Copy::Narrow},
    {"CardDueDate", 7, Copy::Narrow},
};

// Shared by four operations, each of which must keep the token as its parameter 2.
constexpr RequestMember kTokenRequest[] = {{"CashcrateToken", 2, Send::Required}};
// The Boolean members must be JSON booleans; a number or a null there fails the call.
constexpr ReplyMember kTillcardDetailsReply[] = {
    {"HasTokenization", 3, Copy::Boolean}, {"LumoCommissionOnBusiness", 4, Copy::Boolean},
    {"IsLumo", 7, Copy::Boolean},          {"Status", 0, Copy::Result},
    {"LumoPassword", 6, Copy::Narrow},     {"LumoUsername", 5, Copy::Narrow},
};

// The order here is the order in the JSON body, not that of the parameters: the password comes
// first though it is parameter 6.
constexpr RequestMember kCommissionRequest[] = {
    {"LumoPassword", 6, Send::Required}, {"LumoUsername", 5, Send::Required}, {"Amount", 2, Send::Always},
    {"NumOfPayments", 3, Send::Always},  {"LumoCommissionOnBusiness", 4, Send::Always},
};
// Status goes to output 8 here, so the call itself returns 0 once both members are copied.
constexpr ReplyMember kCommissionReply[] = {{"Commission", 7, Copy::Real}, {"Status", 8, Copy::Integer}};

constexpr RequestMember kAuthenticateRequest[] = {{"Username", 2, Send::Required}, {"Password", 3, Send::Required}};
constexpr ReplyMember kAuthenticateReply[] = {{"Cashcratees", 4, Copy::Wide}};

// NarrowString differs from Narrow in refusing null: a null Id fails the call, though Status has
// been written by then.
constexpr ReplyMember kDepositReply[] = {{"Status", 4, Copy::Integer}, {"Id", 3, Copy::NarrowString}};
constexpr ReplyMember kNarrowReportReply[] = {{"Report", 3, Copy::Narrow, kReport}};
// Same member and parameter as the narrow table, but for a char16_t buffer. The check compares the
// output type, so swapping the two tables is refused before anything is sent.
constexpr ReplyMember kWideReportReply[] = {{"Report", 3, Copy::Wide, kReport}};
constexpr RequestMember kDepositIdRequest[] = {{"DepositId", 2, Send::Required}};
constexpr ReplyMember kDetailsReply[] = {{"Details", 3, Copy::Wide, kReport}};

constexpr RequestMember kTransactionRequest[] = {{"CustomerTransactionId", 2, Send::Required}};
// Fills parameters 3 to 38 under its own numbering, so kChargeSimpleReply cannot be reused even
// where the member names agree.
constexpr ReplyMember kTransactionDetailsReply[] = {
    {"AddData", 3, Copy::Narrow},         {"ApprovalReason", 6, Copy::Narrow}, {"AuthNum", 7, Copy::Narrow},
    {"CardNum", 10, Copy::Narrow},        {"ClubCode", 12, Copy::Narrow},      {"CardDueDateMMYY", 18, Copy::Narrow},
    {"ExtraInformation", 19, Copy::Narrow}, {"FileNum", 20, Copy::Narrow},     {"SolekSapak", 28, Copy::Narrow},
    {"TerminalNum", 31, Copy::Narrow},    {"Token", 32, Copy::Narrow},         {"Version", 37, Copy::Narrow},
    {"TransactionDateTime", 35, Copy::Date}, {"TransactionCurrency", 34, Copy::Narrow},
    {"Amount", 4, Copy::Real},            {"FirstAmount", 21, Copy::Real},     {"NonFirstAmount", 23, Copy::Real},
    {"TransactionAmount", 33, Copy::Real},
    {"ApprovalBy", 5, Copy::Integer},     {"CardLabel", 8, Copy::Integer},     {"CardProducer", 11, Copy::Integer},
    {"CochavAmount", 13, Copy::Integer},  {"Code", 14, Copy::Integer},         {"CreditTerms", 15, Copy::Integer},
    {"Currency", 16, Copy::Integer},      {"DefrayelCompany", 17, Copy::Integer}, {"ForeignSign", 22, Copy::Integer},
    {"NumOfPayment", 24, Copy::Integer},  {"ParamJ", 25, Copy::Integer},       {"RegisterNum", 26, Copy::Integer},
    {"SerialNum", 27, Copy::Integer},     {"Status", 29, Copy::Integer},       {"TransactionType", 36, Copy::Integer},
    {"UniqNum", 38, Copy::Wide},          {"TerminalName", 30, Copy::Wide},    {"CardName", 9, Copy::Wide},
};

}  // namespace

// The header's extern declaration gives these constants external linkage; one not declared there
// would stay local to this file. No reply member is a Result, so success returns 0 and Status is
// read from output 35.
const Operation kCharge{"Charge", Base::CardData, "Charge", 39, kChargeRequest, kChargeReply};
// The 54 parameters are the switch, 17 for the request and 36 for the reply. The 0 is the reply
// shift; -2 is returned when something other than a std::exception is thrown, which itself gives
// -1.
const Operation kChargeSimple{"ChargeSimple", Base::Tillcard, "ChargeSimple/Full", 54, kChargeSimpleRequest,
                              kChargeSimpleReply, 0, -2};
// The 3 is added to each number of the shared reply table: Amount, listed as 20, is written to
// parameter 23, and the last, 54, to 57.
const Operation kChargeSimpleLumo{"ChargeSimpleLumo", Base::Tillcard, "ChargeSimpleLumo/Full", 57,
                                  kChargeSimpleLumoRequest, kChargeSimpleReply, 3};
const Operation kCheckTerminalStatus{"CheckTerminalStatus", Base::CardData, "CheckTerminalStatus", 20,
                                     kTerminalRequest, kCheckTerminalStatusReply, 0, -2};
const Operation kGetTokenDetails{"GetTokenDetails", Base::CardData, "GetTokenDetails", 7, kTokenDetailsRequest,
                                 kTokenDetailsReply};
// The path, not the name, goes into the address, and the two differ here.
const Operation kTillcardDetails{"TillcardDetails", Base::BackOffice, "TerminalDetails", 7, kTokenRequest,
                                 kTillcardDetailsReply, 0, -2};
const Operation kCalculateCommission{"CalculateCommission", Base::CardData, "LumoCalculateCommission", 8,
                                     kCommissionRequest, kCommissionReply};
// The final true lets a reply that is just null succeed, leaving an empty text in output 4;
// without it such a reply fails. The -1 makes both kinds of failure return the same value.
const Operation kAuthenticateUser{"AuthenticateUser", Base::BackOffice, "AuthenticateUser", 4, kAuthenticateRequest,
                                  kAuthenticateReply, 0, -1, true};
const Operation kDepositTransactions{"DepositTransactions", Base::CardData, "DepositCashcrate", 4, kTokenRequest,
                                     kDepositReply};
const Operation kDepositList{"DepositList", Base::BackOffice, "DepositList", 3, kTokenRequest, kNarrowReportReply,
                             0, -2};
const Operation kTransactionList{"TransactionList", Base::BackOffice, "TransactionList", 3, kTokenRequest,
                                 kWideReportReply, 0, -2};
const Operation kDepositDetails{"DepositDetails", Base::BackOffice, "DepositDetails", 3, kDepositIdRequest,
                                kDetailsReply, 0, -2};
// Tillcard uses the same host setting as CardData and differs only in the base path; BackOffice
// alone selects the other host.
const Operation kTransactionDetails{"TransactionDetails", Base::Tillcard, "GetTransactionDetails/Full", 38,
                                    kTransactionRequest, kTransactionDetailsReply, 0, -2};

// The list is kept by hand: a new operation must be added here too, in the header's order. The
// array is static, so the span stays valid after the return.
std::span<const Operation* const> all_operations() {
  static const Operation* const all[] = {
      &kCharge,           &kChargeSimple,    &kChargeSimpleLumo, &kCheckTerminalStatus, &kGetTokenDetails,
      &kTillcardDetails,  &kCalculateCommission, &kAuthenticateUser, &kDepositTransactions, &kDepositList,
      &kTransactionList,  &kDepositDetails,  &kTransactionDetails,
  };
  return all;
}

}  // namespace tillbridge
