// The service built-ins as libkvvm.so ships them: the transaction-service
// and synchronisation-object handlers, and the three functions that other parts of the system call by
// name, are the library's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ShippedServiceBuiltins, TheLibraryCarriesTheTransactionServiceFunctions) {
  for (const char* name :
       {"fn_txnservice_srvobj_create", "fn_txnservice_srvobj_destroy", "fn_txnservice_which_server",
        "fn_txnservice_set_complete", "fn_txnservice_set_abort", "fn_txnservice_enable_commit",
        "fn_txnservice_disable_commit", "fn_txnservice_is_in_txn", "fn_txnservice_is_txn_aborted",
        "fn_txnservice_is_caller_in_role", "fn_txnservice_is_security_enabled", "fn_txnservice_impersonate_client",
        "fn_txnservice_revert_to_self", "fn_txnservice_is_impersonating", "fn_txnservice_create_instance",
        "fn_txnservice_lookup", "fn_txnservice_log_create", "fn_txnservice_log_close", "fn_txnservice_log_report",
        "fnLocalCorbaObjectError", "fn_txnservice_get_local_connection"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
  auto local = reinterpret_cast<std::int32_t (*)()>(::dlsym(RTLD_DEFAULT, "fn_txnservice_get_local_connection"));
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local(), 0);
}

TEST(ShippedServiceBuiltins, TheLibraryCarriesTheSynchronisationObjectHandlers) {
  for (const char* prefix : {"fnSyncBase_", "fnFySync_", "fnFbSync_"}) {
    for (const char* method : {"CreateObject", "DestroyObject", "SetParm", "GetSyncReg", "SetSyncReg", "NewFypass", "Sync",
                               "Cancel", "GetObjectRevisionFromRegistry"}) {
      const std::string name = std::string(prefix) + method;
      Dl_info info{};
      ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name.c_str()), &info), 0) << name;
      EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
    }
  }
  for (const char* name : {"fnFySync_GetCmdString", "fnFySync_GetFerryagentPath"})
    EXPECT_NE(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

TEST(ShippedServiceBuiltins, TheLibraryCarriesTheDdeHandlers) {
  for (const char* name : {"FN_DdeOnInitiate", "FN_DdeOnTerminate", "FN_DdeOnAdvise", "FN_DdeOnUnadvise", "FN_DdeOnAck",
                           "FN_DdeOnData", "FN_DdeOnRequest", "FN_DdeOnPoke", "FN_DdeOnExecute", "FN_DdeTerminateAll",
                           "FN_DdeFreeLists", "fnStartServerDDE", "fnwStartServerDDE", "fnGetRemote", "fnwStopHotLink"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
}

}  // namespace
