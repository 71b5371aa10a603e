#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>

// Watches for modal boxes while a test runs, records each one's title and
// text and closes it, so that a modal loop never blocks the test. Stops on
// destruction, also when an assertion ends the test early.
class ModalWatcher : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QString objectName;
    };

    // `onShown` may inspect a box before it is closed; return false to keep
    // it open (the watcher looks again at its next tick).
    explicit ModalWatcher(std::function<bool(QWidget*)> onShown = {}) : m_onShown(std::move(onShown))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(15);
    }

    const QList<Seen>& seen() const { return m_seen; }
    QStringList texts() const
    {
        QStringList list;
        for (const Seen& box : m_seen)
            list << box.text;
        return list;
    }

private:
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

    void poll()
    {
        QWidget* box = findModal();
        if (!box)
            return;
        if (m_onShown && !m_onShown(box))
            return;
        m_seen.append({box->windowTitle(), textOf(box), box->objectName()});
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
    }

    std::function<bool(QWidget*)> m_onShown;
    QTimer m_timer;
    QList<Seen> m_seen;
};
