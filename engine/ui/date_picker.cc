/*
 * Builds the month grid and the two pickers on it. CalendarMonth keeps 42 day buttons in a
 * seven-column grid under a weekday row. rebuild() relabels them for the month shown and stores
 * each cell's date in m_cellDates, so a click can emit that date. DatePicker and DateRangePicker
 * wrap the grid in a frame with a headline and Cancel / OK, keep their own selection and push it
 * back through setSelection. pickDate and pickDateRange show a picker as an overlay dialog and
 * turn its std::any result into the value, or into empty when it holds none.
 */
#include "engine/ui/date_picker.h"

#include <stdexcept>

#include "engine/ui/toolkit_text.h"

namespace tirella {

Glib::Date clampDate(const Glib::Date& d, const Glib::Date& first, const Glib::Date& last) {
    if (d < first) return first;
    if (d > last) return last;
    return d;
}

std::string formatDate(const Glib::Date& d, const char* format) { return d.format_string(format); }

namespace {
// Months as one number, to compare and step them.
int monthIndex(int year, Glib::Date::Month m) { return year * 12 + (int(m) - 1); }

// Inverse of monthIndex for the month part. March 2024 is 2024 * 12 + 2 = 24290, and 24290 % 12 =
// 2 gives MARCH, while 24290 / 12 = 2024 gives the year, as showMonth and goBack compute it.
Glib::Date::Month monthOf(int index) { return Glib::Date::Month(index % 12 + 1); }

// Upper-cases the first character, not the first byte, through Glib::ustring, so a locale name
// that starts with a multibyte letter stays whole.
std::string capitalised(std::string s) {
    if (s.empty()) return s;
    Glib::ustring u(s);
    return Glib::ustring(u.substr(0, 1)).uppercase() + u.substr(1);
}

// Invalid limits and first after last both throw. Equal limits are allowed and leave a single day
// that can be chosen.
void checkLimits(const Glib::Date& first, const Glib::Date& last) {
    if (!first.valid() || !last.valid() || first > last) throw std::invalid_argument("date limits out of order");
}
}  // namespace

CalendarMonth::CalendarMonth(Glib::Date first, Glib::Date last)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), m_first(first), m_last(last) {
    checkLimits(first, last);
    get_style_context()->add_class("tirella-picker");
    set_spacing(6);

    m_monthLabel.get_style_context()->add_class("tirella-picker-month");
    m_monthLabel.set_xalign(0);
    // One entry per year the limits touch: first in 2023 and last in 2025 give 2023, 2024 and
    // 2025. onYearChanged reads the chosen text back as a number.
    for (int y = first.get_year(); y <= last.get_year(); ++y) m_yearChoice.append(std::to_string(y));
    m_yearChoice.get_accessible()->set_name(toolkitPropertyText("Year"));
    m_yearChoice.signal_changed().connect(sigc::mem_fun(*this, &CalendarMonth::onYearChanged));
    m_prev.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
    m_next.set_image_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    for (auto* b : {&m_prev, &m_next}) b->get_style_context()->add_class("tirella-picker-nav");
    m_prev.signal_clicked().connect(sigc::mem_fun(*this, &CalendarMonth::goBack));
    m_next.signal_clicked().connect(sigc::mem_fun(*this, &CalendarMonth::goForward));
    m_header.set_spacing(6);
    m_header.pack_start(m_monthLabel, true, true);
    m_header.pack_start(m_yearChoice, false, false);
    m_header.pack_start(m_prev, false, false);
    m_header.pack_start(m_next, false, false);
    pack_start(m_header, false, false);

    m_grid.set_row_homogeneous(true);
    m_grid.set_column_homogeneous(true);
    m_grid.set_row_spacing(2);
    m_grid.set_column_spacing(2);
    // Weekday initials from the locale, Monday first: 2024-01-01 was a Monday.
    for (int i = 0; i < 7; ++i) {
        Glib::Date d(Glib::Date::Day(1 + i), Glib::Date::JANUARY, 2024);
        auto l = std::make_unique<Gtk::Label>(capitalised(formatDate(d, "%a")));
        l->get_style_context()->add_class("tirella-picker-weekday");
        m_grid.attach(*l, i, 0);
        m_weekdays.push_back(std::move(l));
    }
    // Six rows of seven cover any month. The longest layout, 31 days starting on a Sunday, needs 6
    // blank cells plus 31, which is 37.
    for (int i = 0; i < 42; ++i) {
        auto b = std::make_unique<Gtk::Button>();
        b->get_style_context()->add_class("tirella-picker-day");
        b->set_relief(Gtk::RELIEF_NONE);
        // Clicks on blank cells emit nothing: those cells either lie past the end of m_cellDates
        // or hold an invalid date.
        b->signal_clicked().connect([this, i] {
            if (i < int(m_cellDates.size()) && m_cellDates[i].valid()) m_dayChosen.emit(m_cellDates[i]);
        });
        m_grid.attach(*b, i % 7, 1 + i / 7);
        m_days.push_back(std::move(b));
    }
    pack_start(m_grid, true, true);
    showMonth(first.get_month(), first.get_year());
}

// Clamps to the months of first and last before rebuilding. Asking for December 2030 when last is
// in March 2026 shows March 2026.
void CalendarMonth::showMonth(Glib::Date::Month month, int year) {
    int idx = monthIndex(year, month);
    idx = std::max(idx, monthIndex(m_first.get_year(), m_first.get_month()));
    idx = std::min(idx, monthIndex(m_last.get_year(), m_last.get_month()));
    m_year = idx / 12;
    m_month = monthOf(idx);
    rebuild();
}

// Compares whole months, not days, so a month only partly inside the limits can still be shown.
bool CalendarMonth::canGoBack() const {
    return monthIndex(m_year, m_month) > monthIndex(m_first.get_year(), m_first.get_month());
}
bool CalendarMonth::canGoForward() const {
    return monthIndex(m_year, m_month) < monthIndex(m_last.get_year(), m_last.get_month());
}

void CalendarMonth::goBack() {
    if (!canGoBack()) return;
    // Stepping the single month number crosses years: January 2024 is 24288, one less is 24287,
    // which gives DECEMBER and 2023.
    int idx = monthIndex(m_year, m_month) - 1;
    showMonth(monthOf(idx), idx / 12);
}

void CalendarMonth::goForward() {
    if (!canGoForward()) return;
    int idx = monthIndex(m_year, m_month) + 1;
    showMonth(monthOf(idx), idx / 12);
}

void CalendarMonth::setSelection(std::optional<Glib::Date> a, std::optional<Glib::Date> b) {
    m_selA = a;
    m_selB = b;
    rebuild();
}

// Only the month on show is searched, so a date in any other month gives null.
Gtk::Button* CalendarMonth::dayButton(const Glib::Date& d) {
    for (size_t i = 0; i < m_cellDates.size(); ++i)
        // Blank cells hold invalid dates, which GLib compares equal to anything.
        if (m_cellDates[i].valid() && m_cellDates[i] == d) return m_days[i].get();
    return nullptr;
}

void CalendarMonth::onYearChanged() {
    // rebuild() sets the year choice itself, and m_updating keeps that change from calling
    // showMonth again.
    if (m_updating) return;
    auto text = m_yearChoice.get_active_text();
    if (text.empty()) return;
    // Keeps the shown month in the new year, and showMonth clamps the result. Choosing first's
    // year while showing a month before first's month lands on first's month.
    showMonth(m_month, std::stoi(text));
}

// Redraws from m_month, m_year, the limits and the selection. It is the only place that writes the
// cell labels, the cell styles and m_cellDates.
void CalendarMonth::rebuild() {
    m_updating = true;
    m_yearChoice.set_active_text(std::to_string(m_year));
    m_updating = false;
    Glib::Date firstOfMonth(1, m_month, Glib::Date::Year(m_year));
    m_monthLabel.set_text(capitalised(formatDate(firstOfMonth, "%B %Y")));
    m_prev.set_sensitive(canGoBack());
    m_next.set_sensitive(canGoForward());
    // The arrows are named after the month they lead to.
    Glib::Date before = firstOfMonth, after = firstOfMonth;
    before.subtract_months(1);
    after.add_months(1);
    m_prev.get_accessible()->set_name(formatDate(before, "%B %Y"));
    m_next.get_accessible()->set_name(formatDate(after, "%B %Y"));

    // Today is read on every rebuild, so the today mark follows the clock from one rebuild to the
    // next.
    Glib::Date today;
    today.set_time_current();
    // GLib numbers weekdays from Monday = 1 to Sunday = 7, so lead is the count of blank cells
    // before day 1. A month starting on a Wednesday gives lead 2, and day 1 lands in cell 2.
    int lead = int(firstOfMonth.get_weekday()) - 1;  // Monday = 0
    int days = Glib::Date::get_days_in_month(m_month, Glib::Date::Year(m_year));
    // Regrown only up to the last day's cell. Leading blanks hold default (invalid) dates, and
    // trailing blanks have no entry at all.
    m_cellDates.clear();
    for (int i = 0; i < 42; ++i) {
        auto& b = *m_days[i];
        auto ctx = b.get_style_context();
        // Buttons are reused across months, so last month's marks come off first.
        for (const char* c : {"tirella-picker-selected", "tirella-picker-in-range", "tirella-picker-today"})
            ctx->remove_class(c);
        int day = i - lead + 1;
        if (day < 1 || day > days) {
            b.set_label("");
            b.set_sensitive(false);
            b.set_opacity(0);
            continue;
        }
        Glib::Date d(Glib::Date::Day(day), m_month, Glib::Date::Year(m_year));
        m_cellDates.resize(i + 1);
        m_cellDates[i] = d;
        b.set_opacity(1);
        b.set_label(std::to_string(day));
        b.get_accessible()->set_name(formatDate(d, "%A %-d %B %Y"));
        // Days outside the limits are shown but cannot be clicked.
        b.set_sensitive(d >= m_first && d <= m_last);
        bool isA = m_selA && *m_selA == d, isB = m_selB && *m_selB == d;
        if (isA || isB) ctx->add_class("tirella-picker-selected");
        else if (m_selA && m_selB && d > *m_selA && d < *m_selB) ctx->add_class("tirella-picker-in-range");
        if (d == today) ctx->add_class("tirella-picker-today");
    }
}

namespace {
// Lays out the parts both pickers share: a header with an optional help line and the headline,
// then the calendar, then Cancel and OK packed at the end. An empty help text leaves the help
// label out.
void setupFrame(Gtk::Box& frame, Gtk::Box& head, Gtk::Label& help, Gtk::Label& headline, const std::string& helpText,
                Gtk::Widget& calendar, Gtk::ButtonBox& buttons, Gtk::Button& cancel, Gtk::Button& ok) {
    frame.set_size_request(340, -1);
    head.get_style_context()->add_class("tirella-picker-header");
    help.set_text(helpText);
    help.set_xalign(0);
    headline.set_xalign(0);
    headline.get_style_context()->add_class("tirella-picker-headline");
    if (!helpText.empty()) head.pack_start(help, false, false);
    head.pack_start(headline, false, false);
    frame.pack_start(head, false, false);
    calendar.set_margin_start(12);
    calendar.set_margin_end(12);
    calendar.set_margin_top(8);
    frame.pack_start(calendar, true, true);
    cancel.set_label(toolkitText("Stock label", "_Cancel"));
    ok.set_label(toolkitText("Stock label", "_OK"));
    for (auto* b : {&cancel, &ok}) {
        b->set_use_underline(true);
        b->get_accessible()->set_name(b->get_label());
        buttons.add(*b);
    }
    ok.get_style_context()->add_class("tirella-primary-button");
    buttons.set_layout(Gtk::BUTTONBOX_END);
    buttons.set_spacing(8);
    buttons.set_margin_start(12);
    buttons.set_margin_end(12);
    buttons.set_margin_bottom(12);
    buttons.set_margin_top(4);
    frame.pack_end(buttons, false, false);
    frame.show_all();
}
}  // namespace

// An invalid initial date falls back to first, and the result is clamped, so m_selected starts
// inside the limits.
DatePicker::DatePicker(Glib::Date initial, Glib::Date first, Glib::Date last, std::string helpText)
    : m_selected(clampDate(initial.valid() ? initial : first, first, last)), m_calendar(first, last) {
    setupFrame(m_frame, m_head, m_help, m_headline, helpText, m_calendar, m_buttons, m_cancel, m_ok);
    m_calendar.signal_day_chosen().connect(sigc::mem_fun(*this, &DatePicker::onDay));
    m_cancel.signal_clicked().connect([this] { close(); });
    // OK closes with the date wrapped in std::any. Cancel closes with an empty one, which pickDate
    // turns into no date.
    m_ok.signal_clicked().connect([this] { close(std::any(m_selected)); });
    // Opens on the month of the selection rather than the month of first.
    m_calendar.showMonth(m_selected.get_month(), m_selected.get_year());
    m_calendar.setSelection(m_selected, std::nullopt);
    updateHeadline();
}

// Each chosen day replaces the selection, and the dialog stays open until OK or Cancel.
void DatePicker::onDay(Glib::Date d) {
    m_selected = d;
    m_calendar.setSelection(d, std::nullopt);
    updateHeadline();
}

void DatePicker::updateHeadline() { m_headline.set_text(capitalised(formatDate(m_selected, "%a %-d %b"))); }

DateRangePicker::DateRangePicker(std::optional<DateRange> initial, Glib::Date first, Glib::Date last,
                                 std::string helpText)
    : m_calendar(first, last) {
    // Only a complete initial range is used. Both ends are clamped and put in order, so 10 May to
    // 3 May becomes 3 May to 10 May.
    if (initial && initial->start.valid() && initial->end.valid()) {
        m_start = clampDate(initial->start, first, last);
        m_end = clampDate(initial->end, first, last);
        if (*m_end < *m_start) std::swap(m_start, m_end);
    }
    setupFrame(m_frame, m_head, m_help, m_headline, helpText, m_calendar, m_buttons, m_cancel, m_ok);
    m_calendar.signal_day_chosen().connect(sigc::mem_fun(*this, &DateRangePicker::onDay));
    m_cancel.signal_clicked().connect([this] { close(); });
    m_ok.signal_clicked().connect([this] {
        // Does nothing until both ends are set; updateHeadline also keeps the button insensitive
        // until then.
        if (m_start && m_end) close(std::any(DateRange{*m_start, *m_end}));
    });
    // With no start, the grid opens on today's month, clamped into the limits.
    Glib::Date shown = m_start ? *m_start : clampDate([] {
        Glib::Date t;
        t.set_time_current();
        return t;
    }(), first, last);
    m_calendar.showMonth(shown.get_month(), shown.get_year());
    m_calendar.setSelection(m_start, m_end);
    updateHeadline();
}

void DateRangePicker::onDay(Glib::Date d) {
    // A tap starts over when nothing is started, when a range is already complete, or when it
    // falls before the start; otherwise it sets the end. With start 5: a tap on 3 makes the start
    // 3, a tap on 9 sets the end, and a later tap on 12 restarts at 12 with no end. A tap on the
    // start day itself gives a one-day range.
    if (!m_start || m_end || d < *m_start) {
        m_start = d;
        m_end.reset();
    } else {
        m_end = d;
    }
    m_calendar.setSelection(m_start, m_end);
    updateHeadline();
}

void DateRangePicker::updateHeadline() {
    auto text = [](const std::optional<Glib::Date>& d) {
        // An unset end shows as a dash.
        return d ? capitalised(formatDate(*d, "%-d %b")) : std::string("–");
    };
    m_headline.set_text(text(m_start) + " – " + text(m_end));
    m_ok.set_sensitive(m_start && m_end);
}

Task<std::optional<Glib::Date>> pickDate(Glib::Date initial, Glib::Date first, Glib::Date last, std::string helpText) {
    // Checked before any widget is built, so bad limits throw before a dialog exists.
    checkLimits(first, last);
    auto picker = std::make_shared<DatePicker>(initial, first, last, helpText);
    std::any r = co_await Overlay::instance().showDialog(picker, true);
    // Any result that does not hold a Glib::Date, such as the empty one from Cancel, gives no
    // date.
    if (auto* d = std::any_cast<Glib::Date>(&r)) co_return *d;
    co_return std::nullopt;
}

Task<std::optional<DateRange>> pickDateRange(std::optional<DateRange> initial, Glib::Date first, Glib::Date last,
                                             std::string helpText) {
    checkLimits(first, last);
    auto picker = std::make_shared<DateRangePicker>(initial, first, last, helpText);
    std::any r = co_await Overlay::instance().showDialog(picker, true);
    // The same rule applies here: only a DateRange result counts, and anything else means no range
    // was chosen.
    if (auto* d = std::any_cast<DateRange>(&r)) co_return *d;
    co_return std::nullopt;
}

}  // namespace tirella
