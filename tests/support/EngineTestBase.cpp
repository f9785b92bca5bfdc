/*
 * Runs a real engine on the test's thread, where posted work is delivered only when the test pumps
 * the dispatcher. Creation, replacement and teardown keep one order: the engine goes, its posts
 * are delivered, and only then do the drivers change. The waiting helpers alternate pumping with
 * checks of a condition.
 */
#include "tests/support/EngineTestBase.h"

#include <algorithm>
#include <fstream>
#include <iterator>

EngineTestBase::EngineTestBase() = default;

EngineTestBase::~EngineTestBase()
{
    engine.reset();
    dispatcher.Pump();
    drivers.reset();
    dispatcher.Pump();
}

void EngineTestBase::MakeEngineWith(unsigned inputDevice, unsigned outputDevice, int blockSize, int blockCount)
{
    // Reset first, because the assignment below would build the new engine while the old one still
    // held the same drivers.
    engine.reset();
    dispatcher.Pump();
    engine = std::make_unique<CMidi>(&owner, dispatcher, messages, *drivers, inputDevice, outputDevice, blockSize,
                                     blockCount);
}

void EngineTestBase::ReplaceDrivers(std::unique_ptr<CMidiDriverList> newDrivers)
{
    // The engine was built on *drivers, so it must be gone before the list is replaced.
    engine.reset();
    dispatcher.Pump();
    drivers = std::move(newDrivers);
    dispatcher.Pump();
}

bool EngineTestBase::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        dispatcher.Pump();
        if (pred())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Waits at most 200 µs, or what is left: with 50 µs to go, it waits 50. A zero timeout
        // never gets here, but has still pumped and checked once.
        dispatcher.PumpFor(std::min<std::chrono::microseconds>(
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - now), std::chrono::microseconds(200)));
        if (pred())
            return true;
    }
}

void EngineTestBase::PumpFor(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The predicate is the clock itself, so the result carries no news and is dropped.
    PumpUntil([deadline] { return std::chrono::steady_clock::now() >= deadline; }, duration);
}

void EngineTestBase::WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> EngineTestBase::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> EngineTestBase::MessageTexts() const
{
    std::vector<std::string> texts;
    for (const auto& m : messages.shown)
        texts.push_back(m.text);
    return texts;
}
