#include "PortListTips.h"

#include "PortDevices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

PortListTips::PortListTips(QComboBox* list) : QObject(list), FList(list)
{
    // The view is shown each time the list opens, before the user can point
    // at an entry.
    list->view()->installEventFilter(this);
}

bool PortListTips::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FList->view() && event->type() == QEvent::Show)
        refresh();
    return QObject::eventFilter(watched, event);
}

void PortListTips::refresh()
{
    // Entry i is port i + 1.
    const std::vector<std::string> devices = portnames::DescribePortDevices(static_cast<unsigned>(FList->count()));
    for (int i = 0; i < FList->count(); ++i) {
        const std::string& device = devices[static_cast<std::size_t>(i)];
        FList->setItemData(i, device.empty() ? QVariant() : QVariant(QString::fromStdString(device)), Qt::ToolTipRole);
    }
}
