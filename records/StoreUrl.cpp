/*
 * Reads a records URL into a StoreUrl, writes it back as text that may be shown, and derives the
 * default store and spool below the state folder. StoreUrl::parse() picks the engine by prefix;
 * for PostgreSQL, parsePostgresql() cuts the text and hands one StoreUrl to parseHostPort() and
 * parseQuery() to fill. Text is cut at its separators first and percent-decoded afterwards, so an
 * encoded separator stays part of its value. What shown() writes is also the key under which the
 * spool files records, so changing its form separates waiting records from their store.
 */
#include "StoreUrl.h"

#include "StateHome.h"

#include <QByteArray>
#include <QDir>

#include <cstdlib>

namespace modcfg::records {

namespace {

std::string decoded(const std::string& text)
{
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

std::string encoded(const std::string& text, const QByteArray& keep = {})
{
    return QByteArray::fromStdString(text).toPercentEncoding(keep).toStdString();
}

// Never returns, which lets parse() end in a call to it without a return value.
[[noreturn]] void invalid(const std::string& why)
{
    throw StoreError(StoreError::Kind::Url,
                     "The records URL is invalid: " + why
                         + ". Use sqlite:PATH, postgresql://USER@HOST[:PORT]/DB or none.");
}

void parseHostPort(StoreUrl& url, const std::string& hostPort)
{
    std::string host = hostPort;
    std::string port;
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:5433" gives host
    // "::1" and port "5433".
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            invalid("the host's ']' is missing");
        port = host.size() > close + 1 && host[close + 1] == ':' ? host.substr(close + 2) : "";
        host = host.substr(1, close - 1);
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    url.host = decoded(host);
    // No port, or a bare ':' at the end, leaves url.port as it was: -1 in a new StoreUrl, which
    // shown() omits.
    if (port.empty())
        return;
    bool ok = false;
    url.port = QString::fromStdString(port).toInt(&ok);
    if (!ok || url.port < 1 || url.port > 65535)
        invalid("the port is no number from 1 to 65535");
}

void parseQuery(StoreUrl& url, const std::string& query)
{
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        // After the last pair this is one past the end of the query, which ends the loop.
        start = end + 1;
        if (pair.empty())
            continue;
        // The first '=' divides the pair, so a value may itself contain '='; an empty value is
        // accepted, a missing '=' is not.
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            invalid("the parameter " + decoded(pair) + " has no value");
        const std::string key = decoded(pair.substr(0, equals));
        const std::string value = decoded(pair.substr(equals + 1));
        // The password needs a branch of its own: left among the options, it would be printed in
        // full by shown().
        if (key == "host")
            url.host = value;
        else if (key == "port")
            parseHostPort(url, ":" + value);
        else if (key == "user")
            url.user = value;
        else if (key == "dbname")
            url.database = value;
        else if (key == "password")
            url.password = value;
        else
            url.options[key] = value;
    }
}

StoreUrl parsePostgresql(const std::string& rest)
{
    StoreUrl url;
    url.engine = StoreUrl::Engine::Postgresql;
    // The query is cut off first, so that a '/' or '@' in a parameter's value is not mistaken for
    // a separator of the address.
    const std::size_t queryStart = rest.find('?');
    const std::string beforeQuery = rest.substr(0, queryStart);
    const std::size_t slash = beforeQuery.find('/');
    const std::string authority = beforeQuery.substr(0, slash);
    url.database = slash == std::string::npos ? "" : decoded(beforeQuery.substr(slash + 1));
    // The last '@' ends the user info and the first ':' in it ends the user: "USER:a:b@c@HOST"
    // gives the password "a:b@c".
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        url.user = decoded(userInfo.substr(0, colon));
        if (colon != std::string::npos)
            url.password = decoded(userInfo.substr(colon + 1));
    }
    parseHostPort(url, at == std::string::npos ? authority : authority.substr(at + 1));
    if (queryStart != std::string::npos)
        parseQuery(url, rest.substr(queryStart + 1));
    // Checked only after the query, because dbname= may supply the name.
    if (url.database.empty())
        invalid("it names no database (postgresql://USER@HOST/DB)");
    return url;
}

} // namespace

StoreUrl StoreUrl::parse(const std::string& text)
{
    if (text == "none")
        return {};
    if (text.rfind("sqlite:", 0) == 0) {
        StoreUrl url;
        url.engine = Engine::Sqlite;
        url.path = text.substr(7);
        if (url.path.rfind("//", 0) == 0)
            url.path = url.path.substr(2);
        if (url.path.empty())
            invalid("sqlite: names no file");
        return url;
    }
    for (const char* scheme : {"postgresql://", "postgres://"}) {
        const std::string prefix = scheme;
        if (text.rfind(prefix, 0) == 0)
            return parsePostgresql(text.substr(prefix.size()));
    }
    const std::size_t colon = text.find(':');
    invalid(colon == std::string::npos ? "it has no scheme" : "the scheme " + text.substr(0, colon) + " is unknown");
}

std::string StoreUrl::shown() const
{
    switch (engine) {
    case Engine::None: return "none";
    case Engine::Sqlite: return "sqlite:" + path;
    case Engine::Postgresql: break;
    }
    std::string text = "postgresql://";
    if (!user.empty() || !password.empty())
        text += encoded(user) + (password.empty() ? "" : ":***") + "@";
    // A host with a '/' is a socket folder: its slashes are written as %2F, since a plain one
    // would end the host when the text is parsed again.
    const bool socket = host.find('/') != std::string::npos;
    if (host.find(':') != std::string::npos && !socket)
        text += "[" + host + "]";
    else
        text += encoded(host, socket ? QByteArray() : QByteArray(".-_"));
    if (port > 0)
        text += ":" + std::to_string(port);
    text += "/" + encoded(database);
    // The map is sorted by key, so the same options given in another order yield the same text.
    char separator = '?';
    for (const auto& [key, value] : options) {
        text += separator + encoded(key) + "=" + encoded(value);
        separator = '&';
    }
    return text;
}

std::string stateDirectory()
{
    // An empty home is passed on as empty; appending to it would name "/modcfg" in the root
    // folder.
    const std::string home = stateHome();
    return home.empty() ? std::string() : home + "/modcfg";
}

// Without a state folder there is nowhere to keep records by default.
std::string defaultStoreUrl()
{
    const std::string folder = stateDirectory();
    return folder.empty() ? std::string("none") : "sqlite:" + folder + "/records.sqlite";
}

std::string defaultSpoolPath()
{
    const std::string folder = stateDirectory();
    return folder.empty() ? std::string() : folder + "/spool.sqlite";
}

} // namespace modcfg::records
