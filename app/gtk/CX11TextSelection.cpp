#include "app/gtk/CX11TextSelection.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// GTK's own piece for INCR; the X server holds one piece for each paste under way.
constexpr std::size_t kLargestPiece = std::size_t{256} << 10;
// A requestor that takes no piece for this long has given up (ICCCM sets no limit).
constexpr std::chrono::seconds kStalled{30};
constexpr guint kIdleCheckSeconds = 5;

}  // namespace

void CX11TextSelection::WindowDeleter::operator()(GdkWindow* window) const
{
    gdk_window_destroy(window);  // the X server gives up the selection the window owned
}

CX11TextSelection::CX11TextSelection(GdkDisplay* display)
    : gdkDisplay_(display), display_(GDK_DISPLAY_XDISPLAY(display))
{
    // An unmapped input-only window, as GTK's own clipboard uses: it owns the selection and
    // hears the property changes that gdk_x11_get_server_time waits for.
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_TEMP;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.x = -100;
    attributes.y = -100;
    attributes.width = 10;
    attributes.height = 10;
    attributes.override_redirect = TRUE;
    attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
    window_.reset(gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(display)), &attributes,
                                 GDK_WA_X | GDK_WA_Y | GDK_WA_NOREDIR));
    xid_ = gdk_x11_window_get_xid(window_.get());
    auto atom = [display](const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); };
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    timestamp_ = atom("TIMESTAMP");
    utf8String_ = atom("UTF8_STRING");
    incr_ = atom("INCR");
    clipboardManager_ = atom("CLIPBOARD_MANAGER");
    saveTargets_ = atom("SAVE_TARGETS");
    // The largest request, in units of 4 bytes, less room for ChangeProperty's own fields.
    long units = XExtendedMaxRequestSize(display_);
    if (units == 0)
        units = XMaxRequestSize(display_);
    pieceSize_ = std::min(kLargestPiece, static_cast<std::size_t>(units) * 4 - 100);
    gdk_window_add_filter(nullptr, &CX11TextSelection::Filter, this);
}

CX11TextSelection::~CX11TextSelection()
{
    gdk_window_remove_filter(nullptr, &CX11TextSelection::Filter, this);
    if (idleCheck_ != 0)
        g_source_remove(idleCheck_);
    while (!transfers_.empty())
        EndTransfer(transfers_.size() - 1, true);
}

bool CX11TextSelection::SetText(CClipboardText text)
{
    auto served = std::make_shared<const CClipboardText>(std::move(text));
    const Time time = gdk_x11_get_server_time(window_.get());
    XSetSelectionOwner(display_, clipboard_, xid_, time);
    if (XGetSelectionOwner(display_, clipboard_) != xid_)
        return false;
    text_ = std::move(served);  // a paste under way keeps the text it began with
    ownedSince_ = time;
    // A clipboard manager, where the desktop runs one, keeps a copy after the program ends; it
    // reads the text as any other client does, so nothing here waits for it.
    if (XGetSelectionOwner(display_, clipboardManager_) != None)
        XConvertSelection(display_, clipboardManager_, saveTargets_, None, xid_, time);
    XFlush(display_);
    return true;
}

GdkFilterReturn CX11TextSelection::Filter(GdkXEvent* xevent, GdkEvent*, gpointer self)
{
    return static_cast<CX11TextSelection*>(self)->Handle(*static_cast<XEvent*>(xevent)) ? GDK_FILTER_REMOVE
                                                                                        : GDK_FILTER_CONTINUE;
}

bool CX11TextSelection::Handle(const XEvent& event)
{
    switch (event.type) {
    case SelectionRequest:
        if (event.xselectionrequest.owner != xid_)
            return false;
        OnSelectionRequest(event.xselectionrequest);
        return true;
    case SelectionClear:
        if (event.xselectionclear.window != xid_)
            return false;
        // Another client took the clipboard; a clear that an own later SetText overtook is stale.
        if (event.xselectionclear.selection == clipboard_ && XGetSelectionOwner(display_, clipboard_) != xid_)
            text_.reset();
        return true;
    case SelectionNotify:
        return event.xselection.requestor == xid_;  // the clipboard manager's answer: nothing to do
    case PropertyNotify:
        // Requestors' windows: GDK may know them too (a paste into this program), so it sees them.
        if (event.xproperty.state == PropertyDelete)
            OnPropertyDeleted(event.xproperty.window, event.xproperty.atom);
        return false;
    case DestroyNotify:
        for (std::size_t i = transfers_.size(); i-- > 0;)
            if (transfers_[i].requestor == event.xdestroywindow.window)
                EndTransfer(i, false);
        return false;
    default:
        return false;
    }
}

void CX11TextSelection::OnSelectionRequest(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    const Atom property = request.property != None ? request.property : request.target;  // a client before ICCCM 2.0
    reply.property = Convert(request, property) ? property : None;
    // A requestor may be gone by now: X errors about its window are expected, not fatal.
    gdk_x11_display_error_trap_push(gdkDisplay_);
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
}

bool CX11TextSelection::Convert(const XSelectionRequestEvent& request, Atom property)
{
    if (request.selection != clipboard_ || !text_)
        return false;
    if (request.time != CurrentTime && request.time < ownedSince_)
        return false;  // asked of an earlier owner
    const Window requestor = request.requestor;
    if (request.target == targets_) {
        const Atom offered[] = {targets_, timestamp_, utf8String_, XA_STRING};
        gdk_x11_display_error_trap_push(gdkDisplay_);
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), std::size(offered));
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
        return true;
    }
    if (request.target == timestamp_) {
        const long time = static_cast<long>(ownedSince_);  // Xlib passes format 32 as long
        gdk_x11_display_error_trap_push(gdkDisplay_);
        XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
        return true;
    }
    if (request.target != utf8String_ && request.target != XA_STRING)
        return false;

    const std::size_t size = text_->Size();
    if (size <= pieceSize_) {
        static const char kNothing = 0;
        gdk_x11_display_error_trap_push(gdkDisplay_);
        XChangeProperty(display_, requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(size != 0 ? text_->Data() : &kNothing),
                        static_cast<int>(size));
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
        return true;
    }

    // INCR: the requestor deletes the property to ask for each piece, so its property changes
    // are selected before the announcement, keeping the mask this client had on that window.
    auto same = [&](const Transfer& t) { return t.requestor == requestor && t.property == property; };
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(), same), transfers_.end());
    const auto other =
        std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == requestor; });
    Transfer transfer;
    transfer.requestor = requestor;
    transfer.property = property;
    transfer.type = request.target;
    transfer.text = text_;
    transfer.lastActivity = std::chrono::steady_clock::now();
    gdk_x11_display_error_trap_push(gdkDisplay_);
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(display_, requestor, &attributes) != 0;
    transfer.requestorMask = other != transfers_.end() ? other->requestorMask : attributes.your_event_mask;
    if (known) {
        XSelectInput(display_, requestor, transfer.requestorMask | PropertyChangeMask | StructureNotifyMask);
        const long lowerBound = static_cast<long>(std::min<std::size_t>(size, UINT32_MAX));
        XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&lowerBound), 1);
    }
    if (gdk_x11_display_error_trap_pop(gdkDisplay_) != 0 || !known)
        return false;  // the requestor went away
    transfers_.push_back(std::move(transfer));
    if (idleCheck_ == 0)
        idleCheck_ = g_timeout_add_seconds(kIdleCheckSeconds, &CX11TextSelection::DropIdleTransfers, this);
    return true;
}

void CX11TextSelection::OnPropertyDeleted(Window requestor, Atom property)
{
    const auto it = std::find_if(transfers_.begin(), transfers_.end(),
                                 [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    if (it == transfers_.end())
        return;
    // The next piece, or an empty one after the last, which ends the paste.
    const std::size_t n = std::min(pieceSize_, it->text->Size() - it->offset);
    gdk_x11_display_error_trap_push(gdkDisplay_);
    XChangeProperty(display_, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->text->Data() + it->offset), static_cast<int>(n));
    XFlush(display_);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
    it->offset += n;
    it->lastActivity = std::chrono::steady_clock::now();
    if (n == 0)
        EndTransfer(static_cast<std::size_t>(it - transfers_.begin()), true);
}

void CX11TextSelection::EndTransfer(std::size_t index, bool requestorExists)
{
    const Transfer ended = std::move(transfers_[index]);
    transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
    const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                  [&](const Transfer& t) { return t.requestor == ended.requestor; });
    if (requestorExists && !more) {
        gdk_x11_display_error_trap_push(gdkDisplay_);
        XSelectInput(display_, ended.requestor, ended.requestorMask);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
    }
}

gboolean CX11TextSelection::DropIdleTransfers(gpointer self)
{
    auto* owner = static_cast<CX11TextSelection*>(self);
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = owner->transfers_.size(); i-- > 0;)
        if (now - owner->transfers_[i].lastActivity > kStalled)
            owner->EndTransfer(i, true);
    if (!owner->transfers_.empty())
        return G_SOURCE_CONTINUE;
    owner->idleCheck_ = 0;
    return G_SOURCE_REMOVE;
}
