#pragma once
// tillbridge: the card-payment client that application scripts call as
// external functions. Each operation sends one JSON request with an HTTPS
// POST to the payment service, waits for the reply and copies members of the
// JSON reply into the caller's storage.
//
// Calling contract
// - A flag argument (the test switch first of all) is read as its low byte:
//   0 is false, anything else true. The test switch sends the request to the
//   test host of the operation's base instead of the production host.
// - Text arguments are zero-terminated; `const char*` texts are UTF-8 and
//   `const char16_t*` texts UTF-16. A text that is not valid UTF-8 or UTF-16,
//   a required text that is null, or a real that is NaN or infinite fails the
//   operation before anything is sent.
// - Output buffers must hold the capacity below for their kind (the interface
//   carries no sizes): a text longer than its buffer is cut at a character
//   boundary and always terminated. Narrow (`char*`) texts are converted in
//   the C library's current locale; in the "C" locale the characters up to
//   U+00FF convert to one byte each. One character that the locale cannot
//   represent makes the whole text empty.
// - Out-parameters are written one by one in the operation's copy order; when
//   a reply member is missing, of the wrong kind, or a number that its
//   out-parameter cannot hold (a real beyond the range of a double, an integer
//   outside 32 bits or with a fraction) the operation fails, the
//   out-parameters written before it keep their new values and the later ones
//   stay as they were.
// - Results: 0 on success and -1 on a failure; ChargeSimple, DepositList,
//   TransactionList, DepositDetails and TransactionDetails answer -2 for an
//   unexpected internal failure. CheckTerminalStatus and TillcardDetails
//   answer the service's "Status" on success, so a service status of -1 or -2
//   cannot be told from a failure by the result alone. A failure after the
//   request went out (a time-out, a dropped connection, a reply that cannot
//   be read) does not mean that the service did not act on it; no request is
//   ever sent a second time but by the caller.
// - The service must answer HTTP 200 with a JSON body (content type
//   application/json) of at most TILLBRIDGE_REPLY_LIMIT bytes; anything else
//   fails the operation. Peers are checked: the service's certificate must
//   chain to a trusted authority and name the host; there is no way to turn
//   the checks off.
//
// Settings: the file "tillbridge.ini" beside the library, section [Hosts],
// keys CardData, CardDataTest, BackOffice and BackOfficeTest, each
// "host[:port]"; the environment variables TILLBRIDGE_CARDDATA,
// TILLBRIDGE_CARDDATA_TEST, TILLBRIDGE_BACKOFFICE and TILLBRIDGE_BACKOFFICE_TEST
// take precedence. A host that is not set fails the operation (-1) with
// nothing sent. [Client] TimeoutSeconds (or TILLBRIDGE_TIMEOUT_SECONDS) may
// lower the reply time-out of 120 seconds, within which the whole reply, its
// body included, must have arrived.
#include <stdbool.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TILLBRIDGE_BUILDING)
#define TILLBRIDGE_API __attribute__((visibility("default")))
#else
#define TILLBRIDGE_API
#endif

// Buffer capacities, terminator included.
enum {
  TILLBRIDGE_TEXT_CAPACITY = 256,      // every text out-parameter but the reports (bytes or UTF-16 units)
  TILLBRIDGE_REPORT_CAPACITY = 65536,  // "Report" of DepositList and TransactionList, "Details" of DepositDetails
  TILLBRIDGE_DATE_CAPACITY = 20,       // dates, "dd/mm/yyyy hh:mm:ss" in local time
  TILLBRIDGE_REPLY_LIMIT = 1048576     // the largest reply body read, in bytes
};

TILLBRIDGE_API int32_t Charge(int32_t test, const char* cardNum, const char* expDateYYMM, const char* cashcrateToken,
                              const char* track2, const char* token, const char* amount, const char* addData,
                              const char* authNum, const char* cavvUcaf, const char* clientData, const char* clubCode,
                              const char* cochavAmount, const char* createToken, const char* creditCode,
                              const char* creditTerms, const char* currency, const char* cvv2, const char* eci,
                              const char* firstAmount, const char* id, const char* nonFirstAmount,
                              const char* numOfPayment, const char* paramJ, const char* sapakMutav,
                              const char* sapakMutavNo, const char* transactionAmount,
                              const char* transactionCurrency, const char* transactionType, const char* uniqNum,
                              const char* uniqueTransactionNumberSixDigits, char* customerTransactionId,
                              char16_t* intOt, char* tokenOut, int32_t* status, char16_t* terminalName,
                              char* terminalNum, char* version, char* solekSapak);

// The 36 outputs of a charge, in parameter order (ChargeSimple #19 to #54).
#define TILLBRIDGE_CHARGE_OUTPUTS                                                                                     \
  char *addData, double *amountOut, int32_t *approvalBy, char *approvalReason, char *authNumOut, int32_t *cardLabel, \
      char16_t *cardName, char *cardNumOut, int32_t *cardProducer, char *clubCode, int32_t *cochavAmount,            \
      int32_t *code, int32_t *creditTermsOut, int32_t *currencyOut, char *customerTransactionId,                     \
      int32_t *defrayelCompany, char16_t *errorMessage, char *expDateMMYY, char *extraInformation, char *fileNum,    \
      double *firstAmountOut, int32_t *foreignSign, double *nonFirstAmount, int32_t *numOfPaymentOut,                \
      int32_t *paramJOut, int32_t *registerNum, int32_t *serialNum, char *solekSapak, int32_t *status,               \
      char16_t *terminalName, char *terminalNum, char *tokenOut, int32_t *transactionTypeOut, char *version,         \
      char16_t *uniqueNumOut, char *transactionDatetime

TILLBRIDGE_API int32_t ChargeSimple(int32_t test, const char* authNum, const char* cardNum, int32_t createToken,
                                    int32_t creditTerms, int32_t currency, const char* cvv2, const char* expDateYYMM,
                                    double firstAmount, const char* id, int32_t numOfPayment, int32_t paramJ,
                                    const char* token, const char* track2, int32_t transactionType,
                                    const char* cashcrateToken, double amount, const char16_t* uniqueNum,
                                    TILLBRIDGE_CHARGE_OUTPUTS);

TILLBRIDGE_API int32_t ChargeSimpleLumo(int32_t test, const char* lumoUsername, const char* lumoPassword,
                                        int32_t lumoCommissionOnBusiness, const char* authNum, const char* cardNum,
                                        int32_t createToken, int32_t creditTerms, int32_t currency, const char* cvv2,
                                        const char* expDateYYMM, double firstAmount, const char* id,
                                        int32_t numOfPayment, int32_t paramJ, const char* token, const char* track2,
                                        int32_t transactionType, const char* cashcrateToken, double amount,
                                        const char16_t* uniqueNum, TILLBRIDGE_CHARGE_OUTPUTS);

TILLBRIDGE_API int32_t CheckTerminalStatus(int32_t test, const char* cashcrateToken, char16_t* terminalName,
                                           char* terminalNum, char* terminalStatus, char* terminalEndDate,
                                           char* version, char* isracardSapak, char* isracardTel, char* calSapak,
                                           char* calTel, char* dinersSapak, char* dinersTel, char* amexSapak,
                                           char* amexTel, char* leumiSapak, char* leumiTel, bool* casablancaVersion,
                                           char* creditTerms, char* currencies);

TILLBRIDGE_API int32_t GetTokenDetails(int32_t test, const char* cashcrateToken, const char* token,
                                       char16_t* cardholderName, char* cardholderId, char* cardNumber,
                                       char* cardDueDate);

TILLBRIDGE_API int32_t TillcardDetails(int32_t test, const char* cashcrateToken, bool* hasTokenization,
                                       bool* lumoCommissionOnBusiness, char* lumoUsername, char* lumoPassword,
                                       bool* isLumo);

TILLBRIDGE_API int32_t CalculateCommission(int32_t test, double amount, int32_t numOfPayments,
                                           int32_t lumoCommissionOnBusiness, const char* lumoUsername,
                                           const char* lumoPassword, double* commission, int32_t* status);

TILLBRIDGE_API int32_t AuthenticateUser(int32_t test, const char* username, const char* password,
                                        char16_t* cashcratees);

TILLBRIDGE_API int32_t DepositTransactions(int32_t test, const char* cashcrateToken, char* id, int32_t* status);

TILLBRIDGE_API int32_t DepositList(int32_t test, const char* cashcrateToken, char* report);

TILLBRIDGE_API int32_t TransactionList(int32_t test, const char* cashcrateToken, char16_t* report);

TILLBRIDGE_API int32_t DepositDetails(int32_t test, const char* depositId, char16_t* details);

TILLBRIDGE_API int32_t TransactionDetails(
    int32_t test, const char* customerTransactionId, char* addData, double* amount, int32_t* approvalBy,
    char* approvalReason, char* authNum, int32_t* cardLabel, char16_t* cardName, char* cardNum, int32_t* cardProducer,
    char* clubCode, int32_t* cochavAmount, int32_t* code, int32_t* creditTerms, int32_t* currency,
    int32_t* defrayelCompany, char* cardDueDateMMYY, char* extraInformation, char* fileNum, double* firstAmount,
    int32_t* foreignSign, double* nonFirstAmount, int32_t* numOfPayment, int32_t* paramJ, int32_t* registerNum,
    int32_t* serialNum, char* solekSapak, int32_t* status, char16_t* terminalName, char* terminalNum, char* token,
    double* transactionAmount, char* transactionCurrency, char* transactionDateTime, int32_t* transactionType,
    char* version, char16_t* uniqNum);

#ifdef __cplusplus
}
#endif
