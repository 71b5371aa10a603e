#pragma once

#include "Failure.h"
#include "PlanModel.h"
#include "PlanSource.h"
#include "PlanTools.h"

#include <QString>

#include <functional>

class QWidget;

namespace modcfg::ui {

// Why a file the window was asked to read (`what`: "plan", "backup") was
// not read, and what to do, in the window's words.
QString unreadableFileText(const QString& what, const QString& path, const modcfg::plan::PlanSourceError& error);

// A plan's problems for a box: the errors first, then the warnings apart,
// without the command line's words.
QString problemsText(const modcfg::plan::Diagnostics& diagnostics);
bool offersTonesRow(const modcfg::plan::Diagnostics& diagnostics);

// One line a change: "channel 4 TX: 434.5000 → 434.7500".
QString changesText(const modcfg::plan::Differences& changes);

// What the user can do about a failure, in the window's words ("" when
// nothing but trying again).
QString remedyText(const modcfg::exchange::Failure& failure);

// Shows a failure in an error box with its remedy. A failure after which the
// module may hold a partial write offers "Restore This Backup", which calls
// `restore` with the backup's path once the box is closed. Returns whether
// it was chosen.
bool showFailure(const modcfg::exchange::Failure& failure, QWidget* parent,
                 const std::function<void(const QString& backupPath)>& restore = {});

} // namespace modcfg::ui
