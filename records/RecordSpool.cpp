/*
 * Holds records as JSON in a SQLite table until they reach the store they are meant for, whose key
 * is kept beside each. pending() deletes nothing: RecordWriter removes a record by id only after
 * the store took it, so a stop in between means a second delivery, which the store ignores by id.
 */
#include "RecordSpool.h"

#include "SqlSupport.h"

#include <QJsonDocument>

namespace modcfg::records {

RecordSpool::RecordSpool(const std::string& path) : m_path(path)
{
    StoreUrl url;
    url.engine = StoreUrl::Engine::Sqlite;
    url.path = path;
    m_connection = std::make_unique<Connection>(url, Connection::Create::Yes);
    m_connection->run(QStringLiteral("CREATE TABLE IF NOT EXISTS spooled_records (id TEXT PRIMARY KEY, store TEXT "
                                     "NOT NULL, record TEXT NOT NULL)"),
                      {}, "make the spool");
}

RecordSpool::~RecordSpool() = default;

void RecordSpool::add(const std::string& store, const ProductionRecord& record)
{
    // The Stored form, not the shown one, so that bytes that are not UTF-8 survive the wait.
    const QString json = QString::fromUtf8(
        QJsonDocument(recordJson(record, JsonText::Stored)).toJson(QJsonDocument::Compact));
    // An id already waiting keeps its first row, with the store and content it had.
    m_connection->run(QStringLiteral("INSERT INTO spooled_records (id, store, record) VALUES (?, ?, ?) "
                                     "ON CONFLICT (id) DO NOTHING"),
                      {QString::fromStdString(record.id), QString::fromStdString(store), json}, "spool a record");
}

std::vector<ProductionRecord> RecordSpool::pending(const std::string& store)
{
    std::vector<ProductionRecord> records;
    // By rowid, so records are delivered in the order they were spooled.
    QSqlQuery query = m_connection->run(QStringLiteral("SELECT record FROM spooled_records WHERE store = ? ORDER BY "
                                                       "rowid"),
                                        {QString::fromStdString(store)}, "read the spool");
    while (query.next())
        records.push_back(recordFromJson(QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object()));
    return records;
}

void RecordSpool::remove(const std::string& id)
{
    m_connection->run(QStringLiteral("DELETE FROM spooled_records WHERE id = ?"), {QString::fromStdString(id)},
                      "empty the spool");
}

} // namespace modcfg::records
