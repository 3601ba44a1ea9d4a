// The block path: the notification table, the prefill and the block
// handler, and the silence fill of both blocks and both buffers.
#include "block_path.h"

#include "bufmath_calls.h"
#include "program_state.h"

#include <algorithm>
#include <span>

namespace tonquill {

namespace {

constexpr std::int32_t CapturingAndLooping = CaptureStatusCapturing | CaptureStatusLooping;

const QString EventsMessage =
    QStringLiteral("Unable to set DirectX events or invalid sound card or sound card in use.") +
    QStringLiteral("\r\rProram will teminate.");

} // namespace

BlockPath::BlockPath(Parts parts)
    : state_(parts.state), dsp_(parts.dsp), processorWindow_(parts.processorWindow), bufmath_(parts.bufmath),
      dx_(parts.dx), dscbLine_(parts.dscbLine), dsb_(parts.dsb), captureDesc_(parts.CaptureDesc),
      captureBufferSize_(parts.CaptureBufferSize), sink_(parts.sink), log_(parts.log), lastError_(parts.lastError)
{
}

bool BlockPath::SetEvents()
{
    lastError_ = {};
    const std::int32_t n = std::max(captureBufferSize_ / 8, 0);
    EventIds.assign(static_cast<std::size_t>(n), 0);
    NotifyPositions.assign(static_cast<std::size_t>(n), NotifyPosition{});
    for (std::int32_t i = 0; i < n; ++i) {
        Trap([&] { EventIds[i] = dx_->CreateNotifyEvent(&sink_); });
        NotifyPositions[i].eventId = EventIds[i];
    }
    LastWriteBlock = captureBufferSize_ / 4 - 1;
    // Entry k at the last byte of capture block k.
    const std::int32_t bytes = captureDesc_.bufferBytes;
    for (std::int32_t k = 0; k < n; ++k)
        NotifyPositions[k].offset = k < n - 1 ? (k + 1) * (bytes / n) - 1 : bytes - 1;

    lastError_ = {};
    if (!Trap([&] { dscbLine_->SetCaptureNotifications(n, NotifyPositions); })) {
        const TrappedError error = lastError_;
        log_.WriteErrorLog(EventsMessage, 16400, error.number, QString::fromStdString(error.description),
                           state_.HelpFile, 300);
        state_.DevicesReady = false;
        return false;
    }
    state_.DevicesReady = true;
    return true;
}

void BlockPath::Rewind()
{
    WriteBlockIndex = 0;
    AwaitingPlayStart = true;
    WriteOffset = 0;
    CaptureBlockIndex = 0;
    PrefillCount = 0;
}

void BlockPath::StartLooping()
{
    if (!dscbLine_)
        return;
    std::int32_t status = 0;
    Trap([&] { status = dscbLine_->GetCaptureStatus(); });
    if (status == CapturingAndLooping)
        return;
    Rewind();
    Trap([&] { dscbLine_->StartCapture(LoopingFlag); });
}

void BlockPath::NewCaptureStream()
{
    playedCaptureEnd_ = 0;
    lateBlocks_ = 0;
}

void BlockPath::PassOver(std::int64_t end)
{
    if (end <= playedCaptureEnd_)
        return;
    lateBlocks_ += (end - playedCaptureEnd_) / BlockBytes;
    playedCaptureEnd_ = end;
}

// Allocates nothing: the blocks are the block path's own, and every sound
// call copies straight between them and the rings.
void BlockPath::OnNotification(std::int32_t eventid, bool vista)
{
    bool owed = false; // taken from capture, not yet in the playback ring
    try {
        const std::size_t entries = std::min<std::size_t>(EventIds.size(), vista ? 4 : 5);
        const auto end = EventIds.begin() + static_cast<std::ptrdiff_t>(entries);
        const auto found = std::find(EventIds.begin(), end, eventid);
        if (found == end)
            return;
        CaptureBlockIndex = static_cast<std::int32_t>(found - EventIds.begin());

        WriteOffset = CaptureBlockIndex * BlockBytes;
        const CaptureRead read =
            dscbLine_->ReadCaptureBlock(WriteOffset, BlockBytes, std::as_writable_bytes(std::span(CaptureBlock)), 0);
        // Every captured block is played once at most, and every block that
        // is not is counted late, once. A block that capture has begun to
        // overwrite is lost, with every block before it not yet played. One
        // ending no later than the played end has been played or counted (a
        // notification handled after a stall of a lap or more finds the ring
        // as it is now). Blocks between the played end and the start of the
        // block played now were lapped before their notifications came.
        if (read.overwritten) {
            PassOver(read.end);
            return;
        }
        if (read.end <= playedCaptureEnd_)
            return;
        PassOver(read.end - BlockBytes);
        playedCaptureEnd_ = read.end;
        owed = true;

        dsp_.ProcessBlock(CaptureBlock, OutputBlock, processorWindow_);
        if (vista && state_.GateClosed) {
            std::int32_t last = SampleBlockLastIndex;
            bufmath_.SetIntegerArrayZero(OutputBlock.data(), &last);
        }

        WriteOffset = WriteBlockIndex * BlockBytes;
        WriteEnd = WriteOffset + BlockBytes - 1;
        PlaybackCursors = dsb_->GetPlaybackCursors();
        auto inBlock = [this](std::int32_t cursor) { return cursor >= WriteOffset && cursor <= WriteEnd; };
        bool collided = inBlock(PlaybackCursors.write);
        if (!vista && (collided || inBlock(PlaybackCursors.play))) {
            collided = true;
            CursorCollision = 1;
        }
        dsb_->WritePlaybackBlock(WriteOffset, BlockBytes, std::as_bytes(std::span(OutputBlock)), 0);
        owed = false;
        // Playback has reached the block just written: it goes on from that
        // block's start, the newest audio, so that nothing it has played
        // comes again.
        if (collided) {
            dsb_->SetPlayPosition(WriteOffset);
            CursorCollision = 0;
        }

        WriteBlockIndex = WriteBlockIndex >= LastWriteBlock ? 0 : WriteBlockIndex + 1;
        if (AwaitingPlayStart) {
            ++PrefillCount;
            if (PrefillCount == LastWriteBlock) {
                AwaitingPlayStart = false;
                PrefillCount = 0;
                dsb_->SetPlayPosition(0);
                dsb_->StartPlayback(LoopingFlag);
                if (!vista)
                    CursorCollision = 0;
            }
        }
    } catch (...) {
        if (owed)
            ++lateBlocks_;
        blockError_ = DescribeError(std::current_exception());
    }
}

void BlockPath::Erase()
{
    std::int32_t last = SampleBlockLastIndex;
    Trap([&] { bufmath_.SetIntegerArrayZero(OutputBlock.data(), &last); });
    Trap([&] { bufmath_.SetIntegerArrayZero(CaptureBlock.data(), &last); });

    if (dscbLine_) {
        Trap([&] {
            const std::int32_t size = dscbLine_->GetCaptureBufferCaps().Field(BufferBytesField);
            const std::vector<std::byte> silence(static_cast<std::size_t>(size) + 1);
            dscbLine_->ClearCaptureBuffer(0, size, silence, EntireBufferFlag);
        });
    }
    if (dsb_) {
        Trap([&] {
            const std::int32_t size = dsb_->GetPlaybackBufferCaps().Field(BufferBytesField);
            Trap([&] { PlaybackCursors = dsb_->GetPlaybackCursors(); });
            const std::vector<std::byte> silence(static_cast<std::size_t>(size) + 1);
            dsb_->WritePlaybackBlock(PlaybackCursors.play, size, silence, EntireBufferFlag);
        });
    }
}

} // namespace tonquill
