// The block path: the capture buffer is cut into 8192-byte blocks (one
// SampleBlock each), each filled block brings a notification, and the
// handler reads the block, processes it and writes it into the next block of
// the looping playback ring, twice the capture size, which starts playing
// once all ring blocks but one are filled.
//
// Every captured block is played once at most, and every block that is
// never played is counted in LateBlocks: a block that capture overwrote
// before its notification was handled, one skipped over by a stall longer
// than the capture ring, and one whose handling failed on the way out.
//
// The block path reaches the rest of the program only through the parts it
// is given; the sound engine owns it and keeps device creation, restart and
// the diagnostic log. Everything runs on the UI thread.
#ifndef TONQUILL_AUDIO_BLOCK_PATH_H
#define TONQUILL_AUDIO_BLOCK_PATH_H

#include "block_processor.h"
#include "direct_sound.h"
#include "trapped_error.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tonquill {

struct ProgramState;
class BufMathCalls;

// Where the block path reports that its notifications cannot be registered.
class BlockPathLog {
public:
    virtual ~BlockPathLog() = default;
    // Appends a report to the diagnostic log and shows tStr.
    virtual std::int32_t WriteErrorLog(const QString& tStr, std::int32_t Buttons, std::int32_t e_number,
                                       const QString& e_descp, const QString& Help, std::int32_t Topic) = 0;
};

class BlockPath {
public:
    static constexpr std::int32_t BlockBytes = 8192;

    // What the block path works with; all must outlive it. The sound
    // objects and the capture size are the owner's, replaced by device
    // creation.
    struct Parts {
        ProgramState& state; // DevicesReady (written), GateClosed, HelpFile
        ProcessingState& dsp;
        BlockProcessorWindow& processorWindow;
        BufMathCalls& bufmath;
        DirectXRoot& dx;
        SoundRef<CaptureBuffer>& dscbLine;
        SoundRef<PlaybackBuffer>& dsb;
        const BufferDescription& CaptureDesc;
        const std::int32_t& CaptureBufferSize; // KiB
        DirectXEvent8& sink;                   // where the notifications go
        BlockPathLog& log;
        TrappedError& lastError; // the owner's error state, for the trapped steps
    };

    explicit BlockPath(Parts parts);
    BlockPath(const BlockPath&) = delete;
    BlockPath& operator=(const BlockPath&) = delete;

    // Builds the notification table, one entry at the last byte of each
    // capture block, and registers it on the capture buffer. False, with
    // the failure logged and DevicesReady cleared, when registering fails.
    bool SetEvents();
    // Arms the prefill: writing starts again at ring block 0 and playback
    // waits until all ring blocks but one are filled.
    void Rewind();
    // Rewinds and starts looping capture, unless it loops already.
    void StartLooping();
    // Handles one notification: the block is read, processed and written
    // into the playback ring. Allocates nothing; a failing step ends the
    // handling of this notification only. vista: the endpoint path's
    // handler (four table entries, silence while the gate is closed, only
    // the write cursor tested for a collision).
    void OnNotification(std::int32_t eventid, bool vista);
    // Silences both blocks and both buffers; the streams go on.
    void Erase();
    // A new capture buffer counts its stream from 0: forgets where playing
    // stood and starts the late count again.
    void NewCaptureStream();

    // Captured blocks that were never played.
    std::int64_t LateBlocks() const { return lateBlocks_; }
    // The error that ended the handling of the latest failing block.
    const TrappedError& BlockError() const { return blockError_; }

    // Notification table.
    std::vector<std::int32_t> EventIds;
    std::vector<NotifyPosition> NotifyPositions;

    // Stream fields.
    std::int32_t LastWriteBlock = 0;
    SampleBlock CaptureBlock{};
    SampleBlock OutputBlock{};
    std::int32_t CaptureBlockIndex = 0;
    std::int32_t WriteBlockIndex = 0;
    std::int32_t WriteOffset = 0;
    std::int32_t WriteEnd = 0;
    ::tonquill::PlaybackCursors PlaybackCursors;
    std::int32_t CursorCollision = 0;
    bool AwaitingPlayStart = false;
    std::int32_t PrefillCount = 0;

private:
    bool Trap(const std::function<void()>& step) { return TrapStep(step, lastError_); }
    // Counts the blocks from the played end up to end as lost and moves the
    // played end there.
    void PassOver(std::int64_t end);

    ProgramState& state_;
    ProcessingState& dsp_;
    BlockProcessorWindow& processorWindow_;
    BufMathCalls& bufmath_;
    DirectXRoot& dx_;
    SoundRef<CaptureBuffer>& dscbLine_;
    SoundRef<PlaybackBuffer>& dsb_;
    const BufferDescription& captureDesc_;
    const std::int32_t& captureBufferSize_;
    DirectXEvent8& sink_;
    BlockPathLog& log_;
    TrappedError& lastError_;
    TrappedError blockError_;
    // Where the captured stream has been dealt with up to: every block
    // ending there or before has been played or counted late.
    std::int64_t playedCaptureEnd_ = 0;
    std::int64_t lateBlocks_ = 0;
};

} // namespace tonquill

#endif
