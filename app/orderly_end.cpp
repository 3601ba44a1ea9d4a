#include "orderly_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace tonquill {

namespace {

// The handler only writes a byte; the UI thread reads it and does the work.
int signalPipe[2] = {-1, -1};

// The signals that end the program in order: kill's default, Ctrl+C in a
// terminal, and the terminal closing.
constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousActions[std::size(EndingSignals)] {};
// Which of them this program handles: SIGINT and SIGHUP stay ignored when
// they were ignored at start (nohup, a background job of a script), as
// shells and daemons leave them.
bool handled[std::size(EndingSignals)] {};

bool IgnoredAtStart(int signal)
{
    struct sigaction current {};
    return signal != SIGTERM && sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

extern "C" void OnTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

OrderlyEnd::OrderlyEnd(std::function<void()> closeMainWindow, QObject* parent)
    : QObject(parent), closeMainWindow_(std::move(closeMainWindow))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        std::perror("tonquill: no termination signal handling");
    } else {
        notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &OrderlyEnd::OnSignal);
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
            handled[i] = !IgnoredAtStart(EndingSignals[i]);
            if (handled[i] && sigaction(EndingSignals[i], &action, &previousActions[i]) != 0) {
                handled[i] = false;
                std::perror("tonquill: a termination signal cannot be handled");
            }
        }
    }

#ifndef QT_NO_SESSIONMANAGER
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { closeMainWindow_(); });
    }
#endif
}

OrderlyEnd::~OrderlyEnd()
{
    if (notifier_ != nullptr) {
        for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
            if (handled[i])
                sigaction(EndingSignals[i], &previousActions[i], nullptr);
        }
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void OrderlyEnd::OnSignal()
{
    char bytes[16];
    while (::read(signalPipe[1], bytes, sizeof bytes) > 0) {
    }
    try {
        closeMainWindow_();
    } catch (...) {
        std::fputs("tonquill: the close on a termination signal failed\n", stderr);
    }
}

} // namespace tonquill
