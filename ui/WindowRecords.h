#pragma once

#include "OperationRecords.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSettings;
class TfrmMain;

namespace modcfg::ui {

// Where the window keeps production records and whom it names in them:
// MODCFG_RECORDS and MODCFG_OPERATOR before the config file's
// records/store, records/station and records/operator; empty ones take
// modcfgctl's defaults (the default store, the host and the login name).
// storeOrigin says where a user changes the store: the variable or the file.
struct RecordSetting {
    QString store;
    QString station;
    QString operatorName;
    QString storeOrigin;
};
RecordSetting recordSetting(const QSettings& settings);

// The production records of the window's module commands: each menu
// command's record is started and kept by the command; the form's SET,
// DEFAULT and Set Vol are followed through its signals (result "sent": they
// are not read back). Records are kept on the writer's thread, so a slow
// store never holds the window; what was not stored is told by warning().
class WindowRecords : public QObject {
    Q_OBJECT
public:
    WindowRecords(TfrmMain& form, RecordSetting setting, QObject* parent = nullptr);
    ~WindowRecords() override;

    // A record of `command` on the chosen port, its id made now.
    records::RecordDraft start(const std::string& command);
    void keep(records::RecordDraft& draft);

signals:
    // A record was not stored but waits in the spool: why, and where.
    void warning(const QString& text);
    // A record is lost: why.
    void error(const QString& text);

private:
    const records::OperationRecords* operationRecords();
    void formCommandStarted(const QString& command);
    void formCommandEnded(const QString& command, bool answered, const QString& failure);
    void tellDelivery(const records::DeliveryReport& report, const QString& id);

    TfrmMain& m_form;
    const RecordSetting m_setting;
    QString m_settingProblem; // why the setting cannot be used
    std::unique_ptr<records::OperationRecords> m_records;
    std::optional<records::RecordDraft> m_formCommand;
};

} // namespace modcfg::ui
