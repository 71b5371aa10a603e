#pragma once

#include <QByteArray>
#include <QMetaType>
#include <string>

#include "Edition.h"

Q_DECLARE_METATYPE(modcfg::Edition)

// A literal with embedded NUL bytes, all of it but the closing NUL.
template <std::size_t N> QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, static_cast<int>(N - 1));
}

inline QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}
