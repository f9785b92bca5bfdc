#include "engine/CMidiBuffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

template <typename List>
std::ptrdiff_t IndexOf(const List& blocks, const MidiHeader* header)
{
    auto it = std::find_if(blocks.begin(), blocks.end(), [header](const auto& held) { return held.get() == header; });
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

MMRESULT CMidiBuffers::Check(MMRESULT result)
{
    if (result != MMSYSERR_NOERROR)
        lastError_ = result;
    return result;
}

int CMidiBuffers::AddInputBlock(HMIDIIN hIn, int size)
{
    lastIn_ = hIn;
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
    inBlocks_.push_back(std::move(header));
    inData_.push_back(std::move(data));
    inTaken_.push_back(false);
    if (Check(driver_.InAddBuffer(hIn, raw)) == MMSYSERR_NOERROR)
        return 1;
    // Not queued: no event will bring it back, so it is not held either.
    if (driver_.InUnprepareHeader(hIn, raw) == MMSYSERR_NOERROR) {
        inBlocks_.pop_back();
        inData_.pop_back();
        inTaken_.pop_back();
    }
    return 0;
}

int CMidiBuffers::ReleaseInputBlock(HMIDIIN hIn, MidiHeader* header)
{
    // A header not held may be memory already freed: it is not handed to the driver.
    const auto index = IndexOf(inBlocks_, header);
    if (index < 0)
        return 0;
    if (driver_.InUnprepareHeader(hIn, header) != MMSYSERR_NOERROR)
        return 0;
    inBlocks_.erase(inBlocks_.begin() + index);
    inData_.erase(inData_.begin() + index);
    inTaken_.erase(inTaken_.begin() + index);
    return 1;
}

void CMidiBuffers::MarkInputTaken(const MidiHeader* header)
{
    const auto index = IndexOf(inBlocks_, header);
    if (index >= 0)
        inTaken_[static_cast<std::size_t>(index)] = true;
}

std::vector<const MidiHeader*> CMidiBuffers::ReturnedInput() const
{
    std::vector<const MidiHeader*> returned;
    for (std::size_t i = 0; i < inBlocks_.size(); ++i)
        if ((inBlocks_[i]->dwFlags & MHDR_DONE) && !inTaken_[i])
            returned.push_back(inBlocks_[i].get());
    return returned;
}

void CMidiBuffers::ReleaseAllInput(HMIDIIN hIn)
{
    for (auto& header : inBlocks_)
        driver_.InUnprepareHeader(hIn, header.get());
    inBlocks_.clear();
    inData_.clear();
    inTaken_.clear();
}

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
    outBlocks_.push_back(std::move(header));
    outData_.push_back(std::move(data));
    outKinds_.push_back(kind);
    if (Check(driver_.OutLongMsg(hOut, raw)) == MMSYSERR_NOERROR)
        return 1;
    ReleaseOutputBlock(hOut, raw);
    return 0;
}

int CMidiBuffers::ReleaseOutputBlock(HMIDIOUT hOut, MidiHeader* header)
{
    // A header not held was released already; it may be memory already freed.
    const auto index = IndexOf(outBlocks_, header);
    if (index < 0)
        return 1;
    if (driver_.OutUnprepareHeader(hOut, header) != MMSYSERR_NOERROR)
        return 0;
    outBlocks_.erase(outBlocks_.begin() + index);
    outData_.erase(outData_.begin() + index);
    outKinds_.erase(outKinds_.begin() + index);
    return 1;
}

void CMidiBuffers::ReleaseAllOutput(HMIDIOUT hOut)
{
    for (auto& header : outBlocks_)
        driver_.OutUnprepareHeader(hOut, header.get());
    outBlocks_.clear();
    outData_.clear();
    outKinds_.clear();
}

BlockKind CMidiBuffers::KindOf(const MidiHeader* header) const
{
    const auto index = IndexOf(outBlocks_, header);
    return index < 0 ? ChunkBlock : outKinds_[static_cast<std::size_t>(index)];
}

bool CMidiBuffers::HoldsInput(const MidiHeader* header) const
{
    return IndexOf(inBlocks_, header) >= 0;
}
bool CMidiBuffers::HoldsOutput(const MidiHeader* header) const
{
    return IndexOf(outBlocks_, header) >= 0;
}
