#pragma once

#include "ProductionRecord.h"
#include "StoreUrl.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace modcfg::records {

class RecordStore;
class RecordSpool;

enum class Delivery { Stored, Spooled, Lost };
const char* deliveryName(Delivery delivery); // "stored", "spooled", "lost"

// What became of a record that was not stored: why, and where it waits (a
// spooled one) or why it could not wait either (a lost one).
struct DeliveryReport {
    Delivery delivery = Delivery::Stored;
    std::string problem;      // why the store did not take it
    std::string spoolPath;    // where a spooled record waits
    std::string spoolProblem; // why a lost record could not be spooled
};

struct SyncReport {
    std::size_t delivered = 0; // taken by the store now (a record it held already counts once)
    std::size_t pending = 0;   // still in the spool
    std::string problem;       // why some are still pending
};

// Keeps records in their store, or in the spool when the store cannot take
// them, and delivers spooled ones once the store is reached again: every
// record exactly once, its id the key. The store and the spool are used on
// one thread of the writer's own; any thread may call.
class RecordWriter {
public:
    RecordWriter(StoreUrl store, std::string spoolPath);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    const StoreUrl& store() const { return m_url; }
    // Opens the store on the writer's thread while the operation runs, so
    // that keeping its record does not wait for the connection: once the
    // operation's start has passed, or at once when a record comes first. A
    // store that could not be opened is not tried again for a while: the
    // records kept meanwhile go to the spool at once, with the reason it
    // failed.
    void prepare();
    DeliveryReport keep(const ProductionRecord& record);
    // keep() without waiting: `done` is called on the writer's thread. What
    // is queued is kept before the writer goes.
    void keepLater(ProductionRecord record, std::function<void(const DeliveryReport&)> done);
    SyncReport sync();

private:
    void runOnThread(const std::function<void()>& task);
    bool waitForStartToPass();
    void queue(std::function<void()> task);
    void loop();
    RecordStore& openStore();
    RecordSpool* spool(bool create);
    DeliveryReport keepOnThread(const ProductionRecord& record);
    SyncReport syncOnThread();

    const StoreUrl m_url;
    const std::string m_spoolPath;
    std::unique_ptr<RecordStore> m_store; // on the thread
    std::unique_ptr<RecordSpool> m_spool; // on the thread
    struct OpenFailure {
        StoreError error;
        std::chrono::steady_clock::time_point retryAfter;
    };
    std::optional<OpenFailure> m_openFailure; // on the thread
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    bool m_closing = false;   // the writer goes: nothing more to open for
    bool m_preparing = false; // a prepare() waits on the thread
    std::thread m_thread;
};

} // namespace modcfg::records
