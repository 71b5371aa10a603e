#include "RecordWriter.h"

#include "RecordSpool.h"
#include "RecordStore.h"
#include "SqlSupport.h"

#include <filesystem>
#include <future>
#include <utility>

namespace modcfg::records {

const char* deliveryName(Delivery delivery)
{
    switch (delivery) {
    case Delivery::Stored: return "stored";
    case Delivery::Spooled: return "spooled";
    case Delivery::Lost: return "lost";
    }
    return "";
}

RecordWriter::RecordWriter(StoreUrl store, std::string spoolPath)
    : m_url(std::move(store)), m_spoolPath(std::move(spoolPath))
{
    ensureApplication();
    m_thread = std::thread(&RecordWriter::loop, this);
}

RecordWriter::~RecordWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    runOnThread([this] {
        m_store.reset();
        m_spool.reset();
    });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RecordWriter::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void RecordWriter::queue(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void RecordWriter::runOnThread(const std::function<void()>& task)
{
    std::promise<void> done;
    queue([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void RecordWriter::keepLater(ProductionRecord record, std::function<void(const DeliveryReport&)> done)
{
    queue([this, record = std::move(record), done = std::move(done)] { done(keepOnThread(record)); });
}

namespace {

// Loading a database driver and connecting (its libraries, TLS and
// password hashing on both ends) take tens of milliseconds of CPU. Done
// while an operation opens its ports and asks its first questions, they
// delay every module of a batch on a small machine; the exchanges after
// that wait on the line.
constexpr std::chrono::milliseconds kStartOfOperation{150};

} // namespace

void RecordWriter::prepare()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_preparing)
            return;
        m_preparing = true;
    }
    queue([this] {
        if (!waitForStartToPass())
            return;
        try {
            openStore();
        } catch (const StoreError&) {
            // told by the record's keep()
        }
    });
}

// Waits until the operation's start has passed or other work comes; false
// when the writer goes.
bool RecordWriter::waitForStartToPass()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, kStartOfOperation, [this] { return m_closing || !m_tasks.empty(); });
    m_preparing = false;
    return !m_closing;
}

DeliveryReport RecordWriter::keep(const ProductionRecord& record)
{
    DeliveryReport report;
    runOnThread([&] { report = keepOnThread(record); });
    return report;
}

SyncReport RecordWriter::sync()
{
    SyncReport report;
    runOnThread([&] { report = syncOnThread(); });
    return report;
}

namespace {

// A store that does not answer costs a connection timeout at every try;
// a batch's units would each wait for it in turn.
constexpr std::chrono::seconds kRetryPause{30};

} // namespace

RecordStore& RecordWriter::openStore()
{
    if (m_store)
        return *m_store;
    if (m_openFailure && std::chrono::steady_clock::now() < m_openFailure->retryAfter)
        throw m_openFailure->error;
    try {
        m_store = std::make_unique<RecordStore>(m_url, RecordStore::Access::Write);
    } catch (const StoreError& e) {
        m_openFailure = OpenFailure{e, std::chrono::steady_clock::now() + kRetryPause};
        throw;
    }
    m_openFailure.reset();
    return *m_store;
}

// The spool; nothing when there is none and `create` is false.
RecordSpool* RecordWriter::spool(bool create)
{
    if (!m_spool && (create || std::filesystem::exists(m_spoolPath)))
        m_spool = std::make_unique<RecordSpool>(m_spoolPath);
    return m_spool.get();
}

DeliveryReport RecordWriter::keepOnThread(const ProductionRecord& record)
{
    try {
        openStore().insert(record);
    } catch (const StoreError& e) {
        m_store.reset(); // a connection that failed is opened afresh for the next record
        const std::string problem = e.what();
        try {
            spool(true)->add(m_url.key(), record);
            return {Delivery::Spooled, problem, m_spoolPath, {}};
        } catch (const StoreError& spoolError) {
            return {Delivery::Lost, problem, {}, spoolError.what()};
        }
    }
    try {
        syncOnThread(); // what waited is delivered by the next record that reaches the store
    } catch (const StoreError&) {
    }
    return {};
}

SyncReport RecordWriter::syncOnThread()
{
    SyncReport report;
    RecordSpool* waiting = nullptr;
    std::vector<ProductionRecord> records;
    try {
        waiting = spool(false);
        if (!waiting)
            return report;
        records = waiting->pending(m_url.key());
    } catch (const StoreError& e) {
        report.problem = e.what();
        return report;
    }
    report.pending = records.size();
    if (records.empty())
        return report;
    try {
        RecordStore& store = openStore();
        for (const ProductionRecord& record : records) {
            store.insert(record); // a record the store holds already is not added twice
            waiting->remove(record.id);
            ++report.delivered;
            --report.pending;
        }
    } catch (const StoreError& e) {
        m_store.reset();
        report.problem = e.what();
    }
    return report;
}

} // namespace modcfg::records
