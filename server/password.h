// Passwords are kept only as salted PBKDF2-HMAC-SHA256 hashes.
#pragma once

#include <string>

namespace tirella::server {

// Iterations for new hashes; the count is stored with each hash, so raising it later is safe.
inline constexpr int kIterazioniPassword = 120000;

struct HashPassword {
    std::string saleHex;
    std::string hashHex;
    int iterazioni = kIterazioniPassword;
};

HashPassword calcolaHash(const std::string& password, int iterazioni = kIterazioniPassword);
bool verificaPassword(const std::string& password, const HashPassword& h);
// A random password of letters and digits (no look-alikes).
std::string generaPassword(size_t lunghezza = 10);
// Random bytes as hex (tokens).
std::string casualeHex(size_t byte);

} // namespace tirella::server
