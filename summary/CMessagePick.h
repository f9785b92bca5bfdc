// Some of a file's messages, picked by their numbers as the file is read again (a
// CSysExFileCheck made withBytes, with TakeSink() as its MessageSink): into memory, into one new
// file, or each into a file of its own in a folder. No GUI toolkit.
//
// Threading: made and asked on the owner's thread; the sink runs on the check's worker thread,
// where the files are written, so the owner never waits on the file system. Outcome() is read
// once the check is done. The files are owned by the sink alone and go with it on the worker's
// thread.
#pragma once

#include "summary/CSysExFileCheck.h"
#include "summary/SysExSummary.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CMessagePick {
public:
    struct Outcome {
        std::vector<std::uint8_t> bytes;   // into memory: the picked messages, in the file's order
        std::size_t picked = 0;            // the picked messages that were found and handled
        std::vector<std::string> written;  // the files written, in order
        // Into a folder: the messages whose file exists already, left as it was, by number.
        std::vector<std::pair<std::size_t, std::string>> existing;
        std::string error;  // the first failure, naming the file; empty when none
    };

    // numbers: 1-based message numbers, in any order.
    static CMessagePick IntoMemory(std::set<std::size_t> numbers);
    // One .syx at path that takes its place only once the last picked message is in it: a failure,
    // or a file that no longer holds every picked message, leaves path as it was.
    static CMessagePick IntoFile(std::set<std::size_t> numbers, std::string path);
    // Each message into folder/NAME.syx, NAME from SplitName. An existing file is left as it is
    // and noted in existing; with replace it is replaced.
    static CMessagePick IntoFolder(std::set<std::size_t> numbers, std::string folder, std::string stem,
                                   bool replace = false);

    // A message's file name in a split, without ".syx": its one patch name (characters that file
    // names cannot hold as '_', leading blanks and dots and trailing blanks dropped), else stem and
    // its number ("bank-003"); a name used already in this split (in used) gets the number too.
    static std::string SplitName(const SysExSummary::Message& message, const std::string& stem,
                                 std::set<std::string>& used);

    // Writes bytes as the split's file at path. Without replace it is created there and then, or
    // not at all: false, and nothing touched, when anything of that name exists, however lately
    // it came. With replace an existing file is replaced once the new one is whole. Throws
    // CFileException naming path; a file it began is removed then. Any thread.
    static bool WriteSplitFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace);

    // Once, for the check; the sink then owns what it writes.
    CSysExFileCheck::MessageSink TakeSink();
    // Once the check is done. Picked numbers the file did not hold make an error.
    const Outcome& Result() const;

private:
    enum class Into { Memory, File, Folder };
    struct State;
    CMessagePick(Into into, std::set<std::size_t> numbers, std::string path, std::string stem, bool replace);

    Into into_;
    std::size_t wanted_;
    std::shared_ptr<State> state_;  // until TakeSink
    std::shared_ptr<Outcome> outcome_;
};
