// label-sink: a simulated label printer. Creates a FIFO for a printer port to be mapped to and
// writes every label the station sends to a file of its own in the output folder.
//
//   label-sink FIFO OUTDIR [--until-pid PID]

#include "label_sink.h"

#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--until-pid")) {
        std::cerr << "usage: label-sink FIFO OUTDIR [--until-pid PID]\n";
        return 2;
    }
    const long untilPid = argc == 5 ? std::atol(argv[4]) : 0;
    cf::tools::LabelSink sink(argv[1], argv[2]);
    std::string error;
    if (!sink.open(&error)) {
        std::cerr << "label-sink: " << error << "\n";
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    while (!g_stop) {
        if (untilPid > 0 && ::kill(pid_t(untilPid), 0) != 0) break;
        sink.pollOnce(200);
    }
    sink.finish();
    std::cerr << "label-sink: " << sink.labels.load() << " label(s), " << sink.bytes.load() << " byte(s)\n";
    return 0;
}
