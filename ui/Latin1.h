#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace modcfg::ui {

// The module's texts are bytes; the controls show them one character a byte.
inline QString fromBytes(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string toBytes(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
}

inline QStringList fromBytes(const std::vector<std::string>& items)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items)
        list << fromBytes(item);
    return list;
}

} // namespace modcfg::ui
