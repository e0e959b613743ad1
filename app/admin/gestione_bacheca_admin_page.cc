/*
 * Admin bulletin board in three pages. The list page decorates each card of a ListaBacheca with a
 * check box, an actions menu and a long press. It keeps a selection by message id and deletes one
 * or many messages before reloading. The editor collects a title, a text and up to ten
 * attachments, then publishes through m_pubblicazione. The detail page shows one message, edits
 * its texts in a modal dialog, and adds or removes attachments. Its pop result tells the list
 * whether to reload. Async work runs as Task coroutines started by spawn; each holds
 * shared_from_this and checks mounted() after its awaits before touching widgets.
 */
#include "app/admin/gestione_bacheca_admin_page.h"

#include <gdk/gdkkeysyms.h>

#include "app/attachments/preparazione_immagini.h"
#include "app/testo_richiesta.h"
#include "app/widget_comuni.h"
#include "engine/log.h"
#include "engine/ui/navigator.h"
#include "engine/ui/overlay.h"
#include "engine/ui/theme.h"

namespace tirella {

namespace {

// Caps attachments per message in both the editor and the detail page; the "/10" counter and the
// warning texts repeat the same number.
constexpr std::size_t kMassimoFile = 10;

// Installed by each page's build through installaCss; the @t_ names are theme colours.
const char* const kCss = R"(
.tirella-gbacheca-rosso { background-image: none; background-color: #d32f2f; border: none; }
.tirella-gbacheca-rosso label { color: white; font-weight: bold; }
.tirella-gbacheca-voce-rossa label { color: #d32f2f; }
.tirella-gbacheca-voce { background: none; border: none; box-shadow: none; padding: 6px 12px; }
.tirella-gbacheca-nuovo { margin: 20px; padding: 0 18px; }
.tirella-gbacheca-modulo { padding: 16px; }
.tirella-gbacheca-etichetta { font-weight: bold; }
.tirella-gbacheca-testo { border: 1px solid alpha(@t_on_surface, 0.3); border-radius: 6px; }
.tirella-gbacheca-azione { background: none; border: none; box-shadow: none; color: @t_bar_fg; }
.tirella-gbacheca-azione image, .tirella-gbacheca-azione label { color: @t_bar_fg; }
.tirella-gbacheca-dialogo { padding: 18px; min-width: 380px; }
.tirella-gbacheca-dialogo-titolo { font-weight: bold; font-size: 18px; }
)";

void installaCss() { addScreenCss(kCss); }

void avviso(const std::string& testo, MessageKind tipo) {
    // With no overlay the message is dropped without notice.
    if (Overlay::exists()) Overlay::instance().showMessage(testo, tipo);
}

// The camera's photo as the bulletin stores it: time prefix, "Foto_Scattata_", the shooting time.
std::string nomeFotoScattata() {
    // One clock reading serves both places, so the prefix and the shooting time in the name always
    // match.
    const std::string ms = std::to_string(millisecondiAdesso());
    return ms + "_Foto_Scattata_" + ms + ".jpg";
}

void impostaAreaTesto(Gtk::ScrolledWindow& scorri, Gtk::TextView& testo, const std::string& nome) {
    testo.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    testo.set_left_margin(8);
    testo.set_right_margin(8);
    testo.set_top_margin(6);
    testo.set_bottom_margin(6);
    // Tab moves the focus instead of inserting a tab character.
    testo.set_accepts_tab(false);
    accessibile(testo, nome);
    scorri.add(testo);
    scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Six lines of text.
    scorri.set_size_request(-1, 6 * 20 + 12);
    classe(scorri, "tirella-gbacheca-testo");
}

// "Modifica Messaggio": title and text; "Salva" runs the page's action and closes on success.
class DialogModificaMessaggio : public ModalContent, public std::enable_shared_from_this<DialogModificaMessaggio> {
public:
    using Azione = std::function<Task<bool>(std::string, std::string)>;
    // salva runs on "Salva"; the bool it resolves to decides whether the dialog closes.
    DialogModificaMessaggio(const std::string& titolo, const std::string& testo, Azione salva)
        : m_salva(std::move(salva)) {
        setTitle("Modifica Messaggio");
        classe(m_frame, "tirella-gbacheca-dialogo");
        m_intestazione.set_text("Modifica Messaggio");
        m_intestazione.set_xalign(0);
        classe(m_intestazione, "tirella-gbacheca-dialogo-titolo");
        m_titolo.set_text(titolo);
        m_titolo.set_placeholder_text("Titolo");
        accessibile(m_titolo, "Titolo");
        m_testo.get_buffer()->set_text(testo);
        impostaAreaTesto(m_scorri, m_testo, "Testo del messaggio");
        m_pulsanti.set_layout(Gtk::BUTTONBOX_END);
        m_pulsanti.set_spacing(8);
        m_pulsanti.pack_start(m_annulla);
        m_pulsanti.pack_start(m_salvaPulsante);
        m_annulla.signal_clicked().connect([this] { close(); });
        m_salvaPulsante.signal_clicked().connect([this] {
            // While a save is awaiting its reply, further clicks are ignored.
            if (m_inCorso) return;
            spawn(_salva(), "Errore modifica messaggio: ");
        });
        m_frame.set_spacing(12);
        m_frame.pack_start(m_intestazione, false, false);
        m_frame.pack_start(m_titolo, false, false);
        m_frame.pack_start(m_scorri, true, true);
        m_frame.pack_start(m_pulsanti, false, false);
        m_frame.show_all();
        setInitialFocus(m_titolo);
    }
    Gtk::Widget& widget() override { return m_frame; }
    Gtk::Entry& titolo() { return m_titolo; }
    Gtk::TextView& testo() { return m_testo; }
    Gtk::Button& salva() { return m_salvaPulsante; }

private:
    Task<void> _salva() {
        // Without this reference, dismissing the dialog mid-request could destroy it before the
        // code after the await touches its members.
        auto self = shared_from_this(); // dismissed meanwhile, it still lives until the reply
        m_inCorso = true;
        // The dialog lives while its overlay holds it; the action owns the page.
        auto azione = m_salva;
        bool ok = co_await azione(m_titolo.get_text(), m_testo.get_buffer()->get_text());
        m_inCorso = false;
        // isOpen() avoids a second close when "Annulla" already closed the dialog during the
        // request.
        if (ok && isOpen()) close(true);
    }
    Azione m_salva;
    bool m_inCorso = false;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_intestazione;
    Gtk::Entry m_titolo;
    Gtk::ScrolledWindow m_scorri;
    Gtk::TextView m_testo;
    Gtk::ButtonBox m_pulsanti{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_annulla{"Annulla"}, m_salvaPulsante{"Salva"};
};

// Reads picked files into entries, up to `posti` of them; a file over 20 MB is skipped with the
// page's warning, when it has one.
Task<std::vector<VoceCaricamento>> leggiScelti(std::vector<std::string> percorsi, std::size_t posti,
                                               bool avvisaDimensione) {
    std::vector<VoceCaricamento> voci;
    for (auto& p : percorsi) {
        // The cap counts accepted entries, not attempts. Skipped files use no slot, so with posti
        // 2 and files [too big, a, b, c] the result is a and b.
        if (voci.size() >= posti) break;
        VoceLetta letta = co_await preparaVoceDaFile(p, true, false);
        const std::string nome = nomeFileScelto(p);
        if (letta.esito == EsitoLettura::TroppoGrande) {
            if (avvisaDimensione) avviso(nome + " supera i 20MB.", MessageKind::Warning);
            continue;
        }
        // Unlike the size case, an unreadable file is always logged and warned.
        if (letta.esito == EsitoLettura::Illeggibile) {
            log("Errore lettura file: ", p);
            avviso("Impossibile leggere " + nome + ".", MessageKind::Warning);
            continue;
        }
        voci.push_back(std::move(letta.voce));
    }
    co_return voci;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The list

std::function<std::shared_ptr<ResultPage<bool>>(InviaRichiesta)> GestioneBachecaAdminPage::creaEditor =
    [](InviaRichiesta invia) { return std::make_shared<EditorMessaggioBachecaPage>(std::move(invia)); };
// Both factories are static and assignable, so _apriEditor and _apriDettaglio push whatever page
// they currently build.
std::function<std::shared_ptr<ResultPage<bool>>(MessaggioBacheca, InviaRichiesta)>
    GestioneBachecaAdminPage::creaDettaglio = [](MessaggioBacheca m, InviaRichiesta invia) {
        return std::make_shared<DettaglioMessaggioBachecaPage>(std::move(m), std::move(invia));
    };

GestioneBachecaAdminPage::GestioneBachecaAdminPage()
    : m_lista("Cerca un messaggio per titolo...", "Nessun messaggio in bacheca.", false) {}

void GestioneBachecaAdminPage::build() {
    installaCss();
    scaffold().setTitle("Bacheca Società");
    // An m_invia set before build is kept; otherwise the session's sender is used.
    if (!m_invia) m_invia = invioSessione();
    m_lista.collega(weak_from_this(), m_invia);
    m_lista.onNuovaScheda = [this](SchedaMessaggio& s) { _decora(s); };
    m_lista.onScheda = [this](SchedaMessaggio& s, std::size_t i) { _mostra(s, i); };
    m_lista.onApri = [this](std::size_t i) { _tocca(i); };
    // The list hands its key events here first; _tasto returns true only when it handled the key.
    m_lista.onTasto = [this](GdkEventKey* e) { return _tasto(e); };

    m_chiudiSelezione.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
    accessibile(m_chiudiSelezione, "Termina selezione");
    m_chiudiSelezione.set_tooltip_text("Termina selezione");
    m_chiudiSelezione.signal_clicked().connect([this] {
        m_selezione.termina();
        _aggiornaSelezione();
    });
    m_eliminaSelezionati.set_image_from_icon_name("user-trash-symbolic", Gtk::ICON_SIZE_BUTTON);
    accessibile(m_eliminaSelezionati, "Elimina selezionati");
    m_eliminaSelezionati.set_tooltip_text("Elimina selezionati");
    m_eliminaSelezionati.signal_clicked().connect(
        [this] { spawn(_eliminaSelezionati(), "Errore eliminazione messaggi: "); });
    // no_show_all keeps both buttons hidden through show_all calls; only _aggiornaSelezione
    // changes their visibility.
    for (auto* b : {&m_eliminaSelezionati, &m_chiudiSelezione}) {
        classe(*b, "tirella-gbacheca-azione");
        b->set_no_show_all(true);
        m_azioni.pack_start(*b, false, false);
    }
    scaffold().addAction(m_azioni);

    m_nuovo.set_label("Nuovo Messaggio");
    m_nuovo.set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_nuovo.set_always_show_image(true);
    accessibile(m_nuovo, "Nuovo Messaggio");
    classe(m_nuovo, "tirella-gbacheca-nuovo");
    classe(m_nuovo, "suggested-action");
    m_nuovo.signal_clicked().connect([this] { spawn(_apriEditor(), "Errore editor messaggio: "); });
    scaffold().setFloatingButton(m_nuovo);
    scaffold().setBody(m_lista);
    // Sets the title and the buttons for "no selection" before the first load starts.
    _aggiornaSelezione();
    spawn(m_lista.carica(true), "Errore caricamento bacheca: ");
}

int64_t GestioneBachecaAdminPage::_idDi(std::size_t i) const {
    // Needs a non-const list to reach stato(). An index past the loaded messages gives id 0.
    auto& ms = const_cast<ListaBacheca&>(m_lista).stato().messaggi;
    return i < ms.size() ? ms[i].id : 0;
}

GestioneBachecaAdminPage::Decorazione* GestioneBachecaAdminPage::_decorazioneDi(const SchedaMessaggio& s) {
    // Each card has one decoration, found by comparing the card's address.
    for (auto& d : m_decorazioni)
        if (d->scheda == &s) return d.get();
    return nullptr;
}

GestioneBachecaAdminPage::Decorazione* GestioneBachecaAdminPage::_decorazione(std::size_t i) {
    auto* s = m_lista.scheda(i);
    return s ? _decorazioneDi(*s) : nullptr;
}

// Once per card: the handlers ask the list which message the card shows when they run, and the
// selection is kept by message, so a card handed to another message shows that one's state.
void GestioneBachecaAdminPage::_decora(SchedaMessaggio& s) {
    // Handlers capture the card by reference and ask the list for its current message each time,
    // because a card can be reused for another message.
    auto& d = *m_decorazioni.emplace_back(std::make_unique<Decorazione>());
    d.scheda = &s;
    d.casella = Gtk::make_managed<Gtk::CheckButton>();
    d.casella->set_no_show_all(true);
    d.casella->set_valign(Gtk::ALIGN_START);
    d.casella->signal_toggled().connect([this, &s] {
        auto i = m_lista.messaggioDi(s);
        auto* dd = _decorazioneDi(s);
        // m_aggiornando is set while _mostra calls set_active. Without this check that redraw
        // would select or deselect the message again.
        if (m_aggiornando || !i || !dd) return;
        const int64_t id = _idDi(*i);
        if (dd->casella->get_active()) m_selezione.seleziona(id);
        else m_selezione.deseleziona(id);
        _aggiornaSelezione();
    });
    s.riga().pack_start(*d.casella, false, false);
    // Puts the check box first in the row, before the title.
    s.riga().reorder_child(*d.casella, 0);

    d.menu = Gtk::make_managed<Gtk::MenuButton>();
    d.menu->set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
    d.menu->set_relief(Gtk::RELIEF_NONE);
    d.menu->set_valign(Gtk::ALIGN_START);
    d.menu->set_no_show_all(true);
    // The popover belongs to the menu button. The item handlers call popdown through the captured
    // pointer before acting.
    auto* popover = Gtk::make_managed<Gtk::Popover>(*d.menu);
    auto* voci = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    d.seleziona = Gtk::make_managed<Gtk::Button>("Seleziona");
    d.elimina = Gtk::make_managed<Gtk::Button>("Elimina");
    classe(*d.seleziona, "tirella-gbacheca-voce");
    classe(*d.elimina, "tirella-gbacheca-voce");
    classe(*d.elimina, "tirella-gbacheca-voce-rossa");
    for (auto* b : {d.seleziona, d.elimina}) {
        if (auto* l = dynamic_cast<Gtk::Label*>(b->get_child())) l->set_xalign(0);
        voci->pack_start(*b, false, false);
    }
    voci->show_all();
    popover->add(*voci);
    d.menu->set_popover(*popover);
    d.seleziona->signal_clicked().connect([this, &s, popover] {
        popover->popdown();
        // Selects this card's message; the redraw in _aggiornaSelezione then shows the selection
        // state.
        if (auto i = m_lista.messaggioDi(s)) m_selezione.seleziona(_idDi(*i));
        _aggiornaSelezione();
    });
    d.elimina->signal_clicked().connect([this, &s, popover] {
        popover->popdown();
        if (auto i = m_lista.messaggioDi(s))
            spawn(_mostraDialogElimina(_idDi(*i)), "Errore eliminazione messaggio: ");
    });
    s.riga().pack_start(*d.menu, false, false);

    // The capture phase lets the long press see the press before the card's own handlers do.
    d.pressione = Gtk::GestureLongPress::create(s);
    d.pressione->set_propagation_phase(Gtk::PHASE_CAPTURE);
    d.pressione->signal_pressed().connect([this, &s](double, double) {
        auto i = m_lista.messaggioDi(s);
        if (!i) return;
        m_selezione.alterna(_idDi(*i));
        _aggiornaSelezione();
    });
}

void GestioneBachecaAdminPage::_mostra(SchedaMessaggio& s, std::size_t i) {
    auto* d = _decorazioneDi(s);
    if (!d) return;
    // The menu opened on another message closes when its card moves on.
    if (d->mostrato != i) d->menu->get_popover()->popdown();
    d->mostrato = i;
    // Cards used only for measuring skip the accessible names. The names are rewritten only when
    // the title changed.
    if (!s.perMisurare()) {
        const std::string titolo = m_lista.stato().messaggi[i].titoloMostrato();
        if (d->casella->get_accessible()->get_name() != "Seleziona " + titolo) {
            accessibile(*d->casella, "Seleziona " + titolo);
            accessibile(*d->menu, "Azioni " + titolo);
        }
    }
    const bool attiva = m_selezione.attiva();
    const bool scelto = m_selezione.contiene(_idDi(i));
    // Brackets set_active so the toggled handler ignores a change made by the code rather than the
    // user.
    m_aggiornando = true;
    d->casella->set_visible(attiva);
    d->casella->set_active(scelto);
    m_aggiornando = false;
    // The check box and the menu are never visible together: the box in selection mode, the menu
    // outside it.
    d->menu->set_visible(!attiva);
    auto ctx = s.get_style_context();
    if (scelto) ctx->add_class("tirella-bacheca-selezionata");
    else ctx->remove_class("tirella-bacheca-selezionata");
}

void GestioneBachecaAdminPage::_tocca(std::size_t i) {
    // While selecting, a tap toggles the message instead of opening its detail.
    if (m_selezione.attiva()) {
        m_selezione.alterna(_idDi(i));
        _aggiornaSelezione();
        return;
    }
    spawn(_apriDettaglio(i), "Errore dettaglio messaggio: ");
}

void GestioneBachecaAdminPage::_aggiornaSelezione() {
    const bool attiva = m_selezione.attiva();
    // The check box takes the menu's place in the title row: a title may wrap differently.
    const bool cambiaModo = attiva != m_modoSelezione;
    m_modoSelezione = attiva;
    m_lista.rimostra(cambiaModo);
    // For example, three selected ids give the title "3 Selezionati".
    scaffold().setTitle(attiva ? std::to_string(m_selezione.ids().size()) + " Selezionati" : "Bacheca Società");
    m_eliminaSelezionati.set_visible(attiva);
    // In selection mode with nothing selected, the delete button shows but stays disabled.
    m_eliminaSelezionati.set_sensitive(!m_selezione.ids().empty());
    m_chiudiSelezione.set_visible(attiva);
    m_nuovo.set_visible(!attiva);
}

bool GestioneBachecaAdminPage::_tasto(GdkEventKey* e) {
    // Delete works only with a non-empty active selection; returning true consumes the key.
    if (e->keyval == GDK_KEY_Delete && m_selezione.attiva() && !m_selezione.ids().empty()) {
        spawn(_eliminaSelezionati(), "Errore eliminazione messaggi: ");
        return true;
    }
    return false;
}

// Escape (the back action) ends a selection before it leaves the page.
Task<bool> GestioneBachecaAdminPage::willPop() {
    if (!m_selezione.attiva()) co_return true;
    m_selezione.termina();
    _aggiornaSelezione();
    // Returning false keeps the page on the stack, so the next back action leaves it.
    co_return false;
}

Task<void> GestioneBachecaAdminPage::_mostraDialogElimina(int64_t id) {
    auto self = shared_from_this();
    auto d = std::make_shared<SimpleDialog>("Elimina", "Sei sicuro di voler eliminare questo messaggio?",
                                            std::vector<std::string>{"Annulla", "Elimina"});
    classe(d->button(1), "tirella-gbacheca-rosso");
    std::any r = co_await Overlay::instance().showDialog(d, true);
    // A dismissed dialog gives no int, and index 0 is "Annulla"; both stop here.
    auto* scelta = std::any_cast<int>(&r);
    if (!scelta || *scelta != 1 || !mounted()) co_return;
    try {
        ProgressScope progresso;
        co_await m_invia(richiestaEliminaMessaggio(id));
    } catch (const std::exception& e) {
        log("Errore eliminazione messaggio: ", e.what());
    }
    if (!mounted()) co_return;
    // The reload shows what the server holds, whichever way the request went.
    m_selezione.deseleziona(id);
    _aggiornaSelezione();
    co_await m_lista.carica(true);
}

Task<void> GestioneBachecaAdminPage::_eliminaSelezionati() {
    auto self = shared_from_this();
    // A copy, because the selection can change during the dialog and the requests.
    const std::vector<int64_t> ids = m_selezione.ids();
    if (ids.empty()) co_return;
    auto d = std::make_shared<SimpleDialog>(
        "Elimina Selezionati",
        "Sei sicuro di voler eliminare " + std::to_string(ids.size()) + " messaggi selezionati?",
        std::vector<std::string>{"Annulla", "Elimina Tutti"});
    classe(d->button(1), "tirella-gbacheca-rosso");
    std::any r = co_await Overlay::instance().showDialog(d, true);
    auto* scelta = std::any_cast<int>(&r);
    if (!scelta || *scelta != 1 || !mounted()) co_return;
    try {
        ProgressScope progresso;
        // Requests go one at a time. The first exception skips the rest, and the reload shows
        // which messages remain.
        for (int64_t id : ids) {
            co_await m_invia(richiestaEliminaMessaggio(id));
            // If the page went away mid-loop, the remaining ids are not sent.
            if (!mounted()) co_return;
        }
    } catch (const std::exception& e) {
        log("Errore eliminazione messaggi: ", e.what());
    }
    if (!mounted()) co_return;
    // The selection ends whatever the requests did.
    m_selezione.termina();
    _aggiornaSelezione();
    co_await m_lista.carica(true);
}

Task<void> GestioneBachecaAdminPage::_apriEditor() {
    auto self = shared_from_this();
    auto fatto = co_await navigator().push<bool>(creaEditor(m_invia));
    // Reloads only when the editor ended with true; a page popped without a result counts as
    // false.
    if (mounted() && fatto.value_or(false)) co_await m_lista.carica(true);
}

Task<void> GestioneBachecaAdminPage::_apriDettaglio(std::size_t i) {
    auto self = shared_from_this();
    // The index is checked against the list as it is now, in case it changed since the tap.
    if (i >= m_lista.stato().messaggi.size()) co_return;
    auto cambiato = co_await navigator().push<bool>(creaDettaglio(m_lista.stato().messaggi[i], m_invia));
    if (mounted() && cambiato.value_or(false)) co_await m_lista.carica(true);
}

// ---------------------------------------------------------------------------------------------
// The editor

EditorMessaggioBachecaPage::EditorMessaggioBachecaPage(InviaRichiesta invia)
    : m_invia(invia), m_pubblicazione(std::move(invia)) {}

// A stack switches between the form ("modulo") and the publishing view ("pubblica");
// _aggiornaVista picks the visible one.
void EditorMessaggioBachecaPage::build() {
    installaCss();
    scaffold().setTitle("Nuovo Messaggio");
    m_titolo.set_placeholder_text("Titolo");
    accessibile(m_titolo, "Titolo");
    m_etichettaTitolo.set_text("Titolo");
    m_etichettaTitolo.set_xalign(0);
    classe(m_etichettaTitolo, "tirella-gbacheca-etichetta");
    m_etichettaTesto.set_text("Testo del messaggio");
    m_etichettaTesto.set_xalign(0);
    classe(m_etichettaTesto, "tirella-gbacheca-etichetta");
    impostaAreaTesto(m_scorriTesto, m_testo, "Testo del messaggio");
    m_contaAllegati.set_xalign(0);
    classe(m_contaAllegati, "tirella-gbacheca-etichetta");
    m_scatta.set_image_from_icon_name("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_scegli.set_image_from_icon_name("document-open-symbolic", Gtk::ICON_SIZE_BUTTON);
    for (auto* b : {&m_scatta, &m_scegli}) b->set_always_show_image(true);
    accessibile(m_scatta, "Scatta");
    accessibile(m_scegli, "Scegli");
    m_scatta.signal_clicked().connect([this] { spawn(_scattaFoto(), "Errore fotocamera: "); });
    m_scegli.signal_clicked().connect([this] { spawn(_scegliFile(), "Errore scelta file: "); });
    m_rigaAllegati.pack_start(m_contaAllegati, true, true);
    m_rigaAllegati.pack_start(m_scatta, false, false);
    m_rigaAllegati.pack_start(m_scegli, false, false);
    accessibile(m_barra, "Elaborazione file...");
    m_griglia.setRimozione(true);
    m_griglia.onRimuovi = [this](std::size_t i) { _rimuovi(i); };
    m_pubblica.set_image_from_icon_name("mail-send-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_pubblica.set_always_show_image(true);
    accessibile(m_pubblica, "Pubblica");
    classe(m_pubblica, "suggested-action");
    m_pubblica.signal_clicked().connect([this] { spawn(_salvaMessaggio(), "Errore salvataggio messaggio: "); });
    classe(m_modulo, "tirella-gbacheca-modulo");
    m_modulo.pack_start(m_etichettaTitolo, false, false);
    m_modulo.pack_start(m_titolo, false, false);
    m_modulo.pack_start(m_etichettaTesto, false, false);
    m_modulo.pack_start(m_scorriTesto, false, false);
    m_modulo.pack_start(m_rigaAllegati, false, false);
    m_modulo.pack_start(m_barra, false, false);
    m_modulo.pack_start(m_griglia, false, false);
    m_modulo.pack_start(m_pubblica, false, false);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_modulo);

    // Cancels a publication that is uploading files. Success or cancellation ends in
    // _salvaMessaggio.
    m_annulla.signal_clicked().connect([this] { m_pubblicazione.annulla(); });
    classe(m_annulla, "tirella-gbacheca-rosso");
    accessibile(m_annulla, "Annulla");
    m_spinner.set_size_request(48, 48);
    m_vistaPubblica.set_valign(Gtk::ALIGN_CENTER);
    m_vistaPubblica.set_halign(Gtk::ALIGN_CENTER);
    m_vistaPubblica.pack_start(m_progresso, false, false);
    m_vistaPubblica.pack_start(m_spinner, false, false);
    m_vistaPubblica.pack_start(m_testoPubblica, false, false);
    m_vistaPubblica.pack_start(m_annulla, false, false);
    m_pila.add(m_scorri, "modulo");
    m_pila.add(m_vistaPubblica, "pubblica");
    m_pila.show_all();
    scaffold().setBody(m_pila);
    m_pubblicazione.onProgresso = [this](const Progresso& p) { m_progresso.setProgresso(p); };
    _aggiornaVista();
    m_titolo.grab_focus();
}

void EditorMessaggioBachecaPage::_aggiornaVista() {
    // For example, three entries give the label "Allegati (3/10):".
    const std::size_t n = m_pubblicazione.voci().size();
    m_contaAllegati.set_text("Allegati (" + std::to_string(n) + "/10):");
    m_scatta.set_sensitive(!m_elaborazione && !m_pubblicando);
    m_scegli.set_sensitive(!m_elaborazione && !m_pubblicando);
    m_barra.set_visible(m_elaborazione);
    std::vector<TesseraAllegato> tessere;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& v = m_pubblicazione.voci()[i];
        // An entry without a thumbnail, such as a PDF, gets a null Pixbuf.
        tessere.push_back(tesseraDaInviare(v, i < m_miniature.size() ? m_miniature[i] : Glib::RefPtr<Gdk::Pixbuf>()));
    }
    // The grid is rebuilt only when its tile count differs. That is why _aggiungiVoce and _rimuovi
    // clear it first: otherwise an add after a removal could leave the count equal and the grid
    // stale.
    if (m_griglia.numeroTessere() != tessere.size()) m_griglia.setTessere(tessere);
    m_griglia.set_visible(n > 0);
    m_pila.set_visible_child(m_pubblicando ? "pubblica" : "modulo");
    const bool conFile = n > 0;
    // With files: the progress bar and "Annulla". Without files: the spinner and
    // "Pubblicazione...".
    m_progresso.set_visible(m_pubblicando && conFile);
    m_annulla.set_visible(m_pubblicando && conFile);
    m_spinner.set_visible(m_pubblicando && !conFile);
    m_testoPubblica.set_visible(m_pubblicando && !conFile);
    m_testoPubblica.set_text("Pubblicazione...");
    if (m_pubblicando && !conFile) m_spinner.start();
    else m_spinner.stop();
}

Task<void> EditorMessaggioBachecaPage::_aggiungiVoce(VoceCaricamento v) {
    auto self = shared_from_this();
    // Checked again because several picked files are added one by one.
    if (m_pubblicazione.voci().size() >= kMassimoFile) co_return;
    std::vector<unsigned char> bytes;
    Glib::RefPtr<Gdk::Pixbuf> miniatura;
    if (eEstensioneImmagine(estensione(v.nome))) {
        // The thumbnail is decoded off the main thread at 96 px; only image extensions get one.
        miniatura = co_await runInWorker([b64 = v.b64] { return miniaturaAllegato(decodificaBase64Immagine(b64), 96); });
        if (!mounted()) co_return;
    }
    // Entries and thumbnails are appended together, so index i refers to the same file in both.
    m_pubblicazione.voci().push_back(std::move(v));
    m_miniature.push_back(miniatura);
    m_griglia.setTessere({}); // redrawn whole with the new entry
    _aggiornaVista();
}

void EditorMessaggioBachecaPage::_rimuovi(std::size_t i) {
    // Nothing is removed while publishing, so the entries being sent stay as they are.
    if (m_pubblicando || i >= m_pubblicazione.voci().size()) return;
    m_pubblicazione.voci().erase(m_pubblicazione.voci().begin() + std::ptrdiff_t(i));
    if (i < m_miniature.size()) m_miniature.erase(m_miniature.begin() + std::ptrdiff_t(i));
    m_griglia.setTessere({});
    _aggiornaVista();
}

Task<void> EditorMessaggioBachecaPage::_scegliFile() {
    auto self = shared_from_this();
    if (m_elaborazione || m_pubblicando) co_return;
    if (m_pubblicazione.voci().size() >= kMassimoFile) {
        avviso("Massimo 10 file ammessi.", MessageKind::Warning);
        co_return;
    }
    auto percorsi = co_await scegliFileAllegati(false);
    if (!mounted() || percorsi.empty()) co_return;
    m_elaborazione = true;
    // One pulse puts the bar in activity mode while the files are read.
    m_barra.pulse();
    _aggiornaVista();
    // The remaining slots: with 7 entries present, at most 3 more are read.
    auto voci = co_await leggiScelti(std::move(percorsi), kMassimoFile - m_pubblicazione.voci().size(), true);
    if (!mounted()) co_return;
    for (auto& v : voci) {
        co_await _aggiungiVoce(std::move(v));
        if (!mounted()) co_return;
    }
    m_elaborazione = false;
    _aggiornaVista();
}

Task<void> EditorMessaggioBachecaPage::_scattaFoto() {
    auto self = shared_from_this();
    if (m_elaborazione || m_pubblicando) co_return;
    if (m_pubblicazione.voci().size() >= kMassimoFile) {
        avviso("Massimo 10 file ammessi.", MessageKind::Warning);
        co_return;
    }
    auto foto = co_await scattaFoto();
    if (!mounted() || !foto) co_return;
    m_elaborazione = true;
    _aggiornaVista();
    // The photo gets a name built from the current time.
    auto voce = co_await preparaVoceDaFoto(std::move(*foto), nomeFotoScattata());
    if (!mounted()) co_return;
    co_await _aggiungiVoce(std::move(voce));
    if (!mounted()) co_return;
    m_elaborazione = false;
    _aggiornaVista();
}

Task<void> EditorMessaggioBachecaPage::_salvaMessaggio() {
    auto self = shared_from_this();
    if (m_pubblicando || m_elaborazione) co_return;
    const std::string titolo = m_titolo.get_text(), testo = m_testo.get_buffer()->get_text();
    if (!testiPubblicabili(titolo, testo)) {
        avviso("Titolo e testo obbligatori.", MessageKind::Warning);
        co_return;
    }
    // From here the form is hidden behind the publishing view until the attempt ends.
    m_pubblicando = true;
    m_progresso.setProgresso({"Creazione messaggio in corso...", 0});
    _aggiornaVista();
    try {
        EsitoPubblicazione esito = co_await m_pubblicazione.pubblica(titolo, testo);
        if (!mounted()) co_return;
        // The page closes with true even when cancelled, so the list reloads in case the message
        // already exists.
        closeWith(true);
        if (esito == EsitoPubblicazione::Annullato) avviso("Upload annullato.", MessageKind::Warning);
        else avviso("Messaggio pubblicato!", MessageKind::Success);
        co_return;
    } catch (const std::exception& e) {
        log("Errore salvataggio messaggio: ", e.what());
    }
    if (!mounted()) co_return;
    // Texts and files stay: the next "Pubblica" sends what the server still lacks.
    m_pubblicando = false;
    _aggiornaVista();
    avviso("Errore durante il salvataggio", MessageKind::Error);
}

bool EditorMessaggioBachecaPage::_haContenuto() {
    // Any character, blanks included, counts as content in the text buffer.
    return !m_titolo.get_text().empty() || m_testo.get_buffer()->size() > 0 || !m_pubblicazione.voci().empty();
}

Task<bool> EditorMessaggioBachecaPage::willPop() {
    auto self = shared_from_this();
    // Leaving is refused while a publication runs.
    if (m_pubblicando) co_return false;
    if (_haContenuto()) {
        auto d = std::make_shared<SimpleDialog>("Scartare il messaggio?", "Il testo e gli allegati andranno persi.",
                                                std::vector<std::string>{"Annulla", "Scarta"});
        classe(d->button(1), "tirella-gbacheca-rosso");
        std::any r = co_await Overlay::instance().showDialog(d, true);
        auto* scelta = std::any_cast<int>(&r);
        // Dismissing the dialog or choosing "Annulla" keeps the page.
        if (!scelta || *scelta != 1 || !mounted()) co_return false;
    }
    // A message created by an earlier attempt is on the board: the list reloads.
    if (m_pubblicazione.id()) {
        // The page ends with true through closeWith; returning false stops the plain pop.
        closeWith(true);
        co_return false;
    }
    co_return true;
}

// ---------------------------------------------------------------------------------------------
// The detail

DettaglioMessaggioBachecaPage::DettaglioMessaggioBachecaPage(MessaggioBacheca messaggio, InviaRichiesta invia)
    : m_messaggio(std::move(messaggio)), m_invia(std::move(invia)) {}

void DettaglioMessaggioBachecaPage::build() {
    installaCss();
    scaffold().setTitle("Dettaglio");
    m_modifica.set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
    accessibile(m_modifica, "Modifica");
    m_modifica.set_tooltip_text("Modifica");
    classe(m_modifica, "tirella-gbacheca-azione");
    m_modifica.signal_clicked().connect([this] { spawn(_modificaTesti(), "Errore modifica messaggio: "); });
    scaffold().addAction(m_modifica);

    classe(m_carta, "tirella-bacheca-carta");
    classe(m_titolo, "tirella-bacheca-titolo-grande");
    classe(m_data, "tirella-bacheca-data");
    m_testo.set_selectable(true);
    for (auto* l : {&m_titolo, &m_data, &m_testo}) {
        l->set_xalign(0);
        l->set_line_wrap(true);
        l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    }
    m_carta.pack_start(m_titolo, false, false);
    m_carta.pack_start(m_data, false, false);
    m_carta.pack_start(m_divisore, false, false);
    m_carta.pack_start(m_testo, false, false);

    m_etichettaAllegati.set_text("Allegati (PDF, Word, Immagini):");
    m_etichettaAllegati.set_xalign(0);
    classe(m_etichettaAllegati, "tirella-bacheca-intestazione");
    m_gestisci.signal_toggled().connect([this] {
        m_gestione = m_gestisci.get_active();
        _aggiornaVista();
    });
    m_rigaAllegati.pack_start(m_etichettaAllegati, true, true);
    m_rigaAllegati.pack_start(m_gestisci, false, false);

    // Attachments open only outside management mode and while no operation runs.
    m_allegati.consentiApertura = [this](std::size_t) { return !m_gestione && !m_occupato; };
    m_allegati.griglia().onRimuovi = [this](std::size_t i) {
        spawn(_rimuoviAllegato(i), "Errore rimozione allegato: ");
    };
    m_scattaFoto.set_image_from_icon_name("camera-photo-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_allegaFile.set_image_from_icon_name("mail-attachment-symbolic", Gtk::ICON_SIZE_BUTTON);
    for (auto* b : {&m_scattaFoto, &m_allegaFile}) {
        b->set_always_show_image(true);
        b->show(); // the row itself is shown only in file-management mode
        m_pulsantiFile.pack_start(*b, false, false);
    }
    accessibile(m_scattaFoto, "Scatta Foto");
    accessibile(m_allegaFile, "Allega File");
    m_scattaFoto.signal_clicked().connect([this] { spawn(_scattaFoto(), "Errore fotocamera: "); });
    m_allegaFile.signal_clicked().connect([this] { spawn(_allegaFile(), "Errore aggiunta file: "); });
    // no_show_all keeps the button row hidden through show_all; _aggiornaVista shows it in
    // management mode.
    m_pulsantiFile.set_no_show_all(true);

    m_colonna.set_border_width(16);
    m_colonna.pack_start(m_carta, false, false);
    m_colonna.pack_start(m_rigaAllegati, false, false);
    m_colonna.pack_start(m_progresso, false, false);
    m_colonna.pack_start(m_allegati, false, false);
    m_colonna.pack_start(m_pulsantiFile, false, false);
    m_scorri.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    m_scorri.add(m_colonna);
    m_scorri.show_all();
    scaffold().setBody(m_scorri);
    _aggiornaVista();
    spawn(_costruisciAllegati(), "Errore allegati messaggio: ");
}

void DettaglioMessaggioBachecaPage::_aggiornaVista() {
    m_titolo.set_text(m_messaggio.titolo);
    m_data.set_text("Pubblicato il: " + m_messaggio.dataCreazione);
    m_testo.set_text(m_messaggio.testo);
    m_gestisci.set_label(m_gestione ? "Fine" : "Gestisci File");
    accessibile(m_gestisci, m_gestione ? "Fine" : "Gestisci File");
    // Syncs the toggle only when it differs, so the toggled handler runs at most once more and
    // stops there.
    if (m_gestisci.get_active() != m_gestione) m_gestisci.set_active(m_gestione);
    // The progress bar replaces the grid only while busy with a non-empty progress text.
    // _costruisciAllegati clears the text, so the grid shows while it builds.
    const bool caricando = m_occupato && !m_progresso.progresso().testo.empty();
    m_progresso.set_visible(caricando);
    m_allegati.set_visible(!caricando);
    m_allegati.griglia().setRimozione(m_gestione && !m_occupato);
    m_pulsantiFile.set_visible(m_gestione);
    m_scattaFoto.set_sensitive(!occupato());
    m_allegaFile.set_sensitive(!occupato());
    m_modifica.set_sensitive(!m_occupato);
}

Task<void> DettaglioMessaggioBachecaPage::_costruisciAllegati() {
    auto self = shared_from_this();
    m_progresso.setProgresso({});
    _aggiornaVista();
    co_await m_allegati.costruisci(self, m_invia, m_messaggio.pathsAllegati);
    if (mounted()) _aggiornaVista();
}

Task<void> DettaglioMessaggioBachecaPage::_rimuoviAllegato(std::size_t i) {
    auto self = shared_from_this();
    auto elenco = m_allegati.elenco();
    // Ignored while busy or when the index is past the current attachment list.
    if (m_occupato || !elenco || i >= elenco->voci.size()) co_return;
    // The path is copied before any await, because the list can change meanwhile.
    const std::string path = elenco->voci[i].path;
    m_occupato = true;
    _aggiornaVista();
    try {
        ProgressScope progresso;
        verificaRispostaModifica(co_await m_invia(richiestaEliminaAllegato(m_messaggio.id, path)));
    } catch (const std::exception& e) {
        log("Errore rimozione allegato: ", e.what());
        if (!mounted()) co_return;
        // The page's copy stays as the server still has it.
        m_occupato = false;
        _aggiornaVista();
        avviso("Errore durante il salvataggio", MessageKind::Error);
        co_return;
    }
    if (!mounted()) co_return;
    // The local list drops the path only after the server accepted the removal.
    m_messaggio.pathsAllegati = pathsSenza(m_messaggio.pathsAllegati, path);
    m_modificato = true;
    m_occupato = false;
    // The flag is cleared before the rebuild, so the view leaves its busy state.
    co_await _costruisciAllegati();
}

Task<bool> DettaglioMessaggioBachecaPage::_salvaTesti(std::string titolo, std::string testo) {
    auto self = shared_from_this();
    try {
        ProgressScope progresso;
        // An exception from the request or from the reply check goes to the catch below.
        verificaRispostaModifica(co_await m_invia(richiestaModificaMessaggio(m_messaggio.id, titolo, testo)));
    } catch (const std::exception& e) {
        log("Errore modifica messaggio: ", e.what());
        // The dialog stays open with what was typed; the page keeps its copy.
        if (mounted()) avviso("Errore durante il salvataggio", MessageKind::Error);
        co_return false;
    }
    if (!mounted()) co_return false;
    m_messaggio.titolo = campoRichiesta(titolo);
    m_messaggio.testo = campoRichiesta(testo);
    m_modificato = true;
    _aggiornaVista();
    co_return true;
}

namespace {
// Used when the page is gone, so a save that never ran resolves false and the dialog stays open.
Task<bool> nessunSalvataggio() { co_return false; }
} // namespace

Task<void> DettaglioMessaggioBachecaPage::_modificaTesti() {
    auto self = shared_from_this();
    if (m_occupato) co_return;
    // The dialog's action holds the page weakly, so an open dialog never keeps the page alive.
    std::weak_ptr<Page> debole = self;
    auto salva = [debole](std::string titolo, std::string testo) {
        auto p = std::static_pointer_cast<DettaglioMessaggioBachecaPage>(debole.lock());
        return p && p->mounted() ? p->_salvaTesti(std::move(titolo), std::move(testo)) : nessunSalvataggio();
    };
    auto d = std::make_shared<DialogModificaMessaggio>(m_messaggio.titolo, m_messaggio.testo, salva);
    co_await Overlay::instance().showDialog(d, true);
}

Task<void> DettaglioMessaggioBachecaPage::_allegaFile() {
    auto self = shared_from_this();
    if (occupato()) co_return;
    // The slots are counted from the stored paths of the message.
    const std::size_t presenti = leggiPathsAllegati(m_messaggio.pathsAllegati).size();
    if (presenti >= kMassimoFile) {
        avviso("Massimo 10 file ammessi.", MessageKind::Warning);
        co_return;
    }
    auto percorsi = co_await scegliFileAllegati(false);
    if (!mounted() || percorsi.empty()) co_return;
    m_occupato = true;
    m_progresso.setProgresso({"Elaborazione file...", 0});
    _aggiornaVista();
    // Here files over 20 MB are skipped without a warning.
    auto voci = co_await leggiScelti(std::move(percorsi), kMassimoFile - presenti, false);
    if (!mounted()) co_return;
    co_await _carica(std::move(voci), false);
}

Task<void> DettaglioMessaggioBachecaPage::_scattaFoto() {
    auto self = shared_from_this();
    if (occupato()) co_return;
    if (leggiPathsAllegati(m_messaggio.pathsAllegati).size() >= kMassimoFile) {
        avviso("Massimo 10 file ammessi.", MessageKind::Warning);
        co_return;
    }
    auto foto = co_await tirella::scattaFoto();
    if (!mounted() || !foto) co_return;
    m_occupato = true;
    m_progresso.setProgresso({"Elaborazione foto...", 0});
    _aggiornaVista();
    auto voce = co_await preparaVoceDaFoto(std::move(*foto), nomeFotoScattata());
    if (!mounted()) co_return;
    co_await _carica({std::move(voce)}, true);
}

Task<void> DettaglioMessaggioBachecaPage::_carica(std::vector<VoceCaricamento> voci, bool foto) {
    auto self = shared_from_this();
    auto caricamento = std::make_shared<CaricamentoAllegati>(m_invia, usoBacheca());
    caricamento->voci = std::move(voci);
    caricamento->idProprietario = std::vector<std::string>{std::to_string(m_messaggio.id)};
    caricamento->fotoSingola = foto;
    // The callback writes the bar only while the page still exists, checked through a weak
    // reference.
    caricamento->onProgresso = [this, debole = std::weak_ptr<Page>(self)](const Progresso& p) {
        if (debole.lock()) m_progresso.setProgresso(p);
    };
    bool fatto = false;
    try {
        // With no entries the upload is skipped, but the paths are still reloaded.
        if (!caricamento->voci.empty()) co_await caricamento->carica();
        if (!mounted()) co_return;
        // Fetches the first 200 messages and takes this message's paths from them; when they are
        // not found, the old paths stay.
        auto paths = pathsDopoCaricamento(co_await m_invia(richiestaMessaggiBacheca(200, 0, "")), m_messaggio.id);
        if (!mounted()) co_return;
        if (paths) m_messaggio.pathsAllegati = *paths;
        fatto = true;
    } catch (const std::exception& e) {
        log("Errore aggiunta file: ", e.what());
    }
    if (!mounted()) co_return;
    m_occupato = false;
    m_progresso.setProgresso({});
    if (fatto) {
        m_modificato = true;
        // After a successful upload the page leaves management mode.
        m_gestione = false;
        if (foto) avviso("Foto scattata e aggiunta!", MessageKind::Success);
    }
    co_await _costruisciAllegati();
}

Task<bool> DettaglioMessaggioBachecaPage::willPop() {
    // Always returns false after closeWith, so the list receives whether anything was changed
    // instead of a plain pop.
    closeWith(m_modificato);
    co_return false;
}

} // namespace tirella
