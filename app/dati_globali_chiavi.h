// Every key of the preference store and of the secure store, and the local file names, in one place.
#pragma once

namespace tirella::chiavi {

// Preference store.
inline constexpr const char* temaSelezionato = "tema_selezionato";
inline constexpr const char* arciereJson = "arciere_json";
inline constexpr const char* ultimaModifica = "ultima_modifica";
inline constexpr const char* terminiAccettati = "termini_accettati";
inline constexpr const char* salvaCredenziali = "salva_credenziali";
inline constexpr const char* notificheAttive = "notifiche_attive";
inline constexpr const char* liteTessera = "lite_tessera";
inline constexpr const char* liteNome = "lite_nome";
inline constexpr const char* liteSocieta = "lite_societa";
inline constexpr const char* liteTrainings = "lite_trainings";
inline constexpr const char* prefArcoIscrizioneGare = "pref_arco_iscrizione_gare";
inline constexpr const char* prefDivisioneIscrizioneGare = "pref_divisione_iscrizione_gare";
inline constexpr const char* prefVisualeIscrizioneGare = "pref_visuale_iscrizione_gare";

// Secure store.
inline constexpr const char* segretoTessera = "tessera";
inline constexpr const char* segretoPassword = "password";
inline constexpr const char* segretoTokenNotifica = "token_notifica_interno";

// Local files.
inline constexpr const char* fileLiteTrainings = "lite_trainings.json";
inline constexpr const char* prefissoFotoProfilo = "foto_profilo_";
inline constexpr const char* estensioneFotoProfilo = ".png"; // JPEG data despite the name
inline constexpr const char* estensioneHashFotoProfilo = ".hash";
inline constexpr const char* tesseraFotoPredefinita = "default"; // when no card number is known

} // namespace tirella::chiavi
