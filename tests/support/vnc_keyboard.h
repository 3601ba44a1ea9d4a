// Key presses for the real program when it runs on Qt's VNC platform
// (QT_QPA_PLATFORM=vnc:port=<port>): the test connects as a VNC viewer
// would and sends keys, which go to the program's active window, so it can
// answer a box or press a dialog's default button.
#ifndef TONQUILL_TESTS_SUPPORT_VNC_KEYBOARD_H
#define TONQUILL_TESTS_SUPPORT_VNC_KEYBOARD_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tonquill::test {

// X keysyms of the keys the tests press.
inline constexpr std::uint32_t KeyReturn = 0xff0d;
inline constexpr std::uint32_t KeyEscape = 0xff1b;

// A TCP port of this machine that nothing listens on now (0 when none could
// be found), for the program's VNC server.
std::uint16_t FreeLocalPort();

class VncKeyboard {
public:
    VncKeyboard() = default;
    ~VncKeyboard();
    VncKeyboard(const VncKeyboard&) = delete;
    VncKeyboard& operator=(const VncKeyboard&) = delete;

    // Connects to the server on this machine's port and completes the
    // viewer's handshake, retrying until the server listens or the time is
    // up. False with Error() set when it cannot.
    bool Connect(std::uint16_t port, std::chrono::milliseconds timeout);
    // Presses and releases one key.
    bool Press(std::uint32_t keysym);
    const std::string& Error() const { return error_; }

private:
    bool Handshake();
    bool Send(const void* data, std::size_t size);
    bool Receive(void* data, std::size_t size);

    int socket_ = -1;
    std::string error_;
};

} // namespace tonquill::test

#endif
