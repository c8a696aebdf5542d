#pragma once
// Label printing tests: a fresh store, printer ports mapped to files and FIFOs in a temporary
// folder, a recording spooler, a recording progress sink, and layout inserts.

#include "db/dialect.h"
#include "db/query.h"
#include "devices/port_map.h"
#include "labels/printer_output.h"
#include "labels/progress_sink.h"
#include "shell/server_routines.h"
#include "support/test_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cf::test {

// Progress feedback as a list of events ("visible 1", "max 2", "pos 0", "advance 1").
struct RecordingSink final : ProgressSink {
    QStringList events;
    // Holds the last state set, while events keeps the whole sequence of calls.
    bool visible = false;
    void setVisible(bool v) override { visible = v; events << QStringLiteral("visible %1").arg(int(v)); }
    void setMaximum(int m) override { events << QStringLiteral("max %1").arg(m); }
    void setPosition(int p) override { events << QStringLiteral("pos %1").arg(p); }
    void advance(int s) override { events << QStringLiteral("advance %1").arg(s); }
};

// A spooler that keeps each document's text instead of printing it.
struct RecordingSpooler {
    // closed stays false for a document whose port was opened and then dropped, which tells it
    // apart from a finished one.
    struct Document {
        QString text;
        bool closed = false;
    };
    // Shared with the factory and with each port it makes, so the documents can still be read
    // after the printing code has destroyed its port.
    std::shared_ptr<std::vector<Document>> docs = std::make_shared<std::vector<Document>>();

    void install()
    {
        struct Port final : PrinterPort {
            std::shared_ptr<std::vector<Document>> docs;
            bool open_ = false;
            // Each open starts a new document and write() appends to the newest one. A port must
            // therefore be opened before it is written to, and two ports open at once would mix
            // their text.
            void open() override { docs->push_back({}); open_ = true; }
            void write(const QString &t) override { docs->back().text += t; }
            void close() override
            {
                // Closing a port that is not open, or closing it twice, leaves the last document's
                // mark alone.
                if (open_) docs->back().closed = true;
                open_ = false;
            }
            bool sendsOnClose() const override { return true; }
        };
        // The factory captures this copy of the pointer rather than the recorder itself, so it
        // does not depend on the recorder's lifetime.
        auto d = docs;
        setSpoolerFactory([d]() -> std::unique_ptr<PrinterPort> {
            auto p = std::make_unique<Port>();
            p->docs = d;
            return p;
        });
    }
};

// The read end of a FIFO standing in for a printer: everything written to it stays readable.
class FifoPrinter {
public:
    explicit FifoPrinter(const QString &path) : m_path(path)
    {
        // mkfifo fails when the path already exists, so a port name can be given a FIFO only once
        // per folder.
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) throw Error(QStringLiteral("mkfifo failed"));
    }
    ~FifoPrinter()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // O_NONBLOCK lets the read end open at once; without it the call would wait until a writer
    // came. Until listen() is called the FIFO has no reader, and a writer's non-blocking open
    // fails.
    void listen() { m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
    // Takes what is in the pipe now and does not wait for more. It ends at 0, when no writer is
    // left, or at an error such as an empty pipe with the writer still open; an interrupted read
    // is tried again.
    QByteArray readAll()
    {
        QByteArray out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) out.append(buf, n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        return out;
    }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

// Reads Linux's /proc/self/fd; the System filter is what lets FIFOs, sockets and devices into the
// list. Useful as a difference between two calls, not as a fixed number.
inline int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()); }

class LabelTest : public ::testing::Test {
protected:
    LabelTest()
    {
        // The copy has to be taken before clear(), or the destructor would put back an empty map.
        m_savedMap = portMap();
        portMap().clear();
        m_savedSource = workstationSource();
        m_savedSettings = labelOutputSettings();
        // Environment lookups find nothing and the computer name is fixed, so results do not
        // depend on the machine that runs the tests.
        workstationSource().env = [](const char *) { return std::optional<QString>(); };
        workstationSource().computerName = [] { return kStation; };
        setCompany(1);
    }
    ~LabelTest() override
    {
        portMap() = m_savedMap;
        workstationSource() = m_savedSource;
        labelOutputSettings() = m_savedSettings;
        // The factory is not saved beforehand; it goes back to empty, so a spooler installed by
        // one test does not reach the next.
        setSpoolerFactory({});
    }

    Database &db() { return store.db(); }

    // Runs the dialect's own statement on this store. The constructor selects company 1; a test
    // can call this again to switch.
    void setCompany(double company)
    {
        Query q(db(), db().dialect().setEmpresa());
        q.setFloat(QStringLiteral("empresa"), company);
        q.exec();
    }

    // Maps port to a file of the temporary folder and returns its path. The file exists (the printing
    // never creates its target) and holds "<missing>" until the port is opened, which empties it.
    QString mapFile(const QString &port)
    {
        // LPT1 becomes lpt1.out. Mapping the same port again reuses that path and resets the file
        // to "<missing>".
        const QString path = dir.filePath(port.toLower() + QStringLiteral(".out"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write("<missing>");
        portMap().set(port, {PortTarget::Kind::Device, path, {}});
        return path;
    }
    // The caller owns the FIFO and has to call listen() to act as a printer that reads. Dropping
    // the result closes the read end, while the port stays mapped to the path.
    std::unique_ptr<FifoPrinter> mapFifo(const QString &port)
    {
        auto f = std::make_unique<FifoPrinter>(dir.filePath(port.toLower() + QStringLiteral(".fifo")));
        portMap().set(port, {PortTarget::Kind::Device, f->path(), {}});
        return f;
    }
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        // The same marker as mapFile writes, so a file that cannot be opened and one the printing
        // never touched read alike.
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }

    void exec(const QString &sql, const std::vector<std::pair<QString, QVariant>> &binds = {})
    {
        Query q(db(), sql);
        // Strings, null ones included, are bound as String; anything else, integer ids too, is
        // bound as Float.
        for (const auto &[name, value] : binds) q.bind(name, value, value.typeId() == QMetaType::QString ? DataType::String : DataType::Float);
        q.exec();
    }
    QVariant scalar(const QString &sql) { return store.scalar(sql); }

    // A template left out is passed as a null string for its resolution, and the layout is active
    // unless ativo says otherwise.
    void addLayout(int id, int novo, const QString &sql, const QString &t203 = {}, const QString &t300 = {}, const QString &t600 = {},
                   int ativo = 1)
    {
        exec(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, NOVO_LAYOUT, ATIVO, SQL, LAYOUT_ETIQUETA, "
                            "LAYOUT_ETIQUETA_300DPI, LAYOUT_ETIQUETA_600DPI) VALUES (:ID, 'teste', :NOVO, :ATIVO, :SQL, :T1, :T2, :T3)"),
             {{QStringLiteral("ID"), id}, {QStringLiteral("NOVO"), novo}, {QStringLiteral("ATIVO"), ativo}, {QStringLiteral("SQL"), sql},
              {QStringLiteral("T1"), t203}, {QStringLiteral("T2"), t300}, {QStringLiteral("T3"), t600}});
    }

    struct Campo {
        QString tipo;
        QString formato;
        int tamanho;
        QString conteudo;
    };
    // Record layout lines (ORDEM 1, 2, ...) with their fields in order.
    void addRecordLayout(int id, const QString &sql, const std::vector<std::vector<Campo>> &linhas)
    {
        addLayout(id, 0, sql);
        for (size_t l = 0; l < linhas.size(); ++l) {
            // Keys are derived from the layout id: the first line of layout 7 is 701 and its
            // fields are 70100, 70101 and so on. More than 100 lines in a layout, or 100 fields in
            // a line, would run into the keys of the next one.
            const int reg = id * 100 + int(l) + 1;
            exec(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_REGISTRO VALUES (:R, :ID, :O)"),
                 {{QStringLiteral("R"), reg}, {QStringLiteral("ID"), id}, {QStringLiteral("O"), int(l) + 1}});
            for (size_t c = 0; c < linhas[l].size(); ++c) {
                const Campo &f = linhas[l][c];
                // No column list is given, so the values must follow the table's column order. The
                // field's order number starts at 1, although its key counts from 0.
                exec(QStringLiteral("INSERT INTO TORVA_VEN.LAYOUT_EXP_CAMPO VALUES (:C, :R, :O, :T, :F, :W, :V, 'campo')"),
                     {{QStringLiteral("C"), reg * 100 + int(c)}, {QStringLiteral("R"), reg}, {QStringLiteral("O"), int(c) + 1},
                      {QStringLiteral("T"), f.tipo}, {QStringLiteral("F"), f.formato}, {QStringLiteral("W"), f.tamanho},
                      {QStringLiteral("V"), f.conteudo}});
            }
        }
    }

    // True once the layout's DATA_UTILIZACAO holds a value; addLayout does not set that column.
    bool stamped(int id) { return !scalar(QStringLiteral("SELECT DATA_UTILIZACAO FROM TORVA_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = %1").arg(id)).isNull(); }

    TestStore store;
    QTemporaryDir dir;

private:
    PortMap m_savedMap;
    WorkstationSource m_savedSource;
    LabelOutputSettings m_savedSettings;
};

} // namespace cf::test
