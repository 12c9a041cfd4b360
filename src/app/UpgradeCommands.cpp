/*
 * Drives the upgrade wizard from control commands, one step for each call. The wizard lives in
 * Wizard between the calls: "upgrade" alone opens it or shows it, and a word presses a button on
 * the one that is open. After opening, showing or pressing, State answers the whole page, so the
 * caller can see which button to use next.
 */
#include "app/MakerControlCommands.h"
#include "core/Branches.h"
#include "web/DataVandrel.h"
#include "web/UpgradeWizard.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <map>
#include <memory>

namespace {
// Null until the first opening. A closed wizard stays here until the next "upgrade" without a word
// replaces it.
std::unique_ptr<tUpgradeWizard> Wizard;

QJsonObject State(const tUpgradeWizard& w) {
    QJsonArray texts, buttons;
    for (const std::string& t : w.Texts())
        texts.append(QString::fromStdString(t));
    for (const WizardButton& b : w.Buttons())
        buttons.append(QJsonObject{
            {"id", b.id}, {"caption", QString::fromStdString(b.caption)}, {"enabled", b.enabled}});
    return QJsonObject{
        {"caption", QString::fromStdString(w.Caption())},
        {"page", QString::fromStdString(w.PageName())},
        {"title", QString::fromStdString(w.Title())},
        {"texts", texts},
        {"buttons", buttons},
        {"progress", w.Progress()},
        {"target", QString::fromStdString(w.Target())},
        {"failure", QString::fromStdString(w.Failure())},
        {"closed", w.Closed()},
    };
}
} // namespace

void AddUpgradeCommands(ControlCommands& commands, std::function<void()> endProgram) {
    commands.Add({"upgrade", "[next|previous|cancel|finish]",
                  "open the upgrade wizard, or press one of its buttons"},
                 [endProgram](const QStringList& args) {
                     if (!Branches.root) return ErrorAnswer("the node has no data tree");
                     if (args.size() > 1) throw BadUsage{};
                     if (!Wizard || Wizard->Closed()) {
                         // Tested before the word itself, so with no open wizard even an unknown
                         // word gets this answer and not bad usage.
                         if (!args.isEmpty()) return ErrorAnswer("the upgrade wizard is not open");
                         if (!Branches.root->NewerVersionKnown())
                             return ErrorAnswer("no newer version of Vandrel is known");
                         Wizard = NewUpgradeWizard(
                             QCoreApplication::applicationDirPath().toStdString() + "/");
                         // Set before any button can be pressed, because Press is reached only by
                         // a later command.
                         Wizard->endProgram = endProgram;
                         return State(*Wizard);
                     }
                     // "next" and "finish" are two words for the same button, 2. A word not in the
                     // map is bad usage and leaves the wizard as it was.
                     static const std::map<QString, int> buttons = {
                         {"cancel", 1}, {"next", 2}, {"finish", 2}, {"previous", 3}};
                     if (args.isEmpty()) return State(*Wizard);
                     const auto button = buttons.find(args[0]);
                     if (button == buttons.end()) throw BadUsage{};
                     Wizard->Press(button->second);
                     return State(*Wizard);
                 });
}
