// "Join files...": several System Exclusive files (.syx or Standard MIDI Files) written into one
// .syx, in the order the user puts them in. Add... puts a file after the one selected, Remove,
// Up and Down change the list, Join... asks where to write and joins (CSysExJoin, off the UI
// thread: the window answers while the files are read). Shown modally from the main window's
// context menu; Close, Escape and the close box close it.
#pragma once

#include "engine/platform/CFileWorker.h"
#include "engine/platform/CUserMessages.h"

#include <wx/dialog.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSysExJoin;
class wxListBox;
class wxStaticText;

class CJoinDlg final : public wxDialog {
public:
    static constexpr int kListId = 1041;
    static constexpr int kAddId = 1042;
    static constexpr int kRemoveId = 1043;
    static constexpr int kUpId = 1044;
    static constexpr int kDownId = 1045;
    static constexpr int kJoinId = 1046;

    // messages tells the outcome and must outlive the window; opener: how the files are read.
    CJoinDlg(wxWindow* parent, CUserMessages& messages, CFileWorker::Opener opener = {});
    ~CJoinDlg() override;

    // The files to join, in their order.
    const std::vector<std::string>& Files() const { return files_; }
    // A join is under way.
    bool Busy() const { return join_ != nullptr; }

private:
    void OnAdd();
    void OnRemove();
    void Move(int by);
    void OnJoin();
    void OnJoined(std::uint64_t id);
    void Refill(int selection);
    void UpdateButtons();

    CUserMessages& messages_;
    CFileWorker::Opener opener_;
    std::vector<std::string> files_;
    std::string target_;
    wxListBox* list_ = nullptr;
    wxStaticText* busy_ = nullptr;
    // The join under way; it goes before the window (see CSysExJoin's destructor).
    std::unique_ptr<CSysExJoin> join_;
    std::uint64_t joinId_ = 0;
};
