/*
 * Opens one Qt SQL connection, to SQLite or PostgreSQL, and runs statements on it for the records
 * store and the spool. The constructor readies the file or the server settings and throws
 * Unreachable when the database cannot be opened. Later statements go through run(), or through
 * prepare() once and execute() many times, and one the database refuses throws Failed. Queries
 * should be gone before their Connection, whose destructor takes the connection out of Qt's
 * registry.
 */
#include "SqlSupport.h"

#include "ProductionRecord.h"

#include <QCoreApplication>
#include <QSqlError>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace modcfg::records {

namespace {

// Numbers the connection names: Qt replaces a connection when another is added under its name.
// Atomic, as connections may be made on several threads.
std::atomic<int> g_connections{0};

[[noreturn]] void unreachable(const std::string& where, const std::string& why)
{
    throw StoreError(StoreError::Kind::Unreachable, "Cannot open the records store " + where + ": " + why + ".");
}

// Makes the folders of `path` that are missing, each 0700.
void makeFolder(const std::string& where, const std::filesystem::path& folder)
{
    if (folder.empty() || std::filesystem::exists(folder))
        return;
    // Parents first: for a/b/c with only a present, this makes a/b, then a/b/c. A relative path
    // ends at the empty parent.
    makeFolder(where, folder.parent_path());
    // EEXIST means another process made the folder since the check above, which is just as good.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        unreachable(where, "cannot make the folder " + folder.string() + " (" + std::strerror(errno) + ")");
}

void prepareSqliteFile(const std::string& where, const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    makeFolder(where, folder);
    // The state folder holds records of other people's work: for this user only.
    std::error_code ec;
    // Compares the folders themselves, not their spelling, so a symbolic link matches too. With
    // `ec`, a folder that cannot be looked up counts as different instead of throwing.
    if (std::filesystem::equivalent(folder, stateDirectory(), ec))
        ::chmod(folder.c_str(), 0700);
    // Made here because SQLite would create the file with wider permissions. A file already there
    // keeps its content and mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        unreachable(where, std::string(std::strerror(errno)));
    ::close(fd);
}

QString postgresqlOptions(const StoreUrl& url)
{
    QStringList options;
    bool timeout = false;
    for (const auto& [key, value] : url.options) {
        options << QString::fromStdString(key + "=" + value);
        timeout = timeout || key == "connect_timeout";
    }
    // A server that does not answer must not block for long, but a timeout given in the URL wins:
    // sslmode=require alone becomes sslmode=require;connect_timeout=10.
    if (!timeout)
        options << QStringLiteral("connect_timeout=10");
    return options.join(QLatin1Char(';'));
}

// A driver's error without anything that could hold the password.
std::string errorText(const QSqlError& error)
{
    QString text = error.databaseText().simplified();
    if (text.isEmpty())
        text = error.driverText().simplified();
    // The callers put their own full stop after this text.
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('?')))
        text.chop(1);
    return text.toStdString();
}

} // namespace

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "modcfg";
    static char* argv[] = {name, nullptr};
    // On Unix, QCoreApplication sets the locale from the environment, which could change how C
    // functions read and write numbers, so the old one is put back. It is copied because a later
    // setlocale() may overwrite the returned string.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    static QCoreApplication application(argc, argv);
    std::setlocale(LC_ALL, locale.c_str());
}

QVariant textValue(const std::string& text)
{
    // Empty text is stored as NULL, so that COALESCE(label, adapter) in the store's queries falls
    // through to the adapter. A NOT NULL column such as time or result therefore refuses an empty
    // value.
    return text.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(storedText(text));
}

Connection::Connection(const StoreUrl& url, Create create, int busyTimeoutMs)
    : m_name(QStringLiteral("modcfg-records-%1").arg(++g_connections)), m_where(url.shown())
{
    ensureApplication();
    m_postgresql = url.engine == StoreUrl::Engine::Postgresql;
    if (url.engine == StoreUrl::Engine::Sqlite) {
        if (create == Create::Yes)
            prepareSqliteFile(m_where, url.path);
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_database.setDatabaseName(QString::fromStdString(url.path));
        // How long, in milliseconds, a statement waits for another connection's lock before it
        // fails.
        m_database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    } else {
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        if (!url.host.empty())
            m_database.setHostName(QString::fromStdString(url.host));
        if (url.port > 0)
            m_database.setPort(url.port);
        m_database.setDatabaseName(QString::fromStdString(url.database));
        if (!url.user.empty())
            m_database.setUserName(QString::fromStdString(url.user));
        if (!url.password.empty())
            m_database.setPassword(QString::fromStdString(url.password));
        m_database.setConnectOptions(postgresqlOptions(url));
    }
    // Checked before open(), so that a missing driver gets a message saying what to install.
    if (!m_database.isValid())
        unreachable(m_where,
                    "the Qt SQL driver " + std::string(m_postgresql ? "QPSQL" : "QSQLITE")
                        + " is missing (install libqt6sql6-" + (m_postgresql ? "psql" : "sqlite") + ")");
    if (!m_database.open())
        unreachable(m_where, errorText(m_database.lastError()));
    // With a write-ahead log, readers can go on while another connection writes.
    if (!m_postgresql)
        run(QStringLiteral("PRAGMA journal_mode=WAL"), {}, "set up");
}

Connection::~Connection()
{
    m_database.close();
    // Our handle must go first: Qt warns that a connection is still in use if it is removed while
    // a copy exists.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlQuery Connection::run(const QString& sql, const std::vector<QVariant>& values, const char* what)
{
    if (!values.empty()) {
        QSqlQuery query = prepare(sql, what);
        execute(query, values, what);
        return query;
    }
    // Statements without values run as they are: PostgreSQL prepares no DDL.
    QSqlQuery query(m_database);
    // Rows are read once with next(), so Qt need not cache them for going back.
    query.setForwardOnly(true);
    if (!query.exec(sql))
        refused(query, what);
    return query;
}

QSqlQuery Connection::prepare(const QString& sql, const char* what)
{
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        refused(query, what);
    return query;
}

void Connection::execute(QSqlQuery& query, const std::vector<QVariant>& values, const char* what)
{
    // Values go to the question marks by position; pass the full set each time, as a reused query
    // keeps its earlier bindings.
    for (std::size_t i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values[i]);
    if (!query.exec())
        refused(query, what);
}

// `what` is a verb phrase that completes the sentence, as in "refused to take a record".
void Connection::refused(const QSqlQuery& query, const char* what) const
{
    throw StoreError(StoreError::Kind::Failed,
                     "The records store " + m_where + " refused to " + what + ": " + errorText(query.lastError())
                         + ".");
}

// Stops at the first refused statement and begins no transaction; the store's schema changes call
// it inside inTransaction(), which rolls back the earlier ones.
void Connection::runAll(const std::vector<QString>& statements, const char* what)
{
    for (const QString& sql : statements)
        run(sql, {}, what);
}

} // namespace modcfg::records
