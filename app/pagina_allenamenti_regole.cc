/*
 * Holds the rules behind the training pages: reading dates, sorting a training list newest first
 * with month headings, choosing icons and target options, creating a training, preparing the
 * coach's note for preview and display, reading and writing the detail fields, totalling score
 * links and building the PDF export link. The note passes through notaPerMarkdown, which keeps
 * line breaks as markdown hard breaks, then through markdownInPango, which walks the cmark tree
 * and writes Pango markup. For export, the score list becomes JSON, then gzip, URL-safe base64 and
 * percent encoding. A training's date falls back to the given "now" when it is missing or
 * malformed.
 */
#include "app/pagina_allenamenti_regole.h"
#include "engine/json_sicuro.h"

#include <cmark.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "app/allenamento_statistiche_helper.h"
#include "app/score_link.h"
#include "app/score_record.h"
#include "app/visuali.h"

namespace tirella {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

// Returns the local wall-clock time to the second. tm_year counts from 1900 and tm_mon from 0,
// hence the corrections. localtime_r is the reentrant POSIX form.
MomentoLocale oraLocale() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto giorno = local_days(year(tm.tm_year + 1900) / month(unsigned(tm.tm_mon + 1)) / day(unsigned(tm.tm_mday)));
    return giorno + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

namespace {

// Digits only (an optional "+" in front), as the stored dates are written.
std::optional<long long> interoData(std::string_view s) {
    // std::from_chars does not accept a leading '+', so it is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    long long v = 0;
    auto [fine, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be read as a number: "12a", or a value beyond long long, gives nothing.
    if (ec != std::errc() || fine != s.data() + s.size()) return std::nullopt;
    return v;
}


bool contiene(std::string_view testo, std::string_view parte) { return testo.find(parte) != std::string_view::npos; }

} // namespace

// Reads "day-month-year". Anything other than exactly three numeric parts returns ora unchanged.
MomentoLocale leggiDataAllenamento(std::string_view data, MomentoLocale ora) {
    std::array<std::string_view, 3> parti;
    size_t n = 0;
    for (size_t inizio = 0;;) {
        auto trattino = data.find('-', inizio);
        // This is checked before a part is stored, so a fourth part returns ora at once: "1-2-3-4"
        // stops here.
        if (n == parti.size()) return ora; // more than three parts
        parti[n++] = data.substr(inizio, trattino == std::string_view::npos ? std::string_view::npos : trattino - inizio);
        if (trattino == std::string_view::npos) break;
        inizio = trattino + 1;
    }
    if (n != 3) return ora;
    auto g = interoData(parti[0]), m = interoData(parti[1]), a = interoData(parti[2]);
    if (!g || !m || !a) return ora;
    // Roll months and days over, so "32-01-2024" is 1 February.
    long long mesi = *a * 12 + (*m - 1);
    // Floor division, so a negative count falls in the previous year: mesi = -1 gives anno = -1
    // and mese = 12.
    long long anno = mesi >= 0 ? mesi / 12 : -((-mesi + 11) / 12);
    long long mese = mesi - anno * 12 + 1;
    if (anno < -30000 || anno > 30000 || *g > 1'000'000) return ora; // beyond what a calendar holds
    auto primo = local_days(year(int(anno)) / month(unsigned(mese)) / day(1));
    // Days roll over from the first of the month: day 32 of January is 1 February, and day 0 of
    // March 2024 is 29 February.
    return MomentoLocale(primo + days(*g - 1));
}

// A training that is not an object, or whose "data" is missing or not text, gets ora and so sorts
// as the newest.
MomentoLocale dataAllenamento(const Json& allenamento, MomentoLocale ora) {
    if (!allenamento.is_object() || !allenamento.contains("data") || !allenamento["data"].is_string()) return ora;
    return leggiDataAllenamento(allenamento["data"].get_ref<const std::string&>(), ora);
}

std::string nomeMese(unsigned mese) {
    static const std::array<const char*, 12> nomi{"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                                  "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};
    // A month outside 1 to 12 gives an empty name.
    return mese >= 1 && mese <= 12 ? nomi[mese - 1] : "";
}

std::string intestazioneMese(MomentoLocale data) {
    year_month_day g{floor<days>(data)};
    return nomeMese(unsigned(g.month())) + " " + std::to_string(int(g.year()));
}

// Builds the rows newest first. Each row holds its index into the list that allenamentiIn returns,
// and the first row of each month gets a heading. Example: trainings dated 05-03-2024, 20-03-2024
// and 01-02-2024 come out as 20-03 with "Marzo 2024", 05-03 with no heading, and 01-02 with
// "Febbraio 2024".
std::vector<RigaAllenamento> righeListaAllenamenti(const Json& arciere, size_t posizione, MomentoLocale ora) {
    Json lista = allenamentiIn(arciere, posizione);
    struct Voce {
        size_t indice;
        MomentoLocale data;
    };
    std::vector<Voce> voci;
    for (size_t i = 0; i < lista.size(); ++i)
        voci.push_back({i, dataAllenamento(lista[i], ora)});
    // stable_sort keeps trainings with the same date in their stored order.
    std::stable_sort(voci.begin(), voci.end(), [](const Voce& a, const Voce& b) { return a.data > b.data; });

    std::vector<RigaAllenamento> righe;
    righe.reserve(voci.size());
    std::optional<year_month> precedente;
    for (const auto& v : voci) {
        year_month_day g{floor<days>(v.data)};
        year_month ym{g.year(), g.month()};
        // The row holds a copy of the training, not a reference into the list.
        RigaAllenamento r{v.indice, lista[v.indice], std::nullopt};
        if (!precedente || *precedente != ym) r.intestazione = intestazioneMese(v.data);
        precedente = ym;
        righe.push_back(std::move(r));
    }
    return righe;
}

// The tests run in order on minuscolo's result, and the first match wins. "Indoor 3D" gives Casa,
// and so does any text containing "18", such as "Targa 18m".
IconaTipo iconaTipo(std::string_view tipo) {
    auto t = minuscolo(tipo);
    if (contiene(t, "indoor") || contiene(t, "18")) return IconaTipo::Casa;
    if (contiene(t, "3d") || contiene(t, "hf")) return IconaTipo::Foresta;
    if (contiene(t, "targa")) return IconaTipo::Sole;
    return IconaTipo::Bersaglio;
}

std::string titoloLista(std::string_view etichetta) { return "Allenamenti " + std::string(etichetta); }

std::string testoEliminaAllenamento(std::string_view data) {
    return "Sei sicuro di voler eliminare l'allenamento del " + std::string(data) + "?";
}

// The lists are static and returned by reference, so the result stays valid for the life of the
// program. An unknown category gives the empty list.
const std::vector<OpzioneVisuale>& opzioniVisuale(std::string_view macro) {
    static const std::string cartella = "assets/immagini_visuali/";
    static const std::vector<OpzioneVisuale> indoor{
        {"Score Classico", "Score", cartella + "Score/Score18.png"},
        {"Visuale Intera", "V.40cm", cartella + "Visuale40.png"},
        {"Visuale Ridotta (Tripla)", "V.40cmR.", cartella + "Visuale40Ridotta.png"}};
    static const std::vector<OpzioneVisuale> targa{
        {"Score Classico", "Score", cartella + "Score/ScoreT.png"},
        {"Visuale Intera", "V.122cm", cartella + "Visuale40.png"},
        {"Visuale Ridotta", "V.80cmR.", cartella + "Visuale80Ridotta.png"}};
    static const std::vector<OpzioneVisuale> hf{{"Score Classico", "Score", cartella + "Score/ScoreHF.png"},
                                                {"Visuale HF", "V.HF", cartella + "visualeHF.png"}};
    static const std::vector<OpzioneVisuale> treD{{"Score Classico", "Score", cartella + "Score/Score3D.png"}};
    static const std::vector<OpzioneVisuale> pinocchio{
        {"Score Classico", "Score", cartella + "Score/ScorePinocchio.png"},
        {"Visuale Intera", "V.80cm", cartella + "Visuale40.png"},
        {"Visuale Ridotta", "V.80cmR.", cartella + "Visuale80Ridotta.png"}};
    static const std::vector<OpzioneVisuale> coni{{"Score Classico", "Score", cartella + "Score/ScoreConi.png"},
                                                  {"Visuale Intera", "V.80cm", cartella + "Visuale40.png"}};
    static const std::vector<OpzioneVisuale> nessuna;
    if (macro == "Indoor") return indoor;
    if (macro == "Targa") return targa;
    if (macro == "HF") return hf;
    if (macro == "3D") return treD;
    if (macro == "Trofeo Pinocchio") return pinocchio;
    if (macro == "Trofeo Coni") return coni;
    return nessuna;
}

const std::vector<OpzioneVisuale>& opzioniPerGara(std::string_view garaUfficiale) {
    return opzioniVisuale(macroCategoria(garaUfficiale));
}

const Json& creaAllenamento(Json& arciere, const std::string& garaUfficiale, std::string_view codice,
                            const std::string& oggi) {
    auto tipo = tipoDaScelta(macroCategoria(garaUfficiale), codice);
    Json& lista = assicuraLista(arciere, vetPersonali);
    // The new training goes to the front of the personal list, so it is at index 0 and the
    // returned reference points into arciere.
    lista.insert(lista.begin(), nuovoAllenamento(oggi, "", "", tipo, garaUfficiale, false));
    return lista[0];
}

std::string anteprimaNota(const Json& arciere) {
    std::string nota = notaIstruttore(arciere);
    // An empty or whitespace-only note gets the placeholder text instead.
    if (nota.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return "Nessuna nota presente.";
    // Removes every '*', '_' and '#', whether they are markers or literal characters, because the
    // preview label shows plain text.
    std::erase_if(nota, [](char c) { return c == '*' || c == '_' || c == '#'; });
    return nota;
}

// Two spaces before a newline make it a markdown hard break, so "a\nb" becomes "a  \nb" and
// renders on two lines.
std::string notaPerMarkdown(std::string_view nota) {
    std::string r;
    r.reserve(nota.size());
    for (char c : nota) {
        if (c == '\n') r += "  ";
        r += c;
    }
    return r;
}

namespace {

// Pango markup text: the five XML characters escaped, control characters other than line breaks
// and tabs dropped (the markup parser refuses them).
void aggiungiTesto(std::string& out, std::string_view testo) {
    for (char c : testo) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&#39;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Other control bytes, '\r' included, are dropped. Bytes from 0x80 up pass unchanged,
            // which keeps UTF-8 intact.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') break;
            out += c;
        }
    }
}

std::string_view letterale(cmark_node* n) {
    const char* l = cmark_node_get_literal(n);
    // cmark returns null for a node without a literal; that reads as an empty view.
    return l ? std::string_view(l) : std::string_view();
}

bool eBlocco(cmark_node_type t) {
    // The document root is left out so it never gets a separator of its own.
    return t >= CMARK_NODE_FIRST_BLOCK && t <= CMARK_NODE_LAST_BLOCK && t != CMARK_NODE_DOCUMENT;
}

// The last line with text of a block (a list ends after the blank line that closes it).
int ultimaRiga(cmark_node* n) {
    // Descends through last children while they are blocks, reaching the innermost last block,
    // whose end line is the line of its own text.
    for (cmark_node* c = cmark_node_last_child(n); c && eBlocco(cmark_node_get_type(c)); c = cmark_node_last_child(c))
        n = c;
    return cmark_node_get_end_line(n);
}

// Blocks keep the distance they had in the note: the next line, or one blank line between them.
std::string_view distacco(cmark_node* n, cmark_node* prima) {
    return cmark_node_get_start_line(n) - ultimaRiga(prima) > 1 ? "\n\n" : "\n";
}

// A raw block's lines without the blanks that kept the note's line breaks, and no final break.
void aggiungiBloccoGrezzo(std::string& out, std::string_view l) {
    std::string pulito;
    for (char c : l) {
        // Removes trailing blanks before each newline, including the two spaces notaPerMarkdown
        // added, so the block shows its own text.
        if (c == '\n')
            while (!pulito.empty() && (pulito.back() == ' ' || pulito.back() == '\t')) pulito.pop_back();
        pulito += c;
    }
    while (!pulito.empty() && (pulito.back() == '\n' || pulito.back() == ' ')) pulito.pop_back();
    aggiungiTesto(out, pulito);
}

int profonditaLista(cmark_node* n) {
    int d = 0;
    // Counts the list ancestors: an item of a top-level list gives 1, and an item nested once
    // gives 2.
    for (cmark_node* p = cmark_node_parent(n); p; p = cmark_node_parent(p))
        if (cmark_node_get_type(p) == CMARK_NODE_LIST) ++d;
    return d;
}

} // namespace

std::string markdownInPango(std::string_view markdown) {
    // With the default options, raw HTML stays as nodes whose literal text is escaped below, so it
    // shows as text rather than as markup.
    cmark_node* radice = cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT);
    // A failed parse gives an empty string.
    if (!radice) return {};
    std::string out;
    cmark_iter* it = cmark_iter_new(radice);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* n = cmark_iter_get_node(it);
        cmark_node_type t = cmark_node_get_type(n);
        bool entra = ev == CMARK_EVENT_ENTER;
        // On entering a block that has a previous sibling, the trailing newlines are replaced by
        // the gap the note had. The first block of each container gets no separator.
        if (cmark_node* prima = cmark_node_previous(n); entra && eBlocco(t) && prima) {
            while (!out.empty() && out.back() == '\n') out.pop_back();
            out += distacco(n, prima);
        }
        switch (t) {
        case CMARK_NODE_ITEM:
            if (entra) {
                cmark_node* lista = cmark_node_parent(n);
                // Adds four spaces for each nesting level beyond the first.
                out.append(size_t(std::max(0, profonditaLista(n) - 1)) * 4, ' ');
                if (cmark_node_get_list_type(lista) == CMARK_ORDERED_LIST) {
                    int numero = cmark_node_get_list_start(lista);
                    // The number is the list's start plus the count of items before this one: the
                    // third item of a list starting at 3 is numbered 5.
                    for (cmark_node* p = cmark_node_previous(n); p; p = cmark_node_previous(p)) ++numero;
                    out += std::to_string(numero);
                    out += cmark_node_get_list_delim(lista) == CMARK_PAREN_DELIM ? ") " : ". ";
                } else {
                    out += "\u2022 ";
                }
            }
            break;
        case CMARK_NODE_HEADING:
            // Headings of level 1 and 2 are big and bold; deeper levels are bold only.
            out += entra ? (cmark_node_get_heading_level(n) <= 2 ? "<big><b>" : "<b>")
                         : (cmark_node_get_heading_level(n) <= 2 ? "</b></big>" : "</b>");
            break;
        // cmark reports leaf nodes such as code blocks and thematic breaks only with an enter
        // event, so their text is written once.
        case CMARK_NODE_CODE_BLOCK:
            out += "<tt>";
            aggiungiBloccoGrezzo(out, letterale(n));
            out += "</tt>";
            break;
        case CMARK_NODE_HTML_BLOCK: aggiungiBloccoGrezzo(out, letterale(n)); break;
        case CMARK_NODE_THEMATIC_BREAK: out += "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"; break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE: aggiungiTesto(out, letterale(n)); break;
        case CMARK_NODE_SOFTBREAK:
        // Soft and hard breaks both become newlines, so the note's line breaks survive.
        case CMARK_NODE_LINEBREAK: out += '\n'; break;
        case CMARK_NODE_CODE:
            out += "<tt>";
            aggiungiTesto(out, letterale(n));
            out += "</tt>";
            break;
        case CMARK_NODE_EMPH: out += entra ? "<i>" : "</i>"; break;
        case CMARK_NODE_STRONG: out += entra ? "<b>" : "</b>"; break;
        // Links are underlined; their URL is not shown.
        case CMARK_NODE_LINK: out += entra ? "<u>" : "</u>"; break;
        // Paragraphs, lists, block quotes and images write nothing themselves, but their
        // children's text still comes through.
        default: break;
        }
    }
    // The iterator is freed before the tree it walks.
    cmark_iter_free(it);
    cmark_node_free(radice);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TestiDettaglio leggiDettaglio(const Json& allenamento) {
    TestiDettaglio t;
    // A missing key or a training that is not an object reads as empty text. The "cose_da_fare"
    // text is then split by dividiCoseDaFare into its text and its attachments.
    auto testo = [&](const char* chiave) {
        return allenamento.is_object() && allenamento.contains(chiave) ? testoDiJson(allenamento[chiave]) : "";
    };
    auto cose = dividiCoseDaFare(testo("cose_da_fare"));
    t.coseDaFare = std::move(cose.testo);
    t.allegati = std::move(cose.allegati);
    t.descrizione = testo("descrizione");
    // visibile is true only when "allenamento_privato" is the boolean true; any other value or
    // type gives false.
    t.visibile = allenamento.is_object() && allenamento.contains("allenamento_privato") &&
                 allenamento["allenamento_privato"].is_boolean() && allenamento["allenamento_privato"].get<bool>();
    return t;
}

void scriviDettaglio(Json& allenamento, const TestiDettaglio& testi) {
    // The new "cose_da_fare" is built from the edited text and the split of the value stored
    // before, not from testi.allegati.
    std::string prima = allenamento.contains("cose_da_fare") ? testoDiJson(allenamento["cose_da_fare"]) : "";
    allenamento["cose_da_fare"] = ricomponiCoseDaFare(testi.coseDaFare, dividiCoseDaFare(prima));
    allenamento["descrizione"] = testi.descrizione;
    allenamento["allenamento_privato"] = testi.visibile;
}

std::vector<std::string> linkScore(const Json& allenamento) {
    std::vector<std::string> r;
    // A missing or non-list "score" gives no links.
    if (!allenamento.is_object() || !allenamento.contains("score") || !allenamento["score"].is_array()) return r;
    for (const auto& l : allenamento["score"])
        r.push_back(testoDiJson(l));
    return r;
}

int totaleAllenamento(const Json& allenamento) {
    // Adds up totaleLink over the training's score links; a training with no links totals 0.
    int somma = 0;
    for (const auto& l : linkScore(allenamento))
        somma += totaleLink(l);
    return somma;
}

std::string testoTotale(int totale) { return "Tot: " + std::to_string(totale); }

std::string testoStatoScore(std::string_view link) {
    int totale = totaleLink(link);
    // A total below 1, such as a score just started at 0, reads as in progress.
    return totale < 1 ? "In corso..." : "Punteggio: " + std::to_string(totale);
}

std::string gzip(std::string_view dati, int livello) {
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream s{};
    // 15 + 16: the gzip wrapper rather than zlib's own.
    if (deflateInit2(&s, livello, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // A single Z_FINISH call needs room for all the output at once; deflateBound gives the bound
    // for this input, and 32 more bytes are added.
    std::string r(deflateBound(&s, uLong(dati.size())) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dati.data()));
    s.avail_in = uInt(dati.size());
    s.next_out = reinterpret_cast<Bytef*>(r.data());
    s.avail_out = uInt(r.size());
    int esito = deflate(&s, Z_FINISH);
    // deflateEnd runs before the result is checked, so the stream's memory is released on failure
    // too.
    deflateEnd(&s);
    if (esito != Z_STREAM_END) throw std::runtime_error("deflate");
    // Shrinks the buffer to the bytes actually written.
    r.resize(s.total_out);
    return r;
}

std::string codificaEsportazione(std::string_view testo) {
    std::string b64 = base64Encode(gzip(testo));
    // '+' and '/' become '-' and '_', the URL-safe base64 alphabet; the '=' padding is left to
    // percentEncodeComponent.
    for (auto& c : b64) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return percentEncodeComponent(b64);
}

// Only a training with a non-empty "score" list gets a link. Only that list, not the whole
// training, is serialised and encoded.
std::optional<std::string> indirizzoEsportaPdf(const Json& allenamento, std::string_view sitoSupporto) {
    if (!allenamento.is_object() || !allenamento.contains("score") || !allenamento["score"].is_array() ||
        allenamento["score"].empty())
        return std::nullopt;
    std::string json = scriviJson(allenamento["score"]);
    return std::string(sitoSupporto) + "/Score2PDF.php?d=" + codificaEsportazione(json);
}

} // namespace tirella
