// Construction of the main window's controls: names, captions, places and
// initial states as the user first sees them.
#include "UMainForm.h"

#include "Branding.h"
#include "Controls.h"
#include "EditCombo.h"
#include "FreqEdit.h"
#include "Jpeg.h"
#include "Latin1.h"
#include "ToneCode.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace {

const QColor kPanelBlue(15, 179, 240);
const QColor kStatusBlue(0, 128, 255);
const QColor kScrollBarGray(200, 200, 200);
const QColor kLinkGreen(0, 128, 0);
const QColor kNavy(0, 0, 128);

constexpr int kFieldTops[8] = {11, 52, 93, 134, 175, 216, 257, 299};

template <class W>
W* Place(W* widget, const char* name, int left, int top, int width = -1, int height = -1)
{
    widget->setObjectName(QLatin1String(name));
    if (width < 0) {
        widget->adjustSize();
        widget->move(left, top);
    } else {
        widget->setGeometry(left, top, width, height);
    }
    return widget;
}

QFont PixelFont(const QString& family, int pixels, bool bold = false, bool underline = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

// The window's font; its controls inherit it unless they need another.
QFont WindowFont(bool bold = false) { return PixelFont(QStringLiteral("MS Sans Serif"), 13, bold); }

void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

void SetBaseColor(QWidget* widget, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Button, color);
    widget->setPalette(pal);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top,
                  const std::optional<QFont>& font = std::nullopt)
{
    auto* label = new QLabel(caption, parent);
    if (font)
        label->setFont(*font);
    return Place(label, name, left, top);
}

QPixmap LoadPicture(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QPixmap::fromImage(DecodeJpeg(file.readAll()));
}

QLabel* MakePicture(QWidget* parent, const char* name, const QString& resource, QRect place)
{
    auto* picture = new QLabel(parent);
    picture->setPixmap(LoadPicture(resource));
    return Place(picture, name, place.x(), place.y(), place.width(), place.height());
}

TEditCombo* MakeList(QWidget* parent, const char* name, bool editable,
                     const std::vector<std::string>& items, QRect place)
{
    auto* list = new TEditCombo(editable, parent);
    list->addItems(FromBytes(items));
    return Place(list, name, place.x(), place.y(), place.width(), place.height());
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, bool checked)
{
    auto* box = new QCheckBox(caption, parent);
    box->setChecked(checked);
    return Place(box, name, left, top, 81, 17);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* button = new QPushButton(caption, parent);
    return Place(button, name, place.x(), place.y(), place.width(), place.height());
}

} // namespace

void TfrmMain::SetUpWindow()
{
    setObjectName(QStringLiteral("frmMain"));
    setFixedSize(969, 596);
    setFont(WindowFont());
}

void TfrmMain::CreateHeader()
{
    Image1 = MakePicture(this, "Image1", QLatin1String(branding::kLogoResource), {128, 24, 180, 60});
    Label42 = MakeLabel(this, "Label42", QString::fromUtf8(branding::kCompanyNameLocal), 312, 24,
                        PixelFont(QStringLiteral("MS Sans Serif"), 29, true));
    Label42->resize(403, 29);
    Label43 = MakeLabel(this, "Label43", QString::fromUtf8(branding::kCompanyNameEnglish), 328, 64,
                        PixelFont(QStringLiteral("MS Serif"), 19));
    Label43->resize(328, 21);

    Label14 = new TClickLabel(this);
    Label14->setText(QString::fromUtf8(branding::kWebAddress));
    Label14->setFont(PixelFont(QStringLiteral("MS Serif"), 19, false, true));
    SetTextColor(Label14, kLinkGreen);
    Place(Label14, "Label14", 784, 43);

    Label21 = MakeLabel(this, "Label21", QString::fromUtf8(branding::kTelephone), 784, 72,
                        PixelFont(QStringLiteral("MS Sans Serif"), 16, true));
    SetTextColor(Label21, kLinkGreen);
}

void TfrmMain::CreateDevicePanel()
{
    p1 = Place(new TPanel(this, kPanelBlue, TPanel::Bevel::None, TPanel::Bevel::Lowered), "p1",
               15, 114, 762, 39);
    Label1 = MakeLabel(p1, "Label1", QStringLiteral("Model"), 8, 11, WindowFont(true));
    EdtModel = Place(new QLineEdit(p1), "EdtModel", 72, 8, 121, 24);
    Label2 = MakeLabel(p1, "Label2", QStringLiteral("Version"), 386, 11, WindowFont(true));
    EdtVer = Place(new QLineEdit(p1), "EdtVer", 448, 7, 121, 24);
    for (QLineEdit* edit : {EdtModel, EdtVer}) {
        edit->setReadOnly(true);
        SetBaseColor(edit, kScrollBarGray);
    }
}

void TfrmMain::CreatePortPanel()
{
    Panel2 = Place(new TPanel(this, kPanelBlue, TPanel::Bevel::None, TPanel::Bevel::None),
                   "Panel2", 792, 112, 169, 73);
    cbxComm = MakeList(Panel2, "cbxComm", false, modcfg::PortItems(), {32, 8, 73, 24});
    cbxComm->SetItemIndex(0);
    SetBaseColor(cbxComm, Qt::yellow);
    btnOpen = MakeButton(Panel2, "btnOpen", QStringLiteral("OPEN"), {32, 40, 57, 25});

    Shape1 = Place(new TShape(Panel2), "Shape1", 96, 40, 17, 25);
    Shape1->SetBrushColor(QColor(192, 192, 192));
    Shape1->SetPen(QColor(192, 192, 192), 1);
    shpLight = Place(new TShape(Panel2), "shpLight", 97, 44, 16, 17);
    shpLight->SetPen(kLinkGreen, 0);
    SetLamp(false);
}

void TfrmMain::CreateChannelGrid(TPanel* panel, std::array<TFreqEdit*, modcfg::kChannelCount>& fields,
                                 const QString& namePrefix)
{
    for (int index = 0; index < modcfg::kChannelCount; ++index) {
        const bool right = index >= 8;
        const int top = kFieldTops[index % 8];
        const int channel = index + 1;

        auto* caption = new QLabel(QStringLiteral("Channel %1").arg(channel), panel);
        caption->setFont(WindowFont(true));
        caption->setObjectName(QStringLiteral("%1Label%2").arg(namePrefix).arg(channel));
        caption->adjustSize();
        caption->move(right ? 197 : 8, top + 3);

        auto* field = new TFreqEdit(panel);
        field->setObjectName(namePrefix + QString::number(channel));
        field->setGeometry(right ? 278 : 80, top, 58, 21);
        field->setFrame(false);
        fields[static_cast<std::size_t>(index)] = field;

        auto* unit = new QLabel(QStringLiteral("MHz"), panel);
        unit->setFont(WindowFont(true));
        unit->setObjectName(QStringLiteral("%1Unit%2").arg(namePrefix).arg(channel));
        unit->adjustSize();
        unit->move(right ? 339 : 140, top + 2);
    }
}

void TfrmMain::CreateChannelPanels()
{
    Image4 = MakePicture(this, "Image4", QStringLiteral(":/pictures/tx_channel.jpg"), {16, 160, 154, 34});
    Image2 = MakePicture(this, "Image2", QStringLiteral(":/pictures/rx_channel.jpg"), {400, 160, 150, 34});
    p2 = Place(new TPanel(this, kPanelBlue, TPanel::Bevel::None, TPanel::Bevel::Lowered), "p2",
               15, 194, 378, 351);
    P4 = Place(new TPanel(this, kPanelBlue, TPanel::Bevel::None, TPanel::Bevel::Lowered), "P4",
               399, 194, 378, 351);
    CreateChannelGrid(p2, MEdChannel, QStringLiteral("MEdChannel"));
    CreateChannelGrid(P4, MEDRChannel, QStringLiteral("MEDRChannel"));
}

void TfrmMain::CreateSettingsPanel()
{
    const bool bandwidth = modcfg::HasBandwidth(FEdition);
    p3 = Place(new TPanel(this, kPanelBlue, TPanel::Bevel::Raised, TPanel::Bevel::Lowered), "p3",
               792, 192, 169, bandwidth ? 225 : 201);

    const QFont toneFont = PixelFont(QStringLiteral("Times New Roman"), 13);
    CheckBox1 = MakeCheckBox(p3, "CheckBox1", QStringLiteral("TX CTCS"), 8, 16, true);
    CbxTxCT = MakeList(p3, "CbxTxCT", true, modcfg::TxCtcssItems(), {96, 11, 61, 23});
    CheckBox2 = MakeCheckBox(p3, "CheckBox2", QStringLiteral("TX CDCS"), 8, 49, false);
    CbxTxCD = MakeList(p3, "CbxTxCD", true, modcfg::DcsItems(), {96, 43, 61, 23});
    CheckBox3 = MakeCheckBox(p3, "CheckBox3", QStringLiteral("RX CTCS"), 8, 92, true);
    CbxRxCT = MakeList(p3, "CbxRxCT", true, modcfg::RxCtcssItems(), {96, 87, 61, 23});
    CheckBox4 = MakeCheckBox(p3, "CheckBox4", QStringLiteral("RX CDCS"), 8, 120, false);
    CbxRxCD = MakeList(p3, "CbxRxCD", true, modcfg::DcsItems(), {96, 115, 61, 23});
    for (TEditCombo* list : {CbxTxCT, CbxTxCD, CbxRxCT, CbxRxCD}) {
        list->setFont(toneFont);
        list->SetItemIndex(0);
    }

    const QString hyphens(39, QLatin1Char('-'));
    Label39 = MakeLabel(p3, "Label39", hyphens, 6, 70);
    Label39->resize(156, Label39->height());
    Label40 = MakeLabel(p3, "Label40", hyphens, 7, 143);
    Label40->resize(156, Label40->height());

    Label41 = MakeLabel(p3, "Label41", QStringLiteral("S  Q"), 58, 165);
    CbxSQ = MakeList(p3, "CbxSQ", true, modcfg::SquelchItems(), {96, 161, 61, 24});
    CbxSQ->SetItemIndex(0);
    if (bandwidth) {
        Label44 = MakeLabel(p3, "Label44", QStringLiteral("B W"), 58, 197);
        cbxBW = MakeList(p3, "cbxBW", true, modcfg::BandwidthItems(), {96, 193, 61, 24});
        cbxBW->SetText(QStringLiteral("0"));
    }
    const int volumeTop = bandwidth ? 264 : 200;
    VolSet = MakeButton(p3, "VolSet", QStringLiteral("Set Vol "), {8, volumeTop, 75, 25});
    CbxVol = MakeList(p3, "CbxVol", true, modcfg::VolumeItems(), {96, volumeTop + 1, 61, 24});
    CbxVol->SetItemIndex(2);
}

void TfrmMain::CreateCommandButtons()
{
    const bool bandwidth = modcfg::HasBandwidth(FEdition);
    btnSet = MakeButton(this, "btnSet", QStringLiteral("SET"), {840, bandwidth ? 424 : 408, 89, 33});
    btnRead = MakeButton(this, "btnRead", QStringLiteral("READ"), {840, bandwidth ? 466 : 458, 89, 33});
    btnDefault = MakeButton(this, "btnDefault", QStringLiteral("DEFAULT"), {840, 509, 89, 33});
}

void TfrmMain::CreateStatusPanel()
{
    Panel6 = Place(new TPanel(this, kStatusBlue, TPanel::Bevel::None, TPanel::Bevel::None),
                   "Panel6", 8, 552, 952, 33);
    lblStatus = MakeLabel(Panel6, "lblStatus", QStringLiteral("Device Not Found !"), 8, 8);
    lblStatus->resize(400, lblStatus->height());
}

void TfrmMain::CreateHiddenStrip()
{
    btnHelp = MakeButton(this, "btnHelp", QStringLiteral("HELP"), {472, 616, 89, 33});
    Label22 = MakeLabel(this, "Label22", QString::fromUtf8(branding::kStoreCaption), 24, 600);
    Label23 = new TClickLabel(this);
    Label23->setText(QString::fromUtf8(branding::kStoreAddress));
    Label23->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13, true, true));
    SetTextColor(Label23, kNavy);
    Place(Label23, "Label23", 144, 600);
    for (QWidget* hidden : {static_cast<QWidget*>(btnHelp), static_cast<QWidget*>(Label22),
                            static_cast<QWidget*>(Label23)})
        hidden->setVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
}

void TfrmMain::SetTabOrder()
{
    QList<QWidget*> order{EdtModel, EdtVer, cbxComm, btnOpen, btnSet, btnRead, btnDefault, btnHelp};
    auto addRows = [&order](const std::array<TFreqEdit*, modcfg::kChannelCount>& fields) {
        for (std::size_t row = 0; row < 8; ++row) {
            order << fields[row] << fields[row + 8];
        }
    };
    addRows(MEdChannel);
    order << CheckBox1 << CbxTxCT << CheckBox2 << CheckBox3 << CheckBox4 << CbxSQ << CbxTxCD
          << CbxRxCT << CbxRxCD << VolSet << CbxVol;
    if (cbxBW)
        order << cbxBW;
    addRows(MEDRChannel);
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}
