#pragma once

#include "Edition.h"
#include "ParamBlock.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TClickLabel;
class TEditCombo;
class TFreqEdit;
class TKVComm;
class TPanel;
class TShape;
class TfrmMsg;

// The main window: the parameter editor, the command buttons, the port
// controls and the status line. It binds controls to the module protocol
// and runs every exchange through its one link.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(modcfg::Edition edition, QWidget* parent = nullptr);
    ~TfrmMain() override;

    modcfg::Edition edition() const { return FEdition; }
    TKVComm& Link() { return *FLink; }

    // Header
    QLabel* Image1 = nullptr;
    QLabel* Label42 = nullptr;
    QLabel* Label43 = nullptr;
    TClickLabel* Label14 = nullptr;
    QLabel* Label21 = nullptr;
    // Device
    TPanel* p1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* EdtModel = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EdtVer = nullptr;
    // Port
    TPanel* Panel2 = nullptr;
    TEditCombo* cbxComm = nullptr;
    QPushButton* btnOpen = nullptr;
    TShape* Shape1 = nullptr;
    TShape* shpLight = nullptr;
    // Channel headings and panels
    QLabel* Image4 = nullptr;
    QLabel* Image2 = nullptr;
    TPanel* p2 = nullptr;
    TPanel* P4 = nullptr;
    std::array<TFreqEdit*, modcfg::kChannelCount> MEdChannel{};
    std::array<TFreqEdit*, modcfg::kChannelCount> MEDRChannel{};
    // Settings
    TPanel* p3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    TEditCombo* CbxTxCT = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    TEditCombo* CbxTxCD = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    TEditCombo* CbxRxCT = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    TEditCombo* CbxRxCD = nullptr;
    QLabel* Label39 = nullptr;
    QLabel* Label40 = nullptr;
    QLabel* Label41 = nullptr;
    TEditCombo* CbxSQ = nullptr;
    QLabel* Label44 = nullptr;  // bandwidth edition only
    TEditCombo* cbxBW = nullptr; // bandwidth edition only
    QPushButton* VolSet = nullptr;
    TEditCombo* CbxVol = nullptr;
    // Commands, status, hidden strip, timer
    QPushButton* btnSet = nullptr;
    QPushButton* btnRead = nullptr;
    QPushButton* btnDefault = nullptr;
    TPanel* Panel6 = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnHelp = nullptr;
    QLabel* Label22 = nullptr;
    TClickLabel* Label23 = nullptr;
    QTimer* Timer1 = nullptr;

    // Editor binding
    void DecodeBlock(const modcfg::ParamBlock& block);
    void LoadDefaults();
    std::string BuildWriteCommand() const;
    void SetEditorEnabled(bool enabled);
    static void EnableWithChildren(QWidget* control, bool enabled);
    void CheckBox1Click(QObject* Sender);
    void CheckBox2Click(QObject* Sender);
    void CheckBox3Click(QObject* Sender);
    void CheckBox4Click(QObject* Sender);

    // Commands
    void btnReadClick(QObject* Sender);
    void btnSetClick(QObject* Sender);
    void btnDefaultClick(QObject* Sender);
    void VolSetClick(QObject* Sender);

    // Connection
    void btnOpenClick(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void ClosePort();
    void DetectDevice();
    void DeviceLost();

    // Messages, help and links
    void ShowMsg(const QString& text);
    void ShowFailed();
    void btnHelpClick(QObject* Sender);
    void Label14Click(QObject* Sender);
    void Label23Click(QObject* Sender);

    bool DeviceFound() const { return FDeviceFound; }

    // The editor's last SetEditorEnabled and how many calls there were.
    struct EditorState {
        bool enabled = false;
        unsigned switches = 0;
    };
    bool PortOpen() const { return FPortOpen; }

    static void BuildDefaultBlock(modcfg::ParamBlock& block);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();

    void SetUpWindow();
    void CreateHeader();
    void CreateDevicePanel();
    void CreatePortPanel();
    void CreateChannelPanels();
    void CreateChannelGrid(TPanel* panel, std::array<TFreqEdit*, modcfg::kChannelCount>& fields,
                           const QString& namePrefix);
    void CreateSettingsPanel();
    void CreateCommandButtons();
    void CreateStatusPanel();
    void CreateHiddenStrip();
    void SetTabOrder();
    void BindEvents();

    template <class Handler>
    void Bind(QPushButton* button, Handler handler);
    template <class Body>
    void Handle(Body&& body);

    // What one exchange through the link came to; `portClosed`: a CLOSE
    // clicked while it waited has closed the port since, so nothing of the
    // reply may reach the editor or the status.
    struct Exchanged {
        bool answered = false;
        bool portClosed = false;
    };
    Exchanged Exchange(const std::string& request);
    void CloseByUser();
    void CloseAfterExchange();

    QString MissingToneChoice() const;
    bool Acknowledged(const std::string& request);
    bool CanTalk() const;
    void SetLamp(bool open);

    modcfg::Edition FEdition;
    std::unique_ptr<TKVComm> FLink;
    bool FDeviceFound = false;
    bool FPortOpen = false;
    bool FClosing = false;
    bool FCloseRequested = false; // CLOSE clicked while an exchange waited
    EditorState FEditor;
    bool FCentred = false;
};

// Opens a web address in the desktop's browser; a failure raises an error.
void OpenUrl(const QString& address);
