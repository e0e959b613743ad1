// The in-process club servers of the tests, and client links to them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/connessione.h"
#include "server/club_server.h"
#include "tests/support/loop.h"

namespace tirella::test {

// Few hash iterations: the count is what a club server is started with, and 600,000 per login
// would make every test slow.
inline server::OpzioniServer opzioniServerProva() {
    server::OpzioniServer o;
    o.iterazioniPassword = 1000;
    return o;
}

// A client link to the in-process server `s` on loopback, logged in with "card||password" when
// `login` is given; pushes are collected in `push` when given.
inline std::unique_ptr<Connessione> collegaAlServer(server::ClubServer& s, const std::string& login = "",
                                                    std::vector<std::string>* push = nullptr) {
    auto c = std::make_unique<Connessione>(
        [push](std::string testo) {
            if (push) push->push_back(std::move(testo));
        },
        "127.0.0.1");
    c->impostaPortaPerTest(s.porta());
    runTask(c->start());
    if (!login.empty()) EXPECT_NE(runTask(c->send("login_v2||" + login)), "no") << login;
    return c;
}

} // namespace tirella::test
