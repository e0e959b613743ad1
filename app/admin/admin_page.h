// "Area Amministrazione": one card per management area the session's role codes allow.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/admin/admin_regole.h"
#include "engine/async.h"
#include "engine/ui/page.h"

namespace tirella {

class AdminPage : public Page {
public:
    // `apri` makes the page of an area (default: each area's own page; an empty page titled with
    // the card's title where none exists yet). Tests give their own.
    explicit AdminPage(std::function<std::shared_ptr<Page>(AreaAdmin, const std::string& titolo)> apri = {});
    void build() override;

    // One tap target per area, in the order shown (the training card holds two).
    struct Voce {
        AreaAdmin area;
        std::string titolo;
        Gtk::Button* pulsante;
    };
    const std::vector<Voce>& voci() const { return m_voci; }
    Gtk::Label& intestazione() { return m_intestazione; }

private:
    Gtk::Button& _riga(AreaAdmin area, const std::string& titolo, const std::string& descrizione,
                       const std::string& icona);
    Task<void> _apri(AreaAdmin area, std::string titolo);

    std::function<std::shared_ptr<Page>(AreaAdmin, const std::string&)> m_apri;
    Gtk::ScrolledWindow m_scorri;
    Gtk::Box m_colonna{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_intestazione;
    std::vector<std::unique_ptr<Gtk::Widget>> m_widget;  // cards and their parts
    std::vector<Voce> m_voci;
};

}  // namespace tirella
