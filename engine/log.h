// The console log: one line per event, no levels. Never a password, a request carrying one, or a token.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace tirella {

void logLine(const std::string& line);

template <class... A>
void log(const A&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    logLine(s.str());
}

// Tests capture the log; returns the previous sink. An empty sink restores standard error.
using LogSink = std::function<void(const std::string&)>;
LogSink setLogSink(LogSink sink);

}  // namespace tirella
