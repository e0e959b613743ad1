// A flat list model whose rows exist only as a count: the view asks for the values of the rows it
// draws, and the owner answers from its own data. Replacing thousands of rows costs the new count,
// not a stored row and a signal each.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <vector>

namespace tirella {

class RowModel {
public:
    // Fills `value` (already initialised to the column's type) for a row below the count.
    using ValueFunc = std::function<void(size_t row, int column, GValue* value)>;

    RowModel(std::vector<GType> columns, ValueFunc value);
    ~RowModel();
    RowModel(const RowModel&) = delete;
    RowModel& operator=(const RowModel&) = delete;

    Glib::RefPtr<Gtk::TreeModel> model() const { return m_model; }
    size_t rows() const;
    // The new count. Rows are not announced one by one: detach the model from its view first and
    // attach it again after (the view then reads the new rows once). Iterators taken before are void.
    void setRows(size_t rows);
    // The row an iterator or a path of this model points at; SIZE_MAX when it is not a valid one.
    size_t rowOf(const Gtk::TreeModel::const_iterator& it) const;
    size_t rowOf(const Gtk::TreeModel::Path& path) const;

private:
    GObject* m_object = nullptr;
    Glib::RefPtr<Gtk::TreeModel> m_model;
};

} // namespace tirella
