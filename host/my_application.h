// The GTK application that hosts the engine view.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new();
// The arguments that will be handed to the engine (after the program name); for tests.
gchar** my_application_get_dart_args(MyApplication* self);

G_END_DECLS
