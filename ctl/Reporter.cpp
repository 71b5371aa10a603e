#include "Reporter.h"

#include <QJsonDocument>

#include <cstdio>
#include <iostream>

namespace modcfg::ctl {

namespace {

void printJson(const QJsonObject& object)
{
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString() << std::flush;
}

} // namespace

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

void Reporter::message(const std::string& text) const
{
    if (!m_quiet)
        std::cerr << text << "\n" << std::flush;
}

void Reporter::detail(const std::string& text) const
{
    if (m_verbose)
        std::cerr << text << "\n" << std::flush;
}

void Reporter::data(const std::string& text) const
{
    if (!m_json)
        std::cout << text << std::flush;
}

int Reporter::succeed(const QJsonObject& fields, const std::string& text) const
{
    if (m_json) {
        QJsonObject object = fields;
        object.insert(QStringLiteral("ok"), true);
        printJson(object);
    } else {
        std::cout << text << std::flush;
    }
    return 0;
}

int Reporter::fail(const exchange::Failure& failure, const QJsonObject& extra) const
{
    if (m_json) {
        QJsonObject error{{QStringLiteral("code"), QString::fromLatin1(exchange::codeName(failure.exit))},
                          {QStringLiteral("exit"), static_cast<int>(failure.exit)},
                          {QStringLiteral("message"), qs(failure.message)}};
        if (!failure.hint.empty())
            error.insert(QStringLiteral("hint"), qs(failure.hint));
        QJsonObject object = extra;
        object.insert(QStringLiteral("ok"), false);
        object.insert(QStringLiteral("error"), error);
        printJson(object);
    } else {
        std::cerr << "modcfgctl: " << failure.message << "\n";
        if (!failure.hint.empty() && failure.message.find(failure.hint) == std::string::npos)
            std::cerr << "  " << failure.hint << "\n";
        std::cerr << std::flush;
    }
    return static_cast<int>(failure.exit);
}

} // namespace modcfg::ctl
