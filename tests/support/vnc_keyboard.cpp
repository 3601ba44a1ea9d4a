/*
 * Acts as a VNC viewer that only sends keys, on the loopback address. Connect retries a TCP
 * connection until a deadline and then runs Handshake. Handshake reads the server's version,
 * answers 3.3, accepts only security type 1, asks for a shared desktop and reads past the server's
 * init message. After that, Press sends a down and an up key event for each key. Send and Receive
 * loop over partial transfers, and every failure stores a message in error_ for Error().
 */
#include "vnc_keyboard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tonquill::test {

namespace {

// Always the loopback address; port 0 lets bind choose a free port.
sockaddr_in LocalAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

} // namespace

// Binding to port 0 makes the kernel pick an unused port, which getsockname reads back before the
// probe socket is closed; any failed step returns 0.
std::uint16_t FreeLocalPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return 0;
    sockaddr_in address = LocalAddress(0);
    socklen_t size = sizeof address;
    std::uint16_t port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

VncKeyboard::~VncKeyboard()
{
    if (socket_ >= 0)
        ::close(socket_);
}

bool VncKeyboard::Connect(std::uint16_t port, std::chrono::milliseconds timeout)
{
    const auto due = std::chrono::steady_clock::now() + timeout;
    const sockaddr_in address = LocalAddress(port);
    while (true) {
        // A new socket is made for each attempt, since one whose connect failed is closed rather
        // than reused.
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0) {
            error_ = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return Handshake();
        error_ = "connecting to port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(socket_);
        socket_ = -1;
        // The deadline is checked only after an attempt, so even a zero timeout tries once; failed
        // attempts are spaced 100 ms apart.
        if (std::chrono::steady_clock::now() >= due)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// RFB 3.3: the server names its version, the viewer answers with 3.3, the
// server chooses the security type (1, none), the viewer asks to share the
// desktop and the server describes its frame buffer and name.
bool VncKeyboard::Handshake()
{
    // The server's version is exactly 12 bytes, as in "RFB 003.008\n", and only its "RFB " prefix
    // is checked.
    char version[12];
    if (!Receive(version, sizeof version))
        return false;
    if (std::memcmp(version, "RFB ", 4) != 0) {
        error_ = "not a VNC server";
        return false;
    }
    if (!Send("RFB 003.003\n", 12))
        return false;
    unsigned char security[4];
    if (!Receive(security, sizeof security))
        return false;
    // In 3.3 the server alone picks security as a 4-byte big-endian number, and only 1 (none) is
    // accepted.
    if (BigEndian32(security) != 1) {
        error_ = "the server asks for security type " + std::to_string(BigEndian32(security));
        return false;
    }
    const unsigned char shared = 1;
    if (!Send(&shared, 1))
        return false;
    // Width, height, pixel format, then the name's length and the name.
    unsigned char init[2 + 2 + 16 + 4];
    if (!Receive(init, sizeof init))
        return false;
    // The name's length sits at offset 20 (2 + 2 + 16); the name is read and dropped so that
    // nothing from the handshake is left unread.
    std::vector<char> name(BigEndian32(init + 20));
    return name.empty() || Receive(name.data(), name.size());
}

bool VncKeyboard::Press(std::uint32_t keysym)
{
    // KeyEvent, message type 4: down flag, two padding bytes, then the keysym big-endian, so
    // KeyReturn 0xff0d becomes 0, 0, 0xff, 0x0d.
    for (const unsigned char down : {1, 0}) {
        const unsigned char event[8] = {4,
                                        down,
                                        0,
                                        0,
                                        static_cast<unsigned char>(keysym >> 24),
                                        static_cast<unsigned char>(keysym >> 16),
                                        static_cast<unsigned char>(keysym >> 8),
                                        static_cast<unsigned char>(keysym)};
        if (!Send(event, sizeof event))
            return false;
    }
    return true;
}

bool VncKeyboard::Send(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed connection into an error result instead of SIGPIPE ending
        // the test program.
        const ssize_t sent = ::send(socket_, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            error_ = std::string("sending: ") + std::strerror(errno);
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool VncKeyboard::Receive(void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        pollfd ready{socket_, POLLIN, 0};
        // Waits at most 10 seconds for each read; a poll timeout returns 0 and counts as no
        // answer.
        const int polled = ::poll(&ready, 1, 10000);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            error_ = "the server did not answer";
            return false;
        }
        const ssize_t got = ::recv(socket_, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // recv returning 0 means the server closed the connection in order.
        if (got <= 0) {
            error_ = got == 0 ? std::string("the server closed the connection")
                              : std::string("receiving: ") + std::strerror(errno);
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace tonquill::test
