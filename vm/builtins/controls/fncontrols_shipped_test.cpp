// The control built-ins as libkvvm.so ships them: the handlers and the
// services the window layer's defaults reach are the library's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that a list of handler and service names resolves at run time to code inside libkvvm.so.
// Each name is looked up in the running process, and the address found is traced back to the file
// that holds it. The names are plain strings, so a renamed or dropped export shows up here as a
// failed test and not as a build error.
TEST(ShippedControlBuiltins, TheLibraryCarriesTheHandlersAndServices) {
  for (const char* name : {"fnCOMBOAddItem", "fnLISTInsertItem", "fnEDITGetData", "fnPRStepIt", "fnDirList",
                           "fnDrag", "fnClassName", "FN_ComboSetDropWidth", "FN_ListBoxSetExtent",
                           "FN_ListBoxIndexAtPointer", "FN_FindChildByClass", "FN_CtlDrag", "fnMCSetSelectedDate",
                           "fnDTPSetValue", "FN_DatePickerDropDown", "FN_DatePickerChanged", "FN_MonthCalSelChange",
                           "FN_MonthCalGetDayState", "FN_MonthCalRefreshDayState", "fnLVAddItem", "fnLVSort",
                           "fnTVInsertItem", "fnTVExpandItem", "FN_ListViewGetDispInfo", "FN_ListViewDeleteItem",
                           "FN_ListViewKeyDown", "FN_ListViewEndLabelEdit", "FN_ListViewDragMove",
                           "FN_ListViewItemAtPointer", "FN_ListViewAddInitialItem", "FN_ListViewSort",
                           "FN_TreeViewGetDispInfo", "FN_TreeViewDeleteNotify", "FN_TreeViewKeyDown",
                           "FN_TreeViewExpandNotify", "FN_TreeViewEndLabelEdit", "FN_TreeViewItemAtPointer",
                           "FN_TreeViewGetItem", "FN_TreeViewSortAll", "rtcPosition", "rtcTextLine", "rtcCopyRTF",
                           "rtcInsertDocument", "rtcInputFieldLocate", "rtcPrint", "fnInkEditSelectText",
                           "fnInkPictureSaveInkBlob", "fnInkPictureGetPictureFilename", "fnSaveInk", "fnResetInk",
                           "FN_InkHostCreate", "FN_InkHostWindow", "FN_InkEditRelease", "FN_InkPictureRelease",
                           "KVROI_ControlInsert_InkPic", "KVROI_ControlShow_InkPic"}) {
    Dl_info info{};
    // A name that is not found gives a null address, for which dladdr answers 0. ASSERT then ends
    // the test at that name, since info would hold no file name to read.
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    // Only part of the path is compared, so the library's directory does not matter. EXPECT lets
    // the loop go on to the remaining names.
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
}

}  // namespace
