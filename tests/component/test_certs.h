// Test certificates made with the openssl command at run time: a local CA, a server certificate
// it signs (localhost and 127.0.0.1 to 127.0.0.20), and a second CA that nobody trusts.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/settings.h"

namespace tirella::test {

struct CertificatiTest {
    std::string dir;
    std::string caCert;     // trusted through TIRELLA_CA_FILE
    std::string serverCert; // signed by the CA
    std::string serverKey;
    std::string estraneoCert; // same names, signed by an untrusted CA
    std::string estraneoKey;

    // Made once per test program.
    static const CertificatiTest& get() {
        static CertificatiTest c = crea();
        return c;
    }

    // Trusts the test CA for the club link and HTTPS.
    static void fidati() {
        g_setenv("TIRELLA_CA_FILE", get().caCert.c_str(), TRUE);
        Settings::reload();
    }

private:
    static void run(const std::string& cmd) {
        if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("openssl fallito: " + cmd);
    }

    static void firma(const std::string& d, const std::string& ca, const std::string& nome) {
        std::string san = "subjectAltName=DNS:localhost";
        for (int i = 1; i <= 20; ++i)
            san += ",IP:127.0.0." + std::to_string(i);
        std::ofstream(d + "/" + nome + ".ext") << san << "\nbasicConstraints=CA:FALSE\n"
                                               << "keyUsage=digitalSignature,keyEncipherment\n"
                                               << "extendedKeyUsage=serverAuth\n";
        run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/" + nome +
            ".key -out " + d + "/" + nome + ".csr -subj /CN=localhost");
        run("openssl x509 -req -in " + d + "/" + nome + ".csr -CA " + d + "/" + ca + ".pem -CAkey " + d + "/" + ca +
            ".key -CAcreateserial -days 2 -out " + d + "/" + nome + ".pem -extfile " + d + "/" + nome + ".ext");
    }

    static void creaCa(const std::string& d, const std::string& nome) {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + d + "/" + nome +
            ".key -out " + d + "/" + nome + ".pem -subj /CN=Tirella-" + nome +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    }

    static CertificatiTest crea() {
        gchar* t = g_dir_make_tmp("tirella-cert-XXXXXX", nullptr);
        if (!t) throw std::runtime_error("cartella temporanea non creata");
        std::string d = t;
        g_free(t);
        creaCa(d, "ca");
        creaCa(d, "ca_estranea");
        firma(d, "ca", "server");
        firma(d, "ca_estranea", "estraneo");
        return {d, d + "/ca.pem", d + "/server.pem", d + "/server.key", d + "/estraneo.pem", d + "/estraneo.key"};
    }
};

} // namespace tirella::test
