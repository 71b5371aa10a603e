#pragma once

// One Qt SQL connection of this library's own, made and used on one thread,
// and the small steps every statement takes.

#include "StoreUrl.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

namespace modcfg::records {

// The connection, removed from Qt's list when it ends.
class Connection {
public:
    enum class Create { Yes, No };
    // Opens the store: for SQLite the folder (0700) and the file (0600)
    // are made when `create` says so. Throws StoreError(Unreachable).
    Connection(const StoreUrl& url, Create create, int busyTimeoutMs = 3000);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase& database() { return m_database; }
    bool isPostgresql() const { return m_postgresql; }
    const std::string& where() const { return m_where; } // the store as messages name it

    // Prepares and runs `sql` with `values` bound in order; throws
    // StoreError(Failed) naming `what`.
    QSqlQuery run(const QString& sql, const std::vector<QVariant>& values, const char* what);
    // A statement prepared once, to run many times with execute().
    QSqlQuery prepare(const QString& sql, const char* what);
    void execute(QSqlQuery& query, const std::vector<QVariant>& values, const char* what);
    // Runs statements without values.
    void runAll(const std::vector<QString>& statements, const char* what);

private:
    [[noreturn]] void refused(const QSqlQuery& query, const char* what) const;

    QString m_name;
    QSqlDatabase m_database;
    bool m_postgresql = false;
    std::string m_where;
};

// Qt loads its SQL drivers through the application object: makes one when
// the program has none (the caller's thread must be the main thread), with
// the C locale kept as it was.
void ensureApplication();

// A text as a bound value: empty text is NULL.
QVariant textValue(const std::string& text);

} // namespace modcfg::records
