// The in-process servers of the tests hash passwords with few iterations: the count is what a club
// server is started with, and 600,000 per login would make every test slow.
#pragma once

#include "server/club_server.h"

namespace tirella::test {

inline server::OpzioniServer opzioniServerProva() {
    server::OpzioniServer o;
    o.iterazioniPassword = 1000;
    return o;
}

} // namespace tirella::test
