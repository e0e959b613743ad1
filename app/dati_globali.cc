/*
 * Keeps the session's process-wide variables and the archer record, and moves that record between
 * memory, the preference store and worker threads. A download is decoded by leggiRecordScaricato,
 * installed with sostituisciRecord and cached from its own text by salvaDatiLocale. Each save
 * takes a generation number, so a serialisation that finishes after a newer save has written is
 * dropped. caricaDatiLocale restores record and stamp, and the date helpers choose the festive
 * logo and apply the birthday rule to "data_di_nascita".
 */
#include "app/dati_globali.h"

#include <glib.h>

#include <charconv>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/connessione.h"
#include "app/dati_globali_chiavi.h"
#include "app/login_regole.h"
#include "engine/json_sicuro.h"
#include "engine/log.h"

namespace tirella {

std::shared_ptr<Connessione> connessione;
std::string ultimaModifica;
std::optional<std::string> tesseraCorrente;
std::optional<std::string> ruoli;
std::optional<std::string> tesseraOperatore;
std::optional<Json> messaggioAvviso;

Json DatiGlobali::arciere = Json::object();
Notifier<int> DatiGlobali::triggerAggiornamento{0};

namespace {
// Splits at every separator and keeps empty pieces: "12//3" gives {"12", "", "3"}. A text without
// the separator gives one piece, so the result always has at least one element.
std::vector<std::string> dividi(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        auto p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

// Whole text as a decimal number, as a strict integer parser reads it.
std::optional<int> intero(const std::string& s) {
    int v = 0;
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars does not take a leading '+', so one is skipped here; "+" on its own leaves b == e
    // and is refused below.
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    // Refused on a parse error or overflow, on trailing characters ("12a"), or when nothing was
    // left to read; leading zeros are accepted, so "03" gives 3.
    if (ec != std::errc() || p != e || b == e) return std::nullopt;
    return v;
}
} // namespace

// Reads the local calendar date from GLib and releases the GDateTime before returning.
std::chrono::year_month_day DatiGlobali::oggiLocale() {
    GDateTime* now = g_date_time_new_now_local();
    std::chrono::year_month_day d{std::chrono::year(g_date_time_get_year(now)),
                                  std::chrono::month(unsigned(g_date_time_get_month(now))),
                                  std::chrono::day(unsigned(g_date_time_get_day_of_month(now)))};
    g_date_time_unref(now);
    return d;
}

std::string DatiGlobali::percorsoLogo(std::optional<std::chrono::year_month_day> oggi) {
    auto d = oggi.value_or(oggiLocale());
    unsigned m = unsigned(d.month()), g = unsigned(d.day());
    // Festive from 8 December to 6 January inclusive: 7 December gives false, 6 January true, 7
    // January false.
    bool festivo = (m == 12 && g > 7) || (m == 1 && g <= 6);
    return festivo ? "assets/images/Tirella_natale.png" : "assets/images/logo.png";
}

std::string DatiGlobali::percorsoLogoPiccolo(std::optional<std::chrono::year_month_day> oggi) {
    auto p = percorsoLogo(oggi);
    // Inserts before the last four characters, the ".png" extension: "assets/images/logo.png"
    // becomes "assets/images/logo_50.png".
    return p.insert(p.size() - 4, "_50");
}

// The year is never compared. For example, "1990-03-15 00:00" splits on '-' into {"1990", "03",
// "15 00:00"}. The first piece has four characters, so the month is 3 and the day is read from
// "15", cut at the space; with today 15 March the result is true. "15/03/1990" and "15-03-1990"
// read day first.
bool eCompleanno(const std::string& testo, std::chrono::year_month_day oggi) {
    if (testo.empty()) return false;
    std::optional<int> giorno, mese;
    if (testo.find('/') != std::string::npos) {
        auto p = dividi(testo, '/');
        if (p.size() < 2) return false;
        giorno = intero(p[0]);
        mese = intero(p[1]);
    } else if (testo.find('-') != std::string::npos) {
        auto p = dividi(testo, '-');
        if (p.size() < 2) return false;
        // A four-character first piece is taken as a year, so the order becomes year, month, day,
        // and a third piece is required.
        if (p[0].size() == 4) {
            if (p.size() < 3) return false;
            mese = intero(p[1]);
            giorno = intero(p[2].substr(0, p[2].find(' ')));
        } else {
            giorno = intero(p[0]);
            mese = intero(p[1]);
        }
    } else {
        return false;
    }
    if (!giorno || !mese) return false;
    return *giorno == int(unsigned(oggi.day())) && *mese == int(unsigned(oggi.month()));
}

bool DatiGlobali::isCompleanno(std::optional<std::chrono::year_month_day> oggi) {
    try {
        // A record that is not an object, lacks the key or holds a non-string gives false; the
        // catch turns anything thrown into false as well.
        if (!arciere.is_object()) return false;
        auto it = arciere.find("data_di_nascita");
        if (it == arciere.end() || !it->is_string()) return false;
        return eCompleanno(it->get<std::string>(), oggi.value_or(oggiLocale()));
    } catch (...) {
        return false;
    }
}

bool DatiGlobali::recordDelSocio() {
    // The card itself is checked where a record enters memory (the download, the cache at login).
    return tirella::recordDelSocio(arciere, std::nullopt);
}

Task<void> DatiGlobali::salvaDatiLocale() {
    co_await salvaDatiLocale(&PreferenceStore::instance());
}
Task<void> DatiGlobali::caricaDatiLocale() {
    co_await caricaDatiLocale(&PreferenceStore::instance());
}

namespace {
// Records at least this long are decoded off the main loop.
constexpr size_t kSogliaWorker = 256 * 1024;
// Saves are numbered: a slower serialisation never replaces a newer one.
unsigned long generazioneSalvataggio = 0;
unsigned long generazioneScritta = 0;
} // namespace

Task<DatiGlobali::RecordScaricato> DatiGlobali::leggiRecordScaricato(std::string testo, std::string tessera) {
    // Records shorter than kSogliaWorker are decoded inline. Larger ones move the text into the
    // worker closure and get it back inside RecordScaricato, ready for the cache.
    if (testo.size() < kSogliaWorker) {
        Json j = leggiRecordArciere(testo, tessera);
        co_return RecordScaricato{std::move(j), std::move(testo)};
    }
    co_return co_await runInWorker([testo = std::move(testo), tessera]() mutable {
        Json j = leggiRecordArciere(testo, tessera);
        return RecordScaricato{std::move(j), std::move(testo)};
    });
}

namespace {
// Roughly how many values a record holds, counting its trainings' lists only.
size_t trainingsIn(const Json& r) {
    // Adds up the sizes of the arrays inside "vet"; entries that are not arrays count 0, and a
    // missing or non-array "vet" gives 0.
    if (!r.is_object()) return 0;
    auto v = r.find("vet");
    if (v == r.end() || !v->is_array()) return 0;
    size_t n = 0;
    for (const auto& lista : *v)
        n += lista.is_array() ? lista.size() : 0;
    return n;
}
} // namespace

void DatiGlobali::sostituisciRecord(Json nuovo) {
    // The new record becomes visible before the old one is released. Under 1000 counted values the
    // old one is destroyed on return here; otherwise it is cleared inside the worker closure.
    Json vecchio = std::exchange(arciere, std::move(nuovo));
    // Freeing thousands of trainings held the window for tens of milliseconds.
    if (trainingsIn(vecchio) < 1000) return;
    spawn(runInWorker([v = std::move(vecchio)]() mutable { v = Json(); }), "Errore liberazione record: ");
}

Task<void> DatiGlobali::salvaDatiLocale(std::string testoScaricato) {
    co_await salvaDatiLocale(&PreferenceStore::instance(), std::move(testoScaricato));
}

Task<void> DatiGlobali::salvaDatiLocale(PreferenceStore* store, std::optional<std::string> testoScaricato) {
    if (!store->loaded()) co_await store->load();
    // The generation and the stamp are taken before any await, so they describe the record as it
    // was when the save was asked for.
    unsigned long generazione = ++generazioneSalvataggio;
    std::string stamp = ultimaModifica;
    std::string testo;
    if (testoScaricato)
        testo = std::move(*testoScaricato);
    else
        testo = co_await runInWorker([copia = arciere]() mutable {
            std::string t = scriviJson(copia);
            copia = Json(); // freed here: the closure itself is released on the main loop
            return t;
        });
    // For example, save 1 starts a slow serialisation, and save 2 then writes and sets
    // generazioneScritta to 2. When save 1 finishes, 1 < 2, so it returns without overwriting the
    // newer data.
    if (generazione < generazioneScritta) co_return;
    generazioneScritta = generazione;
    // Skips both writes when the store already holds the same text and the same stamp.
    if (store->getString(chiavi::arciereJson) == testo && store->getString(chiavi::ultimaModifica) == stamp) co_return;
    co_await store->setString(chiavi::arciereJson, std::move(testo));
    co_await store->setString(chiavi::ultimaModifica, stamp);
    log("Dati arciere salvati in locale!");
}

Task<void> DatiGlobali::caricaDatiLocale(PreferenceStore* store) {
    if (!store->loaded()) co_await store->load();
    // A missing cached record leaves the one in memory as it is, while a stored stamp is still
    // applied. On a parse error or a non-object, the function throws before either assignment, so
    // record and stamp stay unchanged.
    auto testo = store->getString(chiavi::arciereJson);
    auto stamp = store->getString(chiavi::ultimaModifica);
    if (testo) {
        Json letto;
        try {
            letto = leggiJson(*testo);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("Dati arciere locali danneggiati: ") + e.what());
        }
        // Screens index the record by key: anything but an object is as damaged as broken text.
        if (!letto.is_object()) throw std::runtime_error("Dati arciere locali danneggiati: non è un oggetto");
        arciere = std::move(letto);
    }
    if (stamp) ultimaModifica = *stamp;
}

} // namespace tirella
