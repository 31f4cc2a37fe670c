#pragma once
// The freedesktop org.freedesktop.Application interface of the running
// instance, exported on the session bus by SingleInstance:
//   Activate(a{sv} platform_data)                 brings the main window forward
//   Open(as uris, a{sv} platform_data)             adds the files to the job list
//   ActivateAction(s name, av parameter, a{sv})    "convert" with one "as" of URIs:
//                                                  adds the files and asks for a run;
//                                                  without a local file it fails with
//                                                  "PDFが見つかりませんでした。"
// Only local absolute file URIs are taken (the outside entry filters them).
// Calls are taken only from this process's own user (the bus daemon tells
// the caller's uid); others get org.freedesktop.DBus.Error.AccessDenied and a
// diagnostic line.

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

inline constexpr char kApplicationInterface[] = "org.freedesktop.Application";
inline constexpr char kConvertAction[] = "convert";
// The error of a "convert" request that carries no local file; its message
// is the text to show ("PDFが見つかりませんでした。").
inline constexpr char kNoFilesError[] = "com.corvenstead.orisca.Error.NoFiles";

class ApplicationBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationBus(QObject* parent = nullptr);

    // The URIs carried by the parameter of ActivateAction("convert"): one
    // variant holding a list of strings (a single string is taken too).
    static QStringList urisOfParameter(const QVariantList& parameter);

    // The uid whose calls are taken (tests pretend to be another user);
    // none: the process's own.
    static void setOwnUidForTesting(std::optional<uint> uid);

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap& platform_data);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platform_data);
    Q_SCRIPTABLE void ActivateAction(const QString& action_name, const QVariantList& parameter,
                                     const QVariantMap& platform_data);

private:
    static void takeActivationToken(const QVariantMap& platform_data);
    // True for a direct call and for a bus call from our own user; refuses
    // any other call with an error reply.
    bool callerIsOurUser();
};
