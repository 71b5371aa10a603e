#include "UMsg.h"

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
    // Fonts first, so that no control lays out in another one.
    setFont(Tahoma(16));
    setupUi(this);
    lblMsg->setFont(Tahoma(19));
    Button1->setFocus();
}
