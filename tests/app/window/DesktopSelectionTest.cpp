// The clipboard text pasted by an X client of the test's own, which runs the selection protocol
// step by step (ICCCM's INCR included) on a connection of its own while the program's event
// loop serves it, so that a paste can be held half-way.
#include "app/CWxClipboard.h"
#include "hextext/CClipboardText.h"
#include "tests/support/gui/GuiTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// One requestor window on a display connection of its own.
class CRequestor {
public:
    CRequestor() : display_(XOpenDisplay(nullptr))
    {
        if (display_ == nullptr)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        incr_ = XInternAtom(display_, "INCR", False);
        property_ = XInternAtom(display_, "PASTED", False);
    }
    ~CRequestor()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    CRequestor(const CRequestor&) = delete;
    CRequestor& operator=(const CRequestor&) = delete;

    bool Connected() const { return display_ != nullptr; }
    Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

    // Asks for the clipboard in target; the reply's type (INCR for a paste in pieces) with the
    // property's bytes, or nothing when the owner refused or did not answer.
    std::optional<std::pair<Atom, std::string>> Ask(Atom target)
    {
        XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
        XFlush(display_);
        XEvent event{};
        if (!Next(SelectionNotify, event) || event.xselection.property == None)
            return std::nullopt;
        return Take();
    }
    // The next piece of a paste in pieces: empty at its end, nothing when none came.
    std::optional<std::string> NextPiece()
    {
        XEvent event{};
        do {
            if (!Next(PropertyNotify, event))
                return std::nullopt;
        } while (event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue);
        return Take().second;
    }
    Atom Incr() const { return incr_; }
    // Reads a whole paste in pieces after its INCR announcement; nothing when it stopped.
    std::optional<std::string> RestOfPaste(std::string pasted)
    {
        for (;;) {
            const std::optional<std::string> next = NextPiece();
            if (!next)
                return std::nullopt;
            if (next->empty())
                return pasted;
            pasted += *next;
        }
    }

private:
    // Reads and deletes the property, which asks an INCR owner for the next piece.
    std::pair<Atom, std::string> Take()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        std::string bytes;
        if (data != nullptr && format == 8)
            bytes.assign(reinterpret_cast<const char*>(data), count);
        if (data != nullptr)
            XFree(data);
        return {type, bytes};
    }
    // Waits for an event of that type while the program's loop runs.
    bool Next(int type, XEvent& event)
    {
        const bool arrived = guitest::PumpUntil([&] {
            while (XPending(display_) > 0) {
                XNextEvent(display_, &event);
                if (event.type == type)
                    return true;
            }
            return false;
        });
        return arrived;
    }

    Display* display_;
    Window window_ = 0;
    Atom clipboard_ = 0, incr_ = 0, property_ = 0;
};

std::string Pattern(std::size_t size)
{
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = "0123456789ABCDEF \r\n"[(i * 7 + i / 4099) % 19];
    return text;
}

TEST(DesktopSelectionTest, APasteInPiecesEndsWithItsOwnTextWhenTheClipboardChangesMeanwhile)
{
    CRequestor requestor;
    ASSERT_TRUE(requestor.Connected());
    const std::string first = Pattern((std::size_t{3} << 20) + 5);  // twelve and more X requests
    CWxClipboard clipboard;
    ASSERT_TRUE(clipboard.SetText(CClipboardText::FromText(first)));

    const Atom utf8 = requestor.Intern("UTF8_STRING");
    const auto announced = requestor.Ask(utf8);
    ASSERT_TRUE(announced);
    ASSERT_EQ(announced->first, requestor.Incr());
    std::string pasted;
    const std::optional<std::string> piece = requestor.NextPiece();
    ASSERT_TRUE(piece && !piece->empty());
    pasted += *piece;
    ASSERT_LT(pasted.size(), first.size());

    // The clipboard changes half-way: the paste under way still gets the text it began with.
    ASSERT_TRUE(clipboard.SetText(CClipboardText::FromText("known text")));
    const std::optional<std::string> whole = requestor.RestOfPaste(pasted);
    ASSERT_TRUE(whole) << "the paste stopped";
    ASSERT_EQ(whole->size(), first.size());
    EXPECT_TRUE(*whole == first) << "the text differs";

    // A second paste, in either text target, gets the new text in one piece.
    for (const Atom target : {utf8, Atom{XA_STRING}}) {
        const auto again = requestor.Ask(target);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->first, target);
        EXPECT_EQ(again->second, "known text");
    }
}

}  // namespace

TEST(DesktopSelectionTest, ARequestorThatGoesAwayHalfWayLeavesTheTextToTheNextPaste)
{
    const std::string text = Pattern((std::size_t{2} << 20) + 3);
    CWxClipboard clipboard;
    ASSERT_TRUE(clipboard.SetText(CClipboardText::FromText(text)));
    {
        CRequestor leaving;
        ASSERT_TRUE(leaving.Connected());
        const auto announced = leaving.Ask(leaving.Intern("UTF8_STRING"));
        ASSERT_TRUE(announced);
        ASSERT_EQ(announced->first, leaving.Incr());
        ASSERT_TRUE(leaving.NextPiece());
    }  // its window and connection end with a piece asked for and not yet read
    guitest::PumpFor(std::chrono::milliseconds(100));

    CRequestor next;
    const auto announced = next.Ask(next.Intern("STRING"));
    ASSERT_TRUE(announced);
    ASSERT_EQ(announced->first, next.Incr());
    const std::optional<std::string> whole = next.RestOfPaste("");
    ASSERT_TRUE(whole) << "the paste stopped";
    ASSERT_EQ(whole->size(), text.size());
    EXPECT_TRUE(*whole == text) << "the text differs";
}
