/*
 * Writes each log line to the sink installed by setLogSink or, when none is set, to standard
 * error, flushing it at once.
 */
#include "engine/log.h"

#include <cstdio>
#include <utility>

namespace tirella {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void logLine(const std::string& line) {
    if (sink()) {
        sink()(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

LogSink setLogSink(LogSink s) { return std::exchange(sink(), std::move(s)); }

}  // namespace tirella
