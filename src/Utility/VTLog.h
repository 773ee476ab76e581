#pragma once
// The application's log line.
#include <string>

// Writes "[LEVEL]message" to the system log. The message is plain text.
void VTLog(const std::string& level, const std::string& message);
