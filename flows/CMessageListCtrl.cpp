/*
 * Shows the messages through a permutation: list_ stays in file order, and order_ gives the index
 * in list_ for each row. Sorting replaces order_ and moves no message; the control asks
 * OnGetItemText for a cell when it needs one. columns_ does the same for columns, turning a shown
 * index into a MessageColumn.
 */
#include "flows/CMessageListCtrl.h"

#include <numeric>

// order_ takes its size from list_, as the parameter has been moved from by then; this needs list_
// declared before order_ in the class.
CMessageListCtrl::CMessageListCtrl(wxWindow* parent, int id, std::vector<SysExSummary::Message> list, bool withTime)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES),
      list_(std::move(list)),
      order_(list_.size())
{
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    // Widths in dialog units, for the texts each column mostly holds.
    struct Shown {
        MessageColumn column;
        int width;
        bool right;
    };
    const Shown shown[] = {
        {MessageColumn::Number, 24, true},   {MessageColumn::Time, 40, true},      {MessageColumn::Offset, 40, true},
        {MessageColumn::Size, 30, true},     {MessageColumn::Maker, 70, false},    {MessageColumn::Device, 28, false},
        {MessageColumn::Format, 120, false}, {MessageColumn::Checksum, 60, false}, {MessageColumn::Name, 80, false},
    };
    for (const Shown& s : shown) {
        // Without the time column the later ones move left: Offset is then at index 1, not 2, so
        // columns_ records what is really shown.
        if (s.column == MessageColumn::Time && !withTime)
            continue;
        AppendColumn(MessageColumnTitle(s.column), s.right ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                     parent->ConvertDialogToPixels(wxSize(s.width, 0)).x);
        columns_.push_back(s.column);
    }
    SetItemCount(static_cast<long>(list_.size()));
    Bind(wxEVT_LIST_COL_CLICK, &CMessageListCtrl::OnColumnClick, this);
}

void CMessageListCtrl::SortBy(MessageColumn column, bool ascending)
{
    // The selection follows its messages to their new rows.
    const std::set<std::size_t> selected = SelectedNumbers();
    // The control keeps selection by row, so the numbers had to be taken before order_ changes.
    sortColumn_ = column;
    ascending_ = ascending;
    order_ = MessageOrder(list_, column, ascending);
    if (!selected.empty()) {
        SetItemState(-1, 0, wxLIST_STATE_SELECTED);  // every row
        for (long row = 0; row < GetItemCount(); ++row)
            if (selected.count(MessageAt(row).number) != 0)
                SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    // The indicator goes by shown index, not by MessageColumn; for a column not shown it stays
    // where it was.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == column)
            ShowSortIndicator(static_cast<int>(i), ascending);
    Refresh();
}

std::set<std::size_t> CMessageListCtrl::SelectedNumbers() const
{
    std::set<std::size_t> numbers;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        numbers.insert(MessageAt(row).number);
    return numbers;
}

wxString CMessageListCtrl::OnGetItemText(long item, long column) const
{
    if (item < 0 || static_cast<std::size_t>(item) >= order_.size() || column < 0 ||
        static_cast<std::size_t>(column) >= columns_.size())
        return wxEmptyString;
    return wxString::FromUTF8(MessageCell(MessageAt(item), columns_[static_cast<std::size_t>(column)]));
}

void CMessageListCtrl::OnColumnClick(wxListEvent& event)
{
    const long index = event.GetColumn();
    if (index < 0 || static_cast<std::size_t>(index) >= columns_.size())
        return;
    const MessageColumn column = ColumnAt(index);
    // A new column starts ascending, the current one turns round. The list starts as Number
    // ascending, so a first click on that heading gives descending.
    SortBy(column, column == sortColumn_ ? !ascending_ : true);
}
