#pragma once
// An answer for people (--ctl --human): lists as aligned tables, sizes, rates and times in
// human units, like transmission-remote -l.
#include <QJsonObject>
#include <QString>

QString HumanAnswer(const QString& command, const QJsonObject& answer);
