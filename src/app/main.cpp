// Process entry: the log is opened before anything else runs, the command line is read,
// then one instance runs its window and message loop.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/main_window.h"
#include "app/startup.h"
#include "config/log.h"
#include "playback/dummy_core.h"
#include "platform/text.h"
#include "platform/window.h"

namespace {

struct LogOpener {
    LogOpener() {
        qmv::config::OpenLogFile(u"qmv.log");
        std::atexit(qmv::config::CloseLogFile);
    }
};
const LogOpener OpenLogBeforeMain;

bool SameWord(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// SIGINT, SIGTERM and SIGHUP (the terminal went away) close the window like any other close
// request, on the UI thread, so the resume point is saved and "quit" is logged.
int WatchTerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
    return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' && arg[0] != '/') continue;
        if (SameWord(arg + 1, "RegServer")) return qmv::playback::RegisterDummyCore() ? 0 : 1;
        if (SameWord(arg + 1, "UnregServer")) return qmv::playback::UnregisterDummyCore() ? 0 : 1;
    }

    int signals = WatchTerminationSignals();
    int exitCode = 0;
    if (!qmv::app::PreMessageLoop(exitCode)) return exitCode;
    if (signals >= 0) {
        qmv::platform::AddLoopWaitSource(signals, [signals] {
            signalfd_siginfo info;
            while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
            qmv::platform::PostMessage(qmv::app::MainWindow, qmv::platform::msg::Close);
        });
    }
    return qmv::platform::RunMessageLoop();
}
