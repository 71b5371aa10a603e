#pragma once

// The first paint of a program's top-level window as the X server sees it.
// Every window created on the root gets a Damage object at once, before it
// can be drawn in; the first damage reported after such a window is mapped
// is the first paint a person sees. Times are this process's receipt of the
// events, on CLOCK_REALTIME (the clock the start-up probe stamps with).

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <vector>

namespace modcfg::bench {

class XPaintWatch {
public:
    explicit XPaintWatch(const std::string& display);
    ~XPaintWatch();
    XPaintWatch(const XPaintWatch&) = delete;
    XPaintWatch& operator=(const XPaintWatch&) = delete;

    // Empty when the display cannot be reached or has no Damage extension.
    const std::string& error() const { return m_error; }
    int fd() const;

    // Forgets the windows seen so far and the events still queued: call it
    // before spawning the program to watch.
    void reset();
    // Takes the events that have arrived; the time of the first paint once
    // there has been one since reset().
    std::optional<double> takeEvents();

private:
    void onEvent(const xcb_generic_event_t* event, double at);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEventBase = 0;
    std::vector<xcb_window_t> m_created;
    std::vector<xcb_window_t> m_mapped;
    std::optional<double> m_paintedAt;
    std::string m_error;
};

} // namespace modcfg::bench
