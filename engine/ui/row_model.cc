/*
 * Implements a flat GtkTreeModel whose cells are computed on demand. The object stores only a row
 * count, the column types and a callback that fills a GValue for a given row and column. RowModel
 * creates the object, hands its reference to the gtkmm wrapper, and changes the count through
 * setRows. Each count change bumps the stamp, so iterators made before it stop validating.
 * Iterators carry their row number in user_data and are checked against the stamp and the count
 * before use.
 */
#include "engine/ui/row_model.h"

#include <cstdint>

namespace tirella {

namespace {

// The GtkTreeModel object: a count, the column types and the owner's value function. An iterator's
// user_data is its row number; the stamp changes with every new count.
struct TirellaRowModel {
    GObject parent;
    // These are heap pointers because a GObject instance is C memory that never runs C++
    // constructors; init creates them and finalize deletes them.
    std::vector<GType>* columns;
    RowModel::ValueFunc* value;
    size_t rows;
    gint stamp;
};
struct TirellaRowModelClass {
    GObjectClass parent;
};

GType tirella_row_model_get_type();
void tirella_row_model_iface_init(GtkTreeModelIface* iface);

G_DEFINE_TYPE_WITH_CODE(TirellaRowModel, tirella_row_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, tirella_row_model_iface_init))

TirellaRowModel* data(GtkTreeModel* m) {
    return reinterpret_cast<TirellaRowModel*>(m);
}

void tirella_row_model_init(TirellaRowModel* self) {
    self->columns = new std::vector<GType>();
    self->value = nullptr;
    self->rows = 0;
    // A random starting stamp makes it unlikely that an iterator from another instance matches
    // this one.
    self->stamp = g_random_int();
}

void tirella_row_model_finalize(GObject* o) {
    auto* self = reinterpret_cast<TirellaRowModel*>(o);
    delete self->columns;
    delete self->value;
    G_OBJECT_CLASS(tirella_row_model_parent_class)->finalize(o);
}

void tirella_row_model_class_init(TirellaRowModelClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tirella_row_model_finalize;
}

bool valid(TirellaRowModel* self, GtkTreeIter* iter) {
    return iter && iter->stamp == self->stamp && GPOINTER_TO_SIZE(iter->user_data) < self->rows;
}

void set_row(TirellaRowModel* self, GtkTreeIter* iter, size_t row) {
    iter->stamp = self->stamp;
    iter->user_data = GSIZE_TO_POINTER(row);
    iter->user_data2 = nullptr;
    iter->user_data3 = nullptr;
}

GtkTreeModelFlags get_flags(GtkTreeModel*) {
    return GTK_TREE_MODEL_LIST_ONLY;
}

gint get_n_columns(GtkTreeModel* m) {
    return gint(data(m)->columns->size());
}

GType get_column_type(GtkTreeModel* m, gint column) {
    auto* c = data(m)->columns;
    return column >= 0 && size_t(column) < c->size() ? (*c)[size_t(column)] : G_TYPE_INVALID;
}

gboolean get_iter(GtkTreeModel* m, GtkTreeIter* iter, GtkTreePath* path) {
    auto* self = data(m);
    if (gtk_tree_path_get_depth(path) != 1) return FALSE;
    gint i = gtk_tree_path_get_indices(path)[0];
    if (i < 0 || size_t(i) >= self->rows) return FALSE;
    set_row(self, iter, size_t(i));
    return TRUE;
}

GtkTreePath* get_path(GtkTreeModel* m, GtkTreeIter* iter) {
    if (!valid(data(m), iter)) return nullptr;
    return gtk_tree_path_new_from_indices(gint(GPOINTER_TO_SIZE(iter->user_data)), -1);
}

void get_value(GtkTreeModel* m, GtkTreeIter* iter, gint column, GValue* value) {
    auto* self = data(m);
    // The value is typed before the callback runs, so when the iterator is invalid or the callback
    // has been dropped, the caller gets the type's default value.
    g_value_init(value, get_column_type(m, column));
    if (valid(self, iter) && self->value && *self->value)
        (*self->value)(GPOINTER_TO_SIZE(iter->user_data), column, value);
}

gboolean iter_next(GtkTreeModel* m, GtkTreeIter* iter) {
    auto* self = data(m);
    if (!valid(self, iter)) return FALSE;
    size_t next = GPOINTER_TO_SIZE(iter->user_data) + 1;
    if (next >= self->rows) {
        // Clearing the stamp when running past the end leaves the iterator invalid, as the
        // GtkTreeModel contract expects when iter_next returns FALSE.
        iter->stamp = 0;
        return FALSE;
    }
    iter->user_data = GSIZE_TO_POINTER(next);
    return TRUE;
}

gboolean iter_previous(GtkTreeModel* m, GtkTreeIter* iter) {
    auto* self = data(m);
    if (!valid(self, iter) || GPOINTER_TO_SIZE(iter->user_data) == 0) {
        if (iter) iter->stamp = 0;
        return FALSE;
    }
    iter->user_data = GSIZE_TO_POINTER(GPOINTER_TO_SIZE(iter->user_data) - 1);
    return TRUE;
}

gboolean iter_nth_child(GtkTreeModel* m, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
    auto* self = data(m);
    // A list has no rows under a row, so any parent fails; with no parent, n is a top-level row
    // index.
    if (parent || n < 0 || size_t(n) >= self->rows) return FALSE;
    set_row(self, iter, size_t(n));
    return TRUE;
}

gboolean iter_children(GtkTreeModel* m, GtkTreeIter* iter, GtkTreeIter* parent) {
    return iter_nth_child(m, iter, parent, 0);
}

gboolean iter_has_child(GtkTreeModel*, GtkTreeIter*) {
    return FALSE;
}

gint iter_n_children(GtkTreeModel* m, GtkTreeIter* iter) {
    return iter ? 0 : gint(data(m)->rows);
}

gboolean iter_parent(GtkTreeModel*, GtkTreeIter*, GtkTreeIter*) {
    return FALSE;
}

void tirella_row_model_iface_init(GtkTreeModelIface* iface) {
    iface->get_flags = get_flags;
    iface->get_n_columns = get_n_columns;
    iface->get_column_type = get_column_type;
    iface->get_iter = get_iter;
    iface->get_path = get_path;
    iface->get_value = get_value;
    iface->iter_next = iter_next;
    iface->iter_previous = iter_previous;
    iface->iter_children = iter_children;
    iface->iter_has_child = iter_has_child;
    iface->iter_n_children = iter_n_children;
    iface->iter_nth_child = iter_nth_child;
    iface->iter_parent = iter_parent;
}

} // namespace

RowModel::RowModel(std::vector<GType> columns, ValueFunc value) {
    auto* self = static_cast<TirellaRowModel*>(g_object_new(tirella_row_model_get_type(), nullptr));
    *self->columns = std::move(columns);
    self->value = new ValueFunc(std::move(value));
    m_object = G_OBJECT(self);
    // Passing false makes the wrapper adopt the reference from g_object_new instead of adding one,
    // so the object lives as long as m_model and any views holding it.
    m_model = Glib::wrap(GTK_TREE_MODEL(self), false); // the wrapper takes our reference
}

RowModel::~RowModel() {
    // A view that outlives the owner sees an empty list, never a call into it.
    auto* self = reinterpret_cast<TirellaRowModel*>(m_object);
    // Zero rows and a new stamp invalidate every outstanding iterator, and with the callback gone,
    // get_value leaves each value at its default.
    self->rows = 0;
    ++self->stamp;
    delete self->value;
    self->value = nullptr;
}

size_t RowModel::rows() const {
    return reinterpret_cast<TirellaRowModel*>(m_object)->rows;
}

void RowModel::setRows(size_t rows) {
    auto* self = reinterpret_cast<TirellaRowModel*>(m_object);
    self->rows = rows;
    ++self->stamp;
}

size_t RowModel::rowOf(const Gtk::TreeModel::const_iterator& it) const {
    auto* self = reinterpret_cast<TirellaRowModel*>(m_object);
    // An end iterator yields null here, which valid rejects, so the result is SIZE_MAX.
    auto* iter = const_cast<GtkTreeIter*>(it.get_gobject_if_not_end());
    return valid(self, iter) ? GPOINTER_TO_SIZE(iter->user_data) : SIZE_MAX;
}

size_t RowModel::rowOf(const Gtk::TreeModel::Path& path) const {
    auto* self = reinterpret_cast<TirellaRowModel*>(m_object);
    // Only depth-one paths inside the count map to a row. With 5 rows, path 3 gives 3, while path
    // 5 or path 2:0 gives SIZE_MAX, the same no-row marker as the iterator overload.
    if (path.size() != 1 || path[0] < 0 || size_t(path[0]) >= self->rows) return SIZE_MAX;
    return size_t(path[0]);
}

} // namespace tirella
