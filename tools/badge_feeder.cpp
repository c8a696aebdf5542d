// badge-feeder: a simulated serial badge reader. Opens a pseudo-terminal pair, prints the
// reader's device path (map the station's reader port to it), and sends each badge typed on
// the keyboard, or read from a file, framed as the reader frames it: start string, code, CR LF.
//
//   badge-feeder [--file FILE] [--interval MS] [--start TEXT] [--path-file FILE] [--until-pid PID] [--quiet]
//
// A line "@FILE" typed on the keyboard sends the badges of FILE. The terminal stays open after
// the keyboard input ends, until the process named by --until-pid ends or a signal arrives. A
// station killed while it held the reader leaves the terminal marked exclusive; the feeder clears
// the mark once no process holds the reader, so the station started again reads it.

#include "pty_pair.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

const char *const kUsage =
    "usage: badge-feeder [--file FILE] [--interval MS] [--start TEXT] [--path-file FILE] [--until-pid PID] [--quiet]\n"
    "  Prints the reader's device path; every line typed is sent as one badge (code + CR LF).\n"
    "  --file FILE      send the badges of FILE (one a line) first\n"
    "  --interval MS    pause between badges of a file (default 300)\n"
    "  --start TEXT     start string of each packet (default none)\n"
    "  --path-file FILE also write the device path to FILE\n"
    "  --until-pid PID  end when that process ends\n";

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

struct Feeder {
    cf::tools::PtyPair pty;
    std::string start;
    int intervalMs = 300;
    bool quiet = false;
    long sent = 0;

    bool send(const std::string &badge)
    {
        if (!pty.write(cf::tools::frameBadge(badge, start))) {
            std::cerr << "badge-feeder: write failed\n";
            return false;
        }
        ++sent;
        if (!quiet) std::cerr << "  sent " << badge << "\n";
        return true;
    }

    bool sendFile(const std::string &path)
    {
        std::ifstream in(path);
        if (!in) {
            std::cerr << "badge-feeder: cannot read " << path << "\n";
            return false;
        }
        std::string line;
        while (!g_stop && std::getline(in, line)) {
            const std::string badge = trim(line);
            if (badge.empty() || badge[0] == '#') continue;
            if (!send(badge)) return false;
            pty.drain();
            ::usleep(useconds_t(intervalMs) * 1000);
        }
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    Feeder f;
    std::string file, pathFile;
    long untilPid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--file") file = next();
        else if (a == "--interval") f.intervalMs = std::atoi(next().c_str());
        else if (a == "--start") f.start = next();
        else if (a == "--path-file") pathFile = next();
        else if (a == "--until-pid") untilPid = std::atol(next().c_str());
        else if (a == "--quiet") f.quiet = true;
        else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "badge-feeder: unexpected argument \"" << a << "\"\n" << kUsage;
            return 2;
        }
    }
    if (f.pty.master() < 0) {
        std::cerr << "badge-feeder: " << f.pty.error() << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::cout << f.pty.slavePath() << std::endl;
    if (!pathFile.empty()) {
        const std::string tmp = pathFile + ".tmp";
        std::ofstream(tmp) << f.pty.slavePath() << "\n";
        std::rename(tmp.c_str(), pathFile.c_str());
    }
    if (!file.empty() && !f.sendFile(file)) return 1;

    bool keyboard = true;
    std::string pending;
    while (!g_stop) {
        if (untilPid > 0 && ::kill(pid_t(untilPid), 0) != 0) break;
        // A station killed while it held the reader: the terminal is freed for the next one.
        if (f.pty.releaseStaleExclusive() && !f.quiet)
            std::cerr << "badge-feeder: the reader's last holder ended without closing it; freed for the next\n";
        pollfd p[2] = {{keyboard ? 0 : -1, POLLIN, 0}, {f.pty.master(), POLLIN, 0}};
        if (::poll(p, 2, 200) <= 0) continue;
        if (p[1].revents & POLLIN) f.pty.drain();
        if (keyboard && (p[0].revents & (POLLIN | POLLHUP))) {
            char buf[512];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                keyboard = false;
                continue;
            }
            pending.append(buf, std::size_t(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = trim(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                if (line.empty()) continue;
                if (line[0] == '@') f.sendFile(trim(line.substr(1)));
                else f.send(line);
            }
        }
    }
    if (!f.quiet) std::cerr << "badge-feeder: " << f.sent << " badge(s) sent\n";
    return 0;
}
