// The X11 CLIPBOARD selection served straight from a CClipboardText: the whole text in one
// property when it is small, else in pieces with the INCR protocol, each piece written from the
// text itself, so that no paste copies the text. Offers UTF8_STRING and STRING (the same bytes
// for the ASCII hex text), TARGETS and TIMESTAMP. Runs on GDK's connection to the X server
// through an event filter: UI thread only. Not copyable or movable.
#pragma once

#include "engine/platform/CTextClipboard.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <memory>
#include <vector>

class CX11TextSelection final : public CTextClipboard {
public:
    // display: a GDK display of the X11 backend, which must outlive this.
    explicit CX11TextSelection(GdkDisplay* display);
    ~CX11TextSelection() override;
    CX11TextSelection(const CX11TextSelection&) = delete;
    CX11TextSelection& operator=(const CX11TextSelection&) = delete;

    // Takes the selection; false when the X server gave it to another client at once.
    bool SetText(CClipboardText text) override;

private:
    // One requestor's paste in INCR pieces. It keeps the text it began with, so that a paste
    // under way ends whole when the clipboard changes meanwhile.
    struct Transfer {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        std::shared_ptr<const CClipboardText> text;
        std::size_t offset = 0;
        long requestorMask = 0;  // this client's event mask on the requestor before the paste
        std::chrono::steady_clock::time_point lastActivity;
    };
    struct WindowDeleter {
        void operator()(GdkWindow* window) const;
    };

    static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
    static gboolean DropIdleTransfers(gpointer self);
    bool Handle(const XEvent& event);
    void OnSelectionRequest(const XSelectionRequestEvent& request);
    // Writes the text's target to property of the requestor; false to refuse the request.
    bool Convert(const XSelectionRequestEvent& request, Atom property);
    void OnPropertyDeleted(Window requestor, Atom property);
    void EndTransfer(std::size_t index, bool requestorExists);

    GdkDisplay* gdkDisplay_;
    Display* display_;
    std::unique_ptr<GdkWindow, WindowDeleter> window_;
    Window xid_ = 0;
    Atom clipboard_, targets_, timestamp_, utf8String_, incr_, clipboardManager_, saveTargets_;
    std::size_t pieceSize_;
    std::shared_ptr<const CClipboardText> text_;  // null when another client owns the selection
    Time ownedSince_ = CurrentTime;
    std::vector<Transfer> transfers_;
    guint idleCheck_ = 0;  // the GLib source that drops stalled transfers, 0 when none runs
};
