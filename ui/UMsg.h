#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The small modal message box in which the main window reports outcomes.
class TfrmMsg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMsg(QWidget* owner = nullptr);

    QLabel* lblMsg = nullptr;
    QPushButton* Button1 = nullptr;
};
