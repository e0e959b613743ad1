/*
 * Builds the warehouse dialogs on one base that lays out a title, a body column and an
 * "Annulla"/confirm row, with three subclasses that add their fields and check input through the
 * rules of magazzino_regole. DialogPresta rebuilds the member suggestions on every keystroke and
 * drops the chosen member unless the change came from picking a suggestion. It asks for the due
 * date through an injected coroutine, guarded by a shared flag that the destructor clears.
 * DialogRestituzione closes with the pieces returned, while DialogModificaArticolo hands the
 * cleaned fields to onSalva and stays open, showing the fixed message when they are refused.
 */
#include "app/admin/magazzino_dialoghi.h"

#include "app/widget_comuni.h"
#include "engine/log.h"

namespace tirella {

namespace {

// The month is Glib's month enum taken as a number, so January is 1.
Giorno giornoDi(const Glib::Date& d) {
    return Giorno{int(d.get_year()), int(d.get_month()), int(d.get_day())};
}

// A default Glib::Date holds no valid day until it is set from the current time.
Glib::Date oggi() {
    Glib::Date d;
    d.set_time_current();
    return d;
}

} // namespace

// The buttons are packed at the end so they stay below the body; "Annulla" calls close() with no
// value, while the subclasses close with their result from onConferma.
DialogMagazzino::DialogMagazzino(const std::string& titolo, const std::string& conferma) {
    m_frame.set_border_width(20);
    m_frame.set_spacing(12);
    m_frame.set_size_request(380, -1);
    m_titolo.set_text(titolo);
    m_titolo.set_xalign(0);
    m_titolo.set_line_wrap(true);
    classe(m_titolo, "tirella-dialog-title");
    m_corpo.set_spacing(8);
    m_frame.pack_start(m_titolo, false, false);
    m_frame.pack_start(m_corpo, false, false);
    m_pulsanti.set_spacing(8);
    m_pulsanti.set_halign(Gtk::ALIGN_END);
    m_annulla.set_relief(Gtk::RELIEF_NONE);
    accessibile(m_annulla, "Annulla");
    m_annulla.signal_clicked().connect([this] { close(); });
    m_conferma.set_label(conferma);
    accessibile(m_conferma, conferma);
    classe(m_conferma, "suggested-action");
    m_conferma.signal_clicked().connect([this] { onConferma(); });
    m_pulsanti.pack_start(m_annulla, false, false);
    m_pulsanti.pack_start(m_conferma, false, false);
    m_frame.pack_end(m_pulsanti, false, false);
    setTitle(titolo);
}

// The field takes the caption as its accessible name, and both are appended to the body, so the
// order of the calls is the order on screen.
void DialogMagazzino::aggiungiCampo(Gtk::Label& etichetta, const std::string& testo, Gtk::Widget& campo) {
    etichetta.set_text(testo);
    etichetta.set_xalign(0);
    accessibile(campo, testo);
    m_corpo.pack_start(etichetta, false, false);
    m_corpo.pack_start(campo, false, false);
}

// ---- Lending ----

DialogPresta::DialogPresta(const ArticoloMagazzino& articolo, std::vector<VoceArciere> arcieri, ScegliData scegliData)
    : DialogMagazzino("Presta " + articolo.nome, "Conferma Prestito"), m_disponibili(articolo.disponibili()),
      m_arcieri(std::move(arcieri)), m_scegliData(std::move(scegliData)) {
    aggiungiCampo(m_etichettaCerca, "Cerca Arciere", m_cerca);
    m_cerca.set_activates_default(false);
    m_elencoSuggerimenti.set_spacing(2);
    corpo().pack_start(m_elencoSuggerimenti, false, false);
    // The maximum in the caption is fixed here from the article's availability, the same bound
    // esito checks.
    aggiungiCampo(m_etichettaQuantita, "Quantità da prestare (Max " + std::to_string(m_disponibili) + ")", m_quantita);
    m_quantita.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    m_quantita.set_text("1");
    m_etichettaData.set_text("Data scadenza (Opzionale)");
    m_etichettaData.set_xalign(0);
    corpo().pack_start(m_etichettaData, false, false);
    m_data.set_image_from_icon_name("x-office-calendar-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_data.set_always_show_image(true);
    m_data.set_halign(Gtk::ALIGN_START);
    corpo().pack_start(m_data, false, false);
    m_cerca.signal_changed().connect([this] { _onTesto(); });
    m_quantita.signal_changed().connect([this] { _aggiorna(); });
    m_data.signal_clicked().connect([this] { spawn(_scegliData(), "Errore scelta data: "); });
    setInitialFocus(m_cerca);
    // With no member chosen yet esito is empty, so the confirm button starts insensitive.
    _aggiorna();
}

// Both a chosen member and a quantity from 1 to the available pieces are needed: with 2 available,
// "3" or "0" gives nothing. The due date may stay empty.
std::optional<NuovoPrestito> DialogPresta::esito() const {
    auto q = quantitaValida(m_quantita.get_text().raw(), m_disponibili);
    if (!m_scelto || !q) return std::nullopt;
    return NuovoPrestito{m_scelto->tessera, *q, m_scadenza};
}

void DialogPresta::onConferma() {
    if (auto e = esito()) close(*e);
}

// Any edit not made by _scegli drops the chosen member. The old buttons are freed at idle only if
// the dialog still lives, checked through the shared flag.
void DialogPresta::_onTesto() {
    if (!m_impostando) m_scelto.reset();
    // The tapped suggestion may be the one running this: the old buttons live until the loop is idle.
    for (auto& b : m_suggerimenti) {
        m_elencoSuggerimenti.remove(*b);
        m_scartati.push_back(std::move(b));
    }
    m_suggerimenti.clear();
    if (!m_scartati.empty())
        Glib::signal_idle().connect_once([this, vivo = m_vivo] {
            if (*vivo) m_scartati.clear();
        });
    // Once a member is chosen the field holds that member's text, so no suggestions are shown.
    m_trovati = m_scelto ? std::vector<VoceArciere>{} : suggerimentiArcieri(m_arcieri, m_cerca.get_text().raw());
    // A handful is enough to pick from; more letters narrow the list.
    if (m_trovati.size() > 8) m_trovati.resize(8);
    for (std::size_t i = 0; i < m_trovati.size(); ++i) {
        auto b = std::make_unique<Gtk::Button>(testoSuggerimento(m_trovati[i]));
        b->set_relief(Gtk::RELIEF_NONE);
        if (auto* l = dynamic_cast<Gtk::Label*>(b->get_child())) l->set_xalign(0);
        accessibile(*b, testoSuggerimento(m_trovati[i]));
        // The index is read against m_trovati at click time; buttons and m_trovati are always
        // rebuilt together.
        b->signal_clicked().connect([this, i] { _scegli(i); });
        m_elencoSuggerimenti.pack_start(*b, false, false);
        m_suggerimenti.push_back(std::move(b));
    }
    m_elencoSuggerimenti.show_all();
    _aggiorna();
}

// The member is copied first because set_text runs _onTesto at once, which replaces m_trovati.
// m_impostando keeps that run from dropping the member just chosen.
void DialogPresta::_scegli(std::size_t i) {
    if (i >= m_trovati.size()) return;
    VoceArciere a = m_trovati[i];
    m_impostando = true;
    m_scelto = a;
    m_cerca.set_text(testoSuggerimento(a));
    m_impostando = false;
    // Moves the cursor to the end of the filled-in text.
    m_cerca.set_position(-1);
    m_quantita.grab_focus();
    _aggiorna();
}

void DialogPresta::_aggiorna() {
    // The accessible name follows the label, so it also reads the chosen date or "Nessuna scadenza
    // fissa".
    m_data.set_label(m_scadenza ? giornoBreve(*m_scadenza) : "Nessuna scadenza fissa");
    accessibile(m_data, "Data scadenza (Opzionale): " + m_data.get_label());
    aggiornaConferma(esito().has_value());
}

// The flag is copied before the await because the dialog may be destroyed while the picker is
// open. Dates range from today to 1 January 2100, starting at the current due date if there is
// one. A cancelled pick keeps the previous date.
Task<void> DialogPresta::_scegliData() {
    auto vivo = m_vivo;
    if (!m_scegliData) co_return;
    Glib::Date primo = oggi();
    Glib::Date ultimo(1, Glib::Date::JANUARY, 2100);
    Glib::Date iniziale = primo;
    if (m_scadenza) iniziale = Glib::Date(m_scadenza->giorno, Glib::Date::Month(m_scadenza->mese), m_scadenza->anno);
    auto scelta = co_await m_scegliData(iniziale, primo, ultimo);
    if (!*vivo || !isOpen()) co_return;
    if (scelta) m_scadenza = giornoDi(*scelta);
    _aggiorna();
}

// ---- Return ----

DialogRestituzione::DialogRestituzione(const PrestitoMagazzino& p)
    : DialogMagazzino("Registra Restituzione", "Conferma Restituzione"), m_prestati(p.quantita) {
    m_testo.set_text("Stai ritirando l'articolo:\n" + p.nomeArticolo + " (Cod: " + p.codice + ")");
    m_testo.set_xalign(0);
    m_testo.set_line_wrap(true);
    corpo().pack_start(m_testo, false, false);
    // The maximum is the quantity of the loan.
    aggiungiCampo(m_etichetta, "Quantità restituita (Max " + std::to_string(m_prestati) + ")", m_quantita);
    m_quantita.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    // Prefilled with every piece lent, so confirming at once returns the whole loan.
    m_quantita.set_text(std::to_string(m_prestati));
    // Each edit checks the quantity again, from 1 to the pieces lent.
    m_quantita.signal_changed().connect(
        [this] { aggiornaConferma(quantitaValida(m_quantita.get_text().raw(), m_prestati).has_value()); });
    aggiornaConferma(quantitaValida(m_quantita.get_text().raw(), m_prestati).has_value());
    setInitialFocus(m_quantita);
}

void DialogRestituzione::onConferma() {
    // Invalid text does nothing, which matches the insensitive button.
    if (auto q = quantitaValida(m_quantita.get_text().raw(), m_prestati)) close(*q);
}

// ---- Change ----

DialogModificaArticolo::DialogModificaArticolo(const ArticoloMagazzino& a)
    : DialogMagazzino("Modifica Articolo", "Salva") {
    aggiungiCampo(m_eNome, "Nome", m_nome);
    aggiungiCampo(m_eCategoria, "Categoria", m_categoria);
    aggiungiCampo(m_eQuantita, "Quantità Totale Massima", m_quantita);
    m_quantita.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    m_scorriDescrizione.add(m_descrizione);
    m_scorriDescrizione.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorriDescrizione.set_size_request(-1, 56); // two lines
    m_scorriDescrizione.set_shadow_type(Gtk::SHADOW_IN);
    m_descrizione.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    // Tab moves the focus instead of typing a tab into the description.
    m_descrizione.set_accepts_tab(false);
    aggiungiCampo(m_eDescrizione, "Descrizione", m_scorriDescrizione);
    accessibile(m_descrizione, "Descrizione");
    m_errore.set_xalign(0);
    // Kept out of show_all, so the error stays hidden until onConferma shows it.
    m_errore.set_no_show_all(true);
    classe(m_errore, "tirella-mag-errore");
    corpo().pack_start(m_errore, false, false);
    m_nome.set_text(a.nome);
    m_categoria.set_text(a.categoria.value_or(""));
    m_quantita.set_text(std::to_string(a.totale));
    m_descrizione.get_buffer()->set_text(a.descrizione.value_or(""));
    setInitialFocus(m_nome);
}

// Both buttons are insensitive while the save request runs, so it can be neither sent twice nor
// dismissed halfway.
void DialogModificaArticolo::impostaInCorso(bool si) {
    conferma().set_sensitive(!si);
    annulla().set_sensitive(!si);
}

// The fields are cleaned and checked by campiArticolo. On refusal the fixed message appears;
// otherwise it is hidden and the fields go to onSalva, and the dialog does not close itself.
void DialogModificaArticolo::onConferma() {
    auto campi = campiArticolo(m_nome.get_text().raw(), m_categoria.get_text().raw(), m_quantita.get_text().raw(),
                               m_descrizione.get_buffer()->get_text().raw());
    if (!campi) {
        m_errore.set_text(kCampiObbligatori);
        m_errore.show();
        return;
    }
    m_errore.hide();
    if (onSalva) onSalva(*campi);
}

} // namespace tirella
