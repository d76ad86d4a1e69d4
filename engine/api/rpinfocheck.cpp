#include "engine/api/rpinfocheck.h"

#include "engine/control/dialogs/rpdialogs.h"
#include "engine/api/rpinfosession.h"

void rpInstallFilterCheck() { rpSetFilterCheck(rpInfoVerifyFilter); }
