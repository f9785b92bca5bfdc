// The summary window's message list: one row per message of a file, its cells as MessageCell
// gives them, virtual so that a file of 100 000 messages shows at once. A click on a heading
// sorts by that column, a second click the other way. UI thread only.
#pragma once

#include "summary/MessageTable.h"
#include "summary/SysExSummary.h"

#include <wx/listctrl.h>

#include <cstddef>
#include <set>
#include <vector>

class CMessageListCtrl final : public wxListCtrl {
public:
    // list: every message of the file, in its order. withTime: a column for each message's time
    // in a Standard MIDI File.
    CMessageListCtrl(wxWindow* parent, int id, std::vector<SysExSummary::Message> list, bool withTime);

    void SortBy(MessageColumn column, bool ascending);
    MessageColumn SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return ascending_; }
    // The messages of the rows in the order shown.
    const SysExSummary::Message& MessageAt(long row) const { return list_[order_[static_cast<std::size_t>(row)]]; }
    // The numbers of the selected rows' messages.
    std::set<std::size_t> SelectedNumbers() const;
    // The column shown at index (the time column only where there is one).
    MessageColumn ColumnAt(long index) const { return columns_[static_cast<std::size_t>(index)]; }

private:
    wxString OnGetItemText(long item, long column) const override;
    void OnColumnClick(wxListEvent& event);

    std::vector<SysExSummary::Message> list_;
    std::vector<MessageColumn> columns_;
    std::vector<std::size_t> order_;
    MessageColumn sortColumn_ = MessageColumn::Number;
    bool ascending_ = true;
};
