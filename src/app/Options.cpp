/*
 * Turns the program's arguments into a CommandLine: options to run with, or a text to print under
 * the outcome Help, Version or Bad. ParseCommandLine first cuts the list at --ctl, then gives the
 * front part to a QCommandLineParser filled from OptionTable, and checks the values one after
 * another; the first check that fails gives the reason. Help and version are answered before those
 * checks. A new row in the table is parsed and listed at once, but has no effect until
 * ParseCommandLine reads its value.
 */
#include "app/Options.h"

#include "app/CommandTable.h"
#include "core/Format.h"
#include "core/Version.h"

#include <QCommandLineParser>
#include <algorithm>

const char* const UsageText = "usage: Vandrel [OPTIONS]\n"
                              "       Vandrel [--home DIR] --ctl [--human] COMMAND [ARGS...]\n"
                              "Vandrel --help lists the options and the control commands.\n";

namespace {
struct OptionRow {
    // Qt takes a one-letter name with a single dash and a longer one with two, so {"h", "help"}
    // answers to -h and --help.
    QStringList names;
    QString valueName; // empty: a switch
    QString description;
};

// Every option of the program, one line of --help each. --ctl ends the options: the words
// after it are the control command.
const OptionRow OptionTable[] = {
    {{"h", "help"}, "", "Show this help and end."},
    {{"v", "version"}, "", "Show the version and end."},
    {{"headless"}, "", "Run the node without windows."},
    {{"home"}, "DIR", "Home directory (default $XDG_DATA_HOME/Vandrel)."},
    {{"port"}, "N", "Listening port of a new home (default 6346)."},
    {{"node"}, "ADDR:PORT", "Seed the node cache of a new home (repeatable)."},
    {{"vorp-node"}, "ADDR:PORT", "Seed a new home's overlay nodes (repeatable)."},
    {{"bind"}, "ADDR", "Bind every socket to this IPv4 address."},
    {{"log-level"}, "LEVEL", "error, warn, info (default) or debug."},
    {{"log-file"}, "PATH", "Append the log to PATH instead of stderr."},
    {{"ctl"}, "COMMAND", "Send COMMAND [ARGS...] to the running node."},
    {{"human"}, "", "With --ctl: tables and human units."},
    // The maker's commands (MakerCommands.h), given first and alone.
    {{"make-settings"}, "IN OUT", "Write a remote settings file, then end."},
    {{"init-home"}, "DIR", "Write an installation's first data file, then end."},
};

// port is written even when the answer is false: "70000" leaves 70000 there and a word that is no
// number leaves 0. Use it only after true.
bool ParsePort(const QString& text, int& port) {
    bool ok = false;
    port = text.toInt(&ok);
    return ok && port > 0 && port < 65536;
}

bool IsNodeAddress(const QString& text) {
    const qsizetype colon = text.lastIndexOf(':');
    int port = 0;
    return colon > 0 && IsDottedQuad(text.left(colon).toStdString()) &&
           ParsePort(text.mid(colon + 1), port);
}

// "/upgraded" + version stands alone; "/AutoUpdate " + directory comes as one word or two.
bool TakeInstallerWords(const QStringList& plain, std::string& firstArgument, QString& error) {
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QString& word = plain[i];
        // The first word is stored before it is judged, so firstArgument is filled even when the
        // word is then refused.
        if (i == 0) firstArgument = word.toStdString();
        if (word.startsWith("/upgraded")) continue;
        // The two-word form swallows the next word as the directory, whatever it holds.
        // "/AutoUpdate" as the last word matches neither form and ends as an unexpected argument.
        if (word == "/AutoUpdate" && i + 1 < plain.size()) {
            ++i;
            continue;
        }
        if (word.startsWith("/AutoUpdate ")) continue;
        error = "unexpected argument '" + word + "'";
        return false;
    }
    return true;
}

QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text += "\nControl commands (Vandrel --ctl COMMAND ARGS...):\n";
    const std::vector<CommandUsage> usages = AllCommandUsages();
    qsizetype width = 0;
    for (const CommandUsage& c : usages)
        width = std::max(width, qsizetype(c.name.size() + 1 + c.arguments.size()));
    // A few long calls stand alone rather than push every summary far right.
    width = std::min<qsizetype>(width, 34);
    for (const CommandUsage& c : usages) {
        const QString call = QString::fromStdString(c.name + " " + c.arguments);
        // leftJustified pads but doesn't cut, so a call longer than width is printed whole and
        // moves only its own summary to the right.
        text += "  " + call.leftJustified(width) + "  " + QString::fromStdString(c.summary) + "\n";
    }
    return text;
}
} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine result;
    Options& o = result.options;
    // The control command's words are not options of the program.
    QStringList words = arguments;
    // The search starts at 1 to pass over the program's name. "Vandrel --home /d --ctl --human
    // searches" leaves "Vandrel --home /d" for the parser, sets human and makes "searches" the
    // command.
    const qsizetype ctl = words.indexOf("--ctl", 1);
    if (ctl > 0) {
        o.ctl = true;
        QStringList command = words.mid(ctl + 1);
        words = words.mid(0, ctl);
        // Only a --human directly after --ctl is taken here; further on it stays a word of the
        // command.
        if (!command.isEmpty() && command.front() == "--human") {
            o.human = true;
            command.removeFirst();
        }
        for (const QString& w : command)
            o.ctlCommand.push_back(w.toStdString());
    }

    QCommandLineParser parser;
    parser.setApplicationDescription("Vandrel " + QString::fromStdString(VersionText) +
                                     ", a peer-to-peer file-sharing node.");
    for (const OptionRow& row : OptionTable)
        parser.addOption(QCommandLineOption(row.names, row.description, row.valueName));
    // The parser only shows this in the help text and doesn't enforce it; TakeInstallerWords does
    // the checking.
    parser.addPositionalArgument("/upgradedVERSION", "Given by the installer after an upgrade.");
    auto bad = [&](const QString& reason) {
        result.outcome = CommandLine::Bad;
        result.text = reason.toStdString();
        return result;
    };
    // parse() reports a failure to the caller, where process() would print the message and end the
    // program itself.
    if (!parser.parse(words)) return bad(parser.errorText());
    if (parser.isSet("help")) {
        result.outcome = CommandLine::Help;
        result.text = HelpText(parser).toStdString();
        return result;
    }
    if (parser.isSet("version")) {
        result.outcome = CommandLine::Version;
        result.text = "Vandrel " + VersionText + "\n";
        return result;
    }
    // "--ctl --human" fails here too, because --human was already taken off the command.
    if (ctl > 0 && o.ctlCommand.empty()) return bad("--ctl needs a command");
    // Both options have rows so that the help lists them and the parser knows them, yet this
    // function refuses them wherever they stand before --ctl.
    if (parser.isSet("make-settings") || parser.isSet("init-home"))
        return bad("--make-settings and --init-home come first and alone");
    if (parser.isSet("human") && !o.ctl) return bad("--human goes with --ctl");
    // --human counts on either side of --ctl: the parser sees the one before it, the code above
    // the one after it.
    o.human = o.human || parser.isSet("human");
    o.headless = parser.isSet("headless");
    o.home = parser.value("home").toStdString();
    // value() is empty both for an option left out and for one given as empty text; isSet tells
    // them apart, so only the second is an error.
    if (parser.isSet("home") && o.home.empty()) return bad("--home needs a directory");
    if (parser.isSet("port")) {
        int port = 0;
        if (!ParsePort(parser.value("port"), port))
            return bad("--port takes a number from 1 to 65535");
        o.port = port;
    }
    for (const QString& node : parser.values("node")) {
        if (!IsNodeAddress(node)) return bad("--node takes ADDR:PORT with a dotted IPv4 address");
        o.nodes.push_back(node.toStdString());
    }
    for (const QString& node : parser.values("vorp-node")) {
        if (!IsNodeAddress(node))
            return bad("--vorp-node takes ADDR:PORT with a dotted IPv4 address");
        o.vorpNodes.push_back(node.toStdString());
    }
    if (parser.isSet("bind")) {
        o.bind = parser.value("bind").toStdString();
        if (!IsDottedQuad(o.bind)) return bad("--bind takes a dotted IPv4 address");
    }
    if (parser.isSet("log-level")) {
        const std::optional<LogLevel> level =
            ParseLogLevel(parser.value("log-level").toStdString());
        if (!level) return bad("--log-level is error, warn, info or debug");
        o.logLevel = *level;
    }
    o.logFile = parser.value("log-file").toStdString();
    if (parser.isSet("log-file") && o.logFile.empty()) return bad("--log-file needs a path");
    QString error;
    if (!TakeInstallerWords(parser.positionalArguments(), o.firstArgument, error))
        return bad(error);
    return result;
}
