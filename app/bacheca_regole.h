// The bulletin board without widgets: the message record, the paging of the list, the requests.
// Shared by the members' board and the officers' pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirella {

struct MessaggioBacheca {
    int64_t id = 0;            // "id_messaggio"; 0 when the server sent none
    std::string titolo;        // "" when missing
    std::string testo;
    std::string dataCreazione; // shown as it came
    std::string pathsAllegati = "[]"; // a JSON array of stored paths, as text
    std::string titoloMostrato() const { return titolo.empty() ? "Senza Titolo" : titolo; }
    // Paths that do not decode count as none.
    int numeroAllegati() const;
};

// A reply to "get_messaggi_bacheca": nothing for "", "no" and "[]"; throws when it is not a JSON
// list. Elements that are not objects are skipped; "paths_allegati" may come as text or as a list.
std::vector<MessaggioBacheca> leggiMessaggiBacheca(std::string_view risposta);

// "get_messaggi_bacheca||25||50||gara" (the search cleaned and trimmed, "None" when empty).
std::string richiestaMessaggiBacheca(int quanti, int64_t offset, std::string_view ricerca);

// The list loaded 25 at a time. A refresh or a new search supersedes a load in flight: its reply,
// when it comes, is dropped.
class PaginazioneBacheca {
public:
    static constexpr int kDimensionePagina = 25;

    struct Richiesta {
        std::string testo;
        unsigned generazione = 0;
    };

    std::vector<MessaggioBacheca> messaggi;
    bool caricamento = false;
    bool altriDisponibili = true;
    int64_t offset = 0;
    // The applied search (trimmed), empty for none.
    std::string ricerca;
    // The last load of the list failed while nothing was shown.
    bool erroreCaricamento = false;

    // The request of the next load, or nothing when no more messages are available. With refresh
    // the list starts over.
    std::optional<Richiesta> inizia(bool refresh);
    // A new search from the start.
    std::optional<Richiesta> cerca(std::string_view testo);
    // The reply of a load; false when it was superseded and nothing changed. A reply that does not
    // decode counts as a failure.
    bool applica(const Richiesta& r, std::string_view risposta);
    // A failed load: more stays available so that a later scroll retries.
    bool fallita(const Richiesta& r);
    // A scroll this close to the end (in pixels) asks for the next page.
    static bool serveAltro(double posizione, double fine, bool caricamento, bool altri) {
        return !caricamento && altri && fine - posizione <= 200;
    }

private:
    unsigned m_generazione = 0;
};

// Titles and texts as they travel: "||" made a blank, trimmed.
std::string richiestaAggiungiMessaggio(std::string_view titolo, std::string_view testo);
std::string richiestaModificaMessaggio(int64_t id, std::string_view titolo, std::string_view testo);
std::string richiestaEliminaMessaggio(int64_t id);
std::string richiestaEliminaAllegato(int64_t id, std::string_view path);
// The creation reply: its integer value, 0 when it is not one.
int64_t leggiIdCreato(std::string_view risposta);
// The paths without one of them, as a JSON array text.
std::string pathsSenza(std::string_view pathsAllegati, std::string_view path);
// After an upload, the message's new paths from "get_messaggi_bacheca||200||0||None"; nothing when
// the reply does not hold the message.
std::optional<std::string> pathsDopoCaricamento(std::string_view risposta, int64_t id);

// The officers' selection: identifiers in the order they were selected.
class SelezioneMessaggi {
public:
    bool attiva() const { return m_attiva; }
    const std::vector<int64_t>& ids() const { return m_ids; }
    bool contiene(int64_t id) const;
    // A tap in selection mode, a long press, the check box.
    void alterna(int64_t id);
    // "Seleziona" in the card's menu.
    void seleziona(int64_t id);
    // Deselecting the last one ends selection mode.
    void deseleziona(int64_t id);
    void termina();

private:
    bool m_attiva = false;
    std::vector<int64_t> m_ids;
};

} // namespace tirella
