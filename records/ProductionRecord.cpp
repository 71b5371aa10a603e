#include "ProductionRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QUuid>

namespace modcfg::records {

const std::vector<Field>& fields()
{
    using R = ProductionRecord;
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

QJsonObject recordJson(const ProductionRecord& record)
{
    QJsonObject o;
    for (const Field& f : fields()) {
        const QString name = QString::fromLatin1(f.name);
        if (f.number) {
            o.insert(name, static_cast<qint64>(record.*f.number));
            continue;
        }
        const std::string& text = record.*f.text;
        o.insert(name, text.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(text)));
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
            record.*f.text = value.toString().toStdString();
    }
    return record;
}

std::string newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string currentTime()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string sha256Hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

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
