/*
 * Runs the window's modal layer above the page: dialogs and bottom sheets stacked as overlay
 * layers, a progress indicator counted by depth, and a timed message bar. present wraps the
 * caller's content in a frame over a click-swallowing barrier, pushes a Modal, then updates
 * sensitivity and focus; the awaiting task resumes when closeModal completes that content's
 * completer. closeModal takes the content back out of the frame and returns the focus captured at
 * opening. While any modal or the indicator is shown, on_focus and updateSensitivity keep input
 * off the page. instance() and exists() read one static pointer, set by the most recently
 * constructed Overlay.
 */
#include "engine/ui/overlay.h"

#include <algorithm>

namespace tirella {

namespace {
// The most recently constructed Overlay, cleared only by that one's destructor; instance()
// dereferences it unchecked, so code that may run without an overlay checks exists() first.
Overlay*& current() {
    static Overlay* o = nullptr;
    return o;
}
}  // namespace

// Does nothing when never presented or already closed, because closeModal clears m_open, so a
// second click completes the result only once.
void ModalContent::close(std::any result) {
    if (m_open && m_overlay) m_overlay->closeModal(this, std::move(result));
}

namespace {
// Depth-first in child order: the text of the first non-empty Gtk::Label found, or empty; a box
// holding an empty label and then one reading "Salva" gives "Salva".
std::string firstLabelText(Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && !l->get_text().empty()) return l->get_text();
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children())
            if (auto t = firstLabelText(*child); !t.empty()) return t;
    return {};
}
} // namespace

// Used as the modal's accessible name in present: the explicit title wins, otherwise the content's
// first label.
std::string ModalContent::title() {
    return m_title.empty() ? firstLabelText(widget()) : m_title;
}

// Each button closes the dialog with its index as the result: with buttons {"Annulla", "OK"}, OK
// gives std::any(1), which ask turns into 1. An empty title or text leaves its label out, and with
// no buttons the button row is left out.
SimpleDialog::SimpleDialog(const std::string& title, const std::string& text, std::vector<std::string> buttons) {
    m_frame.set_spacing(12);
    m_frame.set_border_width(20);
    m_title.set_text(title);
    m_title.set_xalign(0);
    m_title.set_line_wrap(true);
    m_title.get_style_context()->add_class("tirella-dialog-title");
    m_text.set_text(text);
    m_text.set_xalign(0);
    m_text.set_line_wrap(true);
    m_text.set_max_width_chars(60);
    if (!title.empty()) m_frame.pack_start(m_title, false, false);
    if (!text.empty()) m_frame.pack_start(m_text, false, false);
    m_frame.pack_start(m_bodyBox, true, true);
    m_buttonBox.set_layout(Gtk::BUTTONBOX_END);
    m_buttonBox.set_spacing(8);
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The buttons are owned by m_buttons rather than by the container, so they live exactly as
        // long as the dialog.
        auto b = std::make_unique<Gtk::Button>(buttons[i]);
        b->get_accessible()->set_name(buttons[i]);
        int index = int(i);
        b->signal_clicked().connect([this, index] { close(std::any(index)); });
        m_buttonBox.add(*b);
        m_buttons.push_back(std::move(b));
    }
    if (!buttons.empty()) m_frame.pack_end(m_buttonBox, false, false);
}

// The body is only packed, not owned: the caller keeps it alive for as long as the dialog.
void SimpleDialog::setBody(Gtk::Widget& body) {
    m_bodyBox.pack_start(body, true, true);
    body.show_all();
}

// no_show_all keeps the indicator and the message bar hidden when an ancestor calls show_all; they
// appear only through showProgress and showMessage.
Overlay::Overlay() {
    current() = this;
    m_spinner.set_size_request(48, 48);
    m_spinner.get_accessible()->set_name("Caricamento");
    m_progressCard.get_style_context()->add_class("tirella-progress");
    // The indicator holds the focus while it is shown, so no key reaches the page under it.
    m_progressCard.set_can_focus(true);
    m_progressCard.get_accessible()->set_name("Caricamento");
    m_progressCard.set_halign(Gtk::ALIGN_CENTER);
    m_progressCard.set_valign(Gtk::ALIGN_CENTER);
    m_progressCard.set_vexpand(true);
    m_progressCard.pack_start(m_spinner, false, false);
    m_progressBarrier.fill().pack_start(m_progressCard, true, false);
    m_progressBarrier.set_no_show_all(true);
    // Swallows clicks: the indicator is modal.
    m_progressBarrier.signal_button_press_event().connect([](GdkEventButton*) { return true; });

    m_messageLabel.set_line_wrap(true);
    m_messageLabel.set_xalign(0);
    m_messageLabel.get_accessible()->set_role(Atk::ROLE_NOTIFICATION);
    m_messageLabel.set_hexpand(true);
    m_messageBox.pack_start(m_messageLabel, true, true);
    m_messageBox.get_style_context()->add_class("tirella-message");
    m_messageRevealer.add(m_messageBox);
    m_messageRevealer.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
    m_messageRevealer.set_valign(Gtk::ALIGN_END);
    m_messageRevealer.set_halign(Gtk::ALIGN_FILL);
    m_messageRevealer.set_reveal_child(false);
    m_messageRevealer.set_no_show_all(true);
    m_messageBox.show_all();
    add_overlay(m_progressBarrier);
    add_overlay(m_messageRevealer);
    // Input passes through the message bar, so it never blocks clicks on what lies below it.
    set_overlay_pass_through(m_messageRevealer, true);
}

Overlay::~Overlay() {
    // A message still showing must not fire its timer on widgets that are gone.
    m_messageTimer.disconnect();
    if (current() == this) current() = nullptr;
}

Overlay& Overlay::instance() { return *current(); }
bool Overlay::exists() { return current() != nullptr; }

Task<std::any> Overlay::showDialog(std::shared_ptr<ModalContent> content, bool dismissible) {
    co_return co_await present(std::move(content), dismissible, false, 0, 0);
}

Task<std::any> Overlay::showBottomSheet(std::shared_ptr<ModalContent> content, double initialShare, double maxShare,
                                        bool dismissible) {
    co_return co_await present(std::move(content), dismissible, true, initialShare, maxShare);
}

Task<std::optional<int>> Overlay::ask(const std::string& title, const std::string& text,
                                      std::vector<std::string> buttons, bool dismissible) {
    auto d = std::make_shared<SimpleDialog>(title, text, std::move(buttons));
    std::any r = co_await showDialog(d, dismissible);
    if (auto* i = std::any_cast<int>(&r)) co_return *i;
    co_return std::nullopt;
}

Task<std::any> Overlay::present(std::shared_ptr<ModalContent> content, bool dismissible, bool sheet,
                                double initialShare, double maxShare) {
    Modal m;
    // Captured before anything of the modal exists, so it records the control that opened it.
    m.opener = FocusReturn::capture(*this);
    m.content = content;
    m.dismissible = dismissible;
    m.barrier = std::make_unique<Barrier>();
    auto* frame = new Gtk::Frame();
    frame->set_shadow_type(Gtk::SHADOW_NONE);
    frame->get_style_context()->add_class(sheet ? "tirella-sheet" : "tirella-dialog");
    if (sheet) {
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroll->set_propagate_natural_height(true);
        scroll->add(content->widget());
        frame->add(*scroll);
        frame->set_halign(Gtk::ALIGN_FILL);
        frame->set_valign(Gtk::ALIGN_END);
        // Sheet heights are shares of the overlay's current height: h = 800 with initialShare 0.5
        // and maxShare 0.9 gives 400 and 720; before the overlay is allocated (h <= 1) no limits
        // are set.
        int h = get_allocated_height();
        if (h > 1) {
            scroll->set_min_content_height(int(h * initialShare));
            scroll->set_max_content_height(int(h * maxShare));
        }
    } else {
        frame->add(content->widget());
        frame->set_halign(Gtk::ALIGN_CENTER);
        frame->set_valign(Gtk::ALIGN_CENTER);
        frame->set_margin_start(24);
        frame->set_margin_end(24);
    }
    frame->get_accessible()->set_role(Atk::ROLE_DIALOG);
    frame->get_accessible()->set_name(content->title());
    m.frame.reset(frame);
    // The press is swallowed so the page below never sees it; a release after closing finds no
    // modal in closeModal and does nothing.
    m.barrier->signal_button_press_event().connect([](GdkEventButton*) { return true; });
    // A tap (press and release) on the shade dismisses, as on a phone.
    m.barrier->signal_button_release_event().connect([this, raw = content.get(), dismissible](GdkEventButton*) {
        if (dismissible) closeModal(raw, {});
        return true;
    });
    content->m_open = true;
    content->m_overlay = this;
    // A fresh completer for each presentation; the local copy is what the task awaits.
    content->m_result = std::make_shared<Completer<std::any>>();
    auto completer = content->m_result;
    m.layer = std::make_unique<Gtk::Overlay>();
    m.layer->add(*m.barrier);
    m.layer->add_overlay(*m.frame);
    add_overlay(*m.layer);
    m.layer->show_all();
    // The message bar stays above modals; the progress indicator above everything.
    reorder_overlay(m_messageRevealer, -1);
    reorder_overlay(m_progressBarrier, -1);
    m_modals.push_back(std::move(m));
    updateSensitivity();
    focusInitial(*content);
    co_return co_await completer->wait();
}

void Overlay::focusInitial(ModalContent& content) {
    Gtk::Widget* first = content.m_initialFocus;
    if (first && canTakeFocus(*first)) {
        first->grab_focus();
        return;
    }
    if (focusFirstIn(content.widget())) return;
    // Nothing to focus in it: no key may reach the page under it either.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->unset_focus();
}

// While any modal or the indicator shows, the page is insensitive; among modals only the top one
// is sensitive, and none while the indicator shows. With two dialogs and no indicator, only the
// second takes input.
void Overlay::updateSensitivity() {
    bool blocked = !m_modals.empty() || m_progressDepth > 0;
    if (auto* page = get_child()) page->set_sensitive(!blocked);
    for (size_t i = 0; i < m_modals.size(); ++i)
        m_modals[i].layer->set_sensitive(i + 1 == m_modals.size() && m_progressDepth == 0);
}

// Gives the focus to the remembered control when it is inside the top modal's frame or the visible
// page, otherwise to the top modal's initial focus or the page's first control. Does nothing while
// the indicator shows: hideProgress calls it again once the depth is zero.
void Overlay::returnFocus(const FocusReturn& to) {
    if (m_progressDepth > 0) return;
    Gtk::Widget* area = m_modals.empty() ? nullptr : m_modals.back().frame.get();
    if (!area) {
        // The page on show; a control of a page that is leaving does not count.
        auto* stack = dynamic_cast<Gtk::Stack*>(get_child());
        area = stack ? stack->get_visible_child() : get_child();
    }
    if (!area) return;
    Gtk::Widget* target = to.target();
    if (target && (target == area || target->is_ancestor(*area))) {
        target->grab_focus();
        return;
    }
    if (m_modals.empty()) {
        focusFirstIn(*area);
    } else {
        focusInitial(*m_modals.back().content);
    }
}

// Tab and arrows are swallowed while the indicator shows and wrap inside the top modal while one
// is open.
bool Overlay::on_focus(Gtk::DirectionType direction) {
    if (m_progressDepth > 0) return true;
    if (!m_modals.empty()) return moveFocusWithin(*m_modals.back().frame, direction);
    return Gtk::Overlay::on_focus(direction);
}

// Any modal can be closed, not only the top one; the focus moves only when the top one closes. The
// layer leaves the overlay, the frame and the barrier leave the layer, and the content leaves the
// frame, so destroying the frame with m does not destroy the caller's widget.
void Overlay::closeModal(ModalContent* content, std::any result) {
    auto it = std::find_if(m_modals.begin(), m_modals.end(), [&](auto& m) { return m.content.get() == content; });
    if (it == m_modals.end()) return;
    bool wasTop = std::next(it) == m_modals.end();
    Modal m = std::move(*it);
    m_modals.erase(it);
    m.content->m_open = false;
    Gtk::Container::remove(*m.layer);
    static_cast<Gtk::Container&>(*m.layer).remove(*m.frame);
    m.layer->remove();
    if (auto* bin = dynamic_cast<Gtk::Bin*>(m.frame.get())) {
        // Detach the content so the caller's widget survives the frame.
        Gtk::Widget* child = bin->get_child();
        if (auto* sc = dynamic_cast<Gtk::ScrolledWindow*>(child)) {
            // ScrolledWindow::add wraps a widget that cannot scroll by itself in a Viewport, so
            // the content then sits one level deeper.
            if (auto* vp = dynamic_cast<Gtk::Viewport*>(sc->get_child())) vp->remove();
            else sc->remove();
        } else if (child) {
            bin->remove();
        }
    }
    updateSensitivity();
    // Runs after updateSensitivity, so the page or the new top modal can take the focus again.
    if (wasTop) returnFocus(m.opener);
    m.content->dispose();
    auto completer = m.content->m_result;
    // Keep the content alive until the awaiting coroutine resumed.
    auto keep = m.content;
    detail::postToMainLoop([keep] {});
    if (completer) completer->complete(std::move(result));
}

// Closes from the top down, so each close is of the top modal and returns its opener's focus.
void Overlay::closeAll() {
    while (!m_modals.empty()) closeModal(m_modals.back().content.get(), {});
}

// True when the key is consumed: while busy, or with any modal open even when it is not
// dismissible; false only when nothing is open, so the back action can move on.
bool Overlay::dismissTop() {
    if (m_progressDepth > 0) return true;  // swallowed while busy
    if (m_modals.empty()) return false;
    if (m_modals.back().dismissible) closeModal(m_modals.back().content.get(), {});
    return true;
}

// Calls nest: only the first shows the indicator and captures the focus, so show, show, hide keeps
// it up until the second hide; the card takes the focus only if it is already mapped.
void Overlay::showProgress() {
    if (m_progressDepth++ == 0) {
        m_progressOpener = FocusReturn::capture(*this);
        m_progressBarrier.show_all();
        m_spinner.start();
        updateSensitivity();
        if (m_progressCard.get_mapped()) m_progressCard.grab_focus();
    }
}

// A hide without a matching show is ignored, so the depth never goes below zero.
void Overlay::hideProgress() {
    if (m_progressDepth == 0) return;
    if (--m_progressDepth == 0) {
        m_spinner.stop();
        m_progressBarrier.hide();
        updateSensitivity();
        returnFocus(m_progressOpener);
        m_progressOpener = {};
    }
}

// One message at a time: a new one replaces the text and the kind's style class and restarts the
// timer; the timer returns false, so it fires once and hides the bar after duration.
void Overlay::showMessage(const std::string& text, MessageKind kind, std::chrono::milliseconds duration) {
    auto ctx = m_messageBox.get_style_context();
    for (const char* c : {"error", "warning", "success", "info"}) ctx->remove_class(std::string("tirella-message-") + c);
    const char* cls = kind == MessageKind::Error     ? "error"
                      : kind == MessageKind::Warning ? "warning"
                      : kind == MessageKind::Success ? "success"
                                                     : "info";
    ctx->add_class(std::string("tirella-message-") + cls);
    m_messageKind = kind;
    m_messageLabel.set_text(text);
    m_messageLabel.get_accessible()->set_name(text);
    m_messageRevealer.show();
    m_messageRevealer.set_reveal_child(true);
    m_messageVisible = true;
    m_messageTimer.disconnect();
    m_messageTimer = Glib::signal_timeout().connect(
        [this] {
            m_messageRevealer.set_reveal_child(false);
            m_messageVisible = false;
            return false;
        },
        unsigned(duration.count()));
}

}  // namespace tirella
