#pragma once

#include "PlanModel.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QUndoStack>

#include <optional>

namespace modcfg::ui {

// The 16 channels and the module's settings as one table, over a channel
// plan shaped like the editor's. Each row is a channel; the tone, squelch and
// bandwidth columns are the module's one setting for all channels, shown on
// every row and changed for all by an edit in any. Every change (an edited
// cell, a paste, a fill down) is checked against what the module holds,
// refused whole with the reason when any part does not fit, and done
// through the undo stack.
class ChannelTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Receive, Transmit, Offset, TransmitTone, ReceiveTone, Squelch, Bandwidth };

    explicit ChannelTableModel(modcfg::Edition edition, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Refused (false, refused() emitted) when the text is no value the module holds.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    modcfg::Edition edition() const { return m_edition; }
    const modcfg::plan::ChannelPlan& plan() const { return m_plan; }
    // Shows `values` (the editor's) as the unmodified state: the undo history is cleared.
    void load(const modcfg::plan::ChannelPlan& values);
    // The table's values are now the editor's: the modified mark goes.
    void markApplied() { m_undo.setClean(); }
    bool isModified() const { return !m_undo.isClean(); }
    QUndoStack& undoStack() { return m_undo; }

    // The choices of a column with a list (tones, squelch, bandwidth), as shown.
    QStringList choices(int column) const;
    // Why `text` cannot go into the cell; empty when it can.
    QString problemWith(const QModelIndex& index, const QString& text) const;
    // The last refusal's reason; empty after a change that was taken.
    QString lastRefusal() const { return m_lastRefusal; }

    // Rows first..last, columns firstColumn..lastColumn as tab-separated
    // text, one line a row, in this table's column order.
    QString copyText(int first, int last, int firstColumn = 0, int lastColumn = -1) const;
    // Rows first..last in CHIRP's CSV column order, tab-separated, for its table.
    QString copyChirpText(int first, int last) const;
    // Tab-separated rows from a spreadsheet, this table or CHIRP (told by
    // CHIRP's header row or its column count), put in from `at` on:
    // every cell is checked, and nothing is changed unless all fit.
    bool paste(const QString& text, const QModelIndex& at);
    // The top cell of each selected column copied into the selected cells below it.
    bool fillDown(const QModelIndexList& selection);

    // The column's header text, as copied in a header row.
    static QString columnTitle(int column);

signals:
    void refused(const QString& reason);

private:
    class Change;
    friend class Change;

    void show(const modcfg::plan::ChannelPlan& values);
    bool commit(const modcfg::plan::ChannelPlan& values, const QString& what);
    bool refuse(const QString& reason);
    bool isSetting(int column) const { return column >= TransmitTone; }
    QString cellText(const modcfg::plan::ChannelPlan& values, int row, int column) const;
    // Puts `text` into `values`; the reason when it does not fit. A row
    // whose transmit frequency is given too only checks its offset.
    QString putCell(modcfg::plan::ChannelPlan& values, int row, int column, const QString& text,
                    bool transmitGiven = false) const;
    QString pasteOwnRows(const QList<QStringList>& rows, const QModelIndex& at,
                         modcfg::plan::ChannelPlan& values) const;
    QString pasteChirpRows(QList<QStringList> rows, int firstRow, modcfg::plan::ChannelPlan& values) const;
    QString checked(const modcfg::plan::ChannelPlan& values) const;

    modcfg::Edition m_edition;
    modcfg::plan::ChannelPlan m_plan;
    QUndoStack m_undo;
    QString m_lastRefusal;
};

} // namespace modcfg::ui
