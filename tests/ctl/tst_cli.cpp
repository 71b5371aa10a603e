// The command line's own behaviour: a reader that closes stdout early, words
// that are no command, what the texts say, where backups go without a home,
// and the faults a command must not let through.

#include "CtlTestSupport.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "Ser2net.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using modcfg::sim::ModuleSimulator;
using modcfg::testsupport::PrivateRuntimeDir;

namespace {

// Turns a finished run into the text shown when a check fails: its exit status and both streams,
// so a failure can be judged without running the tool again.
QString described(const CtlResult& r)
{
    // The two strings go in by one arg() call, which fills %2 and %3 in a single pass. Chained
    // calls would treat a "%3" printed by the tool as a place marker and put stderr in the wrong
    // spot.
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(r.exit).arg(r.out, r.err);
}

// How a process ended when its stdout was a pipe whose reader had gone.
struct PipeEnd {
    // Decides how `status` is read: true makes it a signal number, false an exit status. Check
    // this first, since the same number can mean either.
    bool signalled = false;
    // Stays -1 when the pipe or the temporary file could not be made or the child was killed for
    // hanging. That is neither SIGPIPE nor 0, so the caller's check fails.
    int status = -1; // the exit status, or the signal
    QString err;
};

// Runs modcfgctl with stdout a pipe already closed at its reading end.
PipeEnd runIntoClosedPipe(const QStringList& args, const QProcessEnvironment& env)
{
    PipeEnd end;
    // The reading end is closed before the fork, so no process holds it when the child starts. The
    // child's first write to stdout already meets a broken pipe, and the outcome does not depend
    // on timing.
    int out[2];
    if (::pipe(out) != 0)
        return end;
    ::close(out[0]);
    // stderr goes to a file rather than a second pipe: nobody reads it while the child runs, and a
    // full pipe would block the child until the time limit.
    QTemporaryFile errFile;
    if (!errFile.open())
        return end;
    // The argument and environment strings are built before the fork, so the child has only system
    // calls to make between fork and execve and does not allocate memory there.
    std::vector<std::string> strings{MODCFGCTL_PROGRAM};
    for (const QString& a : args)
        strings.push_back(a.toStdString());
    std::vector<std::string> envStrings;
    for (const QString& e : env.toStringList())
        envStrings.push_back(e.toStdString());
    // Pointers are taken only after both string vectors are complete. A later push_back could move
    // the strings, and the pointers collected so far would dangle.
    std::vector<char*> argv, envp;
    for (std::string& s : strings)
        argv.push_back(s.data());
    // execve finds the end of the arguments, and of the environment below, by a null pointer;
    // without it, it would read past the vector.
    argv.push_back(nullptr);
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // In the child, stdout becomes the broken pipe and stderr the file. SIGPIPE is set back to its
    // default because an ignored signal stays ignored across execve, and the tool would then see a
    // write error instead of being killed. Status 127 means the program could not be started,
    // which the caller counts as a failure.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(errFile.handle(), STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Filled in by waitpid, which returns 0 with WNOHANG while the child still runs and its pid
    // once it has ended, so the loop polls until then.
    int status = 0;
    // Bounded: a child that hangs is killed after 60 s.
    for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        // `waited` counts the 10 ms pauses, not real time, so the limit is reached after about
        // 6000 polls. The second waitpid collects the killed child so that no zombie stays behind.
        if (waited > 60000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // The result still holds its defaults here, so a hang shows up as "signalled 0 status
            // -1" and is not mistaken for a SIGKILL from elsewhere.
            return end;
        }
        // qWait keeps this process's event loop running between two polls, which a plain sleep
        // would not.
        QTest::qWait(10);
    }
    // WTERMSIG means something only if WIFSIGNALED is true, and WEXITSTATUS only after a normal
    // exit, so the kind of ending is settled first.
    end.signalled = WIFSIGNALED(status);
    end.status = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    // Opened a second time by name because the child wrote through a copy of errFile's descriptor,
    // which shares its file position. Reading from errFile itself would start after the text; a
    // new descriptor starts at 0.
    QFile err(errFile.fileName());
    if (err.open(QIODevice::ReadOnly))
        end.err = QString::fromUtf8(err.readAll());
    return end;
}

// What bash completes for `words` (the first is the program) with the
// script `modcfgctl completion bash` printed, as bash-completion would load it.
QStringList bashCompletes(const QString& script, QStringList words)
{
    // Bash expects the program's name as word 0 of COMP_WORDS. `words` is passed by value, so the
    // caller's list is not changed.
    words.prepend(QStringLiteral(MODCFGCTL_PROGRAM));
    // "bash" after the command text becomes $0, the script $1, and after the shift the rest are
    // the words. COMP_CWORD points at the last one, the word being completed: for {"write", "--d"}
    // there are three words with the program, so it is 2. Words are handed over whole, so
    // "--format=c" is not split at the '=' as an interactive bash may do.
    const CtlResult r = runProcess(
        QStringLiteral("bash"),
        QStringList{"--norc", "--noprofile", "-c",
                    "source \"$1\" || exit 3; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                    "_modcfgctl; printf '%s\\n' \"${COMPREPLY[@]}\"",
                    "bash", script}
            + words);
    // A failure comes back as a one-entry list holding the reason. It matches no expected
    // completion, so the test fails and shows the text.
    if (r.exit != 0)
        return {QStringLiteral("bash failed: ") + r.err};
    // With an empty COMPREPLY, printf still prints one bare newline. Skipping empty parts turns
    // that into an empty list, so "nothing offered" is not read as one empty match.
    return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What zsh's completion system offers for `words` (the first is the
// program) with the script `modcfgctl completion zsh` printed, installed as
// `_modcfgctl` in `functionDir`: an interactive zsh on a pseudo-terminal
// (zsh/zpty) is sent the words and a Tab, and every match compadd takes is
// printed as it is added. The inner shell ends with its completion.
QStringList zshCompletes(const QString& functionDir, QStringList words)
{
    words.prepend(QStringLiteral(MODCFGCTL_PROGRAM));
    // The inner zsh gets its own compadd. Calls with -O, -A or -D before the "-" or "--" go
    // through unchanged, as they fill arrays and offer nothing; for others the matches are
    // collected with -A and printed behind a marker. The marker is typed as two joined strings so
    // that the terminal's echo of the definition is not taken for a match. comppostfuncs ends the
    // inner shell after the completion, which makes zpty -r fail and the loop stop.
    const QString driver = QStringLiteral(R"ZSH(
zmodload zsh/zpty || exit 3
zpty z zsh -f -i
zpty -w z "PROMPT= ; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z 'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi; local -a hits; local h; builtin compadd -A hits "$@"; for h in $hits; do print -r -- "<""match>$h"; done; }'
zpty -w z 'bindkey "^I" complete-word; zstyle ":completion:*" insert-tab false; comppostfuncs=(exit)'
zpty -w z "$2"$'\t'
while zpty -r z line; do
    [[ $line == *'<match>'* ]] && print -r -- ${${line##*<match>}%%$'\r'*}
done
exit 0
)ZSH");
    // The words are typed as one line joined by spaces, so none may hold a space or a character
    // special to zsh. An empty last word works: {"-p", ""} gives a line ending in "-p ", and the
    // Tab then completes a new, empty word.
    const CtlResult r = runProcess(QStringLiteral("zsh"),
                                   {"-f", "-c", driver, "zsh", functionDir, words.join(QLatin1Char(' '))},
                                   QProcessEnvironment::systemEnvironment(), 60000);
    // Status 3 comes from the driver when the zsh/zpty module cannot be loaded. As with bash, the
    // reason is returned in place of matches so that the comparison shows it.
    if (r.exit != 0)
        return {QStringLiteral("zsh failed: ") + r.err};
    return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The commands `modcfgctl --help` lists.
QStringList listedCommands()
{
    const CtlResult r = runProcess(QStringLiteral(MODCFGCTL_PROGRAM), {"--help"});
    // The text is cut at the newline before the heading, so splitting it gives an empty string,
    // then "Subcommands:", then the commands. The mid(2) below drops the first two.
    const QString text = r.out.mid(r.out.indexOf(QStringLiteral("\nSubcommands:\n")));
    QStringList commands;
    for (const QString& line : text.split(QLatin1Char('\n')).mid(2)) {
        // Command lines are indented by two spaces, so the first line that is not, a blank one
        // included, ends the list.
        if (!line.startsWith(QStringLiteral("  ")))
            break;
        // The name is the first word once the indent is trimmed; the description after it is
        // dropped. The order of the help is kept, which completionFollowsTheCommandLine compares
        // with the order of the completions.
        commands << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return commands;
}

} // namespace

// Checks the command line from outside, by running the built program and judging its exit status,
// its two streams, the files it leaves and the requests a simulated module received. Qt Test runs
// each private slot as a test, once per row where a slot of the same name ending in _data adds
// rows. Rows are made before the test body creates its simulator and folder, so they hold words
// such as PORT, PLAN or OUT that the body replaces. Simulators and environments are made anew in
// the test bodies that need them, and m_runtime is the one member the tests share.
class TestCli : public QObject {
    Q_OBJECT

    // The row's words completed by `shell` with the script modcfgctl prints,
    // saved as `scriptName` in a fresh home (PORT, DEVICE and DIR stand for
    // a simulated module's port and device and a folder with plan.json).
    void checkCompletion(const char* shell, const QString& scriptName,
                         const std::function<QStringList(const QString& script, const QStringList& words)>& complete)
    {
        // QFETCH reads the current row of the running test, so this helper works only when called
        // from a slot whose _data function has these three columns. QVERIFY, QCOMPARE and QSKIP
        // return from the helper alone, so a caller should have nothing left to do after it.
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        QFETCH(bool, exact);
        if (QStandardPaths::findExecutable(QString::fromLatin1(shell)).isEmpty())
            QSKIP("the shell is not installed");
        ModuleSimulator module;
        CtlEnvironment ctl;
        // ctl.file gives the path of the file it wrote, and its parent is the folder used for DIR.
        // The plan is there for its name; no command reads it here.
        const QString dir = QFileInfo(ctl.file(QStringLiteral("plan.json"), "{}")).absolutePath();
        // The name matters to zsh, which autoloads a completion function from a file called the
        // same as the function, so zshCompletion must pass `_modcfgctl`.
        const QString script = ctl.stateDir() + QLatin1Char('/') + scriptName;
        const CtlResult printed = ctl.run({QStringLiteral("completion"), QString::fromLatin1(shell)});
        QVERIFY2(printed.exit == 0, qPrintable(described(printed)));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(printed.out.toUtf8());
        // Closed before a shell reads it, because QFile buffers its writes and the shell could
        // otherwise load a script that is cut short.
        file.close();
        // Replaces the markers inside a word too, so "DIR/pl" becomes the folder followed by
        // "/pl". The search minds case, which leaves options such as "--port" alone. The expected
        // words go through the same function, so both sides name the same module and folder.
        const auto fill = [&](QStringList list) {
            list.replaceInStrings(QStringLiteral("PORT"), port(module));
            list.replaceInStrings(QStringLiteral("DEVICE"), QString::fromStdString(module.devicePath()));
            list.replaceInStrings(QStringLiteral("DIR"), dir);
            return list;
        };
        const QStringList got = complete(script, fill(words));
        // An exact row also fixes the order of the completions, since the two lists are compared
        // entry by entry.
        if (exact) {
            QCOMPARE(got, fill(expected));
        } else {
            // Rows that complete a port only ask that the module's own names are among the
            // matches: the machine running the test may have other serial ports that are rightly
            // offered too.
            for (const QString& e : fill(expected))
                QVERIFY2(got.contains(e), qPrintable(got.join(QLatin1Char(' '))));
        }
    }

private slots:
    // Qt Test calls this before the other tests and runs none of them if it fails, so no test
    // starts without a usable runtime folder.
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // A reader that stops early (`| head -1`) ends the program as it ends
    // ls: by SIGPIPE, without a message.
    void closedPipeIsQuiet_data()
    {
        QTest::addColumn<QStringList>("args"); // PORT, PLAN: the module's port, a plan file
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("--help-all") << QStringList{"--help-all"};
        QTest::newRow("--version") << QStringList{"--version"};
        QTest::newRow("write --help") << QStringList{"write", "--help"};
        QTest::newRow("ports") << QStringList{"ports"};
        QTest::newRow("convert to -") << QStringList{"convert", "PLAN", "-"};
        QTest::newRow("read") << QStringList{"-p", "PORT", "read"};
        QTest::newRow("read --json") << QStringList{"--json", "-p", "PORT", "read"};
    }
    void closedPipeIsQuiet()
    {
        // QFETCH makes a local copy of the row's value, so replacing the markers below does not
        // alter the row.
        QFETCH(QStringList, args);
        ModuleSimulator module;
        CtlEnvironment ctl;
        args.replaceInStrings(QStringLiteral("PORT"), port(module));
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file(QStringLiteral("plan.json"), R"({"squelch": 4})"));
        const PipeEnd end = runIntoClosedPipe(args, ctl.env());
        QVERIFY2(end.err.isEmpty(), qPrintable(end.err));
        // Two endings pass: killed by SIGPIPE, or exit status 0. An error status fails, as do 127
        // for a program that did not start and the -1 left by a hang.
        QVERIFY2((end.signalled && end.status == SIGPIPE) || (!end.signalled && end.status == 0),
                 qPrintable(QStringLiteral("signalled %1 status %2").arg(end.signalled).arg(end.status)));
    }

    // A word that is no command or option is named, with the nearest ones
    // (git's way), and is a usage error; --json says the same.
    void mistypedWords_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("hint");
        // The hint column is looked for as a part of the printed hint, so a row may give just the
        // piece it cares about. The message must match in full in the --json run.
        QTest::newRow("raed") << QStringList{"raed"} << "'raed' is not a modcfgctl command."
                              << "Did you mean 'read'? 'modcfgctl --help' lists the commands.";
        QTest::newRow("wirte FILE") << QStringList{"wirte", "plan.json"} << "'wirte' is not a modcfgctl command."
                                    << "Did you mean 'write'?";
        // No module is set up in this test, so exit status 2 also shows that the wrong word is
        // reported without a device answering at COM1.
        QTest::newRow("after -p") << QStringList{"-p", "COM1", "verfiy", "plan.json"}
                                  << "'verfiy' is not a modcfgctl command."
                                  << "Did you mean 'verify'?";
        // "re" begins all three commands, so all are offered, in this order and with "or" before
        // the last.
        QTest::newRow("two near") << QStringList{"re"} << "'re' is not a modcfgctl command."
                                  << "Did you mean 'read', 'reset' or 'records'?";
        QTest::newRow("a prefix") << QStringList{"ide"} << "'ide' is not a modcfgctl command."
                                  << "Did you mean 'identify'?";
        QTest::newRow("nothing near") << QStringList{"xyzzy"} << "'xyzzy' is not a modcfgctl command."
                                      << "'modcfgctl --help' lists the commands.";
        QTest::newRow("a dash alone") << QStringList{"-"} << "'-' is not a modcfgctl command."
                                      << "'modcfgctl --help' lists the commands.";
        QTest::newRow("global option") << QStringList{"--jsno", "ports"} << "'--jsno' is not an option of modcfgctl."
                                       << "Did you mean '--json'? 'modcfgctl --help' lists the options.";
        QTest::newRow("command's option")
            << QStringList{"write", "--dryrun", "plan.json"} << "'--dryrun' is not an option of modcfgctl write."
            << "Did you mean '--dry-run'? 'modcfgctl write --help' lists the options.";
        // The question mark straight after '--port' belongs to the expected text, so a second,
        // less close suggestion would fail this row.
        QTest::newRow("only the nearest")
            << QStringList{"batch", "--por", "plan.json"} << "'--por' is not an option of modcfgctl batch."
            << "Did you mean '--port'? 'modcfgctl batch --help' lists the options.";
        // The option is named without its value: "--timeuot=5" is reported as '--timeuot', and the
        // name is compared with the known options without the "=5".
        QTest::newRow("option with a value")
            << QStringList{"--timeuot=5", "ports"} << "'--timeuot' is not an option of modcfgctl."
            << "'--timeout'";
    }
    void mistypedWords()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(QString, hint);
        CtlEnvironment ctl;
        const CtlResult r = ctl.run(args);
        QVERIFY2(r.exit == 2, qPrintable(described(r)));
        QVERIFY2(r.err.contains(QStringLiteral("modcfgctl: ") + message), qPrintable(described(r)));
        QVERIFY2(r.err.contains(hint), qPrintable(described(r)));
        // A mistyped command must not also be reported as a missing one, which would give the user
        // two errors for one mistake.
        QVERIFY2(!r.err.contains(QStringLiteral("subcommand is required")), qPrintable(described(r)));

        // --json goes in front because it is an option of the tool, not of a command; placed after
        // a mistyped word it might not be seen as such.
        const CtlResult json = ctl.run(QStringList{"--json"} + args);
        QVERIFY2(json.exit == 2, qPrintable(described(json)));
        // Output that is not JSON gives an empty document, and looking up keys in it gives empty
        // strings, so the comparisons below fail cleanly instead of crashing.
        const QJsonObject error = QJsonDocument::fromJson(json.out.toUtf8()).object().value("error").toObject();
        QCOMPARE(error.value("message").toString(), message);
        QVERIFY2(error.value("hint").toString().contains(hint), qPrintable(described(json)));
    }

    // The nearest tone to one that is off the table by a rounding is that
    // tone, in every format's message.
    void nearestToneNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("nearest");
        // 97.35 lies 0.05 below 97.4, so that is the tone to name. The CHIRP row has the same
        // value in a different format and must get the same answer.
        QTest::newRow("JSON 97.35") << "tone.json"
                                    << R"({"tx_tone": "CTCSS 97.35"})"
                                    << "nearest: 97.4 Hz";
        QTest::newRow("JSON 88.55") << "tone.json"
                                    << R"({"rx_tone": "CTCSS 88.55"})"
                                    << "nearest: 88.5 Hz";
        QTest::newRow("CHIRP 97.35") << "tone.csv"
                                     << "Location,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,Mode\n"
                                        "1,446.006250,,0.000000,TSQL,97.35,97.35,NFM\n"
                                     << "nearest: 97.4 Hz";
    }
    void nearestToneNamed()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, nearest);
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"lint", ctl.file(name, text.toStdString())});
        // Status 3 is what the commands in these tests return for a plan that is refused. lint
        // prints its findings on stdout, hence the check of r.out below.
        QVERIFY2(r.exit == 3, qPrintable(described(r)));
        QVERIFY2(r.out.contains(nearest), qPrintable(described(r)));
        // These are the neighbours on the far side. 97.35 is 2.55 away from 94.8 but 0.05 from
        // 97.4; 88.55 is 2.95 away from 91.5 but 0.05 from 88.5. Naming either would mean the
        // search took the wrong side.
        QVERIFY2(!r.out.contains(QStringLiteral("94.8")) && !r.out.contains(QStringLiteral("91.5")),
                 qPrintable(described(r)));
    }

    // Each message of a refused plan ends its own line: the last problem
    // does not run into the next message.
    void invalidPlanMessagesEndTheirLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("write") << QStringList{"-p", "PORT", "write", "PLAN"};
        QTest::newRow("verify") << QStringList{"-p", "PORT", "verify", "PLAN"};
        QTest::newRow("lint") << QStringList{"lint", "PLAN"};
        QTest::newRow("convert") << QStringList{"convert", "PLAN", "OUT"};
    }
    void invalidPlanMessagesEndTheirLines()
    {
        QFETCH(QStringList, args);
        ModuleSimulator module;
        CtlEnvironment ctl;
        args.replaceInStrings(QStringLiteral("PORT"), port(module));
        args.replaceInStrings(QStringLiteral("PLAN"),
                              ctl.file(QStringLiteral("tone.json"), R"({"tx_tone": "CTCSS 97.35"})"));
        args.replaceInStrings(QStringLiteral("OUT"), ctl.stateDir() + QStringLiteral("/out.csv"));
        const CtlResult r = ctl.run(args);
        QVERIFY2(r.exit == 3, qPrintable(described(r)));
        // stdout and stderr as a terminal shows them, one after the other.
        for (const QString& text : {r.out, r.err}) {
            // An empty stream is fine, since a command may report on one stream only; a stream
            // with text must end in a newline.
            QVERIFY2(text.isEmpty() || text.endsWith(QLatin1Char('\n')), qPrintable(described(r)));
            // The tone message ends in "Hz" and messages of the tool begin with "modcfgctl", so
            // this joined word is what a lost newline between the two looks like.
            QVERIFY2(!text.contains(QStringLiteral("Hzmodcfgctl")), qPrintable(described(r)));
            // A line may carry the program's name once at most, and then at its very start:
            // indexOf gives 0 there and -1 where the name is absent, and both pass.
            for (const QString& line : text.split(QLatin1Char('\n')))
                QVERIFY2(line.count(QStringLiteral("modcfgctl:")) <= 1 && line.indexOf("modcfgctl:") <= 0,
                         qPrintable(described(r)));
        }
        // write has to refuse the plan before it sends the module anything, and lint and convert
        // need no module. verify is left out of the check, so it may have read the module already.
        QVERIFY(module.requests().empty() || args.contains("verify"));
    }

    // Backups go under an absolute home only: a relative XDG_STATE_HOME is
    // ignored (the XDG rule), and without an absolute HOME the write is
    // refused before anything is sent, never saved under / or the working
    // folder.
    void backupFolderNeedsAbsoluteHome_data()
    {
        QTest::addColumn<QString>("home"); // "-": unset
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("saved"); // under HOME/.local/state
        // In these rows "-" unsets the variable, "HOME" stands for the path of a fresh temporary
        // folder, and other text is used as it is. An empty value counts as no absolute path, just
        // like a relative one.
        QTest::newRow("HOME unset") << "-"
                                    << "-" << false;
        QTest::newRow("HOME empty") << ""
                                    << "" << false;
        QTest::newRow("HOME relative") << "home"
                                       << "-" << false;
        // The one row where the backup succeeds: the relative XDG_STATE_HOME is passed over and
        // the absolute HOME gives the folder .local/state.
        QTest::newRow("XDG_STATE_HOME relative") << "HOME"
                                                 << "state" << true;
        QTest::newRow("both relative") << "home"
                                       << "state" << false;
    }
    void backupFolderNeedsAbsoluteHome()
    {
        QFETCH(QString, home);
        QFETCH(QString, state);
        QFETCH(bool, saved);
        // Noted before the run, because a tool started by root with no home could create /.local.
        // The clean-up below deletes that folder only if it was not there beforehand.
        const bool rootHadLocal = QFileInfo::exists(QStringLiteral("/.local"));
        ModuleSimulator module;
        CtlEnvironment ctl;
        QTemporaryDir homeDir;
        QTemporaryDir work; // the working folder, where a relative path would land
        // Changes the environment that ctl holds, so it must run before that environment is copied
        // into the QProcess below; later changes would not reach the tool.
        const auto set = [&ctl, &homeDir](const char* name, const QString& value) {
            if (value == QLatin1String("-"))
                ctl.env().remove(QString::fromLatin1(name));
            else
                ctl.env().insert(QString::fromLatin1(name), value == QLatin1String("HOME") ? homeDir.path() : value);
        };
        set("HOME", home);
        set("XDG_STATE_HOME", state);
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        // Started directly so that the working folder can be set to the empty `work`. Anything
        // saved under a relative path such as "home" or "state" would then turn up there.
        QProcess process;
        process.setProcessEnvironment(ctl.env());
        process.setWorkingDirectory(work.path());
        process.start(QStringLiteral(MODCFGCTL_PROGRAM), {"-p", port(module), "write", plan});
        QVERIFY(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Done before the first check on the result, since a failing check returns at once and
        // would leave the folder behind.
        if (!rootHadLocal && QFileInfo::exists(QStringLiteral("/.local")))
            QDir(QStringLiteral("/.local")).removeRecursively();
        // Hidden is needed because a stray ".local" starts with a dot and would otherwise not be
        // seen; NoDotAndDotDot because "." and ".." would make any folder look filled.
        QVERIFY2(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), qPrintable(err));
        if (saved) {
            QCOMPARE(process.exitCode(), 0);
            const QString folder = homeDir.path() + QStringLiteral("/.local/state/modcfg/backups");
            QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
            QVERIFY2(err.contains(QStringLiteral("Backup saved: ") + folder + QLatin1Char('/')), qPrintable(err));
            return;
        }
        QVERIFY2(process.exitCode() == 10, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("neither HOME nor XDG_STATE_HOME is an absolute path")), qPrintable(err));
        QVERIFY2(!rootHadLocal || QFileInfo::exists(QStringLiteral("/.local")), "kept");
        // Must stay ahead of the second run below, which does write: the simulator would then have
        // received a write and this check could no longer tell the runs apart.
        QVERIFY(!receivedWrite(module));
        QVERIFY(!QFileInfo::exists(homeDir.path() + QStringLiteral("/.local")));

        // Without a backup no folder is needed.
        process.start(QStringLiteral(MODCFGCTL_PROGRAM), {"-p", port(module), "write", "--no-backup", plan});
        // The same QProcess is used again, so this run has the same environment and working folder
        // as the refused one. What differs is --no-backup, and so that option alone accounts for
        // the success.
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QVERIFY(receivedWrite(module));
    }

    // What the texts say.
    void diffLabelsItsColumns()
    {
        CtlEnvironment ctl;
        const QString a = ctl.file(QStringLiteral("a.json"), R"({"squelch": 3})");
        const QString b = ctl.file(QStringLiteral("b.json"), R"({"squelch": 4})");
        const CtlResult r = ctl.run({"diff", a, b});
        // As with diff(1), status 1 means that the files were compared and differ; it is no error.
        QVERIFY2(r.exit == 1, qPrintable(described(r)));
        // startsWith ties the heading to the first line and the difference to the next. The paths
        // stand in the order of the arguments, and so do the values: 3 from the first file, 4 from
        // the second.
        QVERIFY2(r.out.startsWith(QStringLiteral("Differences (%1 | %2):\nsquelch: 3 | 4\n").arg(a, b)),
                 qPrintable(r.out));
    }

    void lintMarksErrors()
    {
        CtlEnvironment ctl;
        const QString file = ctl.file(QStringLiteral("plan.csv"),
                                      "Location,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,Mode\n"
                                      "1,446.006250,,0.000000,TSQL,97.35,97.35,NFM\n"
                                      "17,446.006250,,0.000000,,88.5,88.5,NFM\n");
        const CtlResult r = ctl.run({"lint", file});
        QVERIFY2(r.exit == 3, qPrintable(described(r)));
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One error and one warning need two lines. This also keeps the loop below from passing on
        // empty output, where it would check nothing.
        QVERIFY2(lines.size() >= 2, qPrintable(described(r)));
        // Comparing the two results with != is true when exactly one of them is, so a line with
        // both marks fails, and so does a line with none.
        for (const QString& line : lines)
            QVERIFY2(line.contains(QStringLiteral(": error: ")) != line.contains(QStringLiteral(": warning: ")),
                     qPrintable(line));
        QVERIFY2(r.out.contains(QStringLiteral(": error: ")), qPrintable(described(r)));
        QVERIFY2(r.out.contains(QStringLiteral(": warning: ")), qPrintable(described(r)));
    }

    // -v says each step as what it does; the backup's path is said once.
    void writeStepsAndBackupOnce()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        const CtlResult r = ctl.run({"-v", "-p", port(module), "write", plan});
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        const QStringList backups = QDir(ctl.backupDir()).entryList(QDir::Files);
        QCOMPARE(backups.size(), 1);
        const QString backup = ctl.backupDir() + QLatin1Char('/') + backups.first();
        // Both streams are joined before counting, so the path may appear on either but not on
        // both. The -v step checked next names just the folder, with a newline right after it, and
        // so does not count as a second mention of the file.
        QCOMPARE((r.out + r.err).count(backup), 1);
        QVERIFY2(r.err.contains(QStringLiteral("saving backup to ") + ctl.backupDir() + QLatin1Char('\n')),
                 qPrintable(described(r)));
        QVERIFY2(r.err.contains(QStringLiteral("reading back to verify\n")), qPrintable(described(r)));
        // These labels must be gone from the -v output; the steps are said in words such as
        // "reading back to verify" instead.
        for (const char* old : {"writing:", "backing up:", "done:"})
            QVERIFY2(!r.err.contains(QLatin1String(old)), qPrintable(described(r)));
    }

    void volumeOutOfRange_data()
    {
        QTest::addColumn<QString>("level");
        QTest::newRow("7") << "7";
        // 5 is the first level above the range 0 to 4, so this row catches a limit that is off by
        // one, which 7 would not.
        QTest::newRow("5") << "5";
    }
    void volumeOutOfRange()
    {
        QFETCH(QString, level);
        ModuleSimulator module;
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"-p", port(module), "volume", level});
        QVERIFY2(r.exit == 2, qPrintable(described(r)));
        QVERIFY2(r.err.contains(QStringLiteral("volume %1 is out of range: 0 to 4").arg(level)), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("not in range")), qPrintable(r.err));
        // The level is checked before the port is used: the module must not have received even a
        // harmless request.
        QVERIFY(module.requests().empty());
    }

    // The exit statuses are in the tool's help (and so the man page) once,
    // not in every command's.
    void exitStatusesInTheToolsHelpOnly()
    {
        CtlEnvironment ctl;
        CtlResult r = ctl.run({"--help"});
        QCOMPARE(r.exit, 0);
        QCOMPARE(r.out.count(QStringLiteral("Exit status:")), 1);
        r = ctl.run({"--help-all"});
        QCOMPARE(r.exit, 0);
        // --help-all is checked apart from --help since it is a longer text in which the section
        // could be repeated; it must still appear just once.
        QCOMPARE(r.out.count(QStringLiteral("Exit status:")), 1);
        for (const char* command : {"write", "read", "batch", "volume"}) {
            r = ctl.run({QString::fromLatin1(command), "--help"});
            QCOMPARE(r.exit, 0);
            QVERIFY2(!r.out.contains(QStringLiteral("Exit status:")), command);
            QVERIFY2(!r.out.contains(QStringLiteral("port_busy")), command);
        }
    }

    // A lock whose taker was killed is held by the process that inherited
    // its descriptor: that one is named, not the dead one.
    void lockOfADeadTakerNamesTheLiving()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("flock(1) is not installed");
        // flock opens the device, locks it and starts sh, which inherits the open descriptor. A
        // lock of this kind belongs to the open file, so it lasts as long as one process still has
        // that descriptor.
        ModuleSimulator module;
        CtlEnvironment ctl;
        QProcess taker;
        taker.start(QStringLiteral("flock"),
                    {QString::fromStdString(module.devicePath()), "sh", "-c", "echo $$; exec sleep 120"});
        QVERIFY(taker.waitForStarted(10000));
        QVERIFY(taker.waitForReadyRead(10000));
        // The shell prints its own pid and then becomes sleep through exec, which keeps the pid.
        // The number read here therefore names the sleep process that holds the lock later on.
        const long heir = taker.readLine().trimmed().toLong();
        QVERIFY(heir > 0);
        // Read before the kill, because QProcess returns 0 as the pid once the process has
        // finished.
        const long dead = taker.processId();
        taker.kill(); // the flock process only; the shell, now sleep, keeps the lock
        QVERIFY(taker.waitForFinished(10000));
        // The heir is not a child of this QProcess and would keep the device locked for up to 120
        // s, so it is killed however the checks below end.
        const auto cleanup = qScopeGuard([heir] { ::kill(static_cast<pid_t>(heir), SIGKILL); });

        const CtlResult r = ctl.run({"-p", port(module), "identify"});
        QVERIFY2(r.exit == 6, qPrintable(described(r)));
        QVERIFY2(r.err.contains(QStringLiteral("pid %1").arg(heir)), qPrintable(described(r)));
        QVERIFY2(!r.err.contains(QStringLiteral("pid %1").arg(dead)), qPrintable(described(r)));
        const CtlResult doctor = ctl.run({"-p", port(module), "doctor"});
        // The name in brackets is that of the program now running under the pid, sleep, and not of
        // the shell or of flock, which took the lock.
        QVERIFY2(doctor.out.contains(QStringLiteral("held by pid %1 (sleep)").arg(heir)),
                 qPrintable(described(doctor)));
    }

    // A pseudo-terminal that a simulator keeps open and ser2net serves is
    // open in both: doctor names both.
    void doctorNamesEveryOpener()
    {
        if (modcfg::testsupport::ser2netProgram().empty())
            QSKIP("ser2net is not installed (scripts/packages.sh installs it)");
        ModuleSimulator module;
        CtlEnvironment ctl;
        QTemporaryDir dir;
        modcfg::testsupport::Ser2net server({module.devicePath()}, dir.path().toStdString());
        // ser2net opens its device when a client connects.
        const int client = modcfg::testsupport::connectLoopback(server.line().rawPort);
        QVERIFY(client >= 0);
        // The connection has to stay open while doctor runs, since it is what makes ser2net open
        // the device. The guard closes it on a failed check too.
        const auto cleanup = qScopeGuard([client] { ::close(client); });
        // The simulator lives in this test's own process, so that is the second opener doctor has
        // to name. The " (" after the number keeps pid 123 from matching a line about pid 1234.
        const QString self = QStringLiteral("pid %1 (").arg(QCoreApplication::applicationPid());
        CtlResult r;
        // ser2net may open the device a moment after the connection is made, so a first doctor run
        // can come too early. The loop repeats until both names appear or 20 s have passed; the
        // comma expression waits 200 ms between runs and is always true, so it never ends the loop
        // itself.
        QDeadlineTimer deadline(20000);
        do {
            r = ctl.run({"-p", port(module), "doctor"});
        } while (!(r.out.contains(QStringLiteral("(ser2net)")) && r.out.contains(self)) && !deadline.hasExpired()
                 && (QTest::qWait(200), true));
        QVERIFY2(r.out.contains(QStringLiteral("(ser2net)")), qPrintable(described(r)));
        QVERIFY2(r.out.contains(self), qPrintable(described(r)));
    }

    // --no-verify: no read-back after the write, and nothing claims one.
    void writeWithoutVerify_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("--json") << true;
    }
    void writeWithoutVerify()
    {
        QFETCH(bool, json);
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        const CtlResult r = ctl.run((json ? QStringList{"--json"} : QStringList{})
                                    + QStringList{"-p", port(module), "write", "--no-verify", plan});
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        if (json) {
            const QJsonObject result = QJsonDocument::fromJson(r.out.toUtf8()).object();
            // Leaving the key out would not do: a reader of the JSON must find "verified" there,
            // and it must be false.
            QVERIFY2(result.value("ok").toBool() && result.contains("verified"), qPrintable(r.out));
            QVERIFY2(result.value("verified") == false, qPrintable(r.out));
        } else {
            // "(not verified)" is the wording allowed. "verified:" with its colon does not occur
            // in it, so the two checks do not get in each other's way.
            QVERIFY2(r.out.contains(QStringLiteral("(not verified)")) && !r.out.contains(QStringLiteral("verified:")),
                     qPrintable(r.out));
        }
        const std::vector<std::string> requests = module.requests();
        // rfind with position 0 can match only at the start, so this finds the first request that
        // begins with AAFA3, which the test takes as the write.
        const auto write = std::find_if(requests.begin(), requests.end(),
                                        [](const std::string& q) { return q.rfind("AAFA3", 0) == 0; });
        QVERIFY(write != requests.end());
        // The first write must also be the last request, so neither a read-back nor a second write
        // may follow it.
        QCOMPARE(std::next(write), requests.end()); // nothing read back
    }

    // --no-backup: the module is written and no backup is saved or named.
    void writeWithoutBackup_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("--json") << true;
    }
    void writeWithoutBackup()
    {
        QFETCH(bool, json);
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        // -v is given so that a step about a backup would be printed if one were taken; without
        // it, silence would prove less.
        const CtlResult r = ctl.run((json ? QStringList{"--json"} : QStringList{})
                                    + QStringList{"-v", "-p", port(module), "write", "--no-backup", plan});
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        QVERIFY(receivedWrite(module));
        // The folder may be missing or present but empty. What counts is that no backup lies in
        // it.
        QVERIFY2(!QFileInfo::exists(ctl.backupDir()) || QDir(ctl.backupDir()).isEmpty(), qPrintable(described(r)));
        QVERIFY2(!r.err.contains(QStringLiteral("Backup")) && !r.err.contains(QStringLiteral("backup")),
                 qPrintable(described(r)));
        if (json)
            QVERIFY2(!QJsonDocument::fromJson(r.out.toUtf8()).object().contains("backup"), qPrintable(r.out));
    }

    // A file replaced whole keeps its permissions (and its owner).
    void replacedOutputKeepsItsMode_data()
    {
        QTest::addColumn<QStringList>("args"); // OUT: the file replaced, PORT, PLAN
        QTest::addColumn<int>("mode");
        QTest::newRow("convert 0640") << QStringList{"convert", "PLAN", "OUT"} << 0640;
        QTest::newRow("convert 0600") << QStringList{"convert", "PLAN", "OUT"} << 0600;
        QTest::newRow("convert 0664") << QStringList{"convert", "PLAN", "OUT"} << 0664;
        QTest::newRow("read -o 0604") << QStringList{"-p", "PORT", "read", "-o", "OUT"} << 0604;
    }
    void replacedOutputKeepsItsMode()
    {
        QFETCH(QStringList, args);
        QFETCH(int, mode);
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString out = ctl.file(QStringLiteral("out.json"), "old");
        // chmod sets the bits exactly as given, while the mode passed when a file is created is
        // cut by the umask. The result is compared with this value later.
        QCOMPARE(::chmod(out.toLocal8Bit().constData(), static_cast<mode_t>(mode)), 0);
        struct stat before {};
        QCOMPARE(::stat(out.toLocal8Bit().constData(), &before), 0);
        args.replaceInStrings(QStringLiteral("OUT"), out);
        args.replaceInStrings(QStringLiteral("PORT"), port(module));
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file(QStringLiteral("plan.json"), R"({"squelch": 4})"));
        // The tool inherits this umask, under which a newly created file gets 0600 at most: 0664
        // would shrink to 0600 and 0640 too. Those modes survive only if they are set on the new
        // file on purpose.
        const mode_t mask = ::umask(0077); // the tool's own umask must not decide
        // The old umask is put back straight after the run and before the first check, as a
        // failing check returns at once and would leave later tests with 0077.
        const CtlResult r = ctl.run(args);
        ::umask(mask);
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        struct stat after {};
        QCOMPARE(::stat(out.toLocal8Bit().constData(), &after), 0);
        // A file written aside and renamed over the old one has a new inode; failing that, a size
        // other than the three bytes of "old" shows that the content was exchanged. Without this
        // check, a tool that wrote nothing would pass the comparisons below.
        QVERIFY(after.st_ino != before.st_ino || after.st_size != before.st_size); // replaced
        // 07777 drops the file type from st_mode and keeps the permission bits with set-user-ID,
        // set-group-ID and sticky, so the value can be compared with the row's mode.
        QCOMPARE(int(after.st_mode & 07777), mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    }

    // CHIRP files: a tone off the module's table is an error, never rounded
    // to a neighbour; with --tones-from N the row named is checked too.
    void chirpToneNeverRounded_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("error");
        const QString header = QStringLiteral("Location,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,Mode\n");
        // The bad value sits in the column that the row's mode uses: rToneFreq for "Tone" here,
        // cToneFreq for "TSQL" in the next row. The other column holds 88.5, which is on the
        // table, so the error must name the right column.
        QTest::newRow("88.55") << header + "1,446.006250,,0.000000,Tone,88.55,88.5,NFM\n"
                               << QStringList{} << "rToneFreq 88.55 is not one of the module's 38 CTCSS tones";
        QTest::newRow("TSQL 88.55") << header + "1,446.006250,,0.000000,TSQL,88.5,88.55,NFM\n"
                                    << QStringList{} << "cToneFreq 88.55 is not one of the module's 38 CTCSS tones";
        // Row 1 is in order and row 2 is not, so the error can only come from the row that
        // --tones-from names. The value is quoted as the file has it, 97.35, not rounded.
        QTest::newRow("--tones-from 2, row 2 bad")
            << header + "1,446.006250,,0.000000,Tone,88.5,88.5,NFM\n2,446.018750,,0.000000,Tone,97.35,97.35,NFM\n"
            << QStringList{"--tones-from", "2"} << "rToneFreq 97.35 is not one of the module's 38 CTCSS tones";
        QTest::newRow("--tones-from 20, row 20 bad")
            << header + "1,446.006250,,0.000000,Tone,88.5,88.5,NFM\n20,446.018750,,0.000000,Tone,61.0,61.0,NFM\n"
            << QStringList{"--tones-from", "20"} << "rToneFreq 61.0 is not one of the module's 38 CTCSS tones";
    }
    void chirpToneNeverRounded()
    {
        QFETCH(QString, csv);
        QFETCH(QStringList, options);
        QFETCH(QString, error);
        CtlEnvironment ctl;
        const QString file = ctl.file(QStringLiteral("chirp.csv"), csv.toStdString());
        const QString out = ctl.stateDir() + QStringLiteral("/out.json");
        // The options come before the command because --tones-from is given to the tool itself;
        // lint and convert then get the same setting.
        const CtlResult lint = ctl.run(options + QStringList{"lint", file});
        QVERIFY2(lint.exit == 3, qPrintable(described(lint)));
        QVERIFY2(lint.out.contains(error), qPrintable(described(lint)));
        const CtlResult convert = ctl.run(options + QStringList{"convert", file, out});
        QVERIFY2(convert.exit == 3, qPrintable(described(convert)));
        // convert reports on stderr what lint prints on stdout, so the same text is looked for in
        // different streams.
        QVERIFY2(convert.err.contains(error), qPrintable(described(convert)));
        // A refused conversion must not leave an output file, not even an empty one that could
        // pass for a result.
        QVERIFY(!QFileInfo::exists(out));
    }

    // An identity with a byte that is no printable text (DEL, a control
    // byte) is no identity: nothing is written.
    void identityWithUnprintableBytes_data()
    {
        QTest::addColumn<QString>("model");
        // The literal is split because a \x escape takes in all hex digits that follow: "\x7F450"
        // would be read as one character instead of DEL followed by "450".
        QTest::newRow("DEL") << QStringLiteral("MR\x7F"
                                               "450");
        QTest::newRow("ESC") << QStringLiteral("MR\x1B"
                                               "450");
        QTest::newRow("0xFF") << QString::fromLatin1("MR\xFF"
                                                     "450");
    }
    void identityWithUnprintableBytes()
    {
        QFETCH(QString, model);
        ModuleSimulator module;
        // Latin-1 gives one byte per character, so U+00FF goes out as the single byte 0xFF. UTF-8
        // would send two bytes, and the row would test something else.
        module.setIdentity(model.toLatin1().toStdString(), "1.07");
        CtlEnvironment ctl;
        const CtlResult identify = ctl.run({"-p", port(module), "identify"});
        QVERIFY2(identify.exit == 8, qPrintable(described(identify)));
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        const CtlResult write = ctl.run({"-p", port(module), "write", plan});
        QVERIFY2(write.exit == 8, qPrintable(described(write)));
        QVERIFY(!receivedWrite(module));
        // The write stops at the identity, before the backup step, so no backup of an unknown
        // device is left either.
        QVERIFY(!QFileInfo::exists(ctl.backupDir()) || QDir(ctl.backupDir()).isEmpty());
    }

    // A converted plan that gives no bandwidth: CHIRP's Mode column is
    // filled, with a warning saying so.
    void conversionSaysWhatItFillsIn()
    {
        CtlEnvironment ctl;
        const QString in = ctl.file(QStringLiteral("channels.csv"), "Channel,TX MHz,RX MHz\n1,446.0125,446.0125\n");
        const QString out = ctl.stateDir() + QStringLiteral("/chirp.csv");
        const CtlResult r = ctl.run({"convert", in, out});
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        QVERIFY2(r.err.contains(QStringLiteral("warning: the plan gives no bandwidth; the CHIRP rows say Mode FM")),
                 qPrintable(described(r)));
        // A plan that gives it is written without the warning.
        const QString narrow = ctl.file(QStringLiteral("narrow.json"),
                                        R"({"channels": [{"channel": 1, "tx": "446.0125", "rx": "446.0125"}],
                                            "bandwidth": "12.5k", "tx_tone": "none", "rx_tone": "none"})");
        // Writes to the same `out` as the first conversion, so this also shows that an existing
        // file is accepted as the output.
        const CtlResult given = ctl.run({"convert", narrow, out});
        QVERIFY2(given.exit == 0, qPrintable(described(given)));
        QVERIFY2(!given.err.contains(QStringLiteral("bandwidth")), qPrintable(described(given)));
    }

    // UTF-16: with its byte order mark it is read; without, it is refused
    // as no UTF-8 text, never read as columns full of NUL bytes.
    void utf16Plans_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        const QString text = QStringLiteral("Channel,TX MHz,RX MHz\r\n1,446.0125,446.0125\r\n2,446.025,446.025\r\n");
        QByteArray le, be;
        // Splits each UTF-16 unit into its two bytes: "C", U+0043, becomes 43 00 in `le` and 00 43
        // in `be`. For this plain ASCII text every second byte is therefore NUL, which is what a
        // reader expecting UTF-8 would stumble over.
        for (const QChar c : text) {
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        // The mark FF FE announces the low byte first and FE FF the high byte first, so each has
        // to stand before the array of the same order.
        QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFE", 2) + le << true;
        QTest::newRow("UTF-16BE with BOM") << QByteArray("\xFE\xFF", 2) + be << true;
        QTest::newRow("UTF-16LE without BOM") << le << false;
        QTest::newRow("UTF-16BE without BOM") << be << false;
    }
    void utf16Plans()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        CtlEnvironment ctl;
        // The conversion to std::string goes by length, not up to the first NUL, so the whole text
        // reaches the file.
        const QString in = ctl.file(QStringLiteral("plan.csv"), bytes.toStdString());
        const QString out = ctl.stateDir() + QStringLiteral("/out.json");
        const CtlResult r = ctl.run({"convert", in, out});
        // Checked for all four rows: a message may show neither a raw NUL nor its written form
        // \x00, which would mean that the text had been taken apart as columns.
        QVERIFY2(!r.err.contains(QChar(0)) && !r.err.contains(QStringLiteral("\\x00")), qPrintable(described(r)));
        if (!readable) {
            QVERIFY2(r.exit == 3, qPrintable(described(r)));
            QVERIFY2(r.err.contains(QStringLiteral("is not UTF-8")) && r.err.contains(QStringLiteral("UTF-16")),
                     qPrintable(described(r)));
            QVERIFY(!QFileInfo::exists(out));
            return;
        }
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject plan = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray channels = plan.value("channels").toArray();
        QCOMPARE(channels.size(), 2);
        // The second channel is checked so that both the line break and the last line are known to
        // be read correctly. 446.025 in the file comes out with four decimals, as "446.0250".
        QCOMPARE(channels.at(1).toObject().value("tx").toString(), QStringLiteral("446.0250"));
    }

    // Completion in bash, from the script the tool prints: commands,
    // options, their values, ports and plan files.
    void bashCompletion_data()
    {
        QTest::addColumn<QStringList>("words"); // PORT: the module's port; DIR: a folder with plan.json
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("exact");
        QTest::newRow("command") << QStringList{"re"} << QStringList{"read", "reset", "records"} << true;
        QTest::newRow("a whole command") << QStringList{"read"} << QStringList{"read"} << true;
        // COM1 is the value of --port and must not be taken for the command; otherwise "ver" would
        // be completed as an argument and "verify" would not be offered.
        QTest::newRow("command after options")
            << QStringList{"--json", "--port", "COM1", "ver"} << QStringList{"verify"} << true;
        QTest::newRow("command's option") << QStringList{"write", "--d"} << QStringList{"--dry-run"} << true;
        QTest::newRow("global option after a command")
            << QStringList{"write", "--ed"} << QStringList{"--edition"} << true;
        QTest::newRow("--edition") << QStringList{"--edition", ""} << QStringList{"auto", "standard", "bw"} << true;
        QTest::newRow("--format") << QStringList{"read", "--format", ""} << QStringList{"json", "csv", "chirp-csv"}
                                  << true;
        // Bash puts the completion in place of the whole word, so the option and its '=' have to
        // be repeated in each answer. The "c" rules out json.
        QTest::newRow("--format=") << QStringList{"convert", "--format=c"}
                                   << QStringList{"--format=csv", "--format=chirp-csv"} << true;
        QTest::newRow("completion's shells")
            << QStringList{"completion", ""} << QStringList{"bash", "zsh", "fish"} << true;
        QTest::newRow("-p") << QStringList{"-p", ""} << QStringList{"PORT", "DEVICE"} << false;
        // "CO" leaves only the names that begin so. The module's device path does not, which is
        // why DEVICE is not expected here as it is for "-p".
        QTest::newRow("--port COM") << QStringList{"--port", "CO"} << QStringList{"PORT"} << false;
        QTest::newRow("batch --exclude") << QStringList{"batch", "--all", "--exclude", ""} << QStringList{"PORT"}
                                         << false;
        QTest::newRow("plan file") << QStringList{"write", "DIR/pl"} << QStringList{"DIR/plan.json"} << true;
        QTest::newRow("--trace file") << QStringList{"--trace", "DIR/pl"} << QStringList{"DIR/plan.json"} << true;
    }
    void bashCompletion() { checkCompletion("bash", QStringLiteral("modcfgctl.bash"), bashCompletes); }

    // Completion in zsh, through its completion system as a Tab starts it:
    // commands, options, their values (after a space or an '='), ports and
    // plan files.
    void zshCompletion_data()
    {
        QTest::addColumn<QStringList>("words"); // PORT: the module's port; DIR: a folder with plan.json
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("exact");
        QTest::newRow("command") << QStringList{"re"} << QStringList{"read", "reset", "records"} << true;
        QTest::newRow("a whole command") << QStringList{"read"} << QStringList{"read"} << true;
        QTest::newRow("command after options")
            << QStringList{"--json", "--port", "COM1", "ver"} << QStringList{"verify"} << true;
        QTest::newRow("command's option") << QStringList{"write", "--d"} << QStringList{"--dry-run"} << true;
        QTest::newRow("--edition") << QStringList{"--edition", ""} << QStringList{"auto", "standard", "bw"} << true;
        // Unlike in bash, the matches are the bare values: the part up to the '=' is kept on the
        // line by zsh and is not in what compadd is given. The plan file row below leaves out the
        // folder for the same reason.
        QTest::newRow("--format=") << QStringList{"convert", "--format=c"} << QStringList{"csv", "chirp-csv"} << true;
        QTest::newRow("completion's shells")
            << QStringList{"completion", ""} << QStringList{"bash", "zsh", "fish"} << true;
        QTest::newRow("-p") << QStringList{"-p", ""} << QStringList{"PORT", "DEVICE"} << false;
        QTest::newRow("plan file") << QStringList{"write", "DIR/pl"} << QStringList{"plan.json"} << true;
    }
    void zshCompletion()
    {
        // zsh is given the folder and not the file, since it finds the function by name through
        // fpath.
        checkCompletion("zsh", QStringLiteral("_modcfgctl"), [](const QString& script, const QStringList& words) {
            return zshCompletes(QFileInfo(script).absolutePath(), words);
        });
    }

    // Every command the tool has is completed, and each command's own
    // options: the script follows the command line's tables.
    void completionFollowsTheCommandLine()
    {
        CtlEnvironment ctl;
        const QString script = ctl.stateDir() + QStringLiteral("/modcfgctl.bash");
        const CtlResult printed = ctl.run({"completion", "bash"});
        QCOMPARE(printed.exit, 0);
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(printed.out.toUtf8());
        file.close();
        const QStringList commands = listedCommands();
        // Guards the comparison below: if the help were read wrongly and gave no commands, an
        // empty completion would equal it and the loop would check nothing.
        QVERIFY(commands.size() >= 14);
        // An empty word is a prefix of any command, so the whole list has to come back, in the
        // order of the help.
        QCOMPARE(bashCompletes(script, {""}), commands);
        for (const QString& command : commands) {
            const CtlResult help = ctl.run({command, "--help"});
            const QStringList options = bashCompletes(script, {command, "--"});
            for (const QString& line : help.out.split(QLatin1Char('\n'))) {
                // Takes the long name from an option line of the help, with or without a short one
                // before it: "  -p, --port" gives "--port". Lines indented otherwise do not match.
                // The check goes one way: an option in the help must be completed, while the
                // completion may offer more, such as the tool's own options.
                const QRegularExpressionMatch m
                    = QRegularExpression(QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)")).match(line);
                if (m.hasMatch())
                    QVERIFY2(options.contains(m.captured(1)), qPrintable(command + QLatin1Char(' ') + m.captured(1)));
            }
            QVERIFY2(options.contains(QStringLiteral("--json")), qPrintable(command)); // the tool's too
        }
        // The checks above call _modcfgctl directly, so this one makes sure that loading the
        // script also registers the function for the program; without that a Tab would do nothing.
        const CtlResult loaded = runProcess(
            QStringLiteral("bash"),
            {"--norc", "--noprofile", "-c", "source \"$1\" && complete -p modcfgctl", "bash", script});
        QCOMPARE(loaded.out.trimmed(), QStringLiteral("complete -F _modcfgctl modcfgctl"));
    }

    // The zsh and fish scripts parse in their shells, where installed.
    void otherShellsParse_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("zsh") << "zsh";
        QTest::newRow("fish") << "fish";
    }
    void otherShellsParse()
    {
        QFETCH(QString, shell);
        CtlEnvironment ctl;
        const CtlResult printed = ctl.run({"completion", shell});
        QCOMPARE(printed.exit, 0);
        // Comes before the skip, so the printed script is checked for a known option even where
        // the shell is missing.
        QVERIFY(printed.out.contains(QStringLiteral("--dry-run")) || printed.out.contains(QStringLiteral("dry-run")));
        if (QStandardPaths::findExecutable(shell).isEmpty())
            QSKIP(qPrintable(shell + QStringLiteral(" is not installed")));
        const QString script = ctl.file(QStringLiteral("script"), printed.out.toStdString());
        // With -n the shell reads the script and reports syntax errors but runs none of it.
        const CtlResult parsed = runProcess(shell, {"-n", script});
        QVERIFY2(parsed.exit == 0, qPrintable(described(parsed)));
        if (shell != QLatin1String("fish"))
            return;
        // fish completes from the script as it is loaded.
        const CtlResult completed = runProcess(
            shell, {"-c", QStringLiteral("source %1; complete -C 'modcfgctl re'").arg(script)});
        // fish prints each candidate with a tab and its description, so the tab shows that "read"
        // is offered as a whole word and has a description.
        QVERIFY2(completed.out.contains(QStringLiteral("read\t")) && completed.out.contains(QStringLiteral("reset\t")),
                 qPrintable(described(completed)));
    }

private:
    // A member rather than a local, so that it lasts from before initTestCase until the last test
    // is done.
    PrivateRuntimeDir m_runtime;
};

// Creates a QCoreApplication, which the event loop behind qWait needs, but no GUI, so the tests
// run without a display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
