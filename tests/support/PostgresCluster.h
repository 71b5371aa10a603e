#pragma once

// A throwaway PostgreSQL cluster for a test: initdb as the postgres user in a
// temporary folder, its Unix socket there and a free port on 127.0.0.1,
// stopped and removed at the end. The test's own connection (the cluster's
// superuser "modcfg") comes over the socket without a password; stations
// come over TCP with a role and its password.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace modcfg::testsupport {

class PostgresCluster {
public:
    // Where the server's programs are; "" when PostgreSQL is not installed.
    static QString binDirectory()
    {
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString& version : versions) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return {};
    }

    // Why a cluster cannot be made here ("" when it can): not installed, not root.
    static QString unavailable()
    {
        if (binDirectory().isEmpty())
            return QStringLiteral("PostgreSQL's server is not installed (Debian: postgresql)");
        if (::geteuid() != 0 || !::getpwnam("postgres"))
            return QStringLiteral("the cluster is made as the postgres user, which needs root");
        return {};
    }

    PostgresCluster()
    {
        const passwd* postgres = ::getpwnam("postgres");
        if (!m_dir.isValid() || !postgres || binDirectory().isEmpty())
            return;
        if (::chown(m_dir.path().toLocal8Bit().constData(), postgres->pw_uid, postgres->pw_gid) != 0)
            return;
        m_port = freePort();
        m_ready = asPostgres(
                      QStringLiteral("initdb"),
                      {"-D", data(), "-U", "modcfg", "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"})
            && start();
        m_ready = m_ready && admin(QStringLiteral("CREATE DATABASE records"));
    }

    ~PostgresCluster()
    {
        {
            QSqlDatabase::database(QStringLiteral("cluster-admin"), false).close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cluster-admin"));
        if (m_running)
            stop(false);
    }

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    QString socketDirectory() const { return m_dir.path(); }
    const QString& log() const { return m_log; }

    // Starts (again) on the same port.
    bool start()
    {
        m_running = asPostgres(
            QStringLiteral("pg_ctl"),
            {"-D", data(), "-w", "-t", "60", "-l", m_dir.path() + "/log", "-o",
             QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1,::1 -c fsync=off").arg(m_dir.path()).arg(m_port),
             "start"});
        return m_running;
    }
    // Stops: at once, as a crash would, or cleanly.
    bool stop(bool immediate = true)
    {
        QSqlDatabase::database(QStringLiteral("cluster-admin"), false).close();
        const bool ok = asPostgres(QStringLiteral("pg_ctl"),
                                   {"-D", data(), "-w", "-m", immediate ? "immediate" : "fast", "stop"});
        m_running = m_running && !ok;
        return ok;
    }

    // Runs a statement as the superuser in `database`; false (and the error in log()) when it fails.
    bool admin(const QString& sql, const QString& database = QStringLiteral("postgres"))
    {
        QSqlQuery query(connection(database));
        if (query.exec(sql))
            return true;
        m_log += query.lastError().text() + QLatin1Char('\n');
        return false;
    }
    // The first column of the first row of a query in the records database.
    QVariant value(const QString& sql)
    {
        QSqlQuery query(connection(QStringLiteral("records")));
        if (!query.exec(sql) || !query.next()) {
            m_log += query.lastError().text() + QLatin1Char('\n');
            return {};
        }
        return query.value(0);
    }

    // A station's role with a password, as the workshop's set-up makes it:
    // a member of modcfg_stations acting as that role, so that whichever
    // station makes the tables, every station may add to them.
    bool addStation(const QString& role, const QString& password)
    {
        const bool group = admin(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = 'modcfg_stations'"))
            && (roleExists(QStringLiteral("modcfg_stations"))
                || (admin(QStringLiteral("CREATE ROLE modcfg_stations NOLOGIN"))
                    && admin(QStringLiteral("GRANT CONNECT, TEMPORARY ON DATABASE records TO modcfg_stations"))
                    && admin(QStringLiteral("GRANT USAGE, CREATE ON SCHEMA public TO modcfg_stations"),
                             QStringLiteral("records"))));
        return group
            && admin(
                   QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2' IN ROLE modcfg_stations").arg(role, password))
            && admin(QStringLiteral("ALTER ROLE \"%1\" SET role = 'modcfg_stations'").arg(role));
    }

    bool roleExists(const QString& role)
    {
        QSqlQuery query(connection(QStringLiteral("postgres")));
        query.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"));
        query.addBindValue(role);
        return query.exec() && query.next();
    }

    // How a station names the store, by default through the IPv4 loopback.
    QString url(const QString& role, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("postgresql://%1@%2:%3/records").arg(role, host).arg(m_port);
    }

private:
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }

    QSqlDatabase connection(const QString& database)
    {
        const QString name = QStringLiteral("cluster-admin");
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (db.databaseName() != database || !db.isOpen()) {
            db.close();
            db.setHostName(m_dir.path());
            db.setPort(m_port);
            db.setUserName(QStringLiteral("modcfg"));
            db.setDatabaseName(database);
            db.open();
        }
        return db;
    }

    bool asPostgres(const QString& program, const QStringList& args)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral("runuser"),
                      QStringList{"-u", "postgres", "--", binDirectory() + QLatin1Char('/') + program} + args);
        const bool finished = process.waitForFinished(120000);
        m_log += QString::fromLocal8Bit(process.readAllStandardError());
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        if (fd >= 0)
            ::close(fd);
        return port;
    }

    QTemporaryDir m_dir;
    int m_port = 0;
    bool m_ready = false;
    bool m_running = false;
    QString m_log;
};

} // namespace modcfg::testsupport
