// "Dati Personali": the member's photo, fees, loans, certificate, handedness, date of birth and the
// club's additional fields; typed edits are saved 1.5 s after the last keystroke, a date at once.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/etichetta_stato.h"
#include "app/dati_personali_regole.h"
#include "engine/async.h"
#include "engine/notifier.h"
#include "engine/ui/page.h"

namespace tirella {

// What the page needs beyond the record; empty members take the session's own.
struct ServiziDatiPersonali {
    ServiziSalvataggioVet salvataggio; // default: serviziSalvataggioSessione()
    // The picture made ready for "set_foto_profilo" (base64, "" when not a picture); runs in a worker.
    std::function<std::string(const std::vector<unsigned char>&)> preparaFoto;
    // The date of birth's picker: the chosen day, nothing when cancelled (default: pickDate).
    std::function<Task<std::optional<Glib::Date>>(Glib::Date iniziale, Glib::Date primo, Glib::Date ultimo)> scegliData;
};

// The profile photo kept on this computer for `tessera`: empty when there is none; throws when
// the file is not a picture.
Task<Glib::RefPtr<Gdk::Pixbuf>> fotoProfiloLocale(std::string tessera);

class DatiPersonaliPage : public Page {
public:
    explicit DatiPersonaliPage(ServiziDatiPersonali servizi = {});
    ~DatiPersonaliPage() override;

    void build() override;
    Task<bool> willPop() override;
    void dispose() override;

    // The page's parts, for the screen tests.
    Gtk::Label& stato() { return m_stato; }
    Gtk::Entry& campoMano() { return *m_campi.at("mano"); }
    Gtk::Entry* campoAggiuntivo(const std::string& chiave);
    Gtk::Button& pulsanteData() { return m_data; }
    Gtk::Label& testoData() { return m_valoreData; }
    Gtk::Label& testoCertificato() { return m_valoreCertificato; }
    Gtk::Button& pulsanteCambiaFoto() { return m_cambiaFoto; }
    Gtk::Button& pulsanteScattaFoto() { return m_scattaFoto; }
    Gtk::Button& pulsantePass() { return m_pass; }
    Gtk::Box& sezioneQuote() { return m_quote; }
    Gtk::Box& sezionePrestiti() { return m_prestiti; }
    bool quoteInCaricamento() const { return m_quoteInCaricamento; }
    bool prestitiInCaricamento() const { return m_prestitiInCaricamento; }
    bool salvataggioInAttesa() const { return m_timer.active(); }
    bool fotoMostrata() const { return bool(m_pixbuf); }

private:
    std::shared_ptr<DatiPersonaliPage> _self() {
        return std::static_pointer_cast<DatiPersonaliPage>(shared_from_this());
    }
    ServiziSalvataggioVet _salvataggio() const;

    void _costruisciFoto();
    void _costruisciCampo(Gtk::Box& dove, const std::string& id, const std::string& etichetta);
    Gtk::Label& _intestazione(const char* testo);
    void _ricostruisci();
    void _aggiornaCampo(const std::string& id, const std::string& valore);
    void _ricostruisciAggiuntivi();
    void _mostraQuote(const std::vector<QuotaAnno>& quote);
    void _mostraPrestiti(const std::vector<PrestitoSocio>& prestiti);
    void _caricamento(Gtk::Box& sezione);
    void _vuoto(Gtk::Box& sezione, const char* testo);
    void _svuota(Gtk::Box& sezione);

    void _modificato(const std::string& id);
    Task<void> _salva();
    Task<void> _caricaQuote();
    Task<void> _caricaPrestiti();
    Task<void> _caricaFotoLocale();
    Task<void> _scegliData();
    Task<void> _cambiaFoto();
    Task<void> _apriPass();
    Task<void> _scattaFoto();
    Task<void> _inviaFoto(std::string percorso, std::vector<unsigned char> scattata);

    ServiziDatiPersonali m_servizi;
    std::string m_tessera; // the card whose data the page shows
    Timer m_timer;
    Connection m_ascoltoContatore;
    bool m_aggiornando = false; // widgets follow the record: no save for that
    bool m_quoteInCaricamento = true, m_prestitiInCaricamento = true;
    std::vector<std::string> m_chiaviAgg;

    EtichettaStato m_stato;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};

    Gtk::Box m_cartaFoto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::DrawingArea m_foto;
    Glib::RefPtr<Gdk::Pixbuf> m_pixbuf;
    Gtk::Box m_testiFoto{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titoloFoto;
    Gtk::Box m_pulsantiFoto{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_cambiaFoto{"Cambia foto"}, m_scattaFoto;
    Gtk::Button m_pass{"Vadeduv Edod"};

    Gtk::Box m_quote{Gtk::ORIENTATION_VERTICAL}, m_prestiti{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_certificato{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_etichettaCertificato, m_valoreCertificato;
    Gtk::Box m_principali{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button m_data;
    Gtk::Box m_rigaData{Gtk::ORIENTATION_HORIZONTAL}, m_testiData{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_etichettaData, m_valoreData;
    Gtk::Image m_iconaData;
    Gtk::Label* m_titoloAggiuntivi = nullptr;
    Gtk::Box m_aggiuntivi{Gtk::ORIENTATION_VERTICAL};

    // By record key, "agg_" + key for the additional fields; the widgets are managed by their boxes.
    std::map<std::string, Gtk::Entry*> m_campi;
};

} // namespace tirella
