#pragma once

#include <QObject>

class QComboBox;

namespace modcfg::ui {

// Gives each entry of the port list a tooltip naming the device that port
// stands for, looked up again each time the list opens (adapters come and
// go; the port directory changes). Entries without a device get none.
class PortListTips : public QObject {
    Q_OBJECT
public:
    explicit PortListTips(QComboBox* list); // owned by the list

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QComboBox* m_list;
};

} // namespace modcfg::ui
