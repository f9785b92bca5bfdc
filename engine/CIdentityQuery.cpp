#include "engine/CIdentityQuery.h"

#include "engine/platform/CDispatcher.h"
#include "engine/platform/Messages.h"

#include <utility>

namespace {

constexpr std::uint8_t kUniversalNonRealTime = 0x7E;
constexpr std::uint8_t kGeneralInformation = 0x06;
constexpr std::uint8_t kIdentityReply = 0x02;

// "the MIDI input 'name'", or its number when it has no name.
std::string PortText(CMidiDriver& driver, unsigned deviceId, bool input)
{
    std::string name;
    const MMRESULT result = input ? driver.InGetDevName(deviceId, name) : driver.OutGetDevName(deviceId, name);
    return std::string("the MIDI ") + (input ? "input" : "output") + " " +
           (result == MMSYSERR_NOERROR ? "'" + name + "'" : std::to_string(deviceId));
}

std::string OpenFailureText(const std::string& port, MMRESULT result)
{
    if (result == MMSYSERR_ALLOCATED)
        return port + " is in use (by MIDI thru, a transfer or another program)";
    if (result == MMSYSERR_BADDEVICEID)
        return port + " is not there";
    return port + " could not be opened (error " + std::to_string(result) + ")";
}

}  // namespace

CIdentityQuery::CIdentityQuery(CMidiDriver& driver, CDispatcher& dispatcher)
    : driver_(driver), dispatcher_(dispatcher), messages_(kLongestReply)
{
}

CIdentityQuery::~CIdentityQuery()
{
    Cancel();
}

std::string CIdentityQuery::Start(unsigned inputDevice, unsigned outputDevice, std::chrono::milliseconds wait,
                                  Done done)
{
    Cancel();
    outcome_ = {};
    messages_.Reset();
    const MidiCallback callback{&dispatcher_, this};

    const std::string inputText = PortText(driver_, inputDevice, true);
    inputText_ = inputText;
    if (const MMRESULT result = driver_.InOpen(&in_, inputDevice, callback); result != MMSYSERR_NOERROR) {
        in_ = nullptr;
        return OpenFailureText(inputText, result);
    }
    for (Block& block : blocks_) {
        block.header = MidiHeader{};
        block.header.lpData = block.data.data();
        block.header.dwBufferLength = static_cast<std::uint32_t>(block.data.size());
        if (driver_.InPrepareHeader(in_, &block.header) != MMSYSERR_NOERROR ||
            driver_.InAddBuffer(in_, &block.header) != MMSYSERR_NOERROR) {
            blocksPrepared_ = true;
            Close();
            return inputText + " does not take blocks to record into";
        }
    }
    blocksPrepared_ = true;
    // Recording before the request goes out: an answer that comes at once is not missed.
    if (driver_.InStart(in_) != MMSYSERR_NOERROR) {
        Close();
        return inputText + " does not start";
    }

    const std::string outputText = PortText(driver_, outputDevice, false);
    if (const MMRESULT result = driver_.OutOpen(&out_, outputDevice, callback); result != MMSYSERR_NOERROR) {
        out_ = nullptr;
        Close();
        return OpenFailureText(outputText, result);
    }
    requestBytes_ = kRequest;
    request_ = MidiHeader{};
    request_.lpData = requestBytes_.data();
    request_.dwBufferLength = static_cast<std::uint32_t>(requestBytes_.size());
    if (driver_.OutPrepareHeader(out_, &request_) != MMSYSERR_NOERROR ||
        driver_.OutLongMsg(out_, &request_) != MMSYSERR_NOERROR) {
        Close();
        return "the identity request could not be sent to " + outputText;
    }

    running_ = true;
    done_ = std::move(done);
    endPosted_ = false;
    timer_.Start(wait, [this] {
        if (!endPosted_.exchange(true))
            dispatcher_.PostTask(this, [this] { Finish(); });
    });
    return {};
}

void CIdentityQuery::Cancel()
{
    if (!running_ && !in_ && !out_)
        return;
    Close();
    done_ = nullptr;
}

void CIdentityQuery::Close()
{
    // The timer thread only posts, so it is joined before anything it could post is purged.
    timer_.Stop();
    running_ = false;
    if (in_) {
        driver_.InReset(in_);  // every block comes back before this returns
        if (blocksPrepared_)
            for (Block& block : blocks_)
                driver_.InUnprepareHeader(in_, &block.header);
        driver_.InClose(in_);
        in_ = nullptr;
    }
    blocksPrepared_ = false;
    if (out_) {
        if (request_.dwFlags & MHDR_INQUEUE)
            driver_.OutReset(out_);
        driver_.OutUnprepareHeader(out_, &request_);
        driver_.OutClose(out_);
        out_ = nullptr;
    }
    // The events of the blocks given back and a posted end are for ports that are gone now.
    dispatcher_.Purge(this);
}

void CIdentityQuery::Finish()
{
    if (!running_)
        return;
    // Blocks given back whose events have not been handled yet still hold replies: a block ends
    // at a message's end, so an answer that came just before the end is in one of them.
    driver_.InReset(in_);
    for (Block& block : blocks_) {
        if ((block.header.dwFlags & MHDR_DONE) && block.header.dwBytesRecorded > 0) {
            Take(block.data.data(), block.header.dwBytesRecorded);
            block.header.dwBytesRecorded = 0;
        }
    }
    Close();
    Done done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(std::move(outcome_));
}

void CIdentityQuery::Take(const std::uint8_t* bytes, std::size_t count)
{
    messages_.Feed(bytes, count, [this](const std::vector<std::uint8_t>& m) {
        if (m.size() >= 6 && m[1] == kUniversalNonRealTime && m[3] == kGeneralInformation && m[4] == kIdentityReply) {
            if (outcome_.replies.size() < kMostReplies)
                outcome_.replies.push_back(m);
            else
                ++outcome_.dropped;
        }
    });
}

std::intptr_t CIdentityQuery::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!running_)
        return 0;
    switch (message) {
    case MM_MIM_LONGDATA: {
        if (reinterpret_cast<HMIDIIN>(wParam) != in_)  // NOLINT(performance-no-int-to-ptr): the port handle
            return 0;
        MidiHeader* header = HeaderFromParam(lParam);
        for (Block& block : blocks_) {
            if (&block.header != header)
                continue;
            Take(block.data.data(), header->dwBytesRecorded);
            header->dwBytesRecorded = 0;
            if (const MMRESULT result = driver_.InAddBuffer(in_, header);
                result != MMSYSERR_NOERROR && outcome_.error.empty())
                outcome_.error = inputText_ + " stopped taking data (error " + std::to_string(result) +
                                 "); what came after it is not known";
        }
        return 0;
    }
    case MM_MIM_DATA:
    case MM_MOM_DONE:
    default:
        return 0;  // short messages mean nothing here; the request's block is given back at the end
    }
}
