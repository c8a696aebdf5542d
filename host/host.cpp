// classificacao-host: loads the classification station library and calls its entry points in
// the host's order: DBSyncXE, SetEmpresa, Ex_F_ClassificacaoFinalPesagem, LibExit.
//
//   classificacao-host [--library PATH] [--company N] [--non-modal] [--no-screen] [SETTINGS_FILE|-]
//   classificacao-host --check [--library PATH] [--company N] [SETTINGS_FILE|-]
//   classificacao-host --command-sheet [--company N] [--out FILE.pdf] [SETTINGS_FILE|-]
//   classificacao-host --report [--date YYYY-MM-DD] [--out FILE.pdf] [SETTINGS_FILE|-]
//   classificacao-host --error-dialog TEXT
//
// The settings text (KEY=VALUE lines, Windows-1252) is read from SETTINGS_FILE, or from standard
// input when the file is "-" or not given. Exit codes: 0 done (--check: every check passed); 1 an
// entry point raised an error (--check: a check failed); 2 bad command line or unreadable
// settings; 3 the library or one of its entry points is missing.

#include "../src/shell/plugin_api.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace {

const char *const kUsage =
    "usage: classificacao-host [--library PATH] [--company N] [--non-modal] [--no-screen] [SETTINGS_FILE|-]\n"
    "       classificacao-host --check [--library PATH] [--company N] [SETTINGS_FILE|-]\n"
    "  SETTINGS_FILE  settings text (SERVER NAME=..., USER NAME=..., PASSWORD=..., DEFAULT COMPANY=...);\n"
    "                 standard input when \"-\" or not given\n"
    "  --library PATH the module (default: $CF_PLUGIN, else libClassificacaoFinal.so beside this program,\n"
    "                 in ../src or where the package installs it)\n"
    "  --company N    company code passed to SetEmpresa after the connection opens\n"
    "  --non-modal    open the station screen non-modally and wait until it is closed (SIGTERM or\n"
    "                 SIGINT close it)\n"
    "  --no-screen    connect and set the company only\n"
    "  --check        check this workstation without opening the screen: module settings, connection,\n"
    "                 company, station row, device parameters, ports, reader, printers, label layout;\n"
    "                 one line per check, exit code 0 only when every check passed\n"
    "  --command-sheet  write the operators' command sheet (PDF) instead of opening the screen\n"
    "  --report       write the report of a slaughter date (PDF, with CSV files beside it)\n"
    "  --date D       slaughter date of the report, YYYY-MM-DD (default: the server's date)\n"
    "  --out FILE     the PDF to write (default: folha-comandos.pdf or relatorio-<date>.pdf here)\n"
    "  --error-dialog TEXT  show TEXT in an error window and wait until it is closed (for launchers\n"
    "                 started from the desktop, where standard error is not seen)\n"
    "  --error-window when the connection, the company or the screen fails before the screen opens,\n"
    "                 say so in the module's error window too (and wait until it is closed)\n";

struct Options {
    std::string library;
    std::string settingsFile = "-";
    std::optional<double> company;
    bool modal = true;
    bool screen = true;
    bool check = false;
    enum class Document { None, CommandSheet, Report } document = Document::None;
    std::string date;
    std::string out;
    std::optional<std::string> errorDialog;
    bool errorWindow = false;
};

std::string programFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, std::size_t(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool fileExists(const std::string &path) { return ::access(path.c_str(), R_OK) == 0; }

std::string defaultLibrary()
{
    if (const char *env = std::getenv("CF_PLUGIN"); env && *env) return env;
    const std::string dir = programFolder();
#ifndef CF_HOST_MODULE_DIR
#define CF_HOST_MODULE_DIR "../lib/classificacao-final"
#endif
    // Beside this program, in the build's src/, or where the package installs it.
    for (const std::string &candidate : {dir + "/libClassificacaoFinal.so", dir + "/../src/libClassificacaoFinal.so",
                                         dir + "/" CF_HOST_MODULE_DIR "/libClassificacaoFinal.so"})
        if (fileExists(candidate)) return candidate;
    return "libClassificacaoFinal.so";
}

// Returns 0 when the options are complete, otherwise the exit code.
int parseOptions(int argc, char **argv, Options &o)
{
    bool fileGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return -1;
        }
        if (a == "--library" && i + 1 < argc) {
            o.library = argv[++i];
        } else if (a == "--company" && i + 1 < argc) {
            const char *text = argv[++i];
            char *end = nullptr;
            errno = 0;
            const double v = std::strtod(text, &end);
            if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) {
                std::cerr << "classificacao-host: --company needs a number, not \"" << text << "\"\n" << kUsage;
                return 2;
            }
            o.company = v;
        } else if (a == "--non-modal") {
            o.modal = false;
        } else if (a == "--no-screen") {
            o.screen = false;
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--command-sheet" || a == "--report") {
            o.document = a == "--report" ? Options::Document::Report : Options::Document::CommandSheet;
            o.screen = false;
        } else if (a == "--date" && i + 1 < argc) {
            o.date = argv[++i];
        } else if (a == "--out" && i + 1 < argc) {
            o.out = argv[++i];
        } else if (a == "--error-window") {
            o.errorWindow = true;
        } else if (a == "--error-dialog" && i + 1 < argc) {
            o.errorDialog = argv[++i];
        } else if ((a == "-" || a.rfind("--", 0) != 0) && !fileGiven) {
            o.settingsFile = a;
            fileGiven = true;
        } else {
            std::cerr << "classificacao-host: unexpected argument \"" << a << "\"\n" << kUsage;
            return 2;
        }
    }
    if (o.library.empty()) o.library = defaultLibrary();
    if (!o.date.empty() && o.document != Options::Document::Report) {
        std::cerr << "classificacao-host: --date goes with --report\n" << kUsage;
        return 2;
    }
    return 0;
}

// The launcher's rule: a settings file holds the login's password, so only its owner may read it.
// Empty when the file keeps it; otherwise the reason, with the command that mends it.
std::string settingsFileProblem(const std::string &file)
{
    struct stat st {};
    if (file == "-" || ::stat(file.c_str(), &st) != 0) return {};
    const unsigned mode = unsigned(st.st_mode) & 07777u;
    if ((mode & 077u) == 0) return {};
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    return file + " holds a password but other users may read it (permissions " + octal +
           "); the station refuses it: chmod 600 \"" + file + "\"";
}

std::optional<std::string> readSettings(const std::string &file)
{
    if (file == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Module {
    void *handle = nullptr;
    CF_DBSyncXE_fn dbSync = nullptr;
    CF_SetEmpresa_fn setEmpresa = nullptr;
    CF_Ex_F_ClassificacaoFinalPesagem_fn open = nullptr;
    CF_LibExit_fn libExit = nullptr;
    CF_LastError_fn lastError = nullptr;
    CF_RunEventLoop_fn runEventLoop = nullptr;
    CF_Check_fn check = nullptr;
    CF_ShowError_fn showError = nullptr;

    // The error the latest call raised; empty when it succeeded.
    std::string error() const
    {
        const char *e = lastError ? lastError() : nullptr;
        return e ? e : "";
    }
};

template <typename T>
T symbol(void *handle, const char *name)
{
    return reinterpret_cast<T>(::dlsym(handle, name));
}

// What the error window says when a step before the screen fails: what did not happen, what to look
// at, and the module's own reason.
std::string startFailure(const std::string &entry, const std::string &error)
{
    std::string what;
    if (entry == "DBSyncXE")
        what =
            "A esta\xC3\xA7\xC3\xA3o n\xC3\xA3o conseguiu entrar no banco de dados. Verifique o servidor, o usu\xC3\xA1rio e "
            "a senha do arquivo de configura\xC3\xA7\xC3\xB5"
            "es e se o servidor est\xC3\xA1 no ar.";
    else if (entry == "SetEmpresa")
        what = "A empresa do arquivo de configura\xC3\xA7\xC3\xB5"
               "es n\xC3\xA3o p\xC3\xB4"
               "de ser escolhida.";
    else
        what = "A tela da esta\xC3\xA7\xC3\xA3o n\xC3\xA3o p\xC3\xB4"
               "de abrir.";
    return what + "\n\nDetalhe (tamb\xC3\xA9m no log de erros): " + error;
}

// The module shows the text in its own error window.
int showErrorDialog(const std::string &library, const std::string &text)
{
    ::setenv("CF_ERROR_ECHO", "0", 1);
    void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::cerr << "classificacao-host: cannot load the module: " << ::dlerror() << "\n";
        return 3;
    }
    const auto show = symbol<CF_ShowError_fn>(handle, "CF_ShowError");
    const auto lastError = symbol<CF_LastError_fn>(handle, "CF_LastError");
    const auto libExit = symbol<CF_LibExit_fn>(handle, "LibExit");
    int rc = 3;
    if (show) {
        show("Classifica\xC3\xA7\xC3\xA3o Final", text.c_str());
        const char *e = lastError ? lastError() : nullptr;
        rc = e && *e ? 1 : 0;
        if (rc) std::cerr << "classificacao-host: " << e << "\n";
    } else {
        std::cerr << "classificacao-host: " << library << " cannot show a message (CF_ShowError)\n";
    }
    if (libExit) libExit();
    ::dlclose(handle);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (const int rc = parseOptions(argc, argv, o); rc != 0) return rc < 0 ? 0 : rc;

    if (o.errorDialog) return showErrorDialog(o.library, *o.errorDialog);

    const std::optional<std::string> settings = readSettings(o.settingsFile);
    if (!settings) {
        std::cerr << "classificacao-host: cannot read the settings file \"" << o.settingsFile
                  << "\": " << std::strerror(errno) << "\n";
        return 2;
    }

    // This program prints the library's errors itself.
    ::setenv("CF_ERROR_ECHO", "0", 1);
    if (!o.modal && o.screen) {
        // Stop requests wait, in every thread the module starts, until the library reads them
        // while the screen is open: they close it and the host ends normally.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        sigprocmask(SIG_BLOCK, &stop, nullptr);
    }
    // The check reports the module settings' problems itself, once.
    if (o.check) ::setenv("CF_LOAD_ECHO", "0", 1);
    // A document is drawn without a display.
    if (o.document != Options::Document::None) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Module m;
    m.handle = ::dlopen(o.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) {
        std::cerr << "classificacao-host: cannot load the module: " << ::dlerror() << "\n";
        return 3;
    }
    m.dbSync = symbol<CF_DBSyncXE_fn>(m.handle, "DBSyncXE");
    m.setEmpresa = symbol<CF_SetEmpresa_fn>(m.handle, "SetEmpresa");
    m.open = symbol<CF_Ex_F_ClassificacaoFinalPesagem_fn>(m.handle, "Ex_F_ClassificacaoFinalPesagem");
    m.libExit = symbol<CF_LibExit_fn>(m.handle, "LibExit");
    m.lastError = symbol<CF_LastError_fn>(m.handle, "CF_LastError");
    m.runEventLoop = symbol<CF_RunEventLoop_fn>(m.handle, "CF_RunEventLoop");
    m.check = symbol<CF_Check_fn>(m.handle, "CF_Check");
    m.showError = symbol<CF_ShowError_fn>(m.handle, "CF_ShowError");
    if (!m.dbSync || !m.setEmpresa || !m.open || !m.libExit) {
        std::cerr << "classificacao-host: " << o.library << " lacks an entry point (DBSyncXE, SetEmpresa, "
                  << "Ex_F_ClassificacaoFinalPesagem, LibExit)\n";
        ::dlclose(m.handle);
        return 3;
    }

    int rc = 0;
    if (o.check) {
        if (!m.check) {
            std::cerr << "classificacao-host: " << o.library << " has no workstation check (CF_Check)\n";
            ::dlclose(m.handle);
            return 3;
        }
        const std::string source = o.settingsFile == "-" ? std::string("standard input") : o.settingsFile;
        int failures = 0;
        if (o.settingsFile != "-") {
            const std::string problem = settingsFileProblem(o.settingsFile);
            std::cout << "settings file " << o.settingsFile
                      << (problem.empty() ? ": ok (private to its owner)" : ": FAILED: " + problem) << "\n";
            if (!problem.empty()) ++failures;
        }
        failures += m.check(
            settings->c_str(), source.c_str(), o.company ? *o.company : std::nan(""),
            [](void *, int, const char *text) { std::cout << text << "\n"; }, nullptr);
        const std::string e = m.error();
        if (!e.empty()) std::cerr << "classificacao-host: CF_Check failed: " << e << "\n";
        std::cout << (failures == 0 && e.empty() ? "every check passed" : "some checks failed") << std::endl;
        m.libExit();
        ::dlclose(m.handle);
        return failures == 0 && e.empty() ? 0 : 1;
    }
    auto failed = [&](const char *entry) {
        const std::string e = m.error();
        if (e.empty()) return false;
        std::cerr << "classificacao-host: " << entry << " failed: " << e << "\n";
        rc = 1;
        // Started from the desktop, nobody reads standard error: the module's error window says it.
        if (o.errorWindow && m.showError)
            m.showError("Classifica\xC3\xA7\xC3\xA3o Final", startFailure(entry, e).c_str());
        return true;
    };

    m.dbSync(nullptr, nullptr, settings->c_str());
    if (!failed("DBSyncXE")) {
        bool ok = true;
        if (o.company) {
            m.setEmpresa(*o.company);
            ok = !failed("SetEmpresa");
        }
        if (ok && o.document != Options::Document::None) {
            const char *e = nullptr;
            const char *out = o.out.empty() ? nullptr : o.out.c_str();
            if (o.document == Options::Document::CommandSheet) {
                if (auto fn = symbol<CF_CommandSheet_fn>(m.handle, "CF_CommandSheet"))
                    e = fn(out);
                else
                    e = "the module has no command sheet (CF_CommandSheet)";
            } else {
                if (auto fn = symbol<CF_Report_fn>(m.handle, "CF_Report"))
                    e = fn(o.date.empty() ? nullptr : o.date.c_str(), out);
                else
                    e = "the module has no report (CF_Report)";
            }
            if (e && *e) {
                std::cerr << "classificacao-host: " << e << "\n";
                rc = 1;
            }
        }
        if (ok && o.screen) {
            m.open(nullptr, o.modal ? 1u : 0u);
            if (!failed("Ex_F_ClassificacaoFinalPesagem") && !o.modal && m.runEventLoop) {
                // SIGTERM or SIGINT closes the screen; the host then releases the module as usual.
                std::cout << "classificacao-host: station screen open" << std::endl;
                m.runEventLoop();
                failed("CF_RunEventLoop");
            }
        }
    }
    m.libExit();
    failed("LibExit");
    ::dlclose(m.handle);
    return rc;
}
