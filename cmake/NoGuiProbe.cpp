// Compiled into every library that must not depend on the GUI toolkit (varnholt_no_gui in
// cmake/NoGui.cmake): it breaks the build when the toolkit's headers or definitions reach it.
#if __has_include(<wx/defs.h>) || __has_include(<wx/wx.h>)
#error "wxWidgets headers can be included here: its include folders leaked onto a GUI-free target"
#endif
#if defined(__WXGTK__) || defined(WXUSINGDLL)
#error "wxWidgets definitions are set on a GUI-free target"
#endif

namespace {
[[maybe_unused]] constexpr bool kNoGui = true;
}  // namespace
