// Window-wide overlays: modal dialogs and bottom sheets behind a barrier, the modal progress
// indicator, and the transient message bar.
#pragma once

#include <gtkmm.h>

#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async.h"
#include "engine/ui/barrier.h"
#include "engine/ui/focus.h"

namespace tirella {

enum class MessageKind { Error, Warning, Success, Info };

// Content of a dialog or sheet. The content closes itself with a result through close().
class ModalContent {
public:
    virtual ~ModalContent() = default;
    virtual Gtk::Widget& widget() = 0;
    // Called when the modal is closed (by a result, the barrier or Escape).
    virtual void dispose() {}
    void close(std::any result = {});
    bool isOpen() const { return m_open; }
    // The control that takes the focus when the modal opens; by default its first control.
    void setInitialFocus(Gtk::Widget& w) { m_initialFocus = &w; }
    // The modal's accessible name; by default the text of its first label (its title).
    void setTitle(std::string title) { m_title = std::move(title); }
    std::string title();

private:
    friend class Overlay;
    bool m_open = false;
    Gtk::Widget* m_initialFocus = nullptr;
    std::string m_title;
    std::shared_ptr<Completer<std::any>> m_result;
    class Overlay* m_overlay = nullptr;
};

// A ready-made dialog: title, body widget or text, and buttons that close it with their index.
class SimpleDialog : public ModalContent {
public:
    SimpleDialog(const std::string& title, const std::string& text, std::vector<std::string> buttons);
    // A body widget in place of (or under) the text.
    void setBody(Gtk::Widget& body);
    Gtk::Button& button(size_t i) { return *m_buttons.at(i); }
    Gtk::Widget& widget() override { return m_frame; }

private:
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_title;
    Gtk::Label m_text;
    Gtk::Box m_bodyBox{Gtk::ORIENTATION_VERTICAL};
    Gtk::ButtonBox m_buttonBox{Gtk::ORIENTATION_HORIZONTAL};
    std::vector<std::unique_ptr<Gtk::Button>> m_buttons;
};

class Overlay : public Gtk::Overlay {
public:
    Overlay();
    ~Overlay() override;

    // The one overlay of the window (set by the engine view).
    static Overlay& instance();
    static bool exists();

    // Shows a centred dialog; resolves with the content's result, empty when dismissed.
    Task<std::any> showDialog(std::shared_ptr<ModalContent> content, bool dismissible = true);
    // Index of the pressed button of a SimpleDialog, or nothing when dismissed.
    Task<std::optional<int>> ask(const std::string& title, const std::string& text, std::vector<std::string> buttons,
                                 bool dismissible = true);
    // Shows a sheet from the bottom, initial and maximum heights as shares of the window height.
    Task<std::any> showBottomSheet(std::shared_ptr<ModalContent> content, double initialShare = 0.5,
                                   double maxShare = 0.9, bool dismissible = true);

    // Modal progress indicator; a tap outside does not close it. Nested calls stack.
    void showProgress();
    void hideProgress();
    bool progressVisible() const { return m_progressDepth > 0; }

    // One message at a time: a new one replaces the shown one.
    void showMessage(const std::string& text, MessageKind kind,
                     std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
    std::string currentMessage() const { return m_messageVisible ? std::string(m_messageLabel.get_text()) : std::string(); }

    bool messageVisible() const { return m_messageVisible; }
    MessageKind messageKind() const { return m_messageKind; }

    bool hasModal() const { return !m_modals.empty(); }
    size_t modalCount() const { return m_modals.size(); }
    // The shade behind the top modal (tests click it).
    Gtk::Widget* topBarrier() { return m_modals.empty() ? nullptr : m_modals.back().barrier.get(); }
    Gtk::Widget* topFrame() { return m_modals.empty() ? nullptr : m_modals.back().frame.get(); }
    // Escape or the back action on the top modal; true when something was dismissed.
    bool dismissTop();
    // Closes every modal, dismissible or not, with no result.
    void closeAll();

protected:
    // While a modal or the progress indicator is shown, the keyboard stays inside it.
    bool on_focus(Gtk::DirectionType direction) override;

private:
    friend class ModalContent;
    struct Modal {
        std::shared_ptr<ModalContent> content;
        // One layer per modal, the frame above its own barrier: the stacking inside a layer
        // never depends on the order of the window's other overlays.
        std::unique_ptr<Gtk::Overlay> layer;
        std::unique_ptr<Barrier> barrier;
        std::unique_ptr<Gtk::Widget> frame;
        bool dismissible;
        // Where the focus was when the modal opened: it goes back there when it closes.
        FocusReturn opener;
    };
    Task<std::any> present(std::shared_ptr<ModalContent> content, bool dismissible, bool sheet, double initialShare,
                           double maxShare);
    void closeModal(ModalContent* content, std::any result);
    // Only the top modal (or nothing, under the progress indicator) takes keys and pointer.
    void updateSensitivity();
    // The focus goes back into the top modal, or to the page.
    void returnFocus(const FocusReturn& to);
    void focusInitial(ModalContent& content);

    std::vector<Modal> m_modals;
    int m_progressDepth = 0;
    FocusReturn m_progressOpener;
    Barrier m_progressBarrier;
    Gtk::Box m_progressCard{Gtk::ORIENTATION_VERTICAL};
    Gtk::Spinner m_spinner;
    Gtk::Revealer m_messageRevealer;
    Gtk::Box m_messageBox{Gtk::ORIENTATION_HORIZONTAL};
    MessageKind m_messageKind = MessageKind::Info;
    Gtk::Label m_messageLabel;
    bool m_messageVisible = false;
    sigc::connection m_messageTimer;
};

// Scoped modal progress indicator for an awaited request.
class ProgressScope {
public:
    ProgressScope() { Overlay::instance().showProgress(); }
    ~ProgressScope() {
        if (Overlay::exists()) Overlay::instance().hideProgress();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

}  // namespace tirella
