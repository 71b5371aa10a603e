/*
 * Times the first paint of a new top-level window by listening to the X server. The constructor
 * connects, checks the Damage extension and subscribes to the root window; a failure leaves a
 * message in m_error. After reset(), takeEvents() feeds queued events to onEvent(), which follows
 * each window from created to mapped to damaged and keeps the time of the first damage.
 */
#include "XPaintWatch.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace modcfg::bench {
namespace {

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool contains(const std::vector<xcb_window_t>& windows, xcb_window_t w)
{
    return std::find(windows.begin(), windows.end(), w) != windows.end();
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// xcb hands out replies, errors and events as malloc'ed memory that the caller must free().
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

XPaintWatch::XPaintWatch(const std::string& display)
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        m_error = "cannot connect to the X display " + display;
        return;
    }
    // This pointer belongs to xcb's own cache, so unlike the replies it must not be freed.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        m_error = "the X display " + display + " has no Damage extension";
        return;
    }
    // Extension event codes are assigned by the server, so onEvent() adds this base to recognise
    // damage events.
    m_damageEventBase = damage->first_event;
    // The extension must be told the version this client speaks before use.
    Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        m_connection, xcb_damage_query_version(m_connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    if (!version) {
        m_error = "the X display " + display + " refused the Damage version query";
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Steps to the screen the display name selects: for ":0.1" screenNumber is 1 and the loop
    // advances once.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    // Substructure notification on the root reports creation and mapping of its direct children.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's verdict; a null result means success.
    Reply<xcb_generic_error_t> failed(xcb_request_check(
        m_connection, xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask)));
    if (failed)
        m_error = "cannot watch the root window of " + display;
}

XPaintWatch::~XPaintWatch()
{
    // xcb_connect() returns an object even when it fails, and that too must be released here.
    xcb_disconnect(m_connection);
}

int XPaintWatch::fd() const
{
    return xcb_get_file_descriptor(m_connection);
}

void XPaintWatch::reset()
{
    // A round trip, so that every event the server sent before now is queued.
    Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // Each event is freed as the loop discards it.
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {}
    m_created.clear();
    m_mapped.clear();
    m_paintedAt.reset();
}

std::optional<double> XPaintWatch::takeEvents()
{
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)})
        onEvent(event.get(), wallSeconds());
    return m_paintedAt;
}

void XPaintWatch::onEvent(const xcb_generic_event_t* event, double at)
{
    // Drops the bit that marks events sent by other clients.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        // Override-redirect windows, such as menus and tooltips, are not counted as a program's
        // main window.
        if (created->parent != m_root || created->override_redirect)
            return;
        m_created.push_back(created->window);
        // An input-only window refuses it with an error event, ignored below.
        xcb_damage_create(m_connection, xcb_generate_id(m_connection), created->window,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // Requests wait in a client buffer until flushed; a delay here could let the window paint
        // before its Damage object exists.
        xcb_flush(m_connection);
    } else if (type == XCB_MAP_NOTIFY) {
        const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (contains(m_created, mapped->window))
            m_mapped.push_back(mapped->window);
    } else if (type == m_damageEventBase + XCB_DAMAGE_NOTIFY) {
        const auto* damaged = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        // Damage before mapping is ignored, and later damage leaves the first time unchanged until
        // reset().
        if (!m_paintedAt && contains(m_mapped, damaged->drawable))
            m_paintedAt = at;
    }
}

} // namespace modcfg::bench
