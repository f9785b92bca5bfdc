// One Copy To Clipboard of a file: read and turned into hex text on the file worker's thread,
// and handed to the clipboard by the UI thread once the worker is idle.
//
// Threading: Read runs on the file worker's thread, and Cancel may be called from any thread
// while it runs. The UI thread calls the rest with the engine's lock held, and Deliver only once
// the worker is idle, which orders it after Read.
#pragma once

#include "engine/platform/CUserMessages.h"
#include "hextext/CClipboardText.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CFile;
class CTextClipboard;

class CClipboardCopy {
public:
    // What is said at the end of a copy instead of a quiet success.
    struct Notice {
        std::string text;
        MessageBoxType type;
    };

    // clipboard outlives the copy; fileId is the engine's id of the file being read.
    CClipboardCopy(CTextClipboard& clipboard, std::uint64_t fileId) : clipboard_(clipboard), fileId_(fileId) {}

    std::uint64_t FileId() const { return fileId_; }
    // The UI thread went on before the copy ended: its end is notified as a transfer's.
    bool WaitedOut() const { return waitedOut_; }
    void SetWaitedOut() { waitedOut_ = true; }
    // The read stops before its next piece.
    void Cancel() { cancelled_ = true; }

    // The file worker's thread: reads the whole of f into text of at most maxText characters.
    // The file goes through a small buffer, so the text is the only large allocation.
    void Read(CFile& f, std::size_t maxText);
    // UI thread, after Read: hands the text to the clipboard. Nothing when the clipboard has it;
    // else what to tell the user (no memory for the text, an empty file, a clipboard that does
    // not open).
    std::optional<Notice> Deliver();

private:
    CTextClipboard& clipboard_;
    const std::uint64_t fileId_;
    bool waitedOut_ = false;
    std::atomic<bool> cancelled_{false};
    CClipboardText text_;
    std::optional<std::string> failure_;
    bool empty_ = false;
};
