/*
 * Derives and checks PBKDF2-HMAC-SHA256 hashes with OpenSSL. calcolaHash draws a 16-byte salt and
 * stores salt and 32-byte digest as lowercase hex with the iteration count; verificaPassword
 * decodes them and recomputes. The same random source feeds generated passwords and hex tokens,
 * and each helper throws when OpenSSL fails.
 */
#include "server/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace tirella::server {

namespace {
std::string hex(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

std::vector<unsigned char> daHex(const std::string& s) {
    std::vector<unsigned char> out;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Only lowercase hex is accepted, as hex writes it; odd length or any other character gives an
    // empty result, which verificaPassword treats as a mismatch.
    if (s.size() % 2) return {};
    for (size_t i = 0; i < s.size(); i += 2) {
        int a = val(s[i]), b = val(s[i + 1]);
        if (a < 0 || b < 0) return {};
        out.push_back(static_cast<unsigned char>(a * 16 + b));
    }
    return out;
}

std::vector<unsigned char> pbkdf2(const std::string& password, const std::vector<unsigned char>& sale, int iter) {
    std::vector<unsigned char> out(32);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), sale.data(), int(sale.size()), iter, EVP_sha256(),
                          int(out.size()), out.data()) != 1)
        throw std::runtime_error("PBKDF2 non riuscito");
    return out;
}

void casuali(unsigned char* p, size_t n) {
    if (RAND_bytes(p, int(n)) != 1) throw std::runtime_error("generatore casuale non disponibile");
}
} // namespace

HashPassword calcolaHash(const std::string& password, int iterazioni) {
    std::vector<unsigned char> sale(16);
    casuali(sale.data(), sale.size());
    auto h = pbkdf2(password, sale, iterazioni);
    return {hex(sale.data(), sale.size()), hex(h.data(), h.size()), iterazioni};
}

bool verificaPassword(const std::string& password, const HashPassword& h) {
    auto sale = daHex(h.saleHex);
    auto atteso = daHex(h.hashHex);
    // A malformed record fails before any hashing work is done.
    if (sale.empty() || atteso.size() != 32 || h.iterazioni <= 0) return false;
    auto calcolato = pbkdf2(password, sale, h.iterazioni);
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(calcolato.data(), atteso.data(), atteso.size()) == 0;
}

std::string generaPassword(size_t lunghezza) {
    static const std::string alfabeto = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    while (out.size() < lunghezza) {
        unsigned char b;
        casuali(&b, 1);
        // Rejection keeps the choice uniform.
        if (b >= 256 - 256 % alfabeto.size()) continue;
        out.push_back(alfabeto[b % alfabeto.size()]);
    }
    return out;
}

std::string casualeHex(size_t n) {
    std::vector<unsigned char> b(n);
    casuali(b.data(), n);
    return hex(b.data(), n);
}

} // namespace tirella::server
