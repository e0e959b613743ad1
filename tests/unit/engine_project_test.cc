#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ui/engine.h"

using tirella::EngineProject;

namespace {

// A scratch folder with empty files at the given relative paths.
class Albero {
public:
    Albero() {
        gchar* d = g_dir_make_tmp("tirella-project-XXXXXX", nullptr);
        m_radice = d;
        g_free(d);
    }
    ~Albero() {
        std::string cmd = "rm -rf '" + m_radice + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << m_radice;
    }
    void file(const std::string& relativo) {
        std::string path = m_radice + "/" + relativo;
        gchar* dir = g_path_get_dirname(path.c_str());
        g_mkdir_with_parents(dir, 0755);
        g_free(dir);
        g_file_set_contents(path.c_str(), "", 0, nullptr);
    }
    std::string operator/(const std::string& relativo) const { return m_radice + "/" + relativo; }

private:
    std::string m_radice;
};

struct CasoLayout {
    const char* nome;
    std::vector<const char*> files;
    const char* libreria; // expected folders, relative to the scratch root
    const char* dati;
};

TEST(EngineProject, TrovaLibreriaEAssetNellaBuildEDopoLInstallazione) {
    const CasoLayout casi[] = {
        {"build tree", {"build/bin/tirella", "build/bin/libtirella_app.so"}, "build/bin", "build/bin"},
        {"installed", {"usr/bin/tirella", "usr/lib/tirella/libtirella_app.so"}, "usr/lib/tirella", "usr/share/tirella"},
        // A library beside the program wins over one under the prefix.
        {"both", {"usr/bin/libtirella_app.so", "usr/lib/tirella/libtirella_app.so"}, "usr/bin", "usr/bin"},
        // Nothing found: the program's own folder, so the error names the file beside it.
        {"neither", {"usr/bin/tirella"}, "usr/bin", "usr/bin"},
    };
    for (const auto& caso : casi) {
        Albero albero;
        for (auto f : caso.files)
            albero.file(f);
        std::string bin = albero / (std::string(caso.files[0]).substr(0, std::string(caso.files[0]).find("/bin/") + 4));
        EngineProject p = EngineProject::locate(bin);
        EXPECT_EQ(p.directory, albero / caso.libreria) << caso.nome;
        EXPECT_EQ(p.dataDirectory, albero / caso.dati) << caso.nome;
        EXPECT_EQ(p.appLibrary(), albero / caso.libreria + "/libtirella_app.so") << caso.nome;
        EXPECT_EQ(p.assetsDir(), albero / caso.dati + "/assets") << caso.nome;
    }
}

} // namespace
