/*
 * Only hands over a function pointer; no filter is checked here.
 */
#include "engine/api/rpinfocheck.h"

#include "engine/dialogs/rpdialogs.h"
#include "engine/api/rpinfosession.h"

void rpInstallFilterCheck() { rpSetFilterCheck(rpInfoVerifyFilter); }
