#pragma once

// What the records tests share: the records a store holds as modcfgctl
// lists them, and a small tmpfs that can be filled or made read-only.

#include "CtlTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

inline QJsonObject jsonOf(const CtlResult& r)
{
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Every record of the store the environment names (or `records`), newest first.
inline QJsonArray storedRecords(CtlEnvironment& ctl, const QStringList& records = {})
{
    const CtlResult r = ctl.run(records + QStringList{"records", "list", "--limit", "0", "--json"});
    return jsonOf(r).value("records").toArray();
}

// A tmpfs of 256 KiB on a temporary folder, unmounted when it goes. Needs root.
class SmallTmpfs {
public:
    SmallTmpfs()
    {
        m_mounted = ::mount("tmpfs", path().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            "size=256k,mode=0755")
            == 0;
        if (!m_mounted)
            m_error = std::strerror(errno);
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(path().toLocal8Bit().constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }
    QString path() const { return m_dir.path(); }

    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", path().toLocal8Bit().constData(), "tmpfs", flags, "size=256k,mode=0755") == 0;
    }
    // Fills it to the last byte; false when it did not fill.
    bool fill()
    {
        const int fd = ::open(filler().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string chunk(4096, 'x');
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {}
        while (fd >= 0 && ::write(fd, "x", 1) > 0) {}
        const bool full = fd >= 0 && errno == ENOSPC;
        if (fd >= 0)
            ::close(fd);
        return full;
    }
    void empty() { ::unlink(filler().constData()); }

private:
    QByteArray filler() const { return (path() + QStringLiteral("/filler")).toLocal8Bit(); }

    QTemporaryDir m_dir;
    bool m_mounted = false;
    std::string m_error;
};
