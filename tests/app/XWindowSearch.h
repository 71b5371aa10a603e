#pragma once

// Finding a program's top-level window from another X client, for the small
// X tools the program tests run.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace modcfg::testsupport {

// Whether a window fits besides being viewable and named: its attributes.
using WindowFits = bool (*)(const XWindowAttributes& attributes);

inline bool anyViewableWindow(const XWindowAttributes&)
{
    return true;
}

// A viewable window whose WM_CLASS instance is `name` and that fits.
inline bool isWantedWindow(Display* display, Window window, const char* name, WindowFits fits)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool named = hint.res_name && std::strcmp(hint.res_name, name) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    XWindowAttributes attributes{};
    return named && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable
        && fits(attributes);
}

// The first wanted window in the tree under `window`, or 0.
inline Window findWindow(Display* display, Window window, const char* name, WindowFits fits = anyViewableWindow)
{
    if (isWantedWindow(display, window, name, fits))
        return window;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i)
            found = findWindow(display, children[i], name, fits);
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace modcfg::testsupport
