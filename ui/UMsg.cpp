#include "UMsg.h"

#include "Fonts.h"

using modcfg::widgets::designFont;

namespace {

QFont tahoma(int pixels)
{
    return designFont(QStringLiteral("Tahoma"), pixels);
}

} // namespace

TfrmMsg::TfrmMsg(QWidget* owner)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::MSWindowsFixedSizeDialogHint)
{
    // Fonts first, so that no control lays out in another one.
    setFont(tahoma(16));
    setupUi(this);
    lblMsg->setFont(tahoma(19));
    Button1->setFocus();
}
