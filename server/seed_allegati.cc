// The demo bulletin's attachments as real files, stored as a client would have uploaded them: a
// time prefix, "_", the chosen name. A PDF of several chunks, a picture, a text, a Word document and
// a shell script (which the client must never run on a click).
#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/club_server.h"
#include "server/foto_demo.h"

namespace tirella::server {

namespace {
// 1 January 2026, 10:00 local-ish: a fixed prefix keeps the demo's paths the same on every run.
constexpr const char* kPrefisso = "1767261600000_";

cairo_status_t accoda(void* chiusura, const unsigned char* dati, unsigned int n) {
    static_cast<std::string*>(chiusura)->append(reinterpret_cast<const char*>(dati), n);
    return CAIRO_STATUS_SUCCESS;
}

// Three A4 pages of rules, each with a photo-like picture of noise that no compressor shrinks, so
// the file spans several chunks as a scanned document would.
std::string regolamentoPdf() {
    std::string out;
    // 595 by 842 points is A4 in PDF units. Everything cairo writes goes into out through accoda.
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(accoda, &out, 595, 842);
    cairo_t* cr = cairo_create(pdf);
    // The pixel generator's state carries over from page to page, so each page gets a different
    // picture while every run yields the same bytes.
    uint32_t seme = 12345;
    const char* righe[] = {
        "1. Si tira solo al segnale del direttore di tiro.", "2. Nessuno oltre la linea di tiro mentre si tira.",
        "3. Le frecce si recuperano tutti insieme.", "4. Archi carichi solo in linea, rivolti ai bersagli.",
        "5. Chi trova un danno lo segnala al consiglio."};
    // Each page gets a bold numbered title at (60, 80), then the five rules every 24 points from y
    // 130 (130, 154, … 226), then a 300x220 noise picture at (60, 300), and finally show_page to
    // close the page.
    for (int pagina = 1; pagina <= 3; ++pagina) {
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 22);
        cairo_move_to(cr, 60, 80);
        cairo_show_text(cr, ("Regolamento del campo - pagina " + std::to_string(pagina)).c_str());
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 13);
        for (int i = 0; i < 5; ++i) {
            cairo_move_to(cr, 60, 130 + i * 24);
            cairo_show_text(cr, righe[i]);
        }
        cairo_surface_t* foto = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 220);
        // Flush before writing the pixel buffer directly, and mark it dirty afterwards, as cairo
        // requires around direct access to image data.
        cairo_surface_flush(foto);
        unsigned char* px = cairo_image_surface_get_data(foto);
        // Rows may be padded, so each row starts at y * stride rather than at y * 300 * 4.
        int stride = cairo_image_surface_get_stride(foto);
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 300; ++x) {
                // Linear congruential step modulo 2^32, relying on unsigned wrap-around. Bits 8 to
                // 31 of the state become the pixel's 24-bit colour, and the top byte stays zero
                // because RGB24 ignores it.
                seme = seme * 1664525u + 1013904223u;
                // RGB24 keeps each pixel in one 32-bit word, so x counts words within the row.
                uint32_t* p = reinterpret_cast<uint32_t*>(px + y * stride) + x;
                *p = (seme >> 8) & 0x00ffffff;
            }
        cairo_surface_mark_dirty(foto);
        cairo_set_source_surface(cr, foto, 60, 300);
        cairo_paint(cr);
        // The picture is already painted onto the page, so it is released before the next page
        // builds its own.
        cairo_surface_destroy(foto);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF, trailer included, through accoda. Only after this call
    // does out hold a complete file.
    cairo_surface_finish(pdf);
    cairo_surface_destroy(pdf);
    return out;
}

// Little-endian 16-bit write, low byte first, as ZIP headers need. For example, 0x5c21 becomes the
// bytes 0x21, 0x5c.
void scrivi16(std::string& s, uint16_t v) {
    s += char(v & 0xff);
    s += char(v >> 8);
}
// Little-endian 32-bit write as two 16-bit halves, low half first. For example, 0x04034b50 becomes
// 50 4b 03 04.
void scrivi32(std::string& s, uint32_t v) {
    scrivi16(s, uint16_t(v & 0xffff));
    scrivi16(s, uint16_t(v >> 16));
}

// A ZIP archive with stored (uncompressed) entries: all a .docx needs.
std::string zip(const std::vector<std::pair<std::string, std::string>>& voci) {
    // out collects each local header followed by its data. centrale collects the matching central
    // directory records, appended after all the entries.
    std::string out, centrale;
    for (auto& voce : voci) {
        const std::string& nome = voce.first;
        const std::string& dati = voce.second;
        // zlib's crc32 started from 0 gives the CRC-32 of the uncompressed bytes, which both
        // headers carry.
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(dati.data()), uInt(dati.size())));
        // Where this entry's local header starts. Its central record stores this value so readers
        // can locate the entry.
        uint32_t offset = uint32_t(out.size());
        // One body builds both header kinds. The central record has signature 0x02014b50 and an
        // extra "version made by" field before "version needed". After the name and extra lengths
        // it also gets comment length, disk number, internal and external attributes, and the
        // local header's offset.
        auto intestazione = [&](std::string& s, bool centrale) {
            scrivi32(s, centrale ? 0x02014b50 : 0x04034b50);
            if (centrale) scrivi16(s, 20);
            scrivi16(s, 20);
            // General-purpose flags are 0: no data descriptor follows the data, so the CRC and
            // sizes written here are final.
            scrivi16(s, 0);
            scrivi16(s, 0); // stored
            scrivi16(s, 0);
            scrivi16(s, 0x5c21); // a fixed date
            scrivi32(s, crc);
            // Compressed and uncompressed sizes are equal because entries are stored, not
            // deflated.
            scrivi32(s, uint32_t(dati.size()));
            scrivi32(s, uint32_t(dati.size()));
            scrivi16(s, uint16_t(nome.size()));
            scrivi16(s, 0);
            if (centrale) {
                scrivi16(s, 0);
                scrivi16(s, 0);
                scrivi16(s, 0);
                scrivi32(s, 0);
                scrivi32(s, offset);
            }
            s += nome;
        };
        // The local header must directly precede its data. The central record is only queued for
        // the end.
        intestazione(out, false);
        out += dati;
        intestazione(centrale, true);
    }
    // The central directory starts right after the last entry's data, and the end record points
    // here.
    uint32_t inizioCentrale = uint32_t(out.size());
    out += centrale;
    // End of central directory record: two disk numbers of 0, the entry count for this disk and in
    // total, the directory's size and offset, and an empty comment.
    scrivi32(out, 0x06054b50);
    scrivi16(out, 0);
    scrivi16(out, 0);
    scrivi16(out, uint16_t(voci.size()));
    scrivi16(out, uint16_t(voci.size()));
    scrivi32(out, uint32_t(centrale.size()));
    scrivi32(out, inizioCentrale);
    scrivi16(out, 0);
    return out;
}

// A minimal Word file: content types, a package relationship pointing at word/document.xml, and a
// body of four paragraphs, all stored in the ZIP.
std::string moduloDocx() {
    const char* tipi =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(</Types>)";
    const char* relazioni =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)";
    std::string documento =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    // Each line becomes one paragraph holding one run of text. Lines are pasted in without
    // escaping, so they must not contain & or <.
    for (const char* riga : {"Modulo di iscrizione - Gara sociale di primavera", "Nome e cognome: ____________",
                             "Tessera: ____________", "Divisione: Olimpico / Compound / Nudo / Longbow"})
        documento += std::string("<w:p><w:r><w:t>") + riga + "</w:t></w:r></w:p>";
    documento += "</w:body></w:document>";
    // These three part names are the paths a .docx reader looks up: the content types, the package
    // relationships, and the document they point to.
    return zip({{"[Content_Types].xml", tipi}, {"_rels/.rels", relazioni}, {"word/document.xml", documento}});
}

// A one-page notice: a title and its lines, as a club secretary would print it.
std::string avvisoPdf(const std::string& titolo, const std::vector<std::string>& righe) {
    std::string out;
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(accoda, &out, 595, 842);
    cairo_t* cr = cairo_create(pdf);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_move_to(cr, 60, 80);
    cairo_show_text(cr, titolo.c_str());
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    for (size_t i = 0; i < righe.size(); ++i) {
        cairo_move_to(cr, 60, 130 + double(i) * 24);
        cairo_show_text(cr, righe[i].c_str());
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    cairo_surface_destroy(pdf);
    return out;
}

// A small PNG: a sky-to-grass gradient, a target and a caption.
std::string fotoPng(const std::string& didascalia, double tinta) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 320);
    cairo_t* cr = cairo_create(s);
    // Vertical gradient from the top (y 0) to the bottom (y 320) of the 480x320 image.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 320);
    // tinta shifts the sky's red and the grass's green. For values from 0 to 11/12 every component
    // stays within 0..1; for example, 11/12 gives red 0.725 and green about 0.733.
    cairo_pattern_add_color_stop_rgb(g, 0, 0.45 + tinta * 0.3, 0.7, 0.95);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.2, 0.55 + tinta * 0.2, 0.25);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    // Five discs are filled largest first around (240, 150), with radii 100, 80, 60, 40, 20, each
    // covering the centre of the one before. 6.2832 stands for a full turn.
    const double colori[][3] = {{1, 1, 1}, {0.1, 0.1, 0.1}, {0.2, 0.5, 0.9}, {0.9, 0.2, 0.2}, {1, 0.85, 0.1}};
    for (int i = 0; i < 5; ++i) {
        cairo_set_source_rgb(cr, colori[i][0], colori[i][1], colori[i][2]);
        cairo_arc(cr, 240, 150, 100 - i * 20, 0, 6.2832);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_move_to(cr, 20, 300);
    cairo_show_text(cr, didascalia.c_str());
    // Only the context is released here. The surface keeps the drawn pixels for the PNG encoding
    // below.
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(s, accoda, &out);
    cairo_surface_destroy(s);
    return out;
}

// Attachments are handed over as Base64 text. g_base64_encode returns a newly allocated string,
// which is copied and then freed with g_free.
std::string base64(const std::string& s) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string r = b;
    g_free(b);
    return r;
}
} // namespace

// Only the two titles below receive files; any other title gets nothing. The message id in text
// form keys the attachment folder.
void ClubServer::_seedAllegatiBacheca(int64_t idMessaggio, const std::string& titolo) {
    std::string id = std::to_string(idMessaggio);
    auto salva = [&](const std::string& nome, const std::string& bytes) {
        // Each stored name gets the fixed time prefix: "modulo_iscrizione.docx" is saved as
        // kPrefisso followed by that name.
        salvaFileAllegato("bacheca", id, kPrefisso + nome, base64(bytes));
    };
    if (titolo == "Regolamento del campo") {
        salva("regolamento_campo.pdf", regolamentoPdf());
        salva("norme_di_sicurezza.txt",
              "Norme di sicurezza del campo\n\n- Frecce sempre nella faretra fuori dalla linea di tiro.\n"
              "- Bambini accompagnati.\n- In caso di pioggia il campo chiude alle 19.\n");
    } else if (titolo == "Gara sociale di primavera") {
        // Built from pointer and length, because image bytes can contain zeros that would cut a
        // C-string copy short.
        salva("locandina_gara_sociale.jpg", std::string(reinterpret_cast<const char*>(kFotoDemo2), kFotoDemo2_len));
        salva("modulo_iscrizione.docx", moduloDocx());
        salva("aggiorna_classifica.sh", "#!/bin/sh\necho \"Classifica aggiornata\"\n");
    }
}

// The board's older messages, before the five of the demo's present: enough for several pages of
// the list, a search to narrow it, and attachments of every kind.
void ClubServer::_seedArchivioBacheca() {
    // One board message to insert, together with its attachments.
    struct Voce {
        std::string titolo, testo;
        std::vector<std::pair<std::string, std::string>> file; // stored name without prefix, bytes
    };
    std::vector<Voce> voci;
    const char* mesi[] = {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno",
                          "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"};
    // Twelve monthly calendar messages. Months with i % 3 == 0 (January, April, July, October) get
    // a PDF; months with i % 4 == 1 (February, June, October) get a PNG, so October has both.
    for (int i = 0; i < 12; ++i) {
        std::string mese = mesi[i];
        Voce v{"Calendario allenamenti di " + mese,
               "Il calendario degli allenamenti di " + mese +
                   " è appeso in bacheca al campo.\nGli istruttori sono presenti il martedì e il giovedì.",
               {}};
        if (i % 3 == 0)
            v.file.push_back({"calendario_" + mese + ".pdf",
                              avvisoPdf("Calendario di " + mese, {"Martedì 18:30 - 21:00: tutti i gruppi",
                                                                  "Giovedì 18:30 - 21:00: agonisti",
                                                                  "Sabato 9:00 - 12:00: corso base"})});
        // The tint i / 12 runs from 0 up to 11/12.
        if (i % 4 == 1) v.file.push_back({"campo_" + mese + ".png", fotoPng("Il campo a " + mese, i / 12.0)});
        voci.push_back(std::move(v));
    }
    const std::pair<const char*, const char*> altri[] = {
        {"Assemblea dei soci", "L'assemblea ordinaria dei soci è convocata in seconda convocazione per sabato alle 15."},
        {"Verbale del consiglio direttivo", "In allegato il verbale della riunione del consiglio direttivo."},
        {"Corso base di tiro con l'arco", "Aperte le iscrizioni al corso base: otto lezioni, materiale fornito."},
        {"Manutenzione battifreccia", "Sabato mattina sistemiamo i battifreccia del campo esterno: servono volontari."},
        {"Convenzione con il negozio", "Sconto del 10% per i soci sul materiale tecnico presentando la tessera."},
        {"Foto della gara indoor", "Ecco alcune foto della gara indoor: grazie a tutti i partecipanti!"},
        {"Chiusura estiva", "Il campo resta aperto anche ad agosto, la palestra chiude dal 5 al 25."},
        {"Trofeo di Natale", "Gara sociale a coppie con scambio di auguri: iscrizioni in segreteria."},
        {"Nuove visuali", "Sono arrivate le nuove visuali da 40 e da 60 cm, ritiratele in segreteria."},
        {"Certificati medici", "Ricordiamo di consegnare il certificato medico aggiornato prima della scadenza."},
        {"Giornata porte aperte", "Domenica il campo è aperto a tutti: portate amici e parenti a provare."},
        {"Trasferta ai campionati regionali", "Organizziamo il pullman per i campionati regionali: posti limitati."},
        {"Regolamento interno aggiornato", "Il regolamento interno è stato aggiornato: leggete le note allegate."},
        {"Pulizia della sede", "Turni di pulizia della sede: il foglio è in bacheca, segnatevi."},
        {"Risultati gara del 3 marzo", "Complimenti a tutti i nostri arcieri per i risultati ottenuti!"},
        {"Raccolta fondi", "La lotteria sociale finanzia i nuovi archi per il corso base."},
    };
    int n = 0;
    for (auto& [titolo, testo] : altri) {
        Voce v{titolo, testo, {}};
        // n is incremented inside the switch, so the case uses the old value while names use the
        // new one. The first item gets "verbale_1.pdf", the fourth gets "foto_4.png" and
        // "programma_4.pdf", and items whose old n % 5 is 4 get no file.
        switch (n++ % 5) {
        case 0:
            v.file.push_back({"verbale_" + std::to_string(n) + ".pdf",
                              avvisoPdf(titolo, {testo, "Il segretario", "Il presidente"})});
            break;
        case 1: v.file.push_back({"note_" + std::to_string(n) + ".txt", std::string(titolo) + "\n\n" + testo + "\n"}); break;
        case 2: v.file.push_back({"modulo_iscrizione_" + std::to_string(n) + ".docx", moduloDocx()}); break;
        case 3:
            v.file.push_back({"foto_" + std::to_string(n) + ".png", fotoPng(titolo, n / 16.0)});
            v.file.push_back({"programma_" + std::to_string(n) + ".pdf", avvisoPdf(titolo, {testo})});
            break;
        default: break;
        }
        voci.push_back(std::move(v));
    }
    for (auto& v : voci) {
        // A message whose title already exists is skipped, so a rerun adds no duplicates. Files
        // are saved only for newly inserted messages, under the id aggiungiMessaggio returns.
        if (m_db.testo("SELECT 1 FROM messaggi WHERE titolo = ?", {v.titolo})) continue;
        int64_t id = aggiungiMessaggio(v.titolo, v.testo, Json::array());
        for (auto& [nome, bytes] : v.file)
            salvaFileAllegato("bacheca", std::to_string(id), kPrefisso + nome, base64(bytes));
    }
}

} // namespace tirella::server

namespace tirella::server {

// A receipt of each kind on a demo movement: a photo, a PDF and a text.
void ClubServer::_seedAllegatiMovimento(int64_t idMovimento) {
    // Three receipts go in the "movimenti" folder under the movement's id. fattura.pdf reuses the
    // three-page rules PDF, noise pictures included.
    std::string id = std::to_string(idMovimento);
    salvaFileAllegato("movimenti", id, kPrefisso + std::string("scontrino.jpg"),
                      base64(std::string(reinterpret_cast<const char*>(kFotoDemo1), kFotoDemo1_len)));
    salvaFileAllegato("movimenti", id, kPrefisso + std::string("fattura.pdf"), base64(regolamentoPdf()));
    salvaFileAllegato("movimenti", id, kPrefisso + std::string("nota.txt"), base64("Pagamento ricevuto in sede.\n"));
}

} // namespace tirella::server
