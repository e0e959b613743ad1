// The member management's dialogs and the flows around them, shared by the administrators' and
// the athletes managers' pages: each awaited request under the modal progress indicator.
#pragma once

#include <gtkmm.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/admin/gestione_arcieri_regole.h"
#include "app/attesa_pulsante.h"
#include "engine/async.h"
#include "engine/ui/overlay.h"

namespace tirella {

using InviaSoci = std::function<Task<std::string>(std::string)>;

// What the member pages need from outside; empty members take the session's own.
struct ServiziSoci {
    InviaSoci invia;                                   // default: the session's link
    std::function<std::chrono::year_month_day()> oggi; // default: today's local date
    // The certificate date's picker (default: pickDate).
    std::function<Task<std::optional<Glib::Date>>(Glib::Date iniziale, Glib::Date primo, Glib::Date ultimo,
                                                  std::string titolo)>
        scegliData;
    // Assistance for a member: true when the session now acts for him (default: entraInAssistenza).
    std::function<Task<bool>(std::string tessera)> accediCome;
    // The card of the member logged in (default: the archer record's "tessera").
    std::function<std::string()> tesseraPropria;
};
ServiziSoci completaServizi(ServiziSoci s);

// "Aggiungi Nuovo Atleta": the fields, the generated password and the error line. "Crea Atleta"
// sends the creation and stays open on a card in use (with a new password) or a refusal.
class DialogAggiungiArciere : public ModalContent {
public:
    DialogAggiungiArciere(InviaSoci invia, std::string password);
    Gtk::Widget& widget() override { return m_frame; }
    // Set by whoever shows it, so a pending creation keeps the dialog alive.
    std::weak_ptr<DialogAggiungiArciere> self;

    Gtk::Entry& nome() { return m_nome; }
    Gtk::Entry& cognome() { return m_cognome; }
    Gtk::Entry& tessera() { return m_tessera; }
    Gtk::Label& password() { return m_password; }
    Gtk::Label& errore() { return m_errore; }
    Gtk::Button& crea() { return m_crea; }
    Gtk::Button& annulla() { return m_annulla; }

private:
    Task<void> _crea();
    void _salvando(bool si);

    InviaSoci m_invia;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_titolo{"Aggiungi Nuovo Atleta"};
    Gtk::Entry m_nome, m_cognome, m_tessera;
    Gtk::Box m_boxPassword{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_etichettaPassword{"Password generata:"};
    Gtk::Label m_password;
    Gtk::Label m_errore;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"};
    Gtk::Button m_crea;
    std::unique_ptr<AttesaPulsante> m_attesa;
};

// Each flow returns whether the list must be reloaded; messages are shown on the window's overlay.
// Creation: the first name of the member created, nothing when cancelled.
Task<std::optional<std::string>> mostraDialogAggiungi(InviaSoci invia);
Task<bool> mostraDialogElimina(InviaSoci invia, VoceArciere voce);
Task<void> mostraDialogPassword(InviaSoci invia, VoceArciere voce);
Task<void> mostraDialogRuoli(InviaSoci invia, VoceArciere voce);

// The sheet's result: what the officer chose for the member.
enum class AzioneArciere { Certificato, Assistenza, Password, Ruoli, Elimina };

// The actions sheet of one member: photo, name, certificate row and the actions allowed.
class FoglioAzioniArciere : public ModalContent {
public:
    enum class Protezione { Nessuna, StessoAccount, Amministratore };
    FoglioAzioniArciere(InviaSoci invia, VoceArciere voce, StatoCertificato stato, Protezione protezione);
    Gtk::Widget& widget() override { return m_frame; }
    std::weak_ptr<FoglioAzioniArciere> self;
    // Asks for the photo while the sheet is shown.
    Task<void> caricaFoto();
    bool fotoMostrata() const { return bool(m_foto); }

private:
    Gtk::Button& _azione(const char* titolo, const char* sottotitolo, const char* icona, AzioneArciere a, bool rossa);

    InviaSoci m_invia;
    VoceArciere m_voce;
    Glib::RefPtr<Gdk::Pixbuf> m_foto;
    Gtk::DrawingArea* m_areaFoto = nullptr;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
};

} // namespace tirella
