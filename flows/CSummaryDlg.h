// The summary of a file's System Exclusive data: its messages by manufacturer, their checksums
// and what is wrong with the stream, as SysExSummaryText gives it; below that, when the check
// listed them, the list of the messages, one row each, and what can be done with the rows
// selected: send them, save them as a new .syx, copy them as hex text, or save each as a file of
// its own. Shown modally, by "Check file..." and when a receive has ended; its title names the
// file, Close, Escape and the close box close it.
//
// The selected messages are read again from the file by a CSysExFileCheck of the window's own,
// off the UI thread; the window answers meanwhile, and its actions wait until that is done.
#pragma once

#include "engine/platform/CFileWorker.h"
#include "engine/platform/CUserMessages.h"
#include "summary/CMessagePick.h"
#include "summary/SysExSummary.h"

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CMessageListCtrl;
class CSysExFileCheck;
class CTextClipboard;
class wxButton;
class wxStaticText;

class CSummaryDlg final : public wxDialog {
public:
    static constexpr int kTextId = 1031;
    static constexpr int kListId = 1032;
    static constexpr int kSendId = 1033;
    static constexpr int kSaveId = 1034;
    static constexpr int kCopyId = 1035;
    static constexpr int kSplitId = 1036;
    static constexpr int kBusyId = 1037;

    // What the list's actions use; each must outlive the window.
    struct Actions {
        CFileWorker::Opener opener;           // how the file is read again; a plain CFile when empty
        CUserMessages* messages = nullptr;    // failures and results
        CTextClipboard* clipboard = nullptr;  // Copy
        // Send: sends the .syx at path as a file send does (paced, with the pause and the
        // progress); false when it was refused, which it has told.
        std::function<bool(const std::string& path)> send;
        std::string sendFile;  // where the selection to send is written, in place of its last
    };

    // path is named above the text, its file name in the title; text is the summary's lines.
    // list: the file's messages; with none (or no actions) the window shows the text alone.
    CSummaryDlg(wxWindow* parent, const std::string& path, const std::string& text,
                std::vector<SysExSummary::Message> list = {}, std::optional<Actions> actions = std::nullopt);
    ~CSummaryDlg() override;

    // "Summary of 'bank.syx'" for any path ending in bank.syx.
    static wxString TitleFor(const std::string& path);

    std::string Text() const;
    CMessageListCtrl* List() const { return list_; }
    // A read of the selected messages is under way.
    bool Busy() const { return check_ != nullptr; }

private:
    enum class Action { Send, Save, Copy, Split, SplitReplace };
    void OnAction(Action action);
    // Reads the messages numbered numbers again into pick, then Finish(action).
    void Start(Action action, CMessagePick pick, const std::set<std::size_t>& numbers);
    void OnPicked(std::uint64_t id);
    void Finish(Action action, const CMessagePick::Outcome& outcome);
    void UpdateButtons();
    void Tell(const std::string& text, MessageBoxType type);

    std::string path_;
    std::optional<Actions> actions_;
    CMessageListCtrl* list_ = nullptr;
    wxStaticText* busy_ = nullptr;
    std::vector<wxButton*> buttons_;
    std::string splitFolder_;
    std::string splitStem_;
    std::set<std::size_t> numbers_;  // of the read under way, or the last
    // The read under way; it goes before the window (see CSysExFileCheck's destructor).
    std::unique_ptr<CSysExFileCheck> check_;
    std::optional<CMessagePick> pick_;
    Action action_ = Action::Send;
    std::uint64_t checkId_ = 0;
};
