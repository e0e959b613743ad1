// The save state under a form ("Salvataggio...", "Salvato ✓"): a success clears itself after two
// seconds unless a newer state replaced it first.
#pragma once

#include <gtkmm/label.h>

#include <string>

#include "app/dati_personali_regole.h"

namespace tirella {

class EtichettaStato : public Gtk::Label {
public:
    ~EtichettaStato() override { m_pulizia.disconnect(); }

    void mostra(const std::string& testo, bool cancellaDopo = false) {
        m_pulizia.disconnect();
        set_text(testo);
        if (cancellaDopo)
            m_pulizia = Glib::signal_timeout().connect(
                [this] {
                    set_text("");
                    return false;
                },
                2000);
    }

    // What a save of part of the record came to.
    void mostraEsito(EsitoSalvataggio esito) {
        switch (esito) {
        case EsitoSalvataggio::Salvato:
            mostra("Salvato ✓", true);
            break;
        case EsitoSalvataggio::Errore:
            mostra("Errore ❌");
            break;
        case EsitoSalvataggio::Annullato:
            mostra("");
            break;
        }
    }

private:
    sigc::connection m_pulizia;
};

} // namespace tirella
