#pragma once

// One module operation as the workshop keeps it: which unit got which plan,
// when, where, by whom, with which result, and where its backup is.

#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

namespace modcfg::records {

// What became of a unit: the plan read back equal, the module held it
// already, sent without a read-back, failed, or never started.
inline constexpr const char* kVerified = "verified";
inline constexpr const char* kHeld = "held";
inline constexpr const char* kSent = "sent";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kSkipped = "skipped";

struct ProductionRecord {
    std::string id;   // a UUID made before the operation
    std::string time; // UTC with milliseconds: "2026-12-17T17:49:34.123Z"
    std::string station;
    std::string operatorName;
    std::string program;
    std::string programVersion;
    std::string command; // "write", "reset", "volume", "batch"
    std::string batchId;
    std::string port;
    std::string device;
    std::string adapter; // the adapter's /dev/serial/by-id link, when there is one
    std::string label;   // the serial number the operator scanned
    std::string model;
    std::string moduleVersion;
    std::string edition;
    std::string planName;
    std::string planSha256;
    std::string result; // kVerified ...
    std::int64_t exit = 0;
    std::string code;
    std::string changed; // the fields written, comma-separated
    std::string backup;
    std::string backupSha256;
    std::int64_t durationMs = 0;
    std::string error;
};

// The record's fields in the store's column order: name and whether it is a number.
struct Field {
    const char* name;
    std::string ProductionRecord::*text = nullptr;
    std::int64_t ProductionRecord::*number = nullptr;
};
const std::vector<Field>& fields();

// Texts are bytes as given; what is not UTF-8 in them is kept in the store
// as characters of the private use area U+F780..U+F7FF, one per byte, and
// given back as those bytes.
QString storedText(const std::string& bytes);
std::string bytesOfStored(const QString& text);
// As JSON shows it: bytes that are not UTF-8 escaped as "\xff".
QString shownText(const std::string& bytes);

// The record as JSON: shown (for people and scripts: bytes that are not
// UTF-8 escaped), or stored (every byte kept, for the spool).
enum class JsonText { Shown, Stored };
QJsonObject recordJson(const ProductionRecord& record, JsonText text = JsonText::Shown);
ProductionRecord recordFromJson(const QJsonObject& object); // a stored one

// A new record id (a random UUID without braces) and the current time as
// records take it.
std::string newRecordId();
std::string currentTime();

// The SHA-256 of bytes, in lower-case hex; of a file's bytes ("" when it
// cannot be read).
std::string sha256Hex(const std::string& bytes);
std::string fileSha256(const std::string& path);

} // namespace modcfg::records
