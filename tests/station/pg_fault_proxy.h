#pragma once
// A TCP proxy on loopback in front of a PostgreSQL server's unix socket, that can fail a
// connection around the next COMMIT (a simple-query "COMMIT" message, as the driver sends it):
// cut the connection before the COMMIT reaches the server, cut it once the server's reply went
// through, drop the reply and cut (and act as a stopped server after it), or answer the
// COMMIT and then act as a stopped server (every connection cut, every new one refused) until
// started again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cf::test {

class PgFaultProxy {
public:
    enum class Fault { None, CutBeforeCommit, CutAfterCommit, DropCommitReply, StopAfterCommit, DropReplyAndStop };

    explicit PgFaultProxy(std::string socketPath) : m_socket(std::move(socketPath))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~PgFaultProxy()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        if (m_acceptor.joinable()) m_acceptor.join();
        std::lock_guard<std::mutex> l(m_mutex);
        for (std::thread &t : m_links)
            if (t.joinable()) t.join();
    }
    PgFaultProxy(const PgFaultProxy &) = delete;
    PgFaultProxy &operator=(const PgFaultProxy &) = delete;

    int port() const { return m_port; }
    // The next COMMIT meets the fault (once).
    void arm(Fault f) { m_fault = f; }
    bool fired() const { return m_fired; }
    bool stopped() const { return m_stopped; }
    // Acts as a stopped server: every connection cut, every new one refused, until started again.
    void stop() { m_stopped = true; }
    // The stopped server runs again.
    void start() { m_stopped = false; }

private:
    static bool sendAll(int fd, const char *data, std::size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            data += w;
            n -= std::size_t(w);
        }
        return true;
    }
    static std::uint32_t be32(const char *p)
    {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return ntohl(v);
    }

    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (m_stopped) {
                ::close(client); // nobody listens behind
                continue;
            }
            std::lock_guard<std::mutex> l(m_mutex);
            m_links.emplace_back([this, client] { link(client); });
        }
    }

    void link(int client)
    {
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, m_socket.c_str(), sizeof a.sun_path - 1);
        if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        std::string fromClient, fromServer;
        bool startup = true, awaitingReply = false;
        Fault fault = Fault::None;
        bool done = false;
        while (!done && !m_stop) {
            if (m_stopped && !awaitingReply) break; // the server went down under every session
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            char buf[16384];
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0) break;
                fromClient.append(buf, std::size_t(n));
                // Whole messages only: the first ones carry no type byte (SSL, GSS, startup).
                for (;;) {
                    const std::size_t head = startup ? 0 : 1;
                    if (fromClient.size() < head + 4) break;
                    const std::size_t len = head + be32(fromClient.data() + head);
                    if (fromClient.size() < len) break;
                    const std::string msg = fromClient.substr(0, len);
                    fromClient.erase(0, len);
                    if (startup) {
                        const std::uint32_t code = msg.size() >= 8 ? be32(msg.data() + 4) : 0;
                        if (code != 80877103 && code != 80877104) startup = false;
                    } else if (msg[0] == 'Q' && msg.compare(5, 6, "COMMIT") == 0 && m_fault != Fault::None) {
                        fault = m_fault.exchange(Fault::None);
                        if (fault == Fault::CutBeforeCommit) {
                            // The COMMIT never reaches the server: it rolls back when the session ends.
                            m_fired = true;
                            done = true;
                            break;
                        }
                        awaitingReply = true;
                        fromServer.clear();
                    }
                    if (!sendAll(server, msg.data(), msg.size())) done = true;
                }
            }
            if (!done && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0) break;
                if (!awaitingReply) {
                    if (!sendAll(client, buf, std::size_t(n))) break;
                    continue;
                }
                fromServer.append(buf, std::size_t(n));
                // The COMMIT's reply ends with ReadyForQuery ('Z').
                std::size_t at = 0;
                bool ready = false;
                while (fromServer.size() >= at + 5) {
                    const std::size_t len = 1 + be32(fromServer.data() + at + 1);
                    if (fromServer.size() < at + len) break;
                    ready = fromServer[at] == 'Z';
                    at += len;
                    if (ready) break;
                }
                if (!ready) continue;
                m_fired = true;
                if (fault == Fault::StopAfterCommit || fault == Fault::DropReplyAndStop) m_stopped = true;
                if (fault == Fault::CutAfterCommit || fault == Fault::StopAfterCommit)
                    sendAll(client, fromServer.data(), fromServer.size());
                done = true; // the connection ends here
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    std::string m_socket;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false}, m_fired{false}, m_stopped{false};
    std::atomic<Fault> m_fault{Fault::None};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_links;
};

} // namespace cf::test
