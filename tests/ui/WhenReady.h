#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs `action` from the event queue once `ready` holds, i.e. from inside
// whatever wait the window is in at that moment.
class WhenReady : public QObject {
public:
    WhenReady(std::function<bool()> ready, std::function<void()> action)
        : FReady(std::move(ready)), FAction(std::move(action))
    {
        connect(&FTimer, &QTimer::timeout, this, [this] {
            if (!FDone && FReady()) {
                FDone = true;
                FTimer.stop();
                FAction();
            }
        });
        FTimer.start(2);
    }
    bool done() const { return FDone; }

private:
    std::function<bool()> FReady;
    std::function<void()> FAction;
    QTimer FTimer;
    bool FDone = false;
};
