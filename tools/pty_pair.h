#pragma once
// A pseudo-terminal pair standing in for a serial badge reader: the station opens the slave
// path as its reader port, and badges written to the master arrive there as serial data.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cf::tools {

class PtyPair {
public:
    // Opens the pair; on failure error() says why and master() is -1.
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            fail("posix_openpt");
            return;
        }
        const char *name = ::ptsname(m_master);
        if (!name) {
            fail("ptsname");
            return;
        }
        m_slavePath = name;
        // Kept open so the master never sees a hang-up while the station closes and reopens its port.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_slave < 0) {
            fail("open slave");
            return;
        }
        termios t{};
        if (::tcgetattr(m_slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_slave, TCSANOW, &t);
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int master() const { return m_master; }
    const std::string &slavePath() const { return m_slavePath; }
    const std::string &error() const { return m_error; }

    // Writes the whole text to the master (waits while the terminal's buffer is full).
    bool write(const std::string &data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(m_master, data.data() + done, data.size() - done);
            if (n > 0) {
                done += std::size_t(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                drain();
                ::usleep(1000);
            }
        }
        return true;
    }

    // A reader killed while it held the terminal leaves it marked exclusive (TIOCEXCL); since this
    // side keeps the terminal open, the mark outlives its holder and no one may open it again. A
    // holder that is alive also keeps an advisory lock on its descriptor (as the station's reader
    // port does): a mark seen twice in a row with no lock held (not a holder between its open and
    // its lock) is cleared. True when it cleared one.
    bool releaseStaleExclusive()
    {
        int exclusive = 0;
        if (m_slave < 0 || ::ioctl(m_slave, TIOCGEXCL, &exclusive) != 0 || exclusive == 0 ||
            ::flock(m_slave, LOCK_EX | LOCK_NB) != 0) {
            m_staleSeen = false;
            return false;
        }
        ::flock(m_slave, LOCK_UN);
        if (!m_staleSeen) {
            m_staleSeen = true;
            return false;
        }
        m_staleSeen = false;
        return ::ioctl(m_slave, TIOCNXCL) == 0;
    }

    // Discards what the station wrote back to the reader.
    void drain()
    {
        char buf[512];
        while (::read(m_master, buf, sizeof buf) > 0) {
        }
    }

private:
    void fail(const char *what)
    {
        m_error = std::string(what) + ": " + std::strerror(errno);
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

    int m_master = -1;
    int m_slave = -1;
    bool m_staleSeen = false;
    std::string m_slavePath;
    std::string m_error;
};

// A badge as the reader frames it: start string, code, CR LF.
inline std::string frameBadge(const std::string &badge, const std::string &start = {})
{
    return start + badge + "\r\n";
}

} // namespace cf::tools
