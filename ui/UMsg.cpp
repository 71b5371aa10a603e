#include "UMsg.h"

#include <QLabel>
#include <QPushButton>

namespace {

QFont Tahoma(int pixels)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TfrmMsg::TfrmMsg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmMsg"));
    setWindowTitle(QStringLiteral("frmMsg"));
    setFixedSize(362, 142);
    setFont(Tahoma(16));

    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setGeometry(27, 16, 302, 65);
    lblMsg->setFont(Tahoma(19));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    QPalette pal = lblMsg->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblMsg->setPalette(pal);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(128, 104, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    lblMsg->setFocusPolicy(Qt::NoFocus);
    Button1->setFocus();
}
