#pragma once

#include "PlanFile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class TfrmMain;

namespace modcfg::ui {

// Plans between files and the editor: Open Plan (the menu, the command
// line, a drop) and Save Plan As, through the plan library modcfgctl uses.
// A plan that does not fit the window's edition or the module is refused
// with the reason; a plan opened before a module is found waits for the
// READ that OPEN runs.
class PlanCommands : public QObject {
    Q_OBJECT
public:
    // Asks for the CHIRP options of a file; nothing when the user cancels.
    using ChirpOptions = std::function<std::optional<std::optional<int>>(const QString& path)>;

    explicit PlanCommands(TfrmMain& form, QObject* parent = nullptr);

    void setChirpOptions(ChirpOptions ask) { m_askChirp = std::move(ask); }

    // Reads and checks the plan, then applies it (or keeps it until a module
    // is found). Returns whether it was taken.
    bool openPlan(const QString& path);
    // Applies a plan kept while no module was found; called after OPEN.
    void applyPending();
    bool hasPending() const { return m_pending.has_value(); }

    // The editor's values as a plan file in `format`.
    bool savePlan(const QString& path, modcfg::plan::Format format);

signals:
    void planOpened(const QString& path);
    // A plan's values were put into the editor.
    void planApplied();

private:
    bool take(const modcfg::plan::ChannelPlan& values, const modcfg::plan::Diagnostics& warnings, const QString& path);
    bool apply(const modcfg::plan::ChannelPlan& plan, const QString& path);
    bool refuse(const QString& path, const modcfg::plan::Diagnostics& problems, bool mayChooseRow) const;
    void report(const QString& text) const;
    void reportError(const QString& text) const;

    TfrmMain& m_form;
    ChirpOptions m_askChirp;
    std::optional<modcfg::plan::ChannelPlan> m_pending;
    QString m_pendingPath;
};

} // namespace modcfg::ui
