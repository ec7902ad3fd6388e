// SessionRules: the pure decisions of the notification and switchboard sessions.
#include "session/SessionRules.h"

#include "UUtils.h"

namespace rules {

// ---------------------------------------------------------------------------------------------
// Notification session
// ---------------------------------------------------------------------------------------------



// ---------------------------------------------------------------------------------------------
// Switchboard session
// ---------------------------------------------------------------------------------------------



} // namespace rules
