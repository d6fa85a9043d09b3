/*
 * A missing port preference reads as 0, which the range check turns into 7777.
 */
#include "Model/Api.h"

#include "Support/Prefs.h"

namespace Api {

int effectivePort()
{
    return effectivePort(Prefs::intValue(Prefs::Keys::serverPort, 0));
}

} // namespace Api
