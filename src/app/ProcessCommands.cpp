// Control command of the process table: where the background time goes.
#include "app/ControlCommands.h"
#include "core/DPT_Background.h"
#include "platform/Clock.h"

#include <QJsonArray>

namespace {
// Lists the processes in the order the controller holds them. TotalTime divided by
// Clock::OneSecond gives seconds, and times 1000 milliseconds, so a total of two OneSecond is
// answered as 2000. While Background is null the answer is an empty list, not an error.
QJsonObject Processes(const QStringList& args) {
    if (!args.isEmpty()) throw BadUsage{};
    QJsonArray items;
    if (Background)
        for (const TVDBackgroundProcess* process : Background->Controller().Processes())
            items.append(QJsonObject{
                {"name", QString::fromStdString(process->Name())},
                {"weight", double(process->Weight())},
                {"totalMs", process->TotalTime / Clock::OneSecond * 1000.0},
            });
    return QJsonObject{{"items", items}};
}
} // namespace

void AddProcessCommands(ControlCommands& commands) {
    commands.Add({"processes", "", "every background process: its weight and its time so far"},
                 Processes);
}
