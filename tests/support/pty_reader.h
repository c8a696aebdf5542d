#pragma once
// A badge reader at the far end of a pseudo-terminal: the code under test opens slave(), the test
// writes the master. Nothing else holds the slave, so unplug() (closing the master) is seen as a
// hang-up, as when the reader's cable is pulled.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace cf::test {

class PtyReader {
public:
    PtyReader()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)) unplug();
    }
    ~PtyReader() { unplug(); }
    PtyReader(const PtyReader &) = delete;
    PtyReader &operator=(const PtyReader &) = delete;

    bool ok() const { return m_master >= 0; }
    QString slave() const { return QFile::decodeName(::ptsname(m_master)); }
    bool send(const QByteArray &d) { return ::write(m_master, d.constData(), size_t(d.size())) == d.size(); }
    void unplug()
    {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
};

} // namespace cf::test
