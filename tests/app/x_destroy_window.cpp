// Another X client that destroys a program's main window:
//   x_destroy_window <instance name>
// waits up to ten seconds for a viewable window whose WM_CLASS instance is
// the given name, destroys it and exits with 0; 1 when none appeared, 2 when
// the display cannot be opened.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

bool isWanted(Display* display, Window window, const char* name)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return false;
    const bool named = hint.res_name && std::strcmp(hint.res_name, name) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    XWindowAttributes attributes{};
    return named && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window find(Display* display, Window window, const char* name)
{
    if (isWanted(display, window, name))
        return window;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        found = find(display, children[i], name);
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    int status = 1;
    for (int attempt = 0; attempt < 200 && status != 0; ++attempt) {
        if (const Window window = find(display, DefaultRootWindow(display), argv[1])) {
            XDestroyWindow(display, window);
            XSync(display, False);
            status = 0;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    XCloseDisplay(display);
    return status;
}
