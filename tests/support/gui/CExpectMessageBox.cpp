/*
 * Checks a message box against the expected text, icon type and, if given, caption, then answers
 * with a button id. The box's wxWidgets style is first turned back into a MessageBoxType, so that
 * tests can speak in the engine's terms.
 */
#include "tests/support/gui/CExpectMessageBox.h"

#include <gtest/gtest.h>

namespace {

const char* TypeName(MessageBoxType type)
{
    switch (type) {
    case MB_ICONHAND:
        return "error (wxICON_ERROR)";
    case MB_ICONEXCLAMATION:
        return "warning (wxICON_EXCLAMATION)";
    case MB_OK:
        return "plain (no icon)";
    }
    return "unknown";
}

// The icon the box shows, in CUserMessages' terms; nullopt for an icon no message type uses.
std::optional<MessageBoxType> ShownType(long style)
{
    if (style & wxICON_ERROR)
        return MB_ICONHAND;
    if (style & wxICON_WARNING)
        return MB_ICONEXCLAMATION;
    // A question or information icon matches no expected type, so it must not fall through to the
    // plain MB_OK below.
    if (style & (wxICON_QUESTION | wxICON_INFORMATION))
        return std::nullopt;
    return MB_OK;  // wxICON_NONE, or a box made without wxMessageBox's default icon
}

}  // namespace

CExpectMessageBox::CExpectMessageBox(std::string text, MessageBoxType type, int answer,
                                     std::optional<std::string> caption)
    : text_(std::move(text)), type_(type), answer_(answer), caption_(std::move(caption))
{
}

int CExpectMessageBox::OnInvoked(wxMessageDialog* dialog) const
{
    // The EXPECT checks record a failure and go on, so the remaining checks run and the caller
    // still gets its answer.
    EXPECT_EQ(dialog->GetMessage().utf8_string(), text_);
    const std::optional<MessageBoxType> shown = ShownType(dialog->GetMessageDialogStyle());
    // An empty optional never equals type_, so a box with an unmapped icon fails here; the raw
    // style is printed in hex to show why.
    EXPECT_TRUE(shown == type_) << "message box \"" << text_ << "\" should be " << TypeName(type_)
                                << ", its style is 0x" << std::hex << dialog->GetMessageDialogStyle();
    // Without an expected caption, any title passes.
    if (caption_) {
        EXPECT_EQ(dialog->GetTitle().utf8_string(), *caption_);
    }
    return answer_;
}

wxString CExpectMessageBox::GetDefaultDescription() const
{
    return wxString::Format("message box \"%s\" (%s)", wxString::FromUTF8(text_), TypeName(type_));
}
