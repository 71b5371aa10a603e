#pragma once

#include "ui_UMsg.h"

#include <QDialog>

// The small modal message box in which the main window reports outcomes.
// Its controls (lblMsg, Button1) come from UMsg.ui.
class TfrmMsg : public QDialog, public Ui::TfrmMsg {
    Q_OBJECT
public:
    explicit TfrmMsg(QWidget* owner = nullptr);
};
