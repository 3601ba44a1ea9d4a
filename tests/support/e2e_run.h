// One end-to-end run of the real program on a private sound server, for
// either sound path: the program started with its settings, the input fed
// into the server's feed in real time once it records, and what the pipe sink
// played compared with the block processor's output (e2e_comparison.h).
#ifndef TONQUILL_TESTS_SUPPORT_E2E_RUN_H
#define TONQUILL_TESTS_SUPPORT_E2E_RUN_H

#include "e2e_comparison.h"
#include "e2e_program.h"

#include <QProcess>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tonquill::test {

class PrivateSoundServer;

// The program's devices and environment: on the sound-server path the
// server's own devices and its client environment; on the legacy path the
// devices of an ALSA card whose plugins reach the server.
// recording, when given, runs once the program records, before the input
// is fed.
Match RunOnServer(PrivateSoundServer& server, const EndToEndSettings& settings,
                  const std::vector<std::pair<std::string, std::string>>& environment, int rate,
                  const SignalTiming& timing, const std::function<void(const QProcess&)>& recording = {});

// A machine under heavy load can still spoil a run (a block of the rig's
// source or of the program arriving too late to be played); such a run is
// reported and tried again, up to `attempts` runs. A fault of the engine
// fails every attempt. The last run's match.
Match FirstGoodRun(int attempts, const std::function<Match()>& run);

} // namespace tonquill::test

#endif
