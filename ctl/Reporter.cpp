/*
 * Sends the program's output to its two streams: results go to stdout through
 * exchange::OutputFile, notes and errors to stderr with control bytes escaped. A command ends in
 * succeed() or fail(), which print the result and return the exit code. succeed() first asks the
 * settle callback, if one is set, whether another output failed, and with JSON hands such a
 * failure to fail(). Both catch an OutputError from stdout and fall back to stderr, while data()
 * and document() let it pass to their caller.
 */
#include "Reporter.h"

#include "OutputFile.h"
#include "Printable.h"

#include <QJsonDocument>

#include <cstdio>
#include <iostream>

namespace modcfg::ctl {

namespace {

void print(const std::string& text)
{
    exchange::OutputFile::standardOutput().write(text);
}

void printJson(const QJsonObject& object)
{
    print(QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString());
}

} // namespace

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

void Reporter::message(const std::string& text) const
{
    if (!m_quiet)
        std::cerr << shown(text) << "\n" << std::flush;
}

void Reporter::detail(const std::string& text) const
{
    if (m_verbose)
        std::cerr << shown(text) << "\n" << std::flush;
}

std::string Reporter::shown(const std::string& message)
{
    return escapeControls(message, true);
}

void Reporter::data(const std::string& text) const
{
    if (!m_json)
        print(text);
}

void Reporter::document(const QJsonObject& object) const
{
    printJson(object);
}

int Reporter::succeed(const QJsonObject& fields, const std::string& text) const
{
    const std::optional<exchange::Failure> unsettled = m_settle ? m_settle() : std::nullopt;
    // With JSON the failure must take the place of the success document, since stdout carries one
    // document. The fields go along, so the caller still gets them.
    if (unsettled && m_json)
        return fail(*unsettled, fields);
    try {
        if (m_json) {
            QJsonObject object = fields;
            object.insert(QStringLiteral("ok"), true);
            printJson(object);
        } else {
            print(text);
        }
    } catch (const exchange::OutputError& e) {
        // Reached in text mode alone: with JSON an unsettled output has already returned above.
        if (unsettled)
            error(*unsettled);
        return fail(e.failure());
    }
    if (unsettled) {
        error(*unsettled);
        return static_cast<int>(unsettled->exit);
    }
    return 0;
}

int Reporter::fail(const exchange::Failure& failure, const QJsonObject& extra) const
{
    if (m_json) {
        // This local hides the method error(), hence the this-> in the calls below.
        QJsonObject error{{QStringLiteral("code"), QString::fromLatin1(exchange::codeName(failure.exit))},
                          {QStringLiteral("exit"), static_cast<int>(failure.exit)},
                          {QStringLiteral("message"), qs(failure.message)}};
        if (!failure.hint.empty())
            error.insert(QStringLiteral("hint"), qs(failure.hint));
        QJsonObject object = extra;
        // Inserted after the extra fields, so these two keys win over any of the same name.
        object.insert(QStringLiteral("ok"), false);
        object.insert(QStringLiteral("error"), error);
        try {
            printJson(object);
            return static_cast<int>(failure.exit);
        } catch (const exchange::OutputError& e) {
            // Without stdout both failures go to stderr.
            if (failure.exit != exchange::ExitCode::FileError || failure.message != e.failure().message)
                this->error(e.failure());
        }
    }
    // Reached in text mode, or when the JSON document could not be printed.
    this->error(failure);
    return static_cast<int>(failure.exit);
}

void Reporter::error(const exchange::Failure& failure) const
{
    std::cerr << "modcfgctl: " << shown(failure.message) << "\n";
    // A hint the message already contains is not printed twice.
    if (!failure.hint.empty() && failure.message.find(failure.hint) == std::string::npos)
        std::cerr << "  " << shown(failure.hint) << "\n";
    std::cerr << std::flush;
}

} // namespace modcfg::ctl
