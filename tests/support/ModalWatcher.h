#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace modcfg::testsupport {

// Watches for modal boxes while a test runs, records each one's title and
// text and closes it, so that a modal loop never blocks the test. Stops on
// destruction, also when an assertion ends the test early.
//
// Watchers nest: only the one made last (and still alive) handles a box, so
// a test's own watcher takes the boxes it expects from an UnexpectedBoxes
// guard that lives longer.
class ModalWatcher : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QString objectName;
    };

    // How long `onShown` may keep a box open before it is closed anyway and
    // the test fails: longer than any wait of the window (a poll tick is 2 s).
    static constexpr int kKeepOpenLimitMs = 15000;

    // `onShown` may inspect a box before it is closed; return false to keep
    // it open (the watcher looks again at its next tick, up to `keepOpenLimitMs`).
    explicit ModalWatcher(std::function<bool(QWidget*)> onShown = {}, int keepOpenLimitMs = kKeepOpenLimitMs)
        : m_onShown(std::move(onShown)), m_keepOpenLimitMs(keepOpenLimitMs)
    {
        active().push_back(this);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(15);
    }
    ~ModalWatcher() override
    {
        auto& watchers = active();
        watchers.erase(std::remove(watchers.begin(), watchers.end(), this), watchers.end());
    }
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    const QList<Seen>& seen() const { return m_seen; }
    QStringList texts() const
    {
        QStringList list;
        for (const Seen& box : m_seen)
            list << box.text;
        return list;
    }

    static QString describe(const Seen& box)
    {
        return QStringLiteral("modal box \"%1\" (%2): \"%3\"").arg(box.title, box.objectName, box.text);
    }

protected:
    // A box seen and about to be closed.
    virtual void record(const Seen& box) { m_seen.append(box); }
    // A box `onShown` kept open for longer than the limit, about to be closed.
    virtual void keptTooLong(const Seen& box)
    {
        failTest(describe(box) + QStringLiteral(" was kept open for %1 ms; closed").arg(m_keepOpenLimitMs));
    }

    // The running test fails with `message`; a box is never left to block it.
    static void failTest(const QString& message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); }

private:
    static std::vector<ModalWatcher*>& active()
    {
        static std::vector<ModalWatcher*> watchers;
        return watchers;
    }

    static QWidget* findModal()
    {
        if (QWidget* modal = QApplication::activeModalWidget())
            return modal;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->isModal())
                return widget;
        }
        return nullptr;
    }

    static QString textOf(QWidget* box)
    {
        if (auto* message = qobject_cast<QMessageBox*>(box))
            return message->text();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("lblMsg")))
            return label->text();
        return {};
    }

    static void close(QWidget* box)
    {
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
    }

    void poll()
    {
        if (active().empty() || active().back() != this)
            return; // a watcher made later handles the boxes meanwhile
        QWidget* box = findModal();
        if (box != m_kept)
            m_kept = nullptr;
        if (!box)
            return;
        const Seen seen{box->windowTitle(), textOf(box), box->objectName()};
        if (m_onShown && !m_onShown(box)) {
            if (!m_kept) {
                m_kept = box;
                m_keptUntil.setRemainingTime(m_keepOpenLimitMs);
            }
            if (!m_keptUntil.hasExpired())
                return;
            keptTooLong(seen);
        }
        m_kept = nullptr;
        record(seen);
        close(box);
    }

    std::function<bool(QWidget*)> m_onShown;
    const int m_keepOpenLimitMs;
    QTimer m_timer;
    QList<Seen> m_seen;
    QWidget* m_kept = nullptr;
    QDeadlineTimer m_keptUntil;
};

// The watcher of last resort: a modal box that no test's watcher expects
// fails the running test with its title and text, and is closed so that the
// test goes on to its end instead of waiting for a click that never comes.
class UnexpectedBoxes : public ModalWatcher {
public:
    using Report = std::function<void(const QString&)>;
    explicit UnexpectedBoxes(Report report = failTest) : m_report(std::move(report)) {}

protected:
    void record(const Seen& box) override
    {
        ModalWatcher::record(box);
        m_report(QStringLiteral("unexpected ") + describe(box));
    }

private:
    Report m_report;
};

} // namespace modcfg::testsupport
