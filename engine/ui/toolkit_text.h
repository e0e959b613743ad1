// Texts the toolkit already translates (buttons, key names), in the language the app set.
#pragma once

#include <glib.h>

#include <string>

namespace tirella {

inline std::string toolkitText(const char* msgid) { return g_dgettext("gtk30", msgid); }
inline std::string toolkitText(const char* context, const char* msgid) { return g_dpgettext2("gtk30", context, msgid); }

}  // namespace tirella

namespace tirella {
// Property names the toolkit translates ("Year", "Month", "Day").
inline std::string toolkitPropertyText(const char* msgid) { return g_dgettext("gtk30-properties", msgid); }
}  // namespace tirella
