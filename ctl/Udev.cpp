// udev: writes, removes and shows the local rule that hands one USB serial
// adapter to the user at the seat.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "OutputFile.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;
namespace fs = std::filesystem;

namespace {

// `udev enable|disable|show`: the local udev rule that gives the user at the
// seat access to one USB serial adapter (vendor:product).
struct UdevArgs {
    // One of enable, disable and show; the parser refuses anything else.
    std::string action;
    // Empty when the option was not given, since checkUsbId() refuses an empty value.
    std::string vid;
    std::string pid;
    std::string output; // the rules file; kDefaultUdevRules when empty
};

// udev reads rules files in the order of their names, and the uaccess tag has to be set before
// systemd's 73-seat-late.rules acts on it.
constexpr const char* kDefaultUdevRules = "/etc/udev/rules.d/70-modcfg-local.rules";

// Each line starts with '#', so ruleLines() skips the header when the file is read back.
const char* const kHeader = "# Written by modcfgctl: one line a USB serial adapter (vendor:product) whose\n"
                            "# tty the user at the local seat may open (uaccess) and ModemManager leaves\n"
                            "# alone. Change it with 'modcfgctl udev enable|disable --vid V --pid P'.\n";

// A file outside these folders is not read by udev, so reloadUdev() does nothing for it.
const char* const kRulesDirectories[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                         "/lib/udev/rules.d"};

// Accepts 4 hex digits and keeps them in lower case, as sysfs shows them.
std::string checkUsbId(std::string& id)
{
    // CLI11 takes a returned text as the error and an empty one as success. The characters pass as
    // unsigned char because isxdigit is undefined for negative values.
    if (id.size() != 4 || !std::all_of(id.begin(), id.end(), [](unsigned char ch) { return std::isxdigit(ch) != 0; }))
        return "'" + id + "' is not a USB id: 4 hex digits, as lsusb shows them (ID 0403:6001)";
    // Changes the option's value in place: "1A86" becomes "1a86". change() compares whole rule
    // lines, so without this the same adapter could get two rules.
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return {};
}

// The rule line for one adapter; vid and pid are 4 lower-case hex digits.
std::string udevRule(const std::string& vid, const std::string& pid)
{
    // ATTRS also searches the parents of the tty, where the USB device with its vendor and product
    // ids sits.
    return "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" + vid + "\", ATTRS{idProduct}==\"" + pid
        + "\", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
}

// Gives the lines that are neither empty nor comments, unchanged and in file order. A file that
// does not exist gives an empty list.
std::vector<std::string> ruleLines(const std::string& file)
{
    std::vector<std::string> rules;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#')
            rules.push_back(line);
    }
    return rules;
}

// Writes the whole file anew from the header and the given rules; comments added by hand are not
// carried over.
void writeRules(const std::string& file, const std::vector<std::string>& rules)
{
    std::error_code ec;
    // Without rules the file goes away instead of staying behind with just a header. Removing a
    // file that is already gone is no error.
    if (rules.empty()) {
        fs::remove(file, ec);
        if (ec)
            throw FailureError(ExitCode::FileError, "Cannot remove " + file + ": " + ec.message() + ".");
        return;
    }
    std::string text = kHeader;
    for (const std::string& rule : rules)
        text += rule + "\n";
    exchange::OutputFile out(file, exchange::OutputFile::Mode::Replace);
    out.write(text);
    out.commit();
}

// Quotes a word for the sudo command shown to the user, unless it consists of letters, digits and
// the listed signs.
std::string shellWord(const std::string& word)
{
    const bool plain = std::all_of(word.begin(), word.end(), [](unsigned char ch) {
        return std::isalnum(ch) != 0 || std::string("/._-:=+,").find(static_cast<char>(ch)) != std::string::npos;
    });
    return plain ? word : "'" + word + "'";
}

// The full path of the running program, because sudo may search a different PATH than the user's
// shell. Falls back to the bare name when /proc cannot tell.
std::string thisProgram()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("modcfgctl") : self.string();
}

// Rebuilds the user's command so that it can be repeated with sudo. The default file is left out,
// as the command picks it by itself.
std::string commandLine(const UdevArgs& a, const std::string& file)
{
    std::string line = shellWord(thisProgram()) + " udev " + a.action;
    // Testing the vendor id is enough: change() has already refused one id without the other.
    if (!a.vid.empty())
        line += " --vid " + a.vid + " --pid " + a.pid;
    if (file != kDefaultUdevRules)
        line += " --output " + shellWord(file);
    return line;
}

// Refuses, with the command that would do it, a change this user may not make.
void checkWritable(const UdevArgs& a, const std::string& file, const std::string& rule)
{
    const fs::path path(file);
    // A bare file name has no parent path; it lies in the current folder.
    const std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
    // The folder must be writable because the file may be created, replaced or removed in it. The
    // file itself may be missing, but if it exists it must be writable too.
    if (::access(dir.c_str(), W_OK) == 0 && (::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), W_OK) == 0))
        return;
    // Still the errno of the access() call that failed last, so no other call may come between.
    // ENOENT means the folder is missing, since a missing file has passed above.
    if (errno == ENOENT)
        throw FailureError(ExitCode::Usage, "The folder " + dir + " does not exist; is udev installed?");
    throw FailureError(ExitCode::PermissionDenied,
                       "Changing " + file + " needs root" + (rule.empty() ? "." : "; the rule is:\n" + rule),
                       "Run: sudo " + commandLine(a, file));
}

bool inRulesDirectory(const std::string& file)
{
    std::error_code ec;
    // Made absolute before the parent is taken, as a bare file name has none.
    const fs::path dir = fs::weakly_canonical(fs::absolute(file, ec).parent_path(), ec);
    // equivalent() compares the folders themselves, not their spelling, so /lib/udev/rules.d
    // matches where /lib is a link to /usr/lib. A folder that does not exist counts as no match
    // instead of throwing.
    return std::any_of(std::begin(kRulesDirectories), std::end(kRulesDirectories), [&](const char* rulesDir) {
        std::error_code ec2;
        return fs::equivalent(dir, rulesDir, ec2);
    });
}

// Asks udev to read its rules again and apply them to the ttys present; says
// what it did.
std::string reloadUdev(const std::string& file, bool* reloaded)
{
    *reloaded = false;
    if (!inRulesDirectory(file))
        return file + " is not in a udev rules folder: udev was not told.\n";
    // Searched in these system folders and not in PATH, which may lack the sbin folders.
    const QString udevadm = QStandardPaths::findExecutable(
        QStringLiteral("udevadm"),
        {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    const std::string manual = "run 'sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty', "
                               "or plug the adapter in again.\n";
    if (udevadm.isEmpty())
        return "udevadm not found: " + manual;
    // The order matters: the trigger replays the events of the ttys, and udev must know the new
    // rules by then. The first command that fails ends the loop, and the user is told how to do it
    // by hand.
    for (const QStringList& args : {QStringList{QStringLiteral("control"), QStringLiteral("--reload")},
                                    QStringList{QStringLiteral("trigger"), QStringLiteral("--subsystem-match=tty")}}) {
        // Waits for the command to end. Qt gives -2 when it cannot be started and -1 when it
        // crashes, so these count as failures too.
        const int status = QProcess::execute(udevadm, args);
        if (status != 0)
            return "'udevadm " + args.join(QLatin1Char(' ')).toStdString() + "' failed (status "
                + std::to_string(status) + "): " + manual;
    }
    *reloaded = true;
    return "Ran 'udevadm control --reload' and 'udevadm trigger --subsystem-match=tty': the rule applies to the "
           "adapter now, for the user logged in at this computer.\n";
}

QJsonArray jsonLines(const std::vector<std::string>& lines)
{
    QJsonArray array;
    for (const std::string& line : lines)
        array.append(qs(line));
    return array;
}

// Reads the file and changes nothing, so it needs no root; having no rule is a success with an
// empty list.
int show(const Context& c, const std::string& file)
{
    const std::vector<std::string> rules = ruleLines(file);
    std::string text = rules.empty() ? "No local rule in " + file + ".\n" : file + ":\n";
    for (const std::string& rule : rules)
        text += rule + "\n";
    return c.reporter.succeed({{QStringLiteral("file"), qs(file)}, {QStringLiteral("rules"), jsonLines(rules)}}, text);
}

// Works out the new list of rules, then checks the permission, writes the file and tells udev, in
// this order, so that a refusal leaves the file as it was.
int change(const Context& c, const UdevArgs& a, const std::string& file)
{
    const bool enable = a.action == "enable";
    // enable needs both ids; disable takes both for one adapter or none for all of them.
    if (enable ? a.vid.empty() || a.pid.empty() : a.vid.empty() != a.pid.empty())
        throw FailureError(ExitCode::Usage,
                           enable ? "udev enable needs --vid and --pid."
                                  : "udev disable takes both --vid and --pid, or neither.",
                           "lsusb shows them: ID VID:PID.");
    // An empty rule stands for "all rules" from here on, which only disable can reach.
    const std::string rule = a.vid.empty() ? std::string() : udevRule(a.vid, a.pid);
    const std::vector<std::string> before = ruleLines(file);
    std::vector<std::string> after;
    // Keeps the other adapters' rules. With an empty rule nothing is kept. For enable, an
    // identical line is dropped here and added again at the end, so repeating the command makes no
    // duplicate.
    std::copy_if(before.begin(), before.end(), std::back_inserter(after),
                 [&](const std::string& line) { return !rule.empty() && line != rule; });
    if (enable)
        after.push_back(rule);
    // Nothing matched, so the file stays untouched. This comes before checkWritable(), so a
    // disable without effect succeeds without root.
    if (!enable && after.size() == before.size())
        return c.reporter.succeed(
            {{QStringLiteral("file"), qs(file)}, {QStringLiteral("rules"), jsonLines(after)}},
            (rule.empty() ? "No local rule in " + file : "No rule for " + a.vid + ":" + a.pid + " in " + file)
                + "; nothing changed.\n");
    checkWritable(a, file, enable ? rule : std::string());
    writeRules(file, after);
    // An empty list means writeRules() has removed the file, even if a single adapter was named.
    std::string text = enable ? "Wrote the rule for " + a.vid + ":" + a.pid + " to " + file + ":\n" + rule + "\n"
        : after.empty()       ? "Removed " + file + ".\n"
                              : "Removed the rule for " + a.vid + ":" + a.pid + " from " + file + ".\n";
    // A failed reload does not fail the command, as the file is already changed; the text and
    // udev_reloaded tell it.
    bool reloaded = false;
    text += reloadUdev(file, &reloaded);
    return c.reporter.succeed({{QStringLiteral("file"), qs(file)},
                               {QStringLiteral("rules"), jsonLines(after)},
                               {QStringLiteral("udev_reloaded"), reloaded}},
                              text);
}

// Settles the file name once for all actions and turns a thrown FailureError into the reported
// failure and its exit code.
int runUdev(const Context& c, const UdevArgs& a)
{
    const std::string file = a.output.empty() ? kDefaultUdevRules : a.output;
    try {
        return a.action == "show" ? show(c, file) : change(c, a, file);
    } catch (const FailureError& e) {
        return c.reporter.fail(e.failure());
    }
}

} // namespace

void addUdevCommand(CLI::App& app, Context& c)
{
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned. The callback's copy of the pointer keeps them alive until then.
    const auto args = std::make_shared<UdevArgs>();
    UdevArgs& a = *args;
    auto* udev = app.add_subcommand(
        "udev",
        "enable, disable or show the local udev rule that lets the user at this computer open one USB serial "
        "adapter (no group dialout needed); changing it needs root (without: the rule and the sudo command, exit 5)");
    udev->add_option("ACTION", a.action, "enable, disable or show")
        ->required()
        ->check(CLI::IsMember({"enable", "disable", "show"}));
    // Used with transform() below, so that the lower-case form replaces what the user typed.
    const CLI::Validator usbId(checkUsbId, "");
    udev->add_option("--vid", a.vid, "the adapter's USB vendor id, 4 hex digits (lsusb: ID VID:PID)")
        ->type_name("VID")
        ->transform(usbId);
    udev->add_option("--pid", a.pid, "the adapter's USB product id, 4 hex digits")->type_name("PID")->transform(usbId);
    udev->add_option("-o,--output", a.output, std::string("the rules file (default ") + kDefaultUdevRules + ")")
        ->type_name("FILE");
    bindCommand(*udev, c, [args](const Context& c) { return runUdev(c, *args); });
}

} // namespace modcfg::ctl
