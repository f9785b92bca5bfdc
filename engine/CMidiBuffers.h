// The registry of every MIDI block in use: input blocks queued at the input port and output
// blocks handed to the output port. A block is released once, by whoever meets its completion or
// by the close of its port. Lookups compare header addresses and take the first match.
//
// Threading: called by the engine with its lock held, from the UI thread or the sender thread.
#pragma once

#include "engine/mididriver/CMidiDriver.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

enum BlockKind : std::uint8_t {
    ChunkBlock = 0,    // a piece of a file being sent
    RequestBlock = 1,  // a request sent before receiving
};

class CMidiBuffers {
public:
    explicit CMidiBuffers(CMidiDriver& driver) : driver_(driver) {}
    virtual ~CMidiBuffers();
    CMidiBuffers(const CMidiBuffers&) = delete;
    CMidiBuffers& operator=(const CMidiBuffers&) = delete;

    // All return 1 on success and 0 on failure.
    int AddInputBlock(HMIDIIN hIn, int size);
    int ReleaseInputBlock(HMIDIIN hIn, MidiHeader* header);
    void ReleaseAllInput(HMIDIIN hIn);
    int SendLongBlock(HMIDIOUT hOut, std::uint32_t length, const std::uint8_t* bytes, BlockKind kind);
    int ReleaseOutputBlock(HMIDIOUT hOut, MidiHeader* header);
    void ReleaseAllOutput(HMIDIOUT hOut);

    // The kind of a held output block.
    BlockKind KindOf(const MidiHeader* header) const;
    bool HoldsInput(const MidiHeader* header) const;
    // Notes that the engine has taken a given-back input block's bytes (it stays held until it
    // is released, which may fail).
    void MarkInputTaken(const MidiHeader* header);
    // The input blocks the driver has given back (MHDR_DONE) whose bytes nobody has taken yet,
    // in the order they were queued, which is the order the driver fills them.
    std::vector<const MidiHeader*> ReturnedInput() const;
    bool HoldsOutput(const MidiHeader* header) const;
    // The driver's answer to the last failed operation; MMSYSERR_NODRIVER: the port is gone.
    MMRESULT LastError() const { return lastError_; }
    std::size_t InputCount() const { return in_.size(); }
    std::size_t OutputCount() const { return out_.size(); }

private:
    struct FreeData {
        void operator()(std::uint8_t* data) const { std::free(data); }
    };
    using Data = std::unique_ptr<std::uint8_t[], FreeData>;
    // One block held: its header, the data area the header points to, and what the engine knows
    // of it.
    struct Block {
        std::unique_ptr<MidiHeader> header;
        Data data;
        bool taken = false;           // input: the engine has taken its bytes
        BlockKind kind = ChunkBlock;  // output: what it carries
    };
    // Zero-filled without being written: the pages of a large block are committed only as
    // bytes arrive in them. Null when it cannot be had.
    static Data AllocateData(std::uint32_t size);
    MMRESULT Check(MMRESULT result);  // notes a failure for LastError

    CMidiDriver& driver_;
    std::vector<Block> in_;   // in the order queued
    std::vector<Block> out_;  // in the order sent
    HMIDIIN lastIn_ = nullptr;
    HMIDIOUT lastOut_ = nullptr;
    MMRESULT lastError_ = MMSYSERR_NOERROR;
};
