#pragma once

// Where records go: "sqlite:PATH", "postgresql://USER@HOST[:PORT]/DB[?KEY=VALUE&...]"
// (as libpq reads it; the password from ~/.pgpass or PGPASSWORD) or "none".

#include <map>
#include <stdexcept>
#include <string>

namespace modcfg::records {

class StoreError : public std::runtime_error {
public:
    enum class Kind { Url, Unreachable, NewerSchema, Failed };
    StoreError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct StoreUrl {
    enum class Engine { None, Sqlite, Postgresql };
    Engine engine = Engine::None;
    std::string path; // SQLite
    std::string host, user, password, database;
    int port = -1;
    std::map<std::string, std::string> options; // the query's other keys, for libpq

    // Throws StoreError(Url) naming what is wrong; the message never holds a password.
    static StoreUrl parse(const std::string& text);
    // As it may be shown: any password replaced by "***".
    std::string shown() const;
    // Which store this is, without the password: the spool keeps it with each record.
    std::string key() const { return shown(); }
};

// $XDG_STATE_HOME/modcfg, or ~/.local/state/modcfg; "" without an absolute
// home (see stateHome()).
std::string stateDirectory();
// sqlite:$XDG_STATE_HOME/modcfg/records.sqlite; "none" without a state folder.
std::string defaultStoreUrl();
// The spool: $XDG_STATE_HOME/modcfg/spool.sqlite; "" without a state folder.
std::string defaultSpoolPath();

} // namespace modcfg::records
