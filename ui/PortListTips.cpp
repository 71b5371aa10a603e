#include "PortListTips.h"

#include "PortDevices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

namespace modcfg::ui {

PortListTips::PortListTips(QComboBox* list) : QObject(list), m_list(list)
{
    // The view is shown each time the list opens, before the user can point
    // at an entry.
    list->view()->installEventFilter(this);
}

bool PortListTips::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->view() && event->type() == QEvent::Show)
        refresh();
    return QObject::eventFilter(watched, event);
}

void PortListTips::refresh()
{
    // Entry i is port i + 1.
    const std::vector<std::string> devices = modcfg::portnames::describePortDevices(
        static_cast<unsigned>(m_list->count()));
    for (int i = 0; i < m_list->count(); ++i) {
        const std::string& device = devices[static_cast<std::size_t>(i)];
        m_list->setItemData(i, device.empty() ? QVariant() : QVariant(QString::fromStdString(device)), Qt::ToolTipRole);
    }
}

} // namespace modcfg::ui
