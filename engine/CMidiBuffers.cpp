/*
 * Owns the memory of MIDI blocks while the driver works on them through raw pointers. A block is
 * allocated, prepared, entered in in_ or out_ and only then handed to the driver. It leaves its
 * list once its header is unprepared, singly or with all the others.
 */
#include "engine/CMidiBuffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Compares addresses without reading through header, so a pointer to a freed block can be looked
// up; -1 when it is not held.
template <typename List>
std::ptrdiff_t IndexOf(const List& blocks, const MidiHeader* header)
{
    auto it =
        std::find_if(blocks.begin(), blocks.end(), [header](const auto& held) { return held.header.get() == header; });
    return it == blocks.end() ? -1 : it - blocks.begin();
}

}  // namespace

CMidiBuffers::~CMidiBuffers()
{
    ReleaseAllInput(lastIn_);
}

CMidiBuffers::Data CMidiBuffers::AllocateData(std::uint32_t size)
{
    // A block of 0 bytes is still a block; give it one byte of room so that it has an address.
    return Data(static_cast<std::uint8_t*>(std::calloc(std::max<std::uint32_t>(size, 1), 1)));
}

// A success leaves the earlier failure in place, so LastError does not tell whether the latest
// call worked.
MMRESULT CMidiBuffers::Check(MMRESULT result)
{
    if (result != MMSYSERR_NOERROR)
        lastError_ = result;
    return result;
}

int CMidiBuffers::AddInputBlock(HMIDIIN hIn, int size)
{
    lastIn_ = hIn;
    // The cast below would turn -1 into 4294967295 bytes.
    if (size < 0)
        return 0;
    auto header = std::unique_ptr<MidiHeader>(new (std::nothrow) MidiHeader());
    Data data = AllocateData(static_cast<std::uint32_t>(size));
    if (!header || !data) {
        lastError_ = MMSYSERR_NOMEM;
        return 0;
    }
    header->lpData = data.get();
    header->dwBufferLength = static_cast<std::uint32_t>(size);
    if (Check(driver_.InPrepareHeader(hIn, header.get())) != MMSYSERR_NOERROR)
        return 0;
    MidiHeader* raw = header.get();
    // The moves leave header and data at their addresses, so raw and lpData stay valid even when
    // the vector grows.
    in_.push_back(Block{std::move(header), std::move(data)});
    if (Check(driver_.InAddBuffer(hIn, raw)) == MMSYSERR_NOERROR)
        return 1;
    // Not queued: no event will bring it back, so it is not held either.
    if (driver_.InUnprepareHeader(hIn, raw) == MMSYSERR_NOERROR)
        in_.pop_back();
    return 0;
}

int CMidiBuffers::ReleaseInputBlock(HMIDIIN hIn, MidiHeader* header)
{
    // A header not held may be memory already freed: it is not handed to the driver.
    const auto index = IndexOf(in_, header);
    if (index < 0)
        return 0;
    // A refusal keeps the block held, so memory the driver may still use is not freed.
    if (driver_.InUnprepareHeader(hIn, header) != MMSYSERR_NOERROR)
        return 0;
    in_.erase(in_.begin() + index);
    return 1;
}

void CMidiBuffers::MarkInputTaken(const MidiHeader* header)
{
    const auto index = IndexOf(in_, header);
    if (index >= 0)
        in_[static_cast<std::size_t>(index)].taken = true;
}

std::vector<const MidiHeader*> CMidiBuffers::ReturnedInput() const
{
    std::vector<const MidiHeader*> returned;
    // With one block done and taken, a second done and a third still queued, only the second is
    // returned.
    for (const Block& block : in_)
        if ((block.header->dwFlags & MHDR_DONE) && !block.taken)
            returned.push_back(block.header.get());
    return returned;
}

// Frees the blocks whatever the driver answers, so it must have finished with them before this
// call.
void CMidiBuffers::ReleaseAllInput(HMIDIIN hIn)
{
    for (const Block& block : in_)
        driver_.InUnprepareHeader(hIn, block.header.get());
    in_.clear();
}

// Sends a copy, so the caller may reuse bytes at once; they are not read when length is 0.
int CMidiBuffers::SendLongBlock(HMIDIOUT hOut, std::uint32_t length, const std::uint8_t* bytes, BlockKind kind)
{
    lastOut_ = hOut;
    auto header = std::unique_ptr<MidiHeader>(new (std::nothrow) MidiHeader());
    Data data = AllocateData(length);
    if (!header || !data) {
        lastError_ = MMSYSERR_NOMEM;
        return 0;
    }
    if (length > 0)
        std::memcpy(data.get(), bytes, length);
    header->lpData = data.get();
    header->dwBufferLength = length;
    if (Check(driver_.OutPrepareHeader(hOut, header.get())) != MMSYSERR_NOERROR)
        return 0;
    MidiHeader* raw = header.get();
    out_.push_back(Block{std::move(header), std::move(data), false, kind});
    if (Check(driver_.OutLongMsg(hOut, raw)) == MMSYSERR_NOERROR)
        return 1;
    // This release bypasses Check, so LastError keeps the reason the send failed.
    ReleaseOutputBlock(hOut, raw);
    return 0;
}

int CMidiBuffers::ReleaseOutputBlock(HMIDIOUT hOut, MidiHeader* header)
{
    // A header not held was released already; it may be memory already freed.
    const auto index = IndexOf(out_, header);
    if (index < 0)
        return 1;
    if (driver_.OutUnprepareHeader(hOut, header) != MMSYSERR_NOERROR)
        return 0;
    out_.erase(out_.begin() + index);
    return 1;
}

void CMidiBuffers::ReleaseAllOutput(HMIDIOUT hOut)
{
    for (const Block& block : out_)
        driver_.OutUnprepareHeader(hOut, block.header.get());
    out_.clear();
}

// A header not held also gives ChunkBlock; HoldsOutput tells the two apart.
BlockKind CMidiBuffers::KindOf(const MidiHeader* header) const
{
    const auto index = IndexOf(out_, header);
    return index < 0 ? ChunkBlock : out_[static_cast<std::size_t>(index)].kind;
}

bool CMidiBuffers::HoldsInput(const MidiHeader* header) const
{
    return IndexOf(in_, header) >= 0;
}
// Stays true after the driver has finished with the block, until it is released.
bool CMidiBuffers::HoldsOutput(const MidiHeader* header) const
{
    return IndexOf(out_, header) >= 0;
}
