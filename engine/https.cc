/*
 * Performs HTTPS GET requests through libsoup, which is loaded at run time, awaiting each request
 * on the main loop and checking certificates against the extra CA from the settings. httpGet
 * resolves the libsoup entry points through soup(), builds a message, hooks its accept-certificate
 * signal, awaits send-and-read and then copies the status, body and content type out. When TLS
 * rejects a chain only because the issuer is unknown, onAcceptCertificate asks verifyPeer, which
 * checks the chain against trustDatabase() for the message's host.
 */
#include "engine/https.h"

#include <libsoup/soup.h>

#include <stdexcept>

#include "engine/gio_await.h"
#include "engine/libreria_dinamica.h"
#include "engine/log.h"
#include "engine/settings.h"

namespace tirella {

// Caches one file database keyed by the configured path. A change of caFile, as after
// Settings::reload, drops the old database and loads the new one. An empty path or an unreadable
// file leaves it null.
GTlsDatabase* trustDatabase() {
    // The extra CA alone; the system store is consulted first by GIO itself.
    static std::string loadedFor;
    static GTlsDatabase* db = nullptr;
    const std::string& file = Settings::get().caFile;
    if (file != loadedFor) {
        if (db) g_object_unref(db);
        db = nullptr;
        loadedFor = file;
        if (!file.empty()) {
            GError* err = nullptr;
            db = g_tls_file_database_new(file.c_str(), &err);
            if (!db) {
                log("Certificato aggiuntivo non leggibile (", file, "): ", err ? err->message : "");
                g_clear_error(&err);
            }
        }
    }
    return db;
}

std::string verifyPeer(GTlsCertificate* cert, const std::string& host) {
    GTlsDatabase* db = trustDatabase();
    // With no extra CA there is nothing beyond the system store to vouch for the peer, so the
    // chain is refused.
    if (!db) return "certificato non attendibile";
    GSocketConnectable* id = g_network_address_new(host.c_str(), 0);
    GError* err = nullptr;
    // Passing the host identity makes the check include name matching. Any flag set, or an error,
    // becomes a non-empty reason text.
    GTlsCertificateFlags flags = g_tls_database_verify_chain(db, cert, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, id,
                                                             nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &err);
    g_object_unref(id);
    std::string out;
    if (err) {
        out = err->message;
        g_error_free(err);
    } else if (flags != 0) {
        out = "certificato non attendibile";
    }
    return out;
}

namespace {
// libsoup is opened on the first request, not at start: with it come Kerberos, nghttp2, libpsl and
// SQLite, and the first frame never makes a request. Only the header is compiled in, for the types.
struct Soup {
    // Each member has the exact type of the libsoup function it is resolved to, so every call is
    // type-checked against the header.
    decltype(&soup_session_new_with_options) sessionNewWithOptions;
    decltype(&soup_session_send_and_read_async) sendAndReadAsync;
    decltype(&soup_session_send_and_read_finish) sendAndReadFinish;
    decltype(&soup_message_new) messageNew;
    decltype(&soup_message_get_uri) messageGetUri;
    decltype(&soup_message_get_status) messageGetStatus;
    decltype(&soup_message_get_response_headers) messageGetResponseHeaders;
    decltype(&soup_message_headers_get_content_type) headersGetContentType;
};

// A library that cannot be opened fails this request; the next one tries again.
const Soup& soup() {
    // If opening the library or resolving a symbol throws, the static stays uninitialised and the
    // next call runs the lambda again. On success the pointers are fixed for the rest of the
    // process.
    static const Soup s = [] {
        LibreriaDinamica lib("libsoup-3.0.so.0", "HTTPS non disponibile: ");
        Soup f{};
        lib.simbolo("soup_session_new_with_options", f.sessionNewWithOptions);
        lib.simbolo("soup_session_send_and_read_async", f.sendAndReadAsync);
        lib.simbolo("soup_session_send_and_read_finish", f.sendAndReadFinish);
        lib.simbolo("soup_message_new", f.messageNew);
        lib.simbolo("soup_message_get_uri", f.messageGetUri);
        lib.simbolo("soup_message_get_status", f.messageGetStatus);
        lib.simbolo("soup_message_get_response_headers", f.messageGetResponseHeaders);
        lib.simbolo("soup_message_headers_get_content_type", f.headersGetContentType);
        return f;
    }();
    return s;
}

SoupSession* session() {
    // One session for the whole process, created on the first request with a 30-second timeout. It
    // is never released.
    static SoupSession* s = soup().sessionNewWithOptions("timeout", 30, "user-agent", "tirella", nullptr);
    return s;
}

gboolean onAcceptCertificate(SoupMessage* msg, GTlsCertificate* cert, GTlsCertificateFlags errors, gpointer) {
    // Only an unknown issuer may be vouched for by the extra CA; expired or mismatched names never pass.
    if ((errors & ~G_TLS_CERTIFICATE_UNKNOWN_CA) != 0) return FALSE;
    // The host taken from the message's URI is the name the chain must match.
    GUri* uri = soup().messageGetUri(msg);
    return verifyPeer(cert, g_uri_get_host(uri)).empty();
}
}  // namespace

Task<HttpResponse> httpGet(std::string url, GCancellable* cancellable) {
    const Soup& f = soup();
    // A URL that libsoup cannot parse yields null and is reported as an invalid address before
    // anything is sent.
    SoupMessage* msg = f.messageNew("GET", url.c_str());
    if (!msg) throw std::runtime_error("Indirizzo non valido: " + url);
    g_signal_connect(msg, "accept-certificate", G_CALLBACK(onAcceptCertificate), nullptr);
    // Capturing by reference holds because await_suspend calls the lambda at once, while this
    // frame is suspended and its locals are still alive.
    auto res = co_await gioCall([&](GAsyncReadyCallback cb, gpointer ud) {
        f.sendAndReadAsync(session(), msg, G_PRIORITY_DEFAULT, cancellable, cb, ud);
    });
    GError* err = nullptr;
    // A null byte buffer means a transport failure or cancellation. The message is released before
    // throwGError frees the error and throws.
    GBytes* bytes = f.sendAndReadFinish(session(), res.get(), &err);
    if (!bytes) {
        g_object_unref(msg);
        throwGError(err);
    }
    HttpResponse out;
    // Any HTTP status, 404 or 500 included, is returned to the caller rather than thrown.
    out.status = f.messageGetStatus(msg);
    gsize n = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
    // GLib may give a null pointer for an empty body, so an empty literal stands in and nothing is
    // copied.
    out.body.assign(data ? data : "", n);
    if (const char* ct = f.headersGetContentType(f.messageGetResponseHeaders(msg), nullptr))
        out.contentType = ct;
    g_bytes_unref(bytes);
    g_object_unref(msg);
    co_return out;
}

}  // namespace tirella
