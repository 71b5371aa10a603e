// Grabs the bottom 969 x 596 pixels of a program's main window (the client
// area under any menu bar) as a binary PPM:
//   x_grab_client_area <instance name> <out.ppm>
// waits up to twenty seconds for a viewable window whose WM_CLASS instance
// is the given name; exit 1 when none appeared, 2 when the display or the
// file cannot be opened.
#include "XWindowSearch.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kWidth = 969;
constexpr int kHeight = 596;

// The main window at its designed width, tall enough for the client area.
bool fitsClientArea(const XWindowAttributes& attributes)
{
    return attributes.width == kWidth && attributes.height >= kHeight;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    Window window = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(window = modcfg::testsupport::findWindow(display, DefaultRootWindow(display), argv[1], fitsClientArea))) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the first paint, fonts loaded
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, attributes.height - kHeight, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image)
        return 1;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out)
        return 2;
    std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                          static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)};
            std::fwrite(rgb, 1, 3, out);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return std::fclose(out) == 0 ? 0 : 2;
}
