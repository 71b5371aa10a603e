#include "UMsg.h"

#include "Fonts.h"

namespace {

QFont Tahoma(int pixels) { return DesignFont(QStringLiteral("Tahoma"), pixels); }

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
