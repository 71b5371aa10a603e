#pragma once

#include "Edition.h"
#include "ParamBlock.h"

#include "ui_UMainForm.h"

#include <QWidget>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class QTimer;
class TKVComm;
class TfrmMsg;

// The main window: the parameter editor, the command buttons, the port
// controls and the status line. It binds controls to the module protocol
// and runs every exchange through its one link.
class TfrmMain : public QWidget, public Ui::TfrmMain {
    Q_OBJECT
public:
    explicit TfrmMain(modcfg::Edition edition, QWidget* parent = nullptr);
    ~TfrmMain() override;

    modcfg::Edition edition() const { return m_edition; }
    TKVComm& link() { return *FLink; }

    // The controls of UMainForm.ui are inherited members named as in the
    // form (btnOpen, Label14, ...); for modcfg, Label44 and cbxBW are null.
    std::array<modcfg::widgets::FreqEdit*, modcfg::kChannelCount> MEdChannel{};
    std::array<modcfg::widgets::FreqEdit*, modcfg::kChannelCount> MEDRChannel{};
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

    bool deviceFound() const { return FDeviceFound; }

    // The editor's last SetEditorEnabled and how many calls there were.
    struct EditorState {
        bool enabled = false;
        unsigned switches = 0;
    };
    bool portOpen() const { return FPortOpen; }

    static void BuildDefaultBlock(modcfg::ParamBlock& block);

    // Bytes of the block the last READ brought; nothing when it got no reply.
    std::optional<std::size_t> readBlockSize() const { return m_readBlockSize; }
    // Why this window must not write the module now (the block read is the
    // other edition's); empty when it may.
    QString editionRefusal() const;
    bool canTalk() const;
    bool closing() const { return m_closing; }
    // For exchanges run outside the handlers: carries out a CLOSE clicked
    // while the exchange waited; true when the port is closed since or the
    // window is closing, so the operation must stop.
    bool stopAfterExchange();
    // The device of the chosen port, as messages name it.
    std::string portDevice() const;
    // The chosen entry and what it leads to, for the status line.
    QString portLabel() const;

signals:
    // What the window is doing, or why OPEN failed and what to do, for a
    // status line outside the form; "" when it is done.
    void activity(const QString& text);
    // The editor shows what the module holds: READ brought it, SET stored it.
    void editorStored();
    // The module took the volume level at `index` of the volume list.
    void volumeSet(int index);
    // SET, DEFAULT or Set Vol ("set", "default", "volume") sends its request
    // now; it has ended: `failure` is "" when the module took it, else why
    // not (`answered`: the module replied, but not with its OK).
    void moduleCommandStarted(const QString& command);
    void moduleCommandEnded(const QString& command, bool answered, const QString& failure);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();

    void setUpForm();
    void showPictures();
    void showBranding();
    void fillLists();
    void applyEdition();
    void collectChannelFields();
    void createTimer();
    void bindEvents();

    template <class Handler> void bind(QPushButton* button, Handler handler);
    template <class Body> void handle(Body&& body);

    // What one exchange through the link came to; `portClosed`: a CLOSE
    // clicked while it waited has closed the port since, so nothing of the
    // reply may reach the editor or the status.
    struct Exchanged {
        bool answered = false;
        bool portClosed = false;
    };
    Exchanged exchange(const std::string& request);
    void closeByUser();
    void closeAfterExchange();

    QString missingToneChoice() const;
    QString openFailureText() const;
    bool sendCommand(const QString& command, const std::string& request);
    void nameControls();
    void setLamp(bool open);

    modcfg::Edition m_edition;
    std::unique_ptr<TKVComm> FLink;
    bool FDeviceFound = false;
    bool FPortOpen = false;
    bool m_closing = false;
    bool m_closeRequested = false; // CLOSE clicked while an exchange waited
    EditorState m_editorState;
    bool m_centred = false;
    std::optional<std::size_t> m_readBlockSize;
};

// Opens a web address in the desktop's browser; a failure raises an error.
void OpenUrl(const QString& address);
