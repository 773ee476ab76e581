/*
 * Forwards the level and the message unchanged to the platform log.
 */
#include "src/Utility/VTLog.h"

#include "platform/foundation/Log.h"

void VTLog(const std::string& level, const std::string& message) { rg::log(level, message); }
