#pragma once
// The text form of a content fingerprint, and the name of the machine model.

#include <QByteArray>
#include <QString>
#include <QStringList>

// One two-digit lowercase hexadecimal text per byte of `digest`, in order;
// joined without a separator they give the usual hex form of the digest.
QStringList hexByteStrings(const QByteArray& digest);

// The machine's model name, never empty: the DMI product name, else the
// device-tree model, else the CPU architecture, else "パソコン".
QString hardwareModel();

// The same, reading the two files given (tests).
QString hardwareModelFrom(const QString& dmiProductName, const QString& deviceTreeModel);
