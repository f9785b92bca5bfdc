// The fixture of the tests of the modes without a window: a driver list of virtual instruments,
// a settings file in a folder of its own, and a mode run as main runs it.
#pragma once

#include "app/CommandLine.h"
#include "app/headless/CHeadlessRunner.h"
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "engine/mididriver/virtual/CVirtualInstrument.h"
#include "tests/support/CTempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Runs command lines against virtual instruments and hands back the exit status and both output
// streams as a Result. A test writes its files and settings into the fixture's folder, calls Run,
// then looks at the Result, at what an instrument captured and at the files left behind.
// Instruments and folder last from one Run to the next within a test, so captures and settings
// carry over until the test clears or replaces them.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class HeadlessRunnerTest : public ::testing::Test {
protected:
    HeadlessRunnerTest() { UseInstruments(1); }
    ~HeadlessRunnerTest() override { drivers_.reset(); }

    // A driver list of that many virtual instruments, all of the same name.
    void UseInstruments(int count)
    {
        // Destroys the former list and its instruments, so a reference from an earlier
        // Instrument() call dangles after this.
        drivers_ = std::make_unique<CMidiDriverList>();
        instruments_.clear();
        for (int i = 0; i < count; ++i) {
            auto instrument = std::make_unique<CVirtualDriver>();
            instrument->SetCapture(true);
            // The plain pointer has to be taken before the move, which leaves the unique_ptr null.
            instruments_.push_back(instrument.get());
            drivers_->Add(std::move(instrument));
        }
    }
    // The last one added: after UseInstruments(2) this is instruments_[1]. The vector must not be
    // empty.
    CVirtualDriver& Instrument() { return *instruments_.back(); }

    std::string Path(const std::string& name) const { return folder_.Path(name); }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before its path is returned. Binary mode keeps a 0x0A byte from being translated on
        // Windows.
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Path(name);
    }
    std::vector<std::uint8_t> Read(const std::string& name) const
    {
        // A file that cannot be opened reads as an empty vector, just like an empty file.
        std::ifstream file(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void WriteSettings(const std::string& text) const { std::ofstream(Path("varnholt.INI")) << text; }

    // As main runs a mode: the arguments after the program's name.
    // progress: as on a terminal, with the progress line on stderr.
    Result Run(const std::vector<std::string>& arguments, bool progress = false)
    {
        std::vector<const char*> argv{"varnholt"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        const CommandLine commandLine = CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
        // A command line that does not parse ends here, before a runner exists, with its error
        // text as err.
        if (commandLine.action == CommandLine::Action::BadOption)
            return {CommandLine::kExitBadOption, "", commandLine.ErrorText()};
        std::ostringstream out;
        std::ostringstream err;
        CHeadlessRunner runner(*drivers_, Path("varnholt.INI"), out, err, progress);
        // Stays -1 if the action has no case below; ADD_FAILURE marks the test failed but does not
        // stop it.
        int status = -1;
        switch (commandLine.action) {
        case CommandLine::Action::List:
            status = runner.List();
            break;
        case CommandLine::Action::Send:
            status = runner.Send(commandLine);
            break;
        case CommandLine::Action::Receive:
            status = runner.Receive(commandLine);
            break;
        case CommandLine::Action::Check:
            status = CHeadlessRunner::Check(commandLine, out, err);
            break;
        case CommandLine::Action::Split:
            status = CHeadlessRunner::Split(commandLine, out, err);
            break;
        case CommandLine::Action::Join:
            status = CHeadlessRunner::Join(commandLine, out, err);
            break;
        case CommandLine::Action::Identify:
            status = runner.Identify(commandLine);
            break;
        default:
            ADD_FAILURE() << "not a mode without a window";
        }
        return {status, out.str(), err.str()};
    }

    // A bank the instrument takes, unlike its demo bank.
    static std::vector<std::uint8_t> OtherBank()
    {
        std::vector<std::uint8_t> bank;
        for (std::uint8_t n = 0; n < CVirtualInstrument::kMessageCount; ++n) {
            CVirtualInstrument::Data data{};
            // The mask keeps each value a 7-bit data byte: for n = 0 and i = 18, 126 + 5 = 131
            // becomes 3.
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<std::uint8_t>((i * 7 + n * 13 + 5) & 0x7F);
            const std::vector<std::uint8_t> message = CVirtualInstrument::DumpMessage(n, data);
            bank.insert(bank.end(), message.begin(), message.end());
        }
        return bank;
    }

    // Declared first and so destroyed last, after the driver list.
    CTempFolder folder_{"varnholt-headless"};
    std::unique_ptr<CMidiDriverList> drivers_;
    std::vector<CVirtualDriver*> instruments_;  // owned by drivers_
};
