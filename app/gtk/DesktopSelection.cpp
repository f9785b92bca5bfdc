// Under GTK the program serves the clipboard itself where GDK runs on X11; on another GDK
// backend (Wayland) wxWidgets' clipboard serves it.
#include "app/DesktopSelection.h"

#include "app/gtk/CX11TextSelection.h"

#include <wx/module.h>

#include <memory>

namespace {

// Holds the selection's owner from its first use until wxWidgets shuts down, while GDK's
// display is still open.
class CSelectionModule final : public wxModule {
public:
    static std::unique_ptr<CX11TextSelection>& Owner()
    {
        static std::unique_ptr<CX11TextSelection> owner;
        return owner;
    }
    bool OnInit() override { return true; }
    void OnExit() override { Owner().reset(); }

private:
    wxDECLARE_DYNAMIC_CLASS(CSelectionModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(CSelectionModule, wxModule);

}  // namespace

CTextClipboard* DesktopSelection()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    std::unique_ptr<CX11TextSelection>& owner = CSelectionModule::Owner();
    if (!owner)
        owner = std::make_unique<CX11TextSelection>(display);
    return owner.get();
}
