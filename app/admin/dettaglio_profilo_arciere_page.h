// "Profilo Atleta": one member's personal data and equipment, read-only, as the club server keeps
// them; for coaches and officers.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/admin/profilo_arciere_regole.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

class DettaglioProfiloArcierePage : public Page {
public:
    // `invia` sends one request (default: the session's link); tests give their own.
    explicit DettaglioProfiloArcierePage(std::string tessera,
                                         std::function<Task<std::string>(std::string)> invia = {});

    void build() override;

    // For the tests.
    bool inCaricamento() const { return m_caricamento; }
    const std::optional<Json>& record() const { return m_record; }
    bool fotoMostrata() const { return bool(m_foto); }
    Gtk::Box& corpo() { return m_colonna; }
    std::vector<Gtk::Expander*>& carteArchi() { return m_carteArchi; }

private:
    Task<void> _caricaProfilo();
    void _mostra();
    Gtk::Widget& _riga(const RigaProfilo& r, bool lunga = false);
    Gtk::Widget& _intestazione(const std::string& testo, const char* stile);
    Gtk::Box& _carta();
    Gtk::Widget& _cartaArco(const SchedaArcoProfilo& s);

    std::string m_tessera;
    std::function<Task<std::string>(std::string)> m_invia;
    std::optional<Json> m_record;
    Glib::RefPtr<Gdk::Pixbuf> m_foto;
    bool m_caricamento = true;

    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    std::vector<Gtk::Expander*> m_carteArchi;
};

} // namespace tirella
