// Another X client that destroys a program's main window:
//   x_destroy_window <instance name>
// waits up to ten seconds for a viewable window whose WM_CLASS instance is
// the given name, destroys it and exits with 0; 1 when none appeared, 2 when
// the display cannot be opened.
#include "XWindowSearch.h"

#include <chrono>
#include <thread>

using modcfg::testsupport::findWindow;

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    int status = 1;
    for (int attempt = 0; attempt < 200 && status != 0; ++attempt) {
        if (const Window window = findWindow(display, DefaultRootWindow(display), argv[1])) {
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
