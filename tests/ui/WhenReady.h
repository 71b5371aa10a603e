#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs `action` from the event queue once `ready` holds, i.e. from inside
// whatever wait the window is in at that moment.
class WhenReady : public QObject {
public:
    WhenReady(std::function<bool()> ready, std::function<void()> action)
        : m_ready(std::move(ready)), m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_done && m_ready()) {
                m_done = true;
                m_timer.stop();
                m_action();
            }
        });
        m_timer.start(2);
    }
    bool done() const { return m_done; }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_action;
    QTimer m_timer;
    bool m_done = false;
};
