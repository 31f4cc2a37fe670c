#pragma once
// Small helpers: identifiers, dates, the test-host check.

#include <QDateTime>
#include <QString>
#include <QUuid>

// A new UUID in upper case without braces ("6F9619FF-8B86-D011-B42D-00CF4FC964FF").
inline QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// ISO 8601 in UTC without fractional seconds ("2024-05-01T09:30:00Z").
inline QString isoUtc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Parses ISO 8601 date-times, with or without fractional seconds or offset.
inline QDateTime parseIso(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t;
}

// True inside the unit-test host (CTest sets ORISCA_TEST_HOST for every test):
// behaviour that starts by itself stays off there.
bool isTestHost();

// The longest start of `text` that ends between two user-perceived characters
// (never inside one, nor between a character and its marks) and takes at
// most `maxBytes` bytes in UTF-8; `text` itself when it fits.
QString cutToUtf8Bytes(const QString& text, qsizetype maxBytes);
