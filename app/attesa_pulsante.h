// The busy state of a button whose press sent a request, the same on every screen: while the reply
// is awaited the button shows a spinner beside its text and takes no press, so a second press
// sends nothing. The login button works this way.
#pragma once

#include <gtkmm/button.h>

#include <memory>

namespace tirella {

class AttesaPulsante {
public:
    // Marks `pulsante` busy for as long as the returned object lives; null when it already waits
    // for a reply (the caller then sends nothing).
    [[nodiscard]] static std::unique_ptr<AttesaPulsante> inizia(Gtk::Button& pulsante);
    static bool inAttesa(Gtk::Button& pulsante);
    ~AttesaPulsante();

    AttesaPulsante(const AttesaPulsante&) = delete;
    AttesaPulsante& operator=(const AttesaPulsante&) = delete;

private:
    explicit AttesaPulsante(Gtk::Button& pulsante);
    // Weak: a list rebuilt while the request waits may destroy the button first.
    GtkWidget* m_pulsante = nullptr;
    GtkWidget* m_spinner = nullptr;
    GtkWidget* m_avvolto = nullptr; // the button's own child, when a box was put around it
    bool m_avevaFuoco = false;
    bool m_eraSensibile = true;
};

} // namespace tirella
