// Capture notifications and the block handler: one notification per filled
// 8192-byte capture block; the handler reads it, processes it and writes it
// into the next block of the playback ring, which starts playing once all
// ring blocks but one are filled.
#include "sound_engine.h"

#include "app_services.h"
#include "bufmath_calls.h"

#include <algorithm>
#include <span>

namespace tonquill {

namespace {

constexpr std::int32_t BlockBytes = 8192;
constexpr std::int32_t CapturingAndLooping = CaptureStatusCapturing | CaptureStatusLooping;

const QString EventsMessage =
    QStringLiteral("Unable to set DirectX events or invalid sound card or sound card in use.") +
    QStringLiteral("\r\rProram will teminate.");

} // namespace

bool SoundEngine::SetEvents()
{
    lastError_ = {};
    const std::int32_t n = std::max(CaptureBufferSize / 8, 0);
    EventIds.assign(static_cast<std::size_t>(n), 0);
    NotifyPositions.assign(static_cast<std::size_t>(n), NotifyPosition{});
    for (std::int32_t i = 0; i < n; ++i) {
        Trap([&] { EventIds[i] = dx->CreateNotifyEvent(this); });
        NotifyPositions[i].eventId = EventIds[i];
    }
    LastWriteBlock = CaptureBufferSize / 4 - 1;
    // Entry k at the last byte of capture block k.
    const std::int32_t bytes = CaptureDesc.bufferBytes;
    for (std::int32_t k = 0; k < n; ++k)
        NotifyPositions[k].offset = k < n - 1 ? (k + 1) * (bytes / n) - 1 : bytes - 1;

    lastError_ = {};
    if (!Trap([&] { dscbLine->SetCaptureNotifications(n, NotifyPositions); })) {
        const TrappedError error = lastError_;
        WriteErrorLog(EventsMessage, 16400, error.number, QString::fromStdString(error.description), state_.HelpFile,
                      300);
        state_.DevicesReady = false;
        return false;
    }
    state_.DevicesReady = true;
    return true;
}

void SoundEngine::StartLooping()
{
    if (!dscbLine)
        return;
    std::int32_t status = 0;
    Trap([&] { status = dscbLine->GetCaptureStatus(); });
    if (status == CapturingAndLooping)
        return;
    WriteBlockIndex = 0;
    AwaitingPlayStart = true;
    WriteOffset = 0;
    CaptureBlockIndex = 0;
    PrefillCount = 0;
    Trap([&] { dscbLine->StartCapture(LoopingFlag); });
}

void SoundEngine::DXCallback(std::int32_t eventid)
{
    DirectXEvent8_DXCallback(eventid);
}

void SoundEngine::DirectXEvent8_DXCallback(std::int32_t eventid)
{
    if (state_.OsMajorVersion >= 6) {
        DirectXVistaCallBack(eventid);
        return;
    }
    HandleBlock(eventid, false);
}

void SoundEngine::DirectXVistaCallBack(std::int32_t eventid)
{
    HandleBlock(eventid, true);
}

// Allocates nothing: the blocks are the engine's own, and every sound call
// copies straight between them and the rings. A failing step ends the
// handling of this notification; the next one is handled normally.
void SoundEngine::HandleBlock(std::int32_t eventid, bool vista)
{
    try {
        const std::size_t entries = std::min<std::size_t>(EventIds.size(), vista ? 4 : 5);
        const auto end = EventIds.begin() + static_cast<std::ptrdiff_t>(entries);
        const auto found = std::find(EventIds.begin(), end, eventid);
        if (found == end)
            return;
        CaptureBlockIndex = static_cast<std::int32_t>(found - EventIds.begin());

        WriteOffset = CaptureBlockIndex * BlockBytes;
        const CaptureRead read =
            dscbLine->ReadCaptureBlock(WriteOffset, BlockBytes, std::as_writable_bytes(std::span(CaptureBlock)), 0);
        // Every captured block is played once at most. A block that capture
        // has begun to overwrite would bring back part of a lap already
        // gone or yet to come; one ending no later than the block played
        // last has been played (a notification handled after a stall of a
        // lap or more finds the ring as it is now). Such blocks are passed
        // over: the output keeps what it has, or falls silent.
        if (read.overwritten) {
            ++lateBlocks_;
            return;
        }
        if (read.end <= playedCaptureEnd_)
            return;
        playedCaptureEnd_ = read.end;
        dsp_.ProcessBlock(CaptureBlock, OutputBlock, processorWindow_);
        if (vista && state_.GateClosed) {
            std::int32_t last = SampleBlockLastIndex;
            bufmath_.SetIntegerArrayZero(OutputBlock.data(), &last);
        }

        WriteOffset = WriteBlockIndex * BlockBytes;
        WriteEnd = WriteOffset + BlockBytes - 1;
        PlaybackCursors = dsb->GetPlaybackCursors();
        auto inBlock = [this](std::int32_t cursor) { return cursor >= WriteOffset && cursor <= WriteEnd; };
        bool collided = inBlock(PlaybackCursors.write);
        if (!vista && (collided || inBlock(PlaybackCursors.play))) {
            collided = true;
            CursorCollision = 1;
        }
        dsb->WritePlaybackBlock(WriteOffset, BlockBytes, std::as_bytes(std::span(OutputBlock)), 0);
        if (collided) {
            dsb->SetPlayPosition(0);
            CursorCollision = 0;
        }

        WriteBlockIndex = WriteBlockIndex >= LastWriteBlock ? 0 : WriteBlockIndex + 1;
        if (AwaitingPlayStart) {
            ++PrefillCount;
            if (PrefillCount == LastWriteBlock) {
                AwaitingPlayStart = false;
                PrefillCount = 0;
                dsb->SetPlayPosition(0);
                dsb->StartPlayback(LoopingFlag);
                if (!vista)
                    CursorCollision = 0;
            }
        }
    } catch (...) {
        blockError_ = DescribeError(std::current_exception());
    }
}

} // namespace tonquill
