#pragma once

#include "ProductionRecord.h"

#include <memory>
#include <string>
#include <vector>

namespace modcfg::records {

class Connection;

// Records that their store could not take, each with the store it is for,
// in a local SQLite file until they are delivered. Used on the thread that
// made it.
class RecordSpool {
public:
    // Throws StoreError when the file cannot be opened or made.
    explicit RecordSpool(const std::string& path);
    ~RecordSpool();
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    const std::string& path() const { return m_path; }
    // Keeps a record for `store` (StoreUrl::key()); throws StoreError.
    void add(const std::string& store, const ProductionRecord& record);
    std::vector<ProductionRecord> pending(const std::string& store);
    void remove(const std::string& id);

private:
    std::string m_path;
    std::unique_ptr<Connection> m_connection;
};

} // namespace modcfg::records
