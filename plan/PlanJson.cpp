/*
 * Reads and writes plans as JSON objects. Reading has three stages that must keep their order: Qt
 * parses the text, a scan of the raw bytes looks for keys given twice, and only then are the
 * fields taken from the parsed object. The first two stages give up with an empty plan and a line
 * and column. The last one names the field at fault, leaves it empty and goes on. Writing builds
 * the text by hand, with Qt used only to quote strings.
 */
#include "CsvReader.h"
#include "PlanFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace modcfg::plan {

namespace {

// Written into each plan and compared on reading. A plan without the key is accepted.
const char* const kFormatTag = "modcfg-plan";

std::string str(const QString& s)
{
    return s.toStdString();
}

// The words include their article because wrongType puts them straight into "expected a string,
// found a number".
const char* typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Undefined: break;
    }
    return "undefined";
}

// Line and column (in characters) of a byte offset.
std::pair<int, int> placeOf(const std::string& bytes, int offset)
{
    int line = 1, column = 1;
    for (int i = 0; i < offset && i < static_cast<int>(bytes.size()); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            ++line;
            // UTF-8 continuation bytes, those of the form 10xxxxxx, do not move the column, so a
            // letter of two bytes counts once.
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

// A key given twice in one object, found after the document parsed (the
// parser keeps the last one silently).
struct RepeatedKey {
    // Held unescaped, as the user would read it.
    std::string key;
    std::size_t first = 0, second = 0; // byte offsets of their opening quotes
};

class KeyScanner {
public:
    explicit KeyScanner(const std::string& bytes) : m_bytes(bytes) {}

    // Stops at the first key that repeats an earlier one of the same object.
    std::optional<RepeatedKey> run()
    {
        std::vector<std::map<std::string, std::size_t>> objects; // keys of the open objects
        // One entry for each open bracket, true for '{'. The key maps exist only for objects, so
        // this tells which closing bracket ends one. In {"a":[{"b":1}],"b":2} the inner map is
        // gone before the outer "b" comes, and the two do not clash.
        std::vector<bool> isObject;
        for (m_at = 0; m_at < m_bytes.size(); ++m_at) {
            const char c = m_bytes[m_at];
            if (c == '{' || c == '[') {
                isObject.push_back(c == '{');
                if (c == '{')
                    objects.emplace_back();
            } else if (c == '}' || c == ']') {
                // The map is dropped before the bracket's own entry, since that entry says whether
                // there is a map to drop.
                if (!isObject.empty() && isObject.back())
                    objects.pop_back();
                if (!isObject.empty())
                    isObject.pop_back();
            } else if (c == '"') {
                // Saved first, because string() moves m_at to the closing quote. That move also
                // keeps brackets inside strings from being counted.
                const std::size_t start = m_at;
                const std::string text = string();
                // Only a string directly inside an object and followed by a colon is a key; values
                // and array elements are passed over.
                if (isObject.empty() || !isObject.back() || !followedByColon())
                    continue;
                const auto [it, inserted] = objects.back().emplace(text, start);
                if (!inserted)
                    return RepeatedKey{text, it->second, start};
            }
        }
        return std::nullopt;
    }

private:
    // The string starting at m_at, unescaped; m_at ends on its closing quote.
    std::string string()
    {
        std::string out;
        for (++m_at; m_at < m_bytes.size() && m_bytes[m_at] != '"'; ++m_at) {
            if (m_bytes[m_at] != '\\') {
                out += m_bytes[m_at];
                continue;
            }
            // Taking the character after the backslash here keeps an escaped quote from ending the
            // string.
            const char e = m_bytes[++m_at];
            if (e == 'u' && m_at + 4 < m_bytes.size()) {
                appendUtf8(out, std::stoul(m_bytes.substr(m_at + 1, 4), nullptr, 16));
                // Ends on the last hex digit; the loop's own step moves past it.
                m_at += 4;
            } else {
                // The two strings run in parallel: 'n' is at index 2 of the first and the line
                // feed at index 2 of the second. A quote, backslash or slash is not listed and
                // stands for itself.
                static const std::string from = "bfnrt", to = "\b\f\n\r\t";
                const auto k = from.find(e);
                out += k == std::string::npos ? e : to[k];
            }
        }
        return out;
    }

    // Four hex digits reach at most 0xFFFF, so three bytes are enough. Code 0xE9 takes the middle
    // branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
    static void appendUtf8(std::string& out, unsigned long code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool followedByColon() const
    {
        // m_at is on the closing quote, so the search starts one past it and skips the blanks JSON
        // allows before the colon.
        const auto next = m_bytes.find_first_not_of(" \t\r\n", m_at + 1);
        return next != std::string::npos && m_bytes[next] == ':';
    }

    const std::string& m_bytes;
    std::size_t m_at = 0;
};

// Fills one plan from one root object, so an instance serves for a single read. Helpers return an
// empty optional both for an absent key and for a refused value; only the second has been
// reported, so callers need not report it again.
class JsonReader {
public:
    explicit JsonReader(Report& report) : m_report(report) {}

    ChannelPlan read(const QJsonObject& root)
    {
        warnUnknown(
            root, "",
            {"format", "version", "edition", "module", "channels", "tx_tone", "rx_tone", "squelch", "bandwidth"});
        // A foreign tag is an error, but reading goes on so that the other problems are listed
        // too.
        if (const auto tag = string(root, "format", "format"); tag && *tag != kFormatTag)
            m_report.errorAt("format", "'" + *tag + "' is not a channel plan (expected '" + kFormatTag + "')");
        // Has to come before the tones, whose text is parsed according to m_version. A refused
        // version leaves the default in place.
        if (root.contains("version")) {
            const auto version = integer(root, "version", "version");
            if (version && (*version < 1 || *version > kPlanVersion))
                m_report.errorAt("version",
                                 "plan format version " + std::to_string(*version)
                                     + " is not supported (this program reads versions 1 and 2)");
            else if (version)
                m_version = static_cast<int>(*version);
        }
        if (const auto edition = string(root, "edition", "edition")) {
            m_plan.edition = editionFromName(*edition);
            if (!m_plan.edition)
                m_report.errorAt("edition", "'" + *edition + "' is not an edition (standard or bw)");
        }
        readModule(root);
        readChannels(root);
        m_plan.txTone = tone(root, "tx_tone");
        m_plan.rxTone = tone(root, "rx_tone");
        if (const auto squelch = integer(root, "squelch", "squelch")) {
            // The range is tested on the wide integer, before it is narrowed to int.
            if (*squelch >= 0 && *squelch <= 8)
                m_plan.squelch = static_cast<int>(*squelch);
            else
                m_report.errorAt("squelch", std::to_string(*squelch) + " is outside 0..8");
        }
        if (const auto bandwidth = string(root, "bandwidth", "bandwidth")) {
            m_plan.bandwidth = parseBandwidthText(*bandwidth);
            if (!m_plan.bandwidth)
                m_report.errorAt("bandwidth", "'" + *bandwidth + "' is not a bandwidth (12.5k or 25k)");
        }
        return m_plan;
    }

private:
    // The path is a prefix and must bring its own dot, as in "module."; it is empty for the root.
    // A misspelt key gives only a warning, and its value has no effect.
    void warnUnknown(const QJsonObject& object, const std::string& path, const std::set<std::string>& known)
    {
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!known.count(str(it.key())))
                m_report.warningAt(path + str(it.key()), "unknown key, ignored");
        }
    }

    // Callers use it in a comma expression: the error is reported, the false is dropped and
    // nullopt is returned.
    bool wrongType(const QJsonValue& v, const std::string& path, const char* expected)
    {
        m_report.errorAt(path, std::string("expected ") + expected + ", found " + typeName(v));
        return false;
    }

    std::optional<std::string> string(const QJsonObject& o, const char* key, const std::string& path)
    {
        if (!o.contains(key))
            return std::nullopt;
        const QJsonValue v = o.value(key);
        // A null counts as a wrong type, not as an absent key.
        if (!v.isString())
            return wrongType(v, path, "a string"), std::nullopt;
        return str(v.toString());
    }

    // The key doubles as the path in messages, so this suits only members of the root; the same
    // goes for array().
    std::optional<QJsonObject> object(const QJsonObject& o, const char* key)
    {
        if (!o.contains(key))
            return std::nullopt;
        const QJsonValue v = o.value(key);
        if (!v.isObject())
            return wrongType(v, key, "an object"), std::nullopt;
        return v.toObject();
    }

    std::optional<QJsonArray> array(const QJsonObject& o, const char* key)
    {
        if (!o.contains(key))
            return std::nullopt;
        const QJsonValue v = o.value(key);
        if (!v.isArray())
            return wrongType(v, key, "an array"), std::nullopt;
        return v.toArray();
    }

    std::optional<long long> integer(const QJsonObject& o, const char* key, const std::string& path)
    {
        if (!o.contains(key))
            return std::nullopt;
        const QJsonValue v = o.value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::floor(d) || std::fabs(d) > 1e9)
            return wrongType(v, path, "a whole number"), std::nullopt;
        return static_cast<long long>(d);
    }

    std::optional<Tone> tone(const QJsonObject& o, const char* key)
    {
        const auto text = string(o, key, key);
        if (!text)
            return std::nullopt;
        std::string problem;
        // The parser's own explanation is added to the message, after the text it refused.
        const auto t = parseToneText(*text, m_version, &problem);
        if (!t)
            m_report.errorAt(key, "'" + *text + "': " + problem);
        return t;
    }

    void readModule(const QJsonObject& root)
    {
        const std::optional<QJsonObject> module = object(root, "module");
        if (!module)
            return;
        // Model and version are taken as any text; nothing here compares them with known names.
        warnUnknown(*module, "module.", {"model", "version"});
        m_plan.model = string(*module, "model", "module.model");
        m_plan.version = string(*module, "version", "module.version");
    }

    void readChannels(const QJsonObject& root)
    {
        const std::optional<QJsonArray> channels = array(root, "channels");
        if (!channels)
            return;
        // Shared by the entries of the array, so a repeat is found however far apart the two
        // stand.
        std::set<long long> seen;
        // The index in the path counts from 0 and is the place in the array, not the channel
        // number: the first entry is "channels[0]".
        for (int i = 0; i < channels->size(); ++i)
            readChannel(channels->at(i), "channels[" + std::to_string(i) + "]", seen);
    }

    void readChannel(const QJsonValue& v, const std::string& path, std::set<long long>& seen)
    {
        if (!v.isObject()) {
            wrongType(v, path, "an object");
            return;
        }
        const QJsonObject entry = v.toObject();
        warnUnknown(entry, path + ".", {"channel", "tx", "rx"});
        // Tested apart from integer(), which stays silent about an absent key.
        if (!entry.contains("channel")) {
            m_report.errorAt(path, "no \"channel\" number");
            return;
        }
        const auto number = integer(entry, "channel", path + ".channel");
        if (!number)
            return;
        if (*number < 1 || *number > kChannelCount) {
            m_report.errorAt(path + ".channel", std::to_string(*number) + " is not a channel (1..16)");
            return;
        }
        // The first entry of a channel stands. The number is taken before the frequencies are
        // read, so an entry with a bad frequency still claims its channel.
        if (!seen.insert(*number).second) {
            m_report.errorAt(path + ".channel", "channel " + std::to_string(*number) + " appears twice");
            return;
        }
        // Channel 1 goes to index 0 and channel 16 to index 15; the range test above keeps the
        // index inside the arrays.
        const int index = static_cast<int>(*number) - 1;
        m_plan.tx[index] = frequency(entry, "tx", path);
        m_plan.rx[index] = frequency(entry, "rx", path);
    }

    // Frequencies must be strings: "145.5" is read, the bare number 145.5 is a wrong type. An
    // absent key leaves the entry empty without a message.
    std::optional<std::string> frequency(const QJsonObject& entry, const char* key, const std::string& path)
    {
        const auto text = string(entry, key, path + "." + key);
        if (!text)
            return std::nullopt;
        const auto normal = normaliseFrequency(*text);
        if (!normal)
            m_report.errorAt(path + "." + key,
                             "'" + *text
                                 + "' is not a frequency the module holds (0 to 999.9999 MHz, at "
                                   "most four decimals)");
        return normal;
    }

    Report& m_report;
    ChannelPlan m_plan;
    int m_version = kPlanVersion; // a plan without "version" is read as one of today's
};

std::string quoted(const std::string& text)
{
    // QJsonDocument escapes the text; the array brackets around it are dropped.
    const QByteArray json = QJsonDocument(QJsonArray{QString::fromStdString(text)}).toJson(QJsonDocument::Compact);
    // For the text a the array is ["a"], five bytes; the three from index 1 are the quoted string.
    return json.mid(1, json.size() - 2).toStdString();
}

} // namespace

ChannelPlan readJsonPlan(const std::string& bytes, Report& report)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        const auto [line, column] = placeOf(bytes, error.offset);
        report.error(line, column, str(error.errorString()));
        return {};
    }
    // Must follow the parse, whose success the scanner depends on, and must come before the fields
    // are read, as the parsed object no longer shows that a key was repeated.
    if (const auto repeated = KeyScanner(bytes).run()) {
        const auto [line, column] = placeOf(bytes, static_cast<int>(repeated->second));
        const auto [firstLine, firstColumn] = placeOf(bytes, static_cast<int>(repeated->first));
        report.error(line, column,
                     "key \"" + repeated->key + "\" given twice in one object (first at line "
                         + std::to_string(firstLine) + ", column " + std::to_string(firstColumn) + ")");
        return {};
    }
    // Valid JSON can still be an array, for instance when the user names this format for another
    // kind of file.
    if (!document.isObject()) {
        report.error(1, 1, "a channel plan is a JSON object");
        return {};
    }
    return JsonReader(report).read(document.object());
}

std::string writeJsonPlan(const ChannelPlan& plan)
{
    // Members are collected as text and come out in the order they are added here; a QJsonObject
    // would sort its keys.
    std::vector<std::string> members = {"\"format\": " + quoted(kFormatTag),
                                        "\"version\": " + std::to_string(kPlanVersion)};
    if (plan.edition)
        members.push_back("\"edition\": " + quoted(editionName(*plan.edition)));
    // The module object appears when at least one of its two fields is known, so it is never
    // written empty.
    if (plan.model || plan.version) {
        std::string module;
        if (plan.model)
            module += "\"model\": " + quoted(*plan.model);
        if (plan.version)
            module += std::string(module.empty() ? "" : ", ") + "\"version\": " + quoted(*plan.version);
        members.push_back("\"module\": {" + module + "}");
    }
    std::string channels;
    for (int n = 1; n <= kChannelCount; ++n) {
        const auto& tx = plan.tx[n - 1];
        const auto& rx = plan.rx[n - 1];
        // A channel with neither frequency is left out and reads back as empty. With only one of
        // them, only that key is written.
        if (!tx && !rx)
            continue;
        // The separator goes in front of each entry but the first, so skipped channels leave no
        // stray comma.
        channels += std::string(channels.empty() ? "" : ",\n") + "    {\"channel\": " + std::to_string(n);
        if (tx)
            channels += ", \"tx\": " + quoted(*tx);
        if (rx)
            channels += ", \"rx\": " + quoted(*rx);
        channels += "}";
    }
    if (!channels.empty())
        members.push_back("\"channels\": [\n" + channels + "\n  ]");
    if (plan.txTone)
        members.push_back("\"tx_tone\": " + quoted(toneText(*plan.txTone)));
    if (plan.rxTone)
        members.push_back("\"rx_tone\": " + quoted(toneText(*plan.rxTone)));
    if (plan.squelch)
        members.push_back("\"squelch\": " + std::to_string(*plan.squelch));
    if (plan.bandwidth)
        members.push_back("\"bandwidth\": " + quoted(bandwidthText(*plan.bandwidth)));
    std::string out = "{\n";
    // A comma follows each member but the last. Format and version are there in any case, so the
    // list is never empty.
    for (std::size_t i = 0; i < members.size(); ++i)
        out += "  " + members[i] + (i + 1 < members.size() ? ",\n" : "\n");
    return out + "}\n";
}

namespace {

Detection detectJson(const std::string& text)
{
    // The opening brace settles it without a parse, so an object with a syntax error still reaches
    // the JSON reader and gets a message with its line and column.
    return firstVisible(text) == '{' ? Detection::Certain : Detection::NotThis;
}

ChannelPlan readJson(const std::string& text, Report& report, const ReadOptions&)
{
    // With the mark removed, placeOf does not count it as a column of the first line.
    return readJsonPlan(stripByteOrderMark(text), report);
}

// The report goes unused: the fields warnNotCarried would list for other formats are written here.
std::string writeJson(const ChannelPlan& plan, Report&)
{
    return writeJsonPlan(plan);
}

} // namespace

const FormatRow formatRows::json{
    "json", "JSON", nullptr, {"json", nullptr}, true, detectJson, readJson, writeJson, "JSON plans",
};

} // namespace modcfg::plan
