#pragma once
// The filter dialog's check of a filter text is the syntax information
// interface's (rpInfoVerifyFilter): the library's entry makes it so.

// Makes rpInfoVerifyFilter the filter dialog's check (rpSetFilterCheck,
// engine/dialogs/rpdialogs.h).
void rpInstallFilterCheck();
