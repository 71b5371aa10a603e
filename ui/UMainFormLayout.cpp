// What UMainForm.ui cannot say: the pixel-sized fonts, the pictures, the
// list items, the branding texts, the timer and the modcfg edition's
// differences from the form (which shows modcfg-bw).
#include "UMainForm.h"

#include "Branding.h"
#include "Fonts.h"
#include "Jpeg.h"
#include "Latin1.h"
#include "PortListTips.h"
#include "ToneCode.h"

#include <QFile>
#include <QTimer>

using modcfg::ui::fromBytes;
using modcfg::ui::PortListTips;

using modcfg::widgets::decodeJpeg;
using modcfg::widgets::designFont;
using modcfg::widgets::EditCombo;

namespace {

QFont pixelFont(const QString& family, int pixels, bool bold = false, bool underline = false)
{
    QFont font = designFont(family, pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QPixmap loadPicture(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QPixmap::fromImage(decodeJpeg(file.readAll()));
}

// A label whose size follows its text, at its place in the form.
void setSizedText(QLabel* label, const char* utf8)
{
    label->setText(QString::fromUtf8(utf8));
    const QPoint place = label->pos();
    label->adjustSize();
    label->move(place);
}

// Sets the font before the items, so that each item is laid out once.
void fill(EditCombo* list, const std::vector<std::string>& items, const QFont* font = nullptr)
{
    if (font)
        list->setFont(*font);
    list->addItems(fromBytes(items));
}

} // namespace

void TfrmMain::setUpForm()
{
    // The window's font; its controls inherit it unless they need another.
    // Set before the controls exist, so that none lays out in another font.
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 13));
    setupUi(this);
    Label42->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 29, true));
    Label43->setFont(pixelFont(QStringLiteral("MS Serif"), 19));
    Label14->setFont(pixelFont(QStringLiteral("MS Serif"), 19, false, true));
    Label21->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 16, true));
}

void TfrmMain::showPictures()
{
    Image1->setPixmap(loadPicture(QLatin1String(modcfg::branding::kLogoResource)));
    Image4->setPixmap(loadPicture(QStringLiteral(":/pictures/tx_channel.jpg")));
    Image2->setPixmap(loadPicture(QStringLiteral(":/pictures/rx_channel.jpg")));
}

void TfrmMain::showBranding()
{
    Label42->setText(QString::fromUtf8(modcfg::branding::kCompanyNameLocal));
    Label43->setText(QString::fromUtf8(modcfg::branding::kCompanyNameEnglish));
    setSizedText(Label14, modcfg::branding::kWebAddress);
    setSizedText(Label21, modcfg::branding::kTelephone);
    setSizedText(Label22, modcfg::branding::kStoreCaption);
    setSizedText(Label23, modcfg::branding::kStoreAddress);
}

void TfrmMain::fillLists()
{
    fill(cbxComm, modcfg::portItems());
    cbxComm->selectItem(0);
    new PortListTips(cbxComm);

    const QFont toneFont = pixelFont(QStringLiteral("Times New Roman"), 13);
    fill(CbxTxCT, modcfg::txCtcssItems(), &toneFont);
    fill(CbxTxCD, modcfg::dcsItems(), &toneFont);
    fill(CbxRxCT, modcfg::rxCtcssItems(), &toneFont);
    fill(CbxRxCD, modcfg::dcsItems(), &toneFont);
    for (EditCombo* list : {CbxTxCT, CbxTxCD, CbxRxCT, CbxRxCD})
        list->selectItem(0);

    fill(CbxSQ, modcfg::squelchItems());
    CbxSQ->selectItem(0);
    fill(cbxBW, modcfg::bandwidthItems());
    cbxBW->showText(QStringLiteral("0"));
    fill(CbxVol, modcfg::volumeItems());
    CbxVol->selectItem(2);
}

// modcfg has no bandwidth list: the settings panel is shorter and the
// controls below the list move up.
void TfrmMain::applyEdition()
{
    if (modcfg::hasBandwidth(m_edition))
        return;
    delete Label44;
    Label44 = nullptr;
    delete cbxBW;
    cbxBW = nullptr;
    p3->resize(p3->width(), 201);
    VolSet->move(VolSet->x(), 200);
    CbxVol->move(CbxVol->x(), 201);
    btnSet->move(btnSet->x(), 408);
    btnRead->move(btnRead->x(), 458);
}

void TfrmMain::collectChannelFields()
{
    MEdChannel = {MEdChannel1,  MEdChannel2,  MEdChannel3,  MEdChannel4,  MEdChannel5,  MEdChannel6,
                  MEdChannel7,  MEdChannel8,  MEdChannel9,  MEdChannel10, MEdChannel11, MEdChannel12,
                  MEdChannel13, MEdChannel14, MEdChannel15, MEdChannel16};
    MEDRChannel = {MEDRChannel1,  MEDRChannel2,  MEDRChannel3,  MEDRChannel4,  MEDRChannel5,  MEDRChannel6,
                   MEDRChannel7,  MEDRChannel8,  MEDRChannel9,  MEDRChannel10, MEDRChannel11, MEDRChannel12,
                   MEDRChannel13, MEDRChannel14, MEDRChannel15, MEDRChannel16};
}

void TfrmMain::createTimer()
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
}
