// The exported payment operations: each hands its arguments, in parameter
// order, to the request pipeline with its operation's description.
#include "payment/tillbridge.h"

#include "payment/operations/tboperations.h"

using namespace tillbridge;

namespace {

// Flag arguments other than the test switch, read by their low byte too.
struct Flag {
  std::int32_t v;
};
using tillbridge::arg;
Arg arg(Flag f) { return flag(f.v); }

template <typename... T>
std::int32_t call(const Operation& op, std::int32_t test, T... params) {
  const Arg args[] = {flag(test), arg(params)...};
  return run(op, args);
}

}  // namespace

extern "C" {

int32_t Charge(int32_t test, const char* cardNum, const char* expDateYYMM, const char* cashcrateToken,
               const char* track2, const char* token, const char* amount, const char* addData, const char* authNum,
               const char* cavvUcaf, const char* clientData, const char* clubCode, const char* cochavAmount,
               const char* createToken, const char* creditCode, const char* creditTerms, const char* currency,
               const char* cvv2, const char* eci, const char* firstAmount, const char* id,
               const char* nonFirstAmount, const char* numOfPayment, const char* paramJ, const char* sapakMutav,
               const char* sapakMutavNo, const char* transactionAmount, const char* transactionCurrency,
               const char* transactionType, const char* uniqNum, const char* uniqueTransactionNumberSixDigits,
               char* customerTransactionId, char16_t* intOt, char* tokenOut, int32_t* status,
               char16_t* terminalName, char* terminalNum, char* version, char* solekSapak) {
  return call(kCharge, test, cardNum, expDateYYMM, cashcrateToken, track2, token, amount, addData, authNum, cavvUcaf,
              clientData, clubCode, cochavAmount, createToken, creditCode, creditTerms, currency, cvv2, eci,
              firstAmount, id, nonFirstAmount, numOfPayment, paramJ, sapakMutav, sapakMutavNo, transactionAmount,
              transactionCurrency, transactionType, uniqNum, uniqueTransactionNumberSixDigits, customerTransactionId,
              intOt, tokenOut, status, terminalName, terminalNum, version, solekSapak);
}

#define CHARGE_OUTPUT_ARGS                                                                                        \
  addData, amountOut, approvalBy, approvalReason, authNumOut, cardLabel, cardName, cardNumOut, cardProducer,     \
      clubCode, cochavAmount, code, creditTermsOut, currencyOut, customerTransactionId, defrayelCompany,         \
      errorMessage, expDateMMYY, extraInformation, fileNum, firstAmountOut, foreignSign, nonFirstAmount,          \
      numOfPaymentOut, paramJOut, registerNum, serialNum, solekSapak, status, terminalName, terminalNum,          \
      tokenOut, transactionTypeOut, version, uniqueNumOut, transactionDatetime

int32_t ChargeSimple(int32_t test, const char* authNum, const char* cardNum, int32_t createToken,
                     int32_t creditTerms, int32_t currency, const char* cvv2, const char* expDateYYMM,
                     double firstAmount, const char* id, int32_t numOfPayment, int32_t paramJ, const char* token,
                     const char* track2, int32_t transactionType, const char* cashcrateToken, double amount,
                     const char16_t* uniqueNum, TILLBRIDGE_CHARGE_OUTPUTS) {
  return call(kChargeSimple, test, authNum, cardNum, Flag{createToken}, creditTerms, currency, cvv2, expDateYYMM,
              firstAmount, id, numOfPayment, paramJ, token, track2, transactionType, cashcrateToken, amount,
              uniqueNum, CHARGE_OUTPUT_ARGS);
}

int32_t ChargeSimpleLumo(int32_t test, const char* lumoUsername, const char* lumoPassword,
                         int32_t lumoCommissionOnBusiness, const char* authNum, const char* cardNum,
                         int32_t createToken, int32_t creditTerms, int32_t currency, const char* cvv2,
                         const char* expDateYYMM, double firstAmount, const char* id, int32_t numOfPayment,
                         int32_t paramJ, const char* token, const char* track2, int32_t transactionType,
                         const char* cashcrateToken, double amount, const char16_t* uniqueNum,
                         TILLBRIDGE_CHARGE_OUTPUTS) {
  return call(kChargeSimpleLumo, test, lumoUsername, lumoPassword, Flag{lumoCommissionOnBusiness}, authNum, cardNum,
              Flag{createToken}, creditTerms, currency, cvv2, expDateYYMM, firstAmount, id, numOfPayment, paramJ,
              token, track2, transactionType, cashcrateToken, amount, uniqueNum, CHARGE_OUTPUT_ARGS);
}

int32_t CheckTerminalStatus(int32_t test, const char* cashcrateToken, char16_t* terminalName, char* terminalNum,
                            char* terminalStatus, char* terminalEndDate, char* version, char* isracardSapak,
                            char* isracardTel, char* calSapak, char* calTel, char* dinersSapak, char* dinersTel,
                            char* amexSapak, char* amexTel, char* leumiSapak, char* leumiTel,
                            bool* casablancaVersion, char* creditTerms, char* currencies) {
  return call(kCheckTerminalStatus, test, cashcrateToken, terminalName, terminalNum, terminalStatus,
              terminalEndDate, version, isracardSapak, isracardTel, calSapak, calTel, dinersSapak, dinersTel,
              amexSapak, amexTel, leumiSapak, leumiTel, casablancaVersion, creditTerms, currencies);
}

int32_t GetTokenDetails(int32_t test, const char* cashcrateToken, const char* token, char16_t* cardholderName,
                        char* cardholderId, char* cardNumber, char* cardDueDate) {
  return call(kGetTokenDetails, test, cashcrateToken, token, cardholderName, cardholderId, cardNumber, cardDueDate);
}

int32_t TillcardDetails(int32_t test, const char* cashcrateToken, bool* hasTokenization,
                        bool* lumoCommissionOnBusiness, char* lumoUsername, char* lumoPassword, bool* isLumo) {
  return call(kTillcardDetails, test, cashcrateToken, hasTokenization, lumoCommissionOnBusiness, lumoUsername,
              lumoPassword, isLumo);
}

int32_t CalculateCommission(int32_t test, double amount, int32_t numOfPayments, int32_t lumoCommissionOnBusiness,
                            const char* lumoUsername, const char* lumoPassword, double* commission,
                            int32_t* status) {
  return call(kCalculateCommission, test, amount, numOfPayments, Flag{lumoCommissionOnBusiness}, lumoUsername,
              lumoPassword, commission, status);
}

int32_t AuthenticateUser(int32_t test, const char* username, const char* password, char16_t* cashcratees) {
  return call(kAuthenticateUser, test, username, password, cashcratees);
}

int32_t DepositTransactions(int32_t test, const char* cashcrateToken, char* id, int32_t* status) {
  return call(kDepositTransactions, test, cashcrateToken, id, status);
}

int32_t DepositList(int32_t test, const char* cashcrateToken, char* report) {
  return call(kDepositList, test, cashcrateToken, report);
}

int32_t TransactionList(int32_t test, const char* cashcrateToken, char16_t* report) {
  return call(kTransactionList, test, cashcrateToken, report);
}

int32_t DepositDetails(int32_t test, const char* depositId, char16_t* details) {
  return call(kDepositDetails, test, depositId, details);
}

int32_t TransactionDetails(int32_t test, const char* customerTransactionId, char* addData, double* amount,
                           int32_t* approvalBy, char* approvalReason, char* authNum, int32_t* cardLabel,
                           char16_t* cardName, char* cardNum, int32_t* cardProducer, char* clubCode,
                           int32_t* cochavAmount, int32_t* code, int32_t* creditTerms, int32_t* currency,
                           int32_t* defrayelCompany, char* cardDueDateMMYY, char* extraInformation, char* fileNum,
                           double* firstAmount, int32_t* foreignSign, double* nonFirstAmount, int32_t* numOfPayment,
                           int32_t* paramJ, int32_t* registerNum, int32_t* serialNum, char* solekSapak,
                           int32_t* status, char16_t* terminalName, char* terminalNum, char* token,
                           double* transactionAmount, char* transactionCurrency, char* transactionDateTime,
                           int32_t* transactionType, char* version, char16_t* uniqNum) {
  return call(kTransactionDetails, test, customerTransactionId, addData, amount, approvalBy, approvalReason, authNum,
              cardLabel, cardName, cardNum, cardProducer, clubCode, cochavAmount, code, creditTerms, currency,
              defrayelCompany, cardDueDateMMYY, extraInformation, fileNum, firstAmount, foreignSign, nonFirstAmount,
              numOfPayment, paramJ, registerNum, serialNum, solekSapak, status, terminalName, terminalNum, token,
              transactionAmount, transactionCurrency, transactionDateTime, transactionType, version, uniqNum);
}

}  // extern "C"
