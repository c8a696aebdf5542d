#pragma once
// A label printer standing in on a FIFO: the station's printer port is mapped to the FIFO, and
// every label it sends (a ZPL format ^XA ... ^XZ) is written to a file of its own. Text that is
// not ZPL (record layouts) is written as one file once the port has been quiet for a moment.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>

namespace cf::tools {

class LabelSink {
public:
    // outDir empty: labels are counted, not kept.
    LabelSink(std::string fifoPath, std::string outDir) : m_fifo(std::move(fifoPath)), m_outDir(std::move(outDir)) {}
    ~LabelSink()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    LabelSink(const LabelSink &) = delete;
    LabelSink &operator=(const LabelSink &) = delete;

    // Creates the FIFO (replacing a plain file of that name) and opens it. Read and write, so
    // the FIFO stays open between the station's print jobs.
    bool open(std::string *error)
    {
        struct stat st{};
        if (::lstat(m_fifo.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) ::unlink(m_fifo.c_str());
        if (::mkfifo(m_fifo.c_str(), 0600) != 0 && errno != EEXIST) return fail(error, "mkfifo");
        m_fd = ::open(m_fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return fail(error, "open");
        if (!m_outDir.empty()) {
            ::mkdir(m_outDir.c_str(), 0755);
            m_next = nextNumber();
        }
        return true;
    }

    // Reads until stop is set; pollMs bounds the reaction to stop.
    void run(const std::atomic<bool> &stop, int pollMs = 50)
    {
        while (!stop.load()) pollOnce(pollMs);
        finish();
    }

    // Takes what is still in the FIFO and writes out a pending text label.
    void finish()
    {
        pollOnce(0);
        flushText();
    }

    // One wait for data of at most timeoutMs; handles what arrived.
    void pollOnce(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r > 0 && (p.revents & POLLIN)) {
            char buf[8192];
            ssize_t n;
            while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
                m_buffer.append(buf, std::size_t(n));
                bytes.fetch_add(n);
            }
            m_lastData = now();
            split();
        } else if (!m_buffer.empty() && now() - m_lastData > 300'000'000) {
            flushText();
        }
    }

    std::atomic<long> labels{0};
    std::atomic<long> bytes{0};
    std::atomic<std::int64_t> lastLabelNs{0}; // steady clock, when the latest label was complete

    static std::int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    bool fail(std::string *error, const char *what)
    {
        if (error) *error = std::string(what) + " " + m_fifo + ": " + std::strerror(errno);
        return false;
    }

    void split()
    {
        for (;;) {
            const auto start = m_buffer.find_first_not_of("\r\n");
            if (start == std::string::npos) {
                m_buffer.clear();
                return;
            }
            if (start > 0) m_buffer.erase(0, start);
            const auto end = m_buffer.find("^XZ");
            if (end == std::string::npos) return;
            std::size_t stop = end + 3;
            while (stop < m_buffer.size() && (m_buffer[stop] == '\r' || m_buffer[stop] == '\n')) ++stop;
            keep(m_buffer.substr(0, stop), "zpl");
            m_buffer.erase(0, stop);
        }
    }

    void flushText()
    {
        if (m_buffer.find_first_not_of("\r\n") != std::string::npos) keep(m_buffer, "txt");
        m_buffer.clear();
    }

    void keep(const std::string &label, const char *ext)
    {
        if (!m_outDir.empty()) {
            char name[64];
            std::snprintf(name, sizeof name, "/label-%06ld.%s", m_next++, ext);
            if (FILE *f = std::fopen((m_outDir + name).c_str(), "wb")) {
                std::fwrite(label.data(), 1, label.size(), f);
                std::fclose(f);
            }
        }
        lastLabelNs.store(now());
        labels.fetch_add(1);
    }

    // Numbering continues after the files already in the folder.
    long nextNumber() const
    {
        long next = 1;
        if (DIR *d = ::opendir(m_outDir.c_str())) {
            while (dirent *e = ::readdir(d)) {
                long n = 0;
                if (std::sscanf(e->d_name, "label-%ld.", &n) == 1 && n >= next) next = n + 1;
            }
            ::closedir(d);
        }
        return next;
    }

    std::string m_fifo, m_outDir;
    int m_fd = -1;
    std::string m_buffer;
    std::int64_t m_lastData = 0;
    long m_next = 1;
};

} // namespace cf::tools
