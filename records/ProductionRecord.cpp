/*
 * Lists the fields of a production record once, as names paired with member pointers, and goes
 * through that list to turn a record into JSON and back. Text fields are byte strings that need
 * not be UTF-8, so they have a reversible form for keeping and a readable one-way form for
 * showing. Helpers make record ids, UTC times and SHA-256 digests.
 */
#include "ProductionRecord.h"

#include "TextUtil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QUuid>

namespace modcfg::records {

const std::vector<Field>& fields()
{
    using R = ProductionRecord;
    // An entry holds either a text member or, after a nullptr, a number. RecordStore makes, fills
    // and reads its columns in this order, and its CREATE TABLE IF NOT EXISTS adds no column to a
    // table already there.
    static const std::vector<Field> all{
        {"id", &R::id},
        {"time", &R::time},
        {"station", &R::station},
        {"operator", &R::operatorName},
        {"program", &R::program},
        {"program_version", &R::programVersion},
        {"command", &R::command},
        {"batch_id", &R::batchId},
        {"port", &R::port},
        {"device", &R::device},
        {"adapter", &R::adapter},
        {"label", &R::label},
        {"model", &R::model},
        {"module_version", &R::moduleVersion},
        {"edition", &R::edition},
        {"plan_name", &R::planName},
        {"plan_sha256", &R::planSha256},
        {"result", &R::result},
        {"exit", nullptr, &R::exit},
        {"code", &R::code},
        {"changed", &R::changed},
        {"backup", &R::backup},
        {"backup_sha256", &R::backupSha256},
        {"duration_ms", nullptr, &R::durationMs},
        {"error", &R::error},
    };
    return all;
}

namespace {

constexpr char16_t kByteBase = 0xF700; // a byte b that is not UTF-8: U+F700 + b (b >= 0x80)

// Walks the text: its UTF-8 sequences to `text`, the other bytes to `byte`.
template <class Text, class Byte> void walk(const std::string& bytes, Text text, Byte byte)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = modcfg::text::utf8SequenceLength(bytes, at);
        // No sequence starts here: step over one byte, so that a valid sequence right after it is
        // still found.
        if (length == 0) {
            byte(static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        text(QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(length)));
        at += length;
    }
}

} // namespace

QString storedText(const std::string& bytes)
{
    QString stored;
    walk(
        bytes, [&](const QString& text) { stored += text; },
        [&](unsigned char byte) { stored += QChar(static_cast<char16_t>(kByteBase + byte)); });
    return stored;
}

std::string bytesOfStored(const QString& text)
{
    std::string bytes;
    // UTF-16 units are gathered and converted together, since half of a surrogate pair cannot
    // become UTF-8 alone; flushing before each raw byte keeps the order.
    QString run;
    const auto flush = [&] {
        bytes += run.toStdString();
        run.clear();
    };
    for (const QChar c : text) {
        // U+F7E9, for example, gives back the byte 0xE9.
        if (c.unicode() >= kByteBase + 0x80 && c.unicode() <= kByteBase + 0xFF) {
            flush();
            bytes += static_cast<char>(c.unicode() - kByteBase);
        } else {
            run += c;
        }
    }
    flush();
    return bytes;
}

QString shownText(const std::string& bytes)
{
    QString shown;
    // A lone byte 0xE9 shows as \xe9, just like those four characters kept as text, so this form
    // cannot be turned back.
    walk(
        bytes, [&](const QString& text) { shown += text; },
        [&](unsigned char byte) { shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0')); });
    return shown;
}

QJsonObject recordJson(const ProductionRecord& record, JsonText form)
{
    QJsonObject o;
    for (const Field& f : fields()) {
        const QString name = QString::fromLatin1(f.name);
        // Numbers are written even when 0; an empty text becomes null, which recordFromJson()
        // reads back as empty.
        if (f.number) {
            o.insert(name, static_cast<qint64>(record.*f.number));
            continue;
        }
        const std::string& text = record.*f.text;
        o.insert(name,
                 text.empty() ? QJsonValue()
                              : QJsonValue(form == JsonText::Stored ? storedText(text) : shownText(text)));
    }
    return o;
}

ProductionRecord recordFromJson(const QJsonObject& o)
{
    ProductionRecord record;
    for (const Field& f : fields()) {
        const QJsonValue value = o.value(QString::fromLatin1(f.name));
        if (f.number)
            record.*f.number = value.toInteger();
        else
            record.*f.text = bytesOfStored(value.toString());
    }
    return record;
}

std::string newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string currentTime()
{
    // The store compares these strings as times and takes their first ten characters as the day,
    // which is therefore a UTC day.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string sha256Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Empty when the path is empty or the file cannot be opened or read; an empty file still has a
// digest.
std::string fileSha256(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex().toStdString();
}

} // namespace modcfg::records
