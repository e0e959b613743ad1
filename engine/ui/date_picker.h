// In-window date and date-range pickers: month grid starting on Monday, names from LC_TIME,
// days outside [first, last] cannot be chosen. Results come back through an awaited task.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async.h"
#include "engine/ui/overlay.h"

namespace tirella {

struct DateRange {
    Glib::Date start;
    Glib::Date end;
};

// Clamps d into [first, last].
Glib::Date clampDate(const Glib::Date& d, const Glib::Date& first, const Glib::Date& last);
// Text of a date in the current LC_TIME, through strftime's format.
std::string formatDate(const Glib::Date& d, const char* format);

// One month of days with month navigation and a year choice.
class CalendarMonth : public Gtk::Box {
public:
    CalendarMonth(Glib::Date first, Glib::Date last);

    void showMonth(Glib::Date::Month month, int year);
    Glib::Date::Month month() const { return m_month; }
    int year() const { return m_year; }
    // Marks a single day (b empty) or a range.
    void setSelection(std::optional<Glib::Date> a, std::optional<Glib::Date> b);
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    // The button of a day of the shown month, or null.
    Gtk::Button* dayButton(const Glib::Date& d);
    Gtk::Button& backButton() { return m_prev; }
    Gtk::Button& forwardButton() { return m_next; }

    sigc::signal<void(Glib::Date)>& signal_day_chosen() { return m_dayChosen; }

private:
    void rebuild();
    void onYearChanged();

    Glib::Date m_first, m_last;
    Glib::Date::Month m_month = Glib::Date::JANUARY;
    int m_year = 2000;
    std::optional<Glib::Date> m_selA, m_selB;
    Gtk::Box m_header{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label m_monthLabel;
    Gtk::ComboBoxText m_yearChoice;
    Gtk::Button m_prev, m_next;
    Gtk::Grid m_grid;
    std::vector<std::unique_ptr<Gtk::Label>> m_weekdays;
    std::vector<std::unique_ptr<Gtk::Button>> m_days;  // 42 cells
    std::vector<Glib::Date> m_cellDates;
    bool m_updating = false;
    sigc::signal<void(Glib::Date)> m_dayChosen;
};

// A dialog body with a coloured headline, the month grid and Cancel / OK.
class DatePicker : public ModalContent {
public:
    DatePicker(Glib::Date initial, Glib::Date first, Glib::Date last, std::string helpText);
    Gtk::Widget& widget() override { return m_frame; }
    CalendarMonth& calendar() { return m_calendar; }
    Glib::Date selected() const { return m_selected; }
    Gtk::Button& okButton() { return m_ok; }
    Gtk::Button& cancelButton() { return m_cancel; }

private:
    void onDay(Glib::Date d);
    void updateHeadline();
    Glib::Date m_selected;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_head{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_help, m_headline;
    CalendarMonth m_calendar;
    Gtk::ButtonBox m_buttons{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_cancel, m_ok;
};

// Two taps: the first day, then the last (a tap before the first starts over).
class DateRangePicker : public ModalContent {
public:
    DateRangePicker(std::optional<DateRange> initial, Glib::Date first, Glib::Date last, std::string helpText);
    Gtk::Widget& widget() override { return m_frame; }
    CalendarMonth& calendar() { return m_calendar; }
    std::optional<Glib::Date> start() const { return m_start; }
    std::optional<Glib::Date> end() const { return m_end; }
    Gtk::Button& okButton() { return m_ok; }
    Gtk::Button& cancelButton() { return m_cancel; }

private:
    void onDay(Glib::Date d);
    void updateHeadline();
    std::optional<Glib::Date> m_start, m_end;
    Gtk::Box m_frame{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box m_head{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label m_help, m_headline;
    CalendarMonth m_calendar;
    Gtk::ButtonBox m_buttons{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button m_cancel, m_ok;
};

// Shows a picker on the window's overlay; empty when cancelled or dismissed. Throws
// std::invalid_argument when first is after last. The initial date is clamped into the limits.
Task<std::optional<Glib::Date>> pickDate(Glib::Date initial, Glib::Date first, Glib::Date last,
                                         std::string helpText = "");
Task<std::optional<DateRange>> pickDateRange(std::optional<DateRange> initial, Glib::Date first, Glib::Date last,
                                             std::string helpText = "");

}  // namespace tirella
